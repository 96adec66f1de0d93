// Replace.cpp -- the room rules, the new image and its check.
//
// Format notes:
//   - "In use" is what the table names: an address is in use when any
//     entry names it, whatever is there (a block of another method, a
//     damaged one).
//   - A block's extent is known only for a block that decodes: from its
//     method byte to its last byte.  A block that does not decode may be
//     as long as anything up to the next address in use, so all of that
//     counts as in use.
//   - Free room after a block needs both: nothing in use there, and filler
//     bytes.  Bytes no entry names may still be data (a table the game
//     reaches by other means), and data seldom starts with a long run of
//     one byte; the run stops at the first byte that is not filler.  A run
//     of filler that is really data cannot be told apart, which is why the
//     check, not the room rule, is what keeps every entry as it was.
//   - The runs are read from the source in growing pieces and end at the
//     next address in use, so a huge sparse image costs reads up to its
//     last block's room at most, never memory.
//   - Addresses are 32-bit: no block may end past 2^32 - 1.
//   - The check decodes both images from scratch rather than trusting the
//     table the plans were made from, so a fault in the planning shows up
//     as a refusal, never as a damaged image.

#include "Replace.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

namespace {

constexpr std::uint32_t LargestAlignment = 2048;   // appended blocks are never aligned wider
constexpr std::uint64_t AddressRange = std::uint64_t(1) << 32;
constexpr std::size_t FirstRunPiece = 256;          // most gaps are a few bytes of padding
constexpr std::size_t LargestRunPiece = 1024 * 1024;

bool IsFillerByte(std::uint8_t byte) { return byte == 0x00 || byte == 0xFF; }

// The run of one filler byte from `from`, no further than `to`: its length,
// and the byte in `byte` (left alone for an empty run).
std::uint64_t FillerRun(ImageSource& image, std::uint64_t from, std::uint64_t to, std::uint8_t& byte)
{
    std::uint64_t at = from;
    std::size_t piece = FirstRunPiece;
    bool known = false;
    while (at < to) {
        const massiv bytes = image.ReadAt(at, static_cast<std::size_t>(std::min<std::uint64_t>(piece, to - at)));
        if (bytes.empty())
            break;
        if (!known) {
            if (!IsFillerByte(bytes[0]))
                break;
            byte = bytes[0];
            known = true;
        }
        const auto different = std::find_if(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b != byte; });
        at += static_cast<std::uint64_t>(different - bytes.begin());
        if (different != bytes.end())
            break;
        piece = std::min(piece * 2, LargestRunPiece);
    }
    return at - from;
}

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

ImageTable::ImageTable(ImageSource& image) : runs(PointerCount, 0), imageSize(image.Size())
{
    entries.reserve(PointerCount);
    for (std::int32_t n = 0; n < PointerCount; ++n)
        entries.push_back(UnpackBlock(image, n));
    CollectAddresses();
    // Counted by runs, not bytes: one long stretch of never-written space
    // says less about the padding between blocks than the many gaps do.
    std::uint64_t zeros = 0, ones = 0;   // runs of 0x00 and of 0xFF
    for (std::uint32_t address : addresses)
        MeasureRun(image, address, &zeros, &ones);
    filler = ones > zeros ? 0xFF : 0x00;
}

ImageTable::ImageTable(const massiv& image) : ImageTable(MemoryImage(image)) {}

// A change moves runs only around the addresses it touched: a block put
// in or left behind changes the run after itself and, by starting or
// ending something in use, the run of the block in use before it; growing
// the image lengthens the run that ended at the old end.  Entries past the
// old end may now name bytes of the image, and a block the old end cut off
// has more bytes behind it: those are decoded again too.
void ImageTable::Update(const massiv& image, const std::vector<std::int32_t>& numbers)
{
    // The run that ended at the old end is measured again only when the
    // end moved: an image with megabytes of filler after its last block
    // would otherwise be read that far on every change.
    std::vector<std::uint64_t> touched;
    if (image.size() != imageSize)
        touched.push_back(imageSize);
    const std::uint64_t oldSize = imageSize;
    imageSize = image.size();
    for (std::int32_t n : numbers) {
        touched.push_back(entries[n].start);
        entries[n] = UnpackBlock(image, n);
        touched.push_back(entries[n].start);
    }
    if (imageSize != oldSize)
        for (std::int32_t n = 0; n < PointerCount; ++n)
            if (entries[n].status != UnpackedBlock::Status::Done) {
                entries[n] = UnpackBlock(image, n);
                touched.push_back(entries[n].start);
            }
    CollectAddresses();
    MemoryImage source(image);
    for (std::uint64_t t : touched) {
        auto above = std::upper_bound(addresses.begin(), addresses.end(), t);   // first address past t
        for (int i = 0; i < 2 && above != addresses.begin(); ++i)   // at or before t, and the one before that
            MeasureRun(source, *--above);
    }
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

void ImageTable::MeasureRun(ImageSource& image, std::uint32_t address, std::uint64_t* zeros, std::uint64_t* ones)
{
    std::int32_t first = 0;   // the first entry naming the address
    while (first < PointerCount && entries[first].start != address)
        ++first;
    if (first == PointerCount)
        return;
    std::uint64_t run = 0;
    std::uint8_t byte = 0;
    if (entries[first].status == UnpackedBlock::Status::Done) {
        const std::uint64_t after = std::uint64_t(entries[first].last) + 1;   // the first byte past the block
        const std::uint64_t next = std::min(NextInUse(address), AddressRange);
        if (next > after)
            run = FillerRun(image, after, next, byte);
    }
    if (run != 0 && zeros && ones)
        ++*(byte == 0xFF ? ones : zeros);
    for (std::int32_t n = first; n < PointerCount; ++n)
        if (entries[n].start == address)
            runs[n] = static_cast<std::uint32_t>(run);
}

std::uint32_t ImageTable::Gap(std::int32_t number) const { return runs[number]; }

std::uint64_t ImageTable::Extent(std::int32_t number) const
{
    const UnpackedBlock& entry = entries[number];
    switch (entry.status) {
    case UnpackedBlock::Status::Done: return PackedLength(entry);
    case UnpackedBlock::Status::OtherMethod:
    case UnpackedBlock::Status::Damaged: return std::max<std::uint64_t>(NextInUse(entry.start) - entry.start, 1);
    case UnpackedBlock::Status::BeyondImage: return 1;
    default: return 0;
    }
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
    case Placement::UpToNext:
        if (old.status != UnpackedBlock::Status::Done) {
            plan.status = Status::NoOldBlock;
            return plan;
        }
        plan.address = old.start;
        plan.room = PackedLength(old);
        if (request.placement == Placement::UpToNext)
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

std::vector<FitWay> WaysToFit(const ImageTable& table, const ReplaceRequest& asked, bool askedSmallest,
                              std::uint32_t standardLength, std::uint32_t smallestLength)
{
    std::vector<FitWay> ways;
    bool ownFits[2] = {false, false};   // by encoder: standard, smallest
    for (const Placement placement : {Placement::OwnRoom, Placement::UpToNext, Placement::Append}) {
        ReplaceRequest request;
        request.number = asked.number;
        request.placement = placement;
        if (placement == Placement::Append) {
            // What was asked of a moved block still holds for the end.
            request.alignment = asked.placement == Placement::Append ? asked.alignment : 0;
            request.only = asked.only;
        }
        for (const bool smallest : {false, true}) {
            const ReplacePlan plan = PlanReplace(table, request, smallest ? smallestLength : standardLength);
            if (plan.status != ReplacePlan::Status::Fits)
                continue;
            if (placement == Placement::OwnRoom)
                ownFits[smallest] = true;
            // The standard block fits by this rule: the smallest adds nothing.
            const bool standardWay = !smallest;
            if (placement == asked.placement && smallest == askedSmallest) {
                if (standardWay)
                    break;
                continue;
            }
            if (placement == Placement::UpToNext && ownFits[smallest])
                break;
            ways.push_back({smallest, plan});
            if (standardWay)
                break;
        }
    }
    return ways;
}

void ApplyReplace(massiv& image, const ReplacePlan& plan, const massiv& block)
{
    const std::size_t end = std::size_t(plan.address) + block.size();
    if (image.size() < end)
        image.resize(end, plan.filler);   // padding up to an appended block, and the block itself
    for (const ByteRange& range : plan.filled)
        std::fill(image.begin() + range.from, image.begin() + range.to, plan.filler);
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

namespace {

using Span = std::pair<std::uint64_t, std::uint64_t>;   // [from, to)

// Whether a sorted list of spans that do not overlap holds `at`.
bool Holds(const std::vector<Span>& spans, std::uint64_t at)
{
    const auto next = std::upper_bound(spans.begin(), spans.end(), Span{at, UINT64_MAX});
    return next != spans.begin() && std::prev(next)->second > at;
}

} // namespace

namespace {

// Whether a sorted list of spans holds a byte of [from, to).  The spans
// may overlap one another.
bool Touches(const std::vector<Span>& spans, std::uint64_t from, std::uint64_t to)
{
    for (const Span& span : spans) {
        if (span.first >= to)
            break;
        if (span.second > from)
            return true;
    }
    return false;
}

// VerifyReplace, with before's table either read here (was null) or
// given.  With it given, an entry is decoded again only where its outcome
// may differ: a plan names it, its table entry changed, or the bytes its
// decoding reads (the method byte and the longest body, as far as the
// image goes) hold one that may differ or end elsewhere.  Anything else
// decodes from the very same bytes, so to the very same outcome.
VerifyFault Verify(const massiv& before, const ImageTable* given, const massiv& after, const std::vector<PutBack>& puts)
{
    using Kind = VerifyFault::Kind;
    VerifyFault fault;

    // What each entry must decode to: its new contents where a plan names
    // it (the latest plan, in order), else what it decoded to before.
    std::vector<const PutBack*> replacedBy(PointerCount, nullptr);
    for (const PutBack& put : puts)
        for (std::int32_t n : put.plan.entries)
            replacedBy[n] = &put;

    // The ranges that may differ: each new block, each fill, each
    // repointed entry.  A later block may lie in an earlier plan's fill
    // (a batch growing into the room another block left), so the fills'
    // bytes are checked outside the blocks only.
    std::vector<Span> blocks, mayDiffer;
    for (const PutBack& put : puts) {
        blocks.emplace_back(put.plan.address, std::uint64_t(put.plan.address) + put.plan.length);
        for (const ByteRange& range : put.plan.filled)
            mayDiffer.emplace_back(range.from, range.to);
        if (put.plan.Moves())
            for (std::int32_t n : put.plan.entries)
                mayDiffer.emplace_back(PointerTableOffset + 4 * std::uint64_t(n),
                                       PointerTableOffset + 4 * std::uint64_t(n) + 4);
    }
    mayDiffer.insert(mayDiffer.end(), blocks.begin(), blocks.end());
    std::sort(blocks.begin(), blocks.end());
    std::sort(mayDiffer.begin(), mayDiffer.end());
    auto inFill = [&](std::uint64_t at) {
        if (Holds(blocks, at))
            return false;
        for (const PutBack& put : puts)
            for (const ByteRange& range : put.plan.filled)
                if (at >= range.from && at < range.to)
                    return true;
        return false;
    };

    // Bytes first: cheap, and the plainest reason when something is off.
    if (after.size() < before.size()) {
        fault.kind = Kind::ByteChanged;
        fault.offset = after.size();
        return fault;
    }
    std::uint64_t at = 0;   // the first byte not yet compared
    auto compareUpTo = [&](std::uint64_t to) {
        if (at >= to)
            return true;
        const std::uint64_t common = std::min<std::uint64_t>(to, before.size());
        if (at < common) {
            const auto from = after.begin() + at, end = after.begin() + common;
            if (!std::equal(from, end, before.begin() + at)) {
                fault.kind = Kind::ByteChanged;
                fault.offset = static_cast<std::uint64_t>(std::mismatch(from, end, before.begin() + at).first -
                                                          after.begin());
                return false;
            }
            at = common;
        }
        if (at < to) {   // nothing unplanned may grow the image
            fault.kind = Kind::ByteChanged;
            fault.offset = at;
            return false;
        }
        return true;
    };
    for (const Span& range : mayDiffer) {
        if (!compareUpTo(std::min<std::uint64_t>(range.first, after.size())))
            return fault;
        at = std::max(at, std::min<std::uint64_t>(range.second, after.size()));
    }
    if (!compareUpTo(after.size()))
        return fault;
    for (const PutBack& put : puts)
        for (const ByteRange& range : put.plan.filled)
            for (std::uint64_t i = range.from; i < range.to; ++i)
                if (!Holds(blocks, i) && (i >= after.size() || after[i] != put.plan.filler)) {
                    fault.kind = Kind::NotFiller;
                    fault.offset = i;
                    fault.filler = put.plan.filler;
                    return fault;
                }

    // Then every entry, decoded from both images.
    if (before.size() < PointerTableEnd) {
        fault.kind = Kind::EntryChanged;
        fault.entry = 0;
        return fault;
    }
    std::optional<ImageTable> read;
    if (!given)
        read.emplace(before);
    const ImageTable& was = given ? *given : *read;
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        if (given && !replacedBy[n] && PointerAt(after, n) == PointerAt(before, n)) {
            const std::uint64_t from = PointerAt(before, n);
            const std::uint64_t reach = from + 1 + LongestBlockBody;
            const std::uint64_t endBefore = std::min<std::uint64_t>(reach, before.size());
            const std::uint64_t endAfter = std::min<std::uint64_t>(reach, after.size());
            if (from >= after.size() || (endBefore == endAfter && !Touches(mayDiffer, from, endAfter)))
                continue;
        }
        const UnpackedBlock now = UnpackBlock(after, n);
        if (const PutBack* put = replacedBy[n]) {
            if (now.status != UnpackedBlock::Status::Done || now.start != put->plan.address ||
                PackedLength(now) != put->plan.length || now.bytes != put->contents) {
                fault.kind = Kind::NotNewContents;
                fault.entry = n;
                return fault;
            }
            continue;
        }
        const UnpackedBlock& old = was.Entry(n);
        if (SameOutcome(now, old))
            continue;
        // Past the old end before, in the fill now: still no block.
        const bool stillNone = now.status == UnpackedBlock::Status::OtherMethod ||
                               now.status == UnpackedBlock::Status::Damaged;
        if (old.status == UnpackedBlock::Status::BeyondImage && stillNone && now.start == old.start &&
            inFill(now.start))
            continue;
        fault.kind = old.status == UnpackedBlock::Status::Damaged && now.status == UnpackedBlock::Status::Done &&
                             now.start == old.start
                         ? Kind::CutOffContinued
                         : Kind::EntryChanged;
        fault.entry = n;
        return fault;
    }

    // Last, what decoding cannot see: a block of another method or a
    // damaged one decodes (fails) the same whatever is written after its
    // first bytes, yet all up to the next address in use may be its.  No
    // new block or fill may touch the bytes of an entry no plan names --
    // but the fill may lie under an entry that named a byte past the old
    // end: that byte was no block's, and it is still not one.
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        if (replacedBy[n])
            continue;
        const std::uint64_t from = was.Entry(n).start, extent = was.Extent(n);
        const bool beyond = was.Entry(n).status == UnpackedBlock::Status::BeyondImage;
        for (const PutBack& put : puts) {
            bool touches = extent != 0 && Overlap(put.plan.address, put.plan.length, from, extent);
            for (const ByteRange& range : put.plan.filled)
                touches = touches || (extent != 0 && !beyond && Overlap(range.from, range.to - range.from, from, extent));
            if (touches) {
                fault.kind = Kind::BlockOverwritten;
                fault.entry = n;
                return fault;
            }
        }
    }
    return fault;
}

} // namespace

VerifyFault VerifyReplace(const massiv& before, const massiv& after, const std::vector<PutBack>& puts)
{
    return Verify(before, nullptr, after, puts);
}

VerifyFault VerifyReplaceAgainst(const ImageTable& was, const massiv& before, const massiv& after,
                                 const std::vector<PutBack>& puts)
{
    return Verify(before, &was, after, puts);
}

std::vector<std::int32_t> NamingFill(const massiv& before, const massiv& after, const std::vector<PutBack>& puts)
{
    std::vector<bool> put(PointerCount, false);
    for (const PutBack& p : puts)
        for (std::int32_t n : p.plan.entries)
            put[n] = true;
    std::vector<std::int32_t> naming;
    if (before.size() < PointerTableEnd || after.size() < PointerTableEnd)
        return naming;
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        const std::uint32_t address = PointerAt(before, n);
        if (!put[n] && address >= before.size() && PointerAt(after, n) == address && address < after.size())
            naming.push_back(n);
    }
    return naming;
}
