// ImageFile.h -- an open image file as the block operations read it.
//
// A regular file is read only where a block is asked for: the table entry
// and the block itself, so a listing of a huge or sparse file reads a few
// megabytes at most.  A pipe or FIFO cannot be read at an offset; it is
// read whole, up to LargestStreamedImage bytes, and refused beyond.  So is
// a file whose size reads 0, which may hold bytes all the same (/proc).

#ifndef TAVOLSK_IMAGE_FILE_H
#define TAVOLSK_IMAGE_FILE_H

#include "BlockOperations.h"
#include "Files.h"

#include <cstdint>

// The most an image from a pipe or standard input may hold: 256 MiB.
constexpr std::size_t LargestStreamedImage = std::size_t(256) << 20;

class ImageFile : public ImageSource {
public:
    // Takes the open file over; a stream is read whole here (EReadError
    // when it is larger than LargestStreamedImage).
    explicit ImageFile(InputFile file);

    std::uint64_t Size() const override { return size; }
    massiv ReadAt(std::uint64_t offset, std::size_t count) override;

    const InputFile& File() const { return file; }

private:
    InputFile file;       // the image
    bool streamed;        // read whole into bytes, not at offsets
    massiv bytes;         // a stream's contents (streamed only)
    std::uint64_t size;   // the image's length
};

#endif
