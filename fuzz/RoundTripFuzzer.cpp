// RoundTripFuzzer.cpp -- Compress then Decompress on arbitrary data.
//
// Inputs outside the codec's range (32 to 65535 bytes) are only checked to
// be refused.  For the rest:
//   - Compress accepts them and writes a block of at most 3 + n + ceil(n/8)
//     bytes that starts with the method byte and the size, big-endian;
//   - the block's body decodes to the data, and the decoder's count is the
//     block length minus one: it uses every byte and nothing beyond.
// The body is copied into a vector of exactly its length so that a decoder
// reading past the block's end is caught.

#include "LZSS.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    massiv input(data, data + size);
    massiv block;                          // Compress's output
    std::uint32_t outCount = 0;            // the block's length
    JX_LZSS encoder;
    const std::uint32_t result =
        encoder.Compress(input, block, static_cast<std::uint32_t>(size), outCount);
    if (size < lzss::MinRawSize || size > lzss::MaxRawSize) {
        if (result != 1 || outCount != 0)
            std::abort();
        return 0;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(size);
    if (result != 0 || outCount < 4 || outCount > lzss::PackedBound(n) || outCount > block.size())
        std::abort();
    if (block[0] != lzss::MethodByte || block[1] != (n >> 8) || block[2] != (n & 0xFF))
        std::abort();

    massiv body(block.begin() + 1, block.begin() + outCount);
    massiv decoded;
    std::uint32_t outLen = 0;
    JX_LZSS decoder;
    const std::uint32_t consumed = decoder.Decompress(body, decoded, outLen);
    if (consumed != outCount - 1 || outLen != n || decoded != input)
        std::abort();
    return 0;
}
