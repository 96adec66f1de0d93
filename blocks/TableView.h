// TableView.h -- what the block window shows of an image: a row per table
// entry and the preview of the block selected.

#ifndef TAVOLSK_TABLE_VIEW_H
#define TAVOLSK_TABLE_VIEW_H

#include "BlocksControls.h"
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

} // namespace blocks

#endif
