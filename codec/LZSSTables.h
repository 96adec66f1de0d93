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

// One earlier input position on a hash chain.  Each node is a separate heap
// allocation, recycled through NodePool.
struct ChainNode {
    ChainNode* Next;        // next node of the chain, null at its end
    std::int32_t Position;  // absolute input offset of the three hashed bytes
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

extern ChainNode* Buckets[BucketCount];  // chain heads, indexed by Hash3
extern ChainNode* NodePool[PoolSlots];   // spare nodes, used as a stack
extern std::uint32_t PoolTop;            // number of spare nodes in NodePool
extern std::vector<Token> TokenList;     // the encoder's tokens, one slot per input byte
extern massiv DecodeBuffer;              // the decoder's output

// The match finder's table management (MatchFinder.cpp).
void ResetFinder();
void ReleaseFinder();
ChainNode* TakeNode();
void ReturnNode(ChainNode* node);

#endif
