// TableView.cpp -- rows, preview, cp1251.

#include "TableView.h"

#include "CharTable.h"
#include "Conversions.h"
#include "Messages.h"
#include "Plural.h"

#include <algorithm>
#include <cstdio>

namespace blocks {

// The order of these headings is the order of the texts and keys MakeRows fills, index 0 to 7:
// number, start, last address, packed length, unpacked size, the first entry sharing the block,
// gap and state.
const char* const ColumnHeadings[ColumnCount] = {
    "номер", "начало", "конец", "в образе", "размер", "общий с", "запас", "состояние",
};

namespace {

// Pads to three digits, so 7 gives "007"; a number of four or more digits simply comes out wider,
// and 16 bytes hold any int.
std::string Number3(std::int32_t n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03d", static_cast<int>(n));
    return text;
}

} // namespace

// Each byte becomes exactly one shown character, so a preview line of 16 bytes always shows 16
// characters; for example, the bytes 0x41 0x0A 0xAD give "A·-".
std::string Cp1251Text(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        const std::uint32_t character = Cp1251Character(b);
        // A control byte, and the one without a character, as a dot; the
        // soft hyphen, which shows as nothing, as a hyphen.
        if (b < 0x20 || b == 0x7F || character == 0)
            text += "·";
        else if (b == 0xAD)
            text += "-";
        else
            AppendUtf8(text, character);
    }
    return text;
}

// Gives one row per table entry, PointerCount rows in entry order, each column with a display text
// and a numeric key.
std::vector<TableRow> MakeRows(const ImageTable& table)
{
    std::vector<TableRow> rows;
    rows.reserve(PointerCount);
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        const UnpackedBlock& block = table.Entry(n);
        const bool ok = block.status == UnpackedBlock::Status::Done;
        // A negative result means no sharing; it fails the shared >= 0 test, shows as a dash and
        // is kept as the key unchanged.
        const std::int32_t shared = table.FirstSharing(n);
        TableRow row;
        row.number = n;
        row.problem = !ok;
        row.texts[0] = Number3(n);
        row.keys[0] = n;
        // The start is shown even for a block that did not unpack; every other size or address
        // column shows "—" with key -1 when the block is not Done.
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
        row.texts[7] = BlockStatusWord(block);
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
    // Only the first selected entry is described; the rest only add the count line further down.
    const std::int32_t n = selected.front();
    const UnpackedBlock& block = table.Entry(n);
    preview.title = "Блок " + std::to_string(n);
    std::string details;
    if (block.status == UnpackedBlock::Status::Done) {
        details = "С адреса " + AddressText(block.start) + " по " + AddressText(block.last) + ": " +
                  CountOf(PackedLength(block), nouns::Bytes) + " в образе, " +
                  CountOf(static_cast<std::int64_t>(block.bytes.size()), nouns::Bytes) + " после распаковки.";
    } else {
        // Lower case after the colon: the line begins with "Блок".
        std::string line = BlockProblemLine(block, n);
        const std::string capital = "Блок ";
        // For example, "Блок 12 …" becomes "Нельзя распаковать: блок 12 …"; a line that does not
        // begin with "Блок " is left as it is.
        if (line.compare(0, capital.size(), capital) == 0)
            line.replace(0, capital.size(), "блок ");
        details = "Нельзя распаковать: " + line;
    }
    std::vector<std::int32_t> others;
    // Sharing(n) may include n itself, which is dropped, so an entry that only it points at counts
    // as not shared.
    for (std::int32_t m : table.Sharing(n))
        if (m != n)
            others.push_back(m);
    const std::int64_t count = static_cast<std::int64_t>(others.size());
    if (others.empty())
        details += "\nБлок не общий: на него ссылается только этот указатель.";
    else
        details += "\nОбщий блок: на него " + std::string(PluralForm(count, {"ссылается", "ссылаются", "ссылаются"})) +
                   " ещё " + CountedList(others, nouns::Pointers) + ".";
    if (selected.size() > 1)
        details += "\nВыбрано " + CountOf(static_cast<std::int64_t>(selected.size()), nouns::Blocks) + ".";
    preview.details = details;

    // Hex and text only exist for a block that unpacked; a failed one keeps the title and details
    // alone.
    if (block.status != UnpackedBlock::Status::Done)
        return preview;
    // At most PreviewBytes (256) bytes, that is 16 lines; a 40-byte block gives lines at 0, 16 and
    // 32, the last holding 8 bytes and headed "0020 ".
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
        // The text pane gets one line per hex line from the same bytes, so the two panes stay
        // aligned row for row.
        preview.text += Cp1251Text(block.bytes.data() + line, end - line) + "\n";
    }
    return preview;
}

// ---- the "Текст" view --------------------------------------------------------

namespace {

// Where a character starting at byte `at` of text stands, as the edit
// controls count: UTF-16 code units, so a character beyond the BMP (an
// emoji) takes two.  Whatever lies before the line's "\n" -- a CR of a
// CRLF text -- belongs to the line before.
TextMark MarkAt(const std::string& text, std::size_t at)
{
    // A lead byte of 0xF0 or above starts a four-byte UTF-8 sequence, which is a surrogate pair in
    // UTF-16, so two units.
    auto units = [](unsigned char lead) { return lead >= 0xF0 ? 2 : 1; };
    TextMark mark;
    mark.line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < at; ++i)
        if (text[i] == '\n') {
            ++mark.line;
            lineStart = i + 1;
        }
    mark.column = 1;
    // Continuation bytes (10xxxxxx) are skipped, so each character counts once: in "a€x", 'x' at
    // byte 4 gets column 1+1+1 = 3, since "€" is three bytes.
    for (std::size_t i = lineStart; i < at; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80)
            mark.column += units(c);
    }
    // At the very end of the text there is no character, so the mark is one unit long.
    mark.length = at < text.size() ? units(static_cast<unsigned char>(text[at])) : 1;
    return mark;
}

// Every character the table cannot spell, from the first Encode found on.
// Encode stops at the first; the text after it is read on as a text of its
// own.  That is exact: a problem means no spelling reaches past that
// character, so no entry of the table spans it, and what follows is spelt
// independently of what went before -- as if it began a new line.
void MarkProblems(const CharTable& table, const std::string& text, CharTable::TextProblem problem,
                  std::vector<TextMark>& marks)
{
    std::size_t base = 0;
    while (problem.kind == CharTable::TextProblem::Kind::NotSpelt) {
        // The offset is relative to the substring Encode was given, so base turns it into a place
        // in the whole text.
        const std::size_t at = base + problem.offset;
        marks.push_back(MarkAt(text, at));
        // Stepping past at least one byte keeps the loop moving even when the problem names no
        // character.
        base = at + std::max<std::size_t>(1, problem.character.size());
        // Stops once MostTextMarks marks are made or nothing follows the last one.
        if (marks.size() >= MostTextMarks || base >= text.size())
            return;
        CharTable::Encoded rest = table.Encode(text.substr(base));
        if (!rest.problem)
            return;
        problem = *rest.problem;
    }
}

} // namespace

std::string TextName(std::int32_t number) { return "блок " + std::to_string(number); }

std::string TextSizeRefusal(std::size_t encodedSize)
{
    // Both limits are checked against the encoded bytes, not the typed characters; the empty
    // string means the size is acceptable.
    const std::string head = "Текст в кодах таблицы — " + CountOf(static_cast<std::int64_t>(encodedSize), nouns::Bytes);
    if (encodedSize < lzss::MinRawSize)
        return head + ": это слишком мало для блока, нужно не меньше " + std::to_string(lzss::MinRawSize) + ".";
    if (encodedSize > lzss::MaxRawSize)
        return head + ": в блок помещается не больше " + std::to_string(lzss::MaxRawSize) + ".";
    return {};
}

TextView MakeTextView(const ImageTable* image, const std::vector<std::int32_t>& selected, const CharTable* table,
                      const std::string& tableName)
{
    TextView view;
    // The table label is set whenever a table is given, so it shows even above a note.
    if (table)
        view.table = "Таблица символов «" + tableName + "»";
    // The checks run in order (image, table, selection, block state), and the first one that fails
    // supplies the note; only a block that unpacked gives editable text.
    if (!image) {
        view.note = "Откройте образ: Файл → Открыть образ…";
        return view;
    }
    if (!table) {
        view.note = "Чтобы видеть и править текст блока, выберите таблицу символов игры: "
                    "Файл → Таблица символов…";
        return view;
    }
    if (selected.empty()) {
        view.note = "Выберите блок в таблице.";
        return view;
    }
    const std::int32_t n = selected.front();
    const UnpackedBlock& block = image->Entry(n);
    if (block.status != UnpackedBlock::Status::Done) {
        view.note = "У блока " + std::to_string(n) + " нет текста. " + BlockProblemLine(block, n);
        return view;
    }
    view.editable = true;
    view.text = table->Dump(block.bytes);
    return view;
}

TextVerdict CheckText(const ImageTable& image, std::int32_t number, const CharTable& table, const std::string& text)
{
    using nouns::Bytes;
    using nouns::BytesGenitive;
    TextVerdict verdict;
    TextCheck& check = verdict.check;
    // The verdict is decided in order: spelling, size limits, identical to the block in the image,
    // then room after packing.
    CharTable::Encoded encoded = table.Encode(text);
    if (encoded.problem) {
        verdict.problem = TextProblemMessage(TextName(number), *encoded.problem);
        MarkProblems(table, text, *encoded.problem, check.marks);
        const auto count = static_cast<std::int64_t>(check.marks.size());
        check.lacking = true;
        // Marks stay empty only when the problem is not of the NotSpelt kind; then the room line
        // repeats the problem words.
        if (check.marks.empty())
            check.room = verdict.problem;
        else if (count == 1)
            check.room = "Символ, который не записать кодами таблицы, отмечен в тексте.";
        else
            check.room = std::string("Символы, которые не записать кодами таблицы, отмечены в тексте: ") +
                         (check.marks.size() >= MostTextMarks ? "первые " : "") + std::to_string(count) + ".";
        return verdict;
    }
    if (std::string refusal = TextSizeRefusal(encoded.bytes.size()); !refusal.empty()) {
        check.room = refusal;
        check.lacking = true;
        return verdict;
    }
    const UnpackedBlock& old = image.Entry(number);
    const std::int64_t own = PackedLength(old);
    const std::int64_t gap = image.Gap(number);
    // An unchanged text leaves writable false, since there is nothing to write.
    if (encoded.bytes == old.bytes) {
        check.room = "Текст совпадает с блоком в образе: на старом месте " + CountOf(own, Bytes) +
                     ", запас за ним — " + CountOf(gap, Bytes) + ".";
        return verdict;
    }
    // The standard block, as the put-back dialog's first choice: packing
    // even the longest block takes about a millisecond, cheap enough for
    // every keystroke.  The dialog then checks every way for real.
    const auto length = static_cast<std::int64_t>(PackBytes(std::move(encoded.bytes)).block.size());
    const std::string head = "Новый блок — " + CountOf(length, Bytes);
    check.writable = true;
    // Zero or less gives the "not a byte left" wording.
    const auto left = [](std::int64_t bytes) {
        return bytes > 0 ? "остаётся " + CountOf(bytes, Bytes) : std::string("не остаётся ни байта");
    };
    const std::string inOwn = head + ", места на старом месте — " + std::to_string(own);
    // With own 100 and gap 20: a 90-byte block has 10 spare; one of 110 is short by 10 but fits
    // with the gap and leaves 10; one of 130 is lacking, short by 30 on its own and by 10 even
    // with the gap.
    if (length <= own) {
        check.room = inOwn + ", " + (length < own ? "запас " + CountOf(own - length, Bytes) : left(0)) + ".";
    } else if (length <= own + gap) {
        check.room = inOwn + ", не хватает " + CountOf(length - own, BytesGenitive) +
                     "; вместе с запасом за ним места — " + std::to_string(own + gap) + ", " +
                     left(own + gap - length) + ".";
    } else {
        check.lacking = true;
        check.room = inOwn + ", не хватает " + CountOf(length - own, BytesGenitive) +
                     (gap > 0 ? "; вместе с запасом за ним не хватает " + CountOf(length - own - gap, BytesGenitive)
                              : "; запаса за ним нет") +
                     ". На старое место блок не встанет: сократите текст или запишите блок в конец образа.";
    }
    return verdict;
}

} // namespace blocks
