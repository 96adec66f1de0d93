// RunProgram.h -- runs a built program with arguments and catches what it
// writes, on POSIX (posix_spawn) and on Windows (CreateProcessW, the
// arguments quoted as CommandLineToArgvW reads them back).

#ifndef TAVOLSK_RUN_PROGRAM_H
#define TAVOLSK_RUN_PROGRAM_H

#include "TestFiles.h"

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace testfiles {

// What a run gave: the exit status (-1 if it did not exit) and the bytes
// of its standard output and standard error.
struct ProgramRun {
    int status;
    std::string out;
    std::string err;
};

#ifdef _WIN32

inline std::wstring WideOf(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

inline std::string Utf8Of(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                          nullptr);
    return utf8;
}

// One argument as CommandLineToArgvW splits it back: quoted, with the
// backslashes before a quote doubled.
inline std::wstring Quoted(const std::wstring& arg)
{
    std::wstring quoted = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        quoted += c;
    }
    quoted.append(2 * slashes, L'\\');
    return quoted + L"\"";
}

inline HANDLE InheritableFile(const std::filesystem::path& path)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The program beside the running test.  A cross build knows its programs
// by the build machine's paths, which mean nothing to Windows; it puts
// every program into one folder, so the name is enough.
inline std::wstring Beside(const std::string& program)
{
    const std::size_t slash = program.find_last_of("/\\");
    const std::wstring name = WideOf(slash == std::string::npos ? program : program.substr(slash + 1));
    wchar_t self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self, length);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + name;
}

// Starts program (UTF-8 arguments) with these standard handles and waits
// for it; its exit code, or -1 if it could not be started.
inline int RunWithHandles(const std::string& program, const std::vector<std::string>& args, HANDLE out, HANDLE err)
{
    std::wstring line = Quoted(Beside(program));
    for (const std::string& arg : args)
        line += L" " + Quoted(WideOf(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

#endif

// Runs program with args (UTF-8), its two streams to files in dir.
inline ProgramRun RunProgram(const std::string& program, std::vector<std::string> args,
                             const std::filesystem::path& dir)
{
    const std::filesystem::path outPath = dir / "stdout.txt";
    const std::filesystem::path errPath = dir / "stderr.txt";
    int status = -1;
#ifdef _WIN32
    const HANDLE outFile = InheritableFile(outPath);
    const HANDLE errFile = InheritableFile(errPath);
    status = RunWithHandles(program, args, outFile, errFile);
    ::CloseHandle(outFile);
    ::CloseHandle(errFile);
#else
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
#endif
    const massiv out = ReadBytes(outPath);
    const massiv err = ReadBytes(errPath);
    return {status, std::string(out.begin(), out.end()), std::string(err.begin(), err.end())};
}

} // namespace testfiles

#endif
