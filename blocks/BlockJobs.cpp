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
    int reads = 0;
};

// What a folder's file is to its block.
enum class FileThere { None, Same, Differs, Unreadable };

FileThere CompareFile(const std::string& path, const massiv& block, std::string& error)
{
    if (!IdentityOf(path))
        return FileThere::None;
    try {
        InputFile file(path);
        // Another length is another content, without reading a byte.
        if (const std::optional<std::uint64_t> size = file.Size(); size && *size != block.size())
            return FileThere::Differs;
        return file.ReadAll(lzss::MaxRawSize + 1) == block ? FileThere::Same : FileThere::Differs;
    } catch (const EFileError& e) {
        error = e.what();
        return FileThere::Unreadable;
    }
}

} // namespace

std::string BlockFileName(std::int32_t number)
{
    char name[16];
    std::snprintf(name, sizeof name, "%03d.bin", static_cast<int>(number));
    return name;
}

OpenResult OpenImage(const std::string& path, Progress& progress)
{
    OpenResult result;
    try {
        ImageFile image{InputFile(path)};
        if (image.Size() < PointerTableEnd) {
            result.error = NoPointerTableMessage(DisplayName(path));
            return result;
        }
        SteppedSource source(image, progress);
        OpenedImage opened;
        opened.path = path;
        opened.identity = image.File().Identity();
        opened.table = std::make_shared<const ImageTable>(source);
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
    std::vector<bool> differs(numbers.size(), false);   // it holds something else
    std::vector<bool> unreadable(numbers.size(), false);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (progress.Cancelled()) {
            result.cancelled = true;
            return result;
        }
        const UnpackedBlock& block = table.Entry(numbers[i]);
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
        progress.Step(static_cast<int>(i) + 1, total);
    }
    return result;
}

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
