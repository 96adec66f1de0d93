// The smallest-block parser: its blocks decode to the input with the
// ordinary decoder, copy only from bytes already produced, are never longer
// than the standard encoder's, and are as short as an exhaustive search over
// every parse finds on inputs small enough to try them all.

#include "CodecHelpers.h"
#include "LZSS.h"
#include "OptimalParse.h"
#include "Shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>

namespace {

using codectest::FromText;

std::uint32_t StandardLength(const massiv& input)
{
    const codectest::Packed packed = codectest::Pack(input);
    EXPECT_EQ(packed.result, 0u);
    return packed.count;
}

// Walks a block's tokens and checks what the decoder cannot: every match
// reads ring cells already written in this block, 1 to 4095 bytes back,
// and the stream ends exactly with its last token.  Then decodes it with
// the codec's own decoder and compares.
void ExpectSoundBlock(const massiv& block, const massiv& input)
{
    ASSERT_GE(block.size(), 3u);
    ASSERT_EQ(block[0], lzss::MethodByte);
    const std::uint32_t size = block[1] << 8 | block[2];
    ASSERT_EQ(size, input.size());

    std::size_t at = 3;        // cursor in the block
    std::uint32_t made = 0;    // bytes produced so far
    std::uint32_t tokens = 0;  // tokens read so far
    std::uint8_t flags = 0;
    while (made < size) {
        if (tokens % 8 == 0) {
            ASSERT_LT(at, block.size());
            flags = block[at++];
        }
        const bool literal = flags >> (tokens % 8) & 1;
        ++tokens;
        if (literal) {
            ASSERT_LT(at, block.size());
            ++at;
            ++made;
            continue;
        }
        ASSERT_LT(at + 1, block.size());
        const std::uint32_t ring = block[at] | (block[at + 1] & 0xF0) << 4;
        const std::uint32_t length = (block[at + 1] & 0x0F) + lzss::MinMatch;
        at += 2;
        const std::uint32_t writeIndex = (made + lzss::RingStart) % lzss::RingSize;
        const std::uint32_t back = (writeIndex - ring + lzss::RingSize) % lzss::RingSize;
        ASSERT_GE(back, 1u) << "a match 4096 back reads the cell being written, at byte " << made;
        ASSERT_LE(back, made) << "a match reads a ring cell never written, at byte " << made;
        ASSERT_LE(made + length, size) << "a match runs past the size";
        made += length;
    }
    EXPECT_EQ(at, block.size()) << "bytes after the last token";
    if (tokens % 8 != 0) {
        EXPECT_EQ(flags >> (tokens % 8), 0) << "flag bits of absent tokens must be 0";
    }

    const codectest::Unpacked decoded = codectest::Unpack(codectest::Body(block));
    EXPECT_FALSE(decoded.damaged);
    EXPECT_EQ(decoded.consumed, block.size() - 1);
    EXPECT_TRUE(decoded.bytes == input) << "the block does not decode to its input";
}

// The fewest bytes over every token sequence that spells the input:
// literals anywhere, matches of 3..18 from any source 1..4095 back that
// agrees (overlap included), found by trying them all -- no match finder,
// no programme, nothing shared with the parser under test.
std::uint32_t ExhaustiveLength(const massiv& in)
{
    const std::size_t n = in.size();
    std::uint32_t best = 0xFFFFFFFF;
    auto matchOk = [&](std::size_t p, std::size_t len) {
        for (std::size_t back = 1; back <= std::min<std::size_t>(p, 4095); ++back) {
            bool same = true;
            for (std::size_t i = 0; i < len && same; ++i)
                same = in[p - back + i] == in[p + i];
            if (same)
                return true;
        }
        return false;
    };
    // bytes: token bytes so far; tokens: how many
    auto walk = [&](auto& self, std::size_t p, std::uint32_t bytes, std::uint32_t tokens) -> void {
        if (p == n) {
            best = std::min(best, 3 + bytes + (tokens + 7) / 8);
            return;
        }
        self(self, p + 1, bytes + 1, tokens + 1);
        for (std::size_t len = 3; len <= 18 && p + len <= n; ++len)
            if (matchOk(p, len))
                self(self, p + len, bytes + 2, tokens + 1);
    };
    walk(walk, 0, 0, 0);
    return best;
}

struct SmallCase {
    const char* name;
    massiv input;
};

massiv RandomOver(const std::string& alphabet, std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    massiv out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(alphabet[rng() % alphabet.size()]);
    return out;
}

std::vector<SmallCase> SmallCases()
{
    std::vector<SmallCase> cases = {
        {"Empty", {}},
        {"OneByte", FromText("x")},
        {"Abcd32", FromText("ABCDABCDABCDABCDABCDABCDABCDABCD")},
        {"Abcabx32", FromText("ABCABXABCABXABCABXABCABXABCABXAB")},
        {"Rain", FromText("The rain in Spain stays mainly in")},
        {"SameByte26", massiv(26, 0)},
        {"SameByte9", massiv(9, 'a')},
        {"Nothing", FromText("abcdefghijklmnopqrstuvwxyz0123456789")},
        {"Tilemap", {0x20, 1, 0x20, 2, 0x20, 3, 0x20, 1, 0x20, 2, 0x20, 3, 0x20, 4,
                     0x20, 1, 0x20, 2, 0x20, 3, 0x20, 4, 0x20, 5, 0x28, 1, 0x20, 2}},
    };
    // Few symbols: matches everywhere, of every length, in many overlapping ways.
    for (std::uint32_t seed = 1; seed <= 12; ++seed)
        cases.push_back({"TwoSymbols", RandomOver("ab", 22 + seed % 5, seed)});
    for (std::uint32_t seed = 1; seed <= 8; ++seed)
        cases.push_back({"FourSymbols", RandomOver("abcd", 30 + seed, seed)});
    return cases;
}

TEST(OptimalParse, AsShortAsAnExhaustiveSearchOnSmallInputs)
{
    for (const SmallCase& c : SmallCases()) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.input.size()) + " bytes");
        const massiv block = lzss::CompressSmallest(c.input);
        ExpectSoundBlock(block, c.input);
        EXPECT_EQ(block.size(), ExhaustiveLength(c.input));
    }
}

// Where the flag bytes decide: a few distinct bytes, then a run split into
// matches across a group boundary.  One token more or less can cost or save
// a whole flag byte; the exhaustive search settles every case.
TEST(OptimalParse, CountsTheFlagByteOfEveryGroupExactly)
{
    for (std::size_t lead = 5; lead <= 11; ++lead)
        for (std::size_t run = 3; run <= 22; ++run) {
            massiv input;
            for (std::size_t i = 0; i < lead; ++i)
                input.push_back(static_cast<std::uint8_t>('A' + i));
            input.insert(input.end(), run, 'z');
            SCOPED_TRACE(std::to_string(lead) + " distinct bytes, a run of " + std::to_string(run));
            const massiv block = lzss::CompressSmallest(input);
            ExpectSoundBlock(block, input);
            EXPECT_EQ(block.size(), ExhaustiveLength(input));
        }
}

class SmallestOnShapes : public ::testing::TestWithParam<std::tuple<int, std::size_t>> {};

TEST_P(SmallestOnShapes, DecodesBackAndIsNeverLongerThanTheStandardBlock)
{
    const shapes::Named& shape = shapes::All()[std::get<0>(GetParam())];
    const std::size_t n = std::get<1>(GetParam());
    const massiv input = shape.make(n, static_cast<std::uint32_t>(n * 7 + 1));
    const massiv block = lzss::CompressSmallest(input);
    ExpectSoundBlock(block, input);
    EXPECT_LE(block.size(), StandardLength(input));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SmallestOnShapes,
    ::testing::Combine(::testing::Range(0, static_cast<int>(shapes::All().size())),
                       ::testing::Values(32, 47, 257, 4095, 4096, 4097, 8200, 30000, 65535)),
    [](const auto& info) {
        return std::string(shapes::All()[std::get<0>(info.param)].name) + "_" +
               std::to_string(std::get<1>(info.param));
    });

// The fewest bytes the format allows, by the recurrence itself with every
// longest match found by trying every distance: nothing shared with the
// parser under test, and quick enough for inputs of a whole block.
std::uint32_t ReferenceLength(const massiv& in)
{
    const std::size_t n = in.size();
    std::vector<std::uint32_t> longest(n, 0);
    for (std::size_t p = 0; p < n; ++p) {
        const std::size_t cap = std::min<std::size_t>(18, n - p);
        for (std::size_t back = 1; back <= std::min<std::size_t>(p, 4095) && longest[p] < cap; ++back) {
            std::size_t len = 0;
            while (len < cap && in[p - back + len] == in[p + len])
                ++len;
            longest[p] = std::max<std::uint32_t>(longest[p], static_cast<std::uint32_t>(len));
        }
    }
    // rest[p][ph]: fewest bytes for in[p..n) after ph tokens of a group.
    std::vector<std::array<std::uint32_t, 8>> rest(n + 1);
    rest[n].fill(0);
    for (std::size_t p = n; p-- > 0;)
        for (std::uint32_t ph = 0; ph < 8; ++ph) {
            const std::uint32_t next = (ph + 1) % 8;
            std::uint32_t best = 1 + rest[p + 1][next];
            for (std::size_t len = 3; len <= longest[p]; ++len)
                best = std::min(best, 2 + rest[p + len][next]);
            rest[p][ph] = best + (ph == 0 ? 1 : 0);
        }
    return 3 + rest[0][0];
}

// Where a match finder goes wrong: inputs too short for a match, runs far
// longer than a match, matches that reach the input's end (where keys are
// shorter than 18 bytes), repeats at the window's edge, the largest block.
TEST(OptimalParse, AsShortAsTheRecurrenceWithEveryMatchFoundByHand)
{
    const auto runs = [](std::size_t n, std::size_t every) {
        massiv out(n, 'r');
        for (std::size_t i = every; i < n; i += every)
            out[i] = 's';
        return out;
    };
    const auto then = [](massiv a, const massiv& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Short periods of from, from + step, ... up to to bytes, each ended by
    // two bytes of its own: stretches where every longest match is 18,
    // short and long, ending in every phase of the cost words' cycle.
    const auto stretches = [](std::size_t from, std::size_t to, std::size_t step) {
        massiv out;
        std::uint8_t mark = 0;
        for (std::size_t length = from; length <= to; length += step)
            for (std::size_t period = 1; period <= 3; ++period) {
                const massiv piece = shapes::Periodic(length, period, static_cast<std::uint32_t>(length));
                out.insert(out.end(), piece.begin(), piece.end());
                out.push_back(mark++);
                out.push_back(mark++);
            }
        return out;
    };
    // Runs of 1 to 30 bytes of two values: within a run consecutive keys
    // come in order and are placed beside each other without a descent;
    // past the window, the nodes that leave take those places' neighbours.
    const auto shortRuns = [](std::size_t n, std::uint32_t seed) {
        std::mt19937 random(seed);
        massiv out;
        while (out.size() < n)
            out.insert(out.end(), std::min<std::size_t>(1 + random() % 30, n - out.size()),
                       static_cast<std::uint8_t>('a' + random() % 2));
        return out;
    };
    // Runs echoed 4096 bytes later, every 50th byte changed in each copy:
    // the nodes that leave the window are the neighbours of the places
    // beside the run's last key, or give it children.
    const auto echoedRuns = [] {
        massiv piece = shapes::Runs(4096, 5);
        massiv out;
        std::mt19937 random(3);
        for (int copy = 0; copy < 5; ++copy) {
            out.insert(out.end(), piece.begin(), piece.end());
            for (std::size_t i = 0; i < piece.size(); i += 50)
                piece[i] = static_cast<std::uint8_t>(random());
        }
        return out;
    };
    // A run one byte longer than an earlier one with the same bytes after
    // it: a key of the later run is the earlier run's first, beside.
    const auto longerRun = [then] {
        const massiv after = shapes::Random(30, 9);
        massiv out = then(then(FromText("z"), massiv(10, 'a')), FromText("Q"));
        out = then(then(out, after), FromText("y"));
        out = then(then(then(out, massiv(11, 'a')), FromText("Q")), after);
        return out;
    };
    const SmallCase cases[] = {
        {"TwoBytes", FromText("aa")},
        {"ThreeSame", FromText("aaa")},
        {"FourSame", FromText("aaaa")},
        {"FourTwoSymbols", FromText("abab")},
        {"RunOf100AtTheEnd", then(FromText("xyz"), massiv(100, 'q'))},
        {"RunOf19ThenOthers", then(then(FromText("abcdef"), massiv(19, 'q')), FromText("qqqaqqqbqqq"))},
        {"ShortKeysAtTheEnd", then(RandomOver("ab", 3000, 5), FromText("abababababababababa"))},
        {"SmallerBytesBeforeTheTail", then(FromText("qqqqqqqqqqqqqqqqqqqqa"), massiv(30, 'q'))},
        {"Echo4094", shapes::EchoAt(9000, 4094, 11)},
        {"Echo4095", shapes::EchoAt(9000, 4095, 12)},
        {"Echo4096", shapes::EchoAt(9000, 4096, 13)},
        {"RunBrokenEvery4095", runs(20000, 4095)},
        {"RunBrokenEvery4096", runs(20000, 4096)},
        {"ThreeSymbols", RandomOver("abc", 12000, 14)},
        {"TilemapLike", shapes::Tilemap16(12000, 15)},
        {"WholeBlockOfRuns", runs(65535, 4097)},
        {"WholeBlockOfText", shapes::Text(65535, true, 16)},
        {"StretchesOf18sAroundEveryLength", stretches(4, 60, 1)},
        {"CyclesBrokenAtEveryPhase", stretches(150, 460, 37)},
        {"ShortRunsOfTwoValues", shortRuns(20000, 17)},
        {"ShortRunsAtTheEnd", then(FromText("zz"), shortRuns(300, 18))},
        {"RunsEchoedAcrossTheWindow", echoedRuns()},
        {"RunOneLongerThanAnEarlierOne", longerRun()},
    };
    for (const SmallCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.input.size()) + " bytes");
        const massiv block = lzss::CompressSmallest(c.input);
        ExpectSoundBlock(block, c.input);
        EXPECT_EQ(block.size(), ReferenceLength(c.input));
    }
}

// A repeat exactly 4095 back is used; one 4096 back is not (the walker in
// ExpectSoundBlock would fail on it), so that data stays near all-literal.
TEST(OptimalParse, UsesTheWholeWindowAndNotOneByteMore)
{
    const massiv within = shapes::EchoAt(12000, 4095, 3);
    const massiv beyond = shapes::EchoAt(12000, 4096, 3);
    const massiv a = lzss::CompressSmallest(within);
    const massiv b = lzss::CompressSmallest(beyond);
    ExpectSoundBlock(a, within);
    ExpectSoundBlock(b, beyond);
    EXPECT_LT(a.size(), 4095 * 9 / 8 + 8000 / 4);
    EXPECT_GT(b.size(), 12000u);
}

// FNV-1a, 64 bits: a fingerprint of a block small enough to write down.
std::uint64_t Fnv1a(const massiv& bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The smallest block is one fixed sequence of bytes, not just one length:
// whichever standard library sorts the positions, equal strings and equal
// costs are decided the same way.  Inputs full of equal strings (one byte,
// short periods, runs) are where a library's order of equal keys, or a
// finder's shortcut that met another source first, would show.
TEST(OptimalParse, GivesTheSameBytesEverywhere)
{
    struct Pinned {
        const char* name;
        massiv input;
        std::size_t length;
        std::uint64_t hash;
    };
    const Pinned pinned[] = {
        {"OneByte", shapes::Repeated(3000, 'A'), 359, 0xba30309b0b36083bull},
        {"Period3", shapes::Periodic(4000, 3, 5), 480, 0x3a856765f69a331bull},
        {"Period17", shapes::Periodic(9000, 17, 6), 1084, 0x19ebe6f2e4843772ull},
        {"TextCp1251", shapes::Text(6000, true, 7), 1465, 0x7e549e299d61f9d4ull},
        {"Tiles4bpp", shapes::Tiles4bpp(8192, 3), 4299, 0x6c8928e7094aad3full},
        {"Tilemap16", shapes::Tilemap16(8000, 4), 5249, 0xeab2ef85d2fcb8aeull},
        {"Runs", shapes::Runs(12000, 8), 2337, 0xbebef3e925005f43ull},
    };
    for (const Pinned& p : pinned) {
        const massiv block = lzss::CompressSmallest(p.input);
        ExpectSoundBlock(block, p.input);
        EXPECT_EQ(block.size(), p.length) << p.name;
        EXPECT_EQ(Fnv1a(block), p.hash) << p.name << std::hex << " 0x" << Fnv1a(block);
    }
}

TEST(OptimalParse, RefusesMoreThanABlockHolds)
{
    EXPECT_THROW(lzss::CompressSmallest(massiv(lzss::MaxRawSize + 1, 0)), std::length_error);
    ExpectSoundBlock(lzss::CompressSmallest(massiv(lzss::MaxRawSize, 7)), massiv(lzss::MaxRawSize, 7));
}

} // namespace
