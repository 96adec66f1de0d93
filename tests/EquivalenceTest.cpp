// The codec against the straightforward baseline codec: the same blocks,
// the same decoded bytes, the same counts and the same refusals, on every
// shape at many sizes (and every block decodes to its input), on random sizes and on inputs made to stress the
// match finder's caps, pruning and window edge.  The finder itself is also
// driven in lockstep with the baseline's, chain by chain.

#include "BaselineLZSS.h"
#include "CodecHelpers.h"
#include "LZSS.h"
#include "LZSSTables.h"
#include "Shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// The encoder's parse, step by step, on any codec type: both searches of a
// step, then the insertions with the step's bound.
template <class Codec>
struct Parse {
    massiv data;
    Codec codec;
    explicit Parse(const massiv& input) : data(input)
    {
        codec.RawData = &data;
        codec.RawSize = static_cast<std::uint32_t>(data.size());
        codec.RawPos = 0;
    }
    bool Done() const { return codec.RawPos >= codec.RawSize; }
    // One step; returns the four search results.
    std::vector<std::uint32_t> Step()
    {
        const std::uint32_t p = codec.RawPos;
        std::uint32_t pos1 = 0, len1 = 0, pos2 = 0, len2 = 0;
        codec.FindMatch(pos1, len1);
        const std::uint32_t after1 = codec.RawPos;
        codec.RawPos = p + 1;
        if (p + 1 < codec.RawSize)
            codec.FindMatch(pos2, len2);
        if (!((len1 > 2 || len2 > 2) && len1 < len2))
            codec.RawPos = (len1 > 2 || len2 > 2) ? after1 : p + 1;
        const std::uint32_t lower = p >= 4095 ? p - 4095 : 0;
        for (std::uint32_t i = p; i < codec.RawPos; ++i)
            codec.InsertPosition(codec.Hash3(i), i, lower);
        return {pos1, len1, pos2, len2, codec.RawPos};
    }
};

std::vector<std::int32_t> FastChain(std::uint32_t bucket)
{
    std::vector<std::int32_t> positions;
    for (NodeIndex n = Buckets[bucket]; n != NoNode; n = NodeArena[n].Next)
        positions.push_back(NodeArena[n].Position);
    return positions;
}

std::vector<std::int32_t> BaselineChain(std::uint32_t bucket)
{
    std::vector<std::int32_t> positions;
    for (auto* n = lzss_baseline::Buckets[bucket]; n; n = n->Next)
        positions.push_back(n->Position);
    return positions;
}

TEST(Equivalence, FinderKeepsTheSameChainsAsTheBaselineStepByStep)
{
    const std::pair<const char*, massiv> inputs[] = {
        {"OneByte", shapes::Repeated(65535, 0x00)},
        {"Period3", shapes::Periodic(30000, 3, 4)},
        {"RunsAndNoise", shapes::RunsAndNoise(30000, 8)},
        {"Text", shapes::Text(30000, true, 6)},
        {"Echo4095", shapes::EchoAt(20000, 4095, 2)},
    };
    for (const auto& [name, input] : inputs) {
        ResetFinder();
        lzss_baseline::ResetFinder();
        Parse<JX_LZSS> fast(input);
        Parse<lzss_baseline::Codec> base(input);
        for (int step = 0; !fast.Done(); ++step) {
            ASSERT_EQ(fast.Step(), base.Step()) << name << " step " << step;
            ASSERT_EQ(PoolTop, lzss_baseline::PoolTop) << name << " step " << step;
            if (step % 211 == 0 || fast.Done()) {
                for (std::uint32_t b = 0; b < BucketCount; ++b)
                    ASSERT_EQ(FastChain(b), BaselineChain(b)) << name << " step " << step << " bucket " << b;
            }
        }
        ReleaseFinder();
        lzss_baseline::ReleaseFinder();
    }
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
        ResetFinder();
        lzss_baseline::ResetFinder();
        JX_LZSS fast;
        lzss_baseline::Codec base;
        massiv data = input;
        fast.RawData = base.RawData = &data;
        fast.RawSize = base.RawSize = static_cast<std::uint32_t>(data.size());
        const std::uint32_t runLengths[] = {1, 18, 5, 300, 2, 17};
        std::uint32_t at = 0;
        for (int k = 0; at < fast.RawSize; ++k) {
            const std::uint32_t lower = at >= 4095 ? at - 4095 : 0;
            const std::uint32_t end = std::min(fast.RawSize, at + runLengths[k % 6]);
            for (std::uint32_t i = at; i < end;) {   // runs of one bucket, as the encoder makes them
                std::uint32_t j = i + 1;
                while (j < end && fast.Hash3(j) == fast.Hash3(i))
                    ++j;
                InsertRun(fast.Hash3(i), i, j - i, lower);
                for (; i < j; ++i)
                    base.InsertPosition(base.Hash3(i), i, lower);
            }
            at = end;
            ASSERT_EQ(PoolTop, lzss_baseline::PoolTop) << name << " at " << at;
            if (k % 7 == 0 || at == fast.RawSize) {
                for (std::uint32_t b = 0; b < BucketCount; ++b)
                    ASSERT_EQ(FastChain(b), BaselineChain(b)) << name << " at " << at << " bucket " << b;
            }
        }
        ReleaseFinder();
        lzss_baseline::ReleaseFinder();
    }
}

} // namespace
