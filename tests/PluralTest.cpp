// Russian plural agreement: the form for every count from 0 to 125 and for
// the counts where a rule of thumb goes wrong.

#include "Plural.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// One letter per count: o(ne) "блок", f(ew) "блока", m(any) "блоков",
// written out by tens as a Russian reader says them.
const char* const FormsFrom0To125 =
    "mofffmmmmm"   //   0 -   9
    "mmmmmmmmmm"   //  10 -  19: the teens
    "mofffmmmmm"   //  20 -  29
    "mofffmmmmm"   //  30
    "mofffmmmmm"   //  40
    "mofffmmmmm"   //  50
    "mofffmmmmm"   //  60
    "mofffmmmmm"   //  70
    "mofffmmmmm"   //  80
    "mofffmmmmm"   //  90
    "mofffmmmmm"   // 100 - 109
    "mmmmmmmmmm"   // 110 - 119: the teens again
    "mofffm";      // 120 - 125

char Letter(std::int64_t count)
{
    const char* form = PluralForm(count, nouns::Blocks);
    return std::string(form) == "блок" ? 'o' : std::string(form) == "блока" ? 'f' : 'm';
}

TEST(Plural, EveryCountFrom0To125TakesItsForm)
{
    const std::string expected = FormsFrom0To125;
    ASSERT_EQ(expected.size(), 126u);
    for (std::int64_t n = 0; n <= 125; ++n)
        EXPECT_EQ(Letter(n), expected[static_cast<std::size_t>(n)]) << n;
}

struct LargeCase {
    std::int64_t count;
    char form;
};

TEST(Plural, LargeAndNegativeCountsGoByTheirLastTwoDigits)
{
    const LargeCase cases[] = {
        {1011, 'm'}, {1012, 'm'}, {1013, 'm'}, {1014, 'm'}, {1001, 'o'}, {1021, 'o'},
        {1022, 'f'}, {1000, 'm'}, {65535, 'm'}, {65532, 'f'}, {1000001, 'o'},
        {4294967296, 'm'}, {4294967291, 'o'}, {2147483652, 'f'}, {100000000011, 'm'},
        {-1, 'o'}, {-3, 'f'}, {-12, 'm'}, {-21, 'o'},
        {std::numeric_limits<std::int64_t>::max(), 'm'},   // ...807
        {std::numeric_limits<std::int64_t>::min(), 'm'},   // ...808
    };
    for (const LargeCase& c : cases)
        EXPECT_EQ(Letter(c.count), c.form) << c.count;
}

TEST(Plural, EachNounHasItsThreeForms)
{
    EXPECT_EQ(CountOf(1, nouns::Bytes), "1 байт");
    EXPECT_EQ(CountOf(2, nouns::Bytes), "2 байта");
    EXPECT_EQ(CountOf(5, nouns::Bytes), "5 байт");
    EXPECT_EQ(CountOf(21, nouns::Bytes), "21 байт");
    EXPECT_EQ(CountOf(22, nouns::Bytes), "22 байта");
    EXPECT_EQ(CountOf(11, nouns::Bytes), "11 байт");
    EXPECT_EQ(CountOf(429, nouns::Blocks), "429 блоков");
    EXPECT_EQ(CountOf(421, nouns::Blocks), "421 блок");
    EXPECT_EQ(CountOf(3, nouns::Files), "3 файла");
    EXPECT_EQ(CountOf(14, nouns::Files), "14 файлов");
    EXPECT_EQ(CountOf(1, nouns::Pointers), "1 указатель");
    EXPECT_EQ(CountOf(4, nouns::Pointers), "4 указателя");
    EXPECT_EQ(CountOf(112, nouns::Pointers), "112 указателей");
    EXPECT_EQ(CountOf(-2, nouns::Bytes), "-2 байта");
    EXPECT_EQ(CountOf(1, nouns::BytesGenitive), "1 байта");    // не хватает 1 байта
    EXPECT_EQ(CountOf(3, nouns::BytesGenitive), "3 байт");
    EXPECT_EQ(CountOf(11, nouns::BytesGenitive), "11 байт");
    EXPECT_EQ(CountOf(21, nouns::BytesGenitive), "21 байта");
}

// Ten items are shown whole; the eleventh shortens the list to the first
// nine and the last, and the count in front still says how many there are.
TEST(Plural, ListsOfMoreThanTenShowTheFirstNineAndTheLast)
{
    auto upTo = [](std::int32_t count) {
        std::vector<std::int32_t> numbers;
        for (std::int32_t n = 0; n < count; ++n)
            numbers.push_back(n * 2);
        return numbers;
    };
    const struct {
        std::int32_t count;
        const char* expected;
    } cases[] = {
        {0, "0 указателей: "},
        {1, "1 указатель: 0"},
        {10, "10 указателей: 0, 2, 4, 6, 8, 10, 12, 14, 16, 18"},
        {11, "11 указателей: 0, 2, 4, 6, 8, 10, 12, 14, 16 … 20"},
        {426, "426 указателей: 0, 2, 4, 6, 8, 10, 12, 14, 16 … 850"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountedList(upTo(c.count), nouns::Pointers), c.expected) << c.count;
    EXPECT_EQ(ShortList(std::vector<std::string>{"004.bin", "000.bin"}), "004.bin, 000.bin");
}

// A window's text keeps a number with the word after it; no other space
// changes, and a number before a mark or a Latin word keeps its space.
TEST(Plural, ANumberAndItsNounAreKeptOnOneLine)
{
    const struct {
        const char* text;
        const char* kept;
    } cases[] = {
        {"новый блок — 48 байт, места — 29", "новый блок — 48\u00A0байт, места — 29"},
        {"Заменено блоков: 1 (у 419 указателей)", "Заменено блоков: 1 (у 419\u00A0указателей)"},
        {"блок 7 обрезан", "блок 7\u00A0обрезан"},
        {"адрес $0B1700 лежит", "адрес $0B1700 лежит"},
        {"2 — 3 file", "2 — 3 file"},
        {"в конце 5", "в конце 5"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeepCountsWithNouns(c.text), c.kept) << c.text;
}

} // namespace
