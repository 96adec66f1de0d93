// The platform layer: the block number's conversion, the address text and
// whole-file reading and replacing.

#include "Conversions.h"
#include "Errors.h"
#include "Files.h"
#include "FilesTesting.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// One accepted input of StrToInt and the 32-bit value it must give.
struct NumberCase {
    const char* text;
    std::int32_t value;
};

// Runs Convert once for each NumberCase in the Accepted suite.
class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, Convert)
{
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().value);
}

// Accepted text covers leading blanks, an explicit sign, leading zeros, the $ and 0x hex prefixes
// in either case, a sign before a hex prefix, and both ends of the 32-bit range.
INSTANTIATE_TEST_SUITE_P(
    Accepted, Numbers,
    ::testing::Values(NumberCase{"71", 71}, NumberCase{"0", 0}, NumberCase{"428", 428},
                      NumberCase{"  12", 12}, NumberCase{"+7", 7}, NumberCase{"-5", -5},
                      NumberCase{"007", 7}, NumberCase{"$1AC", 0x1AC}, NumberCase{"0x1ac", 0x1AC},
                      NumberCase{"0X10", 16}, NumberCase{"-$10", -16},
                      NumberCase{"2147483647", 2147483647}, NumberCase{"-2147483648", INT32_MIN},
                      NumberCase{"$7FFFFFFF", 2147483647}));

class NotNumbers : public ::testing::TestWithParam<const char*> {};

// Passes only if StrToInt throws EConvertError and the message quotes the whole input between «
// and », so even an empty input must appear as «».
TEST_P(NotNumbers, RaiseAConversionErrorNamingTheText)
{
    try {
        StrToInt(GetParam());
        // Reached only when nothing was thrown, which means the text was accepted and the case
        // fails.
        FAIL() << "accepted \"" << GetParam() << "\"";
    } catch (const EConvertError& error) {
        EXPECT_NE(std::string(error.what()).find(std::string("«") + GetParam() + "»"),
                  std::string::npos) << error.what();
    }
}

// Refused text includes trailing blanks or a newline, a bare sign or prefix, exponent notation,
// values one past either end of the range, a doubled sign and a non-ASCII digit.
INSTANTIATE_TEST_SUITE_P(Refused, NotNumbers,
                         ::testing::Values("", " ", "71 ", "7 1", "abc", "-", "+", "$", "0x",
                                           "1e3", "2147483648", "-2147483649", "$80000000",
                                           "99999999999999999999", "--1", "٣", "71\n"));

// AddressText pads to six hex digits but never truncates: 0x1000000 needs seven digits and gets
// seven.
TEST(AddressText, AtLeastSixUpperCaseDigits)
{
    EXPECT_EQ(AddressText(0x0C8000), "$0C8000");
    EXPECT_EQ(AddressText(0x0C800B), "$0C800B");
    EXPECT_EQ(AddressText(0), "$000000");
    EXPECT_EQ(AddressText(0x1000000), "$1000000");
    EXPECT_EQ(AddressText(0xFFFFFFFF), "$FFFFFFFF");
}

// Each test gets a fresh temporary directory, which is removed when the fixture is destroyed.
class FilesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Reads through testfiles::ReadBytes rather than ReadWholeFile, so the check does not depend
    // on the function under test.
    massiv Contents(const QString& name) const { return testfiles::ReadBytes(Path(name).toStdString()); }
};

TEST_F(FilesTest, WrittenWholeAndReadBackUnderACyrillicNameWithBlanks)
{
    const QString name = QStringLiteral("Блок номер 71.bin");
    const massiv data{0, 1, 2, 0xFF, 0x80};
    WriteWholeFile(Path(name), data);
    EXPECT_EQ(ReadWholeFile(Path(name)), data);
    // Listing hidden files as well catches any temporary file left beside the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name})
        << "a temporary file was left behind";
}

TEST_F(FilesTest, ReplacingShortensALongerFile)
{
    WriteWholeFile(Path("out"), massiv(1000, 7));
    // A shorter write over a longer file must leave exactly the 3 new bytes, not 3 new bytes
    // followed by 997 old ones.
    WriteWholeFile(Path("out"), massiv(3, 9));
    EXPECT_EQ(Contents("out"), massiv(3, 9));
}

TEST_F(FilesTest, AFailedWriteLeavesTheOldFileAsItWas)
{
    WriteWholeFile(Path("keep"), massiv{1, 2, 3});
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // A directory, a missing parent folder and an empty path are three separate ways creation
    // fails, and none may touch "keep".
    EXPECT_THROW(WriteWholeFile(Path("folder"), massiv{4}), EFCreateError);
    EXPECT_THROW(WriteWholeFile(Path("no such folder/keep"), massiv{4}), EFCreateError);
    EXPECT_THROW(WriteWholeFile(QString(), massiv{4}), EFCreateError);
    EXPECT_EQ(Contents("keep"), (massiv{1, 2, 3}));
}

TEST_F(FilesTest, AWriteThatMakesNoProgressFailsInsteadOfLoopingForever)
{
    WriteWholeFile(Path("keep"), massiv{1, 2, 3});
    // The write call now reports zero bytes written every time, so WriteWholeFile must throw
    // EWriteError instead of retrying.
    SetWriteCallForTesting([](int, const void*, std::size_t) -> ssize_t { return 0; });
    EXPECT_THROW(WriteWholeFile(Path("keep"), massiv(100, 4)), EWriteError);
    // Resets the write call so that later tests write normally.
    SetWriteCallForTesting(nullptr);
    EXPECT_EQ(Contents("keep"), (massiv{1, 2, 3}));
    // The old contents stay and no partial file remains after the failed write.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep"});
}

TEST_F(FilesTest, ReadErrorsNameTheFileAndTheReason)
{
    try {
        ReadWholeFile(Path("missing.bin"));
        FAIL() << "a missing file was read";
    } catch (const EFOpenError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("missing.bin"), std::string::npos) << text;
        // The message must carry both the file's name and this Russian reason text.
        EXPECT_NE(text.find("такого файла или папки нет"), std::string::npos) << text;
    }
    // A directory and an empty path must also fail to open.
    EXPECT_THROW(ReadWholeFile(dir.path()), EFOpenError);
    EXPECT_THROW(ReadWholeFile(QString()), EFOpenError);
}

TEST_F(FilesTest, AReplacedFileKeepsItsPermissionsAndALinkStaysALink)
{
    WriteWholeFile(Path("target"), massiv{1});
    QFile::setPermissions(Path("target"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    ASSERT_TRUE(QFile::link(Path("target"), Path("link")));
    // Writing through the link must change the target and must not replace the link with a plain
    // file.
    WriteWholeFile(Path("link"), massiv{2, 2});
    EXPECT_TRUE(QFileInfo(Path("link")).isSymLink());
    EXPECT_EQ(Contents("target"), (massiv{2, 2}));
    // The 0x7077 mask keeps the QFile owner, group and other bits and drops the user bits before
    // comparing.
    EXPECT_EQ(QFile::permissions(Path("target")) & QFile::Permissions(0x7077),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

} // namespace
