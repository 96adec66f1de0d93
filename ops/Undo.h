// Undo.h -- putting IMAGE.bak back in place of the image.
//
// The backup is whatever file is at IMAGE.bak now: a copy of another
// image, or of this one from long ago, may sit there as well as the one
// the last write left.  So the backup is first looked at (ExamineBackup)
// and the user asked with what was found -- both sizes, how many entries
// differ, and plainly whether the two look one write apart -- and only
// then is it put back, if neither file has changed since it was looked at.

#ifndef TAVOLSK_OPS_UNDO_H
#define TAVOLSK_OPS_UNDO_H

#include "Failure.h"

#include "Files.h"
#include "PutBack.h"

#include <string>
#include <vector>

namespace ops {

struct BackupExamined {
    Failure failure;              // no backup, or one of the two cannot be read
    bool noBackup = false;        // nothing at IMAGE.bak (failure says so)
    std::string backup;           // IMAGE.bak
    BackupComparison comparison;  // how the two stand to each other
    FileStamp imageStamp;         // the files as they were compared
    FileStamp backupStamp;
};

// Reads the image and its backup and compares them.  Nothing is written.
BackupExamined ExamineBackup(const std::string& path);

// The question to ask before putting the backup back, and which answer
// is the safe default: "no" when the backup does not look like the
// image's previous state.
struct RestoreQuestionText {
    std::string text;
    bool defaultNo = false;
};
RestoreQuestionText AskBeforeRestoring(const std::string& path, const BackupExamined& examined);

struct Restored {
    bool written = false;
    bool stale = false;            // a file changed after it was examined: nothing written
    Failure failure;
    std::string message;           // written: what was put back
};

// Puts IMAGE.bak back in place of the image, locked; the image as it was
// becomes IMAGE.bak in turn, so that a second undo undoes the first.
// IMAGE.orig is never made or touched.  Refused when the image or the
// backup is not the file examined.
Restored RestoreBackup(const std::string& path, const BackupExamined& examined);

} // namespace ops

#endif
