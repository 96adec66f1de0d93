// BlocksFixture.h -- an image laid out as the game's are, for the block
// window's tests: every one of the 429 entries names a block, the blocks
// follow the pointer table in order, each at a 256-byte boundary with the
// rest of its room filler; and the cases a window must show apart.

#ifndef TAVOLSK_BLOCKS_FIXTURE_H
#define TAVOLSK_BLOCKS_FIXTURE_H

#include "ImageFixture.h"
#include "Shapes.h"

#include <cstdint>

namespace blocksfixture {

constexpr std::int32_t SharedFirst = 100;    // 100 and 101 name one block
constexpr std::int32_t SharedSecond = 101;
constexpr std::int32_t OtherMethod = 200;    // method byte 5
constexpr std::int32_t Beyond = 300;         // past the image's end
constexpr std::int32_t Tight = 50;           // a block with no free byte after it
constexpr std::int32_t Last = 428;           // the last block, the image ends right after it
constexpr std::uint32_t FirstBlock = 0xB1000;
constexpr std::uint8_t Filler = 0xFF;

// What block n unpacks to: cp1251 text of a length of its own.
inline massiv Contents(std::int32_t n)
{
    return shapes::Text(300 + static_cast<std::size_t>(n * 37 % 2500), true, static_cast<std::uint32_t>(n));
}

inline massiv GameImage()
{
    fixture::Image image(FirstBlock);
    std::fill(image.bytes.begin() + PointerTableEnd, image.bytes.end(), Filler);
    std::uint32_t at = FirstBlock;
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        if (n == SharedSecond)
            continue;   // set with its partner's block
        if (n == Beyond) {
            image.SetEntry(n, 0x7FFF0000);
            continue;
        }
        image.SetEntry(n, at);
        massiv block = n == OtherMethod ? massiv{5, 0, 40, 1, 2, 3, 4} : fixture::PackedBlock(Contents(n));
        if (n == SharedFirst)
            image.SetEntry(SharedSecond, at);
        image.Put(at, block);
        std::uint32_t end = at + static_cast<std::uint32_t>(block.size());
        if (n == Tight || n == Last) {
            at = end;   // the next block (or the image's end) right after it
            continue;
        }
        const std::uint32_t next = (end + 0xFF) & ~0xFFu;
        image.bytes.resize(next, Filler);
        at = next;
    }
    image.bytes.resize(at);
    return image.bytes;
}

// An edit that leaves the text a little shorter, as a translation often
// does: it fits in the block's own room.
inline massiv Edited(std::int32_t n)
{
    massiv bytes = Contents(n);
    bytes.resize(bytes.size() - 40);
    bytes[10] = 'X';
    return bytes;
}

// A block grown by bytes that do not pack.
inline massiv Grown(std::int32_t n, std::size_t randomBytes)
{
    massiv bytes = Contents(n);
    const massiv noise = shapes::Random(randomBytes, 7);
    bytes.insert(bytes.end(), noise.begin(), noise.end());
    return bytes;
}

// The block entry n unpacks to in image.
inline massiv Unpacked(const massiv& image, std::int32_t n) { return UnpackBlock(image, n).bytes; }

} // namespace blocksfixture

#endif
