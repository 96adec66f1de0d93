// CliList.cpp -- list: a line for every entry of the pointer table.

#include "CliShared.h"
#include "CliTexts.h"

#include "BlockOperations.h"
#include "Conversions.h"
#include "ImageFile.h"
#include "Messages.h"

#include <cstdio>
#include <memory>

namespace cli {

// Reads the image, then writes one line for each pointer-table entry from 0 to PointerCount-1: a
// header and fixed-width rows, or with --json one object per entry and no header. Only a failed
// read returns ExitFailed; entries that did not decode are still listed and the status stays
// ExitDone.
Exit List(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsJson, options, "list");
    ExpectOperands(options, "list", 1, texts::ListOperands);
    const Reported<std::unique_ptr<ImageFile>> image = ReadImage(options.operands[0], err);
    if (!image)
        return {ExitFailed, image.reason};

    const ImageTable table(**image);
    if (!options.json)
        out << texts::ListHeader << "\n";
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        const UnpackedBlock& block = table.Entry(n);
        const bool ok = block.status == UnpackedBlock::Status::Done;
        const std::int32_t shared = table.FirstSharing(n);   // another entry naming this block, or -1
        if (options.json) {
            JsonLine line;
            line.Number("block", n);
            line.Text("status", StatusKey(block));
            line.Text("start", AddressText(block.start));   // where the entry points, whatever is there
            // End, packed length and size are given only for a decoded entry, whose bytes exist to
            // measure.
            if (ok) {
                line.Text("end", AddressText(block.last));
                line.Number("packed", PackedLength(block));
                line.Number("size", static_cast<long long>(block.bytes.size()));
            }
            // shared_with is written on every JSON line, as null when no other entry names this
            // block.
            if (shared >= 0)
                line.Number("shared_with", shared);
            else
                line.Null("shared_with");
            if (ok)
                line.Number("gap", table.Gap(n));
            if (block.status == UnpackedBlock::Status::OtherMethod)
                line.Number("method", block.method);
            out << line.Done() << "\n";
            continue;
        }
        // "-" when the block is unshared; otherwise the entry's number padded to three digits, so
        // 7 shows as "007".
        char sharedText[16] = "-";
        if (shared >= 0)
            std::snprintf(sharedText, sizeof sharedText, "%03d", static_cast<int>(shared));
        char row[160];
        if (ok) {
            std::snprintf(row, sizeof row, "%03d   %-9s  %-9s  %8u  %6zu  %5s  %8u  ", static_cast<int>(n),
                          AddressText(block.start).c_str(), AddressText(block.last).c_str(),
                          PackedLength(block), block.bytes.size(), sharedText, table.Gap(n));
        } else {
            // An entry that did not decode keeps its start column and shows "-" in each column
            // that needs decoded bytes, padded to the same widths as a decoded row so the columns
            // line up.
            std::snprintf(row, sizeof row, "%03d   %-9s  %-9s  %8s  %6s  %5s  %8s  ", static_cast<int>(n),
                          AddressText(block.start).c_str(), "-", "-", "-", sharedText, "-");
        }
        out << row;
        out << BlockStatusWord(block, true) << "\n";
    }
    return {ExitDone};
}

} // namespace cli
