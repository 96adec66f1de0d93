// FilesPosix.cpp -- the file layer's system calls on POSIX.
//
// POSIX calls rather than a library's streams so that every error keeps
// its errno: the user is told, in Russian, why a file could not be read or
// written, not just that it could not.

#include "Files.h"

#include "Errors.h"
#include "FilesTesting.h"
#include "Messages.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

WriteCall Write = ::write;   // write(2), unless a test has put a failing one here (FilesTesting.h)

const char* const OpenFailure = "Не удалось открыть файл";
const char* const ReadFailure = "Не удалось прочитать файл";
const char* const CreateFailure = "Не удалось создать файл";
const char* const WriteFailure = "Не удалось записать файл";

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
    case EFBIG: return FileProblem::TooLarge;
    case ENOMEM: return FileProblem::OutOfMemory;
    case EMFILE:
    case ENFILE: return FileProblem::TooManyOpen;
    case EBUSY:
    case ETXTBSY: return FileProblem::Busy;
    case EXDEV: return FileProblem::OtherDisk;
    case ELOOP: return FileProblem::LinkLoop;
    case ENXIO: return FileProblem::NoReader;
    default: return FileProblem::Unknown;
    }
}

template <class Error>
[[noreturn]] void Fail(const char* what, const std::string& path, int error)
{
    throw Error(FileErrorMessage(what, DisplayName(path), ProblemOf(error), error));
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

// Removes the unfinished temporary file, then raises the error.
template <class Error>
[[noreturn]] void Abandon(const std::string& temporary, const char* what, const std::string& path,
                          int error)
{
    ::unlink(temporary.c_str());
    Fail<Error>(what, path, error);
}

mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The folder part of a path ("." for a bare name) and the name part.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a link names, as a path; the path itself if it is no link.
std::string FollowLinks(const std::string& path)
{
    char resolved[PATH_MAX];
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
        ::realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    return path;
}

} // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

InputFile::InputFile(std::string path, std::intptr_t handle) : path(std::move(path)), handle(handle) {}

InputFile::InputFile(const std::string& path) : path(path), handle(-1)
{
    if (path.empty())
        throw EFOpenError(std::string(OpenFailure) + ": имя файла не указано");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail<EFOpenError>(OpenFailure, path, errno);
    handle = fd;
    struct stat info;
    if (::fstat(fd, &info) != 0)
        Fail<EFOpenError>(OpenFailure, path, errno);
    if (S_ISDIR(info.st_mode))
        Fail<EFOpenError>(OpenFailure, path, EISDIR);
}

InputFile InputFile::StandardInput() { return InputFile("-", ::dup(STDIN_FILENO)); }

InputFile::InputFile(InputFile&& other) noexcept : path(std::move(other.path)), handle(other.handle)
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

massiv InputFile::ReadAt(std::uint64_t offset, std::size_t count)
{
    massiv data(count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(static_cast<int>(handle), data.data() + done, count - done,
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

massiv InputFile::ReadAll(std::size_t limit)
{
    massiv data;
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail<EReadError>(ReadFailure, path, errno);
        if (got == 0)
            break;
        if (data.size() + static_cast<std::size_t>(got) > limit)
            Fail<EReadError>(ReadFailure, path, EFBIG);
        data.insert(data.end(), chunk, chunk + got);
    }
    return data;
}

FileIdentity InputFile::Identity() const
{
    struct stat info;
    if (::fstat(static_cast<int>(handle), &info) != 0)
        return {};
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

void WriteWholeFile(const std::string& path, const massiv& data)
{
    if (path.empty())
        throw EFCreateError(std::string(CreateFailure) + ": имя файла не указано");

    // Replace the file a link names, not the link.
    const std::string target = FollowLinks(path);

    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        Fail<EFCreateError>(CreateFailure, path, EISDIR);

    std::string temporary = FolderOf(target) + "/." + NameOf(target) + ".XXXXXX";
    Descriptor file{::mkostemp(temporary.data(), O_CLOEXEC)};
    if (file.fd < 0)
        Fail<EFCreateError>(CreateFailure, path, errno);

    // From here on every failure removes the temporary file.
    if (::fchmod(file.fd, exists ? (old.st_mode & 07777) : NewFileMode()) != 0)
        Abandon<EFCreateError>(temporary, CreateFailure, path, errno);

    for (std::size_t done = 0; done < data.size();) {
        const ssize_t put = Write(file.fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            Abandon<EWriteError>(temporary, WriteFailure, path, errno);
        if (put == 0)   // no progress and no error: never loop on it
            Abandon<EWriteError>(temporary, WriteFailure, path, EIO);
        done += static_cast<std::size_t>(put);
    }
    if (::fsync(file.fd) != 0)
        Abandon<EWriteError>(temporary, WriteFailure, path, errno);
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0)
        Abandon<EWriteError>(temporary, WriteFailure, path, errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        Abandon<EWriteError>(temporary, WriteFailure, path, errno);
}

void WriteStandardOutput(const massiv& data)
{
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t put = Write(STDOUT_FILENO, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            Fail<EWriteError>(WriteFailure, "-", put < 0 ? errno : EIO);
        done += static_cast<std::size_t>(put);
    }
}

void MakeFolder(const std::string& path)
{
    if (path.empty())
        throw EFCreateError(std::string(CreateFailure) + ": имя папки не указано");
    // Each parent in turn, then the folder itself.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        struct stat info;
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            Fail<EFCreateError>("Не удалось создать папку", part, errno);
        if (::stat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            Fail<EFCreateError>("Не удалось создать папку", part, ENOTDIR);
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

void CleanUpTemporaryFilesOnInterrupt() {}

WriteCall SetWriteCallForTesting(WriteCall call)
{
    const WriteCall before = Write;
    Write = call ? call : ::write;
    return before;
}
