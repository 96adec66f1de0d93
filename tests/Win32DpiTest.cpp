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
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

namespace {

using form::Control;

constexpr int FirstControlId = 100;   // the window's id of GroupBox1; the others follow in form::Control's order
constexpr DWORD Patience = 20000;     // milliseconds the window may take to come up or answer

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

LRESULT Ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, Patience, &answer);
    return static_cast<LRESULT>(answer);
}

std::wstring TextOf(HWND window)
{
    wchar_t text[1024] = {};
    const LRESULT got = Ask(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return std::wstring(text, static_cast<std::size_t>(got));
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
        std::wstring line = testfiles::Quoted(testfiles::Beside(TAVOLSK_WINDOW_PATH));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                     &program));
        ::WaitForInputIdle(program.hProcess, Patience);
        for (int tries = 0; tries < 400 && !form; ++tries) {
            HWND window = nullptr;
            while ((window = ::FindWindowExW(nullptr, window, L"TForm1", nullptr)) != nullptr) {
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                if (owner == program.dwProcessId && ::IsWindowVisible(window))
                    form = window;
            }
            if (!form)
                ::Sleep(50);
        }
        ASSERT_NE(form, nullptr) << "the window did not come up";
    }

    void TearDown() override
    {
        if (program.hProcess) {
            if (form)
                ::PostMessageW(form, WM_CLOSE, 0, 0);
            if (::WaitForSingleObject(program.hProcess, 5000) != WAIT_OBJECT_0)
                ::TerminateProcess(program.hProcess, 1);
            ::CloseHandle(program.hThread);
            ::CloseHandle(program.hProcess);
        }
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
        Ask(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(measured.c_str()));
        const LRESULT start = Ask(field, EM_POSFROMCHAR, 0);
        const LRESULT end = Ask(field, EM_POSFROMCHAR, text.size());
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
        const std::wstring text = TextOf(label);
        SCOPED_TRACE(form::LayoutOf(pair.label).name);
        ASSERT_FALSE(text.empty());
        ASSERT_EQ(Ask(label, WM_GETFONT), Ask(field, WM_GETFONT)) << "the label and the field measured in differ in font";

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
