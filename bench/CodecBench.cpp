// CodecBench.cpp -- how fast the codec packs and unpacks, against the
// classic binary-tree LZSS (ClassicLZSS.h) and a memcpy of the same size,
// all in one run so that the figures compare on a shared machine.
//
// Every input is 64 KiB (the 65535 bytes a block holds) of one of the shapes
// users pack, generated here from fixed seeds, or of a real text, source
// file or font read from the system (RealInputs.h; left out, with a word,
// if absent).  Throughput is counted in uncompressed bytes for both
// directions.  Both decoders decode the same
// body, the one our encoder writes.  After the usual table a summary prints
// each pair side by side with our speed as a multiple of the classic one's,
// using the medians when the run has repetitions, and the block lengths of
// both encoders.  It reads CPU time, as the throughput column does: on a
// shared machine wall time also counts the time other processes held the
// core.

#include "BlockOperations.h"
#include "ClassicLZSS.h"
#include "CodecHelpers.h"
#include "Files.h"
#include "LZSS.h"
#include "RealInputs.h"
#include "Shapes.h"
#include "SummaryRuns.h"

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
    std::function<shapes::Bytes(std::size_t n)> make;   // empty: the input is not on this system
    const char* from = nullptr;                          // where a real input is read
};

const Shape kShapes[] = {
    {"Text1251", [](std::size_t n) { return shapes::Text(n, true, 1); }},
    {"Tiles4bpp", [](std::size_t n) { return shapes::Tiles4bpp(n, 2); }},
    {"Tilemap16", [](std::size_t n) { return shapes::Tilemap16(n, 3); }},
    {"Random", [](std::size_t n) { return shapes::Random(n, 4); }},
    {"Runs", [](std::size_t n) { return shapes::Runs(n, 5); }},
    {"OneByte", [](std::size_t n) { return shapes::Repeated(n, 0xAA); }},
    {"CodeLike", [](std::size_t n) { return shapes::CodeLike(n, 6); }},
    {"RealCp1251", realinputs::Cp1251Text, "/usr/share/locale/ru/LC_MESSAGES/coreutils.mo"},
    {"RealEnglish", realinputs::EnglishText, "/usr/share/common-licenses/GPL-3 and others"},
    {"RealSource", [](std::size_t n) { return realinputs::Middle(realinputs::SourceFile(), n); },
     "/usr/include/c++/*/bits/stl_algo.h"},
    {"RealFont", [](std::size_t n) { return realinputs::Middle("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", n); },
     "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
};

using codectest::PackedBody;

// Whether our decoder gives input back from body, using all of it.
bool DecodesTo(const massiv& body, const massiv& input)
{
    const codectest::Unpacked out = codectest::Unpack(body);
    return !out.damaged && out.consumed == body.size() && out.bytes == input;
}

// Packs one shape; checks first that our decoder takes the block back.
template <class Codec>
void Compress(benchmark::State& state, const Shape* shape)
{
    massiv input = shape->make(BlockBytes);
    massiv output(lzss::PackedBound(BlockBytes));
    std::uint32_t count = 0;
    Codec codec;
    if (!DecodesTo(PackedBody<Codec>(input), input)) {
        state.SkipWithError("the block does not decode back to its input");
        return;
    }
    for (auto _ : state) {
        codec.Compress(input, output, BlockBytes, count);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * BlockBytes);
    state.counters["ratio%"] = 100.0 * count / BlockBytes;
    state.counters["bytes"] = count;
}

// Unpacks the body our encoder writes for one shape.
template <class Codec>
void Decompress(benchmark::State& state, const Shape* shape)
{
    massiv body = PackedBody<JX_LZSS>(shape->make(BlockBytes));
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

// The console table as usual, then a summary of ours against the classic.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!benchsummary::Summarised(run, "median"))
                continue;
            const std::string name = run.run_name.function_name;
            seconds_[name] = benchsummary::CpuSecondsPerCall(run);
            const auto bytes = run.counters.find("bytes");
            if (bytes != run.counters.end())
                blockBytes_[name] = bytes->second.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        std::fprintf(out, "\nsummary (median CPU time per call, MB/s of uncompressed bytes; "
                          "x = classic time / our time)\n");
        std::fprintf(out, "%-24s %9s %9s %9s %9s %7s %8s %8s\n", "benchmark", "ours us",
                     "classic us", "ours MB/s", "clas MB/s", "x", "our blk", "clas blk");
        const auto mbps = [](double s) { return BlockBytes / s / 1e6; };
        std::map<std::string, double> logSum;   // per operation: sum of log ratios
        std::map<std::string, int> pairs;
        for (const auto& [name, ours] : seconds_) {
            const std::size_t cut = name.find("/ours/");
            if (cut == std::string::npos)
                continue;
            const std::string op = name.substr(0, cut);
            const std::string shape = name.substr(cut + 6);
            const std::string classicName = op + "/classic/" + shape;
            const auto other = seconds_.find(classicName);
            if (other == seconds_.end())
                continue;
            const double ratio = other->second / ours;
            std::fprintf(out, "%-24s %9.1f %9.1f %9.0f %9.0f %6.2fx", (op + "/" + shape).c_str(),
                         ours * 1e6, other->second * 1e6, mbps(ours), mbps(other->second), ratio);
            if (blockBytes_.count(name) && blockBytes_.count(classicName))
                std::fprintf(out, " %8.0f %8.0f", blockBytes_[name], blockBytes_[classicName]);
            std::fprintf(out, "\n");
            logSum[op] += std::log(ratio);
            ++pairs[op];
        }
        for (const auto& [op, sum] : logSum)
            std::fprintf(out, "%-24s %49.2fx\n", (op + " geometric mean").c_str(),
                         std::exp(sum / pairs[op]));
        // Figures with no pair: the reference and the whole operations.
        for (const auto& [name, time] : seconds_)
            if (name.find("/ours/") == std::string::npos && name.find("/classic/") == std::string::npos)
                std::fprintf(out, "%-24s %9.1f %9s %9.0f\n", name.c_str(), time * 1e6, "", mbps(time));
    }

private:
    std::map<std::string, double> seconds_;     // benchmark name -> seconds per call
    std::map<std::string, double> blockBytes_;  // encoder benchmark name -> block length
};

// The shapes whose input this system has; a real input that is missing is
// named once and left out.
std::vector<const Shape*> PresentShapes()
{
    std::vector<const Shape*> present;
    for (const Shape& shape : kShapes) {
        if (shape.make(BlockBytes).size() == BlockBytes)
            present.push_back(&shape);
        else
            std::fprintf(stderr, "%s left out: no %zu bytes from %s\n", shape.name,
                         static_cast<std::size_t>(BlockBytes), shape.from ? shape.from : "its generator");
    }
    return present;
}

void Register()
{
    benchmark::RegisterBenchmark("Memcpy", Memcpy);
    static const std::vector<const Shape*> present = PresentShapes();
    for (const Shape* shape : present) {
        const std::string s = shape->name;
        benchmark::RegisterBenchmark(("Decompress/ours/" + s).c_str(), Decompress<JX_LZSS>, shape);
        benchmark::RegisterBenchmark(("Decompress/classic/" + s).c_str(),
                                     Decompress<classic::Codec>, shape);
    }
    for (const Shape* shape : present) {
        const std::string s = shape->name;
        benchmark::RegisterBenchmark(("Compress/ours/" + s).c_str(), Compress<JX_LZSS>, shape)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Compress/classic/" + s).c_str(),
                                     Compress<classic::Codec>, shape)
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
