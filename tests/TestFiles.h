// TestFiles.h -- reading and writing whole files in tests, independently of
// the program's own file layer (which is what many tests check).

#ifndef TAVOLSK_TEST_FILES_H
#define TAVOLSK_TEST_FILES_H

#include "LZSS.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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

} // namespace testfiles

#endif
