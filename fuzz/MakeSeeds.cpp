// MakeSeeds.cpp -- writes the fuzzers' seed corpora, made from the codec
// itself so that no sample file from elsewhere is needed.
//
//   fuzz_seeds DIR    writes DIR/decoder, DIR/roundtrip, DIR/baseline,
//                     DIR/unpack and DIR/strtoint, one small file a seed
//
// The seeds are the shapes each target's code branches on: well-formed
// blocks, blocks cut short, size 0, a match into unwritten ring cells; for
// the encoders the match finder's caps and window edge (a chain past 257
// nodes, sources 4095 and 4096 back, short periods); for images every
// status the unpack operation can reach; for numbers every spelling the
// conversion knows and a few it refuses.

#include "BlockOperations.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& dir, const std::string& name, const massiv& bytes)
{
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write seed " + (dir / name).string());
}

massiv Bytes(const std::string& text) { return massiv(text.begin(), text.end()); }

// A deterministic, badly compressible filler.
massiv Noise(std::size_t n, std::uint32_t state)
{
    massiv out(n);
    for (auto& b : out) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return out;
}

// A whole packed block (method byte first) of data.
massiv Block(const massiv& data)
{
    massiv input = data;
    massiv block;
    std::uint32_t count = 0;
    JX_LZSS codec;
    if (codec.Compress(input, block, static_cast<std::uint32_t>(input.size()), count) != 0)
        throw std::runtime_error("seed data refused by Compress");
    block.resize(count);
    return block;
}

massiv Body(const massiv& data)
{
    const massiv block = Block(data);
    return massiv(block.begin() + 1, block.end());
}

// An unpack fuzz input: number, image length, entry, bytes at the entry.
massiv Image(std::int16_t number, std::uint32_t length, std::uint32_t address, const massiv& at)
{
    const auto n = static_cast<std::uint16_t>(number);
    massiv out{static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n),
               static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
               static_cast<std::uint8_t>(length),
               static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
               static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    out.insert(out.end(), at.begin(), at.end());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const massiv abcd = Bytes("ABCDABCDABCDABCDABCDABCDABCDABCD");
    const massiv spain = Bytes("The rain in Spain stays mainly in the plain.");
    const massiv text = Bytes(std::string(40, ' ') + "Жили-были дед да баба, и была у них курочка Ряба.");

    const fs::path decoder = root / "decoder";
    Write(decoder, "example", Body(abcd));
    Write(decoder, "size0", {0x00, 0x00});
    Write(decoder, "spain", Body(spain));
    Write(decoder, "noise", Body(Noise(700, 1)));
    Write(decoder, "run", Body(massiv(5000, 0x41)));
    massiv cut = Body(spain);
    cut.resize(cut.size() / 2);
    Write(decoder, "cut", cut);
    Write(decoder, "blanks", {0x00, 0x10, 0x00, 0x00, 0xFD});   // match from unwritten cells

    const fs::path roundtrip = root / "roundtrip";
    Write(roundtrip, "abcd", abcd);
    Write(roundtrip, "abcabx", Bytes("ABCABXABCABXABCABXABCABXABCABXAB"));
    Write(roundtrip, "spain", spain);
    Write(roundtrip, "text", text);
    Write(roundtrip, "equal200", massiv(200, 0x55));
    Write(roundtrip, "short31", massiv(31, 0x00));
    Write(roundtrip, "noise", Noise(3000, 2));
    massiv echo = Noise(4200, 3);
    std::copy(echo.begin(), echo.begin() + 100, echo.begin() + 4095);
    Write(roundtrip, "echo4095", echo);

    // The encoders against the baseline: the round-trip seeds and what the
    // match finder's rules branch on.
    const fs::path baseline = root / "baseline";
    Write(baseline, "abcd", abcd);
    Write(baseline, "spain", spain);
    Write(baseline, "text", text);
    Write(baseline, "short31", massiv(31, 0x00));
    Write(baseline, "noise", Noise(3000, 4));
    Write(baseline, "echo4095", echo);
    massiv echo4096 = Noise(4300, 5);
    std::copy(echo4096.begin(), echo4096.begin() + 100, echo4096.begin() + 4096);
    Write(baseline, "echo4096", echo4096);
    Write(baseline, "equal1000", massiv(1000, 0x20));   // one chain past 257 nodes
    massiv period3;
    for (int i = 0; i < 2000; ++i)
        period3.push_back(static_cast<std::uint8_t>("abc"[i % 3]));
    Write(baseline, "period3", period3);
    massiv runs;                        // runs of one byte, each a little longer
    for (std::uint8_t value = 1; runs.size() < 6000; ++value)
        runs.insert(runs.end(), 3u + value % 40u, value);
    Write(baseline, "runs", runs);

    const fs::path unpack = root / "unpack";
    const std::uint32_t after = PointerTableEnd;     // first byte after the table
    Write(unpack, "done71", Image(71, after + 64, after, Block(abcd)));
    Write(unpack, "done0", Image(0, after + 200, after + 10, Block(spain)));
    Write(unpack, "empty", Image(71, 0, 0, {}));
    Write(unpack, "tiny", Image(71, 5, 0, {3, 0, 0}));
    Write(unpack, "insidetable", Image(428, PointerTableOffset + 1000, after, {}));
    Write(unpack, "beyond", Image(71, after + 10, 0x7FFFFFFF, Block(abcd)));
    Write(unpack, "othermethod", Image(71, after + 64, after, {2, 0, 32, 0xFF}));
    Write(unpack, "negative", Image(-1, after + 64, after, Block(abcd)));
    Write(unpack, "toolarge", Image(429, after + 64, after, Block(abcd)));
    massiv half = Block(spain);
    Write(unpack, "runsoff", Image(5, after + static_cast<std::uint32_t>(half.size()) / 2, after, half));
    Write(unpack, "intable", Image(3, after, PointerTableOffset + 8, Block(abcd)));

    const fs::path strtoint = root / "strtoint";
    const char* const numbers[] = {"71", "428", "  -12", "+7", "$1F", "-$10", "0x7FFFFFFF",
                                   "0XaBc", "-2147483648", "2147483648", "", "71 ", "7a", "-"};
    int index = 0;                      // names the number seeds
    for (const char* number : numbers)
        Write(strtoint, "n" + std::to_string(index++), Bytes(number));
    return 0;
}
