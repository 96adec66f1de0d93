// BlockOperations.cpp -- the two operations on bytes in memory.
//
// Unpack, format notes:
//   - The pointer table entry is big-endian and names the METHOD byte; the
//     decoder gets what follows it, starting at the size field.
//   - The decoder is given 65535 bytes after the method byte, zero-filled
//     where the image ends sooner.  A block of badly compressible data may
//     be longer than that (at most 2 + 65535 + 8192 bytes after the method
//     byte), so when the image holds more, the decoder gets up to that much
//     real data: every block the pack operation writes unpacks again.
//   - The zero fill only keeps the decoder inside its input.  A block whose
//     decoding reaches into it -- an image cut short, a truncated download --
//     lies partly outside the image and is reported damaged, never unpacked
//     with invented zeros.
//   - The end address is that of the block's LAST byte: the decoder's count
//     is taken from the size field, so address + count is one short of the
//     byte after the block.

#include "BlockOperations.h"

#include "Conversions.h"
#include "OptimalParse.h"

#include <algorithm>

namespace {

constexpr std::uint32_t DecoderInputSize = 0xFFFF;
constexpr std::uint32_t LongestBody = lzss::PackedBound(lzss::MaxRawSize) - 1;

std::uint32_t PointerAt(const massiv& image, std::int32_t number)
{
    const std::uint32_t at = PointerTableOffset + 4 * static_cast<std::uint32_t>(number);
    return std::uint32_t(image[at]) << 24 | std::uint32_t(image[at + 1]) << 16 |
           std::uint32_t(image[at + 2]) << 8 | image[at + 3];
}

} // namespace

UnpackedBlock UnpackBlock(const massiv& image, std::int32_t number)
{
    UnpackedBlock result;
    if (image.size() < PointerTableEnd) {
        result.status = UnpackedBlock::Status::NoPointerTable;
        return result;
    }
    if (number < 0 || number > MaxBlockNumber) {
        result.status = UnpackedBlock::Status::NumberOutOfRange;
        return result;
    }
    result.start = PointerAt(image, number);
    if (result.start >= image.size()) {
        result.status = UnpackedBlock::Status::BeyondImage;
        return result;
    }
    result.method = image[result.start];
    if (result.method != lzss::MethodByte) {
        result.status = UnpackedBlock::Status::OtherMethod;
        return result;
    }

    const std::size_t bodyStart = std::size_t(result.start) + 1;
    const std::size_t available = image.size() - bodyStart;   // image bytes after the method byte
    massiv body(image.begin() + bodyStart,
                image.begin() + bodyStart + std::min<std::size_t>(available, LongestBody));
    if (body.size() < DecoderInputSize)
        body.resize(DecoderInputSize, 0);

    JX_LZSS codec;
    std::uint32_t outLen = 0;
    try {
        const std::uint32_t consumed = codec.Decompress(body, result.bytes, outLen);
        if (consumed > available)
            throw lzss::DamagedBlock();
        result.end = result.start + consumed;
    } catch (const lzss::DamagedBlock&) {
        result.status = UnpackedBlock::Status::Damaged;
        result.bytes.clear();
    }
    return result;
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

std::uint32_t PackedLength(const UnpackedBlock& block) { return block.end - block.start + 1; }

PackedFile PackBytes(massiv input, PackMethod method)
{
    PackedFile result;
    if (input.size() < lzss::MinRawSize) {
        result.status = PackedFile::Status::TooShort;
        return result;
    }
    if (input.size() > lzss::MaxRawSize) {
        result.status = PackedFile::Status::TooLong;
        return result;
    }
    const std::uint32_t size = static_cast<std::uint32_t>(input.size());
    if (method == PackMethod::Smallest) {
        result.block = lzss::CompressSmallest(input);
    } else {
        JX_LZSS codec;
        std::uint32_t outCount = 0;
        codec.Compress(input, result.block, size, outCount);   // cannot refuse: size checked above
        result.block.resize(outCount);
    }
    const std::uint32_t outCount = static_cast<std::uint32_t>(result.block.size());
    result.ratio = CompressionRatio(outCount, size);
    return result;
}

std::string RatioMessage(std::uint32_t ratio)
{
    return "Коэффициент сжатия " + std::to_string(ratio) + "%";
}

std::string BlockNumberLimitMessage()
{
    return "Номер поинтера не должен превышать " + std::to_string(MaxBlockNumber);
}

std::string UnpackMessage(const UnpackedBlock& block, std::int32_t number)
{
    using Status = UnpackedBlock::Status;
    const std::string which = "Блок " + std::to_string(number);
    switch (block.status) {
    case Status::Done:
        return which + " распакован: " + std::to_string(block.bytes.size()) + " байт.";
    case Status::NoPointerTable:
        return "Файл слишком короткий: таблица указателей по адресу " +
               AddressText(PointerTableOffset) + " в нём не помещается.";
    case Status::NumberOutOfRange:
        return "Номер блока должен быть от 0 до " + std::to_string(MaxBlockNumber) + ".";
    case Status::BeyondImage:
        return which + " указывает на адрес " + AddressText(block.start) +
               ", а файл кончается раньше.";
    case Status::OtherMethod:
        return "Архив запакован другим методом сжатия,\r\nвыберите следующий/предыдущий архив";
    case Status::Damaged:
        return which + " по адресу " + AddressText(block.start) +
               " повреждён: его данные кончаются раньше, чем указано в его заголовке.";
    }
    return {};
}

std::string PackRefusalMessage(const PackedFile& packed, std::size_t inputSize)
{
    const std::string size = std::to_string(inputSize);
    if (packed.status == PackedFile::Status::TooShort)
        return "Файл слишком мал для упаковки: в нём " + size + " байт, а нужно не меньше " +
               std::to_string(lzss::MinRawSize) + ".";
    return "Файл слишком велик для упаковки: в нём " + size + " байт, а в блок помещается не больше " +
           std::to_string(lzss::MaxRawSize) + ".";
}
