// tavolsk-cli end to end: the built executable run on an image made here
// with the codec -- good blocks, one of another method, one entry past the
// end of the file, one block cut short by the end of the file.

#include "CodecHelpers.h"
#include "Conversions.h"
#include "ImageFixture.h"
#include "LZSS.h"
#include "OptimalParse.h"
#include "RunProgram.h"
#include "Plural.h"
#include "Shapes.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t TableAt = 0xB0000;
constexpr int Entries = 429;
constexpr int OtherMethodEntry = 5;
constexpr int BeyondEntry = 6;
constexpr int DamagedEntry = 428;

massiv Decode(const massiv& block)
{
    JX_LZSS codec;
    massiv body = codectest::Body(block);
    massiv out;
    std::uint32_t len = 0;
    codec.Decompress(body, out, len);
    return out;
}

// What a run of the executable gave.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class Cli : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("tavolsk-cli-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        MakeImage();
    }
    void TearDown() override { fs::remove_all(dir); }

    // Block k holds contents[k]; each is its own small text-like data.
    void MakeImage()
    {
        image.assign(TableAt + 4 * Entries, 0);
        auto point = [&](int entry, std::uint32_t address) {
            for (int i = 0; i < 4; ++i)
                image[TableAt + 4 * entry + i] = static_cast<std::uint8_t>(address >> (24 - 8 * i));
        };
        contents.assign(Entries, {});
        for (int k = 0; k < Entries; ++k) {
            if (k == OtherMethodEntry || k == BeyondEntry || k == DamagedEntry)
                continue;
            contents[k] = shapes::Text(40 + k % 60, true, static_cast<std::uint32_t>(k));
            point(k, static_cast<std::uint32_t>(image.size()));
            const massiv block = fixture::PackedBlock(contents[k]);
            image.insert(image.end(), block.begin(), block.end());
        }
        point(OtherMethodEntry, static_cast<std::uint32_t>(image.size()));
        image.insert(image.end(), {7, 0, 40, 0xFF});
        point(BeyondEntry, 0x7FFFFFF0);
        // Random data packs to more than 65535 bytes after the method byte;
        // the image ends 70000 bytes in, so the body really runs out (no
        // zero filling reaches the decoder beyond 65535 bytes).
        const massiv big = fixture::PackedBlock(shapes::Random(65535, 9));
        ASSERT_GT(big.size(), 70001u);
        point(DamagedEntry, static_cast<std::uint32_t>(image.size()));
        image.insert(image.end(), big.begin(), big.begin() + 70001);
        imagePath = dir / "game.bin";
        testfiles::WriteBytes(imagePath, image);
    }

    // Runs tavolsk-cli with these arguments, capturing both streams.
    Outcome Execute(std::vector<std::string> args)
    {
        const testfiles::ProgramRun run = testfiles::RunProgram(TAVOLSK_CLI_PATH, std::move(args), dir);
        return {run.status, run.out, run.err};
    }

    std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
            lines.push_back(text.substr(from, nl - from));
        return lines;
    }

    // A path as the command line takes it: UTF-8, with forward slashes
    // (which Windows takes too, and JSON needs not escape).
    std::string P(const fs::path& p) { return p.generic_u8string(); }

    fs::path dir;
    fs::path imagePath;
    massiv image;
    std::vector<massiv> contents;
};

TEST_F(Cli, ListShowsEveryEntryWithItsStatusAsJson)
{
    const Outcome run = Execute({"list", P(imagePath), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Entries));

    // Block 0 sits right after the table: its addresses and lengths are known.
    const std::size_t packed0 = fixture::PackedBlock(contents[0]).size();
    char end0[16];
    std::snprintf(end0, sizeof end0, "$%06X", static_cast<unsigned>(0xB06B4 + packed0 - 1));
    EXPECT_EQ(lines[0], std::string("{\"block\":0,\"status\":\"ok\",\"start\":\"$0B06B4\",\"end\":\"") + end0 +
                            "\",\"packed\":" + std::to_string(packed0) +
                            ",\"size\":40,\"shared_with\":null,\"gap\":0}");
    EXPECT_NE(lines[OtherMethodEntry].find("\"status\":\"method\""), std::string::npos);
    EXPECT_NE(lines[OtherMethodEntry].find("\"method\":7"), std::string::npos);
    EXPECT_NE(lines[BeyondEntry].find("\"status\":\"beyond\""), std::string::npos);
    EXPECT_NE(lines[DamagedEntry].find("\"status\":\"damaged\""), std::string::npos);
    EXPECT_EQ(lines[DamagedEntry].find("\"packed\""), std::string::npos);
}

TEST_F(Cli, ListAsTextNamesEachKindOfEntryInRussian)
{
    const Outcome run = Execute({"list", P(imagePath)});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Entries) + 1);   // a header line first
    EXPECT_NE(lines[1].find("в порядке"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].rfind("000", 0), 0u);
    EXPECT_NE(lines[1 + OtherMethodEntry].find("другой метод (7)"), std::string::npos);
    EXPECT_NE(lines[1 + BeyondEntry].find("за концом образа"), std::string::npos);
    EXPECT_NE(lines[1 + DamagedEntry].find("повреждён"), std::string::npos);
}

TEST_F(Cli, UnpackAllWritesTheGoodBlocksAndReportsTheBadOnes)
{
    const fs::path out = dir / "blocks";
    const Outcome run = Execute({"unpack", P(imagePath), "all", "-o", P(out)});
    EXPECT_EQ(run.status, 1);
    for (int k = 0; k < Entries; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.bin", k);
        if (contents[k].empty()) {
            EXPECT_FALSE(fs::exists(out / name)) << name;
        } else {
            ASSERT_TRUE(fs::exists(out / name)) << name;
            EXPECT_TRUE(testfiles::ReadBytes(out / name) == contents[k]) << name;
        }
    }
    EXPECT_NE(run.err.find("Блок 5 по адресу"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Блок 6 указывает"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Блок 428 по адресу"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Распаковано: 426 блоков из 429. Пропущено (другой метод сжатия): 1 блок. "
                           "Не распаковано: 2 блока (6, 428)."), std::string::npos) << run.out;
}

TEST_F(Cli, UnpackOneBlockReplacesTheOutputWholeAndRefusesABadOne)
{
    const fs::path out = dir / "071.bin";
    testfiles::WriteBytes(out, massiv(5000, 'x'));   // an older, longer file of the same name
    Outcome run = Execute({"unpack", P(imagePath), "$47", "-o", P(out)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(testfiles::ReadBytes(out) == contents[71]);

    const fs::path bad = dir / "005.bin";
    run = Execute({"unpack", P(imagePath), "5", "-o", P(bad)});
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(bad));
    EXPECT_NE(run.err.find("другим методом сжатия"), std::string::npos);

    run = Execute({"unpack", P(imagePath), "7", "-o", P(dir / "no-such-dir" / "007.bin")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no-such-dir"), std::string::npos) << run.err;
}

TEST_F(Cli, PackWritesEachInputBesideItAndGoesOnAfterAFailure)
{
    const fs::path a = dir / "a.bin", b = dir / "b.bin", small = dir / "small.bin";
    testfiles::WriteBytes(a, shapes::Tiles4bpp(3000, 1));
    testfiles::WriteBytes(b, massiv(200, 'q'));
    testfiles::WriteBytes(small, massiv(10, 'q'));
    const Outcome run = Execute({"pack", P(a), P(small), P(b)});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(testfiles::ReadBytes(dir / "a.bin.lzs") == fixture::PackedBlock(testfiles::ReadBytes(a)));
    EXPECT_TRUE(testfiles::ReadBytes(dir / "b.bin.lzs") == fixture::PackedBlock(testfiles::ReadBytes(b)));
    EXPECT_FALSE(fs::exists(dir / "small.bin.lzs"));
    EXPECT_NE(run.out.find("Коэффициент сжатия 14%"), std::string::npos) << run.out;   // 29 of 200
    EXPECT_NE(run.err.find("слишком мал"), std::string::npos) << run.err;
}

TEST_F(Cli, PackSmallestAsJsonToANamedOutput)
{
    const fs::path in = dir / "map.bin", out = dir / "map.lzs";
    const massiv input = shapes::Tilemap16(8000, 4);
    testfiles::WriteBytes(in, input);
    const Outcome run = Execute({"pack", P(in), "--smallest", "-o", P(out), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const massiv block = testfiles::ReadBytes(out);
    EXPECT_TRUE(block == lzss::CompressSmallest(input));
    EXPECT_TRUE(Decode(block) == input);
    EXPECT_LE(block.size(), fixture::PackedBlock(input).size());
    const std::uint32_t ratio = static_cast<std::uint32_t>((block.size() * 100 + 4000) / 8000);
    EXPECT_EQ(run.out, "{\"input\":\"" + P(in) + "\",\"output\":\"" + P(out) + "\",\"size\":8000,\"packed\":" +
                           std::to_string(block.size()) + ",\"ratio\":" + std::to_string(ratio) + "}\n");
}

TEST_F(Cli, FitTellsTheSpareBytesOrHowMuchTooLong)
{
    // The old contents of block 10 fit exactly; random bytes do not.
    const fs::path same = dir / "same.bin", noise = dir / "noise.bin";
    testfiles::WriteBytes(same, contents[10]);
    testfiles::WriteBytes(noise, shapes::Random(400, 2));
    const long long slot = static_cast<long long>(fixture::PackedBlock(contents[10]).size());

    Outcome run = Execute({"fit", P(imagePath), "10", P(same), "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"room\":" + std::to_string(slot) + ",\"spare\":0}"), std::string::npos) << run.out;

    run = Execute({"fit", P(imagePath), "10", P(noise)});
    EXPECT_EQ(run.status, 1);
    const long long noisy = static_cast<long long>(fixture::PackedBlock(testfiles::ReadBytes(noise)).size());
    EXPECT_NE(run.out.find(", места — " + std::to_string(slot) + ", не хватает " +
                           CountOf(noisy - slot, nouns::BytesGenitive) + "."),
              std::string::npos)
        << run.out;

    run = Execute({"fit", P(imagePath), "10", P(noise), "--smallest", "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\"spare\":-"), std::string::npos) << run.out;

    // At an address another block holds: the one line says where, why and
    // what would do, and nothing dangles on standard error.
    const std::string eleven = AddressText(PointerAt(testfiles::ReadBytes(imagePath), 11));
    run = Execute({"fit", P(imagePath), "10", P(noise), "--at", eleven});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Блок 10 не помещается по адресу " + eleven + ": новый блок — " + CountOf(noisy, nouns::Bytes) +
                           ", он задел бы блок 11. Поместится, если указать --append: в конце образа.\n");
    EXPECT_EQ(run.err, "");

    run = Execute({"fit", P(imagePath), "428", P(same)});   // no answer: 2, as grep and diff say
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("повреждён"), std::string::npos) << run.err;
}

TEST_F(Cli, UsageErrorsExitWithTwoAndDoNothing)
{
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"unzip", P(imagePath)},
        {"unpack", P(imagePath), "all"},                         // all needs -o DIR
        {"unpack", P(imagePath), "7x", "-o", P(dir / "x")},      // not a number
        {"unpack", P(imagePath), "429", "-o", P(dir / "x")},     // out of range
        {"pack", P(imagePath), P(imagePath), "-o", P(dir / "x")},
        {"list", P(imagePath), "--smallest"},
        {"fit", P(imagePath), "3"},
        {"pack", "-o"},
    };
    for (auto args : wrong) {
        Outcome run = Execute(args);
        EXPECT_EQ(run.status, 2) << (args.empty() ? "" : args[0]) << ": " << run.err;
        EXPECT_NE(run.err.find("--help"), std::string::npos);
        EXPECT_EQ(run.out, "");
        // With --json the same refusal is one object on standard output too,
        // its message the text standard error gives.
        const std::string text = run.err.substr(run.err.find(": ") + 2, run.err.find('\n') - run.err.find(": ") - 2);
        args.push_back("--json");
        run = Execute(args);
        EXPECT_EQ(run.status, 2) << run.err;
        if (args.size() > 2 && args[1] != "-o")
            EXPECT_EQ(run.out, "{\"status\":\"error\",\"reason\":\"usage\",\"message\":\"" + text + "\"}\n");
        else
            EXPECT_EQ(run.out.rfind("{\"status\":\"error\",\"reason\":\"usage\",\"message\":\"", 0), 0u) << run.out;
    }
    EXPECT_FALSE(fs::exists(dir / "x"));
}

// A wrong number says what it is and what is allowed: a negative or too
// large one is out of range, not "not a number", and "-1" is not taken for
// an option.
TEST_F(Cli, AWrongNumberSaysWhyAndWhatIsAllowed)
{
    const std::string range = "; допустимо: от 0 до 428 (можно $47 или 0x47)";
    const struct {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"unpack", P(imagePath), "7x"}, "номер блока: «7x» — не число" + range},
        {{"unpack", P(imagePath), "-1"}, "номер блока: -1 — вне допустимых пределов" + range},
        {{"unpack", P(imagePath), "429"}, "номер блока: 429 — вне допустимых пределов" + range},
        {{"unpack", P(imagePath), "99999999999"}, "номер блока: 99999999999 — вне допустимых пределов" + range},
        {{"unpack", P(imagePath), ""}, "номер блока: ничего не указано" + range},
        {{"replace", P(imagePath), "10", P(imagePath), "--at", "x1"},
         "адрес: «x1» — не число; допустимо: от 0 до $FFFFFFFF (можно $0D0000 или 0xD0000)"},
        {{"list"}, "для команды list укажите ОБРАЗ"},
        {{"list", P(imagePath), "extra"}, "лишний аргумент «extra»"},   // one too many is not one too few
    };
    for (const auto& c : cases) {
        const Outcome run = Execute(c.args);
        EXPECT_EQ(run.status, 2) << c.expected;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "tavolsk-cli: " + c.expected);
    }
}

TEST_F(Cli, EveryFailureWithJsonEndsInOneErrorObject)
{
    testfiles::WriteBytes(dir / "short.bin", massiv(100, 0));
    testfiles::WriteBytes(dir / "block.bin", contents[10]);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* reason;
        const char* says;   // in the message, as on standard error
    };
    const Case cases[] = {
        {{"list", P(dir / "none.bin")}, 1, "file", "файл не найден"},
        {{"list", P(dir / "short.bin")}, 1, "no_pointer_table", "не похож на образ игры"},
        {{"fit", P(imagePath), "5", P(dir / "block.bin")}, 2, "no_old_block", "Сравнить не с чем."},
        {{"replace", P(imagePath), "5", P(dir / "block.bin"), "--dry-run"}, 2, "no_old_block", "Заменять нечего"},
        {{"replace", P(imagePath), "10", P(dir / "none.bin")}, 1, "file", "файл не найден"},
        {{"replace", P(imagePath), "--from", P(dir / "nofolder")}, 1, "file", "» нет. Образ не изменён."},
        // unpack N that fails says so as every failure does, not as a block line.
        {{"unpack", P(imagePath), "5", "-o", P(dir / "005.bin")}, 1, "method", "другим методом сжатия"},
        {{"unpack", P(imagePath), "6", "-o", P(dir / "006.bin")}, 1, "beyond", "Блок 6 указывает"},
        {{"unpack", P(imagePath), "428", "-o", P(dir / "428.bin")}, 1, "damaged", "повреждён"},
        {{"unpack", P(imagePath), "7", "-o", P(dir / "no-such-dir" / "007.bin")}, 1, "file", "no-such-dir"},
        {{"unpack", P(imagePath), "7", "-o", P(imagePath)}, 1, "same_file", "тот же файл"},
    };
    for (Case c : cases) {
        c.args.push_back("--json");
        const Outcome run = Execute(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 1u) << run.out;
        EXPECT_EQ(lines[0].rfind(std::string("{\"status\":\"error\",\"reason\":\"") + c.reason + "\",\"message\":\"", 0), 0u)
            << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // pack says it of each file it could not pack, among the others.
    const Outcome run = Execute({"pack", P(dir / "none.bin"), P(dir / "block.bin"), "--json"});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].rfind("{\"input\":\"" + P(dir / "none.bin") +
                                 "\",\"status\":\"error\",\"reason\":\"file\",\"message\":\"Не удалось открыть файл",
                             0),
              0u)
        << lines[0];
    EXPECT_NE(lines[1].find("\"ratio\":"), std::string::npos) << lines[1];
    EXPECT_TRUE(testfiles::ReadBytes(imagePath) == image);
}

// A failure inside a batch has a JSON line of its own among the others',
// saying what standard error says; the summary still counts it.
TEST_F(Cli, EachFailureInABatchHasAnErrorLineOfItsOwn)
{
    const fs::path blocks = dir / "blocks";
    fs::create_directories(blocks / "010.bin" / "inside");   // a folder where block 10's file goes
    const fs::path from = dir / "edited";
    fs::create_directories(from / "011.bin");                 // a folder is no block file
    testfiles::WriteBytes(from / "005.bin", contents[10]);    // entry 5's block is not this program's
    testfiles::WriteBytes(from / "012.bin", massiv(3, 'q'));   // too small to pack
    struct Case {
        const std::vector<std::string> args;
        int entry;
        const char* reason;
        const char* says;   // in the message, as on standard error
    };
    const Case cases[] = {
        {{"unpack", P(imagePath), "all", "-o", P(blocks)}, 6, "beyond", "Блок 6 указывает"},
        {{"unpack", P(imagePath), "all", "-o", P(blocks)}, 428, "damaged", "повреждён"},
        {{"unpack", P(imagePath), "all", "-o", P(blocks)}, 10, "file", "010.bin"},
        {{"replace", P(imagePath), "--from", P(from)}, 11, "file", "011.bin"},
        {{"replace", P(imagePath), "--from", P(from)}, 5, "no_old_block", "Заменять нечего"},
        {{"replace", P(imagePath), "--from", P(from)}, 12, "not_packable", "слишком мал"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const Outcome run = Execute(args);
        const std::string what = c.args[0] + " " + std::to_string(c.entry);
        EXPECT_EQ(run.status, 1) << what << run.err;
        const std::string start = "{\"block\":" + std::to_string(c.entry) + ",";
        std::string found;
        for (const std::string& line : Lines(run.out))
            if (line.rfind(start, 0) == 0)
                found = line;
        EXPECT_NE(found.find(std::string("\"status\":\"error\",\"reason\":\"") + c.reason + "\",\"message\":\""),
                  std::string::npos)
            << what << ": " << run.out;
        EXPECT_NE(found.find(c.says), std::string::npos) << what << ": " << found;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << what << ": " << run.err;
        EXPECT_NE(Lines(run.out).back().find("\"failed\":3"), std::string::npos) << what << ": " << run.out;
    }
    EXPECT_TRUE(fs::is_directory(blocks / "010.bin" / "inside"));
    EXPECT_TRUE(testfiles::ReadBytes(imagePath) == image);
}

TEST_F(Cli, HelpListsEveryCommandWithAnExample)
{
    const Outcome run = Execute({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* example : {"tavolsk-cli list game.bin", "tavolsk-cli unpack game.bin all -o",
                                "tavolsk-cli pack ", "tavolsk-cli fit game.bin", "--smallest", "--json"})
        EXPECT_NE(run.out.find(example), std::string::npos) << example;
    EXPECT_NE(run.out.find("Команды"), std::string::npos);
}

// The string literals of a C++ source, comments and character literals
// skipped: the texts the program can show.
std::vector<std::string> StringLiterals(const std::string& source)
{
    std::vector<std::string> literals;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string::npos)
                break;
        } else if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i + 2);
            if (i == std::string::npos)
                break;
            ++i;
        } else if (source[i] == '\'') {
            for (++i; i < source.size() && source[i] != '\''; ++i)
                if (source[i] == '\\')
                    ++i;
        } else if (source[i] == '"') {
            std::string literal;
            for (++i; i < source.size() && source[i] != '"'; ++i) {
                if (source[i] == '\\')
                    literal += source[i++];
                literal += source[i];
            }
            literals.push_back(literal);
        }
    }
    return literals;
}

// Where a retired stem begins a word in text (a match inside a word, as
// "правлен" in "перенаправлен", is none), or npos.
std::size_t RetiredWordAt(const std::string& text, const std::string& stem)
{
    for (std::size_t at = text.find(stem); at != std::string::npos; at = text.find(stem, at + 1)) {
        // A Cyrillic letter before it is two bytes led by 0xD0 or 0xD1.
        const bool inWord = at >= 2 && (static_cast<unsigned char>(text[at - 2]) == 0xD0 ||
                                        static_cast<unsigned char>(text[at - 2]) == 0xD1);
        if (!inWord)
            return at;
    }
    return std::string::npos;
}

// Every text the user meets speaks one vocabulary: the help, the man pages,
// the zip's README and the desktop entry, and every string of the command
// line, the operations, the windows and the words they share.  None uses a
// word the program gave up: a repointed entry is never "переведён", which a
// translator reads as "translated"; the filler after a block is "запас";
// an edited file is "изменённый".
TEST_F(Cli, EveryUserTextUsesNoRetiredWord)
{
    std::vector<std::pair<std::string, std::string>> texts{{"--help", Execute({"--help"}).out}};
#ifndef _WIN32
    const fs::path root(TAVOLSK_SOURCE_DIR);
    for (const char* file : {"man/tavolsk.1", "man/tavolsk-cli.1", "man/tavolsk-blocks.1",
                             "resources/windows/README.txt", "window-qt/tavolsk-blocks.desktop"}) {
        const massiv bytes = testfiles::ReadBytes(root / file);
        texts.emplace_back(file, std::string(bytes.begin(), bytes.end()));
    }
    std::size_t sources = 0;
    for (const char* folder : {"core", "files", "ops", "form", "blocks", "cli", "window-qt", "window-win32"})
        for (const auto& entry : fs::directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".h")
                continue;
            const massiv bytes = testfiles::ReadBytes(entry.path());
            for (const std::string& literal : StringLiterals(std::string(bytes.begin(), bytes.end())))
                texts.emplace_back(entry.path().filename().string(), literal);
            ++sources;
        }
    EXPECT_GT(sources, 50u);   // the folders were found
#endif
    const struct {
        const char* stem;
        const char* instead;
    } retired[] = {
        {"перевед", "перенаправлен"}, {"Перевед", "Перенаправлен"}, {"перевест", "перенаправить"},
        {"переводятся", "перенаправляются"}, {"промежут", "запас"}, {"Промежут", "Запас"},
        {"заполнени", "запас"}, {"Заполнени", "Запас"}, {"правлен", "изменённ"}, {"Правлен", "Изменённ"},
    };
    for (const auto& [name, text] : texts) {
        ASSERT_FALSE(text.empty() && name.find('.') == std::string::npos) << name;
        for (const auto& word : retired)
            EXPECT_EQ(RetiredWordAt(text, word.stem), std::string::npos)
                << name << ": «" << text << "» uses «" << word.stem << "…»; the word now is «" << word.instead << "…»";
    }
}

} // namespace
