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
// end, and the parse is read off forwards from (0, 0), each state's
// winning choice worked out as it is reached.
//
// Why only the longest match M(p) is needed.  A match costs the same for
// every length and distance, and every prefix of a match is a match from
// the same source, so the lengths open at p are exactly 3..M(p) and one
// source serves them all.
//
// The programme's values.  For one position the eight phases differ by at
// most one byte: a parse started in any phase pays the same token bytes
// and floor(T / 8) or ceil(T / 8) flag bytes.  So rest(p, .) is a base and
// a mask of the phases that pay one more, one 32-bit word (base << 8 |
// mask), and the best of many such words is the least base, its mask the
// AND of the masks of those words that have it (Cheaper).  The lengths
// 3..M(p) then ask for the best over a stretch of up to 16 consecutive
// positions: up to six are read one by one, longer stretches from a small
// sparse table over the next 32 positions in two lookups: a handful of
// operations a byte, not 8 * 17.  The backward pass keeps only these
// words; the forward pass, which visits one state a token, compares the
// candidates there exactly as the recurrence says, so every choice (ties
// to the literal, then to the shortest match) is the recurrence's own.
// Two things keep the backward pass from being one long chain of
// dependent steps: where the match's base is below the literal's the
// choice is a branch, foreseen on repetitive data, not a conditional move;
// and a span is built only where some long match could read it.  Runs and
// short periods, where every longest match is 18, take a shorter road to
// the same words: a fixed window of 16 with no chain through memory, and
// once the words repeat, one flag group's cycle later, a copy
// (CostEighteens).
//
// Finding M(p) exactly.  The match has to come from the last 4095 bytes
// (a distance of 4096 names the ring cell being written) and never from
// before the first byte (a cell not yet written), and M(p) must be the true
// longest, or the parse is not the smallest.  Hash chains would need to be
// walked in full for that, which costs thousands of steps a byte on
// repetitive data.  Instead the window's positions are ordered by their
// key, the first 18 bytes (fewer at the input's end, a shorter key before
// its extensions), equal keys by position.  In that order the agreement
// with p can only shrink moving away from p's place, so the best source is
// the window's nearest position just below or just above where p would go
// -- and inserting p into a binary search tree of the window meets both on
// the way down: the last node it passes on the right and the last on the
// left.  One descent per position, as in the classic LZSS encoder.
//
// The traps, each of which would change a block or lose the exactness:
//   - Which source.  Of two sources that agree equally far the one below
//     p wins, and within a run of equal keys "below" is the newest of them
//     and "above" the oldest.  The tree keeps equal keys (the same 18
//     bytes) as one node, a group that knows its oldest and newest
//     positions in the window; replacing the old node by the new one, as
//     the classic encoder does, would lose the oldest, which is the answer
//     from above.  The blocks are byte for byte those of the earlier
//     finder, which ranked every position by its key.
//   - At the input's end p's key is shorter than 18 bytes and sorts before
//     every window key it is a prefix of: a full agreement there sends p
//     left, to the smallest such key, not to the nearest position.
//   - Leaving the window.  The position that leaves (4096 back) is the
//     oldest in the trees, so the oldest of its group: the next of the
//     group becomes the oldest, or, the group empty, its node leaves the
//     tree as from any binary search tree.  A node is named by the
//     position that began its group, which may have left the window long
//     before: its bytes are still the group's key.
//   - One tree per hash of the first three bytes, so that the trees are
//     small.  Every position that shares p's first three bytes is in p's
//     tree, and in key order they stand together round p's place; a
//     neighbour from another tree, or from another three bytes in this
//     one, agrees on fewer than 3 bytes and could never give a match.  So
//     the neighbours that matter are the same as in one tree of all.
//   - Every node below the two nearest passed agrees with p at least as
//     far as the lesser of theirs, so each comparison starts there.
//   - Repeats.  A match of the full 18 bytes only comes from joining a
//     group (p's key is the group's).  When p - 1 joined one with its
//     source at s, and the input at p + 17 and at s + 18 is the same byte,
//     p's key is the key of s + 1, a position in the window: p joins s +
//     1's group without a descent, and gets what the descent would give.
//     Runs of equal bytes and repeated stretches cost one comparison a
//     byte so.
//   - Runs.  Inside a run the keys of consecutive positions come in key
//     order, each beyond all of the run's earlier ones, so that each tree
//     grows into a chain and every descent would walk all of it.  Where
//     p - 1 began a node of its own and p is in the same run, p's place is
//     tried first beside p - 1's (InsertBeside): two comparisons instead
//     of the walk, and the same place.  Where 18 bytes of the run or more
//     lie ahead of p, p joins a group instead (above).
//
// Format notes:
//   - A match may overlap its own output (source 1 back repeats a byte);
//     comparing the input with itself shifted models that exactly.
//   - Matches never run past the end: M(p) <= n - p.  The decoder would cut
//     a longer one short, but it could never be cheaper.
//   - Flag bits of the absent tokens of the last group stay 0.

#include "OptimalParse.h"

#include "Bits.h"
#include "LZSSState.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace lzss {
namespace {

constexpr std::uint32_t Window = RingSize - 1;   // farthest distance a match may reach
constexpr std::uint32_t Phases = 8;              // tokens per flag group

// Where the bytes at a and b first differ, looking from `from` up to cap;
// cap if they agree that far.  Eight bytes at a time where the order of a
// word's bytes is known, so that a key of 18 bytes takes three steps.
inline std::uint32_t Agreement(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t from,
                               std::uint32_t cap)
{
    std::uint32_t i = from;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 8 <= cap; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            return i + LowestSetBit(x ^ y) / 8;
    }
#endif
    while (i < cap && a[i] == b[i])
        ++i;
    return i;
}

// The tree a position belongs to: a hash of its first three bytes, so
// that every position that could give p a match is in p's tree.  Every
// position in a tree has at least three bytes from it (see
// FindLongestMatches).
inline std::uint32_t RootOf(const std::uint8_t* data, std::uint32_t q)
{
    const std::uint32_t three = std::uint32_t(data[q]) << 16 | std::uint32_t(data[q + 1]) << 8 | data[q + 2];
    return (three * 2654435761u) >> (32 - TreeRootBits);   // Knuth's multiplier: the top bits mix all three
}

// The link that points at node g: its parent's child on g's side, or the
// root of its tree.
Position& LinkTo(ParseTables& s, const std::uint8_t* data, std::uint32_t g)
{
    const Position parent = s.TreeParent[g];
    if (parent == NoPosition)
        return s.TreeRoots[RootOf(data, g)];
    return s.TreeLower[parent] == g ? s.TreeLower[parent] : s.TreeHigher[parent];
}

// Takes node g, whose group has emptied, out of its tree, as from any
// binary search tree: the largest node below it takes its place.
void RemoveNode(ParseTables& s, const std::uint8_t* data, std::uint32_t g)
{
    Position& link = LinkTo(s, data, g);
    const Position lower = s.TreeLower[g];
    const Position higher = s.TreeHigher[g];
    Position heir;   // the node that takes g's place
    if (lower == NoPosition) {
        heir = higher;
    } else if (higher == NoPosition) {
        heir = lower;
    } else {
        heir = lower;
        if (s.TreeHigher[heir] != NoPosition) {
            do
                heir = s.TreeHigher[heir];
            while (s.TreeHigher[heir] != NoPosition);
            const Position heirParent = s.TreeParent[heir];
            const Position heirLower = s.TreeLower[heir];
            s.TreeHigher[heirParent] = heirLower;
            if (heirLower != NoPosition)
                s.TreeParent[heirLower] = heirParent;
            s.TreeLower[heir] = lower;
            s.TreeParent[lower] = heir;
        }
        s.TreeHigher[heir] = higher;
        s.TreeParent[higher] = heir;
    }
    if (heir != NoPosition)
        s.TreeParent[heir] = s.TreeParent[g];
    link = heir;
    s.TreeParent[g] = static_cast<Position>(g);   // the mark of a node that has left
}

// Position e has just left the window.  It is the oldest position in the
// trees, so the oldest of its group: the next takes over, or the group,
// empty, leaves its tree.
inline void Expire(ParseTables& s, const std::uint8_t* data, std::uint32_t e)
{
    const Position group = s.GroupOf[e];
    if (s.GroupNewest[group] == e)
        RemoveNode(s, data, group);
    else
        s.GroupOldest[group] = s.GroupNext[e];
}

// What the finder learnt at one position: the group it joined or began,
// and the longest match there (Length 0 for none).
struct Found {
    Position Group;
    std::uint32_t Length;
    Position Source;
};

// Adds p to group g (p's key is g's) after newest, the group's newest
// position until now, which gives p its match of the full 18 bytes.
inline Found Join(ParseTables& s, Position g, Position newest, std::uint32_t p)
{
    s.GroupNext[newest] = static_cast<Position>(p);
    s.GroupNewest[g] = static_cast<Position>(p);
    s.GroupOf[p] = g;
    s.LongestLength[p] = MaxMatch;
    s.LongestSource[p] = newest;
    return {g, MaxMatch, newest};
}

// Makes p a node of its own, a leaf at link under parent, and records the
// longest match at p: below and above are its nearest nodes in key order,
// with their agreements with p.  Below p's place the nearest position is
// the newest of that node's group, above it the oldest; the one below wins
// a tie.
inline Found Attach(ParseTables& s, std::uint32_t p, Position* link, Position parent, Position below,
                    std::uint32_t belowAgrees, Position above, std::uint32_t aboveAgrees)
{
    s.LastBelow = below;
    s.LastAbove = above;
    *link = static_cast<Position>(p);
    s.TreeParent[p] = parent;
    s.TreeLower[p] = NoPosition;
    s.TreeHigher[p] = NoPosition;
    s.GroupOf[p] = static_cast<Position>(p);
    s.GroupOldest[p] = static_cast<Position>(p);
    s.GroupNewest[p] = static_cast<Position>(p);

    std::uint32_t best = 0;
    Position from = 0;
    if (below != NoPosition) {
        best = belowAgrees;
        from = s.GroupNewest[below];
    }
    if (above != NoPosition && aboveAgrees > best) {
        best = aboveAgrees;
        from = s.GroupOldest[above];
    }
    if (best < MinMatch)
        return {static_cast<Position>(p), 0, 0};
    s.LongestLength[p] = static_cast<std::uint8_t>(best);
    s.LongestSource[p] = from;
    return {static_cast<Position>(p), best, from};
}

// Puts p in its tree and records the longest match at p with the window
// (the positions in the trees): the nearest neighbours of p's place, the
// one below winning a tie.
Found Insert(ParseTables& s, const std::uint8_t* data, std::uint32_t n, std::uint32_t p)
{
    const std::uint8_t* key = data + p;
    const std::uint32_t cap = std::min(MaxMatch, n - p);   // p's key length
    Position* link = &s.TreeRoots[RootOf(data, p)];
    Position parent = NoPosition;
    Position below = NoPosition;     // the last node passed on its larger side...
    Position above = NoPosition;     // ...and on its smaller side
    std::uint32_t belowAgrees = 0;   // their agreement with p, 0 while
    std::uint32_t aboveAgrees = 0;   // there is none
    for (Position g; (g = *link) != NoPosition;) {
        const std::uint32_t len = Agreement(data + g, key, std::min(belowAgrees, aboveAgrees), cap);
        if (len == MaxMatch)   // the same key
            return Join(s, g, s.GroupNewest[g], p);
        parent = g;
        // A short key at the input's end that g's extends sorts first.
        if (len == cap || key[len] < data[g + len]) {
            above = g;
            aboveAgrees = len;
            link = &s.TreeLower[g];
        } else {
            below = g;
            belowAgrees = len;
            link = &s.TreeHigher[g];
        }
    }
    return Attach(s, p, link, parent, below, belowAgrees, above, aboveAgrees);
}

// Insert without the descent, where p's place is beside p - 1's: p - 1
// began a node of its own, a leaf then, its neighbours in key order in
// s.LastBelow and s.LastAbove, and p is in the same tree.  In a run the
// keys of consecutive positions come in order, every one beyond all the
// run's earlier ones, and a descent would walk down all of them: there
// p's place is p - 1's child on p's side, unless p's key lies beyond p -
// 1's neighbour on that side as well.  Two comparisons tell, and give p's
// two neighbours and their agreements, exactly what the descent would
// find.  The traps: a node that has left the window since may have taken
// that neighbour with it (it is marked), or, p - 1 standing in for it,
// have given p - 1 children; either way p's place is then not known here.
// False where it is not; true with p inserted or joined to a group.
bool InsertBeside(ParseTables& s, const std::uint8_t* data, std::uint32_t n, std::uint32_t p, Found& found)
{
    const Position prev = static_cast<Position>(p - 1);
    const std::uint8_t* key = data + p;
    const std::uint32_t cap = std::min(MaxMatch, n - p);
    const std::uint32_t prevAgrees = Agreement(data + prev, key, 0, cap);
    if (prevAgrees == MaxMatch) {   // the same key as p - 1, the only one of its group
        found = Join(s, prev, prev, p);
        return true;
    }
    const bool lower = prevAgrees == cap || key[prevAgrees] < data[prev + prevAgrees];
    Position& place = lower ? s.TreeLower[prev] : s.TreeHigher[prev];
    const Position beyond = lower ? s.LastBelow : s.LastAbove;   // p - 1's neighbour on p's side
    if (place != NoPosition || (beyond != NoPosition && s.TreeParent[beyond] == beyond))
        return false;   // a node that left gave p - 1 children, or took its neighbour
    std::uint32_t beyondAgrees = 0;
    if (beyond != NoPosition) {
        beyondAgrees = Agreement(data + beyond, key, 0, cap);
        if (beyondAgrees == MaxMatch) {
            found = Join(s, beyond, s.GroupNewest[beyond], p);
            return true;
        }
        const bool lowerStill = beyondAgrees == cap || key[beyondAgrees] < data[beyond + beyondAgrees];
        if (lowerStill == lower)
            return false;
    }
    found = lower ? Attach(s, p, &place, prev, beyond, beyondAgrees, prev, prevAgrees)
                  : Attach(s, p, &place, prev, prev, prevAgrees, beyond, beyondAgrees);
    return true;
}

// Fills s.LongestLength (0 where no match of 3 reaches) and s.LongestSource
// for every position of in, and leaves the tree roots empty again.
void FindLongestMatches(ParseTables& s, const massiv& in)
{
    const std::uint32_t n = static_cast<std::uint32_t>(in.size());
    const std::uint8_t* data = in.data();
    std::memset(s.LongestLength, 0, n);
    if (n < MinMatch + 1)
        return;   // a match needs at least one byte before it and three to copy
    if (!s.TreeRootsClear)
        std::fill(s.TreeRoots, s.TreeRoots + TreeRootCount, NoPosition);
    s.TreeRootsClear = false;

    // Positions 0 .. last go into the trees; only those up to last - 1
    // are ever a source, so every node has at least four bytes.
    const std::uint32_t last = n - MinMatch;
    Found before{NoPosition, 0, 0};   // what p - 1 found, kept at hand: in a
                                      // run the next step needs it at once
    for (std::uint32_t p = 0; p <= last; ++p) {
        if (p > Window)
            Expire(s, data, p - Window - 1);
        // p - 1 has the key of the group it joined; if the byte after both
        // keys is the same too, p has the key of the position after p - 1's
        // source, which is still in the window.  In a run that position is
        // p - 1 itself.  In a run or a period shorter than the window it is
        // also its group's newest, the source p wants: that is checked, and
        // the next step goes on from it without waiting for the check's
        // loads, which would make the whole stretch one chain of loads
        // from the tables just written.  Where it is not the newest, the
        // descent finds the same group and joins it after its newest.
        if (before.Length == MaxMatch && p + MaxMatch <= n &&
            data[p + MaxMatch - 1] == data[before.Source + MaxMatch]) {
            const std::uint32_t next = before.Source + 1u;
            const Position g = next == p - 1 ? before.Group : s.GroupOf[next];
            if (s.GroupNewest[g] == next) {
                before = Join(s, g, static_cast<Position>(next), p);
                continue;
            }
        }
        // Within a run: the four bytes from p - 1 on the same, so that p
        // and p - 1 are in one tree.
        Found found;
        if (before.Group == p - 1 && data[p - 1] == data[p + 2] && data[p] == data[p + 2] &&
            data[p + 1] == data[p + 2] && InsertBeside(s, data, n, p, found)) {
            before = found;
            continue;
        }
        before = Insert(s, data, n, p);
    }

    // Only the last window's positions are still in the trees, and every
    // node left is the group of one of them; every tree that held none of
    // them emptied as its last node left.  The roots of the others one by
    // one, found among those groups, or all at once where that is quicker.
    const std::uint32_t from = last > Window ? last - Window : 0;
    if (last - from < TreeRootCount / 8) {
        for (std::uint32_t q = from; q <= last; ++q) {
            const Position g = s.GroupOf[q];
            if (s.TreeParent[g] == NoPosition)
                s.TreeRoots[RootOf(data, g)] = NoPosition;
        }
    } else {
        std::fill(s.TreeRoots, s.TreeRoots + TreeRootCount, NoPosition);
    }
    s.TreeRootsClear = true;
}

// A state's cost words (see the head comment): base << 8 | mask, mask bit
// ph set where phase ph costs one byte more; never a full mask.
constexpr std::uint32_t NoCost = 0xFFFFFFFF;   // past the input's end: never chosen

// Where every longest match is 18, rest(p, .) is one and the same function
// of rest(p + 1 .. p + 18, .), and it adds a constant to every base when
// that is added to all eighteen.  So once the eighteen words after p are
// those Cycle positions further on, plus a constant, every word from p
// down to the stretch's start repeats the one Cycle further on, plus that
// constant: one cycle of matches of 18, eight of them, one flag group, is
// what long runs and short periods settle into.  Only ever the same words
// the recurrence gives, found quicker.
constexpr std::uint32_t Cycle = MaxMatch * Phases;

// The best, phase by phase, of two cost words.
inline std::uint32_t Cheaper(std::uint32_t a, std::uint32_t b)
{
    return (a ^ b) < 256 ? a & b : std::min(a, b);
}

// The costs one token later: phase ph reads what phase ph + 1 costs.
inline std::uint32_t OneTokenOn(std::uint32_t c)
{
    return (c & ~0xFFu) | (c & 0xFE) >> 1 | (c & 1) << 7;
}

// rest(p, .) where a match can be taken, from match, the best of its
// lengths one token on and its two bytes, and after = rest(p + 1, .).
inline std::uint32_t MatchOrLiteral(std::uint32_t match, std::uint32_t after)
{
    // Where matches run on, the match's base is below the literal's, and a
    // branch taken again and again is foreseen: rest(p, .) then need not
    // wait for rest(p + 1, .), and the positions' sums overlap.  Left to a
    // conditional move, the whole pass would be one chain of dependent
    // steps.
    std::uint32_t best;
    if ((match >> 8) <= (after >> 8))
        best = match;
    else
        best = Cheaper(OneTokenOn(after) + (1u << 8), match);
    // Phase 0 opens a group: its flag byte.  Phase 0 cannot already be the
    // dearer one, as the phases differ by one byte at most.  Every phase
    // one more is a base one higher: the carry out of a full mask does it,
    // with no branch to mispredict.
    best |= 1;
    best += ((best & 0xFF) + 1) >> 8;
    return best;
}

// Whether the cost words after p, rest(p + 1 .. p + 18, .), are those
// Cycle positions further on with every base the same amount higher; that
// amount in delta.  A word's mask must match as well as its base.
inline bool RepeatsACycleOn(const std::uint32_t* cost, std::uint32_t p, std::uint32_t& delta)
{
    delta = cost[p + 1] - cost[p + 1 + Cycle];
    if ((delta & 0xFF) != 0)
        return false;
    for (std::uint32_t q = p + 2; q <= p + MaxMatch; ++q)
        if (cost[q] != cost[q + Cycle] + delta)
            return false;
    return true;
}

// Fills cost[start .. top] for a stretch where every longest match is 18
// (so top + 18 <= n), cost[top + 1 .. n] done.  The lengths ask for the
// best of the 16 words p + 3 .. p + 18, a window of fixed width: in
// blocks of 16 aligned positions it is the tail of one block from p + 3
// on, kept as p moves down, and the head of the next up to p + 18, worked
// out once a block for all of its heads.  Then rest(p, .) waits for
// nothing but rest(p + 3, .) through two Cheaper, where the spans of
// CostSuffixes wait on a chain of four and on the ring in memory; the
// last three words stay in registers.  Cheaper picks the same word
// however its operands are grouped, so the words are those of the spans.
// Once the words repeat a cycle, the rest of the stretch is copied.
void CostEighteens(std::uint32_t* cost, std::uint32_t n, std::uint32_t start, std::uint32_t top)
{
    constexpr std::uint32_t Block = 16;
    std::uint32_t head[Block];   // head[i]: the best of the next block's first i + 1 words
    const auto headsOf = [&head, cost, n](std::uint32_t first) {
        std::uint32_t c = NoCost;
        for (std::uint32_t i = 0; i < Block; ++i) {
            if (first + i <= n)
                c = Cheaper(c, cost[first + i]);
            head[i] = c;
        }
    };
    std::uint32_t tail = NoCost;   // the best of the words p + 3 .. the end of its block
    for (std::uint32_t q = top + MinMatch; q <= ((top + MinMatch) | (Block - 1)); ++q)
        tail = Cheaper(tail, cost[q]);
    headsOf(((top + MinMatch) | (Block - 1)) + 1);
    std::uint32_t after = cost[top + 1];   // rest(p + 1, .)
    std::uint32_t afterNext = cost[top + 2];   // rest(p + 2, .)
    for (std::uint32_t p = top + 1; p-- > start;) {
        const std::uint32_t from = p + MinMatch;
        const std::uint32_t window = from % Block == 0 ? tail : Cheaper(tail, head[(from - 1) % Block]);
        const std::uint32_t best = MatchOrLiteral(OneTokenOn(window) + (2u << 8), after);
        cost[p] = best;
        std::uint32_t delta;
        if (from % Block == 0 && p + Cycle <= top && p > start && RepeatsACycleOn(cost, p - 1, delta)) {
            // Every word from p - 1 down repeats the one Cycle further on
            // (see Cycle).
            for (std::uint32_t q = p; q-- > start;)
                cost[q] = cost[q + Cycle] + delta;
            return;
        }
        // The window of p - 1 starts at from - 1, with rest(p + 2, .).
        if (from % Block == 0) {
            headsOf(from);
            tail = afterNext;
        } else {
            tail = Cheaper(tail, afterNext);
        }
        afterNext = after;
        after = best;
    }
}

// Fills s.SuffixCost[0..n] with rest(p, .) for every p (s.LongestLength
// holds M(p)).  span[k][q % 32] is the best of rest(q .. q + 2^k - 1, .),
// NoCost past the end; the lengths 3..M(p) ask for positions p + 3 ..
// p + M(p), at most 16 of them, which two overlapping spans cover.  Up to
// ShortReach the words are read one by one instead, the common case in
// text, and cheaper than keeping spans.  A span is built only where a
// longer match could ask for it: position q lies in the lengths of p only
// for p in q - 18 .. q - 3, and a span is only ever read whole, so one
// that holds a position left out is never read.  A long stretch of
// matches of 18 goes to CostEighteens, and the ring is filled afresh from
// its words.
void CostSuffixes(ParseTables& s, std::uint32_t n)
{
    constexpr std::uint32_t Ring = 32;   // covers p .. p + 18 and the spans' reach
    constexpr std::uint32_t Levels = 4;  // spans of 1, 2, 4, 8
    constexpr std::uint32_t LongStretch = 32;   // below this the set-up would cost more than it saves
    constexpr std::uint32_t ShortReach = 8;     // longest matches up to this read the words one by one
    std::uint32_t span[Levels][Ring];
    for (auto& level : span)
        std::fill(level, level + Ring, NoCost);
    for (auto& level : span)
        level[n % Ring] = 0;
    // Local pointers: the lengths are bytes, which may alias anything, and
    // would make the compiler reload every table after every store.
    const std::uint8_t* const longestAt = s.LongestLength;
    std::uint32_t* const cost = s.SuffixCost;
    // Every span of positions first .. first + 31 from the cost words,
    // level by level.
    const auto refillSpans = [&span, cost, n](std::uint32_t first) {
        std::uint32_t level[Ring + 8];
        for (std::uint32_t i = 0; i < Ring + 8; ++i)
            level[i] = first + i <= n ? cost[first + i] : NoCost;
        for (std::uint32_t k = 0;; ++k) {
            for (std::uint32_t i = 0; i < Ring; ++i)
                span[k][(first + i) % Ring] = level[i];
            if (k + 1 == Levels)
                break;
            for (std::uint32_t i = 0; i + (1u << k) < Ring + 8; ++i)
                level[i] = Cheaper(level[i], level[i + (1u << k)]);
        }
    };
    std::uint32_t after = 0;   // rest(p + 1, .)
    cost[n] = after;
    // Which of the positions that could read p's spans have a match longer
    // than ShortReach, the ones that read spans: bit i for p - 3 - i, i =
    // 0 .. 15, so that whether to build them is one test of a word.  Kept
    // as p moves down, worked out afresh where p jumps (above: the p the
    // bits are for, plus one).
    std::uint32_t askers = 0;
    const auto findAskers = [&askers, longestAt](std::uint32_t above) {
        askers = 0;
        for (std::uint32_t i = 16; i-- > 0;) {
            const std::int32_t q = static_cast<std::int32_t>(above) - 3 - static_cast<std::int32_t>(i);
            askers = askers << 1 | std::uint32_t(q >= 0 && longestAt[q] > ShortReach);
        }
    };
    findAskers(n);
    std::uint32_t shortFrom = n;   // p at or above it: in a stretch of 18s found short
    for (std::uint32_t p = n; p-- > 0;) {
        const std::uint32_t longest = longestAt[p];
        if (longest == MaxMatch && p < shortFrom) {
            std::uint32_t start = p;
            while (start > 0 && longestAt[start - 1] == MaxMatch)
                --start;
            if (p - start + 1 >= LongStretch) {
                CostEighteens(cost, n, start, p);
                refillSpans(start);
                findAskers(start);
                after = cost[start];
                p = start;
                continue;
            }
            shortFrom = start;
        }
        std::uint32_t best;
        if (longest < MinMatch) {
            // A literal, the one way on, and phase 0's flag byte.  Whether
            // every phase then costs one more shows in rest(p + 1, .)
            // already (all but its phase 1), so that the test need not
            // wait for the sum: long stretches of literals are one chain
            // of few steps.
            best = (OneTokenOn(after) + (1u << 8)) | 1;
            if (((after | 2) & 0xFF) == 0xFF)
                best = (after | 0xFF) + 0x101;
        } else {
            std::uint32_t reach;   // the best of rest(p + 3 .. p + longest, .)
            if (longest <= ShortReach) {
                reach = cost[p + MinMatch];
                for (std::uint32_t q = p + MinMatch + 1; q <= p + longest; ++q)
                    reach = Cheaper(reach, cost[q]);
            } else {
                const std::uint32_t count = longest - MinMatch + 1;   // ends p + 3 .. p + longest
                const std::uint32_t k = std::min(HighestSetBit(count), Levels - 1);
                const std::uint32_t first = (p + MinMatch) % Ring;
                const std::uint32_t second = (p + longest + 1 - (1u << k)) % Ring;
                reach = Cheaper(span[k][first], span[k][second]);
            }
            best = MatchOrLiteral(OneTokenOn(reach) + (2u << 8), after);
        }
        cost[p] = best;
        // p's bits: those of p + 1 moved down one, p - 18 coming in.
        askers = askers >> 1 | std::uint32_t(p >= MaxMatch && longestAt[p - MaxMatch] > ShortReach) << 15;
        if (askers != 0) {
            const std::uint32_t at = p % Ring;
            span[0][at] = best;
            span[1][at] = Cheaper(best, after);
            span[2][at] = Cheaper(span[1][at], span[1][(p + 2) % Ring]);
            span[3][at] = Cheaper(span[2][at], span[2][(p + 4) % Ring]);
        }
        after = best;
    }
}

// rest(q, ph) from its cost word.
inline std::uint32_t Rest(const ParseTables& s, std::uint32_t q, std::uint32_t ph)
{
    const std::uint32_t c = s.SuffixCost[q];
    return (c >> 8) + (c >> ph & 1);
}

} // namespace

massiv CompressSmallest(const massiv& input)
{
    if (input.size() > MaxRawSize)
        throw std::length_error("a packed block holds at most 65535 bytes");
    const std::uint32_t n = static_cast<std::uint32_t>(input.size());
    const StateLease lease;
    State& state = *lease;
    if (!state.Parse)
        state.Parse.reset(new ParseTables);   // this State's first smallest block
    ParseTables& s = *state.Parse;
    FindLongestMatches(s, input);
    CostSuffixes(s, n);

    // The programme has worked out the block's length: write into it.
    massiv block(3 + Rest(s, 0, 0));
    std::uint8_t* out = block.data();
    out[0] = MethodByte;
    out[1] = static_cast<std::uint8_t>(n >> 8);
    out[2] = static_cast<std::uint8_t>(n & 0xFF);
    std::size_t put = 3;      // next byte of the block
    std::size_t flagAt = 0;   // index of the current group's flag byte
    std::uint32_t ph = 0;     // tokens written in the current group
    for (std::uint32_t p = 0; p < n; ph = (ph + 1) % Phases) {
        if (ph == 0)
            flagAt = put++;   // zero already: flag bits of absent tokens stay 0
        // The token that achieves rest(p, ph): ties go to the literal, then
        // to the shortest match (strict comparisons), so equal costs never
        // leave a choice open.
        const std::uint32_t next = (ph + 1) % Phases;
        std::uint32_t best = 1 + Rest(s, p + 1, next);
        std::uint32_t len = 1;
        for (std::uint32_t l = MinMatch; l <= s.LongestLength[p]; ++l) {
            const std::uint32_t cost = 2 + Rest(s, p + l, next);
            if (cost < best) {
                best = cost;
                len = l;
            }
        }
        if (len == 1) {
            out[flagAt] |= static_cast<std::uint8_t>(1u << ph);
            out[put++] = input[p];
        } else {
            const std::uint32_t ring = (s.LongestSource[p] + RingStart) % RingSize;
            out[put++] = static_cast<std::uint8_t>(ring & 0xFF);
            out[put++] = static_cast<std::uint8_t>((ring & 0xF00) >> 4 | (len - MinMatch));
        }
        p += len;
    }
    return block;
}

} // namespace lzss
