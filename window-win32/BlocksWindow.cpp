// BlocksWindow.cpp -- the block window's controls, their places and
// their messages.
//
// The same window as the Qt one on Linux: the same actions with the same
// words and keys (both from blocks/BlocksActions.h), the same columns,
// sorting and selection, the same preview; every text the handlers show
// comes from blocks/.  Beside it: the table (BlocksTable.cpp), the
// «Текст» page (BlocksTextPage.cpp), the settings (IniSettings.cpp), the
// file and folder dialogs (FileDialogs.cpp, FolderDialog.cpp) and the
// boxes (PutBackDialog.cpp).
//
// Traps of the Win32 API (the code below relies on each):
//   - WM_DROPFILES comes to the top-level window (only it accepts files);
//     the row under the drop is found by the ListView's own hit test.
//   - Work on another thread reaches the window only through Post, which
//     queues the call and wakes the window with a message; the calls run
//     on the window's thread in the order posted, also while a dialog's
//     own message loop runs.
//   - The window is per-monitor DPI aware: fonts and places are made for
//     the DPI it is on, and again on WM_DPICHANGED.

#include "Plural.h"
#include "BlocksWindow.h"

#include "ControlText.h"
#include "FileDialogs.h"
#include "FolderDialog.h"
#include "Fonts.h"
#include "Messages.h"
#include "PutBackDialog.h"
#include "TableView.h"
#include "WideText.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>

namespace {

const wchar_t* const ClassName = L"TavolskBlocks";
constexpr UINT PostedMessage = WM_APP + 1;   // calls queued by Post are waiting

// The command a table action sends: the ids follow Action's order.
int CommandOf(blocks::Action action) { return OpenCommand + static_cast<int>(action); }
static_assert(OpenCommand + static_cast<int>(blocks::Action::Quit) == QuitCommand &&
                  OpenCommand + static_cast<int>(blocks::Action::Cancel) == CancelCommand &&
                  OpenCommand + static_cast<int>(blocks::Action::WriteText) == WriteTextCommand,
              "the command ids follow blocks::Action");

// What the menu shows beside an action and the tip after its words.
std::wstring KeyName(blocks::Action action) { return Wide(blocks::ShortcutName(blocks::TextOf(action).shortcut)); }

// The file-name part of a shown path, for the menu of last images.
std::wstring FileNamePart(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A menu item's text: an & in a file name is shown, not taken as a mnemonic.
std::wstring MenuEscaped(const std::wstring& text)
{
    std::wstring escaped;
    for (wchar_t c : text) {
        if (c == L'&')
            escaped += L'&';
        escaped += c;
    }
    return escaped;
}

// A full line of the bytes preview (blocks::MakePreview): the offset and
// sixteen bytes, as wide as any in a fixed-pitch font.
std::wstring HexLineSample()
{
    std::wstring line = L"0000 ";
    for (int i = 0; i < 16; ++i)
        line += L" FF";
    return line;
}

// A file dialog of the block window's: where the handlers start it, and a
// title of the action's own (the patch's dialogs) before the dialog's usual one.
std::optional<std::string> RunDialog(HWND owner, FileDialogKind kind, const blocks::DialogStart& start,
                                     const std::wstring& title, const wchar_t* filter)
{
    const std::wstring ownTitle = Wide(start.title);
    FileDialogStart place;
    place.name = start.name;
    place.folder = ExistingFolder(start.folder);
    place.title = start.title.empty() ? title.c_str() : ownTitle.c_str();
    place.filter = filter;
    return RunFileDialog(owner, kind, place);
}

} // namespace

BlocksWindow::BlocksWindow() = default;

BlocksWindow::~BlocksWindow()
{
    for (HFONT made : {font, boldFont, fixedFont})
        if (made)
            ::DeleteObject(made);
    if (keys)
        ::DestroyAcceleratorTable(keys);
}

bool BlocksWindow::Create(HINSTANCE instance, int show)
{
    INITCOMMONCONTROLSEX common{sizeof common, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_BAR_CLASSES |
                                                   ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&common);
    settings.Open();

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // Resource 1, the program's icon; the system's where it is missing.
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    if (!windowClass.hIcon)
        windowClass.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = ClassName;
    if (!::RegisterClassExW(&windowClass))
        return false;

    // The menus and the keys from the table both windows share.
    const HMENU bar = ::CreateMenu();
    recentMenu = ::CreatePopupMenu();
    for (const blocks::Menu& entries : blocks::MenuBar()) {
        const HMENU menu = ::CreatePopupMenu();
        for (const blocks::MenuEntry& entry : entries.entries) {
            if (!entry) {
                ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                continue;
            }
            const std::wstring caption = Wide(blocks::TextOf(*entry).caption);
            if (*entry == blocks::Action::RecentImages) {
                // Greyed and ungreyed by its place: a submenu has no command id.
                recentParent = menu;
                recentPlace = ::GetMenuItemCount(menu);
                ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(recentMenu), caption.c_str());
                continue;
            }
            const std::wstring key = KeyName(*entry);
            const std::wstring text = key.empty() ? caption : caption + L"\t" + key;
            ::AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(CommandOf(*entry)), text.c_str());
        }
        ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), Wide(entries.caption).c_str());
    }

    std::vector<ACCEL> accelerators;
    for (int i = 0; i < blocks::ActionCount; ++i) {
        const blocks::Shortcut& shortcut = blocks::TextOf(static_cast<blocks::Action>(i)).shortcut;
        if (shortcut.key == 0)
            continue;
        const BYTE modifiers = static_cast<BYTE>(FVIRTKEY | (shortcut.control ? FCONTROL : 0) |
                                                 (shortcut.shift ? FSHIFT : 0));
        const WORD key = shortcut.key == blocks::EscapeKey ? static_cast<WORD>(VK_ESCAPE) : static_cast<WORD>(shortcut.key);
        accelerators.push_back({modifiers, key, static_cast<WORD>(CommandOf(static_cast<blocks::Action>(i)))});
    }
    keys = ::CreateAcceleratorTableW(accelerators.data(), static_cast<int>(accelerators.size()));

    window = ::CreateWindowExW(WS_EX_ACCEPTFILES, ClassName, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, bar, instance,
                               this);
    if (!window)
        return false;
    dpi = static_cast<int>(::GetDpiForWindow(window));
    MakeFonts();
    MakeControls();

    // The size kept from the last run, in pixels at 96 DPI; the Qt
    // window's first size otherwise.
    const int width = std::atoi(Setting("window/width").c_str());
    const int height = std::atoi(Setting("window/height").c_str());
    // Never larger than the monitor's work area: at 200 % the first size
    // is wider than many screens.
    RECT place{};
    ::GetWindowRect(window, &place);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    const int outerWidth = std::min<int>(Scaled(width >= 400 ? width : 1160), work.right - work.left);
    const int outerHeight = std::min<int>(Scaled(height >= 300 ? height : 680), work.bottom - work.top);
    const int left = std::max<int>(work.left, std::min<int>(place.left, work.right - outerWidth));
    const int top = std::max<int>(work.top, std::min<int>(place.top, work.bottom - outerHeight));
    ::SetWindowPos(window, nullptr, left, top, outerWidth, outerHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(window, Setting("window/maximized") == "1" && (show == SW_SHOWNORMAL || show == SW_SHOWDEFAULT) ? SW_SHOWMAXIMIZED : show);
    ::UpdateWindow(window);
    ::SetFocus(table);
    return true;
}

void BlocksWindow::MakeFonts()
{
    for (HFONT* made : {&font, &boldFont, &fixedFont})
        if (*made) {
            ::DeleteObject(*made);
            *made = nullptr;
        }
    // The system's message font at this DPI, with Cyrillic asked for: a
    // face without it borrows the letters from another font, which the
    // controls then measure wrongly.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    LOGFONTW face{};
    if (::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dpi)))
        face = metrics.lfMessageFont;
    else {
        face.lfHeight = -::MulDiv(9, dpi, 72);
        ::lstrcpynW(face.lfFaceName, L"Tahoma", LF_FACESIZE);
    }
    face.lfCharSet = RUSSIAN_CHARSET;
    font = ::CreateFontIndirectW(&face);
    face.lfWeight = FW_BOLD;
    boldFont = ::CreateFontIndirectW(&face);
    LOGFONTW fixed = face;
    fixed.lfWeight = FW_NORMAL;
    fixed.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    const wchar_t* fixedFace = L"Courier New";
    for (const wchar_t* candidate : {L"Consolas", L"Courier New", L"Lucida Console"})
        if (HasFace(candidate)) {
            fixedFace = candidate;
            break;
        }
    ::lstrcpynW(fixed.lfFaceName, fixedFace, LF_FACESIZE);
    fixedFont = ::CreateFontIndirectW(&fixed);
}

void BlocksWindow::ApplyFonts()
{
    for (HWND control : {toolBar, table, statusBar, progress, cancelButton, previewDetails, hexLabel, textLabel, tabs,
                         tableName, textNote, roomLabel, writeButton})
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    ::SendMessageW(previewTitle, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont), TRUE);
    ::SendMessageW(previewHex, WM_SETFONT, reinterpret_cast<WPARAM>(fixedFont), TRUE);
    ::SendMessageW(previewText, WM_SETFONT, reinterpret_cast<WPARAM>(fixedFont), TRUE);
    ::SendMessageW(textEditor, WM_SETFONT, reinterpret_cast<WPARAM>(fixedFont), TRUE);
    // The toolbar's buttons measured again in the new font.
    ::SendMessageW(toolBar, TB_SETBUTTONSIZE, 0, 0);
    ::SendMessageW(toolBar, TB_AUTOSIZE, 0, 0);
}

void BlocksWindow::MakeControls()
{
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(window, GWLP_HINSTANCE));
    auto make = [&](DWORD exStyle, const wchar_t* windowClass, const wchar_t* text, DWORD style, int id) {
        const HWND control =
            ::CreateWindowExW(exStyle, windowClass, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return control;
    };

    // The toolbar: text only, as the Qt window's, with the tips and keys.
    toolBar = make(0, TOOLBARCLASSNAMEW, nullptr,
                   TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TOOLTIPS | CCS_TOP | CCS_NODIVIDER, ToolBarId);
    ::SendMessageW(toolBar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    ::SendMessageW(toolBar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS);
    ::SendMessageW(toolBar, TB_SETBITMAPSIZE, 0, MAKELPARAM(0, 0));
    const std::vector<blocks::Action>& onToolBar = blocks::ToolBarActions();
    std::vector<std::wstring> labels;
    for (blocks::Action action : onToolBar)
        labels.push_back(Wide(blocks::WithoutMnemonic(blocks::TextOf(action).caption)));
    std::vector<TBBUTTON> buttons;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        TBBUTTON button{};
        button.iBitmap = I_IMAGENONE;
        button.idCommand = CommandOf(onToolBar[i]);
        button.fsState = TBSTATE_ENABLED;
        button.fsStyle = BTNS_BUTTON | BTNS_AUTOSIZE | BTNS_SHOWTEXT;
        button.iString = reinterpret_cast<INT_PTR>(labels[i].c_str());
        buttons.push_back(button);
    }
    ::SendMessageW(toolBar, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
    ::SendMessageW(toolBar, TB_AUTOSIZE, 0, 0);

    table = make(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"Блоки образа",
                 WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, TableId);
    ListView_SetExtendedListViewStyle(table, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP);
    for (int c = 0; c < blocks::ColumnCount; ++c) {
        std::wstring heading = Wide(blocks::ColumnHeadings[c]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH | LVCF_SUBITEM;
        column.fmt = c >= 1 && c <= 6 ? LVCFMT_RIGHT : LVCFMT_LEFT;
        column.cx = Scaled(60);
        column.pszText = heading.data();
        column.iSubItem = c;
        ::SendMessageW(table, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }

    // The pages' tabs first: the boxes of each page are its siblings, not
    // its children (their ids stay the window's own), and lie above it.
    // WS_CLIPSIBLINGS, or the tab control paints its frame over them.
    tabs = make(0, WC_TABCONTROLW, L"", WS_CLIPSIBLINGS | TCS_TABS, PreviewTabsId);
    for (const wchar_t* name : {L"Байты", L"Текст"}) {
        TCITEMW tab{};
        tab.mask = TCIF_TEXT;
        tab.pszText = const_cast<wchar_t*>(name);
        ::SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(TabCtrl_GetItemCount(tabs)),
                       reinterpret_cast<LPARAM>(&tab));
    }
    previewTitle = make(0, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, PreviewTitleId);
    previewDetails = make(0, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, PreviewDetailsId);
    hexLabel = make(0, WC_STATICW, L"&Байты:", SS_LEFT, HexLabelId);
    previewHex = make(WS_EX_CLIENTEDGE, WC_EDITW, L"",
                      WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL |
                          ES_AUTOVSCROLL,
                      PreviewHexId);
    textLabel = make(0, WC_STATICW, L"&Текст (cp1251):", SS_LEFT, TextLabelId);
    previewText = make(WS_EX_CLIENTEDGE, WC_EDITW, L"",
                       WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL |
                           ES_AUTOVSCROLL,
                       PreviewTextId);

    // The «Текст» page.  A plain EDIT, not a RichEdit: the marks are drawn
    // over it (PaintMarks), so that underlining them is no formatting that
    // Ctrl+Z would undo and no selection moved under the typing caret.
    tableName = make(0, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, TableNameId);
    textEditor = make(WS_EX_CLIENTEDGE, WC_EDITW, L"",
                      WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL |
                          ES_WANTRETURN | ES_NOHIDESEL,
                      TextEditorId);
    // The default limit is 32 767 characters; a block's text is never near
    // it, but a paste of a whole file could be cut silently.
    ::SendMessageW(textEditor, EM_SETLIMITTEXT, 0, 0);
    ::SetWindowSubclass(textEditor, EditorProc, 1, reinterpret_cast<DWORD_PTR>(this));
    // The note in a read-only EDIT, not a static: it can be selected and
    // copied, and its words wrap where the EDIT measures them (Wine's
    // centred static cuts the end of a line off).
    textNote = make(0, WC_EDITW, L"", ES_MULTILINE | ES_READONLY | ES_CENTER, TextNoteId);
    roomLabel = make(0, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, RoomLabelId);
    writeButton = make(0, WC_BUTTONW, L"Записать в образ", WS_TABSTOP | BS_PUSHBUTTON, WriteTextButtonId);
    ::EnableWindow(writeButton, FALSE);
    ::SetWindowPos(tabs, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    statusBar = make(0, STATUSCLASSNAMEW, L"", WS_CLIPSIBLINGS | SBARS_SIZEGRIP, StatusBarId);
    progress = make(0, PROGRESS_CLASSW, L"Ход работы", 0, ProgressId);
    cancelButton = make(0, WC_BUTTONW, L"Отменить", BS_PUSHBUTTON, CancelButtonId);
    ::ShowWindow(progress, SW_HIDE);
    ::ShowWindow(cancelButton, SW_HIDE);
    ApplyFonts();
    ShowPage(0);
    Layout();
}

// Every place from the font's real metrics: the status bar's parts, the
// preview's lines, the table's columns.
void BlocksWindow::Layout()
{
    const HDC context = ::GetDC(window);
    const HGDIOBJ old = ::SelectObject(context, font);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(context, &metrics);
    const int line = metrics.tmHeight;
    const int average = std::max<int>(1, metrics.tmAveCharWidth);
    const int cancelWidth = TextWidth(context, L"Отменить") + 4 * average;
    const int writeWidth = TextWidth(context, L"Записать в образ") + 4 * average;
    ::SelectObject(context, old);

    RECT client{};
    ::GetClientRect(window, &client);
    ::SendMessageW(toolBar, TB_AUTOSIZE, 0, 0);
    ::SendMessageW(statusBar, WM_SIZE, 0, 0);
    RECT bar{}, bottom{};
    ::GetWindowRect(toolBar, &bar);
    ::GetWindowRect(statusBar, &bottom);
    const int top = bar.bottom - bar.top;
    const int statusHeight = bottom.bottom - bottom.top;
    const int bottomY = client.bottom - statusHeight;

    // The status bar: the text, then the progress and the cancel button.
    const int progressWidth = 25 * average;
    const int grip = ::GetSystemMetricsForDpi(SM_CXVSCROLL, static_cast<UINT>(dpi));
    // The progress and the cancel button take their room only while work
    // runs; else the text has the whole bar.
    int parts[3] = {std::max<int>(0, client.right - progressWidth - cancelWidth - grip - 8),
                    std::max<int>(0, client.right - cancelWidth - grip - 4), -1};
    if (state.busy) {
        ::SendMessageW(statusBar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(parts));
    } else {
        int whole = -1;
        ::SendMessageW(statusBar, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&whole));
    }
    ::SendMessageW(statusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(status.c_str()));
    ::SetWindowPos(progress, HWND_TOP, parts[0] + 2, bottomY + 3, progressWidth, statusHeight - 5, SWP_NOACTIVATE);
    ::SetWindowPos(cancelButton, HWND_TOP, parts[1] + 2, bottomY + 1, cancelWidth, statusHeight - 2, SWP_NOACTIVATE);

    // The table three fifths across, the preview the rest, as the Qt
    // window's splitter starts; but the preview never narrower than a
    // line of sixteen bytes, and the table, where there is room, as wide
    // as its columns.  Both grow with the font, faster than the window,
    // which is sized in scaled pixels and held to the screen's width: at
    // 150 % and more, three fifths is not enough for either.
    const int margin = average;
    const int height = std::max(0, bottomY - top);
    const int scrollWidth = ::GetSystemMetricsForDpi(SM_CXVSCROLL, static_cast<UINT>(dpi));
    const int edge = ::GetSystemMetricsForDpi(SM_CXEDGE, static_cast<UINT>(dpi));
    const HGDIOBJ fixedOld = ::SelectObject(context, fixedFont);
    const int hexLine = TextWidth(context, HexLineSample());
    ::SelectObject(context, fixedOld);
    const DWORD hexMargins = static_cast<DWORD>(::SendMessageW(previewHex, EM_GETMARGINS, 0, 0));
    // The edit's own margins, its border, its scroll bar and the caret's
    // pixel after the last character.
    const int hexNeed = hexLine + LOWORD(hexMargins) + HIWORD(hexMargins) + 2 * edge + scrollWidth + 2;
    // The tabs' frame around the page, as the control itself measures it
    // in its font, and a half margin inside it.
    RECT frame{0, 0, 1000, 1000};
    ::SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&frame));
    const int inner = margin / 2;
    const int frameWidth = frame.left + (1000 - frame.right) + 2 * inner;
    const int paneNeed = hexNeed + frameWidth + 2 * margin;
    // The last column as its texts need it, not as stretched: else the
    // table would grow by its own stretching, layout after layout.
    int columns = lastColumnNeed;
    for (int c = 0; c + 1 < blocks::ColumnCount; ++c)
        columns += ListView_GetColumnWidth(table, c);
    const int tableNeed = columns + scrollWidth + 2 * edge + 2;
    const int room = std::max(0, static_cast<int>(client.right) - paneNeed);
    const int tableWidth = std::min(room, std::max(static_cast<int>(client.right) * 3 / 5, tableNeed));
    minimumWidth = paneNeed + std::min(tableNeed, 2 * paneNeed / 3);
    ::MoveWindow(table, 0, top, tableWidth, height, TRUE);
    const int x = tableWidth + margin;
    const int paneWidth = std::max(0, static_cast<int>(client.right) - x - margin);
    int y = top + margin / 2;
    ::MoveWindow(previewTitle, x, y, paneWidth, line + 2, TRUE);
    y += line + 2 + margin / 2;
    // The details wrap: as many lines as their text needs at this width.
    RECT details{0, 0, paneWidth, 0};
    const std::wstring detailsText = WindowText(previewDetails);
    const HGDIOBJ again = ::SelectObject(context, font);
    ::DrawTextW(context, detailsText.empty() ? L" " : detailsText.c_str(), -1, &details,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    ::SelectObject(context, again);
    ::ReleaseDC(window, context);
    const int detailsHeight = std::max<int>(line, details.bottom - details.top);
    ::MoveWindow(previewDetails, x, y, paneWidth, detailsHeight, TRUE);
    y += detailsHeight + margin;
    const int tabsHeight = std::max(0, bottomY - y - margin / 2);
    ::MoveWindow(tabs, x, y, paneWidth, tabsHeight, TRUE);
    RECT inside{x, y, x + paneWidth, y + tabsHeight};
    ::SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&inside));
    const int pageX = static_cast<int>(inside.left) + inner;
    const int pageWidth = std::max(0, static_cast<int>(inside.right - inside.left) - 2 * inner);
    const int pageTop = static_cast<int>(inside.top) + inner;
    const int pageBottom = std::max(pageTop, static_cast<int>(inside.bottom) - inner);

    // «Байты»: the hex box and the cp1251 box, each under its label.
    y = pageTop;
    const int edits = std::max(0, pageBottom - y - 2 * (line + 2) - margin / 2);
    ::MoveWindow(hexLabel, pageX, y, pageWidth, line + 2, TRUE);
    y += line + 2;
    ::MoveWindow(previewHex, pageX, y, pageWidth, edits / 2, TRUE);
    y += edits / 2 + margin / 2;
    ::MoveWindow(textLabel, pageX, y, pageWidth, line + 2, TRUE);
    y += line + 2;
    ::MoveWindow(previewText, pageX, y, pageWidth, edits - edits / 2, TRUE);

    // «Текст»: the table's name, the editor (or the note in its place),
    // three lines for the room, so that the editor does not jump as its
    // words change with each key, and the button at the right.
    const int buttonHeight = line + line / 2 + 2 * edge;
    const int buttonWidth = writeWidth;
    const int roomHeight = 3 * line;
    y = pageTop;
    ::MoveWindow(tableName, pageX, y, pageWidth, line + 2, TRUE);
    y += line + 2 + margin / 2;
    const int editorHeight = std::max(0, pageBottom - y - roomHeight - buttonHeight - margin);
    ::MoveWindow(textEditor, pageX, y, pageWidth, editorHeight, TRUE);
    ::MoveWindow(textNote, pageX, y + margin, pageWidth, std::max(0, editorHeight - margin), TRUE);
    y += editorHeight + margin / 2;
    ::MoveWindow(roomLabel, pageX, y, pageWidth, roomHeight, TRUE);
    y += roomHeight + margin / 2;
    ::MoveWindow(writeButton, pageX + std::max(0, pageWidth - buttonWidth), y, std::min(pageWidth, buttonWidth),
                 buttonHeight, TRUE);
    // The pane painted again whole: a control moved up or down leaves
    // what it drew at its old place (a box's border across a label) until
    // the window's background is erased there.
    const RECT pane{tableWidth, top, client.right, bottomY};
    ::RedrawWindow(window, &pane, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    StretchLastColumn();
}

int BlocksWindow::Run(const std::vector<std::string>& arguments)
{
    handlers.Started(arguments);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Ctrl+Z in the text being edited is the editor's own undo of the
        // typing, not the window's "Вернуть прежний образ".
        const bool editorUndo = message.hwnd == textEditor && message.message == WM_KEYDOWN &&
                                message.wParam == 'Z' && ::GetKeyState(VK_CONTROL) < 0;
        if (!editorUndo && ::TranslateAcceleratorW(window, keys, &message))
            continue;
        // Ctrl+Tab and Ctrl+Shift+Tab turn the preview's pages, as in a
        // property sheet.
        if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && ::GetKeyState(VK_CONTROL) < 0 &&
            (message.hwnd == window || ::IsChild(window, message.hwnd))) {
            ShowPage(1 - page);
            continue;
        }
        // Tab and Shift+Tab between the table and the preview; the other
        // keys are the controls' own.  Not by IsDialogMessage: a multiline
        // edit, even a read-only one, asks for every key (DLGC_WANTALLKEYS),
        // so the dialog manager hands it the Tab and the focus never
        // leaves the hex box.
        if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && ::GetKeyState(VK_CONTROL) >= 0 &&
            (message.hwnd == window || ::IsChild(window, message.hwnd)) && MoveFocus(::GetKeyState(VK_SHIFT) < 0))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
        // Closed while a box of its own was open: the box's loop may have
        // taken the quit message, so the loop ends on the window's going.
        if (!::IsWindow(window))
            return 0;
    }
    return static_cast<int>(message.wParam);
}

// The next (or, backwards, the previous) of the controls Tab stops at,
// from the one with the focus, round and round: the table, the bytes, the
// text, and the cancel button while it is there; from the window itself,
// the table.  The page's boxes are those of the page shown (the text and
// its button on «Текст»); the tabs are a stop only while they have the
// focus (a click on one gives it to them), so that Tab goes on from there.
// False when the focus is elsewhere: the key is left to the control that
// has it.
bool BlocksWindow::MoveFocus(bool backwards)
{
    std::vector<HWND> stops;
    const HWND focus = ::GetFocus();
    for (HWND control : {table, tabs, previewHex, previewText, textEditor, writeButton, cancelButton})
        if (::IsWindowVisible(control) && ::IsWindowEnabled(control) && (control != tabs || focus == tabs))
            stops.push_back(control);
    const auto at = std::find_if(stops.begin(), stops.end(),
                                 [focus](HWND stop) { return stop == focus || ::IsChild(stop, focus); });
    if (at == stops.end()) {
        if (focus != window || stops.empty())
            return false;
        ::SetFocus(stops.front());
        return true;
    }
    const std::size_t here = static_cast<std::size_t>(at - stops.begin());
    const std::size_t next = backwards ? (here + stops.size() - 1) % stops.size() : (here + 1) % stops.size();
    ::SetFocus(stops[next]);
    return true;
}

LRESULT CALLBACK BlocksWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<BlocksWindow*>(create->lpCreateParams)->window = window;
    }
    auto* self = reinterpret_cast<BlocksWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

LRESULT BlocksWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == TextEditorId) {
            // The user's edits only: the window's own replacement of the
            // text (ShowText) is no edit.
            if (HIWORD(wParam) == EN_CHANGE && !showingText)
                handlers.TextEdited();
            return 0;
        }
        if (LOWORD(wParam) == WriteTextButtonId) {
            if (HIWORD(wParam) == BN_CLICKED)
                Command(WriteTextCommand);
            return 0;
        }
        if (lParam == 0 || LOWORD(wParam) == CancelButtonId || HIWORD(wParam) == BN_CLICKED)
            Command(LOWORD(wParam) == CancelButtonId ? static_cast<int>(CancelCommand) : static_cast<int>(LOWORD(wParam)));
        return 0;
    case WM_NOTIFY:
        return Notify(reinterpret_cast<NMHDR*>(lParam));
    case WM_CTLCOLORSTATIC:
        // The room line in red when bytes are missing: its words say so,
        // the colour makes it seen at a glance.
        if (reinterpret_cast<HWND>(lParam) == roomLabel && roomLacking) {
            const HDC context = reinterpret_cast<HDC>(wParam);
            ::SetTextColor(context, RGB(0xA0, 0x00, 0x00));
            ::SetBkColor(context, ::GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
    case WM_SIZE:
        if (table && wParam != SIZE_MINIMIZED)
            Layout();
        return 0;
    case WM_ACTIVATE:
        // The focus where it was before a dialog or another program came
        // in front.
        if (LOWORD(wParam) == WA_INACTIVE) {
            lastFocus = ::GetFocus();
        } else if (lastFocus && ::IsChild(window, lastFocus)) {
            ::SetFocus(lastFocus);
            return 0;
        }
        break;
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        // Narrower, the preview would cut its lines of bytes.
        RECT frame{0, 0, std::max(Scaled(480), minimumWidth), Scaled(320)};
        ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE)), TRUE,
                                   static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE)), static_cast<UINT>(dpi));
        limits->ptMinTrackSize = {frame.right - frame.left, Scaled(320)};
        return 0;
    }
    case WM_DPICHANGED: {
        dpi = HIWORD(wParam);
        MakeFonts();
        ApplyFonts();
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        FitColumns();   // and the layout with them
        return 0;
    }
    case WM_DROPFILES:
        Dropped(reinterpret_cast<HDROP>(wParam));
        return 0;
    case PostedMessage:
        RunPosted();
        return 0;
    case WM_MENUSELECT: {
        // The whole path of a last image where the menu shows only its name.
        const int command = LOWORD(wParam);
        const int index = command - FirstRecentCommand;
        if (!(HIWORD(wParam) & MF_POPUP) && index >= 0 && index < static_cast<int>(recentNames.size()))
            ::SendMessageW(statusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(recentNames[static_cast<std::size_t>(index)].c_str()));
        return 0;
    }
    case WM_EXITMENULOOP:
        ::SendMessageW(statusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(status.c_str()));
        return 0;
    case WM_CLOSE:
        if (!handlers.MayClose())
            return 0;
        KeepSize();
        // Work under way stops at its next step; the handlers wait for it.
        handlers.CancelClick();
        ::DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void BlocksWindow::KeepSize()
{
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!::GetWindowPlacement(window, &placement))
        return;
    const RECT& normal = placement.rcNormalPosition;
    SetSetting("window/width", std::to_string(::MulDiv(normal.right - normal.left, 96, dpi)));
    SetSetting("window/height", std::to_string(::MulDiv(normal.bottom - normal.top, 96, dpi)));
    SetSetting("window/maximized", placement.showCmd == SW_SHOWMAXIMIZED ? "1" : "");
}

bool BlocksWindow::Enabled(int command) const
{
    if (command == CancelCommand)
        return blocks::ActionEnabled(blocks::Action::Cancel, state);
    MENUITEMINFOW state{};
    state.cbSize = sizeof state;
    state.fMask = MIIM_STATE;
    const HMENU menu = ::GetMenu(window);
    if (!::GetMenuItemInfoW(menu, static_cast<UINT>(command), FALSE, &state))
        return false;
    return !(state.fState & MFS_DISABLED);
}

void BlocksWindow::Enable(int command, bool enabled)
{
    ::EnableMenuItem(::GetMenu(window), static_cast<UINT>(command), MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    ::SendMessageW(toolBar, TB_ENABLEBUTTON, static_cast<WPARAM>(command), MAKELPARAM(enabled ? TRUE : FALSE, 0));
}

// A command from the menu, the toolbar, a key or the cancel button; one
// that is greyed out now does nothing, however it came.
void BlocksWindow::Command(int id)
{
    if (!Enabled(id))
        return;
    if (id >= FirstRecentCommand && id < FirstRecentCommand + blocks::RecentImageCount) {
        handlers.OpenRecentClick(id - FirstRecentCommand);
        return;
    }
    switch (id) {
    case OpenCommand: handlers.OpenClick(); break;
    case UnpackCommand: handlers.UnpackClick(); break;
    case UnpackAllCommand: handlers.UnpackAllClick(); break;
    case PutBackCommand: handlers.PutBackClick(); break;
    case PutBackFolderCommand: handlers.PutBackFolderClick(); break;
    case UndoCommand: handlers.UndoClick(); break;
    case MakePatchCommand: handlers.MakePatchClick(); break;
    case ApplyPatchCommand: handlers.ApplyPatchClick(); break;
    case ChooseTableCommand:
        // The page the table is for, as the Qt window shows it.
        ShowPage(1);
        handlers.ChooseTableClick();
        break;
    case WriteTextCommand: handlers.WriteTextClick(); break;
    case CancelCommand: handlers.CancelClick(); break;
    case QuitCommand: ::PostMessageW(window, WM_CLOSE, 0, 0); break;
    default: break;
    }
}

LRESULT BlocksWindow::Notify(NMHDR* header)
{
    if (header->code == TTN_GETDISPINFOW) {
        // The toolbar's tips: what the action does and its key.
        auto* tip = reinterpret_cast<NMTTDISPINFOW*>(header);
        static std::wstring text;
        const int index = static_cast<int>(header->idFrom) - OpenCommand;
        if (index < 0 || index >= blocks::ActionCount)
            return 0;
        const blocks::Action action = static_cast<blocks::Action>(index);
        const std::wstring key = KeyName(action);
        const char* words = blocks::TextOf(action).tip;
        text = Wide(words ? words : "") + (key.empty() ? L"" : L" (" + key + L")");
        tip->lpszText = text.data();
        return 0;
    }
    if (header->hwndFrom == tabs) {
        if (header->code == TCN_SELCHANGE)
            ShowPage(TabCtrl_GetCurSel(tabs));
        return 0;
    }
    if (header->hwndFrom == table)
        return TableNotify(header);
    return 0;
}

void BlocksWindow::Dropped(HDROP drop)
{
    std::vector<std::string> paths;
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(length + 1, L'\0');
        name.resize(::DragQueryFileW(drop, i, name.data(), length + 1));
        paths.push_back(Utf8(name));
    }
    POINT at{};
    const BOOL inClient = ::DragQueryPoint(drop, &at);
    ::DragFinish(drop);
    // Nothing starts under a dialog of the window's own (the window is
    // disabled then) or while work runs.
    if (state.busy || !::IsWindowEnabled(window))
        return;
    // The row under the drop, if it fell on one.
    std::optional<std::int32_t> row;
    if (inClient && state.imageOpen) {
        ::MapWindowPoints(window, table, &at, 1);
        RECT inside{};
        ::GetClientRect(table, &inside);
        if (::PtInRect(&inside, at)) {
            LVHITTESTINFO hit{};
            hit.pt = at;
            const int index = ListView_HitTest(table, &hit);
            if (index >= 0 && index < static_cast<int>(order.size()))
                row = rows[static_cast<std::size_t>(order[static_cast<std::size_t>(index)])].number;
        }
    }
    handlers.FilesDropped(paths, row);
}

void BlocksWindow::SetCaption(const std::string& text) { ::SetWindowTextW(window, Wide(text).c_str()); }

void BlocksWindow::SetStatus(const std::string& text)
{
    status = Wide(text);
    ::SendMessageW(statusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(status.c_str()));
}

void BlocksWindow::ShowPreview(const blocks::Preview& preview)
{
    ::SetWindowTextW(previewTitle, Wide(preview.title).c_str());
    ::SetWindowTextW(previewDetails, WindowsLines(KeepCountsWithNouns(preview.details)).c_str());
    ::SetWindowTextW(previewHex, WindowsLines(preview.hex).c_str());
    ::SetWindowTextW(previewText, WindowsLines(preview.text).c_str());
    Layout();   // the details take as many lines as they need
}

void BlocksWindow::ShowRecent(const std::vector<std::string>& displayNames)
{
    while (::GetMenuItemCount(recentMenu) > 0)
        ::DeleteMenu(recentMenu, 0, MF_BYPOSITION);
    recentNames.clear();
    for (std::size_t i = 0; i < displayNames.size() && i < blocks::RecentImageCount; ++i) {
        recentNames.push_back(Wide(displayNames[i]));
        const std::wstring text = L"&" + std::to_wstring(i + 1) + L" " + MenuEscaped(FileNamePart(recentNames.back()));
        ::AppendMenuW(recentMenu, MF_STRING, static_cast<UINT_PTR>(FirstRecentCommand + static_cast<int>(i)),
                      text.c_str());
    }
    state.recentImages = !recentNames.empty();
    EnableRecent();
}

void BlocksWindow::SetState(bool open, bool selection, bool undoable, bool busy, bool canCancel,
                            const std::string& what)
{
    state.imageOpen = open;
    state.selection = selection;
    state.undoable = undoable;
    state.busy = busy;
    state.cancellable = canCancel;
    // Cancel has no menu entry or button of the toolbar: its button is
    // shown or hidden below, and Command asks Enabled.
    for (int i = 0; i < blocks::ActionCount; ++i) {
        const auto action = static_cast<blocks::Action>(i);
        if (action != blocks::Action::Cancel && action != blocks::Action::RecentImages)
            Enable(CommandOf(action), blocks::ActionEnabled(action, state));
    }
    ::EnableWindow(writeButton, blocks::ActionEnabled(blocks::Action::WriteText, state));
    EnableRecent();
    Layout();
    ::ShowWindow(progress, busy ? SW_SHOW : SW_HIDE);
    ::ShowWindow(cancelButton, blocks::ActionEnabled(blocks::Action::Cancel, state) ? SW_SHOW : SW_HIDE);
    ::DrawMenuBar(window);
    if (busy)
        SetStatus(what);
}

// The submenu of last images, and each of its entries, greyed while work
// runs.
void BlocksWindow::EnableRecent()
{
    const bool enabled = blocks::ActionEnabled(blocks::Action::RecentImages, state);
    ::EnableMenuItem(recentParent, static_cast<UINT>(recentPlace), MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
    for (int i = 0; i < static_cast<int>(recentNames.size()); ++i)
        ::EnableMenuItem(recentMenu, static_cast<UINT>(FirstRecentCommand + i),
                         MF_BYCOMMAND | (state.busy ? MF_GRAYED : MF_ENABLED));
}

void BlocksWindow::ShowProgress(int done, int total)
{
    // Not known yet how long: the bar runs to and fro.
    const LONG_PTR style = ::GetWindowLongPtrW(progress, GWL_STYLE);
    if (total <= 0) {
        if (!(style & PBS_MARQUEE)) {
            ::SetWindowLongPtrW(progress, GWL_STYLE, style | PBS_MARQUEE);
            ::SendMessageW(progress, PBM_SETMARQUEE, TRUE, 30);
        }
        return;
    }
    if (style & PBS_MARQUEE) {
        ::SendMessageW(progress, PBM_SETMARQUEE, FALSE, 0);
        ::SetWindowLongPtrW(progress, GWL_STYLE, style & ~PBS_MARQUEE);
    }
    ::SendMessageW(progress, PBM_SETRANGE32, 0, total);
    ::SendMessageW(progress, PBM_SETPOS, static_cast<WPARAM>(done), 0);
}

std::optional<std::string> BlocksWindow::ChooseImage(const blocks::DialogStart& start)
{
    return RunDialog(window, FileDialogKind::Open, start, L"Открыть образ",
                     L"Образы (*.bin *.iso *.img)\0*.bin;*.iso;*.img\0Все файлы (*)\0*.*\0");
}

std::optional<std::string> BlocksWindow::ChooseSaveFile(const blocks::DialogStart& start)
{
    return RunDialog(window, FileDialogKind::Save, start, L"Распаковать блок в файл", nullptr);
}

std::optional<std::string> BlocksWindow::ChooseFolder(const blocks::DialogStart& start, const std::string& title)
{
    return RunFolderDialog(window, Wide(title), ExistingFolder(start.folder));
}

std::optional<std::string> BlocksWindow::ChooseBlockFile(const blocks::DialogStart& start, const std::string& title)
{
    return RunDialog(window, FileDialogKind::Open, start, Wide(title), nullptr);
}

std::optional<std::string> BlocksWindow::ChooseTableFile(const blocks::DialogStart& start)
{
    return RunDialog(window, FileDialogKind::Open, start, L"Таблица символов",
                     L"Таблицы символов (*.tbl *.txt)\0*.tbl;*.txt\0Все файлы (*)\0*.*\0");
}

int BlocksWindow::Ask(const blocks::Question& question)
{
    blocks::Question kept = question;
    kept.text = KeepCountsWithNouns(question.text);
    return AskQuestion(window, font, dpi, Utf8(WindowText(window)), kept);
}

std::optional<blocks::PutBackAnswer> BlocksWindow::AskPutBack(const blocks::PutBackView& view)
{
    return AskPutBackWay(window, font, dpi, view);
}

bool BlocksWindow::ConfirmFolderPutBack(const blocks::FolderPutBackView& view)
{
    return ConfirmFolder(window, font, dpi, view);
}

void BlocksWindow::ShowError(const std::string& text)
{
    ::MessageBoxW(window, Wide(KeepCountsWithNouns(text)).c_str(), Wide(ProgramName).c_str(), MB_ICONERROR | MB_OK);
}

void BlocksWindow::ShowInformation(const std::string& text)
{
    ::MessageBoxW(window, Wide(KeepCountsWithNouns(text)).c_str(), Wide(InformationTitle).c_str(),
                  MB_ICONINFORMATION | MB_OK);
}

std::string BlocksWindow::Setting(const std::string& key) const { return settings.Value(key); }

void BlocksWindow::SetSetting(const std::string& key, const std::string& value) { settings.SetValue(key, value); }

void BlocksWindow::Post(std::function<void()> call)
{
    {
        const std::lock_guard<std::mutex> hold(postedLock);
        posted.push_back(std::move(call));
    }
    // One message per call: a wake-up lost to a full queue would strand
    // the call, so RunPosted runs all that are waiting each time.
    ::PostMessageW(window, PostedMessage, 0, 0);
}

void BlocksWindow::RunPosted()
{
    for (;;) {
        std::function<void()> call;
        {
            const std::lock_guard<std::mutex> hold(postedLock);
            if (posted.empty())
                return;
            call = std::move(posted.front());
            posted.pop_front();
        }
        call();
    }
}
