// BlocksTextPage.cpp -- the block window's «Текст» page: the block's
// text through the game's character table, its editor, the room it takes
// and the characters the table cannot spell, underlined.
//
// Members of BlocksWindow, apart from the rest of it: the page's controls
// are the window's own (made and placed with the others, MakeControls and
// Layout), but what it shows and how the marks are drawn over the editor
// is a concern of its own.
//
// Trap: a plain EDIT, not a RichEdit, with the marks drawn over it after
// each paint (PaintMarks), so that underlining is no formatting that
// Ctrl+Z would undo and no selection moved under the typing caret.

#include "Plural.h"
#include "BlocksWindow.h"

#include "ControlText.h"

#include <commctrl.h>

#include <algorithm>

// One page of the preview shown, the other's controls hidden; the focus,
// if it was on a control now hidden, goes to the table.
void BlocksWindow::ShowPage(int shown)
{
    page = shown == 1 ? 1 : 0;
    if (TabCtrl_GetCurSel(tabs) != page)
        TabCtrl_SetCurSel(tabs, page);
    const HWND focus = ::GetFocus();
    const bool bytes = page == 0;
    for (HWND control : {hexLabel, previewHex, textLabel, previewText})
        ::ShowWindow(control, bytes ? SW_SHOW : SW_HIDE);
    for (HWND control : {tableName, roomLabel, writeButton})
        ::ShowWindow(control, bytes ? SW_HIDE : SW_SHOW);
    ::ShowWindow(textEditor, !bytes && textEditable ? SW_SHOW : SW_HIDE);
    ::ShowWindow(textNote, !bytes && !textEditable ? SW_SHOW : SW_HIDE);
    if (focus && focus != tabs && ::IsChild(window, focus) && !::IsWindowVisible(focus))
        ::SetFocus(table);
}

std::string BlocksWindow::EditedText() const
{
    // "\n" between lines, as the handlers' own text has them: the text
    // typed back to what it was is then the text unedited.
    std::wstring text = WindowText(textEditor);
    text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
    return Utf8(text);
}

void BlocksWindow::ShowText(const blocks::TextView& view)
{
    ::SetWindowTextW(tableName, view.table.empty() ? L"Таблица символов не выбрана" : Wide(view.table).c_str());
    ::SetWindowTextW(textNote, Wide(view.note).c_str());
    // WM_SETTEXT empties the edit's undo history: Ctrl+Z must not bring
    // another block's text back into this one.  The EN_CHANGE it may send
    // is the window's, not the user's.
    showingText = true;
    ::SetWindowTextW(textEditor, view.editable ? WindowsLines(view.text).c_str() : L"");
    ::SendMessageW(textEditor, EM_EMPTYUNDOBUFFER, 0, 0);
    ::SendMessageW(textEditor, EM_SETSEL, 0, 0);
    showingText = false;
    marks.clear();
    textEditable = view.editable;
    ShowPage(page);
    ::InvalidateRect(textEditor, nullptr, TRUE);
}

void BlocksWindow::ShowTextCheck(const blocks::TextCheck& check)
{
    ::SetWindowTextW(roomLabel, Wide(KeepCountsWithNouns(check.room)).c_str());
    if (roomLacking != check.lacking) {
        roomLacking = check.lacking;
        ::InvalidateRect(roomLabel, nullptr, TRUE);
    }
    marks = check.marks;
    ::InvalidateRect(textEditor, nullptr, FALSE);
    state.textWritable = check.writable;
    const bool enabled = blocks::ActionEnabled(blocks::Action::WriteText, state);
    if (!enabled && ::GetFocus() == writeButton)
        ::SetFocus(textEditor);   // a disabled button keeps the focus, and every key is lost on it
    Enable(WriteTextCommand, enabled);
    ::EnableWindow(writeButton, enabled);
}

// The editor painted as the EDIT paints itself, then a red wavy line under
// each mark.  Drawn on every paint: the EDIT draws a typed character at
// once, without WM_PAINT, over the line; the check that follows each
// change asks for the paint that draws the marks again.
LRESULT CALLBACK BlocksWindow::EditorProc(HWND editor, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR self)
{
    if (message == WM_NCDESTROY)
        ::RemoveWindowSubclass(editor, EditorProc, 1);
    const LRESULT result = ::DefSubclassProc(editor, message, wParam, lParam);
    if (message == WM_PAINT)
        reinterpret_cast<BlocksWindow*>(self)->PaintMarks();
    return result;
}

void BlocksWindow::PaintMarks()
{
    if (marks.empty() || !::IsWindowVisible(textEditor))
        return;
    const std::wstring text = WindowText(textEditor);
    const int lineCount = static_cast<int>(::SendMessageW(textEditor, EM_GETLINECOUNT, 0, 0));
    const HDC context = ::GetDC(textEditor);
    const HGDIOBJ oldFont = ::SelectObject(context, fixedFont);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(context, &metrics);
    RECT inside{};
    ::SendMessageW(textEditor, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&inside));
    ::IntersectClipRect(context, inside.left, inside.top, inside.right, inside.bottom);
    const HPEN pen = ::CreatePen(PS_SOLID, std::max(1, Scaled(1)), RGB(0xD0, 0x00, 0x00));
    const HGDIOBJ oldPen = ::SelectObject(context, pen);
    const int step = std::max(2, Scaled(2));
    ::HideCaret(textEditor);
    for (const blocks::TextMark& mark : marks) {
        if (mark.line < 1 || mark.line > lineCount || mark.column < 1 || mark.length < 1)
            continue;
        const LRESULT start = ::SendMessageW(textEditor, EM_LINEINDEX, static_cast<WPARAM>(mark.line - 1), 0);
        if (start < 0)
            continue;
        const std::size_t from = static_cast<std::size_t>(start) + static_cast<std::size_t>(mark.column - 1);
        if (from + static_cast<std::size_t>(mark.length) > text.size())
            continue;
        const LRESULT place = ::SendMessageW(textEditor, EM_POSFROMCHAR, static_cast<WPARAM>(from), 0);
        if (place == -1)
            continue;
        const int x = static_cast<short>(LOWORD(place));
        const int top = static_cast<short>(HIWORD(place));
        // As wide as the characters; a blank or a sign the font lacks is
        // still given a character's width, so that its mark shows.
        const int width = std::max<int>(TextWidth(context, text.substr(from, static_cast<std::size_t>(mark.length))),
                                        metrics.tmAveCharWidth);
        const int bottom = top + metrics.tmHeight - 1;
        std::vector<POINT> wave;
        for (int at = 0, up = 0; at <= width; at += step, up ^= 1)
            wave.push_back({x + at, bottom - up * step});
        ::Polyline(context, wave.data(), static_cast<int>(wave.size()));
    }
    ::ShowCaret(textEditor);
    ::SelectObject(context, oldPen);
    ::DeleteObject(pen);
    ::SelectObject(context, oldFont);
    ::ReleaseDC(textEditor, context);
}
