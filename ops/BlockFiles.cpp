// BlockFiles.cpp -- the user's block files, regular files only.

#include "BlockFiles.h"

#include "Errors.h"
#include "Files.h"
#include "Messages.h"
#include "Unpack.h"

#include <new>

namespace ops {

// Reads at most BlockFileLimit bytes, one past the longest block, so an oversized file is read
// only far enough to show it is too long; out-of-memory and file errors become a Failure with
// nullopt, and other exceptions pass through.
std::optional<massiv> ReadBlockFile(const std::string& path, Failure& failure)
{
    try {
        return InputFile::OpenRegular(path).ReadAll(BlockFileLimit);
    } catch (const std::bad_alloc&) {
        failure = {"out_of_memory", OutOfMemoryMessage()};
    } catch (const EFileError& e) {
        failure = {"file", e.what()};
    }
    return std::nullopt;
}

// A missing folder is reported before any entry is looked at; cancellation is checked before each
// entry, so a cancelled result holds only the entries before it.
FolderFiles ReadBlockFiles(const std::string& folder, Progress& progress, const FolderReading& reading)
{
    FolderFiles result;
    if (!IdentityOf(folder)) {
        result.failure = {"file", NoSuchFolderMessage(DisplayName(folder))};
        return result;
    }
    result.files.resize(PointerCount);
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        if (progress.Cancelled()) {
            result.cancelled = true;
            return result;
        }
        const std::string path = JoinPath(folder, reading.fileName(n));
        const NameKind kind = KindOf(path);
        if (kind == NameKind::Missing) {
            result.missing.push_back(n);
        } else {
            result.present.push_back(n);
            Failure failure;
            // A dangling link is never passed to `read`: it is named as unreadable at once.
            if (kind == NameKind::DanglingLink)
                failure = {"file", FileErrorMessage("Не удалось открыть файл", DisplayName(path),
                                                    FileProblem::DanglingLink)};
            else
                result.files[static_cast<std::size_t>(n)] = reading.read(path, failure);
            // An entry is listed as unreadable whenever a failure was set, whether for a link to
            // nothing or by `read`.
            if (failure)
                result.unreadable.emplace_back(n, failure);
        }
        // The step is reported after the entry, so the last one reports PointerCount of
        // PointerCount.
        progress.Step(n + 1, PointerCount);
    }
    return result;
}

} // namespace ops
