// Conversions.h -- whole numbers from text and to text, as the window
// needs them.  Standard library only.

#ifndef TAVOLSK_CONVERSIONS_H
#define TAVOLSK_CONVERSIONS_H

#include <cstdint>
#include <string>

// A signed 32-bit number from text: optional leading blanks, an optional
// sign, then decimal digits, or hexadecimal after "$", "0x" or "0X".
// Anything else -- the empty text, trailing blanks, a value outside the
// 32-bit range -- raises EConvertError naming the text.  Text is UTF-8.
std::int32_t StrToInt(const std::string& text);

// An address or other unsigned 32-bit number from text, spelt as for
// StrToInt: 0 to 4294967295 ($FFFFFFFF).  A negative value raises
// EConvertError naming the text, as anything else StrToInt refuses.
std::uint32_t StrToAddress(const std::string& text);

// "$" and the value in upper-case hexadecimal, at least six digits:
// 0x0C8000 -> "$0C8000", 0x1000000 -> "$1000000".
std::string AddressText(std::uint32_t value);

#endif
