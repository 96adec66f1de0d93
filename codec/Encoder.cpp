// Encoder.cpp -- JX_LZSS::Compress: bytes to one packed block.
//
// Two passes.  The first parses the input greedily with a one-step lazy
// check and collects tokens; the second writes the block group by group.
// Parsing first means each flag byte is known before its tokens are
// written, so nothing in the output is patched afterwards.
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

#include "LZSSTables.h"

namespace {

Token LiteralToken(std::uint8_t value)
{
    return Token{1, value, 0, 0, 0};
}

Token MatchToken(std::uint32_t sourcePos, std::uint32_t length)
{
    const std::uint32_t ring = (sourcePos + lzss::RingStart) & 0xFFF;
    return Token{0, 0, static_cast<std::uint8_t>(length - lzss::MinMatch),
                 static_cast<std::uint8_t>((ring & 0xF00) >> 4),
                 static_cast<std::uint8_t>(ring & 0xFF)};
}

} // namespace

std::uint32_t JX_LZSS::Compress(massiv& input, massiv& output, std::uint32_t size,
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
    TokenList.resize(size);

    ResetFinder();
    HashPositions(input, size);
    while (RawPos < RawSize) {
        const std::uint32_t p = RawPos;   // start of this step
        std::uint32_t pos1, len1;         // best match at p
        FindMatchIn(*this, PositionBuckets[p], 2, pos1, len1);
        const std::uint32_t after1 = RawPos;

        // Best match at p + 1: only one longer than len1 changes the parse,
        // so the search looks for nothing shorter (it still prunes).
        std::uint32_t pos2 = 0, len2 = 0;
        RawPos = p + 1;
        if (p + 1 < RawSize)
            FindMatchIn(*this, PositionBuckets[p + 1], len1 > 2 ? len1 : 2, pos2, len2);

        if (len1 > 2 || len2 > 2) {
            if (len1 < len2) {
                TokenList[TokenCount++] = LiteralToken(input[p]);
                TokenList[TokenCount++] = MatchToken(pos2, len2);
            } else {
                RawPos = after1;
                TokenList[TokenCount++] = MatchToken(pos1, len1);
            }
        } else {
            TokenList[TokenCount++] = LiteralToken(input[p]);
        }

        const std::uint32_t lower = p >= 4095 ? p - 4095 : 0;
        for (std::uint32_t i = p; i < RawPos; ++i)
            InsertPosition(PositionBuckets[i], i, lower);
    }
    ReleaseFinder();

    if (output.size() < lzss::PackedBound(size))
        output.resize(lzss::PackedBound(size));
    output[0] = lzss::MethodByte;
    output[1] = (RawSize >> 8) & 0xFF;
    output[2] = RawSize & 0xFF;
    PackPos = 3;
    for (std::uint32_t g = 0; g < TokenCount; g += 8) {
        const std::uint32_t k = TokenCount - g < 8 ? TokenCount - g : 8; // tokens in this group
        std::uint8_t flags = 0;
        for (std::uint32_t j = 0; j < k; ++j)
            flags |= TokenList[g + j].IsLiteral << j;
        output[PackPos++] = flags;
        for (std::uint32_t j = 0; j < k; ++j) {
            const Token& t = TokenList[g + j];
            if (t.IsLiteral) {
                output[PackPos++] = t.Literal;
            } else {
                output[PackPos++] = t.LowByte;
                output[PackPos++] = t.LengthCode | t.HighNibble;
            }
        }
    }
    outCount = PackPos;
    return 0;
}
