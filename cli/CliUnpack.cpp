// CliUnpack.cpp -- unpack: blocks out of the image into files, one block
// to a file or every block to a folder.
//
// unpack all is the operations layer's folder unpack (ops::UnpackToFolder)
// told entry by entry; text all (CliText.cpp) runs the very same code with
// the texts' file format, so the two keep an edited file, skip a block of
// another method and count the outcomes alike.  A block of another method
// is named and skipped, and is no failure; neither is an edited file kept.

#include "CliShared.h"
#include "CliTexts.h"

#include "BlockOperations.h"
#include "Conversions.h"
#include "Files.h"
#include "ImageFile.h"
#include "Messages.h"
#include "Unpack.h"

#include <memory>
#include <string>
#include <vector>

namespace cli {

// Every block to DIR/NNN.bin (ops::UnpackToFolder decides what is written):
// each entry's outcome told, with --json a line each, then the summary.  A
// block of another method is not this program's to unpack: it is named and
// skipped, and is no failure; neither is an edited file kept.
Exit UnpackAll(ImageFile& image, const std::string& dir, bool json, bool force, std::ostream& out,
               std::ostream& err, const ops::FolderFormat& format)
{
    using Outcome = ops::FolderFile::Outcome;
    const ImageTable table(image);
    ops::NoProgress progress;
    const ops::FolderUnpack result =
        ops::UnpackToFolder(table, ops::GuardOf(image.File().Path(), image.File()), dir, ops::AllEntries(),
                            force ? ops::EditedFiles::Overwrite : ops::EditedFiles::Keep, progress, format);
    if (result.failure)
        return {ExitFailed, Report(result.failure, err).reason};
    for (const std::string& left : result.leftovers)
        err << LeftoverRemovedMessage(DisplayName(left)) << "\n";
    for (const std::vector<std::int32_t>& group : result.oneFile)
        err << texts::NamesOfOneFile(DisplayName(dir), group) << "\n";

    int written = 0;   // blocks unpacked and written, or already there
    int skipped = 0;   // blocks of another method
    int kept = 0;      // edited files and links not overwritten
    int unchanged = 0; // of `written`: files that held their block already
    std::vector<std::int32_t> failed;   // blocks neither written nor skipped nor kept
    std::vector<std::string> lines;     // the JSON lines, after every message
    const char* reason = nullptr;       // the last failure's
    for (const ops::FolderFile& file : result.files) {
        const UnpackedBlock& block = table.Entry(file.number);
        const char* status = StatusKey(block);
        JsonLine line;
        line.Number("block", file.number);
        switch (file.outcome) {
        case Outcome::Skipped:
        case Outcome::Problem: {
            const std::string told = BlockProblemLine(block, file.number) + " " + texts::Skipped() + "\n";
            err << told;
            if (file.outcome == Outcome::Skipped) {
                ++skipped;
                line.Text("status", status).Flag("written", false);
            } else {
                reason = status;
                failed.push_back(file.number);
                line.Error(reason, told).Flag("written", false);
            }
            break;
        }
        case Outcome::Unreadable:
        case Outcome::Failed: {
            std::string told = file.failure.message;
            if (file.outcome == Outcome::Unreadable)
                told += ". " + texts::FileKept();
            told += "\n";
            err << told;
            reason = file.failure.reason;
            failed.push_back(file.number);
            line.Error(reason, told).Flag("written", false);
            break;
        }
        case Outcome::Kept:
        case Outcome::KeptLink:
            err << (file.outcome == Outcome::Kept ? texts::EditedFileKept(DisplayName(file.path), file.number)
                                                  : texts::LinkKept(DisplayName(file.path), file.number))
                << "\n";
            ++kept;
            line.Text("status", "ok").Flag("written", false).Flag("kept", true).Text("output", file.path);
            if (file.outcome == Outcome::KeptLink)
                line.Flag("link", true);
            break;
        case Outcome::Unchanged:
        case Outcome::Written:
            ++written;
            if (file.replacedEdit)
                err << texts::EditedFileOverwritten(DisplayName(file.path), file.number) << "\n";
            line.Text("status", "ok").Flag("written", file.outcome == Outcome::Written);
            if (file.outcome == Outcome::Unchanged) {
                ++unchanged;
                line.Flag("unchanged", true);
            }
            line.Text("output", file.path).Number("size", static_cast<long long>(file.size));
            break;
        }
        lines.push_back(line.Done());
    }
    if (json) {
        for (const std::string& line : lines)
            out << line << "\n";
        out << JsonLine().Number("unpacked", written).Number("unchanged", unchanged).Number("skipped", skipped)
                   .Number("failed", static_cast<long long>(failed.size())).Numbers("failed_entries", failed)
                   .Number("kept", kept).Done()
            << "\n";
    } else {
        // Every entry is in one of the counts, and a failed one by number.
        out << texts::UnpackAllSummary(written, unchanged, skipped, kept, failed) << "\n";
    }
    // An edited file kept is what the user wants, not a failure.
    return {written + skipped + kept == PointerCount ? ExitDone : ExitFailed, reason};
}

Exit Unpack(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsOutput | AcceptsJson | AcceptsForce, options, "unpack");
    ExpectOperands(options, "unpack", 2, texts::UnpackOperands);
    const bool all = options.operands[1] == "all";
    if (all && (!options.output || *options.output == "-"))
        throw UsageError{texts::UnpackAllNeedsFolder()};
    if (options.force && !all)
        throw UsageError{texts::ForceOnlyForUnpackAll()};
    const std::int32_t number = all ? 0 : BlockNumber(options.operands[1]);

    Reported<std::unique_ptr<ImageFile>> opened = ReadImage(options.operands[0], err);
    if (!opened)
        return {ExitFailed, opened.reason};
    const std::unique_ptr<ImageFile>& image = *opened;
    if (all)
        return UnpackAll(*image, *options.output, options.json, options.force, out, err, {});

    const std::string path = options.output ? *options.output : BlockFileName(number);
    std::ostream& report = ReportStream(path, out, err);   // JSON lines too: the block alone on its stream
    const UnpackedBlock block = UnpackBlock(*image, number);
    // A failure prints no line of its own: with --json the run ends in the
    // error object every failure ends in (RunCommandLine), its reason the
    // block's state as list says it, or why the file was not written.
    if (block.status != UnpackedBlock::Status::Done) {
        err << BlockProblemLine(block, number) << "\n";
        return {ExitFailed, StatusKey(block)};
    }
    if (const Failed failed = Write(path, block.bytes, image->File(), err))
        return {ExitFailed, failed.reason};
    if (options.json) {
        report << WrittenBlockJson(number, path, block) << "\n";
    } else {
        report << texts::BlockUnpacked(number, AddressText(block.start), AddressText(block.last),
                                       block.bytes.size(), DisplayName(path))
               << "\n";
    }
    return {ExitDone};
}

} // namespace cli
