// CliPatch.cpp -- patch and apply: the release step of a translation.
//
// `patch IMAGE` makes a patch from IMAGE.orig (or --base) to IMAGE, BPS by
// default, IPS with --ips; `apply PATCH IMAGE` applies one, in place as
// replace writes (IMAGE.bak, IMAGE.orig, the lock) or to -o.  The work and
// every refusal are the operations layer's (ops/Patch.h), so a window
// gives the same answers; this file only words them for a terminal or
// prints them as JSON.

#include "CliShared.h"
#include "CliTexts.h"

#include "ImagePatch.h"
#include "Files.h"

namespace cli {
namespace {

const char* FormatKey(patch::Format format) { return format == patch::Format::Ips ? "ips" : "bps"; }

// An image's sums as JSON keys, each named prefix + "_size" and so on.
void SumsJson(JsonLine& line, const std::string& prefix, const ops::ImageSums& sums, bool sha1)
{
    line.Number((prefix + "_size").c_str(), static_cast<long long>(sums.size));
    line.Text((prefix + "_crc32").c_str(), patch::Crc32Hex(sums.crc32));
    if (sha1)
        line.Text((prefix + "_sha1").c_str(), sums.sha1);
}

} // namespace

Exit MakePatch(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsOutput | AcceptsJson | AcceptsBase | AcceptsIps, options, "patch");
    ExpectOperands(options, "patch", 1, texts::PatchOperands);
    const std::string& image = options.operands[0];
    if (image == "-" && (!options.base || !options.output))
        throw UsageError{texts::PatchOfStandardInputNeeds()};
    if (image == "-" && *options.base == "-")
        throw UsageError{texts::PatchAndImageBothStandardInput()};
    const patch::Format format = options.ips ? patch::Format::Ips : patch::Format::Bps;
    const std::string base = options.base ? *options.base : ops::DefaultBase(image);
    const std::string output = options.output ? *options.output : ops::DefaultPatchPath(image, format);

    const ops::PatchMade made = ops::MakePatch(image, base, output, format);
    if (made.failure) {
        ops::Failure failure = made.failure;
        // On the same line: --json's error object carries the last one.
        if (std::string(failure.reason) == "no_base" && !options.base)
            failure.message += " " + texts::BaseHint();
        return {ExitFailed, Report(failure, err).reason};
    }
    std::ostream& report = ReportStream(output, out, err);
    if (options.json) {
        JsonLine line;
        line.Text("output", output).Text("format", FormatKey(format)).Number("patch_size",
                                                                             static_cast<long long>(made.patchSize));
        line.Text("base", base);
        SumsJson(line, "base", made.base, true);
        line.Text("image", image);
        SumsJson(line, "image", made.image, true);
        report << line.Flag("identical", made.identical).Done() << "\n";
    } else {
        for (const std::string& text : made.lines)
            report << text << "\n";
    }
    return {ExitDone};
}

Exit ApplyPatch(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsOutput | AcceptsJson | AcceptsWriting, options, "apply");
    // The image is replaced as every change of it is: with its kept copies.
    if (options.noBackup)
        throw UsageError{texts::CommandRefusesOption("apply", "--no-backup")};
    ExpectOperands(options, "apply", 2, texts::ApplyOperands);
    const std::string& patchPath = options.operands[0];
    const std::string& image = options.operands[1];
    if (patchPath == "-" && image == "-")
        throw UsageError{texts::PatchAndImageBothStandardInput()};
    if (image == "-" && !options.output && !options.dryRun)
        throw UsageError{texts::StandardInputImageNeedsOutput()};
    const std::string output = options.output ? *options.output : "";

    const ops::PatchApplied applied = ops::ApplyPatch(patchPath, image, output, options.dryRun);
    for (const std::string& note : applied.notes)
        err << note << "\n";
    if (applied.failure) {
        return {ExitFailed, Report(applied.failure, err).reason};
    }
    std::ostream& report = options.output && !options.dryRun ? ReportStream(output, out, err) : out;
    if (options.json) {
        JsonLine line;
        line.Text("patch", patchPath).Text("format", FormatKey(applied.format)).Text("image", image);
        line.Text("status", applied.alreadyTarget ? "unchanged" : options.dryRun ? "fits" : "applied");
        line.Flag("checked", !applied.unchecked);
        SumsJson(line, "image", applied.before, false);
        SumsJson(line, "result", applied.after, true);
        if (options.dryRun)
            line.Flag("dry_run", true);
        if (applied.written) {
            line.Text("written", output.empty() ? image : output);
            const KeptCopies copies = ops::CopiesOf(image);
            if (applied.committed.backupWritten)
                line.Text("backup", copies.backup);
            if (applied.committed.originalMade)
                line.Text("original", copies.original);
        }
        report << line.Done() << "\n";
    } else {
        report << applied.message << "\n";
    }
    return {ExitDone};
}

} // namespace cli
