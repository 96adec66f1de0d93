// The match finder's own rules, driven directly through its tables: chain
// caps, pruning into the spare pool, ties and the window's edge.

#include "LZSS.h"
#include "LZSSState.h"
#include "ParseSteps.h"
#include "Shapes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace lzss;

// A State of its own, its finder set up the way Compress sets it up before
// searching, and the input it searches.
struct Finder {
    massiv data;
    std::uint32_t size;
    std::unique_ptr<State> tables = std::make_unique<State>();
    State& s = *tables;

    explicit Finder(massiv bytes) : data(std::move(bytes)), size(static_cast<std::uint32_t>(data.size()))
    {
        ResetFinder(s);
    }

    std::uint32_t Hash(std::uint32_t position) const { return Hash3(data, size, position); }

    void Insert(std::uint32_t position, std::uint32_t lower) { InsertOne(s, Hash(position), position, lower); }

    // A search for any match at `at`, as the encoder's first search of a step.
    std::pair<std::uint32_t, std::uint32_t> Find(std::uint32_t at)
    {
        const Match m = WalkChain(s, data, size, at, Hash(at), 2).Best;
        return {m.Pos, m.Len};
    }

    // The positions on the chain of position's bucket, in chain order.
    std::vector<std::int32_t> Chain(std::uint32_t position) const
    {
        std::vector<std::int32_t> positions;
        for (NodeIndex node = s.Buckets[Hash(position)]; node != NoNode; node = s.NodeArena[node].Next)
            positions.push_back(s.NodeArena[node].Position);
        return positions;
    }
};

// Buckets of a few triples, worked out by hand from the hash's definition.
TEST(MatchFinder, HashPutsTriplesInTheseBuckets)
{
    struct Case {
        massiv bytes;          // searched at position 0
        std::uint32_t bucket;
    };
    const Case cases[] = {
        {{0x41, 0x42, 0x43}, 3483},   // "ABC"
        {{0x41, 0x42, 0x44}, 1921},   // "ABD": the last byte alone moves it
        {{0x12, 0x34, 0x56}, 3762},
        {{0x20, 0x20, 0x20}, 1694},   // three blanks
        {{0xFF, 0xFF, 0xFF}, 1401},
        {{0x00, 0x00, 0x00}, 0},
    };
    for (const Case& c : cases) {
        Finder f(c.bytes);
        EXPECT_EQ(f.Hash(0), c.bucket) << int(c.bytes[0]) << " " << int(c.bytes[1]) << " " << int(c.bytes[2]);
    }
    // Near the end the missing bytes count as 0.
    Finder f(massiv{0x12, 0x34, 0x56, 0xFF});
    EXPECT_EQ(f.Hash(1), 2240u);   // 34 56 FF
    EXPECT_EQ(f.Hash(2), 2049u);   // 56 FF, then 0
    EXPECT_EQ(f.Hash(3), 2576u);   // FF, then 0 0
}

TEST(MatchFinder, ChainOfEqualBytesStopsAt257NodesAndOverwritesTheOldestOfTheFirst256)
{
    // Positions 0..256 fill the chain in order.  From then on each new
    // position replaces the oldest of the first 256 nodes, which cycle:
    // position q (257 or more) lands in node (q - 257) mod 256, and the
    // 257th node keeps 256.  After 999: nodes 0..230 hold 769..999, nodes
    // 231..255 hold 744..768.
    Finder f(massiv(2000, 0x77));
    for (std::uint32_t i = 0; i < 1000; ++i)
        f.Insert(i, 0);
    std::vector<std::int32_t> expected;
    for (std::int32_t q = 769; q <= 999; ++q)
        expected.push_back(q);
    for (std::int32_t q = 744; q <= 768; ++q)
        expected.push_back(q);
    expected.push_back(256);
    EXPECT_EQ(f.Chain(0), expected);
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
    EXPECT_EQ(f.Chain(0).size(), 0u);
    EXPECT_EQ(f.s.PoolTop, 100u);
}

TEST(MatchFinder, SearchesFillThePoolWithUpTo4095NodesAndInsertionsTakeThemBack)
{
    // 5000 positions of random bytes on their chains; the same bytes again
    // 10000 on, where every one of them has left the window.  Searching
    // there unlinks all 5000 nodes: the pool keeps 4095, the rest are
    // freed.  Each new position then takes a node from the pool.
    const massiv first = shapes::Random(5002, 21);
    massiv data = first;
    data.resize(10000, 0);
    data.insert(data.end(), first.begin(), first.end());
    Finder f(data);
    for (std::uint32_t i = 0; i < 5000; ++i)
        f.Insert(i, 0);
    for (std::uint32_t i = 0; i < 5000; ++i)
        ASSERT_EQ(f.Find(10000 + i).second, 2u) << "an expired position was returned at " << i;
    for (std::uint32_t b = 0; b < BucketCount; ++b)
        ASSERT_EQ(f.s.Buckets[b], NoNode) << "bucket " << b << " kept an expired node";
    EXPECT_EQ(f.s.PoolTop, 4095u);
    for (std::uint32_t i = 0; i < 10; ++i)
        f.Insert(10000 + i, 10000 - 4095);
    EXPECT_EQ(f.s.PoolTop, 4085u);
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
    EXPECT_EQ(f.Chain(0).size(), 2u);
    EXPECT_EQ(f.s.NodeArena[f.s.Buckets[f.Hash(0)]].Position, 5000);
}

// What a listed chain records about itself, checked against its links:
// length, tail, the node before the tail, each node's skip to the node two
// further on, and the position list.  An empty string when
// all agree.
std::string ListedChainFaults(const State& s, std::uint32_t bucket)
{
    std::vector<NodeIndex> nodes;
    for (NodeIndex n = s.Buckets[bucket]; n != NoNode; n = s.NodeArena[n].Next)
        nodes.push_back(n);
    const ChainInfo& chain = s.Chains[bucket];
    const std::size_t count = nodes.size();
    if (chain.Length != count)
        return "length " + std::to_string(chain.Length) + " for " + std::to_string(count) + " nodes";
    if (chain.Tail != nodes.back())
        return "wrong tail";
    if (chain.BeforeTail != (count > 1 ? nodes[count - 2] : NoNode))
        return "wrong node before the tail";
    for (std::size_t i = 0; i < count; ++i)
        if (s.NodeSkips[nodes[i]] != (i + 2 < count ? nodes[i + 2] : NoNode))
            return "wrong skip at node " + std::to_string(i);
    // The position list: as many nodes as the chain, rising, linked both ways.
    std::vector<NodeIndex> list;
    for (NodeIndex n = chain.Lowest; n != NoNode && list.size() <= count; n = s.NodeLinks[n].Higher)
        list.push_back(n);
    if (list.size() != count || list.back() != chain.Highest)
        return "position list of " + std::to_string(list.size()) + " nodes";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && s.NodeArena[list[i - 1]].Position >= s.NodeArena[list[i]].Position)
            return "position list not rising at " + std::to_string(i);
        if (s.NodeLinks[list[i]].Lower != (i > 0 ? list[i - 1] : NoNode))
            return "wrong lower link at " + std::to_string(i);
    }
    return "";
}

// Listed chains are walked by their skips, and searches unlink nodes from
// anywhere in them: after every step of Compress's own parse (ParseStep:
// both walks, then the step's positions, at a known tail or in runs on one
// chain) each listed chain's record must agree with its links.
TEST(MatchFinder, ListedChainsKeepTheirLinksAndTailsThroughAParse)
{
    const std::pair<const char*, massiv> inputs[] = {
        {"Text", shapes::Text(20000, true, 3)},
        {"RunsAndNoise", shapes::RunsAndNoise(20000, 4)},
        {"Period5", shapes::Periodic(20000, 5, 5)},
        {"Echo4095", shapes::EchoAt(12000, 4095, 6)},
        {"OneByte", shapes::Repeated(12000, 0x33)},
    };
    for (const auto& [name, input] : inputs) {
        codectest::EncoderParse parse(input);
        for (std::uint32_t step = 0; !parse.Done(); ++step) {
            parse.Step();
            for (std::uint32_t b = 0; b < BucketCount; ++b) {
                if (parse.Tables().ListedChains[b]) {
                    ASSERT_EQ(ListedChainFaults(parse.Tables(), b), "") << name << " step " << step << " bucket " << b;
                }
            }
        }
    }
}

} // namespace
