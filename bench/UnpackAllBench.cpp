// How long `tavolsk-cli unpack IMAGE all -o DIR` takes on an image of 429
// blocks of text (2 to 8 KiB each, about 2 MiB in all), the real program
// started each time, into a folder emptied before each run so that every
// file is written: the goal is under 0.3 s.  And the file layer's part
// alone, the same 429 files written one by one (WriteWholeFile, a flush
// and a folder flush each) and as one batch (FileBatch, one flush), which
// is where the time goes.
//
// The files go to a folder beside the working folder, on its disk: a
// temporary folder may be in memory (tmpfs), where a flush costs nothing
// and the figures would say nothing.

#include "BlockOperations.h"
#include "Files.h"
#include "ImageFixture.h"
#include "RunProgram.h"
#include "Shapes.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int Blocks = 429;

massiv BlockContents(int n) { return shapes::Text(2048 + (n * 1361) % 6144, true, static_cast<std::uint32_t>(n)); }

// A folder of the benchmark's own, on the disk the working folder is on.
const fs::path& Folder()
{
    static const fs::path folder = [] {
        const fs::path made = fs::absolute("tavolsk-unpack-all-bench");
        fs::remove_all(made);
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

// An image whose 429 entries each name a block of their own.
const std::string& ImagePath()
{
    static const std::string path = [] {
        fixture::Image image(PointerTableEnd);
        for (int n = 0; n < Blocks; ++n) {
            const std::uint32_t at = static_cast<std::uint32_t>(image.bytes.size());
            image.SetEntry(n, at);
            image.Put(at, fixture::PackedBlock(BlockContents(n)));
        }
        const fs::path file = Folder() / "game.bin";
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
        return file.string();
    }();
    return path;
}

void EmptyFolder(const fs::path& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
}

void UnpackAllCommand(benchmark::State& state)
{
    const std::string image = ImagePath();
    const fs::path out = Folder() / "blocks";
    for (auto _ : state) {
        state.PauseTiming();
        EmptyFolder(out);
        state.ResumeTiming();
        const testfiles::ProgramRun run =
            testfiles::RunProgram(TAVOLSK_CLI_PATH, {"unpack", image, "all", "-o", out.string()}, Folder());
        if (run.status != 0) {
            state.SkipWithError(run.err.c_str());
            break;
        }
    }
}
BENCHMARK(UnpackAllCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

std::vector<massiv> AllContents()
{
    std::vector<massiv> contents;
    for (int n = 0; n < Blocks; ++n)
        contents.push_back(BlockContents(n));
    return contents;
}

std::string FileName(const fs::path& dir, int n) { return (dir / (std::to_string(n) + ".bin")).string(); }

void FilesOneByOne(benchmark::State& state)
{
    const std::vector<massiv> contents = AllContents();
    const fs::path out = Folder() / "one-by-one";
    for (auto _ : state) {
        state.PauseTiming();
        EmptyFolder(out);
        state.ResumeTiming();
        for (int n = 0; n < Blocks; ++n)
            WriteWholeFile(FileName(out, n), contents[n]);
    }
}
BENCHMARK(FilesOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void FilesAsOneBatch(benchmark::State& state)
{
    const std::vector<massiv> contents = AllContents();
    const fs::path out = Folder() / "batch";
    for (auto _ : state) {
        state.PauseTiming();
        EmptyFolder(out);
        state.ResumeTiming();
        FileBatch batch;
        for (int n = 0; n < Blocks; ++n)
            batch.Add(FileName(out, n), contents[n]);
        for (const BatchResult& result : batch.Commit())
            if (!result.written) {
                state.SkipWithError(result.error.c_str());
                return;
            }
    }
}
BENCHMARK(FilesAsOneBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(Folder(), ignored);
    return 0;
}
