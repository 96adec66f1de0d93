// ParseSteps.h -- JX_LZSS::Compress's own parse, one step at a time, for
// the tests that look at the match finder's tables between two steps.
//
// It runs lzss::ParseStep, the step Compress runs, on a State of its own,
// set up as Compress sets up the one it borrows; so after each step the
// chains, the pool and the tokens are what Compress has at that point.

#ifndef TAVOLSK_PARSE_STEPS_H
#define TAVOLSK_PARSE_STEPS_H

#include "LZSS.h"
#include "LZSSState.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace codectest {

class EncoderParse {
public:
    // Resets the finder's tables for input, as Compress does.
    explicit EncoderParse(const massiv& input)
        : data(input), size(static_cast<std::uint32_t>(input.size())), state(std::make_unique<lzss::State>())
    {
        lzss::ResetFinder(*state);
        lzss::HashPositions(*state, data, size);
    }
    EncoderParse(const EncoderParse&) = delete;
    EncoderParse& operator=(const EncoderParse&) = delete;

    bool Done() const { return cursor.Next >= size; }
    std::uint32_t Next() const { return cursor.Next; }   // where the next step starts
    const lzss::State& Tables() const { return *state; }  // the chains, the pool, the tokens

    // One step; returns the tokens it wrote.
    std::vector<lzss::Token> Step()
    {
        const std::uint32_t from = cursor.Count;
        lzss::ParseStep(*state, data, size, cursor);
        return std::vector<lzss::Token>(state->TokenList + from, state->TokenList + cursor.Count);
    }

private:
    massiv data;                           // the input, kept for the whole parse
    std::uint32_t size;
    std::unique_ptr<lzss::State> state;    // 2.9 MB: not on the stack
    lzss::ParseCursor cursor{0, 0, lzss::ChainWalk{}, false};
};

} // namespace codectest

#endif
