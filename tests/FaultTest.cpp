// Faults met with real files, driven through the real window: the action
// button is clicked, the message box that follows is read and answered.
//
// After every fault three things must hold: the user is told what went
// wrong, in plain words; the window goes on working (the next unpacking
// succeeds); and an output file that was there before is byte for byte
// what it was, with no half-written or temporary file beside it.

#include "BlockOperations.h"
#include "CodecHelpers.h"
#include "Messages.h"
#include "FilesTesting.h"
#include "ImageFixture.h"
#include "TForm1.h"
#include "TestFiles.h"
#include "WindowHarness.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The 32 bytes "ABCD" x 8 as a packed block: 12 bytes, method byte first.
const massiv& kExampleBlock = codectest::AbcdBlock();
const massiv kOldOutput{'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's', '\n'};   // must survive

std::string Str(const QString& text) { return text.toStdString(); }

massiv ReadBytes(const QString& path) { return testfiles::ReadBytes(Str(path)); }
void WriteBytes(const QString& path, const massiv& bytes) { testfiles::WriteBytes(Str(path), bytes); }

// A small image: the table, block 71 (the example block) right after it.
massiv ExampleImage()
{
    fixture::Image image(PointerTableEnd);
    image.SetEntry(71, PointerTableEnd);
    image.Put(PointerTableEnd, kExampleBlock);
    return image.bytes;
}

// Clicks `button`; the message boxes that follow are answered with OK.
// Returns the text of the one box expected, empty if none came.
QString ClickAndAnswer(QAbstractButton* button)
{
    const std::vector<harness::SeenBox> seen =
        harness::WhileRunning([&] { QTest::mouseClick(button, Qt::LeftButton); });
    EXPECT_LE(seen.size(), 1u) << "more than one message box";
    return seen.empty() ? QString() : seen.front().text;
}

// Picks `path` in the window's open dialog, as the user would.
void PickInput(TForm1& form, const QString& path)
{
    harness::WhileRunning([&] { QTest::mouseClick(form.OpenB, Qt::LeftButton); },
                          {harness::ChooseFile(path)});
}

// Names of the files in folder dir other than the ones expected.
std::string Strays(const QString& dir, const QStringList& expected)
{
    QStringList found = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : expected)
        found.removeAll(name);
    return Str(found.join(QStringLiteral(", ")));
}

class Fault : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tavolsk-fault-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = QString::fromLocal8Bit(pattern);
        image = dir + "/image.bin";
        output = dir + "/out.bin";
        WriteBytes(image, ExampleImage());
        WriteBytes(output, kOldOutput);
        form.show();
    }

    void TearDown() override
    {
        SetWriteCallForTesting(nullptr);
        form.close();
        QDir(dir).removeRecursively();
    }

    void UnpackMode()
    {
        form.Unpack->click();
        form.Edit1->setText(QStringLiteral("71"));
    }

    // The output as it was, nothing else beside it, and a window that still
    // unpacks.
    void ExpectOutputIntactAndWindowWorking()
    {
        EXPECT_EQ(ReadBytes(output), kOldOutput);
        EXPECT_EQ(Strays(dir, {"image.bin", "out.bin", "in.bin", "folder", "fresh.bin"}), "");
        ASSERT_TRUE(form.isVisible());
        UnpackMode();
        form.OpenP->setText(image);
        const QString fresh = dir + "/fresh.bin";
        form.SaveP->setText(fresh);
        EXPECT_EQ(Str(ClickAndAnswer(form.Button1)), "");
        EXPECT_EQ(ReadBytes(fresh).size(), 32u);
        EXPECT_EQ(Str(form.Edit3->text()), "$0B06BF");
    }

    QString dir;      // the test's own folder
    QString image;    // a good image file
    QString output;   // an output file that exists before the fault
    TForm1 form;
};

TEST_F(Fault, OutputPathIsAFolder)
{
    const QString folder = dir + "/folder";
    ASSERT_TRUE(QDir().mkdir(folder));
    UnpackMode();
    form.OpenP->setText(image);
    form.SaveP->setText(folder);
    EXPECT_EQ(Str(ClickAndAnswer(form.Button1)),
              "Не удалось создать файл «" + Str(folder) + "»: это папка, а не файл");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    ExpectOutputIntactAndWindowWorking();
}

TEST_F(Fault, InputVanishesAfterPicking)
{
    const QString input = dir + "/in.bin";
    WriteBytes(input, massiv(100, 'x'));
    PickInput(form, input);
    ASSERT_EQ(form.OpenP->text(), input);
    ASSERT_EQ(std::remove(Str(input).c_str()), 0);
    form.SaveP->setText(output);
    EXPECT_EQ(Str(ClickAndAnswer(form.Button1)),
              "Не удалось открыть файл «" + Str(input) + "»: файл не найден");
    ExpectOutputIntactAndWindowWorking();
}

TEST_F(Fault, ImageShorterThanTheTableOrEmpty)
{
    for (std::size_t length : {std::size_t(0), std::size_t(1000), std::size_t(PointerTableEnd - 1)}) {
        SCOPED_TRACE(length);
        const QString shortImage = dir + "/in.bin";
        WriteBytes(shortImage, massiv(length, 0x03));
        UnpackMode();
        form.OpenP->setText(shortImage);
        form.SaveP->setText(output);
        const QString shownBefore = form.Edit2->text();
        EXPECT_EQ(Str(ClickAndAnswer(form.Button1)),
                  "Файл «" + Str(shortImage) + "» не похож на образ игры: он слишком короток для таблицы указателей ($0B0000–$0B06B3). Тот ли это файл?");
        EXPECT_EQ(form.Edit2->text(), shownBefore);
        ExpectOutputIntactAndWindowWorking();
    }
}

TEST_F(Fault, OutputIsTheInputItself)
{
    const auto refusal = [](const QString& path) {
        return "Файл результата «" + Str(path) + "» — это тот же файл, что и исходный: он не будет перезаписан.";
    };
    // Unpacking into the image, named as it is and through a hard link.
    const QString hardLink = dir + "/in.bin";
    ASSERT_EQ(::link(Str(image).c_str(), Str(hardLink).c_str()), 0);
    UnpackMode();
    form.OpenP->setText(image);
    const QString shownBefore = form.Edit2->text();
    for (const QString& same : {image, hardLink}) {
        form.SaveP->setText(same);
        EXPECT_EQ(Str(ClickAndAnswer(form.Button1)), refusal(same));
        EXPECT_EQ(ReadBytes(image), ExampleImage());
        EXPECT_EQ(form.Edit2->text(), shownBefore);
    }

    // Packing a file into itself.
    ASSERT_EQ(::unlink(Str(hardLink).c_str()), 0);
    const QString input = dir + "/in.bin";
    WriteBytes(input, massiv(100, 'x'));
    form.Pack->click();
    PickInput(form, input);
    form.SaveP->setText(input);
    EXPECT_EQ(Str(ClickAndAnswer(form.Button1)), refusal(input));
    EXPECT_EQ(ReadBytes(input), massiv(100, 'x'));
    ExpectOutputIntactAndWindowWorking();
}

TEST_F(Fault, InputsThatWouldFreezeTheWindowAreRefusedAtOnce)
{
    // A FIFO with no writer: opening it the plain way would wait forever.
    const QString input = dir + "/in.bin";
    ASSERT_EQ(::mkfifo(Str(input).c_str(), 0600), 0);
    UnpackMode();
    form.OpenP->setText(input);
    form.SaveP->setText(output);
    EXPECT_EQ(Str(ClickAndAnswer(form.Button1)),
              "Не удалось прочитать файл «" + Str(input) + "»: это именованный канал, и в него ничего не записали");

    // A 1 GiB file to pack: refused from its size, not read first.
    ASSERT_EQ(::unlink(Str(input).c_str()), 0);
    WriteBytes(input, {});
    ASSERT_EQ(::truncate(Str(input).c_str(), off_t(1) << 30), 0);
    form.Pack->click();
    PickInput(form, input);
    EXPECT_EQ(Str(ClickAndAnswer(form.Button1)),
              "Файл слишком велик для упаковки: в нём 1073741824 байта, а в блок помещается не больше 65535.");
    ExpectOutputIntactAndWindowWorking();
}

// A disk that has room for 16 more bytes: writes stop part-way with ENOSPC.
std::size_t room = 0;   // bytes FillsUp still takes
ssize_t FillsUp(int fd, const void* data, std::size_t count)
{
    if (room == 0) {
        errno = ENOSPC;
        return -1;
    }
    const ssize_t put = ::write(fd, data, count < room ? count : room);
    if (put > 0)
        room -= static_cast<std::size_t>(put);
    return put;
}

TEST_F(Fault, WriteFailsPartWay)
{
    // Both operations: unpacking writes 32 bytes, packing a 100-byte file
    // writes its block.
    SetWriteCallForTesting(FillsUp);
    room = 16;
    UnpackMode();
    form.OpenP->setText(image);
    form.SaveP->setText(output);
    const std::string diskFull = "Не удалось записать файл «" + Str(output) + "»: на диске нет места";
    EXPECT_EQ(Str(ClickAndAnswer(form.Button1)), diskFull);

    const QString input = dir + "/in.bin";
    WriteBytes(input, massiv(100, 'x'));
    form.Pack->click();
    PickInput(form, input);
    room = 16;
    EXPECT_EQ(Str(ClickAndAnswer(form.Button1)), diskFull);

    SetWriteCallForTesting(nullptr);
    ExpectOutputIntactAndWindowWorking();
}

// Root may write anywhere, so the test drops to the unprivileged user
// "nobody" in a process of its own; where that is not allowed either, it
// cannot be made to fail and is skipped.
bool CanBecomeNobody()
{
    if (::geteuid() != 0)
        return true;
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The death-test child runs this test again from its start, in a fresh
// process; the folder is made once, by the parent, and handed down in the
// environment.
TEST(FaultAsUser, OutputFolderWithoutWritePermission)
{
    if (!CanBecomeNobody())
        GTEST_SKIP() << "runs as root and may not become another user: no folder can refuse it";
    const char* const handedDown = "TAVOLSK_TEST_LOCKED_FOLDER";
    const bool parent = std::getenv(handedDown) == nullptr;
    if (parent) {
        char pattern[] = "/tmp/tavolsk-locked-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        ::setenv(handedDown, pattern, 1);
    }
    const QString dir = QString::fromLocal8Bit(std::getenv(handedDown));
    const QString image = dir + "/image.bin";
    const QString output = dir + "/out.bin";
    if (parent) {
        WriteBytes(image, ExampleImage());
        WriteBytes(output, kOldOutput);
        ASSERT_EQ(::chmod(Str(image).c_str(), 0644), 0);
        ASSERT_EQ(::chmod(Str(output).c_str(), 0644), 0);
        ASSERT_EQ(::chmod(Str(dir).c_str(), 0555), 0);   // files can be read, none made
    }

    // Its exit code says which expectation failed in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string refused = "Не удалось создать файл «" + Str(output) + "»: нет прав доступа";
    EXPECT_EXIT(
        {
            int code = 0;
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
                                     ::setuid(65534) != 0))
                code = 10;
            if (code == 0) {
                TForm1 form;
                form.show();
                form.Unpack->click();
                form.OpenP->setText(image);
                form.SaveP->setText(output);
                if (Str(ClickAndAnswer(form.Button1)) != refused)
                    code = 11;
                else if (Str(form.Edit2->text()) != "$0B06B4")
                    code = 12;
                else if (!form.isVisible())
                    code = 13;
            }
            std::fflush(nullptr);
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");

    ::unsetenv(handedDown);
    ::chmod(Str(dir).c_str(), 0755);
    EXPECT_EQ(ReadBytes(output), kOldOutput);
    EXPECT_EQ(Strays(dir, {"image.bin", "out.bin"}), "");
    QDir(dir).removeRecursively();
}

} // namespace

int main(int argc, char** argv)
{
    // The window tests need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
