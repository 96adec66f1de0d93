// LZSS.h -- the packed-block codec: public interface.
//
// A packed block, as the game keeps it:
//
//   offset 0   method byte, always 3
//   offset 1   uncompressed size, bits 8..15   (big-endian 16-bit size:
//   offset 2   uncompressed size, bits 0..7     a block holds <= 65535 bytes)
//   offset 3.. flag groups until the size is reached
//
// A flag group is one flag byte and one to eight tokens; bit 0 of the flag
// byte describes the first token, bit 7 the eighth.  A SET bit is a literal
// (one data byte), a CLEAR bit a match (two bytes):
//
//   byte 0: ring position bits 0..7
//   byte 1: ring position bits 8..11 in the upper nibble, length - 3 below
//
// Format notes:
//   - Decoding runs over a 4096-byte ring.  Uncompressed byte k goes to ring
//     index (4078 + k) mod 4096, so a match names a RING index, not a
//     distance.  Source offset s is ring position (s + 4078) & 0xFFF.
//   - Ring cells never written read as a blank (0x20), as in the classic
//     LZSS decoders.  Our own encoder never copies from them.
//   - A match copies one byte at a time and may overlap its own output.
//   - Neither the packed length nor an end marker is stored: the end of a
//     block is found only by decoding it.  Flag bits of absent tokens in the
//     last group are 0 and never read.
//
// Concurrency: every table a call works in (the match finder's chains and
// nodes, the token list, the decoder's buffer) is a member of one
// lzss::State (codec/internal/LZSSState.h).  Each call borrows a State for
// as long as it runs: an idle one left by an earlier call, on whatever
// thread, or a new one on the heap (about 1.4 MB) when every State is in
// use.  Nothing else reaches it while the call has it.  So calls on
// different threads share no table and wait for no lock, on every platform
// alike.  What a JX_LZSS object holds is only its cursors below: one
// object is not to be used by two threads at once.

#ifndef LZSS_H
#define LZSS_H

#include "Bytes.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lzss {

constexpr std::uint8_t MethodByte = 3;      // the only method this codec speaks
constexpr std::uint32_t MinRawSize = 32;    // Compress refuses shorter input
constexpr std::uint32_t MaxRawSize = 65535; // what the 16-bit size field holds
constexpr std::uint32_t RingSize = 4096;
constexpr std::uint32_t RingStart = 4078;   // 0xFEE = 4096 - 18
constexpr std::uint32_t MinMatch = 3;
constexpr std::uint32_t MaxMatch = 18;

// The longest block Compress can write for n input bytes: header, every
// byte a literal, one flag byte per eight tokens.
constexpr std::uint32_t PackedBound(std::uint32_t n) { return 3 + n + (n + 7) / 8; }

// Raised by Decompress when a body ends before its size is reached.  Its
// what() is for developers, in English: the codec holds no user texts, and
// core/Messages.h words this outcome for the user.
class DamagedBlock : public std::runtime_error {
public:
    DamagedBlock();
};

} // namespace lzss

// The codec object: where the last compression or decompression stands.
// The raw side is always the uncompressed data, the pack side always the
// compressed data, whichever way the call goes.
class JX_LZSS {
public:
    // Packs input[0..size) into a whole block (method byte, size, stream)
    // written from output[0]; output is enlarged to PackedBound(size) if it
    // is smaller.  Returns 0 with the block length in outCount, or 1 when
    // the input is refused (size < 32, size > 65535, or size > input.size());
    // a refusal writes nothing and leaves outCount as it was.
    std::uint32_t Compress(massiv& input, massiv& output, std::uint32_t size,
                           std::uint32_t& outCount);

    // Decodes a block BODY -- everything after the method byte, so input[0]
    // is the high byte of the size.  On success output holds the decoded
    // bytes, outLen their number, and the result is the offset in input just
    // past the last byte used (the block length minus 1).  Trailing bytes
    // are ignored.  Throws lzss::DamagedBlock, leaving output and outLen
    // untouched, if input ends before the size is reached.
    std::uint32_t Decompress(massiv& input, massiv& output, std::uint32_t& outLen);

    std::uint32_t RawPos = 0;       // Compress: next input byte to code; Decompress: bytes decoded
    std::uint32_t PackPos = 0;      // Compress: bytes written; Decompress: cursor in the input
    massiv* RawData = nullptr;      // the uncompressed side (Compress: caller's input; Decompress: caller's output)
    massiv* PackData = nullptr;     // the compressed side (caller's output, or caller's input)
    std::uint32_t RawSize = 0;      // uncompressed length
    std::uint32_t TokenCount = 0;   // Compress: tokens collected so far
};

#endif
