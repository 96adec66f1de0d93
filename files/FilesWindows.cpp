// FilesWindows.cpp -- the file layer's system calls on Windows, and the
// command line's console (Console.h).
//
// Wide-character calls throughout: a path arrives as UTF-8 and is turned
// into UTF-16 once, at the call, so any name Windows can hold works.
// Every Windows error keeps its code, which is mapped onto the same
// Russian reasons the POSIX twin gives (core/Messages.h).
//
// Format notes:
//   - A regular file is replaced whole: a temporary file beside it,
//     FlushFileBuffers, then ReplaceFileW (which keeps the old file's
//     attributes and security) or, for a new file, MoveFileExW with
//     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
//   - A device name (NUL, CON, COM1, \\.\...) is written straight into;
//     GetFullPathNameW spells such names as \\.\NAME.
//   - A file marked read-only is refused with its own message, never
//     silently replaced: the mark is the user's decision.

#include "Console.h"
#include "Files.h"

#include "Errors.h"
#include "FilesTesting.h"
#include "Messages.h"

#include <windows.h>
#include <shellapi.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace {

WriteCall TestWrite = nullptr;   // a test's failing write (FilesTesting.h), or none

const char* const OpenFailure = "Не удалось открыть файл";
const char* const ReadFailure = "Не удалось прочитать файл";
const char* const CreateFailure = "Не удалось создать файл";
const char* const WriteFailure = "Не удалось записать файл";

// Largest single ReadFile or WriteFile: their counts are 32-bit.
constexpr DWORD Chunk = 1u << 30;

// The marks a replaced file keeps (read-only never gets this far); the
// archive mark is set, as after any change.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Longest name of one folder entry, in UTF-16 units (NTFS, FAT32, exFAT).
constexpr std::size_t MaxName = 255;

FileProblem ProblemOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return FileProblem::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return FileProblem::AccessDenied;
    case ERROR_DIRECTORY: return FileProblem::NotAFolder;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FileProblem::DiskFull;
    case 1295: return FileProblem::QuotaExceeded;   // ERROR_DISK_QUOTA_EXCEEDED, not in every SDK
    case ERROR_WRITE_PROTECT: return FileProblem::ReadOnlyDisk;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return FileProblem::NameTooLong;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_NOT_READY: return FileProblem::InputOutput;
    case ERROR_FILE_TOO_LARGE: return FileProblem::TooLarge;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return FileProblem::OutOfMemory;
    case ERROR_TOO_MANY_OPEN_FILES: return FileProblem::TooManyOpen;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED: return FileProblem::Busy;
    case ERROR_NOT_SAME_DEVICE: return FileProblem::OtherDisk;
    case ERROR_CANT_RESOLVE_FILENAME: return FileProblem::LinkLoop;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return FileProblem::NoReader;
    default: return FileProblem::Unknown;
    }
}

// The reason a test's write hook gives through errno.
DWORD ErrorOfErrno(int error)
{
    switch (error) {
    case ENOSPC: return ERROR_DISK_FULL;
    case EACCES: return ERROR_ACCESS_DENIED;
    case EIO: return ERROR_IO_DEVICE;
    default: return ERROR_GEN_FAILURE;
    }
}

template <class Error>
[[noreturn]] void Fail(const char* what, const std::string& path, DWORD error)
{
    throw Error(FileErrorMessage(what, DisplayName(path), ProblemOf(error), static_cast<long>(error)));
}

template <class Error>
[[noreturn]] void Fail(const char* what, const std::string& path, FileProblem problem)
{
    throw Error(FileErrorMessage(what, DisplayName(path), problem));
}

// UTF-16 for a system call; ERROR_NO_UNICODE_TRANSLATION if text is not
// UTF-8 (such a name cannot come from Windows itself).
bool Widen(const std::string& text, std::wstring& wide)
{
    wide.clear();
    if (text.empty())
        return true;
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return false;
    wide.resize(static_cast<std::size_t>(length));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          wide.data(), length);
    return true;
}

template <class Error>
std::wstring WideOrFail(const char* what, const std::string& path)
{
    std::wstring wide;
    if (!Widen(path, wide))
        Fail<Error>(what, path, static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    return wide;
}

std::string Narrow(const wchar_t* text, std::size_t length)
{
    std::string narrow;
    if (length == 0)
        return narrow;
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                           nullptr, nullptr);
    if (size <= 0)
        return narrow;
    narrow.resize(static_cast<std::size_t>(size));
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(), size, nullptr,
                          nullptr);
    return narrow;
}

// Closes a handle when it goes out of scope.
struct Handle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE handle) : handle(handle) {}
    Handle(Handle&& other) noexcept : handle(other.handle) { other.handle = INVALID_HANDLE_VALUE; }
    Handle& operator=(Handle&&) = delete;
    ~Handle() { Close(); }
    bool Valid() const { return handle != INVALID_HANDLE_VALUE; }
    bool Close()
    {
        const bool closed = !Valid() || ::CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        return closed;
    }
};

bool IsDevicePath(const std::wstring& fullPath)
{
    return fullPath.compare(0, 4, L"\\\\.\\") == 0;
}

// The absolute form of a path; device names come back as \\.\NAME.
std::wstring FullPathOf(const std::wstring& path)
{
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return path;
    full.resize(length);
    return full;
}

// The file a symbolic link names, as a path; the path itself otherwise.
std::wstring FollowLinks(const std::wstring& path, DWORD attributes)
{
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    Handle file{::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!file.Valid())
        return path;
    wchar_t final[32768];
    const DWORD length = ::GetFinalPathNameByHandleW(file.handle, final, 32768, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= 32768)
        return path;
    return std::wstring(final, length);
}

// The folder part of a path, with its separator ("" for a bare name).
std::wstring FolderOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/:");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring NameOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/:");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// ---- the replacement under way, for an interrupt --------------------------

std::mutex TemporaryLock;          // guards Temporary against the Ctrl+C thread
std::wstring Temporary;            // the temporary file being written, or empty

void SetTemporary(const std::wstring& path)
{
    const std::lock_guard<std::mutex> hold(TemporaryLock);
    Temporary = path;
}

// Runs on a thread of its own when Ctrl+C or Ctrl+Break arrives or the
// console closes: removes the unfinished file, then lets the default
// handler end the program.  The temporary file is open with
// FILE_SHARE_DELETE, so it goes when the program's handle closes.
BOOL WINAPI OnInterrupt(DWORD)
{
    const std::lock_guard<std::mutex> hold(TemporaryLock);
    if (!Temporary.empty())
        ::DeleteFileW(Temporary.c_str());
    return FALSE;
}

// Removes the unfinished temporary file, then raises the error.
template <class Error>
[[noreturn]] void Abandon(Handle& file, const std::wstring& temporary, const char* what,
                          const std::string& path, DWORD error)
{
    file.Close();
    ::DeleteFileW(temporary.c_str());
    SetTemporary({});
    Fail<Error>(what, path, error);
}

// Writes all of data to handle; false with the error's code if it fails.
// Output files go through a test's hook (FilesTesting.h), the console's
// text never does.
bool WriteAll(HANDLE handle, const massiv& data, DWORD& error, bool hooked = true)
{
    const WriteCall hook = hooked ? TestWrite : nullptr;   // the write a test put in, if any
    for (std::size_t done = 0; done < data.size();) {
        const std::size_t left = data.size() - done;
        const DWORD count = left > Chunk ? Chunk : static_cast<DWORD>(left);
        DWORD put = 0;
        if (hook) {
            errno = 0;
            const auto result = hook(-1, data.data() + done, count);
            if (result < 0) {
                error = ErrorOfErrno(errno);
                return false;
            }
            put = static_cast<DWORD>(result);
        } else if (!::WriteFile(handle, data.data() + done, count, &put, nullptr)) {
            error = ::GetLastError();
            return false;
        }
        if (put == 0) {   // no progress and no error: never loop on it
            error = ERROR_WRITE_FAULT;
            return false;
        }
        done += put;
    }
    return true;
}

// Into a device or anything else that is not a disk file: straight in.
void WriteStraightInto(const std::wstring& wide, const std::string& path, const massiv& data)
{
    Handle device{::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!device.Valid())
        Fail<EFCreateError>(CreateFailure, path, ::GetLastError());
    DWORD error = 0;
    if (!WriteAll(device.handle, data, error))
        Fail<EWriteError>(WriteFailure, path, error);
}

// A new temporary file beside target, open for writing; its name in
// temporary.  Its name is the target's with a random tail, so that two
// programs writing the same folder never meet.
Handle CreateTemporaryBeside(const std::wstring& target, std::wstring& temporary, DWORD& error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        LARGE_INTEGER now;
        ::QueryPerformanceCounter(&now);
        wchar_t tail[40];
        ::wsprintfW(tail, L".%08lx%04x.tmp", static_cast<unsigned long>(now.LowPart ^ ::GetCurrentProcessId()),
                    static_cast<unsigned>(attempt));
        // Short enough for a folder entry even beside the longest name.
        temporary = FolderOf(target) + L"." + NameOf(target).substr(0, MaxName - 40) + tail;
        SetTemporary(temporary);
        Handle file{::CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (file.Valid())
            return file;
        error = ::GetLastError();
        SetTemporary({});
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    return Handle{};
}

FileIdentity IdentityOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info))
        return {};
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

} // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    std::wstring wide;
    if (path.empty() || !Widen(path, wide))
        return std::nullopt;
    Handle file{::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.Valid() || !::GetFileInformationByHandle(file.handle, &info))
        return std::nullopt;
    return IdentityOfHandle(file.handle);
}

std::optional<FileIdentity> StandardOutputIdentity()
{
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const FileIdentity identity = IdentityOfHandle(output);
    if (identity == FileIdentity{})   // a console or a pipe: no file to name
        return std::nullopt;
    return identity;
}

InputFile::InputFile(std::string path, std::intptr_t handle) : path(std::move(path)), handle(handle) {}

InputFile::InputFile(const std::string& path) : path(path), handle(-1)
{
    if (path.empty())
        throw EFOpenError(std::string(OpenFailure) + ": имя файла не указано");
    const std::wstring wide = WideOrFail<EFOpenError>(OpenFailure, path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        Fail<EFOpenError>(OpenFailure, path, FileProblem::IsFolder);
    // Others may go on reading and writing it; a program that holds it
    // without sharing makes this fail with a sharing violation.
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        Fail<EFOpenError>(OpenFailure, path, ::GetLastError());
    handle = reinterpret_cast<std::intptr_t>(file);
    // CON, a pipe or a serial port would block or never end.
    if (::GetFileType(file) != FILE_TYPE_DISK)
        Fail<EFOpenError>(OpenFailure, path, FileProblem::NotReadable);
}

InputFile InputFile::StandardInput()
{
    HANDLE duplicate = INVALID_HANDLE_VALUE;
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, ::GetStdHandle(STD_INPUT_HANDLE), process, &duplicate, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        duplicate = INVALID_HANDLE_VALUE;
    return InputFile("-", reinterpret_cast<std::intptr_t>(duplicate));
}

InputFile::InputFile(InputFile&& other) noexcept
    : path(std::move(other.path)), handle(other.handle), namedFifo(other.namedFifo)
{
    other.handle = -1;
}

InputFile::~InputFile()
{
    const HANDLE file = reinterpret_cast<HANDLE>(handle);
    if (file != INVALID_HANDLE_VALUE && file != nullptr)
        ::CloseHandle(file);
}

std::optional<std::uint64_t> InputFile::Size() const
{
    const HANDLE file = reinterpret_cast<HANDLE>(handle);
    LARGE_INTEGER size;
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size))
        return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

massiv InputFile::ReadAt(std::uint64_t offset, std::size_t count)
{
    const HANDLE file = reinterpret_cast<HANDLE>(handle);
    massiv data(count);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t left = count - done;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD got = 0;
        if (!::ReadFile(file, data.data() + done, left > Chunk ? Chunk : static_cast<DWORD>(left), &got, &at)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF)
                break;
            Fail<EReadError>(ReadFailure, path, error);
        }
        if (got == 0)
            break;
        done += got;
    }
    data.resize(done);
    return data;
}

massiv InputFile::ReadAll(std::size_t limit)
{
    // A file that says it is too large is refused before a byte is read.
    if (const std::optional<std::uint64_t> size = Size(); size && *size > limit)
        Fail<EReadError>(ReadFailure, path, FileProblem::TooLarge);

    const HANDLE file = reinterpret_cast<HANDLE>(handle);
    massiv data;
    static thread_local std::uint8_t chunk[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE)   // the writer closed a pipe: its end
                break;
            Fail<EReadError>(ReadFailure, path, error);
        }
        if (got == 0)
            break;
        if (data.size() + got > limit)
            Fail<EReadError>(ReadFailure, path, FileProblem::TooLarge);
        data.insert(data.end(), chunk, chunk + got);
    }
    return data;
}

FileIdentity InputFile::Identity() const { return IdentityOfHandle(reinterpret_cast<HANDLE>(handle)); }

void WriteWholeFile(const std::string& path, const massiv& data)
{
    if (path.empty())
        throw EFCreateError(std::string(CreateFailure) + ": имя файла не указано");
    const std::wstring wide = WideOrFail<EFCreateError>(CreateFailure, path);
    const std::wstring full = FullPathOf(wide);
    if (IsDevicePath(full)) {
        WriteStraightInto(full, path, data);
        return;
    }

    // Said plainly here: the system's own answer to a name too long for
    // its folder is often just "not found".
    if (NameOf(full).size() > MaxName)
        Fail<EFCreateError>(CreateFailure, path, FileProblem::NameTooLong);

    const DWORD found = ::GetFileAttributesW(full.c_str());
    const bool exists = found != INVALID_FILE_ATTRIBUTES;
    // Replace the file a link names, not the link.
    const std::wstring target = exists ? FollowLinks(full, found) : full;
    const DWORD attributes = exists ? ::GetFileAttributesW(target.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (exists && attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            Fail<EFCreateError>(CreateFailure, path, FileProblem::IsFolder);
        if (attributes & FILE_ATTRIBUTE_READONLY)
            Fail<EFCreateError>(CreateFailure, path, FileProblem::ReadOnlyFile);
        // Ask first whether the file may be written at all: a program
        // holding it open without sharing, or a file that is not a disk
        // file, is found here, before any temporary file is made.
        Handle probe{::CreateFileW(target.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (!probe.Valid())
            Fail<EFCreateError>(CreateFailure, path, ::GetLastError());
        if (::GetFileType(probe.handle) != FILE_TYPE_DISK) {
            probe.Close();
            WriteStraightInto(target, path, data);
            return;
        }
    }

    std::wstring temporary;
    DWORD error = 0;
    Handle file = CreateTemporaryBeside(target, temporary, error);
    if (!file.Valid())
        Fail<EFCreateError>(CreateFailure, path, error);

    // From here on every failure removes the temporary file.
    if (!WriteAll(file.handle, data, error))
        Abandon<EWriteError>(file, temporary, WriteFailure, path, error);
    if (!::FlushFileBuffers(file.handle))
        Abandon<EWriteError>(file, temporary, WriteFailure, path, ::GetLastError());
    if (!file.Close())
        Abandon<EWriteError>(file, temporary, WriteFailure, path, ::GetLastError());

    bool replaced = false;
    if (exists) {
        // Keeps the old file's attributes and security; a refusal that
        // leaves the old file where it was is tried once more as a rename,
        // whose error says more precisely why.
        replaced = ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                  nullptr, nullptr);
        if (!replaced) {
            error = ::GetLastError();
            if (error != ERROR_UNABLE_TO_REMOVE_REPLACED && error != ERROR_UNABLE_TO_MOVE_REPLACEMENT)
                Abandon<EWriteError>(file, temporary, WriteFailure, path, error);
        }
    }
    if (!replaced &&
        !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Abandon<EWriteError>(file, temporary, WriteFailure, path, ::GetLastError());
    SetTemporary({});
    // The old file's hidden and system marks, whichever way it was
    // replaced.
    if (exists && attributes != INVALID_FILE_ATTRIBUTES)
        ::SetFileAttributesW(target.c_str(), (attributes & KeptAttributes) | FILE_ATTRIBUTE_ARCHIVE);
}

void WriteStandardOutput(const massiv& data)
{
    DWORD error = 0;
    if (!WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), data, error))
        Fail<EWriteError>(WriteFailure, "-", error);
}

void MakeFolder(const std::string& path)
{
    if (path.empty())
        throw EFCreateError(std::string(CreateFailure) + ": имя папки не указано");
    const char* const what = "Не удалось создать папку";
    const std::wstring wide = WideOrFail<EFCreateError>(what, path);
    // Each parent in turn, then the folder itself; a drive ("C:\") or a
    // share ("\\server\share\") at the start is there already.
    std::size_t from = 0;
    if (wide.size() >= 2 && wide[1] == L':')
        from = 2;
    else if (wide.compare(0, 2, L"\\\\") == 0)
        from = wide.find_first_of(L"\\/", wide.find_first_of(L"\\/", 2) + 1);
    for (std::size_t slash = wide.find_first_of(L"\\/", from + 1);; slash = wide.find_first_of(L"\\/", slash + 1)) {
        const std::wstring part = slash == std::wstring::npos ? wide : wide.substr(0, slash);
        if (!part.empty() && part.back() != L':' && !::CreateDirectoryW(part.c_str(), nullptr)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED)
                Fail<EFCreateError>(what, Narrow(part.data(), part.size()), error);
        }
        const DWORD attributes = ::GetFileAttributesW(part.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            Fail<EFCreateError>(what, Narrow(part.data(), part.size()),
                                attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_DIRECTORY);
        if (slash == std::wstring::npos || slash + 1 == wide.size())
            break;
    }
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\' || folder.back() == ':')
        return folder + name;
    return folder + "\\" + name;
}

void CleanUpTemporaryFilesOnInterrupt() { ::SetConsoleCtrlHandler(OnInterrupt, TRUE); }

WriteCall SetWriteCallForTesting(WriteCall call)
{
    const WriteCall before = TestWrite;
    TestWrite = call;
    return before;
}

// ---- the console (Console.h) ------------------------------------------------

std::vector<std::string> CommandLineArguments()
{
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return args;
    for (int i = 1; i < count; ++i)
        args.push_back(Narrow(wide[i], std::wcslen(wide[i])));
    ::LocalFree(wide);
    return args;
}

bool WriteText(TextStream stream, const std::string& text)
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
    // A file or a pipe gets the UTF-8 bytes as they are.
    DWORD error = 0;
    return WriteAll(handle, massiv(text.begin(), text.end()), error, false);
}
