// The block number's conversion and the address text.

#include "Conversions.h"
#include "Errors.h"

#include <gtest/gtest.h>

namespace {

// One accepted spelling and the int32 value StrToInt must return for it.
struct NumberCase {
    const char* text;
    std::int32_t value;
};

class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, Convert)
{
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().value);
}

// Leading blanks, a sign, leading zeros and hex after "$", "0x" or "0X" are all accepted; the sign
// goes before the prefix, so "-$10" is -16, and both ends of the int32 range convert.
INSTANTIATE_TEST_SUITE_P(
    Accepted, Numbers,
    ::testing::Values(NumberCase{"71", 71}, NumberCase{"0", 0}, NumberCase{"428", 428},
                      NumberCase{"  12", 12}, NumberCase{"+7", 7}, NumberCase{"-5", -5},
                      NumberCase{"007", 7}, NumberCase{"$1AC", 0x1AC}, NumberCase{"0x1ac", 0x1AC},
                      NumberCase{"0X10", 16}, NumberCase{"-$10", -16},
                      NumberCase{"2147483647", 2147483647}, NumberCase{"-2147483648", INT32_MIN},
                      NumberCase{"$7FFFFFFF", 2147483647}));

class NotNumbers : public ::testing::TestWithParam<const char*> {};

TEST_P(NotNumbers, RaiseAConversionErrorNamingTheText)
{
    try {
        StrToInt(GetParam());
        FAIL() << "accepted \"" << GetParam() << "\"";
    } catch (const EConvertError& error) {
        // The message must quote the refused text between « and », so an empty text shows as «».
        EXPECT_NE(std::string(error.what()).find(std::string("«") + GetParam() + "»"),
                  std::string::npos) << error.what();
    }
}

// Refused: trailing or inner blanks, a bare sign or prefix, exponents, doubled signs, a non-ASCII
// digit, and values one past the int32 range either way; "$80000000" is refused rather than
// wrapped to INT32_MIN.
INSTANTIATE_TEST_SUITE_P(Refused, NotNumbers,
                         ::testing::Values("", " ", "71 ", "7 1", "abc", "-", "+", "$", "0x",
                                           "1e3", "2147483648", "-2147483649", "$80000000",
                                           "99999999999999999999", "--1", "٣", "71\n"));

TEST(StrToAddress, EveryThirtyTwoBitValueInEverySpellingAndNothingElse)
{
    EXPECT_EQ(StrToAddress("$F0000000"), 0xF0000000u);
    EXPECT_EQ(StrToAddress("0xffffffff"), 0xFFFFFFFFu);
    EXPECT_EQ(StrToAddress("4294967295"), 0xFFFFFFFFu);
    EXPECT_EQ(StrToAddress(" +$80000000"), 0x80000000u);
    EXPECT_EQ(StrToAddress("0"), 0u);
    // Unlike StrToInt, any minus sign is refused, even on a hex value, and 2^32 is refused in
    // either base.
    for (const char* refused : {"4294967296", "$100000000", "-1", "-$10", "", "$", "12 ", "0x1g"})
        EXPECT_THROW(StrToAddress(refused), EConvertError) << refused;
}

TEST(AddressText, AtLeastSixUpperCaseDigits)
{
    // Six digits is a minimum, not a fixed width: 0x1000000 keeps its seven digits and 0xFFFFFFFF
    // its eight.
    EXPECT_EQ(AddressText(0x0C8000), "$0C8000");
    EXPECT_EQ(AddressText(0x0C800B), "$0C800B");
    EXPECT_EQ(AddressText(0), "$000000");
    EXPECT_EQ(AddressText(0x1000000), "$1000000");
    EXPECT_EQ(AddressText(0xFFFFFFFF), "$FFFFFFFF");
}

} // namespace
