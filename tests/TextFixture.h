// TextFixture.h -- the block window's test image seen as text: the
// character table a translator would write for its blocks, and the
// conversions the tests expect the view to show and the image to hold,
// spelt out here rather than taken from the code under test.

#ifndef TAVOLSK_TEXT_FIXTURE_H
#define TAVOLSK_TEXT_FIXTURE_H

#include "LZSS.h"

#include <cstdio>
#include <string>

namespace textfixture {

// The fixture's blocks are cp1251 text with 0A between lines; its table,
// as a translator writes one: ASCII's signs and letters, А to я, Ё, ё,
// and 0A as the line break.  Neither direction goes through CharTable
// here: the expected texts come from these few lines.
inline std::string GameTable()
{
    std::string table = "# cp1251\n*0A\n";
    char line[16];
    for (int b = 0x20; b < 0x7F; ++b) {
        std::snprintf(line, sizeof line, "%02X=%c\n", b, b);
        table += line;
    }
    auto utf8 = [](unsigned code) {
        return std::string{static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
    };
    for (int b = 0xC0; b <= 0xFF; ++b) {
        std::snprintf(line, sizeof line, "%02X=", b);
        table += line + utf8(0x410 + (b - 0xC0)) + "\n";
    }
    return table + "A8=" + utf8(0x401) + "\nB8=" + utf8(0x451) + "\n";
}

// The fixture's cp1251 as UTF-8, and back.
inline std::string Utf8Of(const massiv& bytes)
{
    std::string text;
    for (std::uint8_t b : bytes) {
        const unsigned code = b == 0xA8 ? 0x401 : b == 0xB8 ? 0x451 : b >= 0xC0 ? 0x410 + (b - 0xC0) : b;
        if (code < 0x80)
            text += static_cast<char>(code);
        else
            text += {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
    }
    return text;
}

inline massiv Cp1251Of(const std::string& text)
{
    massiv bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            bytes.push_back(c);
            continue;
        }
        const unsigned code = (c & 0x1F) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3F);
        bytes.push_back(code == 0x401 ? 0xA8 : code == 0x451 ? 0xB8 : static_cast<std::uint8_t>(code - 0x410 + 0xC0));
    }
    return bytes;
}

// A block's text as the view shows it: ending in a new line, as a text
// file does (one that carries no byte).
inline std::string TextOfBlock(const massiv& bytes) { return Utf8Of(bytes) + "\n"; }

// The bytes a text spells: its last new line carries none.
inline massiv CodesOf(std::string text)
{
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return Cp1251Of(text);
}

} // namespace textfixture

#endif
