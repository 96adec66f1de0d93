// VerifyReplace.h -- the check of a new image against the old one and
// the blocks put into it, before anything is written.
//
// The check trusts no plan: it decodes both images and compares their
// bytes, so a fault in the planning shows up as a refusal, never as a
// damaged image.  Standard library and codec only.

#ifndef TAVOLSK_VERIFY_REPLACE_H
#define TAVOLSK_VERIFY_REPLACE_H

#include "BlockOperations.h"
#include "ImageTable.h"
#include "Replace.h"

#include <cstdint>
#include <vector>

// One block put into an image: its plan and the bytes it decodes to.
struct PutBack {
    ReplacePlan plan;
    massiv contents;
};

// Why a new image is not what its plans promise.
struct VerifyFault {
    enum class Kind {
        None,
        EntryChanged,      // entry decodes differently from before, or no longer
        NotNewContents,    // a replaced entry does not decode to its new contents
        ByteChanged,       // a byte outside the new blocks, fills and changed entries differs
        NotFiller,         // a byte of a plan's fill does not hold the filler byte
        CutOffContinued,   // a block the old end cut off would decode from the bytes put after it
        BlockOverwritten,  // a new block or fill lies in the bytes of an entry no plan names
    };
    Kind kind = Kind::None;
    std::int32_t entry = -1;      // EntryChanged, NotNewContents, CutOffContinued, BlockOverwritten
    std::uint64_t offset = 0;     // ByteChanged, NotFiller: the first such byte
    std::uint8_t filler = 0;      // NotFiller: what the byte should hold

    explicit operator bool() const { return kind != Kind::None; }
};

// Checks `after` against `before` and the blocks put in: every entry named
// by a plan decodes, at the plan's address, to its contents; every other
// entry decodes exactly as before (or fails exactly as before -- an entry
// that named an address past the old end may now name a plan's fill, and
// must still not decode); the bytes of the plans' fills outside the new
// blocks hold the filler byte; no other byte outside the new blocks and
// the repointed table entries differs; and no new block or fill lies in
// what an entry no plan names occupies (ImageTable::Extent of `before`).
// The first fault found, or none.
VerifyFault VerifyReplace(const massiv& before, const massiv& after, const std::vector<PutBack>& puts);

// The same check with before's table at hand, for trying many plans: was
// must be before's own, as ImageTable(before) reads it (kept so by Update
// after each change that passed).  Every byte is compared as above, but an
// entry is decoded again only where its outcome may differ -- a plan names
// it, its table entry changed, or what its decoding reads (the method byte
// and the longest body, as far as the image goes) holds a byte that may
// differ or ends elsewhere -- since anything else decodes from the very
// same bytes.  A wrong table makes a wrong answer: what is written is
// checked by VerifyReplace, which trusts no table.
VerifyFault VerifyReplaceAgainst(const ImageTable& was, const massiv& before, const massiv& after,
                                 const std::vector<PutBack>& puts);

// The entries that named an address past the end of `before` and, none of
// them put in, now name the fill of `after` before a new block: still
// without a block, which the user is told by number.  Ascending.
std::vector<std::int32_t> NamingFill(const massiv& before, const massiv& after, const std::vector<PutBack>& puts);

#endif
