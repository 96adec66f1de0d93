// BaselineLZSS.h -- the straightforward codec that the real one is checked
// and measured against.
//
// A plain copy of the codec as it was first written: one heap node per
// chain position, byte-by-byte match compares, a decoder that writes every
// byte to a ring and checks every read.  It writes the same bytes as
// JX_LZSS, only more slowly; the tests and the fuzz target fuzz_baseline
// hold JX_LZSS to it byte for byte.  It is not a yardstick for speed: the
// benchmark measures against the classic binary-tree LZSS (bench/), what
// someone would use instead.  Tests and fuzzing only: the program never
// links it.

#ifndef BASELINE_LZSS_H
#define BASELINE_LZSS_H

#include "LZSS.h"

#include <cstdint>
#include <vector>

namespace lzss_baseline {

// One earlier input position on a hash chain, a heap allocation of its own.
struct ChainNode {
    ChainNode* Next;        // next node of the chain, null at its end
    std::int32_t Position;  // absolute input offset of the three hashed bytes
};

// The finder's tables, open to the tests that compare chains.
constexpr std::uint32_t BucketCount = 4096;
extern ChainNode* Buckets[BucketCount];  // chain heads, indexed by Hash3
extern std::uint32_t PoolTop;            // number of spare nodes

void ResetFinder();
void ReleaseFinder();

// Same interface and results as JX_LZSS.
class Codec {
public:
    std::uint32_t Compress(massiv& input, massiv& output, std::uint32_t size,
                           std::uint32_t& outCount);
    std::uint32_t Decompress(massiv& input, massiv& output, std::uint32_t& outLen);

    std::uint32_t Hash3(std::uint32_t p) const;
    void FindMatch(std::uint32_t& matchPos, std::uint32_t& matchLen);
    void InsertPosition(std::uint32_t bucket, std::uint32_t position, std::uint32_t lower);

    std::uint32_t RawPos = 0;
    std::uint32_t PackPos = 0;
    massiv* RawData = nullptr;
    massiv* PackData = nullptr;
    std::uint32_t RawSize = 0;
    std::uint32_t TokenCount = 0;
};

} // namespace lzss_baseline

#endif
