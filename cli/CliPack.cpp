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

#include <memory>
#include <optional>
#include <sstream>

namespace cli {
namespace {

// ---- unpack -------------------------------------------------------------

// What is in the way of a block file of `unpack all`.
enum class Existing {
    None,        // nothing (or nothing to compare: a device, a FIFO, the image itself)
    Same,        // a regular file holding exactly the block
    Different,   // a regular file holding anything else: the user's edit
    Unreadable,  // a regular file that could not be compared, reported
};

// Whether path already holds `bytes`.  Only a regular file is looked into;
// one that is the image is left to the write, which refuses it by name.
// One that cannot be read may be an edit all the same: it is not replaced.
Existing ExistingFile(const std::string& path, const massiv& bytes, const InputFile& image,
                      std::ostream& err)
{
    if (KindOf(path) != NameKind::RegularFile || IsSameFile(image, IdentityOf(path)))
        return Existing::None;
    try {
        InputFile file(path);
        const std::optional<std::uint64_t> size = file.Size();
        if (!size)
            return Existing::None;
        if (*size != bytes.size())
            return Existing::Different;
        return file.ReadAll(bytes.size()) == bytes ? Existing::Same : Existing::Different;
    } catch (const EFileError& e) {
        NoteReason("file");
        err << e.what() << ". " << texts::FileKept() << "\n";
        return Existing::Unreadable;
    }
}

// What became of one entry of `unpack all`, for its JSON line and the
// counts.
struct EntryOutcome {
    enum class Kind {
        Skipped,     // a block of another method: not this program's to unpack
        Failed,      // not unpacked or not written: `told` says why
        Kept,        // an edited file left as it was
        Unchanged,   // a file that held its block already
        Written,     // the block's file written
    };
    Kind kind = Kind::Failed;
    const char* status = "ok";   // the block's state, as list says it
    std::string path;            // its file
    long long size = 0;          // the block's unpacked size
    std::string told;            // for a failure: what standard error was told
    const char* reason = nullptr;
};

// Every block to DIR/NNN.bin.  A block of another method is not this
// program's to unpack: it is named and skipped, and is no failure.  A file
// there that holds something else than its block is the user's edit: it is
// kept and named, unless `force`; one that holds the block is left as it is.
// The files are written as one batch (FileBatch), flushed to disk once
// rather than once each, which is most of the time a single file takes.
int UnpackAll(ImageFile& image, const std::string& dir, bool json, bool force, std::ostream& out,
              std::ostream& err)
{
    try {
        MakeFolder(dir);
    } catch (const EFileError& e) {
        NoteReason("file");
        err << e.what() << "\n";
        return ExitFailed;
    }
    using Kind = EntryOutcome::Kind;
    std::vector<EntryOutcome> outcomes(PointerCount);
    std::vector<std::int32_t> batched;   // the entries whose files are in the batch, in its order
    FileBatch batch;
    // A failure told to standard error, and kept for the entry's JSON line.
    const auto fail = [&](EntryOutcome& outcome, const char* reason, const std::string& told) {
        NoteReason(reason);
        err << told;
        outcome.kind = Kind::Failed;
        outcome.reason = reason;
        outcome.told = told;
    };
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        EntryOutcome& outcome = outcomes[n];
        const UnpackedBlock block = UnpackBlock(image, n);
        outcome.status = StatusKey(block);
        if (block.status != UnpackedBlock::Status::Done) {
            const std::string told = BlockProblemLine(block, n) + " " + texts::Skipped() + "\n";
            if (block.status == UnpackedBlock::Status::OtherMethod) {
                err << told;
                outcome.kind = Kind::Skipped;
            } else {
                fail(outcome, outcome.status, told);
            }
            continue;
        }
        outcome.path = JoinPath(dir, BlockFileName(n));
        outcome.size = static_cast<long long>(block.bytes.size());
        std::ostringstream why;
        const Existing existing = force ? Existing::None : ExistingFile(outcome.path, block.bytes, image.File(), why);
        if (existing == Existing::Unreadable) {
            fail(outcome, "file", why.str());
            continue;
        }
        if (existing == Existing::Different) {
            err << texts::EditedFileKept(DisplayName(outcome.path), n) << "\n";
            outcome.kind = Kind::Kept;
            continue;
        }
        if (existing == Existing::Same) {
            outcome.kind = Kind::Unchanged;
            continue;
        }
        // The image under another name or through a link: writing there
        // would lose it.
        if (IsSameFile(image.File(), IdentityOf(outcome.path))) {
            fail(outcome, "same_file", SameFileMessage(DisplayName(outcome.path)) + "\n");
            continue;
        }
        try {
            batch.Add(outcome.path, block.bytes);
            batched.push_back(n);
        } catch (const EFileError& e) {
            fail(outcome, "file", std::string(e.what()) + "\n");
        }
    }
    const std::vector<BatchResult> results = batch.Commit();
    for (std::size_t i = 0; i < results.size(); ++i) {
        EntryOutcome& outcome = outcomes[batched[i]];
        if (results[i].written)
            outcome.kind = Kind::Written;
        else
            fail(outcome, "file", results[i].error + "\n");
    }

    int written = 0;   // blocks unpacked and written, or already there
    int skipped = 0;   // blocks of another method
    int kept = 0;      // edited files not overwritten
    int unchanged = 0; // of `written`: files that held their block already
    std::vector<std::int32_t> failed;   // blocks neither written nor skipped nor kept
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        const EntryOutcome& outcome = outcomes[n];
        JsonLine line;
        line.Number("block", n);
        switch (outcome.kind) {
        case Kind::Skipped:
            ++skipped;
            line.Text("status", outcome.status).Flag("written", false);
            break;
        case Kind::Failed:
            failed.push_back(n);
            NoteReason(outcome.reason);
            line.Error(outcome.told).Flag("written", false);
            break;
        case Kind::Kept:
            ++kept;
            line.Text("status", "ok").Flag("written", false).Flag("kept", true).Text("output", outcome.path);
            break;
        case Kind::Unchanged:
        case Kind::Written:
            ++written;
            line.Text("status", "ok").Flag("written", outcome.kind == Kind::Written);
            if (outcome.kind == Kind::Unchanged) {
                ++unchanged;
                line.Flag("unchanged", true);
            }
            line.Text("output", outcome.path).Number("size", outcome.size);
            break;
        }
        if (json)
            out << line.Done() << "\n";
    }
    if (json) {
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
        return UnpackAll(*image, *options.output, options.json, options.force, out, err);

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
        report << JsonLine()
                   .Number("block", number)
                   .Text("status", "ok")
                   .Flag("written", true)
                   .Text("output", path)
                   .Number("size", static_cast<long long>(block.bytes.size()))
                   .Text("start", AddressText(block.start))
                   .Text("end", AddressText(block.last))
                   .Done()
            << "\n";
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
