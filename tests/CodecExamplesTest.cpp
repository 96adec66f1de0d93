// The worked examples of the packed block format: exact bytes or lengths.

#include "CodecHelpers.h"
#include "LZSS.h"
#include "Shapes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <unordered_map>

namespace {

using codectest::FromText;
using codectest::Pack;
using codectest::Packed;

struct ExactCase {
    const char* name;
    std::string input;
    massiv block;
};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

class ExactBlocks : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactBlocks, CompressWritesExactlyTheseBytesAndTheyDecodeBack)
{
    const ExactCase& c = GetParam();
    const Packed packed = Pack(FromText(c.input));
    ASSERT_EQ(packed.result, 0u);
    EXPECT_EQ(packed.block, c.block);

    const codectest::Unpacked decoded = codectest::Unpack(codectest::Body(c.block));
    EXPECT_FALSE(decoded.damaged);
    EXPECT_EQ(decoded.consumed, c.block.size() - 1);
    EXPECT_EQ(decoded.outLen, c.input.size());
    EXPECT_EQ(decoded.bytes, FromText(c.input));
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExactBlocks,
    ::testing::Values(
        // Four literals, 18 bytes from offset 0 (overlapping its own output),
        // then 10 from offset 2: the first of five equal candidates.
        ExactCase{"ABCDx8", "ABCDABCDABCDABCDABCDABCDABCDABCD", codectest::AbcdBlock()},
        // The second "AB" goes out as literals: two bytes never make a match.
        ExactCase{"ABCABX", "ABCABXABCABXABCABXABCABXABCABXAB",
                  {0x03, 0x00, 0x20, 0x3F, 0x41, 0x42, 0x43, 0x41, 0x42, 0x58, 0xEE, 0xFF, 0xEE, 0xF5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodecExamples, RainInSpainLazyMatchAfterTheBlank)
{
    const Packed packed = Pack(FromText("The rain in Spain stays mainly in the plain."));
    ASSERT_EQ(packed.result, 0u);
    ASSERT_EQ(packed.count, 43u);
    // Groups of eight tokens: 30 tokens make groups at 3, 3+1+8+k1, ...
    // Walk them to find each flag byte and count tokens.
    std::vector<std::uint8_t> flags;
    std::size_t pos = 3, tokens = 0, literals = 0;
    const std::size_t total = 44;
    std::size_t produced = 0;
    while (produced < total) {
        const std::uint8_t f = packed.block[pos++];
        flags.push_back(f);
        for (int bit = 0; bit < 8 && produced < total; ++bit) {
            ++tokens;
            if (f >> bit & 1) {
                ++literals;
                ++produced;
                ++pos;
            } else {
                if (flags.size() == 2 && bit == 1) {
                    // The blank at offset 8 went out as a literal; the match
                    // "in " from offset 6 follows it, ring 0xFF4, length 3.
                    EXPECT_EQ(packed.block[pos], 0xF4);
                    EXPECT_EQ(packed.block[pos + 1], 0xF0);
                }
                produced += (packed.block[pos + 1] & 0x0F) + 3;
                pos += 2;
            }
        }
    }
    EXPECT_EQ(pos, 43u);
    EXPECT_EQ(flags, (std::vector<std::uint8_t>{0xFF, 0xED, 0x6F, 0x2D}));
    EXPECT_EQ(tokens, 30u);
    EXPECT_EQ(literals, 24u);
}

struct LengthCase {
    const char* name;
    massiv input;
    std::uint32_t packedLength;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class BlockLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(BlockLengths, CompressWritesABlockOfThisLength)
{
    const Packed packed = Pack(GetParam().input);
    ASSERT_EQ(packed.result, 0u);
    EXPECT_EQ(packed.count, GetParam().packedLength);
}

// Bytes in which no three-byte sequence recurs within the window: each next
// byte is drawn until the triple it completes is new within 4096 bytes.
massiv NoRecurringTriples(std::size_t n)
{
    std::mt19937 rng(7);
    std::unordered_map<std::uint32_t, std::size_t> lastSeen;   // triple -> its start
    massiv out;
    while (out.size() < n) {
        const std::uint8_t candidate = static_cast<std::uint8_t>(rng());
        if (out.size() >= 2) {
            const std::size_t start = out.size() - 2;
            const std::uint32_t triple = out[start] << 16 | out[start + 1] << 8 | candidate;
            const auto seen = lastSeen.find(triple);
            if (seen != lastSeen.end() && start - seen->second <= 4096)
                continue;
            lastSeen[triple] = start;
        }
        out.push_back(candidate);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, BlockLengths,
    ::testing::Values(
        LengthCase{"TwoHundredEqualBytes", massiv(200, 0x55), 29},
        LengthCase{"MaxSizeEqualBytes", massiv(65535, 0x00), 7742},
        LengthCase{"ExactlyThirtyTwo", massiv(32, 0x41), 9},
        LengthCase{"NoRecurringTriples1000", NoRecurringTriples(1000), 3 + 1000 + 125},
        LengthCase{"NoRecurringTriples4001", NoRecurringTriples(4001), 3 + 4001 + 501}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodecExamples, MaxSizeEqualBytesIsOneLiteralAnd3641Matches)
{
    const Packed packed = Pack(massiv(65535, 0xAA));
    ASSERT_EQ(packed.result, 0u);
    ASSERT_EQ(packed.count, 7742u);
    EXPECT_EQ(packed.block[1], 0xFF);
    EXPECT_EQ(packed.block[2], 0xFF);
    // Walk the tokens: the literal, then matches of 18 and one of 14 last.
    std::uint32_t literals = 0, matches = 0, produced = 0, lastLength = 0;
    std::size_t at = 3;
    while (produced < 65535) {
        ASSERT_LT(at, packed.block.size());
        const std::uint8_t flags = packed.block[at++];
        for (int bit = 0; bit < 8 && produced < 65535; ++bit) {
            if (flags >> bit & 1) {
                EXPECT_EQ(packed.block[at], 0xAA);
                ++literals;
                ++produced;
                at += 1;
            } else {
                lastLength = (packed.block[at + 1] & 0x0F) + 3u;
                if (lastLength == 18)
                    ++matches;
                else
                    EXPECT_EQ(produced + lastLength, 65535u) << "a short match before the last";
                produced += lastLength;
                at += 2;
            }
        }
    }
    EXPECT_EQ(at, packed.count);
    EXPECT_EQ(literals, 1u);
    EXPECT_EQ(matches, 3640u);   // of 18, then
    EXPECT_EQ(lastLength, 14u);  // one of 14: 3641 in all
}

struct RefusalCase {
    const char* name;
    std::size_t inputBytes;
    std::uint32_t size;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.inputBytes << " bytes, size " << c.size << ")";
}

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, CompressRefusesWritingNothingAndLeavingTheCountAlone)
{
    massiv input(GetParam().inputBytes, 0x41);
    massiv output(8, 0xEE);
    std::uint32_t count = 12345;
    JX_LZSS codec;
    EXPECT_EQ(codec.Compress(input, output, GetParam().size, count), 1u);
    EXPECT_EQ(count, 12345u);
    EXPECT_EQ(output, massiv(8, 0xEE));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, Refusals,
    ::testing::Values(RefusalCase{"Empty", 0, 0},
                      RefusalCase{"ThirtyOne", 31, 31},
                      RefusalCase{"TooLongForTheSizeField", 65536, 65536},
                      RefusalCase{"SizeBeyondTheInput", 100, 101}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodecExamples, CompressMakesRoomInAnOutputThatIsTooSmall)
{
    massiv input = NoRecurringTriples(5000);
    massiv output(4);   // far too small for 3 + n + n/8
    std::uint32_t count = 0;
    JX_LZSS codec;
    ASSERT_EQ(codec.Compress(input, output, 5000, count), 0u);
    EXPECT_EQ(count, lzss::PackedBound(5000));
    EXPECT_GE(output.size(), count);
}

TEST(CodecExamples, CompressCodesOnlyTheGivenSizeOfALargerInput)
{
    massiv input(64, 0x41);
    input.resize(100, 0x99);
    massiv output;
    std::uint32_t count = 0;
    JX_LZSS codec;
    ASSERT_EQ(codec.Compress(input, output, 64, count), 0u);
    output.resize(count);
    EXPECT_EQ(codectest::Unpack(codectest::Body(output)).bytes, massiv(64, 0x41));
}

// Data repeated exactly 4095 bytes back is within the window and packs far
// smaller than data repeated 4096 bytes back, which is not.
TEST(CodecExamples, EchoWithinTheWindowIsFoundAndJustBeyondItIsNot)
{
    const std::uint32_t within = Pack(shapes::EchoAt(12000, 4095, 3)).count;
    const std::uint32_t beyond = Pack(shapes::EchoAt(12000, 4096, 3)).count;
    EXPECT_LT(within, 4095 * 9 / 8 + 8000 / 4);   // the echoed part costs little
    EXPECT_GT(beyond, 12000u);                    // random bytes, all literals near enough
}

} // namespace
