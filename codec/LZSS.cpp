// LZSS.cpp -- the codec unit's shared state and its error.
//
// The working tables are unit-level rather than members so that their
// storage is reused from one call to the next: the match finder's heads,
// node arena and spare nodes, the encoder's token list and the decoder's
// output buffer.  They start zeroed when the program starts; the vectors
// are released when it ends.

#include "LZSSTables.h"

namespace lzss {

NodeIndex Buckets[BucketCount];
ChainInfo Chains[BucketCount];
std::uint8_t ListedChains[BucketCount];
NodeIndex NodePool[PoolSlots];
std::uint32_t PoolTop;
std::vector<ChainNode> NodeArena;
std::vector<PositionLinks> NodeLinks;
std::vector<NodeIndex> NodeSkips;
std::uint32_t NextOrder;
SearchMemo LastSearch;
std::vector<std::uint16_t> PositionBuckets;
std::vector<Token> TokenList;
massiv DecodeBuffer;

DamagedBlock::DamagedBlock()
    : std::runtime_error("Сжатый блок повреждён: его данные кончаются раньше, "
                         "чем записанный в нём размер распакованных данных.")
{
}

} // namespace lzss
