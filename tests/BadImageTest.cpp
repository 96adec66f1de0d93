// What the unpack operation makes of images that are not what it expects:
// a wrong file, a truncated download, a table entry from another game, a
// block damaged by hand.  Every one must come back as a status, with a
// message, reading nothing outside the image (the sanitizer build checks
// that part) and giving no bytes unless the block is wholly there.

#include "BlockOperations.h"
#include "CodecHelpers.h"
#include "ImageFixture.h"
#include "Messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

using Status = UnpackedBlock::Status;

// The 32 bytes "ABCD" x 8 as a packed block: 12 bytes, method byte first.
const massiv& kExampleBlock = codectest::AbcdBlock();

// An image of `length` zero bytes (at least the table) in which entry 71
// holds `address` and the block bytes stand at `blockAt`, cut off where
// the image ends.
massiv Image(std::size_t length, std::uint32_t address, std::size_t blockAt, const massiv& block)
{
    massiv image(length, 0);
    const std::size_t entry = PointerTableOffset + 4 * 71;
    for (int i = 0; i < 4; ++i)
        if (entry + i < image.size())
            image[entry + i] = static_cast<std::uint8_t>(address >> (24 - 8 * i));
    for (std::size_t i = 0; i < block.size() && blockAt + i < image.size(); ++i)
        image[blockAt + i] = block[i];
    return image;
}

struct Case {
    const char* name;
    massiv image;
    std::int32_t number;
    Status expected;
    std::uint32_t start;   // the address reported (0 where there is none)
    const char* message;   // how the user's message begins
};

// Test output names the case, not its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class BadImage : public ::testing::TestWithParam<Case> {};

TEST_P(BadImage, GivesItsStatusAMessageAndNoBytes)
{
    const Case& c = GetParam();
    const UnpackedBlock block = UnpackBlock(c.image, c.number);
    EXPECT_EQ(block.status, c.expected);
    EXPECT_EQ(block.start, c.start);
    EXPECT_TRUE(block.bytes.empty());
    const std::string message = UnpackMessage(block, c.number);
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << message;
}

const std::uint32_t kAfterTable = PointerTableEnd;   // first byte after the table
const char* const kTooShort =
    "Файл не похож на образ игры: он слишком короток для таблицы указателей ($0B0000–$0B06B3). Тот ли это файл?";

const char* const kOutOfRange = "Номер блока должен быть от 0 до 428.";
const char* const kOtherMethod = "Архив запакован другим методом сжатия,\r\nвыберите";

// The image most tests share (tests/ImageFixture.h), built once.
const massiv& Standard()
{
    static const massiv image = fixture::StandardImage();
    return image;
}

INSTANTIATE_TEST_SUITE_P(
    Unpack, BadImage,
    ::testing::Values(
        Case{"Empty", {}, 71, Status::NoPointerTable, 0, kTooShort},
        Case{"OneByte", {0x03}, 71, Status::NoPointerTable, 0, kTooShort},
        Case{"EndsBeforeTable", massiv(PointerTableOffset, 0x03), 0, Status::NoPointerTable, 0, kTooShort},
        Case{"EndsInsideTable", Image(PointerTableEnd - 1, kAfterTable, kAfterTable, {}), 71,
             Status::NoPointerTable, 0, kTooShort},
        Case{"NegativeNumber", Image(kAfterTable + 12, kAfterTable, kAfterTable, kExampleBlock), -1,
             Status::NumberOutOfRange, 0, kOutOfRange},
        Case{"MostNegativeNumber", Standard(), INT32_MIN, Status::NumberOutOfRange, 0, kOutOfRange},
        Case{"Number429", Image(kAfterTable + 12, kAfterTable, kAfterTable, kExampleBlock), 429,
             Status::NumberOutOfRange, 0, kOutOfRange},
        Case{"EntryAtImageEnd", Image(kAfterTable, kAfterTable, 0, {}), 71, Status::BeyondImage,
             kAfterTable, "Блок 71 указывает на адрес $0B06B4 за концом образа."},
        Case{"EntryFarAway", Image(kAfterTable + 12, 0xFFFFFFFF, kAfterTable, kExampleBlock), 71,
             Status::BeyondImage, 0xFFFFFFFF, "Блок 71 указывает на адрес $FFFFFFFF"},
        Case{"EntryPastTheEndOfAnImageWithBlocks", Standard(), fixture::BeyondBlock, Status::BeyondImage,
             fixture::BeyondAddress, "Блок 2 указывает на адрес $7FFFFF00"},
        Case{"OtherMethod", Image(kAfterTable + 12, kAfterTable, kAfterTable, {0x02, 0x00, 0x20}), 71,
             Status::OtherMethod, kAfterTable, kOtherMethod},
        // An entry left 0 names the file's first byte, which is rarely a 3.
        Case{"ZeroEntryNamesTheFileStart", Standard(), 0, Status::OtherMethod, 0, kOtherMethod},
        // The method byte 3 is the file's very last byte: the size field is
        // not in the image at all.
        Case{"MethodByteIsTheLastByte", Image(kAfterTable + 1, kAfterTable, kAfterTable, kExampleBlock), 71,
             Status::Damaged, kAfterTable, "Блок 71 по адресу $0B06B4 повреждён"},
        Case{"SizeFieldCutOff", Image(kAfterTable + 2, kAfterTable, kAfterTable, kExampleBlock), 71,
             Status::Damaged, kAfterTable, "Блок 71 по адресу $0B06B4 повреждён"},
        // A found fault: decoding went on into the zeros that filled the
        // decoder's input past the image's end and reported this block,
        // cut off by one byte, as unpacked.
        Case{"LastByteCutOff", Image(kAfterTable + 11, kAfterTable, kAfterTable, kExampleBlock), 71,
             Status::Damaged, kAfterTable, "Блок 71 по адресу $0B06B4 повреждён"},
        // A body longer than 65535 bytes, cut off after 70000 of them.
        Case{"LongBodyCutOff", Standard(), fixture::DamagedBlock, Status::Damaged, fixture::DamagedAddress,
             "Блок 5 по адресу $0E4000 повреждён: данные обрываются раньше, чем указано в заголовке блока."}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(BadImage, WholeBlockAtTheImageEndStillUnpacks)
{
    const massiv image = Image(kAfterTable + 12, kAfterTable, kAfterTable, kExampleBlock);
    const UnpackedBlock block = UnpackBlock(image, 71);
    ASSERT_EQ(block.status, Status::Done);
    EXPECT_EQ(block.last, image.size() - 1);
    std::string abcd;
    for (int i = 0; i < 8; ++i)
        abcd += "ABCD";
    EXPECT_EQ(block.bytes, massiv(abcd.begin(), abcd.end()));
}

} // namespace
