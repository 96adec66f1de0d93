// tavolsk-cli.exe on Windows, end to end: Cyrillic paths on its command
// line, files it must replace or leave alone, NUL, devices' names, and its
// Russian text in a console, in a pipe and in a file.

#include "ImageFixture.h"
#include "RunProgram.h"
#include "TestFiles.h"
#include "WineUnix.h"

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
    // What the program writes into a file or a pipe is read back as UTF-8
    // here: a console this process holds (another suite's) is switched to
    // UTF-8, as chcp 65001 would, or its code page would be written.
    CliWindows() { ::SetConsoleOutputCP(CP_UTF8); }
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

// A console of this process's own, with that output code page, which the
// programs it starts share (as those started from cmd share cmd's).  It
// stays when the scope ends, in UTF-8: a process that gave up its console
// starts each program on a console of its own, in the default code page.
struct ConsoleWithCodePage {
    bool ok = false;
    explicit ConsoleWithCodePage(UINT codePage)
    {
        ::FreeConsole();
        ok = ::AllocConsole() && ::SetConsoleOutputCP(codePage) && ::GetConsoleOutputCP() == codePage;
    }
    ~ConsoleWithCodePage() { ::SetConsoleOutputCP(CP_UTF8); }
};

// The program run with its two streams into pipes, each read while it
// writes, as `| more` reads it.
ProgramRun RunIntoPipes(const std::vector<std::string>& args)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readers[2], writers[2];
    std::string texts[2];
    std::vector<std::thread> reading;
    for (int i = 0; i < 2; ++i) {
        if (!::CreatePipe(&readers[i], &writers[i], &inherit, 0))
            return {-1, "", ""};
        ::SetHandleInformation(readers[i], HANDLE_FLAG_INHERIT, 0);
        reading.emplace_back([&, i] {
            char chunk[4096];
            DWORD got = 0;
            while (::ReadFile(readers[i], chunk, sizeof chunk, &got, nullptr) && got > 0)
                texts[i].append(chunk, got);
        });
    }
    const int status = testfiles::RunWithHandles(TAVOLSK_CLI_PATH, args, writers[0], writers[1]);
    for (int i = 0; i < 2; ++i) {
        ::CloseHandle(writers[i]);
        reading[static_cast<std::size_t>(i)].join();
        ::CloseHandle(readers[i]);
    }
    return {status, texts[0], texts[1]};
}

// Whether bytes read in code page codePage are the text expected: every
// character itself, or -- one the code page has not -- one stand-in, so
// nothing of the line is lost or garbled.
::testing::AssertionResult ReadsAs(UINT codePage, const std::string& bytes, const std::string& utf8)
{
    std::wstring read(bytes.size(), L'\0');
    read.resize(static_cast<std::size_t>(::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                                               read.data(), static_cast<int>(read.size()))));
    const std::wstring expected = testfiles::WideOf(utf8);
    auto failure = [&] {
        return ::testing::AssertionFailure() << "in code page " << codePage << " it reads «" << testfiles::Utf8Of(read)
                                             << "», not «" << utf8 << "»";
    };
    if (read.size() != expected.size())
        return failure();
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (read[i] == expected[i])
            continue;
        char put[8];
        BOOL lacking = FALSE;
        ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, &expected[i], 1, put, sizeof put, nullptr, &lacking);
        if (!lacking)
            return failure();
    }
    return ::testing::AssertionSuccess();
}

// What cmd shows of `tavolsk-cli … | more` and of `> list.txt` then
// `type list.txt`: the bytes in the console's code page.  Results and
// messages alike; the Cyrillic exact, what the code page lacks ("→" in
// both, "«" in 866) as one stand-in each.
TEST_F(CliWindows, TextIntoAPipeOrAFileIsInTheConsolesCodePage)
{
    testfiles::WriteBytes(At("Данные.bin"), fixture::AbcdText());
    const std::string packed = "«" + P("Данные.bin") + "» → «NUL»: 32 → 12 байт. Коэффициент сжатия 38%\n";
    const std::string missing = "Не удалось открыть файл «" + P("нет.bin") + "»: файл не найден\n";
    for (const UINT codePage : {866u, 1251u}) {
        for (const bool pipe : {true, false}) {
            SCOPED_TRACE(std::to_string(codePage) + (pipe ? ", a pipe" : ", a file"));
            const ConsoleWithCodePage console(codePage);
            ASSERT_TRUE(console.ok) << "no console with code page " << codePage;
            const std::vector<std::string> pack{"pack", P("Данные.bin"), "-o", "NUL"}, list{"list", P("нет.bin")};
            const ProgramRun good = pipe ? RunIntoPipes(pack) : Run(pack);
            const ProgramRun bad = pipe ? RunIntoPipes(list) : Run(list);
            EXPECT_EQ(good.status, 0) << good.err;
            EXPECT_TRUE(ReadsAs(codePage, good.out, packed));
            EXPECT_EQ(bad.status, 1);
            EXPECT_TRUE(ReadsAs(codePage, bad.err, missing));
            EXPECT_EQ(bad.out, "");
        }
    }
}

// UTF-8 where it is asked for: JSON, a console switched to UTF-8 (chcp
// 65001).  Data written to standard output is the data, whatever the
// console: a block holds any byte, and a code page would change them.
TEST_F(CliWindows, JsonAUtf8ConsoleAndDataOnStandardOutputAreNotConverted)
{
    testfiles::WriteBytes(At("Данные.bin"), fixture::AbcdText());
    const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.";
    const massiv text(russian.begin(), russian.end());
    testfiles::WriteBytes(At("текст.txt"), text);
    {
        const ConsoleWithCodePage console(866);
        ASSERT_TRUE(console.ok);
        ProgramRun run = Run({"pack", P("Данные.bin"), "-o", "NUL", "--json"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Contains(run.out, "Данные.bin\",\"output\":\"NUL\"")) << run.out;
        run = Run({"list", P("нет.bin"), "--json"});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Contains(run.out, "файл не найден")) << run.out;
        EXPECT_TRUE(Contains(run.err, "файл не найден")) << run.err;

        for (const bool pipe : {true, false}) {
            const std::vector<std::string> args{"pack", P("текст.txt"), "-o", "-"};
            const ProgramRun data = pipe ? RunIntoPipes(args) : Run(args);
            EXPECT_EQ(data.status, 0) << data.err;
            EXPECT_TRUE(massiv(data.out.begin(), data.out.end()) == fixture::PackedBlock(text)) << (pipe ? "pipe" : "file");
        }
    }
    const ConsoleWithCodePage console(CP_UTF8);
    ASSERT_TRUE(console.ok);
    const ProgramRun run = RunIntoPipes({"pack", P("Данные.bin"), "-o", "NUL"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "«" + P("Данные.bin") + "» → «NUL»: 32 → 12 байт. Коэффициент сжатия 38%\n");
}

// The program started with this command line after its name, exactly as
// typed in cmd -- not quoted argument by argument -- its streams into the
// folder's stdout.txt and stderr.txt.
ProgramRun RunTyped(const std::wstring& arguments, const fs::path& dir, DWORD flags = 0)
{
    std::wstring line = testfiles::Quoted(testfiles::Beside(TAVOLSK_CLI_PATH)) + L" " + arguments;
    const HANDLE out = testfiles::InheritableFile(dir / "stdout.txt"), err = testfiles::InheritableFile(dir / "stderr.txt");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    int status = -1;
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &process)) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        status = static_cast<int>(code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(out);
    ::CloseHandle(err);
    auto read = [](const fs::path& path) {
        const massiv bytes = testfiles::ReadBytes(path);
        return std::string(bytes.begin(), bytes.end());
    };
    return {status, read(dir / "stdout.txt"), read(dir / "stderr.txt")};
}

// A program with no console (started detached, as a service or a
// scheduled task may start it) has no code page to write in: UTF-8.
TEST_F(CliWindows, WithoutAConsoleTextIsUtf8)
{
    testfiles::WriteBytes(At("Данные.bin"), fixture::AbcdText());
    const ConsoleWithCodePage console(866);
    ASSERT_TRUE(console.ok);
    const ProgramRun run = RunTyped(L"pack \"" + At("Данные.bin").wstring() + L"\" -o NUL", dir, DETACHED_PROCESS);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "«" + P("Данные.bin") + "» → «NUL»: 32 → 12 байт. Коэффициент сжатия 38%\n");
}

// "D:\блоки\" as users type it: by the system's rules the backslash
// escapes the closing quote, and the arguments after it run on into it.
// It still names the folder, and they are still arguments.
TEST_F(CliWindows, AFolderTypedWithABackslashBeforeTheClosingQuoteIsThatFolder)
{
    testfiles::WriteBytes(At("образ.bin"), fixture::StandardImage());
    const std::wstring image = L"\"" + At("образ.bin").wstring() + L"\"";
    const std::wstring blocks = L"\"" + At("блоки").wstring() + L"\\\"";   // "…\блоки\"
    ProgramRun run = RunTyped(L"unpack " + image + L" all -o " + blocks, dir);
    ASSERT_TRUE(fs::exists(At("блоки/071.bin"))) << run.out << run.err;
    EXPECT_EQ(testfiles::ReadBytes(At("блоки/071.bin")), fixture::AbcdText());
    EXPECT_FALSE(Contains(run.err, "недопустимое имя")) << run.err;

    testfiles::WriteBytes(At("блоки/071.bin"), massiv(fixture::AbcdText().size(), 'Z'));
    run = RunTyped(L"replace " + image + L" --from " + blocks + L" --dry-run", dir);
    EXPECT_TRUE(Contains(run.out, "Будет заменено блоков: 1;")) << run.out << run.err;
}

// A device's name as a folder is no folder: refused before anything is
// made, the part named; not "not a folder", "unknown error" or "no such
// file", with the folders before it left behind.
TEST_F(CliWindows, ADeviceNameAsAFolderIsRefusedBeforeAnythingIsMade)
{
    testfiles::WriteBytes(At("image.bin"), fixture::StandardImage());
    testfiles::WriteBytes(At("data.bin"), fixture::AbcdText());
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"unpack", P("image.bin"), "all", "-o", "aux"}, "Не удалось создать папку «aux»: недопустимое имя файла"},
        {{"unpack", P("image.bin"), "all", "-o", P("con")}, "Не удалось создать папку «" + P("con") + "»: недопустимое имя файла"},
        {{"unpack", P("image.bin"), "all", "-o", P("x\\prn\\y")},
         "Не удалось создать папку «" + P("x\\prn") + "»: недопустимое имя файла"},
        {{"unpack", P("image.bin"), "71", "-o", P("x\\Nul.txt\\071.bin")},
         "Не удалось создать файл «" + P("x\\Nul.txt\\071.bin") + "»: недопустимое имя файла"},
        {{"pack", P("data.bin"), "-o", P("COM1 .\\data.lzs")},
         "Не удалось создать файл «" + P("COM1 .\\data.lzs") + "»: недопустимое имя файла"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = Run(c.args);
        EXPECT_EQ(run.status, 1) << c.args[4];
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4)   // two files, two streams
            << c.args[4] << ": something was made";
    }
}

// Under Wine a folder of blocks on its Z: drive can hold what Windows
// cannot make: a FIFO, a dangling link.  Each is named for what it is, on
// reading and on writing, as on Linux; never counted as no file, and the
// FIFO never written into or replaced.
TEST_F(CliWindows, AFifoAndADanglingLinkAreNamedForWhatTheyAre)
{
    if (!wineunix::UnixPathOf(dir))
        GTEST_SKIP() << "no FIFO or Unix link in a folder off Wine";
    testfiles::WriteBytes(At("image.bin"), fixture::StandardImage());
    fs::create_directory(At("b"));
    const wineunix::Removed removed{{At("b/071.bin"), At("b/072.bin"), At("fifo")}};
    ASSERT_TRUE(wineunix::MakeFifo(At("b/071.bin")));
    ASSERT_TRUE(wineunix::MakeUnixLink("nowhere.bin", At("b/072.bin")));
    ASSERT_TRUE(wineunix::MakeFifo(At("fifo")));

    ProgramRun run = Run({"replace", P("image.bin"), "--from", P("b"), "--dry-run"});
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(Contains(run.err, "Не удалось открыть файл «" + P("b\\071.bin") + "»: это не обычный файл")) << run.err;
    EXPECT_TRUE(Contains(run.err, "Не удалось открыть файл «" + P("b\\072.bin") + "»: это ссылка на файл, которого нет"))
        << run.err;
    EXPECT_TRUE(Contains(run.out, "не заменено: 2; без файла: 427 указателей")) << run.out;

    run = Run({"unpack", P("image.bin"), "71", "-o", P("fifo")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "Не удалось создать файл «" + P("fifo") +
                                      "»: это не обычный файл, а ссылка, канал, устройство или папка"))
        << run.err;

    run = Run({"unpack", P("image.bin"), "all", "-o", P("b")});
    EXPECT_TRUE(Contains(run.err, "«" + P("b\\071.bin") + "»: это не обычный файл, а ссылка, канал, устройство или папка"))
        << run.err;
    EXPECT_TRUE(fs::exists(At("b/003.bin"))) << "the blocks beside them are written";
    EXPECT_TRUE(wineunix::IsFifo(At("b/071.bin")));
    EXPECT_TRUE(wineunix::IsFifo(At("fifo")));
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
    EXPECT_TRUE(rows[1] == testfiles::WideOf("Не удалось открыть файл «" + P("нет.bin") + "»: файл не найден"));
    EXPECT_TRUE(rows[2].empty());
}

} // namespace
