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
#include "Replace.h"
#include "TableView.h"
#include "TestFiles.h"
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
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testfiles::WideOf;
using namespace win32driving;

// The window's ids (window-win32/BlocksWindow.h, PutBackDialog.h).
constexpr int TableId = 1001, PreviewTitleId = 1002, PreviewHexId = 1004, StatusBarId = 1006;
constexpr int UnpackCommand = 40002, PutBackCommand = 40004, UndoCommand = 40006;
constexpr int DialogTextId = 0xFFFF, FirstAnswerId = 1000, FirstAllWayId = 300;

// A dialog as the user saw it: its title, its main text, its buttons.
struct Seen {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
};

Seen Read(HWND dialog)
{
    Seen seen{TextOf(dialog), {}, {}};
    if (HWND text = ::GetDlgItem(dialog, DialogTextId))
        seen.text = TextOf(text);
    for (HWND child : Children(dialog)) {
        const LONG style = ::GetWindowLongW(child, GWL_STYLE);
        const LONG kind = style & BS_TYPEMASK;
        if (ClassOf(child) == L"Button" && (style & WS_VISIBLE) && (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON))
            seen.buttons.push_back(TextOf(child));
    }
    return seen;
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

    // Sends one message and, until the window has handled it, answers
    // each dialog it opens with the next answer; dialogs beyond the
    // answers are read and closed with IDOK, or IDCANCEL where there is
    // none.  Returns every dialog seen but the file dialogs.  Each dialog
    // is answered once, even if it comes back to the top.
    std::vector<Seen> WhileSending(HWND target, UINT message, WPARAM wParam, LPARAM lParam,
                                   std::vector<Answer> answers = {})
    {
        return win32driving::WhileSending(program.dwProcessId, Read, AnsweredDialogs::AnswerOnce, target, message,
                                          wParam, lParam, std::move(answers));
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
        {"на своём месте", 0, true},
        {"в промежутке после блока", 40, true},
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
    Command(PutBackCommand, {ChooseFile(file), PickWay("на своём месте")});
    ASSERT_TRUE(WaitFor([&] { return Status().find("записан") != std::string::npos; })) << Status();
    ASSERT_NE(ImageNow(), original);

    // Отмена first: nothing changes.
    std::vector<Seen> seen = Command(UndoCommand, {PressButton(FirstAnswerId + 1)});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].buttons, (std::vector<std::string>{"Вернуть", "Отмена"}));
    EXPECT_NE(seen[0].text.find("образ.bin.bak"), std::string::npos) << seen[0].text;
    EXPECT_NE(ImageNow(), original);

    seen = Command(UndoCommand, {PressButton(FirstAnswerId)});
    ASSERT_EQ(seen.size(), 1u);
    // The image is read only once the window says it is written: it is
    // locked while the window writes it.
    seen = NextBoxes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Информация");
    EXPECT_NE(seen[0].text.find("образ.bin"), std::string::npos) << seen[0].text;
    // The same words in the status bar once the table is read again.
    ASSERT_TRUE(WaitFor([&] { return Status() == seen[0].text; })) << Status();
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

} // namespace
