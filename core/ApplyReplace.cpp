// ApplyReplace.cpp -- a plan carried out on the image's bytes.
//
// Nothing is decided here: every byte written is one the plan names (the
// new block, its fills, a moved block's table entries, and what grows the
// image), which is what lets a caller undo a trial by restoring exactly
// those bytes (PutBack.cpp's Scratch).  The image grows with the filler
// byte, so the padding before an appended block is filler like any fill.
// The table's addresses are big-endian, as the game reads them.

#include "Replace.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

void ApplyReplace(massiv& image, const ReplacePlan& plan, const massiv& block)
{
    const std::size_t end = std::size_t(plan.address) + block.size();
    if (image.size() < end)
        image.resize(end, plan.filler);   // padding up to an appended block, and the block itself
    for (const ByteRange& range : plan.filled)
        std::fill(image.begin() + range.from, image.begin() + range.to, plan.filler);
    std::copy(block.begin(), block.end(), image.begin() + plan.address);
    if (!plan.Moves())
        return;
    for (std::int32_t n : plan.entries) {
        const std::size_t at = PointerTableOffset + 4 * std::size_t(n);
        for (int i = 0; i < 4; ++i)
            image[at + i] = static_cast<std::uint8_t>(plan.address >> (24 - 8 * i));
    }
}
