// LZSSTables.h -- the codec's unit-level working tables.
//
// They outlive a single call and are shared by every JX_LZSS object (hence
// one codec call at a time).  Not part of the public interface: the
// encoder, the decoder, the match finder and the tests that look inside
// them include this header; nothing else should.

#ifndef LZSS_TABLES_H
#define LZSS_TABLES_H

#include "LZSS.h"

#include <cstdint>
#include <vector>

// Chain nodes live in one arena per compression and link by index, not by
// pointer: eight bytes a node, no heap traffic per node, and the arena's
// storage is kept from one compression to the next.
using NodeIndex = std::uint32_t;       // index into NodeArena
constexpr NodeIndex NoNode = 0;        // "null": slot 0 of the arena is never a node

// One earlier input position on a hash chain.
struct ChainNode {
    NodeIndex Next;         // next node of the chain, NoNode at its end
    std::int32_t Position;  // absolute input offset of the three hashed bytes
};

// A node's neighbours on its chain's position list: the same nodes as the
// chain, sorted by Position (ascending), so that the oldest position of a
// long chain is known without walking it.
struct PositionLinks {
    NodeIndex Lower;        // node with the next smaller position, NoNode for the lowest
    NodeIndex Higher;       // node with the next larger position, NoNode for the highest
    std::uint32_t Order;    // rises along the chain: nodes keep their place, new ones go last
};

// What an insertion needs to know about a long chain besides its head.
// Short chains are cheap to walk and keep nothing but their nodes, so that
// the common work touches as little memory as it can; a chain that grows to
// ListFrom nodes is "listed": it keeps the fields below and its position
// list from then on, until it empties.
struct ChainInfo {
    NodeIndex Tail;         // last node in chain order
    NodeIndex Lowest;       // node of the smallest position
    NodeIndex Highest;      // node of the largest position
    std::uint32_t Length;   // nodes on the chain, at most 257
};

// The answer of the last search, kept because the encoder asks the same
// question twice in a row: a step that ends in a literal searched at p + 1,
// and the next step starts there.  While nothing has been inserted into
// that chain since, the first search left no expired node on it, so a
// second walk would change nothing and find the same.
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
constexpr std::uint32_t PoolSlots = 4096;     // slots of the spare-node stack...
constexpr std::uint32_t PoolLimit = 4095;     // ...of which at most this many are used
constexpr std::uint32_t ChainScanLimit = 256; // nodes one insertion may examine
constexpr std::uint32_t ListFrom = 12;        // chain length from which a chain is listed
constexpr std::uint32_t ExpiredScanLimit = 32; // expired nodes of a listed chain sorted out without a walk

extern NodeIndex Buckets[BucketCount];    // chain heads, indexed by Hash3
extern ChainInfo Chains[BucketCount];      // beside each head: length, tail, extremes...
extern std::uint8_t ListedChains[BucketCount]; // ...valid where this is 1
extern NodeIndex NodePool[PoolSlots];      // spare nodes, used as a stack
extern std::uint32_t PoolTop;              // number of spare nodes in NodePool
extern std::vector<ChainNode> NodeArena;   // every node of this compression; [0] unused
extern std::vector<PositionLinks> NodeLinks; // position-list links, beside NodeArena
extern std::uint32_t NextOrder;            // last Order handed out
extern SearchMemo LastSearch;              // the last search and its answer
extern std::vector<std::uint16_t> PositionBuckets; // Hash3 of every input position of this compression
extern std::vector<Token> TokenList;       // the encoder's tokens, one slot per input byte
extern massiv DecodeBuffer;                // the decoder's output

// The match finder's table management (MatchFinder.cpp).
void ResetFinder();
void ReleaseFinder();
NodeIndex TakeNode();
void ReturnNode(NodeIndex node);

// Fills PositionBuckets with Hash3 of positions 0 .. size - 1 of data.
void HashPositions(const massiv& data, std::uint32_t size);
// FindMatch with the Hash3 of RawPos already known, reporting only a match
// longer than beat (2 for FindMatch itself) and "no match" otherwise.
void FindMatchIn(JX_LZSS& codec, std::uint32_t bucket, std::uint32_t beat,
                 std::uint32_t& matchPos, std::uint32_t& matchLen);

#endif
