// Ways.cpp -- the ways a new block can go, and the ways out for a block
// that does not fit where it was asked to.
//
// WaysToFit plans every rule that needs no address from the user and keeps
// the cheapest block for each: the smallest encoder is named only where
// the standard block does not fit by that rule, since it takes several
// times as long to make and the user gains nothing from it otherwise.

#include "Ways.h"

ReplaceRequest RequestFor(std::int32_t number, const PutBackWay& way)
{
    ReplaceRequest request;
    request.number = number;
    request.placement = way.placement;
    request.only = way.only;
    if (way.placement == Placement::Append)
        request.alignment = way.alignment;
    return request;
}

std::vector<PutBackWay> PreferredWays()
{
    std::vector<PutBackWay> ways;
    for (Placement placement : {Placement::OwnRoom, Placement::OwnRoomWithGap, Placement::Append})
        for (PackMethod method : {PackMethod::Standard, PackMethod::Smallest})
            ways.push_back({placement, method, false});
    return ways;
}

std::vector<PutBackWay> ThisEntryOnlyWays()
{
    return {{Placement::Append, PackMethod::Standard, true}, {Placement::Append, PackMethod::Smallest, true}};
}

// The asked way is skipped, not the rule: with the standard block asked,
// the same rule may still be named with the smallest one.  A rule whose
// standard block fits stops there, and the gap adds nothing where the own
// room already took the same block.
std::vector<WayPlan> WaysToFit(const ImageTable& table, const ReplaceRequest& asked, PackMethod askedMethod,
                               std::uint32_t standardLength, std::uint32_t smallestLength)
{
    std::vector<WayPlan> ways;
    bool ownFits[2] = {false, false};   // by encoder: standard, smallest
    for (const Placement placement : {Placement::OwnRoom, Placement::OwnRoomWithGap, Placement::Append}) {
        PutBackWay way;
        way.placement = placement;
        if (placement == Placement::Append) {
            // What was asked of a moved block still holds for the end.
            way.alignment = asked.placement == Placement::Append ? asked.alignment : 0;
            way.only = asked.only;
        }
        for (const PackMethod method : {PackMethod::Standard, PackMethod::Smallest}) {
            const bool smallest = method == PackMethod::Smallest;
            way.method = method;
            const ReplacePlan plan =
                PlanReplace(table, RequestFor(asked.number, way), smallest ? smallestLength : standardLength);
            if (plan.status != ReplacePlan::Status::Fits)
                continue;
            if (placement == Placement::OwnRoom)
                ownFits[smallest] = true;
            // The standard block fits by this rule: the smallest adds nothing.
            const bool standardWay = !smallest;
            if (placement == asked.placement && method == askedMethod) {
                if (standardWay)
                    break;
                continue;
            }
            if (placement == Placement::OwnRoomWithGap && ownFits[smallest])
                break;
            ways.push_back({way, plan, {}});
            if (standardWay)
                break;
        }
    }
    return ways;
}
