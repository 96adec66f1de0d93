// Image.h -- an image as a front end holds it open: its table, read once,
// and which file it was read from, so that nothing is ever done to an
// image that has changed since.
//
// A window keeps an image open for hours while other programs (the
// command line, an emulator's save, a hex editor) may replace or rewrite
// it.  Every action that reads or writes the image first asks Current():
// when the file is no longer the one read -- another file under the name,
// another size, another modification time -- its table is read again and
// the action works on the image as it is now.  A write goes further: it
// compares, under the image's lock, the file with the stamp its plan was
// made on (ImageEdit), so that a plan made on an older reading is never
// written.

#ifndef TAVOLSK_OPS_IMAGE_H
#define TAVOLSK_OPS_IMAGE_H

#include "Failure.h"
#include "Progress.h"

#include "Files.h"
#include "ImageFile.h"
#include "Replace.h"

#include <memory>
#include <optional>
#include <string>

namespace ops {

// An image's table as read, and the file it was read from.
struct ImageView {
    std::string path;                          // as the user gave it: for messages and for writing
    FileStamp stamp;                           // the file, its size and modification time, before reading
    std::shared_ptr<const ImageTable> table;   // every entry decoded
};

struct OpenedImage {
    std::optional<ImageView> image;   // set when it opened
    Failure failure;                  // why not
    bool cancelled = false;
};

// Opens path and reads its table, one step per entry.  Only a regular
// file (or a link to one) is an image here: a FIFO or a device is refused
// by name at once, since reading one may never end.
OpenedImage OpenImage(const std::string& path, Progress& progress);

// Whether the view's path still names the very file it was read from,
// with the size and modification time it had.
bool StillCurrent(const ImageView& view);

// Whether another file, or the same file changed, is at the view's path
// now: something to read again.  An image gone from its path is not: there
// is nothing to read, and the next action says so.
bool ChangedUnder(const ImageView& view);

struct CurrentImage {
    std::optional<ImageView> image;   // the image as it is now
    bool reread = false;              // it had changed: its table was read again
    Failure failure;                  // it can no longer be read (gone, refused)
    bool cancelled = false;
};

// The view itself while it is current; else the image read again.
CurrentImage Current(const ImageView& view, Progress& progress);

// ---- images for the command line ----------------------------------------------

// The image `path` names opened for reading blocks (list, unpack): only
// the table and the blocks asked for are read.  "-" is standard input; a
// stream or a FIFO is read whole (ImageFile).  Null with `failure` set
// when it cannot be opened or holds no pointer table.
std::unique_ptr<ImageFile> OpenImageFile(const std::string& path, Failure& failure);

// The most of an image that is read whole to be changed or checked: 4 GiB,
// as far as a table entry's 32-bit address reaches.
constexpr std::uint64_t LargestEditedImage = std::uint64_t(1) << 32;

// The whole image, with its pointer table, at most LargestEditedImage
// bytes; "-" is standard input.  nullopt with `failure` set otherwise.
std::optional<massiv> ReadWholeImage(const std::string& path, Failure& failure);

// ---- writing beside an image ----------------------------------------------------

// What an output must never be: the image, both as the file that was read
// and as whatever its path names at the moment of writing (another program
// may have renamed a new image into place since).
struct ImageGuard {
    std::string path;                     // the image's path; "-" for standard input
    std::optional<FileIdentity> read;     // the regular file read, if it was one
};

// Whether two paths name one file: one file now, through any link or hard
// link, or -- where nothing is there yet -- one name in one folder.  So a
// kept copy not made yet (IMAGE.orig) is refused as an output too: the
// next replacement would take whatever is there for the pristine image.
bool SamePlace(const std::string& a, const std::string& b);

// The guard of an image read through `file` at `path`.
ImageGuard GuardOf(const std::string& path, const InputFile& file);

// Whether writing `output` would write over the guarded image.
bool WouldOverwriteImage(const ImageGuard& image, const std::string& output);

} // namespace ops

#endif
