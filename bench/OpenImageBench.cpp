// How long the block window takes to show an image's table: the image
// file opened, its table and the blocks it names read and unpacked
// (ops::OpenImage), and the table's rows made.  A 17 MiB image, as the
// game's are: the blocks after the pointer table, the rest other data the
// window never reads.  The goal: well under 100 ms.  And its "Распаковать
// все…", which is the command line's batch (ops::UnpackToFolder): into a
// fresh folder, and again over the files it wrote (all left alone).

#include "BlocksFixture.h"
#include "Image.h"
#include "TableView.h"
#include "Unpack.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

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
    ops::NoProgress progress;
    for (auto _ : state) {
        const ops::OpenedImage opened = ops::OpenImage(path, progress);
        if (!opened.image) {
            state.SkipWithError(opened.failure.message.c_str());
            break;
        }
        benchmark::DoNotOptimize(blocks::MakeRows(*opened.image->table));
    }
}
BENCHMARK(OpenAndShowTable)->Unit(benchmark::kMillisecond);

void UnpackAllFromTheWindow(benchmark::State& state)
{
    ops::NoProgress progress;
    const ops::OpenedImage opened = ops::OpenImage(ImageFile(), progress);
    if (!opened.image) {
        state.SkipWithError(opened.failure.message.c_str());
        return;
    }
    const auto folder = std::filesystem::temp_directory_path() / "tavolsk-unpack-all-bench";
    const bool again = state.range(0) != 0;   // over its own files: every one compared, none written
    for (auto _ : state) {
        if (!again) {
            state.PauseTiming();
            std::filesystem::remove_all(folder);
            state.ResumeTiming();
        }
        const ops::UnpackedToFolder done = ops::UnpackToFolder(*opened.image, folder.string(), ops::AllEntries(),
                                                               ops::EditedFiles::Keep, progress);
        benchmark::DoNotOptimize(done.folder.files.size());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(UnpackAllFromTheWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
