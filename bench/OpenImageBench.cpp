// How long the block window takes to show an image's table: the image
// file opened, its table and the blocks it names read and unpacked
// (blocks::OpenImage), and the table's rows made.  A 17 MiB image, as the
// game's are: the blocks after the pointer table, the rest other data the
// window never reads.  The goal: well under 100 ms.

#include "BlockJobs.h"
#include "BlocksFixture.h"
#include "TableView.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

class NoProgress : public blocks::Progress {
public:
    bool Cancelled() const override { return false; }
    void Step(int, int) override {}
};

std::string ImageFile()
{
    static const std::string path = [] {
        massiv image = blocksfixture::GameImage();
        image.resize(17u << 20, 0x5A);
        const auto file = std::filesystem::temp_directory_path() / "tavolsk-open-image-bench.bin";
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return file.string();
    }();
    return path;
}

void OpenAndShowTable(benchmark::State& state)
{
    const std::string path = ImageFile();
    NoProgress progress;
    for (auto _ : state) {
        const blocks::OpenResult opened = blocks::OpenImage(path, progress);
        if (!opened.image) {
            state.SkipWithError(opened.error.c_str());
            break;
        }
        benchmark::DoNotOptimize(blocks::MakeRows(*opened.image->table));
    }
}
BENCHMARK(OpenAndShowTable)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
