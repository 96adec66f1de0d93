// ImageFile.cpp -- an image read at offsets, or whole when it is a stream.

#include "ImageFile.h"

#include <utility>

ImageFile::ImageFile(InputFile input) : file(std::move(input)), streamed(false), size(0)
{
    if (const std::optional<std::uint64_t> known = file.Size()) {
        size = *known;
        return;
    }
    streamed = true;
    bytes = file.ReadAll(LargestStreamedImage);
    size = bytes.size();
}

massiv ImageFile::ReadAt(std::uint64_t offset, std::size_t count)
{
    if (!streamed)
        return file.ReadAt(offset, count);
    return MemoryImage(bytes).ReadAt(offset, count);
}
