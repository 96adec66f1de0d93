// ImagePutBack.cpp -- offers, folder plans and the locked write of a put-back.

#include "ImagePutBack.h"

#include "Errors.h"
#include "Messages.h"
#include "Unpack.h"

#include <new>

namespace ops {

namespace {

// The words of a write refused because the image changed after the plan.
std::string ChangedSincePlannedMessage(const std::string& displayImage)
{
    // Tells the user the table was read again, because the caller plans from a fresh read after
    // this refusal.
    return "Образ «" + displayImage +
           "» изменён другой программой после того, как замена была рассчитана: ничего не записано. "
           "Таблица перечитана; повторите замену.";
}

} // namespace

bool ReadForPlanning(const ImageView& view, PlanningImage& image, Failure& failure, Progress& progress)
{
    try {
        // The stamp is taken from the file as it was opened. WritePutBack later compares it with
        // the locked image to refuse a write if the file changed between planning and writing.
        InputFile file = InputFile::OpenRegular(view.path);
        image.basis = file.Stamp();
        // The size is checked before reading when the file reports one. If it does not, the cap
        // given to ReadAll still bounds the read.
        if (const std::optional<std::uint64_t> size = file.Size(); size && *size > LargestEditedImage) {
            failure = {"image_too_large", ImageTooLargeToEditMessage(DisplayName(view.path), *size) + " " +
                                              ImageUnchangedWords()};
            return false;
        }
        progress.Step(0, 0);
        image.bytes = file.ReadAll(static_cast<std::size_t>(LargestEditedImage));
    } catch (const std::bad_alloc&) {
        failure = {"out_of_memory", OutOfMemoryMessage()};
        return false;
    } catch (const EFileError& e) {
        failure = {"file", e.what()};
        return false;
    }
    // An image shorter than PointerTableEnd cannot hold the table, and is refused before any view
    // or table is built from it.
    if (image.bytes.size() < PointerTableEnd) {
        failure = {"no_pointer_table", NoPointerTableMessage(DisplayName(view.path))};
        return false;
    }
    // The view is the bytes' own: read again from them when the file is
    // not the one the view was read from.
    image.current.image = view;
    // FileStamp is compared only with ==. When the file differs from the one the view describes, a
    // new table is built from the bytes just read, and reread tells the caller the view was
    // replaced.
    if (!(image.basis == view.stamp)) {
        image.current.image = ImageView{view.path, image.basis, std::make_shared<const ImageTable>(image.bytes)};
        image.current.reread = true;
    }
    return true;
}

FileOffer OfferFile(const ImageView& view, std::int32_t number, const std::string& path, Progress& progress)
{
    FileOffer offer;
    // A block file that cannot be read leaves its failure in the offer, and the image is not read
    // at all.
    std::optional<massiv> contents = ReadBlockFile(path, offer.failure);
    if (!contents)
        return offer;
    return OfferBytes(view, number, std::move(*contents), progress);
}

FileOffer OfferBytes(const ImageView& view, std::int32_t number, massiv contents, Progress& progress)
{
    FileOffer offer;
    offer.contents = std::move(contents);
    // The contents are stored before the image is read, so a failed or cancelled offer still holds
    // them.
    if (!ReadForPlanning(view, offer.image, offer.failure, progress))
        return offer;
    // Cancellation is checked only after the image read, so a cancelled offer may still carry the
    // image bytes.
    if (progress.Cancelled()) {
        offer.cancelled = true;
        return offer;
    }
    // The table comes from current, which is either the caller's view or the one rebuilt from
    // these bytes.
    const ImageTable& table = *offer.image.current.image->table;
    try {
        offer.all = OfferPutBack(offer.image.bytes, table, number, offer.contents);
        // The narrower offer, limited to this entry only, is worked out only when the full offer
        // is ready and more than one entry shares the block.
        if (offer.all.status == PutBackOffer::Status::Ready && offer.all.sharing.size() > 1)
            offer.only = OfferPutBack(offer.image.bytes, table, number, offer.contents, ThisEntryOnlyWays());
    } catch (const std::bad_alloc&) {
        offer.failure = {"out_of_memory", OutOfMemoryMessage()};
    }
    return offer;
}

FolderOffer OfferFolder(const ImageView& view, const std::string& folder, const std::vector<PutBackWay>& ways,
                        Progress& progress)
{
    FolderOffer offer;
    offer.folder = folder;
    // The folder's files are read before the image. Their failure gets the words saying the image
    // is unchanged, because nothing was written.
    offer.files = ReadBlockFiles(folder, progress);
    if (offer.files.failure) {
        offer.failure = offer.files.failure;
        offer.failure.message += " " + ImageUnchangedWords();
        return offer;
    }
    if (offer.files.cancelled) {
        offer.cancelled = true;
        return offer;
    }
    if (!ReadForPlanning(view, offer.image, offer.failure, progress))
        return offer;
    try {
        // The plan is made against the bytes that were read; their stamp stays in
        // offer.image.basis for the write.
        offer.plan = PlanFolderPutBack(offer.image.bytes, offer.files.files, ways);
    } catch (const std::bad_alloc&) {
        offer.failure = {"out_of_memory", OutOfMemoryMessage()};
    }
    return offer;
}

PutBackWritten WritePutBack(const std::string& path, const FileStamp& basis,
                            const std::vector<PutBackChoice>& choices)
{
    PutBackWritten result;
    try {
        // Opened in place with the image's copies. The sweep of leftovers happens here, before the
        // stamp is compared.
        std::unique_ptr<ImageEdit> edit = ImageEdit::Open(path, true, CopiesOf(path), result.failure);
        if (!edit)
            return result;
        // Leftovers and the restored backup are recorded even when the write is then refused as
        // stale.
        result.leftovers = edit->Leftovers();
        result.backupRestored = edit->BackupRestored();
        // Stale: the locked image is not the one planned against. The choices are not rebuilt, so
        // the caller must plan again.
        if (!edit->Matches(basis)) {
            result.stale = true;
            result.failure = {"changed", ChangedSincePlannedMessage(DisplayName(path))};
            return result;
        }
        // The put-back is rebuilt from the locked bytes, not from the planning copy, so what is
        // written matches the file as it is now.
        result.built = BuildPutBack(edit->Bytes(), choices);
        if (result.built.status != BuiltPutBack::Status::Built) {
            // The refusal words take the size of the first choice's contents, or 0 when there are
            // no choices.
            result.failure = {"refused", PutBackRefusalMessage(result.built, choices.empty()
                                                                                  ? 0
                                                                                  : choices.front().contents.size())};
            return result;
        }
        // The two messages are made only after a successful commit, and both report what the
        // commit actually kept.
        result.committed = edit->Commit(result.built.after);
        if (!result.committed.written) {
            result.failure = result.committed.failure;
            return result;
        }
        result.written = true;
        result.message = WrittenMessage(path, result);
        result.imageMessage = ImageWrittenMessage(path, result);
    } catch (const std::bad_alloc&) {
        result.failure = {"out_of_memory", OutOfMemoryMessage() + " " + ImageUnchangedWords()};
    }
    return result;
}

FolderWritten WriteFolderPutBack(const std::string& path, const FolderOffer& offer)
{
    FolderWritten result;
    result.image = WritePutBack(path, offer.image.basis, offer.plan.choices);
    // Follower files in the folder are written only after the image itself was written, so a
    // refused image leaves the folder untouched.
    if (result.image.written)
        result.followers = WriteFollowers(offer.folder, offer.plan, offer.files);
    return result;
}

namespace {

// A kept copy's file name alone: it lies beside the image.
std::string NameOnly(const std::string& path)
{
#ifdef _WIN32
    // On Windows either slash ends a directory. Without one, the whole path is already the name.
    const std::size_t cut = path.find_last_of("/\\");
#else
    const std::size_t cut = path.find_last_of('/');
#endif
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string Afterwords(const PutBackWritten& written)
{
    // Each part starts with a space, so the text can be appended directly after a sentence; it is
    // empty when the sweep found nothing.
    std::string text;
    if (!written.backupRestored.empty())
        text += " " + BackupPutBackMessage(DisplayName(written.backupRestored));
    for (const std::string& name : written.leftovers)
        text += " " + LeftoverRemovedMessage(name);
    return text;
}

} // namespace

std::string WrittenMessage(const std::string& path, const PutBackWritten& written)
{
    const KeptCopies copies = CopiesOf(path);
    // A kept copy is named only when this commit wrote it; otherwise an empty name is passed.
    return PutBackDoneMessage(DisplayName(path), written.built.puts,
                              written.committed.backupWritten ? NameOnly(copies.backup) : "",
                              written.committed.originalMade ? NameOnly(copies.original) : "") +
           Afterwords(written);
}

std::string ImageWrittenMessage(const std::string& path, const PutBackWritten& written)
{
    const KeptCopies copies = CopiesOf(path);
    return ImageWrittenWords(DisplayName(path), written.committed.backupWritten ? NameOnly(copies.backup) : "",
                             written.committed.originalMade ? NameOnly(copies.original) : "") +
           Afterwords(written);
}

FollowersWritten WriteFollowers(const std::string& folder, const FolderPlan& plan, const FolderFiles& files)
{
    FollowersWritten result;
    // Every follower is written through one batch and committed together after all the files have
    // been added.
    FileBatch batch;
    std::vector<std::int32_t> batched;   // the entries in the batch, in its order
    for (const FolderBlock& block : plan.blocks) {
        // Only blocks that fit and have a lead file pass; the files at their following entries are
        // replaced with the lead's contents. For example, following {5, 7} writes the lead's bytes
        // to the block files named for 5 and 7.
        if (block.verdict != FolderBlock::Verdict::Fits || block.lead < 0)
            continue;
        const massiv& contents = *files.files[static_cast<std::size_t>(block.lead)];
        for (std::int32_t n : block.following) {
            try {
                // An entry whose Add fails is recorded as failed and kept out of batched, so
                // batched stays in the batch's own order.
                batch.Add(JoinPath(folder, BlockFileName(n)), contents, BatchName::ReplaceName);
                batched.push_back(n);
            } catch (const std::bad_alloc&) {
                result.failed.emplace_back(n, Failure{"out_of_memory", OutOfMemoryMessage()});
            } catch (const EFileError& e) {
                result.failed.emplace_back(n, Failure{"file", e.what()});
            }
        }
    }
    const std::vector<BatchResult> committed = batch.Commit();
    // Commit results are paired with entries by index, which relies on batched matching the
    // batch's order; the loop stops at the shorter of the two lists.
    for (std::size_t i = 0; i < committed.size() && i < batched.size(); ++i) {
        if (committed[i].written)
            ++result.written;
        else
            result.failed.emplace_back(batched[i], Failure{"file", committed[i].error});
    }
    return result;
}

} // namespace ops
