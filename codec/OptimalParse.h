// OptimalParse.h -- the smallest packed block the format allows.
//
// The standard encoder (JX_LZSS::Compress) parses greedily with a one-step
// lazy check and is byte-exact with the game's own packer.  This one finds,
// for the same input, a token sequence with the fewest bytes in the same
// block format, flag bytes counted exactly.  Its blocks decode with the
// same decoder, copy only from bytes already produced (1 to 4095 back) and
// are never longer than the standard encoder's block for the same input.

#ifndef LZSS_OPTIMAL_PARSE_H
#define LZSS_OPTIMAL_PARSE_H

#include "LZSS.h"

namespace lzss {

// A whole block (method byte, size, stream) for all of input.  Any length
// from 0 to MaxRawSize is accepted -- the 32-byte minimum is the standard
// encoder's rule, not the format's; longer input raises std::length_error.
massiv CompressSmallest(const massiv& input);

} // namespace lzss

#endif
