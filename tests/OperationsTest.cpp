// The unpack and pack operations on bytes in memory, without a window.
// What each kind of bad image or number gives is in BadImageTest.cpp.

#include "BlockOperations.h"
#include "Messages.h"
#include "ImageFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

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

// A 6 GiB image that exists only as a few placed blocks; every read is
// counted.  Reading the whole image would need 6 GiB.
class SparseSource : public ImageSource {
public:
    std::uint64_t Size() const override { return std::uint64_t(6) << 30; }
    massiv ReadAt(std::uint64_t offset, std::size_t count) override
    {
        bytesRead += count;
        massiv bytes(static_cast<std::size_t>(std::min<std::uint64_t>(count, Size() - offset)), 0);
        for (const auto& [at, data] : placed)
            for (std::size_t k = 0; k < data.size(); ++k)
                if (at + k >= offset && at + k < offset + bytes.size())
                    bytes[static_cast<std::size_t>(at + k - offset)] = data[k];
        return bytes;
    }
    void Place(std::uint64_t at, massiv data) { placed.emplace_back(at, std::move(data)); }
    void Entry(std::int32_t number, std::uint32_t address)
    {
        Place(PointerTableOffset + 4 * std::uint64_t(number),
              {std::uint8_t(address >> 24), std::uint8_t(address >> 16), std::uint8_t(address >> 8),
               std::uint8_t(address)});
    }
    std::uint64_t bytesRead = 0;

private:
    std::vector<std::pair<std::uint64_t, massiv>> placed;
};

TEST(UnpackBlock, FromASourceReadsOnlyTheEntryAndTheBlock)
{
    SparseSource image;
    const massiv abcd = fixture::PackedBlock(fixture::AbcdText());   // 12 bytes
    image.Entry(0, 0xFFFFFF00);       // ends at $FFFFFF0B
    image.Place(0xFFFFFF00, abcd);
    image.Entry(1, 0xFFFFFFF8);       // its last byte would be at 2^32 + 3
    image.Place(0xFFFFFFF8, abcd);

    const UnpackedBlock high = UnpackBlock(image, 0);
    ASSERT_EQ(high.status, Status::Done);
    EXPECT_EQ(high.bytes, fixture::AbcdText());
    EXPECT_EQ(high.last, 0xFFFFFF0Bu);
    EXPECT_LE(image.bytesRead, 4u + 1 + LongestBlockBody);

    const UnpackedBlock wrapping = UnpackBlock(image, 1);
    EXPECT_EQ(wrapping.status, Status::Damaged);
    EXPECT_EQ(wrapping.start, 0xFFFFFFF8u);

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

// Every name a block's file is given reads back as its entry, and nothing
// else does: a dropped file is matched to a block by its name alone.
TEST(BlockFileName, NamesReadBackAsTheirEntryAndNoOtherNameDoes)
{
    for (const std::int32_t n : {0, 7, 71, MaxBlockNumber}) {
        EXPECT_EQ(BlockNumberOfFileName(BlockFileName(n)), n);
        EXPECT_EQ(BlockNumberOfFileName(BlockTextFileName(n)), n);
    }
    EXPECT_EQ(BlockFileName(7), "007.bin");
    EXPECT_EQ(BlockTextFileName(71), "071.txt");
    EXPECT_EQ(BlockNumberOfFileName("071.BIN"), 71);   // as a Windows folder may hand it back
    for (const char* name : {"429.bin", "71.bin", "0071.bin", "071.lzs", "07a.bin", "071bin", "dir/071.bin", ""})
        EXPECT_EQ(BlockNumberOfFileName(name), std::nullopt) << name;
}

} // namespace
