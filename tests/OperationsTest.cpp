// The unpack and pack operations on bytes in memory, without a window.
// What each kind of bad image or number gives is in BadImageTest.cpp.

#include "BlockOperations.h"
#include "Messages.h"
#include "ImageFixture.h"

#include <gtest/gtest.h>

namespace {

using Status = UnpackedBlock::Status;

const massiv& Image()
{
    static const massiv image = fixture::StandardImage();
    return image;
}

TEST(UnpackBlock, PresetNumberReadsTheEntryAt0xB011C)
{
    fixture::Image image(0x0C9000);
    image.Put(0xB011C, {0x00, 0x0C, 0x80, 0x00});   // entry 71, written by hand
    image.Put(0x0C8000, fixture::PackedBlock(fixture::AbcdText()));
    const UnpackedBlock block = UnpackBlock(image.bytes, 71);
    ASSERT_EQ(block.status, Status::Done);
    EXPECT_EQ(block.start, 0x0C8000u);
    EXPECT_EQ(block.last, 0x0C800Bu);    // the block's last byte, not the one after
    EXPECT_EQ(block.bytes, fixture::AbcdText());
}

TEST(UnpackBlock, DecodesBlocksOfEveryLengthAndPosition)
{
    struct Case {
        std::int32_t number;
        std::uint32_t start;
        massiv expected;
    };
    for (const Case& c : {Case{fixture::AbcdBlock, fixture::AbcdAddress, fixture::AbcdText()},
                          Case{fixture::TextBlock, 0x0C8200, fixture::TextData()},
                          // Body longer than 65535 bytes: the decoder gets it whole.
                          Case{fixture::LongBodyBlock, 0x0D0000, fixture::LongBodyData()},
                          // The file ends 3 bytes after the block.
                          Case{fixture::NearEndBlock, fixture::NearEndAddress, fixture::AbcdText()}}) {
        const UnpackedBlock block = UnpackBlock(Image(), c.number);
        ASSERT_EQ(block.status, Status::Done) << "block " << c.number;
        EXPECT_EQ(block.start, c.start) << "block " << c.number;
        EXPECT_TRUE(block.bytes == c.expected) << "block " << c.number;
        EXPECT_EQ(block.last - block.start + 1, fixture::PackedBlock(c.expected).size());
    }
}

struct RatioCase {
    std::uint32_t packed, input, ratio;
};

class Ratios : public ::testing::TestWithParam<RatioCase> {};

TEST_P(Ratios, RoundToNearestHalvesToEven)
{
    EXPECT_EQ(CompressionRatio(GetParam().packed, GetParam().input), GetParam().ratio);
}

INSTANTIATE_TEST_SUITE_P(Examples, Ratios,
                         ::testing::Values(RatioCase{12, 32, 38},     // 37.5 -> 38
                                           RatioCase{29, 200, 14},    // 14.5 -> 14
                                           RatioCase{1, 8, 12},       // 12.5 -> 12
                                           RatioCase{3, 8, 38},       // 37.5 -> 38
                                           RatioCase{1, 3, 33},
                                           RatioCase{2, 3, 67},
                                           RatioCase{73743, 65535, 113},
                                           RatioCase{7742, 65535, 12}));

TEST(PackBytes, TheWorkedExamples)
{
    const PackedFile abcd = PackBytes(fixture::AbcdText());
    ASSERT_EQ(abcd.status, PackedFile::Status::Done);
    EXPECT_EQ(abcd.block, fixture::PackedBlock(fixture::AbcdText()));
    EXPECT_EQ(RatioMessage(abcd.ratio), "Коэффициент сжатия 38%");

    const PackedFile equal = PackBytes(massiv(200, 0x11));
    EXPECT_EQ(equal.block.size(), 29u);
    EXPECT_EQ(RatioMessage(equal.ratio), "Коэффициент сжатия 14%");

    EXPECT_GT(PackBytes(shapes::Random(5000, 1)).ratio, 100u);
}

TEST(PackBytes, RefusesWhatABlockCannotHold)
{
    EXPECT_EQ(PackBytes(massiv()).status, PackedFile::Status::TooShort);
    EXPECT_EQ(PackBytes(massiv(31, 1)).status, PackedFile::Status::TooShort);
    EXPECT_EQ(PackBytes(massiv(65536, 1)).status, PackedFile::Status::TooLong);
    EXPECT_EQ(PackBytes(massiv(65535, 1)).status, PackedFile::Status::Done);
}

} // namespace
