// ConsoleWindows.cpp -- tavolsk-cli's console on Windows: the arguments
// from the system's UTF-16 command line, and text out so that a console,
// a file and a pipe each read it right (Console.h).
//
// Traps:
//   - A console shows UTF-16 whatever its code page, but only through
//     WriteConsoleW; bytes written to it are read in its code page (866
//     or 1251 for a Russian user), so UTF-8 would be garbage.
//   - A redirection is no console: there the bytes are all there is, and
//     cmd's `type` and `more` read them in the console's code page.
//   - The system's reading of a command line takes \" as a quote inside
//     an argument, and a folder typed as "D:\блоки\" ends with one.

#include "Console.h"

#include "Utf16.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// All of bytes to a file or a pipe, in as many writes as it takes; false
// if one fails or writes nothing (never loop on it).  A WriteFile's count
// is 32-bit.
bool WriteAll(HANDLE handle, const std::string& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t left = bytes.size() - done;
        const DWORD count = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD put = 0;
        if (!::WriteFile(handle, bytes.data() + done, count, &put, nullptr) || put == 0)
            return false;
        done += put;
    }
    return true;
}


// The command line with the closing quote of "D:\блоки\" given back.  A
// folder typed that way, as users type it, breaks the system's rules: the backslash escapes the quote, which becomes part
// of the name, and the argument runs on -- `-o "D:\блоки\" --force` is
// one argument, D:\блоки" --force.  Here, inside quotes, an odd run of
// backslashes before a quote that ends the argument (a blank or the
// line's end follows) gets one more backslash: the quote closes and the
// backslash stays.  Nothing else changes, and this only where the
// system's reading would put a quote into an argument, which no name,
// number or option of this program holds.  The program's name, read by
// other rules (no escapes), is kept as it is.
std::wstring WithClosingQuotes(const std::wstring& line)
{
    std::size_t at = 0;
    if (!line.empty() && line[0] == L'"') {
        const std::size_t closing = line.find(L'"', 1);
        at = closing == std::wstring::npos ? line.size() : closing + 1;
    } else {
        at = std::min(line.find_first_of(L" \t"), line.size());
    }
    std::wstring fixed = line.substr(0, at);
    bool quoted = false;
    while (at < line.size()) {
        const wchar_t c = line[at];
        if (c == L'\\') {
            const std::size_t run = std::min(line.find_first_not_of(L'\\', at), line.size()) - at;
            fixed.append(run, L'\\');
            at += run;
            if (at == line.size() || line[at] != L'"')
                continue;
            const bool ends = at + 1 == line.size() || line[at + 1] == L' ' || line[at + 1] == L'\t';
            if (run % 2 == 1 && !(quoted && ends)) {
                fixed += L'"';   // an escaped quote, meant as one
                ++at;
                continue;
            }
            if (run % 2 == 1)
                fixed += L'\\';
            fixed += L'"';
            quoted = !quoted;
            ++at;
            continue;
        }
        if (c == L'"')
            quoted = !quoted;
        fixed += c;
        ++at;
    }
    return fixed;
}

} // namespace

std::vector<std::string> CommandLineArguments()
{
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(WithClosingQuotes(::GetCommandLineW()).c_str(), &count);
    if (wide == nullptr)
        return args;
    for (int i = 1; i < count; ++i)
        args.push_back(Narrow(wide[i], std::wcslen(wide[i])));
    ::LocalFree(wide);
    return args;
}

namespace {

// Text for a file or a pipe in the console's output code page, which is
// what cmd reads it in: `type list.txt` and `| more` show UTF-8 bytes in
// code page 866 as garbage.  Characters the code page lacks are replaced
// by the system's best fit ("«" a "<" in 866) or its default "?" -- never
// dropped, so a line keeps its shape.  Empty when nothing needs doing:
// no console (GetConsoleOutputCP says 0), a UTF-8 console, or a code
// page the system cannot convert to (then UTF-8 is the best left).
bool InConsoleCodePage(const std::string& text, std::string& converted)
{
    const UINT codePage = ::GetConsoleOutputCP();
    if (codePage == 0 || codePage == CP_UTF8 || text.empty())
        return false;
    std::wstring wide;
    if (!Widen(text, wide))
        return false;
    // No flags: some code pages (the ISO-2022 ones, UTF-7) refuse any.
    const int size = ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (size <= 0)
        return false;
    converted.resize(static_cast<std::size_t>(size));
    return ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), converted.data(), size,
                                 nullptr, nullptr) == size;
}

} // namespace

bool WriteText(TextStream stream, const std::string& text, RedirectedText redirected)
{
    const HANDLE handle = ::GetStdHandle(stream == TextStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) {
        // A console shows UTF-16 whatever its code page.
        std::wstring wide;
        if (!Widen(text, wide))
            wide.assign(text.begin(), text.end());
        for (std::size_t done = 0; done < wide.size();) {
            DWORD put = 0;
            const std::size_t left = wide.size() - done;
            if (!::WriteConsoleW(handle, wide.data() + done, left > 8192 ? 8192 : static_cast<DWORD>(left), &put,
                                 nullptr) ||
                put == 0)
                return false;
            done += put;
        }
        return true;
    }
    // A file or a pipe: in the console's code page, or the UTF-8 bytes as
    // they are.
    std::string converted;
    const std::string& bytes =
        redirected == RedirectedText::ConsoleCodePage && InConsoleCodePage(text, converted) ? converted : text;
    return WriteAll(handle, bytes);
}

bool StartedOnItsOwnConsole()
{
    // A shell that started us shares the console and is on its list too.
    // The list can be longer than asked for: only the count is wanted.
    DWORD processes[2];
    if (::GetConsoleProcessList(processes, 2) != 1)
        return false;
    // A key can only be waited for where the console is the input; a
    // caller that redirected it (a pipe, NUL) is no person at a keyboard.
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void WaitForKey(const std::string& prompt)
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(input, &mode))
        return;
    WriteText(TextStream::Output, prompt);
    // Keys pressed before the prompt showed do not count.
    ::FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!::ReadConsoleInputW(input, &record, 1, &got))
            break;
        if (got == 0 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
            continue;
        // Shift, Ctrl and Alt alone are not a key press: Alt+Tab away from
        // the window must not close it.
        const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
        if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU)
            continue;
        break;
    }
    WriteText(TextStream::Output, "\n");
}
