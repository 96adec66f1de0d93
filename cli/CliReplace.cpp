// CliReplace.cpp -- replace: putting new blocks into the image.
//
// The room rules come from the core (core/Replace.h), through what fit
// shares (CliPlacement.h), so what fit promises is what replace does.
// replace builds the whole new image in
// memory, has it checked against the old one (every entry decodes as
// before, the replaced ones to the new files, no other byte differs), and
// only then writes it, whole, with the file layer; the old image is kept
// beside it as IMAGE.bak unless asked otherwise.  A batch (--from) is one
// new image and one write.

#include "CliPlacement.h"
#include "CliTexts.h"

#include "BlockOperations.h"
#include "Errors.h"
#include "Files.h"
#include "Messages.h"
#include "Plural.h"
#include "Replace.h"
#include "BlockFiles.h"
#include "ImageEdit.h"
#include "ImagePutBack.h"
#include "PutBack.h"
#include "Text.h"

#include <algorithm>
#include <memory>
#include <sstream>

namespace cli {
namespace {

// The JSON line of a block file that failed in a batch: its entry, its
// name (as `key`: "input" read, "output" written), the failure's reason
// and what standard error was told (JsonLine::Error).
std::string FileFailureJson(std::int32_t number, const std::string& path, const char* reason,
                            const std::string& told, const char* key = "input")
{
    return JsonLine().Number("block", number).Text(key, path).Error(reason, told).Done();
}

// The entries that share entry `number`'s block in `table` but keep the
// old block under the plan (--only).
std::vector<std::int32_t> KeptOld(const ImageTable& table, const ReplacePlan& plan)
{
    std::vector<std::int32_t> kept;
    for (std::int32_t n : table.Sharing(plan.request.number))
        if (std::find(plan.entries.begin(), plan.entries.end(), n) == plan.entries.end())
            kept.push_back(n);
    return kept;
}

// A plan that cannot be carried out: one line to err, ending in `outcome`
// and what would fit instead, or `noWay` when nothing would (and with
// --json one line to out).  Its reason is always "does_not_fit".
Failed ReportRefusal(const ReplacePlan& plan, const std::vector<WayPlan>& ways, const std::string& noWay,
                     const std::string& input, const char* outcome, const Options& options, std::ostream& out,
                     std::ostream& err)
{
    // The very line fit prints, so a block reads the same whichever
    // command judged it.
    const std::string why = ReplaceRefusalMessage(plan);
    err << why << " " << outcome;
    if (!ways.empty())
        err << " " << WaysToFitMessage(ways, plan.request.placement != Placement::OwnRoom);
    else if (!noWay.empty())
        err << " " << noWay;
    err << "\n";
    if (options.json) {
        JsonLine line = PlanJson(plan, input);
        line.Text("status", "refused");
        if (!plan.Moves())
            line.Number("room", static_cast<long long>(plan.room)).Number("spare", plan.Spare());
        out << line.Texts("would_fit", WayKeys(ways)).Text("error", why).Done() << "\n";
    }
    return {"does_not_fit"};
}

// A block put into the new image (or, in a dry run, that would be).
void ReportPut(const ImageTable& before, const ReplacePlan& plan, const std::string& input,
               const Options& options, std::ostream& out)
{
    const std::vector<std::int32_t> kept = KeptOld(before, plan);
    if (options.json) {
        JsonLine line = PlanJson(plan, input);
        line.Text("status", options.dryRun ? "fits" : "replaced");
        if (!plan.Moves())
            line.Number("room", static_cast<long long>(plan.room)).Number("spare", plan.Spare());
        line.Flag("moved", plan.Moves()).Numbers("entries", plan.entries);
        if (!kept.empty())
            line.Numbers("kept_old", kept);
        out << line.Done() << "\n";
        return;
    }
    out << texts::PlanLine(plan, options.dryRun ? texts::WouldFitVerb : texts::WrittenVerb)
        << texts::PutConsequences(plan, kept, options.dryRun) << "\n";
}

// The names of the image's kept copies; none with --no-backup, -o or
// --dry-run, which leave the image as it is.
KeptCopies CopiesOf(const Options& options, const std::string& imagePath)
{
    if (options.noBackup || options.output || options.dryRun)
        return {};
    return {imagePath + ".bak", imagePath + ".orig"};
}

// The image, read (and locked when it is changed in place: ops::ImageEdit);
// none after reporting why not.  What a killed run left is told.
Reported<std::unique_ptr<ops::ImageEdit>> ReadEditedImage(const Options& options, const std::string& imagePath,
                                                          std::ostream& err)
{
    ops::Failure failure;
    std::unique_ptr<ops::ImageEdit> image =
        ops::ImageEdit::Open(imagePath, !options.output && !options.dryRun, CopiesOf(options, imagePath), failure);
    if (!image)
        return Report(failure, err);
    for (const std::string& left : image->Leftovers())
        err << LeftoverRemovedMessage(left) << "\n";
    if (!image->BackupRestored().empty())
        err << ops::BackupPutBackMessage(DisplayName(image->BackupRestored())) << "\n";
    return {std::move(image)};
}

// The regular file an input operand reads ("-": standard input, when it is
// one); nullopt for a stream, a FIFO or a device, which nothing replaces.
// Nothing is opened by name, so a FIFO is not disturbed.
std::optional<FileIdentity> InputIdentity(const std::string& path)
{
    if (path != "-")
        return KindOf(path) == NameKind::RegularFile ? IdentityOf(path) : std::nullopt;
    try {
        const InputFile in = InputFile::StandardInput();
        return in.Size() ? std::optional<FileIdentity>(in.Identity()) : std::nullopt;
    } catch (const EFileError&) {
        return std::nullopt;
    }
}

// Refuses, before anything is read or written, what would write over an
// input: an -o that is the image (through standard output too), FILE or a
// file of --from DIR; and a backup of the image (IMAGE.bak, or IMAGE.orig,
// the copy made once at the first replacement) named as FILE or as -o,
// whose writing would lose it or the input.  Failed after reporting it.
Failed InputsSpared(const Options& options, const std::string& imagePath, const std::vector<std::string>& files,
                  std::ostream& err)
{
    std::vector<std::string> backups;   // "-" as the image has none: it needs -o
    if (imagePath != "-")
        backups = {imagePath + ".bak", imagePath + ".orig"};
    auto backupOf = [&](const std::string& path) -> const std::string* {
        const std::optional<FileIdentity> input = path == "-" ? InputIdentity(path) : std::nullopt;
        for (const std::string& backup : backups)
            if (path == "-" ? input && IdentityOf(backup) == input : ops::SamePlace(path, backup))
                return &backup;
        return nullptr;
    };
    auto refuseBackup = [&](const std::string& given, const std::string& backup) {
        err << texts::BackupNamed(DisplayName(given), DisplayName(backup)) << "\n";
        return Failed{"backup_named"};
    };
    if (options.output) {
        const std::string& output = *options.output;
        if (const std::string* backup = output == "-" ? nullptr : backupOf(output))
            return refuseBackup(output, *backup);
        const std::optional<FileIdentity> target = OutputIdentity(output);
        std::vector<std::string> inputs = files;
        inputs.push_back(imagePath);
        if (options.table)
            inputs.push_back(*options.table);
        for (const std::string& input : inputs) {
            const std::optional<FileIdentity> read = InputIdentity(input);
            if (read && target && *read == *target) {
                err << SameFileMessage(DisplayName(output)) << " " << texts::ImageUnchanged() << "\n";
                return {"same_file"};
            }
        }
    }
    for (const std::string& file : files)
        if (const std::string* backup = backupOf(file))
            return refuseBackup(file, *backup);
    return {};
}

// The image to edit, once no input is something the edit would write over
// (InputsSpared), read and locked (ReadEditedImage); none after telling why.
Reported<std::unique_ptr<ops::ImageEdit>> OpenForEdit(const Options& options, const std::string& imagePath,
                                                      const std::vector<std::string>& inputs, std::ostream& err)
{
    if (const Failed failed = InputsSpared(options, imagePath, inputs, err))
        return failed;
    return ReadEditedImage(options, imagePath, err);
}

// What a replacement made, for its last step to write and tell.
struct NewImage {
    const massiv& after;   // the new image
    std::string report;    // a line per block put in, shown once the image is written
    std::string counts;    // the start of the summary line ("" for one block)
    JsonLine summary;      // the summary's JSON keys so far
};

// The last step: the new image written (or not, in a dry run or when
// nothing changed); then the lines about the blocks put in (`report`) and
// the one summary line, which starts with `counts`.  Failed after
// reporting a failure, which says what was and was not written.
Failed Finish(const Options& options, const std::string& imagePath, ops::ImageEdit& image, NewImage made,
            std::ostream& out, std::ostream& err)
{
    const massiv& after = made.after;
    const std::string& report = made.report;
    const std::string& counts = made.counts;
    JsonLine& summary = made.summary;
    auto done = [&](const std::string& text) {
        out << report;
        if (options.json)
            out << summary.Done() << "\n";
        else
            out << counts << text << "\n";
    };
    if (options.dryRun) {
        summary.Flag("dry_run", true);
        done(texts::DryRunDone());
        return {};
    }
    // Nothing to write is nothing written: no new image, and the kept
    // copies stay what they were.
    if (after == image.Bytes()) {
        done(texts::ImageUnchanged());
        return {};
    }
    if (options.output) {
        if (const Failed failed = Write(*options.output, after, err))
            return failed;
        summary.Text("written", *options.output);
        done(texts::NewImageWritten(DisplayName(*options.output), DisplayName(imagePath)));
        return {};
    }
    const KeptCopies& copies = image.Copies();
    const ops::ImageEdit::Committed committed = image.Commit(after);
    if (!committed.written)
        return Report(committed.failure, err);
    summary.Text("written", imagePath);
    if (committed.backupWritten)
        summary.Text("backup", copies.backup);
    if (committed.originalMade)
        summary.Text("original", copies.original);
    done(texts::ImageWritten(DisplayName(imagePath), committed.backupWritten ? DisplayName(copies.backup) : "",
                             committed.originalMade ? DisplayName(copies.original) : ""));
    return {};
}

// ---- one block ------------------------------------------------------------

Exit ReplaceOne(const Options& options, std::ostream& out, std::ostream& err)
{
    ExpectOperands(options, "replace", 3, texts::ReplaceOperands);
    const std::int32_t number = BlockNumber(options.operands[1]);
    const ReplaceRequest request = RequestFrom(options, number);
    const int cannot = options.dryRun ? ExitCannotTell : ExitFailed;   // when the answer cannot be found
    const std::string& imagePath = options.operands[0];
    const std::string& input = options.operands[2];

    Reported<std::unique_ptr<ops::ImageEdit>> opened = OpenForEdit(options, imagePath, {input}, err);
    if (!opened)
        return {cannot, opened.reason};
    ops::ImageEdit& edited = **opened;
    const massiv& image = edited.Bytes();
    const Reported<massiv> contents = ReadNewContents(options, input, err);
    if (!contents)
        return {cannot, contents.reason};
    const Reported<PackedFile> packed = PackInput(input, *contents, options, err);
    if (!packed)
        return {cannot, packed.reason};

    const ImageTable table(image);
    const Trial trial = TryReplace(image, table, request, packed->block, *contents);
    const ReplacePlan& plan = trial.plan;
    if (plan.status == ReplacePlan::Status::NoOldBlock) {
        err << BlockProblemLine(table.Entry(number), number)
            << " " << texts::NothingToReplaceHere() << "\n";
        return {cannot, "no_old_block"};
    }
    if (plan.status != ReplacePlan::Status::Fits) {
        const std::vector<WayPlan> ways = CheckedWaysToFit(image, table, request, MethodOf(options), *contents);
        const Failed refused =
            ReportRefusal(plan, ways, ways.empty() ? NoWayHint(image, table, request, *contents) : std::string(),
                          input, texts::ImageUnchanged().c_str(), options, out, err);
        return {ExitDoesNotFit, refused.reason};
    }
    if (trial.fault) {
        err << VerifyFaultMessage(trial.fault) << " " << texts::NothingWritten() << "\n";
        return {ExitFailed, "check_failed"};
    }
    ReportNamingFill(trial.namingFill, err);
    const massiv& after = trial.after;
    if (after == image) {
        // The very block is there already: nothing to write, and the kept
        // copies must not turn over for it.
        if (options.json)
            out << PlanJson(plan, input).Text("status", "unchanged").Done() << "\n";
        else
            out << UnchangedBlockMessage(number) << "\n";
        return {options.dryRun ? ExitFits : ExitDone};
    }
    std::ostringstream report;
    ReportPut(table, plan, input, options, report);
    if (const Failed failed = Finish(options, imagePath, edited, {after, report.str(), "", JsonLine()}, out, err))
        return {ExitFailed, failed.reason};
    return {ExitDone};
}

// ---- a folder of blocks ---------------------------------------------------

// The names DIR/000.bin ... DIR/428.bin that are there, whatever they are.
std::vector<std::string> NamesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        const std::string path = JoinPath(dir, BlockFileName(n));
        if (KindOf(path) != NameKind::Missing)
            names.push_back(path);
    }
    return names;
}

// The one way the options ask for, as the planner takes it.
PutBackWay WayFrom(const Options& options, const ReplaceRequest& request)
{
    PutBackWay way;
    way.placement = request.placement;
    way.alignment = request.alignment;
    way.method = MethodOf(options);
    return way;
}

// One block of the folder that is not put in, told: to err, with --json to
// out.  Its reason; none for a block that is put in or left as it is.
Failed ReportFolderRefusal(const FolderBlock& block, const std::string& dir, const Options& options,
                         const ImageTable& table, std::ostream& out, std::ostream& err)
{
    using Verdict = FolderBlock::Verdict;
    const std::string path = JoinPath(dir, BlockFileName(block.lead));
    switch (block.verdict) {
    case Verdict::Conflict:
        err << texts::SharedFilesDiffer(block.entries, block.differing.front(), block.lead) << "\n";
        if (options.json) {
            std::vector<std::int32_t> changed = block.differing;
            changed.insert(changed.begin(), block.lead);
            out << JsonLine()
                       .Numbers("entries", block.entries)
                       .Numbers("differing", changed)
                       .Text("status", "conflict")
                       .Text("reason", "shared_files_differ")
                       .Done()
                << "\n";
        }
        return {"shared_files_differ"};
    case Verdict::PackRefused: {
        const std::string told = PackRefusalMessage(block.packStatus, block.fileSize, DisplayName(path)) + "\n";
        err << told;
        if (options.json)
            out << FileFailureJson(block.lead, path, "not_packable", told) << "\n";
        return {"not_packable"};
    }
    case Verdict::DoesNotFit:
        if (block.firstPlan.status == ReplacePlan::Status::NoOldBlock) {
            const std::string told =
                BlockProblemLine(table.Entry(block.lead), block.lead) + " " + texts::NothingToReplace() + "\n";
            err << told;
            if (options.json)
                out << FileFailureJson(block.lead, path, "no_old_block", told) << "\n";
            return {"no_old_block"};
        }
        if (block.refused.fault) {
            // Fits by the room rules, but the new image would fail its check.
            const std::string told = VerifyFaultMessage(block.refused.fault) + " " + texts::NotReplaced + "\n";
            err << told;
            if (options.json)
                out << FileFailureJson(block.lead, path, "check_failed", told) << "\n";
            return {"check_failed"};
        }
        return ReportRefusal(block.firstPlan, block.otherWays, {}, path, texts::NotReplaced, options, out, err);
    case Verdict::Unchanged:
    case Verdict::Fits: return {};
    }
    return {};
}

} // namespace

// replace --from, and fit --from, which is its dry run (`command` names
// which one the user gave, for a wrong command line).  The plan is the
// core's, as the block window's is: each changed block takes the way the
// options ask for if it fits and passes the check; the files of a shared
// block still holding the old one follow the one that changed.
Exit ReplaceFrom(const Options& options, const char* command, std::ostream& out, std::ostream& err)
{
    using Verdict = FolderBlock::Verdict;
    ExpectOperands(options, command, 1, texts::FromOperands);
    if (options.at || options.only)
        throw UsageError{texts::AtAndOnlyNotWithFrom()};
    const ReplaceRequest request = RequestFrom(options, 0);
    const std::string& imagePath = options.operands[0];
    const std::string& dir = *options.from;
    const int cannot = options.dryRun ? ExitCannotTell : ExitFailed;
    std::optional<CharTable> table;   // --table: the folder's NNN.txt, encoded through it
    if (options.table) {
        Reported<CharTable> read = ReadTable(*options.table, err);
        if (!read)
            return {cannot, read.reason};
        table = std::move(*read);
    }

    Reported<std::unique_ptr<ops::ImageEdit>> opened = OpenForEdit(options, imagePath, NamesIn(dir), err);
    if (!opened)
        return {cannot, opened.reason};
    ops::ImageEdit& edited = **opened;
    const massiv& image = edited.Bytes();

    ops::NoProgress progress;
    const ops::FolderFiles files = table ? ops::ReadTextFiles(dir, *table, progress) : ops::ReadBlockFiles(dir, progress);
    if (files.failure) {
        err << texts::FolderMissing(DisplayName(dir)) << "\n";
        return {cannot, "file"};
    }
    const char* reason = nullptr;   // the last failure met, for --json's error object
    for (const auto& [number, failure] : files.unreadable) {
        reason = failure.reason;
        err << failure.message << "\n";
        if (options.json)
            out << FileFailureJson(number, JoinPath(dir, BlockFileName(number)), failure.reason, failure.message)
                << "\n";
    }
    if (files.present.empty()) {
        err << texts::NoBlockFiles(DisplayName(dir)) << "\n";
        return {cannot, "no_block_files"};
    }

    const FolderPlan plan = PlanFolderPutBack(image, files.files, {WayFrom(options, request)}, true);
    const ImageTable original(image);   // the old image's table, for the report
    std::ostringstream report;          // a line per block put in, shown once the image is written
    const int unreadable = static_cast<int>(files.unreadable.size());
    int replaced = 0, unchanged = 0, failed = unreadable;   // files, by outcome
    PutBackTally replacedBlocks, unchangedBlocks, refusedBlocks;   // blocks, by outcome
    for (int i = 0; i < unreadable; ++i)
        refusedBlocks.Add(1);
    for (const FolderBlock& block : plan.blocks) {
        const int count = static_cast<int>(block.entries.size());
        if (block.verdict == Verdict::Unchanged) {
            unchanged += count;
            unchangedBlocks.Add(block.entries.size());
        } else if (block.verdict == Verdict::Fits) {
            const std::string path = JoinPath(dir, BlockFileName(block.lead));
            ReportPut(original, block.chosen.plan, path, options, report);
            if (!block.following.empty() && !options.json)
                report << texts::FollowersNote(block.following, block.lead, options.dryRun,
                                               options.output.has_value())
                       << "\n";
            replaced += count;
            replacedBlocks.Add(block.entries.size());
        } else {
            if (const Failed refused = ReportFolderRefusal(block, dir, options, original, out, err))
                reason = refused.reason;
            failed += count;
            refusedBlocks.Add(block.entries.size());
        }
    }

    const BuiltPutBack built = plan.choices.empty() ? BuiltPutBack{} : BuildPutBack(image, plan.choices);
    if (!plan.choices.empty() && built.status != BuiltPutBack::Status::Built) {
        // The planner promises otherwise: a fault here is the program's own.
        err << PutBackRefusalMessage(built, 0) << " " << texts::NothingWritten() << "\n";
        return {ExitFailed, "check_failed"};
    }
    const massiv& after = plan.choices.empty() ? image : built.after;
    if (!plan.choices.empty())
        ReportNamingFill(NamingFill(image, after, built.puts), err);
    // Each entry is counted once: by its file's outcome, or as having none.
    const std::string counts = texts::FolderSummary(options.dryRun, replacedBlocks, unchangedBlocks, refusedBlocks,
                                                    files.missing);
    JsonLine summary;
    summary.Number("replaced", replaced).Number("unchanged", unchanged).Number("failed", failed)
        .Number("missing", static_cast<long long>(files.missing.size())).Numbers("missing_entries", files.missing);
    const Failed unwritten = Finish(options, imagePath, edited, {after, report.str(), counts, summary}, out, err);
    const bool written = !unwritten;
    if (unwritten)
        reason = unwritten.reason;
    if (options.dryRun)
        return {unreadable ? ExitCannotTell : failed ? ExitDoesNotFit : ExitFits, reason};
    // Once the image holds the new shared block, the files that followed get
    // its contents too (ops::WriteFollowers).  With -o the image keeps the
    // old block, and so do they.
    bool followed = true;
    if (written && !options.output && after != image) {
        const ops::FollowersWritten followers =
            table ? ops::WriteTextFollowers(dir, plan, ImageTable(after), {imagePath, IdentityOf(imagePath)}, *table)
                  : ops::WriteFollowers(dir, plan, files);
        for (const auto& [file, failure] : followers.failed) {
            std::int32_t lead = -1;
            for (const FolderBlock& block : plan.blocks)
                if (std::find(block.following.begin(), block.following.end(), file) != block.following.end())
                    lead = block.lead;
            const std::string path = JoinPath(dir, BlockFileName(file));
            reason = failure.reason;
            err << failure.message << "\n" << texts::FollowerNotWritten(DisplayName(path), file, lead) << "\n";
            if (options.json)
                out << FileFailureJson(file, path, failure.reason, failure.message, "output") << "\n";
            followed = false;
        }
    }
    return {written && failed == 0 && followed ? ExitDone : ExitFailed, reason};
}

// ---- replace --------------------------------------------------------------

Exit Replace(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsOutput | AcceptsSmallest | AcceptsJson | AcceptsPlacement | AcceptsWriting | AcceptsFrom |
                           AcceptsTable,
                       options, "replace");
    RefuseStandardInputTwice(options);
    if (!options.operands.empty() && options.operands[0] == "-" && !options.output && !options.dryRun)
        throw UsageError{texts::StandardInputImageNeedsOutput()};
    // With the new image on standard output (-o -, /dev/stdout), every line
    // about it goes to standard error, so that the output is the image alone.
    std::ostream& report = options.output && !options.dryRun ? ReportStream(*options.output, out, err) : out;
    return options.from ? ReplaceFrom(options, "replace", report, err) : ReplaceOne(options, report, err);
}

} // namespace cli
