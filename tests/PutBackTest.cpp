// The put-back operation: which way a file's block is offered, the new
// image built from the way chosen, and a folder's files, on the block
// window's game-like image.

#include "BlocksFixture.h"
#include "OptimalParse.h"
#include "Messages.h"
#include "PutBack.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using blocksfixture::Contents;

massiv Grown(std::int32_t n, std::size_t randomBytes)
{
    massiv bytes = Contents(n);
    const massiv noise = shapes::Random(randomBytes, 7);
    bytes.insert(bytes.end(), noise.begin(), noise.end());
    return bytes;
}

// An edit that leaves the text a little shorter, as a translation often does.
massiv Edited(std::int32_t n)
{
    massiv bytes = Contents(n);
    bytes.resize(bytes.size() - 40);
    bytes[10] = 'X';
    return bytes;
}

// The block entry n unpacks to in image.
massiv Unpacked(const massiv& image, std::int32_t n) { return UnpackBlock(image, n).bytes; }

struct OfferCase {
    const char* name;
    std::int32_t number;
    std::function<massiv()> file;
    PutBackWay expected;   // the first way that fits
};

const OfferCase OfferCases[] = {
    {"AnEditInItsOwnRoom", 7, [] { return Edited(7); }, {Placement::OwnRoom, PackMethod::Standard}},
    {"GrownIntoTheGapAfterIt", 8, [] { return Grown(8, 150); }, {Placement::UpToNext, PackMethod::Standard}},
    {"GrownWithNoGapGoesToTheEnd", blocksfixture::Tight, [] { return Grown(blocksfixture::Tight, 40); },
     {Placement::Append, PackMethod::Standard}},
    {"GrownPastItsGapGoesToTheEnd", 8, [] { return Grown(8, 600); }, {Placement::Append, PackMethod::Standard}},
    // The last block's room reaches the image's end, which is where it ends.
    {"TheLastBlockGrownGoesToTheEnd", blocksfixture::Last, [] { return Grown(blocksfixture::Last, 20); },
     {Placement::Append, PackMethod::Standard}},
    // An entry with no block of this format has no room of its own.
    {"AnEntryOfAnotherMethodOnlyAtTheEnd", blocksfixture::OtherMethod, [] { return Contents(3); },
     {Placement::Append, PackMethod::Standard}},
};

class Offers : public ::testing::TestWithParam<OfferCase> {};

TEST_P(Offers, TheFirstWayThatFitsIsTheOneThatChangesLeastAndBuildsTheImage)
{
    const massiv image = blocksfixture::GameImage();
    const ImageTable table(image);
    const OfferCase& c = GetParam();
    const massiv file = c.file();
    const PutBackOffer offer = OfferPutBack(table, c.number, file);
    ASSERT_EQ(offer.status, PutBackOffer::Status::Ready);
    ASSERT_EQ(offer.ways.size(), 6u);
    const int first = offer.FirstFitting();
    ASSERT_GE(first, 0);
    EXPECT_EQ(offer.ways[first].way, c.expected) << "way " << first;
    // Every way before it does not fit, with the bytes missing said.
    for (int i = 0; i < first; ++i)
        EXPECT_FALSE(offer.ways[i].Fits()) << i;
    EXPECT_LE(offer.smallest.block.size(), offer.standard.block.size());

    const BuiltPutBack built = BuildPutBack(image, {{c.number, c.expected, file}});
    ASSERT_EQ(built.status, BuiltPutBack::Status::Built);
    EXPECT_EQ(Unpacked(built.after, c.number), file);
    // Every other entry as it was.
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        if (n == c.number)
            continue;
        const UnpackedBlock after = UnpackBlock(built.after, n);
        EXPECT_EQ(after.status, table.Entry(n).status) << n;
        EXPECT_EQ(after.bytes, table.Entry(n).bytes) << n;
    }
    EXPECT_EQ(built.after.size() > image.size(), c.expected.placement == Placement::Append);
}

INSTANTIATE_TEST_SUITE_P(Ways, Offers, ::testing::ValuesIn(OfferCases),
                         [](const ::testing::TestParamInfo<OfferCase>& info) { return std::string(info.param.name); });

// A block that was written shortest: an edit packed the standard way no
// longer fits its room, the shortest block does.
TEST(PutBack, TheShortestBlockIsOfferedWhereOnlyItFitsInItsRoom)
{
    const massiv text = shapes::Text(6000, true, 99);
    // The old block: the shortest packing of a text one letter away.
    massiv old = text;
    old[5000] ^= 1;
    fixture::Image image(blocksfixture::FirstBlock);
    const massiv oldBlock = lzss::CompressSmallest(old);
    for (std::int32_t n = 0; n < PointerCount; ++n)
        image.SetEntry(n, blocksfixture::FirstBlock);
    image.SetEntry(1, blocksfixture::FirstBlock + static_cast<std::uint32_t>(oldBlock.size()));
    image.Put(blocksfixture::FirstBlock, oldBlock);
    image.Put(blocksfixture::FirstBlock + static_cast<std::uint32_t>(oldBlock.size()), fixture::PackedBlock(Contents(1)));
    const ImageTable table(image.bytes);
    const PutBackOffer offer = OfferPutBack(table, 0, text);
    ASSERT_EQ(offer.status, PutBackOffer::Status::Ready);
    ASSERT_GT(offer.standard.block.size(), oldBlock.size()) << "the fixture no longer shows the case";
    ASSERT_LE(offer.smallest.block.size(), oldBlock.size()) << "the fixture no longer shows the case";
    EXPECT_EQ(offer.ways[offer.FirstFitting()].way, (PutBackWay{Placement::OwnRoom, PackMethod::Smallest}));
    EXPECT_LT(offer.ways[0].plan.Spare(), 0);
    EXPECT_GE(offer.ways[1].plan.Spare(), 0);
    // Entry 0's block is shared by 427 entries besides entry 1: all change.
    EXPECT_EQ(offer.ways[1].plan.entries.size(), 428u);
}

TEST(PutBack, ASharedBlockChangesForAllItsEntriesOrForThisOneAlone)
{
    const massiv image = blocksfixture::GameImage();
    const ImageTable table(image);
    const massiv file = Edited(blocksfixture::SharedFirst);
    const PutBackOffer all = OfferPutBack(table, blocksfixture::SharedSecond, file);
    EXPECT_EQ(all.sharing, (std::vector<std::int32_t>{100, 101}));
    EXPECT_EQ(all.ways[0].plan.entries, (std::vector<std::int32_t>{100, 101}));
    const PutBackOffer one = OfferPutBack(table, blocksfixture::SharedSecond, file, ThisEntryOnlyWays());
    ASSERT_EQ(one.ways.size(), 2u);
    EXPECT_EQ(one.ways[0].plan.entries, (std::vector<std::int32_t>{101}));

    const BuiltPutBack both = BuildPutBack(image, {{101, all.ways[0].way, file}});
    ASSERT_EQ(both.status, BuiltPutBack::Status::Built);
    EXPECT_EQ(Unpacked(both.after, 100), file);
    EXPECT_EQ(Unpacked(both.after, 101), file);
    const BuiltPutBack alone = BuildPutBack(image, {{101, one.ways[0].way, file}});
    ASSERT_EQ(alone.status, BuiltPutBack::Status::Built);
    EXPECT_EQ(Unpacked(alone.after, 100), Contents(100));
    EXPECT_EQ(Unpacked(alone.after, 101), file);
}

TEST(PutBack, WhatCannotOrNeedNotBePutBackIsSaidAndNothingBuilt)
{
    const massiv image = blocksfixture::GameImage();
    const ImageTable table(image);
    EXPECT_EQ(OfferPutBack(table, 7, Contents(7)).status, PutBackOffer::Status::Unchanged);
    EXPECT_EQ(OfferPutBack(table, 7, massiv(31, 'a')).status, PutBackOffer::Status::TooShort);
    EXPECT_EQ(OfferPutBack(table, 7, massiv(65536, 'a')).status, PutBackOffer::Status::TooLong);

    const BuiltPutBack same = BuildPutBack(image, {{7, {}, Contents(7)}});
    EXPECT_EQ(same.status, BuiltPutBack::Status::Unchanged);
    const BuiltPutBack tiny = BuildPutBack(image, {{7, {}, massiv(10, 'a')}});
    EXPECT_EQ(tiny.status, BuiltPutBack::Status::PackRefused);
    EXPECT_EQ(tiny.refusedNumber, 7);
    EXPECT_TRUE(tiny.after.empty());
    // Chosen for its own room, but too long for it: refused with the plan
    // that says by how much, as a choice made on an older reading of the
    // image is when the image has changed since.
    const BuiltPutBack tooLong = BuildPutBack(image, {{8, {Placement::OwnRoom, PackMethod::Standard}, Grown(8, 150)}});
    ASSERT_EQ(tooLong.status, BuiltPutBack::Status::Refused);
    EXPECT_EQ(tooLong.refusal.status, ReplacePlan::Status::TooLong);
    EXPECT_LT(tooLong.refusal.Spare(), 0);
    EXPECT_TRUE(tooLong.after.empty());
}

TEST(PutBack, AFolderGetsAVerdictPerBlockAndOneImageForThoseThatFit)
{
    const massiv image = blocksfixture::GameImage();
    std::vector<std::optional<massiv>> files(PointerCount);
    files[7] = Edited(7);                                         // own room
    files[8] = Grown(8, 150);                                     // the gap
    files[9] = Contents(9);                                       // unchanged
    files[blocksfixture::Tight] = Grown(blocksfixture::Tight, 40);   // the end
    files[blocksfixture::Last] = Grown(blocksfixture::Last, 40);     // the end, after the one before
    files[100] = Edited(100);                                     // 100 and 101 disagree
    files[101] = Contents(100);
    files[12] = massiv(5, 'a');                                   // cannot be packed
    const FolderPlan plan = PlanFolderPutBack(image, files);
    using V = FolderBlock::Verdict;
    EXPECT_EQ(plan.Count(V::Fits), 4);
    EXPECT_EQ(plan.Count(V::Unchanged), 1);
    EXPECT_EQ(plan.Count(V::Conflict), 1);
    EXPECT_EQ(plan.Count(V::PackRefused), 1);
    ASSERT_EQ(plan.choices.size(), 4u);
    EXPECT_EQ(plan.choices[1].way.placement, Placement::UpToNext);
    EXPECT_EQ(plan.choices[2].way.placement, Placement::Append);
    const FolderBlock& conflict = *std::find_if(plan.blocks.begin(), plan.blocks.end(),
                                                [](const FolderBlock& b) { return b.verdict == V::Conflict; });
    EXPECT_EQ(conflict.entries, (std::vector<std::int32_t>{100, 101}));

    const BuiltPutBack built = BuildPutBack(image, plan.choices);
    ASSERT_EQ(built.status, BuiltPutBack::Status::Built);
    for (std::int32_t n : {7, 8, blocksfixture::Tight, blocksfixture::Last})
        EXPECT_EQ(Unpacked(built.after, n), *files[n]) << n;
    EXPECT_EQ(Unpacked(built.after, 100), Contents(100));
    // The two appended blocks do not overlap: each decodes to its own file.
    EXPECT_NE(built.puts[2].plan.address, built.puts[3].plan.address);

    // Only in place allowed (as `replace --from` without options): the
    // grown blocks do not fit and say so.
    const FolderPlan inPlace = PlanFolderPutBack(image, files, {{Placement::OwnRoom, PackMethod::Standard}});
    EXPECT_EQ(inPlace.Count(V::DoesNotFit), 3);
    EXPECT_EQ(inPlace.Count(V::Fits), 1);
}

// The verdicts the put-back dialog shows, their numbers agreeing with
// their nouns.
TEST(PutBack, VerdictsSayTheBytesSpareOrMissingInGoodRussian)
{
    auto plan = [](ReplacePlan::Status status, Placement placement, std::uint64_t room, std::uint32_t length) {
        ReplacePlan p;
        p.status = status;
        p.request.placement = placement;
        p.room = room;
        p.length = length;
        p.address = 0x100000;
        return p;
    };
    using S = ReplacePlan::Status;
    EXPECT_EQ(PutBackVerdict(plan(S::Fits, Placement::OwnRoom, 122, 100), 0), "помещается, в запасе 22 байта");
    EXPECT_EQ(PutBackVerdict(plan(S::Fits, Placement::UpToNext, 111, 100), 0), "помещается, в запасе 11 байт");
    EXPECT_EQ(PutBackVerdict(plan(S::TooLong, Placement::OwnRoom, 99, 100), 0), "не помещается: не хватает 1 байта");
    EXPECT_EQ(PutBackVerdict(plan(S::TooLong, Placement::OwnRoom, 97, 100), 0), "не помещается: не хватает 3 байт");
    EXPECT_EQ(PutBackVerdict(plan(S::Fits, Placement::Append, 0, 21), 0x100000),
              "помещается по адресу $100000: образ вырастет на 21 байт");
    EXPECT_EQ(PutBackVerdict(plan(S::NoOldBlock, Placement::OwnRoom, 0, 21), 0),
              "не помещается: на этом месте нет блока этого формата");
}

} // namespace
