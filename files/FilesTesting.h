// FilesTesting.h -- for tests only: a way to make WriteWholeFile's writes
// fail part-way, as a full disk or a failing drive would, where no real
// full filesystem can be had.
//
// The program itself never calls this; the hook starts as the system's
// write(2) and only a test changes it.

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

#endif
