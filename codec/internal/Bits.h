// Bits.h -- the bit scans the codec needs, with the compiler's instruction
// where there is one and a plain loop elsewhere (MSVC among others).

#ifndef LZSS_BITS_H
#define LZSS_BITS_H

#include <cstdint>

namespace lzss {

// Index of the lowest set bit of x; x must not be 0.
inline std::uint32_t LowestSetBit(std::uint64_t x)
{
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<std::uint32_t>(__builtin_ctzll(x));
#else
    std::uint32_t n = 0;
    for (; (x & 1) == 0; x >>= 1)
        ++n;
    return n;
#endif
}

// Index of the highest set bit of x; x must not be 0.
inline std::uint32_t HighestSetBit(std::uint64_t x)
{
#if defined(__GNUC__) || defined(__clang__)
    return 63 - static_cast<std::uint32_t>(__builtin_clzll(x));
#else
    std::uint32_t n = 0;
    while (x >>= 1)
        ++n;
    return n;
#endif
}

} // namespace lzss

#endif
