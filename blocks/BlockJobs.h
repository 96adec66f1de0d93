// BlockJobs.h -- the block window's long work: opening an image, unpacking
// many blocks.  Plain functions, run off the window's thread by
// BlocksHandlers (and straight from the tests); each one reports its steps
// and stops at the next step once asked to.
//
// No toolkit here and no text shown to the user besides the file layer's
// own error texts: the handlers turn results into words.

#ifndef TAVOLSK_BLOCK_JOBS_H
#define TAVOLSK_BLOCK_JOBS_H

#include "Files.h"
#include "PutBack.h"
#include "Replace.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace blocks {

// What a job reports and asks.  Called on the job's own thread.
class Progress {
public:
    virtual ~Progress() = default;
    virtual bool Cancelled() const = 0;
    virtual void Step(int done, int total) = 0;
};

// An image as the window shows it: its table, read once.  Only the table
// and the blocks it names were read; the file is not kept open.
struct OpenedImage {
    std::string path;                        // as the user gave it
    std::optional<FileIdentity> identity;    // the file it was, to refuse writing a block over it
    std::shared_ptr<const ImageTable> table;
};

struct OpenResult {
    std::optional<OpenedImage> image;   // set when it opened
    std::string error;                  // why not, in the user's words
    bool cancelled = false;
};

// Opens path and reads its table, one step per entry.
OpenResult OpenImage(const std::string& path, Progress& progress);

// "071.bin" for entry 71.
std::string BlockFileName(std::int32_t number);

// What to do with a file in the folder that differs from its block: the
// user edited it (that is what the folder is for), so it is never
// overwritten unasked.
enum class EditedFiles {
    Ask,         // write nothing if there is one; list them
    Keep,        // leave them, write the rest
    Overwrite,   // the user said so
};

struct UnpackResult {
    bool mustAsk = false;                 // Ask found edited files; nothing was written
    std::vector<std::int32_t> edited;     // entries whose file there differs from the block
    int written = 0;                      // files written (new or overwritten)
    int unchanged = 0;                    // files already holding their block, left alone
    int kept = 0;                         // edited files kept
    std::vector<std::int32_t> skipped;    // entries that cannot be unpacked
    std::vector<std::string> errors;      // one line per file that could not be read or written
    bool cancelled = false;               // stopped between two files: each file is old or whole
};

// Writes the blocks of `numbers` to folder/NNN.bin, one step per entry.
// A file already holding its block is not written again; one that
// differs from it is handled as `edited` says.  Never writes over the
// image itself (imageIdentity), under any name.
UnpackResult UnpackToFolder(const ImageTable& table, const std::optional<FileIdentity>& imageIdentity,
                            const std::string& folder, const std::vector<std::int32_t>& numbers,
                            EditedFiles edited, Progress& progress);

// The block of one entry to a file of the user's choosing; the file
// layer's error text, or "" when written.
std::string UnpackToFile(const ImageTable& table, const std::optional<FileIdentity>& imageIdentity,
                         std::int32_t number, const std::string& path);

// ---- writing the image ------------------------------------------------------
//
// Every write of the image goes the file layer's one safe way: the image
// locked from reading to writing, the new image built and checked in
// memory from what was read under the lock, and put in place whole by
// ReplaceImage, the image before it kept as IMAGE.bak (and, the first
// time, as IMAGE.orig).

// The most of an image that is read whole to be changed: as far as a
// table entry's 32-bit address reaches.
constexpr std::uint64_t LargestEditedImage = std::uint64_t(1) << 32;

struct ImageWriteResult {
    bool written = false;
    std::string message;                 // what was written, or why nothing was, in the user's words
    std::vector<std::string> leftovers;  // temporary files of an interrupted run, removed (shown names)
};

// The kept copies of the image at path.
KeptCopies CopiesOf(const std::string& path);

// Puts the choices into the image at path.
ImageWriteResult WritePutBack(const std::string& path, const std::vector<PutBackChoice>& choices);

// What a folder of files would put back, read with the image's current
// contents, one step per entry.
struct FolderReading {
    std::string error;                  // the image or the folder cannot be read: nothing else is set
    bool cancelled = false;
    int present = 0;                    // NNN.bin files found
    std::vector<std::string> unreadable;   // files there that could not be read, with the reason
    FolderPlan plan;
};
FolderReading ReadFolderPutBack(const std::string& imagePath, const std::string& folder, Progress& progress);

// Puts IMAGE.bak back in place of the image; the image as it was becomes
// IMAGE.bak in turn, so that a second undo undoes the first.  IMAGE.orig
// is never made or touched by this.
ImageWriteResult RestoreBackup(const std::string& path);

} // namespace blocks

#endif
