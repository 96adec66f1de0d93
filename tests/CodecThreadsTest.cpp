// The codec on several threads at once.  Its working tables are one set
// per call in progress, on every platform; were they shared, two
// compressions running together would write into each other's chains and
// token lists and come out wrong (or ThreadSanitizer, which
// scripts/test-thread-sanitized runs this under, would report the race
// even where the bytes happened to survive).
//
// Every block is first made on this thread alone; then each worker packs,
// packs smallest and unpacks its own mix of inputs, in an order of its own,
// again and again, and every byte is compared with those made alone.

#include "CodecHelpers.h"
#include "LZSS.h"
#include "LZSSState.h"
#include "OptimalParse.h"
#include "Shapes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

struct Case {
    std::string name;
    massiv raw;
    massiv standard;   // Compress alone
    massiv smallest;   // CompressSmallest alone
};

std::vector<Case> MakeCases()
{
    // Different sizes and shapes, so that the threads' chains, arenas and
    // decode buffers differ in length as well as in content.
    std::vector<Case> cases;
    cases.push_back({"text", shapes::Text(9000, true, 1), {}, {}});
    cases.push_back({"tiles", shapes::Tiles4bpp(16384, 2), {}, {}});
    cases.push_back({"runs", shapes::Runs(30000, 3), {}, {}});
    cases.push_back({"random", shapes::Random(4000, 4), {}, {}});
    cases.push_back({"tilemap", shapes::Tilemap16(12000, 5), {}, {}});
    cases.push_back({"code", shapes::CodeLike(65535, 6), {}, {}});
    cases.push_back({"repeated", shapes::Repeated(20000, 0x20), {}, {}});
    cases.push_back({"small", shapes::RunsAndNoise(40, 7), {}, {}});
    for (Case& c : cases) {
        const codectest::Packed p = codectest::Pack(c.raw);
        EXPECT_EQ(p.result, 0u) << c.name;
        c.standard = p.block;
        c.smallest = lzss::CompressSmallest(c.raw);
    }
    return cases;
}

// Unpacks a whole block; an empty result for a damaged one.
massiv Unpack(const massiv& block)
{
    massiv body(block.begin() + 1, block.end());
    massiv out;
    std::uint32_t len = 0;
    JX_LZSS codec;
    try {
        codec.Decompress(body, out, len);
    } catch (const lzss::DamagedBlock&) {
        return {};
    }
    return out;
}

TEST(CodecThreads, BlocksPackedAndUnpackedOnSeveralThreadsAtOnceAreTheSameAsAlone)
{
    const std::vector<Case> cases = MakeCases();
    for (const Case& c : cases)
        ASSERT_EQ(Unpack(c.standard), c.raw) << c.name;

    constexpr int Threads = 4;
    constexpr int Rounds = 6;
    std::atomic<int> ready{0};
    std::vector<std::vector<std::string>> faults(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&, t] {
            // Start together, so that the calls really overlap.
            ready.fetch_add(1);
            while (ready.load() < Threads)
                std::this_thread::yield();
            for (int round = 0; round < Rounds; ++round) {
                for (std::size_t k = 0; k < cases.size(); ++k) {
                    // Each thread walks the cases from its own start and
                    // skips some, so that neighbours work on different blocks.
                    const Case& c = cases[(k * (t + 1) + t + round) % cases.size()];
                    const codectest::Packed p = codectest::Pack(c.raw);
                    if (p.result != 0 || p.block != c.standard)
                        faults[t].push_back(c.name + ": standard block differs");
                    if (lzss::CompressSmallest(c.raw) != c.smallest)
                        faults[t].push_back(c.name + ": smallest block differs");
                    if (Unpack(c.standard) != c.raw)
                        faults[t].push_back(c.name + ": standard block unpacks wrong");
                    if (Unpack(c.smallest) != c.raw)
                        faults[t].push_back(c.name + ": smallest block unpacks wrong");
                }
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    for (int t = 0; t < Threads; ++t) {
        EXPECT_TRUE(faults[t].empty()) << "thread " << t << ": " << faults[t].size()
                                       << " faults, the first: " << faults[t].front();
    }
}

// States are lent again: the one a thread packed with, once the thread has
// ended, serves the next thread, and nothing the last call left in it may
// show in the next block.
TEST(CodecThreads, AThreadThatEndedLeavesTheNextOneCorrectBlocks)
{
    const std::vector<Case> cases = MakeCases();
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> faults;
        std::thread worker([&] {
            for (const Case& c : cases) {
                const codectest::Packed p = codectest::Pack(c.raw);
                if (p.block != c.standard || Unpack(p.block) != c.raw)
                    faults.push_back(c.name);
                if (lzss::CompressSmallest(c.raw) != c.smallest)
                    faults.push_back(c.name + " (smallest)");
            }
        });
        worker.join();
        EXPECT_TRUE(faults.empty()) << "round " << i << ": " << faults.front();
    }
    EXPECT_EQ(codectest::Pack(cases[0].raw).block, cases[0].standard);
}

// Threads that pack a block or two and end, as the block window's workers
// do, many times over.  A State kept in thread-local storage and freed by
// its destructor at the thread's end read freed memory here on Windows
// (MinGW's emulated thread-local storage may go first) and faulted.
TEST(CodecThreads, ManyShortLivedThreadsPackAndEndCleanly)
{
    const massiv raw = shapes::Runs(30000, 3);
    const massiv smallest = lzss::CompressSmallest(raw);
    const massiv standard = codectest::Pack(raw).block;
    std::atomic<int> faults{0};
    for (int round = 0; round < 40; ++round) {
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t)
            workers.emplace_back([&, t] {
                if (t % 2 == 0 && lzss::CompressSmallest(raw) != smallest)
                    faults.fetch_add(1);
                if (Unpack(standard) != raw)
                    faults.fetch_add(1);
            });
        for (std::thread& w : workers)
            w.join();
    }
    EXPECT_EQ(faults.load(), 0);
}

// Two leases alive at once never hold the same State; one handed back is
// lent again rather than a new one made.
TEST(CodecThreads, LeasesAliveTogetherHoldDifferentStatesAndAReturnedOneIsLentAgain)
{
    std::vector<std::unique_ptr<lzss::StateLease>> held;
    std::set<const lzss::State*> states;
    for (int i = 0; i < 20; ++i) {   // more than are ever kept idle
        held.push_back(std::make_unique<lzss::StateLease>());
        states.insert(&**held.back());
    }
    EXPECT_EQ(states.size(), held.size());
    const lzss::State* const returned = &**held.front();
    held.erase(held.begin());
    const lzss::StateLease again;
    EXPECT_EQ(&*again, returned);
}

#if defined(__GLIBC__)
// Heap bytes in use, all of the allocator's arenas and mapped chunks.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The tables a thread used outlive it only to serve the next call: each
// worker below needs about three megabytes of tables and buffers, and
// sixteen threads one after another, each ending before the next begins,
// must reuse the same ones, not leave over forty megabytes behind.
TEST(CodecThreads, ThreadsOneAfterAnotherReuseOneSetOfTables)
{
    const massiv raw = shapes::CodeLike(65535, 6);
    const auto packAndUnpack = [&raw] {
        const codectest::Packed p = codectest::Pack(raw);
        EXPECT_EQ(Unpack(p.block), raw);
        EXPECT_EQ(Unpack(lzss::CompressSmallest(raw)), raw);
    };
    std::thread(packAndUnpack).join();   // the allocator's own first-use costs
    const std::size_t before = HeapInUse();
    for (int i = 0; i < 16; ++i)
        std::thread(packAndUnpack).join();
    const std::size_t after = HeapInUse();
    EXPECT_LT(after, before + (1u << 20)) << "heap grew by " << (after - before) << " bytes";
}
#endif

} // namespace
