// Conversions.cpp -- the block number's conversion and the address text.
//
// Notes:
//   - Only leading blanks are skipped: "71 " is refused, " 71" is 71.
//   - The sign comes before the hexadecimal prefix: "-$10" is -16.
//   - The range check is on the magnitude before the sign is applied, so
//     "-2147483648" is accepted and "2147483648" is not.  Hexadecimal
//     follows the same rule ("$80000000" is out of range, as it would be
//     negative).  StrToAddress takes the same spellings up to $FFFFFFFF,
//     no negative ones.

#include "Conversions.h"

#include "Errors.h"

#include <cstdio>

namespace {

[[noreturn]] void NotAnInteger(const std::string& text)
{
    throw EConvertError("«" + text + "» — неверное целое число");
}

int DigitValue(char c, int base)
{
    int value;                           // the digit's value, or -1
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    else
        return -1;
    return value;
}

// The value text spells from i on: "$", "0x" or "0X" and hexadecimal
// digits, or decimal ones, to the end; EConvertError when it is not that
// or exceeds limit.
std::int64_t Magnitude(const std::string& text, std::size_t i, std::int64_t limit)
{
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size())
        NotAnInteger(text);

    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0)
            NotAnInteger(text);
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            NotAnInteger(text);
    }
    return magnitude;
}

// Where the number itself starts: past leading blanks and a sign.
std::size_t AfterSign(const std::string& text, bool& negative)
{
    std::size_t i = 0;                   // cursor in text
    while (i < text.size() && text[i] == ' ')
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    return i;
}

} // namespace

std::int32_t StrToInt(const std::string& text)
{
    bool negative = false;
    const std::size_t i = AfterSign(text, negative);
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;  // largest magnitude
    const std::int64_t magnitude = Magnitude(text, i, limit);
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::uint32_t StrToAddress(const std::string& text)
{
    bool negative = false;
    const std::size_t i = AfterSign(text, negative);
    const std::int64_t magnitude = Magnitude(text, i, 0xFFFFFFFFLL);
    if (negative && magnitude != 0)
        NotAnInteger(text);
    return static_cast<std::uint32_t>(magnitude);
}

std::string AddressText(std::uint32_t value)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "$%06X", static_cast<unsigned>(value));
    return digits;
}
