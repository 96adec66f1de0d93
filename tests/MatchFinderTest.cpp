// The match finder's own rules, driven directly through its tables: chain
// caps, pruning into the spare pool, ties and the window's edge.

#include "LZSS.h"
#include "LZSSTables.h"
#include "Shapes.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using namespace lzss;

// A codec object set up the way Compress sets it up before searching.
struct Finder {
    massiv data;
    JX_LZSS codec;

    explicit Finder(massiv bytes) : data(std::move(bytes))
    {
        codec.RawData = &data;
        codec.RawSize = static_cast<std::uint32_t>(data.size());
        ResetFinder();
    }
    ~Finder() { ReleaseFinder(); }

    void Insert(std::uint32_t position, std::uint32_t lower)
    {
        codec.InsertPosition(codec.Hash3(position), position, lower);
    }

    std::pair<std::uint32_t, std::uint32_t> Find(std::uint32_t at)
    {
        codec.RawPos = at;
        std::uint32_t pos = 99, len = 99;
        codec.FindMatch(pos, len);
        return {pos, len};
    }

    std::size_t ChainLength(std::uint32_t position) const
    {
        std::size_t n = 0;
        for (NodeIndex node = Buckets[codec.Hash3(position)]; node != NoNode;
             node = NodeArena[node].Next)
            ++n;
        return n;
    }
};

TEST(MatchFinder, HashFollowsTheFormula)
{
    Finder f(massiv{0x12, 0x34, 0x56, 0xFF});
    const std::uint32_t v = ((0x12 << 4 ^ 0x34) << 4) ^ 0x56;
    EXPECT_EQ(f.codec.Hash3(0), (v * 40543u) >> 4 & 0xFFF);
    // Past the end the missing bytes count as 0.
    const std::uint32_t last = (0xFF << 8) * 40543u >> 4 & 0xFFF;
    EXPECT_EQ(f.codec.Hash3(3), last);
}

TEST(MatchFinder, ChainOfEqualBytesStopsGrowingAt257Nodes)
{
    Finder f(massiv(2000, 0x77));
    for (std::uint32_t i = 0; i < 1000; ++i)
        f.Insert(i, 0);
    EXPECT_EQ(f.ChainLength(0), 257u);
    // With the first 256 full, a new position overwrites the oldest of them.
    std::int32_t smallest = 1 << 30;
    for (NodeIndex node = Buckets[f.codec.Hash3(0)]; node != NoNode; node = NodeArena[node].Next)
        smallest = std::min(smallest, NodeArena[node].Position);
    EXPECT_GT(smallest, 0);
    EXPECT_EQ(f.ChainLength(0), 257u);
}

TEST(MatchFinder, ExpiredPositionsAreNeverReturnedAndGoToThePool)
{
    // Chain of one value, positions 0..99, searched from 4200: lower 105,
    // so every node has left the window.
    Finder f(massiv(5000, 0x31));
    for (std::uint32_t i = 0; i < 100; ++i)
        f.Insert(i, 0);
    const auto [pos, len] = f.Find(4200);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(f.codec.RawPos, 4200u);   // no match, no advance
    EXPECT_EQ(f.ChainLength(0), 0u);
    EXPECT_EQ(PoolTop, 100u);
}

TEST(MatchFinder, PoolKeepsAtMost4095SpareNodesAndFreesTheRest)
{
    ResetFinder();
    std::vector<NodeIndex> fresh;               // new nodes: the pool is empty
    for (int i = 0; i < 4100; ++i) {
        fresh.push_back(TakeNode());
        NodeArena[fresh.back()].Position = i;
    }
    EXPECT_EQ(std::set<NodeIndex>(fresh.begin(), fresh.end()).size(), fresh.size());
    for (const NodeIndex node : fresh)
        ReturnNode(node);                       // the last five are freed at once
    EXPECT_EQ(PoolTop, PoolLimit);
    const NodeIndex taken = TakeNode();         // taken from the top slot
    EXPECT_EQ(NodeArena[taken].Position, 4094);
    EXPECT_EQ(NodePool[PoolTop], NoNode);
    ReleaseFinder();                            // frees the remaining 4094
    EXPECT_EQ(PoolTop, 0u);
}

TEST(MatchFinder, OfTwoEqualMatchesTheOneNearerTheHeadWins)
{
    // "abcX" at 0 and 10, "abcY" searched at 20: both give length 3.
    massiv data(40, '.');
    const char* text = "abcXz.....abcXw.....abcXq";
    std::copy(text, text + 25, data.begin());
    Finder f(data);
    f.Insert(0, 0);
    f.Insert(10, 0);     // appended after 0: position 0 is nearer the head
    const auto [pos, len] = f.Find(20);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(f.codec.RawPos, 24u);
}

TEST(MatchFinder, MatchExactly4095BackIsFoundAnd4096BackIsNot)
{
    for (const std::uint32_t distance : {4095u, 4096u}) {
        massiv data = shapes::Random(distance + 50, 11);
        std::copy(data.begin(), data.begin() + 20, data.begin() + distance);
        Finder f(data);
        f.Insert(0, 0);
        const auto [pos, len] = f.Find(distance);
        if (distance == 4095) {
            EXPECT_EQ(len, 18u);
            EXPECT_EQ(pos, 0u);
        } else {
            EXPECT_EQ(len, 2u) << "a source 4096 bytes back was returned";
        }
    }
}

TEST(MatchFinder, SearchAtTheLastPositionFindsNoMatch)
{
    Finder f(massiv(64, 0x20));
    for (std::uint32_t i = 0; i < 63; ++i)
        f.Insert(i, 0);
    const auto [pos, len] = f.Find(63);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(len, 2u);
}

TEST(MatchFinder, InsertionReusesAnExpiredNodeInPlace)
{
    Finder f(massiv(6000, 0x10));
    f.Insert(0, 0);
    f.Insert(1, 0);
    f.Insert(5000, 5000 - 4095);   // node of 0 expired: overwritten, chain stays 2
    EXPECT_EQ(f.ChainLength(0), 2u);
    EXPECT_EQ(NodeArena[Buckets[f.codec.Hash3(0)]].Position, 5000);
}

} // namespace
