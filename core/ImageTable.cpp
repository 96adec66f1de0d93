// ImageTable.cpp -- the pointer table decoded, and the filler runs after
// the blocks it names.
//
// Why it is shaped so, and the traps:
//   - "In use" is what the table names: an address is in use when any
//     entry names it, whatever is there (a block of another method, a
//     damaged one).
//   - A block's extent is known only for a block that decodes: from its
//     method byte to its last byte.  A block that does not decode may be
//     as long as anything up to the next address in use, so all of that
//     counts as in use.
//   - Free room after a block needs both: nothing in use there, and filler
//     bytes.  Bytes no entry names may still be data (a table the game
//     reaches by other means), and data seldom starts with a long run of
//     one byte; the run stops at the first byte that is not filler.  A run
//     of filler that is really data cannot be told apart, which is why the
//     check (VerifyReplace.cpp), not the room rule, is what keeps every
//     entry as it was.
//   - The runs are read from the source in growing pieces and end at the
//     next address in use, so a huge sparse image costs reads up to its
//     last block's room at most, never memory.
//   - Update re-reads only what a change can have moved; a table kept up
//     to date that way must equal one read afresh, or every later plan
//     made from it is wrong (which the check would then refuse).

#include "ImageTable.h"

#include "ByteRanges.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::uint32_t LargestAlignment = 2048;   // appended blocks are never aligned wider
constexpr std::size_t FirstRunPiece = 256;          // most gaps are a few bytes of padding
constexpr std::size_t LargestRunPiece = 1024 * 1024;

bool IsFillerByte(std::uint8_t byte) { return byte == 0x00 || byte == 0xFF; }

// The run of one filler byte from `from`, no further than `to`: its length,
// and the byte in `byte` (left alone for an empty run).
std::uint64_t FillerRun(ImageSource& image, std::uint64_t from, std::uint64_t to, std::uint8_t& byte)
{
    std::uint64_t at = from;
    std::size_t piece = FirstRunPiece;
    bool known = false;
    while (at < to) {
        const massiv bytes = image.ReadAt(at, static_cast<std::size_t>(std::min<std::uint64_t>(piece, to - at)));
        if (bytes.empty())
            break;
        if (!known) {
            if (!IsFillerByte(bytes[0]))
                break;
            byte = bytes[0];
            known = true;
        }
        const auto different = std::find_if(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b != byte; });
        at += static_cast<std::uint64_t>(different - bytes.begin());
        if (different != bytes.end())
            break;
        piece = std::min(piece * 2, LargestRunPiece);
    }
    return at - from;
}

} // namespace

ImageTable::ImageTable(ImageSource& image) : runs(PointerCount, 0), imageSize(image.Size())
{
    entries.reserve(PointerCount);
    for (std::int32_t n = 0; n < PointerCount; ++n)
        entries.push_back(UnpackBlock(image, n));
    CollectAddresses();
    // Counted by runs, not bytes: one long stretch of never-written space
    // says less about the padding between blocks than the many gaps do.
    std::uint64_t zeros = 0, ones = 0;   // runs of 0x00 and of 0xFF
    for (std::uint32_t address : addresses)
        MeasureRun(image, address, &zeros, &ones);
    filler = ones > zeros ? 0xFF : 0x00;
}

ImageTable::ImageTable(const massiv& image) : ImageTable(MemoryImage(image)) {}

// A change moves runs only around the addresses it touched: a block put
// in or left behind changes the run after itself and, by starting or
// ending something in use, the run of the block in use before it; growing
// the image lengthens the run that ended at the old end.  Entries past the
// old end may now name bytes of the image, and a block the old end cut off
// has more bytes behind it: those are decoded again too.
void ImageTable::Update(const massiv& image, const std::vector<std::int32_t>& numbers)
{
    // The run that ended at the old end is measured again only when the
    // end moved: an image with megabytes of filler after its last block
    // would otherwise be read that far on every change.
    std::vector<std::uint64_t> touched;
    if (image.size() != imageSize)
        touched.push_back(imageSize);
    const std::uint64_t oldSize = imageSize;
    imageSize = image.size();
    for (std::int32_t n : numbers) {
        touched.push_back(entries[n].start);
        entries[n] = UnpackBlock(image, n);
        touched.push_back(entries[n].start);
    }
    if (imageSize != oldSize)
        for (std::int32_t n = 0; n < PointerCount; ++n)
            if (entries[n].status != UnpackedBlock::Status::Done) {
                entries[n] = UnpackBlock(image, n);
                touched.push_back(entries[n].start);
            }
    CollectAddresses();
    MemoryImage source(image);
    for (std::uint64_t t : touched) {
        auto above = std::upper_bound(addresses.begin(), addresses.end(), t);   // first address past t
        for (int i = 0; i < 2 && above != addresses.begin(); ++i)   // at or before t, and the one before that
            MeasureRun(source, *--above);
    }
}

// The entries' addresses, ascending, each once.  BeyondImage entries
// count too: what they name lies past the end, so it never bounds a room
// inside the image, but it is an address "in the table" for alignment.
void ImageTable::CollectAddresses()
{
    addresses.clear();
    for (const UnpackedBlock& entry : entries)
        addresses.push_back(entry.start);
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
}

std::vector<std::int32_t> ImageTable::Sharing(std::int32_t number) const
{
    std::vector<std::int32_t> sharing;
    for (std::int32_t n = 0; n < PointerCount; ++n)
        if (entries[n].start == entries[number].start)
            sharing.push_back(n);
    return sharing;
}

std::int32_t ImageTable::FirstSharing(std::int32_t number) const
{
    for (std::int32_t n = 0; n < PointerCount; ++n)
        if (n != number && entries[n].start == entries[number].start)
            return n;
    return -1;
}

std::uint64_t ImageTable::NextInUse(std::uint32_t address) const
{
    std::uint64_t end = imageSize;
    const auto next = std::upper_bound(addresses.begin(), addresses.end(), address);
    if (next != addresses.end())
        end = std::min<std::uint64_t>(end, *next);
    if (address < PointerTableOffset)
        end = std::min<std::uint64_t>(end, PointerTableOffset);
    return std::max<std::uint64_t>(end, address);
}

void ImageTable::MeasureRun(ImageSource& image, std::uint32_t address, std::uint64_t* zeros, std::uint64_t* ones)
{
    std::int32_t first = 0;   // the first entry naming the address
    while (first < PointerCount && entries[first].start != address)
        ++first;
    if (first == PointerCount)
        return;
    std::uint64_t run = 0;
    std::uint8_t byte = 0;
    if (entries[first].status == UnpackedBlock::Status::Done) {
        const std::uint64_t after = std::uint64_t(entries[first].last) + 1;   // the first byte past the block
        const std::uint64_t next = std::min(NextInUse(address), AddressRange);
        if (next > after)
            run = FillerRun(image, after, next, byte);
    }
    if (run != 0 && zeros && ones)
        ++*(byte == 0xFF ? ones : zeros);
    for (std::int32_t n = first; n < PointerCount; ++n)
        if (entries[n].start == address)
            runs[n] = static_cast<std::uint32_t>(run);
}

std::uint32_t ImageTable::Gap(std::int32_t number) const { return runs[number]; }

std::uint64_t ImageTable::Extent(std::int32_t number) const
{
    const UnpackedBlock& entry = entries[number];
    switch (entry.status) {
    case UnpackedBlock::Status::Done: return PackedLength(entry);
    case UnpackedBlock::Status::OtherMethod:
    case UnpackedBlock::Status::Damaged: return std::max<std::uint64_t>(NextInUse(entry.start) - entry.start, 1);
    case UnpackedBlock::Status::BeyondImage: return 1;
    default: return 0;
    }
}

std::uint32_t ImageTable::Alignment() const
{
    std::uint32_t alignment = LargestAlignment;
    for (std::uint32_t address : addresses)
        while (address % alignment != 0)
            alignment /= 2;
    return alignment;
}
