// ClassicLZSS.cpp -- the classic binary-tree LZSS encoder and ring decoder.
//
// The encoder keeps the ring positions of the last 4078 bytes in binary
// search trees ordered by the 18 bytes that start there, one tree per first
// byte.  Inserting the position of the byte to code walks its tree and on
// the way finds the longest match; a match of the full 18 bytes replaces
// the old node by the new one, since the new one is nearer.  The byte that
// leaves the ring leaves its tree.  The parse is greedy: a match of three
// or more bytes is taken as soon as it is found.
//
// Format notes:
//   - The ring starts filled with blanks, and the 18 positions before the
//     first byte are in the trees from the start: a match may copy blanks.
//     Our decoder reads cells never written as blanks, so it takes these
//     blocks as they are.
//   - The ring has 17 extra cells mirroring its first 17, so that a
//     comparison of 18 bytes never wraps.

#include "ClassicLZSS.h"

#include <cstring>

namespace classic {

namespace {

constexpr std::uint32_t N = lzss::RingSize;   // ring size
constexpr std::uint32_t F = lzss::MaxMatch;   // longest match, also the lookahead
constexpr std::uint32_t Threshold = lzss::MinMatch - 1; // longest run sent as literals
constexpr std::uint32_t Nil = N;              // "no node"; N + 1 + c is the root of tree c

// The encoder's state: the ring and the trees over it.
struct Trees {
    std::uint8_t ring[N + F - 1];    // the window, its first F - 1 cells repeated at the end
    std::uint32_t left[N + 1];       // smaller child of each position
    std::uint32_t right[N + 257];    // larger child; the 256 roots sit above N
    std::uint32_t parent[N + 1];     // parent of each position, Nil when not in a tree
    std::uint32_t matchPos;          // the last insertion's longest match...
    std::uint32_t matchLen;          // ...and its length

    void Clear()
    {
        for (std::uint32_t i = N + 1; i <= N + 256; ++i)
            right[i] = Nil;
        for (std::uint32_t i = 0; i < N; ++i)
            parent[i] = Nil;
    }

    // Puts position r in its tree, leaving the longest match with an
    // earlier position in matchPos and matchLen.
    void Insert(std::uint32_t r)
    {
        const std::uint8_t* key = &ring[r];
        int cmp = 1;                      // which way the last comparison went
        std::uint32_t p = N + 1 + key[0]; // the node in hand, starting at the root
        left[r] = right[r] = Nil;
        matchLen = 0;
        for (;;) {
            std::uint32_t& child = cmp >= 0 ? right[p] : left[p];
            if (child == Nil) {
                child = r;
                parent[r] = p;
                return;
            }
            p = child;
            std::uint32_t i = 1;
            for (; i < F; ++i)
                if ((cmp = key[i] - ring[p + i]) != 0)
                    break;
            if (i > matchLen) {
                matchPos = p;
                matchLen = i;
                if (i >= F)
                    break;
            }
        }
        // A full match: r takes p's place in the tree and p leaves it.
        parent[r] = parent[p];
        left[r] = left[p];
        right[r] = right[p];
        parent[left[p]] = r;
        parent[right[p]] = r;
        (right[parent[p]] == p ? right[parent[p]] : left[parent[p]]) = r;
        parent[p] = Nil;
    }

    // Takes position p out of its tree, if it is in one.
    void Delete(std::uint32_t p)
    {
        if (parent[p] == Nil)
            return;
        std::uint32_t q;   // the node that takes p's place
        if (right[p] == Nil) {
            q = left[p];
        } else if (left[p] == Nil) {
            q = right[p];
        } else {
            q = left[p];   // the largest node below p's left child
            if (right[q] != Nil) {
                do
                    q = right[q];
                while (right[q] != Nil);
                right[parent[q]] = left[q];
                parent[left[q]] = parent[q];
                left[q] = left[p];
                parent[left[p]] = q;
            }
            right[q] = right[p];
            parent[right[p]] = q;
        }
        parent[q] = parent[p];
        (right[parent[p]] == p ? right[parent[p]] : left[parent[p]]) = q;
        parent[p] = Nil;
    }
};

Trees trees;   // one compression at a time, like the codec it stands beside

} // namespace

std::uint32_t Codec::Compress(massiv& input, massiv& output, std::uint32_t size,
                              std::uint32_t& outCount)
{
    if (size == 0 || size > lzss::MaxRawSize || size > input.size())
        return 1;
    if (output.size() < lzss::PackedBound(size))
        output.resize(lzss::PackedBound(size));
    std::uint8_t* out = output.data();
    out[0] = lzss::MethodByte;
    out[1] = static_cast<std::uint8_t>(size >> 8);
    out[2] = static_cast<std::uint8_t>(size);
    std::uint32_t put = 3;          // next output byte
    std::uint32_t flagAt = put++;   // the flag byte of the group being written
    std::uint8_t flags = 0;
    std::uint8_t mask = 1;          // the flag bit of the next token

    Trees& t = trees;
    t.Clear();
    std::memset(t.ring, ' ', N - F);
    std::uint32_t s = 0;            // the oldest ring cell, next to be replaced
    std::uint32_t r = N - F;        // the ring cell of the byte to code
    std::uint32_t in = 0;           // next input byte to read
    std::uint32_t len = 0;          // bytes in the lookahead
    for (; len < F && in < size; ++len)
        t.ring[r + len] = input[in++];
    for (std::uint32_t i = 1; i <= F; ++i)
        t.Insert(r - i);
    t.Insert(r);

    do {
        if (t.matchLen > len)
            t.matchLen = len;
        if (t.matchLen <= Threshold) {
            t.matchLen = 1;
            flags |= mask;
            out[put++] = t.ring[r];
        } else {
            out[put++] = static_cast<std::uint8_t>(t.matchPos);
            out[put++] = static_cast<std::uint8_t>(((t.matchPos >> 4) & 0xF0) | (t.matchLen - (Threshold + 1)));
        }
        if ((mask <<= 1) == 0) {
            out[flagAt] = flags;
            flagAt = put++;
            flags = 0;
            mask = 1;
        }
        const std::uint32_t last = t.matchLen;   // bytes the token covers
        std::uint32_t i = 0;
        for (; i < last && in < size; ++i) {
            const std::uint8_t c = input[in++];
            t.Delete(s);
            t.ring[s] = c;
            if (s < F - 1)
                t.ring[s + N] = c;
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            t.Insert(r);
        }
        for (; i < last; ++i) {   // the input is used up: the lookahead drains
            t.Delete(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len)
                t.Insert(r);
        }
    } while (len > 0);

    if (mask != 1)
        out[flagAt] = flags;
    else
        --put;                   // the last group was full: no flag byte opened
    outCount = put;
    return 0;
}

std::uint32_t Codec::Decompress(massiv& input, massiv& output, std::uint32_t& outLen)
{
    const std::uint8_t* in = input.data();
    const std::size_t available = input.size();
    if (available < 2)
        throw lzss::DamagedBlock();
    const std::uint32_t size = in[0] * 256u + in[1];
    std::uint8_t ring[N];
    std::memset(ring, ' ', N);
    output.resize(size);
    std::uint8_t* out = output.data();
    std::uint32_t r = N - F;        // ring cell of the next byte
    std::size_t pos = 2;            // input cursor
    std::uint32_t k = 0;            // output bytes so far
    std::uint32_t flags = 0;        // flag bits left, above them a count in the high byte
    while (k < size) {
        if (((flags >>= 1) & 0x100) == 0) {
            if (pos >= available)
                throw lzss::DamagedBlock();
            flags = in[pos++] | 0xFF00u;
        }
        if (flags & 1) {
            if (pos >= available)
                throw lzss::DamagedBlock();
            const std::uint8_t c = in[pos++];
            out[k++] = c;
            ring[r] = c;
            r = (r + 1) & (N - 1);
        } else {
            if (available - pos < 2)
                throw lzss::DamagedBlock();
            const std::uint32_t from = in[pos] | (in[pos + 1] & 0xF0u) << 4;
            std::uint32_t count = (in[pos + 1] & 0x0Fu) + Threshold + 1;
            pos += 2;
            if (count > size - k)   // the size ends the match
                count = size - k;
            for (std::uint32_t j = 0; j < count; ++j) {
                const std::uint8_t c = ring[(from + j) & (N - 1)];
                out[k + j] = c;
                ring[(r + j) & (N - 1)] = c;
            }
            k += count;
            r = (r + count) & (N - 1);
        }
    }
    outLen = size;
    return static_cast<std::uint32_t>(pos);
}

} // namespace classic
