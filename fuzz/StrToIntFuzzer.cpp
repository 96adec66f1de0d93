// StrToIntFuzzer.cpp -- the block number's conversion on arbitrary text.
//
// Any text either converts or raises EConvertError; nothing else may
// escape, and UndefinedBehaviorSanitizer watches the arithmetic (the range
// check must come before a 32-bit overflow could).  A text that converts
// must not end in a blank, and its value must come back from its own
// decimal spelling.

#include "Conversions.h"
#include "Errors.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::int32_t value = 0;                // the converted number
    try {
        value = StrToInt(text);
    } catch (const EConvertError&) {
        return 0;
    }
    if (text.empty() || text.back() == ' ')
        std::abort();
    if (StrToInt(std::to_string(value)) != value)
        std::abort();
    return 0;
}
