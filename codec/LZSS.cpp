// LZSS.cpp -- the codec unit's shared state and its error.
//
// The working tables are unit-level rather than members so that their
// storage is reused from one call to the next: the match finder's heads,
// node arena and spare nodes, the encoder's token list and the decoder's
// output buffer.  Each thread has its own: they start zeroed when the
// thread starts, and the vectors are released when it ends.  On Windows
// they are one set for the whole process, used by one call at a time
// (TableLock; LZSSTables.h says why).

#include "LZSSTables.h"

#if defined(_WIN32)
#include <mutex>
#endif

namespace lzss {

TAVOLSK_TABLE_STORAGE NodeIndex Buckets[BucketCount];
TAVOLSK_TABLE_STORAGE ChainInfo Chains[BucketCount];
TAVOLSK_TABLE_STORAGE std::uint8_t ListedChains[BucketCount];
TAVOLSK_TABLE_STORAGE NodeIndex NodePool[PoolSlots];
TAVOLSK_TABLE_STORAGE std::uint32_t PoolTop;
TAVOLSK_TABLE_STORAGE std::vector<ChainNode> NodeArena;
TAVOLSK_TABLE_STORAGE std::vector<PositionLinks> NodeLinks;
TAVOLSK_TABLE_STORAGE std::vector<NodeIndex> NodeSkips;
TAVOLSK_TABLE_STORAGE std::uint32_t NextOrder;
TAVOLSK_TABLE_STORAGE SearchMemo LastSearch;
TAVOLSK_TABLE_STORAGE std::vector<std::uint16_t> PositionBuckets;
TAVOLSK_TABLE_STORAGE std::vector<Token> TokenList;
TAVOLSK_TABLE_STORAGE massiv DecodeBuffer;

// A table named in the file that defines it is set up on this thread the
// first time, together with every other table of this file that needs it.
void PrepareTables()
{
    static_cast<void>(NodeArena.size());
}

#if defined(_WIN32)
namespace {
std::mutex TablesInUse;   // held while a call uses the process's one set of tables
} // namespace

TableLock::TableLock()
{
    TablesInUse.lock();
}

TableLock::~TableLock()
{
    TablesInUse.unlock();
}
#else
TableLock::TableLock() = default;
TableLock::~TableLock() = default;
#endif

DamagedBlock::DamagedBlock()
    : std::runtime_error("lzss: packed block ends before its uncompressed size is reached")
{
}

} // namespace lzss
