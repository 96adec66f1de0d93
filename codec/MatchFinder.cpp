// MatchFinder.cpp -- hash chains over the last 4095 input bytes.
//
// For each 12-bit hash of three bytes the finder keeps a singly linked chain
// of earlier positions.  A search walks the whole chain, unlinking positions
// that have left the window; an insertion looks at no more than 256 nodes
// and prefers to reuse a node in place over growing the chain.  Unlinked
// nodes go to a stack of spares so that most insertions need no allocation.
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

void ResetFinder()
{
    std::fill(std::begin(Buckets), std::end(Buckets), nullptr);
    std::fill(std::begin(NodePool), std::end(NodePool), nullptr);
    PoolTop = 0;
}

void ReleaseFinder()
{
    for (ChainNode*& head : Buckets) {
        while (head) {
            ChainNode* next = head->Next;
            delete head;
            head = next;
        }
    }
    for (std::uint32_t i = 0; i < PoolTop; ++i) {
        delete NodePool[i];
        NodePool[i] = nullptr;
    }
    PoolTop = 0;
}

ChainNode* TakeNode()
{
    if (PoolTop == 0)
        return new ChainNode{nullptr, 0};
    ChainNode* node = NodePool[--PoolTop];
    NodePool[PoolTop] = nullptr;
    return node;
}

void ReturnNode(ChainNode* node)
{
    if (PoolTop == PoolLimit) {
        delete node;
        return;
    }
    NodePool[PoolTop++] = node;
}

std::uint32_t JX_LZSS::Hash3(std::uint32_t p) const
{
    const massiv& data = *RawData;
    const std::uint32_t b0 = data[p];
    const std::uint32_t b1 = p + 1 < RawSize ? data[p + 1] : 0;
    const std::uint32_t b2 = p + 2 < RawSize ? data[p + 2] : 0;
    const std::uint32_t v = ((b0 << 4 ^ b1) << 4) ^ b2;   // below 65536
    return (v * 40543u) >> 4 & 0xFFF;                     // 40543 = 0x9E5F
}

// Searches the chain of RawPos for the longest earlier match within the
// window.  A match of three or more bytes advances RawPos past it.
void JX_LZSS::FindMatch(std::uint32_t& matchPos, std::uint32_t& matchLen)
{
    const massiv& data = *RawData;
    const std::uint32_t p = RawPos;
    const std::int64_t lower = p >= 4095 ? p - 4095 : 0;  // oldest position still in the window
    const std::uint32_t limit = std::min(lzss::MaxMatch, RawSize - p); // longest match possible here
    std::uint32_t best = 2;        // length to beat
    std::uint32_t bestPos = 0;     // where the best match starts
    ChainNode** link = &Buckets[Hash3(p)];  // the pointer that leads to node

    for (ChainNode* node = *link; node; node = *link) {
        if (node->Position < lower) {
            *link = node->Next;    // expired: unlink, keep the link where it is
            ReturnNode(node);
            continue;
        }
        const std::uint32_t from = static_cast<std::uint32_t>(node->Position);
        std::uint32_t len = 0;
        while (len < limit && data[from + len] == data[p + len])
            ++len;
        if (len > best) {
            best = len;
            bestPos = from;
        }
        link = &node->Next;
    }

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
    ChainNode* q = Buckets[bucket];     // node being examined
    if (!q) {
        ChainNode* node = TakeNode();
        node->Next = nullptr;
        node->Position = static_cast<std::int32_t>(position);
        Buckets[bucket] = node;
        return;
    }

    std::int64_t minPos = position;     // oldest position seen so far...
    ChainNode* minNode = nullptr;       // ...and its node
    std::uint32_t left = ChainScanLimit; // nodes this insertion may still examine
    for (;;) {
        --left;
        if (q->Position < bound) {
            q->Position = static_cast<std::int32_t>(position);
            return;
        }
        if (q->Position < minPos) {
            minPos = q->Position;
            minNode = q;
        }
        if (!q->Next) {
            ChainNode* node = TakeNode();
            node->Next = nullptr;
            node->Position = static_cast<std::int32_t>(position);
            q->Next = node;
            return;
        }
        q = q->Next;
        if (left == 0)
            break;
    }
    // 256 nodes seen and the chain goes on: overwrite the oldest of them.
    // Every chain position is older than the one inserted, so minNode is set.
    if (minNode)
        minNode->Position = static_cast<std::int32_t>(position);
}
