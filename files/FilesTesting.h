// FilesTesting.h -- for tests only: a way to make WriteWholeFile's writes
// fail part-way, as a full disk or a failing drive would, where no real
// full filesystem can be had; and a way to stop an image's replacement, or
// a batch of files, between any two of its steps, as a kill would.
//
// The program itself never calls these; the write hook starts as the
// system's write(2), the step hook as nothing, and only a test changes them.

#ifndef TAVOLSK_FILES_TESTING_H
#define TAVOLSK_FILES_TESTING_H

#include <cstddef>
#include <sys/types.h>

// Same contract as write(2): bytes written, or -1 with errno set.  On
// Windows the hook stands in for WriteFile: fd is -1, and errno says why a
// write of -1 failed (ENOSPC: the disk is full; EIO: the device failed).
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t count);

// Makes WriteWholeFile write through call (null: write(2) again) and
// returns the call used before.
WriteCall SetWriteCallForTesting(WriteCall call);

// The steps of ReplaceImage (Files.h), in order, for a test that ends the
// program at each one and looks at what is left.
enum class ReplaceStep {
    CopiesWritten,   // the new image and the copies are in temporary files, on disk
    OriginalMade,    // the pristine copy is in place (when one was made)
    BackupSetAside,  // the older backup is under a temporary name (when there was one)
    BackupInPlace,   // the new backup is in place
    ImageInPlace,    // the new image is in place
};
using StepCall = void (*)(ReplaceStep step);

// Makes ReplaceImage call `call` after each step (null: nothing) and
// returns the call used before.
StepCall SetStepCallForTesting(StepCall call);

// The steps of a batch of files (FileBatch, Files.h), in order: each file
// staged, all on disk, each file in place, the folders flushed.
enum class BatchStep {
    FileStaged,      // Add: one more file is in its temporary file (not yet on disk)
    AllOnDisk,       // Commit: every staged file's data is on disk
    FileInPlace,     // Commit: one more file is renamed into place (or failed to be)
    FoldersFlushed,  // Commit: the new names are on disk
};
using BatchStepCall = void (*)(BatchStep step);

// Makes FileBatch call `call` after each step (null: nothing) and returns
// the call used before.
BatchStepCall SetBatchStepCallForTesting(BatchStepCall call);

#endif
