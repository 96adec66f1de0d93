// Unpack.cpp -- blocks to a file, and to a folder as one batch.

#include "Unpack.h"

#include "Errors.h"
#include "Messages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <set>

namespace ops {

namespace {

// What is at a block file's name before it is written.
enum class There {
    Nothing,      // no name: the file is made
    Same,         // a regular file holding exactly the block
    Differs,      // a regular file holding anything else: the user's edit
    Link,         // a symbolic link, to anything or nothing
    Unreadable,   // a regular file that could not be compared
    Other,        // a FIFO, a device, a folder: the write refuses it by name
    Image,        // the image itself, under this name or through a link: never written
};

There LookAt(const std::string& path, const massiv& block, Failure& failure)
{
    if (IsSymbolicLink(path))
        return There::Link;
    switch (KindOf(path)) {
    case NameKind::Missing: return There::Nothing;
    case NameKind::DanglingLink: return There::Link;
    case NameKind::Other: return There::Other;
    case NameKind::RegularFile: break;
    }
    try {
        InputFile file = InputFile::OpenRegular(path);
        // Another length is another content, without reading a byte.
        if (const std::optional<std::uint64_t> size = file.Size(); size && *size != block.size())
            return There::Differs;
        return file.ReadAll(block.size() + 1) == block ? There::Same : There::Differs;
    } catch (const EFileError& e) {
        failure = {"file", e.what()};
        return There::Unreadable;
    }
}

// A name as names compare on this system: Windows' are the same in any case.
std::string Comparable(std::string name)
{
#ifdef _WIN32
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
#endif
    return name;
}

// The files of `folder` that are none of the names unpack gives there
// (NNN.bin, NNN.txt), nor a temporary file of this program's, nor the
// notes a file manager leaves: the first few and their count.
void ForeignFiles(const std::string& folder, const FolderFormat& format, FolderUnpack& result)
{
    std::set<std::string> ours;
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        ours.insert(Comparable(BlockFileName(n)));
        ours.insert(Comparable(format.fileName(n)));
        ours.insert(Comparable(BlockTextFileName(n)));
    }
    for (const std::string& name : NamesInFolder(folder)) {
        const std::string key = Comparable(name);
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool notes = lower == "desktop.ini" || lower == "thumbs.db" || lower == ".ds_store" || lower == ".directory";
        const bool temporary = !key.empty() && key[0] == '.' && key.find(".tavolsk-") != std::string::npos;
        if (ours.count(key) || notes || temporary)
            continue;
        if (result.foreign.size() < 5)
            result.foreign.push_back(name);
        ++result.foreignCount;
    }
    std::sort(result.foreign.begin(), result.foreign.end());
}

} // namespace

std::string BlockFileName(std::int32_t number) { return ::BlockFileName(number); }

std::vector<std::int32_t> AllEntries()
{
    std::vector<std::int32_t> all(PointerCount);
    for (std::int32_t n = 0; n < PointerCount; ++n)
        all[static_cast<std::size_t>(n)] = n;
    return all;
}

Failure WriteBlockFile(const ImageGuard& image, const std::string& output, const massiv& bytes)
{
    if (WouldOverwriteImage(image, output))
        return {"same_file", SameFileMessage(DisplayName(output))};
    try {
        if (output == "-")
            WriteStandardOutput(bytes);
        else
            WriteWholeFile(output, bytes);
    } catch (const std::bad_alloc&) {
        return {"out_of_memory", OutOfMemoryMessage()};
    } catch (const EFileError& e) {
        return {"file", e.what()};
    }
    return {};
}

int FolderUnpack::Count(FolderFile::Outcome outcome) const
{
    return static_cast<int>(std::count_if(files.begin(), files.end(),
                                          [&](const FolderFile& file) { return file.outcome == outcome; }));
}

// Why in two passes: with Ask, nothing at all is written when there is an
// edit to ask about, so every name is looked at before the first write.
// The second pass stages each file in the batch; Commit puts them all on
// disk together.  Each name is compared with the image as it is named now,
// not as it was opened: another program may have renamed a new image into
// the folder meanwhile.
FolderUnpack UnpackToFolder(const ImageTable& table, const ImageGuard& image, const std::string& folder,
                            const std::vector<std::int32_t>& numbers, EditedFiles edited, Progress& progress,
                            const FolderFormat& format)
{
    using Outcome = FolderFile::Outcome;
    FolderUnpack result;
    // What a block's file holds, made afresh in each pass rather than kept
    // for all 429 entries at once.
    massiv made;
    auto contentsOf = [&](const UnpackedBlock& block) -> const massiv& {
        if (!format.contents)
            return block.bytes;
        made = format.contents(block.bytes);
        return made;
    };
    try {
        MakeFolder(folder);
    } catch (const EFileError& e) {
        result.failure = {"file", e.what()};
        return result;
    }

    std::vector<std::string> names;
    for (std::int32_t n : numbers)
        names.push_back(JoinPath(folder, format.fileName(n)));
    for (const std::string& left : RemoveLeftoverTemporaries(names))
        result.leftovers.push_back(left);

    const int total = static_cast<int>(numbers.size());
    std::vector<There> there(numbers.size(), There::Nothing);
    std::vector<Failure> unreadable(numbers.size());
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::int32_t>> byIdentity;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (progress.Cancelled()) {
            result.cancelled = true;
            return result;
        }
        if (const std::optional<FileIdentity> identity = IdentityOf(names[i]))
            byIdentity[{identity->device, identity->file}].push_back(numbers[i]);
        const UnpackedBlock& block = table.Entry(numbers[i]);
        if (WouldOverwriteImage(image, names[i])) {
            there[i] = There::Image;
        } else if (block.status == UnpackedBlock::Status::Done) {
            there[i] = LookAt(names[i], contentsOf(block), unreadable[i]);
            if (there[i] == There::Differs || there[i] == There::Link)
                result.edited.push_back(numbers[i]);
        }
    }
    std::sort(result.edited.begin(), result.edited.end());
    for (auto& [identity, group] : byIdentity) {
        if (group.size() > 1) {
            std::sort(group.begin(), group.end());
            result.oneFile.push_back(group);
        }
    }
    if (edited == EditedFiles::Ask)
        ForeignFiles(folder, format, result);
    if (edited == EditedFiles::Ask && (!result.edited.empty() || result.foreignCount > 0)) {
        result.mustAsk = true;
        return result;
    }

    FileBatch batch;
    std::vector<std::size_t> batched;   // indexes into result.files, in the batch's order
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (progress.Cancelled()) {
            result.cancelled = true;
            break;
        }
        const std::int32_t n = numbers[i];
        const UnpackedBlock& block = table.Entry(n);
        FolderFile file;
        file.number = n;
        file.path = names[i];
        file.size = block.bytes.size();
        const bool overwrite = edited == EditedFiles::Overwrite;
        if (block.status == UnpackedBlock::Status::OtherMethod) {
            file.outcome = Outcome::Skipped;
        } else if (block.status != UnpackedBlock::Status::Done) {
            file.outcome = Outcome::Problem;
        } else if (there[i] == There::Same) {
            file.outcome = Outcome::Unchanged;
        } else if (there[i] == There::Unreadable) {
            // Not knowing what it holds, it is not overwritten.
            file.outcome = Outcome::Unreadable;
            file.failure = unreadable[i];
        } else if ((there[i] == There::Differs || there[i] == There::Link) && !overwrite) {
            file.outcome = there[i] == There::Link ? Outcome::KeptLink : Outcome::Kept;
        } else if (there[i] == There::Image || WouldOverwriteImage(image, file.path)) {
            file.outcome = Outcome::Failed;
            file.failure = {"same_file", SameFileMessage(DisplayName(file.path))};
        } else {
            file.replacedEdit = there[i] == There::Differs || there[i] == There::Link;
            try {
                // The name itself is replaced: a link there is never followed.
                batch.Add(file.path, contentsOf(block), BatchName::ReplaceName);
                batched.push_back(result.files.size());
                file.outcome = Outcome::Written;
            } catch (const std::bad_alloc&) {
                file.outcome = Outcome::Failed;
                file.failure = {"out_of_memory", OutOfMemoryMessage()};
            } catch (const EFileError& e) {
                file.outcome = Outcome::Failed;
                file.failure = {"file", e.what()};
            }
        }
        result.files.push_back(std::move(file));
        progress.Step(static_cast<int>(i) + 1, total);
    }
    const std::vector<BatchResult> committed = batch.Commit();
    for (std::size_t k = 0; k < committed.size() && k < batched.size(); ++k) {
        FolderFile& file = result.files[batched[k]];
        if (!committed[k].written) {
            file.outcome = Outcome::Failed;
            file.replacedEdit = false;
            file.failure = {"file", committed[k].error};
        }
    }
    return result;
}

namespace {

// The guard of an image a window holds: the file it read, and its path.
ImageGuard GuardOf(const ImageView& view) { return {view.path, view.stamp.identity}; }

} // namespace

UnpackedOne UnpackOne(const ImageView& view, std::int32_t number, const std::string& output, Progress& progress)
{
    UnpackedOne result;
    result.current = Current(view, progress);
    if (!result.current.image) {
        result.failure = result.current.failure;
        return result;
    }
    const ImageView& now = *result.current.image;
    const UnpackedBlock& block = now.table->Entry(number);
    if (block.status != UnpackedBlock::Status::Done) {
        result.failure = {"damaged", BlockProblemLine(block, number)};
        return result;
    }
    result.failure = WriteBlockFile(GuardOf(now), output, block.bytes);
    result.size = block.bytes.size();
    return result;
}

UnpackedToFolder UnpackToFolder(const ImageView& view, const std::string& folder,
                                const std::vector<std::int32_t>& numbers, EditedFiles edited, Progress& progress,
                                const FolderFormat& format)
{
    UnpackedToFolder result;
    result.current = Current(view, progress);
    if (result.current.image)
        result.folder = UnpackToFolder(*result.current.image->table, GuardOf(*result.current.image), folder, numbers,
                                       edited, progress, format);
    return result;
}

} // namespace ops
