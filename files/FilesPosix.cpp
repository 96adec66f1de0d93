// FilesPosix.cpp -- the file layer's system calls on POSIX.
//
// POSIX calls rather than a library's streams so that every error keeps
// its errno: the user is told, in Russian, why a file could not be read or
// written, not just that it could not.
//
// The system's traps this file is built around:
//   - Opening a FIFO for reading blocks until a writer comes, and opening a
//     device may do things (a tape rewinds, a modem hangs up).  Inputs are
//     looked at with stat() first, opened with O_NONBLOCK, and anything but
//     a regular file or a FIFO is refused.
//   - A regular output is replaced by rename(), so the temporary file must
//     be in the same folder.  Its name is "." + the target's name, cut so
//     that the whole stays within NAME_MAX, + ".tavolsk-" + six letters: a
//     legal name of 255 bytes still works, and a later run can tell the
//     leftovers of its image.  It is made with O_EXCL and mode 0666, so the
//     kernel applies the umask -- the process-wide umask is never touched
//     (another thread may be creating files meanwhile) -- or 0600 when it
//     is to take an image's permissions, so it is never readable by more
//     people than the image, not even for a moment.
//   - A temporary file is held open, with an flock() lock, from its making
//     to its rename: a file of that naming that nobody has locked is a
//     killed run's leftover.
//   - An image's lock is an flock() on the image itself.  Its replacement
//     is a new file, so a run that waited for the lock checks that the
//     name still leads to the file it locked, and otherwise starts again
//     on the new one.
//   - Anything else (/dev/null, a FIFO, a terminal, /dev/stdout) must be
//     written into: replacing it would turn a device into a plain file.
//   - /dev/stdout and /proc/self/fd/N are links the kernel resolves
//     itself; read as text they may name nothing ("pipe:[1234]").  A link
//     to the program's own standard output or error is therefore written
//     through descriptor 1 or 2, which also keeps a shell's ">>" appending.
//   - The interrupt handler may only use async-signal-safe calls: the
//     names of the temporary files under way live in a few fixed buffers,
//     set and cleared with the signals blocked, so files are written from
//     one thread at a time (the window's thread, or the command line's only
//     one).

#include "Files.h"

#include "Errors.h"
#include "FilesSystem.h"
#include "FilesTesting.h"
#include "Messages.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

using filesystem_calls::CreateFailure;
using filesystem_calls::FolderFailure;
using filesystem_calls::NoFileName;
using filesystem_calls::NoFolderName;
using filesystem_calls::OpenFailure;
using filesystem_calls::ReadFailure;
using filesystem_calls::WriteFailure;

WriteCall Write = ::write;   // write(2), unless a test has put a failing one here (FilesTesting.h)


// Links followed in a row before the chain counts as a loop (Linux's own
// limit for a path).
constexpr int MaxLinkHops = 40;

// A FIFO or pipe, whose size is unknown, is read this many bytes at a time.
constexpr std::size_t ReadChunk = 1 << 16;

FileProblem ProblemOf(int error)
{
    switch (error) {
    case ENOENT: return FileProblem::NotFound;
    case EACCES:
    case EPERM: return FileProblem::AccessDenied;
    case EISDIR: return FileProblem::IsFolder;
    case ENOTDIR: return FileProblem::NotAFolder;
    case ENOSPC: return FileProblem::DiskFull;
    case EDQUOT: return FileProblem::QuotaExceeded;
    case EROFS: return FileProblem::ReadOnlyDisk;
    case ENAMETOOLONG: return FileProblem::NameTooLong;
    case EIO: return FileProblem::InputOutput;
    case EFBIG:
    case EOVERFLOW: return FileProblem::TooLarge;
    case ENOMEM: return FileProblem::OutOfMemory;
    case EMFILE:
    case ENFILE: return FileProblem::TooManyOpen;
    case EBUSY:
    case ETXTBSY: return FileProblem::Busy;
    case EXDEV: return FileProblem::OtherDisk;
    case ELOOP: return FileProblem::LinkLoop;
    case ENXIO:
    case EPIPE: return FileProblem::NoReader;
    case ENODEV:
    case EOPNOTSUPP: return FileProblem::NotReadable;
    default: return FileProblem::Unknown;
    }
}

std::string ErrorText(const char* what, const std::string& path, int error)
{
    return FileErrorMessage(what, DisplayName(path), ProblemOf(error), error);
}

template <class Error>
[[noreturn]] void Fail(const char* what, const std::string& path, int error)
{
    throw Error(ErrorText(what, path, error));
}

template <class Error>
[[noreturn]] void Fail(const char* what, const std::string& path, FileProblem problem)
{
    throw Error(FileErrorMessage(what, DisplayName(path), problem));
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

FileIdentity IdentityOfStat(const struct stat& info)
{
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::int64_t ModifiedOf(const struct stat& info)
{
    return std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

FileStamp StampOfStat(const struct stat& info)
{
    return FileStamp{IdentityOfStat(info), static_cast<std::uint64_t>(info.st_size), ModifiedOf(info)};
}

// What an open descriptor is connected to; nullopt when it is closed.
std::optional<FileIdentity> DescriptorIdentity(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return IdentityOfStat(info);
}

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes all of data to fd; false with errno set if it cannot.
bool WriteAll(int fd, const massiv& data)
{
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t put = Write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return false;
        if (put == 0) {   // no progress and no error: never loop on it
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// ---- the temporary files the interrupt handler removes ---------------------

// The signals that end the program and are cleaned up after.
const int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The temporary files under way, for the handler: a NUL-ended name per
// slot, null where the slot is free.  An image's replacement has three at
// once, a batch of files (FileBatch) hundreds, so the list grows.  It is
// changed only with the signals blocked, and the handler only reads it,
// so the handler never sees a list or a name half-made.
char** temporaryNames = nullptr;
int temporarySlots = 0;

// Blocks the interrupt signals for its lifetime, so that a temporary file
// is never made, listed or renamed without the handler knowing.
class SignalsBlocked {
public:
    SignalsBlocked()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int s : InterruptSignals)
            sigaddset(&held, s);
        pthread_sigmask(SIG_BLOCK, &held, &before);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }

private:
    sigset_t before;   // the mask to go back to
};

extern "C" void RemoveTemporaryAndDie(int signal)
{
    for (int slot = 0; slot < temporarySlots; ++slot)
        if (temporaryNames[slot])
            ::unlink(temporaryNames[slot]);
    // SA_RESETHAND has put the default action back; the signal stays
    // blocked until this handler returns, then ends the program.
    ::raise(signal);
}

// Lists name for the handler; its slot, or -1 when there is no memory
// for it (then the file is simply not cleaned up after an interrupt).
// Call with the signals blocked.
int ListTemporary(const std::string& name)
{
    char* const copy = new (std::nothrow) char[name.size() + 1];
    if (!copy)
        return -1;
    std::memcpy(copy, name.c_str(), name.size() + 1);
    for (int slot = 0; slot < temporarySlots; ++slot) {
        if (!temporaryNames[slot]) {
            temporaryNames[slot] = copy;
            return slot;
        }
    }
    const int grown = temporarySlots ? temporarySlots * 2 : 8;
    char** const list = new (std::nothrow) char*[grown]();
    if (!list) {
        delete[] copy;
        return -1;
    }
    std::copy(temporaryNames, temporaryNames + temporarySlots, list);   // none yet: temporaryNames is null
    const int slot = temporarySlots;
    list[slot] = copy;
    delete[] temporaryNames;
    temporaryNames = list;
    temporarySlots = grown;
    return slot;
}

// Call with the signals blocked.
void UnlistTemporary(int slot)
{
    if (slot >= 0) {
        delete[] temporaryNames[slot];
        temporaryNames[slot] = nullptr;
    }
}

// Six random letters and digits for a temporary name.
std::string RandomTag()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof letters) - 2);
    std::string tag(6, '0');
    for (char& c : tag)
        c = letters[pick(generator)];
    return tag;
}

// The last part of a path.
std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The start of every temporary name for `final`, with its folder:
// "FOLDER/.NAME.tavolsk-".  NAME is cut so that the six letters after it
// still make a legal name of at most NAME_MAX bytes.
constexpr const char* TemporaryMark = ".tavolsk-";
constexpr std::size_t TagLength = 6;
std::string TemporaryPrefix(const std::string& final)
{
    const std::size_t room = NAME_MAX - 1 - std::strlen(TemporaryMark) - TagLength;
    return FolderOf(final) + "/." + BaseName(final).substr(0, room) + TemporaryMark;
}

// A temporary file being written: its descriptor (held open, and locked,
// until it is renamed or removed), its name and its handler slot.
struct OpenTemporary {
    int fd = -1;
    std::string name;
    int slot = -1;
};

void DropTemporary(OpenTemporary& file)
{
    SignalsBlocked held;
    if (!file.name.empty())
        ::unlink(file.name.c_str());
    UnlistTemporary(file.slot);
    if (file.fd >= 0)
        ::close(file.fd);
    file = OpenTemporary{};
}

// Removes the unfinished temporary file, then raises the error.
template <class Error>
[[noreturn]] void Abandon(OpenTemporary& file, const char* what, const std::string& shown, int error)
{
    DropTemporary(file);
    Fail<Error>(what, shown, error);
}

// Gives the new file `fd` the permissions of `like`: its mode without
// setuid and setgid (a replaced program must not gain privileges), and as
// root its owner and group.  `private_` (a copy of an image): group
// permissions only where the group is the image's, so that nobody outside
// the image's readers can read the copy.
bool TakePermissions(int fd, const struct stat& like, bool private_)
{
    struct stat made;
    if (::fstat(fd, &made) != 0)
        return false;
    mode_t mode = like.st_mode & 01777;
    const bool otherOwner = made.st_uid != like.st_uid || made.st_gid != like.st_gid;
    if (otherOwner && ::geteuid() == 0) {
        if (::fchown(fd, like.st_uid, like.st_gid) != 0)
            return false;
    } else if (private_ && made.st_gid != like.st_gid &&
               ::fchown(fd, static_cast<uid_t>(-1), like.st_gid) != 0) {
        mode &= ~static_cast<mode_t>(S_IRWXG);
    }
    if (private_)
        mode &= 0777;
    return ::fchmod(fd, mode) == 0;
}

// Makes and writes a temporary file for `final`, flushed to disk unless
// not `flush` (a batch's, flushed with the others: FlushTogether).
// Without `like` it gets mode 0666 less the umask (the process-wide umask
// is never touched: another thread may be making files meanwhile); with
// it, it is made 0600 and then given like's permissions.
OpenTemporary WriteTemporary(const std::string& final, const std::string& shown, const massiv& data,
                             const struct stat* like, bool private_, bool flush = true)
{
    const std::string prefix = TemporaryPrefix(final);
    if (prefix.size() + TagLength > PATH_MAX)
        Fail<EFCreateError>(CreateFailure, shown, ENAMETOOLONG);
    OpenTemporary file;
    for (int attempt = 0; file.fd < 0; ++attempt) {
        const std::string name = prefix + RandomTag();
        SignalsBlocked held;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              like ? 0600 : 0666);
        // Nothing there for a file about to be made means its folder is
        // missing: "no such file" would name the wrong thing.
        if (fd < 0 && errno == ENOENT)
            Fail<EFCreateError>(CreateFailure, shown, FileProblem::FolderMissing);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            Fail<EFCreateError>(CreateFailure, shown, errno);
        if (fd >= 0)
            file = OpenTemporary{fd, name, ListTemporary(name)};
    }
    // Held by this program: RemoveLeftoverTemporaries leaves it alone.
    ::flock(file.fd, LOCK_EX | LOCK_NB);

    if (like && !TakePermissions(file.fd, *like, private_))
        Abandon<EFCreateError>(file, CreateFailure, shown, errno);
    if (!WriteAll(file.fd, data))
        Abandon<EWriteError>(file, WriteFailure, shown, errno);
    if (flush && ::fsync(file.fd) != 0)
        Abandon<EWriteError>(file, WriteFailure, shown, errno);
    return file;
}

// Puts a rename into `folder` on disk; a folder that cannot be synced is
// no error.
void FlushFolderNamed(const std::string& folder)
{
    Descriptor opened{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (opened.fd >= 0)
        ::fsync(opened.fd);
}

// Puts the written temporary file at `final` in one rename; `replace`:
// whatever regular file or link is there goes, else only if nothing is
// there (false then, and the temporary file removed).  `flushFolder`
// false: the caller flushes the folder, once for many renames.
bool MoveTemporary(OpenTemporary& file, const std::string& final, const std::string& shown, bool replace,
                   bool flushFolder = true)
{
    {
        SignalsBlocked held;
        int moved;
        if (replace) {
            moved = ::rename(file.name.c_str(), final.c_str());
        } else {
#ifdef RENAME_NOREPLACE
            moved = ::renameat2(AT_FDCWD, file.name.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE);
#else
            moved = -1;
            errno = ENOSYS;
#endif
            if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // A file system without renameat2's flags: a hard link is
                // made only where no name is, too.
                moved = ::link(file.name.c_str(), final.c_str());
                if (moved == 0)
                    ::unlink(file.name.c_str());
            }
        }
        if (moved != 0) {
            const int error = errno;
            DropTemporary(file);
            if (!replace && error == EEXIST)
                return false;
            Fail<EWriteError>(WriteFailure, shown, error);
        }
        UnlistTemporary(file.slot);
        file.name.clear();
    }
    const int fd = file.fd;
    file = OpenTemporary{};
    // Closed only now: the data is on disk (fsync), and until the rename
    // the descriptor's lock told others the file was alive.
    ::close(fd);
    if (flushFolder)
        FlushFolderNamed(FolderOf(final));
    return true;
}

// ---- what an output path leads to -------------------------------------------

// The name a regular output is to be replaced or made under: path itself,
// or, through a chain of links, the name the last one gives -- made when
// it does not exist yet, so a dangling link stays a link.
std::string LinkTarget(const std::string& path)
{
    std::string target = path;
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat info;
        if (::lstat(target.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return target;
            Fail<EFCreateError>(CreateFailure, path, errno);
        }
        if (!S_ISLNK(info.st_mode))
            return target;
        std::string text(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.c_str(), text.data(), text.size());
        if (length < 0)
            Fail<EFCreateError>(CreateFailure, path, errno);
        text.resize(static_cast<std::size_t>(length));
        target = !text.empty() && text[0] == '/' ? text : FolderOf(target) + "/" + text;
    }
    Fail<EFCreateError>(CreateFailure, path, ELOOP);
}

// Writes data into something that is not replaced: a device, a FIFO, a
// terminal.  A FIFO with no reader is refused at once, not waited for.
void WriteInto(const std::string& path, const massiv& data)
{
    Descriptor file{::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0)
        Fail<EFCreateError>(CreateFailure, path, errno);
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        Fail<EFCreateError>(CreateFailure, path, errno);
    if (!WriteAll(file.fd, data))
        Fail<EWriteError>(WriteFailure, path, errno);
}

// A whole file's write up to its rename (WriteWholeFile, StartWholeFile):
// a regular file (or none yet) gets a temporary file, written, flushed
// only if `flush`, for `target` (path with its links followed), the old
// file's permissions kept (without setuid and setgid; as root its owner
// and group too).  Anything else is written into now, and no temporary
// file is returned (fd -1).
OpenTemporary StartWrite(const std::string& path, const massiv& data, bool flush, std::string& target)
{
    if (path.empty())
        throw EFCreateError(std::string(CreateFailure) + NoFileName);

    struct stat info;   // what path leads to, links followed
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT)
            Fail<EFCreateError>(CreateFailure, path, errno);
        // Nothing there yet, or a link that dangles: the name it gives is made.
        target = LinkTarget(path);
        return WriteTemporary(target, path, data, nullptr, false, flush);
    }
    if (S_ISDIR(info.st_mode))
        Fail<EFCreateError>(CreateFailure, path, EISDIR);
    if (!S_ISREG(info.st_mode)) {
        WriteInto(path, data);
        return {};
    }
    struct stat own;   // what path is itself
    if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
        for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
            if (DescriptorIdentity(stream) == std::optional<FileIdentity>(IdentityOfStat(info))) {
                if (!WriteAll(stream, data))
                    Fail<EWriteError>(WriteFailure, path, errno);
                return {};
            }
        }
    }
    target = LinkTarget(path);
    return WriteTemporary(target, path, data, &info, false, flush);
}

// StartWrite for BatchName::ReplaceName: a temporary file for `path`
// itself, beside it, to be renamed over whatever regular file or symbolic
// link has that name; anything else there is refused without being opened.
OpenTemporary StartReplacingName(const std::string& path, const massiv& data, bool flush)
{
    if (path.empty())
        throw EFCreateError(std::string(CreateFailure) + NoFileName);
    struct stat own;   // what the name is itself
    if (::lstat(path.c_str(), &own) != 0) {
        if (errno != ENOENT)
            Fail<EFCreateError>(CreateFailure, path, errno);
        return WriteTemporary(path, path, data, nullptr, false, flush);
    }
    if (S_ISLNK(own.st_mode))   // a new file of its own: nothing of where the link points is taken
        return WriteTemporary(path, path, data, nullptr, false, flush);
    if (!S_ISREG(own.st_mode))
        Fail<EFCreateError>(CreateFailure, path, FileProblem::NotARegularFile);
    return WriteTemporary(path, path, data, &own, false, flush);
}

// Whether syncfs() reports a failed write: only since Linux 5.8.  Before,
// it returned 0 whatever became of the data, and each file is flushed on
// its own instead.
bool SyncfsReportsErrors()
{
#ifdef __linux__
    static const bool reports = [] {
        struct utsname system;
        int major = 0, minor = 0;
        if (::uname(&system) != 0 || std::sscanf(system.release, "%d.%d", &major, &minor) != 2)
            return false;
        return major > 5 || (major == 5 && minor >= 8);
    }();
    return reports;
#else
    return false;
#endif
}

} // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return IdentityOfStat(info);
}

std::optional<FileIdentity> StandardOutputIdentity() { return DescriptorIdentity(STDOUT_FILENO); }

std::optional<FileStamp> StampOf(const std::string& path)
{
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return StampOfStat(info);
}

bool IsSymbolicLink(const std::string& path)
{
    struct stat info;
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string AbsolutePath(const std::string& path)
{
    if (path.empty())
        return path;
    std::string whole = path;
    if (path[0] != '/') {
        // The current folder may be deeper than PATH_MAX: asked again with
        // more room as long as it says ERANGE.
        std::string folder(256, '\0');
        while (::getcwd(folder.data(), folder.size()) == nullptr) {
            if (errno != ERANGE) {
                folder.clear();
                break;
            }
            folder.resize(folder.size() * 2);
        }
        if (!folder.empty())
            whole = std::string(folder.c_str()) + "/" + path;
    }
    // Parts between separators, without the empty ones and ".".
    std::string tidy;
    for (std::size_t start = 0; start <= whole.size();) {
        std::size_t end = whole.find('/', start);
        if (end == std::string::npos)
            end = whole.size();
        const std::string part = whole.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!tidy.empty() || whole[0] == '/')
                tidy += '/';
            tidy += part;
        }
        start = end + 1;
    }
    if (tidy.empty())
        return whole[0] == '/' ? "/" : ".";
    // "folder/" asks for a folder: the separator stays.
    if (path.back() == '/')
        tidy += '/';
    return tidy;
}

// ---- InputFile --------------------------------------------------------------

InputFile::InputFile(std::string path, std::intptr_t handle) : path(std::move(path)), handle(handle) {}

InputFile::InputFile(const std::string& path) : path(path), handle(-1)
{
    if (path.empty())
        throw EFOpenError(std::string(OpenFailure) + NoFileName);

    // Looked at before opening: a device is never opened at all.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        Fail<EFOpenError>(OpenFailure, path, errno);
    if (S_ISDIR(info.st_mode))
        Fail<EFOpenError>(OpenFailure, path, EISDIR);
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode))
        Fail<EFOpenError>(OpenFailure, path, FileProblem::NotReadable);

    // Held here until every check is passed: a constructor that throws
    // runs no destructor, and the descriptor would stay open.
    Descriptor opened{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (opened.fd < 0)
        Fail<EFOpenError>(OpenFailure, path, errno == ENXIO ? ENODEV : errno);
    // Whatever the name leads to now, not what stat() saw a moment ago.
    if (::fstat(opened.fd, &info) != 0)
        Fail<EFOpenError>(OpenFailure, path, errno);
    if (S_ISDIR(info.st_mode))
        Fail<EFOpenError>(OpenFailure, path, EISDIR);
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode))
        Fail<EFOpenError>(OpenFailure, path, FileProblem::NotReadable);
    // Reads wait for data from here on; a FIFO whose writer has gone ends.
    const int flags = ::fcntl(opened.fd, F_GETFL);
    if (flags < 0 || ::fcntl(opened.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        Fail<EFOpenError>(OpenFailure, path, errno);
    namedFifo = S_ISFIFO(info.st_mode);
    handle = opened.fd;
    opened.fd = -1;
}

InputFile InputFile::OpenRegular(const std::string& path)
{
    if (path.empty())
        throw EFOpenError(std::string(OpenFailure) + NoFileName);
    // Looked at first, so that a device is never opened at all ...
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        Fail<EFOpenError>(OpenFailure, path, errno);
    if (!S_ISREG(info.st_mode))
        Fail<EFOpenError>(OpenFailure, path, FileProblem::NotReadable);
    // ... and opened without waiting, should a FIFO have taken the name
    // meanwhile; what was opened is what counts.
    Descriptor opened{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (opened.fd < 0)
        Fail<EFOpenError>(OpenFailure, path, errno == ENXIO ? ENODEV : errno);
    if (::fstat(opened.fd, &info) != 0)
        Fail<EFOpenError>(OpenFailure, path, errno);
    if (!S_ISREG(info.st_mode))
        Fail<EFOpenError>(OpenFailure, path, FileProblem::NotReadable);
    const int flags = ::fcntl(opened.fd, F_GETFL);
    if (flags < 0 || ::fcntl(opened.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        Fail<EFOpenError>(OpenFailure, path, errno);
    InputFile file(path, opened.fd);
    opened.fd = -1;
    return file;
}

InputFile InputFile::StandardInput()
{
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        Fail<EFOpenError>(OpenFailure, "-", errno);
    return InputFile("-", fd);
}

InputFile::InputFile(InputFile&& other) noexcept
    : path(std::move(other.path)), handle(other.handle), namedFifo(other.namedFifo)
{
    other.handle = -1;
}

InputFile::~InputFile()
{
    if (handle >= 0)
        ::close(static_cast<int>(handle));
}

std::optional<std::uint64_t> InputFile::Size() const
{
    struct stat info;
    if (::fstat(static_cast<int>(handle), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

// Up to count bytes of the open file fd from offset; fewer only where it
// ends.  Shared by the files the program reads and the leftovers it sweeps.
static massiv ReadDescriptorAt(int fd, const std::string& path, std::uint64_t offset, std::size_t count)
{
    massiv data(count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, data.data() + done, count - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail<EReadError>(ReadFailure, path, errno);
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    data.resize(done);
    return data;
}

massiv InputFile::ReadAt(std::uint64_t offset, std::size_t count)
{
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return {};
    return ReadDescriptorAt(static_cast<int>(handle), path, offset, count);
}

massiv InputFile::ReadAll(std::size_t limit)
{
    // A file that says it is too large is refused before a byte is read.
    if (const std::optional<std::uint64_t> size = Size(); size && *size > limit)
        Fail<EReadError>(ReadFailure, path, FileProblem::TooLarge);

    massiv data;
    std::uint8_t chunk[ReadChunk];
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail<EReadError>(ReadFailure, path, errno);
        if (got == 0)
            break;
        if (static_cast<std::size_t>(got) > limit - data.size())
            Fail<EReadError>(ReadFailure, path, FileProblem::TooLarge);
        data.insert(data.end(), chunk, chunk + got);
    }
    // A FIFO named on its own that gives nothing had no writer at its
    // other end (or one that wrote nothing): say so rather than call an
    // empty stream a short file.
    if (data.empty() && namedFifo)
        Fail<EReadError>(ReadFailure, path, FileProblem::NoWriter);
    return data;
}

FileIdentity InputFile::Identity() const
{
    struct stat info;
    if (::fstat(static_cast<int>(handle), &info) != 0)
        return {};
    return IdentityOfStat(info);
}

FileStamp InputFile::Stamp() const
{
    struct stat info;
    if (::fstat(static_cast<int>(handle), &info) != 0)
        return {};
    return StampOfStat(info);
}

// ---- writing ----------------------------------------------------------------

void WriteWholeFile(const std::string& path, const massiv& data)
{
    std::string target;
    OpenTemporary file = StartWrite(path, data, true, target);
    if (file.fd >= 0)
        MoveTemporary(file, target, path, true);
}

void WriteStandardOutput(const massiv& data)
{
    if (!WriteAll(STDOUT_FILENO, data))
        Fail<EWriteError>(WriteFailure, "-", errno);
}

std::vector<std::string> NamesInFolder(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* entries = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!entries)
        return names;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(entries);
    return names;
}

void MakeFolder(const std::string& path)
{
    if (path.empty())
        throw EFCreateError(std::string(FolderFailure) + NoFolderName);
    // Each parent in turn, then the folder itself.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        struct stat info;
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            Fail<EFCreateError>(FolderFailure, part, errno);
        if (::stat(part.c_str(), &info) != 0)
            Fail<EFCreateError>(FolderFailure, part, errno);
        if (!S_ISDIR(info.st_mode))
            Fail<EFCreateError>(FolderFailure, part, ENOTDIR);
        if (slash == std::string::npos)
            break;
    }
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

void CleanUpTemporaryFilesOnInterrupt()
{
    struct sigaction cleanUp {};
    cleanUp.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&cleanUp.sa_mask);
    cleanUp.sa_flags = SA_RESETHAND;
    for (int s : InterruptSignals) {
        // A signal ignored from the start (nohup) stays ignored.
        struct sigaction before {};
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(s, &cleanUp, nullptr);
    }
    // Past the file size limit write() then fails with EFBIG, which is
    // reported, instead of the program being killed mid-file.
    ::signal(SIGXFSZ, SIG_IGN);
}

// ---- changing an image in place ------------------------------------------------

namespace {

// How long a second run waits for the image's lock: long enough for a
// run on a small image to finish, short enough to say so to a user.
constexpr int LockTries = 20;
constexpr auto LockPause = std::chrono::milliseconds(100);

} // namespace

InputFile LockedImage::OpenLocked(const std::string& path)
{
    for (int attempt = 0;; ++attempt) {
        InputFile file(path);
        if (!file.Size())
            Fail<EFOpenError>(OpenFailure, path, FileProblem::NotARegularFile);
        const int fd = static_cast<int>(file.handle);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                Fail<EFOpenError>(OpenFailure, path, errno);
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

LockedImage::LockedImage(const std::string& path) : path(path), target(LinkTarget(path)), file(OpenLocked(path))
{
    struct stat info;
    if (::fstat(static_cast<int>(file.handle), &info) != 0)
        Fail<EFOpenError>(OpenFailure, path, errno);
    // Write-protected for everyone is the owner's decision, even for root.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        Fail<EFOpenError>(OpenFailure, path, FileProblem::ReadOnlyFile);
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        Fail<EFOpenError>(OpenFailure, path, errno);
    identity = IdentityOfStat(info);
    size = static_cast<std::uint64_t>(info.st_size);
    modified = ModifiedOf(info);
}

LockedImage::~LockedImage() = default;   // closing the file releases the lock

massiv LockedImage::ReadAll(std::size_t limit) { return file.ReadAll(limit); }

void LockedImage::CheckUnchanged() const
{
    // The name must still lead to the file read, and that file must not
    // have been written meanwhile (by a program that takes no lock).
    struct stat named, opened;
    const bool same = ::stat(target.c_str(), &named) == 0 && ::fstat(static_cast<int>(file.handle), &opened) == 0 &&
                      IdentityOfStat(named) == IdentityOfStat(opened) &&
                      static_cast<std::uint64_t>(opened.st_size) == size && ModifiedOf(opened) == modified;
    if (!same)
        Fail<EWriteError>(WriteFailure, path, FileProblem::ChangedMeanwhile);
}

// ---- the calls ReplaceImage is built from (FilesSystem.h) ----------------------

namespace filesystem_calls {

EntryKind KindOfEntry(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return EntryKind::Missing;
        Fail<EFCreateError>(CreateFailure, path, errno);
    }
    return S_ISREG(info.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
}

Temporary::Temporary(const std::string& final, const massiv& data, const InputFile* like, const std::string& shown)
    : final(final), shown(shown), handle(-1)
{
    struct stat likeInfo;
    if (like && ::fstat(static_cast<int>(like->handle), &likeInfo) != 0)
        Fail<EFCreateError>(CreateFailure, shown, errno);
    OpenTemporary file = WriteTemporary(final, shown, data, like ? &likeInfo : nullptr, true);
    name = file.name;
    slot = file.slot;
    handle = file.fd;
}

Temporary::Temporary(const std::string& final, const std::string& shown, std::string name, int slot,
                     std::intptr_t handle, bool flushed)
    : final(final), shown(shown), name(std::move(name)), slot(slot), handle(handle), flushed(flushed)
{
}

Temporary::~Temporary()
{
    if (!moved) {
        OpenTemporary file{static_cast<int>(handle), name, slot};
        DropTemporary(file);
    }
}

void Temporary::MoveOver(bool flushFolder)
{
    OpenTemporary file{static_cast<int>(handle), name, slot};
    moved = true;
    // Never a name over a file whose data may not be on disk yet.
    if (!flushed && ::fsync(file.fd) != 0)
        Abandon<EWriteError>(file, WriteFailure, shown, errno);
    MoveTemporary(file, final, shown, true, flushFolder);
}

bool Temporary::MoveIfAbsent()
{
    OpenTemporary file{static_cast<int>(handle), name, slot};
    moved = true;
    if (!flushed && ::fsync(file.fd) != 0)
        Abandon<EWriteError>(file, WriteFailure, shown, errno);
    return MoveTemporary(file, final, shown, false);
}

std::unique_ptr<Temporary> StartWholeFile(const std::string& path, const massiv& data, BatchName mode)
{
    std::string target = path;
    OpenTemporary file = mode == BatchName::ReplaceName ? StartReplacingName(path, data, false)
                                                        : StartWrite(path, data, false, target);
    if (file.fd < 0)
        return nullptr;
    try {
        return std::make_unique<Temporary>(target, path, file.name, file.slot, file.fd, false);
    } catch (...) {
        DropTemporary(file);
        throw;
    }
}

void FlushTogether(const std::vector<Temporary*>& files, std::vector<std::string>& failures)
{
    failures.assign(files.size(), std::string());
    // One syncfs() per file system writes back everything dirty on it --
    // these files among it -- and waits for the disk, for the price of one
    // fsync().  Where it fails (an error on that file system, possibly not
    // one of ours) each file is asked on its own, which says which are safe.
    std::vector<bool> synced(files.size(), false);
    std::vector<dev_t> devices(files.size(), 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        struct stat info;
        if (::fstat(static_cast<int>(files[i]->handle), &info) == 0)
            devices[i] = info.st_dev;
        else
            devices[i] = static_cast<dev_t>(-1);
    }
#ifdef __linux__
    if (SyncfsReportsErrors()) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (synced[i] || devices[i] == static_cast<dev_t>(-1))
                continue;
            if (::syncfs(static_cast<int>(files[i]->handle)) != 0)
                continue;
            for (std::size_t k = i; k < files.size(); ++k)
                if (devices[k] == devices[i])
                    synced[k] = true;
        }
    }
#endif
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (synced[i])
            continue;
        if (::fdatasync(static_cast<int>(files[i]->handle)) != 0) {
            failures[i] = ErrorText(WriteFailure, files[i]->shown, errno);
            continue;
        }
        synced[i] = true;
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        if (synced[i])
            files[i]->flushed = true;
}

void FlushFoldersOf(const std::vector<std::string>& files)
{
    std::unordered_set<std::string> done;
    for (const std::string& file : files)
        if (done.insert(FolderOf(file)).second)
            FlushFolderNamed(FolderOf(file));
}

std::vector<LeftoverName> ListLeftovers(const std::vector<std::string>& finals)
{
    // Each folder once, with the names' own starts ("." + the name cut
    // short + ".tavolsk-") that are wanted there.
    std::vector<std::string> folders;
    std::vector<std::unordered_map<std::string, std::size_t>> starts;
    for (std::size_t i = 0; i < finals.size(); ++i) {
        if (finals[i].empty())
            continue;
        const std::string folder = FolderOf(finals[i]);
        const std::size_t at = std::find(folders.begin(), folders.end(), folder) - folders.begin();
        if (at == folders.size()) {
            folders.push_back(folder);
            starts.emplace_back();
        }
        starts[at].emplace(TemporaryPrefix(finals[i]).substr(folder.size() + 1), i);
    }
    std::vector<LeftoverName> found;
    for (std::size_t f = 0; f < folders.size(); ++f) {
        DIR* entries = ::opendir(folders[f].c_str());
        if (!entries)
            continue;
        while (const dirent* entry = ::readdir(entries)) {
            const std::string name = entry->d_name;
            if (name.size() <= TagLength)
                continue;
            const auto start = starts[f].find(name.substr(0, name.size() - TagLength));
            if (start != starts[f].end())
                found.push_back(LeftoverName{folders[f] + "/" + name, start->second});
        }
        ::closedir(entries);
    }
    return found;
}

DeadTemporary::DeadTemporary(std::string path, std::intptr_t handle, std::uint64_t size, std::int64_t modified)
    : path(std::move(path)), handle(handle), size(size), modified(modified)
{
}

DeadTemporary::~DeadTemporary() { ::close(static_cast<int>(handle)); }

std::unique_ptr<DeadTemporary> DeadTemporary::Open(const std::string& path, bool)
{
    // A device is not opened at all; then never through a link, never
    // waiting on a FIFO, never a terminal, should the name change meanwhile.
    struct stat named;
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode))
        return nullptr;
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat opened;
    if (file.fd < 0 || ::fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode))
        return nullptr;
    // A live writer holds its lock; a killed one's went with it.
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0)
        return nullptr;
    std::unique_ptr<DeadTemporary> dead(
        new DeadTemporary(path, file.fd, static_cast<std::uint64_t>(opened.st_size), ModifiedOf(opened)));
    file.fd = -1;
    return dead;
}

massiv DeadTemporary::ReadAt(std::uint64_t offset, std::size_t count)
{
    return ReadDescriptorAt(static_cast<int>(handle), path, offset, count);
}

namespace {

// Whether the name `path` still leads to the open file `fd` itself.
bool NameIsStill(const std::string& path, int fd)
{
    struct stat named, opened;
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 &&
           IdentityOfStat(named) == IdentityOfStat(opened);
}

} // namespace

bool DeadTemporary::Remove()
{
    return NameIsStill(path, static_cast<int>(handle)) && ::unlink(path.c_str()) == 0;
}

bool DeadTemporary::MoveTo(const std::string& final, bool replace)
{
    if (!NameIsStill(path, static_cast<int>(handle)))
        return false;
    int moved;
    if (replace) {
        moved = ::rename(path.c_str(), final.c_str());
    } else {
#ifdef RENAME_NOREPLACE
        moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE);
#else
        moved = -1;
        errno = ENOSYS;
#endif
        // Without renameat2's flags: a hard link is made only where no name is.
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            moved = ::link(path.c_str(), final.c_str());
            if (moved == 0)
                ::unlink(path.c_str());
        }
    }
    if (moved != 0)
        return false;
    FlushFolderNamed(FolderOf(final));
    return true;
}

std::string SetAside(const std::string& path)
{
    const std::string prefix = TemporaryPrefix(path);
    for (int attempt = 0;; ++attempt) {
        const std::string aside = prefix + RandomTag();
#ifdef RENAME_NOREPLACE
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EEXIST && attempt < 100)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            Fail<EWriteError>(WriteFailure, path, errno);
#endif
        if (::rename(path.c_str(), aside.c_str()) == 0)
            return aside;
        Fail<EWriteError>(WriteFailure, path, errno);
    }
}

bool Restore(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

void Remove(const std::string& path) { ::unlink(path.c_str()); }

InterruptsHeld::InterruptsHeld()
{
    static_assert(sizeof(sigset_t) <= sizeof saved, "room for a signal mask");
    sigset_t held;
    sigemptyset(&held);
    for (int s : InterruptSignals)
        sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(saved));
}

InterruptsHeld::~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved), nullptr); }

} // namespace filesystem_calls

WriteCall SetWriteCallForTesting(WriteCall call)
{
    const WriteCall before = Write;
    Write = call ? call : ::write;
    return before;
}
