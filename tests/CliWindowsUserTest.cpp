// tavolsk-cli.exe as a Windows user starts it: double-clicked in Explorer
// (a console of its own that closes when the program ends), from a shell,
// and on paths longer than the old 260-character limit.

#include "ImageFixture.h"
#include "RunProgram.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testfiles::ProgramRun;
using testfiles::WideOf;

constexpr DWORD Patience = 20000;   // milliseconds a run may take

// A started program, ended if the test leaves it running.
struct Started {
    PROCESS_INFORMATION process{};
    bool ok = false;
    ~Started()
    {
        if (!ok)
            return;
        if (::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
            ::TerminateProcess(process.hProcess, 99);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    bool Ended(DWORD milliseconds) const { return ::WaitForSingleObject(process.hProcess, milliseconds) == WAIT_OBJECT_0; }
    int Status() const
    {
        DWORD status = 0;
        ::GetExitCodeProcess(process.hProcess, &status);
        return static_cast<int>(status);
    }
};

// tavolsk-cli.exe with no arguments, as Explorer starts it: a console of
// its own, every standard handle that console's; or with standard input
// from NUL.
void StartOnNewConsole(Started& started, bool inputFromNul)
{
    std::wstring line = testfiles::Quoted(testfiles::Beside(TAVOLSK_CLI_PATH));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = INVALID_HANDLE_VALUE;
    if (inputFromNul) {
        nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
        startup.hStdOutput = nul;
        startup.hStdError = nul;
    }
    started.ok = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, inputFromNul, CREATE_NEW_CONSOLE, nullptr,
                                  nullptr, &startup, &started.process) != 0;
    if (nul != INVALID_HANDLE_VALUE)
        ::CloseHandle(nul);
}

// The whole text of the console this process is attached to, row by row,
// each row trimmed of the blanks that fill it.
std::vector<std::wstring> ConsoleText()
{
    std::vector<std::wstring> rows;
    const HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(screen, &info))
        return rows;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::wstring text(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD got = 0;
        ::ReadConsoleOutputCharacterW(screen, text.data(), static_cast<DWORD>(info.dwSize.X), COORD{0, row}, &got);
        text.resize(got);
        text.erase(text.find_last_not_of(L' ') + 1);
        rows.push_back(text);
    }
    ::CloseHandle(screen);
    return rows;
}

// One key pressed and let go, into the input of the console this process
// is attached to.
void PressKey(WORD key, wchar_t character)
{
    const HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(input, INVALID_HANDLE_VALUE);
    INPUT_RECORD records[2]{};
    for (int i = 0; i < 2; ++i) {
        records[i].EventType = KEY_EVENT;
        KEY_EVENT_RECORD& event = records[i].Event.KeyEvent;
        event.bKeyDown = i == 0;
        event.wRepeatCount = 1;
        event.wVirtualKeyCode = key;
        event.wVirtualScanCode = static_cast<WORD>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
        event.uChar.UnicodeChar = character;
        event.dwControlKeyState = key == VK_SHIFT ? SHIFT_PRESSED : 0;
    }
    DWORD put = 0;
    EXPECT_TRUE(::WriteConsoleInputW(input, records, 2, &put));
    ::CloseHandle(input);
}

// Waits until the process has used no processor time for a while and
// is still there: it is blocked, waiting for input.  False if it ended.
bool WaitUntilIdle(HANDLE process)
{
    ULONGLONG last = ~0ull;
    int quiet = 0;
    for (int tries = 0; tries < 200 && quiet < 8; ++tries) {
        if (::WaitForSingleObject(process, 200) == WAIT_OBJECT_0)
            return false;
        FILETIME created, ended, kernel, user;
        ::GetProcessTimes(process, &created, &ended, &kernel, &user);
        const ULONGLONG used = (ULONGLONG{kernel.dwHighDateTime} << 32 | kernel.dwLowDateTime) +
                               (ULONGLONG{user.dwHighDateTime} << 32 | user.dwLowDateTime);
        quiet = used == last && used != 0 ? quiet + 1 : 0;
        last = used;
    }
    return quiet >= 8;
}

// These tests give up this process's console to attach to another.  What
// runs after them gets a console again, so that the programs it starts
// share it rather than each making one of its own (whose host, under
// Wine, holds their inherited handles a moment after they end).
class CliWindowsDoubleClick : public ::testing::Test {
protected:
    ~CliWindowsDoubleClick() override
    {
        ::FreeConsole();
        ::AllocConsole();
    }
};

bool HasRow(const std::vector<std::wstring>& rows, const std::string& text)
{
    for (const std::wstring& row : rows)
        if (row == WideOf(text))
            return true;
    return false;
}

TEST_F(CliWindowsDoubleClick, ShowsTheHelpAndWaitsForAKeyThatIsNotShiftAlone)
{
    Started cli;
    StartOnNewConsole(cli, false);
    ASSERT_TRUE(cli.ok);
    // Attaching to its console puts this process on the console's list,
    // so it must wait until the program has looked at the list: until it
    // sits idle, waiting for the key.
    ASSERT_TRUE(WaitUntilIdle(cli.process.hProcess)) << "it ended or never came to rest";
    // Resting is not yet written: under load Wine's console host can hold
    // a write while it draws its window, with the program idle inside it.
    // The count has been taken by then, so reading again is safe.
    std::vector<std::wstring> rows;
    for (const ULONGLONG giveUp = ::GetTickCount64() + Patience;;) {
        ::FreeConsole();
        ASSERT_TRUE(::AttachConsole(cli.process.dwProcessId));
        rows = ConsoleText();
        if ((!rows.empty() && rows.back() == WideOf("Нажмите любую клавишу…")) || ::GetTickCount64() > giveUp)
            break;
        ASSERT_FALSE(cli.Ended(250)) << "it ended without waiting";
    }
    std::string shown;
    for (const std::wstring& row : rows)
        shown += testfiles::Utf8Of(row) + "\n";
    SCOPED_TRACE("the console reads:\n" + shown);
    ASSERT_FALSE(rows.empty()) << "no console to read";
    EXPECT_TRUE(rows.back() == WideOf("Нажмите любую клавишу…"));
    EXPECT_TRUE(HasRow(rows, "Команды:"));
    EXPECT_TRUE(HasRow(rows, "2 — ошибка в командной строке. У fit и replace --dry-run: 0 — блок"));
    EXPECT_FALSE(cli.Ended(1000)) << "the console closed before anyone could read it";

    // Alt+Tab away and Shift alone do not close it.
    PressKey(VK_SHIFT, 0);
    PressKey(VK_MENU, 0);
    EXPECT_FALSE(cli.Ended(1000)) << "a modifier alone counted as the key";

    PressKey('Q', L'q');
    EXPECT_TRUE(cli.Ended(Patience)) << "a key did not end it";
    EXPECT_EQ(cli.Status(), 0);
    ::FreeConsole();
}

// Started by something that set its input itself: no one at a keyboard
// to wait for.  Started from a shell: the shell's console stays open.  In
// both the run is as anywhere: a command line without a command.
TEST_F(CliWindowsDoubleClick, WaitsOnlyWhenAloneOnAConsoleThatIsItsInput)
{
    {
        SCOPED_TRACE("a console of its own, standard input from NUL");
        Started cli;
        StartOnNewConsole(cli, true);
        ASSERT_TRUE(cli.ok);
        EXPECT_TRUE(cli.Ended(Patience));
        EXPECT_EQ(cli.Status(), 2);
    }
    {
        SCOPED_TRACE("the console of the program that started it");
        ::FreeConsole();
        ASSERT_TRUE(::AllocConsole());
        const int status = testfiles::RunWithHandles(TAVOLSK_CLI_PATH, {}, ::GetStdHandle(STD_OUTPUT_HANDLE),
                                                     ::GetStdHandle(STD_ERROR_HANDLE));
        EXPECT_EQ(status, 2);
        ::FreeConsole();
    }
}

// The devices the help gives as examples are the ones typed here.
TEST(CliWindowsHelp, NamesTheDevicesOfWindows)
{
    const fs::path dir = testfiles::FreshFolder();
    const ProgramRun run = testfiles::RunProgram(TAVOLSK_CLI_PATH, {"--help"}, dir);
    fs::remove_all(dir);
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("(NUL, CON)"), std::string::npos);
    EXPECT_EQ(run.out.find("/dev/"), std::string::npos);
}

// Removes a folder and all in it, by \\?\ names: std::filesystem's
// remove_all is not to be trusted past MAX_PATH.
void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(path.c_str());
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(folder.c_str());
}

// A folder and names that take the full path well past 260 characters
// (MAX_PATH), each part under the 255 a name may have.
TEST(CliWindowsLongPaths, UnpackPackAndReplaceThroughAPathOver300Characters)
{
    const fs::path top = testfiles::FreshFolder();
    struct Cleanup {
        std::wstring folder;
        ~Cleanup() { RemoveTree(folder); }
    } cleanup{L"\\\\?\\" + top.wstring()};
    const std::wstring part(90, L'д');
    fs::path deep = top / (part + L"1") / (part + L"2") / (part + L"3");
    // Made through \\?\ so that the test's own folders do not depend on
    // what it checks.
    fs::create_directories(L"\\\\?\\" + deep.wstring());
    const fs::path image = deep / "образ.bin", block = deep / "071.bin", packed = deep / "071.lzs";
    ASSERT_GT(image.wstring().size(), 300u);
    const massiv original = fixture::StandardImage();
    testfiles::WriteBytes(L"\\\\?\\" + image.wstring(), original);
    auto read = [](const fs::path& path) { return testfiles::ReadBytes(L"\\\\?\\" + path.wstring()); };

    ProgramRun run = testfiles::RunProgram(TAVOLSK_CLI_PATH, {"unpack", image.u8string(), "71", "-o", block.u8string()}, top);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read(block), fixture::AbcdText());

    run = testfiles::RunProgram(TAVOLSK_CLI_PATH, {"pack", block.u8string(), "-o", packed.u8string()}, top);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read(packed), fixture::PackedBlock(fixture::AbcdText()));

    // Every byte the same packs shorter than the block it replaces, so
    // it goes back in place.
    const massiv edited(fixture::AbcdText().size(), 'Z');
    testfiles::WriteBytes(L"\\\\?\\" + block.wstring(), edited);
    run = testfiles::RunProgram(TAVOLSK_CLI_PATH, {"replace", image.u8string(), "71", block.u8string()}, top);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read(fs::path(image.wstring() + L".bak")), original);
    EXPECT_EQ(read(fs::path(image.wstring() + L".orig")), original);
    run = testfiles::RunProgram(TAVOLSK_CLI_PATH, {"unpack", image.u8string(), "71", "-o", "-"}, top);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(massiv(run.out.begin(), run.out.end()), edited);

}

} // namespace
