// BlocksTable.cpp -- the block window's table of entries: an owner-data
// ListView over the rows the handlers give, sorted by a column's keys.
//
// Members of BlocksWindow, apart from the rest of it: the table's control
// is made and placed with the others (MakeControls, Layout), but what it
// holds, its order and its selection are a concern of their own.
//
// Traps:
//   - The ListView has owner data: it holds no texts, only a count and the
//     selection by index.  Sorting changes which entry an index is, so the
//     selection is taken as entry numbers before and set again after.
//   - An owner-data ListView reports a range selected at once
//     (LVN_ODSTATECHANGED) and "all items" as index -1; both are changes.

#include "BlocksWindow.h"

#include "ControlText.h"
#include "TableView.h"
#include "WideText.h"

#include <commctrl.h>

#include <algorithm>

namespace {

// The problem rows, as the Qt window colours them.
constexpr COLORREF ProblemBack = RGB(0xFF, 0xE0, 0xE0);
constexpr COLORREF ProblemText = RGB(0x90, 0x00, 0x00);

} // namespace

// The last column takes the table's width that the others leave, as the
// Qt table's last section does, and never less than its own texts need.
void BlocksWindow::StretchLastColumn()
{
    RECT inside{};
    ::GetClientRect(table, &inside);
    int others = 0;
    for (int c = 0; c + 1 < blocks::ColumnCount; ++c)
        others += ListView_GetColumnWidth(table, c);
    const int last = blocks::ColumnCount - 1;
    const int wanted = std::max(lastColumnNeed, static_cast<int>(inside.right) - others);
    if (ListView_GetColumnWidth(table, last) != wanted)
        ListView_SetColumnWidth(table, last, wanted);
}

// Each column as wide as its widest text or its heading with the sort
// arrow, as the Qt window's resizeColumnsToContents; the last takes the
// rest (StretchLastColumn).
void BlocksWindow::FitColumns()
{
    const HDC context = ::GetDC(table);
    const HGDIOBJ old = ::SelectObject(context, font);
    const int padding = ::MulDiv(16, dpi, 96);
    const int arrow = ::MulDiv(18, dpi, 96);
    for (int c = 0; c < blocks::ColumnCount; ++c) {
        int width = TextWidth(context, Wide(blocks::ColumnHeadings[c])) + padding + arrow;
        for (const auto& row : cells)
            width = std::max(width, TextWidth(context, row[static_cast<std::size_t>(c)]) + padding);
        ListView_SetColumnWidth(table, c, width);
        if (c == blocks::ColumnCount - 1)
            lastColumnNeed = width;
    }
    ::SelectObject(context, old);
    ::ReleaseDC(table, context);
    // The table's share of the window follows its columns.
    Layout();
}

// The ListView's notifications: its texts asked for, the selection
// changed, a heading clicked, a row activated, a row painted.
LRESULT BlocksWindow::TableNotify(NMHDR* header)
{
    switch (header->code) {
    case LVN_GETDISPINFOW: {
        auto* shown = reinterpret_cast<NMLVDISPINFOW*>(header);
        const int index = shown->item.iItem;
        if ((shown->item.mask & LVIF_TEXT) && index >= 0 && index < static_cast<int>(order.size()) &&
            shown->item.iSubItem >= 0 && shown->item.iSubItem < blocks::ColumnCount) {
            const std::wstring& text =
                cells[static_cast<std::size_t>(order[static_cast<std::size_t>(index)])][static_cast<std::size_t>(shown->item.iSubItem)];
            ::lstrcpynW(shown->item.pszText, text.c_str(), shown->item.cchTextMax);
        }
        return 0;
    }
    case LVN_ITEMCHANGED: {
        const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        if (!quiet && (change->uChanged & LVIF_STATE) &&
            ((change->uNewState ^ change->uOldState) & (LVIS_SELECTED | LVIS_FOCUSED)))
            handlers.SelectionChanged();
        return 0;
    }
    case LVN_ODSTATECHANGED:
        if (!quiet)
            handlers.SelectionChanged();
        return 0;
    case LVN_COLUMNCLICK: {
        const int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
        SortBy(column, column == sortColumn ? !sortAscending : true);
        return 0;
    }
    case NM_DBLCLK:
    case NM_RETURN:
        // As the Qt table's "activated": the row is unpacked.
        if (Enabled(UnpackCommand))
            handlers.UnpackClick();
        return 0;
    case NM_CUSTOMDRAW: {
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT)
            return CDRF_NOTIFYITEMDRAW;
        if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            const std::size_t index = draw->nmcd.dwItemSpec;
            if (index < order.size() && rows[static_cast<std::size_t>(order[index])].problem) {
                draw->clrText = ProblemText;
                draw->clrTextBk = ProblemBack;
            }
        }
        return CDRF_DODEFAULT;
    }
    default:
        return 0;
    }
}

// The rows in the order of a column's keys (the entry's number breaking
// ties), the selection and the current row kept on the same entries.
void BlocksWindow::SortBy(int column, bool ascending)
{
    const std::vector<std::int32_t> selected = SelectedNumbers();
    sortColumn = column;
    sortAscending = ascending;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const blocks::TableRow& x = rows[static_cast<std::size_t>(a)];
        const blocks::TableRow& y = rows[static_cast<std::size_t>(b)];
        if (x.keys[column] != y.keys[column])
            return ascending ? x.keys[column] < y.keys[column] : x.keys[column] > y.keys[column];
        return x.number < y.number;
    });
    const HWND heading = ListView_GetHeader(table);
    for (int c = 0; c < blocks::ColumnCount; ++c) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        Header_GetItem(heading, c, &item);
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (c == column)
            item.fmt |= ascending ? HDF_SORTUP : HDF_SORTDOWN;
        Header_SetItem(heading, c, &item);
    }
    SelectNumbers(selected, selected.empty() ? -1 : selected.front());
    ::InvalidateRect(table, nullptr, FALSE);
}

void BlocksWindow::SelectNumbers(const std::vector<std::int32_t>& numbers, std::int32_t current)
{
    quiet = true;
    ListView_SetItemState(table, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::int32_t n = rows[static_cast<std::size_t>(order[i])].number;
        if (std::find(numbers.begin(), numbers.end(), n) == numbers.end())
            continue;
        const UINT state = LVIS_SELECTED | (n == current ? LVIS_FOCUSED : 0);
        ListView_SetItemState(table, static_cast<int>(i), state, state);
        if (n == current)
            ListView_EnsureVisible(table, static_cast<int>(i), FALSE);
    }
    quiet = false;
}

void BlocksWindow::ShowRows(const std::vector<blocks::TableRow>& newRows)
{
    const std::vector<std::int32_t> selected = SelectedNumbers();
    rows = newRows;
    cells.assign(rows.size(), {});
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < blocks::ColumnCount; ++c)
            cells[r][static_cast<std::size_t>(c)] = Wide(rows[r].texts[c]);
    order.resize(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        order[r] = static_cast<int>(r);
    quiet = true;
    ListView_SetItemCountEx(table, static_cast<int>(rows.size()), 0);
    quiet = false;
    FitColumns();
    SortBy(sortColumn, sortAscending);
    SelectNumbers(selected, selected.empty() ? -1 : selected.front());
}

std::vector<std::int32_t> BlocksWindow::SelectedNumbers() const
{
    std::vector<std::int32_t> numbers;
    auto numberAt = [this](int index) { return rows[static_cast<std::size_t>(order[static_cast<std::size_t>(index)])].number; };
    const int count = static_cast<int>(order.size());
    const int current = ListView_GetNextItem(table, -1, LVNI_FOCUSED);
    if (current >= 0 && current < count && (ListView_GetItemState(table, current, LVIS_SELECTED) & LVIS_SELECTED))
        numbers.push_back(numberAt(current));
    for (int i = ListView_GetNextItem(table, -1, LVNI_SELECTED); i >= 0 && i < count;
         i = ListView_GetNextItem(table, i, LVNI_SELECTED)) {
        const std::int32_t n = numberAt(i);
        if (std::find(numbers.begin(), numbers.end(), n) == numbers.end())
            numbers.push_back(n);
    }
    return numbers;
}
