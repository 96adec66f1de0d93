// How long a patch of a 17 MiB image takes to make and to apply, and how
// large it comes out: the image laid out as the game's are (the blocks
// after the pointer table, the rest other data), three blocks rewritten in
// place and one moved to the image's end, its old room filled -- what a
// translator's release holds.  The goal: well under a second to make, and
// a patch not much larger than the new blocks' bytes ("new_bytes").

#include "BlocksFixture.h"

#include "Patch.h"
#include "PutBack.h"

#include <benchmark/benchmark.h>

namespace {

massiv Edited(std::int32_t n, std::size_t grow)
{
    massiv bytes = blocksfixture::Contents(n);
    bytes.resize(bytes.size() - 40);
    bytes[10] = 'X';
    const massiv more = shapes::Random(grow, static_cast<std::uint32_t>(n));
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

struct Release {
    massiv source;
    massiv target;        // three blocks in place, one appended
    massiv inPlaceOnly;   // the three in place: what IPS can reach
    std::size_t newBytes = 0;
};

const Release& TheRelease()
{
    static const Release release = [] {
        Release r;
        r.source = blocksfixture::GameImage();
        r.source.resize(17u << 20, 0x5A);
        PutBackWay own;
        PutBackWay append;
        append.placement = Placement::Append;
        const std::vector<PutBackChoice> inPlace = {
            {7, own, Edited(7, 0)}, {150, own, Edited(150, 0)}, {400, own, Edited(400, 0)}};
        r.inPlaceOnly = BuildPutBack(r.source, inPlace).after;
        std::vector<PutBackChoice> all = inPlace;
        all.push_back({20, append, Edited(20, 800)});
        const BuiltPutBack built = BuildPutBack(r.source, all);
        r.target = built.after;
        for (const PutBack& put : built.puts)
            r.newBytes += put.plan.length;
        return r;
    }();
    return release;
}

void MakeBps(benchmark::State& state)
{
    const Release& r = TheRelease();
    std::size_t size = 0;
    for (auto _ : state) {
        const massiv patch = patch::MakeBps(r.source, r.target);
        size = patch.size();
        benchmark::DoNotOptimize(patch.data());
    }
    state.counters["patch_bytes"] = static_cast<double>(size);
    state.counters["new_bytes"] = static_cast<double>(r.newBytes);
}
BENCHMARK(MakeBps)->Unit(benchmark::kMillisecond);

void ApplyBps(benchmark::State& state)
{
    const Release& r = TheRelease();
    const massiv patch = patch::MakeBps(r.source, r.target);
    for (auto _ : state) {
        const patch::Applied applied = patch::ApplyBps(patch, r.source, std::uint64_t(1) << 32);
        if (applied.status != patch::Applied::Status::Done) {
            state.SkipWithError("the patch did not apply");
            break;
        }
        benchmark::DoNotOptimize(applied.target.data());
    }
}
BENCHMARK(ApplyBps)->Unit(benchmark::kMillisecond);

void MakeIps(benchmark::State& state)
{
    const Release& r = TheRelease();
    std::size_t size = 0;
    for (auto _ : state) {
        const patch::IpsMade made = patch::MakeIps(r.source, r.inPlaceOnly);
        size = made.patch.size();
        benchmark::DoNotOptimize(made.patch.data());
    }
    state.counters["patch_bytes"] = static_cast<double>(size);
}
BENCHMARK(MakeIps)->Unit(benchmark::kMillisecond);

// What every make and apply also pays: the checksums of a 17 MiB image.
void Crc32(benchmark::State& state)
{
    const Release& r = TheRelease();
    for (auto _ : state)
        benchmark::DoNotOptimize(patch::Crc32(r.source));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.source.size()));
}
BENCHMARK(Crc32)->Unit(benchmark::kMillisecond);

void Sha1(benchmark::State& state)
{
    const Release& r = TheRelease();
    for (auto _ : state)
        benchmark::DoNotOptimize(patch::Sha1(r.source.data(), r.source.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.source.size()));
}
BENCHMARK(Sha1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
