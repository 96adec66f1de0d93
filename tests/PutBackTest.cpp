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
using blocksfixture::Edited;
using blocksfixture::Grown;
using blocksfixture::Unpacked;

struct OfferCase {
    const char* name;
    std::int32_t number;
    std::function<massiv()> file;
    PutBackWay expected;   // the first way that fits
};

const OfferCase OfferCases[] = {
    {"AnEditInItsOwnRoom", 7, [] { return Edited(7); }, {Placement::OwnRoom, PackMethod::Standard}},
    {"GrownIntoTheGapAfterIt", 8, [] { return Grown(8, 150); }, {Placement::OwnRoomWithGap, PackMethod::Standard}},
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
    const PutBackOffer offer = OfferPutBack(image, table, c.number, file);
    ASSERT_EQ(offer.status, PutBackOffer::Status::Ready);
    ASSERT_EQ(offer.ways.size(), 6u);
    const int first = offer.FirstFitting();
    ASSERT_GE(first, 0);
    EXPECT_EQ(offer.ways[first].way, c.expected) << "way " << first;
    // Every way before it does not fit, with the bytes missing said.
    for (int i = 0; i < first; ++i)
        EXPECT_FALSE(offer.ways[i].Fits()) << i;
    // On this image every plan that fits makes an image the check passes --
    // which also shows that each way was tried on the image as it is, not
    // on what the ways tried before it left.
    for (std::size_t i = 0; i < offer.ways.size(); ++i)
        EXPECT_EQ(offer.ways[i].Fits(), offer.ways[i].PlanFits()) << i << ": " << VerifyFaultMessage(offer.ways[i].fault);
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
    const PutBackOffer offer = OfferPutBack(image.bytes, table, 0, text);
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
    const PutBackOffer all = OfferPutBack(image, table, blocksfixture::SharedSecond, file);
    EXPECT_EQ(all.sharing, (std::vector<std::int32_t>{100, 101}));
    EXPECT_EQ(all.ways[0].plan.entries, (std::vector<std::int32_t>{100, 101}));
    const PutBackOffer one = OfferPutBack(image, table, blocksfixture::SharedSecond, file, ThisEntryOnlyWays());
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
    EXPECT_EQ(OfferPutBack(image, table, 7, Contents(7)).status, PutBackOffer::Status::Unchanged);
    EXPECT_EQ(OfferPutBack(image, table, 7, massiv(31, 'a')).status, PutBackOffer::Status::TooShort);
    EXPECT_EQ(OfferPutBack(image, table, 7, massiv(65536, 'a')).status, PutBackOffer::Status::TooLong);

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
    files[100] = Edited(100);                                     // 101 still holds the old block: it follows
    files[101] = Contents(100);
    files[12] = massiv(5, 'a');                                   // cannot be packed
    const FolderPlan plan = PlanFolderPutBack(image, files);
    using V = FolderBlock::Verdict;
    EXPECT_EQ(plan.Count(V::Fits), 5);
    EXPECT_EQ(plan.Count(V::Unchanged), 1);
    EXPECT_EQ(plan.Count(V::PackRefused), 1);
    ASSERT_EQ(plan.choices.size(), 5u);
    EXPECT_EQ(plan.choices[1].way.placement, Placement::OwnRoomWithGap);
    EXPECT_EQ(plan.choices[2].way.placement, Placement::Append);
    EXPECT_EQ(plan.choices[3].number, 100);

    const BuiltPutBack built = BuildPutBack(image, plan.choices);
    ASSERT_EQ(built.status, BuiltPutBack::Status::Built);
    for (std::int32_t n : {7, 8, blocksfixture::Tight, blocksfixture::Last})
        EXPECT_EQ(Unpacked(built.after, n), *files[n]) << n;
    EXPECT_EQ(Unpacked(built.after, 100), *files[100]);
    EXPECT_EQ(Unpacked(built.after, 101), *files[100]);
    // The two appended blocks do not overlap: each decodes to its own file.
    EXPECT_NE(built.puts[2].plan.address, built.puts[4].plan.address);

    // Only in place allowed (as `replace --from` without options): the
    // grown blocks do not fit and say so.
    const FolderPlan inPlace = PlanFolderPutBack(image, files, {{Placement::OwnRoom, PackMethod::Standard}});
    EXPECT_EQ(inPlace.Count(V::DoesNotFit), 3);
    EXPECT_EQ(inPlace.Count(V::Fits), 2);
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
    EXPECT_EQ(PutBackVerdict(plan(S::Fits, Placement::OwnRoomWithGap, 111, 100), 0), "помещается, в запасе 11 байт");
    EXPECT_EQ(PutBackVerdict(plan(S::TooLong, Placement::OwnRoom, 99, 100), 0), "не помещается: не хватает 1 байта");
    EXPECT_EQ(PutBackVerdict(plan(S::TooLong, Placement::OwnRoom, 97, 100), 0), "не помещается: не хватает 3 байт");
    EXPECT_EQ(PutBackVerdict(plan(S::Fits, Placement::Append, 0, 21), 0x100000),
              "помещается по адресу $100000: образ вырастет на 21 байт");
    EXPECT_EQ(PutBackVerdict(plan(S::NoOldBlock, Placement::OwnRoom, 0, 21), 0),
              "не помещается: на этом месте нет блока этого формата");
}

// The words of a plan: where it goes, the new block's length against the
// room, and for a refusal the reason, as fit, replace and the window say it.
TEST(PutBack, APlanSaysTheNewBlockTheRoomAndWhyNotInOnePlainSentence)
{
    auto plan = [](ReplacePlan::Status status, Placement placement, std::uint64_t room, std::uint32_t length) {
        ReplacePlan p;
        p.status = status;
        p.request.number = 7;
        p.request.placement = placement;
        p.room = room;
        p.length = length;
        p.address = 0x0B1700;
        p.alignment = 256;
        p.other = 8;
        return p;
    };
    using S = ReplacePlan::Status;
    const struct {
        ReplacePlan plan;
        const char* words;
    } cases[] = {
        {plan(S::TooLong, Placement::OwnRoom, 29, 48),
         "Блок 7 не помещается на старое место ($0B1700): новый блок — 48 байт, места — 29, не хватает 19 байт."},
        {plan(S::TooLong, Placement::OwnRoomWithGap, 47, 48),
         "Блок 7 не помещается на старое место вместе с запасом за ним ($0B1700): новый блок — 48 байт, места — 47, "
         "не хватает 1 байта."},
        {plan(S::OverlapsBlock, Placement::At, 0, 48),
         "Блок 7 не помещается по адресу $0B1700: новый блок — 48 байт, он задел бы блок 8."},
        {plan(S::PastImageEnd, Placement::At, 0, 48),
         "Блок 7 не помещается по адресу $0B1700: этот адрес лежит за концом образа."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceRefusalMessage(c.plan), c.words);
    EXPECT_EQ(PlanPlaceWords(plan(S::Fits, Placement::Append, 0, 48)),
              "в конец образа ($0B1700, выравнивание 256): новый блок — 48 байт");

    // No way at all: what to shorten, and why the image's end is ruled out.
    VerifyFault cutOff;
    cutOff.kind = VerifyFault::Kind::CutOffContinued;
    cutOff.entry = 428;
    EXPECT_EQ(NoWayToFitMessage(19, cutOff),
              "Не помещается ни одним способом: сократите его на 19 байт или укажите --at АДРЕС. В конец образа "
              "нельзя: блок 428 обрезан концом образа, и байты, дописанные за ним, стали бы его продолжением.");
    EXPECT_EQ(NoWayToFitMessage(0, {}), "Не помещается ни одним способом: укажите --at АДРЕС.");
}

// A batch counts blocks, with the entries only where blocks are shared;
// a question about edited files is worded for one file or for many.
TEST(PutBack, BatchesCountBlocksAndQuestionsAgreeWithTheirCount)
{
    PutBackTally one, shared, none;
    one.Add(1);
    shared.Add(419);
    EXPECT_EQ(PutBackCountsMessage(true, shared, one, none), "Заменено блоков: 1 (у 419 указателей); без изменений: 1.");
    EXPECT_EQ(PutBackCountsMessage(false, one, none, shared),
              "Будет заменено блоков: 1; без изменений: 0; не заменено: 1 (у 419 указателей).");
    PutBackTally twentyOne;
    twentyOne.Add(20);
    twentyOne.Add(1);
    EXPECT_EQ(PutBackCountsMessage(true, twentyOne, none, none), "Заменено блоков: 2 (у 21 указателя); без изменений: 0.");

    const std::string single = EditedFilesQuestion({1}, "blocks");
    EXPECT_NE(single.find("есть 1 файл, не совпадающий с блоком образа: 001.bin. Похоже, его изменили."),
              std::string::npos) << single;
    EXPECT_NE(single.find("Сохранить изменённый файл"), std::string::npos) << single;
    EXPECT_EQ(EditedFilesButtons(1).keep, "Сохранить его");
    const std::string many = EditedFilesQuestion({1, 2, 3}, "blocks");
    EXPECT_NE(many.find("есть 3 файла, не совпадающих с блоками образа: 001.bin, 002.bin, 003.bin. Похоже, их изменили."),
              std::string::npos) << many;
    EXPECT_EQ(EditedFilesButtons(3).overwrite, "Перезаписать их");
}

// ---- shared blocks in a folder -------------------------------------------

// The game image with entries 100 to 110 naming one block (their own
// blocks left as data no entry names), as `unpack all` would give eleven
// equal files for.
constexpr std::int32_t SharedFrom = 100, SharedTo = 110;

massiv WidelySharedImage()
{
    fixture::Image image(0);
    image.bytes = blocksfixture::GameImage();
    const std::uint32_t address = PointerAt(image.bytes, SharedFrom);
    for (std::int32_t n = SharedFrom + 1; n <= SharedTo; ++n)
        image.SetEntry(n, address);
    return image.bytes;
}

struct SharedCase {
    const char* name;
    std::vector<std::int32_t> withFiles;   // entries with a file: the old block's contents unless edited
    std::vector<std::int32_t> edited;      // their files hold Edited(SharedFrom)
    std::int32_t otherEdit;                // and this one's another edit (-1: none)
    FolderBlock::Verdict verdict;
    std::int32_t lead;
    std::vector<std::int32_t> following;
    std::vector<std::int32_t> differing;
};

const SharedCase SharedCases[] = {
    {"OneEditedTheRestFollow", {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110}, {103}, -1,
     FolderBlock::Verdict::Fits, 103, {100, 101, 102, 104, 105, 106, 107, 108, 109, 110}, {}},
    {"TwoEditedAlikeTheRestFollow", {100, 101, 105, 110}, {101, 110}, -1, FolderBlock::Verdict::Fits, 101,
     {100, 105}, {}},
    {"OnlyTheEditedFileThere", {104}, {104}, -1, FolderBlock::Verdict::Fits, 104, {}, {}},
    {"TwoEditsThatDiffer", {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110}, {102, 104}, 107,
     FolderBlock::Verdict::Conflict, 102, {100, 101, 103, 105, 106, 108, 109, 110}, {107}},
    {"NoneEdited", {100, 102, 110}, {}, -1, FolderBlock::Verdict::Unchanged, -1, {}, {}},
};

class SharedFiles : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedFiles, TheFilesHoldingTheOldBlockFollowTheEditedOne)
{
    const massiv image = WidelySharedImage();
    const SharedCase& c = GetParam();
    const massiv old = Contents(SharedFrom);
    const massiv edit = Edited(SharedFrom);
    massiv otherEdit = edit;
    otherEdit[20] ^= 1;
    std::vector<std::optional<massiv>> files(PointerCount);
    for (std::int32_t n : c.withFiles)
        files[n] = old;
    for (std::int32_t n : c.edited)
        files[n] = edit;
    if (c.otherEdit >= 0)
        files[c.otherEdit] = otherEdit;

    const FolderPlan plan = PlanFolderPutBack(image, files);
    ASSERT_EQ(plan.blocks.size(), 1u);
    const FolderBlock& block = plan.blocks.front();
    EXPECT_EQ(block.verdict, c.verdict);
    EXPECT_EQ(block.entries, c.withFiles);
    EXPECT_EQ(block.lead, c.lead);
    EXPECT_EQ(block.following, c.following);
    EXPECT_EQ(block.differing, c.differing);

    const BuiltPutBack built = BuildPutBack(image, plan.choices);
    if (c.verdict != FolderBlock::Verdict::Fits) {
        EXPECT_TRUE(plan.choices.empty());
        EXPECT_EQ(built.status, BuiltPutBack::Status::Unchanged);
        return;
    }
    ASSERT_EQ(plan.choices.size(), 1u);
    EXPECT_EQ(plan.choices.front().number, c.lead);
    ASSERT_EQ(built.status, BuiltPutBack::Status::Built);
    // The block is one: every entry naming it, file or none, reads the edit.
    for (std::int32_t n = SharedFrom; n <= SharedTo; ++n)
        EXPECT_EQ(Unpacked(built.after, n), edit) << n;
}

INSTANTIATE_TEST_SUITE_P(Folder, SharedFiles, ::testing::ValuesIn(SharedCases),
                         [](const ::testing::TestParamInfo<SharedCase>& info) { return std::string(info.param.name); });

// A block shared by most of the table must not make a line of every name.
TEST(PutBack, AFolderLineNamesTheLeadTheFollowersAndTheDifferingFilesShortly)
{
    FolderBlock block;
    for (std::int32_t n = 3; n < 421; ++n)
        block.entries.push_back(n);
    block.lead = 3;
    block.verdict = FolderBlock::Verdict::Conflict;
    block.differing = {5};
    EXPECT_EQ(FolderBlockLine(block, 0),
              "003.bin, 004.bin, 005.bin, 006.bin, 007.bin, 008.bin, 009.bin, 010.bin, 011.bin … 420.bin (418 файлов) — "
              "один блок в образе, а изменённые файлы различаются: 005.bin не совпадает с 003.bin; не заменяется");
    block.differing = {5, 6, 7};
    EXPECT_NE(FolderBlockLine(block, 0).find(": 005.bin, 006.bin, 007.bin не совпадают с 003.bin;"), std::string::npos);

    block.verdict = FolderBlock::Verdict::Fits;
    block.differing.clear();
    block.entries = {3, 4};
    block.following = {4};
    block.chosen.way = {Placement::OwnRoom, PackMethod::Standard};
    block.chosen.plan.room = 112;
    block.chosen.plan.length = 100;
    EXPECT_EQ(FolderBlockLine(block, 0), "003.bin, 004.bin — на старом месте, стандартный блок: помещается, в запасе "
                                         "12 байт; блок — из 003.bin, а 004.bin с прежним блоком следует за ним");
    block.entries = {3, 4, 5};
    block.following = {4, 5};
    EXPECT_NE(FolderBlockLine(block, 0).find("; блок — из 003.bin, а 004.bin, 005.bin с прежним блоком следуют за ним"),
              std::string::npos);
}

// ---- the check decides what is offered -------------------------------------

// The game image with its last block cut two bytes short by the image's
// end: a block appended right after it would give it the bytes it lacks.
massiv CutOffImage()
{
    massiv image = blocksfixture::GameImage();
    image.resize(image.size() - 2);
    return image;
}

TEST(PutBack, AWayTheCheckRefusesIsNotOfferedAndSaysWhy)
{
    const massiv image = CutOffImage();
    const ImageTable table(image);
    ASSERT_EQ(table.Entry(blocksfixture::Last).status, UnpackedBlock::Status::Damaged);
    const massiv file = Grown(blocksfixture::Tight, 40);
    const PutBackOffer offer = OfferPutBack(image, table, blocksfixture::Tight, file);
    ASSERT_EQ(offer.status, PutBackOffer::Status::Ready);
    ASSERT_EQ(offer.ways.size(), 6u);
    EXPECT_EQ(offer.FirstFitting(), -1);
    for (std::size_t i = 4; i < 6; ++i) {   // at the image's end, both blocks
        const WayPlan& way = offer.ways[i];
        ASSERT_EQ(way.way.placement, Placement::Append);
        EXPECT_TRUE(way.PlanFits()) << i;
        EXPECT_FALSE(way.Fits()) << i;
        EXPECT_EQ(way.fault.kind, VerifyFault::Kind::CutOffContinued) << i;
        EXPECT_EQ(way.fault.entry, blocksfixture::Last) << i;
        EXPECT_EQ(PutBackWayVerdict(way, image.size()),
                  "не подходит: блок 428 обрезан концом образа, и байты, дописанные за ним, стали бы его "
                  "продолжением");
    }
    // The write refuses it, as the offer said.
    EXPECT_EQ(BuildPutBack(image, {{blocksfixture::Tight, offer.ways[4].way, file}}).status,
              BuiltPutBack::Status::CheckFailed);
    // Nor is it named as a way out.
    const ReplaceRequest asked{blocksfixture::Tight};
    ASSERT_FALSE(WaysToFit(table, asked, PackMethod::Standard, static_cast<std::uint32_t>(offer.standard.block.size()),
                           static_cast<std::uint32_t>(offer.smallest.block.size()))
                     .empty())
        << "the fixture no longer shows the case";
    EXPECT_TRUE(CheckedWaysToFit(image, table, asked, PackMethod::Standard, file).empty());
}

TEST(PutBack, AFolderWritesTheBlocksThatPassAndNamesTheOneThatDoesNot)
{
    const massiv image = CutOffImage();
    std::vector<std::optional<massiv>> files(PointerCount);
    files[7] = Edited(7);                                         // own room
    files[blocksfixture::Tight] = Grown(blocksfixture::Tight, 40);   // only the end, which the check refuses
    files[9] = Edited(9);                                         // own room, after it
    const FolderPlan plan = PlanFolderPutBack(image, files, PreferredWays(), true);
    using V = FolderBlock::Verdict;
    ASSERT_EQ(plan.blocks.size(), 3u);
    EXPECT_EQ(plan.blocks[0].verdict, V::Fits);
    EXPECT_EQ(plan.blocks[1].verdict, V::Fits);
    const FolderBlock& tight = plan.blocks[2];
    ASSERT_EQ(tight.verdict, V::DoesNotFit);
    EXPECT_EQ(tight.firstPlan.status, ReplacePlan::Status::TooLong);
    EXPECT_EQ(tight.refused.way, (PutBackWay{Placement::Append, PackMethod::Standard}));
    EXPECT_EQ(tight.refused.fault.kind, VerifyFault::Kind::CutOffContinued);
    EXPECT_TRUE(tight.otherWays.empty());
    EXPECT_EQ(FolderBlockLine(tight, image.size()),
              "050.bin — не заменяется: в конце образа, стандартный блок не подходит: блок 428 обрезан концом "
              "образа, и байты, дописанные за ним, стали бы его продолжением");

    ASSERT_EQ(plan.choices.size(), 2u);
    const BuiltPutBack built = BuildPutBack(image, plan.choices);
    ASSERT_EQ(built.status, BuiltPutBack::Status::Built) << VerifyFaultMessage(built.fault);
    ASSERT_EQ(built.puts.size(), 2u);
    EXPECT_EQ(Unpacked(built.after, 7), *files[7]);
    EXPECT_EQ(Unpacked(built.after, 9), *files[9]);
    EXPECT_EQ(Unpacked(built.after, blocksfixture::Tight), Contents(blocksfixture::Tight));
}

// With one way allowed (as the command line's options give it), a block
// that does not fit tells the other ways that would, each checked.
TEST(PutBack, ABlockThatDoesNotFitAsAskedTellsTheCheckedWaysThatWould)
{
    const massiv image = blocksfixture::GameImage();
    std::vector<std::optional<massiv>> files(PointerCount);
    files[8] = Grown(8, 150);
    files[blocksfixture::Tight] = Grown(blocksfixture::Tight, 40);
    const FolderPlan plan = PlanFolderPutBack(image, files, {{Placement::OwnRoom, PackMethod::Standard}}, true);
    ASSERT_EQ(plan.Count(FolderBlock::Verdict::DoesNotFit), 2);
    ASSERT_FALSE(plan.blocks[0].otherWays.empty());
    EXPECT_EQ(plan.blocks[0].otherWays.front().plan.request.placement, Placement::OwnRoomWithGap);
    ASSERT_FALSE(plan.blocks[1].otherWays.empty());
    EXPECT_EQ(plan.blocks[1].otherWays.front().plan.request.placement, Placement::Append);
    EXPECT_TRUE(PlanFolderPutBack(image, files, {{Placement::OwnRoom, PackMethod::Standard}}).blocks[0]
                    .otherWays.empty());   // not asked for
    // Each way told is one the write takes.
    for (const FolderBlock& block : plan.blocks) {
        for (const WayPlan& way : block.otherWays) {
            EXPECT_EQ(BuildPutBack(image, {{block.entries.front(), way.way, *files[block.entries.front()]}}).status,
                      BuiltPutBack::Status::Built);
        }
    }
}

// --align: the block at the image's end goes at the alignment asked, in
// the offer, the folder's plan and the write alike.
TEST(PutBack, TheAlignmentAskedForAnAppendedBlockGoesThrough)
{
    const massiv image = blocksfixture::GameImage();
    const ImageTable table(image);
    ASSERT_LT(table.Alignment(), 4096u) << "the fixture no longer shows the case";
    const massiv file = Grown(blocksfixture::Tight, 40);
    const PutBackWay aligned{Placement::Append, PackMethod::Standard, false, 4096};
    const PutBackOffer offer = OfferPutBack(image, table, blocksfixture::Tight, file, {aligned});
    ASSERT_EQ(offer.FirstFitting(), 0);
    EXPECT_EQ(offer.ways[0].plan.alignment, 4096u);
    EXPECT_EQ(offer.ways[0].plan.address % 4096, 0u);

    std::vector<std::optional<massiv>> files(PointerCount);
    files[blocksfixture::Tight] = file;
    const FolderPlan plan = PlanFolderPutBack(image, files, {aligned});
    ASSERT_EQ(plan.choices.size(), 1u);
    EXPECT_EQ(plan.choices[0].way, aligned);
    const BuiltPutBack built = BuildPutBack(image, plan.choices);
    ASSERT_EQ(built.status, BuiltPutBack::Status::Built);
    EXPECT_EQ(built.puts[0].plan.address, offer.ways[0].plan.address);
    EXPECT_EQ(PointerAt(built.after, blocksfixture::Tight), offer.ways[0].plan.address);
    // Without it, the image's own alignment.
    const PutBackOffer own = OfferPutBack(image, table, blocksfixture::Tight, file,
                                          {{Placement::Append, PackMethod::Standard}});
    EXPECT_EQ(own.ways[0].plan.alignment, table.Alignment());
}

// ---- undo --------------------------------------------------------------------

struct BackupCase {
    const char* name;
    std::function<massiv(const massiv&)> backup;   // made from the game image
    bool related;
    std::vector<std::int32_t> differing;
};

massiv Built(const massiv& image, const std::vector<PutBackChoice>& choices)
{
    return BuildPutBack(image, choices).after;
}

const BackupCase BackupCases[] = {
    {"TheSameImage", [](const massiv& image) { return image; }, true, {}},
    {"OneBlockInItsOwnRoom",
     [](const massiv& image) { return Built(image, {{7, {Placement::OwnRoom, PackMethod::Standard}, Edited(7)}}); },
     true, {7}},
    {"OneBlockIntoItsGap",
     [](const massiv& image) { return Built(image, {{8, {Placement::OwnRoomWithGap, PackMethod::Standard}, Grown(8, 150)}}); },
     true, {8}},
    {"ASharedBlockMovedToTheEnd",
     [](const massiv& image) {
         return Built(image, {{100, {Placement::Append, PackMethod::Standard}, Grown(100, 300)}});
     },
     true, {100, 101}},
    {"SeveralBlocksAtOnce",
     [](const massiv& image) {
         return Built(image, {{7, {Placement::OwnRoom, PackMethod::Standard}, Edited(7)},
                              {blocksfixture::Tight, {Placement::Append, PackMethod::Standard},
                               Grown(blocksfixture::Tight, 40)},
                              {blocksfixture::Last, {Placement::Append, PackMethod::Standard},
                               Grown(blocksfixture::Last, 40)}});
     },
     true, {7, blocksfixture::Tight, blocksfixture::Last}},
    // The same contents packed anew: decodes the same, yet the bytes differ.
    {"TheSameContentsPackedAnew",
     [](const massiv& image) { return Built(image, {{7, {Placement::OwnRoom, PackMethod::Smallest}, Contents(7)}}); },
     true, {7}},
    {"AByteOutsideEveryBlock",
     [](const massiv& image) {
         massiv changed = image;
         changed[0x1234] ^= 1;
         return changed;
     },
     false, {}},
    // Every entry repointed within the image, every other byte the same:
    // the layout of another image, not a block moved to the end.
    {"EntriesRepointedInsideTheImage",
     [](const massiv& image) {
         massiv changed = image;
         for (std::uint32_t at = PointerTableOffset; at < PointerTableEnd; at += 4)
             changed[at + 3] ^= 0x10;
         return changed;
     },
     false, [] {
         std::vector<std::int32_t> all;
         for (std::int32_t n = 0; n < PointerCount; ++n)
             all.push_back(n);
         return all;
     }()},
    {"AByteOfABlockThatDecodesTheSame",
     [](const massiv& image) {
         massiv changed = image;
         changed[PointerAt(image, blocksfixture::OtherMethod) + 3] ^= 1;   // another method's block
         return changed;
     },
     true, {blocksfixture::OtherMethod}},
};

class Backups : public ::testing::TestWithParam<BackupCase> {};

TEST_P(Backups, ABackupOneWriteAwayIsRelatedAndTheEntriesThatDifferAreNamed)
{
    const massiv image = blocksfixture::GameImage();
    const BackupCase& c = GetParam();
    const massiv backup = c.backup(image);
    ASSERT_GE(backup.size(), PointerTableEnd);
    // Either way round: undo turns the image into the backup and back.
    for (const bool swapped : {false, true}) {
        const massiv& a = swapped ? backup : image;
        const massiv& b = swapped ? image : backup;
        const BackupComparison comparison = CompareWithBackup(a, b);
        EXPECT_EQ(comparison.imageSize, a.size()) << swapped;
        EXPECT_EQ(comparison.backupSize, b.size()) << swapped;
        EXPECT_EQ(comparison.related, c.related) << swapped;
        EXPECT_EQ(comparison.differing, c.differing) << swapped;
    }
}

INSTANTIATE_TEST_SUITE_P(Undo, Backups, ::testing::ValuesIn(BackupCases),
                         [](const ::testing::TestParamInfo<BackupCase>& info) { return std::string(info.param.name); });

TEST(PutBack, ABackupOfAnotherImageIsNotRelated)
{
    const massiv image = blocksfixture::GameImage();
    const BackupComparison other = CompareWithBackup(image, fixture::StandardImage());
    EXPECT_FALSE(other.related);
    EXPECT_GT(other.differing.size(), 400u);
    // A backup too short for a pointer table is no state of this image.
    const BackupComparison tiny = CompareWithBackup(image, massiv(1000, 0));
    EXPECT_FALSE(tiny.related);
    EXPECT_EQ(tiny.differing.size(), std::size_t(PointerCount));
}

TEST(PutBack, TheUndoQuestionWarnsOfABackupThatIsNotRelated)
{
    BackupComparison comparison;
    comparison.imageSize = 17825792;
    comparison.backupSize = 943718;
    for (std::int32_t n = 0; n < PointerCount; ++n)
        comparison.differing.push_back(n);
    const std::string nnbsp = "\xE2\x80\xAF";
    EXPECT_EQ(RestoreQuestion("game.bin", "game.bin.bak", comparison),
              "Копия «game.bin.bak» не похожа на прежнее состояние образа «game.bin»: образ — 17" + nnbsp + "825" +
                  nnbsp + "792 байта, копия — 943" + nnbsp +
                  "718 байт, различаются 429 указателей из 429. Вернуть всё же?\n\nНынешний образ станет резервной "
                  "копией на его месте: ещё одно «Вернуть прежний образ» вернёт и его.");
    comparison.related = true;
    comparison.differing = {7};
    EXPECT_EQ(RestoreQuestion("game.bin", "game.bin.bak", comparison),
              "Вернуть образ «game.bin» из резервной копии «game.bin.bak» (различается 1 указатель из 429)?\n\n"
              "Нынешний образ станет резервной копией на его месте: ещё одно «Вернуть прежний образ» вернёт и его.");
    comparison.differing = {7, 8, 9};
    EXPECT_NE(RestoreQuestion("a", "b", comparison).find("(различаются 3 указателя из 429)?"), std::string::npos);
    comparison.differing.clear();
    EXPECT_NE(RestoreQuestion("a", "b", comparison).find("(блоки в них те же)?"), std::string::npos);
}

} // namespace
