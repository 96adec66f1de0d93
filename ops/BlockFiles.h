// BlockFiles.h -- reading the files a user edited: one picked by hand, or
// a folder of NNN.bin files as unpack wrote it.
//
// Only regular files are read (links to them followed): a FIFO may never
// end and a device never does, so either is refused by name at once, as
// is a link to nothing -- named, never passed over, since the user may
// think it holds an edit.  A file is read no further than one byte past
// the longest block, which is enough to know that it is too long.

#ifndef TAVOLSK_OPS_BLOCK_FILES_H
#define TAVOLSK_OPS_BLOCK_FILES_H

#include "Failure.h"
#include "Progress.h"

#include "BlockOperations.h"
#include "Unpack.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ops {

// How much of a block's file is read.
constexpr std::size_t BlockFileLimit = lzss::MaxRawSize + 1;

// The file at path, read as a block's new contents; nullopt with
// `failure` set when it is not a regular file or cannot be read.
std::optional<massiv> ReadBlockFile(const std::string& path, Failure& failure);

// The files DIR/000.bin ... DIR/428.bin.
struct FolderFiles {
    Failure failure;                                 // the folder is not there: nothing else is set
    bool cancelled = false;
    std::vector<std::optional<massiv>> files;        // by entry: the contents, or nullopt for none read
    std::vector<std::int32_t> present;               // entries with something at their name, ascending
    std::vector<std::int32_t> missing;               // entries with nothing at their name, ascending
    std::vector<std::pair<std::int32_t, Failure>> unreadable;   // present but not read, with why
};

// How a folder's files are named and read: NNN.bin, each read as it is,
// unless told otherwise (NNN.txt read through a character table,
// ops/Text.h).  `read` gets a regular file's path or a link's.
struct FolderReading {
    std::function<std::string(std::int32_t)> fileName = BlockFileName;
    std::function<std::optional<massiv>(const std::string& path, Failure& failure)> read = ReadBlockFile;
};

// Reads the folder's block files, a step per entry.
FolderFiles ReadBlockFiles(const std::string& folder, Progress& progress, const FolderReading& reading = {});

} // namespace ops

#endif
