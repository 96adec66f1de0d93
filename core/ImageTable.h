// ImageTable.h -- an image's pointer table, decoded once: what each entry
// names, which entries share a block, and the room around each block.
//
// The image's room rules live here and in Replace.h only, so that the
// listing, the fit check and the replacement all agree on them:
//   - A block's own room is its packed length, method byte included.  A
//     block whose length cannot be known (another method, damaged)
//     occupies everything up to the next address in use.
//   - The free room after a block is the run of filler bytes (all 0x00 or
//     all 0xFF) that follows it, up to the next higher address any table
//     entry names, the pointer table when the block lies before it, or the
//     image's end, whichever comes first.  Bytes no entry names are not
//     free for that alone: they may be data.
//   - Entries naming one address share one block.
//
// Standard library and codec only; the callers read the files.

#ifndef TAVOLSK_IMAGE_TABLE_H
#define TAVOLSK_IMAGE_TABLE_H

#include "BlockOperations.h"

#include <cstdint>
#include <vector>

// Every entry of an image's pointer table, decoded once, and the addresses
// the table names.
class ImageTable {
public:
    // The image must hold its pointer table (at least PointerTableEnd bytes).
    // Only the table, the blocks it names and the filler runs after them
    // are read, the runs in pieces and no further than their first byte
    // that is not filler.
    explicit ImageTable(ImageSource& image);
    explicit ImageTable(ImageSource&& image) : ImageTable(image) {}
    explicit ImageTable(const massiv& image);

    // Decodes the given entries again from image (the same image, changed
    // only by ApplyReplace for those entries), and the filler runs the
    // change may have moved.  The filler byte stays what it was.
    void Update(const massiv& image, const std::vector<std::int32_t>& numbers);

    const UnpackedBlock& Entry(std::int32_t number) const { return entries[number]; }
    std::uint64_t ImageSize() const { return imageSize; }

    // Every entry naming the same address as `number`, itself included,
    // in ascending order.
    std::vector<std::int32_t> Sharing(std::int32_t number) const;

    // The lowest-numbered OTHER entry naming the same address, or -1.
    std::int32_t FirstSharing(std::int32_t number) const;

    // How far anything starting at `address` may reach (a filler run, a
    // block of unknown length): the next higher address an entry names,
    // the pointer table's start when address lies before it, or the
    // image's end -- never before address itself.
    std::uint64_t NextInUse(std::uint32_t address) const;

    // Free bytes after entry `number`'s block: the run of one filler byte
    // (0x00 or 0xFF) that follows it, up to NextInUse; 0 when something in
    // use starts inside the block.  Decoded entries only.
    std::uint32_t Gap(std::int32_t number) const;

    // The image's filler byte: the one its free runs hold (the one more
    // runs hold where both occur), 0x00 where none can be told.
    std::uint8_t Filler() const { return filler; }

    // Bytes known to be in use from entry `number`'s address: a decoded
    // block's packed length; for another method or a damaged block,
    // everything up to NextInUse (at least its first byte); for an entry
    // past the image's end the one byte it names.
    std::uint64_t Extent(std::int32_t number) const;

    // The largest power of two up to 2048 that divides every address in
    // the table: how the blocks already there are aligned.
    std::uint32_t Alignment() const;

private:
    std::vector<UnpackedBlock> entries;       // entries[n]: entry n decoded
    std::vector<std::uint32_t> addresses;     // every address named, ascending, once each
    std::vector<std::uint32_t> runs;          // runs[n]: Gap(n); 0 for an entry not decoded
    std::uint64_t imageSize = 0;              // the image's length in bytes
    std::uint8_t filler = 0;

    void CollectAddresses();
    // Measures the filler run after the block at `address` for every entry
    // naming it; the run is counted by its byte when counts are given.
    void MeasureRun(ImageSource& image, std::uint32_t address, std::uint64_t* zeros = nullptr,
                    std::uint64_t* ones = nullptr);
};

#endif
