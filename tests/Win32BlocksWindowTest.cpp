// The Win32 block window, tavolsk-blocks.exe, driven from outside as a
// user's tools would: started with the image on its command line, its
// ListView read item by item through memory in its own process (as every
// accessibility tool reads another program's ListView), rows and headings
// clicked, commands sent as the menu sends them, files dropped with
// WM_DROPFILES, and every dialog and box it opens found while it is open,
// read and answered.  What each action does is tested once through the
// fake window (BlocksHandlersTest); here, what the Win32 mapping can get
// wrong.

#include "BlocksFixture.h"
#include "PutBack.h"
#include "Replace.h"
#include "TableView.h"
#include "TestFiles.h"
#include "TextFixture.h"
#include "Win32Driving.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testfiles::WideOf;
using namespace win32driving;

// The window's ids (window-win32/BlocksWindow.h, PutBackDialog.h).
constexpr int TableId = 1001, PreviewTitleId = 1002, PreviewHexId = 1004, PreviewTextId = 1005, StatusBarId = 1006,
              ProgressId = 1007;
constexpr int UnpackCommand = 40002, UnpackAllCommand = 40003, PutBackCommand = 40004, PutBackFolderCommand = 40005,
              UndoCommand = 40006;
constexpr int DialogTextId = 0xFFFF, FirstAnswerId = 1000, FirstAllWayId = 300, WarningTextId = 600;
const char* const RereadStatus = "Образ изменён другой программой: таблица перечитана.";

// A dialog as the user saw it: its title, its main text, its buttons.
struct Seen {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    std::vector<std::string> lines;   // a list's, as the folder put-back shows its files
};

Seen Read(HWND dialog)
{
    Seen seen{TextOf(dialog), {}, {}, {}};
    if (HWND text = ::GetDlgItem(dialog, DialogTextId))
        seen.text = TextOf(text);
    for (HWND child : Children(dialog)) {
        const LONG style = ::GetWindowLongW(child, GWL_STYLE);
        const LONG kind = style & BS_TYPEMASK;
        if (ClassOf(child) == L"Button" && (style & WS_VISIBLE) && (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON))
            seen.buttons.push_back(TextOf(child));
        if (ClassOf(child) == L"ListBox")
            for (LRESULT i = 0, count = Send(child, LB_GETCOUNT); i < count; ++i) {
                std::wstring line(static_cast<std::size_t>(Send(child, LB_GETTEXTLEN, static_cast<WPARAM>(i))) + 1,
                                  L'\0');
                line.resize(static_cast<std::size_t>(
                    Send(child, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()))));
                seen.lines.push_back(testfiles::Utf8Of(line));
            }
    }
    return seen;
}

// The radio buttons of the put-back dialog's ways for every pointer, as
// the user sees them.
struct SeenWay {
    std::string text;
    bool enabled, checked;
};

std::vector<SeenWay> WaysIn(HWND dialog)
{
    std::vector<SeenWay> ways;
    for (int id = FirstAllWayId; const HWND radio = ::GetDlgItem(dialog, id); ++id)
        ways.push_back({TextOf(radio), ::IsWindowEnabled(radio) != FALSE, Send(radio, BM_GETCHECK) == BST_CHECKED});
    return ways;
}

// In the put-back dialog: the way for this rule (the first that fits),
// then Заменить.
Answer PickWay(const std::string& rule)
{
    return [rule](HWND dialog) {
        HWND chosen = nullptr;
        for (int id = FirstAllWayId; id < FirstAllWayId + 20 && !chosen; ++id) {
            const HWND radio = ::GetDlgItem(dialog, id);
            if (radio && ::IsWindowEnabled(radio) && TextOf(radio).rfind(rule, 0) == 0)
                chosen = radio;
        }
        if (!chosen) {
            std::string shown = TextOf(dialog) + ":";
            for (HWND child : Children(dialog))
                shown += " [" + std::to_string(::GetDlgCtrlID(child)) + " " + TextOf(child) + "]";
            FAIL() << "no way " << rule << " that fits in " << shown;
        }
        Send(chosen, BM_CLICK, 0, 0);
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog, IDOK)));
        Press(dialog, IDOK);
    };
}

// Memory inside the window's process: what a ListView or WM_DROPFILES
// takes by pointer must be there, not here.
class Remote {
public:
    Remote(HANDLE process, std::size_t size)
        : process(process), at(::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))
    {
    }
    ~Remote()
    {
        if (at)
            ::VirtualFreeEx(process, at, 0, MEM_RELEASE);
    }
    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;

    void Put(std::size_t offset, const void* data, std::size_t size) const
    {
        ::WriteProcessMemory(process, Address(offset), data, size, nullptr);
    }
    void Get(std::size_t offset, void* data, std::size_t size) const
    {
        ::ReadProcessMemory(process, Address(offset), data, size, nullptr);
    }
    char* Address(std::size_t offset = 0) const { return static_cast<char*>(at) + offset; }
    LPARAM Param() const { return reinterpret_cast<LPARAM>(at); }

private:
    HANDLE process;
    void* at;
};

// An edited block's contents.  extra 0: shorter by a line, so that it packs
// into its own room; else a byte changed and `extra` bytes that pack badly
// added, so that the block grows by about that much.
massiv Changed(massiv bytes, std::size_t extra, std::uint32_t seed)
{
    if (extra == 0) {
        bytes.resize(bytes.size() - 16);
        return bytes;
    }
    bytes[10] ^= 0x20;
    for (std::size_t i = 0; i < extra; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes.push_back(static_cast<std::uint8_t>(0xC0 + (seed >> 16) % 64));
    }
    return bytes;
}

class Win32BlocksWindow : public ::testing::Test {
protected:
    fs::path dir = testfiles::FreshFolder();
    fs::path image = dir / fs::u8path("образ.bin");
    massiv original = blocksfixture::GameImage();
    PROCESS_INFORMATION program{};
    HWND window = nullptr;
    std::unique_ptr<Remote> cellMemory;   // for reading the ListView's texts

    void SetUp() override
    {
        testfiles::WriteBytes(image, original);
        // The window's settings in the test's folder, not the user's.
        fs::create_directories(dir / "appdata");
        ::SetEnvironmentVariableW(L"APPDATA", (dir / "appdata").wstring().c_str());
    }

    void TearDown() override
    {
        Close();
        fs::remove_all(dir);
    }

    void Start(const std::vector<fs::path>& arguments)
    {
        ASSERT_TRUE(StartProgram(TAVOLSK_BLOCKS_PATH, arguments, program));
        window = ShownWindow(program, L"TavolskBlocks");
        ASSERT_NE(window, nullptr) << "the window did not come up";
    }

    void Close()
    {
        if (!program.hProcess)
            return;
        cellMemory.reset();   // while the process, and so its memory, is still there
        EXPECT_EQ(StopProgram(program, window, 10000), 0u) << "the window did not end as a closed window does";
        window = nullptr;
    }

    HWND Item(int id) const { return ::GetDlgItem(window, id); }
    HWND Table() const { return Item(TableId); }
    std::string Status() const { return TextOf(Item(StatusBarId)); }
    int Rows() const { return static_cast<int>(Send(Table(), LVM_GETITEMCOUNT, 0, 0)); }

    // Waits until what() holds; whether it did.
    bool WaitFor(const std::function<bool()>& what) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Patience);
        while (!what()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            ::Sleep(30);
        }
        return true;
    }

    bool Opened() const
    {
        return WaitFor([this] { return Status().rfind("Открыт образ", 0) == 0 && Rows() == PointerCount; });
    }

    std::string CellText(int row, int column)
    {
        if (!cellMemory)
            cellMemory = std::make_unique<Remote>(program.hProcess, sizeof(LVITEMW) + 512 * sizeof(wchar_t));
        const Remote& memory = *cellMemory;
        LVITEMW item{};
        item.iSubItem = column;
        item.cchTextMax = 512;
        item.pszText = reinterpret_cast<wchar_t*>(memory.Address(sizeof item));
        memory.Put(0, &item, sizeof item);
        const LRESULT length = Send(Table(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), memory.Param());
        std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)), L'\0');
        memory.Get(sizeof item, text.data(), text.size() * sizeof(wchar_t));
        return testfiles::Utf8Of(text);
    }

    std::string Heading(int column) const
    {
        Remote memory(program.hProcess, sizeof(LVCOLUMNW) + 256 * sizeof(wchar_t));
        LVCOLUMNW heading{};
        heading.mask = LVCF_TEXT;
        heading.cchTextMax = 256;
        heading.pszText = reinterpret_cast<wchar_t*>(memory.Address(sizeof heading));
        memory.Put(0, &heading, sizeof heading);
        Send(Table(), LVM_GETCOLUMNW, static_cast<WPARAM>(column), memory.Param());
        wchar_t text[256] = {};
        memory.Get(sizeof heading, text, sizeof text - sizeof(wchar_t));
        return testfiles::Utf8Of(text);
    }

    // A row's place in the ListView's client area, scrolled into view.
    RECT RowPlace(int row) const
    {
        Send(Table(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
        Remote memory(program.hProcess, sizeof(RECT));
        RECT place{LVIR_LABEL, 0, 0, 0};
        memory.Put(0, &place, sizeof place);
        Send(Table(), LVM_GETITEMRECT, static_cast<WPARAM>(row), memory.Param());
        memory.Get(0, &place, sizeof place);
        return place;
    }

    static void ClickAt(HWND target, int x, int y)
    {
        ::PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        ::PostMessageW(target, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }

    // A click on the row of entry n (the table in its first order).
    void ClickRow(int n)
    {
        const RECT place = RowPlace(n);
        ClickAt(Table(), (place.left + place.right) / 2, (place.top + place.bottom) / 2);
        ASSERT_TRUE(WaitFor([&] { return TextOf(Item(PreviewTitleId)) == "Блок " + std::to_string(n); }))
            << "the preview does not show block " << n;
    }

    void ClickHeading(int column)
    {
        const HWND header = reinterpret_cast<HWND>(Send(Table(), LVM_GETHEADER, 0, 0));
        Remote memory(program.hProcess, sizeof(RECT));
        Send(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), memory.Param());
        RECT place{};
        memory.Get(0, &place, sizeof place);
        ClickAt(header, (place.left + place.right) / 2, (place.top + place.bottom) / 2);
    }

    // Nothing under way: no work on the window's other thread (its
    // progress is shown from the moment work starts until its result is
    // back on the window's thread), no dialog, not even one still being
    // made or still closing, and the window's thread back at its messages.
    // The bar goes as the result comes back, before the box that tells of
    // it is made: so the bar is looked at before a message the window's
    // thread has to answer, and the dialogs after its answer.  A thread
    // that answers has finished with the result, or is in the box it
    // opened.
    bool Idle() const
    {
        const HWND progress = Item(ProgressId);
        if (::IsWindowVisible(progress) || AnyDialogOf(program.dwProcessId))
            return false;
        DWORD_PTR ignored = 0;
        if (!::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, Patience, &ignored))
            return false;
        return !::IsWindowVisible(progress) && !AnyDialogOf(program.dwProcessId);
    }

    // Sends one message and, until the window has handled it and the
    // work it started is over, answers each dialog it opens with the next
    // answer; dialogs beyond the answers are read and closed with IDOK, or
    // IDCANCEL where there is none.  Returns every dialog seen but the
    // file dialogs.  Each dialog is answered once, even if it comes back
    // to the top.
    std::vector<Seen> WhileSending(HWND target, UINT message, WPARAM wParam, LPARAM lParam,
                                   std::vector<Answer> answers = {})
    {
        // Idle at three looks in a row: between the end of one piece of
        // work and the start of the next that it posted (the write after a
        // question), the window is idle for an instant.
        const std::size_t expected = answers.size();
        int idleLooks = 0;
        return win32driving::WhileSending(program.dwProcessId, Read, AnsweredDialogs::AnswerOnce, target, message,
                                          wParam, lParam, std::move(answers), [&](std::size_t answered) {
                                              idleLooks = answered >= expected && Idle() ? idleLooks + 1 : 0;
                                              return idleLooks >= 3;
                                          });
    }

    std::vector<Seen> Answering(std::vector<Answer>& answers, const std::function<bool()>& finished)
    {
        return win32driving::Answering(program.dwProcessId, answers, Read, AnsweredDialogs::AnswerOnce,
                                       [&](std::size_t) { return finished(); });
    }

    // The dialogs the window opens by itself (after work on its other
    // thread, after a drop), answered until none is open.
    std::vector<Seen> NextBoxes(std::vector<Answer> answers = {})
    {
        bool opened = false;
        return Answering(answers, [&] {
            const bool open = !DialogsOf(program.dwProcessId).empty();
            opened = opened || open;
            return opened && !open;
        });
    }

    std::vector<Seen> Command(int command, std::vector<Answer> answers = {})
    {
        return WhileSending(window, WM_COMMAND, static_cast<WPARAM>(command), 0, std::move(answers));
    }

    // Files dropped at a point of the window's client area, as the shell
    // drops them: a DROPFILES block in the window's own memory.
    void Drop(const std::vector<fs::path>& files, POINT at, std::unique_ptr<Remote>& memory)
    {
        std::wstring names;
        for (const fs::path& file : files)
            names += file.wstring() + L'\0';
        names += L'\0';
        DROPFILES header{};
        header.pFiles = sizeof header;
        header.pt = at;
        header.fWide = TRUE;
        memory = std::make_unique<Remote>(program.hProcess, sizeof header + names.size() * sizeof(wchar_t));
        memory->Put(0, &header, sizeof header);
        memory->Put(sizeof header, names.data(), names.size() * sizeof(wchar_t));
        ::PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory->Address()), 0);
    }

    // Dropped on the row of entry n (the table in its first order).
    void DropOnRow(const fs::path& file, int n, std::unique_ptr<Remote>& memory)
    {
        const RECT row = RowPlace(n);
        POINT at{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
        ::MapWindowPoints(Table(), window, &at, 1);
        Drop({file}, at, memory);
    }

    // The control with the keyboard focus in the window's thread, its
    // dialogs' included.
    HWND Focus() const
    {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        ::GetGUIThreadInfo(program.dwThreadId, &info);
        return info.hwndFocus;
    }

    // The names a file dialog's shell view lists, read from its ListView.
    std::vector<std::string> ListedIn(HWND dialog) const
    {
        std::vector<std::string> names;
        for (HWND child : Children(dialog)) {
            if (ClassOf(child) != L"SysListView32")
                continue;
            Remote memory(program.hProcess, sizeof(LVITEMW) + 512 * sizeof(wchar_t));
            for (LRESULT i = 0, count = Send(child, LVM_GETITEMCOUNT); i < count; ++i) {
                LVITEMW item{};
                item.cchTextMax = 512;
                item.pszText = reinterpret_cast<wchar_t*>(memory.Address(sizeof item));
                memory.Put(0, &item, sizeof item);
                const LRESULT length = Send(child, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), memory.Param());
                std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)), L'\0');
                memory.Get(sizeof item, text.data(), text.size() * sizeof(wchar_t));
                names.push_back(testfiles::Utf8Of(text));
            }
        }
        return names;
    }

    // A key pressed on the keyboard (with Shift held, if asked): real
    // input, so that the window sees Shift down as it reads the key.
    void Key(WORD key, bool shift = false) const
    {
        ::SetForegroundWindow(window);
        std::vector<INPUT> keys;
        auto add = [&](WORD code, bool up) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = code;
            input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            keys.push_back(input);
        };
        if (shift)
            add(VK_SHIFT, false);
        add(key, false);
        add(key, true);
        if (shift)
            add(VK_SHIFT, true);
        ::SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
    }

    massiv ImageNow() const { return testfiles::ReadBytes(image); }
};

TEST_F(Win32BlocksWindow, OpensTheImageOnItsCommandLineWithEveryEntryAsTheLayerShowsIt)
{
    Start({image});
    ASSERT_TRUE(Opened()) << Status();
    EXPECT_NE(TextOf(window).find("образ.bin"), std::string::npos) << TextOf(window);

    for (int c = 0; c < blocks::ColumnCount; ++c)
        EXPECT_EQ(Heading(c), blocks::ColumnHeadings[c]) << c;
    const std::vector<blocks::TableRow> expected = blocks::MakeRows(ImageTable(original));
    ASSERT_EQ(Rows(), static_cast<int>(expected.size()));
    for (int n = 0; n < PointerCount; ++n)
        for (int c = 0; c < blocks::ColumnCount; ++c)
            ASSERT_EQ(CellText(n, c), expected[static_cast<std::size_t>(n)].texts[c]) << "row " << n << ", column " << c;
}

TEST_F(Win32BlocksWindow, AHeadingClickSortsByItsValuesBothWaysAndTheSelectionStays)
{
    Start({image});
    ASSERT_TRUE(Opened());
    ClickRow(71);
    const std::vector<blocks::TableRow> rows = blocks::MakeRows(ImageTable(original));
    constexpr int SizeColumn = 4;
    for (bool ascending : {true, false}) {
        ClickHeading(SizeColumn);
        std::vector<blocks::TableRow> sorted = rows;
        std::stable_sort(sorted.begin(), sorted.end(), [&](const blocks::TableRow& a, const blocks::TableRow& b) {
            if (a.keys[SizeColumn] != b.keys[SizeColumn])
                return ascending ? a.keys[SizeColumn] < b.keys[SizeColumn] : a.keys[SizeColumn] > b.keys[SizeColumn];
            return a.number < b.number;
        });
        // By value, not by text: "1003" after "374".
        ASSERT_TRUE(WaitFor([&] { return CellText(0, 0) == sorted[0].texts[0]; })) << ascending;
        for (int r : {0, 1, 200, PointerCount - 1})
            EXPECT_EQ(CellText(r, 0), sorted[static_cast<std::size_t>(r)].texts[0]) << ascending << " row " << r;
        EXPECT_EQ(TextOf(Item(PreviewTitleId)), "Блок 71");
    }
    // The entry still selected is the one unpacked.
    const fs::path out = dir / fs::u8path("блок 71.bin");
    Command(UnpackCommand, {ChooseFile(out)});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(out); }));
    EXPECT_EQ(testfiles::ReadBytes(out), blocksfixture::Contents(71));
}

TEST_F(Win32BlocksWindow, ASelectedBlockIsPreviewedAndUnpackedThroughTheSaveDialog)
{
    Start({image});
    ASSERT_TRUE(Opened());
    ClickRow(71);
    const massiv contents = blocksfixture::Contents(71);
    const blocks::Preview preview = blocks::MakePreview(ImageTable(original), {71});
    std::string hex;
    for (char c : preview.hex)
        hex += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(TextOf(Item(PreviewHexId)), hex);

    const fs::path out = dir / fs::u8path("071 правка.bin");
    const std::vector<Seen> seen = Command(UnpackCommand, {ChooseFile(out)});
    EXPECT_TRUE(seen.empty()) << seen.front().text;
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(testfiles::ReadBytes(out), contents);
    EXPECT_NE(Status().find("071 правка.bin"), std::string::npos) << Status();
}

// Each rule of the placement dialog, picked there, writes the block where
// it says; the other entries keep their blocks.
TEST_F(Win32BlocksWindow, PutBackWritesTheBlockByTheRuleChosenInTheDialog)
{
    const ImageTable before(original);
    // An entry with room after its block, so that a grown block can stay.
    std::int32_t n = 1;
    while (before.Entry(n).status != UnpackedBlock::Status::Done || before.Gap(n) < 100)
        ++n;
    struct Case {
        const char* rule;
        std::size_t extra;     // bytes the file has beyond the block's own
        bool staysInPlace;
    };
    const Case cases[] = {
        {"на старом месте", 0, true},
        {"на старом месте вместе с запасом за ним", 40, true},
        {"в конце образа", 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        testfiles::WriteBytes(image, original);
        fs::remove(fs::u8path(image.u8string() + ".bak"));
        Start({image});
        ASSERT_TRUE(Opened());
        ClickRow(n);
        const massiv edited = Changed(blocksfixture::Contents(n), c.extra, static_cast<std::uint32_t>(n));
        const fs::path file = dir / fs::u8path("правка.bin");
        testfiles::WriteBytes(file, edited);
        const std::vector<Seen> seen = Command(PutBackCommand, {ChooseFile(file), PickWay(c.rule)});
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].title, "Заменить блок " + std::to_string(n));
        EXPECT_NE(seen[0].text.find("правка.bin"), std::string::npos) << seen[0].text;
        ASSERT_TRUE(WaitFor([&] { return Status().find("записан") != std::string::npos; })) << Status();

        const ImageTable after(ImageNow());
        ASSERT_EQ(after.Entry(n).status, UnpackedBlock::Status::Done);
        EXPECT_EQ(after.Entry(n).bytes, edited);
        if (c.staysInPlace)
            EXPECT_EQ(after.Entry(n).start, before.Entry(n).start);
        else
            EXPECT_GE(after.Entry(n).start, original.size());
        for (std::int32_t other : {n - 1, n + 1, blocksfixture::SharedFirst, blocksfixture::Last})
            EXPECT_EQ(after.Entry(other).bytes, before.Entry(other).bytes) << other;
        // The table shows the image as it is now.
        EXPECT_EQ(CellText(n, 4), blocks::MakeRows(after)[static_cast<std::size_t>(n)].texts[4]);
        Close();
    }
}

TEST_F(Win32BlocksWindow, AFileThatCannotBeABlockIsRefusedInABoxAndTheImageIsLeftAlone)
{
    Start({image});
    ASSERT_TRUE(Opened());
    ClickRow(71);
    const fs::path empty = dir / "empty.bin";
    testfiles::WriteBytes(empty, {});
    const std::vector<Seen> seen = Command(PutBackCommand, {ChooseFile(empty)});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Tavolsk");
    EXPECT_NE(seen[0].text.find("empty.bin"), std::string::npos) << seen[0].text;
    EXPECT_NE(seen[0].text.find("Образ не изменён."), std::string::npos) << seen[0].text;
    EXPECT_EQ(ImageNow(), original);
    EXPECT_FALSE(fs::exists(fs::u8path(image.u8string() + ".bak")));
}

TEST_F(Win32BlocksWindow, UndoAsksInItsOwnWordsAndPutsThePreviousImageBack)
{
    Start({image});
    ASSERT_TRUE(Opened());
    ClickRow(71);
    const fs::path file = dir / "071.bin";
    testfiles::WriteBytes(file, Changed(blocksfixture::Contents(71), 0, 71));
    Command(PutBackCommand, {ChooseFile(file), PickWay("на старом месте")});
    ASSERT_TRUE(WaitFor([&] { return Status().find("записан") != std::string::npos; })) << Status();
    ASSERT_NE(ImageNow(), original);

    // Отмена first: nothing changes.
    std::vector<Seen> seen = Command(UndoCommand, {PressButton(FirstAnswerId + 1)});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].buttons, (std::vector<std::string>{"Вернуть", "Отмена"}));
    EXPECT_NE(seen[0].text.find("образ.bin.bak"), std::string::npos) << seen[0].text;
    EXPECT_NE(ImageNow(), original);

    // The question, then the box that says the image is back.
    seen = Command(UndoCommand, {PressButton(FirstAnswerId)});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].title, "Информация");
    EXPECT_NE(seen[1].text.find("образ.bin"), std::string::npos) << seen[1].text;
    // The same words in the status bar once the table is read again.
    ASSERT_TRUE(WaitFor([&] { return Status() == seen[1].text; })) << Status();
    EXPECT_EQ(ImageNow(), original);
    ASSERT_TRUE(WaitFor([&] { return Rows() == PointerCount; }));
    EXPECT_EQ(CellText(71, 4), std::to_string(blocksfixture::Contents(71).size()));
}

TEST_F(Win32BlocksWindow, AnImageDroppedOnTheWindowOpensAndAFileDroppedOnARowIsOfferedForItsBlock)
{
    Start({});
    EXPECT_EQ(Rows(), 0);
    std::unique_ptr<Remote> dropped;
    Drop({image}, {20, 20}, dropped);
    ASSERT_TRUE(Opened()) << Status();

    const fs::path file = dir / "правка.bin";
    testfiles::WriteBytes(file, Changed(blocksfixture::Contents(71), 0, 71));
    RECT row = RowPlace(71);
    POINT at{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
    ::MapWindowPoints(Table(), window, &at, 1);
    std::unique_ptr<Remote> onRow;
    Drop({file}, at, onRow);
    std::vector<Seen> seen = NextBoxes({PressButton(IDCANCEL)});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Заменить блок 71");
    ASSERT_TRUE(WaitFor([&] { return Status() == "Замена блока 71 отменена, образ не изменён."; })) << Status();
    EXPECT_EQ(ImageNow(), original);

    // The image is the newest of the last images, kept for the next run.
    Close();
    const std::wstring settings = (dir / "appdata" / "Tavolsk" / "tavolsk-blocks.ini").wstring();
    wchar_t kept[1024] = {};
    ::GetPrivateProfileStringW(L"recent", L"0", L"", kept, 1024, settings.c_str());
    EXPECT_EQ(fs::path(kept), image);
    wchar_t folder[1024] = {};
    ::GetPrivateProfileStringW(L"folders", L"images", L"", folder, 1024, settings.c_str());
    EXPECT_EQ(fs::path(folder), dir);
    // And the window's size, which the next run starts with.
    EXPECT_GE(::GetPrivateProfileIntW(L"window", L"width", 0, settings.c_str()), 400u);
}

// Another program (here tavolsk-cli) changes the image while the window
// shows it: the next action works on the image as it now is, says so, and
// a later put-back keeps the other program's edit.
TEST_F(Win32BlocksWindow, AnImageChangedByAnotherProgramIsReadAgainAndItsEditKept)
{
    Start({image});
    ASSERT_TRUE(Opened());
    const massiv edit1 = Changed(blocksfixture::Contents(1), 0, 1);
    const fs::path file1 = dir / "e1.bin";
    testfiles::WriteBytes(file1, edit1);
    const testfiles::ProgramRun cli =
        testfiles::RunProgram("tavolsk-cli.exe", {"replace", image.u8string(), "1", file1.u8string()}, dir);
    ASSERT_EQ(cli.status, 0) << cli.err;

    const fs::path folder = dir / fs::u8path("блоки");
    fs::create_directory(folder);
    Command(UnpackAllCommand, {ChooseFile(folder)});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(folder / "428.bin"); }));
    EXPECT_EQ(testfiles::ReadBytes(folder / "001.bin"), edit1);
    EXPECT_EQ(Status().rfind(RereadStatus, 0), 0u) << Status();
    EXPECT_EQ(CellText(1, 4), std::to_string(edit1.size()));

    const massiv edit6 = Changed(blocksfixture::Contents(6), 0, 6);
    testfiles::WriteBytes(folder / "006.bin", edit6);
    const std::vector<Seen> seen = Command(PutBackFolderCommand, {ChooseFile(folder), PressButton(IDOK)});
    ASSERT_GE(seen.size(), 1u);
    ASSERT_EQ(seen[0].lines.size(), 1u) << seen[0].text;
    EXPECT_EQ(seen[0].lines[0].rfind("006.bin", 0), 0u) << seen[0].lines[0];
    ASSERT_TRUE(WaitFor([&] { return Status().find("записан") != std::string::npos; })) << Status();
    const ImageTable after(ImageNow());
    EXPECT_EQ(after.Entry(1).bytes, edit1);
    EXPECT_EQ(after.Entry(6).bytes, edit6);
}

// A pipe or a device named where an image is expected: nothing to read
// from, and a read would wait for ever.  Refused in a box, and the window
// stays usable and closes as ever.
TEST_F(Win32BlocksWindow, APipeOrADeviceGivenAsTheImageIsRefusedAndTheWindowStaysUsable)
{
    // A server that is there and never writes.
    const std::wstring pipeName = L"\\\\.\\pipe\\tavolsk-test-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE pipe = ::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 4, 4096,
                                           4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    for (const std::wstring& name : {pipeName, std::wstring(L"NUL")}) {
        SCOPED_TRACE(testfiles::Utf8Of(name));
        Start({fs::path(name)});
        const std::vector<Seen> seen = NextBoxes();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].title, "Tavolsk");
        EXPECT_NE(seen[0].text.find(testfiles::Utf8Of(name)), std::string::npos) << seen[0].text;
        // Still answering, with no image.
        ASSERT_TRUE(WaitFor([&] { return Idle(); }));
        EXPECT_EQ(Rows(), 0);
        EXPECT_NE(TextOf(window), "");
        Close();
    }
    ::CloseHandle(pipe);
}

// Entries 100 and 101 name one block.  Only 101.bin edited: one block to
// write (100.bin follows as the file of the block it held), no conflict.
TEST_F(Win32BlocksWindow, OneFileOfASharedBlockEditedPutsTheBlockBackForBothEntries)
{
    Start({image});
    ASSERT_TRUE(Opened());
    const fs::path folder = dir / "all";
    fs::create_directory(folder);
    Command(UnpackAllCommand, {ChooseFile(folder)});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(folder / "428.bin"); }));
    const massiv edited = Changed(blocksfixture::Contents(blocksfixture::SharedFirst), 0, 100);
    testfiles::WriteBytes(folder / "101.bin", edited);

    const std::vector<Seen> seen = Command(PutBackFolderCommand, {ChooseFile(folder), PressButton(IDOK)});
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen[0].buttons, (std::vector<std::string>{"Заменить", "Отмена"})) << seen[0].text;
    ASSERT_EQ(seen[0].lines.size(), 1u) << seen[0].text;
    EXPECT_NE(seen[0].lines[0].find("101.bin"), std::string::npos) << seen[0].lines[0];
    ASSERT_TRUE(WaitFor([&] { return Status().find("записан") != std::string::npos; })) << Status();
    const ImageTable after(ImageNow());
    EXPECT_EQ(after.Entry(blocksfixture::SharedFirst).bytes, edited);
    EXPECT_EQ(after.Entry(blocksfixture::SharedSecond).bytes, edited);
    EXPECT_EQ(after.Entry(blocksfixture::SharedFirst).start, after.Entry(blocksfixture::SharedSecond).start);
}

// The image's end cuts its last block off: a block appended after it
// would make that one decode to bytes it never held, so "в конце образа"
// is neither offered nor preselected, and its line says why.
TEST_F(Win32BlocksWindow, OnACutOffImageTheEndIsNotOfferedAndItsLineSaysWhy)
{
    massiv cut = original;
    cut.resize(cut.size() - 5);
    testfiles::WriteBytes(image, cut);
    Start({image});
    ASSERT_TRUE(WaitFor([&] { return Rows() == PointerCount; }));
    ClickRow(blocksfixture::Tight);
    const fs::path file = dir / "050.bin";
    testfiles::WriteBytes(file, Changed(blocksfixture::Contents(blocksfixture::Tight), 600, 50));
    std::vector<SeenWay> ways;
    Command(PutBackCommand, {ChooseFile(file), [&](HWND dialog) {
                                 ways = WaysIn(dialog);
                                 Press(dialog, IDCANCEL);
                             }});
    int atEnd = 0;
    for (const SeenWay& way : ways) {
        if (way.text.rfind("в конце образа", 0) != 0)
            continue;
        ++atEnd;
        EXPECT_FALSE(way.enabled) << way.text;
        EXPECT_FALSE(way.checked) << way.text;
        const std::size_t colon = way.text.find(": ");
        ASSERT_NE(colon, std::string::npos) << way.text;
        EXPECT_EQ(way.text.find("помещается, в запасе", colon), std::string::npos) << way.text;
        EXPECT_GT(way.text.size(), colon + 2 + std::string("не подходит").size()) << way.text;
    }
    EXPECT_GT(atEnd, 0) << "no line for the image's end";
    EXPECT_EQ(ImageNow(), cut);
}

// 006.bin dropped on the row of block 7: the dialog warns first, and
// Enter, pressed by a reflex, cancels.
TEST_F(Win32BlocksWindow, AFileNamedForAnotherBlockDroppedOnARowIsWarnedOfAndEnterDoesNotWrite)
{
    Start({image});
    ASSERT_TRUE(Opened());
    const fs::path file = dir / "006.bin";
    testfiles::WriteBytes(file, Changed(blocksfixture::Contents(7), 0, 7));
    std::unique_ptr<Remote> dropped;
    DropOnRow(file, 7, dropped);
    std::string warning;
    bool warningFirst = false;
    const std::vector<Seen> seen = NextBoxes({[&](HWND dialog) {
        const HWND shown = ::GetDlgItem(dialog, WarningTextId);
        ASSERT_NE(shown, nullptr) << "no warning";
        warning = TextOf(shown);
        RECT warningPlace{}, summaryPlace{}, client{};
        ::GetWindowRect(shown, &warningPlace);
        ::GetWindowRect(::GetDlgItem(dialog, DialogTextId), &summaryPlace);
        ::GetClientRect(dialog, &client);
        ::MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
        warningFirst = ::IsWindowVisible(shown) && warningPlace.bottom <= summaryPlace.top &&
                       warningPlace.top >= client.top && warningPlace.right <= client.right;
        for (HWND child : Children(dialog))
            if (child != shown && ::IsWindowVisible(child) && ClassOf(child) != L"Static") {
                RECT place{};
                ::GetWindowRect(child, &place);
                warningFirst = warningFirst && place.top >= warningPlace.bottom;
            }
        // Enter, where the focus is.
        const HWND focus = Focus();
        ::PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 1);
        ::PostMessageW(focus, WM_KEYUP, VK_RETURN, 0xC0000001);
    }});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Заменить блок 7");
    EXPECT_NE(warning.find("006.bin"), std::string::npos) << warning;
    EXPECT_NE(warning.find("блока 6"), std::string::npos) << warning;
    EXPECT_TRUE(warningFirst) << "the warning is not the dialog's first line";
    ASSERT_TRUE(WaitFor([&] { return Status() == "Замена блока 7 отменена, образ не изменён."; })) << Status();
    EXPECT_EQ(ImageNow(), original);
}

// The folder dialog is the shell's file dialog in folder mode: it opens
// in the folder used last, and a path typed into it is taken.
TEST_F(Win32BlocksWindow, TheFolderDialogStartsInTheFolderUsedLastAndTakesATypedPath)
{
    Start({image});
    ASSERT_TRUE(Opened());
    const fs::path folder = dir / fs::u8path("папка");
    fs::create_directories(folder / fs::u8path("метка"));
    std::string title;
    // The folder holds something already: the window asks before writing
    // into it ("Распаковать сюда", not its default).
    const std::vector<Seen> seen = Command(UnpackAllCommand, {[&](HWND dialog) {
                                                                  title = TextOf(dialog);
                                                                  ChooseFile(folder)(dialog);
                                                              },
                                                              PressButton(FirstAnswerId)});
    EXPECT_EQ(title, "Распаковать все блоки в папку");
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen.back().text.find("метка"), std::string::npos) << seen.back().text;
    ASSERT_TRUE(WaitFor([&] { return fs::exists(folder / "428.bin"); })) << Status();
    EXPECT_EQ(testfiles::ReadBytes(folder / "071.bin"), blocksfixture::Contents(71));

    // Again: it shows that folder, where only the subfolder is to be seen.
    std::vector<std::string> listed;
    Command(UnpackAllCommand, {[&](HWND dialog) {
        for (int tries = 0; tries < 100 && listed.empty(); ++tries, ::Sleep(30))
            listed = ListedIn(dialog);
        Press(dialog, IDCANCEL);
    }});
    EXPECT_NE(std::find(listed.begin(), listed.end(), "метка"), listed.end()) << listed.size();
}

// Tab and Shift+Tab go round the table and both preview boxes, as the Qt
// window's do; neither sticks in a box that takes keys of its own.
TEST_F(Win32BlocksWindow, TabAndShiftTabGoRoundTheTableAndBothPreviewBoxes)
{
    Start({image});
    ASSERT_TRUE(Opened());
    ClickRow(71);
    ASSERT_TRUE(WaitFor([&] { return Focus() == Table(); }));
    const HWND round[] = {Table(), Item(PreviewHexId), Item(PreviewTextId)};
    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "Shift+Tab" : "Tab");
        for (int step = 1; step <= 6; ++step) {   // twice round
            const HWND expected = round[(backwards ? 3 * 2 - step : step) % 3];
            Key(VK_TAB, backwards);
            EXPECT_TRUE(WaitFor([&] { return Focus() == expected; }))
                << "step " << step << ": the focus is on " << ::GetDlgCtrlID(Focus());
        }
    }
    // The boxes kept their text: the Tab was no key typed into them.
    EXPECT_EQ(TextOf(Item(PreviewTitleId)), "Блок 71");
    EXPECT_EQ(TextOf(Item(PreviewHexId)).find('\t'), std::string::npos);
}

// ---- the window and the put-back dialog at 100, 125, 150 and 200 % ----------

// Wine's LogPixels (HKCU\Control Panel\Desktop), read by each program as
// it starts: set for the window started after it, put back as it was at
// the end.  A text is measured in the window's own font by its ListView
// (LVM_GETSTRINGWIDTH): the labels and the dialogs have that same font.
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

RECT PlaceIn(HWND parent, HWND control)
{
    RECT place{};
    ::GetWindowRect(control, &place);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

class Win32BlocksDpi : public Win32BlocksWindow, public ::testing::WithParamInterface<int> {
protected:
    std::optional<DWORD> savedLogPixels = LogPixels();

    void SetUp() override
    {
        SetLogPixels(static_cast<DWORD>(GetParam()));
        Win32BlocksWindow::SetUp();
    }
    void TearDown() override
    {
        Win32BlocksWindow::TearDown();
        SetLogPixels(savedLogPixels);
    }

    // The width of text in the window's font.
    int Extent(const std::string& utf8, Remote& memory) const
    {
        const std::wstring text = WideOf(utf8) + L'\0';
        memory.Put(0, text.data(), text.size() * sizeof(wchar_t));
        return static_cast<int>(Send(Table(), LVM_GETSTRINGWIDTHW, 0, memory.Param()));
    }
};

// A cell's text is drawn inset on both sides; a column narrower than
// its text and these cuts it with an ellipsis.
constexpr int CellInsets = 12;

TEST_P(Win32BlocksDpi, EveryTextFitsItsColumnTheHexBoxItsLinesAndTheDialogItsTitles)
{
    const int dpi = GetParam();
    Start({image});
    ASSERT_TRUE(Opened());
    Remote memory(program.hProcess, 1024 * sizeof(wchar_t));
    // The density took: the font grew with it ("размер" is some 38
    // pixels wide at 96 dots per inch).
    ASSERT_GE(Extent("размер", memory), ::MulDiv(32, dpi, 96)) << "not started at " << dpi;

    for (int c = 0; c < blocks::ColumnCount; ++c) {
        const int width = static_cast<int>(Send(Table(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c)));
        EXPECT_GE(width, Extent(Heading(c), memory) + CellInsets) << "heading " << c;
        int widest = 0;
        std::string longest;
        // The rows with the longest texts of each kind: the first, a
        // shared block, the problem rows and the last.
        for (int r : {0, 1, 71, blocksfixture::SharedFirst, blocksfixture::SharedSecond, blocksfixture::OtherMethod,
                      blocksfixture::Beyond, blocksfixture::Last}) {
            const std::string text = CellText(r, c);
            if (const int w = Extent(text, memory); w > widest) {
                widest = w;
                longest = text;
            }
        }
        EXPECT_GE(width, widest + CellInsets) << "column " << c << ": " << longest;
    }

    // The labels of the preview, and each line of bytes whole in its box
    // without scrolling: the offset and all sixteen bytes.
    for (int id : {1010, 1011}) {
        std::string label = TextOf(Item(id));
        label.erase(std::remove(label.begin(), label.end(), '&'), label.end());
        RECT client{};
        ::GetClientRect(Item(id), &client);
        EXPECT_LE(Extent(label, memory), client.right) << label;
    }
    ClickRow(71);
    const HWND hex = Item(PreviewHexId);
    const std::wstring lines = WideTextOf(hex);
    const std::size_t lineEnd = lines.find(L'\r');
    ASSERT_NE(lineEnd, std::wstring::npos);
    RECT hexClient{};
    ::GetClientRect(hex, &hexClient);
    const LRESULT first = Send(hex, EM_POSFROMCHAR, 0);
    const LRESULT end = Send(hex, EM_POSFROMCHAR, lineEnd);
    EXPECT_GE(static_cast<short>(LOWORD(first)), 0);
    EXPECT_LE(static_cast<short>(LOWORD(end)), hexClient.right) << "the 16th byte is cut";
    // The preview and the table side by side inside the window.
    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_LE(PlaceIn(window, Table()).right, PlaceIn(window, hex).left);
    EXPECT_LE(PlaceIn(window, hex).right, client.right);

    // The put-back dialog of a shared block: its titles and buttons whole,
    // no buttons in its caption a dialog has no use for, and no empty
    // room left under the shorter set of ways.
    ClickRow(blocksfixture::SharedFirst);
    const fs::path file = dir / "e.bin";
    testfiles::WriteBytes(file, Changed(blocksfixture::Contents(blocksfixture::SharedFirst), 40, 100));
    Command(PutBackCommand, {ChooseFile(file), [&](HWND dialog) {
        const LONG style = ::GetWindowLongW(dialog, GWL_STYLE);
        EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0) << std::hex << style;
        RECT dialogClient{};
        ::GetClientRect(dialog, &dialogClient);
        for (HWND child : Children(dialog)) {
            const LONG kind = ::GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK;
            if (ClassOf(child) != L"Button" || !::IsWindowVisible(child))
                continue;
            const RECT place = PlaceIn(dialog, child);
            EXPECT_LE(place.right, dialogClient.right) << TextOf(child);
            EXPECT_LE(place.bottom, dialogClient.bottom) << TextOf(child);
            const int text = Extent(TextOf(child), memory);
            if (kind == BS_GROUPBOX)
                EXPECT_GE(place.right - place.left, text + 2 * CellInsets) << TextOf(child);
            else if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON)
                EXPECT_GE(place.right - place.left, text + CellInsets) << TextOf(child);
        }
        Send(::GetDlgItem(dialog, 201), BM_CLICK);   // only this pointer: fewer ways
        const RECT ways = PlaceIn(dialog, ::GetDlgItem(dialog, 399));
        const RECT button = PlaceIn(dialog, ::GetDlgItem(dialog, IDOK));
        ::GetClientRect(dialog, &dialogClient);
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(dialog, 399)));
        EXPECT_GE(button.top, ways.bottom);
        EXPECT_LT(button.top - ways.bottom, button.bottom - button.top) << "empty room under the ways";
        EXPECT_LT(dialogClient.bottom - button.bottom, button.bottom - button.top) << "empty room under the buttons";
        Press(dialog, IDCANCEL);
    }});
}

INSTANTIATE_TEST_SUITE_P(Densities, Win32BlocksDpi, ::testing::Values(96, 120, 144, 192),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "dpi"; });

// The «Текст» page: a table chosen through the real file dialog, the
// block's text in the editor, typed into with real keys, the room line
// and the button following each change, and the text written through the
// put-back dialog into the image in the table's codes.
TEST_F(Win32BlocksWindow, ABlocksTextIsTypedThroughTheChosenTableAndWrittenIntoTheImage)
{
    constexpr int ChooseTableCommand = 40011, TableNameId = 1013, TextEditorId = 1014, RoomLabelId = 1016,
                  WriteTextButtonId = 1017;
    const fs::path table = dir / "game.tbl";
    const std::string tableText = textfixture::GameTable();
    testfiles::WriteBytes(table, massiv(tableText.begin(), tableText.end()));
    Start({image});
    ASSERT_TRUE(Opened());
    ClickRow(7);
    const HWND editor = Item(TextEditorId), room = Item(RoomLabelId), write = Item(WriteTextButtonId);
    // The editor's text with the lines' ends as the handlers have them.
    auto edited = [&] {
        std::wstring text = WideTextOf(editor);
        text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
        return text;
    };
    Command(ChooseTableCommand, {ChooseFile(table)});
    ASSERT_TRUE(WaitFor([&] { return TextOf(Item(TableNameId)) == "Таблица символов «game.tbl»"; }))
        << TextOf(Item(TableNameId)) << " / " << Status();
    ASSERT_TRUE(::IsWindowVisible(editor));
    const std::wstring shown = edited();
    EXPECT_EQ(testfiles::Utf8Of(shown), textfixture::TextOfBlock(blocksfixture::Contents(7)));
    EXPECT_NE(WideTextOf(editor).find(L"\r\n"), std::wstring::npos) << "the lines are not the edit's lines";
    const std::string unedited = TextOf(room);
    EXPECT_EQ(unedited.rfind("Текст совпадает с блоком", 0), 0u) << unedited;
    EXPECT_FALSE(::IsWindowEnabled(write));   // nothing changed yet

    // Tab from the table reaches the editor: the bytes' boxes are on the
    // other page.
    ASSERT_TRUE(WaitFor([&] { return Focus() == Table(); }));
    Key(VK_TAB);
    ASSERT_TRUE(WaitFor([&] { return Focus() == editor; })) << "the focus is on " << ::GetDlgCtrlID(Focus());

    // Real keys: characters as a keyboard layout gives them, Ctrl+Home,
    // Enter and Delete.
    auto press = [&](std::vector<INPUT> keys) {
        ::SetForegroundWindow(window);
        ::SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
    };
    auto key = [](WORD code, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = code;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        return input;
    };
    auto type = [&](const std::wstring& text) {
        std::vector<INPUT> keys;
        for (wchar_t c : text)
            for (bool up : {false, true}) {
                INPUT input{};
                input.type = INPUT_KEYBOARD;
                input.ki.wScan = c;
                input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
                keys.push_back(input);
            }
        press(keys);
    };
    press({key(VK_CONTROL, false), key(VK_HOME, false), key(VK_HOME, true), key(VK_CONTROL, true)});
    type(L"Ёж");
    press({key(VK_RETURN, false), key(VK_RETURN, true)});
    std::vector<INPUT> deletes;
    for (int i = 0; i < 40; ++i)
        for (bool up : {false, true})
            deletes.push_back(key(VK_DELETE, up));
    press(deletes);
    const std::wstring typed = L"Ёж\n" + shown.substr(40);
    ASSERT_TRUE(WaitFor([&] { return edited() == typed; })) << testfiles::Utf8Of(edited());
    EXPECT_TRUE(WaitFor([&] { return TextOf(room).find(", запас ") != std::string::npos; })) << TextOf(room);
    EXPECT_EQ(TextOf(room).rfind("Новый блок — ", 0), 0u) << TextOf(room);
    EXPECT_TRUE(::IsWindowEnabled(write));

    // A sign the table has no code for: named in the status, not to be written.
    type(L"—");
    EXPECT_TRUE(WaitFor([&] { return Status().find("строка 2, столбец 1: символ «—»") != std::string::npos; }))
        << Status();
    EXPECT_TRUE(WaitFor([&] { return !::IsWindowEnabled(write); }));
    press({key(VK_BACK, false), key(VK_BACK, true)});
    ASSERT_TRUE(WaitFor([&] { return edited() == typed && ::IsWindowEnabled(write); }))
        << testfiles::Utf8Of(edited());
    EXPECT_TRUE(Status().empty()) << Status();

    const std::vector<Seen> seen = WhileSending(write, BM_CLICK, 0, 0, {PickWay("на старом месте")});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().title, "Записать в образ текст блока 7");
    ASSERT_TRUE(WaitFor([&] { return Status().find("Блок 7 заменён") != std::string::npos; })) << Status();
    EXPECT_EQ(blocksfixture::Unpacked(ImageNow(), 7), textfixture::CodesOf(testfiles::Utf8Of(typed)));
    EXPECT_TRUE(fs::exists(dir / fs::u8path("образ.bin.bak")));
    // The image holds it now: the text stays, with nothing left to write.
    EXPECT_EQ(edited(), typed);
    EXPECT_TRUE(WaitFor([&] { return !::IsWindowEnabled(write); }));

    // One more letter, not written: closing asks, «Отмена» keeps it all.
    // A click into the editor first: the dialog's end left the focus elsewhere.
    ::PostMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    ::PostMessageW(editor, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    ASSERT_TRUE(WaitFor([&] { return Focus() == editor; })) << "the focus is on " << ::GetDlgCtrlID(Focus());
    type(L"ж");
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowEnabled(write); }));
    const std::wstring more = edited();
    const std::vector<Seen> asked = WhileSending(window, WM_CLOSE, 0, 0, {PressButton(FirstAnswerId + 1)});
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().text.rfind("Текст блока 7\xC2\xA0изменён и не записан в образ", 0), 0u)
        << asked.front().text;
    EXPECT_TRUE(::IsWindow(window));
    EXPECT_EQ(edited(), more);
    // «Закрыть без записи»: the program ends as a closed window does.
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !win32driving::DialogsOf(program.dwProcessId).empty(); }));
    for (HWND dialog : win32driving::DialogsOf(program.dwProcessId))
        Press(dialog, FirstAnswerId);
    EXPECT_EQ(::WaitForSingleObject(program.hProcess, 10000), WAIT_OBJECT_0);
}

} // namespace



// The release step through the Файл menu: a patch saved through the real
// save dialog, its sums in a box; then applied to a pristine copy after
// the question, the image and its backup as a put-back leaves them.
TEST_F(Win32BlocksWindow, APatchIsMadeAndAppliedThroughTheFileMenu)
{
    constexpr int MakePatchCommand = 40009, ApplyPatchCommand = 40010;
    const massiv edited = BuildPutBack(original, {{7, PutBackWay{}, Changed(blocksfixture::Contents(7), 0, 7)}}).after;
    testfiles::WriteBytes(fs::u8path(image.u8string() + ".orig"), original);
    testfiles::WriteBytes(image, edited);
    Start({image});
    ASSERT_TRUE(Opened());
    const fs::path patch = dir / fs::u8path("выпуск.bps");
    std::vector<Seen> seen = Command(MakePatchCommand, {ChooseFile(patch)});
    ASSERT_TRUE(fs::exists(patch));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Информация");
    EXPECT_NE(seen[0].text.find("SHA-1"), std::string::npos) << seen[0].text;
    Close();

    // A player's copy of the original, patched in the window.
    testfiles::WriteBytes(image, original);
    fs::remove(fs::u8path(image.u8string() + ".orig"));
    Start({image});
    ASSERT_TRUE(Opened());
    seen = Command(ApplyPatchCommand, {ChooseFile(patch), PressButton(FirstAnswerId)});
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen[0].text.find("Применить патч"), std::string::npos) << seen[0].text;
    ASSERT_TRUE(WaitFor([&] { return testfiles::ReadBytes(image) == edited; })) << Status();
    EXPECT_EQ(testfiles::ReadBytes(fs::u8path(image.u8string() + ".bak")), original);
}
