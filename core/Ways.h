// Ways.h -- the ways a new block can go: a room rule, an encoder, and for
// a moved block how it is repointed and aligned; the way with its plan and
// the verdict of the check; and the ways a block would fit other than the
// one asked for.
//
// One type names a way everywhere -- the window's offer, the command
// line's options, a folder's plan, the message naming the ways out -- so
// that the way a message names is the very way the write takes.  The room
// rules themselves are Replace.h's; a way is only which of them to ask.
// Standard library and codec only.

#ifndef TAVOLSK_WAYS_H
#define TAVOLSK_WAYS_H

#include "BlockOperations.h"
#include "ImageTable.h"
#include "Replace.h"
#include "VerifyReplace.h"

#include <cstdint>
#include <vector>

// One way a file's block can go: a room rule, an encoder, and for a moved
// block whether entry `number` alone is repointed and how an appended
// block is aligned (0: like the blocks already there, ImageTable::Alignment;
// else a power of two, as --align gives it).  At, which needs an address
// from the user, is asked through ReplaceRequest alone.
struct PutBackWay {
    Placement placement = Placement::OwnRoom;
    PackMethod method = PackMethod::Standard;
    bool only = false;
    std::uint32_t alignment = 0;   // Append only
    bool operator==(const PutBackWay& o) const
    {
        return placement == o.placement && method == o.method && only == o.only && alignment == o.alignment;
    }
};

// The request PlanReplace takes for entry `number` put back by `way`.
ReplaceRequest RequestFor(std::int32_t number, const PutBackWay& way);

// The ways in the order they are preferred: what changes the image least
// first.  The standard block in its own room, then the shortest one there;
// then each in its own room and the gap after it; then each at the
// image's end.  Every entry naming the block changes.
std::vector<PutBackWay> PreferredWays();

// The ways that change entry `number` alone while the old block stays for
// the entries sharing it: only a moved block can do that (at the image's
// end), the standard block first.
std::vector<PutBackWay> ThisEntryOnlyWays();

// A way, what PlanReplace says of it and, for a plan that fits, what the
// new image's check (VerifyReplace) says of the image it makes.  A plan
// can fit by the room rules and still make an image the write refuses --
// an appended block right after a block the image's end cuts off would
// continue it -- so a way is offered only when both agree.
struct WayPlan {
    PutBackWay way;
    ReplacePlan plan;
    VerifyFault fault;   // the check's refusal of a plan that fits; none when it passed or was not made
    bool PlanFits() const { return plan.status == ReplacePlan::Status::Fits; }
    // The plan fits and the image it makes passed the check.
    bool Fits() const { return PlanFits() && !fault; }
};

// The ways other than the one asked for (asked, with the askedMethod
// block) in which a block of standardLength (smallestLength with the
// smallest encoder) fits, in the order own room, gap, end: each rule with
// the standard block, or the smallest one where only that fits.  The gap
// is left out where the own room already takes the same block; the end
// keeps what was asked of a moved block (--only, --align).  Plans only,
// each fitting, none checked (CheckedWaysToFit, PutBack.h, checks them).
// Nothing is changed.
std::vector<WayPlan> WaysToFit(const ImageTable& table, const ReplaceRequest& asked, PackMethod askedMethod,
                               std::uint32_t standardLength, std::uint32_t smallestLength);

#endif
