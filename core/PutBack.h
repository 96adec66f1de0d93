// PutBack.h -- putting edited files back into an image, as a whole
// operation: the ways a file's block can go (each room rule, the standard
// block and the shortest one), the new image built from the ways chosen
// and checked, and the same for a folder of files.
//
// Written on top of Replace.h -- PlanReplace says where a block fits,
// ApplyReplace writes it, VerifyReplace checks the new image -- so the room
// rules stay there alone.  Standard library and codec only; the callers
// read the files, lock the image and write the result (files/Files.h:
// LockedImage, ReplaceImage).

#ifndef TAVOLSK_PUT_BACK_H
#define TAVOLSK_PUT_BACK_H

#include "BlockOperations.h"
#include "Replace.h"

#include <cstdint>
#include <optional>
#include <vector>

// One way a file's block can go: a room rule, an encoder, and for a moved
// block whether entry `number` alone is repointed.
struct PutBackWay {
    Placement placement = Placement::OwnRoom;
    PackMethod method = PackMethod::Standard;
    bool only = false;
    bool operator==(const PutBackWay& o) const
    {
        return placement == o.placement && method == o.method && only == o.only;
    }
};

// The ways in the order they are preferred: what changes the image least
// first.  The standard block in its own room, then the shortest one there;
// then each in the room up to the next thing in use; then each at the
// image's end.  Every entry naming the block changes.
std::vector<PutBackWay> PreferredWays();

// The ways that change entry `number` alone while the old block stays for
// the entries sharing it: only a moved block can do that (at the image's
// end), the standard block first.
std::vector<PutBackWay> ThisEntryOnlyWays();

// A way and what PlanReplace says of it.
struct WayPlan {
    PutBackWay way;
    ReplacePlan plan;
    bool Fits() const { return plan.status == ReplacePlan::Status::Fits; }
};

// Where a file can go in place of entry `number`'s block.
struct PutBackOffer {
    enum class Status {
        Ready,       // ways holds a plan for every way asked about
        Unchanged,   // the file is what the block unpacks to already: nothing to put back
        TooShort,    // the file cannot be packed (PackRefusalMessage)
        TooLong,
    };
    Status status = Status::Ready;
    std::int32_t number = 0;
    std::uint64_t fileSize = 0;
    PackedFile standard;                  // the file packed both ways (Ready only)
    PackedFile smallest;
    std::vector<std::int32_t> sharing;    // the entries naming the block, `number` included
    std::vector<WayPlan> ways;            // in the order asked
    // The first way that fits, -1 when none does.
    int FirstFitting() const;
};

// Packs contents both ways and plans each of `ways` for entry `number`.
// Reads only the table.
PutBackOffer OfferPutBack(const ImageTable& table, std::int32_t number, const massiv& contents,
                          const std::vector<PutBackWay>& ways = PreferredWays());

// A file to put in place of entry `number`'s block, the way chosen.
struct PutBackChoice {
    std::int32_t number = 0;
    PutBackWay way;
    massiv contents;
};

// The new image for choices, put in one after another, each planned
// afresh against the image as the ones before it left it -- so a choice
// made on an older reading of the image is checked against this one.
struct BuiltPutBack {
    enum class Status {
        Built,        // after holds the new image; it passed VerifyReplace
        Unchanged,    // after would be the image as it is: nothing to write
        PackRefused,  // a file cannot be packed (refusedNumber, packStatus)
        Refused,      // a choice does not fit (refusal: its plan)
        CheckFailed,  // the new image failed VerifyReplace (fault)
    };
    Status status = Status::Built;
    massiv after;
    std::vector<PutBack> puts;            // the blocks put in, in order
    ReplacePlan refusal;                  // Refused
    std::int32_t refusedNumber = -1;      // PackRefused, Refused
    PackedFile::Status packStatus = PackedFile::Status::Done;   // PackRefused
    VerifyFault fault;                    // CheckFailed
};

// image must hold its pointer table.  Nothing is written anywhere.
BuiltPutBack BuildPutBack(const massiv& image, const std::vector<PutBackChoice>& choices);

// ---- a folder of files ------------------------------------------------------

// What becomes of one block's files (NNN.bin of the entries sharing it).
struct FolderBlock {
    enum class Verdict {
        Unchanged,    // the files hold what the block unpacks to
        Conflict,     // entries naming one block, files that differ from each other
        PackRefused,  // the file cannot be packed (packStatus)
        DoesNotFit,   // no allowed way fits (firstPlan: the first way's plan)
        Fits,         // chosen: the first allowed way that fits
    };
    Verdict verdict = Verdict::Unchanged;
    std::vector<std::int32_t> entries;     // the entries with files, ascending; the first is the block's
    std::uint64_t fileSize = 0;            // the first entry's file
    PackedFile::Status packStatus = PackedFile::Status::Done;
    WayPlan chosen;                        // Fits
    ReplacePlan firstPlan;                 // DoesNotFit
};

struct FolderPlan {
    std::vector<FolderBlock> blocks;       // every block with a file, in entry order
    std::vector<PutBackChoice> choices;    // the blocks that fit, for BuildPutBack
    int Count(FolderBlock::Verdict verdict) const;
};

// files[n]: the contents of entry n's file, or nullopt for none (429
// entries).  Each changed block gets the first of `ways` that fits in the
// image as the blocks before it left it.  image must hold its pointer table.
FolderPlan PlanFolderPutBack(const massiv& image, const std::vector<std::optional<massiv>>& files,
                             const std::vector<PutBackWay>& ways = PreferredWays());

#endif
