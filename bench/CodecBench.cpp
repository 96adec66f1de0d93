// CodecBench.cpp -- how fast the codec packs and unpacks, against the
// straightforward baseline codec and a memcpy of the same size, all in one
// run so that the figures compare on a shared machine.
//
// Every input is 64 KiB (the 65535 bytes a block holds) of one of the shapes
// users pack, generated here from fixed seeds.  Throughput is counted in
// uncompressed bytes for both directions.  After the usual table a summary
// prints each fast/baseline pair side by side with its speed-up, using the
// medians when the run has repetitions.  It reads CPU time, as the
// throughput column does: on a shared machine wall time also counts the
// time other processes held the core.

#include "BaselineLZSS.h"
#include "BlockOperations.h"
#include "Files.h"
#include "LZSS.h"
#include "Shapes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::uint32_t BlockBytes = lzss::MaxRawSize;   // one full block

struct Shape {
    const char* name;
    std::function<shapes::Bytes(std::size_t n)> make;
};

const Shape kShapes[] = {
    {"Text1251", [](std::size_t n) { return shapes::Text(n, true, 1); }},
    {"Tiles4bpp", [](std::size_t n) { return shapes::Tiles4bpp(n, 2); }},
    {"Tilemap16", [](std::size_t n) { return shapes::Tilemap16(n, 3); }},
    {"Random", [](std::size_t n) { return shapes::Random(n, 4); }},
    {"Runs", [](std::size_t n) { return shapes::Runs(n, 5); }},
    {"OneByte", [](std::size_t n) { return shapes::Repeated(n, 0xAA); }},
    {"CodeLike", [](std::size_t n) { return shapes::CodeLike(n, 6); }},
};

template <class Codec>
massiv PackedBody(massiv input)
{
    Codec codec;
    massiv block;
    std::uint32_t count = 0;
    codec.Compress(input, block, static_cast<std::uint32_t>(input.size()), count);
    return massiv(block.begin() + 1, block.begin() + count);
}

template <class Codec>
void Compress(benchmark::State& state, const Shape* shape)
{
    massiv input = shape->make(BlockBytes);
    massiv output(lzss::PackedBound(BlockBytes));
    std::uint32_t count = 0;
    Codec codec;
    for (auto _ : state) {
        codec.Compress(input, output, BlockBytes, count);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * BlockBytes);
    state.counters["ratio%"] = 100.0 * count / BlockBytes;
}

template <class Codec>
void Decompress(benchmark::State& state, const Shape* shape)
{
    massiv body = PackedBody<Codec>(shape->make(BlockBytes));
    massiv output;
    std::uint32_t outLen = 0;
    Codec codec;
    for (auto _ : state) {
        codec.Decompress(body, output, outLen);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * BlockBytes);
}

void Memcpy(benchmark::State& state)
{
    const massiv input = shapes::Random(BlockBytes, 7);
    massiv output(BlockBytes);
    for (auto _ : state) {
        std::memcpy(output.data(), input.data(), BlockBytes);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * BlockBytes);
}

// A scratch directory with a 4 MiB image (pointer table at 0xB0000, a
// packed text block at 0xC8000 named by entry 71, random bytes elsewhere)
// and a 64 KiB file to pack.
struct Files {
    std::filesystem::path dir;
    std::string image, raw, unpacked, packed;

    Files()
    {
        dir = std::filesystem::temp_directory_path() /
              ("tavolsk-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const auto path = [&](const char* name) { return (dir / name).string(); };
        image = path("image.bin");
        raw = path("raw.bin");
        unpacked = path("unpacked.bin");
        packed = path("packed.bin");

        const massiv text = shapes::Text(BlockBytes, true, 8);
        massiv img = shapes::Random(4 << 20, 9);
        const std::uint32_t address = 0xC8000;
        for (std::int32_t n = 0; n < PointerCount; ++n) {
            std::uint8_t* entry = &img[PointerTableOffset + 4 * n];
            entry[0] = address >> 24;
            entry[1] = address >> 16 & 0xFF;
            entry[2] = address >> 8 & 0xFF;
            entry[3] = address & 0xFF;
        }
        const massiv body = PackedBody<JX_LZSS>(text);
        img[address] = lzss::MethodByte;
        std::copy(body.begin(), body.end(), img.begin() + address + 1);
        WriteWholeFile(image, img);
        WriteWholeFile(raw, text);
    }
    ~Files() { std::filesystem::remove_all(dir); }
};

Files& TheFiles()
{
    static Files files;
    return files;
}

// What the window does on "Распаковать", without the window: the image
// read whole, the block looked up and decoded, the output replaced whole
// (written beside it, flushed to disk, renamed over it).
void UnpackOperation(benchmark::State& state)
{
    Files& files = TheFiles();
    for (auto _ : state) {
        const UnpackedBlock block = UnpackBlock(ReadWholeFile(files.image, SIZE_MAX), 71);
        if (block.status != UnpackedBlock::Status::Done)
            state.SkipWithError("block 71 did not unpack");
        WriteWholeFile(files.unpacked, block.bytes);
    }
    state.SetBytesProcessed(state.iterations() * BlockBytes);
}

// The same for "Упаковать": the file read, packed, the block written.
void PackOperation(benchmark::State& state)
{
    Files& files = TheFiles();
    for (auto _ : state) {
        const PackedFile packed = PackBytes(ReadWholeFile(files.raw, SIZE_MAX));
        WriteWholeFile(files.packed, packed.block);
    }
    state.SetBytesProcessed(state.iterations() * BlockBytes);
}

// The console table as usual, then a summary of fast against baseline.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!run.error_occurred && (single || median))
                seconds_[run.run_name.function_name] =
                    run.cpu_accumulated_time / static_cast<double>(run.iterations);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        std::fprintf(out, "\nsummary (median CPU time per call, MB/s of uncompressed bytes)\n");
        std::fprintf(out, "%-28s %10s %10s %10s %10s %8s\n", "benchmark", "fast us", "base us",
                     "fast MB/s", "base MB/s", "speed-up");
        const auto mbps = [](double s) { return BlockBytes / s / 1e6; };
        std::map<std::string, double> logSum;   // per operation: sum of log speed-ups
        std::map<std::string, int> pairs;
        for (const auto& [name, fast] : seconds_) {
            const std::size_t cut = name.find("/fast/");
            if (cut == std::string::npos)
                continue;
            const std::string base = name.substr(0, cut) + "/baseline/" + name.substr(cut + 6);
            const auto other = seconds_.find(base);
            if (other == seconds_.end())
                continue;
            const double speedup = other->second / fast;
            std::fprintf(out, "%-28s %10.1f %10.1f %10.0f %10.0f %7.2fx\n",
                         (name.substr(0, cut) + "/" + name.substr(cut + 6)).c_str(), fast * 1e6,
                         other->second * 1e6, mbps(fast), mbps(other->second), speedup);
            logSum[name.substr(0, cut)] += std::log(speedup);
            ++pairs[name.substr(0, cut)];
        }
        for (const auto& [op, sum] : logSum)
            std::fprintf(out, "%-28s %54.2fx\n", (op + " geometric mean").c_str(),
                         std::exp(sum / pairs[op]));
        // Figures with no baseline beside them: the reference and the
        // whole operations.
        for (const auto& [name, time] : seconds_)
            if (name.find("/fast/") == std::string::npos && name.find("/baseline/") == std::string::npos)
                std::fprintf(out, "%-28s %10.1f %10s %10.0f\n", name.c_str(), time * 1e6, "", mbps(time));
    }

private:
    std::map<std::string, double> seconds_;   // benchmark name -> seconds per call
};

void Register()
{
    benchmark::RegisterBenchmark("Memcpy", Memcpy);
    for (const Shape& shape : kShapes) {
        const std::string s = shape.name;
        benchmark::RegisterBenchmark(("Decompress/fast/" + s).c_str(), Decompress<JX_LZSS>, &shape);
        benchmark::RegisterBenchmark(("Decompress/baseline/" + s).c_str(),
                                     Decompress<lzss_baseline::Codec>, &shape);
    }
    for (const Shape& shape : kShapes) {
        const std::string s = shape.name;
        benchmark::RegisterBenchmark(("Compress/fast/" + s).c_str(), Compress<JX_LZSS>, &shape)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Compress/baseline/" + s).c_str(),
                                     Compress<lzss_baseline::Codec>, &shape)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("UnpackOperation/4MiBImage", UnpackOperation)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PackOperation/64KiBFile", PackOperation)
        ->Unit(benchmark::kMicrosecond);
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
