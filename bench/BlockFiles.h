// BlockFiles.h -- the two block operations on files, without the window,
// as small as they can be: what the benchmark times as "the whole unpack"
// and "the whole pack".  They follow the program's steps (file read whole,
// pointer table, method check, the 65535 bytes after the method byte as the
// decoder's input, decode, file written whole) so that the figures include
// the file traffic a user pays for.  Benchmark code only.

#ifndef TAVOLSK_BENCH_BLOCKFILES_H
#define TAVOLSK_BENCH_BLOCKFILES_H

#include "LZSS.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

namespace blockfiles {

constexpr std::uint32_t TableOffset = 0xB0000;  // the pointer table in an image
constexpr std::uint32_t TableEntries = 429;

inline massiv ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    massiv bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

inline void WriteWhole(const std::string& path, const massiv& bytes, std::size_t count)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(count));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Unpacks block `block` of the image at imagePath into outPath; returns the
// decoded length.
template <class Codec>
std::uint32_t UnpackBlock(const std::string& imagePath, std::uint32_t block, const std::string& outPath)
{
    const massiv image = ReadWhole(imagePath);
    if (block >= TableEntries || image.size() < TableOffset + 4 * TableEntries)
        throw std::runtime_error("no such block");
    const std::uint8_t* entry = &image[TableOffset + 4 * block];
    const std::uint32_t address =
        std::uint32_t(entry[0]) << 24 | entry[1] << 16 | entry[2] << 8 | entry[3];
    if (address >= image.size() || image[address] != lzss::MethodByte)
        throw std::runtime_error("not a method-3 block");
    massiv body(0xFFFF, 0);   // what the decoder may read: at most 65535 bytes
    const std::size_t behind = std::min<std::size_t>(body.size(), image.size() - address - 1);
    std::copy_n(image.begin() + address + 1, behind, body.begin());
    Codec codec;
    massiv decoded;
    std::uint32_t outLen = 0;
    codec.Decompress(body, decoded, outLen);
    WriteWhole(outPath, decoded, outLen);
    return outLen;
}

// Packs the whole file at inPath into one block at outPath; returns its length.
template <class Codec>
std::uint32_t PackFile(const std::string& inPath, const std::string& outPath)
{
    massiv input = ReadWhole(inPath);
    massiv output(lzss::PackedBound(static_cast<std::uint32_t>(input.size())));
    std::uint32_t outCount = 0;
    Codec codec;
    if (codec.Compress(input, output, static_cast<std::uint32_t>(input.size()), outCount) != 0)
        throw std::runtime_error("input refused");
    WriteWhole(outPath, output, outCount);
    return outCount;
}

} // namespace blockfiles

#endif
