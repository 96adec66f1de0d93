// Files.cpp -- the parts of the file layer that need no system call of
// their own: names for messages, what the standard library can say for
// both systems, and the order of the steps that replace an image in place
// (over the calls of FilesSystem.h).

#include "Files.h"

#include "Errors.h"
#include "FilesSystem.h"
#include "FilesTesting.h"
#include "Messages.h"

#include <algorithm>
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
//   - A kill (nothing runs after it) between setting the older backup
//     aside and the image's rename leaves the image unchanged but the
//     older backup only under a temporary name of the backup's naming,
//     which a plain RemoveLeftoverTemporaries would delete.  What the
//     names hold then tells the moments apart, and SweepLeftovers puts the
//     older backup back:
//       after BackupSetAside: no backup, the image unchanged; of the
//         backup's temporary files one is the new backup (the image's
//         contents, or part of them if the kill came while it was being
//         written -- but then nothing was set aside yet) and one the older
//         backup: the one that differs from the image.
//       after BackupInPlace: the backup holds exactly the image's
//         contents (it is the copy of the image that was to become the
//         backup), and the older backup is the temporary file that differs.
//       after ImageInPlace: the backup differs from the image (it holds
//         the image before), and the older backup is no longer needed.
//     Before BackupSetAside the backup differs from the image too (it is
//     the run before's image), and its temporary files are the new backup,
//     whole or in part: nothing to put back.  A temporary file that is
//     the image's contents or their first bytes is never the older backup
//     worth keeping: were the older backup such a file, the image would
//     still hold every byte of it.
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

void FileBatch::Add(const std::string& path, const massiv& data, BatchName mode)
{
    if (pending.size() >= MostPending)
        CommitPending();
    std::unique_ptr<filesystem_calls::Temporary> file = filesystem_calls::StartWholeFile(path, data, mode);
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

#ifndef _WIN32
// Windows has its own (FilesWindows.cpp): MinGW's std::filesystem knows
// no symbolic link there, and under Wine sees a FIFO as nothing at all.
NameKind KindOf(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path name(path);   // the bytes as they are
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
#endif

// ---- what killed runs left -------------------------------------------------------

std::vector<std::string> RemoveLeftoverTemporaries(const std::string& final)
{
    return RemoveLeftoverTemporaries(std::vector<std::string>{final});
}

std::vector<std::string> RemoveLeftoverTemporaries(const std::vector<std::string>& finals)
{
    using namespace filesystem_calls;
    std::vector<std::string> removed;
    for (const LeftoverName& name : ListLeftovers(finals)) {
        const std::unique_ptr<DeadTemporary> dead = DeadTemporary::Open(name.path, false);
        if (dead && dead->Remove())
            removed.push_back(name.path);
    }
    return removed;
}

namespace {

// Read at most this much of a file at a time to compare it.
constexpr std::size_t CompareChunk = 1 << 20;

// Whether the file of `size` bytes that read(offset, count) reads holds
// the first `size` bytes of `data`; sizes first, so a file longer than
// data is never read.  Raises what read raises.
template <class Read>
bool IsPrefixOf(std::uint64_t size, const massiv& data, Read read)
{
    if (size > data.size())
        return false;
    for (std::uint64_t offset = 0; offset < size;) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(CompareChunk, size - offset));
        const massiv part = read(offset, count);
        if (part.size() != count || !std::equal(part.begin(), part.end(), data.begin() + offset))
            return false;
        offset += count;
    }
    return true;
}

// What the backup's name holds, for SweepLeftovers.
enum class BackupNow {
    Missing,       // nothing
    TheImage,      // exactly the image's contents
    Different,     // a regular file that is not the image
    Unknown,       // not a regular file, or it cannot be read: its leftovers are left alone
};

BackupNow WhatBackupHolds(const std::string& backup, const massiv& image)
{
    using namespace filesystem_calls;
    try {
        switch (KindOfEntry(backup)) {
        case EntryKind::Missing: return BackupNow::Missing;
        case EntryKind::Other: return BackupNow::Unknown;
        case EntryKind::RegularFile: break;
        }
        InputFile file = InputFile::OpenRegular(backup);
        const std::optional<std::uint64_t> size = file.Size();
        if (!size)
            return BackupNow::Unknown;
        const bool same = *size == image.size() &&
                          IsPrefixOf(*size, image, [&](std::uint64_t at, std::size_t n) { return file.ReadAt(at, n); });
        return same ? BackupNow::TheImage : BackupNow::Different;
    } catch (const EFileError&) {
        return BackupNow::Unknown;
    }
}

} // namespace

LeftoversSwept SweepLeftovers(const LockedImage& image, const massiv& imageContents, const KeptCopies& keep)
{
    using namespace filesystem_calls;
    LeftoversSwept swept;
    std::vector<std::string> finals{image.Target()};
    if (!keep.original.empty())
        finals.push_back(keep.original);
    const std::size_t backupFinal = finals.size();   // keep.backup's place in finals, if it has one
    if (!keep.backup.empty())
        finals.push_back(keep.backup);
    const BackupNow backup = keep.backup.empty() ? BackupNow::Unknown : WhatBackupHolds(keep.backup, imageContents);
    const bool maySetAside = backup == BackupNow::Missing || backup == BackupNow::TheImage;

    std::vector<std::unique_ptr<DeadTemporary>> setAside;   // may be the older backup
    const auto remove = [&](DeadTemporary& dead) {
        if (dead.Remove())
            swept.removed.push_back(dead.Path());
    };
    for (const LeftoverName& name : ListLeftovers(finals)) {
        if (name.final != backupFinal) {
            if (const std::unique_ptr<DeadTemporary> dead = DeadTemporary::Open(name.path, false))
                remove(*dead);
            continue;
        }
        if (backup == BackupNow::Unknown)
            continue;
        std::unique_ptr<DeadTemporary> dead = DeadTemporary::Open(name.path, true);
        if (!dead)
            continue;
        bool partOfImage;
        try {
            partOfImage = IsPrefixOf(dead->Size(), imageContents,
                                     [&](std::uint64_t at, std::size_t n) { return dead->ReadAt(at, n); });
        } catch (const EFileError&) {
            continue;   // what it holds is not known: it stays
        }
        if (partOfImage || !maySetAside)
            remove(*dead);
        else
            setAside.push_back(std::move(dead));
    }
    if (setAside.empty())
        return swept;
    // Should there be several (each a run's, killed at this step), the
    // latest backup is the one the last run set aside.
    std::stable_sort(setAside.begin(), setAside.end(),
                     [](const auto& a, const auto& b) { return a->Modified() > b->Modified(); });
    if (!setAside.front()->MoveTo(keep.backup, backup == BackupNow::TheImage))
        return swept;   // none is removed while the older backup is not back
    swept.backupRestored = keep.backup;
    for (std::size_t i = 1; i < setAside.size(); ++i)
        remove(*setAside[i]);
    return swept;
}
