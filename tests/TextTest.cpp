// TextTest.cpp -- blocks as text through a character table: the table
// file's every line form and error, the dump and the encoding (above all
// that a dumped text always comes back as the very bytes, however the
// table's entries overlap), the shortest encoding, the folder of texts,
// and tavolsk-cli's text, replace --table and fit --table end to end.

#include "CharTable.h"
#include "CliRun.h"
#include "ImageFixture.h"
#include "PutBack.h"
#include "Replace.h"
#include "Shapes.h"
#include "TestFiles.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = CharTable::Bytes;
using Kind = CharTable::Kind;
using Problem = CharTableProblem;

CharTable TableOf(const std::string& file)
{
    CharTableRead read = ReadCharTable(file);
    EXPECT_TRUE(read.problems.empty()) << CharTableProblemMessage("t.tbl", read.problems.front());
    return read.table ? *read.table : CharTable();
}

Bytes Encoded(const CharTable& table, const std::string& text)
{
    const CharTable::Encoded encoded = table.Encode(text);
    EXPECT_FALSE(encoded.problem) << text << ": " << TextProblemMessage("x.txt", *encoded.problem);
    return encoded.bytes;
}

std::string Utf8ToCp1251(const std::string& utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        const unsigned code = (c & 0x1F) << 6 | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
        out += static_cast<char>(code == 0x401 ? 0xA8 : code == 0x451 ? 0xB8 : code - 0x410 + 0xC0);
    }
    return out;
}

// ---- the table file ----------------------------------------------------------------

// Every form a line may take, with a BOM and CRLF line ends.
const std::string EveryForm = "\xEF\xBB\xBF# a note\r\n"
                              "\r\n"
                              "   \r\n"
                              "8C=th\r\n"
                              "1502=Петя\r\n"
                              "3D==\r\n"
                              "20= \r\n"
                              " 41 =a=b\r\n"
                              "*FE\r\n"
                              "*FD=<br>\r\n"
                              "/FF\r\n"
                              "/FC=[конец]\r\n"
                              "42=th\r\n";

TEST(CharTableFile, ReadsEveryLineForm)
{
    const CharTable table = TableOf(EveryForm);
    struct Expected {
        Bytes code;
        std::string text;
        Kind kind;
        bool ownText;
        int line;
    };
    const std::vector<Expected> expected = {
        {{0x8C}, "th", Kind::Character, true, 4},
        {{0x15, 0x02}, "Петя", Kind::Character, true, 5},
        {{0x3D}, "=", Kind::Character, true, 6},            // after the first "=", an "=" is text
        {{0x20}, " ", Kind::Character, true, 7},            // a blank is text
        {{0x41}, "a=b", Kind::Character, true, 8},          // blanks around the code are not
        {{0xFE}, "", Kind::LineBreak, false, 9},
        {{0xFD}, "<br>", Kind::LineBreak, true, 10},
        {{0xFF}, "<END>", Kind::End, false, 11},
        {{0xFC}, "[конец]", Kind::End, true, 12},
        {{0x42}, "th", Kind::Character, true, 13},          // one text for two codes is allowed
    };
    ASSERT_EQ(table.Entries().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const CharTable::Entry& entry = table.Entries()[i];
        EXPECT_EQ(entry.code, expected[i].code) << i;
        EXPECT_EQ(entry.text, expected[i].text) << i;
        EXPECT_EQ(entry.kind, expected[i].kind) << i;
        EXPECT_EQ(entry.ownText, expected[i].ownText) << i;
        EXPECT_EQ(entry.line, expected[i].line) << i;
    }
    // The first code is the one written for a text given twice.
    EXPECT_EQ(Encoded(table, "th"), Bytes({0x8C}));
}

TEST(CharTableFile, AFileThatIsNotUtf8IsReadAsCp1251)
{
    const std::string utf8 = "1502=Петя\nC0=А\nA8=Ё\nFF=я\n";
    const CharTableRead read = ReadCharTable(Utf8ToCp1251(utf8));
    ASSERT_TRUE(read.table);
    EXPECT_TRUE(read.fromCp1251);
    const CharTable reference = TableOf(utf8);
    ASSERT_EQ(read.table->Entries().size(), reference.Entries().size());
    for (std::size_t i = 0; i < reference.Entries().size(); ++i)
        EXPECT_EQ(read.table->Entries()[i].text, reference.Entries()[i].text);
    EXPECT_FALSE(ReadCharTable(utf8).fromCp1251);
    EXPECT_FALSE(ReadCharTable(EveryForm).fromCp1251);

    // 0x98 is no character in cp1251 either.
    const CharTableRead neither = ReadCharTable("C0=\xC0\n98=\x98\n");
    ASSERT_EQ(neither.problems.size(), 1u);
    EXPECT_EQ(neither.problems[0].kind, Problem::Kind::NotCp1251);
    EXPECT_EQ(neither.problems[0].line, 2);
}

TEST(CharTableFile, EveryWrongLineIsNamedWithWhatIsWrong)
{
    struct Case {
        std::string line;
        Problem::Kind kind;
        const char* words;   // in the message
    };
    const std::vector<Case> cases = {
        {"8C", Problem::Kind::NoEquals, "нет знака «=»"},
        {"=th", Problem::Kind::NoCode, "не указан код"},
        {"*", Problem::Kind::NoCode, "не указан код"},
        {"8G=x", Problem::Kind::NotHex, "код «8G» — не шестнадцатеричное число"},
        {"0x8C=x", Problem::Kind::NotHex, "«0x8C»"},
        {"8C0=x", Problem::Kind::OddDigits, "нечётное число цифр"},
        {"010203040506070809=x", Problem::Kind::CodeTooLong, "длиннее 8 байт"},
        {"8C=", Problem::Kind::NoText, "у кода «8C» нет текста"},
        {"8C=" + std::string(65, 'x'), Problem::Kind::TextTooLong, "длиннее 64 байт"},
        {"8C=a\x01z", Problem::Kind::ControlCharacter, "управляющий символ"},
        {"8C=\xEF\xBB\xBFz", Problem::Kind::ControlCharacter, "управляющий символ"},
    };
    for (const Case& c : cases) {
        // Line 2, after a good one, so that the number is the line's own.
        const CharTableRead read = ReadCharTable("41=a\n" + c.line + "\n42=b\n");
        ASSERT_EQ(read.problems.size(), 1u) << c.line;
        EXPECT_FALSE(read.table);
        EXPECT_EQ(read.problems[0].kind, c.kind) << c.line;
        EXPECT_EQ(read.problems[0].line, 2) << c.line;
        const std::string message = CharTableProblemMessage("игра.tbl", read.problems[0]);
        EXPECT_NE(message.find("Таблица «игра.tbl», строка 2: "), std::string::npos) << message;
        EXPECT_NE(message.find(c.words), std::string::npos) << message;
    }
    // A code given twice, whatever its kind: both lines named.  Every
    // wrong line is found in one reading.
    const CharTableRead twice = ReadCharTable("41=a\n8C=th\n\n*8c\n/8C=x\nzz\n");
    ASSERT_EQ(twice.problems.size(), 3u);
    EXPECT_EQ(twice.problems[0].kind, Problem::Kind::CodeTwice);
    EXPECT_EQ(twice.problems[0].line, 4);
    EXPECT_EQ(twice.problems[0].otherLine, 2);
    EXPECT_EQ(CharTableProblemMessage("t.tbl", twice.problems[0]),
              "Таблица «t.tbl», строка 4: код «8c» уже задан в строке 2.");
    EXPECT_EQ(twice.problems[1].line, 5);
    EXPECT_EQ(twice.problems[2].kind, Problem::Kind::NoEquals);
    EXPECT_EQ(twice.problems[2].line, 6);
}

// ---- dump and encoding -----------------------------------------------------------------

const std::string Game = "20= \n"
                         "8C=th\n"
                         "65=e\n"
                         "1502=Петя\n"
                         "15=П\n"
                         "*FE\n"
                         "*FD=<br>\n"
                         "/FF\n"
                         "/FC=[конец]\n"
                         "41=a\n";

TEST(CharTableText, TheDumpShowsEachKindOfCode)
{
    const CharTable table = TableOf(Game);
    const Bytes bytes = {0x15, 0x02, 0x20, 0x8C, 0x65, 0xFE, 0x41, 0xFD, 0x99, 0xFF, 0x15, 0xFC};
    const std::string text = "Петя the\na<br>\n<$99><END>\nП[конец]\n";
    EXPECT_EQ(table.Dump(bytes), text);
    EXPECT_EQ(Encoded(table, text), bytes);
}

TEST(CharTableText, NewLinesCarryOnlyTheLineBreakWithoutAText)
{
    const CharTable table = TableOf(Game);
    struct Case {
        std::string text;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"a\na", {0x41, 0xFE, 0x41}},                // Enter is the line break without a text
        {"a\n\na", {0x41, 0xFE, 0xFE, 0x41}},
        {"\na", {0xFE, 0x41}},
        {"a\n", {0x41}},                             // the file's last new line carries nothing
        {"a\n\n", {0x41, 0xFE}},
        {"a<END>\na", {0x41, 0xFF, 0x41}},           // nor one after an end ...
        {"a<END>\n\na", {0x41, 0xFF, 0xFE, 0x41}},   // ... but a second one is a line break
        {"a<br>\na", {0x41, 0xFD, 0x41}},            // nor one after a line break with a text
        {"a[конец]\r\na\r\n", {0x41, 0xFC, 0x41}},   // CRLF reads as LF
        {"\xEF\xBB\xBF" "a<$fe><$0A>", {0x41, 0xFE, 0x0A}},   // a BOM; raw bytes in either case
        {"<$9>a", {}},                               // not a raw byte: "<" is no entry
    };
    for (const Case& c : cases) {
        const CharTable::Encoded encoded = table.Encode(c.text);
        if (c.bytes.empty()) {
            EXPECT_TRUE(encoded.problem) << c.text;
            continue;
        }
        EXPECT_FALSE(encoded.problem) << c.text;
        EXPECT_EQ(encoded.bytes, c.bytes) << c.text;
    }
    // Without a line break that has no text, a new line carries nothing:
    // lines can be wrapped at will.
    const CharTable noBreak = TableOf("41=a\n/FF\n");
    EXPECT_EQ(Encoded(noBreak, "a\na\n\na<END>\n\n"), Bytes({0x41, 0x41, 0x41, 0xFF}));
}

TEST(CharTableText, TheShortestEncodingWinsWhereTheGreedyOneIsLonger)
{
    // Longest match first would take "ab", then "c" and "d": three bytes.
    const CharTable table = TableOf("61=a\n62=b\n63=c\n64=d\n10=ab\n11=bcd\n");
    EXPECT_EQ(Encoded(table, "abcd"), Bytes({0x61, 0x11}));
    // Fewer bytes, not fewer codes: a three-byte code for "ab" loses to two
    // one-byte codes; a two-byte code for a word wins over its letters.
    const CharTable words = TableOf("61=a\n62=b\n010203=ab\nD0=П\nD1=е\nD2=т\nD3=я\n1502=Петя\n");
    EXPECT_EQ(Encoded(words, "ab"), Bytes({0x61, 0x62}));
    EXPECT_EQ(Encoded(words, "Петя"), Bytes({0x15, 0x02}));
    EXPECT_EQ(Encoded(words, "Пет"), Bytes({0xD0, 0xD1, 0xD2}));
}

TEST(CharTableText, WhatTheTableCannotSpellIsNamedByLineAndColumn)
{
    const CharTable table = TableOf("D0=П\nD1=е\nD2=т\nD3=я\n20= \n8C=th\n65=e\n*FE\n");
    struct Case {
        std::string text;
        CharTable::TextProblem::Kind kind;
        std::size_t line, column;
        std::string character;
    };
    using K = CharTable::TextProblem::Kind;
    const std::vector<Case> cases = {
        {"Петя\nПетя Жора", K::NotSpelt, 2, 6, "Ж"},
        {"\xEF\xBB\xBFПетя\r\nПе!", K::NotSpelt, 2, 3, "!"},
        {"the\nto", K::NotSpelt, 2, 1, "t"},          // "t" exists only inside "th"
        {"the thee tx", K::NotSpelt, 1, 10, "t"},
        {"Пе\xD0", K::NotUtf8, 1, 3, "$D0"},
        {"a\xFF", K::NotUtf8, 1, 2, "$FF"},
    };
    for (const Case& c : cases) {
        const CharTable::Encoded encoded = table.Encode(c.text);
        ASSERT_TRUE(encoded.problem) << c.text;
        EXPECT_TRUE(encoded.bytes.empty());
        EXPECT_EQ(encoded.problem->kind, c.kind) << c.text;
        EXPECT_EQ(encoded.problem->line, c.line) << c.text;
        EXPECT_EQ(encoded.problem->column, c.column) << c.text;
        EXPECT_EQ(encoded.problem->character, c.character) << c.text;
    }
    EXPECT_EQ(TextProblemMessage("071.txt", *table.Encode("Петя\nПетя Жора").problem),
              "Текст «071.txt», строка 2, столбец 6: символ «Ж» не записать кодами таблицы.");
    EXPECT_EQ(TextProblemMessage("071.txt", *table.Encode("Пе\xD0").problem),
              "Текст «071.txt», строка 1, столбец 3: байт $D0 — не UTF-8; сохраните текст в кодировке UTF-8.");
}

// Tables whose entries overlap in every way the insert could read
// differently from what the dump meant: a text that is a prefix of
// another, two codes spelling what one does, a text given twice, texts
// that together spell "<$41>" or "<END>", ends and line breaks sharing texts
// with characters, two line breaks without a text.  Every string of up to
// four of their bytes must come back as itself.
TEST(CharTableText, EveryDumpComesBackAsItsBytesHoweverTheEntriesOverlap)
{
    const std::vector<std::string> tables = {
        "01=a\n02=b\n03=ab\n04=abc\n05=c\n",
        "01=a\n02=ab\n03=b\n0405=ba\n06=bab\n",
        "01=a\n02=a\n03=aa\n*04=a\n/05=aa\n",
        "01=<\n02=$\n03=4\n04=1\n05=>\n06=<$\n07=41>\n",
        "01=<$41>\n02=<\n03=$41>\n",
        "01=<\n02=END\n03=>\n04=<END>\n/05\n/06\n",
        "*01\n*02\n/03\n04=x\n*05=x\n/06=y\n07=y\n",
        "0102=ab\n01=a\n02=b\n0201=ba\n010201=aba\n",
    };
    for (const std::string& file : tables) {
        const CharTable table = TableOf(file);
        const std::vector<std::uint8_t> alphabet = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
        for (int length = 0; length <= 4; ++length) {
            int count = 1;
            for (int i = 0; i < length; ++i)
                count *= static_cast<int>(alphabet.size());
            for (int n = 0; n < count; ++n) {
                Bytes bytes;
                for (int i = 0, rest = n; i < length; ++i, rest /= static_cast<int>(alphabet.size()))
                    bytes.push_back(alphabet[static_cast<std::size_t>(rest) % alphabet.size()]);
                const std::string text = table.Dump(bytes);
                const CharTable::Encoded back = table.Encode(text);
                ASSERT_FALSE(back.problem) << file << text;
                ASSERT_EQ(back.bytes, bytes) << file << "dumped as:\n" << text;
            }
        }
    }
}

// A table of a cp1251-like game: single letters, words and letter pairs
// on codes of their own (one and two bytes), a line break on the text's
// own line feed, an end, and bytes without an entry.
std::string GameTable()
{
    std::string file = "20= \n2E=.\n2C=,\n*0A\n/00\n8C=th\n8D=the\n8E=ое\n1502=Петя\nF0F0=дракон\n";
    static const char hex[] = "0123456789ABCDEF";
    for (int c = 0x41; c <= 0x7A; ++c)
        if (std::isalpha(c))
            file += std::string{hex[c >> 4], hex[c & 15]} + "=" + std::string(1, static_cast<char>(c)) + "\n";
    // А..я on C0..FF but for ъ (FA): a byte without an entry.
    const std::string letters = "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя";
    for (int i = 0, at = 0; i < 64; ++i) {
        const std::string letter = letters.substr(static_cast<std::size_t>(at), 2);
        at += 2;
        if (0xC0 + i != 0xFA)
            file += std::string{hex[(0xC0 + i) >> 4], hex[(0xC0 + i) & 15]} + "=" + letter + "\n";
    }
    return file + "A8=Ё\nB8=ё\n";
}

TEST(CharTableText, RealBlocksComeBackAsTheirBytes)
{
    const CharTable table = TableOf(GameTable());
    const massiv image = fixture::StandardImage();
    for (std::int32_t number : {fixture::TextBlock, fixture::LongBodyBlock, fixture::AbcdBlock}) {
        const UnpackedBlock block = UnpackBlock(image, number);
        ASSERT_EQ(block.status, UnpackedBlock::Status::Done);
        const std::string text = table.Dump(block.bytes);
        ASSERT_EQ(Encoded(table, text), block.bytes) << number;
        // The game's line feeds are new lines; its text reads as text.
        if (number == fixture::TextBlock) {
            EXPECT_NE(text.find("\n"), std::string::npos);
            EXPECT_NE(text.find("золото"), std::string::npos);
        }
    }
    // Random tables over random bytes: whatever the overlaps, no exception.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::string file;
        std::vector<Bytes> codes;
        const int entries = 1 + static_cast<int>(rng() % 12);
        for (int e = 0; e < entries; ++e) {
            static const char* const kinds[] = {"", "", "", "*", "/"};
            static const char* const texts[] = {"a", "b", "ab", "ba", "aab", "<", "$", "1>", "<$", "=", ""};
            std::string code;
            const int length = 1 + static_cast<int>(rng() % 2);
            for (int i = 0; i < length; ++i)
                code += "0" + std::to_string(rng() % 4);
            bool twice = false;
            for (const Bytes& given : codes)
                twice = twice || given == Bytes(code.begin(), code.end());
            if (twice)
                continue;
            codes.emplace_back(code.begin(), code.end());
            const std::string kind = kinds[rng() % 5];
            std::string text = texts[rng() % 11];
            if (kind.empty() && text.empty())
                text = "a";
            file += kind + code + (text.empty() ? "" : "=" + text) + "\n";
        }
        const CharTable random = TableOf(file);
        for (int sample = 0; sample < 20; ++sample) {
            Bytes bytes(rng() % 12);
            for (std::uint8_t& b : bytes)
                b = static_cast<std::uint8_t>(rng() % 5);
            const std::string text = random.Dump(bytes);
            const CharTable::Encoded back = random.Encode(text);
            ASSERT_FALSE(back.problem) << file << text;
            ASSERT_EQ(back.bytes, bytes) << file << "dumped as:\n" << text;
        }
    }
}

// ---- the folder of texts and the files -------------------------------------------------------

class TextFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testfiles::FreshFolder();
        fixture::Image image(0);
        image.bytes = fixture::StandardImage();
        // Entry 72 shares 71's block, as the game's shared entries do.
        image.SetEntry(72, fixture::AbcdAddress);
        bytes = image.bytes;
        imagePath = (dir / "game.bin").string();
        testfiles::WriteBytes(imagePath, bytes);
        tablePath = (dir / "game.tbl").string();
        const std::string table = GameTable();
        testfiles::WriteBytes(tablePath, massiv(table.begin(), table.end()));
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Read(const std::string& name)
    {
        const massiv file = testfiles::ReadBytes(dir / "texts" / name);
        return std::string(file.begin(), file.end());
    }

    fs::path dir;
    massiv bytes;
    std::string imagePath, tablePath;
};

TEST_F(TextFolder, TheTableFileIsReadOrEveryWrongLineTold)
{
    ops::TableFile good = ops::ReadTableFile(tablePath);
    ASSERT_TRUE(good.table);
    EXPECT_TRUE(good.notice.empty());

    const std::string cp1251 = Utf8ToCp1251("C0=А\n8C=th\n8C=x\nzz\n");
    testfiles::WriteBytes(dir / "bad.tbl", massiv(cp1251.begin(), cp1251.end()));
    const ops::TableFile bad = ops::ReadTableFile((dir / "bad.tbl").string());
    EXPECT_FALSE(bad.table);
    EXPECT_STREQ(bad.failure.reason, "table");
    ASSERT_EQ(bad.problems.size(), 2u);
    EXPECT_NE(bad.problems[0].find("строка 3: код «8C» уже задан в строке 2"), std::string::npos);
    EXPECT_NE(bad.failure.message.find("ошибки в 2 строках"), std::string::npos) << bad.failure.message;
    EXPECT_NE(bad.notice.find("прочитана в кодировке cp1251"), std::string::npos);

    // A folder is no table: only regular files are read.
    const ops::TableFile folder = ops::ReadTableFile(dir.string());
    EXPECT_FALSE(folder.table);
    EXPECT_STREQ(folder.failure.reason, "file");
}

TEST_F(TextFolder, TextsAreWrittenKeptAndReadBackByTheFolderRules)
{
    const CharTable table = *ops::ReadTableFile(tablePath).table;
    const ImageTable entries(bytes);
    const ops::ImageGuard guard{imagePath, IdentityOf(imagePath)};
    ops::NoProgress progress;
    const std::string folder = (dir / "texts").string();
    const std::vector<std::int32_t> numbers = {fixture::TextBlock, 71, 72};

    ops::FolderUnpack first = ops::UnpackToFolder(entries, guard, folder, numbers, ops::EditedFiles::Keep, progress,
                                                  ops::TextFiles(table));
    ASSERT_FALSE(first.failure);
    EXPECT_EQ(first.Count(ops::FolderFile::Outcome::Written), 3);
    EXPECT_EQ(Read("003.txt"), table.Dump(entries.Entry(fixture::TextBlock).bytes));
    EXPECT_FALSE(fs::exists(dir / "texts" / "003.bin"));

    // Unchanged texts are the blocks' bytes: nothing to put back.
    ops::FolderFiles read = ops::ReadTextFiles(folder, table, progress);
    EXPECT_EQ(read.present, numbers);
    EXPECT_EQ(*read.files[fixture::TextBlock], entries.Entry(fixture::TextBlock).bytes);
    FolderPlan plan = PlanFolderPutBack(bytes, read.files);
    for (const FolderBlock& block : plan.blocks)
        EXPECT_EQ(block.verdict, FolderBlock::Verdict::Unchanged);

    // An edited text is kept by the next dump, and read back encoded; one
    // the table cannot spell is named with its place and read as nothing.
    const std::string edited = "Петя ABCDABCDABCDABCDABCDABCDABCD<END>\n";   // 32 bytes: the least a block holds
    testfiles::WriteBytes(dir / "texts" / "071.txt", massiv(edited.begin(), edited.end()));
    const std::string wrong = "ABCDъ\n";
    testfiles::WriteBytes(dir / "texts" / "003.txt", massiv(wrong.begin(), wrong.end()));
    ops::FolderUnpack second = ops::UnpackToFolder(entries, guard, folder, numbers, ops::EditedFiles::Keep, progress,
                                                   ops::TextFiles(table));
    EXPECT_EQ(second.edited, std::vector<std::int32_t>({fixture::TextBlock, 71}));
    EXPECT_EQ(second.Count(ops::FolderFile::Outcome::Unchanged), 1);
    EXPECT_EQ(Read("071.txt"), edited);
    read = ops::ReadTextFiles(folder, table, progress);
    ASSERT_EQ(read.unreadable.size(), 1u);
    EXPECT_EQ(read.unreadable[0].first, fixture::TextBlock);
    EXPECT_STREQ(read.unreadable[0].second.reason, "text");
    EXPECT_NE(read.unreadable[0].second.message.find("003.txt», строка 1, столбец 5: символ «ъ»"), std::string::npos)
        << read.unreadable[0].second.message;
    Bytes abcd = {0x15, 0x02, 0x20};
    for (int i = 0; i < 7; ++i)
        abcd.insert(abcd.end(), {0x41, 0x42, 0x43, 0x44});
    abcd.push_back(0x00);
    EXPECT_EQ(*read.files[71], abcd);

    // Put back, the shared block's other text follows the edited one: it
    // is the new block's text now, and the next reading finds no edit.
    plan = PlanFolderPutBack(bytes, read.files, {PutBackWay{Placement::OwnRoomWithGap}});
    const BuiltPutBack built = BuildPutBack(bytes, plan.choices);
    ASSERT_EQ(built.status, BuiltPutBack::Status::Built);
    const ops::FollowersWritten followers =
        ops::WriteTextFollowers(folder, plan, ImageTable(built.after), guard, table);
    EXPECT_EQ(followers.written, 1);
    EXPECT_TRUE(followers.failed.empty());
    EXPECT_EQ(Read("072.txt"), edited);
    read = ops::ReadTextFiles(folder, table, progress);
    for (const FolderBlock& block : PlanFolderPutBack(built.after, read.files).blocks)
        EXPECT_EQ(block.verdict, FolderBlock::Verdict::Unchanged);
}

// ---- tavolsk-cli ------------------------------------------------------------------------------

TEST_F(TextFolder, TheCommandLineDumpsEditsAndPutsBackThroughTheTable)
{
    auto run = [&](std::vector<std::string> args) { return clirun::Execute(dir, std::move(args)); };
    const std::string texts = (dir / "texts").string();

    // Entries 2 and 5 name no block that unpacks: named, the rest written.
    auto all = run({"text", imagePath, "all", "--table", tablePath, "-o", texts});
    EXPECT_EQ(all.status, 1) << all.err;
    EXPECT_NE(all.out.find("Не распаковано: 2 блока (2, 5)"), std::string::npos) << all.out;
    EXPECT_EQ(Read("071.txt"), "ABCDABCDABCDABCDABCDABCDABCDABCD\n");
    const std::string one = (dir / "one.txt").string();
    auto single = run({"text", imagePath, "3", "--table", tablePath, "-o", one});
    EXPECT_EQ(single.status, 0) << single.err;
    EXPECT_NE(single.out.find("записан текстом в «"), std::string::npos) << single.out;
    EXPECT_EQ(testfiles::ReadBytes(one), testfiles::ReadBytes(dir / "texts" / "003.txt"));

    // Edited in a text editor: a line longer than the block had.
    const std::string edited = "Петя нашёл дракона. ABCDABCDABCDABCDABCDABCD<END>\n";
    testfiles::WriteBytes(dir / "texts" / "071.txt", massiv(edited.begin(), edited.end()));
    auto fit = run({"fit", imagePath, "71", (dir / "texts" / "071.txt").string(), "--table", tablePath});
    EXPECT_EQ(fit.status, 1) << fit.err;
    EXPECT_NE(fit.out.find("не помещается на старое место"), std::string::npos) << fit.out;
    EXPECT_NE(fit.out.find("не хватает"), std::string::npos) << fit.out;
    auto fitAll = run({"fit", imagePath, "--from", texts, "--table", tablePath, "--use-gap"});
    EXPECT_EQ(fitAll.status, 0) << fitAll.err << fitAll.out;

    auto replaced = run({"replace", imagePath, "--from", texts, "--table", tablePath, "--use-gap"});
    EXPECT_EQ(replaced.status, 0) << replaced.err << replaced.out;
    EXPECT_NE(replaced.out.find("072.txt"), std::string::npos) << replaced.out;   // the follower, by its name
    const massiv after = testfiles::ReadBytes(imagePath);
    const CharTable table = *ops::ReadTableFile(tablePath).table;
    EXPECT_EQ(UnpackBlock(after, 71).bytes, Encoded(table, edited));
    EXPECT_EQ(UnpackBlock(after, 72).bytes, Encoded(table, edited));
    EXPECT_EQ(Read("072.txt"), edited);
    auto again = run({"fit", imagePath, "--from", texts, "--table", tablePath});
    EXPECT_EQ(again.status, 0) << again.err << again.out;
    EXPECT_NE(again.out.find("Будет заменено блоков: 0;"), std::string::npos) << again.out;

    // One text put back by itself; and one the table cannot spell, refused
    // with its place and nothing written.
    const std::string shorter = "ABCD ABCD ABCD ABCD ABCD ABCD ABCD\n";
    testfiles::WriteBytes(dir / "short.txt", massiv(shorter.begin(), shorter.end()));
    auto put = run({"replace", imagePath, "3", (dir / "short.txt").string(), "--table", tablePath, "--json"});
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_NE(put.out.find("\"status\":\"replaced\""), std::string::npos) << put.out;
    EXPECT_EQ(UnpackBlock(testfiles::ReadBytes(imagePath), 3).bytes, Encoded(table, shorter));
    const massiv before = testfiles::ReadBytes(imagePath);
    const std::string wrong = "ABCD\nABъD\n";
    testfiles::WriteBytes(dir / "wrong.txt", massiv(wrong.begin(), wrong.end()));
    auto refused = run({"replace", imagePath, "3", (dir / "wrong.txt").string(), "--table", tablePath, "--json"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("\"reason\":\"text\""), std::string::npos) << refused.out;
    EXPECT_NE(refused.err.find("строка 2, столбец 3: символ «ъ» не записать кодами таблицы"), std::string::npos)
        << refused.err;
    EXPECT_EQ(testfiles::ReadBytes(imagePath), before);

    // The table is an input: never the text's output.
    const massiv tableBefore = testfiles::ReadBytes(tablePath);
    auto overTable = run({"text", imagePath, "3", "--table", tablePath, "-o", tablePath});
    EXPECT_EQ(overTable.status, 1);
    EXPECT_NE(overTable.err.find("тот же файл, что и исходный"), std::string::npos) << overTable.err;
    auto imageOverTable =
        run({"replace", imagePath, "3", (dir / "short.txt").string(), "--table", tablePath, "-o", tablePath});
    EXPECT_EQ(imageOverTable.status, 1) << imageOverTable.err;
    EXPECT_EQ(testfiles::ReadBytes(tablePath), tableBefore);

    // --table belongs to text, fit and replace; text needs it.
    EXPECT_EQ(run({"text", imagePath, "3"}).status, 2);
    EXPECT_EQ(run({"unpack", imagePath, "3", "--table", tablePath}).status, 2);
}

} // namespace
