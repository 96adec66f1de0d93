// CodecHelpers.h -- what the codec's tests and benchmarks do again and
// again: pack bytes and keep just the block, strip its method byte, decode
// a body into a comparable value; and the format's worked example.  No
// GoogleTest here, so that the benchmarks can use it too.

#ifndef TAVOLSK_CODEC_HELPERS_H
#define TAVOLSK_CODEC_HELPERS_H

#include "LZSS.h"

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

namespace codectest {

inline massiv FromText(const std::string& text) { return massiv(text.begin(), text.end()); }

// The 32 bytes of the format's worked example and the 12-byte block they
// pack into: four literals, 18 bytes from ring 0xFEE, 10 from ring 0xFF0.
inline const massiv& AbcdText()
{
    static const massiv text = FromText("ABCDABCDABCDABCDABCDABCDABCDABCD");
    return text;
}
inline const massiv& AbcdBlock()
{
    static const massiv block{0x03, 0x00, 0x20, 0x0F, 0x41, 0x42, 0x43, 0x44, 0xEE, 0xFF, 0xF0, 0xF7};
    return block;
}

// What Compress gave: its result, outCount and the block it wrote.
struct Packed {
    std::uint32_t result;   // 0 packed, 1 refused
    std::uint32_t count;    // outCount; 0xDEADBEEF if Compress left it alone
    massiv block;           // the first count bytes of the output; empty when refused
};

// Compress on size bytes of input, with any codec of JX_LZSS's interface.
template <class Codec = JX_LZSS>
Packed Pack(massiv input, std::uint32_t size)
{
    Codec codec;
    Packed p{0, 0xDEADBEEF, {}};
    p.result = codec.Compress(input, p.block, size, p.count);
    if (p.result == 0)
        p.block.resize(p.count);
    else
        p.block.clear();
    return p;
}

template <class Codec = JX_LZSS>
Packed Pack(const massiv& input)
{
    return Pack<Codec>(input, static_cast<std::uint32_t>(input.size()));
}

// The body of a block: everything after its method byte.
inline massiv Body(const massiv& block) { return massiv(block.begin() + 1, block.end()); }

// The whole block Compress makes of all of data; throws if it is refused.
template <class Codec = JX_LZSS>
massiv PackedBlock(const massiv& data)
{
    Packed p = Pack<Codec>(data);
    if (p.result != 0)
        throw std::logic_error("test data refused by Compress");
    return std::move(p.block);
}

template <class Codec = JX_LZSS>
massiv PackedBody(const massiv& data)
{
    return Body(PackedBlock<Codec>(data));
}

// Decoding as a comparable value: the bytes and count, or the refusal.
struct Unpacked {
    bool damaged;            // Decompress threw DamagedBlock
    std::uint32_t consumed;  // its result
    std::uint32_t outLen;    // 12345 if left alone
    massiv bytes;            // the output; 1 2 3 if left alone
    bool operator==(const Unpacked& o) const
    {
        return damaged == o.damaged && consumed == o.consumed && outLen == o.outLen && bytes == o.bytes;
    }
};

inline void PrintTo(const Unpacked& u, std::ostream* os)
{
    if (u.damaged)
        *os << "damaged, outLen " << u.outLen << ", " << u.bytes.size() << " bytes out";
    else
        *os << "consumed " << u.consumed << ", outLen " << u.outLen << ", " << u.bytes.size()
            << " bytes out";
}

template <class Codec = JX_LZSS>
Unpacked Unpack(massiv body)
{
    Codec codec;
    Unpacked u{false, 0, 12345, massiv{1, 2, 3}};
    try {
        u.consumed = codec.Decompress(body, u.bytes, u.outLen);
    } catch (const lzss::DamagedBlock&) {
        u.damaged = true;
    }
    return u;
}

} // namespace codectest

#endif
