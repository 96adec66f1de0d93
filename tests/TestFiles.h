// TestFiles.h -- reading and writing whole files in tests, independently of
// the program's own file layer (which is what many tests check).

#ifndef TAVOLSK_TEST_FILES_H
#define TAVOLSK_TEST_FILES_H

#include "LZSS.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <fstream>
#include <iterator>
#include <random>

namespace testfiles {

// The file's bytes; empty if it cannot be read (a missing file included).
inline massiv ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return massiv(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or replaces the file; a failure fails the test.
inline void WriteBytes(const std::filesystem::path& path, const massiv& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good()) << path;
}

// A new empty folder under the system's temporary folder, its name drawn
// at random so that test processes running side by side never share one.
inline std::filesystem::path FreshFolder()
{
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        const auto dir = base / ("tavolsk-test-" + std::to_string(random()) + std::to_string(random()));
        if (std::filesystem::create_directory(dir))
            return dir;
    }
}

// Whether a name is one of the program's temporary files: "." + the name
// it will become + ".tavolsk-" + a tag.
inline bool IsTemporaryName(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    return name.size() > 1 && name[0] == '.' && name.find(".tavolsk-") != std::string::npos;
}

} // namespace testfiles

#endif
