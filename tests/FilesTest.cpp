// The file layer: whole-file reading and replacing, on real files.

#include "Errors.h"
#include "Files.h"
#include "FilesTesting.h"
#include "ImageFile.h"
#include "ImageFixture.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr std::size_t NoLimit = std::numeric_limits<std::size_t>::max();

// A fresh folder of the test's own, removed afterwards.
class FilesTest : public ::testing::Test {
protected:
    fs::path dir = testfiles::FreshFolder();
    ~FilesTest() override { fs::remove_all(dir); }
    // Names are UTF-8, as the file layer takes them on every system.
    std::string Path(const std::string& name) const { return (dir / fs::u8path(name)).u8string(); }
    massiv Contents(const std::string& name) const { return testfiles::ReadBytes(dir / fs::u8path(name)); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().u8string());
        return names;
    }
};

TEST_F(FilesTest, WrittenWholeAndReadBackUnderACyrillicNameWithBlanks)
{
    const std::string name = "Блок номер 71.bin";
    const massiv data{0, 1, 2, 0xFF, 0x80};
    WriteWholeFile(Path(name), data);
    EXPECT_EQ(ReadWholeFile(Path(name), NoLimit), data);
    EXPECT_EQ(Names(), std::vector<std::string>{name})
        << "a temporary file was left behind";
}

TEST_F(FilesTest, ReplacingShortensALongerFile)
{
    WriteWholeFile(Path("out"), massiv(1000, 7));
    WriteWholeFile(Path("out"), massiv(3, 9));
    EXPECT_EQ(Contents("out"), massiv(3, 9));
}

// Writes that FullAfterHalf lets through before the disk is full.
int WritesBeforeFull = 0;

// Half of what the first write asks for goes out, then the disk is full.
ssize_t FullAfterHalf(int fd, const void* data, std::size_t count)
{
    if (WritesBeforeFull-- <= 0 || count < 2) {
        errno = ENOSPC;
        return -1;
    }
#ifdef _WIN32
    (void)fd;
    (void)data;
    return static_cast<ssize_t>(count / 2);   // the hook stands in for the whole write
#else
    return ::write(fd, data, count / 2);
#endif
}

// Each failing write is aimed at a file that is there, and that file is
// what is checked: nothing of the new data reaches it, and nothing is left
// beside it.
TEST_F(FilesTest, AFailedWriteLeavesTheOldFileAsItWas)
{
    const massiv old{1, 2, 3};
    const massiv fresh(5000, 4);

    // The disk fills up part-way through the new contents.
    WriteWholeFile(Path("keep"), old);
    WritesBeforeFull = 1;
    SetWriteCallForTesting(FullAfterHalf);
    EXPECT_THROW(WriteWholeFile(Path("keep"), fresh), EWriteError);
    SetWriteCallForTesting(nullptr);
    EXPECT_EQ(Contents("keep"), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"keep"});

#ifndef _WIN32   // a link, and a name that asks for a folder, as POSIX reads them
    // The same through a link: the file it leads to keeps its contents.
    fs::create_symlink(Path("keep"), Path("link"));
    WritesBeforeFull = 1;
    SetWriteCallForTesting(FullAfterHalf);
    EXPECT_THROW(WriteWholeFile(Path("link"), fresh), EWriteError);
    SetWriteCallForTesting(nullptr);
    EXPECT_EQ(Contents("keep"), old);
    EXPECT_TRUE(fs::is_symlink(Path("link")));
    fs::remove(Path("link"));

    // "keep/" names the file as a folder: refused before anything is written.
    EXPECT_THROW(WriteWholeFile(Path("keep") + "/", fresh), EFCreateError);
    EXPECT_EQ(Contents("keep"), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"keep"});
#endif

    // A folder in the file's place is refused, and keeps what it holds.
    ASSERT_TRUE(fs::create_directory(dir / "folder"));
    WriteWholeFile(Path("folder/inside"), old);
    EXPECT_THROW(WriteWholeFile(Path("folder"), fresh), EFCreateError);
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_EQ(Contents("folder/inside"), old);
}

// Names that lead to no file at all are refused, and nothing is made.
TEST_F(FilesTest, AWriteToANameThatCannotBeMadeIsRefusedAndLeavesNothing)
{
    // The missing part is the folder, and the message names it: "no such
    // file" would send the user looking for the file.
    try {
        WriteWholeFile(Path("no such folder/keep"), massiv{4});
        FAIL() << "a file was made in a folder that is not there";
    } catch (const EFCreateError& error) {
        EXPECT_NE(std::string(error.what()).find(": папки «" + Path("no such folder") + "» нет"), std::string::npos)
            << error.what();
    }
    EXPECT_THROW(WriteWholeFile(std::string(), massiv{4}), EFCreateError);
    EXPECT_TRUE(Names().empty());
}

// An empty name is said to be one, in the same words on every system.
TEST_F(FilesTest, AnEmptyNameIsNamedAsSuchOnEverySystem)
{
    const auto textOf = [](auto action) {
        try {
            action();
        } catch (const EFileError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(textOf([] { InputFile unnamed{std::string()}; }), "Не удалось открыть файл: имя файла не указано");
    EXPECT_EQ(textOf([] { WriteWholeFile(std::string(), massiv{1}); }), "Не удалось создать файл: имя файла не указано");
    EXPECT_EQ(textOf([] { MakeFolder(std::string()); }), "Не удалось создать папку: имя папки не указано");
}

TEST_F(FilesTest, AWriteThatMakesNoProgressFailsInsteadOfLoopingForever)
{
    WriteWholeFile(Path("keep"), massiv{1, 2, 3});
    SetWriteCallForTesting([](int, const void*, std::size_t) -> ssize_t { return 0; });
    EXPECT_THROW(WriteWholeFile(Path("keep"), massiv(100, 4)), EWriteError);
    SetWriteCallForTesting(nullptr);
    EXPECT_EQ(Contents("keep"), (massiv{1, 2, 3}));
    EXPECT_EQ(Names(), std::vector<std::string>{"keep"});
}

TEST_F(FilesTest, ReadErrorsNameTheFileAndTheReason)
{
    try {
        ReadWholeFile(Path("missing.bin"), NoLimit);
        FAIL() << "a missing file was read";
    } catch (const EFOpenError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("missing.bin"), std::string::npos) << text;
        EXPECT_NE(text.find("файл не найден"), std::string::npos) << text;
    }
    EXPECT_THROW(ReadWholeFile(dir.string(), NoLimit), EFOpenError);
    EXPECT_THROW(ReadWholeFile(std::string(), NoLimit), EFOpenError);
}

#ifndef _WIN32   // POSIX permissions; Windows keeps attributes instead (FilesWindowsTest.cpp)
TEST_F(FilesTest, AReplacedFileKeepsItsPermissionsAndALinkStaysALink)
{
    WriteWholeFile(Path("target"), massiv{1});
    fs::permissions(Path("target"), fs::perms(0640));
    fs::create_symlink(Path("target"), Path("link"));
    WriteWholeFile(Path("link"), massiv{2, 2});
    EXPECT_TRUE(fs::is_symlink(Path("link")));
    EXPECT_EQ(Contents("target"), (massiv{2, 2}));
    EXPECT_EQ(fs::status(Path("target")).permissions(), fs::perms(0640));
}

TEST_F(FilesTest, ANewFileGetsTheUmasksModeAndTheUmaskStaysAsItWas)
{
    const mode_t before = ::umask(027);
    WriteWholeFile(Path("new"), massiv{1});
    const mode_t during = ::umask(before);
    EXPECT_EQ(during, mode_t(027)) << "the umask was changed";
    EXPECT_EQ(fs::status(Path("new")).permissions(), fs::perms(0640));
}
#endif

TEST_F(FilesTest, ReadingIsBoundedToTheByte)
{
    WriteWholeFile(Path("100"), massiv(100, 5));
    EXPECT_EQ(ReadWholeFile(Path("100"), 100), massiv(100, 5));
    try {
        ReadWholeFile(Path("100"), 99);
        FAIL() << "read past the limit";
    } catch (const EReadError& error) {
        EXPECT_NE(std::string(error.what()).find("файл слишком велик"), std::string::npos) << error.what();
    }
}

// A stamp changes when the file is written in place (same identity, other
// size) and when the name is given a new file; it stays with the file
// locked, whatever happens to the name afterwards.
TEST_F(FilesTest, AStampTellsTheSameFileFromOneWrittenOrReplacedMeanwhile)
{
    WriteWholeFile(Path("образ.bin"), massiv(100, 1));
    const std::optional<FileStamp> read = StampOf(Path("образ.bin"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size, 100u);
    EXPECT_EQ(read->identity, *IdentityOf(Path("образ.bin")));
    EXPECT_EQ(InputFile::OpenRegular(Path("образ.bin")).Stamp(), *read);
    EXPECT_EQ(StampOf(Path("образ.bin")), read) << "looking changed it";

    // Appended to in place by a program that takes no lock.
    {
        std::ofstream append(dir / fs::u8path("образ.bin"), std::ios::binary | std::ios::app);
        append.put('x');
    }
    const std::optional<FileStamp> appended = StampOf(Path("образ.bin"));
    ASSERT_TRUE(appended.has_value());
    EXPECT_EQ(appended->identity, read->identity);
    EXPECT_NE(*appended, *read);

    {
        LockedImage image(Path("образ.bin"));
        EXPECT_EQ(image.Stamp(), *appended);
        EXPECT_EQ(image.File().Stamp(), *appended);
        // Written meanwhile: the name's stamp moves on, the lock's stays
        // what it locked.
        {
            std::ofstream append(dir / fs::u8path("образ.bin"), std::ios::binary | std::ios::app);
            append.put('y');
        }
        EXPECT_NE(StampOf(Path("образ.bin")), std::optional<FileStamp>(*appended));
        EXPECT_EQ(image.Stamp(), *appended);
    }
    // A new file under the name.
    WriteWholeFile(Path("образ.bin"), massiv(102, 2));
    const std::optional<FileStamp> replaced = StampOf(Path("образ.bin"));
    ASSERT_TRUE(replaced.has_value());
    EXPECT_FALSE(replaced->identity == appended->identity);
    EXPECT_EQ(replaced->size, 102u);
    EXPECT_EQ(StampOf(Path("missing.bin")), std::nullopt);
    EXPECT_EQ(StampOf(std::string()), std::nullopt);
#ifndef _WIN32
    fs::create_symlink(Path("образ.bin"), Path("link"));
    EXPECT_EQ(StampOf(Path("link")), StampOf(Path("образ.bin"))) << "a link is followed";
    fs::create_symlink(Path("nothing"), Path("dangling"));
    EXPECT_EQ(StampOf(Path("dangling")), std::nullopt);
#endif
}

TEST_F(FilesTest, OnlyARegularFileIsOpenedAsOne)
{
    WriteWholeFile(Path("файл.bin"), massiv{1, 2, 3});
    EXPECT_EQ(InputFile::OpenRegular(Path("файл.bin")).ReadAll(NoLimit), (massiv{1, 2, 3}));
    // What the name leads to is not a file: refused at once, named, nothing
    // waited for.
    std::vector<std::pair<std::string, std::string>> refused = {{"a folder", dir.u8string()}};
#ifdef _WIN32
    refused.push_back({"the null device", "NUL"});
    refused.push_back({"a port", "\\\\.\\COM1"});
#else
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(Path("fifo with a writer").c_str(), 0600), 0);
    // A writer that is there and never writes: opening must not wait for
    // it, reading must never start.
    const int writer = ::open(Path("fifo with a writer").c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Path("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink(Path("fifo with a writer"), Path("link to a fifo"));
    fs::create_symlink(dir, Path("link to a folder"));
    for (const char* name : {"fifo", "fifo with a writer", "socket", "link to a fifo", "link to a folder"})
        refused.push_back({name, Path(name)});
    refused.push_back({"a device", "/dev/null"});
    refused.push_back({"a terminal", "/dev/tty"});
#endif
    for (const auto& [what, path] : refused) {
        try {
            InputFile::OpenRegular(path);
            ADD_FAILURE() << what << " was opened";
        } catch (const EFOpenError& error) {
            EXPECT_NE(std::string(error.what()).find("«" + path + "»: это не обычный файл"), std::string::npos)
                << what << ": " << error.what();
        }
    }
#ifndef _WIN32
    ::close(writer);
    ::close(listening);
    fs::create_symlink(Path("файл.bin"), Path("link to a file"));
    EXPECT_EQ(InputFile::OpenRegular(Path("link to a file")).ReadAll(NoLimit), (massiv{1, 2, 3}));
#endif
    try {
        InputFile::OpenRegular(Path("missing.bin"));
        ADD_FAILURE() << "a missing file was opened";
    } catch (const EFOpenError& error) {
        EXPECT_NE(std::string(error.what()).find("файл не найден"), std::string::npos) << error.what();
    }
    EXPECT_THROW(InputFile::OpenRegular(std::string()), EFOpenError);
}

#ifndef _WIN32   // symbolic links as POSIX has them; Windows' in FilesWindowsTest.cpp
TEST_F(FilesTest, ALinkIsToldFromWhatItPointsTo)
{
    WriteWholeFile(Path("file"), massiv{1});
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_symlink(Path("file"), Path("link"));
    fs::create_symlink(Path("nothing"), Path("dangling"));
    fs::create_symlink(dir / "folder", Path("folder link"));
    fs::create_symlink(Path("link"), Path("link to a link"));
    const std::pair<const char*, bool> cases[] = {
        {"file", false}, {"folder", false}, {"fifo", false},       {"missing", false},
        {"link", true},  {"dangling", true}, {"folder link", true}, {"link to a link", true},
    };
    for (const auto& [name, link] : cases)
        EXPECT_EQ(IsSymbolicLink(Path(name)), link) << name;
    EXPECT_FALSE(IsSymbolicLink(std::string()));
}

TEST_F(FilesTest, AnAbsolutePathIsTheCurrentFolderAndTheNameTidiedWithoutFollowingLinks)
{
    const std::string here = fs::current_path().string();
    fs::create_symlink("/usr", Path("link"));
    const std::pair<std::string, std::string> cases[] = {
        {"image.bin", here + "/image.bin"},
        {"./a//b/./c.bin", here + "/a/b/c.bin"},
        {"../a.bin", here + "/../a.bin"},   // ".." through a link is not the parent by name
        {"blocks/", here + "/blocks/"},
        {".", here},
        {"/x//y/./z", "/x/y/z"},
        {"/", "/"},
        {"bad\xFF name\n.bin", here + "/bad\xFF name\n.bin"},
        {Path("link") + "/bin", Path("link") + "/bin"},
        {"", ""},
    };
    for (const auto& [given, absolute] : cases)
        EXPECT_EQ(AbsolutePath(given), absolute) << given;

    // A current folder that was removed has no name: the name stays relative.
    fs::create_directory(dir / "gone");
    ASSERT_EQ(::chdir((dir / "gone").c_str()), 0);
    fs::remove(dir / "gone");
    const std::string relative = AbsolutePath("a/./b.bin");
    ASSERT_EQ(::chdir(here.c_str()), 0);
    EXPECT_EQ(relative, "a/b.bin");
}
#endif

#ifndef _WIN32   // FIFOs are POSIX's; Windows' pipes are tested through tavolsk-cli
TEST_F(FilesTest, AnImageFromAFifoIsReadWholeAndUnpacks)
{
    fixture::Image image(PointerTableEnd);
    image.SetEntry(71, PointerTableEnd);
    image.Put(PointerTableEnd, fixture::PackedBlock(fixture::AbcdText()));
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    // A writer is there before the FIFO is opened for reading (O_RDWR does
    // not wait); it writes the image, more than a pipe holds, and leaves.
    const int writer = ::open(Path("fifo").c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    InputFile input(Path("fifo"));
    std::thread writing([&] {
        for (std::size_t done = 0; done < image.bytes.size();) {
            const ssize_t put = ::write(writer, image.bytes.data() + done, image.bytes.size() - done);
            if (put <= 0)
                break;
            done += static_cast<std::size_t>(put);
        }
        ::close(writer);
    });
    ImageFile source(std::move(input));
    writing.join();
    EXPECT_EQ(source.Size(), image.bytes.size());
    const UnpackedBlock block = UnpackBlock(source, 71);
    ASSERT_EQ(block.status, UnpackedBlock::Status::Done);
    EXPECT_EQ(block.bytes, fixture::AbcdText());
}
#endif

} // namespace
