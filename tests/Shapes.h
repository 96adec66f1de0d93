// Shapes.h -- deterministic generators for the kinds of data users pack:
// game text, tile graphics, tilemaps, runs, random bytes.  Shared by the
// tests and the benchmarks so that both look at the same inputs.

#ifndef TAVOLSK_SHAPES_H
#define TAVOLSK_SHAPES_H

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace shapes {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Random(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

inline Bytes Repeated(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

// Runs of random length (1..40) of random bytes.
inline Bytes Runs(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        const std::uint8_t value = static_cast<std::uint8_t>(rng());
        for (std::size_t run = 1 + rng() % 40; run > 0 && out.size() < n; --run)
            out.push_back(value);
    }
    return out;
}

// A random pattern of the given period, repeated.
inline Bytes Periodic(std::size_t n, std::size_t period, std::uint32_t seed)
{
    const Bytes pattern = Random(period, seed);
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = pattern[i % period];
    return out;
}

// Random bytes in which every byte repeats the one `distance` back after the
// first `distance` bytes: tests the edge of the 4095-byte window.
inline Bytes EchoAt(std::size_t n, std::size_t distance, std::uint32_t seed)
{
    Bytes out = Random(n, seed);
    for (std::size_t i = distance; i < n; ++i)
        out[i] = out[i - distance];
    return out;
}

// Words drawn from a small vocabulary, in the given encoding's bytes.
inline Bytes Text(std::size_t n, bool cp1251, std::uint32_t seed)
{
    // "Меч", "щит", "золото", "дракон", "замок", "вы нашли", "герой" and
    // some English, in UTF-8 source form; cp1251 maps А..я to C0..FF.
    static const char* const words[] = {
        "меч", "щит", "золото", "дракон", "замок", "вы нашли", "герой",
        "сундук", "ключ", "дверь", "the", "sword", "HP", "MP", "Ёлка",
    };
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        const std::string word = words[rng() % (sizeof words / sizeof *words)];
        Bytes encoded;
        for (std::size_t i = 0; i < word.size(); ++i) {
            const unsigned char c = word[i];
            if (!cp1251 || c < 0x80) {
                encoded.push_back(c);
                continue;
            }
            // Two-byte UTF-8 Cyrillic: U+0400..U+045F.
            const unsigned code = (c & 0x1F) << 6 | (word[++i] & 0x3F);
            if (code == 0x401)
                encoded.push_back(0xA8);            // Ё
            else if (code == 0x451)
                encoded.push_back(0xB8);            // ё
            else
                encoded.push_back(static_cast<std::uint8_t>(code - 0x410 + 0xC0));
        }
        encoded.push_back(rng() % 6 == 0 ? '\n' : ' ');
        for (std::uint8_t b : encoded)
            if (out.size() < n)
                out.push_back(b);
    }
    return out;
}

// 8x8 tiles at 4 bits per pixel (32 bytes a tile): a few colours, mostly
// smooth rows, some tiles repeated exactly.
inline Bytes Tiles4bpp(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<Bytes> drawn;
    Bytes out;
    while (out.size() < n) {
        Bytes tile;
        if (!drawn.empty() && rng() % 3 == 0) {
            tile = drawn[rng() % drawn.size()];
        } else {
            std::uint8_t colour = rng() % 16;
            for (int i = 0; i < 32; ++i) {
                if (rng() % 5 == 0)
                    colour = rng() % 16;
                const std::uint8_t other = rng() % 4 == 0 ? rng() % 16 : colour;
                tile.push_back(static_cast<std::uint8_t>(colour << 4 | other));
            }
            drawn.push_back(tile);
        }
        for (std::uint8_t b : tile)
            if (out.size() < n)
                out.push_back(b);
    }
    return out;
}

// 16-bit big-endian tilemap entries: tile number, palette and flip bits,
// laid out in rows of 32 with runs of consecutive tiles.
inline Bytes Tilemap16(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out;
    std::uint16_t tile = 0;
    while (out.size() < n) {
        if (rng() % 8 == 0)
            tile = static_cast<std::uint16_t>(rng() % 0x400);
        else if (rng() % 3 != 0)
            ++tile;
        const std::uint16_t entry =
            static_cast<std::uint16_t>((tile & 0x3FF) | (rng() % 16 == 0 ? 0x800 : 0) | 0x2000);
        out.push_back(entry >> 8);
        if (out.size() < n)
            out.push_back(entry & 0xFF);
    }
    return out;
}

// Something like machine code: opcodes from a small set, random operands,
// recurring short sequences.
inline Bytes CodeLike(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    static const std::uint8_t ops[] = {0x4E, 0x75, 0x20, 0x3C, 0x61, 0x00, 0x30, 0x39, 0x4A, 0x67, 0x66, 0x60};
    Bytes out;
    while (out.size() < n) {
        out.push_back(ops[rng() % sizeof ops]);
        if (rng() % 2)
            out.push_back(static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 0));
    }
    out.resize(n);
    return out;
}

// Long equal runs with random stretches between them: full chains whose
// nodes expire while the chain is still long.
inline Bytes RunsAndNoise(std::size_t n, std::uint32_t seed)
{
    Bytes out = Random(n, seed);
    for (std::size_t i = 0; i < n; ++i)
        if (i / 3000 % 2 == 0)
            out[i] = 0x5A;
    return out;
}

// Every shape above under one name each, for tests that run over them all.
struct Named {
    const char* name;
    std::function<Bytes(std::size_t n, std::uint32_t seed)> make;
};

inline const std::vector<Named>& All()
{
    static const std::vector<Named> all = {
        {"Random", [](std::size_t n, std::uint32_t s) { return Random(n, s); }},
        {"OneByte", [](std::size_t n, std::uint32_t s) { return Repeated(n, static_cast<std::uint8_t>(s)); }},
        {"Runs", Runs},
        {"Period2", [](std::size_t n, std::uint32_t s) { return Periodic(n, 2, s); }},
        {"Period3", [](std::size_t n, std::uint32_t s) { return Periodic(n, 3, s); }},
        {"Period17", [](std::size_t n, std::uint32_t s) { return Periodic(n, 17, s); }},
        {"Period1000", [](std::size_t n, std::uint32_t s) { return Periodic(n, 1000, s); }},
        {"Period4095", [](std::size_t n, std::uint32_t s) { return Periodic(n, 4095, s); }},
        {"Period4097", [](std::size_t n, std::uint32_t s) { return Periodic(n, 4097, s); }},
        {"Echo4094", [](std::size_t n, std::uint32_t s) { return EchoAt(n, 4094, s); }},
        {"Echo4095", [](std::size_t n, std::uint32_t s) { return EchoAt(n, 4095, s); }},
        {"Echo4096", [](std::size_t n, std::uint32_t s) { return EchoAt(n, 4096, s); }},
        {"TextCp1251", [](std::size_t n, std::uint32_t s) { return Text(n, true, s); }},
        {"TextUtf8", [](std::size_t n, std::uint32_t s) { return Text(n, false, s); }},
        {"Tiles4bpp", Tiles4bpp},
        {"Tilemap16", Tilemap16},
        {"CodeLike", CodeLike},
        {"RunsAndNoise", RunsAndNoise},
    };
    return all;
}

} // namespace shapes

#endif
