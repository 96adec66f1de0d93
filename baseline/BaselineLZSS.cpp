// BaselineLZSS.cpp -- the straightforward codec, kept as first written.
//
// Decoder, match finder and encoder of the original codec in one file,
// renamed into their own namespace and with their own unit-level tables.
// Deliberately left slow: it is the yardstick.  Change it only together
// with a change of the format rules, never for speed.

#include "BaselineLZSS.h"

#include <algorithm>
#include <array>

namespace lzss_baseline {

namespace {

constexpr std::uint32_t PoolSlots = 4096;     // slots of the spare-node stack...
constexpr std::uint32_t PoolLimit = 4095;     // ...of which at most this many are used
constexpr std::uint32_t ChainScanLimit = 256; // nodes one insertion may examine

struct Token {
    std::uint8_t IsLiteral;
    std::uint8_t Literal;
    std::uint8_t LengthCode;
    std::uint8_t HighNibble;
    std::uint8_t LowByte;
};

ChainNode* NodePool[PoolSlots];
std::vector<Token> TokenList;
massiv DecodeBuffer;

} // namespace

ChainNode* Buckets[BucketCount];
std::uint32_t PoolTop;

std::uint32_t Codec::Decompress(massiv& input, massiv& output, std::uint32_t& outLen)
{
    const std::uint32_t available = static_cast<std::uint32_t>(input.size()); // bytes we may read
    std::array<std::uint8_t, lzss::RingSize> ring;  // the decoder's window
    ring.fill(0x20);
    std::uint32_t ringWrite = lzss::RingStart;       // 12-bit ring write index

    RawPos = 0;
    PackPos = 2;
    PackData = &input;
    RawData = &DecodeBuffer;
    if (available < 2)
        throw lzss::DamagedBlock();
    RawSize = input[0] * 256u + input[1];
    DecodeBuffer.resize(RawSize);

    while (RawPos < RawSize) {
        if (PackPos >= available)
            throw lzss::DamagedBlock();
        std::uint32_t flags = input[PackPos++];   // remaining flag bits, next one lowest
        for (int bit = 0; bit < 8 && RawPos < RawSize; ++bit, flags >>= 1) {
            if (flags & 1) {
                if (PackPos >= available)
                    throw lzss::DamagedBlock();
                const std::uint8_t value = input[PackPos++];
                DecodeBuffer[RawPos++] = value;
                ring[ringWrite] = value;
                ringWrite = (ringWrite + 1) & 0xFFF;
            } else {
                if (available - PackPos < 2)
                    throw lzss::DamagedBlock();
                const std::uint32_t lo = input[PackPos];
                const std::uint32_t hi = input[PackPos + 1];
                PackPos += 2;
                std::uint32_t source = lo | (hi >> 4) << 8;       // ring index of the first byte
                std::uint32_t count = (hi & 0x0F) + lzss::MinMatch; // bytes still to copy
                for (; count > 0 && RawPos < RawSize; --count) {
                    const std::uint8_t value = ring[source];
                    DecodeBuffer[RawPos++] = value;
                    ring[ringWrite] = value;
                    ringWrite = (ringWrite + 1) & 0xFFF;
                    source = (source + 1) & 0xFFF;
                }
            }
        }
    }

    outLen = RawSize;
    output = DecodeBuffer;
    return PackPos;
}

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

namespace {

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

} // namespace

std::uint32_t Codec::Hash3(std::uint32_t p) const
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
void Codec::FindMatch(std::uint32_t& matchPos, std::uint32_t& matchLen)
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
void Codec::InsertPosition(std::uint32_t bucket, std::uint32_t position, std::uint32_t lower)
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

namespace {

Token LiteralToken(std::uint8_t value)
{
    return Token{1, value, 0, 0, 0};
}

Token MatchToken(std::uint32_t sourcePos, std::uint32_t length)
{
    const std::uint32_t ring = (sourcePos + lzss::RingStart) & 0xFFF;
    return Token{0, 0, static_cast<std::uint8_t>(length - lzss::MinMatch),
                 static_cast<std::uint8_t>((ring & 0xF00) >> 4),
                 static_cast<std::uint8_t>(ring & 0xFF)};
}

} // namespace

std::uint32_t Codec::Compress(massiv& input, massiv& output, std::uint32_t size,
                                std::uint32_t& outCount)
{
    RawPos = 0;
    PackPos = 0;
    TokenCount = 0;
    RawData = &input;
    PackData = &output;
    RawSize = size;
    // Too short to be worth it; too long for the 16-bit size field (the
    // block would not decode to its input); or more than the caller has.
    if (size < lzss::MinRawSize || size > lzss::MaxRawSize || size > input.size())
        return 1;
    TokenList.resize(size);

    ResetFinder();
    while (RawPos < RawSize) {
        const std::uint32_t p = RawPos;   // start of this step
        std::uint32_t pos1, len1;         // best match at p
        FindMatch(pos1, len1);
        const std::uint32_t after1 = RawPos;

        std::uint32_t pos2 = 0, len2 = 0; // best match at p + 1
        RawPos = p + 1;
        if (p + 1 < RawSize)
            FindMatch(pos2, len2);

        if (len1 > 2 || len2 > 2) {
            if (len1 < len2) {
                TokenList[TokenCount++] = LiteralToken(input[p]);
                TokenList[TokenCount++] = MatchToken(pos2, len2);
            } else {
                RawPos = after1;
                TokenList[TokenCount++] = MatchToken(pos1, len1);
            }
        } else {
            TokenList[TokenCount++] = LiteralToken(input[p]);
        }

        const std::uint32_t lower = p >= 4095 ? p - 4095 : 0;
        for (std::uint32_t i = p; i < RawPos; ++i)
            InsertPosition(Hash3(i), i, lower);
    }
    ReleaseFinder();

    if (output.size() < lzss::PackedBound(size))
        output.resize(lzss::PackedBound(size));
    output[0] = lzss::MethodByte;
    output[1] = (RawSize >> 8) & 0xFF;
    output[2] = RawSize & 0xFF;
    PackPos = 3;
    for (std::uint32_t g = 0; g < TokenCount; g += 8) {
        const std::uint32_t k = TokenCount - g < 8 ? TokenCount - g : 8; // tokens in this group
        std::uint8_t flags = 0;
        for (std::uint32_t j = 0; j < k; ++j)
            flags |= TokenList[g + j].IsLiteral << j;
        output[PackPos++] = flags;
        for (std::uint32_t j = 0; j < k; ++j) {
            const Token& t = TokenList[g + j];
            if (t.IsLiteral) {
                output[PackPos++] = t.Literal;
            } else {
                output[PackPos++] = t.LowByte;
                output[PackPos++] = t.LengthCode | t.HighNibble;
            }
        }
    }
    outCount = PackPos;
    return 0;
}

} // namespace lzss_baseline
