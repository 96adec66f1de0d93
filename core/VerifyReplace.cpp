// VerifyReplace.cpp -- the check of a new image: every entry decodes as
// its plan or the old image says, and no byte outside the plans differs.
//
// Why it is shaped so, and the traps:
//   - The check decodes both images from scratch rather than trusting the
//     table the plans were made from, so a fault in the planning shows up
//     as a refusal, never as a damaged image.  Only VerifyReplaceAgainst
//     takes a table, to skip entries whose bytes cannot have changed; what
//     is written is always checked by VerifyReplace.
//   - Bytes are compared first: cheap, and the plainest reason to give.
//   - A later block may lie in an earlier plan's fill (a batch growing
//     into the room another block left), so fills are checked for filler
//     outside the new blocks only.
//   - An entry that named an address past the old end may now name a
//     fill; it still must not decode, and is then no fault.
//   - What decoding cannot see: a block of another method, or a damaged
//     one, decodes (fails) the same whatever follows its first bytes, yet
//     everything up to the next address in use may be its.  No new block
//     or fill may touch it.

#include "VerifyReplace.h"

#include "ByteRanges.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

namespace {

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

using Span = std::pair<std::uint64_t, std::uint64_t>;   // [from, to)

// Whether a sorted list of spans that do not overlap holds `at`.
bool Holds(const std::vector<Span>& spans, std::uint64_t at)
{
    const auto next = std::upper_bound(spans.begin(), spans.end(), Span{at, UINT64_MAX});
    return next != spans.begin() && std::prev(next)->second > at;
}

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
