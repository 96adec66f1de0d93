// CliPack.cpp -- unpack and pack: blocks out of the image into files, and
// files into blocks.

#include "CliShared.h"
#include "CliTexts.h"

#include "BlockOperations.h"
#include "Conversions.h"
#include "Errors.h"
#include "Files.h"
#include "ImageFile.h"
#include "Messages.h"
#include "Plural.h"
#include "Unpack.h"

#include <memory>
#include <optional>
#include <sstream>

namespace cli {

// ---- unpack -------------------------------------------------------------

// Every block to DIR/NNN.bin (ops::UnpackToFolder decides what is written):
// each entry's outcome told, with --json a line each, then the summary.  A
// block of another method is not this program's to unpack: it is named and
// skipped, and is no failure; neither is an edited file kept.
int UnpackAll(ImageFile& image, const std::string& dir, bool json, bool force, std::ostream& out,
              std::ostream& err, const ops::FolderFormat& format)
{
    using Outcome = ops::FolderFile::Outcome;
    const ImageTable table(image);
    ops::NoProgress progress;
    const ops::FolderUnpack result =
        ops::UnpackToFolder(table, ops::GuardOf(image.File().Path(), image.File()), dir, ops::AllEntries(),
                            force ? ops::EditedFiles::Overwrite : ops::EditedFiles::Keep, progress, format);
    if (result.failure) {
        NoteReason(result.failure.reason);
        err << result.failure.message << "\n";
        return ExitFailed;
    }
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
                NoteReason(status);
                failed.push_back(file.number);
                line.Error(told).Flag("written", false);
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
            NoteReason(file.failure.reason);
            failed.push_back(file.number);
            line.Error(told).Flag("written", false);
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
    return written + skipped + kept == PointerCount ? ExitDone : ExitFailed;
}

namespace {

// ---- pack ---------------------------------------------------------------

// The input packed with the chosen encoder, or nullopt after reporting why
// it cannot be.  A file whose size is known is refused from its size
// alone; a stream is read no further than the largest packable input.
std::optional<PackedFile> PackFile(InputFile& input, const Options& options, std::size_t& inputSize,
                                   std::ostream& err)
{
    const std::string shown = DisplayName(input.Path());
    // A size of 0 may be no size at all (/proc/self/status): such a file
    // is read to its end, like a stream, before it is judged.
    if (const std::optional<std::uint64_t> size = input.Size(); size && *size > 0) {
        const PackedFile::Status status = PackableSize(*size);
        if (status != PackedFile::Status::Done) {
            NoteReason("not_packable");
            err << PackRefusalMessage(status, *size, shown) << "\n";
            return std::nullopt;
        }
    }
    massiv bytes;
    try {
        bytes = input.ReadAll(lzss::MaxRawSize);
    } catch (const EFileError& e) {
        NoteReason("file");
        err << e.what() << "\n";
        return std::nullopt;
    }
    inputSize = bytes.size();
    return PackInput(input.Path(), std::move(bytes), options, err);
}

// The input opened, or nullopt after reporting why not.
std::optional<InputFile> OpenReported(const std::string& path, std::ostream& err)
{
    try {
        return OpenInput(path);
    } catch (const EFileError& e) {
        NoteReason("file");
        err << e.what() << "\n";
        return std::nullopt;
    }
}

} // namespace

int Unpack(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsOutput | AcceptsJson | AcceptsForce, options, "unpack");
    ExpectOperands(options, "unpack", 2, texts::UnpackOperands);
    const bool all = options.operands[1] == "all";
    if (all && (!options.output || *options.output == "-"))
        throw UsageError{texts::UnpackAllNeedsFolder()};
    if (options.force && !all)
        throw UsageError{texts::ForceOnlyForUnpackAll()};
    const std::int32_t number = all ? 0 : BlockNumber(options.operands[1]);

    const std::unique_ptr<ImageFile> image = ReadImage(options.operands[0], err);
    if (!image)
        return ExitFailed;
    if (all)
        return UnpackAll(*image, *options.output, options.json, options.force, out, err, {});

    const std::string path = options.output ? *options.output : BlockFileName(number);
    std::ostream& report = ReportStream(path, out, err);   // JSON lines too: the block alone on its stream
    const UnpackedBlock block = UnpackBlock(*image, number);
    // A failure prints no line of its own: with --json the run ends in the
    // error object every failure ends in (RunCommandLine), its reason the
    // block's state as list says it, or why the file was not written.
    if (block.status != UnpackedBlock::Status::Done) {
        NoteReason(StatusKey(block));
        err << BlockProblemLine(block, number) << "\n";
        return ExitFailed;
    }
    if (!Write(path, block.bytes, image->File(), err))
        return ExitFailed;
    if (options.json) {
        report << WrittenBlockJson(number, path, block) << "\n";
    } else {
        report << texts::BlockUnpacked(number, AddressText(block.start), AddressText(block.last),
                                       block.bytes.size(), DisplayName(path))
               << "\n";
    }
    return ExitDone;
}

int Pack(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsOutput | AcceptsSmallest | AcceptsJson, options, "pack");
    if (options.operands.empty())
        throw UsageError{texts::PackNeedsFile()};
    if (options.output && options.operands.size() > 1)
        throw UsageError{texts::OutputForOneFileOnly()};

    int status = ExitDone;
    for (const std::string& input : options.operands) {
        const std::string output = options.output ? *options.output : input == "-" ? "-" : input + ".lzs";
        std::ostream& report = ReportStream(output, out, err);
        std::size_t size = 0;
        // This file's failure, kept for its JSON line and then told.
        std::ostringstream why;
        NoteReason(nullptr);
        std::optional<InputFile> file = OpenReported(input, why);
        const std::optional<PackedFile> packed =
            file ? PackFile(*file, options, size, why) : std::nullopt;
        const bool done = packed && Write(output, packed->block, *file, why);
        err << why.str();
        if (!done) {
            status = ExitFailed;
            std::string message = why.str();
            if (!message.empty() && message.back() == '\n')
                message.pop_back();
            if (options.json)
                report << JsonLine()
                              .Text("input", input)
                              .Text("status", "error")
                              .Text("reason", NotedReason() ? NotedReason() : "failed")
                              .Text("message", message.substr(message.rfind('\n') + 1))
                              .Text("error", texts::NotPacked)
                              .Done()
                       << "\n";
            continue;
        }
        if (options.json) {
            report << JsonLine()
                       .Text("input", input)
                       .Text("output", output)
                       .Number("size", static_cast<long long>(size))
                       .Number("packed", static_cast<long long>(packed->block.size()))
                       .Number("ratio", packed->ratio)
                       .Done()
                << "\n";
        } else {
            report << texts::BlockPacked(DisplayName(input), DisplayName(output), size, packed->block.size(),
                                         packed->ratio)
                   << "\n";
        }
    }
    return status;
}
} // namespace cli
