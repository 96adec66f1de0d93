// ImagePutBack.h -- putting edited files back into an image: the offer for one
// file, the plan for a folder, and the write.
//
// The rules are the core's (core/PutBack.h): one planner for one file and
// for a folder, every way offered already checked as the write will check
// it.  What this adds is the files and the time between: a window plans
// on the image as it was read, asks the user, and writes later; so every
// plan carries the stamp of the image it was made on (`basis`), and the
// write, under the image's lock, refuses a plan whose image has changed
// since -- nothing made on an older reading is ever written.

#ifndef TAVOLSK_OPS_IMAGE_PUT_BACK_H
#define TAVOLSK_OPS_IMAGE_PUT_BACK_H

#include "BlockFiles.h"
#include "Failure.h"
#include "Image.h"
#include "ImageEdit.h"
#include "Progress.h"

#include "PutBack.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ops {

// The image read whole for planning, with the view it gives.
struct PlanningImage {
    CurrentImage current;   // the view as the image now is (reread: it had changed)
    massiv bytes;           // the whole image, as read
    FileStamp basis;        // the file the bytes came from: what the write must still find
};

// Reads the image the view names whole; the view is read again when the
// file is not the one it was read from.  False with `failure` set when
// the image cannot be read.
bool ReadForPlanning(const ImageView& view, PlanningImage& image, Failure& failure, Progress& progress);

// One file put in place of one entry's block.
struct FileOffer {
    Failure failure;            // the image or the file cannot be read: nothing else but `image` is set
    bool cancelled = false;
    PlanningImage image;
    massiv contents;            // the file
    PutBackOffer all;           // every entry of the block changes (PreferredWays)
    PutBackOffer only;          // this entry alone (ThisEntryOnlyWays); a shared block's only
};

// Reads the file at path (a regular file only) and the image, and offers
// every way the file's block can go for entry `number`.
FileOffer OfferFile(const ImageView& view, std::int32_t number, const std::string& path, Progress& progress);

// The same for bytes already in memory (a block's text encoded through a
// character table): only the image is read.
FileOffer OfferBytes(const ImageView& view, std::int32_t number, massiv contents, Progress& progress);

// A folder of NNN.bin files put back.
struct FolderOffer {
    std::string folder;
    Failure failure;            // the image or the folder cannot be read
    bool cancelled = false;
    PlanningImage image;
    FolderFiles files;
    FolderPlan plan;            // with `ways`: each changed block's first way that fits
};

// Reads the folder's files and the image and plans their put-back.
FolderOffer OfferFolder(const ImageView& view, const std::string& folder, const std::vector<PutBackWay>& ways,
                        Progress& progress);

// What writing a put-back came to.
struct PutBackWritten {
    bool written = false;
    bool stale = false;                 // the image changed after the plan was made: nothing written
    Failure failure;                    // not written: why (stale included)
    BuiltPutBack built;                 // the blocks put in (written only)
    ImageEdit::Committed committed;     // the kept copies
    std::vector<std::string> leftovers; // temporary files of a killed run, removed (as shown)
    std::string backupRestored;         // a set-aside backup the sweep put back
    std::string message;                // written: what was, in the user's words
    std::string imageMessage;           // written: the image and its copies alone, after a batch's own summary
};

// Puts the choices into the image at path, locked, if the image is still
// the file `basis` describes.
PutBackWritten WritePutBack(const std::string& path, const FileStamp& basis,
                            const std::vector<PutBackChoice>& choices);

// After a folder's blocks are in the image: the files that held a shared
// block's old contents get the new ones (the lead's), so that the next
// reading of the folder does not take them for edits that would put the
// old block back.  They held exactly the old block: nothing of the user's
// is lost.  One batch; the names are replaced, never written through.
struct FollowersWritten {
    int written = 0;
    std::vector<std::pair<std::int32_t, Failure>> failed;   // entry, why (its lead is in the plan)
};
FollowersWritten WriteFollowers(const std::string& folder, const FolderPlan& plan, const FolderFiles& files);

// A folder's put-back written, then its followers.
struct FolderWritten {
    PutBackWritten image;
    FollowersWritten followers;   // when the image was written
};
FolderWritten WriteFolderPutBack(const std::string& path, const FolderOffer& offer);

// The put-back's message, once written: the blocks and the copies kept.
std::string WrittenMessage(const std::string& path, const PutBackWritten& written);
// The image and its kept copies alone (PutBackWritten::imageMessage).
std::string ImageWrittenMessage(const std::string& path, const PutBackWritten& written);

} // namespace ops

#endif
