// BlockOperations.cpp -- the two operations, on an image from any source
// and on bytes in memory.
//
// Unpack, format notes:
//   - The pointer table entry is big-endian and names the METHOD byte; the
//     decoder gets what follows it, starting at the size field.
//   - The decoder is given exactly the image's bytes after the method byte,
//     at most the longest block body; nothing else of the image is read, so
//     a block of a huge or sparse file costs one small read.  A block that needs more than the
//     image holds -- an image cut short, a truncated download -- makes the
//     decoder run out of input, and is reported damaged, never unpacked
//     with invented bytes.  A block of badly compressible data may be longer
//     than 65535 bytes after its method byte; it still unpacks, so every
//     block the pack operation writes unpacks again.
//   - The end address is that of the block's LAST byte: the decoder's count
//     is taken from the size field, so address + count is one short of the
//     byte after the block.
//   - Addresses are 32-bit: a block whose last byte would lie past 2^32 - 1
//     is damaged, so an end address never wraps around.

#include "BlockOperations.h"

#include <cctype>
#include <cstdio>

#include "OptimalParse.h"

#include <algorithm>

namespace {

// The big-endian 32-bit word at the start of four bytes.
std::uint32_t BigEndianAt(const std::uint8_t* at)
{
    return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8) |
           at[3];
}

} // namespace

massiv MemoryImage::ReadAt(std::uint64_t offset, std::size_t count)
{
    if (offset >= bytes.size())
        return {};
    const std::size_t from = static_cast<std::size_t>(offset);
    const std::size_t length = std::min<std::size_t>(count, bytes.size() - from);
    return massiv(bytes.begin() + from, bytes.begin() + from + length);
}

std::uint32_t PointerAt(const massiv& image, std::int32_t number)
{
    return BigEndianAt(image.data() + PointerTableOffset + 4 * static_cast<std::size_t>(number));
}

UnpackedBlock UnpackBlock(ImageSource& image, std::int32_t number)
{
    using Status = UnpackedBlock::Status;
    UnpackedBlock result;
    const std::uint64_t imageSize = image.Size();
    if (imageSize < PointerTableEnd) {
        result.status = Status::NoPointerTable;
        return result;
    }
    if (number < 0 || number > MaxBlockNumber) {
        result.status = Status::NumberOutOfRange;
        return result;
    }
    const massiv entry = image.ReadAt(PointerTableOffset + 4 * std::uint64_t(number), 4);
    if (entry.size() < 4) {   // the file was cut short since its size was taken
        result.status = Status::NoPointerTable;
        return result;
    }
    result.start = BigEndianAt(entry.data());
    if (result.start >= imageSize) {
        result.status = Status::BeyondImage;
        return result;
    }

    // The method byte and the body in one read: at most the longest body
    // after it, fewer where the image ends.
    massiv body = image.ReadAt(result.start, 1 + std::size_t(LongestBlockBody));
    if (body.empty()) {
        result.status = Status::BeyondImage;
        return result;
    }
    result.method = body[0];
    if (result.method != lzss::MethodByte) {
        result.status = Status::OtherMethod;
        return result;
    }
    body.erase(body.begin());

    JX_LZSS codec;
    std::uint32_t outLen = 0;
    try {
        const std::uint32_t consumed = codec.Decompress(body, result.bytes, outLen);
        if (std::uint64_t(result.start) + consumed > UINT32_MAX)
            throw lzss::DamagedBlock();
        result.last = result.start + consumed;
    } catch (const lzss::DamagedBlock&) {
        result.status = Status::Damaged;
        result.bytes.clear();
    }
    return result;
}

UnpackedBlock UnpackBlock(const massiv& image, std::int32_t number)
{
    MemoryImage source(image);
    return UnpackBlock(source, number);
}

std::uint32_t CompressionRatio(std::uint32_t packedSize, std::uint32_t inputSize)
{
    // Exact integer rounding: no binary fraction can turn 37.5 into 37.4999.
    const std::uint64_t scaled = std::uint64_t(packedSize) * 100;
    const std::uint64_t whole = scaled / inputSize;
    const std::uint64_t twiceRest = 2 * (scaled % inputSize);
    const bool up = twiceRest > inputSize || (twiceRest == inputSize && whole % 2 == 1);
    return static_cast<std::uint32_t>(whole + (up ? 1 : 0));
}

std::uint32_t PackedLength(const UnpackedBlock& block) { return block.last - block.start + 1; }

PackedFile::Status PackableSize(std::uint64_t size)
{
    if (size < lzss::MinRawSize)
        return PackedFile::Status::TooShort;
    if (size > lzss::MaxRawSize)
        return PackedFile::Status::TooLong;
    return PackedFile::Status::Done;
}

PackedFile PackBytes(massiv input, PackMethod method)
{
    PackedFile result;
    result.status = PackableSize(input.size());
    if (result.status != PackedFile::Status::Done)
        return result;
    const std::uint32_t size = static_cast<std::uint32_t>(input.size());
    if (method == PackMethod::Smallest) {
        result.block = lzss::CompressSmallest(input);
    } else {
        JX_LZSS codec;
        std::uint32_t outCount = 0;
        codec.Compress(input, result.block, size, outCount);   // cannot refuse: size checked above
        result.block.resize(outCount);
    }
    result.ratio = CompressionRatio(static_cast<std::uint32_t>(result.block.size()), size);
    return result;
}

namespace {

// Three digits, then the extension: 7 -> "007.bin".
std::string NumberedFileName(std::int32_t number, const char* extension)
{
    char name[16];
    std::snprintf(name, sizeof name, "%03d.%s", static_cast<int>(number), extension);
    return name;
}

} // namespace

std::string BlockFileName(std::int32_t number) { return NumberedFileName(number, "bin"); }

std::string BlockTextFileName(std::int32_t number) { return NumberedFileName(number, "txt"); }

// The extension's case is left to the file system: a Windows folder may
// hand back "071.BIN" for what unpack wrote.  The digits are not: "71.bin"
// or "0071.bin" is no name unpack gives, and may be the user's own file.
std::optional<std::int32_t> BlockNumberOfFileName(const std::string& name)
{
    if (name.size() != 7 || name[3] != '.')
        return std::nullopt;
    std::string extension = name.substr(4);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != "bin" && extension != "txt")
        return std::nullopt;
    std::int32_t number = 0;
    for (int i = 0; i < 3; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return std::nullopt;
        number = number * 10 + (name[i] - '0');
    }
    return number <= MaxBlockNumber ? std::optional<std::int32_t>(number) : std::nullopt;
}
