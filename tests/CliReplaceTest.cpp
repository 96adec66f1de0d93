// tavolsk-cli replace and fit end to end, on an image made here: every
// entry its own block a fixed step apart (so each has free room after it),
// three entries naming one block, one block of another method.  Each case
// checks the image file afterwards byte for byte: what changed, and that
// nothing else did.

#include "BlockOperations.h"
#include "CliRun.h"
#include "ImageFixture.h"
#include "OptimalParse.h"
#include "Plural.h"
#include "Shapes.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t Step = 0x100;                       // distance between block addresses
constexpr std::uint32_t FirstAt = PointerTableEnd + 0x4C;   // 0xB0700, a multiple of Step
constexpr std::int32_t Shared = 10;                         // 10, 11 and 12 name one block
constexpr std::int32_t OtherMethod = 13;
constexpr std::uint32_t ImageEnd = FirstAt + Step * PointerCount;

std::uint32_t AddressOf(std::int32_t n) { return FirstAt + Step * std::uint32_t(n); }

class CliReplace : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testfiles::FreshFolder();
        fixture::Image made(ImageEnd);
        contents.assign(PointerCount, {});
        for (std::int32_t n = 0; n < PointerCount; ++n) {
            if (n == OtherMethod) {
                made.SetEntry(n, AddressOf(n));
                made.Put(AddressOf(n), {7, 0, 40, 0xFF});
                continue;
            }
            const std::int32_t owner = n == Shared + 1 || n == Shared + 2 ? Shared : n;
            made.SetEntry(n, AddressOf(owner));
            contents[n] = shapes::Text(40 + owner % 50, true, static_cast<std::uint32_t>(owner));
            if (owner == n)
                made.Put(AddressOf(n), fixture::PackedBlock(contents[n]));
        }
        image = made.bytes;
        imagePath = dir / "game.bin";
        testfiles::WriteBytes(imagePath, image);
    }
    void TearDown() override { fs::remove_all(dir); }

    clirun::Outcome Run(std::vector<std::string> args) { return clirun::Execute(dir, std::move(args)); }

    // A file of new contents for a block, in the test's folder.
    std::string NewFile(const std::string& name, const massiv& data)
    {
        testfiles::WriteBytes(dir / name, data);
        return (dir / name).string();
    }

    std::uint32_t OwnRoom(std::int32_t n) { return std::uint32_t(fixture::PackedBlock(contents[n]).size()); }

    // The image file now: the entries in `changed` decode to `now`, every
    // other entry exactly as before, and no byte differs outside
    // [from, from + length), the table entries of `repointed` and the old
    // room the new block left -- which holds zeros, the fixture's filler,
    // where the new block took its place or no entry names it any more.
    void ExpectImage(const std::set<std::int32_t>& changed, const massiv& now, std::uint32_t from,
                     std::size_t length, const std::set<std::int32_t>& repointed = {})
    {
        const massiv after = testfiles::ReadBytes(imagePath);
        std::vector<bool> freed(after.size(), false);
        for (std::int32_t n : changed) {
            const std::int32_t owner = n == Shared + 1 || n == Shared + 2 ? Shared : n;
            bool named = false;   // an entry still names the old block
            for (std::int32_t m = 0; m < PointerCount; ++m)
                named = named || PointerAt(after, m) == AddressOf(owner);
            if (!named || from == AddressOf(owner))
                for (std::uint32_t i = AddressOf(owner); i < AddressOf(owner) + OwnRoom(owner); ++i)
                    freed[i] = true;
        }
        ASSERT_GE(after.size(), image.size());
        for (std::int32_t n = 0; n < PointerCount; ++n) {
            const UnpackedBlock block = UnpackBlock(after, n);
            if (changed.count(n)) {
                EXPECT_EQ(block.start, from) << n;
                EXPECT_TRUE(block.bytes == now) << n;
            } else if (n == OtherMethod) {
                EXPECT_EQ(block.status, UnpackedBlock::Status::OtherMethod);
            } else {
                EXPECT_TRUE(block.bytes == contents[n]) << n;
            }
        }
        for (std::size_t i = 0; i < after.size(); ++i) {
            const bool inBlock = i >= from && i < from + length;
            const bool inEntry = i >= PointerTableOffset && i < PointerTableEnd &&
                                 repointed.count(std::int32_t((i - PointerTableOffset) / 4));
            if (inBlock || inEntry)
                continue;
            if (freed[i]) {
                ASSERT_EQ(after[i], 0) << "freed byte " << i;
                continue;
            }
            const std::uint8_t was = i < image.size() ? image[i] : 0;
            ASSERT_EQ(after[i], was) << "byte " << i;
        }
    }

    void ExpectImageUntouched() { EXPECT_TRUE(testfiles::ReadBytes(imagePath) == image); }

    std::string P(const fs::path& p) { return p.string(); }

    fs::path dir;
    fs::path imagePath;
    massiv image;
    std::vector<massiv> contents;   // what each entry decodes to; empty for the other method
};

TEST_F(CliReplace, InPlaceWritesTheBlockAndKeepsThePreviousImageAsBackup)
{
    testfiles::WriteBytes(P(imagePath) + ".bak", massiv(10, 'o'));   // an older backup
    const massiv now = shapes::Text(44, true, 500);
    const massiv block = fixture::PackedBlock(now);
    ASSERT_LE(block.size(), OwnRoom(20));
    const clirun::Outcome run = Run({"replace", P(imagePath), "20", NewFile("new.bin", now)});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectImage({20}, now, AddressOf(20), block.size());
    EXPECT_TRUE(testfiles::ReadBytes(P(imagePath) + ".bak") == image);
    EXPECT_NE(run.out.find("game.bin.bak"), std::string::npos) << run.out;

    // Without a backup the next replacement leaves the .bak as it was.
    const massiv again = shapes::Text(41, true, 501);
    ASSERT_EQ(Run({"replace", P(imagePath), "20", NewFile("again.bin", again), "--no-backup"}).status, 0);
    EXPECT_TRUE(testfiles::ReadBytes(P(imagePath) + ".bak") == image);
    EXPECT_TRUE(UnpackBlock(testfiles::ReadBytes(imagePath), 20).bytes == again);
}

TEST_F(CliReplace, ABlockThatDoesNotFitIsRefusedWithTheBytesMissing)
{
    const massiv now = shapes::Text(120, true, 600);   // longer than block 20's room, within its gap
    const std::string file = NewFile("long.bin", now);
    const long long missing = static_cast<long long>(fixture::PackedBlock(now).size()) - OwnRoom(20);
    ASSERT_GT(missing, 0);
    ASSERT_LE(fixture::PackedBlock(now).size(), Step);

    // Every refusal names the ways that would fit: here the gap and the end.
    const std::string ways = "Поместится, если добавить --use-gap: на старом месте вместе с запасом за ним, запас " +
                             CountOf(Step - fixture::PackedBlock(now).size(), nouns::Bytes) +
                             "; или если добавить --append: в конце образа.";
    for (const char* dry : {"--json", "--dry-run"}) {
        const clirun::Outcome run = Run({"replace", P(imagePath), "20", file, dry});
        EXPECT_EQ(run.status, 1) << dry;
        EXPECT_NE(run.err.find("не хватает " + CountOf(missing, nouns::BytesGenitive) + "."), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Блок 20 не помещается на старое место ("), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(ways), std::string::npos) << run.err;
        ExpectImageUntouched();
        EXPECT_FALSE(fs::exists(P(imagePath) + ".bak"));
    }

    // fit says the same by the same rule, and with --use-gap that it fits.
    clirun::Outcome run = Run({"fit", P(imagePath), "20", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("не хватает " + CountOf(missing, nouns::BytesGenitive) + "."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Блок 20 не помещается на старое место ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(ways), std::string::npos) << run.out;
    run = Run({"fit", P(imagePath), "20", file, "--json"});
    EXPECT_NE(run.out.find("\"would_fit\":[\"gap\",\"append\"]"), std::string::npos) << run.out;
    run = Run({"fit", P(imagePath), "20", file, "--use-gap", "--json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\"rule\":\"gap\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"room\":256"), std::string::npos) << run.out;

    run = Run({"replace", P(imagePath), "20", file, "--use-gap", "--dry-run"});
    EXPECT_EQ(run.status, 0) << run.err;
    ExpectImageUntouched();
    run = Run({"replace", P(imagePath), "20", file, "--use-gap"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectImage({20}, now, AddressOf(20), fixture::PackedBlock(now).size());
}

TEST_F(CliReplace, MovedBlocksLeaveEveryOtherEntryAndByteAsTheyWere)
{
    const massiv now = shapes::Text(3000, true, 700);   // too long for any room in the image
    const massiv block = fixture::PackedBlock(now);
    const std::string file = NewFile("big.bin", now);

    // Appended at the image's end, aligned like the table's addresses.
    clirun::Outcome run = Run({"replace", P(imagePath), "30", file, "--append", "-o", P(dir / "a.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectImageUntouched();
    fs::rename(dir / "a.bin", imagePath);
    ExpectImage({30}, now, ImageEnd, block.size(), {30});

    // At an address the user names: the image's end, not past it.
    testfiles::WriteBytes(imagePath, image);
    char at[16];
    std::snprintf(at, sizeof at, "$%06X", ImageEnd + 1);
    run = Run({"replace", P(imagePath), "30", file, "--at", at, "--no-backup"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("за концом образа"), std::string::npos) << run.err;
    ExpectImageUntouched();
    std::snprintf(at, sizeof at, "0x%X", ImageEnd);
    run = Run({"replace", P(imagePath), "30", file, std::string("--at=") + at, "--no-backup"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectImage({30}, now, ImageEnd, block.size(), {30});

    // Overlaps are refused: the table, a block, another method's byte, and
    // any byte of its block up to the next address in use: its length is
    // not known.
    testfiles::WriteBytes(imagePath, image);
    for (std::uint32_t bad : {PointerTableOffset - 10, AddressOf(40) + 10, AddressOf(OtherMethod) - 20,
                              AddressOf(OtherMethod) + 1, AddressOf(OtherMethod + 1) - 1}) {
        std::snprintf(at, sizeof at, "0x%X", bad);
        run = Run({"replace", P(imagePath), "30", NewFile("small.bin", shapes::Repeated(300, 'q')), "--at", at});
        EXPECT_EQ(run.status, 1) << at;
        EXPECT_NE(run.err.find("задел бы"), std::string::npos) << run.err;
        ExpectImageUntouched();
    }
}

TEST_F(CliReplace, SharedEntriesChangeTogetherUnlessOnlyOneIsRepointed)
{
    const massiv small = shapes::Repeated(100, 's');
    clirun::Outcome run = Run({"replace", P(imagePath), "11", NewFile("s.bin", small), "--no-backup"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("10, 11, 12"), std::string::npos) << run.out;
    ExpectImage({10, 11, 12}, small, AddressOf(Shared), fixture::PackedBlock(small).size());

    testfiles::WriteBytes(imagePath, image);
    const massiv big = shapes::Text(2000, true, 800);
    const std::size_t length = fixture::PackedBlock(big).size();
    run = Run({"replace", P(imagePath), "12", NewFile("b.bin", big), "--append", "--only", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"entries\":[12],\"kept_old\":[10,11]"), std::string::npos) << run.out;
    ExpectImage({12}, big, ImageEnd, length, {12});

    testfiles::WriteBytes(imagePath, image);
    run = Run({"replace", P(imagePath), "12", P(dir / "b.bin"), "--append", "--align", "4096"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::uint32_t aligned = (ImageEnd + 4095) / 4096 * 4096;
    ExpectImage({10, 11, 12}, big, aligned, length, {10, 11, 12});
}

TEST_F(CliReplace, AFolderPutsBackWhatChangedOnceAndRefusesSharedFilesThatDisagree)
{
    const fs::path blocks = dir / "blocks";
    clirun::Outcome run = Run({"unpack", P(imagePath), "all", "-o", P(blocks)});
    ASSERT_EQ(run.status, 0) << run.err;   // the other method is skipped, not a failure
    EXPECT_NE(run.err.find("Блок 13"), std::string::npos);

    // Nothing edited: nothing to write.
    run = Run({"replace", P(imagePath), "--from", P(blocks)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Заменено блоков: 0; без изменений: 426 (у 428 указателей); без файла: 1 указатель (13)."), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(P(imagePath) + ".bak"));
    ExpectImageUntouched();

    // One block edited, and the shared one edited in all three files.
    const massiv a = shapes::Repeated(90, 'a'), s = shapes::Repeated(70, 'z');
    testfiles::WriteBytes(blocks / "020.bin", a);
    for (const char* name : {"010.bin", "011.bin", "012.bin"})
        testfiles::WriteBytes(blocks / name, s);
    run = Run({"replace", P(imagePath), "--from", P(blocks), "--dry-run"});
    EXPECT_EQ(run.status, 0) << run.err;
    ExpectImageUntouched();
    EXPECT_EQ(Run({"fit", P(imagePath), "--from", P(blocks)}).out, run.out);
    EXPECT_EQ(Run({"fit", P(imagePath), "--from", P(blocks)}).status, 0);
    run = Run({"replace", P(imagePath), "--from", P(blocks)});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> l;
        for (std::size_t from = 0, nl; (nl = run.out.find('\n', from)) != std::string::npos; from = nl + 1)
            l.push_back(run.out.substr(from, nl - from));
        return l;
    }();
    ASSERT_EQ(lines.size(), 3u) << run.out;   // two blocks, one summary
    EXPECT_EQ(lines[2].rfind("Заменено блоков: 2 (у 4 указателей); без изменений: 424; без файла: 1 указатель (13).", 0), 0u) << lines[2];
    EXPECT_TRUE(testfiles::ReadBytes(P(imagePath) + ".bak") == image);
    const massiv after = testfiles::ReadBytes(imagePath);
    for (std::int32_t n : {10, 11, 12})
        EXPECT_TRUE(UnpackBlock(after, n).bytes == s) << n;
    EXPECT_TRUE(UnpackBlock(after, 20).bytes == a);

    // One file of a shared block edited, the others still the old block
    // (as unpack all leaves them): they follow the edited one.
    image = after;
    contents[20] = a;
    contents[10] = contents[11] = contents[12] = s;
    const massiv b = shapes::Repeated(80, 'b'), y = shapes::Repeated(70, 'y');
    testfiles::WriteBytes(blocks / "030.bin", b);
    testfiles::WriteBytes(blocks / "011.bin", y);
    run = Run({"replace", P(imagePath), "--from", P(blocks)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Файлы 010.bin, 012.bin хранили прежний общий блок: он изменён и у них, и они получили содержимое 011.bin."), std::string::npos) << run.out;
    // They now hold it too: left as they were, the next batch would read
    // them as the edit and take the block back.
    for (const char* name : {"010.bin", "012.bin"})
        EXPECT_TRUE(testfiles::ReadBytes(blocks / name) == y) << name;
    const clirun::Outcome again = Run({"replace", P(imagePath), "--from", P(blocks), "--dry-run"});
    EXPECT_NE(again.out.find("Будет заменено блоков: 0; без изменений: 426 (у 428 указателей)"), std::string::npos) << again.out;
    EXPECT_NE(run.out.find("Заменено блоков: 2 (у 4 указателей); без изменений: 424;"), std::string::npos) << run.out;
    const massiv followed = testfiles::ReadBytes(imagePath);
    for (std::int32_t n : {10, 11, 12})
        EXPECT_TRUE(UnpackBlock(followed, n).bytes == y) << n;
    EXPECT_TRUE(UnpackBlock(followed, 30).bytes == b);

    // Two files of it edited differently leave no way to tell which is
    // meant: refused, by name, with the ways out; the rest still goes in,
    // and the exit status says something was not.
    image = followed;
    contents[30] = b;
    contents[10] = contents[11] = contents[12] = y;
    const massiv c = shapes::Repeated(85, 'c');
    testfiles::WriteBytes(blocks / "040.bin", c);
    testfiles::WriteBytes(blocks / "010.bin", shapes::Repeated(75, 'q'));
    testfiles::WriteBytes(blocks / "012.bin", shapes::Repeated(76, 'q'));
    // fit --from answers as the batch's dry run, exit status included.
    for (const char* json : {"--smallest", "--json"}) {
        const clirun::Outcome fit = Run({"fit", P(imagePath), "--from", P(blocks), json});
        const clirun::Outcome dry = Run({"replace", P(imagePath), "--from", P(blocks), "--dry-run", json});
        EXPECT_EQ(fit.status, 1) << fit.err;
        EXPECT_EQ(fit.out, dry.out);
        EXPECT_EQ(fit.err, dry.err);
    }
    ExpectImageUntouched();
    run = Run({"replace", P(imagePath), "--from", P(blocks), "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ссылаются 3 указателя: 10, 11, 12, а изменённый файл 012.bin отличается от "
                           "изменённого 010.bin."),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("сделайте эти файлы одинаковыми"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--only"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("\"differing\":[10,12],\"status\":\"conflict\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("{\"replaced\":1,\"unchanged\":424,\"failed\":3,\"missing\":1,\"missing_entries\":[13]"),
              std::string::npos)
        << run.out;
    ExpectImage({40}, c, AddressOf(40), fixture::PackedBlock(c).size());
}

TEST_F(CliReplace, OutputLeavesTheImageAndRefusesTheImageItself)
{
    const massiv now = shapes::Repeated(64, 'n');
    const std::string file = NewFile("n.bin", now);
    const fs::path link = dir / "link.bin";
    fs::create_hard_link(imagePath, link);
    for (const fs::path& same : {imagePath, link}) {
        const clirun::Outcome run = Run({"replace", P(imagePath), "40", file, "--output=" + P(same)});
        EXPECT_EQ(run.status, 1) << same;
        EXPECT_NE(run.err.find("тот же файл"), std::string::npos) << run.err;
        ExpectImageUntouched();
    }
    // A backup that would be the image itself (a link to it) is refused
    // too, and one that cannot be written stops the image's write.
    fs::create_symlink(imagePath, P(imagePath) + ".bak");
    clirun::Outcome run = Run({"replace", P(imagePath), "40", file});
    EXPECT_EQ(run.status, 1);
    ExpectImageUntouched();
    fs::remove(P(imagePath) + ".bak");
    fs::create_directory(P(imagePath) + ".bak");
    run = Run({"replace", P(imagePath), "40", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Образ не изменён."), std::string::npos) << run.err;
    ExpectImageUntouched();

    run = Run({"replace", P(imagePath), "40", file, "-o", P(dir / "new.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectImageUntouched();
    EXPECT_TRUE(UnpackBlock(testfiles::ReadBytes(dir / "new.bin"), 40).bytes == now);
}

// Free room is the run of filler after a block: bytes there that no entry
// names may be data, and list, fit and --use-gap all stop at them.  A
// block written shorter leaves its room as filler, so the room is there
// for the next edit.
TEST_F(CliReplace, FreeRoomIsTheFillerRunAfterABlockForListFitAndReplace)
{
    const std::uint32_t data = AddressOf(20) + OwnRoom(20) + 5;   // 5 bytes of room, then data
    for (std::uint32_t i = 0; i < 4; ++i)
        image[data + i] = "DATA"[i];
    testfiles::WriteBytes(imagePath, image);
    clirun::Outcome run = Run({"list", P(imagePath), "--json"});
    EXPECT_NE(run.out.find("{\"block\":20,"), std::string::npos);
    EXPECT_NE(run.out.find("\"shared_with\":null,\"gap\":5}\n{\"block\":21,"), std::string::npos) << run.out;

    // Files that pack to 1..5 bytes more than block 20's room, and to 6..10.
    auto packingTo = [&](std::uint32_t least, std::uint32_t most) {
        for (std::size_t n = 32;; ++n) {
            const massiv bytes = shapes::Random(n, 77);
            const std::size_t size = fixture::PackedBlock(bytes).size();
            if (size >= least && size <= most)
                return bytes;
        }
    };
    const massiv within = packingTo(OwnRoom(20) + 1, OwnRoom(20) + 5);
    const std::string tooLong = NewFile("long.bin", packingTo(OwnRoom(20) + 6, OwnRoom(20) + 10));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"fit", P(imagePath), "20", tooLong, "--use-gap"}, 1},
        {{"replace", P(imagePath), "20", tooLong, "--use-gap", "--dry-run"}, 1},
        {{"replace", P(imagePath), "20", tooLong, "--use-gap"}, 1},
        {{"fit", P(imagePath), "20", NewFile("within.bin", within), "--use-gap"}, 0},
    };
    for (const Case& c : cases) {
        run = Run(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args.back() << run.err;
        ExpectImageUntouched();
    }
    EXPECT_NE(run.out.find(", места — " + std::to_string(OwnRoom(20) + 5) + ", запас "), std::string::npos) << run.out;

    run = Run({"replace", P(imagePath), "20", P(dir / "within.bin"), "--use-gap", "--no-backup"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectImage({20}, within, AddressOf(20), fixture::PackedBlock(within).size());

    // Shorter again: the room left is filler, and list counts it.
    image = testfiles::ReadBytes(imagePath);
    contents[20] = within;
    const massiv small = shapes::Repeated(200, 'r');
    const std::size_t length = fixture::PackedBlock(small).size();
    run = Run({"replace", P(imagePath), "20", NewFile("small.bin", small), "--no-backup"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectImage({20}, small, AddressOf(20), length);
    run = Run({"list", P(imagePath), "--json"});
    EXPECT_NE(run.out.find("\"gap\":" + std::to_string(data - AddressOf(20) - length) + "}\n{\"block\":21,"),
              std::string::npos)
        << run.out;

    // Block 31 moved to the end leaves its room as filler to block 30,
    // which --use-gap then grows into.
    image = testfiles::ReadBytes(imagePath);
    contents[20] = small;
    run = Run({"replace", P(imagePath), "31", NewFile("far.bin", shapes::Text(3000, true, 31)), "--append",
               "--no-backup"});
    ASSERT_EQ(run.status, 0) << run.err;
    const massiv grown = packingTo(Step + 1, Step + OwnRoom(31) - 1);   // into 31's old room, not past it
    run = Run({"fit", P(imagePath), "30", NewFile("grown.bin", grown), "--use-gap", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"room\":" + std::to_string(2 * Step)), std::string::npos) << run.out;
    run = Run({"replace", P(imagePath), "30", P(dir / "grown.bin"), "--use-gap", "--no-backup"});
    ASSERT_EQ(run.status, 0) << run.err;
    const massiv after = testfiles::ReadBytes(imagePath);
    EXPECT_TRUE(UnpackBlock(after, 30).bytes == grown);
    EXPECT_TRUE(UnpackBlock(after, 31).bytes == shapes::Text(3000, true, 31));
    EXPECT_TRUE(UnpackBlock(after, 32).bytes == contents[32]);
}

// fit and replace decide by one plan, one new image and one check, so
// they agree, exit status included: an entry past the end is stepped over
// by --append and reported as still without a block; a block the old end
// cut off, which the appended bytes would continue, is refused by both.
TEST_F(CliReplace, FitAndReplaceAgreeOnImagesWithEntriesPastTheEnd)
{
    const massiv big = shapes::Text(3000, true, 900);
    const std::string file = NewFile("big.bin", big);
    struct Case {
        const char* what;
        std::uint32_t entry60;   // where entry 60 points
        std::size_t cut;         // bytes cut off the image's end
        int status;
        const char* said;        // by all three (fit on its one line of output, the others on standard error)
    };
    const Case cases[] = {
        {"entry past the end", ImageEnd + 8, 0, 0, "Указатель 60 указывал за прежний конец образа"},
        {"entry at the end", ImageEnd, 0, 0, "Указатель 60 указывал за прежний конец образа"},
        {"last block cut off", AddressOf(60), 2, 1, "блок 428 обрезан концом образа"},
    };
    const massiv original = image;
    for (const Case& c : cases) {
        fixture::Image made(0);
        made.bytes = original;
        made.SetEntry(60, c.entry60);
        if (c.cut)
            made.bytes.resize(AddressOf(PointerCount - 1) + OwnRoom(PointerCount - 1) - c.cut);
        image = made.bytes;
        for (const char* command : {"fit", "dry-run", "replace"}) {
            testfiles::WriteBytes(imagePath, image);
            std::vector<std::string> args{command == std::string("fit") ? "fit" : "replace", P(imagePath), "30",
                                          file, "--append"};
            if (command == std::string("dry-run"))
                args.push_back("--dry-run");
            if (command == std::string("replace"))
                args.push_back("--no-backup");
            const clirun::Outcome run = Run(args);
            EXPECT_EQ(run.status, c.status) << c.what << ", " << command << ": " << run.err;
            EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << c.what << ", " << command << ": " << run.err;
            if (command != std::string("replace") || c.status != 0) {
                ExpectImageUntouched();
                continue;
            }
            const massiv after = testfiles::ReadBytes(imagePath);
            const UnpackedBlock moved = UnpackBlock(after, 30);
            EXPECT_TRUE(moved.bytes == big) << c.what;
            EXPECT_GT(moved.start, c.entry60) << c.what;
            EXPECT_EQ(UnpackBlock(after, 60).status, UnpackedBlock::Status::OtherMethod) << c.what;
            for (std::int32_t n = 0; n < PointerCount; ++n) {
                if (n != 30 && n != 60 && n != OtherMethod) {
                    EXPECT_TRUE(UnpackBlock(after, n).bytes == contents[n]) << c.what << " " << n;
                }
            }
        }
    }
}

TEST_F(CliReplace, FitAndDryRunAnswerZeroOneOrTwo)
{
    const std::string fits = NewFile("fits.bin", contents[50]);
    const std::string tooLong = NewFile("long.bin", shapes::Random(400, 1));
    const std::string tooShort = NewFile("short.bin", massiv(5, 'x'));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const std::string image = P(imagePath);
    const Case cases[] = {
        {{"fit", image, "50", fits}, 0},
        {{"fit", image, "50", tooLong}, 1},
        {{"fit", image, "50", tooLong, "--append"}, 0},
        {{"fit", image, "50", tooLong, "--at", "0xB0000"}, 1},
        {{"fit", image, "50", tooLong, "--at", "$F0000000"}, 1},      // any 32-bit address: past the end
        {{"fit", image, "50", tooLong, "--at", "4294967295"}, 1},
        {{"fit", image, "50", tooLong, "--at", "0x100000000"}, 2},
        {{"fit", image, "50", tooLong, "--at", "-1"}, 2},
        {{"fit", image, "50", tooLong, "--append", "--align", "$100000"}, 0},
        {{"fit", image, "50", tooLong, "--append", "--align", "$80000000"}, 2},   // padding of 2 GiB: refused
        {{"fit", image, "50", "-", "--at", "-"}, 2},                 // "-" is a file, not an address
        {{"fit", image, "50", tooShort}, 2},
        {{"fit", image, "13", fits}, 2},                     // no block of this format to compare with
        {{"fit", P(dir / "missing.bin"), "50", fits}, 2},
        {{"replace", image, "50", fits, "--dry-run"}, 0},
        {{"replace", image, "50", tooLong, "--dry-run"}, 1},
        {{"replace", image, "50", tooShort, "--dry-run"}, 2},
        {{"replace", image, "50", tooShort}, 1},
        {{"replace", image, "50", fits, "--only"}, 2},       // --only needs a move
        {{"replace", image, "50", fits, "--append", "--use-gap"}, 2},
        {{"replace", image, "50", fits, "--append", "--align", "48"}, 2},
        {{"replace", image, "50", fits, "--align", "16"}, 2},
        {{"replace", image, "--from", P(dir), "--at", "0"}, 2},
        {{"replace", image, "50", "--from", P(dir)}, 2},
        {{"replace", image, "50"}, 2},
        {{"replace", "-", "50", fits}, 2},                           // an image from standard input needs -o
        {{"replace", "-", "50", "-", "-o", P(dir / "x.bin")}, 2},    // standard input is read once
        {{"fit", "-", "50", "-"}, 2},
        {{"unpack", image, "50", "--force"}, 2},                     // --force is for unpack all
        {{"fit", image, "50", fits, "--dry-run"}, 2},
        {{"list", image, "--use-gap"}, 2},
        {{"unpack", image, "50", "--smallest=yes"}, 2},
    };
#ifndef _WIN32
    // fit reads the image whole, and still from standard input too.
    const clirun::Outcome piped = testfiles::RunProgram(
        "/bin/sh", {"-c", "\"$0\" fit - 50 \"$1\" < \"$2\"", TAVOLSK_CLI_PATH, fits, image}, dir);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find("помещается"), std::string::npos) << piped.out;
#endif
    for (const Case& c : cases) {
        const clirun::Outcome run = Run(c.args);
        std::string line;
        for (const std::string& a : c.args)
            line += a.substr(a.rfind('/') == std::string::npos ? 0 : a.rfind('/') + 1) + " ";
        EXPECT_EQ(run.status, c.status) << line << run.err;
    }
    ExpectImageUntouched();
    EXPECT_FALSE(fs::exists(P(imagePath) + ".bak"));
}

TEST_F(CliReplace, ListShowsSharedBlocksAndFreeRoom)
{
    clirun::Outcome run = Run({"list", P(imagePath), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string gap20 = std::to_string(Step - OwnRoom(20));
    EXPECT_NE(run.out.find("{\"block\":20,\"status\":\"ok\",\"start\":\"$0B1B00\""), std::string::npos);
    EXPECT_NE(run.out.find("\"shared_with\":null,\"gap\":" + gap20 + "}"), std::string::npos) << run.out;
    // 10 shares with 11, 11 and 12 with 10; their room runs to the other method's block.
    const std::string gap10 = std::to_string(3 * Step - OwnRoom(Shared));
    EXPECT_NE(run.out.find("\"shared_with\":11,\"gap\":" + gap10 + "}"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("{\"block\":13,\"status\":\"method\",\"start\":\"$0B1400\",\"shared_with\":null,\"method\":7}"),
              std::string::npos)
        << run.out;

    run = Run({"list", P(imagePath)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("общий     запас"), std::string::npos);
    EXPECT_NE(run.out.find("    010  " + std::string(8 - gap10.size(), ' ') + gap10 + "  в порядке"),
              std::string::npos)
        << run.out;
}

TEST_F(CliReplace, VersionHelpAndUnpackAsJson)
{
    clirun::Outcome run = Run({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("tavolsk-cli ", 0), 0u) << run.out;
    run = Run({"--help"});
    for (const char* shown : {"tavolsk-cli replace game.bin 71", "tavolsk-cli replace game.bin --from",
                              "--use-gap", "--append", "--at АДРЕС", "--only", "--dry-run", "--no-backup",
                              "--output=", "--version"})
        EXPECT_NE(run.out.find(shown), std::string::npos) << shown;

    run = Run({"unpack", P(imagePath), "20", "--output=" + P(dir / "020.bin"), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(testfiles::ReadBytes(dir / "020.bin") == contents[20]);
    EXPECT_EQ(run.out, "{\"block\":20,\"status\":\"ok\",\"written\":true,\"output\":\"" + P(dir / "020.bin") +
                           "\",\"size\":" + std::to_string(contents[20].size()) +
                           ",\"start\":\"$0B1B00\",\"end\":\"" + [&] {
                               char end[16];
                               std::snprintf(end, sizeof end, "$%06X", AddressOf(20) + OwnRoom(20) - 1);
                               return std::string(end);
                           }() + "\"}\n");
    run = Run({"unpack", P(imagePath), "all", "-o", P(dir / "all"), "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("{\"block\":13,\"status\":\"method\",\"written\":false}"), std::string::npos);
    EXPECT_NE(run.out.find("{\"unpacked\":428,\"unchanged\":0,\"skipped\":1,\"failed\":0,\"failed_entries\":[],\"kept\":0}"), std::string::npos) << run.out;
}

} // namespace
