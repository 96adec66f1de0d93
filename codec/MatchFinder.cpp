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
// ChainWalk) and FindMatch keeps LastSearch, used unless the chain has
// changed since.  The walk went to the end of an unlisted chain, so the
// encoder also knows where to append the literal's position
// (InsertAtTail).  The search at p + 1 after a match at p only needs a
// longer match, so it starts from that length (it prunes all the same).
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
#include "LZSSTables.h"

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
void ListInsert(ChainInfo& chain, NodeIndex n)
{
    const ChainNode* nodes = NodeArena.data();
    PositionLinks* links = NodeLinks.data();
    NodeIndex below = chain.Highest;   // the node n goes above
    while (below != NoNode && nodes[below].Position > nodes[n].Position)
        below = links[below].Lower;
    const NodeIndex above = below == NoNode ? chain.Lowest : links[below].Higher;
    links[n].Lower = below;
    links[n].Higher = above;
    (below == NoNode ? chain.Lowest : links[below].Higher) = n;
    (above == NoNode ? chain.Highest : links[above].Lower) = n;
}

void ListRemove(ChainInfo& chain, NodeIndex n)
{
    PositionLinks* links = NodeLinks.data();
    const PositionLinks l = links[n];
    (l.Lower == NoNode ? chain.Lowest : links[l.Lower].Higher) = l.Higher;
    (l.Higher == NoNode ? chain.Highest : links[l.Higher].Lower) = l.Lower;
}

// Brings the tail and the skips of a listed chain up to date once node n
// has been linked after its tail.
inline void NoteAppended(ChainInfo& chain, NodeIndex n)
{
    NodeSkips[n] = NoNode;
    if (chain.BeforeTail != NoNode)
        NodeSkips[chain.BeforeTail] = n;   // the old tail's skip stays NoNode
    chain.BeforeTail = chain.Tail;
    chain.Tail = n;
}

// Starts keeping the tail, the length, the skips and the position list of a
// chain.
void StartListing(std::uint32_t bucket)
{
    ChainInfo& chain = Chains[bucket];
    const NodeIndex head = Buckets[bucket];
    NodeIndex byPosition[ChainScanLimit + 1];   // the chain's nodes, to be sorted
    std::uint32_t count = 0;
    for (NodeIndex n = head; n != NoNode; n = NodeArena[n].Next) {
        NodeLinks[n].Order = ++NextOrder;
        byPosition[count++] = n;
    }
    std::sort(byPosition, byPosition + count, [](NodeIndex x, NodeIndex y) {
        return NodeArena[x].Position < NodeArena[y].Position;
    });
    for (std::uint32_t i = 0; i < count; ++i) {
        NodeLinks[byPosition[i]].Lower = i > 0 ? byPosition[i - 1] : NoNode;
        NodeLinks[byPosition[i]].Higher = i + 1 < count ? byPosition[i + 1] : NoNode;
    }
    chain.Lowest = byPosition[0];
    chain.Highest = byPosition[count - 1];
    chain.BeforeTail = NoNode;
    for (NodeIndex n = head; n != NoNode; n = NodeArena[n].Next) {
        const NodeIndex next = NodeArena[n].Next;
        NodeSkips[n] = next != NoNode ? NodeArena[next].Next : NoNode;
        if (next == NoNode)
            chain.Tail = n;
        else if (NodeArena[next].Next == NoNode)
            chain.BeforeTail = n;
    }
    chain.Length = count;
    ListedChains[bucket] = 1;
}

// Writes position over node n in place: it keeps its place in the chain.
void Overwrite(std::uint32_t bucket, NodeIndex n, std::uint32_t position)
{
    const bool listed = ListedChains[bucket];
    if (listed)
        ListRemove(Chains[bucket], n);
    NodeArena[n].Position = static_cast<std::uint16_t>(position);
    if (listed)
        ListInsert(Chains[bucket], n);
}

// Makes position the one node of the empty chain of bucket.
void StartChain(std::uint32_t bucket, std::uint32_t position)
{
    const NodeIndex n = TakeNode();
    NodeArena[n] = {NoNode, static_cast<std::uint16_t>(position)};
    Buckets[bucket] = n;
    ListedChains[bucket] = 0;
}

// Appends a new node for position after `last`, the last node of a
// non-empty chain that had `length` nodes.
void Append(std::uint32_t bucket, NodeIndex last, std::uint32_t length, std::uint32_t position)
{
    const NodeIndex n = TakeNode();   // may move the arena
    NodeArena[n] = {NoNode, static_cast<std::uint16_t>(position)};
    NodeArena[last].Next = n;
    if (ListedChains[bucket]) {
        ChainInfo& chain = Chains[bucket];
        ++chain.Length;
        NoteAppended(chain, n);
        NodeLinks[n].Order = ++NextOrder;   // last in chain order
        ListInsert(chain, n);
    } else if (length + 1 >= ListFrom) {
        StartListing(bucket);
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
ListedInsertion PredictListed(const ChainInfo& chain, std::int64_t position, std::int64_t bound)
{
    const ChainNode* nodes = NodeArena.data();
    const PositionLinks* links = NodeLinks.data();
    const NodeIndex lowest = chain.Lowest;
    const NodeIndex second = links[lowest].Higher;
    const bool full = chain.Length > ChainScanLimit;
    const NodeIndex oldest = full && lowest == chain.Tail ? second : lowest; // oldest of the first 256
    const auto overwriteOldest = [&]() {
        return nodes[oldest].Position < position ? ListedInsertion{ListedInsertion::Overwrite, oldest}
                                                 : ListedInsertion{ListedInsertion::Nothing, NoNode};
    };

    if (nodes[lowest].Position >= bound)   // none expired
        return full ? overwriteOldest() : ListedInsertion{ListedInsertion::AppendAtTail, NoNode};
    if (second == NoNode || nodes[second].Position >= bound) {   // one expired
        if (oldest == lowest)
            return {ListedInsertion::Overwrite, lowest};
        return overwriteOldest();          // the expired one is the unreached tail
    }
    NodeIndex first = lowest;      // first expired node in chain order so far
    NodeIndex n = second;          // next expired candidate up the position list
    std::uint32_t seen = 2;        // expired nodes looked at
    for (; n != NoNode && nodes[n].Position < bound && seen <= ExpiredScanLimit;
         n = links[n].Higher, ++seen)
        if (links[n].Order < links[first].Order)
            first = n;
    if (n == NoNode || nodes[n].Position >= bound)
        return {ListedInsertion::Overwrite, first};
    return {ListedInsertion::Walk, NoNode};
}

} // namespace

void ResetFinder()
{
    PrepareTables();
    std::fill(std::begin(Buckets), std::end(Buckets), NoNode);
    std::fill(std::begin(ListedChains), std::end(ListedChains), 0);
    PoolTop = 0;
    NodeArena.assign(1, ChainNode{NoNode, 0});   // slot 0 stands for "no node"
    LastSearch.Valid = false;
    NodeLinks.assign(1, PositionLinks{NoNode, NoNode, 0});
    NodeSkips.assign(1, NoNode);
    NextOrder = 0;
}

// Empties every chain and the pool; the arena keeps its storage for the
// next compression.
void ReleaseFinder()
{
    std::fill(std::begin(Buckets), std::end(Buckets), NoNode);
    PoolTop = 0;
    NodeArena.clear();
    NodeLinks.clear();
    NodeSkips.clear();
    LastSearch.Valid = false;
}

NodeIndex TakeNode()
{
    if (PoolTop == 0) {
        if (NodeArena.size() > 0xFFFF)   // more insertions than a block has positions
            throw std::length_error("match finder: more chain nodes than positions");
        NodeArena.push_back(ChainNode{NoNode, 0});
        NodeLinks.push_back(PositionLinks{NoNode, NoNode, 0});
        NodeSkips.push_back(NoNode);
        return static_cast<NodeIndex>(NodeArena.size() - 1);
    }
    // The slot left above the top keeps its stale index: only slots below
    // PoolTop are ever read, and clearing it cost a store per node taken
    // (random bytes 3% of the encoder's instructions).
    return NodePool[--PoolTop];
}

// A node the full pool cannot take is freed: its arena slot stays unused
// until the arena is emptied.
void ReturnNode(NodeIndex node)
{
    if (PoolTop == PoolLimit)
        return;
    NodePool[PoolTop++] = node;
}

// The hash mixes overlapping shifts of three bytes, so it does not roll;
// computing it once per position still saves the encoder two of the three
// times it would ask for it.
void HashPositions(const massiv& data, std::uint32_t size)
{
    PositionBuckets.resize(size);
    const std::uint8_t* d = data.data();
    std::uint16_t* out = PositionBuckets.data();
    for (std::uint32_t i = 0; i + 2 < size; ++i)
        out[i] = static_cast<std::uint16_t>(HashOf(d[i], d[i + 1], d[i + 2]));
    if (size >= 2)   // past the end the missing bytes count as 0
        out[size - 2] = static_cast<std::uint16_t>(HashOf(d[size - 2], d[size - 1], 0));
    if (size >= 1)
        out[size - 1] = static_cast<std::uint16_t>(HashOf(d[size - 1], 0, 0));
}

namespace {

// Takes the expired node n, which follows prev on the listed chain of
// bucket (n is the head if prev is NoNode; before is the node before prev),
// off the chain and gives it to the pool.  Kept out of line: it is the rare
// path of a walk over a long chain, and inlined it would take the registers
// the walk's loop needs.
TAVOLSK_NOINLINE void UnlinkListed(std::uint32_t bucket, NodeIndex before, NodeIndex prev, NodeIndex n)
{
    ChainNode* nodes = NodeArena.data();
    NodeIndex* skips = NodeSkips.data();
    const NodeIndex next = nodes[n].Next;
    if (prev == NoNode) {
        Buckets[bucket] = next;
    } else {
        nodes[prev].Next = next;
        skips[prev] = skips[n];
    }
    if (before != NoNode)
        skips[before] = next;
    ChainInfo& chain = Chains[bucket];
    --chain.Length;
    if (next == NoNode) {
        chain.Tail = prev;
        chain.BeforeTail = before;
    } else if (next == chain.Tail) {
        chain.BeforeTail = prev;
    }
    ListRemove(chain, n);
    ReturnNode(n);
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
ChainWalk WalkShort(const std::uint8_t* data, std::uint32_t size, std::uint32_t p,
                    std::uint32_t bucket, std::uint32_t beat)
{
    const std::uint32_t lower = p >= 4095 ? p - 4095 : 0;   // oldest position still in the window
    BestMatch best(data, size, p, beat);
    ChainNode* nodes = NodeArena.data();   // the search takes no node, so this stays put
    NodeIndex prev = NoNode;               // the last node kept so far
    std::uint32_t kept = 0;                // nodes kept so far
    for (NodeIndex n = Buckets[bucket]; n != NoNode;) {
        const ChainNode node = nodes[n];
        if (node.Position < lower) {   // expired: prev stays the node before the next one
            (prev == NoNode ? Buckets[bucket] : nodes[prev].Next) = node.Next;
            ReturnNode(n);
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
ChainWalk WalkListed(const std::uint8_t* data, std::uint32_t size, std::uint32_t p,
                     std::uint32_t bucket, std::uint32_t beat)
{
    const std::uint32_t lower = p >= 4095 ? p - 4095 : 0;   // oldest position still in the window
    BestMatch best(data, size, p, beat);
    const ChainNode* nodes = NodeArena.data();   // the search takes no node, so this stays put
    const NodeIndex* skips = NodeSkips.data();
    const ChainInfo& chain = Chains[bucket];

    // Nothing longer to look for and nothing to prune: no walk at all.
    if (best.Settled() && nodes[chain.Lowest].Position >= lower)
        return {best.Result(), NoNode, 0};
    NodeIndex before = NoNode;           // the node before prev
    NodeIndex prev = NoNode;             // the last node kept so far
    NodeIndex n = Buckets[bucket];       // the node in hand...
    NodeIndex after = nodes[n].Next;     // ...and the one after it
    while (n != NoNode) {
        const std::uint32_t position = nodes[n].Position;
        const NodeIndex further = skips[n];   // the node after `after`
        if (position < lower) {
            UnlinkListed(bucket, before, prev, n);   // changes no link of after's
        } else {
            if (best.Try(position) && best.Settled() && nodes[chain.Lowest].Position >= lower)
                break;   // unbeatable, and the rest of the walk changes nothing
            before = prev;
            prev = n;
        }
        n = after;
        after = further;
    }
    if (Buckets[bucket] == NoNode)
        ListedChains[bucket] = 0;
    return {best.Result(), NoNode, 0};
}

} // namespace

ChainWalk WalkChain(const massiv& input, std::uint32_t size, std::uint32_t p, std::uint32_t bucket,
                    std::uint32_t beat)
{
    return ListedChains[bucket] ? WalkListed(input.data(), size, p, bucket, beat)
                                : WalkShort(input.data(), size, p, bucket, beat);
}

Match SearchChain(const massiv& input, std::uint32_t size, std::uint32_t p, std::uint32_t bucket,
                  std::uint32_t beat)
{
    if (beat == 2 && LastSearch.Valid && LastSearch.At == p && LastSearch.Data == &input &&
        LastSearch.Size == size)
        return {LastSearch.MatchPos, LastSearch.MatchLen};
    const Match found = WalkChain(input, size, p, bucket, beat).Best;
    if (beat == 2)
        LastSearch = SearchMemo{&input, size, p, bucket, found.Pos, found.Len, true};
    else
        LastSearch.Valid = false;  // it may have pruned the remembered chain
    return found;
}

// No look at LastSearch: only the encoder's parse comes here, and it never
// makes that memory valid; the test cost every literal a load and a branch.
void InsertAtTail(std::uint32_t bucket, NodeIndex tail, std::uint32_t length, std::uint32_t position)
{
    if (tail == NoNode) {
        StartChain(bucket, position);
        return;
    }
    Append(bucket, tail, length, position);
}

namespace {

// InsertOne's walk on a listed chain whose outcome the position list could
// not tell: the first expired node among the first 256 is overwritten; if
// there is none, the position is appended to a chain of at most 256 nodes
// or written over the oldest of the first 256 of a longer one.
TAVOLSK_NOINLINE void InsertByWalk(std::uint32_t bucket, std::uint32_t position, std::uint32_t lower)
{
    const std::int64_t bound = lower;   // signed compare with node positions
    NodeIndex q = Buckets[bucket];      // node being examined
    std::int64_t minPos = position;     // oldest position seen so far...
    NodeIndex minNode = NoNode;         // ...and its node
    std::uint32_t left = ChainScanLimit; // nodes this insertion may still examine
    for (;;) {
        --left;
        const ChainNode& node = NodeArena[q];
        if (node.Position < bound) {
            Overwrite(bucket, q, position);
            return;
        }
        if (node.Position < minPos) {
            minPos = node.Position;
            minNode = q;
        }
        if (node.Next == NoNode) {
            Append(bucket, q, ChainScanLimit - left, position);   // it had as many as were seen
            return;
        }
        q = node.Next;
        if (left == 0)
            break;
    }
    // 256 nodes seen and the chain goes on: overwrite the oldest of them.
    if (minNode != NoNode)
        Overwrite(bucket, minNode, position);
}

} // namespace

// Records position on the chain of bucket.  Positions below lower have left
// the window; their nodes are reused in place.
void InsertOne(std::uint32_t bucket, std::uint32_t position, std::uint32_t lower)
{
    if (bucket == LastSearch.Bucket)
        LastSearch.Valid = false;       // this chain changes: the answer may too
    NodeIndex q = Buckets[bucket];      // node being examined
    if (q == NoNode) {
        StartChain(bucket, position);
        return;
    }

    if (ListedChains[bucket]) {
        const ChainInfo& chain = Chains[bucket];
        const ListedInsertion answer = PredictListed(chain, position, lower);
        switch (answer.outcome) {
        case ListedInsertion::AppendAtTail:
            Append(bucket, chain.Tail, chain.Length, position);
            return;
        case ListedInsertion::Overwrite:
            Overwrite(bucket, answer.node, position);
            return;
        case ListedInsertion::Nothing:
            return;
        case ListedInsertion::Walk:
            InsertByWalk(bucket, position, lower);
            return;
        }
    }

    // An unlisted chain has fewer than ListFrom nodes, far below the 256
    // an insertion may examine: the first expired node met is overwritten,
    // or, with none, the position goes at the tail.
    ChainNode* nodes = NodeArena.data();
    for (std::uint32_t length = 1;; ++length) {   // nodes seen, q's included
        ChainNode& node = nodes[q];
        if (node.Position < lower) {
            node.Position = static_cast<std::uint16_t>(position);   // keeps its place
            return;
        }
        if (node.Next == NoNode) {
            Append(bucket, q, length, position);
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
std::uint32_t AppendRun(std::uint32_t bucket, std::uint32_t position, std::uint32_t end,
                        std::uint32_t lower)
{
    ChainInfo& chain = Chains[bucket];
    if (!ListedChains[bucket] || chain.Length > ChainScanLimit ||
        NodeArena[chain.Lowest].Position < static_cast<std::int64_t>(lower) ||
        NodeArena[chain.Highest].Position >= static_cast<std::int64_t>(position))
        return position;
    if (bucket == LastSearch.Bucket)
        LastSearch.Valid = false;
    for (; position < end && chain.Length <= ChainScanLimit; ++position) {
        const NodeIndex n = TakeNode();   // may move the arena
        NodeArena[n] = {NoNode, static_cast<std::uint16_t>(position)};
        NodeArena[chain.Tail].Next = n;
        NoteAppended(chain, n);
        NodeLinks[n] = PositionLinks{chain.Highest, NoNode, ++NextOrder};
        NodeLinks[chain.Highest].Higher = n;
        chain.Highest = n;
        ++chain.Length;
    }
    return position;
}

} // namespace

void InsertRun(std::uint32_t bucket, std::uint32_t first, std::uint32_t count, std::uint32_t lower)
{
    const std::uint32_t end = first + count;   // one past the run's last position
    std::uint32_t position = first;            // next position to insert
    // Until the chain is full and free of expired nodes, insert one by one.
    for (; position < end; ++position) {
        position = AppendRun(bucket, position, end, lower);
        if (position == end)
            break;
        if (ListedChains[bucket] && Chains[bucket].Length > ChainScanLimit &&
            end - position < ChainScanLimit &&
            NodeArena[Chains[bucket].Lowest].Position >= static_cast<std::int64_t>(lower) &&
            NodeArena[Chains[bucket].Highest].Position < static_cast<std::int64_t>(position))
            break;
        InsertOne(bucket, position, lower);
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
    if (bucket == LastSearch.Bucket)
        LastSearch.Valid = false;
    ChainInfo& chain = Chains[bucket];
    ChainNode* nodes = NodeArena.data();
    PositionLinks* links = NodeLinks.data();
    while (position < end) {
        const NodeIndex stay = chain.Lowest == chain.Tail ? chain.Tail : NoNode; // keeps the bottom
        const NodeIndex start = stay != NoNode ? links[stay].Higher : chain.Lowest; // first node to reuse
        NodeIndex last = NoNode;   // last node reused so far
        NodeIndex n = start;       // next node up
        while (position < end && n != chain.Tail) {
            nodes[n].Position = static_cast<std::uint16_t>(position++);
            last = n;
            n = links[n].Higher;
        }
        // Cut start..last out (n follows stay, or becomes the lowest) and
        // put it on top.  Fewer than 256 nodes move, so n is a node.
        links[n].Lower = stay;
        (stay != NoNode ? links[stay].Higher : chain.Lowest) = n;
        links[start].Lower = chain.Highest;
        links[chain.Highest].Higher = start;
        links[last].Higher = NoNode;
        chain.Highest = last;
        // Stopped at the tail with positions left: it is the lowest now.
    }
}

} // namespace lzss

using namespace lzss;

std::uint32_t JX_LZSS::Hash3(std::uint32_t p) const
{
    const massiv& data = *RawData;
    const std::uint32_t b0 = data[p];
    const std::uint32_t b1 = p + 1 < RawSize ? data[p + 1] : 0;
    const std::uint32_t b2 = p + 2 < RawSize ? data[p + 2] : 0;
    return HashOf(b0, b1, b2);
}

void JX_LZSS::FindMatch(std::uint32_t& matchPos, std::uint32_t& matchLen)
{
    PrepareTables();
    const Match m = SearchChain(*RawData, RawSize, RawPos, Hash3(RawPos), 2);
    matchPos = m.Pos;
    matchLen = m.Len;
    if (m.Len > 2)
        RawPos += m.Len;
}


void JX_LZSS::InsertPosition(std::uint32_t bucket, std::uint32_t position, std::uint32_t lower)
{
    PrepareTables();
    InsertOne(bucket, position, lower);
}
