// Patch.cpp -- BPS and IPS made and applied, CRC32 and SHA-1 (see Patch.h).
//
// The BPS encoder is shaped by how this program changes an image: a block
// rewritten in place (its room's tail then filler), a block moved to the
// image's end and its old room filled, a few table entries repointed.  So
// it walks the target once and, at each offset, first asks whether the
// source holds the same bytes at the same offset -- almost all of a 17 MiB
// image does, and such a run costs one varint however long it is.  Only
// where that fails does it look elsewhere: a hash of the next 32 bytes
// against an index of the source taken every `stride` bytes (any copy
// longer than stride + 31 bytes is found, then stretched back over the
// bytes it began before), and against an index of the new bytes already
// passed (TargetCopy: a block appended twice, a run of one byte).  What
// none of them matches is written out literally.  The source's index is
// built only once something is looked for, so an image patched in a few
// table entries never pays for it.

#include "Patch.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace patch {

// ---- CRC32 -------------------------------------------------------------------
//
// Eight bytes a step ("slicing by 8"): table k holds the CRC of a byte
// followed by k zero bytes, so eight lookups fold eight bytes at once.
// The loads are composed byte by byte, low first, so the result does not
// depend on the machine's byte order.

namespace {

struct CrcTables {
    std::uint32_t t[8][256];
    CrcTables()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

const CrcTables& Tables()
{
    static const CrcTables tables;
    return tables;
}

} // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc)
{
    const CrcTables& tb = Tables();
    std::uint32_t c = ~crc;
    while (size >= 8) {
        const std::uint32_t low = c ^ (std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 |
                                       std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 24);
        c = tb.t[7][low & 0xFF] ^ tb.t[6][(low >> 8) & 0xFF] ^ tb.t[5][(low >> 16) & 0xFF] ^ tb.t[4][low >> 24] ^
            tb.t[3][data[4]] ^ tb.t[2][data[5]] ^ tb.t[1][data[6]] ^ tb.t[0][data[7]];
        data += 8;
        size -= 8;
    }
    while (size--)
        c = tb.t[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    return ~c;
}

std::string Crc32Hex(std::uint32_t crc)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, crc >>= 4)
        text[static_cast<std::size_t>(i)] = digits[crc & 0xF];
    return text;
}

// ---- SHA-1 -------------------------------------------------------------------
//
// 512-bit blocks, big-endian words, 80 rounds in four groups of 20; the
// message padded with 0x80, zeros and its length in bits (64 bits,
// big-endian) to a whole number of blocks.

namespace {

inline std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Sha1Block(std::uint32_t h[5], const std::uint8_t* p)
{
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(p[4 * i]) << 24 | std::uint32_t(p[4 * i + 1]) << 16 | std::uint32_t(p[4 * i + 2]) << 8 |
               std::uint32_t(p[4 * i + 3]);
    for (int i = 16; i < 80; ++i)
        w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const std::uint32_t next = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

} // namespace

Sha1Digest Sha1(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const std::uint64_t bits = std::uint64_t(size) * 8;
    std::size_t whole = size / 64 * 64;
    for (std::size_t at = 0; at < whole; at += 64)
        Sha1Block(h, data + at);
    // The tail, the 0x80, the zeros and the length: one block or two.
    std::uint8_t tail[128] = {};
    const std::size_t rest = size - whole;
    if (rest)
        std::memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    const std::size_t tailSize = rest < 56 ? 64 : 128;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    for (std::size_t at = 0; at < tailSize; at += 64)
        Sha1Block(h, tail + at);
    Sha1Digest digest;
    for (int i = 0; i < 20; ++i)
        digest[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

std::string Sha1Hex(const massiv& data)
{
    static const char digits[] = "0123456789abcdef";
    const Sha1Digest digest = Sha1(data.data(), data.size());
    std::string text;
    for (std::uint8_t b : digest) {
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

// ---- varints -------------------------------------------------------------------

void AppendVarint(massiv& out, std::uint64_t value)
{
    for (;;) {
        const std::uint8_t low = value & 0x7F;
        value >>= 7;
        if (value == 0) {
            out.push_back(0x80 | low);
            return;
        }
        out.push_back(low);
        --value;   // the reader adds it back with the next byte's weight
    }
}

bool ReadVarint(const std::uint8_t* data, std::size_t size, std::size_t& pos, std::uint64_t& value)
{
    constexpr std::uint64_t Max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t result = 0;
    for (unsigned shift = 0;; shift += 7) {
        if (pos >= size)
            return false;
        const std::uint8_t byte = data[pos++];
        const std::uint64_t part = byte & 0x7F;
        // Past 63 bits only a value that still fits is taken: a patch
        // spelling more is no patch this program made or can use.
        if (shift >= 64 || (part << shift) >> shift != part || result > Max - (part << shift))
            return false;
        result += part << shift;
        if (byte & 0x80) {
            value = result;
            return true;
        }
        if (shift + 7 >= 64 || result > Max - (std::uint64_t(1) << (shift + 7)))
            return false;
        result += std::uint64_t(1) << (shift + 7);
    }
}

// ---- formats -------------------------------------------------------------------

namespace {

constexpr char BpsMagic[] = "BPS1";
constexpr char IpsMagic[] = "PATCH";
constexpr std::size_t BpsFooter = 12;

bool StartsWith(const massiv& bytes, const char* magic)
{
    const std::size_t n = std::strlen(magic);
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void PutLe32(massiv& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

} // namespace

Format FormatOf(const massiv& patch)
{
    if (StartsWith(patch, BpsMagic))
        return Format::Bps;
    if (StartsWith(patch, IpsMagic))
        return Format::Ips;
    return Format::Unknown;
}

BpsInfo ReadBps(const massiv& patch)
{
    BpsInfo info;
    if (!StartsWith(patch, BpsMagic)) {
        info.problem = Problem::UnknownFormat;
        return info;
    }
    // The magic, three one-byte varints and the footer at the least.
    if (patch.size() < 4 + 3 + BpsFooter) {
        info.problem = Problem::Truncated;
        return info;
    }
    const std::size_t end = patch.size() - BpsFooter;
    info.sourceCrc = Le32(&patch[end]);
    info.targetCrc = Le32(&patch[end + 4]);
    info.patchCrc = Le32(&patch[end + 8]);
    // The checksum first: a patch cut short or with a byte changed is then
    // told as such, not by whatever its damaged header happens to say.
    if (Crc32(patch.data(), patch.size() - 4) != info.patchCrc) {
        info.problem = Problem::BadChecksum;
        return info;
    }
    std::size_t pos = 4;
    std::uint64_t metadataSize = 0;
    if (!ReadVarint(patch.data(), end, pos, info.sourceSize) || !ReadVarint(patch.data(), end, pos, info.targetSize) ||
        !ReadVarint(patch.data(), end, pos, metadataSize) || metadataSize > end - pos) {
        info.problem = Problem::Truncated;
        return info;
    }
    info.metadata.assign(reinterpret_cast<const char*>(&patch[pos]), static_cast<std::size_t>(metadataSize));
    info.actionsBegin = pos + static_cast<std::size_t>(metadataSize);
    return info;
}

// ---- applying BPS ------------------------------------------------------------------

namespace {

// Walks the actions; with `out` null only checks that every one stays
// inside the patch, the source and the stated target, and that they make
// exactly the stated target.  Run once without writing, so a patch that
// claims a huge target costs nothing before it has shown it is one.
Problem RunBps(const massiv& patch, const BpsInfo& info, const massiv& source, std::uint8_t* out)
{
    const std::uint8_t* p = patch.data();
    const std::size_t end = patch.size() - BpsFooter;
    const std::uint64_t sourceSize = source.size();
    const std::uint64_t targetSize = info.targetSize;
    std::size_t pos = info.actionsBegin;
    std::uint64_t written = 0, sourceCursor = 0, targetCursor = 0;
    while (pos < end) {
        std::uint64_t data = 0;
        if (!ReadVarint(p, end, pos, data))
            return Problem::Truncated;
        const unsigned kind = data & 3;
        const std::uint64_t length = (data >> 2) + 1;
        if (length > targetSize - written)
            return Problem::Damaged;
        switch (kind) {
        case 0:   // SourceRead
            if (written > sourceSize || length > sourceSize - written)
                return Problem::Damaged;
            if (out)
                std::memcpy(out + written, source.data() + written, static_cast<std::size_t>(length));
            break;
        case 1:   // TargetRead
            if (length > end - pos)
                return Problem::Truncated;
            if (out)
                std::memcpy(out + written, p + pos, static_cast<std::size_t>(length));
            pos += static_cast<std::size_t>(length);
            break;
        default: {   // SourceCopy, TargetCopy
            std::uint64_t offset = 0;
            if (!ReadVarint(p, end, pos, offset))
                return Problem::Truncated;
            std::uint64_t& cursor = kind == 2 ? sourceCursor : targetCursor;
            const std::uint64_t distance = offset >> 1;
            if (offset & 1) {
                if (distance > cursor)
                    return Problem::Damaged;
                cursor -= distance;
            } else {
                if (distance > std::numeric_limits<std::uint64_t>::max() - cursor)
                    return Problem::Damaged;
                cursor += distance;
            }
            if (kind == 2) {
                if (cursor > sourceSize || length > sourceSize - cursor)
                    return Problem::Damaged;
                if (out)
                    std::memcpy(out + written, source.data() + cursor, static_cast<std::size_t>(length));
            } else {
                // Only bytes already written may be read; the copy may run
                // into the bytes it writes, so it goes byte by byte.
                if (cursor >= written)
                    return Problem::Damaged;
                if (out) {
                    std::uint8_t* to = out + written;
                    const std::uint8_t* from = out + cursor;
                    for (std::uint64_t i = 0; i < length; ++i)
                        to[i] = from[i];
                }
            }
            cursor += length;
            break;
        }
        }
        written += length;
    }
    return written == targetSize ? Problem::None : Problem::Damaged;
}

} // namespace

Applied ApplyBps(const massiv& patch, const massiv& source, std::uint64_t limit)
{
    Applied applied;
    const BpsInfo info = ReadBps(patch);
    if (info.problem != Problem::None) {
        applied.status = Applied::Status::Unusable;
        applied.problem = info.problem;
        return applied;
    }
    if (info.sourceSize != source.size()) {
        applied.status = Applied::Status::WrongSourceSize;
        return applied;
    }
    if (Crc32(source) != info.sourceCrc) {
        applied.status = Applied::Status::WrongSource;
        return applied;
    }
    if (info.targetSize > limit || info.targetSize > std::numeric_limits<std::size_t>::max()) {
        applied.status = Applied::Status::Unusable;
        applied.problem = Problem::TooLarge;
        return applied;
    }
    if (const Problem problem = RunBps(patch, info, source, nullptr); problem != Problem::None) {
        applied.status = Applied::Status::Unusable;
        applied.problem = problem;
        return applied;
    }
    applied.target.resize(static_cast<std::size_t>(info.targetSize));
    RunBps(patch, info, source, applied.target.data());
    if (Crc32(applied.target) != info.targetCrc) {
        applied.status = Applied::Status::WrongTarget;
        applied.target.clear();
    }
    return applied;
}

// ---- making BPS ------------------------------------------------------------------

namespace {

constexpr std::size_t HashWindow = 32;   // bytes hashed to find a copy elsewhere
constexpr std::size_t MinSameRun = 4;    // a same-offset run shorter than this costs more than its bytes
constexpr std::size_t MinCopy = 16;      // nor is a copy from elsewhere worth its offset below this

std::uint64_t Load64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The 32 bytes at p, folded to 32 bits.  Equal bytes give equal hashes;
// that is all a lookup needs, every candidate is compared byte for byte.
std::uint32_t HashAt(const std::uint8_t* p)
{
    std::uint64_t h = Load64(p) * 0x9E3779B97F4A7C15ull;
    h ^= (Load64(p + 8) + (h >> 29)) * 0xC2B2AE3D27D4EB4Full;
    h ^= (Load64(p + 16) + (h >> 31)) * 0x165667B19E3779F9ull;
    h ^= (Load64(p + 24) + (h >> 27)) * 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

// How many bytes from a and b are equal, up to max.  a and b may overlap
// (a TargetCopy compared with what it would write): the target is all
// known already, so comparing it with itself is comparing with what the
// patcher will have written.
std::size_t Common(const std::uint8_t* a, const std::uint8_t* b, std::size_t max)
{
    std::size_t n = 0;
    while (n + 8 <= max && Load64(a + n) == Load64(b + n))
        n += 8;
    while (n < max && a[n] == b[n])
        ++n;
    return n;
}

// Positions by the hash of the 32 bytes there; one position per hash, the
// first put in, so a run of filler takes one slot and not a million.
class HashIndex {
public:
    explicit HashIndex(std::size_t expected)
    {
        std::size_t slots = 1024;
        while (slots < expected + expected / 2)
            slots <<= 1;
        table.assign(slots, Slot{});
    }
    void Insert(std::uint32_t hash, std::uint64_t position)
    {
        if (position >= std::numeric_limits<std::uint32_t>::max())
            return;   // past 4 GiB a copy is simply not looked for
        if ((used + 1) * 3 > table.size() * 2)
            Grow();
        for (std::size_t i = hash & (table.size() - 1);; i = (i + 1) & (table.size() - 1)) {
            if (table[i].place == 0) {
                table[i] = {hash, static_cast<std::uint32_t>(position + 1)};
                ++used;
                return;
            }
            if (table[i].hash == hash)
                return;
        }
    }
    // A position put in with this hash, or -1.
    std::int64_t Find(std::uint32_t hash) const
    {
        for (std::size_t i = hash & (table.size() - 1);; i = (i + 1) & (table.size() - 1)) {
            if (table[i].place == 0)
                return -1;
            if (table[i].hash == hash)
                return std::int64_t(table[i].place) - 1;
        }
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t place = 0;   // position + 1; 0 for an empty slot
    };
    void Grow()
    {
        std::vector<Slot> old;
        old.swap(table);
        table.assign(old.size() * 2, Slot{});
        used = 0;
        for (const Slot& s : old)
            if (s.place)
                Insert(s.hash, s.place - 1);
    }
    std::vector<Slot> table;
    std::size_t used = 0;
};

class BpsWriter {
public:
    explicit BpsWriter(massiv& out) : out(out) {}
    void SourceRead(std::uint64_t length) { Action(length, 0); }
    void TargetRead(const std::uint8_t* bytes, std::uint64_t length)
    {
        Action(length, 1);
        out.insert(out.end(), bytes, bytes + length);
    }
    void SourceCopy(std::uint64_t from, std::uint64_t length) { Copy(2, sourceCursor, from, length); }
    void TargetCopy(std::uint64_t from, std::uint64_t length) { Copy(3, targetCursor, from, length); }

private:
    void Action(std::uint64_t length, unsigned kind) { AppendVarint(out, (length - 1) << 2 | kind); }
    void Copy(unsigned kind, std::uint64_t& cursor, std::uint64_t from, std::uint64_t length)
    {
        Action(length, kind);
        const bool back = from < cursor;
        AppendVarint(out, (back ? cursor - from : from - cursor) << 1 | (back ? 1 : 0));
        cursor = from + length;
    }
    massiv& out;
    std::uint64_t sourceCursor = 0;
    std::uint64_t targetCursor = 0;
};

} // namespace

massiv MakeBps(const massiv& source, const massiv& target, const std::string& metadata)
{
    massiv out(BpsMagic, BpsMagic + 4);
    AppendVarint(out, source.size());
    AppendVarint(out, target.size());
    AppendVarint(out, metadata.size());
    out.insert(out.end(), metadata.begin(), metadata.end());

    const std::uint8_t* const src = source.data();
    const std::uint8_t* const tgt = target.data();
    const std::size_t S = source.size(), T = target.size();
    const std::size_t same = std::min(S, T);

    // The source every `stride` bytes: at least 16, and no more than about
    // four million positions whatever its size.
    std::size_t stride = 16;
    while (S / stride > (std::size_t(1) << 22))
        stride <<= 1;
    std::unique_ptr<HashIndex> sourceIndex;   // built at the first lookup
    auto sourceLookup = [&](std::uint32_t hash) -> std::int64_t {
        if (S < HashWindow)
            return -1;
        if (!sourceIndex) {
            sourceIndex = std::make_unique<HashIndex>(S / stride + 1);
            for (std::size_t at = 0; at + HashWindow <= S; at += stride)
                sourceIndex->Insert(HashAt(src + at), at);
        }
        return sourceIndex->Find(hash);
    };
    HashIndex targetIndex(1024);   // positions of the new bytes passed

    BpsWriter writer(out);
    std::size_t t = 0;
    std::size_t literal = 0;   // [literal, t): bytes to be written as they are
    auto flush = [&](std::size_t upTo) {
        if (upTo > literal)
            writer.TargetRead(tgt + literal, upTo - literal);
        literal = upTo;
    };
    while (t < T) {
        if (t < same) {
            const std::size_t run = Common(src + t, tgt + t, same - t);
            if (run >= MinSameRun) {
                flush(t);
                writer.SourceRead(run);
                t += run;
                literal = t;
                continue;
            }
        }
        if (T - t >= HashWindow) {
            const std::uint32_t hash = HashAt(tgt + t);
            // The better of a copy from the source and one from the target
            // written so far: the longer, or the nearer for one as long.
            std::size_t bestLength = 0, bestFrom = 0;
            bool fromTarget = false;
            if (const std::int64_t s = sourceLookup(hash); s >= 0) {
                const std::size_t from = static_cast<std::size_t>(s);
                bestLength = Common(src + from, tgt + t, std::min(S - from, T - t));
                bestFrom = from;
            }
            if (const std::int64_t p = targetIndex.Find(hash); p >= 0) {
                const std::size_t from = static_cast<std::size_t>(p);
                const std::size_t length = Common(tgt + from, tgt + t, T - t);
                if (length > bestLength) {
                    bestLength = length;
                    bestFrom = from;
                    fromTarget = true;
                }
            }
            if (bestLength >= MinCopy) {
                // Where a copy starts is worth finding again: a long run of
                // filler then comes out as one TargetCopy of itself.
                targetIndex.Insert(hash, t);
                // Back over the literal bytes the copy may have begun at.
                const std::uint8_t* const base = fromTarget ? tgt : src;
                while (t > literal && bestFrom > 0 && base[bestFrom - 1] == tgt[t - 1]) {
                    --t;
                    --bestFrom;
                    ++bestLength;
                }
                flush(t);
                if (fromTarget)
                    writer.TargetCopy(bestFrom, bestLength);
                else
                    writer.SourceCopy(bestFrom, bestLength);
                t += bestLength;
                literal = t;
                continue;
            }
            targetIndex.Insert(hash, t);
        }
        ++t;
    }
    flush(T);

    PutLe32(out, Crc32(source));
    PutLe32(out, Crc32(target));
    PutLe32(out, Crc32(out));
    return out;
}

// ---- IPS -------------------------------------------------------------------------

namespace {

constexpr std::size_t IpsMaxRecord = 0xFFFF;
// A run of one byte worth a record of its own (8 bytes) even between two
// pieces of a literal record, which then pays a second header (5 bytes).
constexpr std::size_t IpsMinRunInside = 14;
// Equal bytes between two changes that one record carries rather than
// start another (whose header is 5 bytes).
constexpr std::size_t IpsMergeGap = 5;

struct Piece {
    std::uint64_t start;
    std::uint64_t length;
    bool run;   // RLE: target[start] `length` times
};

std::size_t RunLength(const massiv& t, std::size_t at, std::size_t end)
{
    std::size_t n = 1;
    while (at + n < end && t[at + n] == t[at])
        ++n;
    return n;
}

// [a, b) of the target as pieces of at most 0xFFFF bytes: runs of one byte
// as RLE, the rest literal.
void Pieces(const massiv& target, std::size_t a, std::size_t b, std::vector<Piece>& pieces)
{
    std::size_t literalStart = a;
    auto literalUpTo = [&](std::size_t upTo) {
        for (std::size_t at = literalStart; at < upTo;) {
            const std::size_t n = std::min(IpsMaxRecord, upTo - at);
            pieces.push_back({at, n, false});
            at += n;
        }
        literalStart = upTo;
    };
    for (std::size_t at = a; at < b;) {
        const std::size_t run = RunLength(target, at, b);
        // A run that is the whole span need only beat its own literal record.
        const bool whole = at == a && run == b - a;
        if (run >= IpsMinRunInside || (whole && run > 3)) {
            literalUpTo(at);
            for (std::size_t left = run; left;) {
                const std::size_t n = std::min(IpsMaxRecord, left);
                pieces.push_back({at + (run - left), n, true});
                left -= n;
            }
            at += run;
            literalStart = at;
        } else {
            at += run;
        }
    }
    literalUpTo(b);
}

void PutBe(massiv& out, std::uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

} // namespace

IpsMade MakeIps(const massiv& source, const massiv& target)
{
    IpsMade made;
    const std::size_t S = source.size(), T = target.size();
    if (T < S && T >= IpsReach) {
        made.status = IpsMade::Status::BeyondReach;
        made.at = T;
        return made;
    }
    // The spans that differ; every byte past the source's end is one.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t i = 0; i < T;) {
        if (i < S && source[i] == target[i]) {
            i += Common(source.data() + i, target.data() + i, std::min(S, T) - i);
            continue;
        }
        std::size_t j = i + 1;
        while (j < T && (j >= S || source[j] != target[j]))
            ++j;
        if (!spans.empty() && i - spans.back().second <= IpsMergeGap)
            spans.back().second = j;
        else
            spans.push_back({i, j});
        i = j;
    }
    std::vector<Piece> pieces;
    for (auto [a, b] : spans) {
        // One byte earlier, unchanged, and nothing starts at "EOF".  The
        // byte before is in no other span: spans that close were merged.
        if (a == IpsEofOffset)
            --a;
        Pieces(target, a, b, pieces);
    }
    // A boundary inside a span may still fall on "EOF": move it by a byte
    // into whichever neighbour can take one.
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        Piece& piece = pieces[k];
        if (piece.start != IpsEofOffset)
            continue;
        Piece* before = k > 0 && pieces[k - 1].start + pieces[k - 1].length == piece.start ? &pieces[k - 1] : nullptr;
        if (!before) {
            made.status = IpsMade::Status::EofOffset;
            made.at = piece.start;
            return made;
        }
        if (piece.run && !before->run && before->length < IpsMaxRecord && piece.length > 1) {
            ++before->length;   // the run's first byte goes literally with the piece before
            ++piece.start;
            --piece.length;
        } else if (!piece.run && piece.length < IpsMaxRecord && before->length > 1) {
            --before->length;   // the piece before gives its last byte to this one
            --piece.start;
            ++piece.length;
        } else {
            made.status = IpsMade::Status::EofOffset;
            made.at = piece.start;
            return made;
        }
    }
    massiv out(IpsMagic, IpsMagic + 5);
    for (const Piece& piece : pieces) {
        if (piece.start >= IpsReach) {
            made.status = IpsMade::Status::BeyondReach;
            made.at = piece.start;
            return made;
        }
        PutBe(out, piece.start, 3);
        if (piece.run) {
            PutBe(out, 0, 2);
            PutBe(out, piece.length, 2);
            out.push_back(target[piece.start]);
        } else {
            PutBe(out, piece.length, 2);
            out.insert(out.end(), target.begin() + static_cast<std::ptrdiff_t>(piece.start),
                       target.begin() + static_cast<std::ptrdiff_t>(piece.start + piece.length));
        }
    }
    out.insert(out.end(), {'E', 'O', 'F'});
    if (T < S)
        PutBe(out, T, 3);
    made.patch = std::move(out);
    return made;
}

Applied ApplyIps(const massiv& patch, const massiv& source, std::uint64_t limit)
{
    Applied applied;
    auto fail = [&](Problem problem) {
        applied.status = Applied::Status::Unusable;
        applied.problem = problem;
        applied.target.clear();
        return applied;
    };
    if (!StartsWith(patch, IpsMagic))
        return fail(Problem::UnknownFormat);
    // A record reaches at most 0xFFFFFF + 0xFFFF: the target can grow no
    // larger than that or the source, whatever the patch says.
    applied.target = source;
    const std::uint8_t* p = patch.data();
    const std::size_t size = patch.size();
    std::size_t pos = 5;
    for (;;) {
        if (size - pos < 3)
            return fail(Problem::Truncated);
        if (p[pos] == 'E' && p[pos + 1] == 'O' && p[pos + 2] == 'F') {
            pos += 3;
            break;
        }
        const std::size_t offset = std::size_t(p[pos]) << 16 | std::size_t(p[pos + 1]) << 8 | p[pos + 2];
        pos += 3;
        if (size - pos < 2)
            return fail(Problem::Truncated);
        std::size_t length = std::size_t(p[pos]) << 8 | p[pos + 1];
        pos += 2;
        const std::uint8_t* bytes = nullptr;
        std::uint8_t fill = 0;
        if (length == 0) {
            if (size - pos < 3)
                return fail(Problem::Truncated);
            length = std::size_t(p[pos]) << 8 | p[pos + 1];
            fill = p[pos + 2];
            pos += 3;
            if (length == 0)
                return fail(Problem::Damaged);
        } else {
            if (size - pos < length)
                return fail(Problem::Truncated);
            bytes = p + pos;
            pos += length;
        }
        if (offset + length > limit)
            return fail(Problem::TooLarge);
        if (applied.target.size() < offset + length)
            applied.target.resize(offset + length, 0);
        if (bytes)
            std::memcpy(applied.target.data() + offset, bytes, length);
        else
            std::memset(applied.target.data() + offset, fill, length);
    }
    if (size - pos == 3) {
        const std::size_t cut = std::size_t(p[pos]) << 16 | std::size_t(p[pos + 1]) << 8 | p[pos + 2];
        // The length after "EOF" only ever cuts; one that would lengthen
        // is no patch a patcher made.
        if (cut > applied.target.size())
            return fail(Problem::Damaged);
        applied.target.resize(cut);
    } else if (size != pos) {
        return fail(Problem::Damaged);
    }
    return applied;
}

} // namespace patch
