// The block window's release step through a fake window: a patch made
// from the pristine copy, and a patch applied after a look at what it
// expects -- the handlers on real files, the window's answers set
// beforehand.

#include "BlocksFixture.h"
#include "BlocksHandlers.h"
#include "FakeBlocksWindow.h"
#include "TestFiles.h"

#include "ImagePatch.h"
#include "PutBack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using blocksfixture::Edited;
using blocksfixture::Unpacked;
using fakewindow::FakeBlocksWindow;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

struct PatchSession : ::testing::Test {
    fs::path dir = testfiles::FreshFolder();
    fs::path imagePath = dir / "game.bin";
    massiv original = blocksfixture::GameImage();
    massiv edited = BuildPutBack(original, {{7, PutBackWay{}, Edited(7)}}).after;
    FakeBlocksWindow window;
    std::unique_ptr<blocks::BlocksHandlers> handlers = std::make_unique<blocks::BlocksHandlers>(window);

    // The translator's image, edited once: game.bin.orig is what it was.
    PatchSession()
    {
        WriteBytes(dir / "game.bin.orig", original);
        WriteBytes(imagePath, edited);
        handlers->Started({imagePath.string()});
        Pump();
    }
    ~PatchSession() override
    {
        handlers.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void Pump() { window.Pump(*handlers); }
};

TEST_F(PatchSession, APatchIsMadeFromThePristineCopyAndItsSumsShownToCopy)
{
    window.saveAnswer = (dir / "release.bps").string();
    handlers->MakePatchClick();
    Pump();
    ASSERT_TRUE(window.errors.empty()) << window.errors[0];
    // The save dialog offered the image's name with the patch's extension.
    ASSERT_FALSE(window.dialogStarts.empty());
    EXPECT_EQ(window.dialogStarts.back().name, "game.bps");
    ASSERT_EQ(window.informations.size(), 1u);
    EXPECT_NE(window.informations[0].find("CRC32"), std::string::npos) << window.informations[0];
    EXPECT_NE(window.informations[0].find("SHA-1"), std::string::npos) << window.informations[0];
    // The patch turns the pristine copy into the image, byte for byte.
    const fs::path copy = dir / "player.bin";
    WriteBytes(copy, original);
    const ops::PatchApplied applied = ops::ApplyPatch((dir / "release.bps").string(), copy.string(), "", false);
    ASSERT_TRUE(applied.written) << applied.failure.message;
    EXPECT_EQ(ReadBytes(copy), edited);
}

TEST_F(PatchSession, WithoutAPristineCopyTheBaseIsAskedFor)
{
    fs::rename(dir / "game.bin.orig", dir / "from-the-disc.bin");
    window.askAnswers = {1};   // Отмена
    handlers->MakePatchClick();
    Pump();
    ASSERT_EQ(window.questions.size(), 1u);
    EXPECT_NE(window.questions[0].find("game.bin.orig"), std::string::npos) << window.questions[0];
    EXPECT_TRUE(window.dialogStarts.empty());
    // Chosen: the patch is made against it.
    window.imageAnswer = (dir / "from-the-disc.bin").string();
    window.saveAnswer = (dir / "release.bps").string();
    handlers->MakePatchClick();   // Выбрать…, the preselected answer
    Pump();
    ASSERT_TRUE(window.errors.empty()) << window.errors[0];
    EXPECT_TRUE(fs::exists(dir / "release.bps"));
}

TEST_F(PatchSession, APatchIsAppliedAfterTheQuestionAndUndoBringsTheImageBack)
{
    ASSERT_TRUE(ops::MakePatch(imagePath.string(), (dir / "game.bin.orig").string(), (dir / "release.bps").string(),
                               patch::Format::Bps)
                    .written);
    // The player's side: the pristine image open in the window.
    const fs::path player = dir / "player" / "game.bin";
    fs::create_directories(player.parent_path());
    WriteBytes(player, original);
    handlers->OpenImagePath(player.string());
    Pump();
    window.blockFileAnswer = (dir / "release.bps").string();
    handlers->ApplyPatchClick();   // Применить, the preselected answer
    Pump();
    ASSERT_TRUE(window.errors.empty()) << window.errors[0];
    ASSERT_EQ(window.questions.size(), 1u);
    EXPECT_EQ(ReadBytes(player), edited);
    EXPECT_EQ(Unpacked(ReadBytes(player), 7), Edited(7));
    EXPECT_EQ(window.rows[7].texts[4], std::to_string(Edited(7).size()));   // the table as the image now is
    EXPECT_EQ(ReadBytes(player.string() + ".bak"), original);
    // Undone as any put-back is, then applied once more.
    handlers->UndoClick();   // Вернуть, the preselected answer
    Pump();
    EXPECT_EQ(ReadBytes(player), original);
    handlers->ApplyPatchClick();
    Pump();
    ASSERT_EQ(window.questions.size(), 3u);
    EXPECT_EQ(ReadBytes(player), edited);
    // Applied again: the image already is the patch's target, nothing asked.
    const std::size_t informed = window.informations.size();
    handlers->ApplyPatchClick();
    Pump();
    EXPECT_EQ(window.questions.size(), 3u);
    EXPECT_EQ(window.informations.size(), informed + 1);
    // Another image: refused with what was expected, nothing written.
    const fs::path other = dir / "other.bin";
    massiv otherImage = original;
    otherImage[0x1000] ^= 1;
    WriteBytes(other, otherImage);
    handlers->OpenImagePath(other.string());
    Pump();
    handlers->ApplyPatchClick();
    Pump();
    ASSERT_EQ(window.errors.size(), 1u);
    EXPECT_NE(window.errors[0].find("ожидался образ"), std::string::npos) << window.errors[0];
    EXPECT_EQ(ReadBytes(other), otherImage);
}

} // namespace
