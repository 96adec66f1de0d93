// CliPack.cpp -- pack: files into blocks, each written beside its file
// (NAME.lzs) or where -o says.
//
// Each file is judged alone -- its failure told, with --json on a line of
// its own -- and the others are still packed; a file whose size is known
// is refused from the size alone, before it is read.

#include "CliShared.h"
#include "CliTexts.h"

#include "BlockOperations.h"
#include "Errors.h"
#include "Files.h"
#include "Messages.h"

#include <optional>
#include <sstream>

namespace cli {

namespace {

// The input packed with the chosen encoder, or nullopt after reporting why
// it cannot be.  A file whose size is known is refused from its size
// alone; a stream is read no further than the largest packable input.
Reported<PackedFile> PackFile(InputFile& input, const Options& options, std::size_t& inputSize, std::ostream& err)
{
    const std::string shown = DisplayName(input.Path());
    // A size of 0 may be no size at all (/proc/self/status): such a file
    // is read to its end, like a stream, before it is judged.
    if (const std::optional<std::uint64_t> size = input.Size(); size && *size > 0) {
        const PackedFile::Status status = PackableSize(*size);
        if (status != PackedFile::Status::Done) {
            err << PackRefusalMessage(status, *size, shown) << "\n";
            return Failed{"not_packable"};
        }
    }
    massiv bytes;
    try {
        bytes = input.ReadAll(lzss::MaxRawSize);
    } catch (const EFileError& e) {
        err << e.what() << "\n";
        return Failed{"file"};
    }
    inputSize = bytes.size();
    return PackInput(input.Path(), std::move(bytes), options, err);
}

// The input opened, or none after reporting why not.
Reported<InputFile> OpenReported(const std::string& path, std::ostream& err)
{
    try {
        return OpenInput(path);
    } catch (const EFileError& e) {
        err << e.what() << "\n";
        return Failed{"file"};
    }
}

} // namespace

Exit Pack(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsOutput | AcceptsSmallest | AcceptsJson, options, "pack");
    if (options.operands.empty())
        throw UsageError{texts::PackNeedsFile()};
    if (options.output && options.operands.size() > 1)
        throw UsageError{texts::OutputForOneFileOnly()};

    Exit exit;   // the reason: the last file's, none when it was packed
    for (const std::string& input : options.operands) {
        const std::string output = options.output ? *options.output : input == "-" ? "-" : input + ".lzs";
        std::ostream& report = ReportStream(output, out, err);
        std::size_t size = 0;
        // This file's failure, kept for its JSON line and then told.
        std::ostringstream why;
        Reported<InputFile> file = OpenReported(input, why);
        const Reported<PackedFile> packed = file ? PackFile(*file, options, size, why) : file.Failure();
        const Failed failed = packed ? Write(output, packed->block, *file, why) : packed.Failure();
        err << why.str();
        exit.reason = failed.reason;
        if (failed) {
            exit.status = ExitFailed;
            std::string message = why.str();
            if (!message.empty() && message.back() == '\n')
                message.pop_back();
            if (options.json)
                report << JsonLine()
                              .Text("input", input)
                              .Text("status", "error")
                              .Text("reason", failed.reason)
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
    return exit;
}

} // namespace cli
