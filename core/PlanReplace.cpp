// PlanReplace.cpp -- where a new block goes: the room rules turned into a
// plan, from the table alone.
//
// Why it is shaped so, and the traps:
//   - A plan says everything the write will do -- the address, the
//     entries repointed, the bytes filled -- so that ApplyReplace needs no
//     table and the check knows which bytes may differ.
//   - The old room a block leaves is filled only where no other block can
//     own it: not the pointer table, not bytes a block from a lower
//     address reaches into (blocks may overlap), and no further than the
//     next address in use.
//   - An appended block must not come to cover an address some entry
//     names past the old end: such an entry would then name a byte inside
//     the new block.  The end is pushed past each of them, aligned anew.
//   - Addresses are 32-bit: no block may end past 2^32 - 1, and the sums
//     are done in 64 bits so that none wraps.

#include "Replace.h"

#include "ByteRanges.h"

#include <algorithm>
#include <cstdint>

namespace {

// The bytes [from, to) of the old room of the block at `start` that a new
// block leaves and no entry names any more, as a fill: clipped at the next
// address in use, and none where the pointer table lies or a block from a
// lower address reaches in (blocks that overlap: the bytes are its too).
std::vector<ByteRange> Freed(const ImageTable& table, std::uint32_t start, std::uint64_t from, std::uint64_t to)
{
    to = std::min(to, table.NextInUse(start));
    if (from >= to || Overlap(from, to - from, PointerTableOffset, PointerTableEnd - PointerTableOffset))
        return {};
    for (std::int32_t n = 0; n < PointerCount; ++n)
        if (table.Entry(n).start < start && Overlap(table.Entry(n).start, table.Extent(n), from, to - from))
            return {};
    return {{from, to}};
}

std::uint64_t AlignUp(std::uint64_t address, std::uint32_t alignment)
{
    return (address + alignment - 1) / alignment * alignment;
}

} // namespace

ReplacePlan PlanReplace(const ImageTable& table, const ReplaceRequest& request, std::uint32_t length)
{
    using Status = ReplacePlan::Status;
    ReplacePlan plan;
    plan.request = request;
    plan.length = length;
    plan.filler = table.Filler();
    const UnpackedBlock& old = table.Entry(request.number);
    const bool moves = plan.Moves();
    const std::vector<std::int32_t> sharing = table.Sharing(request.number);
    plan.entries = moves && request.only ? std::vector<std::int32_t>{request.number} : sharing;

    switch (request.placement) {
    case Placement::OwnRoom:
    case Placement::OwnRoomWithGap:
        if (old.status != UnpackedBlock::Status::Done) {
            plan.status = Status::NoOldBlock;
            return plan;
        }
        plan.address = old.start;
        plan.room = PackedLength(old);
        if (request.placement == Placement::OwnRoomWithGap)
            plan.room += table.Gap(request.number);
        if (length > plan.room) {
            plan.status = Status::TooLong;
            return plan;
        }
        plan.filled = Freed(table, old.start, std::uint64_t(old.start) + length,
                            std::uint64_t(old.start) + PackedLength(old));
        break;

    case Placement::Append: {
        plan.alignment = request.alignment != 0 ? request.alignment : table.Alignment();
        // Past the end, and past any address an entry names there that the
        // block would cover: no entry may come to name a byte inside it.
        std::uint64_t at = AlignUp(table.ImageSize(), plan.alignment);
        for (bool moved = true; moved && at < AddressRange;) {
            moved = false;
            for (std::int32_t n = 0; n < PointerCount; ++n) {
                const std::uint32_t named = table.Entry(n).start;
                if (named >= at && named < at + length) {
                    at = AlignUp(std::uint64_t(named) + 1, plan.alignment);
                    moved = true;
                }
            }
        }
        if (at + length > AddressRange) {
            plan.status = Status::PastAddressRange;
            return plan;
        }
        plan.address = static_cast<std::uint32_t>(at);
        if (at > table.ImageSize())
            plan.filled.push_back({table.ImageSize(), at});
        break;
    }

    case Placement::At:
        plan.address = request.at;
        if (request.at > table.ImageSize()) {
            plan.status = Status::PastImageEnd;
            return plan;
        }
        if (std::uint64_t(request.at) + length > AddressRange) {
            plan.status = Status::PastAddressRange;
            return plan;
        }
        if (Overlap(request.at, length, PointerTableOffset, PointerTableEnd - PointerTableOffset)) {
            plan.status = Status::OverlapsTable;
            return plan;
        }
        for (std::int32_t n = 0; n < PointerCount; ++n) {
            const std::uint64_t extent = table.Extent(n);
            if (extent != 0 && Overlap(request.at, length, table.Entry(n).start, extent)) {
                plan.status = Status::OverlapsBlock;
                plan.other = n;
                return plan;
            }
        }
        break;
    }

    // A moved block leaves its old room to nobody unless --only keeps it.
    if (moves && old.status == UnpackedBlock::Status::Done && plan.entries.size() == sharing.size()) {
        std::vector<ByteRange> left = Freed(table, old.start, old.start, std::uint64_t(old.start) + PackedLength(old));
        plan.filled.insert(plan.filled.end(), left.begin(), left.end());
    }
    plan.status = Status::Fits;
    return plan;
}
