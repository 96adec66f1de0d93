// The codec against the straightforward baseline codec: the same blocks,
// the same decoded bytes, the same counts and the same refusals, on every
// shape at many sizes (and every block decodes to its input), on random
// sizes and on inputs made to stress the match finder's caps, pruning and
// window edge.  The encoder's own parse is also run step by step in
// lockstep with the baseline's, token by token and chain by chain.

#include "BaselineLZSS.h"
#include "CodecHelpers.h"
#include "LZSS.h"
#include "LZSSState.h"
#include "ParseSteps.h"
#include "Shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lzss;

const std::vector<shapes::Named>& kShapes = shapes::All();

const std::size_t kSizes[] = {32, 33, 47, 100, 257, 1000, 4095, 4096, 4097, 8191, 8200, 20000,
                              30000, 65535};

using codectest::Pack;
using codectest::Packed;
using codectest::Unpack;
using codectest::Unpacked;

// Packs input with both codecs and decodes the block with both.  The block
// is no longer than the all-literals bound, and decodes to the input using
// all of it.
void ExpectSameAsBaseline(const massiv& input, const std::string& what)
{
    const auto size = static_cast<std::uint32_t>(input.size());
    const Packed fast = Pack<JX_LZSS>(input, size);
    const Packed base = Pack<lzss_baseline::Codec>(input, size);
    ASSERT_EQ(fast.result, base.result) << what;
    ASSERT_EQ(fast.count, base.count) << what;
    ASSERT_TRUE(fast.block == base.block) << what << ": blocks differ";
    if (fast.result != 0)
        return;
    ASSERT_LE(fast.count, lzss::PackedBound(size)) << what;
    const massiv body = codectest::Body(fast.block);
    const Unpacked fastOut = Unpack<JX_LZSS>(body);
    ASSERT_TRUE(fastOut == Unpack<lzss_baseline::Codec>(body)) << what << ": decoding differs";
    ASSERT_FALSE(fastOut.damaged) << what;
    ASSERT_EQ(fastOut.consumed, fast.count - 1) << what;
    ASSERT_TRUE(fastOut.bytes == input) << what;
}

class EveryShape : public ::testing::TestWithParam<int> {};

TEST_P(EveryShape, PacksAndUnpacksExactlyAsTheBaselineAtEverySize)
{
    const shapes::Named& shape = kShapes[GetParam()];
    for (const std::size_t n : kSizes)
        for (const std::uint32_t seed : {1u, 77u})
            ExpectSameAsBaseline(shape.make(n, seed),
                                 std::string(shape.name) + " of " + std::to_string(n) +
                                     " seed " + std::to_string(seed));
}

INSTANTIATE_TEST_SUITE_P(Shapes, EveryShape, ::testing::Range(0, static_cast<int>(kShapes.size())),
                         [](const auto& info) { return std::string(kShapes[info.param].name); });

TEST(Equivalence, RandomSizesOfRandomShapes)
{
    std::mt19937 rng(2024);
    for (int i = 0; i < 60; ++i) {
        const shapes::Named& shape = kShapes[rng() % kShapes.size()];
        const std::size_t n = 32 + rng() % (65535 - 32 + 1);
        const std::uint32_t seed = rng();
        ExpectSameAsBaseline(shape.make(n, seed),
                             std::string(shape.name) + " of " + std::to_string(n));
    }
}

TEST(Equivalence, SpliceOfShapes)
{
    // Shapes change every few thousand bytes: chains built by one shape are
    // pruned and reused by the next.
    std::mt19937 rng(99);
    for (int i = 0; i < 6; ++i) {
        massiv input;
        while (input.size() < 65535) {
            const shapes::Named& shape = kShapes[rng() % kShapes.size()];
            const massiv part = shape.make(500 + rng() % 6000, rng());
            input.insert(input.end(), part.begin(), part.end());
        }
        input.resize(65535);
        ExpectSameAsBaseline(input, "splice " + std::to_string(i));
    }
}

TEST(Equivalence, RefusalsAreTheSame)
{
    for (const std::uint32_t size : {0u, 31u, 65536u, 70000u}) {
        massiv input(70000, 0x41);
        const Packed fast = Pack<JX_LZSS>(input, size);
        const Packed base = Pack<lzss_baseline::Codec>(input, size);
        EXPECT_EQ(fast.result, 1u);
        EXPECT_EQ(base.result, 1u);
        EXPECT_EQ(fast.count, base.count);
    }
}

// Bodies no encoder of ours writes: random tokens, matches from cells never
// written and from any distance, cut at every length near the end.
TEST(Equivalence, ArbitraryBodiesDecodeAsTheBaselineDecodesThem)
{
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        const std::size_t length = 2 + rng() % 3000;
        massiv body = shapes::Random(length, rng());
        body[0] = static_cast<std::uint8_t>(rng() % 40);   // sizes up to about 10 KiB
        const std::string what = "body " + std::to_string(i);
        ASSERT_TRUE(Unpack<JX_LZSS>(body) == Unpack<lzss_baseline::Codec>(body)) << what;
        for (std::size_t cut = 1; cut <= 40 && cut < length; ++cut) {
            massiv prefix(body.begin(), body.end() - static_cast<std::ptrdiff_t>(cut));
            ASSERT_TRUE(Unpack<JX_LZSS>(prefix) == Unpack<lzss_baseline::Codec>(prefix))
                << what << " less " << cut;
        }
    }
}

// A token as the block holds it: 1 and the byte for a literal; 0, the ring
// position and the length for a match.
using TokenText = std::vector<std::uint32_t>;

TokenText Describe(const Token& t)
{
    if (t.IsLiteral)
        return {1, t.Literal};
    return {0, static_cast<std::uint32_t>(t.HighNibble) << 4 | t.LowByte, t.LengthCode + MinMatch};
}

std::vector<TokenText> Describe(const std::vector<Token>& tokens)
{
    std::vector<TokenText> out;
    for (const Token& t : tokens)
        out.push_back(Describe(t));
    return out;
}

// The baseline encoder's parse, step by step: both searches of a step, the
// tokens it makes of them, then the insertions with the step's bound.
struct BaselineParse {
    massiv data;
    lzss_baseline::Codec codec;
    explicit BaselineParse(const massiv& input) : data(input)
    {
        codec.RawData = &data;
        codec.RawSize = static_cast<std::uint32_t>(data.size());
        codec.RawPos = 0;
    }
    bool Done() const { return codec.RawPos >= codec.RawSize; }
    // One step; returns the tokens it makes.
    std::vector<TokenText> Step()
    {
        const std::uint32_t p = codec.RawPos;
        std::uint32_t pos1 = 0, len1 = 0, pos2 = 0, len2 = 0;
        codec.FindMatch(pos1, len1);
        const std::uint32_t after1 = codec.RawPos;
        codec.RawPos = p + 1;
        if (p + 1 < codec.RawSize)
            codec.FindMatch(pos2, len2);
        const auto match = [](std::uint32_t pos, std::uint32_t len) {
            return TokenText{0, (pos + RingStart) & 0xFFF, len};
        };
        std::vector<TokenText> tokens;
        if ((len1 > 2 || len2 > 2) && len1 < len2) {
            tokens = {{1, data[p]}, match(pos2, len2)};
        } else if (len1 > 2 || len2 > 2) {
            codec.RawPos = after1;
            tokens = {match(pos1, len1)};
        } else {
            codec.RawPos = p + 1;
            tokens = {{1, data[p]}};
        }
        const std::uint32_t lower = p >= 4095 ? p - 4095 : 0;
        for (std::uint32_t i = p; i < codec.RawPos; ++i)
            codec.InsertPosition(codec.Hash3(i), i, lower);
        return tokens;
    }
};

std::vector<std::int32_t> FastChain(const State& s, std::uint32_t bucket)
{
    std::vector<std::int32_t> positions;
    for (NodeIndex n = s.Buckets[bucket]; n != NoNode; n = s.NodeArena[n].Next)
        positions.push_back(s.NodeArena[n].Position);
    return positions;
}

std::vector<std::int32_t> BaselineChain(std::uint32_t bucket)
{
    std::vector<std::int32_t> positions;
    for (auto* n = lzss_baseline::Buckets[bucket]; n; n = n->Next)
        positions.push_back(n->Position);
    return positions;
}

// Compress's own steps (ParseStep: the carried search, the walks, the
// insertions at a known tail and in runs) against the baseline's, which
// searches and inserts one position at a time: the same tokens, the same
// spare pool after every step, the same chains every 211 steps and at the
// end.  Random bytes take the literal path with its carried search and
// tail insertion nearly every step; equal bytes and short periods the
// full chains and the runs.
TEST(Equivalence, FinderKeepsTheSameChainsAsTheBaselineStepByStep)
{
    const std::pair<const char*, massiv> inputs[] = {
        {"OneByte", shapes::Repeated(65535, 0x00)},
        {"Period3", shapes::Periodic(30000, 3, 4)},
        {"RunsAndNoise", shapes::RunsAndNoise(30000, 8)},
        {"Text", shapes::Text(30000, true, 6)},
        {"Echo4095", shapes::EchoAt(20000, 4095, 2)},
        {"Random", shapes::Random(20000, 12)},
        {"Tiles4bpp", shapes::Tiles4bpp(20000, 3)},
        {"CodeLike", shapes::CodeLike(20000, 5)},
    };
    for (const auto& [name, input] : inputs) {
        lzss_baseline::ResetFinder();
        codectest::EncoderParse fast(input);
        BaselineParse base(input);
        for (int step = 0; !fast.Done(); ++step) {
            ASSERT_EQ(Describe(fast.Step()), base.Step()) << name << " step " << step;
            ASSERT_EQ(fast.Next(), base.codec.RawPos) << name << " step " << step;
            ASSERT_EQ(fast.Tables().PoolTop, lzss_baseline::PoolTop) << name << " step " << step;
            if (step % 211 == 0 || fast.Done()) {
                for (std::uint32_t b = 0; b < BucketCount; ++b)
                    ASSERT_EQ(FastChain(fast.Tables(), b), BaselineChain(b)) << name << " step " << step << " bucket " << b;
            }
        }
        lzss_baseline::ReleaseFinder();
    }
}

// A literal at p whose two searches walk one chain, the chain's last node
// exactly 4095 bytes back: the search at p keeps that node, the search at
// p + 1 unlinks it, so p must go where the second walk left the chain's
// end, not after the node the first walk ended at.  Hash collisions put p,
// p + 1 and that node on one chain with different bytes (no match, so the
// step is a literal); a copy of p's bytes 2000 on must then be found from
// p, as the baseline finds it.
TEST(Equivalence, ALiteralWhoseSecondSearchUnlinksTheChainsLastNode)
{
    constexpr std::uint32_t t = 100, p = t + 4095, copy = p + 2000, size = copy + 100;
    bool tried = false;   // a seed gave the situation
    for (std::uint32_t seed = 1; seed < 200 && !tried; ++seed) {
        massiv input = shapes::Random(size, seed);
        const auto hash = [&](std::uint32_t q) { return Hash3(input, size, q); };
        // Four bytes at p whose two triples share a bucket, then a triple of
        // other bytes in that bucket at t.
        std::mt19937 rng(seed);
        const auto draw = [&] { return static_cast<std::uint8_t>(rng()); };
        do {
            for (std::uint32_t i = 0; i < 4; ++i)
                input[p + i] = draw();
        } while (hash(p) != hash(p + 1));
        const std::uint32_t bucket = hash(p);
        do {
            for (std::uint32_t i = 0; i < 3; ++i)
                input[t + i] = draw();
        } while (hash(t) != bucket || input[t] == input[p] || input[t] == input[p + 1]);
        std::copy(input.begin() + p, input.begin() + p + 12, input.begin() + copy);
        // Nothing else on that chain, or the node at t is not its end.
        bool alone = true;
        for (std::uint32_t q = 0; q < size && alone; ++q)
            alone = hash(q) != bucket || q == t || q == p || q == p + 1 || q == copy ||
                    q == copy + 1;
        if (!alone)
            continue;
        {
            codectest::EncoderParse parse(input);
            while (parse.Next() < p)
                parse.Step();
            if (parse.Next() != p || FastChain(parse.Tables(), bucket) != std::vector<std::int32_t>{t})
                continue;   // p inside a match, or t not on the chain
            if (parse.Step().size() != 1 || parse.Next() != p + 1)
                continue;   // not a literal
        }
        tried = true;
        ExpectSameAsBaseline(input, "seed " + std::to_string(seed));
    }
    EXPECT_TRUE(tried) << "no seed gave a literal whose second search unlinks the chain's last node";
}

// The encoder puts runs of positions on one chain in together; the chains
// must be those that one insertion per position leaves.  Equal bytes keep
// one chain full, runs of random length fill and empty chains, and the
// run lengths cross the chain cap.
TEST(Equivalence, RunsOfInsertionsLeaveTheSameChainsAsSingleOnes)
{
    const std::pair<const char*, massiv> inputs[] = {
        {"OneByte", shapes::Repeated(20000, 0x5A)},
        {"Runs", shapes::Runs(20000, 3)},
        {"Period2", shapes::Periodic(20000, 2, 9)},
    };
    for (const auto& [name, input] : inputs) {
        const auto fast = std::make_unique<State>();
        ResetFinder(*fast);
        lzss_baseline::ResetFinder();
        lzss_baseline::Codec base;
        massiv data = input;
        const std::uint32_t size = static_cast<std::uint32_t>(data.size());
        base.RawData = &data;
        base.RawSize = size;
        const std::uint32_t runLengths[] = {1, 18, 5, 300, 2, 17};
        std::uint32_t at = 0;
        for (int k = 0; at < size; ++k) {
            const std::uint32_t lower = at >= 4095 ? at - 4095 : 0;
            const std::uint32_t end = std::min(size, at + runLengths[k % 6]);
            for (std::uint32_t i = at; i < end;) {   // runs of one bucket, as the encoder makes them
                std::uint32_t j = i + 1;
                while (j < end && Hash3(data, size, j) == Hash3(data, size, i))
                    ++j;
                InsertRun(*fast, Hash3(data, size, i), i, j - i, lower);
                for (; i < j; ++i)
                    base.InsertPosition(base.Hash3(i), i, lower);
            }
            at = end;
            ASSERT_EQ(fast->PoolTop, lzss_baseline::PoolTop) << name << " at " << at;
            if (k % 7 == 0 || at == size) {
                for (std::uint32_t b = 0; b < BucketCount; ++b)
                    ASSERT_EQ(FastChain(*fast, b), BaselineChain(b)) << name << " at " << at << " bucket " << b;
            }
        }
        lzss_baseline::ReleaseFinder();
    }
}

} // namespace
