// An image replaced in place (LockedImage, ReplaceImage) stopped at every
// step: killed outright, interrupted with Ctrl+C, or failing.  Each run is
// a child process of its own, ended by the step hook of FilesTesting.h or
// by the write hook at its n-th write; afterwards the folder must hold the
// old image under the image's name or the backup's, the new image complete
// wherever it is, the pristine copy unchanged once made, and -- once the
// next run has cleaned up -- no temporary file.

#include "Errors.h"
#include "Files.h"
#include "FilesTesting.h"
#include "ChildRun.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const massiv kOlderBackup(5000, 'b');   // what IMAGE.bak held before the run
const massiv kBefore(300000, 'o');      // the image as read
const massiv kAfter = [] {              // the new image: other bytes, longer
    massiv after(300100, 'n');
    after[7] = 0;
    return after;
}();

class ImageReplace : public ::testing::Test {
protected:
    fs::path dir = testfiles::FreshFolder();
    ~ImageReplace() override { fs::remove_all(dir); }

    std::string P(const std::string& name) const { return (dir / name).string(); }
    massiv Read(const std::string& name) const { return testfiles::ReadBytes(dir / name); }
    bool Exists(const std::string& name) const { return fs::exists(fs::symlink_status(dir / name)); }
    std::vector<std::string> Temporaries() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir))
            if (testfiles::IsTemporaryName(entry.path()))
                found.push_back(entry.path().filename().string());
        return found;
    }

    // game.bin as read, an older backup; the pristine copy only if asked.
    void Prepare(bool withOriginal)
    {
        testfiles::WriteBytes(dir / "game.bin", kBefore);
        testfiles::WriteBytes(dir / "game.bin.bak", kOlderBackup);
        fs::remove(dir / "game.bin.orig");
        if (withOriginal)
            testfiles::WriteBytes(dir / "game.bin.orig", massiv(10, 'p'));
    }

    KeptCopies Copies() const { return {P("game.bin.bak"), P("game.bin.orig")}; }

    // Runs the replacement in a child with `arm` called first; its wait
    // status.
    int RunChild(void (*arm)())
    {
        return testfiles::StatusOfChild(arm, [this] {
            LockedImage image(P("game.bin"));
            const massiv before = image.ReadAll(1 << 30);
            ImageReplaced done;
            ReplaceImage(image, before, kAfter, Copies(), done);
            return true;
        });
    }

    // What must hold whenever and however the run ended.
    void ExpectNothingLost(const std::string& when)
    {
        const massiv image = Read("game.bin");
        const massiv backup = Read("game.bin.bak");
        EXPECT_TRUE(image == kBefore || image == kAfter) << when << ": the image is neither old nor new";
        EXPECT_TRUE(image == kBefore || backup == kBefore) << when << ": the old image is lost";
        if (image == kAfter) {
            EXPECT_TRUE(backup == kBefore) << when;
        }
        if (Exists("game.bin.orig")) {
            EXPECT_TRUE(Read("game.bin.orig") == kBefore || Read("game.bin.orig") == massiv(10, 'p')) << when;
        }
        // The next run, holding the lock, clears what this one left.
        {
            LockedImage next(P("game.bin"));
            for (const std::string& final : {P("game.bin"), P("game.bin.bak"), P("game.bin.orig")})
                RemoveLeftoverTemporaries(final);
        }
        EXPECT_EQ(Temporaries(), std::vector<std::string>{}) << when;
    }

    // The next run's sweep, holding the lock, and what must hold after it
    // whenever the run before was killed: the image old or new, and the
    // older backup (when there was one) still the backup while the image
    // is the old one.  Whether the sweep put the older backup back.
    bool ExpectBothIntactAfterSweep(const std::string& when, bool hadOlderBackup)
    {
        LeftoversSwept swept;
        {
            LockedImage next(P("game.bin"));
            const massiv now = next.ReadAll(1 << 30);
            swept = SweepLeftovers(next, now, Copies());
        }
        const massiv image = Read("game.bin");
        const massiv backup = Read("game.bin.bak");
        EXPECT_TRUE(image == kBefore || image == kAfter) << when << ": the image is neither old nor new";
        if (image == kAfter) {
            EXPECT_TRUE(backup == kBefore) << when << ": the new image without the old one as its backup";
        } else if (hadOlderBackup) {
            EXPECT_TRUE(backup == kOlderBackup) << when << ": the older backup is lost";
        } else {
            EXPECT_TRUE(!Exists("game.bin.bak") || backup == kBefore) << when;
        }
        if (Exists("game.bin.orig")) {
            EXPECT_TRUE(Read("game.bin.orig") == kBefore || Read("game.bin.orig") == massiv(10, 'p')) << when;
        }
        EXPECT_EQ(Temporaries(), std::vector<std::string>{}) << when;
        if (!swept.backupRestored.empty()) {
            EXPECT_EQ(swept.backupRestored, P("game.bin.bak")) << when;
        }
        return !swept.backupRestored.empty();
    }
};

// The step at which the child is to end, and how.
ReplaceStep stopAt;
int stopSignal;
int writesLeft;   // for the write hook: writes allowed before the end

void StopAtStep(ReplaceStep step)
{
    if (step == stopAt)
        ::raise(stopSignal);
}

ssize_t StopAtWrite(int fd, const void* data, std::size_t count)
{
    if (writesLeft-- == 0)
        ::raise(stopSignal);
    // A short write, so that each file takes several and the signal
    // lands in the middle of one.
    return ::write(fd, data, count > 65536 ? 65536 : count);
}

const ReplaceStep kSteps[] = {ReplaceStep::CopiesWritten, ReplaceStep::OriginalMade, ReplaceStep::BackupSetAside,
                              ReplaceStep::BackupInPlace, ReplaceStep::ImageInPlace};

TEST_F(ImageReplace, AKillOrAnInterruptAtAnyStepLosesNeitherImage)
{
    for (const int signal : {SIGKILL, SIGINT}) {
        for (const ReplaceStep step : kSteps) {
            const std::string when = "signal " + std::to_string(signal) + " at step " +
                                     std::to_string(static_cast<int>(step));
            Prepare(false);
            stopAt = step;
            stopSignal = signal;
            const int status = RunChild([] { SetStepCallForTesting(StopAtStep); });
            // Ctrl+C during the renames waits until they are done.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << when;
            if (signal == SIGINT && step != ReplaceStep::CopiesWritten && step != ReplaceStep::OriginalMade) {
                EXPECT_TRUE(Read("game.bin") == kAfter) << when;
            }
            ExpectNothingLost(when);
        }
        // And in the middle of writing each temporary file.
        for (writesLeft = 0; writesLeft < 12; ++writesLeft) {
            const int allowed = writesLeft;
            Prepare(allowed % 2 == 0);
            stopSignal = signal;
            RunChild([] { SetWriteCallForTesting(StopAtWrite); });
            ExpectNothingLost("signal " + std::to_string(signal) + " after " + std::to_string(allowed) + " writes");
            writesLeft = allowed;
        }
    }
}

// A kill between the older backup's setting aside and the new image's
// rename leaves the older backup under a temporary name only; the next
// run's sweep puts it back -- and at no other step does it move anything.
TEST_F(ImageReplace, AfterAKillAtAnyStepTheSweepKeepsTheImageAndTheOlderBackup)
{
    for (const bool hadOlderBackup : {true, false}) {
        for (const ReplaceStep step : kSteps) {
            const std::string when = std::string(hadOlderBackup ? "with" : "without") +
                                     " an older backup, killed at step " + std::to_string(static_cast<int>(step));
            Prepare(false);
            if (!hadOlderBackup)
                fs::remove(dir / "game.bin.bak");
            stopAt = step;
            stopSignal = SIGKILL;
            RunChild([] { SetStepCallForTesting(StopAtStep); });
            const bool restored = ExpectBothIntactAfterSweep(when, hadOlderBackup);
            EXPECT_EQ(restored, hadOlderBackup && (step == ReplaceStep::BackupSetAside ||
                                                   step == ReplaceStep::BackupInPlace))
                << when;
        }
        // In the middle of each file's writing (four copies of five writes
        // each at most): nothing is renamed yet, nothing is put back.
        for (int allowed = 0; allowed < 20; ++allowed) {
            const std::string when = std::string(hadOlderBackup ? "with" : "without") +
                                     " an older backup, killed after " + std::to_string(allowed) + " writes";
            Prepare(allowed % 2 == 0);
            if (!hadOlderBackup)
                fs::remove(dir / "game.bin.bak");
            writesLeft = allowed;
            stopSignal = SIGKILL;
            RunChild([] { SetWriteCallForTesting(StopAtWrite); });
            EXPECT_FALSE(ExpectBothIntactAfterSweep(when, hadOlderBackup)) << when;
        }
    }
}

// The sweep's rules, one state of the names each: what the backup's name
// holds, and the temporary files of its naming beside it.
TEST_F(ImageReplace, TheSweepPutsBackOnlyABackupSetAsideAndRemovesTheRest)
{
    const massiv other(4000, 'z');             // some other backup
    const massiv part(kBefore.begin(), kBefore.begin() + 70000);   // a copy of the image cut short
    struct Leftover {
        const char* tag;
        const massiv* contents;
        int age = 0;          // seconds before now, as its modification time
        bool live = false;    // held by a live writer
    };
    enum Backup { Missing, TheImage, Other, Link };
    struct Case {
        const char* what;
        Backup backup;
        std::vector<Leftover> leftovers;
        std::optional<massiv> backupAfter;     // nullopt: no backup then
        bool restored;
        std::set<std::string> staying;         // tags of the leftovers still there
    };
    const Case cases[] = {
        {"set aside, the new backup not yet in place", Missing,
         {{"Aside1", &kOlderBackup}, {"Copy01", &kBefore}}, kOlderBackup, true, {}},
        {"set aside, the new backup in place", TheImage, {{"Aside1", &kOlderBackup}}, kOlderBackup, true, {}},
        {"the image replaced", Other, {{"Aside1", &kOlderBackup}, {"Copy01", &kBefore}}, other, false, {}},
        {"killed while the first backup was written", Missing, {{"Part01", &part}}, std::nullopt, false, {}},
        {"two set aside: the newer is the backup", Missing,
         {{"Older1", &other, 7200}, {"Newer1", &kOlderBackup, 60}}, kOlderBackup, true, {}},
        {"a live writer's is not touched", Missing, {{"Live01", &kOlderBackup, 0, true}}, std::nullopt, false,
         {"Live01"}},
        {"the backup's name is a link", Link, {{"Aside1", &kOlderBackup}}, std::nullopt, false, {"Aside1"}},
    };
    for (const Case& c : cases) {
        for (const std::string& name : Temporaries())   // the case before's
            fs::remove(dir / name);
        Prepare(false);
        fs::remove(dir / "game.bin.bak");
        fs::remove(dir / "elsewhere");
        if (c.backup == TheImage)
            testfiles::WriteBytes(dir / "game.bin.bak", kBefore);
        if (c.backup == Other)
            testfiles::WriteBytes(dir / "game.bin.bak", other);
        if (c.backup == Link) {
            testfiles::WriteBytes(dir / "elsewhere", other);
            fs::create_symlink(dir / "elsewhere", dir / "game.bin.bak");
        }
        // The image's own and the pristine copy's leftovers go in every case.
        testfiles::WriteBytes(dir / ".game.bin.tavolsk-Image1", kAfter);
        testfiles::WriteBytes(dir / ".game.bin.orig.tavolsk-Orig01", kBefore);
        std::vector<int> held;
        for (const Leftover& left : c.leftovers) {
            const fs::path path = dir / (std::string(".game.bin.bak.tavolsk-") + left.tag);
            testfiles::WriteBytes(path, *left.contents);
            fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(left.age));
            if (left.live) {
                held.push_back(::open(path.c_str(), O_RDONLY));
                ASSERT_EQ(::flock(held.back(), LOCK_EX), 0) << c.what;
            }
        }

        LeftoversSwept swept;
        {
            LockedImage image(P("game.bin"));
            swept = SweepLeftovers(image, image.ReadAll(1 << 30), Copies());
        }
        for (int fd : held)
            ::close(fd);

        EXPECT_EQ(swept.backupRestored, c.restored ? P("game.bin.bak") : std::string()) << c.what;
        if (c.backup == Link) {
            EXPECT_TRUE(fs::is_symlink(dir / "game.bin.bak")) << c.what;
            EXPECT_TRUE(Read("elsewhere") == other) << c.what;
        } else if (c.backupAfter) {
            EXPECT_TRUE(Read("game.bin.bak") == *c.backupAfter) << c.what;
        } else {
            EXPECT_FALSE(Exists("game.bin.bak")) << c.what;
        }
        EXPECT_TRUE(Read("game.bin") == kBefore) << c.what;
        std::set<std::string> staying;
        for (const std::string& name : Temporaries())
            staying.insert(name.substr(name.size() - 6));
        EXPECT_EQ(staying, c.staying) << c.what;
        // What went is said, and only that.
        const std::size_t moved = c.restored ? 1 : 0;
        EXPECT_EQ(swept.removed.size(), 2 + c.leftovers.size() - c.staying.size() - moved) << c.what;
        for (const std::string& name : swept.removed)
            EXPECT_FALSE(Exists(fs::path(name).filename().string())) << c.what << ": " << name;
    }
}

TEST_F(ImageReplace, OnSuccessTheBackupHoldsTheOldImageAndThePristineCopyIsMadeOnce)
{
    Prepare(false);
    ASSERT_EQ(RunChild([] {}), 0);
    EXPECT_TRUE(Read("game.bin") == kAfter);
    EXPECT_TRUE(Read("game.bin.bak") == kBefore);
    EXPECT_TRUE(Read("game.bin.orig") == kBefore);

    // A pristine copy already there is never replaced.
    Prepare(true);
    ASSERT_EQ(RunChild([] {}), 0);
    EXPECT_TRUE(Read("game.bin.orig") == massiv(10, 'p'));
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// The image's own rename fails after the new backup is in place (here a
// folder has taken the image's name): the older backup is put back.
TEST_F(ImageReplace, WhenTheImageCannotBeReplacedTheOlderBackupIsPutBack)
{
    Prepare(true);
    ::setenv("TAVOLSK_TEST_IMAGE", P("game.bin").c_str(), 1);
    const int status = RunChild([] {
        SetStepCallForTesting([](ReplaceStep step) {
            if (step == ReplaceStep::BackupInPlace) {
                // Stands in for any failure of the last rename.
                fs::path image = fs::path(::getenv("TAVOLSK_TEST_IMAGE"));
                fs::rename(image, image.string() + ".moved");
                fs::create_directory(image);
                fs::create_directory(image / "inside");
            }
        });
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_TRUE(Read("game.bin.bak") == kOlderBackup);
    EXPECT_TRUE(Read("game.bin.moved") == kBefore);
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

TEST_F(ImageReplace, AnImageChangedAfterItWasReadIsNotReplaced)
{
    Prepare(false);
    LockedImage image(P("game.bin"));
    const massiv before = image.ReadAll(1 << 30);
    // Another program that takes no lock writes the image meanwhile.
    testfiles::WriteBytes(dir / "game.bin", massiv(300000, 'x'));
    ImageReplaced done;
    try {
        ReplaceImage(image, before, kAfter, Copies(), done);
        ADD_FAILURE() << "replaced an image that changed meanwhile";
    } catch (const EWriteError& e) {
        EXPECT_NE(std::string(e.what()).find("изменила другая программа"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(Read("game.bin") == massiv(300000, 'x'));
    EXPECT_TRUE(Read("game.bin.bak") == kOlderBackup);
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

TEST_F(ImageReplace, ASecondRunWaitsForTheLockThenSaysWhoHasTheImage)
{
    Prepare(false);
    LockedImage first(P("game.bin"));
    try {
        LockedImage second(P("game.bin"));
        ADD_FAILURE() << "two locks on one image";
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("образ заблокирован: его сейчас меняет другая копия программы"), std::string::npos) << e.what();
    }
}

TEST_F(ImageReplace, OnlyADeadRunsLeftoversAreRemoved)
{
    Prepare(false);
    const std::string dead = P(".game.bin.tavolsk-Dead01");
    const std::string live = P(".game.bin.tavolsk-Live01");
    testfiles::WriteBytes(dead, massiv(3, 'd'));
    testfiles::WriteBytes(live, massiv(3, 'l'));
    testfiles::WriteBytes(dir / ".other.bin.tavolsk-Dead02", massiv(3, 'o'));   // another file's
    const int held = ::open(live.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(RemoveLeftoverTemporaries(P("game.bin")), std::vector<std::string>{dead});
    EXPECT_TRUE(Exists(".game.bin.tavolsk-Live01"));
    EXPECT_TRUE(Exists(".other.bin.tavolsk-Dead02"));
    ::close(held);
}

// Who may read the copies: the image's mode, not a new file's default nor
// what an older backup had; never setuid or setgid.
TEST_F(ImageReplace, CopiesTakeTheImagesPermissions)
{
    Prepare(false);
    ::chmod(P("game.bin").c_str(), 02600);
    ::chmod(P("game.bin.bak").c_str(), 0644);
    ASSERT_EQ(RunChild([] {}), 0);
    for (const char* name : {"game.bin", "game.bin.bak", "game.bin.orig"}) {
        struct stat info;
        ASSERT_EQ(::stat(P(name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
    }
}

} // namespace
