// Putting a block back, in memory: the room rules on a small image made
// here, the new image, and the check that refuses any image in which
// something else changed -- including images made from deliberately wrong
// plans, since the check is what stands between a planning fault and a
// user's damaged image.

#include "BlockOperations.h"
#include "ImageFixture.h"
#include "Messages.h"
#include "Plural.h"
#include "Replace.h"
#include "Shapes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr std::uint32_t Step = 0x100;                        // distance between block addresses
constexpr std::uint32_t FirstAt = PointerTableEnd + 0x4C;    // 0xB0700, a multiple of Step
constexpr std::int32_t LowBlock = 0;                         // the one block before the table
constexpr std::uint32_t LowAt = 0x1000;
constexpr std::int32_t SharedBlock = 10;                     // 10, 11 and 12 name one block
constexpr std::int32_t OtherMethod = 13;
constexpr std::int32_t Beyond = 14;

std::uint32_t AddressOf(std::int32_t n) { return FirstAt + Step * std::uint32_t(n); }

massiv ContentsOf(std::int32_t n) { return shapes::Text(40 + n % 50, true, static_cast<std::uint32_t>(n)); }

// Every entry n its own block at AddressOf(n), a Step apart (so each has
// free room after it) -- but for the few kinds above.  The image ends
// where the last block's Step does.
class Replace : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::Image made(AddressOf(PointerCount));
        for (std::int32_t n = 0; n < PointerCount; ++n) {
            if (n == OtherMethod) {
                made.SetEntry(n, AddressOf(n));
                made.Put(AddressOf(n), {7, 0, 40, 0xFF});
            } else if (n == Beyond) {
                made.SetEntry(n, 0x7FFFFF00);
            } else if (n == SharedBlock + 1 || n == SharedBlock + 2) {
                made.SetEntry(n, AddressOf(SharedBlock));
            } else {
                const std::uint32_t at = n == LowBlock ? LowAt : AddressOf(n);
                made.SetEntry(n, at);
                made.Put(at, fixture::PackedBlock(ContentsOf(n)));
            }
        }
        ASSERT_EQ(made.bytes.size(), AddressOf(PointerCount));
        image = made.bytes;
    }

    std::uint32_t PackedOf(std::int32_t n) { return std::uint32_t(fixture::PackedBlock(ContentsOf(n)).size()); }

    // Plans, applies and checks one new block of `contents` for request.
    VerifyFault PutIn(const ReplaceRequest& request, const massiv& contents, massiv& after,
                      ReplacePlan* planned = nullptr)
    {
        const massiv block = fixture::PackedBlock(contents);
        const ReplacePlan plan = PlanReplace(ImageTable(image), request, std::uint32_t(block.size()));
        EXPECT_EQ(plan.status, ReplacePlan::Status::Fits);
        if (planned)
            *planned = plan;
        after = image;
        ApplyReplace(after, plan, block);
        return VerifyReplace(image, after, {{plan, contents}});
    }

    massiv image;
};

TEST_F(Replace, TableKnowsSharedBlocksFreeRoomAndAlignment)
{
    const ImageTable table(image);
    EXPECT_EQ(table.Sharing(SharedBlock + 1), (std::vector<std::int32_t>{10, 11, 12}));
    EXPECT_EQ(table.FirstSharing(SharedBlock), 11);
    EXPECT_EQ(table.FirstSharing(SharedBlock + 2), 10);
    EXPECT_EQ(table.FirstSharing(20), -1);

    // Room ends at the next named address, the table, or the image's end.
    EXPECT_EQ(table.Gap(20), Step - PackedOf(20));
    EXPECT_EQ(table.Gap(LowBlock), PointerTableOffset - LowAt - PackedOf(LowBlock));
    EXPECT_EQ(table.Gap(PointerCount - 1), Step - PackedOf(PointerCount - 1));
    EXPECT_EQ(table.Gap(SharedBlock + 2), 3 * Step - PackedOf(SharedBlock));   // up to another method's block
    EXPECT_EQ(table.NextInUse(AddressOf(PointerCount) - 1), AddressOf(PointerCount));
    EXPECT_EQ(table.NextInUse(AddressOf(PointerCount) + 5), AddressOf(PointerCount) + 5);

    EXPECT_EQ(table.Alignment(), Step);
    fixture::Image odd(0);
    odd.bytes = image;
    odd.SetEntry(Beyond, 0x7FFFFF08);
    EXPECT_EQ(ImageTable(odd.bytes).Alignment(), 8u);
    for (std::int32_t n = 0; n < PointerCount; ++n)
        odd.SetEntry(n, 0);
    EXPECT_EQ(ImageTable(odd.bytes).Alignment(), 2048u);
}

// The free room after a block is the run of filler that follows it, not
// every byte up to the next address: bytes no entry names may be data.
// list (Gap) and --use-gap (the OwnRoomWithGap room) take the same figure.
TEST_F(Replace, FreeRoomIsTheFillerRunAfterTheBlock)
{
    const std::uint32_t end = AddressOf(20) + PackedOf(20);   // the first byte past block 20
    const std::uint32_t free = Step - PackedOf(20);
    struct Case {
        const char* what;
        massiv bytes;          // put at `at`
        std::uint32_t at;
        std::uint32_t gap;
    };
    const Case cases[] = {
        {"zeros up to the next block", {}, end, free},
        {"data a few bytes on", {'D', 'A', 'T', 'A'}, end + 5, 5},
        {"data right after the block", {0x41}, end, 0},
        {"0xFF, then zeros: one byte's run", massiv(7, 0xFF), end, 7},
        {"0xFF up to the next block", massiv(free, 0xFF), end, free},
        {"data in the last byte", {0x01}, AddressOf(21) - 1, free - 1},
    };
    for (const Case& c : cases) {
        massiv changed = image;
        std::copy(c.bytes.begin(), c.bytes.end(), changed.begin() + c.at);
        const ImageTable table(changed);
        EXPECT_EQ(table.Gap(20), c.gap) << c.what;
        const ReplacePlan plan = PlanReplace(table, {20, Placement::OwnRoomWithGap}, PackedOf(20) + c.gap + 1);
        EXPECT_EQ(plan.status, ReplacePlan::Status::TooLong) << c.what;
        EXPECT_EQ(plan.room, PackedOf(20) + c.gap) << c.what;
        EXPECT_EQ(table.Gap(19), Step - PackedOf(19)) << c.what;   // the neighbours keep theirs
        EXPECT_EQ(table.Filler(), 0) << c.what;
    }

    // An image whose gaps hold 0xFF has 0xFF for its filler.
    massiv ones = image;
    for (std::int32_t n = 15; n < PointerCount; ++n)
        std::fill(ones.begin() + AddressOf(n) + PackedOf(n), ones.begin() + AddressOf(n + 1), 0xFF);
    EXPECT_EQ(ImageTable(ones).Filler(), 0xFF);
    EXPECT_EQ(ImageTable(ones).Gap(20), free);
}

// An image that is mostly never-written space, every read counted: the run
// after a block is read in pieces, no further than the next address in
// use and no further than its first byte that is not filler.
class CountingSource : public ImageSource {
public:
    CountingSource(massiv start, std::uint64_t size) : start(std::move(start)), size(size) {}
    std::uint64_t Size() const override { return size; }
    massiv ReadAt(std::uint64_t offset, std::size_t count) override
    {
        largest = std::max(largest, count);
        if (offset + count > start.size())
            far += offset + count - std::max<std::uint64_t>(offset, start.size());
        massiv bytes(static_cast<std::size_t>(std::min<std::uint64_t>(count, size - std::min(size, offset))), 0);
        for (std::size_t k = 0; k < bytes.size() && offset + k < start.size(); ++k)
            bytes[k] = start[static_cast<std::size_t>(offset + k)];
        if (dataAt >= offset && dataAt < offset + bytes.size())
            bytes[static_cast<std::size_t>(dataAt - offset)] = 0x5A;
        return bytes;
    }
    massiv start;                  // the bytes at the image's start; zeros after
    std::uint64_t size;
    std::uint64_t dataAt = ~0ull;  // one data byte far out
    std::size_t largest = 0;       // the longest read asked for
    std::uint64_t far = 0;         // bytes asked for past `start`
};

TEST_F(Replace, FillerRunsAreReadInBoundedPieces)
{
    // 6 GiB of zeros after the known bytes; entry 14 names an address
    // 8 MiB past them, so block 428's run ends there.
    fixture::Image made(0);
    made.bytes = image;
    const std::uint32_t named = AddressOf(PointerCount) + (8 << 20);
    made.SetEntry(Beyond, named);
    const std::uint32_t end = AddressOf(PointerCount - 1) + PackedOf(PointerCount - 1);
    // What decoding the entries alone reads past the known bytes.
    auto decodingReads = [&](CountingSource source) {
        for (std::int32_t n = 0; n < PointerCount; ++n)
            UnpackBlock(source, n);
        return source.far;
    };

    CountingSource huge(made.bytes, std::uint64_t(6) << 30);
    const std::uint64_t decoding = decodingReads(huge);
    EXPECT_EQ(ImageTable(huge).Gap(PointerCount - 1), named - end);
    EXPECT_LE(huge.largest, std::size_t(1) << 20);
    EXPECT_LE(huge.far - decoding, 8u << 20);

    // A data byte 1 MiB out stops the run there, and the reading.
    CountingSource stopped(made.bytes, std::uint64_t(6) << 30);
    stopped.dataAt = image.size() + (1 << 20);
    EXPECT_EQ(ImageTable(stopped).Gap(PointerCount - 1), stopped.dataAt - end);
    EXPECT_LE(stopped.far - decoding, (1u << 20) + (1u << 20));   // up to the byte, and one piece
}

TEST_F(Replace, PlansByTheRoomRules)
{
    using Status = ReplacePlan::Status;
    const std::uint32_t own = PackedOf(20);
    struct Case {
        const char* what;
        ReplaceRequest request;
        std::uint32_t length;
        Status status;
        std::uint64_t room;        // OwnRoom, OwnRoomWithGap
        std::uint32_t address;
        std::int32_t other;        // OverlapsBlock
    };
    const Case cases[] = {
        {"own room, exactly", {20, Placement::OwnRoom}, own, Status::Fits, own, AddressOf(20), -1},
        {"own room, one more", {20, Placement::OwnRoom}, own + 1, Status::TooLong, own, AddressOf(20), -1},
        {"up to the next, exactly", {20, Placement::OwnRoomWithGap}, Step, Status::Fits, Step, AddressOf(20), -1},
        {"up to the next, one more", {20, Placement::OwnRoomWithGap}, Step + 1, Status::TooLong, Step, AddressOf(20), -1},
        {"up to the table", {LowBlock, Placement::OwnRoomWithGap}, 5000, Status::Fits, PointerTableOffset - LowAt, LowAt, -1},
        {"up to the image's end", {PointerCount - 1, Placement::OwnRoomWithGap}, 9, Status::Fits, Step,
         AddressOf(PointerCount - 1), -1},
        {"no old block", {OtherMethod, Placement::OwnRoom}, 9, Status::NoOldBlock, 0, 0, -1},
        {"nothing to grow", {Beyond, Placement::OwnRoomWithGap}, 9, Status::NoOldBlock, 0, 0, -1},
        {"append", {20, Placement::Append}, 70000, Status::Fits, 0, AddressOf(PointerCount), -1},
        {"at the end", {20, Placement::At, AddressOf(PointerCount)}, 500, Status::Fits, 0, AddressOf(PointerCount), -1},
        {"at one past the end", {20, Placement::At, AddressOf(PointerCount) + 1}, 5, Status::PastImageEnd, 0,
         AddressOf(PointerCount) + 1, -1},
        {"at a free gap", {20, Placement::At, AddressOf(30) + PackedOf(30)}, Step - PackedOf(30), Status::Fits, 0,
         AddressOf(30) + PackedOf(30), -1},
        {"at a gap, one too long", {20, Placement::At, AddressOf(30) + PackedOf(30)}, Step - PackedOf(30) + 1,
         Status::OverlapsBlock, 0, AddressOf(30) + PackedOf(30), 31},
        {"at a block's last byte", {20, Placement::At, AddressOf(30) + PackedOf(30) - 1}, 1, Status::OverlapsBlock, 0,
         AddressOf(30) + PackedOf(30) - 1, 30},
        {"at another method's byte", {20, Placement::At, AddressOf(OtherMethod) - 2}, 3, Status::OverlapsBlock, 0,
         AddressOf(OtherMethod) - 2, OtherMethod},
        // Another method's block has no known length: all up to the next
        // address in use is its.
        {"inside another method's block", {20, Placement::At, AddressOf(OtherMethod) + 1}, 63, Status::OverlapsBlock,
         0, AddressOf(OtherMethod) + 1, OtherMethod},
        {"another method's block's last byte", {20, Placement::At, AddressOf(OtherMethod + 1) - 1}, 1,
         Status::OverlapsBlock, 0, AddressOf(OtherMethod + 1) - 1, OtherMethod},
        {"over an address past the end", {20, Placement::At, AddressOf(PointerCount)},
         0x7FFFFF01 - AddressOf(PointerCount), Status::OverlapsBlock, 0, AddressOf(PointerCount), Beyond},
        {"up to an address past the end", {20, Placement::At, AddressOf(PointerCount)},
         0x7FFFFF00 - AddressOf(PointerCount), Status::Fits, 0, AddressOf(PointerCount), -1},
        {"running into the table", {20, Placement::At, PointerTableOffset - 4}, 5, Status::OverlapsTable, 0,
         PointerTableOffset - 4, -1},
        {"inside the table", {20, Placement::At, PointerTableEnd - 1}, 5, Status::OverlapsTable, 0, PointerTableEnd - 1,
         -1},
        {"just before the table", {20, Placement::At, PointerTableOffset - 5}, 5, Status::Fits, 0,
         PointerTableOffset - 5, -1},
    };
    const ImageTable table(image);
    for (const Case& c : cases) {
        const ReplacePlan plan = PlanReplace(table, c.request, c.length);
        EXPECT_EQ(plan.status, c.status) << c.what;
        EXPECT_EQ(plan.address, c.address) << c.what;
        if (!plan.Moves()) {
            EXPECT_EQ(plan.room, c.room) << c.what;
        }
        EXPECT_EQ(plan.other, c.other) << c.what;
    }

    // The table's alignment or the caller's; 32-bit addresses only.
    fixture::Image unaligned(0);
    unaligned.bytes = image;
    unaligned.bytes.resize(unaligned.bytes.size() + 3);
    EXPECT_EQ(PlanReplace(ImageTable(unaligned.bytes), {20, Placement::Append}, 40).address,
              AddressOf(PointerCount) + Step);
    ReplaceRequest aligned{20, Placement::Append};
    aligned.alignment = 4;
    EXPECT_EQ(PlanReplace(ImageTable(unaligned.bytes), aligned, 40).address, AddressOf(PointerCount) + 4);
    EXPECT_EQ(PlanReplace(table, {20, Placement::At, 0xFFFFFF00}, 5).status, Status::PastImageEnd);
}

TEST_F(Replace, WaysToFitNameEveryOtherRuleThatTakesTheBlock)
{
    const std::uint32_t own = PackedOf(20);
    struct Case {
        const char* what;
        ReplaceRequest asked;
        bool askedSmallest;
        std::uint32_t standard, smallest;
        const char* ways;   // rule by rule, "+s" for the smallest block
    };
    const Case cases[] = {
        {"one byte too long in place", {20, Placement::OwnRoom}, false, own + 1, own, "own+s gap append"},
        {"too long in place either way", {20, Placement::OwnRoom}, false, own + 1, own + 1, "gap append"},
        {"the smallest too long in place", {20, Placement::OwnRoom}, true, own + 2, own + 1, "gap append"},
        {"the gap only with the smallest", {20, Placement::OwnRoomWithGap}, false, Step + 1, Step, "gap+s append"},
        {"only the end", {20, Placement::OwnRoomWithGap}, false, Step + 1, Step + 1, "append"},
        // The own room taking the block makes the gap no other way.
        {"asked to move what fits in place", {20, Placement::At, AddressOf(30)}, false, own, own, "own append"},
        {"no old block", {OtherMethod, Placement::OwnRoom}, false, 9, 9, "append"},
    };
    const ImageTable table(image);
    for (const Case& c : cases) {
        std::string ways;
        for (const WayPlan& way : WaysToFit(table, c.asked, c.askedSmallest ? PackMethod::Smallest : PackMethod::Standard,
                                            c.standard, c.smallest)) {
            EXPECT_EQ(way.plan.status, ReplacePlan::Status::Fits) << c.what;
            const char* rule = way.plan.request.placement == Placement::OwnRoom    ? "own"
                               : way.plan.request.placement == Placement::OwnRoomWithGap ? "gap"
                                                                                   : "append";
            ways += (ways.empty() ? "" : " ") + std::string(rule) + (way.way.method == PackMethod::Smallest ? "+s" : "");
        }
        EXPECT_EQ(ways, c.ways) << c.what;
    }
    // The words of a way out, its options and the bytes to spare.
    const std::vector<WayPlan> ways = WaysToFit(table, {20, Placement::OwnRoom}, PackMethod::Standard, own + 1, own - 1);
    EXPECT_EQ(WaysToFitMessage(ways), "Поместится, если добавить --smallest: на старом месте, запас 1 байт; "
                                      "или если добавить --use-gap: на старом месте вместе с запасом за ним, запас " +
                                          CountOf(Step - own - 1, nouns::Bytes) +
                                          "; или если добавить --append: в конце образа.");
    // Asked for a placement of one's own, the options replace it.
    EXPECT_EQ(WaysToFitMessage({ways.back()}, true), "Поместится, если указать --append: в конце образа.");
    EXPECT_EQ(WaysToFitMessage({}), "");
}

TEST_F(Replace, InPlaceChangesEveryEntryOfASharedBlockAndNothingElse)
{
    const massiv contents = shapes::Repeated(100, 'q');   // longer, but packs shorter
    const massiv block = fixture::PackedBlock(contents);
    ASSERT_LT(block.size(), PackedOf(SharedBlock) + 0u);
    massiv after;
    ReplacePlan plan;
    EXPECT_FALSE(PutIn({SharedBlock + 1, Placement::OwnRoom}, contents, after, &plan));
    EXPECT_EQ(plan.entries, (std::vector<std::int32_t>{10, 11, 12}));
    for (std::int32_t n : {10, 11, 12})
        EXPECT_EQ(UnpackBlock(after, n).bytes, contents) << n;
    // The old room's tail becomes filler, so the room stays free for the
    // next edit; beyond it and before the block nothing changed.
    const std::size_t tail = AddressOf(SharedBlock) + block.size();
    const std::size_t oldEnd = AddressOf(SharedBlock) + PackedOf(SharedBlock);
    EXPECT_TRUE(std::all_of(after.begin() + tail, after.begin() + oldEnd, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(after.begin() + oldEnd, after.end(), image.begin() + oldEnd));
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + AddressOf(SharedBlock), image.begin()));
    EXPECT_EQ(ImageTable(after).Gap(SharedBlock), 3 * Step - block.size());
}

TEST_F(Replace, MovingRepointsTheSharingEntriesOrOneAlone)
{
    const massiv contents = shapes::Text(3000, true, 5);   // far longer than any room
    for (bool only : {false, true}) {
        ReplaceRequest request{SharedBlock, Placement::Append};
        request.only = only;
        massiv after;
        ReplacePlan plan;
        EXPECT_FALSE(PutIn(request, contents, after, &plan)) << only;
        EXPECT_EQ(plan.address, AddressOf(PointerCount));
        const std::vector<std::int32_t> repointed = only ? std::vector<std::int32_t>{10}
                                                         : std::vector<std::int32_t>{10, 11, 12};
        EXPECT_EQ(plan.entries, repointed);
        EXPECT_EQ(UnpackBlock(after, 10).bytes, contents);
        EXPECT_EQ(UnpackBlock(after, 12).bytes, only ? ContentsOf(SharedBlock) : contents);
        EXPECT_EQ(UnpackBlock(after, 12).start, only ? AddressOf(SharedBlock) : AddressOf(PointerCount));
    }

    // Into a gap the caller knows is free; the padding of an unaligned
    // image's end is zeros, and checked.
    massiv after;
    EXPECT_FALSE(PutIn({20, Placement::At, AddressOf(40) + PackedOf(40)}, shapes::Repeated(200, 'z'), after));
    image.push_back(0x55);
    EXPECT_FALSE(PutIn({20, Placement::Append}, ContentsOf(21), after));
    EXPECT_EQ(after[AddressOf(PointerCount)], 0x55);
    EXPECT_EQ(after[AddressOf(PointerCount) + 1], 0);
    EXPECT_EQ(UnpackBlock(after, 20).start, AddressOf(PointerCount) + Step);
}

// What a block leaves of its old room, when no entry names it any more,
// becomes filler, and the table the batch keeps up to date measures the
// new runs as a fresh table of the new image does.
TEST_F(Replace, LeftRoomBecomesFillerAndTheTableKeepsUp)
{
    const massiv shorter = shapes::Repeated(60, 'k');   // packs far shorter than block 20
    const massiv longer = shapes::Text(3000, true, 9);
    struct Case {
        const char* what;
        ReplaceRequest request;
        massiv contents;
        std::uint8_t filler;            // the image's gaps hold this
        std::uint32_t freedFrom, freedTo;   // bytes that become filler; none when equal
    };
    const std::uint32_t end20 = AddressOf(20) + PackedOf(20);
    ReplaceRequest only{SharedBlock, Placement::Append};
    only.only = true;
    ReplaceRequest onlyAlone{20, Placement::Append};
    onlyAlone.only = true;
    const Case cases[] = {
        {"in place, shorter", {20, Placement::OwnRoom}, shorter, 0x00,
         AddressOf(20) + std::uint32_t(fixture::PackedBlock(shorter).size()), end20},
        {"in place, shorter, 0xFF gaps", {20, Placement::OwnRoomWithGap}, shorter, 0xFF,
         AddressOf(20) + std::uint32_t(fixture::PackedBlock(shorter).size()), end20},
        {"appended", {20, Placement::Append}, longer, 0x00, AddressOf(20), end20},
        {"appended, 0xFF gaps", {20, Placement::Append}, longer, 0xFF, AddressOf(20), end20},
        {"at a gap", {20, Placement::At, AddressOf(40) + PackedOf(40)}, shorter, 0x00, AddressOf(20), end20},
        {"--only, the others keep it", only, longer, 0x00, 0, 0},
        {"--only, nobody else", onlyAlone, longer, 0x00, AddressOf(20), end20},
    };
    const massiv original = image;
    for (const Case& c : cases) {
        image = original;
        if (c.filler == 0xFF)
            for (std::int32_t n = 15; n < PointerCount; ++n)
                std::fill(image.begin() + AddressOf(n) + PackedOf(n), image.begin() + AddressOf(n + 1), 0xFF);
        massiv after;
        ReplacePlan plan;
        ASSERT_FALSE(PutIn(c.request, c.contents, after, &plan)) << c.what;
        EXPECT_EQ(plan.filler, c.filler) << c.what;
        for (std::uint32_t i = c.freedFrom; i < c.freedTo; ++i)
            ASSERT_EQ(after[i], c.filler) << c.what << " byte " << i;
        if (c.freedFrom == c.freedTo) {   // the old block stays, byte for byte
            EXPECT_TRUE(std::equal(after.begin() + AddressOf(SharedBlock),
                                   after.begin() + AddressOf(SharedBlock) + PackedOf(SharedBlock),
                                   image.begin() + AddressOf(SharedBlock)))
                << c.what;
        }

        ImageTable kept(image);
        kept.Update(after, plan.entries);
        const ImageTable fresh(after);
        for (std::int32_t n = 0; n < PointerCount; ++n)
            ASSERT_EQ(kept.Gap(n), fresh.Gap(n)) << c.what << " entry " << n;
    }
    // Moved away, block 20 leaves its room to block 19's run.
    image = original;
    massiv after;
    ASSERT_FALSE(PutIn({20, Placement::Append}, longer, after));
    EXPECT_EQ(ImageTable(after).Gap(19), 2 * Step - PackedOf(19));

    // A batch: 19 then grows into that room; the check takes the block
    // written over the first plan's fill, and still checks the rest of it.
    ImageTable table(image);
    massiv batch = image;
    std::vector<PutBack> puts;
    const massiv grown = shapes::Random(236, 12);   // packs to a little over a Step
    for (const auto& [request, contents] : {std::pair<ReplaceRequest, massiv>{{20, Placement::Append}, longer},
                                            std::pair<ReplaceRequest, massiv>{{19, Placement::OwnRoomWithGap}, grown}}) {
        const massiv block = fixture::PackedBlock(contents);
        const ReplacePlan plan = PlanReplace(table, request, std::uint32_t(block.size()));
        ASSERT_EQ(plan.status, ReplacePlan::Status::Fits) << request.number;
        ApplyReplace(batch, plan, block);
        table.Update(batch, plan.entries);
        puts.push_back({plan, contents});
    }
    const std::uint32_t grownEnd = AddressOf(19) + std::uint32_t(fixture::PackedBlock(grown).size());
    ASSERT_GT(grownEnd, AddressOf(20));
    ASSERT_LT(grownEnd, end20);
    EXPECT_FALSE(VerifyReplace(image, batch, puts));
    batch[grownEnd] = 0x33;   // a byte of 20's old room that 19 did not take
    EXPECT_EQ(VerifyReplace(image, batch, puts).kind, VerifyFault::Kind::NotFiller);
}

// An appended block goes past every address an entry names that it would
// cover; such an entry then names the fill before it, which does not
// decode, and is reported.  A block the old end cut off is another matter:
// the bytes after it would continue it, and the check refuses that.
TEST_F(Replace, AppendingNeverPutsABlockUnderAnEntry)
{
    const std::uint32_t oldEnd = AddressOf(PointerCount);
    const massiv contents = shapes::Text(3000, true, 11);
    const std::uint32_t length = std::uint32_t(fixture::PackedBlock(contents).size());
    struct Case {
        const char* what;
        std::uint32_t beyond;     // where entry 14 points
        std::uint32_t address;    // where the block goes (aligned as the table's addresses are)
        bool namesFill;           // entry 14 now names the fill
    };
    const Case cases[] = {
        {"far past the end", 0x7FFFFF00, oldEnd, false},
        {"at the end", oldEnd, oldEnd + Step, true},
        {"inside where the block would go", oldEnd + 8, oldEnd + 16, true},
        {"right after where it would go", oldEnd + length, oldEnd, false},
        {"at its last byte", oldEnd + length - 1, 0, true},   // 0: just past it, aligned
    };
    const massiv original = image;
    for (const Case& c : cases) {
        fixture::Image made(0);
        made.bytes = original;
        made.SetEntry(Beyond, c.beyond);
        image = made.bytes;
        massiv after;
        ReplacePlan plan;
        ASSERT_FALSE(PutIn({20, Placement::Append}, contents, after, &plan)) << c.what;
        const std::uint32_t alignment = ImageTable(image).Alignment();
        EXPECT_EQ(plan.address, c.address ? c.address : (c.beyond + alignment) / alignment * alignment) << c.what;
        EXPECT_EQ(NamingFill(image, after, {{plan, contents}}),
                  c.namesFill ? std::vector<std::int32_t>{Beyond} : std::vector<std::int32_t>{})
            << c.what;
        EXPECT_NE(UnpackBlock(after, Beyond).status, UnpackedBlock::Status::Done) << c.what;
    }

    // The last block cut off two bytes short: appending would give it bytes
    // to decode from.
    image.assign(original.begin(), original.end() - Step + PackedOf(PointerCount - 1) - 2);
    ASSERT_EQ(UnpackBlock(image, PointerCount - 1).status, UnpackedBlock::Status::Damaged);
    const massiv block = fixture::PackedBlock(contents);
    const ReplacePlan plan = PlanReplace(ImageTable(image), {20, Placement::Append}, length);
    ASSERT_EQ(plan.status, ReplacePlan::Status::Fits);
    massiv after = image;
    ApplyReplace(after, plan, block);
    const VerifyFault fault = VerifyReplace(image, after, {{plan, contents}});
    EXPECT_EQ(fault.kind, VerifyFault::Kind::CutOffContinued);
    EXPECT_EQ(fault.entry, PointerCount - 1);
    // The block is not decoded again by the quicker check for being near
    // the change, but for reading further into the grown image.
    const VerifyFault quick = VerifyReplaceAgainst(ImageTable(image), image, after, {{plan, contents}});
    EXPECT_EQ(quick.kind, VerifyFault::Kind::CutOffContinued);
    EXPECT_EQ(quick.entry, PointerCount - 1);
}

// The check on its own: images made from wrong plans, or changed after
// the fact, are refused with the reason.
TEST_F(Replace, CheckRefusesWhatAPlanDidNotPromise)
{
    using Kind = VerifyFault::Kind;
    const ImageTable table(image);
    const massiv contents = shapes::Text(600, true, 8);
    const massiv block = fixture::PackedBlock(contents);
    auto plan = [&](ReplaceRequest request) {
        ReplacePlan p = PlanReplace(table, request, std::uint32_t(block.size()));
        p.status = ReplacePlan::Status::Fits;   // carried out whatever the rules said
        return p;
    };
    struct Case {
        const char* what;
        ReplacePlan plan;
        Kind kind;
        std::int32_t entry;
    };
    const Case cases[] = {
        // A block written over its neighbours changes how they decode.
        {"in place, too long", plan({20, Placement::OwnRoom}), Kind::EntryChanged, 21},
        {"at, over a block", plan({20, Placement::At, AddressOf(50) + 3}), Kind::EntryChanged, 50},
        {"at, over the table", plan({20, Placement::At, PointerTableOffset + 8}), Kind::EntryChanged, 2},
        // Another method's block decodes (fails) the same whatever follows
        // its first bytes: only its extent tells.
        {"at, inside another method's block", plan({20, Placement::At, AddressOf(OtherMethod) + 1}),
         Kind::BlockOverwritten, OtherMethod},
    };
    for (const Case& c : cases) {
        massiv after = image;
        ApplyReplace(after, c.plan, block);
        const VerifyFault fault = VerifyReplace(image, after, {{c.plan, contents}});
        EXPECT_EQ(fault.kind, c.kind) << c.what;
        EXPECT_EQ(fault.entry, c.entry) << c.what;
        // The check that decodes only the entries near the change finds the same.
        const VerifyFault quick = VerifyReplaceAgainst(table, image, after, {{c.plan, contents}});
        EXPECT_EQ(quick.kind, c.kind) << c.what;
        EXPECT_EQ(quick.entry, c.entry) << c.what;
    }

    // A sound plan, then a stray byte, a wrong promise, a shorter image.
    massiv after;
    ReplacePlan good;
    ASSERT_FALSE(PutIn({30, Placement::Append}, contents, after, &good));
    massiv stray = after;
    stray[AddressOf(7) + 1] ^= 1;
    VerifyFault fault = VerifyReplace(image, stray, {{good, contents}});
    EXPECT_EQ(fault.kind, Kind::ByteChanged);
    EXPECT_EQ(fault.offset, AddressOf(7) + 1);

    fault = VerifyReplace(image, after, {{good, ContentsOf(30)}});
    EXPECT_EQ(fault.kind, Kind::NotNewContents);
    EXPECT_EQ(fault.entry, 30);

    fault = VerifyReplace(image, after, {});   // the new block and entry 30 were not promised
    EXPECT_EQ(fault.kind, Kind::ByteChanged);

    // A fill the plan promised but the image does not hold.
    ReplacePlan left;
    ASSERT_FALSE(PutIn({40, Placement::Append}, contents, after, &left));
    ASSERT_FALSE(left.filled.empty());
    for (std::uint8_t wrong : {0x01, 0xFF}) {
        massiv unfilled = after;
        unfilled[left.filled.back().to - 1] = wrong;
        fault = VerifyReplace(image, unfilled, {{left, contents}});
        EXPECT_EQ(fault.kind, Kind::NotFiller);
        EXPECT_EQ(fault.offset, left.filled.back().to - 1);
    }
    ReplacePlan unpromised = left;   // filled, but not in the plan
    unpromised.filled.clear();
    EXPECT_EQ(VerifyReplace(image, after, {{unpromised, contents}}).kind, Kind::ByteChanged);

    massiv shorter(image.begin(), image.end() - 1);
    EXPECT_EQ(VerifyReplace(image, shorter, {}).kind, Kind::ByteChanged);
    EXPECT_FALSE(VerifyReplace(image, image, {}));
}

} // namespace
