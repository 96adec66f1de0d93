// The operations layer, once for every front end: a table of cases, each a
// user's (or another program's) few steps on real files in a folder of its
// own, and what the files hold afterwards.  The front ends' own suites keep
// only what they alone can get wrong.

#include "BlocksFixture.h"
#include "FilesTesting.h"
#include "TestFiles.h"

#include "BlockFiles.h"
#include "Image.h"
#include "ImagePutBack.h"
#include "Undo.h"
#include "Unpack.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using blocksfixture::Contents;
using blocksfixture::Edited;
using blocksfixture::Grown;
using blocksfixture::Unpacked;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

// Each case gets one of these of its own: a fresh folder holding game.bin with the fixture image,
// and a blocks subfolder that this struct never creates itself. The destructor removes the whole
// folder, so no case sees another's files.
struct World {
    fs::path dir = testfiles::FreshFolder();
    fs::path imagePath = dir / "game.bin";
    fs::path folder = dir / "blocks";
    // Kept apart from the file on disk, so cases can check that a refused write left the image
    // byte for byte as it began.
    massiv original = blocksfixture::GameImage();
    // Passed to every operation the cases call.
    ops::NoProgress progress;

    // The image is on disk before the case runs, so every Open reads the fixture as written here.
    World() { WriteBytes(imagePath, original); }
    ~World()
    {
        // The error_code overload keeps a failed cleanup from throwing out of a destructor.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string image() const { return imagePath.string(); }
    // Path of block n's file in the blocks folder, under the name ops::BlockFileName gives it.
    std::string In(std::int32_t n) const { return (folder / ops::BlockFileName(n)).string(); }

    // Returns a view of the image as it reads now. Cases that test a stale view call this before
    // any other program's edit, then keep using the old view.
    ops::ImageView Open()
    {
        ops::OpenedImage opened = ops::OpenImage(image(), progress);
        EXPECT_TRUE(opened.image) << opened.failure.message;
        return *opened.image;
    }
    // Another program's edit, as tavolsk-cli replace makes it: the new
    // image written beside and renamed into place.
    void OtherProgramReplaces(std::int32_t n, const massiv& contents)
    {
        // Built from the image's current bytes with a default PutBackWay. The ASSERT stops only
        // this helper, so the case goes on to its own checks.
        const BuiltPutBack built = BuildPutBack(ReadBytes(imagePath), {{n, PutBackWay{}, contents}});
        ASSERT_EQ(built.status, BuiltPutBack::Status::Built);
        // Writing to new.bin and renaming it over game.bin replaces the file at imagePath with a
        // different file. A view opened earlier therefore no longer refers to what the path names.
        WriteBytes(dir / "new.bin", built.after);
        fs::rename(dir / "new.bin", imagePath);
    }
    // Unpacks every entry into the blocks folder and returns the folder report. Keep is the
    // default policy for edited files; cases that test overwriting pass Overwrite.
    ops::FolderUnpack UnpackAll(const ops::ImageView& view, ops::EditedFiles edited = ops::EditedFiles::Keep)
    {
        ops::UnpackedToFolder done = ops::UnpackToFolder(view, folder.string(), ops::AllEntries(), edited, progress);
        EXPECT_TRUE(done.current.image);
        return done.folder;
    }
};

// A FIFO with a live writer that never writes: what must never freeze a
// window.  The test holds both ends open, so opening it never blocks.
struct LiveFifo {
    // Open for the object's whole life, so the FIFO always has a writer. A reader that waited for
    // data would wait for ever.
    int fd = -1;
    explicit LiveFifo(const fs::path& path)
    {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        EXPECT_GE(fd, 0);
    }
    ~LiveFifo() { ::close(fd); }
};

// Runs action and fails if it takes more than a few seconds: a read that
// blocks would take forever.
template <class Action>
void AtOnce(Action&& action)
{
    // A steady clock, so a change to the wall clock during the action cannot skew the measure.
    const auto start = std::chrono::steady_clock::now();
    action();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The name becomes the gtest test name through the generator at the end of the file. The run gets
// a World fresh for that case.
struct Case {
    const char* name;
    std::function<void(World&)> run;
};

// Has the shape of POSIX write and fails every call the way a full disk does: it returns -1 with
// errno set to ENOSPC.
ssize_t DiskFull(int, const void*, std::size_t)
{
    errno = ENOSPC;
    return -1;
}

const Case Cases[] = {
    {"AWriteTheDiskRefusesChangesNothingAndSpeaksOfABackupOnlyWhereThereIsOne",
     [](World& w) {
         // Two passes in the same World, first with no backup and then with one. The first pass
         // must leave the image unchanged, so the second also starts from the original.
         for (const bool hadBackup : {false, true}) {
             const fs::path backup = w.dir / "game.bin.bak";
             if (hadBackup)
                 WriteBytes(backup, w.original);
             const ops::ImageView view = w.Open();
             WriteBytes(w.dir / "edit.bin", Edited(6));
             const ops::FileOffer offer = ops::OfferFile(view, 6, (w.dir / "edit.bin").string(), w.progress);
             ASSERT_GE(offer.all.FirstFitting(), 0);
             // DiskFull is installed only around the one write under test. It is reset to nullptr
             // before any check runs.
             SetWriteCallForTesting(DiskFull);
             const ops::PutBackWritten written = ops::WritePutBack(
                 w.image(), offer.image.basis,
                 {{6, offer.all.ways[static_cast<std::size_t>(offer.all.FirstFitting())].way, offer.contents}});
             SetWriteCallForTesting(nullptr);
             EXPECT_FALSE(written.written);
             EXPECT_EQ(ReadBytes(w.imagePath), w.original);
             const std::string& said = written.failure.message;
             EXPECT_NE(said.find("на диске нет места"), std::string::npos) << said;
             EXPECT_NE(said.find("Образ не изменён"), std::string::npos) << said;
             // The message speaks of a backup exactly when one was there before. The next line
             // checks that the failed write made none where there was none.
             EXPECT_EQ(said.find("резервная копия") != std::string::npos, hadBackup) << said;
             EXPECT_EQ(fs::exists(backup), hadBackup);
         }
     }},
    {"AnUnpackAfterAnotherProgramsEditWritesTheImageAsItIsNow",
     [](World& w) {
         // This view is taken before the other program's edit, so StillCurrent must report it out
         // of date.
         const ops::ImageView view = w.Open();
         w.OtherProgramReplaces(1, Edited(1));
         EXPECT_FALSE(ops::StillCurrent(view));
         ops::UnpackedToFolder done = ops::UnpackToFolder(view, w.folder.string(), ops::AllEntries(),
                                                          ops::EditedFiles::Keep, w.progress);
         // The unpack notices the change and reads the image again. It writes Edited(1), not the
         // block the old view saw.
         EXPECT_TRUE(done.current.reread);
         EXPECT_EQ(ReadBytes(w.In(1)), Edited(1));
         // UnpackOne, given the same old view, also writes the block as the image holds it now.
         const ops::UnpackedOne one = ops::UnpackOne(view, 1, (w.dir / "one.bin").string(), w.progress);
         EXPECT_FALSE(one.failure) << one.failure.message;
         EXPECT_EQ(ReadBytes(w.dir / "one.bin"), Edited(1));
     }},
    {"AFolderPutBackAfterAnotherProgramsEditDoesNotUndoIt",
     [](World& w) {
         const ops::ImageView view = w.Open();
         w.UnpackAll(view);
         w.OtherProgramReplaces(1, Edited(1));
         WriteBytes(w.In(6), Edited(6));
         const ops::FolderOffer offer = ops::OfferFolder(view, w.folder.string(), PreferredWays(), w.progress);
         ASSERT_FALSE(offer.failure) << offer.failure.message;
         // reread shows that the offer was built on a fresh reading, not on the view taken before
         // the edit.
         EXPECT_TRUE(offer.image.current.reread);
         // 001.bin holds the block as it was; the image holds another
         // program's edit: the plan sees 001.bin as an edit of its own.
         // What it must never do is write a plan made on the old reading.
         const ops::FolderWritten written = ops::WriteFolderPutBack(w.image(), offer);
         ASSERT_TRUE(written.image.written) << written.image.failure.message;
         const massiv after = ReadBytes(w.imagePath);
         // Block 6's edit reaches the image, which shows the write went ahead on the new reading.
         EXPECT_EQ(Unpacked(after, 6), Edited(6));
     }},
    {"APlanMadeOnAnOlderReadingIsNeverWritten",
     [](World& w) {
         const ops::ImageView view = w.Open();
         WriteBytes(w.dir / "edit.bin", Edited(6));
         // The offer's basis is the reading made before the edit that follows.
         const ops::FileOffer offer = ops::OfferFile(view, 6, (w.dir / "edit.bin").string(), w.progress);
         ASSERT_FALSE(offer.failure) << offer.failure.message;
         ASSERT_GE(offer.all.FirstFitting(), 0);
         w.OtherProgramReplaces(1, Edited(1));
         const massiv changed = ReadBytes(w.imagePath);
         // Writing on that old basis must refuse with stale set and the reason "changed". The
         // image must keep the other program's bytes exactly.
         const ops::PutBackWritten written = ops::WritePutBack(
             w.image(), offer.image.basis,
             {{6, offer.all.ways[static_cast<std::size_t>(offer.all.FirstFitting())].way, offer.contents}});
         EXPECT_FALSE(written.written);
         EXPECT_TRUE(written.stale);
         EXPECT_STREQ(written.failure.reason, "changed");
         EXPECT_EQ(ReadBytes(w.imagePath), changed);
     }},
    {"AnUnpackNeverWritesOverTheImageRenamedIntoPlaceMeanwhile",
     [](World& w) {
         const ops::ImageView view = w.Open();
         w.OtherProgramReplaces(1, Edited(1));
         const massiv replaced = ReadBytes(w.imagePath);
         // The target path now names the renamed file, not the one the view was read from, and it
         // is still refused as the image itself.
         const ops::UnpackedOne one = ops::UnpackOne(view, 1, w.image(), w.progress);
         EXPECT_STREQ(one.failure.reason, "same_file");
         // A hard link under another name reaches the same file and is refused the same way.
         fs::create_hard_link(w.imagePath, w.dir / "alias.bin");
         EXPECT_STREQ(ops::UnpackOne(view, 2, (w.dir / "alias.bin").string(), w.progress).failure.reason,
                      "same_file");
         EXPECT_EQ(ReadBytes(w.imagePath), replaced);
     }},
    {"AFifoIsRefusedByNameAtOnceAsImageBlockFileAndInAFolder",
     [](World& w) {
         const ops::ImageView view = w.Open();
         // A FIFO is tried in three places: as the image, as a single block file, and inside the
         // blocks folder. Each must fail within AtOnce, and the two single-file failures must name
         // the FIFO.
         const LiveFifo image(w.dir / "image.fifo");
         AtOnce([&] {
             const ops::OpenedImage opened = ops::OpenImage((w.dir / "image.fifo").string(), w.progress);
             EXPECT_FALSE(opened.image);
             EXPECT_NE(opened.failure.message.find("image.fifo"), std::string::npos) << opened.failure.message;
         });
         const LiveFifo file(w.dir / "file.fifo");
         AtOnce([&] {
             const ops::FileOffer offer = ops::OfferFile(view, 6, (w.dir / "file.fifo").string(), w.progress);
             EXPECT_TRUE(offer.failure);
             EXPECT_NE(offer.failure.message.find("file.fifo"), std::string::npos) << offer.failure.message;
         });
         w.UnpackAll(view);
         WriteBytes(w.In(6), Edited(6));
         fs::remove(w.In(5));
         // Block 5's file becomes a FIFO while block 6 holds a real edit.
         const LiveFifo inFolder(w.In(5));
         AtOnce([&] {
             const ops::FolderOffer offer = ops::OfferFolder(view, w.folder.string(), PreferredWays(), w.progress);
             ASSERT_FALSE(offer.failure) << offer.failure.message;
             // Only block 5 is listed as unreadable, and block 6's edit is still planned as
             // fitting.
             ASSERT_EQ(offer.files.unreadable.size(), 1u);
             EXPECT_EQ(offer.files.unreadable[0].first, 5);
             EXPECT_EQ(offer.plan.Count(FolderBlock::Verdict::Fits), 1);
         });
     }},
    {"LinksPlantedInTheFolderAreNeverWrittenThrough",
     [](World& w) {
         const ops::ImageView view = w.Open();
         fs::create_directory(w.folder);
         const fs::path theirs = w.dir / "theirs.txt";
         WriteBytes(theirs, fixture::Bytes("someone else's file"));
         // One link points at a file outside the folder and one at a path that does not exist.
         fs::create_symlink(theirs, w.In(5));
         fs::create_symlink(w.dir / "nowhere" / "x", w.In(6));
         const ops::FolderUnpack kept = w.UnpackAll(view);
         // Under Keep both links are left as links. The outside file keeps its text and the
         // missing target is never created.
         EXPECT_EQ(kept.files[5].outcome, ops::FolderFile::Outcome::KeptLink);
         EXPECT_EQ(kept.files[6].outcome, ops::FolderFile::Outcome::KeptLink);
         EXPECT_EQ(ReadBytes(theirs), fixture::Bytes("someone else's file"));
         EXPECT_FALSE(fs::exists(w.dir / "nowhere"));
         // Told to overwrite, the links themselves give way to the files.
         const ops::FolderUnpack forced = w.UnpackAll(view, ops::EditedFiles::Overwrite);
         // Under Overwrite the link is replaced by a regular file. The file it pointed at is still
         // untouched.
         EXPECT_EQ(forced.files[5].outcome, ops::FolderFile::Outcome::Written);
         EXPECT_FALSE(fs::is_symlink(w.In(5)));
         EXPECT_EQ(ReadBytes(w.In(5)), Contents(5));
         EXPECT_EQ(ReadBytes(w.In(6)), Contents(6));
         EXPECT_EQ(ReadBytes(theirs), fixture::Bytes("someone else's file"));
         EXPECT_FALSE(fs::exists(w.dir / "nowhere"));
     }},
    {"NamesLeadingToOneFileAreNamed",
     [](World& w) {
         const ops::ImageView view = w.Open();
         w.UnpackAll(view);
         fs::remove(w.In(1));
         // Names 1 and 5 now lead to one file through a hard link.
         fs::create_hard_link(w.In(5), w.In(1));
         const ops::FolderUnpack result = w.UnpackAll(view, ops::EditedFiles::Overwrite);
         ASSERT_EQ(result.oneFile.size(), 1u);
         // The report lists the two block numbers that share a file.
         EXPECT_EQ(result.oneFile[0], (std::vector<std::int32_t>{1, 5}));
         // Each name now holds its own block.
         EXPECT_EQ(ReadBytes(w.In(1)), Contents(1));
         EXPECT_EQ(ReadBytes(w.In(5)), Contents(5));
     }},
    {"AFolderHoldingOtherFilesIsAskedAboutBeforeAnythingIsWritten",
     [](World& w) {
         const ops::ImageView view = w.Open();
         fs::create_directory(w.folder);
         WriteBytes(w.folder / "notes.doc", fixture::Bytes("не блоки"));
         // Not counted as foreign: only notes.doc is listed and counted.
         WriteBytes(w.folder / "desktop.ini", fixture::Bytes("[.ShellClassInfo]"));   // the shell's, not the user's
         const ops::UnpackedToFolder asked =
             ops::UnpackToFolder(view, w.folder.string(), ops::AllEntries(), ops::EditedFiles::Ask, w.progress);
         // Under Ask, a folder holding foreign files returns a question and nothing else. No block
         // file exists yet, as the next check shows.
         EXPECT_TRUE(asked.folder.mustAsk);
         EXPECT_EQ(asked.folder.foreign, std::vector<std::string>{"notes.doc"});
         EXPECT_EQ(asked.folder.foreignCount, 1u);
         EXPECT_FALSE(fs::exists(w.In(0)));
         // A folder of its own block files alone is no question.
         fs::remove(w.folder / "notes.doc");
         const ops::UnpackedToFolder plain =
             ops::UnpackToFolder(view, w.folder.string(), ops::AllEntries(), ops::EditedFiles::Ask, w.progress);
         // With only the shell's file left, Ask goes ahead and writes block 0.
         EXPECT_FALSE(plain.folder.mustAsk);
         EXPECT_EQ(ReadBytes(w.In(0)), Contents(0));
     }},
    {"AKilledUnpacksTemporaryFilesAreSweptByTheNextOne",
     [](World& w) {
         const ops::ImageView view = w.Open();
         fs::create_directory(w.folder);
         // Named like a temporary file for a block, so the next unpack sweeps it away and reports
         // it in leftovers.
         const fs::path left = w.folder / ".005.bin.tavolsk-Dead01";
         // Same pattern, but notes.txt is no block file name, so it stays.
         const fs::path other = w.folder / ".notes.txt.tavolsk-Dead02";
         WriteBytes(left, massiv(10, 'x'));
         WriteBytes(other, massiv(10, 'x'));
         const ops::FolderUnpack result = w.UnpackAll(view);
         EXPECT_FALSE(fs::exists(left));
         EXPECT_TRUE(fs::exists(other));   // not a name this program makes here
         ASSERT_EQ(result.leftovers.size(), 1u);
         EXPECT_NE(result.leftovers[0].find(".005.bin.tavolsk-Dead01"), std::string::npos);
     }},
    {"FilesStillHoldingASharedBlockFollowTheEditedOne",
     [](World& w) {
         const ops::ImageView view = w.Open();
         w.UnpackAll(view);
         // The second entry's file is given the first entry's edited contents.
         WriteBytes(w.In(blocksfixture::SharedSecond), Edited(blocksfixture::SharedFirst));
         const ops::FolderOffer offer = ops::OfferFolder(view, w.folder.string(), PreferredWays(), w.progress);
         ASSERT_EQ(offer.plan.Count(FolderBlock::Verdict::Fits), 1);
         const ops::FolderWritten written = ops::WriteFolderPutBack(w.image(), offer);
         ASSERT_TRUE(written.image.written) << written.image.failure.message;
         // One other file in the folder is rewritten to follow the edit.
         EXPECT_EQ(written.followers.written, 1);
         const massiv after = ReadBytes(w.imagePath);
         EXPECT_EQ(Unpacked(after, blocksfixture::SharedFirst), Edited(blocksfixture::SharedFirst));
         // Both entries unpack to the edit, and the first entry's file now holds it too.
         EXPECT_EQ(Unpacked(after, blocksfixture::SharedSecond), Edited(blocksfixture::SharedFirst));
         EXPECT_EQ(ReadBytes(w.In(blocksfixture::SharedFirst)), Edited(blocksfixture::SharedFirst));
         // Read again, the folder holds nothing to put back.
         const ops::FolderOffer again = ops::OfferFolder(w.Open(), w.folder.string(), PreferredWays(), w.progress);
         // Since files and image agree again, a second offer finds nothing to put back.
         EXPECT_TRUE(again.plan.choices.empty());
     }},
    {"AWayTheCheckWouldRefuseIsNotOfferedAndTheFolderWritesWhatFits",
     [](World& w) {
         // The image's end cuts the last block off: bytes appended after it
         // would become its continuation, which the check refuses.
         massiv cut = w.original;
         // Dropping 3 bytes cuts off the last block, so anything appended after it would read as
         // that block's continuation.
         cut.resize(cut.size() - 3);
         WriteBytes(w.imagePath, cut);
         const ops::ImageView view = w.Open();
         WriteBytes(w.dir / "grown.bin", Grown(blocksfixture::Tight, 40));
         const ops::FileOffer offer =
             ops::OfferFile(view, blocksfixture::Tight, (w.dir / "grown.bin").string(), w.progress);
         ASSERT_FALSE(offer.failure) << offer.failure.message;
         for (const WayPlan& way : offer.all.ways) {
             if (way.way.placement == Placement::Append) {
                 // The plan alone would take an append, but Fits, which also runs the check,
                 // refuses it. So no way is offered at all.
                 EXPECT_TRUE(way.PlanFits());
                 EXPECT_FALSE(way.Fits());
             }
         }
         EXPECT_EQ(offer.all.FirstFitting(), -1);
         fs::create_directory(w.folder);
         WriteBytes(w.In(blocksfixture::Tight), Grown(blocksfixture::Tight, 40));
         WriteBytes(w.In(7), Edited(7));
         const ops::FolderOffer folder = ops::OfferFolder(view, w.folder.string(), PreferredWays(), w.progress);
         // In the folder, 7's edit fits and the grown Tight block does not.
         EXPECT_EQ(folder.plan.Count(FolderBlock::Verdict::Fits), 1);
         EXPECT_EQ(folder.plan.Count(FolderBlock::Verdict::DoesNotFit), 1);
         // The write goes ahead with what fits, and block 7's edit reaches the image.
         const ops::FolderWritten written = ops::WriteFolderPutBack(w.image(), folder);
         ASSERT_TRUE(written.image.written) << written.image.failure.message;
         EXPECT_EQ(Unpacked(ReadBytes(w.imagePath), 7), Edited(7));
     }},
    {"UndoSaysPlainlyWhenTheBackupIsNotThisImagesLastState",
     [](World& w) {
         const ops::ImageView view = w.Open();
         WriteBytes(w.dir / "edit.bin", Edited(6));
         const ops::FileOffer offer = ops::OfferFile(view, 6, (w.dir / "edit.bin").string(), w.progress);
         ASSERT_GE(offer.all.FirstFitting(), 0);
         // The put-back makes game.bin.bak from the image before the write, so the backup is
         // related to it and the question does not default to no.
         ASSERT_TRUE(ops::WritePutBack(w.image(), offer.image.basis,
                                       {{6, offer.all.ways[0].way, offer.contents}})
                         .written);
         const ops::BackupExamined ours = ops::ExamineBackup(w.image());
         ASSERT_FALSE(ours.failure) << ours.failure.message;
         EXPECT_TRUE(ours.comparison.related);
         EXPECT_FALSE(ops::AskBeforeRestoring(w.image(), ours).defaultNo);
         // Another image's backup put there by hand.
         fixture::Image small(blocksfixture::FirstBlock);
         small.SetEntry(0, blocksfixture::FirstBlock);
         small.Put(blocksfixture::FirstBlock, fixture::PackedBlock(Contents(3)));
         WriteBytes(w.dir / "game.bin.bak", small.bytes);
         const ops::BackupExamined theirs = ops::ExamineBackup(w.image());
         ASSERT_FALSE(theirs.failure) << theirs.failure.message;
         EXPECT_FALSE(theirs.comparison.related);
         const ops::RestoreQuestionText question = ops::AskBeforeRestoring(w.image(), theirs);
         // For an unrelated backup the question defaults to no and says so in its text.
         EXPECT_TRUE(question.defaultNo);
         EXPECT_NE(question.text.find("не похожа"), std::string::npos) << question.text;
         EXPECT_NE(question.text.find("429 указателей из 429"), std::string::npos) << question.text;
         // Examined, then changed: the restore writes nothing.
         WriteBytes(w.dir / "game.bin.bak", w.original);
         const massiv before = ReadBytes(w.imagePath);
         const ops::Restored restored = ops::RestoreBackup(w.image(), theirs);
         EXPECT_TRUE(restored.stale);
         EXPECT_EQ(ReadBytes(w.imagePath), before);
     }},
};

// Runs each entry of Cases as its own test with a fresh World.
class OpsCase : public ::testing::TestWithParam<Case> {};

TEST_P(OpsCase, Run)
{
    World world;
    GetParam().run(world);
}

// Test names come from Case::name, so each name must be unique and made only of letters, digits
// and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Ops, OpsCase, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
