// ParseSteps.h -- JX_LZSS::Compress's own parse, one step at a time, for
// the tests that look at the match finder's tables between two steps.
//
// It runs lzss::ParseStep, the step Compress runs, on the tables Compress
// uses, set up as Compress sets them up; so after each step the chains,
// the pool and the tokens are what Compress has at that point.

#ifndef TAVOLSK_PARSE_STEPS_H
#define TAVOLSK_PARSE_STEPS_H

#include "LZSS.h"
#include "LZSSTables.h"

#include <cstdint>
#include <vector>

namespace codectest {

class EncoderParse {
public:
    // Resets the finder's tables for input, as Compress does.
    explicit EncoderParse(const massiv& input)
        : data(input), size(static_cast<std::uint32_t>(input.size())), tokens(input.size())
    {
        lzss::ResetFinder();
        lzss::HashPositions(data, size);
    }
    // Compress leaves the tables emptied; so does a parse, even one cut short.
    ~EncoderParse() { lzss::ReleaseFinder(); }
    EncoderParse(const EncoderParse&) = delete;
    EncoderParse& operator=(const EncoderParse&) = delete;

    bool Done() const { return cursor.Next >= size; }
    std::uint32_t Next() const { return cursor.Next; }   // where the next step starts

    // One step; returns the tokens it wrote.
    std::vector<lzss::Token> Step()
    {
        const std::uint32_t from = cursor.Count;
        lzss::ParseStep(data, size, lzss::PositionBuckets.data(), tokens.data(), cursor);
        return std::vector<lzss::Token>(tokens.begin() + from, tokens.begin() + cursor.Count);
    }

private:
    massiv data;                       // the input, kept for the whole parse
    std::uint32_t size;
    std::vector<lzss::Token> tokens;   // one slot per input byte, as Compress has
    lzss::ParseCursor cursor{0, 0, lzss::ChainWalk{}, false};
};

} // namespace codectest

#endif
