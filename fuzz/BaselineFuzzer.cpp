// BaselineFuzzer.cpp -- the standard encoder against the baseline codec on
// arbitrary data, and the smallest block beside them.
//
// The standard encoder must write the game's own blocks byte for byte; the
// tests check that on fixed inputs, this on whatever the fuzzer finds:
//   - JX_LZSS::Compress and the baseline's Compress agree on the result,
//     the count and every byte of the block, refusals included (outside
//     32 to 65535 bytes both refuse and leave the count alone);
//   - the smallest block (CompressSmallest, any length up to 65535) decodes
//     back to the data with the baseline's plain ring decoder, using every
//     byte of it, and is never longer than the standard block.

#include "BaselineLZSS.h"
#include "LZSS.h"
#include "OptimalParse.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::uint32_t Untouched = 0xDEADBEEF;   // a count Compress did not write

struct Packed {
    std::uint32_t result;
    std::uint32_t count;
    massiv block;
};

template <class Codec>
Packed Pack(const massiv& data)
{
    massiv input = data;   // Compress takes its input by non-const reference
    Packed p{0, Untouched, {}};
    Codec codec;
    p.result = codec.Compress(input, p.block, static_cast<std::uint32_t>(data.size()), p.count);
    if (p.result == 0) {
        if (p.count > p.block.size())
            std::abort();
        p.block.resize(p.count);
    }
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const massiv input(data, data + size);
    const Packed fast = Pack<JX_LZSS>(input);
    const Packed base = Pack<lzss_baseline::Codec>(input);
    if (fast.result != base.result || fast.count != base.count)
        std::abort();
    if (fast.result == 0 && fast.block != base.block)
        std::abort();
    if (size > lzss::MaxRawSize)
        return 0;

    const massiv smallest = lzss::CompressSmallest(input);
    if (fast.result == 0 && smallest.size() > fast.block.size())
        std::abort();
    if (smallest.size() < 3 || smallest[0] != lzss::MethodByte)
        std::abort();
    // Copied into a vector of exactly its length: a decoder reading past
    // the block's end is caught.
    massiv body(smallest.begin() + 1, smallest.end());
    massiv decoded;
    std::uint32_t outLen = 0;
    lzss_baseline::Codec decoder;
    const std::uint32_t consumed = decoder.Decompress(body, decoded, outLen);
    if (consumed != body.size() || outLen != size || decoded != input)
        std::abort();
    return 0;
}
