// Patches: the formats on their own (checksums, varints, BPS and IPS made
// and applied, damaged and hostile patches), then the operations layer on
// real files -- a translator's edits made with the put-back, the patch
// made from IMAGE.orig, applied to a pristine copy, refused where it must be.

#include "BlocksFixture.h"
#include "TestFiles.h"

#include "ImagePatch.h"
#include "ImagePutBack.h"
#include "PutBack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using blocksfixture::Contents;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

// Copies a string's bytes one for one, so that checksum inputs and patch pieces can be written as
// text.
massiv Of(const std::string& text) { return massiv(text.begin(), text.end()); }

// ---- checksums -----------------------------------------------------------------

TEST(Checksums, KnownValues)
{
    // The empty input gives 0, so 0 is also the running value to start from: with a cut of 0
    // below, the first piece's CRC is 0 and is passed on as it is.
    EXPECT_EQ(patch::Crc32(Of("123456789")), 0xCBF43926u);
    EXPECT_EQ(patch::Crc32(Of("")), 0u);
    // Given in pieces, of every length around the eight-byte steps.
    const massiv data = shapes::Random(1000, 3);
    // Each cut splits the data in two. The CRC of the first part is passed as the third argument
    // when hashing the rest, and the result must equal the CRC of the whole. Cuts of 7, 8 and 9
    // put the seam just before, on and after an eight-byte step. A cut of 0 gives an empty first
    // part, and 999 a one-byte rest.
    for (std::size_t cut : {0u, 1u, 7u, 8u, 9u, 500u, 999u})
        EXPECT_EQ(patch::Crc32(data.data() + cut, data.size() - cut, patch::Crc32(data.data(), cut)),
                  patch::Crc32(data))
            << cut;
    // Crc32Hex writes eight upper-case hex digits and keeps the leading zero.
    EXPECT_EQ(patch::Crc32Hex(0x0B62D2BE), "0B62D2BE");

    // Sha1Hex writes forty lower-case hex digits; even the empty input is padded into one whole
    // block.
    EXPECT_EQ(patch::Sha1Hex(Of("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(patch::Sha1Hex(Of("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // 56 bytes: the padding needs a second block.
    EXPECT_EQ(patch::Sha1Hex(Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // A million bytes are exactly 15625 blocks of 64, so the padding adds one more; this checks
    // the length count across many blocks.
    EXPECT_EQ(patch::Sha1Hex(massiv(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// ---- varints ---------------------------------------------------------------------

TEST(Varints, BoundariesAndInverse)
{
    // Each value is paired with the exact bytes AppendVarint must give. There are seven bits per
    // byte, low first, with the top bit set only on the last byte, and one is taken off what is
    // left after every byte that is not last. So 128 gives 0x00 with 1 left, less one is 0, then
    // 0x80. 16511 = 127 + 128·(127 + 1) is the largest two-byte value, and 16512 needs three
    // bytes.
    const struct {
        std::uint64_t value;
        massiv bytes;
    } cases[] = {
        {0, {0x80}},
        {127, {0xFF}},
        {128, {0x00, 0x80}},
        {16511, {0x7F, 0xFF}},
        {16512, {0x00, 0x00, 0x80}},
        {0xFFFFFFFFull, {0x7F, 0x7E, 0x7E, 0x7E, 0x8E}},
    };
    for (const auto& c : cases) {
        massiv out;
        patch::AppendVarint(out, c.value);
        EXPECT_EQ(out, c.bytes) << c.value;
        std::size_t pos = 0;
        // back starts at 1, not 0, so the case of 0 shows that ReadVarint really stored its
        // result.
        std::uint64_t back = 1;
        ASSERT_TRUE(patch::ReadVarint(c.bytes.data(), c.bytes.size(), pos, back)) << c.value;
        EXPECT_EQ(back, c.value);
        EXPECT_EQ(pos, c.bytes.size());
        // Without its last byte it is no varint.
        pos = 0;
        // Without the last byte, the only one with the stop bit, the reader runs out of input and
        // must return false.
        EXPECT_FALSE(patch::ReadVarint(c.bytes.data(), c.bytes.size() - 1, pos, back)) << c.value;
    }
    // Values at the top of the 64-bit range need only come back unchanged; their bytes are not
    // pinned.
    for (std::uint64_t v : {std::uint64_t(1) << 63, ~std::uint64_t(0), std::uint64_t(123456789012345)}) {
        massiv out;
        patch::AppendVarint(out, v);
        std::size_t pos = 0;
        std::uint64_t back = 0;
        ASSERT_TRUE(patch::ReadVarint(out.data(), out.size(), pos, back));
        EXPECT_EQ(back, v);
    }
    // More than 64 bits: refused, not wrapped.
    massiv tooLong(10, 0x7F);
    // Ten bytes without the stop bit and an eleventh with it make eleven seven-bit groups, 77
    // bits, more than a 64-bit value holds.
    tooLong.push_back(0xFF);
    std::size_t pos = 0;
    std::uint64_t back = 0;
    EXPECT_FALSE(patch::ReadVarint(tooLong.data(), tooLong.size(), pos, back));
}

// ---- BPS and IPS on real images ------------------------------------------------------

massiv Edited(std::int32_t n)
{
    // Block n's bytes from the fixture, 40 bytes shorter and with byte 10 set to 'X': a changed
    // block smaller than the one in the image. The block must be longer than 40 bytes.
    massiv bytes = Contents(n);
    bytes.resize(bytes.size() - 40);
    bytes[10] = 'X';
    return bytes;
}

// Builds the image after the chosen blocks are put back. A build that is not Built fails the
// calling test here, but its after bytes are still returned.
massiv PutBack(const massiv& image, const std::vector<PutBackChoice>& choices)
{
    const BuiltPutBack built = BuildPutBack(image, choices);
    EXPECT_EQ(built.status, BuiltPutBack::Status::Built);
    return built.after;
}

// A default PutBackWay with only its placement set.
PutBackWay Way(Placement placement)
{
    PutBackWay way;
    way.placement = placement;
    return way;
}

// One way of turning the game image into a target, with the size the BPS maker's patch must stay
// within.
struct Change {
    const char* name;
    std::function<massiv(const massiv&)> make;
    std::size_t largestBps;   // what a good delta patcher makes of it, with room to spare
};

// Built on first call and then shared. Each make takes the source image by reference and returns a
// new target, so the source stays as read.
const std::vector<Change>& Changes()
{
    static const std::vector<Change> changes = {
        {"NoChange", [](const massiv& s) { return s; }, 32},
        {"BlocksInPlace",
         [](const massiv& s) {
             // Three blocks far apart are put back in their own room, so the target differs from
             // the source in three places.
             return PutBack(s, {{7, Way(Placement::OwnRoom), Edited(7)},
                                {150, Way(Placement::OwnRoom), Edited(150)},
                                {400, Way(Placement::OwnRoom), Edited(400)}});
         },
         // three new blocks of about 1.5 KiB at most each, and their headers
         3 * 2000},
        {"BlockAppendedOldRoomFilled",
         [](const massiv& s) {
             // Block 20 with 600 random bytes added is put back by appending it.
             massiv grown = Contents(20);
             const massiv noise = shapes::Random(600, 5);
             grown.insert(grown.end(), noise.begin(), noise.end());
             return PutBack(s, {{20, Way(Placement::Append), grown}});
         },
         2200},
        {"SharedBlockInPlace",
         [](const massiv& s) {
             return PutBack(s, {{blocksfixture::SharedFirst, Way(Placement::OwnRoom),
                                 Edited(blocksfixture::SharedFirst)}});
         },
         2000},
        // A block's bytes moved elsewhere: one SourceCopy, not its bytes.
        {"BlockMoved",
         [](const massiv& s) {
             massiv t = s;
             // 0x1000 bytes from 0xB4000 are copied over 0xC0000. The target changes in one place,
             // but every new byte is already in the source; the image must be longer than 0xC1000.
             std::copy(s.begin() + 0xB4000, s.begin() + 0xB5000, t.begin() + 0xC0000);
             return t;
         },
         64},
        // New bytes appended twice: the second time a TargetCopy.
        {"GrownRepeated",
         [](const massiv& s) {
             // The same 3000 random bytes are appended twice: the first time they can only come
             // from the patch, the second time from the target already written.
             massiv t = s;
             const massiv noise = shapes::Random(3000, 9);
             t.insert(t.end(), noise.begin(), noise.end());
             t.insert(t.end(), noise.begin(), noise.end());
             return t;
         },
         3100},
        {"GrownByFiller", [](const massiv& s) { massiv t = s; t.resize(s.size() + 100000, 0xFF); return t; }, 64},
        {"Shrunk", [](const massiv& s) { return massiv(s.begin(), s.end() - 5000); }, 32},
        {"TableEntry",
         [](const massiv& s) {
             massiv t = s;
             // Flips one bit in byte 3 of the 4-byte entry at index 10 of the pointer table: a
             // change of one byte.
             t[PointerTableOffset + 4 * 10 + 3] ^= 0x10;
             return t;
         },
         40},
    };
    return changes;
}

TEST(PatchFormats, RoundTripsOnRealImages)
{
    const massiv source = blocksfixture::GameImage();
    // For each change, the BPS patch must stay within its bound, rebuild the target from the
    // source, and record both sizes and both CRCs. The IPS patch must rebuild it too.
    for (const Change& change : Changes()) {
        SCOPED_TRACE(change.name);
        const massiv target = change.make(source);
        const massiv bps = patch::MakeBps(source, target);
        EXPECT_LE(bps.size(), change.largestBps);
        // The third argument is the largest target the applier may build; a patch that claims more
        // is refused as TooLarge, as the refusals below show.
        const patch::Applied applied = patch::ApplyBps(bps, source, std::uint64_t(1) << 32);
        ASSERT_EQ(applied.status, patch::Applied::Status::Done);
        EXPECT_TRUE(applied.target == target);

        const patch::BpsInfo info = patch::ReadBps(bps);
        EXPECT_EQ(info.sourceSize, source.size());
        EXPECT_EQ(info.targetSize, target.size());
        EXPECT_EQ(info.sourceCrc, patch::Crc32(source));
        EXPECT_EQ(info.targetCrc, patch::Crc32(target));

        const patch::IpsMade ips = patch::MakeIps(source, target);
        ASSERT_EQ(ips.status, patch::IpsMade::Status::Made);
        const patch::Applied fromIps = patch::ApplyIps(ips.patch, source, std::uint64_t(1) << 32);
        ASSERT_EQ(fromIps.status, patch::Applied::Status::Done);
        EXPECT_TRUE(fromIps.target == target);
        // Applied once more, an IPS changes nothing further.
        EXPECT_TRUE(patch::ApplyIps(ips.patch, target, std::uint64_t(1) << 32).target == target);
    }
}

// A BPS patch built by hand, its footer made for it.
massiv Bps(std::uint64_t sourceSize, std::uint64_t targetSize, const massiv& actions, std::uint32_t sourceCrc,
           std::uint32_t targetCrc)
{
    // BPS layout: the magic, source size, target size, metadata size (0 here), the actions, then
    // the source CRC, the target CRC and the CRC of everything before it, each of the three four
    // bytes long, low byte first.
    massiv p = Of("BPS1");
    patch::AppendVarint(p, sourceSize);
    patch::AppendVarint(p, targetSize);
    patch::AppendVarint(p, 0);
    p.insert(p.end(), actions.begin(), actions.end());
    for (std::uint32_t crc : {sourceCrc, targetCrc})
        for (int i = 0; i < 4; ++i)
            p.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    // The patch's own CRC covers every byte so far, the two CRCs just appended included, so it
    // must be taken after them.
    const std::uint32_t own = patch::Crc32(p);
    for (int i = 0; i < 4; ++i)
        p.push_back(static_cast<std::uint8_t>(own >> (8 * i)));
    return p;
}

// An action word is length − 1 shifted left by two, with the kind in the low two bits: 0 reads the
// source at the output position, 1 reads bytes from the patch, 2 copies from the source, 3 copies
// from the target. Copies are followed by a signed offset: magnitude shifted left by one, with the
// sign in the low bit. Action(6, 3, {0}) writes 5 << 2 | 3 = 23, then 0.
massiv Action(std::uint64_t length, unsigned kind, std::initializer_list<std::uint64_t> then = {})
{
    massiv a;
    patch::AppendVarint(a, (length - 1) << 2 | kind);
    for (std::uint64_t v : then)
        patch::AppendVarint(a, v);
    return a;
}

massiv Cat(std::initializer_list<massiv> parts)
{
    massiv all;
    for (const massiv& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(PatchFormats, TargetCopyRepeatsWhatItWrites)
{
    const massiv source = Of("xyz");
    const massiv target = Of("ABABABABz");
    // "AB", then 6 bytes from offset 0 of the target as it is written, then
    // the source's last byte by SourceCopy (cursor +2).
    const massiv actions = Cat({Action(2, 1), Of("AB"), Action(6, 3, {0}), Action(1, 2, {2 << 1})});
    // Traced: the TargetRead writes "AB". The TargetCopy from target offset 0 reads each byte just
    // after writing the one it repeats, so six bytes give "ABABAB" and the target is eight long.
    // The SourceCopy moves the source cursor from 0 by +2 and copies 'z', the ninth byte.
    const patch::Applied applied =
        patch::ApplyBps(Bps(3, 9, actions, patch::Crc32(source), patch::Crc32(target)), source, 100);
    ASSERT_EQ(applied.status, patch::Applied::Status::Done);
    EXPECT_EQ(applied.target, target);
}

TEST(PatchFormats, BpsRefusals)
{
    const massiv source = blocksfixture::GameImage();
    const massiv target = PutBack(source, {{7, Way(Placement::OwnRoom), Edited(7)}});
    const massiv good = patch::MakeBps(source, target);
    const std::uint32_t sc = patch::Crc32(source), tc = patch::Crc32(target);
    const std::uint64_t S = source.size();
    using Status = patch::Applied::Status;
    using Problem = patch::Problem;

    // One bit flipped inside the image keeps its size but not its CRC, so this is WrongSource
    // rather than WrongSourceSize.
    massiv oneBit = source;
    oneBit[0xB2345] ^= 0x04;
    // Whatever byte 20 of a made patch is, changing it leaves the patch's own CRC wrong.
    massiv wrongOwnCrc = good;
    wrongOwnCrc[20] ^= 0x01;
    // One SourceRead of the whole source rebuilds the source. Its sizes and source CRC are right,
    // but its target CRC is off by one bit.
    massiv wrongTargetCrc = Bps(S, S, Action(S, 0), sc, tc ^ 1);   // all source, said to be something else

    // A patch, the source it is applied to, the limit, and what must come back. A cut patch is
    // expected as BadChecksum, not Truncated. A 4 GiB claim exactly at the limit is Damaged,
    // because ten bytes cannot fill it, while the same claim over a 1 MiB limit is TooLarge.
    // Offsets −1 from the source's start, or moving to S − 2 and copying four, leave the source.
    const struct {
        const char* name;
        massiv patch;
        massiv source;
        std::uint64_t limit;
        Status status;
        Problem problem;
    } cases[] = {
        {"Good", good, source, 1ull << 32, Status::Done, Problem::None},
        {"WrongSourceByOneBit", good, oneBit, 1ull << 32, Status::WrongSource, Problem::None},
        {"SourceOfAnotherSize", good, massiv(source.begin(), source.end() - 1), 1ull << 32, Status::WrongSourceSize,
         Problem::None},
        {"CutShort", massiv(good.begin(), good.end() - 1), source, 1ull << 32, Status::Unusable,
         Problem::BadChecksum},
        {"CutToHalf", massiv(good.begin(), good.begin() + good.size() / 2), source, 1ull << 32, Status::Unusable,
         Problem::BadChecksum},
        {"WrongOwnCrc", wrongOwnCrc, source, 1ull << 32, Status::Unusable, Problem::BadChecksum},
        {"NotBps", Of("PATCHEOF"), source, 1ull << 32, Status::Unusable, Problem::UnknownFormat},
        {"OnlyMagic", Of("BPS1"), source, 1ull << 32, Status::Unusable, Problem::Truncated},
        {"WrongTargetCrc", wrongTargetCrc, source, 1ull << 32, Status::WrongTarget, Problem::None},
        // A patch claiming 4 GiB that makes 10 bytes: refused before
        // anything of that size is allocated.
        {"ClaimsHugeTarget", Bps(S, 1ull << 32, Action(10, 0), sc, tc), source, 1ull << 32, Status::Unusable,
         Problem::Damaged},
        {"TargetOverLimit", Bps(S, 1ull << 32, Action(10, 0), sc, tc), source, 1ull << 20, Status::Unusable,
         Problem::TooLarge},
        {"MoreThanTheTarget", Bps(S, 5, Action(10, 0), sc, tc), source, 1ull << 32, Status::Unusable,
         Problem::Damaged},
        {"SourceReadPastSource", Bps(S, S + 1, Action(S + 1, 0), sc, tc), source, 1ull << 32, Status::Unusable,
         Problem::Damaged},
        {"SourceCopyBeforeStart", Bps(S, 4, Action(4, 2, {1 << 1 | 1}), sc, tc), source, 1ull << 32,
         Status::Unusable, Problem::Damaged},
        {"SourceCopyPastEnd", Bps(S, 4, Action(4, 2, {(S - 2) << 1}), sc, tc), source, 1ull << 32,
         Status::Unusable, Problem::Damaged},
        {"TargetCopyOfNothingYet", Bps(S, 4, Action(4, 3, {0}), sc, tc), source, 1ull << 32, Status::Unusable,
         Problem::Damaged},
        {"TargetReadPastPatch", Bps(S, 100, Cat({Action(100, 1), Of("abc")}), sc, tc), source, 1ull << 32,
         Status::Unusable, Problem::Truncated},
        {"ActionCutShort", Bps(S, 200, {0x7F}, sc, tc), source, 1ull << 32, Status::Unusable, Problem::Truncated},
        {"FewerBytesThanTheTarget", Bps(S, 100, Action(10, 0), sc, tc), source, 1ull << 32, Status::Unusable,
         Problem::Damaged},
    };
    // Every refusal must come with an empty target; only Done carries bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const patch::Applied applied = patch::ApplyBps(c.patch, c.source, c.limit);
        EXPECT_EQ(applied.status, c.status);
        EXPECT_EQ(applied.problem, c.problem);
        if (c.status == Status::Done)
            EXPECT_TRUE(applied.target == target);
        else
            EXPECT_TRUE(applied.target.empty());
    }
}

// The records of an IPS patch: offset, size, RLE or not.
struct IpsRecord {
    // Where the record writes, from its three offset bytes.
    std::uint32_t offset;
    // For a run, the number of repeated bytes; otherwise the number of literal bytes.
    std::uint32_t size;
    bool run;
};
// Walks the records after the five-byte "PATCH" header: a three-byte big-endian offset and a
// two-byte size, then the data. A size of 0 marks a run, followed by a two-byte length and the
// repeated byte. The walk stops at "EOF" or when fewer than three bytes remain, and it is given
// only patches MakeIps made.
std::vector<IpsRecord> Records(const massiv& ips)
{
    std::vector<IpsRecord> records;
    std::size_t pos = 5;
    // A record whose offset bytes spelled "EOF" would end this walk early, which is why the tests
    // below require that no record begins at IpsEofOffset.
    while (pos + 3 <= ips.size() && std::memcmp(&ips[pos], "EOF", 3) != 0) {
        const std::uint32_t offset = ips[pos] << 16 | ips[pos + 1] << 8 | ips[pos + 2];
        std::uint32_t size = ips[pos + 3] << 8 | ips[pos + 4];
        pos += 5;
        const bool run = size == 0;
        if (run) {
            size = ips[pos] << 8 | ips[pos + 1];
            // Two length bytes, then the one byte repeated.
            pos += 3;
        } else {
            pos += size;
        }
        records.push_back({offset, size, run});
    }
    return records;
}

TEST(PatchFormats, IpsReachAndTheEofOffset)
{
    // 17 MiB of pseudo-random bytes, more than the 16 MiB a three-byte offset can name. Each byte
    // is the top byte of a 32-bit linear congruential state, which wraps modulo 2^32.
    massiv source(17u << 20);
    std::uint32_t x = 11;
    for (std::uint8_t& b : source)
        b = static_cast<std::uint8_t>((x = x * 1664525 + 1013904223) >> 24);
    using Status = patch::IpsMade::Status;
    // Each case changes a copy of the source. MakeIps either makes a patch or reports BeyondReach
    // with the first position it cannot name. That position is the changed byte at 0x1000100, the
    // old size when bytes are appended past 16 MiB, or the new size for a cut, because the cut
    // length after "EOF" is also three bytes. A record that starts at 0xFFFFFF or below may still
    // run past it.
    const struct {
        const char* name;
        std::function<void(massiv&)> change;
        Status status;
        std::uint64_t at;
    } cases[] = {
        {"LastByteAnOffsetNames", [](massiv& t) { t[0xFFFFFF] ^= 1; }, Status::Made, 0},
        {"ARecordRunningPastItsReach",
         [](massiv& t) {
             for (std::size_t i = 0xFFFFF0; i < 0x1000010; ++i)
                 t[i] ^= 1;
         },
         Status::Made, 0},
        {"PastSixteenMiB", [](massiv& t) { t[0x1000100] ^= 1; }, Status::BeyondReach, 0x1000100},
        {"AppendedPastSixteenMiB", [](massiv& t) { t.push_back(1); }, Status::BeyondReach, 17u << 20},
        {"CutAboveSixteenMiB", [](massiv& t) { t.resize(t.size() - 1); }, Status::BeyondReach, (17u << 20) - 1},
        {"ChangeAtEof", [](massiv& t) { t[patch::IpsEofOffset] ^= 1; }, Status::Made, 0},
        // Literal bytes, then a run that begins at "EOF" inside the same span.
        {"RunStartingAtEof",
         [](massiv& t) {
             for (std::size_t i = patch::IpsEofOffset - 3; i < patch::IpsEofOffset; ++i)
                 t[i] ^= 0x55;
             std::fill(t.begin() + patch::IpsEofOffset, t.begin() + patch::IpsEofOffset + 100, 0xAA);
         },
         Status::Made, 0},
        // A literal record after a run that ends at "EOF".
        {"LiteralAfterRunEndingAtEof",
         [](massiv& t) {
             std::fill(t.begin() + patch::IpsEofOffset - 100, t.begin() + patch::IpsEofOffset, 0xAA);
             for (std::size_t i = patch::IpsEofOffset; i < patch::IpsEofOffset + 3; ++i)
                 t[i] = static_cast<std::uint8_t>(i);
         },
         Status::Made, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        massiv target = source;
        c.change(target);
        const patch::IpsMade made = patch::MakeIps(source, target);
        EXPECT_EQ(made.status, c.status);
        // A refused patch is empty, and at says where reach ran out.
        if (c.status != Status::Made) {
            EXPECT_EQ(made.at, c.at);
            EXPECT_TRUE(made.patch.empty());
            continue;
        }
        for (const IpsRecord& r : Records(made.patch))
            EXPECT_NE(r.offset, patch::IpsEofOffset);
        // IPS carries no source check, so rebuilding the target is the only proof that records
        // moved off IpsEofOffset still write the same bytes.
        const patch::Applied applied = patch::ApplyIps(made.patch, source, std::uint64_t(1) << 32);
        ASSERT_EQ(applied.status, patch::Applied::Status::Done);
        EXPECT_TRUE(applied.target == target);
    }
}

TEST(PatchFormats, IpsRecordsAndDamage)
{
    const massiv source(1000, 0);
    massiv target = source;
    // Three hundred equal bytes from offset 100: expected as one run record, not literals.
    std::fill(target.begin() + 100, target.begin() + 400, 0xFF);   // one run: an RLE record
    target[600] = 1;
    // The target is shorter than the source, so the patch ends with a cut length.
    target.resize(900);                                            // cut: the length after "EOF"
    const patch::IpsMade made = patch::MakeIps(source, target);
    ASSERT_EQ(made.status, patch::IpsMade::Status::Made);
    const std::vector<IpsRecord> records = Records(made.patch);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].run);
    EXPECT_EQ(records[0].offset, 100u);
    EXPECT_EQ(records[0].size, 300u);
    // The cut length 900 is 0x000384, written big-endian in three bytes after "EOF".
    EXPECT_EQ(massiv(made.patch.end() - 6, made.patch.end()), Cat({Of("EOF"), {0, 0x03, 0x84}}));
    // 5 for "PATCH"; 8 for the run (offset 3, zero size 2, length 2, byte 1); 6 for the one-byte
    // literal at 600 (offset 3, size 2, byte 1); and 6 for "EOF" and the cut length.
    EXPECT_EQ(made.patch.size(), 5u + 8 + 6 + 6);

    using Problem = patch::Problem;
    // NoEof drops "EOF" and the cut length. CutInARecord keeps 15 bytes: the 13 of header and run,
    // and two of the literal record's offset. RunOfNone is a run of length 0 at offset 1.
    // CutThatLengthens asks for 0x001000, 4096 bytes, from a 1000-byte source. BytesAfterEof
    // leaves one byte where a cut needs three.
    const struct {
        const char* name;
        massiv patch;
        Problem problem;
    } cases[] = {
        {"NoEof", massiv(made.patch.begin(), made.patch.end() - 6), Problem::Truncated},
        {"CutInARecord", massiv(made.patch.begin(), made.patch.begin() + 15), Problem::Truncated},
        {"RunOfNone", Cat({Of("PATCH"), {0, 0, 1, 0, 0, 0, 0, 7}, Of("EOF")}), Problem::Damaged},
        {"CutThatLengthens", Cat({Of("PATCH"), Of("EOF"), {0, 0x10, 0}}), Problem::Damaged},
        {"BytesAfterEof", Cat({Of("PATCH"), Of("EOF"), {1}}), Problem::Damaged},
        {"NotIps", Of("BPS1"), Problem::UnknownFormat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const patch::Applied applied = patch::ApplyIps(c.patch, source, 1u << 30);
        EXPECT_EQ(applied.status, patch::Applied::Status::Unusable);
        EXPECT_EQ(applied.problem, c.problem);
    }
}

// ---- the operations layer, on files ------------------------------------------------

struct Files {
    // Each Files gets a folder of its own, which the destructor removes.
    fs::path dir = testfiles::FreshFolder();
    fs::path image = dir / "game.bin";
    massiv pristine = blocksfixture::GameImage();
    massiv edited;

    // The translator's loop: the image put back twice, so that game.bin.orig
    // is the pristine image and game.bin.bak the first edit.
    Files()
    {
        WriteBytes(image, pristine);
        Edit({{7, Way(Placement::OwnRoom), Edited(7)}});
        // The second put-back appends block 299 and puts block 400 back in its own room, so the
        // final image differs from the first edit too.
        Edit({{300 - 1, Way(Placement::Append), Edited(299)}, {400, Way(Placement::OwnRoom), Edited(400)}});
        edited = ReadBytes(image);
    }
    ~Files()
    {
        // The error_code overload of remove_all reports failure instead of throwing, which a
        // destructor must not do.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void Edit(const std::vector<PutBackChoice>& choices)
    {
        // A failing ASSERT_TRUE in this void helper ends only Edit; the constructor and test go on
        // with whatever the image then holds.
        const ops::PutBackWritten written = ops::WritePutBack(image.string(), *StampOf(image.string()), choices);
        ASSERT_TRUE(written.written) << written.failure.message;
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
    // Writes bytes under the folder and returns the new file's path.
    fs::path Copy(const char* name, const massiv& bytes) const
    {
        WriteBytes(dir / name, bytes);
        return dir / name;
    }
};

TEST(PatchOps, MadeFromTheOriginalAndAppliedToAPristineCopy)
{
    // Both formats, each on a fresh Files, so nothing the BPS round wrote is seen by the IPS one.
    for (const patch::Format format : {patch::Format::Bps, patch::Format::Ips}) {
        SCOPED_TRACE(ops::FormatName(format));
        Files f;
        const std::string patchPath = ops::DefaultPatchPath(f.image.string(), format);
        EXPECT_EQ(patchPath, f.Path(format == patch::Format::Bps ? "game.bps" : "game.ips"));
        // The base is the .orig the put-backs kept, so the patch leads from the pristine image to
        // the edited one: the base CRC is the pristine's, and the image SHA-1 the edited one's.
        const ops::PatchMade made =
            ops::MakePatch(f.image.string(), ops::DefaultBase(f.image.string()), patchPath, format);
        ASSERT_TRUE(made.written) << made.failure.message;
        EXPECT_EQ(made.base.crc32, patch::Crc32(f.pristine));
        EXPECT_EQ(made.image.sha1, patch::Sha1Hex(f.edited));
        EXPECT_EQ(made.patchSize, fs::file_size(patchPath));
        EXPECT_LT(made.patchSize, 8000u);

        const fs::path player = f.Copy("player.bin", f.pristine);
        // An empty output and dry set to false write the result over player.bin itself.
        const ops::PatchApplied applied = ops::ApplyPatch(patchPath, player.string(), "", false);
        ASSERT_TRUE(applied.written) << applied.failure.message;
        // IPS holds no checksums, so its result is reported unchecked, with one note; BPS gives
        // none.
        EXPECT_EQ(applied.unchecked, format == patch::Format::Ips);
        EXPECT_EQ(applied.notes.size(), format == patch::Format::Ips ? 1u : 0u);
        EXPECT_TRUE(ReadBytes(player) == f.edited);
        // Written as a put-back is: the image before it kept, undo possible.
        EXPECT_TRUE(ReadBytes(f.dir / "player.bin.bak") == f.pristine);
        EXPECT_TRUE(ReadBytes(f.dir / "player.bin.orig") == f.pristine);
        EXPECT_TRUE(applied.committed.originalMade);

        // Once more: the image already is the target; nothing is written.
        const auto backupTime = fs::last_write_time(f.dir / "player.bin.bak");
        // The image is already the target: no failure and nothing written, and the backup keeps
        // the time and bytes the first apply gave it.
        const ops::PatchApplied again = ops::ApplyPatch(patchPath, player.string(), "", false);
        EXPECT_FALSE(again.failure) << again.failure.message;
        EXPECT_TRUE(again.alreadyTarget);
        EXPECT_FALSE(again.written);
        EXPECT_NE(again.message.find("уже такой"), std::string::npos) << again.message;
        EXPECT_EQ(fs::last_write_time(f.dir / "player.bin.bak"), backupTime);
        EXPECT_TRUE(ReadBytes(f.dir / "player.bin.bak") == f.pristine);
    }
}

TEST(PatchOps, ApplyToAnOutputOrDryLeavesTheImage)
{
    Files f;
    const std::string patchPath = f.Path("game.bps");
    ASSERT_TRUE(ops::MakePatch(f.image.string(), ops::DefaultBase(f.image.string()), patchPath,
                               patch::Format::Bps).written);
    const fs::path player = f.Copy("player.bin", f.pristine);

    // A dry run writes nothing, yet after.crc32 still tells what the result would be.
    const ops::PatchApplied dry = ops::ApplyPatch(patchPath, player.string(), "", true);
    EXPECT_FALSE(dry.failure) << dry.failure.message;
    EXPECT_FALSE(dry.written);
    EXPECT_EQ(dry.after.crc32, patch::Crc32(f.edited));

    // With an output path, only that file is written; the image read from and its backups stay as
    // they were.
    const ops::PatchApplied out = ops::ApplyPatch(patchPath, player.string(), f.Path("new.bin"), false);
    ASSERT_TRUE(out.written) << out.failure.message;
    EXPECT_TRUE(ReadBytes(f.dir / "new.bin") == f.edited);

    EXPECT_TRUE(ReadBytes(player) == f.pristine);
    EXPECT_FALSE(fs::exists(f.dir / "player.bin.bak"));
    EXPECT_FALSE(fs::exists(f.dir / "player.bin.orig"));
}

TEST(PatchOps, Refusals)
{
    Files f;
    const std::string image = f.image.string(), base = ops::DefaultBase(image);
    const std::string patchPath = f.Path("game.bps");
    ASSERT_TRUE(ops::MakePatch(image, base, patchPath, patch::Format::Bps).written);
    const massiv good = ReadBytes(patchPath);
    massiv oneBit = f.pristine;
    // Same size as the pristine image, but another CRC.
    oneBit[0xB3000] ^= 0x80;
    f.Copy("onebit.bin", oneBit);
    f.Copy("short.bin", massiv(f.pristine.begin(), f.pristine.end() - 100));
    f.Copy("player.bin", f.pristine);
    // Seven bytes off the end remove the patch's own CRC and part of the target CRC.
    f.Copy("cut.bps", massiv(good.begin(), good.end() - 7));
    massiv badCrc = good;
    // The last byte is the top byte of the patch's own CRC.
    badCrc.back() ^= 1;
    f.Copy("badcrc.bps", badCrc);
    f.Copy("notes.txt", Of("не заплатка"));
    // A hundred zero bytes with no pointer table, offered as a base.
    f.Copy("tiny.bin", massiv(100, 0));

    // Each case runs one operation that must be refused and gives the failure's reason code and a
    // piece its message must hold, often the name of the file at fault.
    const struct {
        const char* name;
        std::function<ops::Failure()> run;
        const char* reason;
        const char* says;   // a part of the message
    } cases[] = {
        {"MakeWithoutOrig", [&] { return ops::MakePatch(f.Path("player.bin"), f.Path("player.bin.orig"),
                                                        f.Path("p.bps"), patch::Format::Bps).failure; },
         "no_base", "нет"},
        {"MakeFromItself", [&] { return ops::MakePatch(image, image, f.Path("p.bps"), patch::Format::Bps).failure; },
         "same_file", "сам образ"},
        {"MakeFromNoImage",
         [&] { return ops::MakePatch(image, f.Path("tiny.bin"), f.Path("p.bps"), patch::Format::Bps).failure; },
         "no_pointer_table", "tiny.bin"},
        {"MakeOverTheImage", [&] { return ops::MakePatch(image, base, image, patch::Format::Bps).failure; },
         "same_file", "game.bin"},
        {"MakeOverTheBase", [&] { return ops::MakePatch(image, base, base, patch::Format::Bps).failure; },
         "backup_named", "game.bin.orig"},
        {"MakeOverTheBackup",
         [&] { return ops::MakePatch(image, base, image + ".bak", patch::Format::Bps).failure; }, "backup_named",
         "game.bin.bak"},
        {"ApplyToOneBitOff", [&] { return ops::ApplyPatch(patchPath, f.Path("onebit.bin"), "", false).failure; },
         "wrong_image", "ожидался образ"},
        {"ApplyToAnotherSize", [&] { return ops::ApplyPatch(patchPath, f.Path("short.bin"), "", false).failure; },
         "wrong_image", "ожидался образ"},
        {"TruncatedPatch", [&] { return ops::ApplyPatch(f.Path("cut.bps"), f.Path("player.bin"), "", false).failure; },
         "damaged_patch", "cut.bps"},
        {"PatchWithWrongCrc",
         [&] { return ops::ApplyPatch(f.Path("badcrc.bps"), f.Path("player.bin"), "", false).failure; },
         "damaged_patch", "CRC32"},
        {"NoPatchAtAll",
         [&] { return ops::ApplyPatch(f.Path("notes.txt"), f.Path("player.bin"), "", false).failure; },
         "not_a_patch", "BPS1"},
        {"OutputOverThePatch",
         [&] { return ops::ApplyPatch(patchPath, f.Path("player.bin"), patchPath, false).failure; }, "same_file",
         "game.bps"},
        {"OutputOverTheImage",
         [&] { return ops::ApplyPatch(patchPath, f.Path("player.bin"), f.Path("player.bin"), false).failure; },
         "same_file", "player.bin"},
        {"OutputAsTheOrigToBe",
         [&] { return ops::ApplyPatch(patchPath, f.Path("player.bin"), f.Path("player.bin.orig"), false).failure; },
         "backup_named", "player.bin.orig"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ops::Failure failure = c.run();
        // An ops::Failure tests true only when it holds a failure.
        ASSERT_TRUE(failure);
        EXPECT_STREQ(failure.reason, c.reason);
        EXPECT_NE(failure.message.find(c.says), std::string::npos) << failure.message;
    }
    // Nothing of the above wrote anything.
    EXPECT_TRUE(ReadBytes(f.dir / "player.bin") == f.pristine);
    EXPECT_TRUE(ReadBytes(f.dir / "onebit.bin") == oneBit);
    EXPECT_TRUE(ReadBytes(patchPath) == good);
    EXPECT_TRUE(ReadBytes(f.image) == f.edited);
    // No refused operation may leave a patch or a backup behind.
    for (const char* name : {"p.bps", "player.bin.bak", "player.bin.orig", "onebit.bin.bak", "short.bin.bak"})
        EXPECT_FALSE(fs::exists(f.dir / name)) << name;

    // The wrong image's message names what was expected and what it is.
    const ops::Failure wrong = ops::ApplyPatch(patchPath, f.Path("short.bin"), "", false).failure;
    // The message must hold the expected CRC, as Crc32Hex writes it, next to the wording for what
    // the given image is.
    EXPECT_NE(wrong.message.find(patch::Crc32Hex(patch::Crc32(f.pristine))), std::string::npos) << wrong.message;
    EXPECT_NE(wrong.message.find("этот — "), std::string::npos) << wrong.message;
}

TEST(PatchOps, ExamineTellsSourceTargetAndOther)
{
    Files f;
    const std::string patchPath = f.Path("game.bps");
    ASSERT_TRUE(ops::MakePatch(f.image.string(), ops::DefaultBase(f.image.string()), patchPath,
                               patch::Format::Bps).written);
    massiv other = f.pristine;
    other[0xB5000] ^= 1;
    f.Copy("other.bin", other);
    // ExaminePatch compares an image with the patch's two ends: the base fits as source, the
    // edited image as target, and a one-bit change as neither.
    EXPECT_EQ(ops::ExaminePatch(patchPath, ops::DefaultBase(f.image.string())).fit, ops::PatchFit::Source);
    EXPECT_EQ(ops::ExaminePatch(patchPath, f.image.string()).fit, ops::PatchFit::Target);
    EXPECT_EQ(ops::ExaminePatch(patchPath, f.Path("other.bin")).fit, ops::PatchFit::Other);
    const ops::PatchExamined examined = ops::ExaminePatch(patchPath, f.image.string());
    EXPECT_EQ(examined.patch.format, patch::Format::Bps);
    EXPECT_EQ(examined.patch.bps.sourceSize, f.pristine.size());
}

TEST(PatchOps, DefaultPatchNames)
{
    EXPECT_EQ(ops::DefaultPatchPath("game.bin", patch::Format::Bps), "game.bps");
    EXPECT_EQ(ops::DefaultPatchPath("game.bin", patch::Format::Ips), "game.ips");
    // A dot in a directory name is not taken as an extension.
    EXPECT_EQ(ops::DefaultPatchPath("dir.v2/game", patch::Format::Bps), "dir.v2/game.bps");
    // A name that begins with a dot has no extension, so one is only added.
    EXPECT_EQ(ops::DefaultPatchPath("dir/.game", patch::Format::Bps), "dir/.game.bps");
    // Only the last extension is replaced: ".gz" goes, ".tar" stays.
    EXPECT_EQ(ops::DefaultPatchPath("a.tar.gz", patch::Format::Bps), "a.tar.bps");
}

} // namespace
