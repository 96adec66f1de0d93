// DecoderFuzzer.cpp -- Decompress on arbitrary block bodies.
//
// The body is handed over in a vector of exactly its own length, so any
// read past its end lands in AddressSanitizer's red zone (and, with
// _GLIBCXX_ASSERTIONS, trips the bounds check of operator[] first).
//
// What must hold for every body:
//   - either Decompress throws lzss::DamagedBlock and leaves the caller's
//     output and length untouched,
//   - or it returns a count that lies within the body (at least the two
//     size bytes), and the output holds exactly the size the body states.

#include "LZSS.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    massiv body(data, data + size);
    const massiv untouched{0xAA, 0x55};    // what a refusal must leave in output
    massiv output = untouched;
    std::uint32_t outLen = 0xDEADBEEF;     // likewise for outLen

    JX_LZSS codec;
    std::uint32_t consumed = 0;            // the decoder's count
    try {
        consumed = codec.Decompress(body, output, outLen);
    } catch (const lzss::DamagedBlock&) {
        if (output != untouched || outLen != 0xDEADBEEF)
            std::abort();
        return 0;
    }
    if (size < 2 || consumed < 2 || consumed > size)
        std::abort();
    const std::uint32_t stated = data[0] * 256u + data[1];   // the body's size field
    if (outLen != stated || output.size() != stated)
        std::abort();
    return 0;
}
