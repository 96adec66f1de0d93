// BlockJobs.cpp -- opening an image and unpacking many blocks.

#include "BlockJobs.h"

#include "Errors.h"
#include "ImageFile.h"
#include "Messages.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace blocks {

namespace {

// Thrown out of ImageTable's constructor, which has no way to stop midway
// of its own: its source refuses the next read once the job is cancelled.
struct CancelledRead {};

// The open image, counting the reads ImageTable makes (one per entry, after
// one for the table) as the job's steps.
class SteppedSource : public ImageSource {
public:
    SteppedSource(ImageSource& image, Progress& progress) : image(image), progress(progress) {}
    std::uint64_t Size() const override { return image.Size(); }
    // Cancellation is checked before every read, so the next read after a cancel throws
    // CancelledRead out of ImageTable's constructor to OpenImage's handler. A step is reported
    // after every second read: after read 2 it is Step(1, PointerCount), after read 6 Step(3,
    // PointerCount). std::min keeps the count from passing PointerCount whatever the number of
    // reads.
    massiv ReadAt(std::uint64_t offset, std::size_t count) override
    {
        if (progress.Cancelled())
            throw CancelledRead{};
        massiv bytes = image.ReadAt(offset, count);
        // The table's entry and its block are two reads.
        if (++reads % 2 == 0)
            progress.Step(std::min(reads / 2, PointerCount), PointerCount);
        return bytes;
    }

private:
    ImageSource& image;
    Progress& progress;
    // Counts every read through this source, starting at zero for each new source.
    int reads = 0;
};

// What a folder's file is to its block.
enum class FileThere { None, Same, Differs, Unreadable };

// Only the Unreadable case writes to error. The read is capped at one byte past lzss::MaxRawSize.
FileThere CompareFile(const std::string& path, const massiv& block, std::string& error)
{
    // A path with no identity is taken to mean no file, and nothing is opened.
    if (!IdentityOf(path))
        return FileThere::None;
    try {
        InputFile file(path);
        // Another length is another content, without reading a byte.
        if (const std::optional<std::uint64_t> size = file.Size(); size && *size != block.size())
            return FileThere::Differs;
        // This is also reached when the size is unknown (nullopt), and then the content decides.
        return file.ReadAll(lzss::MaxRawSize + 1) == block ? FileThere::Same : FileThere::Differs;
    } catch (const EFileError& e) {
        error = e.what();
        return FileThere::Unreadable;
    }
}

} // namespace

// The number is padded to three digits: 7 gives "007.bin", 123 gives "123.bin" and 1234 gives
// "1234.bin". Sixteen bytes hold any int with its sign, the suffix and the terminator
// ("-2147483648.bin" is 15 characters).
std::string BlockFileName(std::int32_t number)
{
    char name[16];
    std::snprintf(name, sizeof name, "%03d.bin", static_cast<int>(number));
    return name;
}

// On success only result.image is filled. A cancel sets cancelled, and an out-of-memory or file
// error sets error. The table is read through SteppedSource, so the caller's progress follows the
// entries read.
OpenResult OpenImage(const std::string& path, Progress& progress)
{
    OpenResult result;
    try {
        ImageFile image{InputFile(path)};
        // An image that ends before the pointer table gets a message, and no table is built.
        if (image.Size() < PointerTableEnd) {
            result.error = NoPointerTableMessage(DisplayName(path));
            return result;
        }
        SteppedSource source(image, progress);
        OpenedImage opened;
        opened.path = path;
        opened.identity = image.File().Identity();
        // Every read of the table happens here, so this is where CancelledRead or a file error can
        // be thrown.
        opened.table = std::make_shared<const ImageTable>(source);
        // This runs only after the table is complete, so a cancelled or failed open leaves
        // result.image as it was default-made.
        result.image = std::move(opened);
    } catch (const CancelledRead&) {
        result.cancelled = true;
    } catch (const std::bad_alloc&) {
        result.error = OutOfMemoryMessage();
    } catch (const EFileError& e) {
        result.error = e.what();
    }
    return result;
}

// The work takes two passes: the first compares every existing file with its block, and the second
// writes. Only the second pass steps progress. A folder that cannot be made ends the call with
// that single error.
UnpackResult UnpackToFolder(const ImageTable& table, const std::optional<FileIdentity>& imageIdentity,
                            const std::string& folder, const std::vector<std::int32_t>& numbers,
                            EditedFiles edited, Progress& progress)
{
    UnpackResult result;
    try {
        MakeFolder(folder);
    } catch (const EFileError& e) {
        result.errors.push_back(e.what());
        return result;
    }

    // First every file already there, so that Ask writes nothing at all
    // when the user has to be asked.
    std::vector<bool> same(numbers.size(), false);      // the file holds the block already
    // These vectors run parallel to numbers and are indexed by i, not by block number.
    std::vector<bool> differs(numbers.size(), false);   // it holds something else
    std::vector<bool> unreadable(numbers.size(), false);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (progress.Cancelled()) {
            result.cancelled = true;
            return result;
        }
        const UnpackedBlock& block = table.Entry(numbers[i]);
        // A block that did not unpack is not compared here; the second pass lists it in skipped.
        if (block.status != UnpackedBlock::Status::Done)
            continue;
        const std::string path = JoinPath(folder, BlockFileName(numbers[i]));
        std::string error;
        switch (CompareFile(path, block.bytes, error)) {
        case FileThere::None: break;
        case FileThere::Same: same[i] = true; break;
        case FileThere::Differs:
            differs[i] = true;
            result.edited.push_back(numbers[i]);
            break;
        case FileThere::Unreadable:
            // Not knowing what it holds, it is not overwritten.
            unreadable[i] = true;
            result.errors.push_back(error);
            break;
        }
    }
    // Under Ask, any differing file returns before anything is written, with result.edited naming
    // those blocks. The errors about unreadable files are dropped from this result.
    if (edited == EditedFiles::Ask && !result.edited.empty()) {
        result.mustAsk = true;
        result.errors.clear();
        return result;
    }

    const int total = static_cast<int>(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (progress.Cancelled()) {
            result.cancelled = true;
            break;
        }
        const std::int32_t n = numbers[i];
        const UnpackedBlock& block = table.Entry(n);
        // Checks run in a fixed order: not done goes to skipped, same to unchanged, differing to
        // kept unless the mode is Overwrite, and an unreadable file is left untouched. Everything
        // else is written, so a differing file under Overwrite is written.
        if (block.status != UnpackedBlock::Status::Done) {
            result.skipped.push_back(n);
        } else if (same[i]) {
            ++result.unchanged;
        } else if (differs[i] && edited != EditedFiles::Overwrite) {
            ++result.kept;
        } else if (!unreadable[i]) {
            const std::string path = JoinPath(folder, BlockFileName(n));
            const std::string error = UnpackToFile(table, imageIdentity, n, path);
            if (error.empty())
                ++result.written;
            else
                result.errors.push_back(error);
        }
        // Progress is stepped for every number, including those skipped, kept or left.
        progress.Step(static_cast<int>(i) + 1, total);
    }
    return result;
}

// Returns "" when the file is written, otherwise the message explaining why it was not.
std::string UnpackToFile(const ImageTable& table, const std::optional<FileIdentity>& imageIdentity,
                         std::int32_t number, const std::string& path)
{
    const UnpackedBlock& block = table.Entry(number);
    if (block.status != UnpackedBlock::Status::Done)
        return BlockProblemLine(block, number);
    // The image under another name or through a link: writing there would
    // lose the image.
    if (imageIdentity && IdentityOf(path) == imageIdentity)
        return SameFileMessage(DisplayName(path));
    try {
        WriteWholeFile(path, block.bytes);
    } catch (const std::bad_alloc&) {
        return OutOfMemoryMessage();
    } catch (const EFileError& e) {
        return e.what();
    }
    return {};
}

} // namespace blocks

namespace blocks {

namespace {

// The image locked, leftovers of an interrupted run removed, read whole.
// Throws the file layer's errors; returns "" or why the image cannot be
// changed.
std::string ReadLocked(LockedImage& lock, const KeptCopies& copies, massiv& bytes,
                       std::vector<std::string>& leftovers)
{
    // Leftovers are cleared beside the image and both kept copies. An empty name is skipped, as
    // happens with RestoreBackup's empty original.
    for (const std::string& name : {lock.Target(), copies.backup, copies.original})
        if (!name.empty())
            for (const std::string& left : RemoveLeftoverTemporaries(name))
                leftovers.push_back(DisplayName(left));
    // When the size is unknown, the capped read below still bounds what is read.
    if (const std::optional<std::uint64_t> size = lock.File().Size(); size && *size > LargestEditedImage)
        return ImageTooLargeToEditMessage(DisplayName(lock.Path()), *size) + " Образ не изменён.";
    bytes = lock.ReadAll(static_cast<std::size_t>(LargestEditedImage));
    if (bytes.size() < PointerTableEnd)
        return NoPointerTableMessage(DisplayName(lock.Path()));
    return {};
}

std::string Leftovers(const std::vector<std::string>& leftovers)
{
    std::string text;
    // Each message is preceded by a space so the text can follow a finished sentence.
    for (const std::string& name : leftovers)
        text += " " + LeftoverRemovedMessage(name);
    return text;
}

// The entries whose table address or contents differ between two images.
std::vector<std::int32_t> ChangedEntries(const massiv& before, const massiv& after)
{
    const ImageTable a(before), b(after);
    std::vector<std::int32_t> changed;
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        const UnpackedBlock& x = a.Entry(n);
        const UnpackedBlock& y = b.Entry(n);
        // An entry counts as changed if its status, start or bytes differ. For example, an entry
        // moved to a new address with the same bytes still counts.
        if (x.status != y.status || x.start != y.start || x.bytes != y.bytes)
            changed.push_back(n);
    }
    return changed;
}

} // namespace

// For "game.bin" the copies are "game.bin.bak" and "game.bin.orig".
KeptCopies CopiesOf(const std::string& path) { return {path + ".bak", path + ".orig"}; }

// The steps are: check both copy names, lock, read, build the new image, replace it. written
// becomes true only after ReplaceImage returns, and every failure before that point reports the
// image as unchanged.
ImageWriteResult WritePutBack(const std::string& path, const std::vector<PutBackChoice>& choices)
{
    ImageWriteResult result;
    const KeptCopies copies = CopiesOf(path);
    ImageReplaced replaced;
    try {
        CheckKeptCopyName(copies.backup);
        CheckKeptCopyName(copies.original);
        LockedImage lock(path);
        massiv before;
        if (std::string why = ReadLocked(lock, copies, before, result.leftovers); !why.empty()) {
            result.message = why;
            return result;
        }
        const BuiltPutBack built = BuildPutBack(before, choices);
        if (built.status != BuiltPutBack::Status::Built) {
            // The refusal message is given the first choice's content length, or 0 when there are
            // no choices.
            result.message = PutBackRefusalMessage(built, choices.empty() ? 0 : choices.front().contents.size());
            return result;
        }
        try {
            // replaced records how far the replacement got, so the message can tell whether the
            // original copy was made.
            ReplaceImage(lock, before, built.after, copies, replaced);
        } catch (const EFileError& e) {
            result.message = std::string(e.what()) + ". " +
                             ImageNotReplacedMessage(DisplayName(copies.backup), replaced.originalMade,
                                                     DisplayName(copies.original));
            return result;
        }
        result.written = true;
        result.message = PutBackDoneMessage(DisplayName(path), built.puts,
                                            replaced.backupWritten ? DisplayName(copies.backup) : "",
                                            replaced.originalMade ? DisplayName(copies.original) : "") +
                         Leftovers(result.leftovers);
    } catch (const std::bad_alloc&) {
        result.message = OutOfMemoryMessage() + " Образ не изменён.";
    } catch (const EFileError& e) {
        result.message = std::string(e.what()) + ". Образ не изменён.";
    }
    return result;
}

// Each entry's file in the folder is read into files, indexed by block number. A missing or
// unreadable file stays nullopt; an unreadable one also adds its error to unreadable. The planning
// itself is left to PlanFolderPutBack.
FolderReading ReadFolderPutBack(const std::string& imagePath, const std::string& folder, Progress& progress)
{
    FolderReading reading;
    try {
        if (!IdentityOf(folder)) {
            reading.error = NoSuchFolderMessage(DisplayName(folder)) + " Образ не изменён.";
            return reading;
        }
        const massiv image = ReadWholeFile(imagePath, static_cast<std::size_t>(LargestEditedImage));
        if (image.size() < PointerTableEnd) {
            reading.error = NoPointerTableMessage(DisplayName(imagePath));
            return reading;
        }
        std::vector<std::optional<massiv>> files(PointerCount);
        for (std::int32_t n = 0; n < PointerCount; ++n) {
            if (progress.Cancelled()) {
                reading.cancelled = true;
                return reading;
            }
            const std::string path = JoinPath(folder, BlockFileName(n));
            if (IdentityOf(path)) {
                ++reading.present;
                try {
                    // The cap is one byte past the largest block length.
                    files[static_cast<std::size_t>(n)] = ReadWholeFile(path, lzss::MaxRawSize + 1);
                } catch (const EFileError& e) {
                    reading.unreadable.push_back(e.what());
                }
            }
            progress.Step(n + 1, PointerCount);
        }
        reading.plan = PlanFolderPutBack(image, files);
    } catch (const std::bad_alloc&) {
        reading.error = OutOfMemoryMessage();
    } catch (const EFileError& e) {
        reading.error = e.what();
    }
    return reading;
}

ImageWriteResult RestoreBackup(const std::string& path)
{
    ImageWriteResult result;
    const std::string backup = path + ".bak";
    // The image as it is becomes the backup; the pristine copy is left
    // alone (it is made only from an image that was never changed).
    const KeptCopies copies{backup, ""};
    ImageReplaced replaced;
    try {
        // The backup's existence is checked before the image is locked.
        if (!IdentityOf(backup)) {
            result.message = NoBackupMessage(DisplayName(path), DisplayName(backup));
            return result;
        }
        CheckKeptCopyName(backup);
        LockedImage lock(path);
        massiv before;
        if (std::string why = ReadLocked(lock, copies, before, result.leftovers); !why.empty()) {
            result.message = why;
            return result;
        }
        const massiv previous = ReadWholeFile(backup, static_cast<std::size_t>(LargestEditedImage));
        if (previous.size() < PointerTableEnd) {
            result.message = NoPointerTableMessage(DisplayName(backup)) + " Образ не изменён.";
            return result;
        }
        // An image identical to its backup ends here, and nothing is replaced.
        if (previous == before) {
            result.message = "Образ «" + DisplayName(path) + "» и его копия «" + DisplayName(backup) +
                             "» одинаковы: возвращать нечего.";
            return result;
        }
        // The changed entries are computed before the replacement, so the message can name them
        // even after before is overwritten.
        const std::vector<std::int32_t> changed = ChangedEntries(before, previous);
        try {
            ReplaceImage(lock, before, previous, copies, replaced);
        } catch (const EFileError& e) {
            // false is passed because no original copy is made when restoring.
            result.message = std::string(e.what()) + ". " + ImageNotReplacedMessage(DisplayName(backup), false, "");
            return result;
        }
        result.written = true;
        result.message = RestoredMessage(DisplayName(path), DisplayName(backup), changed) + Leftovers(result.leftovers);
    } catch (const std::bad_alloc&) {
        result.message = OutOfMemoryMessage() + " Образ не изменён.";
    } catch (const EFileError& e) {
        result.message = std::string(e.what()) + ". Образ не изменён.";
    }
    return result;
}

} // namespace blocks
