// Every block Compress writes decodes to its input, and the decoder's count
// is the block length minus one, over many shapes and sizes.

#include "LZSS.h"
#include "Shapes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

const std::vector<shapes::Named>& kShapes = shapes::All();

const std::size_t kSizes[] = {32, 33, 47, 100, 257, 4095, 4096, 4097, 8200, 30000, 65535};

class RoundTrip : public ::testing::TestWithParam<std::tuple<int, std::size_t>> {};

TEST_P(RoundTrip, DecodeOfEncodeGivesTheInputBack)
{
    const shapes::Named& shape = kShapes[std::get<0>(GetParam())];
    const std::size_t n = std::get<1>(GetParam());
    massiv input = shape.make(n, static_cast<std::uint32_t>(n * 31 + 5));
    ASSERT_EQ(input.size(), n);

    JX_LZSS codec;
    massiv block;
    std::uint32_t count = 0;
    ASSERT_EQ(codec.Compress(input, block, static_cast<std::uint32_t>(n), count), 0u);
    ASSERT_LE(count, lzss::PackedBound(static_cast<std::uint32_t>(n)));
    ASSERT_EQ(block[0], lzss::MethodByte);

    massiv body(block.begin() + 1, block.begin() + count);
    massiv decoded;
    std::uint32_t outLen = 0;
    EXPECT_EQ(codec.Decompress(body, decoded, outLen), count - 1);
    EXPECT_EQ(outLen, n);
    EXPECT_TRUE(decoded == input) << shape.name << " of " << n << " bytes differs after decoding";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RoundTrip,
    ::testing::Combine(::testing::Range(0, static_cast<int>(kShapes.size())),
                       ::testing::ValuesIn(kSizes)),
    [](const auto& info) {
        return std::string(kShapes[std::get<0>(info.param)].name) + "_" +
               std::to_string(std::get<1>(info.param));
    });

// Data repeated exactly 4095 bytes back is within the window and packs far
// smaller than data repeated 4096 bytes back, which is not.
TEST(RoundTripWindow, EchoWithinTheWindowIsFoundAndJustBeyondItIsNot)
{
    auto packedLength = [](massiv input) {
        JX_LZSS codec;
        massiv block;
        std::uint32_t count = 0;
        codec.Compress(input, block, static_cast<std::uint32_t>(input.size()), count);
        return count;
    };
    const std::uint32_t within = packedLength(shapes::EchoAt(12000, 4095, 3));
    const std::uint32_t beyond = packedLength(shapes::EchoAt(12000, 4096, 3));
    EXPECT_LT(within, 4095 * 9 / 8 + 8000 / 4);   // the echoed part costs little
    EXPECT_GT(beyond, 12000u);                    // random bytes, all literals near enough
}

} // namespace
