// FilesWindows.cpp -- the file layer's system calls on Windows.
//
// Wide-character calls throughout: a path arrives as UTF-8 and is turned
// into UTF-16 once, at the call, so any name Windows can hold works.
// Every Windows error keeps its code, which is mapped onto the same
// Russian reasons the POSIX twin gives (core/Messages.h).
//
// The system's traps this file is built around:
//   - A regular file is replaced whole: a temporary file beside it
//     (FilesSystem.h's naming), made with the old file's marks and access
//     list, FlushFileBuffers, then one rename over the old name through
//     the temporary file's own handle.  Never ReplaceFileW: under Wine it
//     deletes the old file before it moves the new one in, and a kill
//     between the two leaves no file at all.
//   - A temporary file is held open without FILE_SHARE_DELETE: nobody
//     else can remove it while it lives, which is how a later run tells a
//     live writer's file from a dead one's.  This program itself removes
//     it through its handle (FileDispositionInfo), the Ctrl+C handler too.
//   - Classic Windows, FAT and Wine cannot replace a file that is open,
//     whatever its sharing; Windows 10 on NTFS can, with POSIX semantics.
//     The locked image is therefore released at the last moment where the
//     first try is refused (Temporary::MoveOver).
//   - A device name (NUL, CON, \\.\...) given alone is written straight
//     into; GetFullPathNameW spells such names as \\.\NAME.  As any part
//     of a longer path a reserved name is refused (CheckOutputName,
//     MakeFolder): a "folder" aux is the port.
//   - A file marked read-only is refused with its own message, never
//     silently replaced: the mark is the user's decision.

#include "Files.h"

#include "Errors.h"
#include "FilesSystem.h"
#include "FilesTesting.h"
#include "Messages.h"

#include "Utf16.h"

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using filesystem_calls::CreateFailure;
using filesystem_calls::FolderFailure;
using filesystem_calls::NoFileName;
using filesystem_calls::NoFolderName;
using filesystem_calls::OpenFailure;
using filesystem_calls::ReadFailure;
using filesystem_calls::WriteFailure;

WriteCall TestWrite = nullptr;   // a test's failing write (FilesTesting.h), or none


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
    case ERROR_INVALID_NAME: return FileProblem::InvalidName;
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

template <class Error>
std::wstring WideOrFail(const char* what, const std::string& path)
{
    std::wstring wide;
    if (!Widen(path, wide))
        Fail<Error>(what, path, static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    return wide;
}

std::string NarrowOf(const std::wstring& text) { return Narrow(text.data(), text.size()); }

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

// ---- the temporary files under way, for an interrupt -------------------------

// Taken by everything that makes, lists, renames or removes a temporary
// file, by InterruptsHeld for its whole life, and by the Ctrl+C handler,
// which runs on a thread of its own: so the handler never sees a file
// half-listed, and never removes one whose rename into place has begun.
// Recursive: a replacement under InterruptsHeld still lists and unlists.
std::recursive_mutex InterruptLock;

// The temporary files under way: their handles (open with DELETE access),
// null where a slot is free.  An image's replacement has three at once, a
// batch of files (FileBatch) hundreds, so the list grows.
std::vector<HANDLE> listedTemporaries;

// Marks an open file to go when its last handle closes; the only way to
// remove a temporary file, which is held open without FILE_SHARE_DELETE
// and so cannot be deleted by its name, not even by this program.
bool MarkForDeletion(HANDLE file)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// Runs on a thread of its own when Ctrl+C or Ctrl+Break arrives or the
// console closes: every temporary file under way is marked for deletion
// (it goes when the process ends and its handles close), then the default
// handler ends the program.  The lock is kept to the end: the main thread
// may make no new file, and rename none into place, once this has run.
BOOL WINAPI OnInterrupt(DWORD)
{
    InterruptLock.lock();
    for (HANDLE& file : listedTemporaries)
        if (file)
            MarkForDeletion(file);
    return FALSE;
}

// Lists a temporary file for the handler; its slot, or -1 when there is
// no memory for one more (then it is simply not removed after an
// interrupt).  Call holding InterruptLock.
int ListTemporary(HANDLE file)
{
    for (std::size_t slot = 0; slot < listedTemporaries.size(); ++slot) {
        if (!listedTemporaries[slot]) {
            listedTemporaries[slot] = file;
            return static_cast<int>(slot);
        }
    }
    try {
        listedTemporaries.push_back(file);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return static_cast<int>(listedTemporaries.size() - 1);
}

void UnlistTemporary(int slot)
{
    if (slot >= 0)
        listedTemporaries[slot] = nullptr;
}

// Writes all of data to handle; false with the error's code if it fails.
// Output files go through a test's hook (FilesTesting.h).
bool WriteAll(HANDLE handle, const massiv& data, DWORD& error)
{
    const WriteCall hook = TestWrite;   // the write a test put in, if any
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

FileIdentity IdentityOfInformation(const BY_HANDLE_FILE_INFORMATION& info)
{
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

FileIdentity IdentityOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info))
        return {};
    return IdentityOfInformation(info);
}

std::int64_t ModifiedOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
}

std::uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

FileStamp StampOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info))
        return {};
    return FileStamp{IdentityOfInformation(info), SizeOf(info), ModifiedOf(info)};
}

// Whether the reparse point at `path` (not followed) stands for another
// name: a symbolic link or a junction, as opposed to a file that a cloud
// or deduplication driver keeps as a reparse point and that is read as a
// file like any other.  The tag comes from the folder's entry.
bool IsNameSurrogate(const std::wstring& path)
{
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(search);
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(entry.dwReserved0);
}

// Whether the folder lists a name that GetFileAttributesW could not look
// at: under Wine a Unix FIFO or socket, which is no file to read or to
// replace (see KindOf).  Not opened: opening a FIFO can block or, under
// Wine, swallow what is written as if someone read it.
bool ListedButNotDescribed(const std::wstring& path)
{
    if (path.find_first_of(L"*?") != std::wstring::npos)
        return false;   // a pattern, not a name
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(search);
    return true;
}

// ---- names Windows reads otherwise -------------------------------------------

// Whether the last part of a path is one of Windows' reserved device
// names, which name the device in every folder, with any extension and
// in any case: "aux.bin" and "Com1 .txt" are the ports, "nul.txt" the
// null device.  Windows reads such a name up to its first dot, blanks
// and dots before that ignored.
bool IsReservedDeviceName(std::wstring name)
{
    name.erase(std::min(name.find(L'.'), name.size()));
    while (!name.empty() && (name.back() == L' ' || name.back() == L'.'))
        name.pop_back();
    for (wchar_t& c : name)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    if (name == L"CON" || name == L"PRN" || name == L"AUX" || name == L"NUL")
        return true;
    if (name.size() != 4 || (name.compare(0, 3, L"COM") != 0 && name.compare(0, 3, L"LPT") != 0))
        return false;
    const wchar_t digit = name[3];
    // The superscripts are the ports too, as Windows documents.
    return (digit >= L'1' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
}

// Whether a path leads to a device by its name alone, so that it can be
// refused without being opened (opening a port may change its lines).  A
// "\\?\" path is taken literally by Windows: there "nul.txt" is a file.
bool NamesADevice(const std::wstring& wide)
{
    if (wide.compare(0, 4, L"\\\\?\\") == 0)
        return false;
    return IsReservedDeviceName(NameOf(wide)) || IsDevicePath(FullPathOf(wide));
}

// Where the first part of a path that is a reserved device name ends
// (the length of the path up to and with it); npos for none.  Every part
// counts: in "x\prn\y" the "prn" is no folder but the printer, so a
// folder of that name can be neither made nor written into.  The root --
// a drive ("C:"), a share ("\\server\share"), a "\\?\C:" -- is there
// already and no name of the program's making.
std::size_t ReservedPartEnd(const std::wstring& path)
{
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    std::size_t at = 0;
    if (path.size() >= 2 && path[1] == L':') {
        at = 2;
    } else if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
        at = path.find_first_of(L"\\/", 2);
        if (at == std::wstring::npos || (at = path.find_first_of(L"\\/", at + 1)) == std::wstring::npos)
            return std::wstring::npos;
    }
    while (at < path.size()) {
        if (separator(path[at])) {
            ++at;
            continue;
        }
        const std::size_t end = std::min(path.find_first_of(L"\\/", at), path.size());
        if (IsReservedDeviceName(path.substr(at, end - at)))
            return end;
        at = end;
    }
    return std::wstring::npos;
}

// Refuses an output name under which Windows would make something other
// than what the messages name (FileProblem::InvalidName):
//   - a reserved device name as any part: as the last, the bytes would go
//     into a port or vanish, and a file be reported made; as a folder, it
//     is a device, never the folder meant.  Only the bare "NUL" and "CON"
//     (any case), which nobody types by accident, and an explicit device
//     path (\\.\COM1) are written into.
//   - a last part ending in a dot or a blank: Windows drops them and
//     makes, or replaces, the file without -- "x.bin." would overwrite an
//     "x.bin" that was never named.  Refused rather than renamed, since
//     the user may not mean the file it would become.
void CheckOutputName(const std::wstring& wide, const std::string& path)
{
    if (::CompareStringOrdinal(wide.c_str(), -1, L"NUL", -1, TRUE) == CSTR_EQUAL ||
        ::CompareStringOrdinal(wide.c_str(), -1, L"CON", -1, TRUE) == CSTR_EQUAL || IsDevicePath(wide))
        return;
    if (ReservedPartEnd(wide) != std::wstring::npos)
        Fail<EFCreateError>(CreateFailure, path, FileProblem::InvalidName);
    const std::wstring name = NameOf(wide);
    if (name.empty() || name == L"." || name == L"..")
        return;   // a folder: said as such further on
    if (name.back() == L'.' || name.back() == L' ')
        Fail<EFCreateError>(CreateFailure, path, FileProblem::InvalidName);
}

// ---- temporary files --------------------------------------------------------

// The start of every temporary name for `final`, with its folder:
// "FOLDER\.NAME.tavolsk-".  NAME is cut so that the tag after it still
// makes an entry of at most MaxName UTF-16 units, never between the two
// halves of a surrogate pair.
constexpr const wchar_t* TemporaryMark = L".tavolsk-";
constexpr std::size_t TagLength = 6;
std::wstring TemporaryPrefix(const std::wstring& final)
{
    const std::size_t room = MaxName - 1 - std::wcslen(TemporaryMark) - TagLength;
    std::wstring name = NameOf(final);
    if (name.size() > room) {
        name.resize(room);
        if (name.back() >= 0xD800 && name.back() <= 0xDBFF)
            name.pop_back();
    }
    return FolderOf(final) + L"." + name + TemporaryMark;
}

// Six random letters and digits for a temporary name.
std::wstring RandomTag()
{
    static const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    // Seeded from the clock and the process: MinGW's random_device has not
    // always been random.
    static std::mt19937_64 generator{static_cast<std::uint64_t>(now.QuadPart) ^
                                     (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^
                                     ::GetTickCount64()};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::wcslen(letters)) - 1);
    std::wstring tag(TagLength, L'0');
    for (wchar_t& c : tag)
        c = letters[pick(generator)];
    return tag;
}

// A temporary file being written: its handle (held open, without
// FILE_SHARE_DELETE, until it is renamed or removed), its name and its
// handler slot.
struct OpenTemporary {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring name;
    int slot = -1;
};

// Removes a temporary file that was not moved into place.
void DropTemporary(OpenTemporary& file)
{
    const std::lock_guard<std::recursive_mutex> hold(InterruptLock);
    if (file.handle != INVALID_HANDLE_VALUE) {
        const bool marked = MarkForDeletion(file.handle);
        ::CloseHandle(file.handle);
        if (!marked)
            ::DeleteFileW(file.name.c_str());
    }
    UnlistTemporary(file.slot);
    file = OpenTemporary{};
}

// Removes the unfinished temporary file, then raises the error.
template <class Error>
[[noreturn]] void Abandon(OpenTemporary& file, const char* what, const std::string& shown, DWORD error)
{
    DropTemporary(file);
    Fail<Error>(what, shown, error);
}

// Gives `to` the access list of `from`.  `exact` (a copy of an image):
// entry for entry, protected from the folder's inheritable entries, so
// that a copy of an image moved here from a private folder is no more
// readable than the image.  Otherwise (a replaced output) as the old file
// had it: its own entries, and the folder's inherited ones where it
// inherited them, so later changes to the folder still reach it.  False
// only when the list was read and cannot be set; a list that cannot be
// read at all (a file system without one) leaves the folder's default.
bool CopyAccessList(HANDLE from, HANDLE to, bool exact)
{
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                          &descriptor) != ERROR_SUCCESS)
        return true;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool isProtected = ::GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                             (control & SE_DACL_PROTECTED);
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION |
        (exact || isProtected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    const DWORD set = ::SetSecurityInfo(to, SE_FILE_OBJECT, which, nullptr, nullptr, list, nullptr);
    ::LocalFree(descriptor);
    if (set != ERROR_SUCCESS)
        ::SetLastError(set);
    return set == ERROR_SUCCESS;
}

// Makes and writes a temporary file for `final`, flushed to disk unless
// not `flush` (a batch's, flushed with the others: FlushTogether).  It
// carries `attributes` (the kept marks of the file it replaces) from the
// start, so the rename is the last step; with `like`, its access list
// (CopyAccessList; `exact` for a copy of an image).
OpenTemporary WriteTemporary(const std::wstring& final, const std::string& shown, const massiv& data,
                             DWORD attributes, HANDLE like, bool exact, bool flush = true)
{
    const std::wstring prefix = TemporaryPrefix(final);
    OpenTemporary file;
    for (int attempt = 0; file.handle == INVALID_HANDLE_VALUE; ++attempt) {
        const std::wstring name = prefix + RandomTag();
        const std::lock_guard<std::recursive_mutex> hold(InterruptLock);
        // DELETE: it is renamed and removed through this handle.  No
        // FILE_SHARE_DELETE: while it is open nobody else can remove it,
        // which is how RemoveLeftoverTemporaries knows it is alive.
        const HANDLE made = ::CreateFileW(name.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                          (attributes & KeptAttributes) | FILE_ATTRIBUTE_ARCHIVE, nullptr);
        if (made == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            // Nothing there for a file about to be made means its folder
            // is missing: "no such file" would name the wrong thing.
            if (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND)
                Fail<EFCreateError>(CreateFailure, shown, FileProblem::FolderMissing);
            if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100)
                Fail<EFCreateError>(CreateFailure, shown, error);
            continue;
        }
        file = OpenTemporary{made, name, ListTemporary(made)};
    }
    if (like != INVALID_HANDLE_VALUE && !CopyAccessList(like, file.handle, exact))
        Abandon<EFCreateError>(file, CreateFailure, shown, ::GetLastError());
    DWORD error = 0;
    if (!WriteAll(file.handle, data, error))
        Abandon<EWriteError>(file, WriteFailure, shown, error);
    if (flush && !::FlushFileBuffers(file.handle))
        Abandon<EWriteError>(file, WriteFailure, shown, ::GetLastError());
    return file;
}

// The name as NtSetInformationFile takes it (a rename by handle): "\??\"
// and the full path; a bare name would be taken relative to the current
// folder under Wine.
std::wstring SystemPathOf(const std::wstring& path)
{
    const std::wstring full = FullPathOf(path);
    if (full.compare(0, 4, L"\\\\?\\") == 0)
        return L"\\??\\" + full.substr(4);
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\??\\UNC\\" + full.substr(2);
    return L"\\??\\" + full;
}

// Renames the open file over `to` in one step; false with the error in
// error.  `replace`: whatever is at `to` goes; else only if nothing is.
// First with POSIX semantics (Windows 10 and later, NTFS), which replace
// a file that others hold open sharing deletion -- the locked image, a
// viewer -- then the classic way, which cannot.
bool RenameOpenFile(HANDLE file, const std::wstring& to, bool replace, DWORD& error)
{
    const std::wstring name = SystemPathOf(to);
    const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + (name.size() + 1) * sizeof(wchar_t);
    std::vector<unsigned char> buffer(size);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    if (replace) {
        // FileRenameInfoEx, not named by every SDK.
        constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
        // Its flags share the first field's place: FILE_RENAME_FLAG_REPLACE_IF_EXISTS
        // | FILE_RENAME_FLAG_POSIX_SEMANTICS.
        const DWORD flags = 0x1 | 0x2;
        std::memcpy(buffer.data(), &flags, sizeof flags);
        if (::SetFileInformationByHandle(file, RenameInfoEx, info, static_cast<DWORD>(size)))
            return true;
        std::memset(buffer.data(), 0, sizeof flags);
    }
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    if (::SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(size)))
        return true;
    error = ::GetLastError();
    return false;
}

// The images this program holds locked (LockedImage), by their open files.
// Where the system cannot replace a file that is open -- Wine, FAT,
// Windows before 10 -- the image's own handle is closed just before the
// new image is renamed over it.  Files are changed from one thread at a
// time, as the interrupt handler's list already requires.
std::vector<InputFile*> lockedImages;

// Puts the written temporary file at `final` in one rename; `replace`:
// whatever is there goes, else only if nothing is there (false then, the
// temporary file removed).  Nothing is removed once the rename has begun:
// the handler waits for it, and finds the file unlisted.
// `releaseFinal`, when the rename is refused as it is where an open file
// cannot be replaced: closes this program's own handles on `final` and
// says whether there were any, for one more try.
bool MoveTemporary(OpenTemporary& file, const std::wstring& final, const std::string& shown, bool replace,
                   const std::function<bool()>& releaseFinal = {})
{
    {
        const std::lock_guard<std::recursive_mutex> hold(InterruptLock);
        DWORD error = 0;
        bool moved = RenameOpenFile(file.handle, final, replace, error);
        if (!moved && error == ERROR_ACCESS_DENIED && releaseFinal && releaseFinal())
            moved = RenameOpenFile(file.handle, final, replace, error);
        if (!moved) {
            DropTemporary(file);
            if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
                return false;
            Fail<EWriteError>(WriteFailure, shown, error);
        }
        UnlistTemporary(file.slot);
    }
    // Closed only now: until the rename the handle told others the file
    // was alive.  Its data is on disk already (FlushFileBuffers).
    ::CloseHandle(file.handle);
    file = OpenTemporary{};
    return true;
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

std::optional<FileStamp> StampOf(const std::string& path)
{
    std::wstring wide;
    if (path.empty() || !Widen(path, wide) || NamesADevice(wide))
        return std::nullopt;
    Handle file{::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.Valid() || !::GetFileInformationByHandle(file.handle, &info))
        return std::nullopt;
    return FileStamp{IdentityOfInformation(info), SizeOf(info), ModifiedOf(info)};
}

bool IsSymbolicLink(const std::string& path)
{
    std::wstring wide;
    if (path.empty() || !Widen(path, wide) || NamesADevice(wide))
        return false;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());   // of the name itself: links are not followed
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           IsNameSurrogate(wide);
}

// Looked at without opening anything that could block or change: a
// device by its name is never opened, a name that cannot be described is
// not opened either.  The traps:
//   - A symbolic link or a junction is a reparse point: GetFileAttributesW
//     describes the link itself, so a dangling one is found by following
//     it, which fails.
//   - Wine shows the Unix files of a Z: drive.  A FIFO there (or a
//     socket) makes GetFileAttributesW fail (ERROR_INVALID_PARAMETER)
//     while the folder still lists it; its handle is FILE_TYPE_PIPE.  A
//     dangling Unix link it hides from the listing, yet looked for by its
//     exact name FindFirstFileExW answers "no more files" where a missing
//     name gets "file not found": that answer is all Windows' calls can
//     see of it.  For a name that is not there Windows, like Wine, says
//     "file not found".
NameKind KindOf(const std::string& path)
{
    std::wstring wide;
    if (path.empty() || !Widen(path, wide))
        return NameKind::Missing;
    if (NamesADevice(wide))
        return NameKind::Other;
    DWORD attributes = ::GetFileAttributesW(wide.c_str());   // of the name itself: links are not followed
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (wide.find_first_of(L"*?") != std::wstring::npos)
            return NameKind::Missing;   // a pattern, not a name: no file has one
        WIN32_FIND_DATAW entry;
        const HANDLE search =
            ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) {
            const bool hidden = ::GetLastError() == ERROR_NO_MORE_FILES && error == ERROR_FILE_NOT_FOUND;
            return hidden ? NameKind::DanglingLink : NameKind::Missing;
        }
        ::FindClose(search);
        // Listed, yet not to be looked at (ListedButNotDescribed): no
        // regular file, and not opened.
        return NameKind::Other;
    }
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsNameSurrogate(wide);
    // Where it leads, links followed.  Asking for the attributes alone
    // reads nothing and takes no share of the file from anyone.
    Handle file{::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        if (link && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                     error == ERROR_CANT_RESOLVE_FILENAME))
            return NameKind::DanglingLink;
        // There, but not to be opened now (no right to, say): reading it
        // will say why.
        return attributes & FILE_ATTRIBUTE_DIRECTORY ? NameKind::Other : NameKind::RegularFile;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileType(file.handle) != FILE_TYPE_DISK)
        return NameKind::Other;
    if (::GetFileInformationByHandle(file.handle, &info))
        attributes = info.dwFileAttributes;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? NameKind::Other : NameKind::RegularFile;
}

std::string AbsolutePath(const std::string& path)
{
    std::wstring wide;
    if (path.empty() || !Widen(path, wide))
        return path;
    return NarrowOf(FullPathOf(wide));
}

InputFile::InputFile(std::string path, std::intptr_t handle) : path(std::move(path)), handle(handle) {}

InputFile::InputFile(const std::string& path) : path(path), handle(-1)
{
    if (path.empty())
        throw EFOpenError(std::string(OpenFailure) + NoFileName);
    const std::wstring wide = WideOrFail<EFOpenError>(OpenFailure, path);
    if (NamesADevice(wide))
        Fail<EFOpenError>(OpenFailure, path, FileProblem::NotReadable);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        Fail<EFOpenError>(OpenFailure, path, FileProblem::IsFolder);
    // Others may go on reading and writing it; a program that holds it
    // without sharing makes this fail with a sharing violation.
    // Held here until it is checked: a constructor that throws runs no
    // destructor, and the handle would stay open.
    Handle file{::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file.Valid())
        Fail<EFOpenError>(OpenFailure, path, ::GetLastError());
    // CON, a pipe or a serial port would block or never end.
    if (::GetFileType(file.handle) != FILE_TYPE_DISK)
        Fail<EFOpenError>(OpenFailure, path, FileProblem::NotReadable);
    handle = reinterpret_cast<std::intptr_t>(file.handle);
    file.handle = INVALID_HANDLE_VALUE;
}

InputFile InputFile::OpenRegular(const std::string& path)
{
    if (path.empty())
        throw EFOpenError(std::string(OpenFailure) + NoFileName);
    const std::wstring wide = WideOrFail<EFOpenError>(OpenFailure, path);
    // A device by its name is never opened (opening a port may change its
    // lines), a folder cannot be.
    if (NamesADevice(wide))
        Fail<EFOpenError>(OpenFailure, path, FileProblem::NotReadable);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        Fail<EFOpenError>(OpenFailure, path, FileProblem::NotReadable);
    // Shared for deletion too: another program may replace the image
    // meanwhile, as on POSIX; its stamp then tells.
    Handle file{::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file.Valid())
        Fail<EFOpenError>(OpenFailure, path, ::GetLastError());
    // What was opened decides, not what the name was a moment before.
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileType(file.handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        Fail<EFOpenError>(OpenFailure, path, FileProblem::NotReadable);
    InputFile opened(path, reinterpret_cast<std::intptr_t>(file.handle));
    file.handle = INVALID_HANDLE_VALUE;
    return opened;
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

// Up to count bytes of the open file from offset; fewer only where it
// ends.  Shared by the files the program reads and the leftovers it sweeps.
static massiv ReadHandleAt(HANDLE file, const std::string& path, std::uint64_t offset, std::size_t count)
{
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

massiv InputFile::ReadAt(std::uint64_t offset, std::size_t count)
{
    return ReadHandleAt(reinterpret_cast<HANDLE>(handle), path, offset, count);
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

FileStamp InputFile::Stamp() const { return StampOfHandle(reinterpret_cast<HANDLE>(handle)); }

namespace {

// A whole file's write up to its rename (WriteWholeFile, StartWholeFile):
// a disk file (or none yet) gets a temporary file, written, flushed only
// if `flush`, for `target` (the full path, links followed).  Anything
// else is written into now, and no temporary file is returned.
OpenTemporary StartWrite(const std::string& path, const massiv& data, bool flush, std::wstring& target)
{
    if (path.empty())
        throw EFCreateError(std::string(CreateFailure) + NoFileName);
    const std::wstring wide = WideOrFail<EFCreateError>(CreateFailure, path);
    CheckOutputName(wide, path);
    const std::wstring full = FullPathOf(wide);
    if (IsDevicePath(full)) {
        WriteStraightInto(full, path, data);
        return {};
    }

    // Said plainly here: the system's own answer to a name too long for
    // its folder is often just "not found".
    if (NameOf(full).size() > MaxName)
        Fail<EFCreateError>(CreateFailure, path, FileProblem::NameTooLong);

    const DWORD found = ::GetFileAttributesW(full.c_str());
    const bool exists = found != INVALID_FILE_ATTRIBUTES;
    // A FIFO under Wine: writing into it would "succeed" with nobody at
    // the other end, the data lost, and renaming over it is refused.
    if (!exists && ::GetLastError() != ERROR_FILE_NOT_FOUND && ListedButNotDescribed(full))
        Fail<EFCreateError>(CreateFailure, path, FileProblem::NotARegularFile);
    // Replace the file a link names, not the link.
    target = exists ? FollowLinks(full, found) : full;
    const DWORD attributes = exists ? ::GetFileAttributesW(target.c_str()) : INVALID_FILE_ATTRIBUTES;
    Handle old;   // the file replaced, for its access list; closed before the rename
    if (exists && attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            Fail<EFCreateError>(CreateFailure, path, FileProblem::IsFolder);
        if (attributes & FILE_ATTRIBUTE_READONLY)
            Fail<EFCreateError>(CreateFailure, path, FileProblem::ReadOnlyFile);
        // Ask first whether the file may be replaced at all: a program
        // holding it open without sharing, or a file that is not a disk
        // file, is found here, before any temporary file is made.
        old.handle = ::CreateFileW(target.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (!old.Valid())
            Fail<EFCreateError>(CreateFailure, path, ::GetLastError());
        if (::GetFileType(old.handle) != FILE_TYPE_DISK) {
            old.Close();
            WriteStraightInto(target, path, data);
            return {};
        }
    }

    // The old file's marks and access list are on the new one before the
    // rename, so the rename is the one step that changes the name: at
    // every moment it holds the old file or the new one, whole.
    const DWORD kept = exists && attributes != INVALID_FILE_ATTRIBUTES ? attributes & KeptAttributes : 0;
    OpenTemporary file = WriteTemporary(target, path, data, kept, old.handle, false, flush);
    old.Close();
    return file;
}

// StartWrite for BatchName::ReplaceName: a temporary file for the name
// itself (`target`, the full path), to be renamed over whatever regular
// file or symbolic link is there; anything else is refused unopened.
OpenTemporary StartReplacingName(const std::string& path, const massiv& data, bool flush, std::wstring& target)
{
    if (path.empty())
        throw EFCreateError(std::string(CreateFailure) + NoFileName);
    const std::wstring wide = WideOrFail<EFCreateError>(CreateFailure, path);
    CheckOutputName(wide, path);
    target = FullPathOf(wide);
    if (NamesADevice(wide) || IsDevicePath(target))
        Fail<EFCreateError>(CreateFailure, path, FileProblem::NotARegularFile);
    if (NameOf(target).size() > MaxName)
        Fail<EFCreateError>(CreateFailure, path, FileProblem::NameTooLong);

    const DWORD attributes = ::GetFileAttributesW(target.c_str());   // of the name itself, links not followed
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // Nothing there (a missing folder is said so when the file is made).
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            if (ListedButNotDescribed(target))   // a FIFO under Wine
                Fail<EFCreateError>(CreateFailure, path, FileProblem::NotARegularFile);
            Fail<EFCreateError>(CreateFailure, path, error);
        }
        return WriteTemporary(target, path, data, 0, INVALID_HANDLE_VALUE, false, flush);
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsNameSurrogate(target)) {
        // A file cannot be renamed over a folder's name, a link's neither.
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            Fail<EFCreateError>(CreateFailure, path, FileProblem::NotARegularFile);
        // A new file of its own: nothing of where the link points is taken.
        return WriteTemporary(target, path, data, 0, INVALID_HANDLE_VALUE, false, flush);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        Fail<EFCreateError>(CreateFailure, path, FileProblem::NotARegularFile);
    if (attributes & FILE_ATTRIBUTE_READONLY)
        Fail<EFCreateError>(CreateFailure, path, FileProblem::ReadOnlyFile);
    // A regular file, replaced as WriteWholeFile replaces it.
    Handle old{::CreateFileW(target.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!old.Valid())
        Fail<EFCreateError>(CreateFailure, path, ::GetLastError());
    if (::GetFileType(old.handle) != FILE_TYPE_DISK)
        Fail<EFCreateError>(CreateFailure, path, FileProblem::NotARegularFile);
    OpenTemporary file = WriteTemporary(target, path, data, attributes & KeptAttributes, old.handle, false, flush);
    old.Close();
    return file;
}

} // namespace

void WriteWholeFile(const std::string& path, const massiv& data)
{
    std::wstring target;
    OpenTemporary file = StartWrite(path, data, true, target);
    if (file.handle != INVALID_HANDLE_VALUE)
        MoveTemporary(file, target, path, true);
}

void WriteStandardOutput(const massiv& data)
{
    DWORD error = 0;
    if (!WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), data, error))
        Fail<EWriteError>(WriteFailure, "-", error);
}

std::vector<std::string> NamesInFolder(const std::string& folder)
{
    std::vector<std::string> names;
    std::wstring wide;
    if (!Widen(folder.empty() ? std::string(".") : folder, wide))
        return names;
    if (wide.back() != L'\\' && wide.back() != L'/')
        wide += L'\\';
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileW((wide + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(NarrowOf(name));
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    return names;
}

void MakeFolder(const std::string& path)
{
    if (path.empty())
        throw EFCreateError(std::string(FolderFailure) + NoFolderName);
    const char* const what = FolderFailure;
    const std::wstring wide = WideOrFail<EFCreateError>(what, path);
    // A device's name anywhere in it is refused before any part is made:
    // found only when its turn came, the parts before it would be left.
    // The part is named, so that the user sees which.
    if (const std::size_t reserved = ReservedPartEnd(wide); reserved != std::wstring::npos && !IsDevicePath(wide))
        Fail<EFCreateError>(what, NarrowOf(wide.substr(0, reserved)), FileProblem::InvalidName);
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

// ---- changing an image in place -----------------------------------------------

namespace {

// How long a second run waits for the image's lock: long enough for a
// run on a small image to finish, short enough to say so to a user.
constexpr int LockTries = 20;
constexpr auto LockPause = std::chrono::milliseconds(100);

// The image's lock: one byte far past any data, so that it blocks no
// reader and no writer -- only another run's LockFileEx.
constexpr DWORD LockOffsetLow = 0xFFFFFFF0u;
constexpr DWORD LockOffsetHigh = 0x7FFFFFFFu;

bool LockByte(HANDLE file)
{
    OVERLAPPED at{};
    at.Offset = LockOffsetLow;
    at.OffsetHigh = LockOffsetHigh;
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

} // namespace

InputFile LockedImage::OpenLocked(const std::string& path)
{
    const std::wstring wide = WideOrFail<EFOpenError>(OpenFailure, path);
    if (NamesADevice(wide))
        Fail<EFOpenError>(OpenFailure, path, FileProblem::NotARegularFile);
    for (int attempt = 0;; ++attempt) {
        // Shared for deletion too: the new image must be renamed over this
        // file while it is open, and so may another run's.
        const HANDLE opened = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            // A folder cannot be opened as a file: Windows says "access denied".
            const DWORD attributes = ::GetFileAttributesW(wide.c_str());
            if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY))
                Fail<EFOpenError>(OpenFailure, path, FileProblem::IsFolder);
            Fail<EFOpenError>(OpenFailure, path, error);
        }
        InputFile file(path, reinterpret_cast<std::intptr_t>(opened));
        BY_HANDLE_FILE_INFORMATION info;
        if (::GetFileType(opened) != FILE_TYPE_DISK || !::GetFileInformationByHandle(opened, &info) ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            Fail<EFOpenError>(OpenFailure, path, FileProblem::NotARegularFile);
        if (!LockByte(opened)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
                Fail<EFOpenError>(OpenFailure, path, error);
            if (attempt == LockTries)
                Fail<EFOpenError>(OpenFailure, path, FileProblem::Locked);
            std::this_thread::sleep_for(LockPause);
            continue;
        }
        if (IdentityOf(path) == std::optional<FileIdentity>(file.Identity()))
            return file;
        // Replaced while this run waited: the lock is on the old file.
    }
}

namespace {

// The name a locked image is replaced under: the path, or the file a link
// names.
std::string ImageTarget(const std::string& path)
{
    const std::wstring wide = WideOrFail<EFOpenError>(OpenFailure, path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    return NarrowOf(FollowLinks(FullPathOf(wide), attributes));
}

} // namespace

LockedImage::LockedImage(const std::string& path) : path(path), target(ImageTarget(path)), file(OpenLocked(path))
{
    const HANDLE opened = reinterpret_cast<HANDLE>(file.handle);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(opened, &info))
        Fail<EFOpenError>(OpenFailure, path, ::GetLastError());
    // The read-only mark is the user's decision, never overridden.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        Fail<EFOpenError>(OpenFailure, path, FileProblem::ReadOnlyFile);
    // Whether it may be replaced at all, asked before anything is written:
    // a program holding it without sharing writes or deletion makes this
    // a sharing violation (FileProblem::Busy).
    Handle probe{::CreateFileW(WideOrFail<EFOpenError>(OpenFailure, target).c_str(), GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!probe.Valid())
        Fail<EFOpenError>(OpenFailure, path, ::GetLastError());
    identity = IdentityOfInformation(info);
    size = SizeOf(info);
    modified = ModifiedOf(info);
    lockedImages.push_back(&file);
}

LockedImage::~LockedImage()   // closing the file releases the lock
{
    lockedImages.erase(std::remove(lockedImages.begin(), lockedImages.end(), &file), lockedImages.end());
}

massiv LockedImage::ReadAll(std::size_t limit) { return file.ReadAll(limit); }

void LockedImage::CheckUnchanged() const
{
    // The name must still lead to the file read, and that file must not
    // have been written meanwhile (by a program that takes no lock).
    BY_HANDLE_FILE_INFORMATION info;
    const bool same = ::GetFileInformationByHandle(reinterpret_cast<HANDLE>(file.handle), &info) &&
                      IdentityOf(target) == std::optional<FileIdentity>(file.Identity()) &&
                      ((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) == size &&
                      ModifiedOf(info) == modified;
    if (!same)
        Fail<EWriteError>(WriteFailure, path, FileProblem::ChangedMeanwhile);
}

// ---- the calls ReplaceImage is built from (FilesSystem.h) ----------------------

namespace filesystem_calls {

EntryKind KindOfEntry(const std::string& path)
{
    const std::wstring wide = WideOrFail<EFCreateError>(CreateFailure, path);
    if (NamesADevice(wide))
        return EntryKind::Other;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return EntryKind::Missing;
        Fail<EFCreateError>(CreateFailure, path, error);
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return EntryKind::Other;
    Handle file{::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (file.Valid() && ::GetFileType(file.handle) != FILE_TYPE_DISK)
        return EntryKind::Other;
    return EntryKind::RegularFile;
}

Temporary::Temporary(const std::string& final, const massiv& data, const InputFile* like, const std::string& shown)
    : final(final), shown(shown), handle(-1)
{
    const std::wstring wide = WideOrFail<EFCreateError>(CreateFailure, final);
    DWORD attributes = 0;
    HANDLE likeHandle = INVALID_HANDLE_VALUE;
    if (like) {
        likeHandle = reinterpret_cast<HANDLE>(like->handle);
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(likeHandle, &info))
            Fail<EFCreateError>(CreateFailure, shown, ::GetLastError());
        attributes = info.dwFileAttributes & KeptAttributes;
    }
    OpenTemporary file = WriteTemporary(wide, shown, data, attributes, likeHandle, true);
    name = NarrowOf(file.name);
    slot = file.slot;
    handle = reinterpret_cast<std::intptr_t>(file.handle);
}

Temporary::Temporary(const std::string& final, const std::string& shown, std::string name, int slot,
                     std::intptr_t handle, bool flushed)
    : final(final), shown(shown), name(std::move(name)), slot(slot), handle(handle), flushed(flushed)
{
}

Temporary::~Temporary()
{
    if (!moved) {
        OpenTemporary file{reinterpret_cast<HANDLE>(handle), std::wstring(), slot};
        Widen(name, file.name);
        DropTemporary(file);
    }
}

void Temporary::MoveOver(bool)   // a rename is on disk once it returns: no folder to flush
{
    OpenTemporary file{reinterpret_cast<HANDLE>(handle), std::wstring(), slot};
    Widen(name, file.name);
    moved = true;
    // Never a name over a file whose data may not be on disk yet.
    if (!flushed && !::FlushFileBuffers(file.handle))
        Abandon<EWriteError>(file, WriteFailure, shown, ::GetLastError());
    const std::wstring wide = WideOrFail<EWriteError>(WriteFailure, final);
    // Where an open file cannot be replaced, the locked image's own handle
    // is what stands in the way: it is closed, and so its lock released,
    // at the last moment.  A run that takes the lock meanwhile finds the
    // image changed when it checks it (LockedImage::CheckUnchanged).
    const auto releaseFinal = [&wide] {
        const std::optional<FileIdentity> replaced = IdentityOf(NarrowOf(wide));
        bool released = false;
        for (InputFile* image : lockedImages) {
            const HANDLE opened = reinterpret_cast<HANDLE>(image->handle);
            if (opened != INVALID_HANDLE_VALUE && replaced && image->Identity() == *replaced) {
                ::CloseHandle(opened);
                image->handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
                released = true;
            }
        }
        return released;
    };
    MoveTemporary(file, wide, shown, true, releaseFinal);
}

bool Temporary::MoveIfAbsent()
{
    OpenTemporary file{reinterpret_cast<HANDLE>(handle), std::wstring(), slot};
    Widen(name, file.name);
    moved = true;
    if (!flushed && !::FlushFileBuffers(file.handle))
        Abandon<EWriteError>(file, WriteFailure, shown, ::GetLastError());
    return MoveTemporary(file, WideOrFail<EWriteError>(WriteFailure, final), shown, false);
}

std::unique_ptr<Temporary> StartWholeFile(const std::string& path, const massiv& data, BatchName mode)
{
    std::wstring target;
    OpenTemporary file = mode == BatchName::ReplaceName ? StartReplacingName(path, data, false, target)
                                                        : StartWrite(path, data, false, target);
    if (file.handle == INVALID_HANDLE_VALUE)
        return nullptr;
    try {
        return std::make_unique<Temporary>(NarrowOf(target), path, NarrowOf(file.name), file.slot,
                                           reinterpret_cast<std::intptr_t>(file.handle), false);
    } catch (...) {
        DropTemporary(file);
        throw;
    }
}

// Windows has no flush of a whole volume short of administrator rights:
// each file's own, which is what a single write costs anyway.
void FlushTogether(const std::vector<Temporary*>& files, std::vector<std::string>& failures)
{
    failures.assign(files.size(), std::string());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (::FlushFileBuffers(reinterpret_cast<HANDLE>(files[i]->handle))) {
            files[i]->flushed = true;
            continue;
        }
        const DWORD error = ::GetLastError();
        failures[i] = FileErrorMessage(WriteFailure, DisplayName(files[i]->shown), ProblemOf(error),
                                       static_cast<long>(error));
    }
}

// A rename through a handle is on disk when it returns.
void FlushFoldersOf(const std::vector<std::string>&) {}

std::vector<LeftoverName> ListLeftovers(const std::vector<std::string>& finals)
{
    // Each folder once, with the names' own starts ("." + the name cut
    // short + ".tavolsk-") that are wanted there.
    std::vector<std::wstring> folders;
    std::vector<std::vector<std::pair<std::wstring, std::size_t>>> starts;
    for (std::size_t i = 0; i < finals.size(); ++i) {
        std::wstring wide;
        if (!Widen(finals[i], wide) || wide.empty())
            continue;
        const std::wstring folder = FolderOf(wide);
        const std::size_t at = std::find(folders.begin(), folders.end(), folder) - folders.begin();
        if (at == folders.size()) {
            folders.push_back(folder);
            starts.emplace_back();
        }
        starts[at].emplace_back(TemporaryPrefix(wide).substr(folder.size()), i);
    }
    const std::size_t mark = std::wcslen(TemporaryMark);
    const auto same = [](const std::wstring& a, const std::wstring& b) {   // as Windows compares names
        return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                      TRUE) == CSTR_EQUAL;
    };
    std::vector<LeftoverName> found;
    for (std::size_t f = 0; f < folders.size(); ++f) {
        WIN32_FIND_DATAW entry;
        const HANDLE search = ::FindFirstFileW((folders[f] + L"*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        do {
            const std::wstring name = entry.cFileName;
            if (name.size() < 1 + mark + TagLength ||
                !same(name.substr(name.size() - TagLength - mark, mark), TemporaryMark))
                continue;
            const std::wstring head = name.substr(0, name.size() - TagLength);
            for (const auto& [start, final] : starts[f]) {
                if (same(head, start)) {
                    found.push_back(LeftoverName{NarrowOf(folders[f] + name), final});
                    break;
                }
            }
        } while (::FindNextFileW(search, &entry));
        ::FindClose(search);
    }
    return found;
}

DeadTemporary::DeadTemporary(std::string path, std::intptr_t handle, std::uint64_t size, std::int64_t modified)
    : path(std::move(path)), handle(handle), size(size), modified(modified)
{
}

DeadTemporary::~DeadTemporary()
{
    const HANDLE file = reinterpret_cast<HANDLE>(handle);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
}

std::unique_ptr<DeadTemporary> DeadTemporary::Open(const std::string& path, bool reading)
{
    std::wstring wide;
    if (!Widen(path, wide))
        return nullptr;
    // A live writer holds its file without sharing deletion, so this open
    // fails while it lives; a killed one's handle went with it.  The file
    // opened is the file removed or renamed: no name is looked up twice.
    Handle file{::CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES | (reading ? GENERIC_READ : 0),
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.Valid() || ::GetFileType(file.handle) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file.handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return nullptr;
    std::unique_ptr<DeadTemporary> dead(
        new DeadTemporary(path, reinterpret_cast<std::intptr_t>(file.handle), SizeOf(info), ModifiedOf(info)));
    file.handle = INVALID_HANDLE_VALUE;
    return dead;
}

massiv DeadTemporary::ReadAt(std::uint64_t offset, std::size_t count)
{
    return ReadHandleAt(reinterpret_cast<HANDLE>(handle), path, offset, count);
}

bool DeadTemporary::Remove()
{
    const HANDLE file = reinterpret_cast<HANDLE>(handle);
    if (file == INVALID_HANDLE_VALUE || !MarkForDeletion(file))
        return false;
    handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    return ::CloseHandle(file);   // it goes with its last handle
}

bool DeadTemporary::MoveTo(const std::string& final, bool replace)
{
    const HANDLE file = reinterpret_cast<HANDLE>(handle);
    std::wstring wide;
    DWORD error = 0;
    return file != INVALID_HANDLE_VALUE && Widen(final, wide) && RenameOpenFile(file, wide, replace, error);
}

std::string SetAside(const std::string& path)
{
    const std::wstring wide = WideOrFail<EWriteError>(WriteFailure, path);
    const std::wstring prefix = TemporaryPrefix(wide);
    for (int attempt = 0;; ++attempt) {
        const std::wstring aside = prefix + RandomTag();
        if (::MoveFileExW(wide.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
            return NarrowOf(aside);
        const DWORD error = ::GetLastError();
        if ((error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) || attempt == 100)
            Fail<EWriteError>(WriteFailure, path, error);
    }
}

bool Restore(const std::string& from, const std::string& to)
{
    std::wstring wideFrom, wideTo;
    return Widen(from, wideFrom) && Widen(to, wideTo) &&
           ::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void Remove(const std::string& path)
{
    std::wstring wide;
    if (Widen(path, wide))
        ::DeleteFileW(wide.c_str());
}

// The interrupt handler takes the same lock, so it waits until this ends.
InterruptsHeld::InterruptsHeld()
{
    (void)saved;
    InterruptLock.lock();
}

InterruptsHeld::~InterruptsHeld() { InterruptLock.unlock(); }

} // namespace filesystem_calls

WriteCall SetWriteCallForTesting(WriteCall call)
{
    const WriteCall before = TestWrite;
    TestWrite = call;
    return before;
}
