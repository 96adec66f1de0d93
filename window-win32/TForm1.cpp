// TForm1.cpp -- the main window on the Win32 API.
//
// The same window as on Linux, control for control: both are built from
// form/FormLayout.h, so a user finds every control, caption and Tab stop
// at the same place on either system.  Hence fixed places in "MS Sans
// Serif" 8 pt (scaled, see below) in the button face colour, and the
// system's own file dialogs and message boxes, which users already know
// how to work.  The window class is
// "TForm1" so that the window's tests find it by name.  Everything a user
// action does is decided in form::Form1Handlers.
//
// Traps of the Win32 API (the code below relies on each):
//   - Tab order is the order in which child windows are made, so the
//     controls are made in form::TabOrder first and the rest after.
//   - Pack and Unpack are children of the form, not of the group box, so
//     that their notifications reach the form; they sit at the group box's
//     place plus their own.
//   - Setting Edit1's text sends EN_CHANGE, which runs Edit1Change, as a
//     change by the user does: the handlers rely on that.
//   - Places and the font are drawn for 96 dots per inch and scaled to the
//     system's (the program says in its manifest that it scales itself).
//     Text does not grow in proportion with the font's size (hinting,
//     another face standing in), so at other densities places and widths
//     across grow as much as the widest text needs, if that is more; at 96
//     they are the drawn ones exactly.

#include "TForm1.h"

#include "FileDialogs.h"
#include "Fonts.h"
#include "Messages.h"
#include "WideText.h"

#include <commctrl.h>

#include <string>
#include <vector>

using form::Control;

namespace {

const wchar_t* const ClassName = L"TForm1";

int IdOf(Control control) { return TForm1::FirstControlId + static_cast<int>(control); }

// The Win32 class and styles of a control of this kind.
void ClassOf(const form::ControlLayout& layout, const wchar_t*& className, DWORD& style, DWORD& exStyle)
{
    style = WS_CHILD | WS_VISIBLE;
    exStyle = 0;
    switch (layout.kind) {
    case form::Kind::GroupBox:
        className = WC_BUTTONW;
        style |= BS_GROUPBOX;
        break;
    case form::Kind::RadioButton:
        className = WC_BUTTONW;
        style |= BS_AUTORADIOBUTTON;
        // One group of two; the tab stop is the first, as it was drawn.
        if (layout.control == Control::Pack)
            style |= WS_GROUP | WS_TABSTOP;
        break;
    case form::Kind::Label:
        className = WC_STATICW;
        style |= SS_LEFT | SS_NOPREFIX;
        break;
    case form::Kind::Edit:
    case form::Kind::ReadOnlyEdit:
        className = WC_EDITW;
        style |= WS_TABSTOP | ES_AUTOHSCROLL | (layout.kind == form::Kind::ReadOnlyEdit ? ES_READONLY : 0);
        exStyle = WS_EX_CLIENTEDGE;
        break;
    case form::Kind::SpeedButton:
        // Blank and out of the tab order, as speed buttons are.
        className = WC_BUTTONW;
        style |= BS_PUSHBUTTON;
        break;
    case form::Kind::Button:
        className = WC_BUTTONW;
        style |= BS_PUSHBUTTON | WS_TABSTOP;
        break;
    }
    // A new group starts after the radio buttons, so that the arrow keys
    // walk only the two of them.
    if (layout.control == Control::Edit1 || layout.control == Control::Button1)
        style |= WS_GROUP;
}

// A speed button never takes the focus: a click hands it straight back.
LRESULT CALLBACK SpeedButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_SETFOCUS && wParam != 0 && ::IsWindow(reinterpret_cast<HWND>(wParam))) {
        ::SetFocus(reinterpret_cast<HWND>(wParam));
        return 0;
    }
    return ::DefSubclassProc(button, message, wParam, lParam);
}

} // namespace

int TForm1::Scaled(int pixels) const { return ::MulDiv(pixels, dpi, 96); }

int TForm1::ScaledAcross(int pixels) const { return ::MulDiv(pixels, across, 96); }

void TForm1::MakeFont()
{
    // "MS Sans Serif" 8 pt where the system has it with Cyrillic, else the
    // nearest face that has.
    const wchar_t* face = L"MS Sans Serif";
    for (const wchar_t* candidate : {L"MS Sans Serif", L"Microsoft Sans Serif", L"Tahoma"}) {
        if (HasFace(candidate)) {
            face = candidate;
            break;
        }
    }
    // Cyrillic asked for by name: every text but the caption is Russian,
    // and a face without it would borrow the letters from another font,
    // which the controls then measure wrongly.
    font = ::CreateFontW(-Scaled(form::FontPixels), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, RUSSIAN_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
}

// The scale across that gives every caption the room it needs in the font
// as it came out at this density: its text, plus what the control draws
// beside it (the radio buttons' circle, the frame of the group box and of
// the button).  One scale for all, so that places keep their order and
// nothing that was apart comes to overlap.
void TForm1::FitWidthsToTexts()
{
    across = dpi;
    if (dpi == 96 || !font)
        return;
    const HDC screen = ::GetDC(nullptr);
    const HGDIOBJ before = ::SelectObject(screen, font);
    for (const form::ControlLayout& layout : form::Controls) {
        int beside = 0;
        switch (layout.kind) {
        case form::Kind::Label: beside = 0; break;
        case form::Kind::RadioButton: beside = ::GetSystemMetrics(SM_CXMENUCHECK) + Scaled(6); break;
        case form::Kind::GroupBox: beside = Scaled(16); break;
        case form::Kind::Button: beside = 2 * ::GetSystemMetrics(SM_CXEDGE) + Scaled(8); break;
        default: continue;   // fields: their text is the user's, and scrolls
        }
        const std::wstring text = Wide(layout.text);
        SIZE extent{};
        if (text.empty() || layout.width <= 0 ||
            !::GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &extent))
            continue;
        const int needed = extent.cx + beside;
        // The least scale at which MulDiv(width, scale, 96) >= needed.
        const int scale = (needed * 96 + layout.width - 1) / layout.width;
        if (scale > across)
            across = scale;
    }
    ::SelectObject(screen, before);
    ::ReleaseDC(nullptr, screen);
}

bool TForm1::Create(HINSTANCE instance, int show)
{
    INITCOMMONCONTROLSEX common{sizeof common, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&common);

    const HDC screen = ::GetDC(nullptr);
    dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // The program's icon, resource 1 (cmake/WindowsResources.cmake), in
    // both sizes: without hIconSm Windows shrinks the large one for the
    // title bar, blurred.  Should it be missing, the system's own rather
    // than none.
    windowClass.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                        ::GetSystemMetrics(SM_CXICON),
                                                        ::GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    windowClass.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                          ::GetSystemMetrics(SM_CXSMICON),
                                                          ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    if (!windowClass.hIcon)
        windowClass.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = ClassName;
    if (!::RegisterClassExW(&windowClass))
        return false;

    MakeFont();
    FitWidthsToTexts();

    // The outer frame at its place and size; not resizable, as it was.
    Form1 = ::CreateWindowExW(0, ClassName, Wide(form::Caption).c_str(),
                              WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                              Scaled(form::Left), Scaled(form::Top), ScaledAcross(form::OuterWidth),
                              Scaled(form::OuterHeight), nullptr, nullptr, instance, this);
    if (!Form1)
        return false;
    MakeControls();
    ::ShowWindow(Form1, show);
    ::UpdateWindow(Form1);
    ::SetFocus(Window(form::FirstFocus));
    return true;
}

void TForm1::MakeControls()
{
    // Tab order first, then the controls that take no focus; the group box
    // just before its radio buttons, so that they are drawn over it.
    std::vector<Control> order;
    for (Control control : form::TabOrder) {
        if (control == Control::Pack)
            order.push_back(Control::GroupBox1);
        order.push_back(control);
    }
    for (const form::ControlLayout& layout : form::Controls) {
        bool listed = false;
        for (Control control : order)
            listed = listed || control == layout.control;
        if (!listed)
            order.push_back(layout.control);
    }

    const form::ControlLayout& box = form::LayoutOf(Control::GroupBox1);
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(Form1, GWLP_HINSTANCE));
    for (Control control : order) {
        const form::ControlLayout& layout = form::LayoutOf(control);
        const wchar_t* className = nullptr;
        DWORD style = 0, exStyle = 0;
        ClassOf(layout, className, style, exStyle);
        const int x = layout.x + (layout.inGroupBox ? box.x : 0);
        const int y = layout.y + (layout.inGroupBox ? box.y : 0);
        const HWND window = ::CreateWindowExW(
            exStyle, className, Wide(layout.text).c_str(), style, ScaledAcross(x), Scaled(y), ScaledAcross(layout.width),
            Scaled(layout.height), Form1, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdOf(control))), instance,
            nullptr);
        ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        controls[static_cast<std::size_t>(control)] = window;
    }
    ::SendMessageW(Window(Control::Pack), BM_SETCHECK, BST_CHECKED, 0);

    // The speed buttons: blank, no focus, their names as tooltips.
    tooltips = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Form1, nullptr, instance, nullptr);
    for (const form::ControlLayout& layout : form::Controls) {
        if (layout.kind != form::Kind::SpeedButton)
            continue;
        ::SetWindowSubclass(Window(layout.control), SpeedButtonProc, 1, 0);
        std::wstring name = Wide(layout.accessibleName ? layout.accessibleName : "");
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = Form1;
        tool.uId = reinterpret_cast<UINT_PTR>(Window(layout.control));
        tool.lpszText = name.data();
        ::SendMessageW(tooltips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

int TForm1::Run()
{
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Enter presses the focused push button, as Space does; the
        // dialog manager would press a default button instead, and this
        // window has none.
        if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN && ::GetParent(message.hwnd) == Form1 &&
            (::SendMessageW(message.hwnd, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
            ::SendMessageW(message.hwnd, BM_CLICK, 0, 0);
            continue;
        }
        // Tab, Shift+Tab and the arrow keys among the radio buttons.
        if (::IsDialogMessageW(Form1, &message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<TForm1*>(create->lpCreateParams)->Form1 = window;
    }
    auto* self = reinterpret_cast<TForm1*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

LRESULT TForm1::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (lParam != 0)
            Command(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        // Labels, the group box and the radio buttons on the button face;
        // read-only edit fields ask as static text does, and keep the
        // white of an edit field.
        const HWND control = reinterpret_cast<HWND>(lParam);
        const HDC context = reinterpret_cast<HDC>(wParam);
        const bool field = control == Window(Control::Edit2) || control == Window(Control::Edit3);
        ::SetBkColor(context, ::GetSysColor(field ? COLOR_WINDOW : COLOR_BTNFACE));
        ::SetTextColor(context, ::GetSysColor(field ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(field ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    case WM_ACTIVATE:
        // Keep the focus where it was while another window is in front.
        if (LOWORD(wParam) == WA_INACTIVE) {
            lastFocus = ::GetFocus();
        } else if (lastFocus && ::IsChild(Form1, lastFocus)) {
            ::SetFocus(lastFocus);
            return 0;
        }
        break;
    case WM_DESTROY:
        if (font)
            ::DeleteObject(font);
        ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(Form1, message, wParam, lParam);
}

// One notification from a control, to its handler.
void TForm1::Command(int id, int code)
{
    const auto control = static_cast<Control>(id - FirstControlId);
    if (code == EN_CHANGE && control == Control::Edit1) {
        handlers.Edit1Change();
        return;
    }
    if (code != BN_CLICKED)
        return;
    switch (control) {
    case Control::OpenB: handlers.OpenBClick(); break;
    case Control::SaveB: handlers.SaveBClick(); break;
    case Control::Button1: handlers.Button1Click(); break;
    // Only the button being checked acts, as a click or an arrow key
    // chose it.
    case Control::Pack:
        if (Checked(Control::Pack))
            handlers.PackClick();
        break;
    case Control::Unpack:
        if (Checked(Control::Unpack))
            handlers.UnpackClick();
        break;
    default: break;
    }
}

std::string TForm1::Text(Control control) const
{
    const HWND window = Window(control);
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(window, text.data(), length + 1);
    return Utf8(text.data(), got);
}

void TForm1::SetText(Control control, const std::string& text)
{
    ::SetWindowTextW(Window(control), Wide(text).c_str());
}

// On Windows the file layer takes UTF-8, which is what the field holds.
std::string TForm1::PathIn(Control field) const { return Text(field); }

bool TForm1::Checked(Control radioButton) const
{
    return ::SendMessageW(Window(radioButton), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TForm1::SetChecked(Control radioButton, bool checked)
{
    ::SendMessageW(Window(radioButton), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The system's open or save dialog: no filter, no default extension, no
// title.  Like the Qt window's, the open dialog takes only a file that is
// there and the save dialog asks before it names one that is; neither may
// change the program's current folder (FileDialogs.h).
std::optional<std::string> TForm1::RunFileDialog(bool save, const form::DialogStart& start)
{
    FileDialogStart place;
    place.name = start.name;
    place.folder = Wide(start.folder);
    return ::RunFileDialog(Form1, save ? FileDialogKind::Save : FileDialogKind::Open, place);
}

std::optional<std::string> TForm1::RunOpenDlg(const form::DialogStart& start) { return RunFileDialog(false, start); }

std::optional<std::string> TForm1::RunSaveDlg(const form::DialogStart& start) { return RunFileDialog(true, start); }

void TForm1::ShowInformation(const std::string& text)
{
    ::MessageBoxW(Form1, Wide(text).c_str(), Wide(InformationTitle).c_str(), MB_ICONINFORMATION | MB_OK);
}

void TForm1::ShowMessage(const std::string& text)
{
    ::MessageBoxW(Form1, Wide(text).c_str(), Wide(ProgramName).c_str(), MB_OK);
}

void TForm1::ReportError(const std::string& text)
{
    ::MessageBoxW(Form1, Wide(text).c_str(), Wide(ProgramName).c_str(), MB_ICONERROR | MB_OK);
}
