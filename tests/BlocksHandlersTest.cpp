// The block window's actions through a fake window: one table of cases,
// each a user's few steps on a real image file in a folder of its own, and
// what the window shows and the files hold afterwards.

#include "BlocksFixture.h"
#include "BlocksHandlers.h"
#include "FakeBlocksWindow.h"
#include "TableView.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace blocks;
using blocksfixture::Contents;
using fakewindow::FakeBlocksWindow;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

// A user's session: an image in a fresh folder, the window, its handlers.
struct Session {
    fs::path dir = testfiles::FreshFolder();
    fs::path imagePath = dir / "game.bin";
    massiv original = blocksfixture::GameImage();
    FakeBlocksWindow window;
    std::unique_ptr<BlocksHandlers> handlers = std::make_unique<BlocksHandlers>(window);

    Session() { WriteBytes(imagePath, original); }
    ~Session()
    {
        handlers.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void Pump() { window.Pump(*handlers); }
    void Start(const std::vector<std::string>& args)
    {
        handlers->Started(args);
        Pump();
    }
    void Open() { Start({imagePath.string()}); }
    void Select(std::vector<std::int32_t> numbers)
    {
        window.selected = std::move(numbers);
        handlers->SelectionChanged();
    }
    massiv Image() const { return ReadBytes(imagePath); }
    int FilesIn(const fs::path& folder) const
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            count += entry.path().extension() == ".bin";
        return count;
    }
};

struct Case {
    const char* name;
    std::function<void(Session&)> run;   // the steps and their checks
};

const Case Cases[] = {
    {"OpenFromTheCommandLineShowsEveryEntryAndItsProblems",
     [](Session& s) {
         s.Open();
         ASSERT_EQ(s.window.rows.size(), 429u);
         EXPECT_EQ(s.window.caption, "Tavolsk — блоки образа — game.bin");
         EXPECT_TRUE(s.window.imageOpen);
         EXPECT_FALSE(s.window.busy);
         for (const TableRow& row : s.window.rows) {
             const bool problem = row.number == blocksfixture::OtherMethod || row.number == blocksfixture::Beyond;
             EXPECT_EQ(row.problem, problem) << row.number;
             // The state in words too, not in colour alone.
             EXPECT_EQ(row.texts[7].rfind("нельзя распаковать", 0) == 0, problem) << row.number;
         }
         const TableRow& shared = s.window.rows[blocksfixture::SharedSecond];
         EXPECT_EQ(shared.texts[5], "100");
         EXPECT_EQ(s.window.rows[blocksfixture::Tight].texts[6], "0");
         EXPECT_EQ(s.window.rows[71].texts[4], std::to_string(Contents(71).size()));
         EXPECT_NE(s.window.status.find("429 указателей"), std::string::npos) << s.window.status;
         EXPECT_NE(s.window.status.find("2 блока"), std::string::npos) << s.window.status;
         EXPECT_EQ(s.window.recent, std::vector<std::string>{s.imagePath.string()});
         EXPECT_FALSE(s.window.progress.empty());
         EXPECT_EQ(s.Image(), s.original);
     }},
    {"ABadImageIsRefusedInABoxAndTheImageShownStays",
     [](Session& s) {
         s.Open();
         const fs::path shortImage = s.dir / "short.bin";
         WriteBytes(shortImage, massiv(1000, 0));
         for (const fs::path& bad : {shortImage, s.dir / "missing.bin", s.dir}) {
             s.window.errors.clear();
             s.handlers->OpenImagePath(bad.string());
             s.Pump();
             ASSERT_EQ(s.window.errors.size(), 1u) << bad;
             EXPECT_NE(s.window.errors[0].find(bad.filename().string()), std::string::npos) << s.window.errors[0];
             EXPECT_EQ(s.window.rows.size(), 429u);
             EXPECT_EQ(s.window.caption, "Tavolsk — блоки образа — game.bin");
         }
         EXPECT_EQ(s.window.recent.size(), 1u);
     }},
    {"WithoutAnImageTheCaptionIsBareAndNothingCanBeDone",
     [](Session& s) {
         s.Start({});
         EXPECT_EQ(s.window.caption, "Tavolsk — блоки образа");
         EXPECT_FALSE(s.window.imageOpen);
         EXPECT_TRUE(s.window.rows.empty());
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
         EXPECT_NE(s.window.preview.details.find("указатель 101"), std::string::npos) << s.window.preview.details;
         const massiv bytes = Contents(blocksfixture::SharedFirst);
         char first[16];
         std::snprintf(first, sizeof first, "0000  %02X %02X", bytes[0], bytes[1]);
         EXPECT_EQ(s.window.preview.hex.rfind(first, 0), 0u) << s.window.preview.hex;
         EXPECT_EQ(s.window.preview.text.substr(0, s.window.preview.text.find('\n')),
                   Cp1251Text(bytes.data(), 16));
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
         s.window.saveAnswer = (out / "mine.bin").string();
         s.handlers->UnpackClick();
         EXPECT_EQ(ReadBytes(out / "mine.bin"), Contents(71));
         EXPECT_NE(s.window.status.find("Блок 71"), std::string::npos) << s.window.status;
         EXPECT_NE(s.window.status.find("байт"), std::string::npos);
         s.Select({72});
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
         ASSERT_EQ(s.window.errors.size(), 1u);
         EXPECT_TRUE(s.window.dialogStarts.empty());
         s.Select({71});
         fs::create_hard_link(s.imagePath, s.dir / "link.bin");
         s.window.saveAnswer = (s.dir / "link.bin").string();
         s.handlers->UnpackClick();
         ASSERT_EQ(s.window.errors.size(), 2u);
         EXPECT_EQ(s.Image(), s.original);
     }},
    {"UnpackManyWritesEachToAFolder",
     [](Session& s) {
         s.Open();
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
         s.window.progress.clear();
         s.window.folderAnswer = (s.dir / "all").string();
         s.handlers->UnpackAllClick();
         s.Pump();
         EXPECT_EQ(s.FilesIn(s.dir / "all"), 427);
         EXPECT_EQ(ReadBytes(s.dir / "all" / "101.bin"), Contents(100));
         EXPECT_EQ(ReadBytes(s.dir / "all" / "428.bin"), Contents(428));
         ASSERT_FALSE(s.window.progress.empty());
         EXPECT_EQ(s.window.progress.back(), std::make_pair(429, 429));
         EXPECT_NE(s.window.status.find("427 файлов"), std::string::npos) << s.window.status;
         EXPECT_TRUE(s.window.errors.empty());
         EXPECT_EQ(s.window.settings["folders/unpack"], (s.dir / "all").string());
     }},
    {"UnpackAllAsksBeforeAnEditedFileAndKeepsIt",
     [](Session& s) {
         s.Open();
         const fs::path all = s.dir / "all";
         fs::create_directory(all);
         const massiv edited = fixture::Bytes("переведённый текст блока семь, правленый вручную");
         WriteBytes(all / "007.bin", edited);
         WriteBytes(all / "008.bin", Contents(8));   // the block as it is: no edit
         s.window.folderAnswer = all.string();
         // The box's preselected answer: keep them.
         s.handlers->UnpackAllClick();
         s.Pump();
         ASSERT_EQ(s.window.questions.size(), 1u);
         EXPECT_NE(s.window.questions[0].find("007.bin"), std::string::npos) << s.window.questions[0];
         EXPECT_EQ(s.window.questions[0].find("008.bin"), std::string::npos);
         EXPECT_NE(s.window.questions[0].find("1 файл, не совпадающий"), std::string::npos) << s.window.questions[0];
         EXPECT_EQ(ReadBytes(all / "007.bin"), edited);
         EXPECT_EQ(ReadBytes(all / "009.bin"), Contents(9));
         EXPECT_NE(s.window.status.find("правленые сохранены: 1 файл"), std::string::npos) << s.window.status;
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
         s.window.askAnswers = {2};   // Отмена
         s.handlers->UnpackAllClick();
         s.Pump();
         EXPECT_EQ(s.FilesIn(all), 1);
         EXPECT_EQ(ReadBytes(all / "007.bin"), edited);
         s.window.askAnswers = {1};   // Перезаписать
         s.handlers->UnpackAllClick();
         s.Pump();
         EXPECT_EQ(ReadBytes(all / "007.bin"), Contents(7));
         EXPECT_EQ(s.FilesIn(all), 427);
     }},
    {"CancelMidwayLeavesEveryFileOldOrWhole",
     [](Session& s) {
         s.Open();
         const fs::path all = s.dir / "all";
         s.window.folderAnswer = all.string();
         s.handlers->SetStepHook([&](int done, int) {
             if (done == 100)
                 s.handlers->CancelClick();
         });
         s.handlers->UnpackAllClick();
         s.Pump();
         const int written = s.FilesIn(all);
         EXPECT_GE(written, 99);
         EXPECT_LT(written, 427);
         for (const auto& entry : fs::directory_iterator(all)) {
             EXPECT_FALSE(testfiles::IsTemporaryName(entry.path())) << entry.path();
             const std::int32_t n = std::stoi(entry.path().stem().string());
             EXPECT_EQ(ReadBytes(entry.path()), Contents(n == blocksfixture::SharedSecond ? blocksfixture::SharedFirst : n)) << n;
         }
         EXPECT_NE(s.window.status.find("остановлена"), std::string::npos) << s.window.status;
         EXPECT_FALSE(s.handlers->Busy());
         EXPECT_TRUE(s.window.imageOpen);
     }},
    {"OpeningCanBeCancelledAndTheWindowStaysAsItWas",
     [](Session& s) {
         s.handlers->SetStepHook([&](int done, int) {
             if (done == 10)
                 s.handlers->CancelClick();
         });
         s.Open();
         EXPECT_TRUE(s.window.rows.empty());
         EXPECT_FALSE(s.handlers->Image().has_value());
         EXPECT_NE(s.window.status.find("отменено"), std::string::npos) << s.window.status;
         EXPECT_TRUE(s.window.errors.empty());
     }},
    {"TheLastFiveImagesAreRememberedNewestFirst",
     [](Session& s) {
         std::vector<std::string> paths;
         for (int i = 0; i < 6; ++i) {
             paths.push_back((s.dir / ("image" + std::to_string(i) + ".bin")).string());
             WriteBytes(paths.back(), s.original);
             s.handlers->OpenImagePath(paths.back());
             s.Pump();
         }
         s.handlers->OpenImagePath(paths[3]);   // again: moves to the front, not twice
         s.Pump();
         EXPECT_EQ(s.window.recent, (std::vector<std::string>{paths[3], paths[5], paths[4], paths[2], paths[1]}));
         s.handlers->OpenRecentClick(2);
         s.Pump();
         EXPECT_EQ(s.handlers->Image()->path, paths[4]);
         // A new window over the same settings shows them at once.
         FakeBlocksWindow second;
         second.settings = s.window.settings;
         BlocksHandlers again(second);
         again.Started({});
         EXPECT_EQ(second.recent.size(), 5u);
         EXPECT_EQ(second.recent[0], paths[4]);
     }},
    {"AFileDroppedOnTheWindowOpensAsAnImage",
     [](Session& s) {
         s.Start({});
         s.handlers->FilesDropped({s.imagePath.string()}, std::nullopt);
         s.Pump();
         EXPECT_EQ(s.window.rows.size(), 429u);
     }},
};

class BlocksHandlersCase : public ::testing::TestWithParam<Case> {};

TEST_P(BlocksHandlersCase, Run)
{
    Session session;
    GetParam().run(session);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlocksHandlersCase, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
