// ClassicLZSS.h -- the yardstick: the classic binary-tree LZSS of 1989.
//
// What someone would reach for instead of our codec: a 4096-byte ring
// filled with blanks, matches of 3 to 18 bytes, one binary search tree of
// ring positions per first byte, greedy parse, and the matching ring
// decoder.  It writes the same token format as JX_LZSS (flag bit set for a
// literal, ring position and length - 3 in a match), behind the same
// three-byte header, so its blocks decode with our decoder -- but they are
// not our blocks: its parse differs from ours.  Benchmark code only.

#ifndef CLASSIC_LZSS_H
#define CLASSIC_LZSS_H

#include "LZSS.h"

#include <cstdint>

namespace classic {

// Same calls as JX_LZSS, so that the benchmark can time either.
class Codec {
public:
    // Packs input[0..size) into a whole block (method byte, size, stream);
    // output is enlarged to PackedBound(size) if needed.  Returns 0 with the
    // block length in outCount, 1 for a size outside 1..65535 or beyond input.
    std::uint32_t Compress(massiv& input, massiv& output, std::uint32_t size,
                           std::uint32_t& outCount);

    // Decodes a block body (the bytes after the method byte).  Returns the
    // bytes consumed; throws lzss::DamagedBlock if the body ends too soon.
    std::uint32_t Decompress(massiv& input, massiv& output, std::uint32_t& outLen);
};

} // namespace classic

#endif
