// BlockOperations.h -- unpacking one numbered block of an image file and
// packing a whole file into a block, on bytes already in memory.
//
// The window (TavolskCoder) reads and writes the files and shows the
// results; everything between is here, free of any display, so that the
// tests, the fuzzers and other front ends run exactly the same code.

#ifndef TAVOLSK_BLOCK_OPERATIONS_H
#define TAVOLSK_BLOCK_OPERATIONS_H

#include "LZSS.h"

#include <cstdint>
#include <string>

// The image file's pointer table: 429 big-endian 32-bit addresses of the
// blocks' method bytes, numbered 0 to 428.
constexpr std::uint32_t PointerTableOffset = 0xB0000;
constexpr std::int32_t PointerCount = 429;
constexpr std::int32_t MaxBlockNumber = PointerCount - 1;
constexpr std::uint32_t PointerTableEnd = PointerTableOffset + 4 * PointerCount;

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
    std::uint32_t start = 0;   // address of the method byte (all but the first three)
    std::uint32_t end = 0;     // address of the block's last byte (Done only)
    std::uint8_t method = 0;   // the method byte found (OtherMethod only)
    massiv bytes;              // the decoded block (Done only)
};

// Looks block `number` up in the image's pointer table and decodes it.
// Reads nothing outside the image; never throws for any image or number.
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

// Packs the whole input into one block: refused under 32 or over 65535 bytes.
PackedFile PackBytes(massiv input, PackMethod method = PackMethod::Standard);

// Bytes the block occupies in the image, method byte included (Done only).
std::uint32_t PackedLength(const UnpackedBlock& block);

// The packed size in whole percent of the input size, halves to even
// (12 of 32 bytes -> 38, 29 of 200 -> 14).  inputSize must not be 0.
std::uint32_t CompressionRatio(std::uint32_t packedSize, std::uint32_t inputSize);

// The user's texts, in UTF-8, for each outcome.
std::string RatioMessage(std::uint32_t ratio);                    // "Коэффициент сжатия 38%"
std::string UnpackMessage(const UnpackedBlock& block, std::int32_t number);
std::string PackRefusalMessage(const PackedFile& packed, std::size_t inputSize);
std::string BlockNumberLimitMessage();                            // the window's check of Edit1

#endif
