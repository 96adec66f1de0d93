// SmallestBench.cpp -- the smallest-block parser against the standard
// encoder: time per block and, as counters, the bytes it saves on each
// shape of data at the largest block size.

#include "LZSS.h"
#include "OptimalParse.h"
#include "Shapes.h"

#include <benchmark/benchmark.h>

namespace {

constexpr std::size_t BlockSize = 65535;

std::uint32_t StandardLength(massiv input)
{
    JX_LZSS codec;
    massiv block;
    std::uint32_t count = 0;
    codec.Compress(input, block, static_cast<std::uint32_t>(input.size()), count);
    return count;
}

void Smallest(benchmark::State& state)
{
    const shapes::Named& shape = shapes::All()[state.range(0)];
    const massiv input = shape.make(BlockSize, 12345);
    std::size_t packed = 0;
    for (auto _ : state) {
        const massiv block = lzss::CompressSmallest(input);
        packed = block.size();
        benchmark::DoNotOptimize(block.data());
    }
    const std::uint32_t standard = StandardLength(input);
    state.SetLabel(shape.name);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["standard"] = standard;
    state.counters["smallest"] = static_cast<double>(packed);
    state.counters["saved%"] = 100.0 * (double(standard) - double(packed)) / double(standard);
}

BENCHMARK(Smallest)->DenseRange(0, static_cast<int>(shapes::All().size()) - 1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
