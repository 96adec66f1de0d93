// PutBack.cpp -- the put-back operation over the room rules of
// PlanReplace.cpp and the check of VerifyReplace.cpp.

#include "PutBack.h"

#include <algorithm>

int PutBackOffer::FirstFitting() const
{
    for (std::size_t i = 0; i < ways.size(); ++i)
        if (ways[i].Fits())
            return static_cast<int>(i);
    return -1;
}

namespace {

// A copy of an image to try plans on, one after another, without copying
// the whole image for each: Try carries a plan out and checks it, Undo
// puts back the bytes the plan touched, Keep makes the tried image the
// base of the next try.  Every byte ApplyReplace may write is one of the
// plan's: the new block, its fills, the repointed table entries, and what
// grows the image -- so undoing those, and the length, restores the copy.
// The check is the write's own, with the base's table at hand so that only
// the entries near the change are decoded again (VerifyReplaceAgainst);
// the write itself checks from scratch.
class Scratch {
public:
    Scratch(const massiv& base, const ImageTable& table) : base(&base), table(&table), bytes(base) {}

    // Carries plan out with block on the copy and checks the result
    // against the base; the copy keeps the change until Undo or Keep.
    VerifyFault Try(const ReplacePlan& plan, const massiv& block, const massiv& contents)
    {
        ApplyReplace(bytes, plan, block);
        tried = &plan;
        return VerifyReplaceAgainst(*table, *base, bytes, {{plan, contents}});
    }

    void Undo()
    {
        if (!tried)
            return;
        const ReplacePlan& plan = *tried;
        tried = nullptr;
        bytes.resize(base->size());
        Restore(plan.address, std::uint64_t(plan.address) + plan.length);
        for (const ByteRange& range : plan.filled)
            Restore(range.from, range.to);
        if (plan.Moves())
            for (std::int32_t n : plan.entries)
                Restore(PointerTableOffset + 4 * std::uint64_t(n), PointerTableOffset + 4 * std::uint64_t(n) + 4);
    }

    // The base has had the tried plan carried out on it as well: the copy
    // already matches it.
    void Keep() { tried = nullptr; }

private:
    const massiv* base;
    const ImageTable* table;   // base's own
    massiv bytes;
    const ReplacePlan* tried = nullptr;

    void Restore(std::uint64_t from, std::uint64_t to)
    {
        to = std::min<std::uint64_t>(to, base->size());
        if (from < to)
            std::copy(base->begin() + from, base->begin() + to, bytes.begin() + from);
    }
};

const PackedFile& PackedFor(const PutBackOffer& offer, PackMethod method)
{
    return method == PackMethod::Standard ? offer.standard : offer.smallest;
}

// The file packed by method, packed here the first time it is asked for:
// the smallest block takes several times as long as the standard one,
// and a folder's blocks mostly go in their own room the standard way.
const PackedFile& PackedLazily(PutBackOffer& offer, PackMethod method, const massiv& contents)
{
    PackedFile& packed = method == PackMethod::Standard ? offer.standard : offer.smallest;
    if (packed.block.empty())   // a packed block holds its method byte at least
        packed = PackBytes(contents, method);
    return packed;
}

// The ways of an offer, planned against table and, where the plan fits,
// tried on scratch (whose base is table's image) and checked.
void PlanWays(PutBackOffer& offer, const ImageTable& table, Scratch& scratch, const massiv& contents,
              const std::vector<PutBackWay>& ways)
{
    for (const PutBackWay& way : ways) {
        const PackedFile& packed = PackedFor(offer, way.method);
        WayPlan planned{way, PlanReplace(table, RequestFor(offer.number, way),
                                         static_cast<std::uint32_t>(packed.block.size())),
                        {}};
        if (planned.PlanFits()) {
            planned.fault = scratch.Try(planned.plan, packed.block, contents);
            scratch.Undo();
        }
        offer.ways.push_back(std::move(planned));
    }
}

// What OfferPutBack finds out before any way is planned: whether there is
// anything to put back, and (packBoth) the file packed both ways.
PutBackOffer StartOffer(const ImageTable& table, std::int32_t number, const massiv& contents, bool packBoth = true)
{
    PutBackOffer offer;
    offer.number = number;
    offer.fileSize = contents.size();
    offer.sharing = table.Sharing(number);
    const UnpackedBlock& old = table.Entry(number);
    if (old.status == UnpackedBlock::Status::Done && old.bytes == contents) {
        offer.status = PutBackOffer::Status::Unchanged;
        return offer;
    }
    switch (PackableSize(contents.size())) {
    case PackedFile::Status::TooShort: offer.status = PutBackOffer::Status::TooShort; return offer;
    case PackedFile::Status::TooLong: offer.status = PutBackOffer::Status::TooLong; return offer;
    case PackedFile::Status::Done: break;
    }
    if (packBoth) {
        offer.standard = PackBytes(contents, PackMethod::Standard);
        offer.smallest = PackBytes(contents, PackMethod::Smallest);
    }
    return offer;
}

// CheckedWaysToFit with the file already packed both ways.
std::vector<WayPlan> CheckedWays(const ImageTable& table, Scratch& scratch, const PutBackOffer& offer,
                                 const massiv& contents, const ReplaceRequest& asked, PackMethod askedMethod)
{
    std::vector<WayPlan> checked;
    for (const WayPlan& way : WaysToFit(table, asked, askedMethod,
                                        static_cast<std::uint32_t>(offer.standard.block.size()),
                                        static_cast<std::uint32_t>(offer.smallest.block.size()))) {
        const PackedFile& packed = PackedFor(offer, way.way.method);
        const VerifyFault fault = scratch.Try(way.plan, packed.block, contents);
        scratch.Undo();
        if (!fault)
            checked.push_back(way);
    }
    return checked;
}

} // namespace

PutBackOffer OfferPutBack(const massiv& image, const ImageTable& table, std::int32_t number, const massiv& contents,
                          const std::vector<PutBackWay>& ways)
{
    PutBackOffer offer = StartOffer(table, number, contents);
    if (offer.status != PutBackOffer::Status::Ready)
        return offer;
    Scratch scratch(image, table);
    PlanWays(offer, table, scratch, contents, ways);
    return offer;
}

std::vector<WayPlan> CheckedWaysToFit(const massiv& image, const ImageTable& table, const ReplaceRequest& asked,
                                      PackMethod askedMethod, const massiv& contents)
{
    if (PackableSize(contents.size()) != PackedFile::Status::Done)
        return {};
    PutBackOffer offer;
    offer.number = asked.number;
    offer.standard = PackBytes(contents, PackMethod::Standard);
    offer.smallest = PackBytes(contents, PackMethod::Smallest);
    Scratch scratch(image, table);
    return CheckedWays(table, scratch, offer, contents, asked, askedMethod);
}

BuiltPutBack BuildPutBack(const massiv& image, const std::vector<PutBackChoice>& choices)
{
    BuiltPutBack built;
    ImageTable table(image);   // kept up to date with `after`
    built.after = image;
    for (const PutBackChoice& choice : choices) {
        PackedFile packed = PackBytes(choice.contents, choice.way.method);
        if (packed.status != PackedFile::Status::Done) {
            built.status = BuiltPutBack::Status::PackRefused;
            built.refusedNumber = choice.number;
            built.packStatus = packed.status;
            built.after.clear();
            return built;
        }
        const ReplacePlan plan = PlanReplace(table, RequestFor(choice.number, choice.way),
                                             static_cast<std::uint32_t>(packed.block.size()));
        if (plan.status != ReplacePlan::Status::Fits) {
            built.status = BuiltPutBack::Status::Refused;
            built.refusedNumber = choice.number;
            built.refusal = plan;
            built.after.clear();
            return built;
        }
        ApplyReplace(built.after, plan, packed.block);
        table.Update(built.after, plan.entries);
        built.puts.push_back({plan, choice.contents});
    }
    if (built.after == image) {
        built.status = BuiltPutBack::Status::Unchanged;
        return built;
    }
    built.fault = VerifyReplace(image, built.after, built.puts);
    if (built.fault) {
        built.status = BuiltPutBack::Status::CheckFailed;
        built.after.clear();
    }
    return built;
}

int FolderPlan::Count(FolderBlock::Verdict verdict) const
{
    return static_cast<int>(std::count_if(blocks.begin(), blocks.end(),
                                          [verdict](const FolderBlock& b) { return b.verdict == verdict; }));
}

// Each block is checked against the image as the blocks before it left
// it, and BuildPutBack checks the whole batch against the image it
// started from; the steps passing makes the whole pass.  Each step keeps
// every byte outside its block, fills and table entries, and keeps every
// entry it does not name decoding as before, so the bytes and entries the
// whole batch must keep are kept at every step; a later step may cover
// an earlier step's fill only with its own block, which the whole check
// allows; and a block of unknown length only grows from step to step
// (what follows it moves away or the image grows; appended addresses lie
// past the old end), so a step checks at least the bytes the whole check
// would.  BuildPutBack replans every choice against a table updated just
// as here, so it makes the very same plans.
FolderPlan PlanFolderPutBack(const massiv& image, const std::vector<std::optional<massiv>>& files,
                             const std::vector<PutBackWay>& ways, bool tellOtherWays)
{
    FolderPlan plan;
    const ImageTable original(image);   // what the files were unpacked from
    ImageTable table = original;        // as the blocks planned so far leave the image
    massiv after = image;
    Scratch scratch(after, table);      // always `after` between tries
    std::vector<bool> handled(PointerCount, false);
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        if (!files[static_cast<std::size_t>(n)] || handled[static_cast<std::size_t>(n)])
            continue;
        // Every file of the entries naming this block: those holding the
        // old block follow the first changed one, which the others that
        // changed must equal.
        FolderBlock block;
        const UnpackedBlock& old = original.Entry(n);
        const bool oldKnown = old.status == UnpackedBlock::Status::Done;
        std::vector<std::int32_t> changed;
        for (std::int32_t m : table.Sharing(n)) {
            handled[static_cast<std::size_t>(m)] = true;
            const std::optional<massiv>& file = files[static_cast<std::size_t>(m)];
            if (!file)
                continue;
            block.entries.push_back(m);
            (oldKnown && *file == old.bytes ? block.following : changed).push_back(m);
        }
        if (changed.empty()) {
            block.fileSize = files[static_cast<std::size_t>(n)]->size();
            block.following.clear();   // nothing changed for them to follow
            plan.blocks.push_back(block);
            continue;
        }
        block.lead = changed.front();
        const massiv& contents = *files[static_cast<std::size_t>(block.lead)];
        block.fileSize = contents.size();
        for (std::int32_t m : changed)
            if (*files[static_cast<std::size_t>(m)] != contents)
                block.differing.push_back(m);
        if (!block.differing.empty()) {
            block.verdict = FolderBlock::Verdict::Conflict;
            plan.blocks.push_back(block);
            continue;
        }

        PutBackOffer offer = StartOffer(table, block.lead, contents, false);
        switch (offer.status) {
        case PutBackOffer::Status::Unchanged:
            // Not reached while the blocks before leave this one's entries
            // alone, but then the image holds the file already.
            block.verdict = FolderBlock::Verdict::Unchanged;
            break;
        case PutBackOffer::Status::TooShort:
        case PutBackOffer::Status::TooLong:
            block.verdict = FolderBlock::Verdict::PackRefused;
            block.packStatus = offer.status == PutBackOffer::Status::TooShort ? PackedFile::Status::TooShort
                                                                             : PackedFile::Status::TooLong;
            break;
        case PutBackOffer::Status::Ready: {
            // Each way tried in turn, up to the first that passes.
            int refused = -1;   // the first way whose plan fitted and the check refused
            for (const PutBackWay& way : ways) {
                const PackedFile& packed = PackedLazily(offer, way.method, contents);
                WayPlan planned{way, PlanReplace(table, RequestFor(block.lead, way),
                                                 static_cast<std::uint32_t>(packed.block.size())),
                                {}};
                if (offer.ways.empty())
                    block.firstPlan = planned.plan;
                if (planned.PlanFits()) {
                    planned.fault = scratch.Try(planned.plan, packed.block, contents);
                    if (!planned.fault) {
                        ApplyReplace(after, planned.plan, packed.block);
                        scratch.Keep();
                        table.Update(after, planned.plan.entries);
                        block.verdict = FolderBlock::Verdict::Fits;
                        block.chosen = planned;
                        plan.choices.push_back({block.lead, way, contents});
                        break;
                    }
                    scratch.Undo();
                    if (refused < 0)
                        refused = static_cast<int>(offer.ways.size());
                }
                offer.ways.push_back(std::move(planned));
            }
            if (block.verdict == FolderBlock::Verdict::Fits)
                break;
            block.verdict = FolderBlock::Verdict::DoesNotFit;
            if (refused >= 0)
                block.refused = offer.ways[static_cast<std::size_t>(refused)];
            else if (!offer.ways.empty())
                block.refused = offer.ways.front();
            if (tellOtherWays && !ways.empty()) {
                PackedLazily(offer, PackMethod::Standard, contents);
                PackedLazily(offer, PackMethod::Smallest, contents);
                block.otherWays = CheckedWays(table, scratch, offer, contents, RequestFor(block.lead, ways.front()),
                                              ways.front().method);
            }
            break;
        }
        }
        plan.blocks.push_back(block);
    }
    return plan;
}

// ---- undo --------------------------------------------------------------------

namespace {

// Whether entry n is the same in both images: the same address, the same
// outcome of decoding, and the same bytes where its block lies -- a block
// packed anew from the same contents decodes the same, but it is another
// block, and its bytes would otherwise count against the two being related.
bool SameEntry(const massiv& a, const ImageTable& ta, const massiv& b, const ImageTable& tb, std::int32_t n)
{
    const UnpackedBlock& x = ta.Entry(n);
    const UnpackedBlock& y = tb.Entry(n);
    if (x.start != y.start || x.status != y.status || x.bytes != y.bytes || x.method != y.method)
        return false;
    if (x.status == UnpackedBlock::Status::BeyondImage)
        return true;
    // A block of unknown length reaches the next address in use, which
    // an appended block moves: its bytes are compared as far as both
    // images take it, the rest is left to the comparison of the bytes
    // outside the entries that differ.
    const std::uint64_t from = x.start;
    const std::uint64_t to = std::min({from + ta.Extent(n), from + tb.Extent(n), std::uint64_t(a.size()),
                                       std::uint64_t(b.size())});
    return from >= to || std::equal(a.begin() + from, a.begin() + to, b.begin() + from);
}

} // namespace

BackupComparison CompareWithBackup(const massiv& image, const massiv& backup)
{
    BackupComparison comparison;
    comparison.imageSize = image.size();
    comparison.backupSize = backup.size();
    if (image.size() < PointerTableEnd || backup.size() < PointerTableEnd) {
        for (std::int32_t n = 0; n < PointerCount; ++n)
            comparison.differing.push_back(n);
        return comparison;
    }
    const ImageTable ti(image), tb(backup);
    for (std::int32_t n = 0; n < PointerCount; ++n)
        if (!SameEntry(image, ti, backup, tb, n))
            comparison.differing.push_back(n);

    // A block this program moves goes to the end of the image, past what
    // the other one holds: an entry repointed anywhere else is the mark of
    // another image (or of a put-back at an address the user named, which
    // is rare enough to be asked about plainly).
    const std::uint64_t smaller = std::min(image.size(), backup.size());
    for (std::int32_t n : comparison.differing) {
        const std::uint32_t a = PointerAt(image, n), b = PointerAt(backup, n);
        if (a != b && std::max<std::uint64_t>(a, b) < smaller)
            return comparison;
    }

    // The bytes a write may have changed: the table, and each differing
    // entry's block and the free run after it, as either image has them
    // (a block put in place of a longer one leaves fill in the old
    // one's room; an appended one leaves the old block's room filled).
    std::vector<ByteRange> mayDiffer{{PointerTableOffset, PointerTableEnd}};
    for (std::int32_t n : comparison.differing)
        for (const ImageTable* t : {&ti, &tb})
            if (t->Entry(n).status != UnpackedBlock::Status::BeyondImage)
                mayDiffer.push_back({t->Entry(n).start, t->Entry(n).start + t->Extent(n) + t->Gap(n)});
    std::sort(mayDiffer.begin(), mayDiffer.end(),
              [](const ByteRange& x, const ByteRange& y) { return x.from < y.from; });
    const std::uint64_t common = std::min(image.size(), backup.size());
    std::uint64_t at = 0;   // the first byte not yet compared
    auto equalUpTo = [&](std::uint64_t to) {
        to = std::min(to, common);
        if (at < to && !std::equal(image.begin() + at, image.begin() + to, backup.begin() + at))
            return false;
        at = std::max(at, to);
        return true;
    };
    for (const ByteRange& range : mayDiffer) {
        if (!equalUpTo(range.from))
            return comparison;
        at = std::max(at, std::min(range.to, common));
    }
    comparison.related = equalUpTo(common);
    return comparison;
}
