// The decoder on hand-made bodies: cut-off matches, overlap, the blank ring,
// and damaged input that must be refused without reading past its end.

#include "BaselineLZSS.h"
#include "CodecHelpers.h"
#include "LZSS.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

namespace {

struct Decoded {
    std::uint32_t consumed;
    massiv bytes;
    std::uint32_t outLen;
};

Decoded Decode(massiv body)
{
    JX_LZSS codec;
    Decoded d{0, {}, 0};
    d.consumed = codec.Decompress(body, d.bytes, d.outLen);
    return d;
}

massiv Text(const std::string& s) { return codectest::FromText(s); }

struct BodyCase {
    const char* name;
    massiv body;
    massiv expected;
    std::uint32_t consumed;
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class Bodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(Bodies, DecodeToTheseBytesUsingThisMuchInput)
{
    const Decoded d = Decode(GetParam().body);
    EXPECT_EQ(d.bytes, GetParam().expected);
    EXPECT_EQ(d.outLen, GetParam().expected.size());
    EXPECT_EQ(d.consumed, GetParam().consumed);
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, Bodies,
    ::testing::Values(
        BodyCase{"TheFormatExample", codectest::Body(codectest::AbcdBlock()), codectest::AbcdText(), 11},
        BodyCase{"SizeZero", {0x00, 0x00, 0xFF, 0x41}, {}, 2},
        // Size 5: one literal, then a match of 18 from one cell back is cut
        // off after four bytes; both bytes of the match still count.
        BodyCase{"MatchCutOffAtTheSize", {0x00, 0x05, 0x01, 0x5A, 0xEE, 0xFF},
                 Text("ZZZZZ"), 6},
        // The last group's absent tokens are neither read nor needed.
        BodyCase{"ShortLastGroup", {0x00, 0x02, 0x03, 0x61, 0x62}, Text("ab"), 5},
        // Bytes after the last token are not counted.
        BodyCase{"TrailingBytesIgnored", {0x00, 0x01, 0x01, 0x61, 0x99, 0x98}, Text("a"), 4},
        // A classic encoder may copy from cells never written: blanks.
        BodyCase{"UnwrittenRingCellsAreBlanks", {0x00, 0x05, 0x05, 0x58, 0x00, 0x00, 0x58},
                 Text("X   X"), 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Decoder, MatchFromUnwrittenCellsThenFromOwnOutput)
{
    // Match of 3 at ring 0 (blanks), literal 'Q', then the four last bytes
    // again: ring 0xFEE is where output byte 0 went.
    const Decoded d = Decode({0x00, 0x08, 0x02, 0x00, 0x00, 0x51, 0xEE, 0xF1});
    EXPECT_EQ(d.bytes, Text("   Q   Q"));
}

// d distinct literals, then matches from d back of every length: the
// output repeats its first d bytes.  Long enough that most matches take
// the decoder's fast path, short distances overlapping their own output.
TEST(Decoder, NearSourcesRepeatTheirPeriodAtEveryLength)
{
    for (std::uint32_t d = 1; d <= 9; ++d) {
        for (std::uint32_t len = 3; len <= 18; ++len) {
            const std::uint32_t matches = 40;
            const std::uint32_t size = d + matches * len;
            massiv body{static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
            std::size_t flagAt = 0;     // the flag byte of the current group
            std::uint32_t tokens = 0;   // tokens written
            std::uint32_t made = 0;     // output bytes they make
            const auto token = [&](bool literal) {
                if (tokens % 8 == 0) {
                    flagAt = body.size();
                    body.push_back(0);
                }
                if (literal)
                    body[flagAt] |= 1 << (tokens % 8);
                ++tokens;
            };
            for (std::uint32_t i = 0; i < d; ++i, ++made) {
                token(true);
                body.push_back(static_cast<std::uint8_t>('a' + i));
            }
            for (std::uint32_t m = 0; m < matches; ++m, made += len) {
                token(false);
                const std::uint32_t ring = (lzss::RingStart + made - d) & 0xFFF;
                body.push_back(static_cast<std::uint8_t>(ring & 0xFF));
                body.push_back(static_cast<std::uint8_t>((ring >> 4 & 0xF0) | (len - 3)));
            }
            massiv expected(size);
            for (std::uint32_t i = 0; i < size; ++i)
                expected[i] = static_cast<std::uint8_t>('a' + i % d);
            const Decoded out = Decode(body);
            EXPECT_EQ(out.consumed, body.size()) << "d " << d << " len " << len;
            EXPECT_EQ(out.bytes, expected) << "d " << d << " len " << len;
        }
    }
}

TEST(Decoder, EveryPrefixOfRealBlocksIsRefusedWithoutTouchingTheOutput)
{
    const std::string samples[] = {
        "ABCDABCDABCDABCDABCDABCDABCDABCD",
        "The rain in Spain stays mainly in the plain.",
        std::string(300, 'x') + "some text to end with, and a little more of it",
    };
    for (const std::string& sample : samples) {
        const massiv block = codectest::PackedBlock(Text(sample));
        JX_LZSS codec;
        for (std::size_t cut = 0; cut < block.size() - 1; ++cut) {
            // An exact-size copy, so a read past the end is a real overrun
            // (AddressSanitizer sees it).
            massiv prefix(block.begin() + 1, block.begin() + 1 + static_cast<std::ptrdiff_t>(cut));
            massiv output = Text("untouched");
            std::uint32_t outLen = 777;
            EXPECT_THROW(codec.Decompress(prefix, output, outLen), lzss::DamagedBlock)
                << "prefix of " << cut << " bytes of \"" << sample.substr(0, 10) << "...\"";
            EXPECT_EQ(output, Text("untouched"));
            EXPECT_EQ(outLen, 777u);
        }
    }
}

// Bodies no encoder would write, against the baseline's plain ring decoder:
// every mix of literal runs and matches in a flag group (all literals, all
// matches, one of each, random), matches from any ring cell (blanks, one to
// seven bytes back, the far edge), sizes that end mid-group or mid-match,
// and bodies that stop early.  The fast path takes literal runs a word at a
// time and reads past the group, so this is where a run miscounted or an
// input read too far shows (the exact-size body lets AddressSanitizer see
// the latter).
TEST(Decoder, ArbitraryBodiesDecodeAsThePlainDecoderDoes)
{
    std::mt19937 rng(2026);
    const auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
    for (int round = 0; round < 400; ++round) {
        const std::uint32_t size = 1 + rng() % 6000;
        massiv body{static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
        const std::uint32_t tokens = rng() % 5000;
        std::uint32_t k = 0;   // output so far, for matches from a near source
        for (std::uint32_t t = 0; t < tokens; t += 8) {
            static const std::uint8_t kinds[] = {0xFF, 0x00, 0x01, 0x80, 0xFE, 0x7F, 0x55};
            const std::uint8_t flags = rng() % 2 ? byte() : kinds[rng() % sizeof kinds];
            body.push_back(flags);
            for (int bit = 0; bit < 8; ++bit) {
                if (flags >> bit & 1) {
                    body.push_back(byte());
                    ++k;
                    continue;
                }
                // Half the matches come from 1 to 8 bytes back, where the
                // copies overlap their own output; the others from anywhere.
                const std::uint32_t ring =
                    rng() % 2 ? (lzss::RingStart + k - 1 - rng() % 8) & 0xFFF : rng() & 0xFFF;
                const std::uint32_t len = rng() % 16;
                body.push_back(static_cast<std::uint8_t>(ring));
                body.push_back(static_cast<std::uint8_t>((ring >> 4 & 0xF0) | len));
                k += len + lzss::MinMatch;
            }
        }
        if (rng() % 4 == 0)
            body.resize(2 + rng() % (body.size() - 1));   // stops early, maybe mid-token
        ASSERT_TRUE(codectest::Unpack<JX_LZSS>(body) == codectest::Unpack<lzss_baseline::Codec>(body))
            << "round " << round << ", size " << size << ", body of " << body.size() << " bytes";
    }
}

// The decoder hands its buffer over instead of copying it and keeps the
// caller's old one: one output vector used block after block must hold
// exactly the last block's bytes, a refused block must leave it as it was,
// and the body itself may be the output.
TEST(Decoder, OneOutputVectorTakesBlockAfterBlockAndMayBeTheBody)
{
    const massiv longText = Text(std::string(5000, 'a') + "long block");
    const massiv shortText = Text("The rain in Spain stays mainly in the plain.");
    massiv longBody = codectest::PackedBody(longText);
    massiv shortBody = codectest::PackedBody(shortText);
    JX_LZSS codec;
    massiv output;
    std::uint32_t outLen = 0;
    codec.Decompress(longBody, output, outLen);
    ASSERT_EQ(output, longText);
    codec.Decompress(shortBody, output, outLen);
    EXPECT_EQ(output, shortText);
    EXPECT_EQ(outLen, shortText.size());
    codec.Decompress(longBody, output, outLen);
    EXPECT_EQ(output, longText);

    massiv cut(shortBody.begin(), shortBody.end() - 1);
    EXPECT_THROW(codec.Decompress(cut, output, outLen), lzss::DamagedBlock);
    EXPECT_EQ(output, longText);
    EXPECT_EQ(outLen, longText.size());

    codec.Decompress(shortBody, shortBody, outLen);
    EXPECT_EQ(shortBody, shortText);
}

// The codec says what went wrong by the error's type; the user's words
// for it are the core's.  Russian here would reach a user unworded by
// any handler that shows what() of whatever it catches.
TEST(Decoder, DamagedBlockIsATypedRuntimeErrorWithoutUserText)
{
    massiv body{0x00};
    massiv output;
    std::uint32_t outLen = 0;
    JX_LZSS codec;
    try {
        codec.Decompress(body, output, outLen);
        FAIL() << "a one-byte body was accepted";
    } catch (const lzss::DamagedBlock& e) {
        const std::string what = e.what();
        EXPECT_FALSE(what.empty());
        for (unsigned char c : what)
            EXPECT_LT(c, 0x80) << what;
    }
}

} // namespace
