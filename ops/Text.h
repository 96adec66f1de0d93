// Text.h -- blocks as text a translator edits, through a character table
// (core/CharTable.h): the table file read, a block's text, a folder of
// NNN.txt files written and read back as the bytes to put back.
//
// The text goes through every path the bytes go through: a folder of
// texts is written by UnpackToFolder (FolderFormat) and read by
// ReadBlockFiles (FolderReading), so edited files are kept, links are
// never written through and only regular files are read exactly as for
// NNN.bin; what reads a text hands the put-back planner the bytes the text
// encodes, so the planner and the write never see text at all.  A block's
// text put back unchanged is its bytes, so it counts as unchanged.
//
// The files are outside input: a table file is read no further than
// TableFileLimit, a text no further than TextFileLimit (what a dump of the
// longest block can take with the longest texts a table allows).

#ifndef TAVOLSK_OPS_TEXT_H
#define TAVOLSK_OPS_TEXT_H

#include "BlockFiles.h"
#include "Failure.h"
#include "Image.h"
#include "ImagePutBack.h"
#include "Progress.h"
#include "Unpack.h"

#include "CharTable.h"
#include "PutBack.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ops {

constexpr std::size_t TableFileLimit = std::size_t(4) << 20;
constexpr std::size_t TextFileLimit = std::size_t(8) << 20;

// How many wrong lines of a table are told one by one.
constexpr std::size_t ToldTableProblems = 20;

// A table file read.
struct TableFile {
    std::optional<CharTable> table;
    Failure failure;                     // not read: why ("file", or "table" for wrong lines)
    std::vector<std::string> problems;   // the wrong lines' messages, the first ToldTableProblems of them
    std::string notice;                  // the file was read as cp1251: the one line that says so
};

// Reads the table file at path, a regular file only.
TableFile ReadTableFile(const std::string& path);

// "071.txt" for entry 71: the names a folder of texts has.
std::string TextFileName(std::int32_t number);

// A block's text as a file holds it (UTF-8).
massiv TextBytes(const CharTable& table, const massiv& block);

// A text's bytes in the game's encoding; nullopt with `failure` set
// (reason "text": the line, the column and the character, naming the text
// as displayName) when the table cannot spell it.
std::optional<massiv> EncodeText(const CharTable& table, const massiv& text, const std::string& displayName,
                                 Failure& failure);

// The text file at path (a regular file only) read and encoded.
std::optional<massiv> ReadTextFile(const CharTable& table, const std::string& path, Failure& failure);

// Folders of texts, for UnpackToFolder and ReadBlockFiles.  `table` must
// outlive what is made.
FolderFormat TextFiles(const CharTable& table);
FolderReading TextReading(const CharTable& table);

// The folder's NNN.txt, read and encoded: unreadable includes the texts
// the table cannot spell, each with the place it stops.
FolderFiles ReadTextFiles(const std::string& folder, const CharTable& table, Progress& progress);

// After a folder of texts is put back: the texts of a shared block's
// entries that held the old block get the new block's text (as
// WriteFollowers does for NNN.bin), so that the next put-back does not
// take them for edits that would bring the old block back.  `after` is the
// new image's table; `image` the image, which is never written over.
FollowersWritten WriteTextFollowers(const std::string& folder, const FolderPlan& plan, const ImageTable& after,
                                    const ImageGuard& image, const CharTable& table);

} // namespace ops

#endif
