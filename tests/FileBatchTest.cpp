// A batch of whole files (FileBatch) on real files: links, a FIFO, a
// device, odd names; a failure at each step; a child killed or interrupted
// at each step and in the middle of each write.  Whenever and however it
// ends, each name must hold its old contents or its new ones complete, and
// no temporary file may outlive the batch (a kill's are a dead run's
// leftovers, which RemoveLeftoverTemporaries takes).

#include "Errors.h"
#include "Files.h"
#include "FilesTesting.h"
#include "ChildRun.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 6;

// Old contents short, new ones long and each its own, so that a file
// half-written, or another file's contents, pass for neither.
massiv OldOf(int n) { return massiv(10 + n, static_cast<std::uint8_t>('a' + n)); }
massiv NewOf(int n)
{
    massiv data(200000 + 1000 * n, static_cast<std::uint8_t>('A' + n));
    data[5] = 0;
    data.back() = static_cast<std::uint8_t>(n);
    return data;
}

class FileBatchTest : public ::testing::Test {
protected:
    fs::path dir = testfiles::FreshFolder();
    ~FileBatchTest() override
    {
        SetBatchStepCallForTesting(nullptr);
        SetWriteCallForTesting(nullptr);
        fs::remove_all(dir);
    }

    // A name with a blank, Cyrillic letters and a newline: the batch must
    // not care what the user's folder holds.
    std::string P(int n) const { return (dir / ("блок " + std::to_string(n) + "\n.bin")).string(); }
    massiv Read(int n) const { return testfiles::ReadBytes(P(n)); }

    std::vector<std::string> Temporaries() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir))
            if (testfiles::IsTemporaryName(entry.path()))
                found.push_back(entry.path().filename().string());
        return found;
    }

    // Files 0, 2, 4 there with their old contents; 1, 3, 5 not yet.
    void Prepare()
    {
        for (int n = 0; n < kFiles; ++n) {
            fs::remove(P(n));
            if (n % 2 == 0)
                testfiles::WriteBytes(P(n), OldOf(n));
        }
    }

    std::vector<BatchResult> WriteAll()
    {
        FileBatch batch;
        for (int n = 0; n < kFiles; ++n)
            batch.Add(P(n), NewOf(n));
        return batch.Commit();
    }

    // What must hold whenever and however the batch ended.
    void ExpectEachOldOrNew(const std::string& when)
    {
        for (int n = 0; n < kFiles; ++n) {
            const massiv now = Read(n);
            const bool old = n % 2 == 0 ? now == OldOf(n) : !fs::exists(P(n));
            EXPECT_TRUE(old || now == NewOf(n)) << when << ": file " << n << " is neither old nor new";
        }
    }

    // Runs WriteAll in a child with `arm` called first; its wait status.
    int RunChild(void (*arm)())
    {
        return testfiles::StatusOfChild(arm, [this] {
            for (const BatchResult& result : WriteAll())
                if (!result.written)
                    return false;
            return true;
        });
    }
};

TEST_F(FileBatchTest, EveryFileIsWrittenWholeAndSaidSo)
{
    Prepare();
    ::chmod(P(0).c_str(), 0640);
    // A link is followed and stays a link; a dangling one makes its file.
    fs::remove(P(2));
    testfiles::WriteBytes(dir / "target2", OldOf(2));
    fs::create_symlink(dir / "target2", P(2));
    fs::remove(P(3));
    fs::create_symlink(dir / "target3", P(3));
    // A second name of file 4 keeps the old contents: the new file is new.
    fs::create_hard_link(P(4), dir / "other name of 4");

    const std::vector<BatchResult> results = WriteAll();

    ASSERT_EQ(results.size(), static_cast<std::size_t>(kFiles));
    for (int n = 0; n < kFiles; ++n) {
        EXPECT_EQ(results[n].path, P(n));
        EXPECT_TRUE(results[n].written) << results[n].error;
        EXPECT_TRUE(Read(n) == NewOf(n)) << n;
    }
    EXPECT_TRUE(fs::is_symlink(P(2)));
    EXPECT_TRUE(fs::is_symlink(P(3)));
    EXPECT_TRUE(testfiles::ReadBytes(dir / "target3") == NewOf(3));
    EXPECT_TRUE(testfiles::ReadBytes(dir / "other name of 4") == OldOf(4));
    EXPECT_EQ(fs::status(P(0)).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// More files than a batch holds open at once: committed in parts, every
// result still in its place.
TEST_F(FileBatchTest, ALargeBatchIsWrittenInPartsAndEveryResultIsItsOwnFile)
{
    constexpr int kMany = 1100;
    FileBatch batch;
    for (int n = 0; n < kMany; ++n)
        batch.Add((dir / (std::to_string(n) + ".bin")).string(), massiv(1 + n % 7, static_cast<std::uint8_t>(n)));
    const std::vector<BatchResult> results = batch.Commit();
    ASSERT_EQ(results.size(), static_cast<std::size_t>(kMany));
    for (int n = 0; n < kMany; ++n) {
        const fs::path path = dir / (std::to_string(n) + ".bin");
        EXPECT_EQ(results[n].path, path.string());
        EXPECT_TRUE(results[n].written) << n;
        EXPECT_TRUE(testfiles::ReadBytes(path) == massiv(1 + n % 7, static_cast<std::uint8_t>(n))) << n;
    }
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// What is not a regular file is refused or written into as WriteWholeFile
// does, at once; the rest of the batch goes on.
TEST_F(FileBatchTest, AFileThatCannotBeWrittenIsRefusedAloneAndTheOthersAreWritten)
{
    Prepare();
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    FileBatch batch;
    batch.Add(P(0), NewOf(0));
    EXPECT_THROW(batch.Add((dir / "folder").string(), NewOf(1)), EFCreateError);
    EXPECT_THROW(batch.Add((dir / "fifo").string(), NewOf(1)), EFCreateError);   // nobody reads it
    EXPECT_THROW(batch.Add((dir / "no such folder" / "x.bin").string(), NewOf(1)), EFCreateError);
    batch.Add("/dev/null", NewOf(1));
    batch.Add(P(2), NewOf(2));
    const std::vector<BatchResult> results = batch.Commit();

    ASSERT_EQ(results.size(), 3u);
    for (const BatchResult& result : results)
        EXPECT_TRUE(result.written) << result.path << ": " << result.error;
    EXPECT_EQ(results[1].path, "/dev/null");
    EXPECT_TRUE(Read(0) == NewOf(0));
    EXPECT_TRUE(Read(2) == NewOf(2));
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

int writesBeforeFull;

ssize_t FullAfter(int fd, const void* data, std::size_t count)
{
    if (writesBeforeFull-- <= 0) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, count > 65536 ? 65536 : count);
}

// The disk fills up in the middle of each file in turn: that file keeps
// its old contents and leaves nothing beside it; the batch goes on.
TEST_F(FileBatchTest, ADiskThatFillsUpPartWayFailsOnlyTheFileBeingWritten)
{
    // NewOf(n) takes four writes of 64 KiB.
    for (int failing = 0; failing < kFiles; ++failing) {
        Prepare();
        FileBatch batch;
        for (int n = 0; n < kFiles; ++n) {
            if (n == failing) {
                writesBeforeFull = 2;
                SetWriteCallForTesting(FullAfter);
                EXPECT_THROW(batch.Add(P(n), NewOf(n)), EWriteError) << n;
                SetWriteCallForTesting(nullptr);
            } else {
                batch.Add(P(n), NewOf(n));
            }
        }
        for (const BatchResult& result : batch.Commit())
            EXPECT_TRUE(result.written) << result.error;
        EXPECT_EQ(Temporaries(), std::vector<std::string>{}) << failing;
        for (int n = 0; n < kFiles; ++n) {
            if (n == failing) {
                EXPECT_TRUE(n % 2 == 0 ? Read(n) == OldOf(n) : !fs::exists(P(n))) << n;
            } else {
                EXPECT_TRUE(Read(n) == NewOf(n)) << n;
            }
        }
    }
}

// A rename that fails (a folder has taken the name meanwhile) fails that
// file alone, named in its result; its temporary file goes.
TEST_F(FileBatchTest, AFileThatCannotBeRenamedIsNamedAndTheOthersAreInPlace)
{
    Prepare();
    static std::string taken;
    taken = P(3);
    SetBatchStepCallForTesting([](BatchStep step) {
        if (step == BatchStep::AllOnDisk) {
            fs::create_directory(taken);
            fs::create_directory(fs::path(taken) / "inside");
        }
    });
    const std::vector<BatchResult> results = WriteAll();
    SetBatchStepCallForTesting(nullptr);

    ASSERT_EQ(results.size(), static_cast<std::size_t>(kFiles));
    for (int n = 0; n < kFiles; ++n) {
        EXPECT_EQ(results[n].written, n != 3) << n;
        if (n != 3) {
            EXPECT_TRUE(Read(n) == NewOf(n)) << n;
        }
    }
    EXPECT_NE(results[3].error.find("Не удалось записать файл"), std::string::npos) << results[3].error;
    EXPECT_NE(results[3].error.find("блок 3"), std::string::npos) << results[3].error;
    EXPECT_TRUE(fs::is_directory(fs::path(taken) / "inside"));
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// Where and how the child is to end: at the `count`-th time of `step`.
BatchStep stopAt;
int stopCount;
int stopSignal;
int writesLeft;   // for the write hook: writes allowed before the end

void StopAtStep(BatchStep step)
{
    if (step == stopAt && stopCount-- == 0)
        ::raise(stopSignal);
}

ssize_t StopAtWrite(int fd, const void* data, std::size_t count)
{
    if (writesLeft-- == 0)
        ::raise(stopSignal);
    // Short writes, so that each file takes several and the signal lands
    // in the middle of one.
    return ::write(fd, data, count > 65536 ? 65536 : count);
}

// Every step a batch of kFiles goes through, with how often it comes.
const std::pair<BatchStep, int> kSteps[] = {{BatchStep::FileStaged, kFiles},
                                            {BatchStep::AllOnDisk, 1},
                                            {BatchStep::FileInPlace, kFiles},
                                            {BatchStep::FoldersFlushed, 1}};

TEST_F(FileBatchTest, AKillOrAnInterruptAtAnyStepLeavesEachFileOldOrComplete)
{
    const auto cleanUpAfter = [&](int signal, const std::string& when) {
        // An interrupt removes the batch's temporary files itself; a kill
        // leaves them, and they are a dead run's, for the next to remove.
        if (signal == SIGKILL) {
            for (int n = 0; n < kFiles; ++n)
                RemoveLeftoverTemporaries(P(n));
        }
        EXPECT_EQ(Temporaries(), std::vector<std::string>{}) << when;
    };
    for (const int signal : {SIGKILL, SIGINT}) {
        for (const auto& [step, times] : kSteps) {
            for (int count = 0; count < times; ++count) {
                const std::string when = "signal " + std::to_string(signal) + " at step " +
                                         std::to_string(static_cast<int>(step)) + " #" + std::to_string(count);
                Prepare();
                stopAt = step;
                stopCount = count;
                stopSignal = signal;
                const int status = RunChild([] { SetBatchStepCallForTesting(StopAtStep); });
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << when;
                ExpectEachOldOrNew(when);
                // Once all is on disk, what was renamed stays renamed.
                if (step == BatchStep::FileInPlace) {
                    for (int n = 0; n <= count; ++n)
                        EXPECT_TRUE(Read(n) == NewOf(n)) << when << ": file " << n;
                }
                cleanUpAfter(signal, when);
            }
        }
        // Each file takes four writes.
        for (int allowed = 0; allowed < kFiles * 4; allowed += 3) {
            const std::string when = "signal " + std::to_string(signal) + " after " + std::to_string(allowed) +
                                     " writes";
            Prepare();
            writesLeft = allowed;
            stopSignal = signal;
            RunChild([] { SetWriteCallForTesting(StopAtWrite); });
            ExpectEachOldOrNew(when);
            for (int n = 0; n < kFiles; ++n)
                EXPECT_FALSE(Read(n) == NewOf(n)) << when << ": a file in place before all were on disk";
            cleanUpAfter(signal, when);
        }
    }
}

// ---- names replaced, never written through (BatchName::ReplaceName) ----

// Every kind of thing a name in a folder the program fills may be -- a
// link planted there by someone else among them.  What the link points
// to is in a folder of its own, which must come out exactly as it was.
TEST_F(FileBatchTest, ReplacingANameNeverWritesWhereALinkPoints)
{
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    testfiles::WriteBytes(elsewhere / "target", OldOf(0));
    fs::create_directory(elsewhere / "folder");
    testfiles::WriteBytes(dir / "hard", OldOf(1));
    fs::create_hard_link(dir / "hard", elsewhere / "hard's other name");
    testfiles::WriteBytes(dir / "plain", OldOf(2));
    ::chmod((dir / "plain").c_str(), 0640);
    fs::create_symlink(elsewhere / "target", dir / "link");
    fs::create_symlink(elsewhere / "nothing yet", dir / "dangling");
    fs::create_symlink(elsewhere / "folder", dir / "folder link");
    fs::create_symlink("/dev/null", dir / "device link");
    const auto names = {"link", "dangling", "folder link", "device link", "hard", "plain", "new"};

    FileBatch batch;
    int n = 0;
    for (const char* name : names)
        batch.Add((dir / name).string(), NewOf(n++), BatchName::ReplaceName);
    // Staged beside the names, not where the links lead.
    EXPECT_EQ(Temporaries().size(), names.size());
    for (const auto& entry : fs::directory_iterator(elsewhere))
        EXPECT_FALSE(testfiles::IsTemporaryName(entry.path())) << entry.path();
    const std::vector<BatchResult> results = batch.Commit();

    n = 0;
    for (const char* name : names) {
        EXPECT_TRUE(results[n].written) << name << ": " << results[n].error;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
        EXPECT_TRUE(testfiles::ReadBytes(dir / name) == NewOf(n)) << name;
        ++n;
    }
    EXPECT_TRUE(testfiles::ReadBytes(elsewhere / "target") == OldOf(0));
    EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere / "nothing yet")));
    EXPECT_TRUE(fs::is_empty(elsewhere / "folder"));
    EXPECT_TRUE(testfiles::ReadBytes(elsewhere / "hard's other name") == OldOf(1));
    EXPECT_EQ(fs::status(dir / "plain").permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// What is neither a regular file nor a link is refused, never opened: a
// FIFO with a reader waiting at its other end gets no byte.
TEST_F(FileBatchTest, ReplacingANameRefusesAFifoAFolderAndADevice)
{
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fs::create_directory(dir / "folder");
    testfiles::WriteBytes(dir / "folder" / "inside", OldOf(0));
    FileBatch batch;
    for (const std::string& path : {(dir / "fifo").string(), (dir / "folder").string(), std::string("/dev/null")}) {
        try {
            batch.Add(path, NewOf(0), BatchName::ReplaceName);
            ADD_FAILURE() << path << " was taken";
        } catch (const EFCreateError& error) {
            EXPECT_NE(std::string(error.what()).find("«" + path + "»: это не обычный файл"), std::string::npos)
                << error.what();
        }
    }
    batch.Add(P(0), NewOf(0), BatchName::ReplaceName);
    const std::vector<BatchResult> results = batch.Commit();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].written) << results[0].error;
    char byte;
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "the FIFO was written into";
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_TRUE(testfiles::ReadBytes(dir / "folder" / "inside") == OldOf(0));
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// ---- what a killed batch of `unpack all` leaves ----

constexpr int kBlocks = 429;

std::string BlockName(int n)
{
    char name[16];
    std::snprintf(name, sizeof name, "%03d.bin", n);
    return name;
}

// A batch of the 429 blocks killed with their temporary files on disk:
// one sweep of those names removes what it left, and only that -- not
// another name's, not one a live writer holds, not a FIFO or a link of
// the same naming.
TEST_F(FileBatchTest, OneSweepOfTheBlocksNamesRemovesWhatAKilledBatchLeftAndNothingElse)
{
    const fs::path blocks = dir / "blocks";
    static std::vector<std::string> names;
    names.clear();
    for (int n = 0; n < kBlocks; ++n)
        names.push_back((blocks / BlockName(n)).string());
    // At AllOnDisk every block is in its temporary file; at FileInPlace
    // #200 the first 201 are in place and the rest are not.
    const std::pair<BatchStep, int> kills[] = {{BatchStep::AllOnDisk, 0}, {BatchStep::FileInPlace, 200}};
    for (const auto& [step, count] : kills) {
        const std::string when = "killed at step " + std::to_string(static_cast<int>(step)) + " #" +
                                 std::to_string(count);
        fs::remove_all(blocks);
        fs::create_directory(blocks);
        stopAt = step;
        stopCount = count;
        stopSignal = SIGKILL;
        const int status = testfiles::StatusOfChild([] { SetBatchStepCallForTesting(StopAtStep); }, [] {
            FileBatch batch;
            for (int n = 0; n < kBlocks; ++n)
                batch.Add(names[n], massiv(64, static_cast<std::uint8_t>(n)), BatchName::ReplaceName);
            batch.Commit();
            return true;
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << when;

        std::set<std::string> left;   // the killed batch's
        for (const auto& entry : fs::directory_iterator(blocks))
            if (testfiles::IsTemporaryName(entry.path()))
                left.insert(entry.path().string());
        EXPECT_EQ(left.size(), static_cast<std::size_t>(step == BatchStep::AllOnDisk ? kBlocks : kBlocks - 201))
            << when;

        // Of the same naming, and to stay.
        const std::string live = (blocks / ".000.bin.tavolsk-Live01").string();
        testfiles::WriteBytes(live, massiv(3, 'l'));
        const int held = ::open(live.c_str(), O_RDONLY);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        testfiles::WriteBytes(blocks / ".429.bin.tavolsk-Dead01", massiv(3, 'o'));    // not one of the names
        testfiles::WriteBytes(blocks / ".001.bin.tavolsk-short", massiv(3, 's'));     // not this program's tag
        ASSERT_EQ(::mkfifo((blocks / ".002.bin.tavolsk-Fifo01").c_str(), 0600), 0);
        testfiles::WriteBytes(dir / "linked", massiv(3, 'k'));
        fs::create_symlink(dir / "linked", blocks / ".003.bin.tavolsk-Link01");

        const std::vector<std::string> removed = RemoveLeftoverTemporaries(names);
        ::close(held);
        EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()), left) << when;
        EXPECT_EQ(removed.size(), left.size()) << when;
        for (const char* kept : {".000.bin.tavolsk-Live01", ".429.bin.tavolsk-Dead01", ".001.bin.tavolsk-short",
                                 ".002.bin.tavolsk-Fifo01", ".003.bin.tavolsk-Link01"})
            EXPECT_TRUE(fs::exists(fs::symlink_status(blocks / kept))) << when << ": " << kept;
        EXPECT_TRUE(testfiles::ReadBytes(dir / "linked") == massiv(3, 'k')) << when;
        for (int n = 0; n < kBlocks; ++n) {
            const bool inPlace = step == BatchStep::FileInPlace && n <= count;
            EXPECT_EQ(fs::exists(names[n]), inPlace) << when << ": " << n;
        }
    }
}

// A failure that is no file error (memory, say) at any step: the batch
// goes, and with it every temporary file; no name is left half-written.
TEST_F(FileBatchTest, AFailureAtAnyStepLeavesNoTemporaryAndNoFileHalfWritten)
{
    for (const auto& [step, times] : kSteps) {
        for (int count = 0; count < times; ++count) {
            const std::string when = "step " + std::to_string(static_cast<int>(step)) + " #" + std::to_string(count);
            Prepare();
            stopAt = step;
            stopCount = count;
            SetBatchStepCallForTesting([](BatchStep now) {
                if (now == stopAt && stopCount-- == 0)
                    throw std::bad_alloc();
            });
            EXPECT_THROW(WriteAll(), std::bad_alloc) << when;
            SetBatchStepCallForTesting(nullptr);
            ExpectEachOldOrNew(when);
            EXPECT_EQ(Temporaries(), std::vector<std::string>{}) << when;
        }
    }
}

} // namespace
