// PutBack.cpp -- the put-back operation over the room rules of Replace.cpp.

#include "PutBack.h"

#include <algorithm>

std::vector<PutBackWay> PreferredWays()
{
    std::vector<PutBackWay> ways;
    for (Placement placement : {Placement::OwnRoom, Placement::UpToNext, Placement::Append})
        for (PackMethod method : {PackMethod::Standard, PackMethod::Smallest})
            ways.push_back({placement, method, false});
    return ways;
}

std::vector<PutBackWay> ThisEntryOnlyWays()
{
    return {{Placement::Append, PackMethod::Standard, true}, {Placement::Append, PackMethod::Smallest, true}};
}

int PutBackOffer::FirstFitting() const
{
    for (std::size_t i = 0; i < ways.size(); ++i)
        if (ways[i].Fits())
            return static_cast<int>(i);
    return -1;
}

namespace {

ReplaceRequest RequestFor(std::int32_t number, const PutBackWay& way)
{
    ReplaceRequest request;
    request.number = number;
    request.placement = way.placement;
    request.only = way.only;
    return request;
}

} // namespace

PutBackOffer OfferPutBack(const ImageTable& table, std::int32_t number, const massiv& contents,
                          const std::vector<PutBackWay>& ways)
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
    offer.standard = PackBytes(contents, PackMethod::Standard);
    offer.smallest = PackBytes(contents, PackMethod::Smallest);
    for (const PutBackWay& way : ways) {
        const PackedFile& packed = way.method == PackMethod::Standard ? offer.standard : offer.smallest;
        offer.ways.push_back(
            {way, PlanReplace(table, RequestFor(number, way), static_cast<std::uint32_t>(packed.block.size()))});
    }
    return offer;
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

FolderPlan PlanFolderPutBack(const massiv& image, const std::vector<std::optional<massiv>>& files,
                             const std::vector<PutBackWay>& ways)
{
    FolderPlan plan;
    ImageTable table(image);   // as the blocks planned so far leave the image
    massiv after = image;
    std::vector<bool> handled(PointerCount, false);
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        if (!files[static_cast<std::size_t>(n)] || handled[static_cast<std::size_t>(n)])
            continue;
        // Every file of the entries naming this block: one block, one content.
        FolderBlock block;
        for (std::int32_t m : table.Sharing(n)) {
            handled[static_cast<std::size_t>(m)] = true;
            if (files[static_cast<std::size_t>(m)])
                block.entries.push_back(m);
        }
        const massiv& contents = *files[static_cast<std::size_t>(n)];
        block.fileSize = contents.size();
        const bool agree = std::all_of(block.entries.begin(), block.entries.end(), [&](std::int32_t m) {
            return *files[static_cast<std::size_t>(m)] == contents;
        });
        if (!agree) {
            block.verdict = FolderBlock::Verdict::Conflict;
            plan.blocks.push_back(block);
            continue;
        }
        const PutBackOffer offer = OfferPutBack(table, n, contents, ways);
        switch (offer.status) {
        case PutBackOffer::Status::Unchanged: block.verdict = FolderBlock::Verdict::Unchanged; break;
        case PutBackOffer::Status::TooShort:
        case PutBackOffer::Status::TooLong:
            block.verdict = FolderBlock::Verdict::PackRefused;
            block.packStatus = offer.status == PutBackOffer::Status::TooShort ? PackedFile::Status::TooShort
                                                                             : PackedFile::Status::TooLong;
            break;
        case PutBackOffer::Status::Ready: {
            const int first = offer.FirstFitting();
            if (first < 0) {
                block.verdict = FolderBlock::Verdict::DoesNotFit;
                if (!offer.ways.empty())
                    block.firstPlan = offer.ways.front().plan;
                break;
            }
            block.verdict = FolderBlock::Verdict::Fits;
            block.chosen = offer.ways[static_cast<std::size_t>(first)];
            const PackedFile& packed =
                block.chosen.way.method == PackMethod::Standard ? offer.standard : offer.smallest;
            ApplyReplace(after, block.chosen.plan, packed.block);
            table.Update(after, block.chosen.plan.entries);
            plan.choices.push_back({n, block.chosen.way, contents});
            break;
        }
        }
        plan.blocks.push_back(block);
    }
    return plan;
}
