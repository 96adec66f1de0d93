// The Win32 window, tavolsk.exe, driven from outside as a user's tools
// would: its window found by class, texts set and read with WM_SETTEXT and
// WM_GETTEXT, buttons pressed with BM_CLICK, keys sent to the focus, and
// every message box and file dialog it opens found while it is open, read
// and answered.  What each action does is checked once for both windows,
// over a fake window (FormHandlersTest); here what only this window can
// get wrong: places, tab order, keys, focus, tooltips, the system's own
// dialogs and boxes, and one or two steps through each control to show it
// reaches its handler.

#include "BlockOperations.h"
#include "Conversions.h"
#include "FormLayout.h"
#include "ImageFixture.h"
#include "Messages.h"
#include "TestFiles.h"
#include "Win32Driving.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using form::Control;
using testfiles::WideOf;
using namespace win32driving;

constexpr int FirstControlId = 100;   // the window's id of GroupBox1; the others follow in form::Control's order

// A message box as the user saw it.
struct SeenBox {
    std::string title;
    std::string text;
    enum Icon { None, Information, Error, Other } icon;
    std::vector<int> buttons;   // the ids of its buttons: IDOK, IDYES...
};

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
            const LRESULT icon = Send(child, STM_GETICON);   // only whether there is one: the handle is the other process's
            seen.icon = icon ? IconShown(child) : SeenBox::None;
        }
    }
    return seen;
}

class Win32Window : public ::testing::Test {
protected:
    fs::path dir = testfiles::FreshFolder();
    PROCESS_INFORMATION program{};
    HWND form = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(StartProgram(TAVOLSK_WINDOW_PATH, {}, program));
        form = ShownWindow(program, L"TForm1");
        ASSERT_NE(form, nullptr) << "the window did not come up";
    }

    void TearDown() override
    {
        if (program.hProcess) {
            EXPECT_EQ(StopProgram(program, form, 5000), 0u) << "the window did not end as a closed window does";
        }
        fs::remove_all(dir);
    }

    HWND Item(Control control) const { return ::GetDlgItem(form, FirstControlId + static_cast<int>(control)); }
    std::string Text(Control control) const { return TextOf(Item(control)); }
    bool Checked(Control control) const
    {
        return Send(Item(control), BM_GETCHECK) == BST_CHECKED;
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

    // Sends one message and, until the window has handled it, answers
    // each dialog it opens with the next answer; message boxes beyond the
    // answers are read and closed with OK, file dialogs cancelled.
    // Returns every message box seen.
    std::vector<SeenBox> WhileSending(HWND target, UINT message, WPARAM wParam, LPARAM lParam,
                                      std::vector<Answer> answers = {})
    {
        return win32driving::WhileSending(program.dwProcessId, Read, AnsweredDialogs::AnswerAgainWhenBackOnTop,
                                          target, message, wParam, lParam, std::move(answers));
    }

    // Answers the dialogs that open until finished(dialogs answered so
    // far) says the action is over.
    std::vector<SeenBox> Answering(std::vector<Answer>& answers, const std::function<bool(std::size_t)>& finished)
    {
        return win32driving::Answering(program.dwProcessId, answers, Read, AnsweredDialogs::AnswerAgainWhenBackOnTop,
                                       finished);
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
        Send(Item(control), EM_SETSEL, 0x7FFF, 0x7FFF);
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
    EXPECT_EQ(Send(tips, TTM_GETTOOLCOUNT), 2);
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

// Choosing the mode with the arrow keys switches it as a click does.
TEST_F(Win32Window, TheArrowKeysChooseTheModeToo)
{
    for (Control next : {Control::OpenP, Control::SaveP, Control::Pack}) {
        Key(VK_TAB);
        ASSERT_EQ(Focus(), Item(next)) << form::LayoutOf(next).name;
    }
    Key(VK_DOWN);
    EXPECT_EQ(Focus(), Item(Control::Unpack));
    EXPECT_TRUE(Checked(Control::Unpack));
    EXPECT_FALSE(Checked(Control::Pack));
    EXPECT_EQ(Text(Control::Button1), "Распаковать");
    Key(VK_UP);
    EXPECT_TRUE(Checked(Control::Pack));
    EXPECT_EQ(Text(Control::Button1), "Упаковать");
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
                                           TypedNumber{"FourTwentyEight", "42", L"8", false, "428"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32Window, DeletingTheLastDigitReportsAConversionErrorAndKeepsTheEmptyField)
{
    SetText(Control::Edit1, "7");
    const auto boxes = TypeAtEnd(Control::Edit1, L"\b");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, SeenBox::Error);
    EXPECT_EQ(boxes[0].title, "Tavolsk");
    EXPECT_EQ(boxes[0].text, "Номер сжатого блока не указан: допустимо целое число от 0 до 428.");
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

// A block that is not unpacked: an information box, and the output and
// the addresses of the block before left as they were.
TEST_F(Win32Window, ARefusedBlockGivesAnInformationBoxAndLeavesTheOutputFileAlone)
{
    UnpackBlockNumber("71");                 // the fields show an earlier block
    Write("out.bin", {'o', 'l', 'd'});
    SetText(Control::Edit1, "1");
    const auto boxes = Click(Control::Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, SeenBox::Information);
    EXPECT_EQ(boxes[0].title, "Информация");
    EXPECT_EQ(boxes[0].buttons, std::vector<int>{IDOK});
    EXPECT_EQ(boxes[0].text, OtherMethodMessage());
    EXPECT_EQ(ReadFile("out.bin"), (massiv{'o', 'l', 'd'}));
    EXPECT_EQ(Text(Control::Edit2), "$0C8000");
    EXPECT_EQ(Text(Control::Edit3), "$0C800B");
}

// The pack action with no file picked: a plain box, no icon.
TEST_F(Win32Window, WithNoFilePickedThePackActionSaysSoInAPlainBox)
{
    const auto boxes = Click(Control::Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Файл не выбран");
    EXPECT_EQ(boxes[0].icon, SeenBox::None);
    EXPECT_EQ(boxes[0].title, "Tavolsk");
    EXPECT_EQ(boxes[0].buttons, std::vector<int>{IDOK});
}

TEST_F(Win32Window, PacksThePickedFileAndReportsTheRatio)
{
    Write("in.dat", fixture::AbcdText());
    PickForPacking("in.dat");
    const auto boxes = Click(Control::Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Коэффициент сжатия 38%");
    EXPECT_EQ(boxes[0].icon, SeenBox::Information);
    EXPECT_EQ(ReadFile("out.pak"), fixture::PackedBlock(fixture::AbcdText()));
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
