// TableView.h -- what the block window shows of an image: a row per table
// entry and the preview of the block selected.

#ifndef TAVOLSK_TABLE_VIEW_H
#define TAVOLSK_TABLE_VIEW_H

#include "BlocksControls.h"
#include "CharTable.h"
#include "Replace.h"

#include <cstdint>
#include <string>
#include <vector>

namespace blocks {

// The column headings, as `tavolsk-cli list` has its columns.
extern const char* const ColumnHeadings[ColumnCount];

// Every entry, in table order.
std::vector<TableRow> MakeRows(const ImageTable& table);

// The preview of the first of `selected` (the current row), with a word
// on how many are selected; the empty preview for none.
Preview MakePreview(const ImageTable& table, const std::vector<std::int32_t>& selected);

// How many bytes the preview shows.
constexpr std::size_t PreviewBytes = 256;

// Bytes as cp1251 text in UTF-8: control bytes and the one byte cp1251
// leaves unassigned (0x98) as "·", so that every byte keeps one place.
std::string Cp1251Text(const std::uint8_t* bytes, std::size_t count);

// ---- the "Текст" view --------------------------------------------------------

// The view of the first of `selected` through `table` (nullptr: none chosen
// yet, the view says how to choose one); tableName as the user knows it.
// Without an image (nullptr) it says to open one.
TextView MakeTextView(const ImageTable* image, const std::vector<std::int32_t>& selected, const CharTable* table,
                      const std::string& tableName);

// The most unspellable characters marked in the text at once: past them
// the status line still names the first.
constexpr std::size_t MostTextMarks = 100;

// What `text` comes to as entry `number`'s block (one that unpacks).
struct TextVerdict {
    TextCheck check;
    std::string problem;   // the first character the table cannot spell, in words; "" for none
};
TextVerdict CheckText(const ImageTable& image, std::int32_t number, const CharTable& table, const std::string& text);

// The words for encoded text that no block can hold (shorter than
// lzss::MinRawSize or longer than lzss::MaxRawSize); "" when it can be packed.
std::string TextSizeRefusal(std::size_t encodedSize);

// How TextProblemMessage names a block's text in the view.
std::string TextName(std::int32_t number);

} // namespace blocks

#endif
