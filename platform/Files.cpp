// Files.cpp -- reading and replacing whole files with POSIX calls.
//
// POSIX rather than QFile so that every error keeps its errno: the user is
// told, in Russian, why a file could not be read or written, not just that
// it could not.

#include "Files.h"

#include "Errors.h"
#include "FilesTesting.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

WriteCall Write = ::write;   // write(2), unless a test has put a failing one here (FilesTesting.h)

// The system's reason, in Russian for the errors people meet.
std::string Reason(int error)
{
    switch (error) {
    case ENOENT: return "такого файла или папки нет";
    case EACCES:
    case EPERM: return "нет прав доступа";
    case EISDIR: return "это папка, а не файл";
    case ENOTDIR: return "часть пути не является папкой";
    case ENOSPC: return "на диске нет места";
    case EDQUOT: return "превышена дисковая квота";
    case EROFS: return "диск доступен только для чтения";
    case ENAMETOOLONG: return "слишком длинное имя";
    case EIO: return "ошибка ввода-вывода";
    case EFBIG: return "файл слишком велик";
    case ENOMEM: return "не хватает памяти";
    case EMFILE:
    case ENFILE: return "открыто слишком много файлов";
    case EBUSY:
    case ETXTBSY: return "файл занят";
    case EXDEV: return "файл нельзя заменить на другом диске";
    default: return std::strerror(error);
    }
}

std::string Quoted(const QString& path) { return "«" + path.toStdString() + "»"; }

template <class Error>
[[noreturn]] void Fail(const char* what, const QString& path, int error)
{
    throw Error(std::string(what) + " " + Quoted(path) + ": " + Reason(error));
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
[[noreturn]] void Abandon(const QByteArray& temporary, const char* what, const QString& path, int error)
{
    ::unlink(temporary.constData());
    Fail<Error>(what, path, error);
}

mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

massiv ReadWholeFile(const QString& path)
{
    const char* const what = "Не удалось открыть файл";
    if (path.isEmpty())
        throw EFOpenError(std::string(what) + ": имя файла не указано");
    const QByteArray name = QFile::encodeName(path);
    Descriptor file{::open(name.constData(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        Fail<EFOpenError>(what, path, errno);
    struct stat info;
    if (::fstat(file.fd, &info) != 0)
        Fail<EFOpenError>(what, path, errno);
    if (S_ISDIR(info.st_mode))
        Fail<EFOpenError>(what, path, EISDIR);

    massiv data;
    if (S_ISREG(info.st_mode))
        data.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file.fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail<EReadError>("Не удалось прочитать файл", path, errno);
        if (got == 0)
            break;
        data.insert(data.end(), chunk, chunk + got);
    }
    return data;
}

void WriteWholeFile(const QString& path, const massiv& data)
{
    const char* const what = "Не удалось создать файл";
    if (path.isEmpty())
        throw EFCreateError(std::string(what) + ": имя файла не указано");

    // Replace the file a link names, not the link.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink() && info.exists())
        target = info.canonicalFilePath();
    const QByteArray targetName = QFile::encodeName(target);

    struct stat old;
    const bool exists = ::stat(targetName.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        Fail<EFCreateError>(what, path, EISDIR);

    const QFileInfo targetInfo(target);
    QByteArray temporary = QFile::encodeName(targetInfo.absolutePath() + "/." +
                                             targetInfo.fileName() + ".XXXXXX");
    Descriptor file{::mkostemp(temporary.data(), O_CLOEXEC)};
    if (file.fd < 0)
        Fail<EFCreateError>(what, path, errno);

    // From here on every failure removes the temporary file.
    if (::fchmod(file.fd, exists ? (old.st_mode & 07777) : NewFileMode()) != 0)
        Abandon<EFCreateError>(temporary, what, path, errno);

    const char* const writeFailure = "Не удалось записать файл";
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t put = Write(file.fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            Abandon<EWriteError>(temporary, writeFailure, path, errno);
        if (put == 0)   // no progress and no error: never loop on it
            Abandon<EWriteError>(temporary, writeFailure, path, EIO);
        done += static_cast<std::size_t>(put);
    }
    if (::fsync(file.fd) != 0)
        Abandon<EWriteError>(temporary, writeFailure, path, errno);
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0)
        Abandon<EWriteError>(temporary, writeFailure, path, errno);
    if (::rename(temporary.constData(), targetName.constData()) != 0)
        Abandon<EWriteError>(temporary, writeFailure, path, errno);
}

WriteCall SetWriteCallForTesting(WriteCall call)
{
    const WriteCall before = Write;
    Write = call ? call : ::write;
    return before;
}
