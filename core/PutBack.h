// PutBack.h -- putting edited files back into an image, as a whole
// operation: the ways a file's block can go (each room rule, the standard
// block and the shortest one), the new image built from the ways chosen
// and checked, the same for a folder of files, and, for undo, how an image
// stands to its backup.
//
// Written on top of Replace.h -- PlanReplace says where a block fits,
// ApplyReplace writes it -- and VerifyReplace.h, which checks the new
// image, so the room rules stay there alone; the ways are Ways.h's.  The one planner for the window and the command
// line alike: a way is offered or chosen only when its image passes the
// very check the write makes, so what is offered is what gets written.
// Standard library and codec only; the callers read the files, lock the
// image and write the result (files/Files.h: LockedImage, ReplaceImage).

#ifndef TAVOLSK_PUT_BACK_H
#define TAVOLSK_PUT_BACK_H

#include "BlockOperations.h"
#include "ImageTable.h"
#include "Replace.h"
#include "VerifyReplace.h"
#include "Ways.h"

#include <cstdint>
#include <optional>
#include <vector>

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
    // The first way that fits and passed the check, -1 when none does.
    int FirstFitting() const;
};

// Packs contents both ways and plans each of `ways` for entry `number`;
// each plan that fits is carried out on a copy of image and checked, as
// the write will check it.  table must be image's own.  Nothing is written.
PutBackOffer OfferPutBack(const massiv& image, const ImageTable& table, std::int32_t number, const massiv& contents,
                          const std::vector<PutBackWay>& ways = PreferredWays());

// The ways other than the one asked (asked, with the askedMethod block)
// in which contents would go in place of entry asked.number's block:
// WaysToFit over both encoders, each carried out on a copy of image and
// checked, so that no way named is one the write then refuses.  Empty when
// contents cannot be packed.  table must be image's own.
std::vector<WayPlan> CheckedWaysToFit(const massiv& image, const ImageTable& table, const ReplaceRequest& asked,
                                      PackMethod askedMethod, const massiv& contents);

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
// `unpack all` writes one file per entry, so a shared block comes out as
// equal files and the user edits one of them: the files that still hold
// exactly what the old block unpacks to follow the one that changed, and
// only changed files that differ from each other leave no way to tell
// which one is meant.
struct FolderBlock {
    enum class Verdict {
        Unchanged,    // every file holds what the block unpacks to
        Conflict,     // changed files of entries naming one block differ from each other (differing)
        PackRefused,  // the lead's file cannot be packed (packStatus)
        DoesNotFit,   // no allowed way fits and passes the check (firstPlan, refused)
        Fits,         // chosen: the first allowed way that fits and passes the check
    };
    Verdict verdict = Verdict::Unchanged;
    std::vector<std::int32_t> entries;     // the entries with files, ascending
    std::int32_t lead = -1;                // the first entry whose file changed: the block is made from it
    std::vector<std::int32_t> following;   // entries whose files hold the old block: they follow the lead
    std::vector<std::int32_t> differing;   // Conflict: changed entries whose files differ from the lead's
    std::uint64_t fileSize = 0;            // the lead's file (the first entry's when none changed)
    PackedFile::Status packStatus = PackedFile::Status::Done;
    WayPlan chosen;                        // Fits
    ReplacePlan firstPlan;                 // DoesNotFit: the first way's plan
    // DoesNotFit: the first way whose plan fitted but whose image the check
    // refused (refused.fault); its plan does not fit when no plan did.
    WayPlan refused;
    // DoesNotFit, when asked for: the ways other than the first allowed one
    // that would fit and pass the check (CheckedWaysToFit), for a message
    // that tells the user what to ask for instead.
    std::vector<WayPlan> otherWays;
};

struct FolderPlan {
    std::vector<FolderBlock> blocks;       // every block with a file, in entry order
    std::vector<PutBackChoice> choices;    // the blocks that fit, for BuildPutBack
    int Count(FolderBlock::Verdict verdict) const;
};

// files[n]: the contents of entry n's file, or nullopt for none (429
// entries).  Each changed block gets the first of `ways` that fits and
// passes the check in the image as the blocks before it left it; a block
// none of them takes is DoesNotFit and the others go on.
// BuildPutBack(image, plan.choices) builds exactly those blocks.  With
// tellOtherWays, each DoesNotFit block's otherWays is filled (against
// the image as the blocks before it left it).  image must hold its
// pointer table; ways must not be empty (the command line gives the one
// its options name, the window PreferredWays()).
FolderPlan PlanFolderPutBack(const massiv& image, const std::vector<std::optional<massiv>>& files,
                             const std::vector<PutBackWay>& ways = PreferredWays(), bool tellOtherWays = false);

// ---- undo --------------------------------------------------------------------

// How an image stands to a backup of it, before the backup is put back:
// a backup of another image, or of this one long ago, must not replace it
// unasked.
struct BackupComparison {
    std::uint64_t imageSize = 0;
    std::uint64_t backupSize = 0;
    // The entries whose address, decoded contents or packed bytes differ,
    // ascending.  Every entry when either has no pointer table.
    std::vector<std::int32_t> differing;
    // The two could be one write of this program apart: an entry whose
    // address differs names, in one of them, an address past the smaller
    // one's end (a block moved to the end); and below the smaller size
    // every byte is equal except the pointer table and, in either image,
    // the bytes of the differing entries' blocks (their Extent) and the
    // free run after them (Gap).  What lies past the smaller size is
    // what an appended block grows an image by, and is not compared.
    bool related = false;
};

BackupComparison CompareWithBackup(const massiv& image, const massiv& backup);

#endif
