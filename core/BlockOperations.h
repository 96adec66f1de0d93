// BlockOperations.h -- unpacking one numbered block of an image file and
// packing a whole file into a block.
//
// Standard library and codec only: the windows, the command line, the
// tests, the fuzzers and the benchmarks all run exactly this code, and the
// callers do the opening, writing and showing.  An image is reached through
// ImageSource, so that a block is unpacked from an open file by reading the
// table entry and the block alone, however large the file; an image already
// in memory goes through the same code.  The user's texts for each outcome
// are in Messages.h.

#ifndef TAVOLSK_BLOCK_OPERATIONS_H
#define TAVOLSK_BLOCK_OPERATIONS_H

#include "LZSS.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The image file's pointer table: 429 big-endian 32-bit addresses of the
// blocks' method bytes, numbered 0 to 428.
constexpr std::uint32_t PointerTableOffset = 0xB0000;
constexpr std::int32_t PointerCount = 429;
constexpr std::int32_t MaxBlockNumber = PointerCount - 1;
constexpr std::uint32_t PointerTableEnd = PointerTableOffset + 4 * PointerCount;

// The longest block body (everything after the method byte) that any
// packer can write: the size field and 65535 literals with their flags.
constexpr std::uint32_t LongestBlockBody = lzss::PackedBound(lzss::MaxRawSize) - 1;

// What unpacking one block came to.
struct UnpackedBlock {
    enum class Status {
        Done,             // bytes hold the block's contents
        NoPointerTable,   // the image ends before its pointer table does
        NumberOutOfRange, // the number is not 0..428
        BeyondImage,      // the table entry points at or past the image's end
        OtherMethod,      // the method byte there is not 3
        Damaged,          // its data (or the image) ends before its size is reached
    };
    Status status = Status::Done;
    std::uint32_t start = 0;   // address of the method byte: set for BeyondImage,
                               // OtherMethod, Damaged and Done
    std::uint32_t last = 0;    // address of the block's LAST byte, not the one after (Done only)
    std::uint8_t method = 0;   // the method byte found (OtherMethod only)
    massiv bytes;              // the decoded block (Done only)
};

// Where an image's bytes come from: memory, or a file read only where asked.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    // The image's length in bytes (may be far beyond 4 GiB).
    virtual std::uint64_t Size() const = 0;
    // Up to count bytes from offset; fewer only where the image ends.  A
    // file's read error is thrown as the file layer throws it.
    virtual massiv ReadAt(std::uint64_t offset, std::size_t count) = 0;
};

// An image held whole in memory; the bytes must outlive it.
class MemoryImage : public ImageSource {
public:
    explicit MemoryImage(const massiv& bytes) : bytes(bytes) {}
    std::uint64_t Size() const override { return bytes.size(); }
    massiv ReadAt(std::uint64_t offset, std::size_t count) override;

private:
    const massiv& bytes;   // the whole image
};

// Entry `number` of the image's pointer table.  The table must be in the
// image and number in 0..428.
std::uint32_t PointerAt(const massiv& image, std::int32_t number);

// Looks block `number` up in the image's pointer table and decodes it,
// reading the table entry and at most the block's longest possible length.
// Reads nothing outside the image; never throws for any image or number
// other than what the source itself throws.
UnpackedBlock UnpackBlock(ImageSource& image, std::int32_t number);

// The same for an image in memory.
UnpackedBlock UnpackBlock(const massiv& image, std::int32_t number);

// What packing a file came to.
struct PackedFile {
    enum class Status { Done, TooShort, TooLong };
    Status status = Status::Done;
    massiv block;              // method byte, size and stream (Done only)
    std::uint32_t ratio = 0;   // packed size in percent of the input (Done only)
};

// Which encoder packs: the standard one, byte-exact with the game's own
// packer, or the shortest parse the format allows (lzss::CompressSmallest).
enum class PackMethod { Standard, Smallest };

// Whether a file of `size` bytes can be packed at all: TooShort under 32,
// TooLong over 65535, else Done.  Lets a caller refuse before reading.
PackedFile::Status PackableSize(std::uint64_t size);

// Packs the whole input into one block: refused under 32 or over 65535 bytes.
PackedFile PackBytes(massiv input, PackMethod method = PackMethod::Standard);

// The name of entry `number`'s file, as unpack writes it and a folder's
// put-back reads it: 7 -> "007.bin"; in a folder of texts, "007.txt".
// Every such name is made here, so that what one front end writes the
// others read.
std::string BlockFileName(std::int32_t number);
std::string BlockTextFileName(std::int32_t number);

// The entry a file's name says it is for, as the two above name the
// files: "071.bin" or "071.txt", the extension in any case, gives 71; any
// other name (a path, "71.bin", "429.bin"), none.
std::optional<std::int32_t> BlockNumberOfFileName(const std::string& name);

// Bytes the block occupies in the image, method byte included (Done only).
std::uint32_t PackedLength(const UnpackedBlock& block);

// The packed size in whole percent of the input size, halves to even
// (12 of 32 bytes -> 38, 29 of 200 -> 14).  inputSize must not be 0.
std::uint32_t CompressionRatio(std::uint32_t packedSize, std::uint32_t inputSize);

#endif
