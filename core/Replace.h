// Replace.h -- putting a new packed block into an image, in memory: where
// it may go, the new image, and the check that nothing else changed.
//
// The image's room rules live here and only here, so that the listing, the
// fit check and the replacement all agree on them:
//   - A block's own room is its packed length, method byte included.  A
//     block whose length cannot be known (another method, damaged)
//     occupies everything up to the next address in use.
//   - The free room after a block is the run of filler bytes (all 0x00 or
//     all 0xFF) that follows it, up to the next higher address any table
//     entry names, the pointer table when the block lies before it, or the
//     image's end, whichever comes first.  Bytes no entry names are not
//     free for that alone: they may be data.
//   - Entries naming one address share one block: a block written in its
//     place changes them all, a moved block repoints them all (or one
//     alone, on request).
//   - A moved block goes to the image's end, aligned like the blocks
//     already there and past every address an entry names that it would
//     otherwise cover, or to an address the caller names, which must not
//     overlap the pointer table, any block an entry names, or an address
//     an entry names past the image's end.
//   - What a new block leaves of the old one's room, when no entry names
//     it any more, and the padding before an appended block, are filled
//     with the image's filler byte, so the room is not lost edit by edit.
//
// Standard library and codec only; the callers read and write the files.

#ifndef TAVOLSK_REPLACE_H
#define TAVOLSK_REPLACE_H

#include "BlockOperations.h"

#include <cstdint>
#include <vector>

// Every entry of an image's pointer table, decoded once, and the addresses
// the table names.
class ImageTable {
public:
    // The image must hold its pointer table (at least PointerTableEnd bytes).
    // Only the table, the blocks it names and the filler runs after them
    // are read, the runs in pieces and no further than their first byte
    // that is not filler.
    explicit ImageTable(ImageSource& image);
    explicit ImageTable(ImageSource&& image) : ImageTable(image) {}
    explicit ImageTable(const massiv& image);

    // Decodes the given entries again from image (the same image, changed
    // only by ApplyReplace for those entries), and the filler runs the
    // change may have moved.  The filler byte stays what it was.
    void Update(const massiv& image, const std::vector<std::int32_t>& numbers);

    const UnpackedBlock& Entry(std::int32_t number) const { return entries[number]; }
    std::uint64_t ImageSize() const { return imageSize; }

    // Every entry naming the same address as `number`, itself included,
    // in ascending order.
    std::vector<std::int32_t> Sharing(std::int32_t number) const;

    // The lowest-numbered OTHER entry naming the same address, or -1.
    std::int32_t FirstSharing(std::int32_t number) const;

    // How far anything starting at `address` may reach (a filler run, a
    // block of unknown length): the next higher address an entry names,
    // the pointer table's start when address lies before it, or the
    // image's end -- never before address itself.
    std::uint64_t NextInUse(std::uint32_t address) const;

    // Free bytes after entry `number`'s block: the run of one filler byte
    // (0x00 or 0xFF) that follows it, up to NextInUse; 0 when something in
    // use starts inside the block.  Decoded entries only.
    std::uint32_t Gap(std::int32_t number) const;

    // The image's filler byte: the one its free runs hold (the one more
    // runs hold where both occur), 0x00 where none can be told.
    std::uint8_t Filler() const { return filler; }

    // Bytes known to be in use from entry `number`'s address: a decoded
    // block's packed length; for another method or a damaged block,
    // everything up to NextInUse (at least its first byte); for an entry
    // past the image's end the one byte it names.
    std::uint64_t Extent(std::int32_t number) const;

    // The largest power of two up to 2048 that divides every address in
    // the table: how the blocks already there are aligned.
    std::uint32_t Alignment() const;

private:
    std::vector<UnpackedBlock> entries;       // entries[n]: entry n decoded
    std::vector<std::uint32_t> addresses;     // every address named, ascending, once each
    std::vector<std::uint32_t> runs;          // runs[n]: Gap(n); 0 for an entry not decoded
    std::uint64_t imageSize = 0;              // the image's length in bytes
    std::uint8_t filler = 0;

    void CollectAddresses();
    // Measures the filler run after the block at `address` for every entry
    // naming it; the run is counted by its byte when counts are given.
    void MeasureRun(ImageSource& image, std::uint32_t address, std::uint64_t* zeros = nullptr,
                    std::uint64_t* ones = nullptr);
};

// Where a new block goes.
enum class Placement {
    OwnRoom,     // at the old block's address, within its packed length
    UpToNext,    // at the old block's address, within its packed length and the Gap after it
    Append,      // at the image's end, aligned
    At,          // at an address the caller names
};

// What the caller asks for.
struct ReplaceRequest {
    std::int32_t number = 0;                  // the entry whose block is replaced
    Placement placement = Placement::OwnRoom;
    std::uint32_t at = 0;                     // At: the address
    std::uint32_t alignment = 0;              // Append: a power of two; 0 for Alignment()
    bool only = false;                        // a moved block: repoint `number` alone
};

// Bytes [from, to) of an image.
struct ByteRange {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

// Where the new block would go, or why it cannot.
struct ReplacePlan {
    enum class Status {
        Fits,
        NoOldBlock,       // in place, but the entry names no block of this format
        TooLong,          // longer than the room at the old address
        PastImageEnd,     // At: the address lies past the image's end
        OverlapsTable,    // At: the block would cover part of the pointer table
        OverlapsBlock,    // At: the block would cover part of entry `other`'s block
        PastAddressRange, // the block would end past the 32-bit address range
    };
    Status status = Status::Fits;
    ReplaceRequest request;                   // what was asked
    std::uint32_t address = 0;                // where the block goes (or would)
    std::uint32_t length = 0;                 // the new block's length
    std::uint64_t room = 0;                   // OwnRoom, UpToNext: bytes free at address
    std::uint32_t alignment = 0;              // Append: the alignment used
    std::int32_t other = -1;                  // OverlapsBlock: the entry in the way
    std::vector<std::int32_t> entries;        // the entries that will name the new block
    std::vector<ByteRange> filled;            // bytes set to `filler`: the old room left, the padding
    std::uint8_t filler = 0;                  // the image's filler byte

    bool Moves() const
    {
        return request.placement == Placement::Append || request.placement == Placement::At;
    }
    // Bytes left in the room (negative: missing).  OwnRoom and UpToNext.
    std::int64_t Spare() const { return std::int64_t(room) - std::int64_t(length); }
};

// Plans a new block of `length` bytes for request.number.  Reads only the
// table; nothing is changed.
ReplacePlan PlanReplace(const ImageTable& table, const ReplaceRequest& request, std::uint32_t length);

// A way a new block would fit that needs no address from the user: a room
// rule (own room, gap, end) and the encoder (standard or smallest).
struct FitWay {
    bool smallest = false;    // the smallest block the format allows, not the standard one
    ReplacePlan plan;         // Fits; plan.request.placement is the rule
};

// The ways other than the one asked for (asked, askedSmallest) in which a
// block of standardLength (smallestLength with the smallest encoder) fits,
// in the order own room, gap, end: each rule with the standard block, or
// the smallest one where only that fits.  The gap is left out where the
// own room already takes the same block.  Plans only: the caller checks
// the new image as for any plan.  Nothing is changed.
std::vector<FitWay> WaysToFit(const ImageTable& table, const ReplaceRequest& asked, bool askedSmallest,
                              std::uint32_t standardLength, std::uint32_t smallestLength);

// Writes block (method byte first, plan.length bytes) where the plan says,
// sets plan.filled to the filler byte (the old room the new block leaves,
// an appended block's alignment padding) and repoints a moved block's
// entries.  plan.status must be Fits.
void ApplyReplace(massiv& image, const ReplacePlan& plan, const massiv& block);

// One block put into an image: its plan and the bytes it decodes to.
struct PutBack {
    ReplacePlan plan;
    massiv contents;
};

// Why a new image is not what its plans promise.
struct VerifyFault {
    enum class Kind {
        None,
        EntryChanged,      // entry decodes differently from before, or no longer
        NotNewContents,    // a replaced entry does not decode to its new contents
        ByteChanged,       // a byte outside the new blocks, fills and changed entries differs
        NotFiller,         // a byte of a plan's fill does not hold the filler byte
        CutOffContinued,   // a block the old end cut off would decode from the bytes put after it
        BlockOverwritten,  // a new block or fill lies in the bytes of an entry no plan names
    };
    Kind kind = Kind::None;
    std::int32_t entry = -1;      // EntryChanged, NotNewContents, CutOffContinued, BlockOverwritten
    std::uint64_t offset = 0;     // ByteChanged, NotFiller: the first such byte
    std::uint8_t filler = 0;      // NotFiller: what the byte should hold

    explicit operator bool() const { return kind != Kind::None; }
};

// Checks `after` against `before` and the blocks put in: every entry named
// by a plan decodes, at the plan's address, to its contents; every other
// entry decodes exactly as before (or fails exactly as before -- an entry
// that named an address past the old end may now name a plan's fill, and
// must still not decode); the bytes of the plans' fills outside the new
// blocks hold the filler byte; no other byte outside the new blocks and
// the repointed table entries differs; and no new block or fill lies in
// what an entry no plan names occupies (ImageTable::Extent of `before`).
// The first fault found, or none.
VerifyFault VerifyReplace(const massiv& before, const massiv& after, const std::vector<PutBack>& puts);

// The same check with before's table at hand, for trying many plans: was
// must be before's own, as ImageTable(before) reads it (kept so by Update
// after each change that passed).  Every byte is compared as above, but an
// entry is decoded again only where its outcome may differ -- a plan names
// it, its table entry changed, or what its decoding reads (the method byte
// and the longest body, as far as the image goes) holds a byte that may
// differ or ends elsewhere -- since anything else decodes from the very
// same bytes.  A wrong table makes a wrong answer: what is written is
// checked by VerifyReplace, which trusts no table.
VerifyFault VerifyReplaceAgainst(const ImageTable& was, const massiv& before, const massiv& after,
                                 const std::vector<PutBack>& puts);

// The entries that named an address past the end of `before` and, none of
// them put in, now name the fill of `after` before a new block: still
// without a block, which the user is told by number.  Ascending.
std::vector<std::int32_t> NamingFill(const massiv& before, const massiv& after, const std::vector<PutBack>& puts);

#endif
