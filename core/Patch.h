// Patch.h -- patches from one image to another: BPS and IPS, made and
// applied in memory, and the checksums they and their users go by.
//
// A translator publishes a patch against the image the players own, not
// the image itself.  Two formats are read by every patcher players use:
//
// BPS ("BPS1"): the source size, the target size and a metadata length,
// each a varint, the metadata, then actions until the last 12 bytes.  An
// action is a varint of ((length - 1) << 2 | kind):
//   0 SourceRead  `length` bytes of the source at the offset being written;
//   1 TargetRead  `length` bytes that follow in the patch;
//   2 SourceCopy  a signed offset (varint of |d| << 1 | sign) moves the
//                 source cursor, then `length` bytes from there;
//   3 TargetCopy  the same with the target cursor, over what has already
//                 been written -- byte by byte, so it may overlap itself
//                 and repeat a short run.
// Each cursor stays where its last copy ended.  Then three CRC32s, low
// byte first: of the source, of the target, and of the patch up to those
// last four bytes.  So a BPS patch says which image it is for and what it
// makes, and whether it is itself intact.
//
// A varint holds 7 bits a byte, low first; the top bit marks the LAST
// byte.  After each byte that is not the last, 1 << shift is added as
// shift grows by 7: every value has exactly one spelling ("1 subtracted"
// on the way in), so 127 is FF, 128 is 00 80 and 16512 is 00 00 80.
//
// IPS ("PATCH"): records of a 3-byte big-endian offset and a 2-byte
// big-endian size, then that many bytes; size 0 means a 2-byte count and
// one byte written that many times.  "EOF" ends it, optionally followed by
// a 3-byte length the file is cut to.  IPS holds no checksum and reaches
// no further than 16 MiB, and a record at offset 0x454F46 -- "EOF" itself
// -- is taken for the end by every patcher: none is ever made.
//
// Everything here is pure: bytes in, bytes out.  A patch is outside input:
// every size it states is checked against what it holds and against the
// caller's limit before anything is allocated for it.

#ifndef TAVOLSK_PATCH_H
#define TAVOLSK_PATCH_H

#include "Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace patch {

// ---- checksums -----------------------------------------------------------

// CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320).  `crc` is a
// previous result, for data given in pieces.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);
inline std::uint32_t Crc32(const massiv& data) { return Crc32(data.data(), data.size()); }

using Sha1Digest = std::array<std::uint8_t, 20>;
Sha1Digest Sha1(const std::uint8_t* data, std::size_t size);
// 40 lowercase hexadecimal digits.
std::string Sha1Hex(const massiv& data);
// 8 uppercase hexadecimal digits, as patchers show a CRC32: "B62D2BEA".
std::string Crc32Hex(std::uint32_t crc);

// ---- varints ---------------------------------------------------------------

void AppendVarint(massiv& out, std::uint64_t value);
// The varint at `pos`, which moves past it.  False when the bytes end
// before its last byte, or the value does not fit in 64 bits.
bool ReadVarint(const std::uint8_t* data, std::size_t size, std::size_t& pos, std::uint64_t& value);

// ---- what a patch is --------------------------------------------------------

enum class Format { Unknown, Bps, Ips };

// By the first bytes alone.
Format FormatOf(const massiv& patch);

// Why a patch cannot be used.
enum class Problem {
    None,
    UnknownFormat,   // neither "BPS1" nor "PATCH"
    Truncated,       // it ends before what it says is there
    Damaged,         // what it says does not add up (an action past its end, a copy from outside)
    BadChecksum,     // BPS: its own CRC32 is not that of its bytes
    TooLarge,        // the target it states is larger than the caller's limit
};

// A BPS patch's header and checksums, its own CRC32 checked.
struct BpsInfo {
    Problem problem = Problem::None;
    std::uint64_t sourceSize = 0;
    std::uint64_t targetSize = 0;
    std::string metadata;
    std::uint32_t sourceCrc = 0;
    std::uint32_t targetCrc = 0;
    std::uint32_t patchCrc = 0;
    std::size_t actionsBegin = 0;   // where the actions start in the patch
};
BpsInfo ReadBps(const massiv& patch);

// ---- making ------------------------------------------------------------------

// A BPS patch that turns `source` into `target`.  Unchanged runs become
// SourceRead, new bytes TargetRead, bytes found elsewhere in the source (a
// block moved, filler) SourceCopy, and bytes repeated in the new ones
// TargetCopy.  Linear in the sizes but for a hash lookup per new byte.
massiv MakeBps(const massiv& source, const massiv& target, const std::string& metadata = {});

struct IpsMade {
    enum class Status {
        Made,
        BeyondReach,   // a change at `at` lies past the 16 MiB an offset reaches (or the cut length does)
        EofOffset,     // a record would have to start at 0x454F46, which patchers read as "EOF"
    };
    Status status = Status::Made;
    std::uint64_t at = 0;
    massiv patch;
};
// An IPS patch that turns `source` into `target`, when one can.
IpsMade MakeIps(const massiv& source, const massiv& target);

// Where no IPS record may start: the offset that spells "EOF".
constexpr std::uint32_t IpsEofOffset = 0x454F46;
// The first offset a 3-byte IPS offset cannot name.
constexpr std::uint64_t IpsReach = std::uint64_t(1) << 24;

// ---- applying ------------------------------------------------------------------

struct Applied {
    enum class Status {
        Done,
        Unusable,          // `problem` says why
        WrongSourceSize,   // BPS: the source is not of the size the patch was made on
        WrongSource,       // BPS: the source's CRC32 is not the one the patch names
        WrongTarget,       // BPS: what came out is not what the patch names (it is damaged)
    };
    Status status = Status::Done;
    Problem problem = Problem::None;
    massiv target;
};

// The target the patch makes of `source`, no larger than `limit` bytes.
// BPS: the patch's own CRC32 first, then the source's size and CRC32, the
// actions walked once without writing, then the target built and its
// CRC32 checked.  IPS: applied as it stands; nothing can be checked.
Applied ApplyBps(const massiv& patch, const massiv& source, std::uint64_t limit);
Applied ApplyIps(const massiv& patch, const massiv& source, std::uint64_t limit);

} // namespace patch

#endif
