// ImageEdit.cpp -- the image read under its lock and replaced whole.

#include "ImageEdit.h"

#include "Errors.h"
#include "Messages.h"

#include <new>

namespace ops {

// For example, "game.img" gives "game.img.bak" and "game.img.orig".
KeptCopies CopiesOf(const std::string& path) { return {path + ".bak", path + ".orig"}; }

std::string ImageUnchangedWords() { return "Образ не изменён."; }

std::string BackupPutBackMessage(const std::string& displayBackup)
{
    return "Прерванная запись отложила резервную копию «" + displayBackup +
           "» и не успела заменить образ: копия возвращена на место.";
}

// Not in place, ReadWholeImage reports its own failures and the short-image check, and no lock is
// taken; in place, names are checked, then the lock is taken, then the image is read and swept.
std::unique_ptr<ImageEdit> ImageEdit::Open(const std::string& path, bool inPlace, const KeptCopies& copies,
                                           Failure& failure)
{
    std::unique_ptr<ImageEdit> edit(new ImageEdit);
    edit->path = path;
    edit->copies = copies;
    if (!inPlace) {
        std::optional<massiv> read = ReadWholeImage(path, failure);
        if (!read)
            return nullptr;
        edit->bytes = std::move(*read);
        return edit;
    }
    try {
        // An empty name means that copy is not kept, so it is not checked.
        if (!copies.backup.empty())
            CheckKeptCopyName(copies.backup);
        if (!copies.original.empty())
            CheckKeptCopyName(copies.original);
        // The lock is held by the edit itself, from before the read until the edit is destroyed,
        // so Commit writes under the same lock the bytes were read under.
        edit->lock = std::make_unique<LockedImage>(path);
        // A known size over 4 GiB is refused before reading; a file reporting no size is still cut
        // off by ReadAll's limit.
        if (const std::optional<std::uint64_t> size = edit->lock->File().Size(); size && *size > LargestEditedImage) {
            failure = {"image_too_large",
                       ImageTooLargeToEditMessage(DisplayName(path), *size) + " " + ImageUnchangedWords()};
            return nullptr;
        }
        edit->bytes = edit->lock->ReadAll(static_cast<std::size_t>(LargestEditedImage));
        // The sweep needs the image's contents: a set-aside backup is told
        // from a leftover copy of the image by them.
        const LeftoversSwept swept = SweepLeftovers(*edit->lock, edit->bytes, copies);
        for (const std::string& left : swept.removed)
            edit->leftovers.push_back(DisplayName(left));
        edit->backupRestored = swept.backupRestored;
    } catch (const std::bad_alloc&) {
        failure = {"out_of_memory", OutOfMemoryMessage() + " " + ImageUnchangedWords()};
        return nullptr;
    } catch (const EFileError& e) {
        failure = {"file", std::string(e.what()) + ". " + ImageUnchangedWords()};
        return nullptr;
    }
    // The short-image check comes after the sweep, so leftovers are still swept when the image
    // holds no table.
    if (edit->bytes.size() < PointerTableEnd) {
        failure = {"no_pointer_table", NoPointerTableMessage(DisplayName(path))};
        return nullptr;
    }
    return edit;
}

// False when not in place, since no lock is held then.
bool ImageEdit::Matches(const FileStamp& basis) const { return lock && lock->Stamp() == basis; }

// Dereferences the lock, so it needs an edit opened in place.
ImageEdit::Committed ImageEdit::Commit(const massiv& after)
{
    Committed committed;
    ImageReplaced replaced;
    // Whether there was a backup to keep: a failed write says the backup is
    // as it was only when there was one.
    const bool hadBackup = !copies.backup.empty() && KindOf(copies.backup) == NameKind::RegularFile;
    try {
        ReplaceImage(*lock, bytes, after, copies, replaced);
        committed.written = true;
    } catch (const std::bad_alloc&) {
        committed.failure = {"out_of_memory", OutOfMemoryMessage() + " " + ImageUnchangedWords()};
    } catch (const EFileError& e) {
        // The backup is named as kept only when one existed and this write had not yet replaced
        // it; otherwise an empty name is passed.
        committed.failure = {"file", std::string(e.what()) + ". " +
                                         ImageNotReplacedMessage(hadBackup && !replaced.backupWritten ? DisplayName(copies.backup) : "",
                                                                 replaced.originalMade,
                                                                 DisplayName(copies.original))};
    }
    // Both flags are copied even after a failure, so the caller sees which copies were written
    // before it.
    committed.backupWritten = replaced.backupWritten;
    committed.originalMade = replaced.originalMade;
    return committed;
}

} // namespace ops
