// WineUnix.h -- for the Windows suites under Wine: Unix files that Windows
// itself cannot make (a FIFO, a dangling symbolic link) but that a user's
// folder on Wine's Z: drive can hold.  Made with the Unix tools, which Wine
// starts like any program; on Windows there is no such thing, and the
// tests that need one say so and skip.

#ifndef TAVOLSK_WINE_UNIX_H
#define TAVOLSK_WINE_UNIX_H

#include "RunProgram.h"

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wineunix {

// The Unix path Wine keeps a Windows path at; nullopt off Wine.
inline std::optional<std::string> UnixPathOf(const std::filesystem::path& path)
{
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName)
        return std::nullopt;
    char* name = unixName(path.wstring().c_str());
    if (!name)
        return std::nullopt;
    std::string unix(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return unix;
}

// Runs a shell command line under Unix; whether it succeeded.  Wine
// starts a Unix program but gives no handle to wait on nor an exit code:
// the command leaves a mark file, whose name Windows can see, when done.
// Paths in it are Unix paths, in single quotes.
inline bool RunUnix(const std::string& command)
{
    const std::filesystem::path mark =
        std::filesystem::temp_directory_path() / ("tavolsk-unix-" + std::to_string(::GetCurrentProcessId()));
    const std::optional<std::string> unixMark = UnixPathOf(mark);
    if (!unixMark)
        return false;
    std::filesystem::remove(mark);
    const std::string script = "if " + command + "; then echo 0 >'" + *unixMark + "'; else echo 1 >'" + *unixMark + "'; fi";
    std::wstring line = L"/bin/sh -c " + testfiles::Quoted(testfiles::WideOf(script));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return false;
    if (process.hThread)
        ::CloseHandle(process.hThread);
    if (process.hProcess)
        ::CloseHandle(process.hProcess);
    // The shell's first write makes the file, its line end completes it.
    for (int tries = 0; tries < 600; ++tries) {
        const massiv said = std::filesystem::exists(mark) ? testfiles::ReadBytes(mark) : massiv{};
        if (said.size() == 2) {
            std::filesystem::remove(mark);
            return said[0] == '0';
        }
        ::Sleep(50);
    }
    return false;
}

inline std::string Quote(const std::string& unixPath) { return "'" + unixPath + "'"; }

// A FIFO at path; false off Wine or when it could not be made.
inline bool MakeFifo(const std::filesystem::path& path)
{
    const std::optional<std::string> unix = UnixPathOf(path);
    return unix && RunUnix("mkfifo " + Quote(*unix));
}

// A symbolic link at path to target, as given (relative to the link's
// folder or not); false off Wine or when it could not be made.
inline bool MakeUnixLink(const std::string& target, const std::filesystem::path& path)
{
    const std::optional<std::string> unix = UnixPathOf(path);
    return unix && RunUnix("ln -s " + Quote(target) + " " + Quote(*unix));
}

// Whether path is still a FIFO, seen from Unix.
inline bool IsFifo(const std::filesystem::path& path)
{
    const std::optional<std::string> unix = UnixPathOf(path);
    return unix && RunUnix("test -p " + Quote(*unix));
}

// Removes what these made, at the end of a scope, from Unix: Wine shows
// a dangling link to no Windows call, and std::filesystem cannot remove
// a FIFO there, so the test's folder would not go.
struct Removed {
    std::vector<std::filesystem::path> paths;
    ~Removed()
    {
        for (const std::filesystem::path& path : paths)
            if (const std::optional<std::string> unix = UnixPathOf(path))
                RunUnix("rm -f " + Quote(*unix));
    }
};

} // namespace wineunix

#endif
