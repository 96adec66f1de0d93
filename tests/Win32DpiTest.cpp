// tavolsk.exe at 120 and 144 dots per inch (125 % and 150 %): the font
// grows with the density, and every label must still show its text whole,
// beside its field and inside the window.
//
// The density is Wine's LogPixels (HKCU\Control Panel\Desktop), read by
// each program as it starts: set here, the window started after it, and
// put back as it was at the end.  A window's font is an object of its own
// process and cannot be measured from this one, so a label's text is
// measured where the window measures it: in one of its edit fields, which
// has the very same font, through EM_POSFROMCHAR.

#include "FormLayout.h"
#include "Win32Driving.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

namespace {

using form::Control;
using namespace win32driving;

constexpr int FirstControlId = 100;   // the window's id of GroupBox1; the others follow in form::Control's order

const wchar_t* const DesktopKey = L"Control Panel\\Desktop";

std::optional<DWORD> LogPixels()
{
    DWORD value = 0, size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, DesktopKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

void SetLogPixels(std::optional<DWORD> value)
{
    if (value) {
        ::RegSetKeyValueW(HKEY_CURRENT_USER, DesktopKey, L"LogPixels", REG_DWORD, &*value, sizeof *value);
    } else {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, DesktopKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            ::RegDeleteValueW(key, L"LogPixels");
            ::RegCloseKey(key);
        }
    }
}

RECT ClientPlace(HWND window)   // relative to the window's own client area
{
    RECT place{};
    ::GetClientRect(window, &place);
    return place;
}

RECT PlaceIn(HWND parent, HWND window)   // the outer rectangle, in the parent's client coordinates
{
    RECT place{};
    ::GetWindowRect(window, &place);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

class Win32Dpi : public ::testing::TestWithParam<int> {
protected:
    std::optional<DWORD> savedLogPixels = LogPixels();
    PROCESS_INFORMATION program{};
    HWND form = nullptr;

    void SetUp() override
    {
        SetLogPixels(static_cast<DWORD>(GetParam()));
        ASSERT_TRUE(StartProgram(TAVOLSK_WINDOW_PATH, {}, program));
        form = ShownWindow(program, L"TForm1");
        ASSERT_NE(form, nullptr) << "the window did not come up";
    }

    void TearDown() override
    {
        // Whether it ends as a closed window does is Win32WindowTest's to check.
        if (program.hProcess)
            StopProgram(program, form, 5000);
        SetLogPixels(savedLogPixels);
    }

    HWND Item(Control control) const { return ::GetDlgItem(form, FirstControlId + static_cast<int>(control)); }

    // The width of text in the window's font, as its edit field OpenP
    // lays it out: from its first character to one put after it (a field
    // gives no place for the end of its text).
    int ExtentInWindowFont(const std::wstring& text) const
    {
        const HWND field = Item(Control::OpenP);
        const std::wstring measured = text + L"|";
        Send(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(measured.c_str()));
        const LRESULT start = Send(field, EM_POSFROMCHAR, 0);
        const LRESULT end = Send(field, EM_POSFROMCHAR, text.size());
        return static_cast<short>(LOWORD(end)) - static_cast<short>(LOWORD(start));
    }
};

TEST_P(Win32Dpi, EveryLabelShowsItsTextWholeBesideItsField)
{
    const int dpi = GetParam();
    // The density took: the fields are as much taller as it says.
    const RECT edit = PlaceIn(form, Item(Control::Edit1));
    ASSERT_EQ(edit.bottom - edit.top, ::MulDiv(form::LayoutOf(Control::Edit1).height, dpi, 96))
        << "the window did not start at " << dpi << " dots per inch";

    const HWND field = Item(Control::OpenP);
    const RECT client = ClientPlace(form);
    for (const form::Buddy& pair : form::Buddies) {
        const HWND label = Item(pair.label);
        const std::wstring text = WideTextOf(label);
        SCOPED_TRACE(form::LayoutOf(pair.label).name);
        ASSERT_FALSE(text.empty());
        ASSERT_EQ(Send(label, WM_GETFONT), Send(field, WM_GETFONT)) << "the label and the field measured in differ in font";

        const int extent = ExtentInWindowFont(text);
        ASSERT_GT(extent, 0);
        EXPECT_LE(extent, ClientPlace(label).right) << "the text is cut";

        // Grown, it still stays left of its field and inside the window.
        const RECT labelPlace = PlaceIn(form, label), fieldPlace = PlaceIn(form, Item(pair.field));
        EXPECT_LE(labelPlace.right, fieldPlace.left) << "the label runs under its field";
        EXPECT_LE(fieldPlace.right, client.right) << "the field runs out of the window";
    }
}

INSTANTIATE_TEST_SUITE_P(Densities, Win32Dpi, ::testing::Values(120, 144),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "dpi"; });

} // namespace
