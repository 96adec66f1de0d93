// Files.cpp -- the parts of the file layer that need no system call of
// their own: names for messages, what the standard library can say for
// both systems, and the order of the steps that replace an image in place
// (over the calls of FilesSystem.h).

#include "Files.h"

#include "Errors.h"
#include "FilesSystem.h"
#include "FilesTesting.h"
#include "Messages.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 if none starts there.
std::size_t Utf8SequenceAt(const std::string& s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;                 // bytes the lead byte announces
    std::uint32_t least;                // smallest code point of that length
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > s.size())
        return 0;
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string DisplayName(const std::string& path)
{
    std::string shown;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t length = Utf8SequenceAt(path, i);
        const unsigned char lead = static_cast<unsigned char>(path[i]);
        // A control character would split the message's line, or a
        // terminal would act on it: shown by name, never as itself.  C1
        // controls (U+0080 to U+009F; NEL ends a line in some terminals)
        // are shown as their two bytes.
        const bool control = length == 1 ? lead < 0x20 || lead == 0x7F
                                         : length == 2 && lead == 0xC2 &&
                                               static_cast<unsigned char>(path[i + 1]) < 0xA0;
        if (control && lead == '\n') {
            shown += "\\n";
            ++i;
        } else if (control && lead == '\t') {
            shown += "\\t";
            ++i;
        } else if (length == 0 || control) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(path[i]));
            shown += escaped;
            ++i;
        } else {
            shown.append(path, i, length);
            i += length;
        }
    }
    return shown;
}

bool IsSameFile(const InputFile& input, const std::optional<FileIdentity>& output)
{
    return input.Size().has_value() && output && *output == input.Identity();
}

massiv ReadWholeFile(const std::string& path, std::size_t limit)
{
    return InputFile(path).ReadAll(limit);
}

// ---- changing an image in place ------------------------------------------------

namespace {

StepCall stepCall = nullptr;   // a test's hook between the steps of ReplaceImage

void Stepped(ReplaceStep step)
{
    if (stepCall)
        stepCall(step);
}

} // namespace

StepCall SetStepCallForTesting(StepCall call)
{
    const StepCall before = stepCall;
    stepCall = call;
    return before;
}

void CheckKeptCopyName(const std::string& path)
{
    if (filesystem_calls::KindOfEntry(path) == filesystem_calls::EntryKind::Other)
        throw EFCreateError(
            FileErrorMessage(filesystem_calls::CreateFailure, DisplayName(path), FileProblem::NotARegularFile));
}

// Why the steps come in this order:
//   - The order is the point.  The image's name changes in one rename,
//     the last but one step, so it always holds the old or the new image.
//     The new backup is in place before that rename, so the old image is
//     always under the image's name or the backup's.  The older backup is
//     only set aside, not overwritten, until the new image is in place: if
//     the image cannot be replaced it is put back.
//   - The pristine copy is made before the image changes, so that no kill
//     can leave an edited image without one; it is made only where no
//     name is, so it is never replaced.
//   - Nothing is written through a name that is a link: every copy is a
//     new file renamed into place, and a rename replaces a link itself.
void ReplaceImage(LockedImage& image, const massiv& before, const massiv& after, const KeptCopies& keep,
                  ImageReplaced& done)
{
    using namespace filesystem_calls;
    done = ImageReplaced{};
    if (!keep.backup.empty())
        CheckKeptCopyName(keep.backup);
    if (!keep.original.empty())
        CheckKeptCopyName(keep.original);
    const bool makeOriginal = !keep.original.empty() && KindOfEntry(keep.original) == EntryKind::Missing;

    // Everything on disk before any name changes.
    Temporary newImage(image.Target(), after, &image.File(), image.Path());
    std::optional<Temporary> backup;     // the copy that becomes keep.backup
    std::optional<Temporary> original;   // the copy that becomes keep.original
    if (!keep.backup.empty())
        backup.emplace(keep.backup, before, &image.File(), keep.backup);
    if (makeOriginal)
        original.emplace(keep.original, before, &image.File(), keep.original);
    Stepped(ReplaceStep::CopiesWritten);

    image.CheckUnchanged();
    if (original) {
        done.originalMade = original->MoveIfAbsent();
        Stepped(ReplaceStep::OriginalMade);
    }

    const InterruptsHeld held;
    image.CheckUnchanged();
    std::string aside;   // the older backup, until the new image is in place
    if (backup) {
        if (KindOfEntry(keep.backup) == EntryKind::RegularFile) {
            aside = SetAside(keep.backup);
            Stepped(ReplaceStep::BackupSetAside);
        }
        try {
            backup->MoveOver();
        } catch (const EFileError&) {
            if (!aside.empty())
                Restore(aside, keep.backup);
            throw;
        }
        Stepped(ReplaceStep::BackupInPlace);
    }
    try {
        newImage.MoveOver();
    } catch (const EFileError&) {
        if (!aside.empty())
            Restore(aside, keep.backup);
        else if (backup)
            Remove(keep.backup);
        throw;
    }
    Stepped(ReplaceStep::ImageInPlace);
    if (!aside.empty())
        Remove(aside);
    done.backupWritten = backup.has_value();
}

// ---- many files at once ---------------------------------------------------------

namespace {

BatchStepCall batchStepCall = nullptr;   // a test's hook between the steps of a batch

void Stepped(BatchStep step)
{
    if (batchStepCall)
        batchStepCall(step);
}

// The most files a batch holds open before it commits those it has: a
// temporary file stays open until renamed (that is how a live writer's is
// told from a dead one's), and a common limit is 1024 open files.  The
// whole pointer table, 429 files, is still one flush.
constexpr std::size_t MostPending = 512;

} // namespace

BatchStepCall SetBatchStepCallForTesting(BatchStepCall call)
{
    const BatchStepCall before = batchStepCall;
    batchStepCall = call;
    return before;
}

FileBatch::FileBatch() = default;
FileBatch::~FileBatch() = default;   // each Temporary removes its file

void FileBatch::Add(const std::string& path, const massiv& data)
{
    if (pending.size() >= MostPending)
        CommitPending();
    std::unique_ptr<filesystem_calls::Temporary> file = filesystem_calls::StartWholeFile(path, data);
    BatchResult result;
    result.path = path;
    result.written = !file;   // written into already: a device, a FIFO, an output stream
    results.push_back(std::move(result));
    if (file)
        pending.emplace_back(std::move(file), results.size() - 1);
    Stepped(BatchStep::FileStaged);
}

// Why in this order: a name is moved onto a file only once its data is on
// disk, or a crash could leave the name on a file of zeros -- worse than
// the old contents.  A file that fails to get there, or to be renamed,
// keeps its old contents; the others go ahead, since each stands alone.
void FileBatch::CommitPending()
{
    std::vector<filesystem_calls::Temporary*> files;
    for (const auto& [file, place] : pending)
        files.push_back(file.get());
    std::vector<std::string> failures;
    filesystem_calls::FlushTogether(files, failures);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (!failures[i].empty()) {
            results[pending[i].second].error = failures[i];
            pending[i].first.reset();
        }
    }
    Stepped(BatchStep::AllOnDisk);

    std::vector<std::string> moved;   // the names now in place, for their folders' flush
    for (auto& [file, place] : pending) {
        if (!file)
            continue;
        try {
            file->MoveOver(false);
            results[place].written = true;
            moved.push_back(file->Final());
        } catch (const EFileError& e) {
            results[place].error = e.what();
        }
        file.reset();
        Stepped(BatchStep::FileInPlace);
    }
    pending.clear();
    filesystem_calls::FlushFoldersOf(moved);
    Stepped(BatchStep::FoldersFlushed);
}

std::vector<BatchResult> FileBatch::Commit()
{
    CommitPending();
    std::vector<BatchResult> done = std::move(results);
    results.clear();
    return done;
}

NameKind KindOf(const std::string& path)
{
    namespace fs = std::filesystem;
#ifdef _WIN32
    const fs::path name = fs::u8path(path);   // paths are UTF-8 here, not the ANSI code page
#else
    const fs::path name(path);                // the bytes as they are
#endif
    std::error_code error;
    const fs::file_status followed = fs::status(name, error);
    if (fs::is_regular_file(followed))
        return NameKind::RegularFile;
    if (fs::exists(followed))
        return NameKind::Other;
    const fs::file_status own = fs::symlink_status(name, error);
    if (fs::is_symlink(own))
        return NameKind::DanglingLink;
    return fs::exists(own) ? NameKind::Other : NameKind::Missing;
}
