// ByteRanges.h -- the arithmetic of byte ranges that the table, the
// planning and the check of a new image share.  Internal to the core.
//
// Addresses are 32-bit, but sums of an address and a length are not:
// every range is done in 64 bits, so that a block ending past 2^32 - 1 is
// seen as doing so rather than wrapping round to the image's start.

#ifndef TAVOLSK_BYTE_RANGES_H
#define TAVOLSK_BYTE_RANGES_H

#include <cstdint>

// One past the last address a table entry can name: no block may end past it.
constexpr std::uint64_t AddressRange = std::uint64_t(1) << 32;

// Whether [a, a + la) and [b, b + lb) share a byte.  An empty range
// shares none.
inline bool Overlap(std::uint64_t a, std::uint64_t la, std::uint64_t b, std::uint64_t lb)
{
    return a < b + lb && b < a + la;
}

#endif
