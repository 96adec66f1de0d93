// Decoder.cpp -- JX_LZSS::Decompress: a packed block body back to its bytes.
//
// One pass over the body with a 4096-byte ring.  The output is sized once
// from the size field; every decoded byte goes both to the output and to
// the ring, because matches address the ring, not the output.
//
// Format notes:
//   - The body starts at the size field: input[0] is the size's HIGH byte.
//     The method byte is the caller's business.
//   - The end test comes after every single output byte, so decoding stops
//     in the middle of a flag group or of a match.  The two bytes of a match
//     token are counted as consumed before its copy starts, so a match cut
//     off by the size still counts whole.
//   - A match copies byte by byte and writes each byte to the ring at once:
//     a source that starts one cell behind the write index repeats a byte.
//   - Cells not yet written hold blanks.  Blocks from classic encoders may
//     copy from them; ours never do.
//   - The stream carries no length, so the input may end early (a damaged or
//     truncated block).  Every read is checked against the input's end; a
//     block that runs out throws before anything reaches the caller.

#include "LZSSTables.h"

#include <array>

std::uint32_t JX_LZSS::Decompress(massiv& input, massiv& output, std::uint32_t& outLen)
{
    const std::uint32_t available = static_cast<std::uint32_t>(input.size()); // bytes we may read
    std::array<std::uint8_t, lzss::RingSize> ring;  // the decoder's window
    ring.fill(0x20);
    std::uint32_t ringWrite = lzss::RingStart;       // 12-bit ring write index

    RawPos = 0;
    PackPos = 2;
    PackData = &input;
    RawData = &DecodeBuffer;
    if (available < 2)
        throw lzss::DamagedBlock();
    RawSize = input[0] * 256u + input[1];
    DecodeBuffer.resize(RawSize);

    while (RawPos < RawSize) {
        if (PackPos >= available)
            throw lzss::DamagedBlock();
        std::uint32_t flags = input[PackPos++];   // remaining flag bits, next one lowest
        for (int bit = 0; bit < 8 && RawPos < RawSize; ++bit, flags >>= 1) {
            if (flags & 1) {
                if (PackPos >= available)
                    throw lzss::DamagedBlock();
                const std::uint8_t value = input[PackPos++];
                DecodeBuffer[RawPos++] = value;
                ring[ringWrite] = value;
                ringWrite = (ringWrite + 1) & 0xFFF;
            } else {
                if (available - PackPos < 2)
                    throw lzss::DamagedBlock();
                const std::uint32_t lo = input[PackPos];
                const std::uint32_t hi = input[PackPos + 1];
                PackPos += 2;
                std::uint32_t source = lo | (hi >> 4) << 8;       // ring index of the first byte
                std::uint32_t count = (hi & 0x0F) + lzss::MinMatch; // bytes still to copy
                for (; count > 0 && RawPos < RawSize; --count) {
                    const std::uint8_t value = ring[source];
                    DecodeBuffer[RawPos++] = value;
                    ring[ringWrite] = value;
                    ringWrite = (ringWrite + 1) & 0xFFF;
                    source = (source + 1) & 0xFFF;
                }
            }
        }
    }

    outLen = RawSize;
    output = DecodeBuffer;
    return PackPos;
}
