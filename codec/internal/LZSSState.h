// LZSSState.h -- the codec's working state and the steps that work on it.
//
// Internal to the codec: its own files and its own tests include this
// header (the build gives nobody else its folder).  Everything here is in
// namespace lzss.
//
// All the tables a compression or a decompression works in -- the match
// finder's chain heads, node arena and spare nodes, the encoder's token
// list, the decoder's buffer -- are members of one State, and every
// function below is handed that State by reference.  Compress,
// CompressSmallest and Decompress each borrow one for the call
// (StateLease); a test makes its own and drives the steps on it.  Nothing
// in the codec reaches a table any other way, so there is no "set up
// first" rule, no lock and no build flag, and the code is the same on
// every platform.

#ifndef LZSS_STATE_H
#define LZSS_STATE_H

#include "LZSS.h"

#include <cstdint>
#include <memory>

namespace lzss {

// Chain nodes live in one arena per compression and link by index, not by
// pointer: four bytes a node, so that the nodes of a whole window stay in
// the first-level cache, and no heap traffic per node: the arena is a
// table of the State, reused by every compression.  16 bits suffice for both
// fields: a block's input is at most 65535 bytes, each insertion takes at
// most one new node, and slot 0 is never a node, so the arena never holds
// more than 65536 slots.
using NodeIndex = std::uint16_t;       // index into State::NodeArena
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

// The most nodes a compression can take: one per insertion, one per input
// byte, and slot 0, which is never a node.
constexpr std::uint32_t ArenaSlots = MaxRawSize + 1;

// The smallest-block parser's tables (OptimalParse.cpp) name input
// positions in 16 bits: an input holds at most 65535 bytes, so 0xFFFF is
// never a position and stands for "none".
using Position = std::uint16_t;
constexpr Position NoPosition = 0xFFFF;
constexpr std::uint32_t TreeRootBits = 14;
constexpr std::uint32_t TreeRootCount = 1u << TreeRootBits;   // search trees, by a hash of the first three bytes

// The smallest-block parser's tables (OptimalParse.cpp), at their largest
// size, 1.4 MB.  Apart from State so that only a State that has made a
// smallest block holds them; made with plain `new`, like State, they
// touch no page before a parse uses it.  Its finder keeps the window's
// positions in binary search trees by the (up to) 18 bytes that start
// there; the positions whose 18 bytes are the same form one group, a list
// from its oldest to its newest, and a group is one node of its tree,
// named by the position that began it (which may have left the window
// since).  The roots are the one table read before it is written: a parse
// leaves every root empty when it is done, and TreeRootsClear says whether
// that is so.
struct ParseTables {
    bool TreeRootsClear = false;                    // every TreeRoots slot is NoPosition
    Position TreeRoots[TreeRootCount];              // each tree's root node, NoPosition if none
    Position TreeLower[MaxRawSize];                 // a node's child on the smaller side
    Position TreeHigher[MaxRawSize];                // its child on the larger side
    Position TreeParent[MaxRawSize];                // its parent, NoPosition for a root, itself once it has left
    Position LastBelow;                             // the nearest nodes in key order on either side...
    Position LastAbove;                             // ...of the last node begun, as it began
    Position GroupOf[MaxRawSize];                   // a position's group: the node that stands for it
    Position GroupNext[MaxRawSize];                 // the next newer position of the same group
    Position GroupOldest[MaxRawSize];               // a node's group's oldest position in the window
    Position GroupNewest[MaxRawSize];               // and its newest
    std::uint8_t LongestLength[MaxRawSize];         // M(p): the longest match at p, 0 if under 3
    Position LongestSource[MaxRawSize];             // where that match starts
    std::uint32_t SuffixCost[MaxRawSize + 1];       // fewest bytes for input[p..n) by phase (OptimalParse.cpp)
};

// The working state of the codec: every table of a compression at its
// largest size -- 1.4 MB for the standard encoder, and as much again for
// the smallest-block parser, held apart (ParseTables) and made only when
// first needed -- and the decoder's buffer.  Fixed arrays rather
// than vectors, so that every table is at a known offset from the one
// State the functions are handed: the encoder's loops hold one address,
// not one per table, and no table's address has to be read back from
// memory after a store the compiler cannot tell apart from it (a token
// byte may alias anything).  Each compression starts the finder's tables
// afresh (ResetFinder) and writes every slot before reading it, so nothing
// carries over from one call to the next, and the tables need no initial
// values: made with plain `new State`, a State touches no page of a table
// before it is used.  One State serves one call at a time.  Too large for
// a stack: make it on the heap.
struct State {
    std::uint32_t PoolTop = 0;                      // spare nodes in NodePool, 0 to PoolLimit
    std::uint32_t NextOrder = 0;                    // last Order handed out
    std::uint32_t NodeCount = 0;                    // arena slots in use, slot 0 included
    massiv DecodeBuffer;                            // the decoder's output, with slack for word copies
    NodeIndex Buckets[BucketCount];                 // chain heads, indexed by Hash3; NoNode for an empty chain
    std::uint8_t ListedChains[BucketCount];         // 1 where the chain is listed and Chains holds...
    ChainInfo Chains[BucketCount];                  // ...its tail, extremes and length
    NodeIndex NodePool[PoolSlots];                  // spare nodes, a stack; slots from PoolTop up are stale
    ChainNode NodeArena[ArenaSlots];                // every node of this compression; [0] stands for NoNode
    PositionLinks NodeLinks[ArenaSlots];            // position-list links of each node, beside NodeArena
    NodeIndex NodeSkips[ArenaSlots];                // on a listed chain: the node two further on, NoNode if none
    std::uint16_t PositionBuckets[MaxRawSize];      // Hash3 of every input position of this compression
    Token TokenList[MaxRawSize];                    // the encoder's tokens, one slot per input byte

    // The smallest-block parser's tables, made by the first
    // CompressSmallest this State serves and kept for later ones: where
    // blocks are only packed and unpacked nobody pays for them.
    std::unique_ptr<ParseTables> Parse;
};

// A State lent to one call (LZSS.cpp): an idle one, or a new one when
// every State is busy, for as long as the lease lives; handed back when it
// ends, however the call ends.  Compress, CompressSmallest and Decompress
// each take one lease and pass its State down; two leases alive at once
// never hold the same State.
class StateLease {
public:
    StateLease();
    ~StateLease();
    StateLease(const StateLease&) = delete;
    StateLease& operator=(const StateLease&) = delete;

    State& operator*() const { return *state; }

private:
    State* state;
};

// The match finder's table management (MatchFinder.cpp).  ResetFinder
// readies s for a compression, whatever an earlier one left in it;
// TakeNode gives a node for a new position, ReturnNode takes an unlinked
// one back into the pool.
void ResetFinder(State& s);
NodeIndex TakeNode(State& s);
void ReturnNode(State& s, NodeIndex node);

// The chain a position belongs to: a 12-bit hash of the three bytes at p
// of data[0..size), the missing ones past the end read as 0.
std::uint32_t Hash3(const massiv& data, std::uint32_t size, std::uint32_t p);

// Fills s.PositionBuckets with Hash3 of positions 0 .. size - 1 of data
// (size at most MaxRawSize).
void HashPositions(State& s, const massiv& data, std::uint32_t size);

// A search's answer: Len 2 and Pos 0 stand for "no match".
struct Match {
    std::uint32_t Pos;   // input offset where the match starts
    std::uint32_t Len;   // its length, 3 to 18, or 2
};

// What one walk of a chain found, and where the chain ends after it.
struct ChainWalk {
    Match Best;            // the search's answer
    NodeIndex Tail;        // an unlisted chain's last node after the walk, NoNode if empty
    std::uint32_t Length;  // an unlisted chain's nodes after the walk
};

// The longest match at p, within the window, that is longer than beat (2
// to look for any), among the positions on the chain of bucket, the Hash3
// of p.  Unlinks the nodes that have left the window as it goes.  On an
// unlisted chain the walk goes to its end, so Tail and Length tell where
// the chain stands.
ChainWalk WalkChain(State& s, const massiv& data, std::uint32_t size, std::uint32_t p,
                    std::uint32_t bucket, std::uint32_t beat);

// InsertOne on an unlisted chain that holds no node below the window bound,
// whose last node and length a walk has just given: the position goes at
// the tail (a chain of 1 to 11 nodes), or makes a new chain if tail is NoNode.
void InsertAtTail(State& s, std::uint32_t bucket, NodeIndex tail, std::uint32_t length,
                  std::uint32_t position);

// Records position on the chain of bucket; positions below lower have left
// the window.
void InsertOne(State& s, std::uint32_t bucket, std::uint32_t position, std::uint32_t lower);

// InsertOne for count positions first, first + 1, ... that all hash to
// bucket, with one window bound.
void InsertRun(State& s, std::uint32_t bucket, std::uint32_t first, std::uint32_t count,
               std::uint32_t lower);

// Where the encoder's parse stands between two of its steps.
struct ParseCursor {
    std::uint32_t Next;    // next input byte to code
    std::uint32_t Count;   // tokens written so far
    ChainWalk Carried;     // the last step's search at p + 1...
    bool Carry;            // ...and whether it still stands for this step's first
};

// One step of JX_LZSS::Compress's parse (Encoder.cpp), at cursor.Next:
// both searches, the one or two tokens it writes from
// s.TokenList[cursor.Count], the insertion of every position it covers.
// s.PositionBuckets holds Hash3 of every position of input (HashPositions)
// and the finder was reset for input.  Compress runs these steps and
// nothing else, so a test that calls them one by one sees every chain as
// Compress leaves it after that step.
void ParseStep(State& s, const massiv& input, std::uint32_t size, ParseCursor& cursor);

} // namespace lzss

#endif
