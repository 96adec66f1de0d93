// PutBackDialog.cpp -- the block window's dialogs, made control by control.
//
// Traps of the Win32 API (the code below relies on each):
//   - A dialog from an in-memory template with no controls: the template
//     must be DWORD-aligned, and with no DS_SETFONT the dialog keeps the
//     system font, so every control gets the window's font by WM_SETFONT.
//   - Places are worked out from the font's metrics, not from dialog
//     units, because the font is the window's (scaled for its DPI), not
//     the template's.
//   - Radio buttons of one group: the first has WS_GROUP and WS_TABSTOP and
//     the next control after them WS_GROUP, so that Tab stops once in the
//     group and the arrow keys stay in it.
//   - The dialog manager turns Esc and the close box into IDCANCEL, and
//     Enter into the default button's id (DM_SETDEFID).

#include "PutBackDialog.h"

#include "WideText.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

namespace {

// What one dialog makes and does; the procedure below runs it.
class Page {
public:
    virtual ~Page() = default;
    virtual void Build(HWND dialog) = 0;
    virtual void Command(HWND dialog, int id, int code) = 0;
};

INT_PTR CALLBACK PageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        reinterpret_cast<Page*>(lParam)->Build(dialog);
        return FALSE;   // Build gave the focus
    }
    auto* page = reinterpret_cast<Page*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    if (page && message == WM_COMMAND) {
        page->Command(dialog, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

INT_PTR RunPage(HWND owner, Page& page)
{
    struct alignas(4) Template {
        DLGTEMPLATE frame;
        WORD menu, windowClass, title;
    } blank{};
    blank.frame.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    return ::DialogBoxIndirectParamW(reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(owner, GWLP_HINSTANCE)),
                                     &blank.frame, owner, PageProc, reinterpret_cast<LPARAM>(&page));
}

// Places and sizes from the font: margins and gaps as Windows' own dialogs
// have them in dialog units (7 across, 4 down; a dialog unit is a quarter
// of the average character across and an eighth of its height down).
class Builder {
public:
    Builder(HWND dialog, HFONT font, int dpi) : dialog(dialog), font(font), dpi(dpi)
    {
        const HDC context = ::GetDC(dialog);
        const HGDIOBJ old = ::SelectObject(context, font);
        TEXTMETRICW metrics{};
        ::GetTextMetricsW(context, &metrics);
        ::SelectObject(context, old);
        ::ReleaseDC(dialog, context);
        line = metrics.tmHeight;
        average = std::max<int>(1, metrics.tmAveCharWidth);
        margin = 7 * average / 4 + 1;
        gap = 4 * line / 8 + 1;
        buttonHeight = 14 * line / 8 + 2;
        check = ::GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi);
    }

    // The size of text drawn in the font, wrapped at width (0: one line).
    SIZE Measure(const std::wstring& text, int width, bool prefix = false) const
    {
        RECT place{0, 0, width > 0 ? width : 32767, 0};
        const HDC context = ::GetDC(dialog);
        const HGDIOBJ old = ::SelectObject(context, font);
        ::DrawTextW(context, text.empty() ? L" " : text.c_str(), -1, &place,
                    DT_CALCRECT | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE) | (prefix ? 0 : DT_NOPREFIX));
        ::SelectObject(context, old);
        ::ReleaseDC(dialog, context);
        return {place.right - place.left, place.bottom - place.top};
    }

    HWND Add(const wchar_t* windowClass, const std::wstring& text, DWORD style, int id, int x, int y, int width,
             int height, DWORD exStyle = 0) const
    {
        const HWND control = ::CreateWindowExW(
            exStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width, height, dialog,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
            reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(dialog, GWLP_HINSTANCE)), nullptr);
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return control;
    }

    int ButtonWidth(const std::wstring& text) const
    {
        return std::max<int>(50 * average / 4, Measure(text, 0).cx + 4 * average);
    }

    // A radio button's size with its text wrapped at width.
    SIZE RadioSize(const std::wstring& text, int width) const
    {
        const int textWidth = width - check - average;
        const SIZE size = Measure(text, textWidth);
        return {std::min<LONG>(width, size.cx + check + average + 2), std::max<LONG>(size.cy, check) + 2};
    }

    // The width of the work area of the owner's monitor.
    int WorkWidth() const
    {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        ::GetMonitorInfoW(::MonitorFromWindow(::GetWindow(dialog, GW_OWNER), MONITOR_DEFAULTTONEAREST), &info);
        return info.rcWork.right - info.rcWork.left;
    }

    // The dialog's client area at this size, centred on its owner.
    void Finish(int width, int height) const
    {
        RECT frame{0, 0, width, height};
        ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(::GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                                   static_cast<DWORD>(::GetWindowLongW(dialog, GWL_EXSTYLE)),
                                   static_cast<UINT>(dpi));
        const int outerWidth = frame.right - frame.left, outerHeight = frame.bottom - frame.top;
        RECT owner{};
        ::GetWindowRect(::GetWindow(dialog, GW_OWNER), &owner);
        RECT work{};
        const HMONITOR monitor = ::MonitorFromRect(&owner, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        ::GetMonitorInfoW(monitor, &info);
        work = info.rcWork;
        int x = (owner.left + owner.right - outerWidth) / 2, y = (owner.top + owner.bottom - outerHeight) / 2;
        x = std::max<int>(work.left, std::min<int>(x, work.right - outerWidth));
        y = std::max<int>(work.top, std::min<int>(y, work.bottom - outerHeight));
        ::SetWindowPos(dialog, nullptr, x, y, outerWidth, outerHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    HWND dialog;
    HFONT font;
    int dpi;
    int line, average, margin, gap, buttonHeight, check;
};

// The buttons in a row at the bottom right, made left to right so that
// Tab walks them in the order they read.  Returns the height they take.
int AddButtons(const Builder& builder, const std::vector<std::pair<int, std::wstring>>& buttons, int defaultId,
               int width, int y)
{
    const int space = builder.margin / 2 + 2;
    int x = width - builder.margin + space;
    for (const auto& button : buttons)
        x -= builder.ButtonWidth(button.second) + space;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const int buttonWidth = builder.ButtonWidth(buttons[i].second);
        builder.Add(WC_BUTTONW, buttons[i].second,
                    WS_TABSTOP | (i == 0 ? WS_GROUP : 0) |
                        (buttons[i].first == defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                    buttons[i].first, x, y, buttonWidth, builder.buttonHeight);
        x += buttonWidth + space;
    }
    ::SendMessageW(builder.dialog, DM_SETDEFID, static_cast<WPARAM>(defaultId), 0);
    return builder.buttonHeight;
}

int RowWidth(const Builder& builder, const std::vector<std::wstring>& buttons)
{
    int width = builder.margin * 2;
    for (const std::wstring& text : buttons)
        width += builder.ButtonWidth(text) + builder.margin / 2 + 2;
    return width;
}

// ---- a question with buttons of its own ---------------------------------

class QuestionPage : public Page {
public:
    QuestionPage(HFONT font, int dpi, const std::string& title, const blocks::Question& question)
        : font(font), dpi(dpi), title(title), question(question)
    {
    }

    void Build(HWND dialog) override
    {
        ::SetWindowTextW(dialog, Wide(title).c_str());
        const Builder b(dialog, font, dpi);
        const int icon = ::GetSystemMetricsForDpi(SM_CXICON, dpi);
        std::vector<std::wstring> labels;
        for (const std::string& text : question.buttons)
            labels.push_back(Wide(text));
        const std::wstring text = Wide(question.text);
        const int wrap = 60 * b.average;
        const SIZE textSize = b.Measure(text, wrap);
        const int width = std::max<int>(b.margin * 3 + icon + textSize.cx, RowWidth(b, labels));
        const HWND iconControl = b.Add(WC_STATICW, L"", SS_ICON, -1, b.margin, b.margin, icon, icon);
        ::SendMessageW(iconControl, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_QUESTION)), 0);
        b.Add(WC_STATICW, text, SS_LEFT | SS_NOPREFIX, DialogTextId, b.margin * 2 + icon, b.margin, textSize.cx,
              textSize.cy);
        const int buttonsTop = b.margin + std::max<int>(icon, textSize.cy) + b.gap * 2;
        std::vector<std::pair<int, std::wstring>> buttons;
        for (std::size_t i = 0; i < labels.size(); ++i)
            buttons.emplace_back(FirstAnswerId + static_cast<int>(i), labels[i]);
        const int defaultId = FirstAnswerId + question.preselected;
        const int height = buttonsTop + AddButtons(b, buttons, defaultId, width, buttonsTop) + b.margin;
        b.Finish(width, height);
        ::SetFocus(::GetDlgItem(dialog, defaultId));
    }

    void Command(HWND dialog, int id, int) override
    {
        if (id == IDCANCEL)
            ::EndDialog(dialog, FirstAnswerId + question.cancel);
        else if (id >= FirstAnswerId && id < FirstAnswerId + static_cast<int>(question.buttons.size()))
            ::EndDialog(dialog, id);
    }

private:
    HFONT font;
    int dpi;
    std::string title;
    const blocks::Question& question;
};

// ---- putting a block back ---------------------------------------------------

class PutBackPage : public Page {
public:
    PutBackPage(HFONT font, int dpi, const blocks::PutBackView& view) : font(font), dpi(dpi), view(view) {}

    void Build(HWND dialog) override
    {
        ::SetWindowTextW(dialog, Wide(view.title).c_str());
        const Builder b(dialog, font, dpi);
        const bool shared = !view.thisEntry.empty();
        const std::wstring allTitle = L"Куда записать блок";
        // No bracket at its end: a group box's title was seen drawn with
        // its closing bracket clipped off, however wide the box (Wine).
        const std::wstring thisTitle = L"Куда записать блок — только для этого указателя";
        const std::wstring whichTitle = L"Общий блок: что меняется";

        // As wide as the longest line needs, up to 90 characters and the
        // screen's width (at 200 % ninety characters are wider than many
        // screens); longer lines wrap.
        const int widest = std::min(90 * b.average, b.WorkWidth() - 4 * b.margin);
        int inner = 0;
        auto wants = [&](const std::wstring& text, int extra) {
            inner = std::min(widest, std::max<int>(inner, b.Measure(text, 0).cx + extra));
        };
        const int radioExtra = b.check + b.average + 2 + 2 * b.margin;
        // A group box draws its title indented and with a gap either side
        // that the line of the frame leaves; a title measured bare loses
        // its last character (the closing bracket) at 125 %.
        const int titleExtra = 2 * b.margin + 3 * b.average;
        wants(allTitle, titleExtra);
        if (!view.warning.empty())
            wants(Wide(view.warning), ::GetSystemMetricsForDpi(SM_CXICON, dpi) + b.margin);
        for (const auto& way : view.allEntries)
            wants(Line(way), radioExtra);
        if (shared) {
            wants(thisTitle, titleExtra);
            wants(whichTitle, titleExtra);
            wants(Wide(view.allEntriesLabel), radioExtra);
            wants(Wide(view.thisEntryLabel), radioExtra);
            for (const auto& way : view.thisEntry)
                wants(Line(way), radioExtra);
        }
        inner = std::max(inner, RowWidth(b, {L"Заменить", L"Отмена"}) - 2 * b.margin);
        const int width = inner + 2 * b.margin;

        int y = b.margin;
        if (!view.warning.empty()) {
            // First, with the warning sign, as a message box shows one: the
            // reason to look twice comes before the details.
            const int icon = ::GetSystemMetricsForDpi(SM_CXICON, dpi);
            const std::wstring warning = Wide(view.warning);
            const int textWidth = std::max(inner - icon - b.margin, 20 * b.average);
            const SIZE warningSize = b.Measure(warning, textWidth);
            const HWND sign = b.Add(WC_STATICW, L"", SS_ICON, -1, b.margin, y, icon, icon);
            ::SendMessageW(sign, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_WARNING)), 0);
            const int textTop = y + std::max(0, (icon - static_cast<int>(warningSize.cy)) / 2);
            b.Add(WC_STATICW, warning, SS_LEFT | SS_NOPREFIX, WarningTextId, b.margin * 2 + icon, textTop, textWidth,
                  warningSize.cy);
            y = std::max<int>(y + icon, textTop + warningSize.cy) + b.gap * 2;
        }
        const std::wstring summary = Wide(view.summary);
        const SIZE summarySize = b.Measure(summary, inner);
        b.Add(WC_STATICW, summary, SS_LEFT | SS_NOPREFIX, DialogTextId, b.margin, y, inner, summarySize.cy);
        y += summarySize.cy + b.gap * 2;

        if (shared) {
            const int boxTop = y;
            y += b.line + b.gap / 2;
            const int radioWidth = inner - 2 * b.margin;
            int id = AllEntriesId;
            for (const std::string& label : {view.allEntriesLabel, view.thisEntryLabel}) {
                const std::wstring text = Wide(label);
                const SIZE size = b.RadioSize(text, radioWidth);
                b.Add(WC_BUTTONW, text,
                      BS_AUTORADIOBUTTON | BS_MULTILINE | (id == AllEntriesId ? WS_GROUP | WS_TABSTOP : 0), id,
                      2 * b.margin, y, radioWidth, size.cy);
                y += size.cy + b.gap / 2;
                ++id;
            }
            y += b.gap;
            MakeBox(b, whichTitle, boxTop, y - boxTop, inner);
            ::CheckRadioButton(dialog, AllEntriesId, ThisEntryId, AllEntriesId);
            y += b.gap * 2;
        }

        waysTop = y;
        allHeight = AddWays(b, allTitle, view.allEntries, view.allPreselected, FirstAllWayId, waysTop, inner);
        thisHeight = shared ? AddWays(b, thisTitle, view.thisEntry, view.thisPreselected, FirstThisWayId, waysTop, inner)
                            : 0;
        gap = b.gap;
        margin = b.margin;
        y = waysTop + allHeight + b.gap * 2;
        // Without the default on Заменить, Enter cancels: a file dropped on
        // the wrong row is not written by a reflex.  The focus goes to the
        // default too, since a focused push button is what Enter presses.
        defaultId = view.replaceIsDefault ? IDOK : IDCANCEL;
        const int height =
            y + AddButtons(b, {{IDOK, L"Заменить"}, {IDCANCEL, L"Отмена"}}, defaultId, width, y) + b.margin;
        b.Finish(width, height);
        ShowWays(dialog);
        ::SetFocus(::GetDlgItem(dialog, ::IsWindowEnabled(::GetDlgItem(dialog, defaultId)) ? defaultId : IDCANCEL));
    }

    void Command(HWND dialog, int id, int code) override
    {
        if (id == IDCANCEL) {
            ::EndDialog(dialog, IDCANCEL);
        } else if (id == IDOK) {
            if (const int chosen = Checked(dialog); chosen >= 0) {
                answer = blocks::PutBackAnswer{ThisOnly(dialog), chosen};
                ::EndDialog(dialog, IDOK);
            }
        } else if (code == BN_CLICKED) {
            ShowWays(dialog);
        }
    }

    std::optional<blocks::PutBackAnswer> answer;

private:
    static std::wstring Line(const blocks::PutBackChoiceView& way)
    {
        return Wide(way.rule + ", " + way.method + ": " + way.verdict);
    }

    // A group box behind the controls made before it (the box is drawn
    // first, they over it).
    static void MakeBox(const Builder& b, const std::wstring& title, int top, int height, int width)
    {
        const HWND box = b.Add(WC_BUTTONW, title, BS_GROUPBOX, -1, b.margin, top, width, height);
        ::SetWindowPos(box, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }

    // The ways as radio buttons in a box; a way that does not fit cannot be
    // chosen.  Returns the box's height.
    int AddWays(const Builder& b, const std::wstring& title, const std::vector<blocks::PutBackChoiceView>& ways,
                int preselected, int firstId, int top, int inner)
    {
        int y = top + b.line + b.gap / 2;
        const int radioWidth = inner - 2 * b.margin;
        for (std::size_t i = 0; i < ways.size(); ++i) {
            const std::wstring text = Line(ways[i]);
            const SIZE size = b.RadioSize(text, radioWidth);
            const HWND radio = b.Add(WC_BUTTONW, text, BS_AUTORADIOBUTTON | BS_MULTILINE | (i == 0 ? WS_GROUP | WS_TABSTOP : 0),
                                     firstId + static_cast<int>(i), 2 * b.margin, y, radioWidth, size.cy);
            ::EnableWindow(radio, ways[i].fits);
            if (static_cast<int>(i) == preselected)
                ::SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
            y += size.cy + b.gap / 2;
        }
        y += b.gap;
        const HWND box = b.Add(WC_BUTTONW, title, BS_GROUPBOX, firstId - 1, b.margin, top, inner, y - top);
        ::SetWindowPos(box, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return y - top;
    }

    bool ThisOnly(HWND dialog) const
    {
        return !view.thisEntry.empty() && ::IsDlgButtonChecked(dialog, ThisEntryId) == BST_CHECKED;
    }

    // The way checked among those shown, -1 for none.
    int Checked(HWND dialog) const
    {
        const bool only = ThisOnly(dialog);
        const auto& ways = only ? view.thisEntry : view.allEntries;
        const int first = only ? FirstThisWayId : FirstAllWayId;
        for (std::size_t i = 0; i < ways.size(); ++i)
            if (ways[i].fits && ::IsDlgButtonChecked(dialog, first + static_cast<int>(i)) == BST_CHECKED)
                return static_cast<int>(i);
        return -1;
    }

    // The ways for what changes, the others hidden; nothing that fits:
    // nothing to press but Отмена.
    void ShowWays(HWND dialog) const
    {
        const bool only = ThisOnly(dialog);
        auto show = [dialog](int firstId, std::size_t count, bool visible) {
            for (int id = firstId - 1; id < firstId + static_cast<int>(count); ++id)
                if (const HWND control = ::GetDlgItem(dialog, id))
                    ::ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
        };
        show(FirstAllWayId, view.allEntries.size(), !only);
        show(FirstThisWayId, view.thisEntry.size(), only);
        ::EnableWindow(::GetDlgItem(dialog, IDOK), Checked(dialog) >= 0);
        // The buttons right under the ways shown, and the dialog no taller:
        // the two sets of ways differ in number, and the space of the
        // longer one would stay empty under the shorter.
        const int buttonsTop = waysTop + (only ? thisHeight : allHeight) + gap * 2;
        RECT button{};
        const HWND ok = ::GetDlgItem(dialog, IDOK);
        ::GetWindowRect(ok, &button);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&button), 2);
        if (button.top == buttonsTop)
            return;
        for (int id : {IDOK, IDCANCEL}) {
            const HWND control = ::GetDlgItem(dialog, id);
            ::GetWindowRect(control, &button);
            ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&button), 2);
            ::SetWindowPos(control, nullptr, button.left, buttonsTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        RECT client{};
        ::GetClientRect(dialog, &client);
        const int clientHeight = buttonsTop + (button.bottom - button.top) + margin;
        RECT frame{0, 0, client.right, clientHeight};
        ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(::GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                                   static_cast<DWORD>(::GetWindowLongW(dialog, GWL_EXSTYLE)), static_cast<UINT>(dpi));
        ::SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        ::InvalidateRect(dialog, nullptr, TRUE);
    }

    HFONT font;
    int dpi;
    const blocks::PutBackView& view;
    int defaultId = IDOK;
    // Where the ways start and how tall each set is, for ShowWays.
    int waysTop = 0, allHeight = 0, thisHeight = 0, gap = 0, margin = 0;
};

// ---- putting a folder back ------------------------------------------------

class FolderPage : public Page {
public:
    FolderPage(HFONT font, int dpi, const blocks::FolderPutBackView& view) : font(font), dpi(dpi), view(view) {}

    void Build(HWND dialog) override
    {
        ::SetWindowTextW(dialog, Wide(view.title).c_str());
        const Builder b(dialog, font, dpi);
        std::vector<std::wstring> lines;
        int widest = 0;
        for (const std::string& line : view.lines) {
            lines.push_back(Wide(line));
            widest = std::max<int>(widest, b.Measure(lines.back(), 0).cx);
        }
        const int inner = std::max({60 * b.average, std::min(100 * b.average, widest + 3 * b.average),
                                    RowWidth(b, {L"Заменить", L"Отмена"}) - 2 * b.margin});
        const int width = inner + 2 * b.margin;
        int y = b.margin;
        const std::wstring summary = Wide(view.summary);
        const SIZE summarySize = b.Measure(summary, inner);
        b.Add(WC_STATICW, summary, SS_LEFT | SS_NOPREFIX, DialogTextId, b.margin, y, inner, summarySize.cy);
        y += summarySize.cy + b.gap;
        const int shown = std::max(4, std::min(14, static_cast<int>(lines.size())));
        const int listHeight = shown * (b.line + 2) + 2 * ::GetSystemMetricsForDpi(SM_CYEDGE, dpi) + 2;
        const HWND list = b.Add(WC_LISTBOXW, L"",
                                WS_TABSTOP | WS_GROUP | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOSEL,
                                FileListId, b.margin, y, inner, listHeight, WS_EX_CLIENTEDGE);
        ::SendMessageW(list, LB_SETITEMHEIGHT, 0, b.line + 2);
        for (const std::wstring& line : lines)
            ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        ::SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 2 * b.average), 0);
        y += listHeight + b.gap * 2;
        std::vector<std::pair<int, std::wstring>> buttons;
        if (view.anythingToWrite)
            buttons = {{IDOK, L"Заменить"}, {IDCANCEL, L"Отмена"}};
        else
            buttons = {{IDCANCEL, L"Закрыть"}};
        const int defaultId = buttons.front().first;
        const int height = y + AddButtons(b, buttons, defaultId, width, y) + b.margin;
        b.Finish(width, height);
        ::SetFocus(::GetDlgItem(dialog, defaultId));
    }

    void Command(HWND dialog, int id, int) override
    {
        if (id == IDCANCEL || (id == IDOK && view.anythingToWrite))
            ::EndDialog(dialog, id);
    }

private:
    HFONT font;
    int dpi;
    const blocks::FolderPutBackView& view;
};

} // namespace

int AskQuestion(HWND owner, HFONT font, int dpi, const std::string& title, const blocks::Question& question)
{
    QuestionPage page(font, dpi, title, question);
    const INT_PTR pressed = RunPage(owner, page) - FirstAnswerId;
    if (pressed < 0 || pressed >= static_cast<INT_PTR>(question.buttons.size()))
        return question.cancel;
    return static_cast<int>(pressed);
}

std::optional<blocks::PutBackAnswer> AskPutBackWay(HWND owner, HFONT font, int dpi, const blocks::PutBackView& view)
{
    PutBackPage page(font, dpi, view);
    if (RunPage(owner, page) != IDOK)
        return std::nullopt;
    return page.answer;
}

bool ConfirmFolder(HWND owner, HFONT font, int dpi, const blocks::FolderPutBackView& view)
{
    FolderPage page(font, dpi, view);
    return RunPage(owner, page) == IDOK && view.anythingToWrite;
}
