// Encoder.cpp -- JX_LZSS::Compress: bytes to one packed block.
//
// Two passes.  The first parses the input greedily with a one-step lazy
// check and collects tokens; the second writes the block group by group,
// each flag byte filled in once its group's tokens are written.  Parsing
// first keeps the match finder's loop free of output work.
//
// Format notes (the output depends on every one of these):
//   - Each step searches at p and at p + 1 BEFORE inserting anything, so
//     the search at p + 1 never finds p and no search finds its own start.
//   - The search at p + 1 is made even after a full 18-byte match at p, and
//     it prunes its chain even when its result is thrown away.
//   - The match at p + 1 wins only when strictly longer; then the byte at p
//     goes out as a literal.  The parse never looks two bytes ahead.
//   - All positions a step covers are inserted with the window bound of the
//     step's start p, not of their own.
//   - Ring position of source offset s: (s + 4078) & 0xFFF.

#include "LZSSState.h"

using namespace lzss;

namespace {

// Asks for the cache line at address ahead of its use; a hint only.
inline void Prefetch(const void* address)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// Distances ahead, in positions, at which the encoder asks for a chain's
// head and for the head's node: far enough for the cache to answer first,
// near enough that the chain has rarely changed meanwhile.
constexpr std::uint32_t HeadAhead = 16;
constexpr std::uint32_t NodeAhead = 8;

Token LiteralToken(std::uint8_t value)
{
    return Token{1, value, 0, 0, 0};
}

Token MatchToken(std::uint32_t sourcePos, std::uint32_t length)
{
    const std::uint32_t ring = (sourcePos + lzss::RingStart) & 0xFFF;
    return Token{0, 0, static_cast<std::uint8_t>(length - MinMatch),
                 static_cast<std::uint8_t>((ring & 0xF00) >> 4),
                 static_cast<std::uint8_t>(ring & 0xFF)};
}

} // namespace

// One step of the parse.  A function of its own so that the tests can run
// the parse step by step against the baseline's; Compress is built as one
// piece with it (below), so the cursor stays in registers as locals would.
void lzss::ParseStep(State& s, const massiv& input, std::uint32_t size, ParseCursor& cursor)
{
    const std::uint32_t p = cursor.Next;   // start of this step
    if (p + HeadAhead < size) {
        Prefetch(&s.Buckets[s.PositionBuckets[p + HeadAhead]]);
        Prefetch(&s.NodeArena[s.Buckets[s.PositionBuckets[p + NodeAhead]]]);
    }
    // After a step that ends in a literal, this step's first search is the
    // search at p + 1 just made: while nothing has been inserted into that
    // chain since, a second walk would find the same and prune nothing.
    const ChainWalk first =
        cursor.Carry ? cursor.Carried : WalkChain(s, input, size, p, s.PositionBuckets[p], 2);

    // Best match at p + 1: only one longer than first changes the parse,
    // so the search looks for nothing shorter (it still prunes).
    const bool last = p + 1 == size;   // no byte after p
    ChainWalk second{};
    if (!last)
        second = WalkChain(s, input, size, p + 1, s.PositionBuckets[p + 1], first.Best.Len);

    std::uint32_t count = cursor.Count;   // tokens so far
    std::uint32_t next;                   // where the next step starts
    cursor.Carry = false;
    if (first.Best.Len < second.Best.Len && second.Best.Len > 2) {
        s.TokenList[count++] = LiteralToken(input[p]);
        s.TokenList[count++] = MatchToken(second.Best.Pos, second.Best.Len);
        next = p + 1 + second.Best.Len;
    } else if (first.Best.Len > 2) {
        s.TokenList[count++] = MatchToken(first.Best.Pos, first.Best.Len);
        next = p + first.Best.Len;
    } else {
        s.TokenList[count++] = LiteralToken(input[p]);
        next = p + 1;
    }
    cursor.Count = count;
    cursor.Next = next;

    const std::uint32_t lower = p >= 4095 ? p - 4095 : 0;
    if (next == p + 1) {   // a literal
        // The first walk went to the end of p's chain and left nothing
        // below lower on it; unless the second walk was over the same
        // chain (p and p + 1 not apart), that is still where it ends.
        const bool apart = last || s.PositionBuckets[p] != s.PositionBuckets[p + 1];
        if (apart && !s.ListedChains[s.PositionBuckets[p]])
            InsertAtTail(s, s.PositionBuckets[p], first.Tail, first.Length, p);
        else
            InsertOne(s, s.PositionBuckets[p], p, lower);
        cursor.Carried = second;
        cursor.Carry = apart && !last;
        return;
    }
    // Runs of positions on one chain go in together; a position alone
    // on its chain, the common case, goes straight in.
    for (std::uint32_t i = p; i < next;) {
        std::uint32_t j = i + 1;   // end of the run of positions with i's bucket
        while (j < next && s.PositionBuckets[j] == s.PositionBuckets[i])
            ++j;
        if (j == i + 1)
            InsertOne(s, s.PositionBuckets[i], i, lower);
        else
            InsertRun(s, s.PositionBuckets[i], i, j - i, lower);
        i = j;
    }
}

// The parse calls the match finder two or three times a step; built as one
// piece with everything it calls (GCC and clang), no step pays for calls
// and the finder's code is specialised for the encoder's arguments.
#if defined(__GNUC__) || defined(__clang__)
#define TAVOLSK_FLATTEN __attribute__((flatten))
#else
#define TAVOLSK_FLATTEN
#endif

TAVOLSK_FLATTEN std::uint32_t JX_LZSS::Compress(massiv& input, massiv& output, std::uint32_t size,
                                                std::uint32_t& outCount)
{
    RawPos = 0;
    PackPos = 0;
    TokenCount = 0;
    RawData = &input;
    PackData = &output;
    RawSize = size;
    // Too short to be worth it; too long for the 16-bit size field (the
    // block would not decode to its input); or more than the caller has.
    if (size < lzss::MinRawSize || size > lzss::MaxRawSize || size > input.size())
        return 1;
    const StateLease lease;   // this call's tables, until it returns
    State& s = *lease;
    ResetFinder(s);
    HashPositions(s, input, size);
    // The parse keeps its cursor in a local: as members of this object its
    // fields would go back to memory at every store of a token byte.
    ParseCursor cursor{0, 0, ChainWalk{}, false};
    while (cursor.Next < size)
        ParseStep(s, input, size, cursor);
    const std::uint32_t count = cursor.Count;   // tokens of the block
    RawPos = cursor.Next;
    TokenCount = count;

    if (output.size() < lzss::PackedBound(size))
        output.resize(lzss::PackedBound(size));
    std::uint8_t* out = output.data();   // the block
    out[0] = lzss::MethodByte;
    out[1] = (size >> 8) & 0xFF;
    out[2] = size & 0xFF;
    // One pass: each group's flag byte is filled in once its tokens are out.
    std::uint32_t at = 3;                // next byte of the block
    for (std::uint32_t g = 0; g < count; g += 8) {
        const std::uint32_t k = count - g < 8 ? count - g : 8; // tokens in this group
        const std::uint32_t flagsAt = at++;
        std::uint32_t flags = 0;
        for (std::uint32_t j = 0; j < k; ++j) {
            const Token& t = s.TokenList[g + j];
            flags |= static_cast<std::uint32_t>(t.IsLiteral) << j;
            if (t.IsLiteral) {
                out[at++] = t.Literal;
            } else {
                out[at++] = t.LowByte;
                out[at++] = t.LengthCode | t.HighNibble;
            }
        }
        out[flagsAt] = static_cast<std::uint8_t>(flags);
    }
    PackPos = at;
    outCount = PackPos;
    return 0;
}
