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
// link by 32-bit index.
//
// The encoder searches at p + 1 and, after a literal, at p + 1 again: the
// second search is answered from LastSearch when the chain has not changed.
// The search at p + 1 after a match at p only needs a longer match, so it
// starts from that length (it prunes all the same).
//
// Searches compare a candidate's byte at the length to beat before anything
// else (it cannot win otherwise), then eight bytes at a time.
//
// Format notes (what the encoder's output depends on -- change none of it):
//   - Chain order is NOT insertion order.  A new position is appended at the
//     tail, or written over the first expired node met, or, after 256 nodes,
//     over the oldest position among them; the node keeps its place.
//   - A search never stops early at length 18: it walks the whole chain so
//     that pruning sees every node.  Ties go to the node met first.
//   - "No match" is length 2 at position 0; lengths 1 and 2 are never
//     reported as matches.
//   - Near the input's end Hash3 reads the missing bytes as 0.  No match of
//     three bytes can start there, so the value does not reach the output.

#include "LZSSTables.h"

#include <algorithm>
#include <cstring>

namespace {

// Hash3 of the bytes b0, b1, b2: a value below 65536, multiplied, its bits
// 4..15 kept.  40543 = 0x9E5F.
inline std::uint32_t HashOf(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2)
{
    return ((((b0 << 4 ^ b1) << 4) ^ b2) * 40543u) >> 4 & 0xFFF;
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

// Starts keeping the tail, the length and the position list of a chain.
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
    chain.Tail = byPosition[0];
    while (NodeArena[chain.Tail].Next != NoNode)
        chain.Tail = NodeArena[chain.Tail].Next;
    chain.Length = count;
    ListedChains[bucket] = 1;
}

// Writes position over node n in place: it keeps its place in the chain.
void Overwrite(std::uint32_t bucket, NodeIndex n, std::uint32_t position)
{
    const bool listed = ListedChains[bucket];
    if (listed)
        ListRemove(Chains[bucket], n);
    NodeArena[n].Position = static_cast<std::int32_t>(position);
    if (listed)
        ListInsert(Chains[bucket], n);
}

// Appends a new node for position after `last`, the last node of a
// non-empty chain that had `length` nodes.
void Append(std::uint32_t bucket, NodeIndex last, std::uint32_t length, std::uint32_t position)
{
    const NodeIndex n = TakeNode();   // may move the arena
    NodeArena[n] = {NoNode, static_cast<std::int32_t>(position)};
    NodeArena[last].Next = n;
    if (ListedChains[bucket]) {
        ChainInfo& chain = Chains[bucket];
        ++chain.Length;
        chain.Tail = n;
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
                return std::min(limit, len + static_cast<std::uint32_t>(__builtin_ctzll(x ^ y)) / 8);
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

} // namespace

void ResetFinder()
{
    std::fill(std::begin(Buckets), std::end(Buckets), NoNode);
    std::fill(std::begin(ListedChains), std::end(ListedChains), 0);
    std::fill(std::begin(NodePool), std::end(NodePool), NoNode);
    PoolTop = 0;
    NodeArena.assign(1, ChainNode{NoNode, 0});   // slot 0 stands for "no node"
    LastSearch.Valid = false;
    NodeLinks.assign(1, PositionLinks{NoNode, NoNode, 0});
    NextOrder = 0;
}

// Frees every node at once; the arena keeps its storage for the next
// compression.
void ReleaseFinder()
{
    std::fill(std::begin(Buckets), std::end(Buckets), NoNode);
    std::fill(NodePool, NodePool + PoolTop, NoNode);
    PoolTop = 0;
    NodeArena.clear();
    NodeLinks.clear();
    LastSearch.Valid = false;
}

NodeIndex TakeNode()
{
    if (PoolTop == 0) {
        NodeArena.push_back(ChainNode{NoNode, 0});
        NodeLinks.push_back(PositionLinks{NoNode, NoNode, 0});
        return static_cast<NodeIndex>(NodeArena.size() - 1);
    }
    const NodeIndex node = NodePool[--PoolTop];
    NodePool[PoolTop] = NoNode;
    return node;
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
    const auto hash = [](std::uint32_t b0, std::uint32_t b1, std::uint32_t b2) {
        return static_cast<std::uint16_t>(HashOf(b0, b1, b2));
    };
    for (std::uint32_t i = 0; i + 2 < size; ++i)
        PositionBuckets[i] = hash(d[i], d[i + 1], d[i + 2]);
    if (size >= 2)   // past the end the missing bytes count as 0
        PositionBuckets[size - 2] = hash(d[size - 2], d[size - 1], 0);
    if (size >= 1)
        PositionBuckets[size - 1] = hash(d[size - 1], 0, 0);
}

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
    FindMatchIn(*this, Hash3(RawPos), 2, matchPos, matchLen);
}

// Searches the chain of RawPos, whose Hash3 is bucket, for the longest
// earlier match within the window that is longer than beat.  A match of
// three or more bytes advances RawPos past it.  Only a search for any match
// (beat 2) is remembered in LastSearch.
void FindMatchIn(JX_LZSS& codec, std::uint32_t bucket, std::uint32_t beat,
                 std::uint32_t& matchPos, std::uint32_t& matchLen)
{
    const massiv* RawData = codec.RawData;
    const std::uint32_t RawSize = codec.RawSize;
    std::uint32_t& RawPos = codec.RawPos;
    const std::uint8_t* data = RawData->data();
    const std::uint32_t p = RawPos;
    if (beat == 2 && LastSearch.Valid && LastSearch.At == p && LastSearch.Data == RawData &&
        LastSearch.Size == RawSize) {
        matchPos = LastSearch.MatchPos;
        matchLen = LastSearch.MatchLen;
        if (matchLen > 2)
            RawPos += matchLen;
        return;
    }
    const std::int64_t lower = p >= 4095 ? p - 4095 : 0;  // oldest position still in the window
    const std::uint32_t limit = std::min(lzss::MaxMatch, RawSize - p); // longest match possible here
    const bool wide = RawSize - p >= 24;   // whole words may be read at p
    std::uint32_t best = beat;     // length to beat
    std::uint32_t bestPos = 0;     // where the best match starts
    ChainNode* nodes = NodeArena.data();   // the search takes no node, so this stays put
    NodeIndex* link = &Buckets[bucket];    // the link that leads to the node in hand
    NodeIndex prev = NoNode;               // the node that link belongs to

    for (NodeIndex n = *link; n != NoNode; n = *link) {
        ChainNode& node = nodes[n];
        if (node.Position < lower) {
            *link = node.Next;    // expired: unlink, keep the link where it is
            if (ListedChains[bucket]) {
                ChainInfo& chain = Chains[bucket];
                --chain.Length;
                if (node.Next == NoNode)
                    chain.Tail = prev;
                ListRemove(chain, n);
            }
            ReturnNode(n);
            continue;
        }
        const std::uint8_t* from = data + node.Position;
        if (best < limit && from[best] == data[p + best]) {
            const std::uint32_t len = MatchLength(from, data + p, limit, wide);
            if (len > best) {
                best = len;
                bestPos = static_cast<std::uint32_t>(node.Position);
            }
        }
        prev = n;
        link = &node.Next;
    }
    if (Buckets[bucket] == NoNode)
        ListedChains[bucket] = 0;

    if (best == beat)              // nothing longer: "no match"
        best = 2;
    if (beat == 2)
        LastSearch = SearchMemo{RawData, RawSize, p, bucket, bestPos, best, true};
    else
        LastSearch.Valid = false;  // it may have pruned the remembered chain
    matchPos = bestPos;
    matchLen = best;
    if (best > 2)
        RawPos += best;
}

// Records position on the chain of bucket.  Positions below lower have left
// the window; their nodes are reused in place.
void JX_LZSS::InsertPosition(std::uint32_t bucket, std::uint32_t position, std::uint32_t lower)
{
    const std::int64_t bound = lower;   // signed compare with node positions
    const std::int64_t pos = position;
    if (bucket == LastSearch.Bucket)
        LastSearch.Valid = false;       // this chain changes: the answer may too
    NodeIndex q = Buckets[bucket];      // node being examined
    if (q == NoNode) {
        const NodeIndex n = TakeNode();
        NodeArena[n] = {NoNode, static_cast<std::int32_t>(position)};
        Buckets[bucket] = n;
        ListedChains[bucket] = 0;
        return;
    }

    // A listed chain answers without a walk.  Its expired nodes are the
    // bottom of its position list.  None: the walk would end by appending
    // (at most 256 nodes) or by overwriting the oldest of the first 256.
    // One: the walk would stop at it -- unless it is the 257th node, which
    // the walk never reaches, and then the oldest of the first 256 goes.  On
    // a chain of 257 the oldest of the first 256 is the lowest position
    // unless that is the tail's, then the next one up.  Several: the walk
    // stops at the first of them in chain order, the one of lowest Order
    // (never the tail, which has the highest); only when there are many is
    // walking the chain the cheaper way to find it.
    if (ListedChains[bucket]) {
        const ChainInfo& chain = Chains[bucket];
        const NodeIndex lowest = chain.Lowest;
        const NodeIndex second = NodeLinks[lowest].Higher;
        const bool full = chain.Length > ChainScanLimit;
        NodeIndex oldest = lowest;   // oldest of the first 256
        if (full && lowest == chain.Tail)
            oldest = second;
        if (NodeArena[lowest].Position >= bound) {
            if (!full)
                Append(bucket, chain.Tail, chain.Length, position);
            else if (NodeArena[oldest].Position < pos)   // the walk overwrites only an older one
                Overwrite(bucket, oldest, position);
            return;
        }
        if (second == NoNode || NodeArena[second].Position >= bound) {
            if (oldest == lowest)                        // the expired node is reused
                Overwrite(bucket, lowest, position);
            else if (NodeArena[oldest].Position < pos)
                Overwrite(bucket, oldest, position);
            return;
        }
        NodeIndex first = lowest;    // first expired node in chain order so far
        NodeIndex n = second;        // next expired candidate up the position list
        std::uint32_t seen = 2;      // expired nodes looked at
        for (; n != NoNode && NodeArena[n].Position < bound && seen <= ExpiredScanLimit;
             n = NodeLinks[n].Higher, ++seen)
            if (NodeLinks[n].Order < NodeLinks[first].Order)
                first = n;
        if (n == NoNode || NodeArena[n].Position >= bound) {
            Overwrite(bucket, first, position);
            return;
        }
    }

    std::int64_t minPos = pos;          // oldest position seen so far...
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
