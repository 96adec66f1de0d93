// ImageFile.cpp -- an image read at offsets, or whole when it is a stream.

#include "ImageFile.h"

#include <utility>

ImageFile::ImageFile(InputFile input) : file(std::move(input)), streamed(false), size(0)
{
    // A file whose size reads 0 may well hold bytes (/proc/self/...): it
    // is read whole like a stream, and a truly empty one is empty then.
    if (const std::optional<std::uint64_t> known = file.Size(); known && *known > 0) {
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
