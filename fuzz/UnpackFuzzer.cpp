// UnpackFuzzer.cpp -- the unpack operation on arbitrary images and numbers.
//
// A real image is 720 KiB of mostly irrelevant bytes before its pointer
// table, far too large to mutate usefully, so the fuzz input describes one
// instead:
//
//   bytes 0..1  block number, signed 16-bit big-endian (negative and too
//               large numbers included)
//   bytes 2..4  image length, 24-bit, reduced modulo MaxImage + 1: empty,
//               tiny, ending inside the pointer table, or well past it
//   bytes 5..8  the table entry of that number: any 32-bit address
//   bytes 9..   the bytes found at that address (a method byte, a size, a
//               stream), cut off where the image ends
//
// Everything not described is zero.  Entry and block are written only as
// far as the image holds them, so an entry may lie half outside the image
// and a block may overlap the table or run off the image's end.
//
// What must hold: UnpackBlock never throws and reads nothing outside the
// image (AddressSanitizer), its status follows from the image, and a block
// it calls done lies wholly inside the image with exactly the size its
// header states.  Every outcome has a message.

#include "BlockOperations.h"
#include "Messages.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Large enough for a block at any place after the table, at its longest.
constexpr std::uint32_t MaxImage = PointerTableEnd + 2 * 0x10000 + 0x2000;

// Copies src into image at offset at, as far as the image reaches.
void Place(massiv& image, std::uint64_t at, const std::uint8_t* src, std::size_t count)
{
    for (std::size_t i = 0; i < count && at + i < image.size(); ++i)
        image[at + i] = src[i];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 9)
        return 0;
    const auto number = static_cast<std::int16_t>(data[0] << 8 | data[1]);   // block asked for
    const std::uint32_t length = (std::uint32_t(data[2]) << 16 | data[3] << 8 | data[4]) % (MaxImage + 1);
    const std::uint32_t address = std::uint32_t(data[5]) << 24 | data[6] << 16 | data[7] << 8 | data[8];

    massiv image(length, 0);
    if (number >= 0 && number <= MaxBlockNumber)
        Place(image, PointerTableOffset + 4u * number, data + 5, 4);
    Place(image, address, data + 9, size - 9);

    const UnpackedBlock block = UnpackBlock(image, number);
    using Status = UnpackedBlock::Status;
    const bool hasTable = image.size() >= PointerTableEnd;
    const bool inRange = number >= 0 && number <= MaxBlockNumber;
    if ((block.status == Status::NoPointerTable) != !hasTable)
        std::abort();
    if (hasTable && (block.status == Status::NumberOutOfRange) != !inRange)
        std::abort();
    if (block.status == Status::Done) {
        if (block.start >= image.size() || image[block.start] != lzss::MethodByte)
            std::abort();
        if (block.last < block.start + 2 || block.last >= image.size())
            std::abort();
        const std::uint32_t stated = image[block.start + 1] * 256u + image[block.start + 2];
        if (block.bytes.size() != stated)
            std::abort();
    } else if (!block.bytes.empty()) {
        std::abort();
    }
    if (UnpackMessage(block, number).empty())
        std::abort();
    return 0;
}
