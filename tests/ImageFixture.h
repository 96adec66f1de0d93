// ImageFixture.h -- small image files built by the tests: the pointer
// table at 0xB0000 and packed blocks made by the codec at the addresses it
// names.  Shared by the operation tests and the window tests.

#ifndef TAVOLSK_IMAGE_FIXTURE_H
#define TAVOLSK_IMAGE_FIXTURE_H

#include "BlockOperations.h"
#include "CodecHelpers.h"
#include "LZSS.h"
#include "Shapes.h"

#include <cstdint>
#include <string>

namespace fixture {

inline massiv Bytes(const std::string& s) { return codectest::FromText(s); }

// The format's worked example, "ABCD" eight times, and the whole block
// (method byte first) that Compress makes of any data.
using codectest::AbcdText;
inline massiv PackedBlock(const massiv& data) { return codectest::PackedBlock(data); }

// An image under construction: zeros, a pointer table, blocks put in.
struct Image {
    massiv bytes;

    explicit Image(std::size_t size) : bytes(size, 0) {}

    void SetEntry(std::int32_t number, std::uint32_t address)
    {
        const std::size_t at = PointerTableOffset + 4 * std::size_t(number);
        bytes[at] = address >> 24;
        bytes[at + 1] = address >> 16 & 0xFF;
        bytes[at + 2] = address >> 8 & 0xFF;
        bytes[at + 3] = address & 0xFF;
    }

    void Put(std::uint32_t address, const massiv& data)
    {
        if (bytes.size() < address + data.size())
            bytes.resize(address + data.size(), 0);
        std::copy(data.begin(), data.end(), bytes.begin() + address);
    }
};

// Where the standard image keeps what.
constexpr std::int32_t AbcdBlock = 71;        // "ABCD" x 8 at $0C8000
constexpr std::uint32_t AbcdAddress = 0x0C8000;
constexpr std::int32_t OtherMethodBlock = 1;  // method byte 2
constexpr std::int32_t BeyondBlock = 2;       // entry past the file's end
constexpr std::uint32_t BeyondAddress = 0x7FFFFF00;
constexpr std::int32_t TextBlock = 3;         // 20000 bytes of text
constexpr std::int32_t LongBodyBlock = 4;     // 65535 random bytes: body > 65535 bytes
constexpr std::int32_t DamagedBlock = 5;      // a long body cut short by the file's end
constexpr std::uint32_t DamagedAddress = 0x0E4000;
constexpr std::int32_t NearEndBlock = 6;      // "ABCD" x 8, the file ends 3 bytes later
constexpr std::uint32_t NearEndAddress = 0x0F5181;
// The damaged block's cut body is followed by only 16 zero bytes and the
// last block: too few for it to decode from them.
static_assert(NearEndAddress == DamagedAddress + 1 + 70000 + 16, "the blocks of the standard image overlap");

inline massiv TextData() { return shapes::Text(20000, true, 42); }
inline massiv LongBodyData() { return shapes::Random(65535, 43); }

// The image the tests share, about 1 MiB.
inline massiv StandardImage()
{
    Image image(0x0C9000);
    image.SetEntry(AbcdBlock, AbcdAddress);
    image.Put(AbcdAddress, PackedBlock(AbcdText()));

    image.SetEntry(OtherMethodBlock, 0x0C8100);
    image.Put(0x0C8100, {0x02, 0x00, 0x20, 0xFF, 'x', 'y'});

    image.SetEntry(BeyondBlock, BeyondAddress);

    image.SetEntry(TextBlock, 0x0C8200);
    image.Put(0x0C8200, PackedBlock(TextData()));   // ends well before 0x0D0000

    const std::uint32_t longAt = 0x0D0000;
    image.SetEntry(LongBodyBlock, longAt);
    image.Put(longAt, PackedBlock(LongBodyData()));

    // The same long block again, but the file keeps only 70000 bytes of its
    // body: more than the decoder input's 65535, fewer than the block needs.
    // (The long block ends before 0x0E2005, whatever the data.)
    massiv cut = PackedBlock(LongBodyData());
    cut.resize(1 + 70000);
    image.SetEntry(DamagedBlock, DamagedAddress);
    image.Put(DamagedAddress, cut);
    image.bytes.resize(NearEndAddress, 0);   // 16 zero bytes

    image.SetEntry(NearEndBlock, NearEndAddress);
    image.Put(NearEndAddress, PackedBlock(AbcdText()));
    image.bytes.resize(image.bytes.size() + 3, 0xEE);
    return image.bytes;
}

} // namespace fixture

#endif
