// Replace.cpp -- the room rules, the new image and its check.
//
// Format notes:
//   - "In use" is what the table names: an address is in use when any
//     entry names it, whatever is there (a block of another method, a
//     damaged one).  Free bytes between blocks are only ever known from the
//     next such address, never from the bytes themselves: zeros may be
//     data.
//   - A block's extent is known only for a block that decodes: from its
//     method byte to its last byte.  For an entry whose block does not
//     decode, only the byte it names is known to be in use.
//   - Addresses are 32-bit: no block may end past 2^32 - 1.
//   - The check decodes both images from scratch rather than trusting the
//     table the plans were made from, so a fault in the planning shows up
//     as a refusal, never as a damaged image.

#include "Replace.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::uint32_t LargestAlignment = 2048;   // appended blocks are never aligned wider
constexpr std::uint64_t AddressRange = std::uint64_t(1) << 32;

// Whether [a, a + la) and [b, b + lb) share a byte.
bool Overlap(std::uint64_t a, std::uint64_t la, std::uint64_t b, std::uint64_t lb)
{
    return a < b + lb && b < a + la;
}

// Whether two outcomes of UnpackBlock are the same outcome.
bool SameOutcome(const UnpackedBlock& x, const UnpackedBlock& y)
{
    using Status = UnpackedBlock::Status;
    if (x.status != y.status)
        return false;
    switch (x.status) {
    case Status::Done: return x.start == y.start && x.last == y.last && x.bytes == y.bytes;
    case Status::OtherMethod: return x.start == y.start && x.method == y.method;
    case Status::BeyondImage:
    case Status::Damaged: return x.start == y.start;
    default: return true;
    }
}

} // namespace

// ---- the table -------------------------------------------------------------

ImageTable::ImageTable(ImageSource& image) : imageSize(image.Size())
{
    entries.reserve(PointerCount);
    for (std::int32_t n = 0; n < PointerCount; ++n)
        entries.push_back(UnpackBlock(image, n));
    CollectAddresses();
}

ImageTable::ImageTable(const massiv& image) : ImageTable(MemoryImage(image)) {}

void ImageTable::Update(const massiv& image, const std::vector<std::int32_t>& numbers)
{
    imageSize = image.size();
    for (std::int32_t n : numbers)
        entries[n] = UnpackBlock(image, n);
    CollectAddresses();
}

// The entries' addresses, ascending, each once.  BeyondImage entries
// count too: what they name lies past the end, so it never bounds a room
// inside the image, but it is an address "in the table" for alignment.
void ImageTable::CollectAddresses()
{
    addresses.clear();
    for (const UnpackedBlock& entry : entries)
        addresses.push_back(entry.start);
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
}

std::vector<std::int32_t> ImageTable::Sharing(std::int32_t number) const
{
    std::vector<std::int32_t> sharing;
    for (std::int32_t n = 0; n < PointerCount; ++n)
        if (entries[n].start == entries[number].start)
            sharing.push_back(n);
    return sharing;
}

std::int32_t ImageTable::FirstSharing(std::int32_t number) const
{
    for (std::int32_t n = 0; n < PointerCount; ++n)
        if (n != number && entries[n].start == entries[number].start)
            return n;
    return -1;
}

std::uint64_t ImageTable::NextInUse(std::uint32_t address) const
{
    std::uint64_t end = imageSize;
    const auto next = std::upper_bound(addresses.begin(), addresses.end(), address);
    if (next != addresses.end())
        end = std::min<std::uint64_t>(end, *next);
    if (address < PointerTableOffset)
        end = std::min<std::uint64_t>(end, PointerTableOffset);
    return std::max<std::uint64_t>(end, address);
}

std::uint32_t ImageTable::Gap(std::int32_t number) const
{
    const UnpackedBlock& entry = entries[number];
    const std::uint64_t after = std::uint64_t(entry.last) + 1;   // the first byte past the block
    const std::uint64_t next = NextInUse(entry.start);
    return next > after ? static_cast<std::uint32_t>(next - after) : 0;
}

std::uint32_t ImageTable::Alignment() const
{
    std::uint32_t alignment = LargestAlignment;
    for (std::uint32_t address : addresses)
        while (address % alignment != 0)
            alignment /= 2;
    return alignment;
}

// ---- planning --------------------------------------------------------------

ReplacePlan PlanReplace(const ImageTable& table, const ReplaceRequest& request, std::uint32_t length)
{
    using Status = ReplacePlan::Status;
    ReplacePlan plan;
    plan.request = request;
    plan.length = length;
    const UnpackedBlock& old = table.Entry(request.number);
    const bool moves = plan.Moves();
    plan.entries = moves && request.only ? std::vector<std::int32_t>{request.number}
                                         : table.Sharing(request.number);

    switch (request.placement) {
    case Placement::OwnRoom:
    case Placement::UpToNext:
        if (old.status != UnpackedBlock::Status::Done) {
            plan.status = Status::NoOldBlock;
            return plan;
        }
        plan.address = old.start;
        plan.room = PackedLength(old);
        if (request.placement == Placement::UpToNext)
            plan.room = std::max<std::uint64_t>(plan.room, table.NextInUse(old.start) - old.start);
        if (length > plan.room) {
            plan.status = Status::TooLong;
            return plan;
        }
        break;

    case Placement::Append: {
        plan.alignment = request.alignment != 0 ? request.alignment : table.Alignment();
        const std::uint64_t at = (table.ImageSize() + plan.alignment - 1) / plan.alignment * plan.alignment;
        if (at + length > AddressRange) {
            plan.status = Status::PastAddressRange;
            return plan;
        }
        plan.address = static_cast<std::uint32_t>(at);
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
            const UnpackedBlock& entry = table.Entry(n);
            using EntryStatus = UnpackedBlock::Status;
            std::uint64_t extent = 0;   // bytes known to be in use from entry.start
            if (entry.status == EntryStatus::Done)
                extent = PackedLength(entry);
            else if (entry.status == EntryStatus::OtherMethod || entry.status == EntryStatus::Damaged)
                extent = 1;
            if (extent != 0 && Overlap(request.at, length, entry.start, extent)) {
                plan.status = Status::OverlapsBlock;
                plan.other = n;
                return plan;
            }
        }
        break;
    }
    plan.status = Status::Fits;
    return plan;
}

void ApplyReplace(massiv& image, const ReplacePlan& plan, const massiv& block)
{
    const std::size_t end = std::size_t(plan.address) + block.size();
    if (image.size() < end)
        image.resize(end, 0);   // padding up to an appended block, and the block itself
    std::copy(block.begin(), block.end(), image.begin() + plan.address);
    if (!plan.Moves())
        return;
    for (std::int32_t n : plan.entries) {
        const std::size_t at = PointerTableOffset + 4 * std::size_t(n);
        for (int i = 0; i < 4; ++i)
            image[at + i] = static_cast<std::uint8_t>(plan.address >> (24 - 8 * i));
    }
}

// ---- the check -------------------------------------------------------------

VerifyFault VerifyReplace(const massiv& before, const massiv& after, const std::vector<PutBack>& puts)
{
    using Kind = VerifyFault::Kind;
    VerifyFault fault;

    // What each entry must decode to: its new contents where a plan names
    // it (the latest plan, in order), else what it decoded to before.
    std::vector<const PutBack*> replacedBy(PointerCount, nullptr);
    for (const PutBack& put : puts)
        for (std::int32_t n : put.plan.entries)
            replacedBy[n] = &put;

    // The ranges that may differ: each new block, each repointed entry.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> mayDiffer;   // [from, to)
    for (const PutBack& put : puts) {
        mayDiffer.emplace_back(put.plan.address, std::uint64_t(put.plan.address) + put.plan.length);
        if (put.plan.Moves())
            for (std::int32_t n : put.plan.entries)
                mayDiffer.emplace_back(PointerTableOffset + 4 * std::uint64_t(n),
                                       PointerTableOffset + 4 * std::uint64_t(n) + 4);
    }
    std::sort(mayDiffer.begin(), mayDiffer.end());

    // Bytes first: cheap, and the plainest reason when something is off.
    if (after.size() < before.size()) {
        fault.kind = Kind::ByteChanged;
        fault.offset = after.size();
        return fault;
    }
    std::uint64_t at = 0;   // the first byte not yet compared
    auto compareUpTo = [&](std::uint64_t to) {
        for (; at < to; ++at) {
            const std::uint8_t was = at < before.size() ? before[at] : 0;
            if (after[at] != was) {
                fault.kind = Kind::ByteChanged;
                fault.offset = at;
                return false;
            }
        }
        return true;
    };
    for (const auto& range : mayDiffer) {
        if (!compareUpTo(std::min<std::uint64_t>(range.first, after.size())))
            return fault;
        at = std::max(at, std::min<std::uint64_t>(range.second, after.size()));
    }
    if (!compareUpTo(after.size()))
        return fault;

    // Then every entry, decoded from both images.
    if (before.size() < PointerTableEnd) {
        fault.kind = Kind::EntryChanged;
        fault.entry = 0;
        return fault;
    }
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        const UnpackedBlock now = UnpackBlock(after, n);
        if (const PutBack* put = replacedBy[n]) {
            if (now.status != UnpackedBlock::Status::Done || now.start != put->plan.address ||
                PackedLength(now) != put->plan.length || now.bytes != put->contents) {
                fault.kind = Kind::NotNewContents;
                fault.entry = n;
                return fault;
            }
        } else if (!SameOutcome(now, UnpackBlock(before, n))) {
            fault.kind = Kind::EntryChanged;
            fault.entry = n;
            return fault;
        }
    }
    return fault;
}
