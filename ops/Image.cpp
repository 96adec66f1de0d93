// Image.cpp -- opening an image, and knowing whether it is still the file
// that was read.

#include "Image.h"

#include "Errors.h"
#include "Messages.h"

#include <algorithm>
#include <new>

namespace ops {

namespace {

// Thrown out of ImageTable's constructor, which has no way to stop midway
// of its own: its source refuses the next read once the job is cancelled.
struct CancelledRead {};

// The open image, counting the reads ImageTable makes (the table, then an
// entry and its block for each entry) as the job's steps.
class SteppedSource : public ImageSource {
public:
    SteppedSource(ImageSource& image, Progress& progress) : image(image), progress(progress) {}
    std::uint64_t Size() const override { return image.Size(); }
    massiv ReadAt(std::uint64_t offset, std::size_t count) override
    {
        if (progress.Cancelled())
            throw CancelledRead{};
        massiv bytes = image.ReadAt(offset, count);
        if (++reads % 2 == 0)
            progress.Step(std::min(reads / 2, PointerCount), PointerCount);
        return bytes;
    }

private:
    ImageSource& image;
    Progress& progress;
    int reads = 0;
};

Failure FileFailure(const EFileError& e) { return {"file", e.what()}; }

} // namespace

OpenedImage OpenImage(const std::string& path, Progress& progress)
{
    OpenedImage result;
    try {
        // The stamp is taken before a byte is read: a change made while the
        // table is read shows as a change the next time it is compared.
        InputFile file = InputFile::OpenRegular(path);
        const FileStamp stamp = file.Stamp();
        ImageFile image(std::move(file));
        if (image.Size() < PointerTableEnd) {
            result.failure = {"no_pointer_table", NoPointerTableMessage(DisplayName(path))};
            return result;
        }
        SteppedSource source(image, progress);
        result.image = ImageView{path, stamp, std::make_shared<const ImageTable>(source)};
    } catch (const CancelledRead&) {
        result.cancelled = true;
    } catch (const std::bad_alloc&) {
        result.failure = {"out_of_memory", OutOfMemoryMessage()};
    } catch (const EFileError& e) {
        result.failure = FileFailure(e);
    }
    return result;
}

bool StillCurrent(const ImageView& view)
{
    const std::optional<FileStamp> now = StampOf(view.path);
    return now && *now == view.stamp;
}

bool ChangedUnder(const ImageView& view)
{
    const std::optional<FileStamp> now = StampOf(view.path);
    return now && *now != view.stamp;
}

CurrentImage Current(const ImageView& view, Progress& progress)
{
    CurrentImage result;
    if (StillCurrent(view)) {
        result.image = view;
        return result;
    }
    OpenedImage opened = OpenImage(view.path, progress);
    result.image = std::move(opened.image);
    result.failure = std::move(opened.failure);
    result.cancelled = opened.cancelled;
    result.reread = result.image.has_value();
    return result;
}

std::unique_ptr<ImageFile> OpenImageFile(const std::string& path, Failure& failure)
{
    try {
        auto image = std::make_unique<ImageFile>(path == "-" ? InputFile::StandardInput() : InputFile(path));
        if (image->Size() >= PointerTableEnd)
            return image;
        failure = {"no_pointer_table", NoPointerTableMessage(DisplayName(path))};
    } catch (const EFileError& e) {
        failure = FileFailure(e);
    }
    return nullptr;
}

std::optional<massiv> ReadWholeImage(const std::string& path, Failure& failure)
{
    std::optional<massiv> image;
    try {
        InputFile file = path == "-" ? InputFile::StandardInput() : InputFile(path);
        // A stream (and a file whose size reads 0, as in /proc) has no
        // size to go by: it gets the bound every streamed image gets.
        const std::optional<std::uint64_t> size = file.Size();
        if (size && *size > LargestEditedImage) {
            failure = {"image_too_large", ImageTooLargeToEditMessage(DisplayName(path), *size)};
            return std::nullopt;
        }
        image = file.ReadAll(size && *size > 0 ? static_cast<std::size_t>(LargestEditedImage) : LargestStreamedImage);
    } catch (const std::bad_alloc&) {
        failure = {"out_of_memory", OutOfMemoryMessage()};
        return std::nullopt;
    } catch (const EFileError& e) {
        failure = FileFailure(e);
        return std::nullopt;
    }
    if (image->size() < PointerTableEnd) {
        failure = {"no_pointer_table", NoPointerTableMessage(DisplayName(path))};
        image.reset();
    }
    return image;
}

bool SamePlace(const std::string& a, const std::string& b)
{
    const std::optional<FileIdentity> first = IdentityOf(a), second = IdentityOf(b);
    if (first || second)
        return first && second && *first == *second;
#ifdef _WIN32
    const char* const separators = "/\\";
#else
    const char* const separators = "/";
#endif
    auto folderAndName = [&](const std::string& path) {
        const std::size_t cut = path.find_last_of(separators);
        if (cut == std::string::npos)
            return std::make_pair(IdentityOf("."), path);
        return std::make_pair(IdentityOf(path.substr(0, cut + 1)), path.substr(cut + 1));
    };
    const auto [folderA, nameA] = folderAndName(a);
    const auto [folderB, nameB] = folderAndName(b);
    return a == b || (folderA && folderB && *folderA == *folderB && nameA == nameB);
}

ImageGuard GuardOf(const std::string& path, const InputFile& file)
{
    // Only a regular file can be written over; a stream read is gone.
    return {path, file.Size() ? std::optional<FileIdentity>(file.Identity()) : std::nullopt};
}

bool WouldOverwriteImage(const ImageGuard& image, const std::string& output)
{
    const std::optional<FileIdentity> target = output == "-" ? StandardOutputIdentity() : IdentityOf(output);
    if (!target)
        return false;
    if (image.read && *image.read == *target)
        return true;
    // Standard input is never "the same file" as anything but what was
    // read from it; a name is looked up as it is now.
    if (image.path == "-" || KindOf(image.path) != NameKind::RegularFile)
        return false;
    const std::optional<FileIdentity> now = IdentityOf(image.path);
    return now && *now == *target;
}

} // namespace ops
