// Decoder.cpp -- JX_LZSS::Decompress: a packed block body back to its bytes.
//
// One pass over the body straight into the output.  The 4096-byte ring of
// the format is not kept: output byte k is what ring index (4078 + k) mod
// 4096 holds once it is written, so a match naming ring index r copies from
// the output d bytes back, d = ((4078 + k - r - 1) mod 4096) + 1, in 1..4096.
// Cells the ring would still hold blank are those "before" output byte 0.
//
// Two paths.  While a whole flag group (at most 17 input bytes, at most 144
// output bytes) provably fits both the input left and the output left, with
// LiteralRead bytes of input to spare, the fast path decodes it with no
// bounds checks, copies matches a word at a time and literal runs as one
// word each, writing up to CopySlack bytes past the match (the output
// buffer has that much room beyond the size, cut off at the end) and
// reading up to LiteralRead bytes past the group.  The last groups go
// through the careful path, which checks every read and stops after every
// byte, exactly as the format says.  The fast path is built twice: for the
// first 4096 output bytes, where a match may start in the never-written
// cells, and for the rest, where none can reach back that far and the test
// for it goes (with the pointer cursors below, text and fonts 12 to 16%
// fewer instructions).
//
// Format notes:
//   - The body starts at the size field: input[0] is the size's HIGH byte.
//     The method byte is the caller's business.
//   - The end test comes after every single output byte, so decoding stops
//     in the middle of a flag group or of a match.  The two bytes of a match
//     token are counted as consumed before its copy starts, so a match cut
//     off by the size still counts whole.
//   - A match copies byte by byte in effect: a source 1 to 7 bytes back
//     overlaps what it produces (one byte back repeats a byte), so word
//     copies read from 8 bytes back or more -- for a nearer source, from a
//     multiple of its distance, once the first eight bytes are written.
//   - Cells never written read as blanks (0x20).  Blocks from classic
//     encoders may copy from them; ours never do.  A source d > k bytes back
//     starts in them.
//   - The stream carries no length, so the input may end early (a damaged or
//     truncated block).  No read goes past the input's end; a block that
//     runs out throws before anything reaches the caller.

#include "Bits.h"
#include "LZSSState.h"

using namespace lzss;

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint32_t GroupInput = 1 + 8 * 2;                 // most bytes one group reads
constexpr std::uint32_t GroupOutput = 8 * lzss::MaxMatch;       // most bytes one group writes
constexpr std::uint32_t CopySlack = 32;                         // room past the end for word copies
constexpr std::uint32_t WidestCopy = 32;                        // most bytes CopyMatch stores for one match
constexpr std::uint32_t LiteralRead = 8;                        // bytes one literal run loads and stores

// A group starts on the fast path only with GroupOutput bytes of output
// left, so every match of it ends within the size; CopyMatch's stores run
// at most WidestCopy - MinMatch = 29 bytes past a match, into the slack.
static_assert(WidestCopy - lzss::MinMatch <= CopySlack, "word copies overrun the slack");
// A literal run's word is stored at most 8 tokens into a group; it reads
// at most LiteralRead bytes from a token no further than GroupInput into
// the group, which the fast path's input test leaves room for.
static_assert(LiteralRead <= CopySlack, "literal words overrun the slack");

// Distance back in the output of ring index `ring` seen from output byte k.
inline std::uint32_t Distance(std::uint32_t k, std::uint32_t ring)
{
    return ((lzss::RingStart + k - ring - 1) & 0xFFF) + 1;
}

// The byte d back from output byte k, blank where the ring was never written.
inline std::uint8_t Back(const std::uint8_t* out, std::uint32_t k, std::uint32_t d)
{
    return d > k ? 0x20 : out[k - d];
}

// For a source d = 2..7 back: i mod d for the first eight bytes, and the
// smallest multiple of d that is 8 or more.
constexpr std::uint8_t PeriodIndex[8][8] = {
    {}, {},
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 2, 0, 1, 2, 0, 1}, {0, 1, 2, 3, 0, 1, 2, 3},
    {0, 1, 2, 3, 4, 0, 1, 2}, {0, 1, 2, 3, 4, 5, 0, 1}, {0, 1, 2, 3, 4, 5, 6, 0},
};
constexpr std::uint8_t PeriodStep[8] = {0, 0, 8, 9, 8, 10, 12, 14};

// The low 32 bits of an address.
inline std::uint32_t LowBits(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// Copies a match of len bytes from d back to `to`, output byte k, in the
// fast path.  Stores at most WidestCopy bytes from `to`, whatever len is.
// Blanks: whether the source may still start in cells never written,
// which only a match within the first 4096 output bytes can.
template <bool Blanks>
inline void CopyMatch(std::uint8_t* out, std::uint8_t* to, std::uint32_t k, std::uint32_t d, std::uint32_t len)
{
    if (Blanks && d > k) {       // starts in cells never written
        for (std::uint32_t i = 0; i < len; ++i)
            to[i] = Back(out, k + i, d);
    } else if (d >= 16) {
        // The second word only for the matches that need it: text, runs
        // and the font decode 4 to 16% faster than with both words always
        // stored.  Likely why: a later match reading bytes that straddle
        // two recent wide stores cannot take them from the store buffer.
        std::memcpy(to, to - d, 16);
        if (len > 16)
            std::memcpy(to + 16, to + 16 - d, 16);
    } else if (d >= 8) {
        std::memcpy(to, to - d, 8);
        std::memcpy(to + 8, to + 8 - d, 8);
        std::memcpy(to + 16, to + 16 - d, 8);
    } else if (d == 1) {
        std::memset(to, to[-1], 24);
    } else {
        // d = 2..7: the bytes repeat with period d.  The first eight come
        // from the d source bytes one by one (none of them reads a byte
        // just stored); the rest come a word at a time from a multiple of d
        // that is at least 8 back, which holds the same bytes.
        const std::uint8_t* from = to - d;
        const std::uint8_t* cycle = PeriodIndex[d];
        for (std::uint32_t i = 0; i < 8; ++i)
            to[i] = from[cycle[i]];
        const std::uint32_t step = PeriodStep[d];
        std::memcpy(to + 8, to + 8 - step, 8);
        std::memcpy(to + 16, to + 16 - step, 8);
    }
}

// Decodes the match token at `token` (two bytes) in the fast path, moving
// `to` past the match.  Only the low 12 bits of 4078 + k - ring - 1 make
// the distance, so they come from the output pointer itself plus `bias`,
// 4077 minus the buffer's address: k need not be formed at all.
template <bool Blanks>
inline void CopyMatchToken(std::uint8_t* out, std::uint32_t bias, std::uint8_t*& to, const std::uint8_t* token)
{
    const std::uint32_t lo = token[0];
    const std::uint32_t hi = token[1];
    const std::uint32_t len = (hi & 0x0F) + lzss::MinMatch;
    const std::uint32_t ring = lo | (hi & 0xF0) << 4;
    const std::uint32_t d = ((LowBits(to) + bias - ring) & 0xFFF) + 1;
    CopyMatch<Blanks>(out, to, Blanks ? static_cast<std::uint32_t>(to - out) : 0, d, len);
    to += len;
}

// The fast path: whole flag groups from `from` to `to`, while a group
// provably fits both the input (up to inEnd) and the output (up to outEnd)
// and, with Blanks, while the output is within its first 4096 bytes.
// The cursors are pointers: as 32-bit offsets every address was one
// instruction longer.
template <bool Blanks>
void DecodeGroups(const std::uint8_t*& from, const std::uint8_t* inEnd, std::uint8_t* out, std::uint8_t*& to,
                  const std::uint8_t* outEnd)
{
    const std::uint8_t* ip = from;   // input cursor
    std::uint8_t* op = to;           // output cursor
    const std::uint32_t bias = lzss::RingStart - 1 - LowBits(out);   // see CopyMatchToken
    constexpr std::ptrdiff_t outputNeeded = GroupOutput;               // output left to start a group
    constexpr std::ptrdiff_t inputNeeded = GroupInput + LiteralRead;   // input left to start a group
    while (outEnd - op >= outputNeeded && inEnd - ip >= inputNeeded && (!Blanks || op - out < lzss::RingSize)) {
        const std::uint32_t flags = *ip++;   // a set bit is a literal, the first token lowest
        if (flags == 0xFF) {                 // eight literals: most groups of poor data
            std::memcpy(op, ip, 8);
            op += 8;
            ip += 8;
            continue;
        }
        if (flags == 0) {                    // eight matches: most groups of repetitive text
            for (int token = 0; token < 8; ++token) {
                CopyMatchToken<Blanks>(out, bias, op, ip);
                ip += 2;
            }
            continue;
        }
        // Walk the group match by match: each literal run before a match
        // goes as one 8-byte word (a run of none too: what follows
        // overwrites it), so there is no branch per literal, and the bit
        // scan is off the chain of dependent steps (clearing the lowest
        // match bit is one instruction), where scanning the remaining flag
        // bits put a scan and two shifts on every token.
        std::uint32_t matches = ~flags & 0xFF;   // the group's match tokens, one bit each
        std::uint32_t next = 0;                  // the token after the last one done
        while (matches != 0) {
            const std::uint32_t token = LowestSetBit(matches);
            matches &= matches - 1;
            const std::uint32_t run = token - next;
            std::memcpy(op, ip, LiteralRead);
            op += run;
            ip += run;
            CopyMatchToken<Blanks>(out, bias, op, ip);
            ip += 2;
            next = token + 1;
        }
        const std::uint32_t run = 8 - next;
        std::memcpy(op, ip, LiteralRead);
        op += run;
        ip += run;
    }
    from = ip;
    to = op;
}

} // namespace

std::uint32_t JX_LZSS::Decompress(massiv& input, massiv& output, std::uint32_t& outLen)
{
    const std::uint8_t* in = input.data();                               // the body
    const std::uint32_t available = static_cast<std::uint32_t>(input.size()); // bytes we may read

    const lzss::StateLease lease;   // this call's State, for its buffer
    massiv& buffer = (*lease).DecodeBuffer;
    RawPos = 0;
    PackPos = 2;
    PackData = &input;
    RawData = &output;   // never the lent buffer: another call may have it once this one ends
    if (available < 2)
        throw lzss::DamagedBlock();
    RawSize = in[0] * 256u + in[1];
    buffer.resize(RawSize + CopySlack);
    std::uint8_t* out = buffer.data();
    std::uint32_t k = 0;      // output bytes so far (RawPos)
    std::uint32_t pos = 2;    // input cursor (PackPos)

    {
        const std::uint8_t* ip = in + pos;
        std::uint8_t* op = out;
        DecodeGroups<true>(ip, in + available, out, op, out + RawSize);
        DecodeGroups<false>(ip, in + available, out, op, out + RawSize);
        pos = static_cast<std::uint32_t>(ip - in);
        k = static_cast<std::uint32_t>(op - out);
    }

    // The careful path: every read checked, the end tested after every byte.
    bool cut = false;   // the body ended before the size was reached
    while (k < RawSize && !cut) {
        if (pos >= available) {
            cut = true;
            break;
        }
        std::uint32_t flags = in[pos++];
        for (int bit = 0; bit < 8 && k < RawSize; ++bit, flags >>= 1) {
            if (flags & 1) {
                if (pos >= available) {
                    cut = true;
                    break;
                }
                out[k++] = in[pos++];
                continue;
            }
            if (available - pos < 2) {
                cut = true;
                break;
            }
            const std::uint32_t lo = in[pos];
            const std::uint32_t hi = in[pos + 1];
            pos += 2;
            const std::uint32_t d = Distance(k, lo | (hi & 0xF0) << 4);
            for (std::uint32_t count = (hi & 0x0F) + lzss::MinMatch; count > 0 && k < RawSize;
                 --count, ++k)
                out[k] = Back(out, k, d);
        }
    }
    buffer.resize(RawSize);   // the slack goes; the capacity stays for the next call
    RawPos = k;
    PackPos = pos;
    if (cut)
        throw lzss::DamagedBlock();

    // The bytes go to the caller without a copy; the buffer keeps the
    // caller's old storage, which a caller that decodes into the same
    // vector again hands back with room to spare.
    outLen = RawSize;
    output.swap(buffer);
    return PackPos;
}
