// CodecBench.cpp -- how fast the codec packs and unpacks, against the
// classic binary-tree LZSS (ClassicLZSS.h) and a memcpy of the same size,
// all in one run so that the figures compare on a shared machine.
//
// Every input is 64 KiB (the 65535 bytes a block holds) of one of the shapes
// users pack, generated here from fixed seeds, or of a real text, source
// file or font read from the system (left out, with a word, if absent).  Throughput is counted in
// uncompressed bytes for both directions.  Both decoders decode the same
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
    std::function<shapes::Bytes(std::size_t n)> make;   // empty: the input is not on this system
    const char* from = nullptr;                          // where a real input is read
};

// The real inputs are read from files a Debian system with the build's
// packages has (base-files, libstdc++'s headers, fonts-dejavu-core,
// coreutils' Russian messages).  Synthetic shapes flatter the decoder:
// their matches are long and their literals come in long runs, where real
// text, code and fonts mix short matches and single literals.

shapes::Bytes ReadFile(const std::filesystem::path& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    shapes::Bytes bytes;
    std::uint8_t chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    return bytes;
}

// n bytes from the middle of a file, away from its header (a font's table
// directory, a header's licence comment); empty if the file is shorter.
shapes::Bytes Middle(const std::filesystem::path& path, std::size_t n)
{
    shapes::Bytes all = ReadFile(path);
    if (all.size() < n)
        return {};
    const std::size_t from = (all.size() - n) / 2;
    return shapes::Bytes(all.begin() + from, all.begin() + from + n);
}

// The licences Debian keeps, one after another: GPL-3 alone is 35 KB.
shapes::Bytes EnglishText(std::size_t n)
{
    shapes::Bytes out;
    for (const char* name : {"GPL-3", "GPL-2", "LGPL-2.1", "Apache-2.0"}) {
        const shapes::Bytes text = ReadFile(std::string("/usr/share/common-licenses/") + name);
        out.insert(out.end(), text.begin(), text.end());
    }
    if (out.size() < n)
        return {};
    out.resize(n);
    return out;
}

// libstdc++'s <algorithm> internals, of whichever GCC is installed.
std::filesystem::path SourceFile()
{
    std::error_code error;
    for (const auto& dir : std::filesystem::directory_iterator("/usr/include/c++", error)) {
        const auto file = dir.path() / "bits" / "stl_algo.h";
        if (std::filesystem::is_regular_file(file, error))
            return file;
    }
    return {};
}

// UTF-8 to Windows-1251, the game's encoding; what it lacks becomes '?'.
void AppendCp1251(shapes::Bytes& out, const std::uint8_t* s, std::size_t n)
{
    for (std::size_t i = 0; i < n;) {
        std::uint32_t c = s[i];
        std::size_t len = c < 0x80 ? 1 : c >> 5 == 6 ? 2 : c >> 4 == 14 ? 3 : c >> 3 == 30 ? 4 : 1;
        if (i + len > n)
            len = 1;
        if (len == 1 && c >= 0x80)
            c = 0xFFFD;   // not UTF-8: a byte that must not pass as itself
        else if (len > 1) {
            c &= 0x7F >> len;
            for (std::size_t j = 1; j < len; ++j)
                c = c << 6 | (s[i + j] & 0x3F);
        }
        i += len;
        if (c < 0x80)
            out.push_back(static_cast<std::uint8_t>(c));
        else if (c >= 0x410 && c <= 0x44F)
            out.push_back(static_cast<std::uint8_t>(c - 0x410 + 0xC0));
        else if (c == 0x401 || c == 0x451)
            out.push_back(c == 0x401 ? 0xA8 : 0xB8);
        else if (c == 0xAB || c == 0xBB || c == 0xA0)
            out.push_back(static_cast<std::uint8_t>(c));
        else if (c == 0x2013 || c == 0x2014)
            out.push_back(c == 0x2013 ? 0x96 : 0x97);
        else if (c == 0x201C || c == 0x201D || c == 0x201E)
            out.push_back(c == 0x201C ? 0x93 : c == 0x201D ? 0x94 : 0x84);
        else if (c == 0x2026 || c == 0x2116)
            out.push_back(c == 0x2026 ? 0x85 : 0xB9);
        else
            out.push_back('?');
    }
}

// Real Russian prose: the translations in coreutils' Russian message
// catalogue (a GNU .mo file: magic, count, then tables of length and
// offset), each converted to Windows-1251 and ended by a newline.
shapes::Bytes Cp1251Text(std::size_t n)
{
    const shapes::Bytes mo = ReadFile("/usr/share/locale/ru/LC_MESSAGES/coreutils.mo");
    if (mo.size() < 28)
        return {};
    const auto word = [&](std::size_t at) -> std::uint32_t {
        if (at + 4 > mo.size())
            return 0;
        return mo[at] | mo[at + 1] << 8 | mo[at + 2] << 16 | std::uint32_t(mo[at + 3]) << 24;
    };
    if (word(0) != 0x950412DE)   // little-endian catalogue, as Debian builds them
        return {};
    const std::uint32_t count = word(8);
    const std::uint32_t table = word(16);   // the translations' lengths and offsets
    shapes::Bytes out;
    for (std::uint32_t i = 1; i < count && out.size() < n; ++i) {   // entry 0 is the header
        const std::uint32_t len = word(table + 8 * i);
        const std::uint32_t at = word(table + 8 * i + 4);
        if (at > mo.size() || len > mo.size() - at)
            return {};
        AppendCp1251(out, mo.data() + at, len);
        out.push_back('\n');
    }
    if (out.size() < n)
        return {};
    out.resize(n);
    return out;
}

const Shape kShapes[] = {
    {"Text1251", [](std::size_t n) { return shapes::Text(n, true, 1); }},
    {"Tiles4bpp", [](std::size_t n) { return shapes::Tiles4bpp(n, 2); }},
    {"Tilemap16", [](std::size_t n) { return shapes::Tilemap16(n, 3); }},
    {"Random", [](std::size_t n) { return shapes::Random(n, 4); }},
    {"Runs", [](std::size_t n) { return shapes::Runs(n, 5); }},
    {"OneByte", [](std::size_t n) { return shapes::Repeated(n, 0xAA); }},
    {"CodeLike", [](std::size_t n) { return shapes::CodeLike(n, 6); }},
    {"RealCp1251", Cp1251Text, "/usr/share/locale/ru/LC_MESSAGES/coreutils.mo"},
    {"RealEnglish", EnglishText, "/usr/share/common-licenses/GPL-3 and others"},
    {"RealSource", [](std::size_t n) { return Middle(SourceFile(), n); },
     "/usr/include/c++/*/bits/stl_algo.h"},
    {"RealFont", [](std::size_t n) { return Middle("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", n); },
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
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || !(single || median))
                continue;
            const std::string name = run.run_name.function_name;
            seconds_[name] = run.cpu_accumulated_time / static_cast<double>(run.iterations);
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
