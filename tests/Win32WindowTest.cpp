// The Win32 window, tavolsk.exe, driven from outside as a user's tools
// would: its window found by class, texts set and read with WM_SETTEXT and
// WM_GETTEXT, buttons pressed with BM_CLICK, keys sent to the focus, and
// every message box and file dialog it opens found while it is open, read
// and answered.  What is checked is what the Qt window's tests check.

#include "BlockOperations.h"
#include "Conversions.h"
#include "FormLayout.h"
#include "ImageFixture.h"
#include "Messages.h"
#include "RunProgram.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using form::Control;
using testfiles::WideOf;

constexpr int FirstControlId = 100;   // the window's id of GroupBox1; the others follow in form::Control's order
constexpr DWORD Patience = 20000;     // milliseconds the window may take for one action

std::string Utf8(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                          nullptr);
    return text;
}

// A window's text, asked of its own thread (the window is another process's).
std::string TextOf(HWND window)
{
    wchar_t text[4096] = {};
    DWORD_PTR got = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, Patience, &got);
    return Utf8(std::wstring(text, got));
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

std::vector<HWND> Children(HWND parent)
{
    std::vector<HWND> found;
    ::EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The visible dialogs (message boxes, file dialogs) of a process, the
// newest first as Windows lists them.
std::vector<HWND> DialogsOf(DWORD process)
{
    struct Search {
        DWORD process;
        std::vector<HWND> found;
    } search{process, {}};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == s->process && ::IsWindowVisible(window) && ClassOf(window) == L"#32770")
                s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A message box as the user saw it.
struct SeenBox {
    std::string title;
    std::string text;
    enum Icon { None, Information, Error, Other } icon;
    std::vector<int> buttons;   // the ids of its buttons: IDOK, IDYES...
};

// The file name field of a file dialog, or null if dialog is none: the
// edit field inside the name box cmb13 (0x47C), or the older edt1 (0x480).
HWND FileNameField(HWND dialog)
{
    for (HWND child : Children(dialog)) {
        const int id = ::GetDlgCtrlID(child);
        if (ClassOf(child) == L"Edit" && (id == 0x47C || id == 0x480 || ::GetDlgCtrlID(::GetParent(child)) == 0x47C))
            return child;
    }
    return nullptr;
}

// What an icon looks like on the screen, drawn over background: its
// pixels, row by row.
std::vector<COLORREF> Pixels(HDC drawn, int width, int height)
{
    std::vector<COLORREF> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(::GetPixel(drawn, x, y));
    return pixels;
}

// Which system icon a message box shows, told by its pixels: icons are
// objects of the process that loaded them, so the handles of two
// processes cannot be compared.
SeenBox::Icon IconShown(HWND iconControl)
{
    RECT place;
    ::GetWindowRect(iconControl, &place);
    const int width = ::GetSystemMetrics(SM_CXICON), height = ::GetSystemMetrics(SM_CYICON);
    const HDC screen = ::GetDC(nullptr);
    const HDC shot = ::CreateCompatibleDC(screen);
    const HBITMAP shotBits = ::CreateCompatibleBitmap(screen, width, height);
    ::SelectObject(shot, shotBits);
    ::BitBlt(shot, 0, 0, width, height, screen, place.left, place.top, SRCCOPY);
    const std::vector<COLORREF> seen = Pixels(shot, width, height);
    SeenBox::Icon kind = SeenBox::Other;
    for (const auto& [candidate, name] : {std::pair{SeenBox::Information, IDI_INFORMATION}, std::pair{SeenBox::Error, IDI_ERROR}}) {
        const HDC drawn = ::CreateCompatibleDC(screen);
        const HBITMAP drawnBits = ::CreateCompatibleBitmap(screen, width, height);
        ::SelectObject(drawn, drawnBits);
        const HBRUSH background = ::CreateSolidBrush(seen[0]);   // the corner is the box's own face
        RECT all{0, 0, width, height};
        ::FillRect(drawn, &all, background);
        ::DrawIconEx(drawn, 0, 0, ::LoadIconW(nullptr, name), width, height, 0, nullptr, DI_NORMAL);
        if (Pixels(drawn, width, height) == seen)
            kind = candidate;
        ::DeleteObject(background);
        ::DeleteDC(drawn);
        ::DeleteObject(drawnBits);
    }
    ::DeleteDC(shot);
    ::DeleteObject(shotBits);
    ::ReleaseDC(nullptr, screen);
    return kind;
}

SeenBox Read(HWND box)
{
    SeenBox seen{TextOf(box), {}, SeenBox::None, {}};
    // 0xFFFF: the message text's id in the system's message box.
    if (HWND text = ::GetDlgItem(box, 0xFFFF))
        seen.text = TextOf(text);
    for (HWND child : Children(box)) {
        const std::wstring kind = ClassOf(child);
        const LONG style = ::GetWindowLongW(child, GWL_STYLE);
        if (kind == L"Button" && (style & WS_VISIBLE))
            seen.buttons.push_back(::GetDlgCtrlID(child));
        if (kind == L"Static" && (style & SS_TYPEMASK) == SS_ICON && (style & WS_VISIBLE)) {
            DWORD_PTR icon = 0;   // only whether there is one: the handle is the other process's
            ::SendMessageTimeoutW(child, STM_GETICON, 0, 0, SMTO_NORMAL, Patience, &icon);
            seen.icon = icon ? IconShown(child) : SeenBox::None;
        }
    }
    return seen;
}

// Presses a dialog's button as a click would.
void Press(HWND dialog, int id) { ::PostMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// What to do with each dialog that opens, in order.
using Answer = std::function<void(HWND dialog)>;

Answer ChooseFile(const fs::path& path)
{
    return [path](HWND dialog) {
        HWND field = FileNameField(dialog);
        ASSERT_NE(field, nullptr) << "no file name field in the dialog";
        const std::wstring name = path.wstring();
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()), SMTO_NORMAL, Patience,
                              &ignored);
        Press(dialog, IDOK);
    };
}

Answer Cancel() { return [](HWND dialog) { Press(dialog, IDCANCEL); }; }

Answer PressButton(int id) { return [id](HWND dialog) { Press(dialog, id); }; }

class Win32Window : public ::testing::Test {
protected:
    fs::path dir = testfiles::FreshFolder();
    PROCESS_INFORMATION program{};
    HWND form = nullptr;

    void SetUp() override
    {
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
            for (HWND dialog : DialogsOf(program.dwProcessId))
                ::PostMessageW(dialog, WM_CLOSE, 0, 0);
            if (form)
                ::PostMessageW(form, WM_CLOSE, 0, 0);
            if (::WaitForSingleObject(program.hProcess, 5000) != WAIT_OBJECT_0)
                ::TerminateProcess(program.hProcess, 1);
            DWORD status = 0;
            ::GetExitCodeProcess(program.hProcess, &status);
            EXPECT_EQ(status, 0u) << "the window did not end as a closed window does";
            ::CloseHandle(program.hThread);
            ::CloseHandle(program.hProcess);
        }
        fs::remove_all(dir);
    }

    HWND Item(Control control) const { return ::GetDlgItem(form, FirstControlId + static_cast<int>(control)); }
    std::string Text(Control control) const { return TextOf(Item(control)); }
    bool Checked(Control control) const
    {
        DWORD_PTR state = 0;
        ::SendMessageTimeoutW(Item(control), BM_GETCHECK, 0, 0, SMTO_NORMAL, Patience, &state);
        return state == BST_CHECKED;
    }
    HWND Focus() const
    {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        ::GetGUIThreadInfo(program.dwThreadId, &info);
        return info.hwndFocus;
    }

    std::string Path(const std::string& name) const { return (dir / fs::u8path(name)).u8string(); }
    void Write(const std::string& name, const massiv& data) const { testfiles::WriteBytes(dir / fs::u8path(name), data); }
    massiv ReadFile(const std::string& name) const { return testfiles::ReadBytes(dir / fs::u8path(name)); }
    bool Exists(const std::string& name) const { return fs::exists(dir / fs::u8path(name)); }

    // Sends one message on a thread of its own and, until the window has
    // handled it, answers each dialog it opens with the next answer;
    // message boxes beyond the answers are read and closed with OK, file
    // dialogs cancelled.  Returns every message box seen.
    std::vector<SeenBox> WhileSending(HWND target, UINT message, WPARAM wParam, LPARAM lParam,
                                      std::vector<Answer> answers = {})
    {
        bool done = false;
        std::thread sender([&] {
            DWORD_PTR ignored = 0;
            ::SendMessageTimeoutW(target, message, wParam, lParam, SMTO_NORMAL, 4 * Patience, &ignored);
            done = true;
        });
        std::vector<SeenBox> seen = Answering(answers, [&](std::size_t) { return done; });
        sender.join();
        return seen;
    }

    // Answers the dialogs that open until finished(dialogs answered so
    // far) says the action is over.
    std::vector<SeenBox> Answering(std::vector<Answer>& answers, const std::function<bool(std::size_t)>& finished)
    {
        std::vector<SeenBox> seen;
        std::vector<HWND> answered;
        std::size_t next = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * Patience);
        while (!finished(next) && std::chrono::steady_clock::now() < until) {
            const std::vector<HWND> open = DialogsOf(program.dwProcessId);
            // The newest dialog not answered yet; a dialog that comes back
            // to the top after another (the save dialog after its
            // overwrite question) is the one below it, answered before.
            HWND dialog = nullptr;
            for (HWND d : open)
                if (std::find(answered.begin(), answered.end(), d) == answered.end() && ::IsWindowEnabled(d)) {
                    dialog = d;
                    break;
                }
            if (!dialog) {
                answered.erase(std::remove_if(answered.begin(), answered.end(),
                                              [](HWND d) { return !::IsWindow(d) || !::IsWindowVisible(d); }),
                               answered.end());
                for (HWND d : open)
                    if (::IsWindowEnabled(d))
                        answered.erase(std::remove(answered.begin(), answered.end(), d), answered.end());
                ::Sleep(20);
                continue;
            }
            ::Sleep(100);   // let it finish drawing itself
            const bool fileDialog = FileNameField(dialog) != nullptr;
            if (!fileDialog)
                seen.push_back(Read(dialog));
            answered.push_back(dialog);
            if (next < answers.size())
                answers[next](dialog);
            else
                Press(dialog, fileDialog ? IDCANCEL : IDOK);
            ++next;
        }
        return seen;
    }

    std::vector<SeenBox> Click(Control control, std::vector<Answer> answers = {})
    {
        return WhileSending(Item(control), BM_CLICK, 0, 0, std::move(answers));
    }

    // Sets a field's text as a program would; Edit1's change handler runs.
    std::vector<SeenBox> SetText(Control control, const std::string& text)
    {
        const std::wstring wide = WideOf(text);
        return WhileSending(Item(control), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }

    // Types characters at the end of a field, one keystroke each.
    std::vector<SeenBox> TypeAtEnd(Control control, const std::wstring& keys)
    {
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(Item(control), EM_SETSEL, 0x7FFF, 0x7FFF, SMTO_NORMAL, Patience, &ignored);
        std::vector<SeenBox> seen;
        for (wchar_t key : keys)
            for (const SeenBox& box : WhileSending(Item(control), WM_CHAR, key, 1))
                seen.push_back(box);
        return seen;
    }

    // Posts a key to the focused control, as the keyboard does, and waits
    // for what it does: the focus to move, or else the one box it opens
    // to be answered and gone.
    std::vector<SeenBox> Key(WPARAM key, bool opensBox = false)
    {
        const HWND before = Focus();
        ::PostMessageW(before, WM_KEYDOWN, key, 1);
        ::PostMessageW(before, WM_KEYUP, key, 0xC0000001);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Patience);
        std::vector<Answer> answers;
        return Answering(answers, [&](std::size_t answered) {
            if (std::chrono::steady_clock::now() > until)
                return true;
            if (opensBox)   // answered, and the focus back where it was
                return answered == 1 && DialogsOf(program.dwProcessId).empty() && Focus() == before;
            return Focus() != before;
        });
    }

    // Unpack mode, the standard image and "out.bin" in the path fields,
    // the block number set, Button1 pressed.
    std::vector<SeenBox> UnpackBlockNumber(const std::string& number)
    {
        Write("image.bin", fixture::StandardImage());
        Click(Control::Unpack);
        SetText(Control::OpenP, Path("image.bin"));
        SetText(Control::SaveP, Path("out.bin"));
        SetText(Control::Edit1, number);
        return Click(Control::Button1);
    }

    // Pack mode with `name` picked through OpenDlg and output "out.pak".
    void PickForPacking(const std::string& name)
    {
        Click(Control::OpenB, {ChooseFile(dir / fs::u8path(name))});
        ASSERT_EQ(Text(Control::OpenP), Path(name));
        SetText(Control::SaveP, Path("out.pak"));
    }
};

TEST_F(Win32Window, StartsInPackModeWithEveryControlInItsPlace)
{
    EXPECT_EQ(TextOf(form), "LZSS Compressor/Decompressor");
    RECT outer;
    ::GetWindowRect(form, &outer);
    EXPECT_EQ(outer.left, form::Left);
    EXPECT_EQ(outer.top, form::Top);
    EXPECT_EQ(outer.right - outer.left, form::OuterWidth);
    EXPECT_EQ(outer.bottom - outer.top, form::OuterHeight);

    EXPECT_TRUE(Checked(Control::Pack));
    EXPECT_FALSE(Checked(Control::Unpack));
    EXPECT_EQ(Focus(), Item(Control::Button1));

    const form::ControlLayout& box = form::LayoutOf(Control::GroupBox1);
    for (const form::ControlLayout& layout : form::Controls) {
        const HWND item = Item(layout.control);
        ASSERT_NE(item, nullptr) << layout.name;
        EXPECT_EQ(Text(layout.control), layout.text) << layout.name;
        RECT place;
        ::GetWindowRect(item, &place);
        ::MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&place), 2);
        EXPECT_EQ(place.left, layout.x + (layout.inGroupBox ? box.x : 0)) << layout.name;
        EXPECT_EQ(place.top, layout.y + (layout.inGroupBox ? box.y : 0)) << layout.name;
        EXPECT_EQ(place.right - place.left, layout.width) << layout.name;
        EXPECT_EQ(place.bottom - place.top, layout.height) << layout.name;
        if (layout.kind == form::Kind::Edit || layout.kind == form::Kind::ReadOnlyEdit) {
            EXPECT_EQ((::GetWindowLongW(item, GWL_STYLE) & ES_READONLY) != 0, layout.kind == form::Kind::ReadOnlyEdit)
                << layout.name;
        }
    }
}

TEST_F(Win32Window, TheSpeedButtonsAreBlankWithTheirNamesAsTooltips)
{
    // The tooltip window of the form, and one tool for each speed button.
    HWND tips = nullptr;
    while ((tips = ::FindWindowExW(nullptr, tips, TOOLTIPS_CLASSW, nullptr)) != nullptr)
        if (::GetWindow(tips, GW_OWNER) == form)
            break;
    ASSERT_NE(tips, nullptr);
    DWORD_PTR tools = 0;
    ::SendMessageTimeoutW(tips, TTM_GETTOOLCOUNT, 0, 0, SMTO_NORMAL, Patience, &tools);
    EXPECT_EQ(tools, 2u);
    for (Control button : {Control::OpenB, Control::SaveB}) {
        EXPECT_EQ(Text(button), "") << form::LayoutOf(button).name;
        EXPECT_EQ(::GetWindowLongW(Item(button), GWL_STYLE) & WS_TABSTOP, 0) << form::LayoutOf(button).name;
    }
    // A click on one gives the focus no reason to leave where it was.
    Click(Control::SaveB, {Cancel()});
    EXPECT_EQ(Focus(), Item(Control::Button1));
}

TEST_F(Win32Window, TabGoesFromTheActionThroughThePathsModeAndNumber)
{
    // The radio buttons are one stop, at the one checked.
    for (Control next : {Control::OpenP, Control::SaveP, Control::Pack, Control::Edit1, Control::Edit2,
                         Control::Edit3, Control::Button1}) {
        Key(VK_TAB);
        EXPECT_EQ(Focus(), Item(next)) << form::LayoutOf(next).name;
    }
}

TEST_F(Win32Window, EnterAndSpacePressTheFocusedButton)
{
    ASSERT_EQ(Focus(), Item(Control::Button1));
    for (WPARAM key : {VK_RETURN, VK_SPACE}) {
        const auto boxes = Key(key, true);
        ASSERT_EQ(boxes.size(), 1u) << key;
        EXPECT_EQ(boxes[0].text, "Файл не выбран");
    }
}

TEST_F(Win32Window, TheActionButtonRepeatsTheChosenMode)
{
    Click(Control::Unpack);
    EXPECT_EQ(Text(Control::Button1), "Распаковать");
    EXPECT_FALSE(Checked(Control::Pack));
    EXPECT_TRUE(Checked(Control::Unpack));
    Click(Control::Pack);
    EXPECT_EQ(Text(Control::Button1), "Упаковать");
    EXPECT_FALSE(Checked(Control::Unpack));
}

struct TypedNumber {
    const char* name;
    const char* before;     // the field's text first
    const wchar_t* keys;    // then these keys typed at its end
    bool limitMessage;      // the box "Номер поинтера не должен превышать 428"
    const char* after;      // the text left
};

class BlockNumberField : public Win32Window, public ::testing::WithParamInterface<TypedNumber> {};

TEST_P(BlockNumberField, IsCheckedOnEveryKeystroke)
{
    const TypedNumber& c = GetParam();
    SetText(Control::Edit1, c.before);
    const auto boxes = TypeAtEnd(Control::Edit1, c.keys);
    if (c.limitMessage) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Номер поинтера не должен превышать 428");
        EXPECT_EQ(boxes[0].icon, SeenBox::Information);
        EXPECT_EQ(boxes[0].buttons, std::vector<int>{IDOK});
    } else {
        EXPECT_TRUE(boxes.empty()) << boxes[0].text;
    }
    EXPECT_EQ(Text(Control::Edit1), c.after);
}

INSTANTIATE_TEST_SUITE_P(Typing, BlockNumberField,
                         ::testing::Values(TypedNumber{"FourTwentyNine", "42", L"9", true, "0"},
                                           TypedNumber{"FourTwentyEight", "42", L"8", false, "428"},
                                           TypedNumber{"DigitAfterThePreset", "71", L"0", true, "0"},
                                           TypedNumber{"Negative", "-", L"5", false, "-5"},
                                           TypedNumber{"HexadecimalAbove", "$1A", L"D", true, "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32Window, DeletingTheLastDigitReportsAConversionErrorAndKeepsTheEmptyField)
{
    SetText(Control::Edit1, "7");
    const auto boxes = TypeAtEnd(Control::Edit1, L"\b");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, SeenBox::Error);
    EXPECT_EQ(boxes[0].text, "«» — неверное целое число");
    EXPECT_EQ(boxes[0].buttons, std::vector<int>{IDOK});
    EXPECT_EQ(Text(Control::Edit1), "");
    EXPECT_TRUE(::IsWindowVisible(form));
}

TEST_F(Win32Window, UnpacksBlock71AndShowsWhereItLies)
{
    Write("out.bin", massiv(5000, 'x'));   // an older, longer file
    const auto boxes = UnpackBlockNumber("71");
    EXPECT_TRUE(boxes.empty()) << boxes[0].text;
    EXPECT_EQ(Text(Control::Edit2), "$0C8000");
    EXPECT_EQ(Text(Control::Edit3), "$0C800B");
    EXPECT_EQ(ReadFile("out.bin"), fixture::AbcdText());
}

struct RefusedBlock {
    const char* name;
    const char* number;
    const char* message;     // the information box's text; "" for the method message
};

class RefusedBlocks : public Win32Window, public ::testing::WithParamInterface<RefusedBlock> {};

TEST_P(RefusedBlocks, GiveAnInformationBoxAndLeaveTheOutputFileAlone)
{
    const RefusedBlock& c = GetParam();
    UnpackBlockNumber("71");                 // the fields show an earlier block
    Write("out.bin", {'o', 'l', 'd'});
    SetText(Control::Edit1, c.number);
    const auto boxes = Click(Control::Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, SeenBox::Information);
    EXPECT_EQ(boxes[0].title, "Информация");
    EXPECT_EQ(boxes[0].buttons, std::vector<int>{IDOK});
    EXPECT_EQ(boxes[0].text, *c.message ? std::string(c.message) : OtherMethodMessage());
    EXPECT_EQ(ReadFile("out.bin"), (massiv{'o', 'l', 'd'}));
    EXPECT_EQ(Text(Control::Edit2), "$0C8000");
    EXPECT_EQ(Text(Control::Edit3), "$0C800B");
}

INSTANTIATE_TEST_SUITE_P(StandardImage, RefusedBlocks,
                         ::testing::Values(RefusedBlock{"OtherMethod", "1", ""},
                                           RefusedBlock{"Negative", "-1", "Номер блока должен быть от 0 до 428."},
                                           RefusedBlock{"BeyondTheFile", "2",
                                                        "Блок 2 указывает на адрес $7FFFFF00 за концом образа."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32Window, UnpackErrorsComeInTheirOrderAndChangeNothing)
{
    Write("out.bin", {'o', 'l', 'd'});
    Click(Control::Unpack);
    SetText(Control::SaveP, Path("out.bin"));

    // No image: the open error comes first, whatever the number says.
    SetText(Control::OpenP, Path("missing.bin"));
    SetText(Control::Edit1, "x");
    auto boxes = Click(Control::Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, SeenBox::Error);
    EXPECT_EQ(boxes[0].title, "Tavolsk");
    EXPECT_NE(boxes[0].text.find("«" + Path("missing.bin") + "»: такого файла или папки нет"), std::string::npos)
        << boxes[0].text;

    // An image shorter than its table.
    Write("short.bin", massiv(PointerTableEnd - 1, 3));
    SetText(Control::OpenP, Path("short.bin"));
    boxes = Click(Control::Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("таблицы указателей"), std::string::npos) << boxes[0].text;

    // A good image, a number that is not one.
    Write("image.bin", fixture::StandardImage());
    SetText(Control::OpenP, Path("image.bin"));
    boxes = Click(Control::Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "«x» — неверное целое число");

    EXPECT_EQ(Text(Control::Edit2), "");
    EXPECT_EQ(ReadFile("out.bin"), (massiv{'o', 'l', 'd'}));
}

TEST_F(Win32Window, AnOutputHeldOrMarkedReadOnlyIsRefusedAndLeftAlone)
{
    Write("held.bin", {'o', 'l', 'd'});
    Write("protected.bin", {'o', 'l', 'd'});
    ASSERT_TRUE(::SetFileAttributesW((dir / "protected.bin").c_str(), FILE_ATTRIBUTE_READONLY));
    const HANDLE held = ::CreateFileW((dir / "held.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    UnpackBlockNumber("71");

    SetText(Control::SaveP, Path("held.bin"));
    auto boxes = Click(Control::Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, SeenBox::Error);
    EXPECT_NE(boxes[0].text.find("«" + Path("held.bin") + "»: файл занят другой программой"), std::string::npos)
        << boxes[0].text;

    SetText(Control::SaveP, Path("protected.bin"));
    boxes = Click(Control::Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("«" + Path("protected.bin") + "»: файл защищён от записи"), std::string::npos) << boxes[0].text;
    ::CloseHandle(held);

    EXPECT_EQ(ReadFile("held.bin"), (massiv{'o', 'l', 'd'}));
    EXPECT_EQ(ReadFile("protected.bin"), (massiv{'o', 'l', 'd'}));
    ::SetFileAttributesW((dir / "protected.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Text(Control::Edit2), "$0C8000") << "the addresses are shown before the output is written";
}

TEST_F(Win32Window, PackModeWantsTheFileAsItWasPicked)
{
    auto boxes = Click(Control::Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Файл не выбран");
    EXPECT_EQ(boxes[0].icon, SeenBox::None);
    EXPECT_EQ(boxes[0].title, "Tavolsk");
    EXPECT_EQ(boxes[0].buttons, std::vector<int>{IDOK});

    Write("data.txt", fixture::AbcdText());
    PickForPacking("data.txt");
    TypeAtEnd(Control::OpenP, L"x");
    boxes = Click(Control::Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Файл не выбран");
    EXPECT_FALSE(Exists("out.pak"));

    // The same edited path is taken as it reads when unpacking.
    Write("data.txtx", fixture::StandardImage());
    Click(Control::Unpack);
    EXPECT_TRUE(Click(Control::Button1).empty());
    EXPECT_EQ(ReadFile("out.pak"), fixture::AbcdText());
}

struct PackCase {
    const char* name;
    massiv input;
    const char* message;
};

class PackFiles : public Win32Window, public ::testing::WithParamInterface<PackCase> {};

TEST_P(PackFiles, PackAndReportTheRatio)
{
    Write("in.dat", GetParam().input);
    PickForPacking("in.dat");
    const auto boxes = Click(Control::Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, GetParam().message);
    EXPECT_EQ(boxes[0].icon, SeenBox::Information);
    EXPECT_EQ(ReadFile("out.pak"), fixture::PackedBlock(GetParam().input));
}

INSTANTIATE_TEST_SUITE_P(Examples, PackFiles,
                         ::testing::Values(PackCase{"Abcd", fixture::AbcdText(), "Коэффициент сжатия 38%"},
                                           PackCase{"TwoHundredEqual", massiv(200, 'z'), "Коэффициент сжатия 14%"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32Window, PackRefusesWhatABlockCannotHoldAndKeepsTheOldOutput)
{
    Write("in.dat", massiv(31, 'a'));
    Write("out.pak", {'o', 'l', 'd'});
    PickForPacking("in.dat");
    const auto boxes = Click(Control::Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Файл слишком мал для упаковки: в нём 31 байт, а нужно не меньше 32.");
    EXPECT_EQ(ReadFile("out.pak"), (massiv{'o', 'l', 'd'}));
}

TEST_F(Win32Window, CancelledDialogsLeaveThePathsAlone)
{
    SetText(Control::OpenP, "typed in");
    SetText(Control::SaveP, "typed out");
    Click(Control::OpenB, {Cancel()});
    Click(Control::SaveB, {Cancel()});
    EXPECT_EQ(Text(Control::OpenP), "typed in");
    EXPECT_EQ(Text(Control::SaveP), "typed out");
    // Cancelling does not make a typed path count as picked.
    const auto boxes = Click(Control::Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Файл не выбран");
}

TEST_F(Win32Window, TheSaveDialogSuggestsTheBlocksFileName)
{
    Click(Control::Unpack);
    SetText(Control::Edit1, "7");
    std::string suggested;   // the save dialog's file name while it is open
    Click(Control::SaveB, {[&suggested](HWND dialog) {
              suggested = TextOf(FileNameField(dialog));
              Press(dialog, IDCANCEL);
          }});
    EXPECT_EQ(suggested, "007.bin");
}

TEST_F(Win32Window, CyrillicNamesWithBlanksWorkPickedAndTyped)
{
    Write("Текст игры.txt", fixture::AbcdText());
    Click(Control::OpenB, {ChooseFile(dir / fs::u8path("Текст игры.txt"))});
    Click(Control::SaveB, {ChooseFile(dir / fs::u8path("Новый блок 71.pak"))});
    EXPECT_EQ(Text(Control::SaveP), Path("Новый блок 71.pak"));
    const auto boxes = Click(Control::Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Коэффициент сжатия 38%");
    EXPECT_EQ(ReadFile("Новый блок 71.pak"), fixture::PackedBlock(fixture::AbcdText()));

    // Typed: unpack the image of a Cyrillic name into another.
    Write("Образ диска.bin", fixture::StandardImage());
    Click(Control::Unpack);
    SetText(Control::OpenP, Path("Образ диска.bin"));
    SetText(Control::SaveP, Path("Блок 71.bin"));
    EXPECT_TRUE(Click(Control::Button1).empty());
    EXPECT_EQ(ReadFile("Блок 71.bin"), fixture::AbcdText());
}

TEST_F(Win32Window, PickingAnExistingOutputAsksBeforeItIsReplaced)
{
    Write("exists.pak", {'o', 'l', 'd'});
    Click(Control::SaveB, {ChooseFile(dir / "exists.pak"), PressButton(IDNO), Cancel()});
    EXPECT_EQ(Text(Control::SaveP), "");
    Click(Control::SaveB, {ChooseFile(dir / "exists.pak"), PressButton(IDYES)});
    EXPECT_EQ(Text(Control::SaveP), Path("exists.pak"));
    EXPECT_EQ(ReadFile("exists.pak"), (massiv{'o', 'l', 'd'})) << "picking writes nothing";
}

} // namespace
