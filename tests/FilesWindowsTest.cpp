// The file layer on Windows, on real files: sharing violations, the
// read-only attribute, devices, Windows' own spellings of a path and its
// errors, each turned into the same Russian reasons as on POSIX.

#include "Errors.h"
#include "Files.h"
#include "FilesTesting.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <limits>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t NoLimit = std::numeric_limits<std::size_t>::max();

class FilesWindowsTest : public ::testing::Test {
protected:
    fs::path dir = testfiles::FreshFolder();
    ~FilesWindowsTest() override
    {
        for (const auto& entry : fs::directory_iterator(dir))
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(dir);
    }
    // As the file layer takes a path: UTF-8.
    std::string Path(const std::string& name) const { return (dir / fs::u8path(name)).u8string(); }
    fs::path Wide(const std::string& name) const { return dir / fs::u8path(name); }
    massiv Contents(const std::string& name) const { return testfiles::ReadBytes(Wide(name)); }
    std::size_t Count() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
};

// The text of the error that action throws as Error; fails the test if it
// throws nothing.
template <class Error, class Action>
std::string ErrorText(Action action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

TEST_F(FilesWindowsTest, AFileHeldOpenWithoutSharingIsRefusedAsBusyAndLeftAlone)
{
    WriteWholeFile(Path("занят.bin"), massiv{1, 2, 3});
    const HANDLE held = ::CreateFileW(Wide("занят.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string written = ErrorText<EFCreateError>([&] { WriteWholeFile(Path("занят.bin"), massiv{9}); });
    const std::string read = ErrorText<EFOpenError>([&] { ReadWholeFile(Path("занят.bin"), NoLimit); });
    ::CloseHandle(held);
    for (const std::string& text : {written, read}) {
        EXPECT_NE(text.find("занят.bin"), std::string::npos) << text;
        EXPECT_NE(text.find("файл занят другой программой"), std::string::npos) << text;
    }
    EXPECT_EQ(Contents("занят.bin"), (massiv{1, 2, 3}));
    EXPECT_EQ(Count(), 1u) << "a temporary file was left behind";
}

TEST_F(FilesWindowsTest, AReadOnlyFileIsRefusedWithItsOwnReasonAndKept)
{
    WriteWholeFile(Path("keep.bin"), massiv{1, 2, 3});
    ASSERT_TRUE(::SetFileAttributesW(Wide("keep.bin").c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string text = ErrorText<EFCreateError>([&] { WriteWholeFile(Path("keep.bin"), massiv{9}); });
    EXPECT_NE(text.find("«" + Path("keep.bin") + "»"), std::string::npos) << text;
    EXPECT_NE(text.find("файл защищён от записи"), std::string::npos) << text;
    EXPECT_EQ(Contents("keep.bin"), (massiv{1, 2, 3}));
    EXPECT_EQ(::GetFileAttributesW(Wide("keep.bin").c_str()) & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Count(), 1u);
}

TEST_F(FilesWindowsTest, AReplacedFileIsWholeAndKeepsItsAttributes)
{
    WriteWholeFile(Path("out.bin"), massiv(5000, 'x'));
    ASSERT_TRUE(::SetFileAttributesW(Wide("out.bin").c_str(), FILE_ATTRIBUTE_HIDDEN));
    WriteWholeFile(Path("out.bin"), massiv{4, 5});
    EXPECT_EQ(Contents("out.bin"), (massiv{4, 5}));
    EXPECT_TRUE(::GetFileAttributesW(Wide("out.bin").c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(Count(), 1u);
}

TEST_F(FilesWindowsTest, DevicesAreWrittenStraightInto)
{
    // The bare name, or the device's own path: nobody writes these by
    // accident.  NUL in a folder, or nul.txt, is refused (the next test).
    for (const char* device : {"NUL", "nul", "\\\\.\\NUL"})
        EXPECT_NO_THROW(WriteWholeFile(device, massiv(1000, 7))) << device;
    EXPECT_EQ(Count(), 0u);
    // Reading one would never end (CON) or give nothing: refused.
    EXPECT_THROW(ReadWholeFile("NUL", NoLimit), EFOpenError);
}

TEST_F(FilesWindowsTest, WindowsErrorsGiveTheSameReasonsAsOnPosix)
{
    struct Case {
        const char* what;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"missing folder", Path("нет такой папки/out.bin"), "такого файла или папки нет"},
        {"folder", dir.u8string(), "это папка, а не файл"},
        {"name too long", Path(std::string(256, 'a')), "слишком длинное имя"},
    };
    for (const Case& c : cases) {
        const std::string text = ErrorText<EFCreateError>([&] { WriteWholeFile(c.path, massiv{1}); });
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << ": " << text;
    }
    EXPECT_NE(ErrorText<EFOpenError>([&] { ReadWholeFile(Path("нет.bin"), NoLimit); }).find("такого файла или папки нет"),
              std::string::npos);
    EXPECT_EQ(Count(), 0u);
}

TEST_F(FilesWindowsTest, TheLongestNameAFolderHoldsCanStillBeReplaced)
{
    const std::string longest(255, 'b');   // the temporary file beside it must not be longer
    WriteWholeFile(Path(longest), massiv{1});
    WriteWholeFile(Path(longest), massiv{2});
    EXPECT_EQ(Contents(longest), massiv{2});
    EXPECT_EQ(Count(), 1u);
}

TEST_F(FilesWindowsTest, AFullDiskLeavesTheOldFileAndNoTemporaryFile)
{
    WriteWholeFile(Path("keep.bin"), massiv{1, 2, 3});
    SetWriteCallForTesting([](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    const std::string text = ErrorText<EWriteError>([&] { WriteWholeFile(Path("keep.bin"), massiv(100, 4)); });
    SetWriteCallForTesting(nullptr);
    EXPECT_NE(text.find("на диске нет места"), std::string::npos) << text;
    EXPECT_EQ(Contents("keep.bin"), (massiv{1, 2, 3}));
    EXPECT_EQ(Count(), 1u);
}

TEST_F(FilesWindowsTest, OneFileHasOneIdentityHoweverItIsSpelled)
{
    WriteWholeFile(Path("Образ.bin"), massiv{1});
    WriteWholeFile(Path("other.bin"), massiv{1});
    ASSERT_TRUE(::CreateHardLinkW(Wide("link.bin").c_str(), Wide("Образ.bin").c_str(), nullptr));
    const std::optional<FileIdentity> image = IdentityOf(Path("Образ.bin"));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(IdentityOf(Path("ОБРАЗ.BIN")), image);                         // case does not matter
    EXPECT_EQ(IdentityOf((dir / fs::u8path("Образ.bin")).generic_u8string()), image);   // nor the slashes
    EXPECT_EQ(IdentityOf(Path("link.bin")), image);
    EXPECT_EQ(InputFile(Path("link.bin")).Identity(), *image);
    EXPECT_FALSE(IdentityOf(Path("other.bin")) == image);
    EXPECT_EQ(IdentityOf(Path("missing.bin")), std::nullopt);
}

TEST_F(FilesWindowsTest, FoldersAreMadeWithEitherSeparatorAndJoinedWithABackslash)
{
    const std::string nested = Path("а/б\\в");
    MakeFolder(nested);
    EXPECT_TRUE(fs::is_directory(dir / fs::u8path("а") / fs::u8path("б") / fs::u8path("в")));
    MakeFolder(nested);   // there already: nothing to do
    EXPECT_EQ(JoinPath("C:\\blocks", "071.bin"), "C:\\blocks\\071.bin");
    EXPECT_EQ(JoinPath("C:\\blocks\\", "071.bin"), "C:\\blocks\\071.bin");
    EXPECT_EQ(JoinPath("C:", "071.bin"), "C:071.bin");
    WriteWholeFile(JoinPath(nested, "071.bin"), massiv{7});
    EXPECT_EQ(testfiles::ReadBytes(dir / fs::u8path("а/б/в/071.bin")), massiv{7});
    WriteWholeFile(Path("file"), massiv{1});
    EXPECT_THROW(MakeFolder(Path("file/sub")), EFCreateError);
}

TEST_F(FilesWindowsTest, ANameThatIsNotUtf8IsRefusedNotGuessed)
{
    const std::string bad = dir.u8string() + "\\bad\xFF.bin";
    EXPECT_THROW(WriteWholeFile(bad, massiv{1}), EFCreateError);
    EXPECT_THROW(ReadWholeFile(bad, NoLimit), EFOpenError);
    EXPECT_THROW(MakeFolder(bad), EFCreateError);
    EXPECT_EQ(IdentityOf(bad), std::nullopt);
    EXPECT_EQ(Count(), 0u);
}

} // namespace
