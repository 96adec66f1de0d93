// MatchFinder.cpp -- hash chains over the last 4095 input bytes.
//
// For each 12-bit hash of three bytes the finder keeps a singly linked chain
// of earlier positions.  A search walks the whole chain, unlinking positions
// that have left the window; an insertion looks at no more than 256 nodes
// and prefers to reuse a node in place over growing the chain.  Unlinked
// nodes go to a stack of spares so that most insertions need no new node.
//
// Why it is shaped so: the rules above fix the encoder's output, and the
// plain way to follow them is slow on repetitive data, where a chain holds
// 257 nodes and every insertion walks 256 of them to find the oldest.  So
// a chain that reaches ListFrom nodes is "listed": besides its chain order
// it keeps its nodes on a second list sorted by position (PositionLinks),
// each with a key that rises along the chain (Order), and its tail and
// length (ChainInfo).  The expired nodes are then the bottom of the sorted
// list, and an insertion's outcome follows without a walk: none expired,
// append at the tail (at most 256 nodes) or overwrite the smallest position
// among the first 256 (the lowest, or the next one up if the lowest is the
// 257th node); some expired, overwrite the first of them in chain order,
// the one of lowest Order.  Short chains keep nothing extra: walking them
// costs less than the bookkeeping would.  Nodes come from one arena and
// link by 16-bit index.
//
// A walk along a chain waits at every node for the load that names the
// next one; on a long chain that wait is most of a search.  So the nodes of
// a listed chain also link to the node two further on (NodeSkips), and
// WalkListed, holding a node and the one after it, learns the node after
// that from the first: one wait every two nodes.
//
// Each step of the encoder searches at p and at p + 1.  When the step ends
// in a literal, the next step's first search is at that same p + 1, with
// nothing inserted in between: the encoder keeps that answer (WalkChain's
// ChainWalk) unless the chain has changed since.  The walk went to the end
// of an unlisted chain, so the encoder also knows where to append the
// literal's position (InsertAtTail).  The search at p + 1 after a match at
// p only needs a longer match, so it starts from that length (it prunes all
// the same).
//
// Searches compare a candidate's byte at the length to beat before anything
// else (it cannot win otherwise), then eight bytes at a time.  A search
// stops walking once its match cannot be beaten -- the longest possible
// length, or nothing longer to look for -- if the chain is listed and its
// lowest position is in the window: the rest of the walk would neither
// change the answer (ties go to the node met first) nor prune anything.
// On long equal runs this turns a walk of 257 nodes into one compare.
// Likewise the positions of a run that all go to one full listed chain
// with no expired node each overwrite the oldest of its first 256 nodes:
// InsertRun writes them into the bottom of the position list and moves
// that piece to the top at once; before the chain is full, the positions
// of a run that finds nothing expired go straight onto its tail.
//
// Format notes (what the encoder's output depends on -- change none of it):
//   - Chain order is NOT insertion order.  A new position is appended at the
//     tail, or written over the first expired node met, or, after 256 nodes,
//     over the oldest position among them; the node keeps its place.
//   - A search stops early at length 18 only where the rest of the chain is
//     provably in the window; otherwise it walks the whole chain so that
//     pruning sees every node.  Ties go to the node met first.
//   - "No match" is length 2 at position 0; lengths 1 and 2 are never
//     reported as matches.
//   - Near the input's end Hash3 reads the missing bytes as 0.  No match of
//     three bytes can start there, so the value does not reach the output.

#include "Bits.h"
#include "LZSSState.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__GNUC__) || defined(__clang__)
#define TAVOLSK_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define TAVOLSK_NOINLINE __declspec(noinline)
#else
#define TAVOLSK_NOINLINE
#endif

namespace lzss {

namespace {

// Hash3 of the bytes b0, b1, b2: a value below 65536, multiplied, its bits
// 4..15 kept.  40543 = 0x9E5F.
inline std::uint32_t HashOf(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2)
{
    const std::uint32_t v = (((b0 << 4) ^ b1) << 4) ^ b2;
    return ((v * 40543u) >> 4) & 0xFFF;
}

// Puts node n, whose Position is set, on the position list of a listed
// chain.  The encoder's positions only grow, so the place is almost always
// the top.
void ListInsert(State& s, ChainInfo& chain, NodeIndex n)
{
    NodeIndex below = chain.Highest;   // the node n goes above
    while (below != NoNode && s.NodeArena[below].Position > s.NodeArena[n].Position)
        below = s.NodeLinks[below].Lower;
    const NodeIndex above = below == NoNode ? chain.Lowest : s.NodeLinks[below].Higher;
    s.NodeLinks[n].Lower = below;
    s.NodeLinks[n].Higher = above;
    (below == NoNode ? chain.Lowest : s.NodeLinks[below].Higher) = n;
    (above == NoNode ? chain.Highest : s.NodeLinks[above].Lower) = n;
}

// Takes node n off the position list of a listed chain.
void ListRemove(State& s, ChainInfo& chain, NodeIndex n)
{
    const PositionLinks l = s.NodeLinks[n];
    (l.Lower == NoNode ? chain.Lowest : s.NodeLinks[l.Lower].Higher) = l.Higher;
    (l.Higher == NoNode ? chain.Highest : s.NodeLinks[l.Higher].Lower) = l.Lower;
}

// Brings the tail and the skips of a listed chain up to date once node n
// has been linked after its tail.
inline void NoteAppended(State& s, ChainInfo& chain, NodeIndex n)
{
    s.NodeSkips[n] = NoNode;
    if (chain.BeforeTail != NoNode)
        s.NodeSkips[chain.BeforeTail] = n;   // the old tail's skip stays NoNode
    chain.BeforeTail = chain.Tail;
    chain.Tail = n;
}

// Starts keeping the tail, the length, the skips and the position list of a
// chain.
void StartListing(State& s, std::uint32_t bucket)
{
    ChainInfo& chain = s.Chains[bucket];
    const NodeIndex head = s.Buckets[bucket];
    NodeIndex byPosition[ChainScanLimit + 1];   // the chain's nodes, to be sorted
    std::uint32_t count = 0;
    for (NodeIndex n = head; n != NoNode; n = s.NodeArena[n].Next) {
        s.NodeLinks[n].Order = ++s.NextOrder;
        byPosition[count++] = n;
    }
    std::sort(byPosition, byPosition + count, [&s](NodeIndex x, NodeIndex y) {
        return s.NodeArena[x].Position < s.NodeArena[y].Position;
    });
    for (std::uint32_t i = 0; i < count; ++i) {
        s.NodeLinks[byPosition[i]].Lower = i > 0 ? byPosition[i - 1] : NoNode;
        s.NodeLinks[byPosition[i]].Higher = i + 1 < count ? byPosition[i + 1] : NoNode;
    }
    chain.Lowest = byPosition[0];
    chain.Highest = byPosition[count - 1];
    chain.BeforeTail = NoNode;
    for (NodeIndex n = head; n != NoNode; n = s.NodeArena[n].Next) {
        const NodeIndex next = s.NodeArena[n].Next;
        s.NodeSkips[n] = next != NoNode ? s.NodeArena[next].Next : NoNode;
        if (next == NoNode)
            chain.Tail = n;
        else if (s.NodeArena[next].Next == NoNode)
            chain.BeforeTail = n;
    }
    chain.Length = count;
    s.ListedChains[bucket] = 1;
}

// Writes position over node n in place: it keeps its place in the chain.
void Overwrite(State& s, std::uint32_t bucket, NodeIndex n, std::uint32_t position)
{
    const bool listed = s.ListedChains[bucket];
    if (listed)
        ListRemove(s, s.Chains[bucket], n);
    s.NodeArena[n].Position = static_cast<std::uint16_t>(position);
    if (listed)
        ListInsert(s, s.Chains[bucket], n);
}

// Makes position the one node of the empty chain of bucket.
void StartChain(State& s, std::uint32_t bucket, std::uint32_t position)
{
    const NodeIndex n = TakeNode(s);
    s.NodeArena[n] = {NoNode, static_cast<std::uint16_t>(position)};
    s.Buckets[bucket] = n;
    s.ListedChains[bucket] = 0;
}

// Appends a new node for position after `last`, the last node of a
// non-empty chain that had `length` nodes.
void Append(State& s, std::uint32_t bucket, NodeIndex last, std::uint32_t length, std::uint32_t position)
{
    const NodeIndex n = TakeNode(s);
    s.NodeArena[n] = {NoNode, static_cast<std::uint16_t>(position)};
    s.NodeArena[last].Next = n;
    if (s.ListedChains[bucket]) {
        ChainInfo& chain = s.Chains[bucket];
        ++chain.Length;
        NoteAppended(s, chain, n);
        s.NodeLinks[n].Order = ++s.NextOrder;   // last in chain order
        ListInsert(s, chain, n);
    } else if (length + 1 >= ListFrom) {
        StartListing(s, bucket);
    }
}

// Leading bytes that agree at a and b, at most limit; b + 24 lies within
// the input when wide is set, so whole words may be read.
inline std::uint32_t MatchLength(const std::uint8_t* a, const std::uint8_t* b,
                                 std::uint32_t limit, bool wide)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (wide) {
        for (std::uint32_t len = 0; len < limit; len += 8) {
            std::uint64_t x, y;
            std::memcpy(&x, a + len, 8);
            std::memcpy(&y, b + len, 8);
            if (x != y)
                return std::min(limit, len + LowestSetBit(x ^ y) / 8);
        }
        return limit;
    }
#else
    (void)wide;
#endif
    std::uint32_t len = 0;
    while (len < limit && a[len] == b[len])
        ++len;
    return len;
}

// What InsertPosition's walk would do on a listed chain, found from its
// position list instead of walking it.
struct ListedInsertion {
    enum Outcome {
        AppendAtTail,   // no node expired and fewer than 257: the walk ends at the tail
        Overwrite,      // the walk writes the position over Node
        Nothing,        // full, and no node older than the position: nothing changes
        Walk,           // too many expired nodes to sort out: walk the chain
    } outcome;
    NodeIndex node;     // for Overwrite
};

// The walk overwrites the first expired node it meets among the first 256,
// or, meeting none, appends at the tail of a chain of at most 256 or
// overwrites the oldest of the first 256 of a longer one if that is older
// than the new position.  On the position list: the expired nodes are its
// bottom.  The oldest of the first 256 is the lowest node unless that is
// the 257th (the tail of a full chain), then the next one up.  Of several
// expired nodes the walk meets first the one of lowest Order -- never the
// tail, which has the highest -- so a lone expired tail of a full chain is
// passed over like any 257th node.
ListedInsertion PredictListed(const State& s, const ChainInfo& chain, std::int64_t position,
                              std::int64_t bound)
{
    const NodeIndex lowest = chain.Lowest;
    const NodeIndex second = s.NodeLinks[lowest].Higher;
    const bool full = chain.Length > ChainScanLimit;
    const NodeIndex oldest = full && lowest == chain.Tail ? second : lowest; // oldest of the first 256
    const auto overwriteOldest = [&]() {
        return s.NodeArena[oldest].Position < position ? ListedInsertion{ListedInsertion::Overwrite, oldest}
                                                 : ListedInsertion{ListedInsertion::Nothing, NoNode};
    };

    if (s.NodeArena[lowest].Position >= bound)   // none expired
        return full ? overwriteOldest() : ListedInsertion{ListedInsertion::AppendAtTail, NoNode};
    if (second == NoNode || s.NodeArena[second].Position >= bound) {   // one expired
        if (oldest == lowest)
            return {ListedInsertion::Overwrite, lowest};
        return overwriteOldest();          // the expired one is the unreached tail
    }
    NodeIndex first = lowest;      // first expired node in chain order so far
    NodeIndex n = second;          // next expired candidate up the position list
    std::uint32_t seen = 2;        // expired nodes looked at
    for (; n != NoNode && s.NodeArena[n].Position < bound && seen <= ExpiredScanLimit;
         n = s.NodeLinks[n].Higher, ++seen)
        if (s.NodeLinks[n].Order < s.NodeLinks[first].Order)
            first = n;
    if (n == NoNode || s.NodeArena[n].Position >= bound)
        return {ListedInsertion::Overwrite, first};
    return {ListedInsertion::Walk, NoNode};
}

} // namespace

// Every chain empty, the pool empty, the arena down to its one slot that
// stands for "no node": the finder as a new compression needs it.
void ResetFinder(State& s)
{
    std::fill(std::begin(s.Buckets), std::end(s.Buckets), NoNode);
    std::fill(std::begin(s.ListedChains), std::end(s.ListedChains), 0);
    s.PoolTop = 0;
    s.NodeArena[0] = ChainNode{NoNode, 0};   // slot 0 stands for "no node"
    s.NodeLinks[0] = PositionLinks{NoNode, NoNode, 0};
    s.NodeSkips[0] = NoNode;
    s.NodeCount = 1;
    s.NextOrder = 0;
}

// A node for a new position: a spare one from the pool, else a new slot
// of the arena, cleared.
NodeIndex TakeNode(State& s)
{
    if (s.PoolTop == 0) {
        const std::uint32_t n = s.NodeCount;   // the new slot
        if (n >= ArenaSlots)   // more insertions than a block has positions
            throw std::length_error("match finder: more chain nodes than positions");
        s.NodeArena[n] = ChainNode{NoNode, 0};
        s.NodeLinks[n] = PositionLinks{NoNode, NoNode, 0};
        s.NodeSkips[n] = NoNode;
        s.NodeCount = n + 1;
        return static_cast<NodeIndex>(n);
    }
    // The slot left above the top keeps its stale index: only slots below
    // PoolTop are ever read, and clearing it cost a store per node taken
    // (random bytes 3% of the encoder's instructions).
    return s.NodePool[--s.PoolTop];
}

// A node the full pool cannot take is freed: its arena slot stays unused
// until the arena is emptied.
void ReturnNode(State& s, NodeIndex node)
{
    if (s.PoolTop == PoolLimit)
        return;
    s.NodePool[s.PoolTop++] = node;
}

// The hash mixes overlapping shifts of three bytes, so it does not roll;
// computing it once per position still saves the encoder two of the three
// times it would ask for it.
void HashPositions(State& s, const massiv& data, std::uint32_t size)
{
    const std::uint8_t* d = data.data();
    std::uint16_t* out = s.PositionBuckets;
    for (std::uint32_t i = 0; i + 2 < size; ++i)
        out[i] = static_cast<std::uint16_t>(HashOf(d[i], d[i + 1], d[i + 2]));
    if (size >= 2)   // past the end the missing bytes count as 0
        out[size - 2] = static_cast<std::uint16_t>(HashOf(d[size - 2], d[size - 1], 0));
    if (size >= 1)
        out[size - 1] = static_cast<std::uint16_t>(HashOf(d[size - 1], 0, 0));
}

// One position's hash, as HashPositions makes them all; for the tests that
// drive the finder one position at a time.
std::uint32_t Hash3(const massiv& data, std::uint32_t size, std::uint32_t p)
{
    const std::uint32_t b1 = p + 1 < size ? data[p + 1] : 0;
    const std::uint32_t b2 = p + 2 < size ? data[p + 2] : 0;
    return HashOf(data[p], b1, b2);
}

namespace {

// Takes the expired node n, which follows prev on the listed chain of
// bucket (n is the head if prev is NoNode; before is the node before prev),
// off the chain and gives it to the pool.  Kept out of line: it is the rare
// path of a walk over a long chain, and inlined it would take the registers
// the walk's loop needs.
TAVOLSK_NOINLINE void UnlinkListed(State& s, std::uint32_t bucket, NodeIndex before, NodeIndex prev, NodeIndex n)
{
    const NodeIndex next = s.NodeArena[n].Next;
    if (prev == NoNode) {
        s.Buckets[bucket] = next;
    } else {
        s.NodeArena[prev].Next = next;
        s.NodeSkips[prev] = s.NodeSkips[n];
    }
    if (before != NoNode)
        s.NodeSkips[before] = next;
    ChainInfo& chain = s.Chains[bucket];
    --chain.Length;
    if (next == NoNode) {
        chain.Tail = prev;
        chain.BeforeTail = before;
    } else if (next == chain.Tail) {
        chain.BeforeTail = prev;
    }
    ListRemove(s, chain, n);
    ReturnNode(s, n);
}

// The best match so far of one search at p, and the test a candidate must
// pass to beat it.
class BestMatch {
public:
    BestMatch(const std::uint8_t* data, std::uint32_t size, std::uint32_t p, std::uint32_t beat)
        : data_(data), at_(data + p), limit_(std::min(MaxMatch, size - p)), wide_(size - p >= 24),
          beat_(beat), len_(beat)
    {
        Aim();
    }

    // Whether nothing can beat the match in hand.
    bool Settled() const { return len_ >= limit_; }

    // Weighs the candidate at position q; true when it became the best.
    bool Try(std::uint32_t q)
    {
        if (probe_[q] != wanted_)
            return false;
        const std::uint32_t len = MatchLength(data_ + q, at_, limit_, wide_);
        if (len <= len_)
            return false;
        len_ = len;
        pos_ = q;
        Aim();
        return true;
    }

    // The answer: "no match" (length 2 at 0) when nothing beat the start.
    Match Result() const { return len_ == beat_ ? Match{0, 2} : Match{pos_, len_}; }

private:
    // A candidate beats len_ only if its byte at offset len_ is p's: probe_
    // points at that byte of every candidate at once, wanted_ is p's byte.
    // With nothing longer to find, wanted_ is 0x100, which no byte equals,
    // and a walk only prunes.  (probe_ + q stays inside the input: a
    // candidate lies before p, and p + limit_ is at most the input's end.)
    void Aim()
    {
        probe_ = len_ < limit_ ? data_ + len_ : data_;
        wanted_ = len_ < limit_ ? at_[len_] : 0x100;
    }

    const std::uint8_t* data_;   // the input
    const std::uint8_t* at_;     // the position searched
    std::uint32_t limit_;        // the longest match possible there
    bool wide_;                  // whole words may be read at p
    std::uint32_t beat_;         // the length the search had to beat
    std::uint32_t len_;          // length of the best match so far
    std::uint32_t pos_ = 0;      // where it starts
    const std::uint8_t* probe_;  // see Aim
    std::uint32_t wanted_;
};

// The walk of one search over the chain of bucket, which is not listed:
// along the links, pruning as it goes, to the chain's end.
ChainWalk WalkShort(State& s, const std::uint8_t* data, std::uint32_t size, std::uint32_t p,
                    std::uint32_t bucket, std::uint32_t beat)
{
    const std::uint32_t lower = p >= 4095 ? p - 4095 : 0;   // oldest position still in the window
    BestMatch best(data, size, p, beat);
    NodeIndex prev = NoNode;               // the last node kept so far
    std::uint32_t kept = 0;                // nodes kept so far
    for (NodeIndex n = s.Buckets[bucket]; n != NoNode;) {
        const ChainNode node = s.NodeArena[n];
        if (node.Position < lower) {   // expired: prev stays the node before the next one
            (prev == NoNode ? s.Buckets[bucket] : s.NodeArena[prev].Next) = node.Next;
            ReturnNode(s, n);
            n = node.Next;
            continue;
        }
        best.Try(node.Position);
        prev = n;
        ++kept;
        n = node.Next;
    }
    return {best.Result(), prev, kept};
}

// The walk of one search over a listed chain.  Each step holds a node and
// the node after it, and takes from the first the node two further on: the
// address of a node is known one step before its data is needed.  It stops
// at a match that cannot be beaten once nothing on the chain is left to
// prune: the rest of the walk could change neither the answer (ties go to
// the node met first) nor the chain.
ChainWalk WalkListed(State& s, const std::uint8_t* data, std::uint32_t size, std::uint32_t p,
                     std::uint32_t bucket, std::uint32_t beat)
{
    const std::uint32_t lower = p >= 4095 ? p - 4095 : 0;   // oldest position still in the window
    BestMatch best(data, size, p, beat);
    const ChainInfo& chain = s.Chains[bucket];

    // Nothing longer to look for and nothing to prune: no walk at all.
    if (best.Settled() && s.NodeArena[chain.Lowest].Position >= lower)
        return {best.Result(), NoNode, 0};
    NodeIndex before = NoNode;               // the node before prev
    NodeIndex prev = NoNode;                 // the last node kept so far
    NodeIndex n = s.Buckets[bucket];         // the node in hand...
    NodeIndex after = s.NodeArena[n].Next;   // ...and the one after it
    bool done = false;                       // the walk has reached its end or its answer
    while (!done) {
        // The nodes kept, in a loop with no call in it: a call claims the
        // registers its values need, and the walk would wait on the stack
        // at every node for the next one.  An expired node leaves it.
        NodeIndex further = NoNode;   // the node after `after`
        for (;;) {
            if (n == NoNode) {
                done = true;
                break;
            }
            const std::uint32_t position = s.NodeArena[n].Position;
            further = s.NodeSkips[n];
            if (position < lower)
                break;
            if (best.Try(position) && best.Settled() && s.NodeArena[chain.Lowest].Position >= lower) {
                done = true;   // unbeatable, and the rest of the walk changes nothing
                break;
            }
            before = prev;
            prev = n;
            n = after;
            after = further;
        }
        if (done)
            break;
        UnlinkListed(s, bucket, before, prev, n);   // changes no link of after's
        n = after;
        after = further;
    }
    if (s.Buckets[bucket] == NoNode)
        s.ListedChains[bucket] = 0;
    return {best.Result(), NoNode, 0};
}

} // namespace

// One search: the walk that suits the chain.
ChainWalk WalkChain(State& s, const massiv& input, std::uint32_t size, std::uint32_t p,
                    std::uint32_t bucket, std::uint32_t beat)
{
    return s.ListedChains[bucket] ? WalkListed(s, input.data(), size, p, bucket, beat)
                                  : WalkShort(s, input.data(), size, p, bucket, beat);
}

// The literal's insertion after a walk that ended at an unlisted chain's
// tail: no second walk to find the end.
void InsertAtTail(State& s, std::uint32_t bucket, NodeIndex tail, std::uint32_t length, std::uint32_t position)
{
    if (tail == NoNode) {
        StartChain(s, bucket, position);
        return;
    }
    Append(s, bucket, tail, length, position);
}

namespace {

// InsertOne's walk on a listed chain whose outcome the position list could
// not tell: the first expired node among the first 256 is overwritten; if
// there is none, the position is appended to a chain of at most 256 nodes
// or written over the oldest of the first 256 of a longer one.
TAVOLSK_NOINLINE void InsertByWalk(State& s, std::uint32_t bucket, std::uint32_t position, std::uint32_t lower)
{
    const std::int64_t bound = lower;   // signed compare with node positions
    NodeIndex q = s.Buckets[bucket];      // node being examined
    std::int64_t minPos = position;     // oldest position seen so far...
    NodeIndex minNode = NoNode;         // ...and its node
    std::uint32_t left = ChainScanLimit; // nodes this insertion may still examine
    for (;;) {
        --left;
        const ChainNode& node = s.NodeArena[q];
        if (node.Position < bound) {
            Overwrite(s, bucket, q, position);
            return;
        }
        if (node.Position < minPos) {
            minPos = node.Position;
            minNode = q;
        }
        if (node.Next == NoNode) {
            Append(s, bucket, q, ChainScanLimit - left, position);   // it had as many as were seen
            return;
        }
        q = node.Next;
        if (left == 0)
            break;
    }
    // 256 nodes seen and the chain goes on: overwrite the oldest of them.
    if (minNode != NoNode)
        Overwrite(s, bucket, minNode, position);
}

} // namespace

// Records position on the chain of bucket.  Positions below lower have left
// the window; their nodes are reused in place.
void InsertOne(State& s, std::uint32_t bucket, std::uint32_t position, std::uint32_t lower)
{
    NodeIndex q = s.Buckets[bucket];      // node being examined
    if (q == NoNode) {
        StartChain(s, bucket, position);
        return;
    }

    if (s.ListedChains[bucket]) {
        const ChainInfo& chain = s.Chains[bucket];
        const ListedInsertion answer = PredictListed(s, chain, position, lower);
        switch (answer.outcome) {
        case ListedInsertion::AppendAtTail:
            Append(s, bucket, chain.Tail, chain.Length, position);
            return;
        case ListedInsertion::Overwrite:
            Overwrite(s, bucket, answer.node, position);
            return;
        case ListedInsertion::Nothing:
            return;
        case ListedInsertion::Walk:
            InsertByWalk(s, bucket, position, lower);
            return;
        }
    }

    // An unlisted chain has fewer than ListFrom nodes, far below the 256
    // an insertion may examine: the first expired node met is overwritten,
    // or, with none, the position goes at the tail.
    for (std::uint32_t length = 1;; ++length) {   // nodes seen, q's included
        ChainNode& node = s.NodeArena[q];
        if (node.Position < lower) {
            node.Position = static_cast<std::uint16_t>(position);   // keeps its place
            return;
        }
        if (node.Next == NoNode) {
            Append(s, bucket, q, length, position);
            return;
        }
        q = node.Next;
    }
}

namespace {

// Positions position .. end - 1 of a run on one chain, as far as the chain
// is listed, has room and holds nothing below lower: each goes at its tail
// and at the top of its position list, as InsertOne would put it, until the
// chain is full.  Returns the first position not inserted.
std::uint32_t AppendRun(State& s, std::uint32_t bucket, std::uint32_t position, std::uint32_t end,
                        std::uint32_t lower)
{
    ChainInfo& chain = s.Chains[bucket];
    if (!s.ListedChains[bucket] || chain.Length > ChainScanLimit ||
        s.NodeArena[chain.Lowest].Position < static_cast<std::int64_t>(lower) ||
        s.NodeArena[chain.Highest].Position >= static_cast<std::int64_t>(position))
        return position;
    for (; position < end && chain.Length <= ChainScanLimit; ++position) {
        const NodeIndex n = TakeNode(s);
        s.NodeArena[n] = {NoNode, static_cast<std::uint16_t>(position)};
        s.NodeArena[chain.Tail].Next = n;
        NoteAppended(s, chain, n);
        s.NodeLinks[n] = PositionLinks{chain.Highest, NoNode, ++s.NextOrder};
        s.NodeLinks[chain.Highest].Higher = n;
        chain.Highest = n;
        ++chain.Length;
    }
    return position;
}

} // namespace

// InsertOne for each position of the run in turn, the rest of a full
// chain's run in one piece (see this file's opening).
void InsertRun(State& s, std::uint32_t bucket, std::uint32_t first, std::uint32_t count, std::uint32_t lower)
{
    const std::uint32_t end = first + count;   // one past the run's last position
    std::uint32_t position = first;            // next position to insert
    // Until the chain is full and free of expired nodes, insert one by one.
    for (; position < end; ++position) {
        position = AppendRun(s, bucket, position, end, lower);
        if (position == end)
            break;
        if (s.ListedChains[bucket] && s.Chains[bucket].Length > ChainScanLimit &&
            end - position < ChainScanLimit &&
            s.NodeArena[s.Chains[bucket].Lowest].Position >= static_cast<std::int64_t>(lower) &&
            s.NodeArena[s.Chains[bucket].Highest].Position < static_cast<std::int64_t>(position))
            break;
        InsertOne(s, bucket, position, lower);
    }
    if (position == end)
        return;

    // Every further position overwrites the oldest of the first 256 -- the
    // lowest node, or the next one up if the lowest is the tail -- and that
    // node goes to the top of the position list: the chain stays full,
    // nothing expires (lower is fixed) and each position is above all
    // others.  So the positions go, in order, into the nodes at the bottom
    // of the list (passing over the tail), and those nodes move to the top
    // as one piece.
    ChainInfo& chain = s.Chains[bucket];
    while (position < end) {
        const NodeIndex stay = chain.Lowest == chain.Tail ? chain.Tail : NoNode; // keeps the bottom
        const NodeIndex start = stay != NoNode ? s.NodeLinks[stay].Higher : chain.Lowest; // first node to reuse
        NodeIndex last = NoNode;   // last node reused so far
        NodeIndex n = start;       // next node up
        while (position < end && n != chain.Tail) {
            s.NodeArena[n].Position = static_cast<std::uint16_t>(position++);
            last = n;
            n = s.NodeLinks[n].Higher;
        }
        // Cut start..last out (n follows stay, or becomes the lowest) and
        // put it on top.  Fewer than 256 nodes move, so n is a node.
        s.NodeLinks[n].Lower = stay;
        (stay != NoNode ? s.NodeLinks[stay].Higher : chain.Lowest) = n;
        s.NodeLinks[start].Lower = chain.Highest;
        s.NodeLinks[chain.Highest].Higher = start;
        s.NodeLinks[last].Higher = NoNode;
        chain.Highest = last;
        // Stopped at the tail with positions left: it is the lowest now.
    }
}

} // namespace lzss
