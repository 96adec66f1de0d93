// Unpack.h -- blocks out of an image into files: one to a file the user
// names, many to a folder of NNN.bin files.
//
// A folder is where a translator edits: `unpack all` once, edit a few of
// the 429 files, put the folder back, unpack again after the next change.
// So a file there that differs from its block is the user's work and is
// never overwritten unasked; a file that already holds its block is not
// written again; and the names are this program's own, so nothing found
// at one of them -- a symbolic link planted in a shared folder, a FIFO --
// is ever written through: a link is kept and named like an edited file,
// and replaced by the block's file itself only when the user says so.
// The files go to disk as one batch (FileBatch), flushed once, not once
// each; a batch a kill cut short leaves temporary files that the next
// unpack into the folder removes.

#ifndef TAVOLSK_OPS_UNPACK_H
#define TAVOLSK_OPS_UNPACK_H

#include "Failure.h"
#include "Image.h"
#include "Progress.h"

#include "Replace.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ops {

// "071.bin" for entry 71: the names unpack gives and put-back reads.
std::string BlockFileName(std::int32_t number);

// Every entry, 0 to 428: what `unpack all` unpacks.
std::vector<std::int32_t> AllEntries();

// Writes a block's bytes to a file the user named ("-": standard output),
// as WriteWholeFile writes it: the user chose this name, so a link there
// is followed.  Refused (reason "same_file") when it would write over the
// image.  A failure, or none.
Failure WriteBlockFile(const ImageGuard& image, const std::string& output, const massiv& bytes);

// What to do with a file in the folder that differs from its block, or a
// link at its name.
enum class EditedFiles {
    Ask,         // if there is one, write nothing and say which (FolderUnpack::mustAsk)
    Keep,        // leave them as they are, write the rest
    Overwrite,   // replace them with the blocks' files (the user said so)
};

// What became of one entry.
struct FolderFile {
    enum class Outcome {
        Written,     // its file now holds the block
        Unchanged,   // its file held the block already and was left alone
        Kept,        // its file differs from the block (the user's edit): left alone
        KeptLink,    // a symbolic link is at its name: left alone, never written through
        Skipped,     // a block of another method: not this program's to unpack
        Problem,     // the entry names no block that unpacks (past the end, damaged)
        Unreadable,  // a file is at its name that could not be read to compare: left alone
        Failed,      // its file could not be written: `failure` says why
    };
    std::int32_t number = 0;
    Outcome outcome = Outcome::Failed;
    std::string path;                      // folder/NNN.bin
    std::size_t size = 0;                  // the block's unpacked length (Written, Unchanged, Kept)
    bool replacedEdit = false;             // Written over an edited file or a link (Overwrite)
    Failure failure;                       // Unreadable, Failed
};

struct FolderUnpack {
    Failure failure;                          // the folder cannot be made: nothing else is set
    bool mustAsk = false;                     // Ask found edited files, links or other files: nothing was written
    std::vector<std::int32_t> edited;         // the entries whose file is an edit or a link, ascending
    // Ask: the folder already holds files that are none of the block files
    // (a drive's root picked by a slip, a folder of other work): asked
    // about first, with these names (the first few) and their count.
    std::vector<std::string> foreign;
    std::size_t foreignCount = 0;
    std::vector<FolderFile> files;            // one per entry asked, in their order (not when mustAsk)
    std::vector<std::string> leftovers;       // temporary files of a killed run, removed
    // Names of the folder that lead to one file (hard or symbolic links to
    // each other): a file holds one block, so one of them is not what it
    // says.  Each group ascending.
    std::vector<std::vector<std::int32_t>> oneFile;
    bool cancelled = false;                   // stopped between two files: the files staged are written

    int Count(FolderFile::Outcome outcome) const;
};

// What a folder's file holds for its block, and its name: the block's
// bytes in NNN.bin unless told otherwise (a block's text, ops/Text.h).
// Whatever a file holds, it is compared, kept and written by the same rules.
struct FolderFormat {
    std::function<std::string(std::int32_t)> fileName = BlockFileName;
    std::function<massiv(const massiv& block)> contents;   // empty: the block's bytes themselves
};

// Writes the blocks of `numbers` (ascending or not) to folder/NNN.bin
// (or as `format` says), making the folder.  A step per entry as its file is staged (comparing
// the files already there, before, counts for none).
FolderUnpack UnpackToFolder(const ImageTable& table, const ImageGuard& image, const std::string& folder,
                            const std::vector<std::int32_t>& numbers, EditedFiles edited, Progress& progress,
                            const FolderFormat& format = {});

// ---- from an image a window holds open ----------------------------------------
//
// Each works on the image as it is now (Current): `current` says whether
// its table had to be read again, and is what the window shows next.

struct UnpackedOne {
    CurrentImage current;
    Failure failure;          // the block cannot be unpacked or its file not written
    std::size_t size = 0;     // the block's unpacked length, when written
};

// Block `number` to the file `output` the user named.
UnpackedOne UnpackOne(const ImageView& view, std::int32_t number, const std::string& output, Progress& progress);

struct UnpackedToFolder {
    CurrentImage current;
    FolderUnpack folder;      // when current.image is set
};

UnpackedToFolder UnpackToFolder(const ImageView& view, const std::string& folder,
                                const std::vector<std::int32_t>& numbers, EditedFiles edited, Progress& progress,
                                const FolderFormat& format = {});

} // namespace ops

#endif
