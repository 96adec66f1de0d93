// Files.h -- files read whole and written whole.
//
// Paths are QStrings, so names with Cyrillic letters and blanks work as
// typed.  Errors are EFileError subclasses whose Russian text names the
// file and the system's reason.

#ifndef TAVOLSK_FILES_H
#define TAVOLSK_FILES_H

#include "LZSS.h"

#include <QString>

// The whole file.  EFOpenError if it cannot be opened (or is a folder),
// EReadError if reading fails.
massiv ReadWholeFile(const QString& path);

// Replaces the file with data, whole: the bytes go to a temporary file
// beside it, which is renamed over the target only when complete, so a
// failure leaves the old file exactly as it was and no half-written one.
// A link is followed: the file it names is replaced, the link stays.  An
// existing file's permissions are kept.  EFCreateError if the file cannot
// be made, EWriteError if writing fails.
void WriteWholeFile(const QString& path, const massiv& data);

#endif
