// The file layer on Windows, on real files: sharing violations, the
// read-only attribute, devices, Windows' own spellings of a path and its
// errors, each turned into the same Russian reasons as on POSIX.

#include "Errors.h"
#include "Files.h"
#include "FilesTesting.h"
#include "RunProgram.h"
#include "TestFiles.h"
#include "WineUnix.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <aclapi.h>
#include <sddl.h>

#include <limits>
#include <set>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t NoLimit = std::numeric_limits<std::size_t>::max();

class FilesWindowsTest : public ::testing::Test {
protected:
    fs::path dir = testfiles::FreshFolder();
    // The attributes are reset before removal because a file left read-only (as the read-only and
    // image tests leave it) cannot be deleted on Windows, and remove_all would then throw from the
    // destructor. Only entries at the top of the folder are reset, not those in subfolders.
    ~FilesWindowsTest() override
    {
        for (const auto& entry : fs::directory_iterator(dir))
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(dir);
    }
    // As the file layer takes a path: UTF-8.
    std::string Path(const std::string& name) const { return (dir / fs::u8path(name)).u8string(); }
    // The same path as Path gives, kept as fs::path so Win32 calls and std::filesystem get it as
    // wide characters without going through the file layer's UTF-8 handling.
    fs::path Wide(const std::string& name) const { return dir / fs::u8path(name); }
    // Reads through testfiles rather than the file layer, so a check of what was written does not
    // rest on the reading code under test.
    massiv Contents(const std::string& name) const { return testfiles::ReadBytes(Wide(name)); }
    // Counts every entry at the top of the folder, files and folders alike, temporaries included;
    // a test that expects 1 after replacing one file thus also proves nothing was left beside it.
    std::size_t Count() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
    // The names in the folder that are temporary files of this program.
    std::vector<std::string> Temporaries() const
    {
        // Unlike Count, this sees only this program's temporaries, so a test whose folder
        // legitimately holds other names (links, FIFOs, kept copies) can still check that nothing
        // temporary stayed.
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir))
            if (testfiles::IsTemporaryName(entry.path()))
                found.push_back(entry.path().filename().u8string());
        return found;
    }
};

// The text of the error that action throws as Error; fails the test if it
// throws nothing.
template <class Error, class Action>
std::string ErrorText(Action action)
{
    // Only Error is caught; an exception of any other type leaves ErrorText and fails the test as
    // unexpected. When nothing is thrown the empty string returned makes each later find() check
    // fail too.
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

// Share mode 0 on the handle below makes every other open of the file fail with a sharing
// violation for as long as it is held; both writing and reading must then name the file and give
// the busy reason, and the file keeps its bytes.
TEST_F(FilesWindowsTest, AFileHeldOpenWithoutSharingIsRefusedAsBusyAndLeftAlone)
{
    WriteWholeFile(Path("занят.bin"), massiv{1, 2, 3});
    const HANDLE held = ::CreateFileW(Wide("занят.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Both attempts run before CloseHandle, so each meets the file while it is still held.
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

// The read-only attribute must be reported with its own reason rather than as a plain access
// refusal, and the attribute itself must survive the refused write.
TEST_F(FilesWindowsTest, AReadOnlyFileIsRefusedWithItsOwnReasonAndKept)
{
    WriteWholeFile(Path("keep.bin"), massiv{1, 2, 3});
    ASSERT_TRUE(::SetFileAttributesW(Wide("keep.bin").c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string text = ErrorText<EFCreateError>([&] { WriteWholeFile(Path("keep.bin"), massiv{9}); });
    EXPECT_NE(text.find("«" + Path("keep.bin") + "»"), std::string::npos) << text;
    EXPECT_NE(text.find("файл защищён от записи"), std::string::npos) << text;
    EXPECT_EQ(Contents("keep.bin"), (massiv{1, 2, 3}));
    // Still set afterwards: the layer did not clear the attribute to get its write through.
    EXPECT_EQ(::GetFileAttributesW(Wide("keep.bin").c_str()) & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Count(), 1u);
}

// Going from 5000 bytes to 2 shows the old contents are not kept past the new end; the hidden
// attribute must carry over to the file that now holds the name.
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
    // Nothing appears in the test folder: the three device names were written into directly, with
    // no temporary file made beside them.
    EXPECT_EQ(Count(), 0u);
    // Reading one would never end (CON) or give nothing: refused, by the
    // name alone, without opening it (opening a port may change its lines).
    for (const std::string& device : {std::string("NUL"), std::string("\\\\.\\COM1"), Path("com1.txt"), Path("aux")}) {
        // Each of these must be refused by its name alone; "com1.txt" and "aux" inside the test
        // folder still mean the devices, so they are refused the same way as the bare names.
        const std::string text = ErrorText<EFOpenError>([&] { ReadWholeFile(device, NoLimit); });
        EXPECT_NE(text.find("«" + device + "»: это не обычный файл"), std::string::npos) << text;
        // LockedImage gives a longer reason than ReadWholeFile for the same name, listing the
        // kinds of name it will not lock.
        const std::string locked = ErrorText<EFOpenError>([&] { LockedImage image(device); });
        EXPECT_NE(locked.find("«" + device + "»: это не обычный файл, а ссылка, канал, устройство или папка"),
                  std::string::npos) << locked;
    }
}

TEST_F(FilesWindowsTest, WindowsErrorsGiveTheSameReasonsAsOnPosix)
{
    struct Case {
        const char* what;
        std::string path;
        const char* reason;
    };
    // The 256-character name is one past the 255 used as the longest acceptable name in
    // TheLongestNameAFolderHoldsCanStillBeReplaced.
    const Case cases[] = {
        {"missing folder", Path("нет такой папки/out.bin"), "нет такой папки» нет"},
        {"folder", dir.u8string(), "это папка, а не файл"},
        {"name too long", Path(std::string(256, 'a')), "слишком длинное имя"},
    };
    // Each path is written to once; only the reason is checked, since what precedes it in the
    // message differs from case to case.
    for (const Case& c : cases) {
        const std::string text = ErrorText<EFCreateError>([&] { WriteWholeFile(c.path, massiv{1}); });
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << ": " << text;
    }
    EXPECT_NE(ErrorText<EFOpenError>([&] { ReadWholeFile(Path("нет.bin"), NoLimit); }).find("файл не найден"),
              std::string::npos);
    // None of the three refused writes made a file or folder, temporary or otherwise.
    EXPECT_EQ(Count(), 0u);
}

TEST_F(FilesWindowsTest, TheLongestNameAFolderHoldsCanStillBeReplaced)
{
    // 255 is the longest name used here; replacing it must still work though the name leaves no
    // room for a longer temporary name beside it.
    const std::string longest(255, 'b');   // the temporary file beside it must not be longer
    WriteWholeFile(Path(longest), massiv{1});
    WriteWholeFile(Path(longest), massiv{2});
    EXPECT_EQ(Contents(longest), massiv{2});
    EXPECT_EQ(Count(), 1u);
}

// Every write call fails with ENOSPC, so the layer's errno-to-reason mapping must give the
// full-disk text, and the old file must stay with no temporary left.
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

// A batch of files on Windows: each flushed with its own handle, renamed
// through it.  A disk full in one file, and a folder that takes another's
// name before its rename, fail those two alone; the others are written
// whole, and no temporary file stays.
TEST_F(FilesWindowsTest, ABatchWritesEveryFileItCanAndNamesTheOthers)
{
    WriteWholeFile(Path("2.bin"), massiv{2});
    WriteWholeFile(Path("3.bin"), massiv{3});
    // Static storage lets the captureless lambda below use the path; a lambda with captures would
    // not convert to the plain callback the hook takes.
    static fs::path taken;
    taken = Wide("3.bin");
    // At the AllOnDisk step, after every file's data is written but before the renames, 3.bin is
    // turned into a folder so that only its rename can fail.
    SetBatchStepCallForTesting([](BatchStep step) {
        if (step == BatchStep::AllOnDisk) {
            fs::remove(taken);
            fs::create_directory(taken);
        }
    });
    FileBatch batch;
    for (const char* name : {"блок 0.bin", "1.bin", "3.bin"})
        batch.Add(Path(name), massiv(70000, static_cast<std::uint8_t>(name[0])));
    SetWriteCallForTesting([](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    // The failure comes out of Add itself, so a batch write fails at Add time and 2.bin never
    // joins the batch: Commit then reports three results, not four.
    const std::string full = ErrorText<EWriteError>([&] { batch.Add(Path("2.bin"), massiv(100, 4)); });
    SetWriteCallForTesting(nullptr);
    const std::vector<BatchResult> results = batch.Commit();
    // Cleared only after Commit, because the folder swap happens during Commit's AllOnDisk step.
    SetBatchStepCallForTesting(nullptr);

    EXPECT_NE(full.find("на диске нет места"), std::string::npos) << full;
    ASSERT_EQ(results.size(), 3u);
    // Results follow the order of the successful Adds: block 0, 1, then 3.
    EXPECT_TRUE(results[0].written && results[1].written) << results[0].error << results[1].error;
    EXPECT_FALSE(results[2].written);
    EXPECT_NE(results[2].error.find("3.bin"), std::string::npos) << results[2].error;
    EXPECT_EQ(Contents("блок 0.bin"), massiv(70000, static_cast<std::uint8_t>("блок 0.bin"[0])));
    EXPECT_EQ(Contents("1.bin"), massiv(70000, '1'));
    // 2.bin keeps its earlier single byte: the Add that failed on the full disk changed nothing.
    EXPECT_EQ(Contents("2.bin"), massiv{2});
    // The folder put in 3.bin's place is still there; the failed rename did not remove it.
    EXPECT_TRUE(fs::is_directory(Wide("3.bin")));
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// Differently spelled names of one file, and a second hard link to it, must all give the same
// identity, while a separate file with equal contents gives a different one.
TEST_F(FilesWindowsTest, OneFileHasOneIdentityHoweverItIsSpelled)
{
    WriteWholeFile(Path("Образ.bin"), massiv{1});
    WriteWholeFile(Path("other.bin"), massiv{1});
    ASSERT_TRUE(::CreateHardLinkW(Wide("link.bin").c_str(), Wide("Образ.bin").c_str(), nullptr));
    const std::optional<FileIdentity> image = IdentityOf(Path("Образ.bin"));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(IdentityOf(Path("ОБРАЗ.BIN")), image);                         // case does not matter
    // generic_u8string spells the path with forward slashes, so only the separators differ from
    // Path's spelling.
    EXPECT_EQ(IdentityOf((dir / fs::u8path("Образ.bin")).generic_u8string()), image);   // nor the slashes
    EXPECT_EQ(IdentityOf(Path("link.bin")), image);
    // An open InputFile reports the same identity as IdentityOf gives for the name.
    EXPECT_EQ(InputFile(Path("link.bin")).Identity(), *image);
    EXPECT_FALSE(IdentityOf(Path("other.bin")) == image);
    // A missing file has no identity; IdentityOf returns nullopt rather than throwing.
    EXPECT_EQ(IdentityOf(Path("missing.bin")), std::nullopt);
}

TEST_F(FilesWindowsTest, FoldersAreMadeWithEitherSeparatorAndJoinedWithABackslash)
{
    // "а/б\в" mixes both separators; all three levels must be made, and a second call on folders
    // that already exist must succeed and do nothing.
    const std::string nested = Path("а/б\\в");
    MakeFolder(nested);
    EXPECT_TRUE(fs::is_directory(dir / fs::u8path("а") / fs::u8path("б") / fs::u8path("в")));
    MakeFolder(nested);   // there already: nothing to do
    // JoinPath puts a backslash between the parts unless the folder already ends with one; a bare
    // drive "C:" gets none, since "C:071.bin" names a file in that drive's current folder.
    EXPECT_EQ(JoinPath("C:\\blocks", "071.bin"), "C:\\blocks\\071.bin");
    EXPECT_EQ(JoinPath("C:\\blocks\\", "071.bin"), "C:\\blocks\\071.bin");
    EXPECT_EQ(JoinPath("C:", "071.bin"), "C:071.bin");
    WriteWholeFile(JoinPath(nested, "071.bin"), massiv{7});
    EXPECT_EQ(testfiles::ReadBytes(dir / fs::u8path("а/б/в/071.bin")), massiv{7});
    WriteWholeFile(Path("file"), massiv{1});
    // A name that runs through an existing file as if it were a folder must be refused.
    EXPECT_THROW(MakeFolder(Path("file/sub")), EFCreateError);
}

TEST_F(FilesWindowsTest, ANameThatIsNotUtf8IsRefusedNotGuessed)
{
    // The 0xFF byte makes the name invalid UTF-8; every call must refuse it rather than convert it
    // some other way, and nothing may be made.
    const std::string bad = dir.u8string() + "\\bad\xFF.bin";
    EXPECT_THROW(WriteWholeFile(bad, massiv{1}), EFCreateError);
    EXPECT_THROW(ReadWholeFile(bad, NoLimit), EFOpenError);
    EXPECT_THROW(MakeFolder(bad), EFCreateError);
    EXPECT_EQ(IdentityOf(bad), std::nullopt);
    EXPECT_EQ(Count(), 0u);
}

TEST_F(FilesWindowsTest, ReservedDeviceNamesAndNamesWindowsWouldCutAreRefusedNotWrittenElsewhere)
{
    WriteWholeFile(Path("x.bin"), massiv{1, 2, 3});   // what "x.bin." would overwrite
    // The reserved names and spellings the layer refuses: device names in any case, with or
    // without an extension, and names ending in dots or spaces.
    const char* const refused[] = {
        "aux.bin", "com1.txt", "nul.txt", "NUL", "Con", "prn.tar.gz", "LPT9", "lpt1.", "COM1 .txt", "aux. .",
        "x.bin.", "x.bin ", "x.bin. .",
    };
    for (const char* name : refused) {
        const std::string text = ErrorText<EFCreateError>([&] { WriteWholeFile(Path(name), massiv{9}); });
        // Each is refused with the invalid-name reason and the full path named.
        EXPECT_NE(text.find("«" + Path(name) + "»: недопустимое имя файла"), std::string::npos) << name << ": " << text;
    }
    EXPECT_EQ(Contents("x.bin"), (massiv{1, 2, 3}));
    // Only x.bin is in the folder: no refused name made a file.
    EXPECT_EQ(Count(), 1u);
    // Names that only look alike are files like any other.
    for (const char* name : {"com10.txt", "auxiliary.bin", "nul_1.bin", "con-fig", ".nul", "LPT0"}) {
        EXPECT_NO_THROW(WriteWholeFile(Path(name), massiv{7})) << name;
        EXPECT_EQ(Contents(name), massiv{7}) << name;
    }
}

// A device's name as a folder is the device, never a folder: refused as
// any part of a folder to make or of a file to write, before anything is
// made, and named up to that part.
TEST_F(FilesWindowsTest, AReservedDeviceNameAnywhereInAPathIsRefusedBeforeAnyFolderIsMade)
{
    // Each path holds a device name at some level; named is the prefix up to and including that
    // part, which is what the folder's message must quote. Trailing dots and spaces stay in the
    // quoted part, as "x\lpt9. " shows.
    const struct {
        const char* path;
        const char* named;   // what the folder's message names
    } cases[] = {
        {"aux", "aux"},
        {"x\\con", "x\\con"},
        {"x\\prn\\y", "x\\prn"},
        {"x/Com1.txt/y", "x/Com1.txt"},
        {"x\\lpt9. \\y", "x\\lpt9. "},
        {"x\\y\\NUL.bin\\z", "x\\y\\NUL.bin"},
    };
    // The same path is tried three ways, MakeFolder, WriteWholeFile with a file joined under it,
    // and a batch Add that replaces names, and each must refuse it.
    for (const auto& c : cases) {
        const std::string folder = ErrorText<EFCreateError>([&] { MakeFolder(Path(c.path)); });
        EXPECT_NE(folder.find("Не удалось создать папку «" + Path(c.named) + "»: недопустимое имя файла"),
                  std::string::npos) << c.path << ": " << folder;
        const std::string file = JoinPath(Path(c.path), "071.bin");
        const std::string written = ErrorText<EFCreateError>([&] { WriteWholeFile(file, massiv{1}); });
        EXPECT_NE(written.find("«" + file + "»: недопустимое имя файла"), std::string::npos) << written;
        FileBatch batch;
        const std::string added = ErrorText<EFCreateError>([&] { batch.Add(file, massiv{1}, BatchName::ReplaceName); });
        EXPECT_NE(added.find("«" + file + "»: недопустимое имя файла"), std::string::npos) << added;
    }
    // No folder before the device's part (the "x" or "x\y" of the cases) was made by any of the
    // three calls.
    EXPECT_EQ(Count(), 0u) << "a folder before the device's name was made";
    // Names that only look alike, and "." and "..", are folders like any other.
    MakeFolder(Path("com10\\auxiliary\\.\\nul_1\\..\\con-fig"));
    EXPECT_TRUE(fs::is_directory(Wide("com10/auxiliary/con-fig")));
    WriteWholeFile(Path("com10\\auxiliary\\con-fig\\071.bin"), massiv{7});
    EXPECT_EQ(Contents("com10/auxiliary/con-fig/071.bin"), massiv{7});
}

// What a name is, as the folder of block files is read: each kind told
// apart without being opened for reading.  A FIFO and a dangling link can
// be made only under Wine (Unix files on its drive; Wine's
// CreateSymbolicLinkW says it made a link and makes nothing).
TEST_F(FilesWindowsTest, KindOfTellsAFileFromAFolderADeviceAFifoAndALinkToNothing)
{
    WriteWholeFile(Path("file.bin"), massiv{1});
    MakeFolder(Path("folder"));
    EXPECT_EQ(KindOf(Path("file.bin")), NameKind::RegularFile);
    EXPECT_EQ(KindOf(Path("folder")), NameKind::Other);
    EXPECT_EQ(KindOf(Path("missing.bin")), NameKind::Missing);
    EXPECT_EQ(KindOf(Path("no folder\\missing.bin")), NameKind::Missing);
    // A name holding a wildcard is reported as Missing, not treated as a pattern or an error.
    EXPECT_EQ(KindOf(Path("*.bin")), NameKind::Missing);
    // The bare device name is Other, and so is "aux.bin" in a folder, because a device name with
    // an extension is still the device.
    EXPECT_EQ(KindOf("NUL"), NameKind::Other);
    EXPECT_EQ(KindOf(Path("aux.bin")), NameKind::Other);

    // Off Wine the folder has no Unix path, so the FIFO and links below cannot be made and the
    // rest of the test is skipped.
    if (!wineunix::UnixPathOf(dir))
        GTEST_SKIP() << "no Unix FIFO or link to make off Wine";
    const wineunix::Removed removed{{Wide("071.bin"), Wide("072.bin"), Wide("020.bin"), Wide("021.bin")}};
    ASSERT_TRUE(wineunix::MakeFifo(Wide("071.bin")));
    // A link to a name that does not exist must be DanglingLink; a link to the file counts as
    // RegularFile and one to the folder as Other, so a link is judged by what it leads to when
    // that exists.
    ASSERT_TRUE(wineunix::MakeUnixLink("nowhere.bin", Wide("072.bin")));
    ASSERT_TRUE(wineunix::MakeUnixLink("file.bin", Wide("020.bin")));
    ASSERT_TRUE(wineunix::MakeUnixLink("folder", Wide("021.bin")));
    EXPECT_EQ(KindOf(Path("071.bin")), NameKind::Other);
    EXPECT_EQ(KindOf(Path("072.bin")), NameKind::DanglingLink);
    EXPECT_EQ(KindOf(Path("020.bin")), NameKind::RegularFile);
    EXPECT_EQ(KindOf(Path("021.bin")), NameKind::Other);
    EXPECT_TRUE(wineunix::IsFifo(Wide("071.bin")));

    // Neither is written through or replaced when the name is the batch's.
    FileBatch batch;
    // Neither the batch nor WriteWholeFile may replace the FIFO or write through it; both refuse
    // it as not a regular file, and it is still a FIFO afterwards.
    const std::string fifo = ErrorText<EFCreateError>([&] { batch.Add(Path("071.bin"), massiv{9}, BatchName::ReplaceName); });
    EXPECT_NE(fifo.find("«" + Path("071.bin") + "»: это не обычный файл"), std::string::npos) << fifo;
    const std::string written = ErrorText<EFCreateError>([&] { WriteWholeFile(Path("071.bin"), massiv{9}); });
    EXPECT_NE(written.find("«" + Path("071.bin") + "»: это не обычный файл"), std::string::npos) << written;
    EXPECT_TRUE(wineunix::IsFifo(Wide("071.bin")));
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

TEST_F(FilesWindowsTest, ACharacterNoNameMayHoldIsAnInvalidName)
{
    // '<' and '>' may not appear in a Windows name, so the write is refused as an invalid name and
    // nothing is made.
    const std::string text = ErrorText<EFCreateError>([&] { WriteWholeFile(Path("a<b>.bin"), massiv{1}); });
    EXPECT_NE(text.find("недопустимое имя файла"), std::string::npos) << text;
    EXPECT_EQ(Count(), 0u);
}

TEST_F(FilesWindowsTest, AFileOpenedWithSharingEverythingIsReplacedWholeOrLeftWhole)
{
    // Windows 10 replaces it (POSIX semantics); Wine and FAT cannot replace
    // an open file: then it stays as it was.  Either way nothing is left
    // beside it.
    WriteWholeFile(Path("viewed.bin"), massiv{1, 2, 3});
    const HANDLE viewer = ::CreateFileW(Wide("viewed.bin").c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    // Assumed replaced; any EFileError from the write means the system would not replace the open
    // file, and then the old contents must be there whole.
    bool replaced = true;
    try {
        WriteWholeFile(Path("viewed.bin"), massiv(3000, 4));
    } catch (const EFileError&) {
        replaced = false;
    }
    ::CloseHandle(viewer);
    // Either outcome is accepted, but never a mix: the file is the full new 3000 bytes or exactly
    // the old three.
    EXPECT_EQ(Contents("viewed.bin"), replaced ? massiv(3000, 4) : (massiv{1, 2, 3}));
    EXPECT_EQ(Count(), 1u) << "a temporary file was left behind";
}

// ---- an image changed in place ----

constexpr std::size_t ImageLimit = 1 << 20;

// Two replacements in a row: the first finds no pristine copy and makes one from the first
// contents, the second leaves it alone; each time the backup gets what the image held just before.
TEST_F(FilesWindowsTest, AnImageIsReplacedWithItsBackupAndPristineCopyKeepingItsMarks)
{
    const massiv first(5000, 'a'), second(4000, 'b'), third(6000, 'c');
    WriteWholeFile(Path("Образ.bin"), first);
    ASSERT_TRUE(::SetFileAttributesW(Wide("Образ.bin").c_str(), FILE_ATTRIBUTE_HIDDEN));
    const KeptCopies keep{Path("Образ.bin.bak"), Path("Образ.bin.orig")};
    // Looping over pointers lets after == &second tell the first pass from the second.
    for (const massiv* after : {&second, &third}) {
        LockedImage image(Path("Образ.bin"));
        const massiv before = image.ReadAll(ImageLimit);
        ImageReplaced done;
        ReplaceImage(image, before, *after, keep, done);
        EXPECT_TRUE(done.backupWritten);
        EXPECT_EQ(done.originalMade, after == &second);
        EXPECT_EQ(Contents("Образ.bin"), *after);
        EXPECT_EQ(Contents("Образ.bin.bak"), before);
    }
    EXPECT_EQ(Contents("Образ.bin.orig"), first) << "the pristine copy is never replaced";
    // The hidden attribute set on the image must also be on both kept copies.
    for (const char* name : {"Образ.bin", "Образ.bin.bak", "Образ.bin.orig"})
        EXPECT_TRUE(::GetFileAttributesW(Wide(name).c_str()) & FILE_ATTRIBUTE_HIDDEN) << name;
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    // Exactly the image and its two copies: no temporary file is left.
    EXPECT_EQ(Count(), 3u);
}

TEST_F(FilesWindowsTest, ASecondRunWaitsForTheLockThenIsRefusedWhileReadersReadOn)
{
    WriteWholeFile(Path("image.bin"), massiv(100, 1));
    {
        LockedImage first(Path("image.bin"));
        // A second LockedImage on the same image while the first is alive must fail with the
        // message that another copy of the program is changing it.
        const std::string text = ErrorText<EFOpenError>([&] { LockedImage second(Path("image.bin")); });
        EXPECT_NE(text.find("«" + Path("image.bin") + "»: образ заблокирован: его сейчас меняет другая копия программы"), std::string::npos)
            << text;
        // Plain reading is not blocked by the lock.
        EXPECT_EQ(ReadWholeFile(Path("image.bin"), ImageLimit), massiv(100, 1)) << "the lock blocks no reader";
    }
    // Once first is destroyed the lock is released and a new LockedImage succeeds.
    EXPECT_NO_THROW(LockedImage again(Path("image.bin")));
}

TEST_F(FilesWindowsTest, AnImageThatMayNotBeReplacedIsRefusedBeforeAnythingIsWritten)
{
    WriteWholeFile(Path("image.bin"), massiv{1, 2, 3});
    MakeFolder(Path("folder.bin"));
    struct Case {
        const char* what;
        DWORD attributes;   // set on the image for the case
        // ~0u is not a share mode used here, so it marks the cases where no other program holds
        // the image.
        DWORD sharing;      // another program holds it open with this sharing; ~0 for not at all
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"marked read-only", FILE_ATTRIBUTE_READONLY, ~0u, Path("image.bin"), "файл защищён от записи"},
        {"held sharing reading only", FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, Path("image.bin"),
         "файл занят другой программой"},
        {"held without sharing deletion", FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, Path("image.bin"),
         "файл занят другой программой"},
        {"a folder", FILE_ATTRIBUTE_NORMAL, ~0u, Path("folder.bin"), "это папка, а не файл"},
        {"missing", FILE_ATTRIBUTE_NORMAL, ~0u, Path("missing.bin"), "файл не найден"},
    };
    for (const Case& c : cases) {
        // Every case sets the attributes, so the read-only case, which comes first, is undone by
        // the next one before CreateFileW asks for write access.
        ASSERT_TRUE(::SetFileAttributesW(Wide("image.bin").c_str(), c.attributes));
        HANDLE held = INVALID_HANDLE_VALUE;
        // The handle asks for both read and write; with FILE_SHARE_READ | FILE_SHARE_WRITE but no
        // FILE_SHARE_DELETE the image can still be opened but not renamed or replaced, which must
        // count as busy too.
        if (c.sharing != ~0u) {
            held = ::CreateFileW(Wide("image.bin").c_str(), GENERIC_READ | GENERIC_WRITE, c.sharing, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.what;
        }
        // The refusal must come from LockedImage's constructor, before any replacement starts.
        const std::string text = ErrorText<EFOpenError>([&] { LockedImage image(c.path); });
        if (held != INVALID_HANDLE_VALUE)
            ::CloseHandle(held);
        EXPECT_NE(text.find("«" + c.path + "»: " + c.reason), std::string::npos) << c.what << ": " << text;
    }
    ::SetFileAttributesW(Wide("image.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Contents("image.bin"), (massiv{1, 2, 3}));
    // Only image.bin and the folder.bin folder: the refused cases made nothing.
    EXPECT_EQ(Count(), 2u);
}

TEST_F(FilesWindowsTest, AnImageChangedByAnotherProgramAfterLockingIsNotReplaced)
{
    WriteWholeFile(Path("image.bin"), massiv{1, 2, 3});
    WriteWholeFile(Path("image.bin.bak"), massiv{7});
    LockedImage image(Path("image.bin"));
    const massiv before = image.ReadAll(ImageLimit);
    // A program that takes no lock appends to it.
    const HANDLE other = ::CreateFileW(Wide("image.bin").c_str(), FILE_APPEND_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(::WriteFile(other, "\x04", 1, &put, nullptr));
    ::CloseHandle(other);
    const std::string text = ErrorText<EWriteError>(
        [&] {
            ImageReplaced done;
            // The replacement must notice that the image no longer matches what was locked and
            // read, and refuse without touching it or its backup.
            ReplaceImage(image, before, massiv{9, 9}, KeptCopies{Path("image.bin.bak"), ""}, done);
        });
    EXPECT_NE(text.find("файл изменила другая программа, пока шла замена"), std::string::npos) << text;
    // The image keeps the other program's appended byte and the backup its older single byte.
    EXPECT_EQ(Contents("image.bin"), (massiv{1, 2, 3, 4}));
    EXPECT_EQ(Contents("image.bin.bak"), massiv{7});
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

TEST_F(FilesWindowsTest, AKeptCopysNameThatIsAFolderIsRefused)
{
    WriteWholeFile(Path("image.bin"), massiv{1, 2, 3});
    MakeFolder(Path("image.bin.bak"));
    LockedImage image(Path("image.bin"));
    const massiv before = image.ReadAll(ImageLimit);
    // A folder where the backup should go must be refused as not a regular file, with the image
    // unchanged.
    const std::string text = ErrorText<EFCreateError>(
        [&] {
            ImageReplaced done;
            ReplaceImage(image, before, massiv{9}, KeptCopies{Path("image.bin.bak"), Path("image.bin.orig")}, done);
        });
    EXPECT_NE(text.find("«" + Path("image.bin.bak") + "»: это не обычный файл"), std::string::npos) << text;
    EXPECT_EQ(Contents("image.bin"), (massiv{1, 2, 3}));
    EXPECT_EQ(Count(), 2u);
}

TEST_F(FilesWindowsTest, OnlyADeadRunsLeftoversAreRemoved)
{
    WriteWholeFile(Path("image.bin"), massiv{1});
    // Names are "." + the image's name + ".tavolsk-" + a suffix; "short" has one character fewer
    // than the suffixes of the names this program makes, and the folder is not a file, so both are
    // kept.
    WriteWholeFile(Path(".image.bin.tavolsk-dead01"), massiv{2});      // a killed run's
    WriteWholeFile(Path(".image.bin.tavolsk-live01"), massiv{3});      // a live writer's, held below
    WriteWholeFile(Path(".image.bin.tavolsk-short"), massiv{4});       // not of this program's naming
    WriteWholeFile(Path(".other.bin.tavolsk-dead02"), massiv{5});      // another file's
    MakeFolder(Path(".image.bin.tavolsk-fold01"));                     // not a file
    // Held for writing without FILE_SHARE_DELETE, as a live run would hold its temporary; the
    // sweep cannot delete it and must leave it.
    const HANDLE live = ::CreateFileW(Wide(".image.bin.tavolsk-live01").c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(live, INVALID_HANDLE_VALUE);
    // Returns the paths actually removed; only the unheld leftover named for image.bin qualifies.
    const std::vector<std::string> removed = RemoveLeftoverTemporaries(Path("image.bin"));
    ::CloseHandle(live);
    EXPECT_EQ(removed, std::vector<std::string>{Path(".image.bin.tavolsk-dead01")});
    for (const char* kept : {"image.bin", ".image.bin.tavolsk-live01", ".image.bin.tavolsk-short",
                             ".other.bin.tavolsk-dead02", ".image.bin.tavolsk-fold01"})
        EXPECT_TRUE(fs::exists(Wide(kept))) << kept;
    EXPECT_FALSE(fs::exists(Wide(".image.bin.tavolsk-dead01")));
}

// The access list's entries, as text: who may do what.
std::multiset<std::string> AccessEntries(const fs::path& path)
{
    // On any failure to read the list the set stays empty; a multiset keeps entries that repeat.
    std::multiset<std::string> entries;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return entries;
    for (DWORD i = 0; list && i < list->AceCount; ++i) {
        // The header, mask and SidStart sit at the same places in allowed and denied entries, so
        // reading an entry through ACCESS_ALLOWED_ACE gets the SID of either kind.
        ACCESS_ALLOWED_ACE* entry = nullptr;
        if (!::GetAce(list, i, reinterpret_cast<void**>(&entry)))
            continue;
        wchar_t* sid = nullptr;
        ::ConvertSidToStringSidW(&entry->SidStart, &sid);
        // Each entry becomes "type mask SID"; "?" stands for a SID that could not be converted.
        entries.insert(std::to_string(entry->Header.AceType) + " " + std::to_string(entry->Mask) + " " +
                       (sid ? fs::path(sid).u8string() : "?"));
        ::LocalFree(sid);
    }
    ::LocalFree(descriptor);
    return entries;
}

TEST_F(FilesWindowsTest, TheKeptCopiesAreNoMoreReadableThanTheImage)
{
    WriteWholeFile(Path("image.bin"), massiv{1, 2, 3});
    // The image readable by its owner alone, not by the folder's users.
    wchar_t ownerOnly[] = L"D:P(A;;FA;;;OW)(A;;FA;;;SY)";
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(ownerOnly, SDDL_REVISION_1, &wanted, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL list = nullptr;
    ::GetSecurityDescriptorDacl(wanted, &present, &list, &defaulted);
    const DWORD set = ::SetNamedSecurityInfoW(Wide("image.bin").wstring().data(), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                              nullptr, nullptr, list, nullptr);
    ::LocalFree(wanted);
    const std::multiset<std::string> image = AccessEntries(Wide("image.bin"));
    // Two entries are expected back; a file system that rebuilds the list from a mode gives
    // another count, and the comparison would mean nothing there.
    if (set != ERROR_SUCCESS || image.size() != 2)
        GTEST_SKIP() << "this file system does not keep an access list as set (Wine makes one from the Unix mode): "
                     << "error " << set << ", " << image.size() << " entries read back";
    {
        LockedImage locked(Path("image.bin"));
        const massiv before = locked.ReadAll(ImageLimit);
        ImageReplaced done;
        ReplaceImage(locked, before, massiv{4, 5}, KeptCopies{Path("image.bin.bak"), Path("image.bin.orig")}, done);
    }
    // The backup and pristine copy must carry exactly the image's entries, not looser ones
    // inherited from the folder.
    for (const char* name : {"image.bin", "image.bin.bak", "image.bin.orig"})
        EXPECT_EQ(AccessEntries(Wide(name)), image) << name;
}

// The image, its kept copies and what a replacement stopped dead by
// TerminateProcess at `step` leaves.
TEST_F(FilesWindowsTest, AReplacementKilledAtAnyStepLosesNeitherImage)
{
    const massiv old(3000, 0x11), older(10, 0x22);
    // Every byte inverted and one more byte added, so an edited image differs from the old one in
    // length and contents.
    massiv edited = old;   // as the child makes it
    for (auto& byte : edited)
        byte = static_cast<std::uint8_t>(~byte);
    edited.push_back(0x5A);
    const std::string image = (dir / "img" / "image.bin").u8string();
    for (const bool hadBackup : {false, true}) {
        // Steps run one past ImageInPlace: at that last value the child reaches no kill point and
        // ends normally.
        for (int step = 0; step <= static_cast<int>(ReplaceStep::ImageInPlace) + 1; ++step) {
            SCOPED_TRACE("step " + std::to_string(step) + (hadBackup ? ", with an older backup" : ""));
            fs::remove_all(dir / "img");
            fs::create_directory(dir / "img");
            testfiles::WriteBytes(dir / "img" / "image.bin", old);
            if (hadBackup)
                testfiles::WriteBytes(dir / "img" / "image.bin.bak", older);
            const testfiles::ProgramRun run = testfiles::RunProgram(REPLACE_KILL_CHILD_PATH, {image, std::to_string(step)}, dir);
            // The BackupSetAside step is taken only when an older backup exists, so without one
            // the child is never killed there and exits 0.
            const bool stepHappens = step != static_cast<int>(ReplaceStep::BackupSetAside) || hadBackup;
            // 99 is the status expected from a child killed at its step; 0 from one that finished.
            EXPECT_EQ(run.status, step > static_cast<int>(ReplaceStep::ImageInPlace) ? 0 : stepHappens ? 99 : 0) << run.err;

            const massiv now = testfiles::ReadBytes(dir / "img" / "image.bin");
            const massiv backup = testfiles::ReadBytes(dir / "img" / "image.bin.bak");
            // Whatever step the kill came at, the image is whole: old or edited, never a mix.
            ASSERT_TRUE(now == old || now == edited) << "the image is neither the old one nor the new one";
            if (now == edited) {
                // The new image may be in place only once the old one is its backup.
                EXPECT_EQ(backup, old) << "the new image is in place without the old one as its backup";
            }
            // A backup present is either the older one or the old image, nothing in between.
            if (fs::exists(dir / "img" / "image.bin.bak")) {
                EXPECT_TRUE(backup == old || backup == older);
            }
            if (fs::exists(dir / "img" / "image.bin.orig")) {
                EXPECT_EQ(testfiles::ReadBytes(dir / "img" / "image.bin.orig"), old);
            }

            // The next run clears what the killed one left; only the
            // three names stay.
            for (const std::string& final : {image, image + ".bak", image + ".orig"})
                RemoveLeftoverTemporaries(final);
            for (const auto& entry : fs::directory_iterator(dir / "img"))
                EXPECT_FALSE(testfiles::IsTemporaryName(entry.path())) << entry.path().u8string();
        }
    }
}

// The same kills, then the next run's sweep: the older backup, set aside
// when the kill came, is put back, and the image is old or new.
TEST_F(FilesWindowsTest, AfterAReplacementKilledAtAnyStepTheSweepKeepsTheOlderBackup)
{
    const massiv old(3000, 0x11), older(10, 0x22);
    massiv edited = old;   // as the child makes it
    for (auto& byte : edited)
        byte = static_cast<std::uint8_t>(~byte);
    edited.push_back(0x5A);
    const std::string image = (dir / "img" / "image.bin").u8string();
    const KeptCopies keep{image + ".bak", image + ".orig"};
    for (const bool hadBackup : {false, true}) {
        // Here the loop stops at ImageInPlace: every step ends in a kill, whose status is not
        // checked.
        for (int step = 0; step <= static_cast<int>(ReplaceStep::ImageInPlace); ++step) {
            SCOPED_TRACE("step " + std::to_string(step) + (hadBackup ? ", with an older backup" : ""));
            fs::remove_all(dir / "img");
            fs::create_directory(dir / "img");
            testfiles::WriteBytes(dir / "img" / "image.bin", old);
            if (hadBackup)
                testfiles::WriteBytes(dir / "img" / "image.bin.bak", older);
            testfiles::RunProgram(REPLACE_KILL_CHILD_PATH, {image, std::to_string(step)}, dir);

            LeftoversSwept swept;
            {
                // The lock is taken and released in this block, so the files are read below only
                // after the sweep has finished.
                LockedImage next(image);
                swept = SweepLeftovers(next, next.ReadAll(ImageLimit), keep);
            }
            const massiv now = testfiles::ReadBytes(dir / "img" / "image.bin");
            const massiv backup = testfiles::ReadBytes(dir / "img" / "image.bin.bak");
            ASSERT_TRUE(now == old || now == edited);
            // After the sweep the image is old or edited; with the old image in place an older
            // backup must still be there.
            if (now == edited) {
                EXPECT_EQ(backup, old);
            } else if (hadBackup) {
                EXPECT_EQ(backup, older) << "the older backup is lost";
            }
            // Only a kill between setting the older backup aside and the new backup taking its
            // place leaves it aside; then backupRestored names the backup path, otherwise it is
            // empty.
            const bool setAside = hadBackup && (step == static_cast<int>(ReplaceStep::BackupSetAside) ||
                                                step == static_cast<int>(ReplaceStep::BackupInPlace));
            EXPECT_EQ(swept.backupRestored, setAside ? keep.backup : std::string());
            for (const auto& entry : fs::directory_iterator(dir / "img"))
                EXPECT_FALSE(testfiles::IsTemporaryName(entry.path())) << entry.path().u8string();
        }
    }
}

// A batch that replaces names, never what they lead to: a hard link's
// other name keeps the old contents; a folder and a device are refused;
// a symbolic link, where the system lets one be made, becomes a file.
TEST_F(FilesWindowsTest, ReplacingANameInABatchLeavesWhatItLeadsToAlone)
{
    WriteWholeFile(Path("hard.bin"), massiv{1});
    ASSERT_TRUE(::CreateHardLinkW(Wide("other name.bin").c_str(), Wide("hard.bin").c_str(), nullptr));
    MakeFolder(Path("folder.bin"));
    WriteWholeFile(Path("target.bin"), massiv{2});
    // Wine says it made the link and makes nothing: only one that is there counts.
    const bool linked = ::CreateSymbolicLinkW(Wide("link.bin").c_str(), Wide("target.bin").c_str(),
                                              SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
                        ::GetFileAttributesW(Wide("link.bin").c_str()) != INVALID_FILE_ATTRIBUTES;
    FileBatch batch;
    // A folder and the null device are refused at Add with ReplaceName, as not regular files.
    for (const std::string& refused : {Path("folder.bin"), std::string("NUL")}) {
        const std::string text = ErrorText<EFCreateError>([&] { batch.Add(refused, massiv{9}, BatchName::ReplaceName); });
        EXPECT_NE(text.find("«" + refused + "»: это не обычный файл"), std::string::npos) << text;
    }
    batch.Add(Path("hard.bin"), massiv{3}, BatchName::ReplaceName);
    batch.Add(Path("новый.bin"), massiv{4}, BatchName::ReplaceName);
    if (linked) {
        EXPECT_TRUE(IsSymbolicLink(Path("link.bin")));
        batch.Add(Path("link.bin"), massiv{5}, BatchName::ReplaceName);
    }
    // Every file that was added is written.
    for (const BatchResult& result : batch.Commit())
        EXPECT_TRUE(result.written) << result.path << ": " << result.error;
    EXPECT_EQ(Contents("hard.bin"), massiv{3});
    EXPECT_EQ(Contents("other name.bin"), massiv{1});
    EXPECT_EQ(Contents("новый.bin"), massiv{4});
    EXPECT_TRUE(fs::is_directory(Wide("folder.bin")));
    EXPECT_FALSE(IsSymbolicLink(Path("hard.bin")));
    if (linked) {
        // The link's name now holds a plain file with the new bytes, and the file it led to keeps
        // its own.
        EXPECT_FALSE(IsSymbolicLink(Path("link.bin")));
        EXPECT_EQ(Contents("link.bin"), massiv{5});
        EXPECT_EQ(Contents("target.bin"), massiv{2});
    }
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// Many names swept at once, with Windows' own rules: names match in any
// case; a live writer's file, another name's, and one not of this
// program's tag stay.
TEST_F(FilesWindowsTest, OneSweepOfManyNamesRemovesOnlyDeadLeftoversOfThoseNames)
{
    std::vector<std::string> names;
    for (const char* name : {"000.bin", "001.bin", "блок.bin"})
        names.push_back(Path(name));
    // ".001.BIN" differs in case from "001.bin" and must still be matched.
    for (const char* dead : {".000.bin.tavolsk-dead01", ".001.BIN.tavolsk-dead02", ".блок.bin.tavolsk-dead03"})
        WriteWholeFile(Path(dead), massiv{1});
    // Kept: one held open by a live writer, one named for 002.bin which is not swept, and one with
    // the shorter suffix.
    for (const char* kept : {".000.bin.tavolsk-live01", ".002.bin.tavolsk-dead04", ".001.bin.tavolsk-short"})
        WriteWholeFile(Path(kept), massiv{2});
    const HANDLE live = ::CreateFileW(Wide(".000.bin.tavolsk-live01").c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(live, INVALID_HANDLE_VALUE);
    const std::vector<std::string> removed = RemoveLeftoverTemporaries(names);
    ::CloseHandle(live);
    // Compared as sets, so the order in which leftovers were removed does not matter.
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
              (std::set<std::string>{Path(".000.bin.tavolsk-dead01"), Path(".001.BIN.tavolsk-dead02"),
                                     Path(".блок.bin.tavolsk-dead03")}));
    // The three kept files are all that remain; the swept names themselves were never made.
    EXPECT_EQ(Count(), 3u);
}

TEST_F(FilesWindowsTest, AnAbsolutePathIsWindowsFullPath)
{
    const fs::path here = fs::current_path();
    // Dots are resolved by name here, so "x\.." disappears without any link being looked at; an
    // absolute path with no dots comes back as it was, and an empty one stays empty.
    EXPECT_EQ(AbsolutePath("a\\.\\b.bin"), (here / "a" / "b.bin").u8string());
    EXPECT_EQ(AbsolutePath("C:\\x\\..\\Образ.bin"), "C:\\Образ.bin");
    EXPECT_EQ(AbsolutePath(Path("образ.bin")), Path("образ.bin"));
    EXPECT_EQ(AbsolutePath(""), "");
}

// The kill test's child with a console of its own, interrupted by Ctrl+C
// after `step`; its exit code, or -1 if it could not be started.
int RunInterrupted(const std::string& image, int step)
{
    // The child's path, the image's path and the step, followed by the word "interrupt", which
    // sends the child down the Ctrl+C path.
    std::wstring line = testfiles::Quoted(testfiles::Beside(REPLACE_KILL_CHILD_PATH)) + L" " +
                        testfiles::Quoted(testfiles::WideOf(image)) + L" " + std::to_wstring(step) + L" interrupt";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CREATE_NEW_CONSOLE gives the child a console apart from the test runner's, so a Ctrl+C there
    // reaches the child only. The command line is passed as line.data() because CreateProcessW may
    // write into that buffer.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                          &startup, &process))
        return -1;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // The exit code as an int; -1 is kept for a child that could not be started.
    return static_cast<int>(status);
}

TEST_F(FilesWindowsTest, CtrlCDuringAReplacementRemovesOnlyWhatIsNotYetInPlace)
{
    const massiv old(3000, 0x11), older(10, 0x22);
    massiv edited = old;   // as the child makes it
    for (auto& byte : edited)
        byte = static_cast<std::uint8_t>(~byte);
    edited.push_back(0x5A);
    const fs::path folder = dir / "img";
    // An older backup is there on every step, so the BackupSetAside step always happens.
    for (int step = 0; step <= static_cast<int>(ReplaceStep::ImageInPlace); ++step) {
        SCOPED_TRACE("Ctrl+C after step " + std::to_string(step));
        fs::remove_all(folder);
        fs::create_directory(folder);
        testfiles::WriteBytes(folder / "image.bin", old);
        testfiles::WriteBytes(folder / "image.bin.bak", older);
        ASSERT_NE(RunInterrupted((folder / "image.bin").u8string(), step), -1);

        const massiv now = testfiles::ReadBytes(folder / "image.bin");
        const massiv backup = testfiles::ReadBytes(folder / "image.bin.bak");
        // A Ctrl+C before the renames leaves the old image and older backup; from BackupSetAside
        // on, the renames are finished, so the edited image is in place with the old one as its
        // backup.
        if (step < static_cast<int>(ReplaceStep::BackupSetAside)) {
            // Before the renames: the program ends there, and its
            // temporary files with it.
            EXPECT_EQ(now, old);
            EXPECT_EQ(backup, older);
        } else {
            // The renames under way are waited for, never undone halfway.
            EXPECT_EQ(now, edited);
            EXPECT_EQ(backup, old);
        }
        // A pristine copy, if one was made, always holds the old image.
        if (fs::exists(folder / "image.bin.orig")) {
            EXPECT_EQ(testfiles::ReadBytes(folder / "image.bin.orig"), old);
        }
        // After any interrupt no temporary file is left, with no sweep run.
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(testfiles::IsTemporaryName(entry.path())) << entry.path().u8string();
    }
}

} // namespace
