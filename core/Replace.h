// Replace.h -- where a new packed block goes in an image, and putting it
// there, in memory.
//
// The room rules that move a block (ImageTable.h has those of the room at
// a block's own address):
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
// A plan is made from the table alone and carried out without a check;
// VerifyReplace.h checks the image it makes.  Standard library and codec
// only; the callers read and write the files.

#ifndef TAVOLSK_REPLACE_H
#define TAVOLSK_REPLACE_H

#include "BlockOperations.h"
#include "ImageTable.h"

#include <cstdint>
#include <vector>

// Where a new block goes.
enum class Placement {
    OwnRoom,     // at the old block's address, within its packed length
    OwnRoomWithGap,    // at the old block's address, within its packed length and the Gap after it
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
    std::uint64_t room = 0;                   // OwnRoom, OwnRoomWithGap: bytes free at address
    std::uint32_t alignment = 0;              // Append: the alignment used
    std::int32_t other = -1;                  // OverlapsBlock: the entry in the way
    std::vector<std::int32_t> entries;        // the entries that will name the new block
    std::vector<ByteRange> filled;            // bytes set to `filler`: the old room left, the padding
    std::uint8_t filler = 0;                  // the image's filler byte

    bool Moves() const
    {
        return request.placement == Placement::Append || request.placement == Placement::At;
    }
    // Bytes left in the room (negative: missing).  OwnRoom and OwnRoomWithGap.
    std::int64_t Spare() const { return std::int64_t(room) - std::int64_t(length); }
};

// Plans a new block of `length` bytes for request.number.  Reads only the
// table; nothing is changed.
ReplacePlan PlanReplace(const ImageTable& table, const ReplaceRequest& request, std::uint32_t length);

// Writes block (method byte first, plan.length bytes) where the plan says,
// sets plan.filled to the filler byte (the old room the new block leaves,
// an appended block's alignment padding) and repoints a moved block's
// entries.  plan.status must be Fits.
void ApplyReplace(massiv& image, const ReplacePlan& plan, const massiv& block);

#endif
