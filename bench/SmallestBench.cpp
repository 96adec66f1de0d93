// SmallestBench.cpp -- the smallest-block parser against the classic
// binary-tree LZSS (ClassicLZSS.h), both timed in one run so that the
// figures compare on a shared machine, on every shape the tests use and
// the real inputs the codec benchmark reads, at the largest block and at
// smaller ones.  Goal: the smallest block no slower to make than the
// classic encoder's on any of them.
//
// After the usual table a summary prints each shape and size with both
// speeds (MB/s of uncompressed bytes, the fastest repetition's CPU time
// when the run has repetitions), the classic time as a multiple of ours, and the block
// lengths of the smallest parse, the standard encoder and the classic one.
// CPU time, as in the codec benchmark: wall time on a shared machine also
// counts the time other processes held the core.

#include "ClassicLZSS.h"
#include "CodecHelpers.h"
#include "LZSS.h"
#include "OptimalParse.h"
#include "RealInputs.h"
#include "Shapes.h"
#include "SummaryRuns.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// The largest block, a tile sheet or script, a short message.
constexpr std::uint32_t Sizes[] = {lzss::MaxRawSize, 4096, 256};

struct Input {
    std::string name;                                  // shape/size
    massiv bytes;
};

// Every shape of shapes::All() and every real input the system has, at
// every size; a real input too short for a size is named and left out.
std::vector<Input> Inputs()
{
    std::vector<Input> inputs;
    const struct {
        const char* name;
        std::function<shapes::Bytes(std::size_t)> make;
    } real[] = {
        {"RealCp1251", realinputs::Cp1251Text},
        {"RealEnglish", realinputs::EnglishText},
        {"RealSource", [](std::size_t n) { return realinputs::Middle(realinputs::SourceFile(), n); }},
        {"RealFont",
         [](std::size_t n) { return realinputs::Middle("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", n); }},
    };
    for (std::uint32_t size : Sizes) {
        for (const shapes::Named& shape : shapes::All())
            inputs.push_back({std::string(shape.name) + "/" + std::to_string(size), shape.make(size, 12345)});
        for (const auto& shape : real) {
            const std::string name = std::string(shape.name) + "/" + std::to_string(size);
            massiv bytes = shape.make(size);
            if (bytes.size() == size)
                inputs.push_back({name, std::move(bytes)});
            else
                std::fprintf(stderr, "%s left out: its file is missing or too short\n", name.c_str());
        }
    }
    return inputs;
}

void Smallest(benchmark::State& state, const Input* input)
{
    const massiv block = lzss::CompressSmallest(input->bytes);
    if (codectest::Unpack(codectest::Body(block)).bytes != input->bytes) {
        state.SkipWithError("the block does not decode back to its input");
        return;
    }
    for (auto _ : state) {
        const massiv made = lzss::CompressSmallest(input->bytes);
        benchmark::DoNotOptimize(made.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input->bytes.size()));
    state.counters["bytes"] = static_cast<double>(block.size());
    state.counters["standard"] = codectest::Pack(input->bytes).count;
}

void Classic(benchmark::State& state, const Input* input)
{
    massiv bytes = input->bytes;
    const std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
    massiv output(lzss::PackedBound(size));
    std::uint32_t count = 0;
    classic::Codec codec;
    for (auto _ : state) {
        codec.Compress(bytes, output, size, count);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["bytes"] = count;
}

// The console table as usual, then ours beside the classic per input.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!benchsummary::Summarised(run, "fastest"))
                continue;
            const std::string name = run.run_name.function_name;   // encoder/shape/size
            const std::size_t cut = name.find('/');
            Row& row = rows_[name.substr(cut + 1)];
            row.seconds[name.substr(0, cut)] = benchsummary::CpuSecondsPerCall(run);
            for (const char* counter : {"bytes", "standard"}) {
                const auto found = run.counters.find(counter);
                if (found != run.counters.end())
                    row.bytes[name.substr(0, cut) + "/" + counter] = found->second.value;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::fprintf(stdout, "\nsummary (fastest repetition's CPU time per call, MB/s of uncompressed bytes; "
                             "x = classic time / smallest time)\n");
        std::fprintf(stdout, "%-22s %10s %10s %7s %9s %9s %9s\n", "input", "smallest", "classic", "x",
                     "smallest", "standard", "classic");
        for (auto& [input, row] : rows_) {
            const std::size_t size = std::stoul(input.substr(input.rfind('/') + 1));
            const auto mbps = [&](const char* encoder) {
                const auto t = row.seconds.find(encoder);
                return t == row.seconds.end() ? 0.0 : size / t->second / 1e6;
            };
            const double ratio = mbps("Classic") > 0 ? mbps("Smallest") / mbps("Classic") : 0.0;
            std::fprintf(stdout, "%-22s %10.1f %10.1f %6.2fx %9.0f %9.0f %9.0f\n", input.c_str(),
                         mbps("Smallest"), mbps("Classic"), ratio, row.bytes["Smallest/bytes"],
                         row.bytes["Smallest/standard"], row.bytes["Classic/bytes"]);
        }
    }

private:
    struct Row {
        std::map<std::string, double> seconds;   // encoder -> seconds per call
        std::map<std::string, double> bytes;     // encoder/counter -> block length
    };
    std::map<std::string, Row> rows_;            // shape/size -> figures
};

// The fastest of the repetitions: on a shared machine a repetition is only
// ever slowed down by others, never sped up, so the least time is the one
// nearest the code's own, and two encoders compare best there.
double Fastest(const std::vector<double>& times)
{
    return *std::min_element(times.begin(), times.end());
}

void Register()
{
    static const std::vector<Input> inputs = Inputs();
    for (const Input& input : inputs) {
        benchmark::RegisterBenchmark(("Smallest/" + input.name).c_str(), Smallest, &input)
            ->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics("fastest", Fastest);
        benchmark::RegisterBenchmark(("Classic/" + input.name).c_str(), Classic, &input)
            ->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics("fastest", Fastest);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Register();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
