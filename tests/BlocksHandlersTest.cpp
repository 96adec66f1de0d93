// The block window's actions through a fake window: one table of cases,
// each a user's few steps on a real image file in a folder of its own, and
// what the window shows and the files hold afterwards.

#include "BlocksFixture.h"
#include "BlocksHandlers.h"
#include "FakeBlocksWindow.h"
#include "TextFixture.h"
#include "TableView.h"
#include "OptimalParse.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace blocks;
using ops::BlockFileName;
using blocksfixture::Contents;
using blocksfixture::Edited;
using blocksfixture::Grown;
using blocksfixture::Unpacked;
using fakewindow::FakeBlocksWindow;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

// A user's session: an image in a fresh folder, the window, its handlers.
struct Session {
    // Every session gets a folder of its own, so no case sees another case's files, and every path
    // a case builds lies under this folder. The members are initialised in the order they are
    // declared: window comes before handlers, so the window already exists when the handlers are
    // given a reference to it.
    fs::path dir = testfiles::FreshFolder();
    fs::path imagePath = dir / "game.bin";
    // The image bytes are kept in memory, so a case can compare the file on disk against what it
    // was before any action.
    massiv original = blocksfixture::GameImage();
    FakeBlocksWindow window;
    // A unique_ptr lets the destructor end the handlers before the folder goes, rather than
    // leaving that to the order in which members are destroyed.
    std::unique_ptr<BlocksHandlers> handlers = std::make_unique<BlocksHandlers>(window);

    // Writing the image here means every case begins with the same unedited file at imagePath.
    Session() { WriteBytes(imagePath, original); }
    ~Session()
    {
        // The handlers are destroyed first, while the folder and its files still exist. remove_all
        // with an error_code reports a failure through the code and does not throw, so a leftover
        // file cannot throw out of a destructor.
        handlers.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // The fake window hands whatever the handlers left pending back to them. Checks on an action's
    // results come after this, though checks on what a click did at once, such as a dialog start,
    // can come before it.
    void Pump() { window.Pump(*handlers); }
    void Start(const std::vector<std::string>& args)
    {
        // Acts as if the program had been started with these arguments. Pump then lets an image
        // named in them be read.
        handlers->Started(args);
        Pump();
    }
    void Open() { Start({imagePath.string()}); }
    // The selection is put into the fake window before the notice, because SelectionChanged takes
    // no argument to learn it from.
    void Select(std::vector<std::int32_t> numbers)
    {
        window.selected = std::move(numbers);
        handlers->SelectionChanged();
    }
    // The file is read from disk each time, so this reflects whatever the handlers last wrote.
    massiv Image() const { return ReadBytes(imagePath); }
    // Only names ending in ".bin" are counted. The comparison adds 0 or 1 per entry, so other
    // files in the folder do not change the count.
    int FilesIn(const fs::path& folder) const
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            count += entry.path().extension() == ".bin";
        return count;
    }
};

// Puts file back in place of entry n through "Заменить…", answering the
// dialog with `answer` (nullopt: its preselection).
void PutBack(Session& s, std::int32_t n, const massiv& file, std::optional<PutBackAnswer> answer = std::nullopt)
{
    // The file to put back lies in the session folder under a name carrying n. The steps then
    // follow the user's order: select the row, answer the file dialog and the put-back dialog in
    // advance, click, and pump.
    const fs::path path = s.dir / ("edited-" + std::to_string(n) + ".bin");
    WriteBytes(path, file);
    s.Select({n});
    s.window.blockFileAnswer = path.string();
    s.window.putBackAnswer = answer;
    s.handlers->PutBackClick();
    s.Pump();
}

// The name becomes the gtest test name through the name generators at the end, so it must be a
// valid identifier and unique within its table.
struct Case {
    const char* name;
    std::function<void(Session&)> run;   // the steps and their checks
};

const Case Cases[] = {
    {"OpenFromTheCommandLineShowsEveryEntryAndItsProblems",
     [](Session& s) {
         s.Open();
         // There is one row per pointer entry. ASSERT stops the case here, so the row indexing
         // below never runs past the end.
         ASSERT_EQ(s.window.rows.size(), 429u);
         EXPECT_EQ(s.window.caption, "Tavolsk — блоки образа — game.bin");
         EXPECT_TRUE(s.window.imageOpen);
         EXPECT_FALSE(s.window.busy);
         for (const TableRow& row : s.window.rows) {
             // Only the two entries OtherMethod and Beyond may be flagged as a problem; every
             // other row must not be.
             const bool problem = row.number == blocksfixture::OtherMethod || row.number == blocksfixture::Beyond;
             EXPECT_EQ(row.problem, problem) << row.number;
             // The state in words too, not in colour alone.
             EXPECT_EQ(row.texts[7] != "в порядке", problem) << row.number;
         }
         // Column 5 of the second sharer names the entry it shares the block with. Column 6 is the
         // room after a block, and Tight has none.
         const TableRow& shared = s.window.rows[blocksfixture::SharedSecond];
         EXPECT_EQ(shared.texts[5], "100");
         EXPECT_EQ(s.window.rows[blocksfixture::Tight].texts[6], "0");
         // Column 4 is the length of the unpacked block.
         EXPECT_EQ(s.window.rows[71].texts[4], std::to_string(Contents(71).size()));
         EXPECT_NE(s.window.status.find("429 указателей"), std::string::npos) << s.window.status;
         EXPECT_NE(s.window.status.find("2 блока"), std::string::npos) << s.window.status;
         // Opening from the command line makes that path the one recent entry.
         EXPECT_EQ(s.window.recent, std::vector<std::string>{s.imagePath.string()});
         EXPECT_FALSE(s.window.progress.empty());
         // Opening only reads: the file on disk is byte for byte as written.
         EXPECT_EQ(s.Image(), s.original);
     }},
    {"ABadImageIsRefusedInABoxAndTheImageShownStays",
     [](Session& s) {
         s.Open();
         // The three bad inputs are a 1000-byte file of zeros, a path that does not exist, and the
         // folder itself.
         const fs::path shortImage = s.dir / "short.bin";
         WriteBytes(shortImage, massiv(1000, 0));
         for (const fs::path& bad : {shortImage, s.dir / "missing.bin", s.dir}) {
             // Errors are cleared on each pass, so the count of one belongs to this path alone.
             s.window.errors.clear();
             s.handlers->OpenImagePath(bad.string());
             s.Pump();
             ASSERT_EQ(s.window.errors.size(), 1u) << bad;
             EXPECT_NE(s.window.errors[0].find(bad.filename().string()), std::string::npos) << s.window.errors[0];
             EXPECT_EQ(s.window.rows.size(), 429u);
             EXPECT_EQ(s.window.caption, "Tavolsk — блоки образа — game.bin");
         }
         // A failed open is not remembered: the list still holds only game.bin.
         EXPECT_EQ(s.window.recent.size(), 1u);
     }},
    {"WithoutAnImageTheCaptionIsBareAndNothingCanBeDone",
     [](Session& s) {
         s.Start({});
         EXPECT_EQ(s.window.caption, "Tavolsk — блоки образа");
         EXPECT_FALSE(s.window.imageOpen);
         EXPECT_TRUE(s.window.rows.empty());
         // A folder answer is ready, yet with no image open Unpack All must not even open its
         // dialog.
         s.window.folderAnswer = s.dir.string();
         s.handlers->UnpackAllClick();
         s.Pump();
         EXPECT_TRUE(s.window.dialogStarts.empty());
     }},
    {"ThePreviewShowsTheSharersAndTheFirstBytesAsHexAndCp1251",
     [](Session& s) {
         s.Open();
         s.Select({blocksfixture::SharedFirst});
         EXPECT_EQ(s.window.preview.title, "Блок 100");
         EXPECT_NE(s.window.preview.details.find("ссылается ещё 1 указатель: 101."), std::string::npos) << s.window.preview.details;
         const massiv bytes = Contents(blocksfixture::SharedFirst);
         char first[16];
         // The buffer holds "0000  " plus two hex pairs and a space, 11 characters with the
         // terminator. rfind at 0 checks that the hex view starts with offset 0000 and the first
         // two bytes.
         std::snprintf(first, sizeof first, "0000  %02X %02X", bytes[0], bytes[1]);
         EXPECT_EQ(s.window.preview.hex.rfind(first, 0), 0u) << s.window.preview.hex;
         // The first text line shows exactly the first 16 bytes, the same span as one hex line.
         EXPECT_EQ(s.window.preview.text.substr(0, s.window.preview.text.find('\n')),
                   Cp1251Text(bytes.data(), 16));
         // With several rows selected, the title follows the first selected entry and the details
         // give the count.
         s.Select({5, 6, 7});
         EXPECT_EQ(s.window.preview.title, "Блок 5");
         EXPECT_NE(s.window.preview.details.find("Выбрано 3 блока"), std::string::npos);
         EXPECT_TRUE(s.window.selection);
     }},
    {"UnpackOneOffersItsNameInTheLastFolderAndWritesIt",
     [](Session& s) {
         s.Open();
         s.Select({71});
         const fs::path out = s.dir / "out";
         fs::create_directory(out);
         // saveAnswer answers the save dialog in advance. The block goes to this name, not the
         // suggested one.
         s.window.saveAnswer = (out / "mine.bin").string();
         s.handlers->UnpackClick();
         s.Pump();
         EXPECT_EQ(ReadBytes(out / "mine.bin"), Contents(71));
         EXPECT_NE(s.window.status.find("Блок 71"), std::string::npos) << s.window.status;
         EXPECT_NE(s.window.status.find("байт"), std::string::npos);
         s.Select({72});
         // With no answer the dialog counts as cancelled, and only where it opened is recorded.
         // That is the folder used last and the three-digit name BlockFileName gives 72. Nothing
         // is written, and no Pump is needed because the dialog start is recorded at the click.
         s.window.saveAnswer.reset();
         s.handlers->UnpackClick();
         ASSERT_EQ(s.window.dialogStarts.size(), 2u);
         EXPECT_EQ(s.window.dialogStarts[1].folder, out.string());
         EXPECT_EQ(s.window.dialogStarts[1].name, "072.bin");
         EXPECT_FALSE(fs::exists(out / "072.bin"));
     }},
    {"UnpackOneRefusesABlockThatCannotBeUnpackedAndTheImageItself",
     [](Session& s) {
         s.Open();
         s.Select({blocksfixture::OtherMethod});
         s.window.saveAnswer = (s.dir / "x.bin").string();
         s.handlers->UnpackClick();
         // The refusal comes before any dialog opens.
         ASSERT_EQ(s.window.errors.size(), 1u);
         EXPECT_TRUE(s.window.dialogStarts.empty());
         s.Select({71});
         // A hard link to the image as the target: writing there would change the image through
         // the link. The case expects a second error and an unchanged image.
         fs::create_hard_link(s.imagePath, s.dir / "link.bin");
         s.window.saveAnswer = (s.dir / "link.bin").string();
         s.handlers->UnpackClick();
         s.Pump();
         ASSERT_EQ(s.window.errors.size(), 2u);
         EXPECT_EQ(s.Image(), s.original);
     }},
    {"UnpackManyWritesEachToAFolder",
     [](Session& s) {
         s.Open();
         // With more than one row selected the handler asks for a folder instead of a file name.
         // The OtherMethod entry is skipped, so three files are written, the status reports one
         // block, and the folder "some" need not exist beforehand.
         s.Select({3, blocksfixture::OtherMethod, 1, 2});
         s.window.folderAnswer = (s.dir / "some").string();
         s.handlers->UnpackClick();
         s.Pump();
         EXPECT_EQ(s.FilesIn(s.dir / "some"), 3);
         for (std::int32_t n : {1, 2, 3})
             EXPECT_EQ(ReadBytes(s.dir / "some" / BlockFileName(n)), Contents(n)) << n;
         EXPECT_NE(s.window.status.find("3 файла"), std::string::npos) << s.window.status;
         EXPECT_NE(s.window.status.find("1 блок"), std::string::npos) << s.window.status;
     }},
    {"UnpackAllWritesEveryBlockWithProgress",
     [](Session& s) {
         s.Open();
         // Progress from the open is cleared, so the checks below see only this run.
         s.window.progress.clear();
         s.window.folderAnswer = (s.dir / "all").string();
         s.handlers->UnpackAllClick();
         s.Pump();
         // 429 entries less the two problem ones leaves 427 files. The two sharers each get a
         // file, which is why 101.bin holds block 100.
         EXPECT_EQ(s.FilesIn(s.dir / "all"), 427);
         EXPECT_EQ(ReadBytes(s.dir / "all" / "101.bin"), Contents(100));
         EXPECT_EQ(ReadBytes(s.dir / "all" / "428.bin"), Contents(428));
         ASSERT_FALSE(s.window.progress.empty());
         // Progress counts entries, not files written, so it ends at 429 of 429.
         EXPECT_EQ(s.window.progress.back(), std::make_pair(429, 429));
         EXPECT_NE(s.window.status.find("427 файлов"), std::string::npos) << s.window.status;
         EXPECT_TRUE(s.window.errors.empty());
         // The folder is remembered in the settings under this key.
         EXPECT_EQ(s.window.settings["folders/unpack"], (s.dir / "all").string());
         EXPECT_TRUE(s.window.wasCancellable);
     }},
    {"UnpackAllAsksBeforeAnEditedFileAndKeepsIt",
     [](Session& s) {
         s.Open();
         const fs::path all = s.dir / "all";
         fs::create_directory(all);
         const massiv edited = fixture::Bytes("переведённый текст блока семь, правленый вручную");
         WriteBytes(all / "007.bin", edited);
         // A file equal to its block is no edit, so it is not counted among the files that differ.
         WriteBytes(all / "008.bin", Contents(8));   // the block as it is: no edit
         s.window.folderAnswer = all.string();
         // The box's preselected answer: keep them.
         s.handlers->UnpackAllClick();
         s.Pump();
         // Exactly one question is asked, and it names only the file that differs.
         ASSERT_EQ(s.window.questions.size(), 1u);
         EXPECT_NE(s.window.questions[0].find("007.bin"), std::string::npos) << s.window.questions[0];
         EXPECT_EQ(s.window.questions[0].find("008.bin"), std::string::npos);
         EXPECT_NE(s.window.questions[0].find("1 файл, не совпадающий"), std::string::npos) << s.window.questions[0];
         // With the preselected answer the edited file stays as it is, while files not yet there,
         // such as 009.bin, are still written.
         EXPECT_EQ(ReadBytes(all / "007.bin"), edited);
         EXPECT_EQ(ReadBytes(all / "009.bin"), Contents(9));
         EXPECT_NE(s.window.status.find("изменённые сохранены: 1 файл"), std::string::npos) << s.window.status;
         EXPECT_NE(s.window.status.find("уже были на месте: 1 файл"), std::string::npos) << s.window.status;
     }},
    {"UnpackAllOverwritesEditedFilesOnlyWhenToldAndCancelWritesNothing",
     [](Session& s) {
         s.Open();
         const fs::path all = s.dir / "all";
         fs::create_directory(all);
         const massiv edited = fixture::Bytes("правка");
         WriteBytes(all / "007.bin", edited);
         s.window.folderAnswer = all.string();
         // The answers' indexes belong to this box: 2 cancels and 1 overwrites, as the comments on
         // the lines say.
         s.window.askAnswers = {2};   // Отмена
         s.handlers->UnpackAllClick();
         s.Pump();
         // After the cancel only the edited file is in the folder, so nothing else was written.
         EXPECT_EQ(s.FilesIn(all), 1);
         EXPECT_EQ(ReadBytes(all / "007.bin"), edited);
         s.window.askAnswers = {1};   // Перезаписать
         s.handlers->UnpackAllClick();
         s.Pump();
         EXPECT_EQ(ReadBytes(all / "007.bin"), Contents(7));
         // Told to overwrite, the run replaces the edit and writes all 427 files.
         EXPECT_EQ(s.FilesIn(all), 427);
     }},
    {"UnpackAllNeitherHangsOnAFifoNorWritesThroughALinkToAnEditedFile",
     [](Session& s) {
         s.Open();
         const fs::path all = s.dir / "all";
         fs::create_directory(all);
         // A fifo under a block's name: opening it to write could wait for a reader that never
         // comes. The case checks that the run ends, with the fifo untouched and named in the one
         // error.
         ASSERT_EQ(mkfifo((all / "007.bin").c_str(), 0600), 0);
         const fs::path mine = s.dir / "my-edit.bin";
         const massiv edited = fixture::Bytes("моя правка блока восемь, лежит вне папки");
         WriteBytes(mine, edited);
         // A symlink under 008.bin leads to an edited file outside the folder. It differs from the
         // block, so the preselected keep leaves both the link and its target as they were, and it
         // raises no error.
         fs::create_symlink(mine, all / "008.bin");
         s.window.folderAnswer = all.string();
         s.handlers->UnpackAllClick();   // keeps the edited one, the box's preselection
         s.Pump();
         EXPECT_FALSE(s.handlers->Busy());
         EXPECT_EQ(fs::status(all / "007.bin").type(), fs::file_type::fifo);
         EXPECT_TRUE(fs::is_symlink(all / "008.bin"));
         EXPECT_EQ(ReadBytes(mine), edited);
         EXPECT_EQ(ReadBytes(all / "009.bin"), Contents(9));
         ASSERT_EQ(s.window.errors.size(), 1u);
         EXPECT_NE(s.window.errors[0].find("007.bin"), std::string::npos) << s.window.errors[0];
     }},
    {"CancelMidwayLeavesEveryFileOldOrWhole",
     [](Session& s) {
         s.Open();
         const fs::path all = s.dir / "all";
         s.window.folderAnswer = all.string();
         // The hook runs on each step with the count done. Cancelling at step 100 stops the run
         // partway.
         s.handlers->SetStepHook([&](int done, int) {
             if (done == 100)
                 s.handlers->CancelClick();
         });
         s.handlers->UnpackAllClick();
         s.Pump();
         const int written = s.FilesIn(all);
         // At least 99 files are written, yet fewer than all 427.
         EXPECT_GE(written, 99);
         EXPECT_LT(written, 427);
         for (const auto& entry : fs::directory_iterator(all)) {
             // Every file left is finished: none carries a temporary name, and each holds its
             // whole block.
             EXPECT_FALSE(testfiles::IsTemporaryName(entry.path())) << entry.path();
             const std::int32_t n = std::stoi(entry.path().stem().string());
             // The stem is the entry number, given the names BlockFileName makes. The second
             // sharer's file is compared with the first sharer's contents, since the two share one
             // block.
             EXPECT_EQ(ReadBytes(entry.path()), Contents(n == blocksfixture::SharedSecond ? blocksfixture::SharedFirst : n)) << n;
         }
         EXPECT_NE(s.window.status.find("остановлена"), std::string::npos) << s.window.status;
         EXPECT_FALSE(s.handlers->Busy());
         EXPECT_TRUE(s.window.imageOpen);
     }},
    {"OpeningCanBeCancelledAndTheWindowStaysAsItWas",
     [](Session& s) {
         // The hook is set before Open, so the cancel falls at step 10 of reading the image.
         s.handlers->SetStepHook([&](int done, int) {
             if (done == 10)
                 s.handlers->CancelClick();
         });
         s.Open();
         EXPECT_TRUE(s.window.rows.empty());
         // A cancelled open keeps no image, and the cancel is reported in the status, not as an
         // error.
         EXPECT_FALSE(s.handlers->Image().has_value());
         EXPECT_NE(s.window.status.find("отменено"), std::string::npos) << s.window.status;
         EXPECT_TRUE(s.window.errors.empty());
     }},
    {"TheLastFiveImagesAreRememberedNewestFirst",
     [](Session& s) {
         std::vector<std::string> paths;
         // Six copies of the image are opened one after another, and each goes to the front of the
         // list.
         for (int i = 0; i < 6; ++i) {
             paths.push_back((s.dir / ("image" + std::to_string(i) + ".bin")).string());
             WriteBytes(paths.back(), s.original);
             s.handlers->OpenImagePath(paths.back());
             s.Pump();
         }
         // Reopening paths[3] moves it to the front and drops paths[0], since the list holds five.
         s.handlers->OpenImagePath(paths[3]);   // again: moves to the front, not twice
         s.Pump();
         EXPECT_EQ(s.window.recent, (std::vector<std::string>{paths[3], paths[5], paths[4], paths[2], paths[1]}));
         // Index 2 of {3,5,4,2,1} is paths[4]. Opening it makes the list {4,3,5,2,1}, which the
         // second window's first entry confirms.
         s.handlers->OpenRecentClick(2);
         s.Pump();
         EXPECT_EQ(s.handlers->Image()->path, paths[4]);
         // A new window over the same settings shows them at once.
         FakeBlocksWindow second;
         second.settings = s.window.settings;
         BlocksHandlers again(second);
         // Started without Pump: the list must come straight from the settings.
         again.Started({});
         EXPECT_EQ(second.recent.size(), 5u);
         EXPECT_EQ(second.recent[0], paths[4]);
     }},
    {"ARelativeImagePathIsRememberedAbsolute",
     [](Session& s) {
         const fs::path before = fs::current_path();
         // The working folder is restored right after starting, so later steps and other cases do
         // not run from here. It also shows the stored path does not depend on the working folder.
         fs::current_path(s.dir);
         s.Start({"game.bin"});
         fs::current_path(before);
         ASSERT_EQ(s.window.recent.size(), 1u);
         EXPECT_EQ(s.window.recent[0], s.imagePath.string());
         // Started anywhere else, the entry opens this very image.
         FakeBlocksWindow second;
         second.settings = s.window.settings;
         BlocksHandlers again(second);
         again.Started({});
         // The working folder is back to what it was, so opening the entry works only because it
         // was stored as an absolute path.
         again.OpenRecentClick(0);
         second.Pump(again);
         ASSERT_TRUE(again.Image());
         EXPECT_EQ(second.rows.size(), 429u);
     }},
    {"AnotherProgramsEditIsSeenBeforeTheNextActionAndSaidSo",
     [](Session& s) {
         s.Open();
         // tavolsk-cli replace, or any program: a new image renamed into place.
         const BuiltPutBack built = BuildPutBack(s.original, {{1, PutBackWay{}, Edited(1)}});
         WriteBytes(s.dir / "new.bin", built.after);
         fs::rename(s.dir / "new.bin", s.imagePath);
         // Selecting a row is the next action, and before it the handlers notice the changed file
         // and read the table again.
         s.Select({1});   // the preview would show the old block
         s.Pump();
         EXPECT_EQ(s.window.status, "Образ изменён другой программой: таблица перечитана.");
         EXPECT_EQ(s.window.rows[1].texts[4], std::to_string(Edited(1).size()));
         // The same when the action comes first.
         WriteBytes(s.dir / "new.bin", s.original);
         fs::rename(s.dir / "new.bin", s.imagePath);
         const fs::path all = s.dir / "all";
         s.window.folderAnswer = all.string();
         s.handlers->UnpackAllClick();
         s.Pump();
         // The table was read again before unpacking, so 001.bin holds the block of the image now
         // on disk.
         EXPECT_EQ(ReadBytes(all / "001.bin"), Contents(1));
         EXPECT_EQ(s.window.rows[1].texts[4], std::to_string(Contents(1).size()));
         // One line says both: the table was read again, and what was written.
         EXPECT_EQ(s.window.status.rfind("Образ изменён другой программой: таблица перечитана. В папку", 0), 0u)
             << s.window.status;
     }},
    {"AFifoAsTheImageIsRefusedAtOnceAndTheWindowGoesOn",
     [](Session& s) {
         s.Open();
         const fs::path fifo = s.dir / "image.fifo";
         ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
         // Opened read-write, the fifo has a writer that stays open and never writes. A reader of
         // it would wait for data rather than see its end, so the case checks that the handler
         // refuses at once and is not left busy.
         const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);   // alive, and silent
         s.handlers->OpenImagePath(fifo.string());
         s.Pump();
         ::close(writer);
         ASSERT_EQ(s.window.errors.size(), 1u);
         EXPECT_NE(s.window.errors[0].find("image.fifo"), std::string::npos) << s.window.errors[0];
         EXPECT_EQ(s.window.caption, "Tavolsk — блоки образа — game.bin");
         EXPECT_FALSE(s.handlers->Busy());
     }},
    {"AFileDroppedOnTheWindowOpensAsAnImage",
     [](Session& s) {
         s.Start({});
         // With no row given, a dropped file is opened as an image.
         s.handlers->FilesDropped({s.imagePath.string()}, std::nullopt);
         s.Pump();
         EXPECT_EQ(s.window.rows.size(), 429u);
     }},
};

// The put-back cases: a table of their own, so that each reads as the
// user's steps.
const Case PutBackCases[] = {
    {"AnEditGoesIntoItsOwnRoomPreselectedTheImageIsKeptAndTheTableRefreshed",
     [](Session& s) {
         s.Open();
         const massiv file = Edited(7);
         // No answer is given, so the dialog's preselection decides.
         PutBack(s, 7, file);
         ASSERT_EQ(s.window.putBackViews.size(), 1u);
         const PutBackView& view = s.window.putBackViews[0];
         // Six choices are offered for all entries, and the first one, the old place with the
         // standard block, is preselected.
         ASSERT_EQ(view.allEntries.size(), 6u);
         EXPECT_EQ(view.allPreselected, 0);
         EXPECT_EQ(view.allEntries[0].rule, "на старом месте");
         EXPECT_EQ(view.allEntries[0].method, "стандартный блок");
         EXPECT_EQ(view.allEntries[1].method, "самый короткий блок");
         EXPECT_NE(view.allEntries[0].verdict.find("в запасе"), std::string::npos) << view.allEntries[0].verdict;
         // Entry 7 is not shared, so there is no list for this entry alone.
         EXPECT_TRUE(view.thisEntry.empty());
         EXPECT_EQ(Unpacked(s.Image(), 7), file);
         // On the first write both the .bak and the .orig copy hold the image as it was.
         EXPECT_EQ(ReadBytes(s.dir / "game.bin.bak"), s.original);
         EXPECT_EQ(ReadBytes(s.dir / "game.bin.orig"), s.original);
         EXPECT_NE(s.window.status.find("Блок 7 заменён"), std::string::npos) << s.window.status;
         EXPECT_NE(s.window.status.find("game.bin.bak"), std::string::npos) << s.window.status;
         EXPECT_EQ(s.window.rows[7].texts[4], std::to_string(file.size()));
         EXPECT_TRUE(s.window.errors.empty());
         EXPECT_TRUE(s.window.undoable);
         // Writing the image offers no cancel it could not keep.
         EXPECT_FALSE(s.window.wasCancellable);
     }},
    {"AGrownBlockIsOfferedTheGapAfterItAndGoesThere",
     [](Session& s) {
         s.Open();
         // The block is grown so that the old place no longer holds it. The gap after it, choice
         // 2, is preselected.
         const massiv file = Grown(8, 150);
         PutBack(s, 8, file);
         const PutBackView& view = s.window.putBackViews.at(0);
         EXPECT_EQ(view.allPreselected, 2);
         EXPECT_FALSE(view.allEntries[0].fits);
         EXPECT_NE(view.allEntries[0].verdict.find("не хватает"), std::string::npos) << view.allEntries[0].verdict;
         const massiv after = s.Image();
         EXPECT_EQ(Unpacked(after, 8), file);
         // The image keeps its size and the block keeps its start, so it grew into the room after
         // it.
         EXPECT_EQ(after.size(), s.original.size());
         EXPECT_EQ(UnpackBlock(after, 8).start, UnpackBlock(s.original, 8).start);
     }},
    {"ABlockWithNoRoomGoesToTheImagesEnd",
     [](Session& s) {
         s.Open();
         // Tight has no room after it, so the preselected choice 4 appends the block and the image
         // grows.
         const massiv file = Grown(blocksfixture::Tight, 40);
         PutBack(s, blocksfixture::Tight, file);
         const PutBackView& view = s.window.putBackViews.at(0);
         EXPECT_EQ(view.allPreselected, 4);
         EXPECT_NE(view.allEntries[4].verdict.find("образ вырастет"), std::string::npos) << view.allEntries[4].verdict;
         const massiv after = s.Image();
         EXPECT_EQ(Unpacked(after, blocksfixture::Tight), file);
         // A start at or past the old image's end means the block was placed after everything that
         // was there.
         EXPECT_GE(UnpackBlock(after, blocksfixture::Tight).start, s.original.size());
     }},
    {"TheShortestBlockCanBeChosenWhereTheStandardOneFitsToo",
     [](Session& s) {
         s.Open();
         const massiv file = Edited(7);
         // The first field chooses between the list for all entries (false) and the list for this
         // entry alone (true); the second is an index into that list. Here it is choice 1, the
         // shortest block, at the old place.
         PutBack(s, 7, file, PutBackAnswer{false, 1});
         const massiv after = s.Image();
         EXPECT_EQ(Unpacked(after, 7), file);
         const UnpackedBlock block = UnpackBlock(after, 7);
         // The packed length equals what CompressSmallest gives for the file.
         EXPECT_EQ(PackedLength(block), lzss::CompressSmallest(file).size());
     }},
    {"ASharedBlockChangesForEveryEntryOrForThisOneAlone",
     [](Session& s) {
         s.Open();
         const massiv file = Edited(100);
         // Choice 0 from the list for this entry alone: the new block goes to 101 only, and 100
         // keeps the old contents.
         PutBack(s, blocksfixture::SharedSecond, file, PutBackAnswer{true, 0});
         const PutBackView& view = s.window.putBackViews.at(0);
         ASSERT_EQ(view.thisEntry.size(), 2u);
         EXPECT_NE(view.allEntriesLabel.find("100, 101"), std::string::npos) << view.allEntriesLabel;
         EXPECT_NE(view.thisEntryLabel.find("101"), std::string::npos);
         const massiv after = s.Image();
         EXPECT_EQ(Unpacked(after, 100), Contents(100));
         EXPECT_EQ(Unpacked(after, 101), file);
         // And once more for both: the block is its own now, 101 alone changes.
         PutBack(s, 100, Edited(100));
         EXPECT_EQ(Unpacked(s.Image(), 100), Edited(100));
     }},
    {"ACancelledDialogWritesNothing",
     [](Session& s) {
         s.Open();
         // The fake's put-back dialog is cancelled.
         s.window.cancelPutBack = true;
         PutBack(s, 7, Edited(7));
         EXPECT_EQ(s.Image(), s.original);
         // A cancel writes no backup either.
         EXPECT_FALSE(fs::exists(s.dir / "game.bin.bak"));
         EXPECT_NE(s.window.status.find("отменена"), std::string::npos) << s.window.status;
     }},
    {"RefusalsSayWhyInABoxAndLeaveTheImage",
     [](Session& s) {
         s.Open();
         // Ten bytes are refused as too short to pack, and the error gives the length.
         PutBack(s, 7, massiv(10, 'a'));   // too short to pack
         ASSERT_EQ(s.window.errors.size(), 1u);
         EXPECT_NE(s.window.errors[0].find("10 байт"), std::string::npos) << s.window.errors[0];
         // A file equal to the block brings an information box and no dialog.
         PutBack(s, 7, Contents(7));       // the block as it is
         EXPECT_EQ(s.window.informations.size(), 1u);
         EXPECT_TRUE(s.window.putBackViews.empty());
         // The image shrank on disk since it was opened: nothing is
         // written over it, the box says why.
         WriteBytes(s.imagePath, massiv(1000, 0));
         PutBack(s, 7, Edited(7));
         // The count is cumulative: this is the second error, and the zeros on disk stay untouched
         // with no backup made.
         ASSERT_EQ(s.window.errors.size(), 2u);
         EXPECT_EQ(ReadBytes(s.imagePath), massiv(1000, 0));
         EXPECT_FALSE(fs::exists(s.dir / "game.bin.bak"));
     }},
    {"AWriteProtectedImageIsRefused",
     [](Session& s) {
         s.Open();
         // Only read permission remains for everyone, so writing the image fails and the error
         // says so.
         fs::permissions(s.imagePath, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         PutBack(s, 7, Edited(7));
         ASSERT_EQ(s.window.errors.size(), 1u);
         EXPECT_NE(s.window.errors[0].find("Образ не изменён"), std::string::npos) << s.window.errors[0];
         EXPECT_EQ(s.Image(), s.original);
     }},
    {"AFileDroppedOnARowIsPutBackThere",
     [](Session& s) {
         s.Open();
         const fs::path path = s.dir / "dropped.bin";
         WriteBytes(path, Edited(9));
         // Dropped on row 9, the file opens the put-back dialog for entry 9. The preselected
         // answer then writes it.
         s.handlers->FilesDropped({path.string()}, 9);
         s.Pump();
         ASSERT_EQ(s.window.putBackViews.size(), 1u);
         EXPECT_EQ(s.window.putBackViews[0].title, "Заменить блок 9");
         EXPECT_EQ(Unpacked(s.Image(), 9), Edited(9));
     }},
    {"AFolderIsPutBackInOneWriteAfterTheUserConfirms",
     [](Session& s) {
         s.Open();
         const fs::path all = s.dir / "all";
         s.window.folderAnswer = all.string();
         // Unpack All first fills the folder with a file for every block. The edits below are made
         // on those files.
         s.handlers->UnpackAllClick();
         s.Pump();
         WriteBytes(all / "007.bin", Edited(7));
         // 050.bin is the file of entry Tight, grown past its room.
         WriteBytes(all / "050.bin", Grown(blocksfixture::Tight, 40));
         // Both files of one shared block edited, differently: no way to
         // tell which is meant, so neither goes in; the others do.
         WriteBytes(all / "100.bin", Grown(100, 8));
         WriteBytes(all / "101.bin", Edited(100));
         // The confirmation is declined, so the view is shown and the image stays as it was.
         s.window.confirmFolder = false;
         s.handlers->PutBackFolderClick();
         s.Pump();
         ASSERT_EQ(s.window.folderViews.size(), 1u);
         const FolderPutBackView view = s.window.folderViews[0];
         EXPECT_EQ(view.lines.size(), 3u);
         // Two blocks would be replaced, 7 and Tight. The shared pair, edited two different ways,
         // is left out.
         EXPECT_NE(view.summary.find("Будет заменено блоков: 2;"), std::string::npos) << view.summary;
         EXPECT_EQ(s.Image(), s.original);
         // One edited, the other still the old block: it follows the edit,
         // as tavolsk-cli replace --from has it.
         WriteBytes(all / "100.bin", Contents(100));
         s.window.confirmFolder = true;
         s.handlers->PutBackFolderClick();
         s.Pump();
         const massiv after = s.Image();
         EXPECT_EQ(Unpacked(after, 7), Edited(7));
         EXPECT_EQ(Unpacked(after, blocksfixture::Tight), Grown(blocksfixture::Tight, 40));
         EXPECT_EQ(Unpacked(after, 100), Edited(100));
         EXPECT_EQ(Unpacked(after, 101), Edited(100));
         EXPECT_EQ(ReadBytes(all / "100.bin"), Edited(100));   // the follower now holds the new block
         EXPECT_EQ(ReadBytes(s.dir / "game.bin.bak"), s.original);
         // Three blocks change, for four pointers: 7, Tight, and the shared block behind 100 and
         // 101.
         EXPECT_NE(s.window.status.find("Заменено блоков: 3 (у 4 указателей)"), std::string::npos) << s.window.status;
     }},
    {"AFileNamedForAnotherBlockDroppedOnARowWarnsAndEnterDoesNotWrite",
     [](Session& s) {
         s.Open();
         // The file is named for block 6 but dropped on row 7.
         const fs::path named = s.dir / "006.bin";
         WriteBytes(named, Edited(7));
         s.window.cancelPutBack = true;
         s.handlers->FilesDropped({named.string()}, 7);
         s.Pump();
         ASSERT_EQ(s.window.putBackViews.size(), 1u);
         const PutBackView& view = s.window.putBackViews[0];
         EXPECT_NE(view.warning.find("006.bin"), std::string::npos) << view.warning;
         EXPECT_NE(view.warning.find("блока 7"), std::string::npos) << view.warning;
         // The replace button is not the default, so Enter alone cannot write the file into the
         // wrong entry.
         EXPECT_FALSE(view.replaceIsDefault);
         // Its own row: no warning.
         const fs::path own = s.dir / "007.bin";
         WriteBytes(own, Edited(7));
         // cancelPutBack is still set, so this dialog is cancelled too, and only its warning and
         // default are checked.
         s.handlers->FilesDropped({own.string()}, 7);
         s.Pump();
         ASSERT_EQ(s.window.putBackViews.size(), 2u);
         EXPECT_TRUE(s.window.putBackViews[1].warning.empty());
         EXPECT_TRUE(s.window.putBackViews[1].replaceIsDefault);
         // An image dropped on a row is an image to open, not a block.
         const fs::path other = s.dir / "other.bin";
         WriteBytes(other, s.original);
         // A full image dropped on a row is opened, not put back, so game.bin stays as it was.
         s.handlers->FilesDropped({other.string()}, 7);
         s.Pump();
         EXPECT_EQ(s.window.caption, "Tavolsk — блоки образа — other.bin");
         EXPECT_EQ(s.Image(), s.original);
     }},
    {"UndoOfABackupOfAnotherImageAsksPlainlyAndDefaultsToNo",
     [](Session& s) {
         s.Open();
         massiv other = s.original;
         // The copy is cut to 800000 bytes and the last byte of each 4-byte pointer gets bit 0x10
         // flipped. The result is a backup whose table differs from the image's.
         other.resize(800000);   // past the table, short of most blocks
         for (std::size_t i = PointerTableOffset; i < PointerTableEnd; i += 4)
             other[i + 3] ^= 0x10;
         WriteBytes(s.dir / "game.bin.bak", other);
         s.handlers->UndoClick();   // the preselected answer: Отмена
         s.Pump();
         // If no question comes, the failure message adds the first error or information text, to
         // show what came instead.
         ASSERT_EQ(s.window.questions.size(), 1u) << (s.window.errors.empty() ? "" : s.window.errors[0])
                                                << (s.window.informations.empty() ? "" : s.window.informations[0]);
         EXPECT_NE(s.window.questions[0].find("не похожа"), std::string::npos) << s.window.questions[0];
         EXPECT_EQ(s.Image(), s.original);
     }},
    {"UndoPutsTheBackupBackAndKeepsTheImageItReplaced",
     [](Session& s) {
         s.Open();
         // With no backup yet, Undo only informs and asks nothing.
         s.handlers->UndoClick();   // no backup yet
         s.Pump();
         EXPECT_EQ(s.window.informations.size(), 1u);
         EXPECT_TRUE(s.window.questions.empty());
         PutBack(s, 7, Edited(7));
         const massiv edited = s.Image();
         // In this box, index 1 is the cancel.
         s.window.askAnswers = {1};   // Отмена
         s.handlers->UndoClick();
         s.Pump();
         EXPECT_EQ(s.Image(), edited);
         s.handlers->UndoClick();     // Вернуть, the preselected answer
         s.Pump();
         EXPECT_EQ(s.Image(), s.original);
         // Undo swaps the two files: the image returns to the backup, and the backup now holds the
         // image it replaced, while .orig stays as it was.
         EXPECT_EQ(ReadBytes(s.dir / "game.bin.bak"), edited);
         EXPECT_EQ(ReadBytes(s.dir / "game.bin.orig"), s.original);
         EXPECT_NE(s.window.status.find("блок 7"), std::string::npos) << s.window.status;
         EXPECT_EQ(s.window.rows[7].texts[4], std::to_string(Contents(7).size()));
         // Undone again: the edit is back.
         s.handlers->UndoClick();
         s.Pump();
         EXPECT_EQ(s.Image(), edited);
     }},
};

// ---- the "Текст" view ------------------------------------------------------------

using textfixture::CodesOf;
using textfixture::Cp1251Of;
using textfixture::GameTable;
using textfixture::TextOfBlock;
using textfixture::Utf8Of;

// The string's bytes are written unchanged, so a table can be given in any encoding.
fs::path WriteTable(Session& s, const std::string& name, const std::string& contents)
{
    const fs::path path = s.dir / name;
    WriteBytes(path, massiv(contents.begin(), contents.end()));
    return path;
}

void ChooseTable(Session& s, const fs::path& path)
{
    // tableAnswer answers the table dialog in advance.
    s.window.tableAnswer = path.string();
    s.handlers->ChooseTableClick();
    s.Pump();
}

// The image open, the game's table chosen, block n selected.
void TextOf(Session& s, std::int32_t n)
{
    // The order matters: the block is already selected when the table is read, so its text appears
    // once the table is in use.
    s.Open();
    s.Select({n});
    ChooseTable(s, WriteTable(s, "game.tbl", GameTable()));
}

// Random letters: text that packs poorly, so that each one costs room.
std::string Letters(std::size_t count, std::uint32_t seed)
{
    // A fixed seed gives the same letters on every run and platform, since std::mt19937's sequence
    // is set by the standard.
    std::mt19937 rng(seed);
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += static_cast<char>('a' + rng() % 26);
    return text;
}

// The number after `before` in text, digits only (CountOf groups thousands).
std::int64_t NumberAfter(const std::string& text, const std::string& before)
{
    // Returns -1 when `before` is missing, and 0 when no digit follows it. Digits are joined
    // across spaces and the bytes 0xC2 and 0xA0 until any other character, so "запас 1 234 байт"
    // gives 1234.
    const std::size_t at = text.find(before);
    if (at == std::string::npos)
        return -1;
    std::int64_t number = 0;
    for (std::size_t i = at + before.size(); i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) ||
                                                                 text[i] == ' ' || text[i] == '\xC2' || text[i] == '\xA0');
         ++i)
        if (std::isdigit(static_cast<unsigned char>(text[i])))
            number = number * 10 + (text[i] - '0');
    return number;
}

const Case TextCases[] = {
    {"WithoutATableTheViewSaysHowToChooseOneAndWithItShowsTheBlocksText",
     [](Session& s) {
         s.Open();
         s.Select({7});
         // Until a table is chosen the text cannot be edited, and the note says where to choose
         // one.
         EXPECT_FALSE(s.window.text.editable);
         EXPECT_NE(s.window.text.note.find("Файл → Таблица символов…"), std::string::npos) << s.window.text.note;
         const fs::path table = WriteTable(s, "game.tbl", GameTable());
         ChooseTable(s, table);
         ASSERT_TRUE(s.window.text.editable) << s.window.text.note;
         EXPECT_EQ(s.window.text.text, TextOfBlock(Contents(7)));
         EXPECT_EQ(s.window.text.table, "Таблица символов «game.tbl»");
         // The first table dialog opens in the image's folder.
         EXPECT_EQ(s.window.dialogStarts.at(0).folder, s.dir.string());   // beside the image, the first time
         EXPECT_EQ(s.window.status, "Таблица символов «" + table.string() + "» прочитана: 162 кода.");
         EXPECT_NE(s.window.textCheck.room.find("Текст совпадает с блоком"), std::string::npos)
             << s.window.textCheck.room;
         // The text equals the block, so there is nothing to write.
         EXPECT_FALSE(s.window.textCheck.writable);
         // A block that cannot be unpacked has no text, and says why.
         s.Select({blocksfixture::OtherMethod});
         EXPECT_FALSE(s.window.text.editable);
         EXPECT_NE(s.window.text.note.find("другим методом"), std::string::npos) << s.window.text.note;
         // Remembered for this image: the next window reads it as the image opens.
         FakeBlocksWindow second;
         second.settings = s.window.settings;
         // The selection is set before starting, so row 9 is shown once the image and its
         // remembered table are read.
         second.selected = {9};
         BlocksHandlers again(second);
         again.Started({s.imagePath.string()});
         second.Pump(again);
         ASSERT_TRUE(second.text.editable) << second.text.note << second.status;
         EXPECT_EQ(second.text.text, TextOfBlock(Contents(9)));
         EXPECT_NE(second.status.find("прочитана: 162 кода"), std::string::npos) << second.status;
         // Another image has a table of its own, or none.
         const fs::path other = s.dir / "other.bin";
         WriteBytes(other, s.original);
         // The table is tied to an image: another image opens with no table.
         again.OpenImagePath(other.string());
         second.Pump(again);
         EXPECT_FALSE(second.text.editable);
         EXPECT_NE(second.text.note.find("Таблица символов…"), std::string::npos) << second.text.note;
     }},
    {"ATableWithWrongLinesIsRefusedWithTheirNumbersAndTheTableInUseStays",
     [](Session& s) {
         TextOf(s, 7);
         ChooseTable(s, WriteTable(s, "wrong.tbl", "C0=\xD0\x90\nZZ=b\n8C\n"));
         ASSERT_EQ(s.window.errors.size(), 1u);
         EXPECT_NE(s.window.errors[0].find("строка 2"), std::string::npos) << s.window.errors[0];
         EXPECT_NE(s.window.errors[0].find("строка 3"), std::string::npos) << s.window.errors[0];
         EXPECT_NE(s.window.status.find("не прочитана"), std::string::npos) << s.window.status;
         EXPECT_EQ(s.window.text.text, TextOfBlock(Contents(7)));
         EXPECT_EQ(s.window.text.table, "Таблица символов «game.tbl»");
         // The table in use stays, both in the view and in the settings entry for the image.
         EXPECT_NE(s.window.settings["tables/0/table"].find("game.tbl"), std::string::npos);
         // A file that is no table at all.
         ChooseTable(s, s.dir / "missing.tbl");
         ASSERT_EQ(s.window.errors.size(), 2u);
         EXPECT_NE(s.window.errors[1].find("missing.tbl"), std::string::npos) << s.window.errors[1];
     }},
    {"ACp1251TableIsReadAndTheStatusSaysSo",
     [](Session& s) {
         s.Open();
         s.Select({7});
         const std::string utf8 = GameTable();
         // The same table, converted to cp1251 bytes, must give the same 162 codes and the same
         // text.
         const massiv cp1251 = Cp1251Of(utf8);
         const fs::path table = s.dir / "old.tbl";
         WriteBytes(table, cp1251);
         ChooseTable(s, table);
         EXPECT_TRUE(s.window.errors.empty());
         EXPECT_TRUE(s.window.informations.empty());
         EXPECT_NE(s.window.status.find("cp1251"), std::string::npos) << s.window.status;
         EXPECT_NE(s.window.status.find("162 кода"), std::string::npos) << s.window.status;
         EXPECT_EQ(s.window.text.text, TextOfBlock(Contents(7)));
     }},
    {"ATypedTextNotYetWrittenIsAskedAboutBeforeClosingOrAnotherImageDropsIt",
     [](Session& s) {
         TextOf(s, 7);
         // Nothing is typed yet, so closing asks nothing.
         EXPECT_TRUE(s.handlers->MayClose());   // nothing typed: no question
         EXPECT_TRUE(s.window.questions.empty());
         s.window.Type(*s.handlers, "Ёлка");
         // Moving to another row keeps the typed text as a draft; it does not drop it.
         s.Select({8});   // kept as a draft while another block is shown
         s.window.askAnswers = {1};   // Отмена
         // With the cancel answer, the window may not close, and the question names block 7.
         EXPECT_FALSE(s.handlers->MayClose());
         ASSERT_EQ(s.window.questions.size(), 1u);
         EXPECT_EQ(s.window.questions[0].rfind("Текст блока 7 изменён и не записан в образ: он пропадёт.", 0), 0u)
             << s.window.questions[0];

         // Another image: asked too, and refused, this one stays open.
         const fs::path other = s.dir / "other.bin";
         WriteBytes(other, s.original);
         s.window.askAnswers = {1};
         // Opening another image asks the same way. Refused, it leaves the current image open.
         s.handlers->OpenImagePath(other.string());
         s.Pump();
         ASSERT_EQ(s.window.questions.size(), 2u);
         EXPECT_NE(s.window.questions[1].find("Открыть «" + DisplayName(other.string()) + "» всё же?"),
                   std::string::npos) << s.window.questions[1];
         EXPECT_EQ(s.window.caption.find("other.bin"), std::string::npos) << s.window.caption;
         s.Select({7});
         // Back on row 7, the draft is shown again.
         EXPECT_EQ(s.window.text.text, "Ёлка");   // the draft came back

         s.window.askAnswers = {0};   // Закрыть без записи
         // Closing without writing is index 0, and then the window may close.
         EXPECT_TRUE(s.handlers->MayClose());
     }},
    {"AnEditThatFitsIsWrittenAsItsCodesAndCanBeUndone",
     [](Session& s) {
         TextOf(s, 7);
         const std::string before = s.window.text.text;
         // A new opening replaces the text up to the first space at or after position 200. The
         // rest of the old text follows it.
         const std::string mine = "Перевод: Ёлка и ёж. " + before.substr(before.find(' ', 200) + 1);
         s.window.Type(*s.handlers, mine);
         // The edit fits at the old place: writable and not lacking room.
         EXPECT_TRUE(s.window.textCheck.writable);
         EXPECT_FALSE(s.window.textCheck.lacking);
         EXPECT_NE(s.window.textCheck.room.find("места на старом месте — "), std::string::npos)
             << s.window.textCheck.room;
         s.handlers->WriteTextClick();
         s.Pump();
         ASSERT_EQ(s.window.putBackViews.size(), 1u);
         EXPECT_EQ(s.window.putBackViews[0].title, "Записать в образ текст блока 7");
         EXPECT_EQ(s.window.putBackViews[0].summary.rfind("Текст в кодах таблицы, ", 0), 0u)
             << s.window.putBackViews[0].summary;
         // The block holds the text's table codes, not its UTF-8 bytes.
         EXPECT_EQ(Unpacked(s.Image(), 7), CodesOf(mine));
         EXPECT_NE(s.window.status.find("Блок 7 заменён"), std::string::npos) << s.window.status;
         EXPECT_EQ(s.window.rows[7].texts[4], std::to_string(CodesOf(mine).size()));
         // The view now holds the block as written: nothing left to write.
         EXPECT_EQ(s.window.text.text, mine);
         // The view now matches the block as written, so nothing is left to write.
         EXPECT_FALSE(s.window.textCheck.writable);
         s.handlers->UndoClick();   // Вернуть, the preselected answer
         s.Pump();
         EXPECT_EQ(s.Image(), s.original);
         // Undo restores both the image and the text shown.
         EXPECT_EQ(s.window.text.text, before);
     }},
    {"ACharacterTheTableCannotSpellIsMarkedNamedAndNothingIsWritten",
     [](Session& s) {
         TextOf(s, 7);
         const std::string before = s.window.text.text;
         const std::size_t second = before.find('\n') + 1;
         // An em dash on line 1, and on line 2 after an emoji, which takes
         // two UTF-16 units in the edit control.
         const std::string mine = "Меч \xE2\x80\x94 " + before.substr(0, second) + "\xF0\x9F\x98\x80\xE2\x80\x94" +
                                  before.substr(second);
         s.window.Type(*s.handlers, mine);
         // The status names only the first mark.
         EXPECT_EQ(s.window.status,
                   "Текст «блок 7», строка 1, столбец 5: символ «\xE2\x80\x94» не записать кодами таблицы.");
         ASSERT_EQ(s.window.textCheck.marks.size(), 3u);
         EXPECT_EQ(s.window.textCheck.marks[0].line, 1);
         EXPECT_EQ(s.window.textCheck.marks[0].column, 5);
         EXPECT_EQ(s.window.textCheck.marks[0].length, 1);
         EXPECT_EQ(s.window.textCheck.marks[1].line, 2);
         EXPECT_EQ(s.window.textCheck.marks[1].column, 1);
         EXPECT_EQ(s.window.textCheck.marks[1].length, 2);
         EXPECT_EQ(s.window.textCheck.marks[2].line, 2);
         EXPECT_EQ(s.window.textCheck.marks[2].column, 3);
         EXPECT_FALSE(s.window.textCheck.writable);
         EXPECT_TRUE(s.window.textCheck.lacking);
         // Writing is refused with an error. No dialog opens and no backup is made.
         s.handlers->WriteTextClick();
         s.Pump();
         ASSERT_EQ(s.window.errors.size(), 1u);
         EXPECT_NE(s.window.errors[0].find("строка 1, столбец 5"), std::string::npos) << s.window.errors[0];
         EXPECT_NE(s.window.errors[0].find("Образ не изменён"), std::string::npos) << s.window.errors[0];
         EXPECT_TRUE(s.window.putBackViews.empty());
         EXPECT_EQ(s.Image(), s.original);
         EXPECT_FALSE(fs::exists(s.dir / "game.bin.bak"));
         // Put right, the marks and the status go.
         s.window.Type(*s.handlers, "Меч - " + before);
         EXPECT_TRUE(s.window.textCheck.marks.empty());
         EXPECT_TRUE(s.window.textCheck.writable);
         EXPECT_EQ(s.window.status, "");
     }},
    {"TheRoomShownShrinksAsTheTextGrowsIntoTheFillerAndPast",
     [](Session& s) {
         s.Open();
         // A block with some filler after it, so that all three stages show.
         std::int32_t n = -1;
         // The case picks the first entry from 1 to 59 with at least 60 bytes of room after it, so
         // all three stages can show.
         for (std::int32_t i = 1; i < 60 && n < 0; ++i)
             if (std::stoi(s.window.rows[static_cast<std::size_t>(i)].texts[6]) >= 60)
                 n = i;
         ASSERT_GE(n, 0);
         s.Select({n});
         ChooseTable(s, WriteTable(s, "game.tbl", GameTable()));
         const std::string before = s.window.text.text;
         // Column 3 is the block's packed length at its place, and column 6 is the room after it.
         const std::int64_t own = std::stoi(s.window.rows[static_cast<std::size_t>(n)].texts[3]);
         const std::int64_t gap = std::stoi(s.window.rows[static_cast<std::size_t>(n)].texts[6]);
         int stage = 0;   // 0: its old place, 1: with the filler after it, 2: past both
         bool sawFiller = false;
         std::int64_t last = 0;
         // Eight random letters are added per pass, up to 2000, until the packed text passes both
         // the old place and the room after it.
         for (std::size_t added = 8; stage < 2 && added < 2000; added += 8) {
             const std::string mine = before + Letters(added, 3);
             s.window.Type(*s.handlers, mine);
             const TextCheck& check = s.window.textCheck;
             const std::int64_t length = NumberAfter(check.room, "Новый блок — ");
             // The length in the room text must equal what PackBytes gives for the codes.
             ASSERT_EQ(length, static_cast<std::int64_t>(PackBytes(CodesOf(mine)).block.size())) << check.room;
             EXPECT_GE(length, last);
             last = length;
             EXPECT_TRUE(check.writable);
             // For example, with own 300 and gap 60: 280 is stage 0 with 20 to spare; 320 is stage
             // 1, 20 short with 40 remaining; 370 is stage 2. Stages never go back.
             const int now = length <= own ? 0 : length <= own + gap ? 1 : 2;
             EXPECT_GE(now, stage);
             stage = now;
             if (now == 0 && length < own) {
                 EXPECT_EQ(NumberAfter(check.room, ", запас "), own - length) << check.room;
             }
             if (now == 1) {
                 sawFiller = true;
                 EXPECT_EQ(NumberAfter(check.room, "не хватает "), length - own) << check.room;
                 if (length < own + gap) {
                     EXPECT_EQ(NumberAfter(check.room, "остаётся "), own + gap - length) << check.room;
                 }
             }
             // Only past the room after the block is it lacking, and then it goes to the image's
             // end, still writable.
             EXPECT_EQ(check.lacking, now == 2) << check.room;
             if (now == 2) {
                 EXPECT_NE(check.room.find("в конец образа"), std::string::npos) << check.room;
             }
         }
         EXPECT_TRUE(sawFiller);
         EXPECT_EQ(stage, 2);
     }},
    {"AnEditSurvivesAnotherRowClickedAndTheTableRefreshed",
     [](Session& s) {
         TextOf(s, 7);
         const std::string mine = "Правка. " + s.window.text.text;
         s.window.Type(*s.handlers, mine);
         s.Select({8});
         // Another row shows its own text, while the draft for 7 is kept.
         EXPECT_EQ(s.window.text.text, TextOfBlock(Contents(8)));
         s.Select({7});
         EXPECT_EQ(s.window.edited, mine);
         EXPECT_TRUE(s.window.textCheck.writable);
         // Another block put back (a file dropped on its row): the table is
         // read again, the view is left alone.
         const int shown = s.window.textShown;
         // The file carries block 9's own name and is dropped on its own row, so it is written at
         // once.
         const fs::path dropped = s.dir / "009.bin";
         WriteBytes(dropped, Edited(9));
         s.handlers->FilesDropped({dropped.string()}, 9);
         s.Pump();
         EXPECT_EQ(Unpacked(s.Image(), 9), Edited(9));
         // textShown is unchanged: the table was read again, but the view was not reloaded, and
         // the draft stays.
         EXPECT_EQ(s.window.textShown, shown);
         EXPECT_EQ(s.window.edited, mine);
     }},
};

// One parameter type serves all three tables of cases.
class BlocksHandlersCase : public ::testing::TestWithParam<Case> {};

TEST_P(BlocksHandlersCase, Run)
{
    // Each case gets a new Session, which removes its folder when the case ends.
    Session session;
    GetParam().run(session);
}

// Each table gets its own prefix, and the name generator uses Case::name for each test.
INSTANTIATE_TEST_SUITE_P(Cases, BlocksHandlersCase, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(PutBack, BlocksHandlersCase, ::testing::ValuesIn(PutBackCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Text, BlocksHandlersCase, ::testing::ValuesIn(TextCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
