// LZSS.cpp -- the codec unit's shared state and its error.
//
// The working tables are unit-level rather than members so that their
// storage is reused from one call to the next: the match finder's heads,
// node arena and spare nodes, the encoder's token list and the decoder's
// output buffer.  Each thread has its own: they start zeroed when the
// thread starts, and the vectors are released when it ends.

#include "LZSSTables.h"

namespace lzss {

thread_local NodeIndex Buckets[BucketCount];
thread_local ChainInfo Chains[BucketCount];
thread_local std::uint8_t ListedChains[BucketCount];
thread_local NodeIndex NodePool[PoolSlots];
thread_local std::uint32_t PoolTop;
thread_local std::vector<ChainNode> NodeArena;
thread_local std::vector<PositionLinks> NodeLinks;
thread_local std::vector<NodeIndex> NodeSkips;
thread_local std::uint32_t NextOrder;
thread_local SearchMemo LastSearch;
thread_local std::vector<std::uint16_t> PositionBuckets;
thread_local std::vector<Token> TokenList;
thread_local massiv DecodeBuffer;

// A table named in the file that defines it is set up on this thread the
// first time, together with every other table of this file that needs it.
void PrepareTables()
{
    static_cast<void>(NodeArena.size());
}

DamagedBlock::DamagedBlock()
    : std::runtime_error("lzss: packed block ends before its uncompressed size is reached")
{
}

} // namespace lzss
