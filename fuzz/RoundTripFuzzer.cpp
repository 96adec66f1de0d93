// RoundTripFuzzer.cpp -- both encoders, then Decompress, on arbitrary data.
//
// For the standard encoder, inputs outside its range (32 to 65535 bytes)
// are only checked to be refused.  For the rest, and for the smallest-block
// encoder on every length up to 65535:
//   - the block is at most 3 + n + ceil(n/8) bytes and starts with the
//     method byte and the size, big-endian;
//   - its body decodes to the data, and the decoder's count is the block
//     length minus one: it uses every byte and nothing beyond;
//   - the smallest block is never longer than the standard one.
// The body is copied into a vector of exactly its length so that a decoder
// reading past the block's end is caught.

#include "LZSS.h"
#include "OptimalParse.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Aborts unless block is a sound packed block of data.
void CheckBlock(const massiv& block, const massiv& data)
{
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    if (block.size() < 3 || block.size() > lzss::PackedBound(n))
        std::abort();
    if (block[0] != lzss::MethodByte || block[1] != (n >> 8) || block[2] != (n & 0xFF))
        std::abort();
    massiv body(block.begin() + 1, block.end());
    massiv decoded;
    std::uint32_t outLen = 0;
    JX_LZSS decoder;
    const std::uint32_t consumed = decoder.Decompress(body, decoded, outLen);
    if (consumed != block.size() - 1 || outLen != n || decoded != data)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    massiv input(data, data + size);
    massiv block;                          // Compress's output
    std::uint32_t outCount = 0;            // the block's length
    JX_LZSS encoder;
    const std::uint32_t result =
        encoder.Compress(input, block, static_cast<std::uint32_t>(size), outCount);
    if (size > lzss::MaxRawSize) {
        if (result != 1 || outCount != 0)
            std::abort();
        return 0;
    }
    const massiv smallest = lzss::CompressSmallest(input);
    CheckBlock(smallest, input);
    if (size < lzss::MinRawSize) {
        if (result != 1 || outCount != 0)
            std::abort();
        return 0;
    }
    if (result != 0 || outCount > block.size())
        std::abort();
    block.resize(outCount);
    CheckBlock(block, input);
    if (smallest.size() > block.size())
        std::abort();
    return 0;
}
