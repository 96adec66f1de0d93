// LZSSTables.h -- the codec's unit-level working tables.
//
// They outlive a single call and are shared by every JX_LZSS object of one
// thread: each thread has its own set (thread_local), so that the window's
// work off its own thread can never meet a call on another one -- except
// on Windows, see TAVOLSK_TABLE_STORAGE below.  Not part of the public interface:
// the encoder, the decoder, the match finder and the tests that look
// inside them include this header; nothing else should.  Everything here
// is in namespace lzss.

#ifndef LZSS_TABLES_H
#define LZSS_TABLES_H

#include "LZSS.h"

#include <cstdint>
#include <vector>

namespace lzss {

// Chain nodes live in one arena per compression and link by index, not by
// pointer: four bytes a node, so that the nodes of a whole window stay in
// the first-level cache, no heap traffic per node, and the arena's storage
// is kept from one compression to the next.  16 bits suffice for both
// fields: a block's input is at most 65535 bytes, each insertion takes at
// most one new node, and slot 0 is never a node, so the arena never holds
// more than 65536 slots.
using NodeIndex = std::uint16_t;       // index into NodeArena
constexpr NodeIndex NoNode = 0;        // "null": slot 0 of the arena is never a node

// One earlier input position on a hash chain.
struct ChainNode {
    NodeIndex Next;           // next node of the chain, NoNode at its end
    std::uint16_t Position;   // absolute input offset of the three hashed bytes
};
static_assert(sizeof(ChainNode) == 4, "ChainNode is two 16-bit fields");

// A node's neighbours on its chain's position list: the same nodes as the
// chain, sorted by Position (ascending), so that the oldest position of a
// long chain is known without walking it.
struct PositionLinks {
    NodeIndex Lower;        // node with the next smaller position, NoNode for the lowest
    NodeIndex Higher;       // node with the next larger position, NoNode for the highest
    std::uint32_t Order;    // rises along the chain: nodes keep their place, new ones go last
};

// What a search or an insertion needs to know about a long chain besides
// its head.  Short chains are cheap to walk and keep nothing but their
// nodes, so that the common work touches as little memory as it can; a
// chain that grows to ListFrom nodes is "listed": it keeps the fields below
// and its position list from then on, until it empties.  Its nodes also
// keep a second link (NodeSkips) to the node two further on, so that a
// search learns the next two nodes at once and waits for one load every
// two nodes instead of every node.
struct ChainInfo {
    NodeIndex Tail;         // last node in chain order
    NodeIndex BeforeTail;   // the node before it, NoNode if the chain has one node
    NodeIndex Lowest;       // node of the smallest position
    NodeIndex Highest;      // node of the largest position
    std::uint32_t Length;   // nodes on the chain, at most 257
};

// The answer of the last search through SearchChain, kept because a parse
// asks the same question twice in a row: a step that ends in a literal
// searched at p + 1, and the next step starts there.  While nothing has
// been inserted into that chain since, the first search left no expired
// node on it, so a second walk would change nothing and find the same.
// (Compress keeps that answer itself and leaves LastSearch void.)
struct SearchMemo {
    const massiv* Data;      // input searched (with Size: which compression)
    std::uint32_t Size;      // RawSize of that search
    std::uint32_t At;        // position searched
    std::uint32_t Bucket;    // its chain
    std::uint32_t MatchPos;  // the answer
    std::uint32_t MatchLen;
    bool Valid;              // false after ResetFinder or an insertion into Bucket
};

// One parsed token, kept until the whole input is parsed so that each flag
// byte can be written before the tokens it describes.  Five bytes, no gaps.
struct Token {
    std::uint8_t IsLiteral;   // 1 literal, 0 match
    std::uint8_t Literal;     // the data byte (literals only)
    std::uint8_t LengthCode;  // match length - 3
    std::uint8_t HighNibble;  // ring position bits 8..11, already in bits 4..7
    std::uint8_t LowByte;     // ring position bits 0..7
};
static_assert(sizeof(Token) == 5, "Token is five packed bytes");

constexpr std::uint32_t BucketCount = 4096;   // one chain per 12-bit hash
constexpr std::uint32_t PoolSlots = 4096;     // slots of the spare-node stack
constexpr std::uint32_t ChainScanLimit = 256; // nodes one insertion may examine
constexpr std::uint32_t ListFrom = 12;        // chain length from which a chain is listed
constexpr std::uint32_t ExpiredScanLimit = 32; // expired nodes of a listed chain sorted out without a walk

// The pool holds at most this many spare nodes; ReturnNode frees the rest.
// The limit changes no output -- which node a chain gets never shows in a
// block, every block is the same with no pool at all -- it only bounds the
// memory spare nodes hold, as the codec always has.
constexpr std::uint32_t PoolLimit = 4095;

// How the tables are kept.  Where the toolchain has real thread-local
// storage, one set per thread.  MinGW's GCC has none: it emulates it, and
// each function that names a table asks the emulation for its address,
// which made the encoder two to nine times slower on Windows than on Linux
// (docs/PERFORMANCE.md, "On Windows").  There the tables are one set for
// the whole process instead, and TableLock lets one call at a time use
// them.
#if defined(_WIN32)
#define TAVOLSK_TABLE_STORAGE
#else
#define TAVOLSK_TABLE_STORAGE thread_local
#endif

// Held by Compress and Decompress while they use the tables: on Windows it
// holds the one lock of the process's tables, elsewhere it does nothing.
// The calls that look into the tables step by step (ResetFinder,
// ParseStep, FindMatch, ...) take no lock: they are for one thread at a
// time, the tests'.
class TableLock {
public:
    TableLock();
    ~TableLock();
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
};

// The unit-level tables, one set per thread (per process on Windows).
// Each compression starts them afresh (ResetFinder); the vectors keep their
// storage from one call to the next on the same thread and are released
// when the thread ends.
extern TAVOLSK_TABLE_STORAGE NodeIndex Buckets[BucketCount];      // chain heads, indexed by Hash3; NoNode for an empty chain
extern TAVOLSK_TABLE_STORAGE ChainInfo Chains[BucketCount];       // tail, extremes and length of each listed chain...
extern TAVOLSK_TABLE_STORAGE std::uint8_t ListedChains[BucketCount]; // ...1 where the chain is listed and Chains holds
extern TAVOLSK_TABLE_STORAGE NodeIndex NodePool[PoolSlots];       // spare nodes, a stack; slots from PoolTop up are stale
extern TAVOLSK_TABLE_STORAGE std::uint32_t PoolTop;               // spare nodes in NodePool, 0 to PoolLimit
extern TAVOLSK_TABLE_STORAGE std::vector<ChainNode> NodeArena;    // every node of this compression; [0] stands for NoNode
extern TAVOLSK_TABLE_STORAGE std::vector<PositionLinks> NodeLinks; // position-list links of each node, beside NodeArena
extern TAVOLSK_TABLE_STORAGE std::vector<NodeIndex> NodeSkips;    // on a listed chain: the node two further on, NoNode if none
extern TAVOLSK_TABLE_STORAGE std::uint32_t NextOrder;             // last Order handed out
extern TAVOLSK_TABLE_STORAGE SearchMemo LastSearch;               // the last search for any match and its answer
extern TAVOLSK_TABLE_STORAGE std::vector<std::uint16_t> PositionBuckets; // Hash3 of every input position of this compression
extern TAVOLSK_TABLE_STORAGE std::vector<Token> TokenList;        // the encoder's tokens, one slot per input byte
extern TAVOLSK_TABLE_STORAGE massiv DecodeBuffer;                 // the decoder's output, with slack for word copies

// Sets this thread's tables up, once per thread.  The codec's own files
// are built to use the tables without asking, at each use, whether this
// thread has set them up (-fno-extern-tls-init, see codec/CMakeLists.txt);
// a vector never set up works, but its storage is not handed back when the
// thread ends.  So every way into the tables calls this first: Compress,
// Decompress, ResetFinder, FindMatch and InsertPosition.  Code outside the
// codec's files (the tests) asks at every use as usual.
void PrepareTables();

// The match finder's table management (MatchFinder.cpp).
void ResetFinder();
// Empties every chain and the pool at once.  The arena keeps its storage
// (it is not handed back to the heap) so that the next compression
// allocates nothing.
void ReleaseFinder();
NodeIndex TakeNode();
void ReturnNode(NodeIndex node);

// Fills PositionBuckets with Hash3 of positions 0 .. size - 1 of data.
void HashPositions(const massiv& data, std::uint32_t size);

// A search's answer: Len 2 and Pos 0 stand for "no match".
struct Match {
    std::uint32_t Pos;   // input offset where the match starts
    std::uint32_t Len;   // its length, 3 to 18, or 2
};

// The longest match at p, within the window, that is longer than beat (2
// to look for any), among the positions on the chain of bucket, the Hash3
// of p.  Prunes expired nodes as FindMatch does; moves no cursor.
Match SearchChain(const massiv& data, std::uint32_t size, std::uint32_t p, std::uint32_t bucket,
                  std::uint32_t beat);

// What one walk of a chain found, and where the chain ends after it.
struct ChainWalk {
    Match Best;            // the search's answer
    NodeIndex Tail;        // an unlisted chain's last node after the walk, NoNode if empty
    std::uint32_t Length;  // an unlisted chain's nodes after the walk
};

// SearchChain without its memory of the last search (LastSearch is neither
// read nor written), for a caller that keeps its own.  On an unlisted chain
// the walk goes to its end, so Tail and Length tell where the chain stands.
ChainWalk WalkChain(const massiv& data, std::uint32_t size, std::uint32_t p, std::uint32_t bucket,
                    std::uint32_t beat);

// InsertOne on an unlisted chain that holds no node below the window bound,
// whose last node and length a walk has just given: the position goes at
// the tail (a chain of 1 to 11 nodes), or makes a new chain if tail is NoNode.
// It leaves LastSearch as it is: for a parse that keeps its own memory of
// the last search (ParseStep), never after SearchChain.
void InsertAtTail(std::uint32_t bucket, NodeIndex tail, std::uint32_t length, std::uint32_t position);

// JX_LZSS::InsertPosition: records position on the chain of bucket.
void InsertOne(std::uint32_t bucket, std::uint32_t position, std::uint32_t lower);

// InsertOne for count positions first, first + 1, ... that all hash to
// bucket, with one window bound.
void InsertRun(std::uint32_t bucket, std::uint32_t first, std::uint32_t count, std::uint32_t lower);

// Where the encoder's parse stands between two of its steps.
struct ParseCursor {
    std::uint32_t Next;    // next input byte to code
    std::uint32_t Count;   // tokens written so far
    ChainWalk Carried;     // the last step's search at p + 1...
    bool Carry;            // ...and whether it still stands for this step's first
};

// One step of JX_LZSS::Compress's parse (Encoder.cpp), at cursor.Next:
// both searches, the one or two tokens it writes from tokens[cursor.Count],
// the insertion of every position it covers.  buckets holds Hash3 of every
// position of input (HashPositions) and the finder was reset for input.
// Compress runs these steps and nothing else, so a test that calls them one
// by one sees every chain as Compress leaves it after that step.
void ParseStep(const massiv& input, std::uint32_t size, const std::uint16_t* buckets, Token* tokens,
               ParseCursor& cursor);

} // namespace lzss

#endif
