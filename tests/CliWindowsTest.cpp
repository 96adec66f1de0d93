// tavolsk-cli.exe on Windows, end to end: Cyrillic paths on its command
// line, files it must replace or leave alone, NUL, and its Russian text in
// a console, in a pipe and in a file.

#include "ImageFixture.h"
#include "RunProgram.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testfiles::ProgramRun;

class CliWindows : public ::testing::Test {
protected:
    fs::path dir = testfiles::FreshFolder();
    ~CliWindows() override
    {
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(dir);
    }

    fs::path At(const std::string& name) const { return dir / fs::u8path(name); }
    std::string P(const std::string& name) const { return At(name).u8string(); }   // UTF-8, backslashes
    ProgramRun Run(std::vector<std::string> args) { return testfiles::RunProgram(TAVOLSK_CLI_PATH, std::move(args), dir); }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(CliWindows, CyrillicPathsWithBlanksFromTheCommandLine)
{
    fs::create_directory(At("Папка с блоками"));
    testfiles::WriteBytes(At("Папка с блоками/Образ диска.bin"), fixture::StandardImage());
    const std::string block = P("Папка с блоками/Блок №71.bin");

    ProgramRun run = Run({"unpack", P("Папка с блоками/Образ диска.bin"), "71", "-o", block});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testfiles::ReadBytes(fs::u8path(block)), fixture::AbcdText());
    EXPECT_TRUE(Contains(run.out, "($0C8000–$0C800B), 32 байта, распакован в «" + block + "».")) << run.out;

    run = Run({"pack", block});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testfiles::ReadBytes(fs::u8path(block + ".lzs")), fixture::PackedBlock(fixture::AbcdText()));
    EXPECT_TRUE(Contains(run.out, "«" + block + "» → «" + block + ".lzs»: 32 → 12 байт. Коэффициент сжатия 38%"))
        << run.out;
}

TEST_F(CliWindows, AnExistingOutputIsReplacedWhole)
{
    testfiles::WriteBytes(At("image.bin"), fixture::StandardImage());
    testfiles::WriteBytes(At("071.bin"), massiv(5000, 'x'));
    const ProgramRun run = Run({"unpack", P("image.bin"), "71", "-o", P("071.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testfiles::ReadBytes(At("071.bin")), fixture::AbcdText());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4)   // image, output, two streams
        << "a temporary file was left behind";
}

TEST_F(CliWindows, AFileAnotherProgramHoldsOrOneMarkedReadOnlyIsNamedAndLeftAlone)
{
    testfiles::WriteBytes(At("image.bin"), fixture::StandardImage());
    testfiles::WriteBytes(At("held.bin"), massiv{1, 2, 3});
    testfiles::WriteBytes(At("protected.bin"), massiv{4, 5, 6});
    ASSERT_TRUE(::SetFileAttributesW(At("protected.bin").c_str(), FILE_ATTRIBUTE_READONLY));

    // This process holds it open, sharing nothing, as an editor may.
    const HANDLE held = ::CreateFileW(At("held.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const ProgramRun busy = Run({"unpack", P("image.bin"), "71", "-o", P("held.bin")});
    const ProgramRun busyInput = Run({"list", P("held.bin")});
    ::CloseHandle(held);
    EXPECT_EQ(busy.status, 1);
    EXPECT_TRUE(Contains(busy.err, "«" + P("held.bin") + "»: файл занят другой программой")) << busy.err;
    EXPECT_EQ(busyInput.status, 1);
    EXPECT_TRUE(Contains(busyInput.err, "файл занят другой программой")) << busyInput.err;
    EXPECT_EQ(testfiles::ReadBytes(At("held.bin")), (massiv{1, 2, 3}));

    const ProgramRun readOnly = Run({"unpack", P("image.bin"), "71", "-o", P("protected.bin")});
    EXPECT_EQ(readOnly.status, 1);
    EXPECT_TRUE(Contains(readOnly.err, "«" + P("protected.bin") + "»: файл защищён от записи")) << readOnly.err;
    EXPECT_EQ(testfiles::ReadBytes(At("protected.bin")), (massiv{4, 5, 6}));
}

TEST_F(CliWindows, NulTakesAnyOutput)
{
    testfiles::WriteBytes(At("image.bin"), fixture::StandardImage());
    testfiles::WriteBytes(At("data.bin"), fixture::AbcdText());
    ProgramRun run = Run({"unpack", P("image.bin"), "71", "-o", "NUL"});
    EXPECT_EQ(run.status, 0) << run.err;
    run = Run({"pack", P("data.bin"), "-o", "nul"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "→ «nul»: 32 → 12 байт.")) << run.out;
    EXPECT_FALSE(fs::exists(At("data.bin.lzs")));
}

TEST_F(CliWindows, ADeviceNameOrANameWindowsWouldCutIsRefusedNotWrittenElsewhere)
{
    testfiles::WriteBytes(At("image.bin"), fixture::StandardImage());
    testfiles::WriteBytes(At("071.bin"), massiv{1, 2, 3});   // what "071.bin." would overwrite
    for (const char* name : {"aux.bin", "com1.txt", "nul.txt", "071.bin.", "071.bin "}) {
        const ProgramRun run = Run({"unpack", P("image.bin"), "71", "-o", P(name)});
        EXPECT_EQ(run.status, 1) << name;
        EXPECT_TRUE(Contains(run.err, "Не удалось создать файл «" + P(name) + "»: недопустимое имя файла")) << run.err;
        EXPECT_FALSE(Contains(run.out, "→")) << name << ": " << run.out;
    }
    EXPECT_EQ(testfiles::ReadBytes(At("071.bin")), (massiv{1, 2, 3}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);   // image, 071.bin, two streams
}

TEST_F(CliWindows, RussianTextGoesToAPipeAsUtf8)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr;
    ASSERT_TRUE(::CreatePipe(&reader, &writer, &inherit, 0));
    ::SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    // Read while the program writes: the help is longer than a pipe holds.
    std::string text;
    std::thread reading([&] {
        char chunk[4096];
        DWORD got = 0;
        while (::ReadFile(reader, chunk, sizeof chunk, &got, nullptr) && got > 0)
            text.append(chunk, got);
    });
    const int status = testfiles::RunWithHandles(TAVOLSK_CLI_PATH, {"--help"}, writer, writer);
    ::CloseHandle(writer);
    reading.join();
    ::CloseHandle(reader);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text.rfind("tavolsk-cli — блоки LZSS образа игры", 0), 0u) << text.substr(0, 80);
    EXPECT_TRUE(Contains(text, "Команды:\n")) << "lines end in a bare line feed, as on Linux";
}

// The console's first rows, each trimmed of the blanks that fill it.
std::vector<std::wstring> ConsoleRows(HANDLE console, SHORT rows, SHORT width)
{
    std::vector<std::wstring> seen;
    for (SHORT row = 0; row < rows; ++row) {
        std::wstring text(static_cast<std::size_t>(width), L' ');
        DWORD got = 0;
        ::ReadConsoleOutputCharacterW(console, text.data(), static_cast<DWORD>(width), COORD{0, row}, &got);
        text.resize(got);
        text.erase(text.find_last_not_of(L' ') + 1);
        seen.push_back(text);
    }
    return seen;
}

TEST_F(CliWindows, RussianTextReadsRightInAConsoleWhateverItsCodePage)
{
    testfiles::WriteBytes(At("Данные.bin"), fixture::AbcdText());
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole());
    // A code page without Cyrillic: UTF-8 bytes or the ANSI code page's
    // would come out as something else.
    ::SetConsoleOutputCP(437);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherit, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    DWORD mode = 0;
    ASSERT_TRUE(::GetConsoleMode(console, &mode)) << "no console to write to";
    constexpr SHORT Width = 400;   // wide enough that no line wraps
    ::SetConsoleScreenBufferSize(console, COORD{Width, 50});

    const int packed = testfiles::RunWithHandles(TAVOLSK_CLI_PATH, {"pack", P("Данные.bin"), "-o", "NUL"}, console, console);
    const int missing = testfiles::RunWithHandles(TAVOLSK_CLI_PATH, {"list", P("нет.bin")}, console, console);
    const std::vector<std::wstring> rows = ConsoleRows(console, 3, Width);
    ::CloseHandle(console);
    ::FreeConsole();

    EXPECT_EQ(packed, 0);
    EXPECT_EQ(missing, 1);
    EXPECT_TRUE(rows[0] == testfiles::WideOf("«" + P("Данные.bin") + "» → «NUL»: 32 → 12 байт. Коэффициент сжатия 38%"));
    EXPECT_TRUE(rows[1] == testfiles::WideOf("Не удалось открыть файл «" + P("нет.bin") + "»: такого файла или папки нет"));
    EXPECT_TRUE(rows[2].empty());
}

} // namespace
