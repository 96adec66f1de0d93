// OptimalParse.cpp -- an exact shortest parse for the packed-block format.
//
// What a block costs.  Header 3 bytes, a literal 1 byte, a match 2 bytes
// whatever its length (3..18) or distance (1..4095), and one flag byte per
// started group of eight tokens: 3 + literals + 2 * matches + ceil(T / 8)
// for T tokens.  The flag term is what makes a plain shortest path wrong:
// whether a token costs a flag byte depends on how many tokens came before
// it, so the same position reached with different token counts is not the
// same state.  Only the count modulo 8 matters -- the token whose index is a
// multiple of eight opens a group and brings its flag byte -- so the state
// is (position, phase), phase = tokens so far mod 8, and
//
//   rest(n, ph) = 0
//   rest(p, ph) = [ph == 0] + min( 1 + rest(p + 1, ph + 1 mod 8),
//                                  2 + rest(p + L, ph + 1 mod 8)  for 3 <= L <= M(p) )
//
// is the fewest bytes for input[p..n) after ph tokens of the current group;
// the block is 3 + rest(0, 0) bytes.  The programme runs backwards from the
// end, keeps the winning choice of every state, and the parse is read off
// forwards from (0, 0).  8 * 17 comparisons a byte: about nine million for
// the largest block.
//
// Why only the longest match M(p) is needed.  A match costs the same for
// every length and distance, and every prefix of a match is a match from
// the same source, so the lengths open at p are exactly 3..M(p) and one
// source serves them all.
//
// Finding M(p) exactly.  The match has to come from the last 4095 bytes
// (a distance of 4096 names the ring cell being written) and never from
// before the first byte (a cell not yet written), and M(p) must be the true
// longest, or the parse is not the smallest.  Hash chains would need to be
// walked in full for that, which costs thousands of steps a byte on
// repetitive data.  Instead every position is ranked by its first 18 bytes
// (fewer at the input's end; a shorter string sorts before its extensions).
// In that order the common prefix with p can only shrink moving away from
// p's rank, so the best source in the window is the window's nearest
// position below or above p's rank.  The window is a bitmap over ranks
// with a summary word per 64 words, slid one position per byte; nearest
// set neighbours come from a few bit scans.
//
// Format notes:
//   - A match may overlap its own output (source 1 back repeats a byte);
//     comparing the input with itself shifted models that exactly.
//   - Matches never run past the end: M(p) <= n - p.  The decoder would cut
//     a longer one short, but it could never be cheaper.
//   - Flag bits of the absent tokens of the last group stay 0.

#include "OptimalParse.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace lzss {
namespace {

constexpr std::uint32_t Window = RingSize - 1;   // farthest distance a match may reach
constexpr std::uint32_t Phases = 8;              // tokens per flag group

// The set of window positions, by rank: two levels of 64-bit words.
class RankSet {
public:
    explicit RankSet(std::uint32_t size) : words((size + 63) / 64), summary((words.size() + 63) / 64) {}

    void Insert(std::uint32_t r)
    {
        words[r / 64] |= Bit(r % 64);
        summary[r / 4096] |= Bit(r / 64 % 64);
    }

    void Erase(std::uint32_t r)
    {
        std::uint64_t& word = words[r / 64];
        word &= ~Bit(r % 64);
        if (word == 0)
            summary[r / 4096] &= ~Bit(r / 64 % 64);
    }

    // The largest member below r, or None.
    std::uint32_t Below(std::uint32_t r) const
    {
        const std::uint32_t w = r / 64;
        const std::uint64_t here = words[w] & (Bit(r % 64) - 1);
        if (here)
            return w * 64 + Highest(here);
        const std::uint32_t below = WordBelow(w);
        return below == None ? None : below * 64 + Highest(words[below]);
    }

    // The smallest member above r, or None.
    std::uint32_t Above(std::uint32_t r) const
    {
        const std::uint32_t w = r / 64;
        const std::uint64_t here = r % 64 == 63 ? 0 : words[w] & ~(Bit(r % 64 + 1) - 1);
        if (here)
            return w * 64 + Lowest(here);
        const std::uint32_t above = WordAbove(w);
        return above == None ? None : above * 64 + Lowest(words[above]);
    }

    static constexpr std::uint32_t None = 0xFFFFFFFF;

private:
    static std::uint64_t Bit(std::uint32_t i) { return std::uint64_t(1) << i; }
    // Highest and lowest set bit of v, which is never 0: the compiler's
    // built-ins where there are any, a plain loop elsewhere.
#if defined(__GNUC__)
    static std::uint32_t Highest(std::uint64_t v) { return 63 - __builtin_clzll(v); }
    static std::uint32_t Lowest(std::uint64_t v) { return __builtin_ctzll(v); }
#else
    static std::uint32_t Highest(std::uint64_t v)
    {
        std::uint32_t i = 63;
        while (!(v & Bit(i)))
            --i;
        return i;
    }
    static std::uint32_t Lowest(std::uint64_t v)
    {
        std::uint32_t i = 0;
        while (!(v & Bit(i)))
            ++i;
        return i;
    }
#endif

    // The nearest non-empty word below / above word w.
    std::uint32_t WordBelow(std::uint32_t w) const
    {
        std::uint32_t s = w / 64;
        std::uint64_t bits = summary[s] & (Bit(w % 64) - 1);
        while (!bits) {
            if (s == 0)
                return None;
            bits = summary[--s];
        }
        return s * 64 + Highest(bits);
    }
    std::uint32_t WordAbove(std::uint32_t w) const
    {
        std::uint32_t s = w / 64;
        std::uint64_t bits = w % 64 == 63 ? 0 : summary[s] & ~(Bit(w % 64 + 1) - 1);
        while (!bits) {
            if (++s == summary.size())
                return None;
            bits = summary[s];
        }
        return s * 64 + Lowest(bits);
    }

    std::vector<std::uint64_t> words;     // bit r: rank r is in the window
    std::vector<std::uint64_t> summary;   // bit w: word w is not empty
};

// The longest match at every position: its length (0 when under 3) and
// the absolute offset of its source.
struct Matches {
    std::vector<std::uint8_t> length;
    std::vector<std::uint32_t> source;
};

Matches LongestMatches(const massiv& in)
{
    const std::uint32_t n = static_cast<std::uint32_t>(in.size());
    const std::uint8_t* data = in.data();
    Matches found{std::vector<std::uint8_t>(n, 0), std::vector<std::uint32_t>(n, 0)};
    if (n < MinMatch + 1)
        return found;   // a match needs at least one byte before it and three to copy

    // Positions in the order of their first (up to) 18 bytes.
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t la = std::min(MaxMatch, n - a);
        const std::uint32_t lb = std::min(MaxMatch, n - b);
        const int c = std::memcmp(data + a, data + b, std::min(la, lb));
        return c != 0 ? c < 0 : la < lb;
    });
    std::vector<std::uint32_t> rank(n);   // rank[p]: p's place in order
    for (std::uint32_t r = 0; r < n; ++r)
        rank[order[r]] = r;

    // Bytes that agree between the input at q and at p, capped at 18 and
    // at the end of the input (q < p, so p's side ends first).
    auto agree = [&](std::uint32_t q, std::uint32_t p) {
        const std::uint32_t cap = std::min(MaxMatch, n - p);
        std::uint32_t len = 0;
        while (len < cap && data[q + len] == data[p + len])
            ++len;
        return len;
    };

    RankSet window(n);
    for (std::uint32_t p = 1; p + MinMatch <= n; ++p) {
        window.Insert(rank[p - 1]);
        if (p > Window)
            window.Erase(rank[p - 1 - Window]);
        std::uint32_t best = 0;       // longest agreement found at p
        std::uint32_t bestFrom = 0;   // its source
        for (std::uint32_t r : {window.Below(rank[p]), window.Above(rank[p])}) {
            if (r == RankSet::None)
                continue;
            const std::uint32_t len = agree(order[r], p);
            if (len > best) {
                best = len;
                bestFrom = order[r];
            }
        }
        if (best >= MinMatch) {
            found.length[p] = static_cast<std::uint8_t>(best);
            found.source[p] = bestFrom;
        }
    }
    return found;
}

} // namespace

massiv CompressSmallest(const massiv& input)
{
    if (input.size() > MaxRawSize)
        throw std::length_error("a packed block holds at most 65535 bytes");
    const std::uint32_t n = static_cast<std::uint32_t>(input.size());
    const Matches matches = LongestMatches(input);

    // rest[p * 8 + ph] and the token that achieves it: 1 for a literal,
    // else the match length.
    std::vector<std::uint32_t> rest((std::size_t(n) + 1) * Phases, 0);
    std::vector<std::uint8_t> choice(std::size_t(n) * Phases, 1);
    for (std::uint32_t p = n; p-- > 0;) {
        const std::uint32_t longest = matches.length[p];
        for (std::uint32_t ph = 0; ph < Phases; ++ph) {
            const std::uint32_t next = (ph + 1) % Phases;
            std::uint32_t best = 1 + rest[(std::size_t(p) + 1) * Phases + next];
            std::uint8_t pick = 1;
            for (std::uint32_t len = MinMatch; len <= longest; ++len) {
                const std::uint32_t cost = 2 + rest[(std::size_t(p) + len) * Phases + next];
                if (cost < best) {
                    best = cost;
                    pick = static_cast<std::uint8_t>(len);
                }
            }
            rest[std::size_t(p) * Phases + ph] = best + (ph == 0 ? 1 : 0);
            choice[std::size_t(p) * Phases + ph] = pick;
        }
    }

    massiv block;
    block.reserve(3 + rest[0]);
    block.push_back(MethodByte);
    block.push_back(static_cast<std::uint8_t>(n >> 8));
    block.push_back(static_cast<std::uint8_t>(n & 0xFF));
    std::size_t flagAt = 0;   // index of the current group's flag byte
    std::uint32_t ph = 0;     // tokens written in the current group
    for (std::uint32_t p = 0; p < n; ph = (ph + 1) % Phases) {
        if (ph == 0) {
            flagAt = block.size();
            block.push_back(0);
        }
        const std::uint32_t len = choice[std::size_t(p) * Phases + ph];
        if (len == 1) {
            block[flagAt] |= static_cast<std::uint8_t>(1u << ph);
            block.push_back(input[p]);
        } else {
            const std::uint32_t ring = (matches.source[p] + RingStart) % RingSize;
            block.push_back(static_cast<std::uint8_t>(ring & 0xFF));
            block.push_back(static_cast<std::uint8_t>((ring & 0xF00) >> 4 | (len - MinMatch)));
        }
        p += len;
    }
    return block;
}

} // namespace lzss
