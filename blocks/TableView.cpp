// TableView.cpp -- rows, preview, cp1251.

#include "TableView.h"

#include "Conversions.h"
#include "Messages.h"
#include "Plural.h"

#include <algorithm>
#include <cstdio>

namespace blocks {

const char* const ColumnHeadings[ColumnCount] = {
    "номер", "начало", "конец", "в образе", "размер", "общий с", "запас", "состояние",
};

namespace {

// cp1251's upper half, 0x80 to 0xBF (0xC0 to 0xFF are А to я in order).
const char* const Upper1251[64] = {
    "Ђ", "Ѓ", "‚", "ѓ", "„", "…", "†", "‡", "€", "‰", "Љ", "‹", "Њ", "Ќ", "Ћ", "Џ",
    "ђ", "‘", "’", "“", "”", "•", "–", "—", "·", "™", "љ", "›", "њ", "ќ", "ћ", "џ",
    " ", "Ў", "ў", "Ј", "¤", "Ґ", "¦", "§", "Ё", "©", "Є", "«", "¬", "-", "®", "Ї",
    "°", "±", "І", "і", "ґ", "µ", "¶", "·", "ё", "№", "є", "»", "ј", "Ѕ", "ѕ", "ї",
};

std::string Utf8Of(std::uint32_t code)
{
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

std::string Number3(std::int32_t n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03d", static_cast<int>(n));
    return text;
}

} // namespace

std::string Cp1251Text(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        if (b < 0x20 || b == 0x7F || b == 0x98)
            text += "·";
        else if (b < 0x80)
            text += static_cast<char>(b);
        else if (b < 0xC0)
            text += b == 0xA0 ? std::string("\xC2\xA0") : Upper1251[b - 0x80];
        else
            text += Utf8Of(0x410 + (b - 0xC0));
    }
    return text;
}

std::vector<TableRow> MakeRows(const ImageTable& table)
{
    std::vector<TableRow> rows;
    rows.reserve(PointerCount);
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        const UnpackedBlock& block = table.Entry(n);
        const bool ok = block.status == UnpackedBlock::Status::Done;
        const std::int32_t shared = table.FirstSharing(n);
        TableRow row;
        row.number = n;
        row.problem = !ok;
        row.texts[0] = Number3(n);
        row.keys[0] = n;
        row.texts[1] = AddressText(block.start);
        row.keys[1] = block.start;
        row.texts[2] = ok ? AddressText(block.last) : "—";
        row.keys[2] = ok ? std::int64_t(block.last) : -1;
        row.texts[3] = ok ? std::to_string(PackedLength(block)) : "—";
        row.keys[3] = ok ? std::int64_t(PackedLength(block)) : -1;
        row.texts[4] = ok ? std::to_string(block.bytes.size()) : "—";
        row.keys[4] = ok ? std::int64_t(block.bytes.size()) : -1;
        row.texts[5] = shared >= 0 ? Number3(shared) : "—";
        row.keys[5] = shared;
        row.texts[6] = ok ? std::to_string(table.Gap(n)) : "—";
        row.keys[6] = ok ? std::int64_t(table.Gap(n)) : -1;
        // The word carries the state, so it never rests on colour alone.
        row.texts[7] = ok ? BlockStatusWord(block) : "нельзя распаковать: " + BlockStatusWord(block);
        row.keys[7] = static_cast<std::int64_t>(block.status);
        rows.push_back(std::move(row));
    }
    return rows;
}

Preview MakePreview(const ImageTable& table, const std::vector<std::int32_t>& selected)
{
    Preview preview;
    if (selected.empty())
        return preview;
    const std::int32_t n = selected.front();
    const UnpackedBlock& block = table.Entry(n);
    preview.title = "Блок " + std::to_string(n);
    std::string details;
    if (block.status == UnpackedBlock::Status::Done) {
        details = "С адреса " + AddressText(block.start) + " по " + AddressText(block.last) + ": " +
                  CountOf(PackedLength(block), nouns::Bytes) + " в образе, " +
                  CountOf(static_cast<std::int64_t>(block.bytes.size()), nouns::Bytes) + " после распаковки.";
    } else {
        details = "Нельзя распаковать: " + BlockProblemLine(block, n);
    }
    std::vector<std::int32_t> others;
    for (std::int32_t m : table.Sharing(n))
        if (m != n)
            others.push_back(m);
    if (others.empty())
        details += "\nБлок свой, другие указатели на него не ссылаются.";
    else
        details += "\nОбщий блок: на него ссылаются также " +
                   std::string(others.size() == 1 ? "указатель " : "указатели ") + ShortList(others) + ".";
    if (selected.size() > 1)
        details += "\nВыбрано " + CountOf(static_cast<std::int64_t>(selected.size()), nouns::Blocks) + ".";
    preview.details = details;

    if (block.status != UnpackedBlock::Status::Done)
        return preview;
    const std::size_t shown = std::min(block.bytes.size(), PreviewBytes);
    for (std::size_t line = 0; line < shown; line += 16) {
        char head[16];
        std::snprintf(head, sizeof head, "%04zX ", line);
        preview.hex += head;
        const std::size_t end = std::min(shown, line + 16);
        for (std::size_t i = line; i < end; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, " %02X", block.bytes[i]);
            preview.hex += byte;
        }
        preview.hex += "\n";
        preview.text += Cp1251Text(block.bytes.data() + line, end - line) + "\n";
    }
    return preview;
}

} // namespace blocks
