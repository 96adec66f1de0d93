// ImageEdit.h -- an image read to be changed, and the one way it is
// written: the lock sequence every front end goes through.
//
// In place, the image is locked from before it is read until the new
// image is in place, so that two runs on one image never lose an edit:
//   1. the kept copies' names are checked (nothing is ever written through
//      a link or into a FIFO there);
//   2. the image is locked (LockedImage), and what a killed run left is
//      swept up -- a backup that run had set aside is put back;
//   3. the image is read whole, and its stamp kept, so a plan made on an
//      earlier reading can be held against it (Matches);
//   4. Commit puts the new image in place (ReplaceImage), the old one kept
//      as IMAGE.bak and, the first time, as IMAGE.orig.
// Not in place (the command line's -o and --dry-run), it is read without
// a lock and never written.

#ifndef TAVOLSK_OPS_IMAGE_EDIT_H
#define TAVOLSK_OPS_IMAGE_EDIT_H

#include "Failure.h"
#include "Image.h"

#include "Files.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ops {

// The kept copies of the image at path: IMAGE.bak and IMAGE.orig.
KeptCopies CopiesOf(const std::string& path);

// "Образ не изменён.": the end of every failure that left the image as it was.
std::string ImageUnchangedWords();

// A backup that a killed write had set aside, put back by the sweep.
std::string BackupPutBackMessage(const std::string& displayBackup);

class ImageEdit {
public:
    // Reads the image at path for a change.  In place: locked, swept, with
    // `copies` (empty names: none kept) checked first.  Not in place: "-"
    // is standard input.  Null with `failure` set when it cannot be read.
    static std::unique_ptr<ImageEdit> Open(const std::string& path, bool inPlace, const KeptCopies& copies,
                                           Failure& failure);

    const std::string& Path() const { return path; }
    const massiv& Bytes() const { return bytes; }
    // Whether this is the very file, with the size and modification time,
    // that `basis` describes (in place only; false otherwise).
    bool Matches(const FileStamp& basis) const;
    // Temporary files of a killed run that the sweep removed, as shown.
    const std::vector<std::string>& Leftovers() const { return leftovers; }
    // The backup a killed run had set aside and the sweep put back ("" for none).
    const std::string& BackupRestored() const { return backupRestored; }

    struct Committed {
        bool written = false;
        bool backupWritten = false;    // IMAGE.bak holds the image as it was
        bool originalMade = false;     // IMAGE.orig was made now
        Failure failure;               // not written: why, and what was kept as it was
    };
    // Replaces the image in place with `after` (never the image as it is:
    // the caller writes nothing then).  In place only.
    Committed Commit(const massiv& after);

    const KeptCopies& Copies() const { return copies; }

private:
    ImageEdit() = default;
    std::string path;
    KeptCopies copies;
    std::unique_ptr<LockedImage> lock;   // in place only
    massiv bytes;
    std::vector<std::string> leftovers;
    std::string backupRestored;
};

} // namespace ops

#endif
