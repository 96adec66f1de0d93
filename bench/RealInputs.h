// RealInputs.h -- real texts, source and font bytes for the benchmarks,
// read from files a Debian system has; empty where a file is missing, so
// that a benchmark can name the input and leave it out.

#ifndef TAVOLSK_REAL_INPUTS_H
#define TAVOLSK_REAL_INPUTS_H

#include "Shapes.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace realinputs {

// The real inputs are read from files a Debian system with the build's
// packages has (base-files, libstdc++'s headers, fonts-dejavu-core,
// coreutils' Russian messages).  Synthetic shapes flatter the decoder:
// their matches are long and their literals come in long runs, where real
// text, code and fonts mix short matches and single literals.

inline shapes::Bytes ReadFile(const std::filesystem::path& path)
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
inline shapes::Bytes Middle(const std::filesystem::path& path, std::size_t n)
{
    shapes::Bytes all = ReadFile(path);
    if (all.size() < n)
        return {};
    const std::size_t from = (all.size() - n) / 2;
    return shapes::Bytes(all.begin() + from, all.begin() + from + n);
}

// The licences Debian keeps, one after another: GPL-3 alone is 35 KB.
inline shapes::Bytes EnglishText(std::size_t n)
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
inline std::filesystem::path SourceFile()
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
inline void AppendCp1251(shapes::Bytes& out, const std::uint8_t* s, std::size_t n)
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
inline shapes::Bytes Cp1251Text(std::size_t n)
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

} // namespace realinputs

#endif
