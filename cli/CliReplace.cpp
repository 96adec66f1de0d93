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

#include <algorithm>
#include <memory>
#include <sstream>

namespace cli {
namespace {

// The JSON line of a block file that failed in a batch: its entry, its
// name (as `key`: "input" read, "output" written) and what standard error
// was told (JsonLine::Error).
std::string FileFailureJson(std::int32_t number, const std::string& path, const std::string& told,
                            const char* key = "input")
{
    return JsonLine().Number("block", number).Text(key, path).Error(told).Done();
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
// (and with --json one to out).
void ReportRefusal(const ReplacePlan& plan, const std::vector<FitWay>& ways, const std::string& input,
                   const char* outcome, const Options& options, std::ostream& out, std::ostream& err)
{
    // Too long for its room: the very line fit prints, so a block reads the
    // same whichever command judged it.
    const std::string why = plan.status == ReplacePlan::Status::TooLong
                                ? texts::PlanLine(plan, texts::DoesNotFitVerb)
                                : ReplaceRefusalMessage(plan);
    NoteReason("does_not_fit");
    err << why << " " << outcome;
    if (!ways.empty())
        err << " " << WaysToFitMessage(ways);
    err << "\n";
    if (options.json) {
        JsonLine line = PlanJson(plan, input);
        line.Text("status", "refused");
        if (!plan.Moves())
            line.Number("room", static_cast<long long>(plan.room)).Number("spare", plan.Spare());
        out << line.Texts("would_fit", WayKeys(ways)).Text("error", why).Done() << "\n";
    }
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

// The image a replacement works on, read whole.  Changed in place, it is
// locked from before it is read until the new image is in place, so that
// two runs on one image never lose an edit.
struct EditedImage {
    std::unique_ptr<LockedImage> lock;   // in place only
    massiv bytes;                        // the image as read
};

// The image, read (and locked when it is changed in place); nullopt after
// reporting why not.  Refuses a kept copy's name that is not a plain file
// before anything is read, and removes what an interrupted run left.
std::optional<EditedImage> ReadEditedImage(const Options& options, const std::string& imagePath, std::ostream& err)
{
    const KeptCopies copies = CopiesOf(options, imagePath);
    EditedImage image;
    try {
        if (!copies.backup.empty()) {
            CheckKeptCopyName(copies.backup);
            CheckKeptCopyName(copies.original);
        }
        if (options.output || options.dryRun) {
            std::optional<massiv> bytes = ReadWholeImage(imagePath, err);
            if (!bytes)
                return std::nullopt;
            image.bytes = std::move(*bytes);
            return image;
        }
        image.lock = std::make_unique<LockedImage>(imagePath);
        for (const std::string& name : {image.lock->Target(), copies.backup, copies.original})
            if (!name.empty())
                for (const std::string& left : RemoveLeftoverTemporaries(name))
                    err << LeftoverRemovedMessage(DisplayName(left)) << "\n";
        if (const std::optional<std::uint64_t> size = image.lock->File().Size(); size && *size > LargestEditedImage) {
            NoteReason("image_too_large");
            err << ImageTooLargeToEditMessage(DisplayName(imagePath), *size) << " " << texts::ImageUnchanged() << "\n";
            return std::nullopt;
        }
        image.bytes = image.lock->ReadAll(LargestEditedImage);
    } catch (const EFileError& e) {
        NoteReason("file");
        err << e.what() << ". " << texts::ImageUnchanged() << "\n";
        return std::nullopt;
    }
    if (image.bytes.size() < PointerTableEnd) {
        NoteReason("no_pointer_table");
        err << NoPointerTableMessage(DisplayName(imagePath)) << "\n";
        return std::nullopt;
    }
    return image;
}

// Whether two paths name one file: one file now, through any link or hard
// link, or -- where nothing is there yet -- one name in one folder.
bool SamePlace(const std::string& a, const std::string& b)
{
    const std::optional<FileIdentity> first = IdentityOf(a), second = IdentityOf(b);
    if (first || second)
        return first && second && *first == *second;
#ifdef _WIN32
    const char* const separators = "/\\";
#else
    const char* const separators = "/";
#endif
    auto folderAndName = [&](const std::string& path) {
        const std::size_t cut = path.find_last_of(separators);
        if (cut == std::string::npos)
            return std::make_pair(IdentityOf("."), path);
        return std::make_pair(IdentityOf(path.substr(0, cut + 1)), path.substr(cut + 1));
    };
    const auto [folderA, nameA] = folderAndName(a);
    const auto [folderB, nameB] = folderAndName(b);
    return a == b || (folderA && folderB && *folderA == *folderB && nameA == nameB);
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
// whose writing would lose it or the input.  False after reporting it.
bool InputsSpared(const Options& options, const std::string& imagePath, const std::vector<std::string>& files,
                  std::ostream& err)
{
    std::vector<std::string> backups;   // "-" as the image has none: it needs -o
    if (imagePath != "-")
        backups = {imagePath + ".bak", imagePath + ".orig"};
    auto backupOf = [&](const std::string& path) -> const std::string* {
        const std::optional<FileIdentity> input = path == "-" ? InputIdentity(path) : std::nullopt;
        for (const std::string& backup : backups)
            if (path == "-" ? input && IdentityOf(backup) == input : SamePlace(path, backup))
                return &backup;
        return nullptr;
    };
    auto refuseBackup = [&](const std::string& given, const std::string& backup) {
        NoteReason("backup_named");
        err << texts::BackupNamed(DisplayName(given), DisplayName(backup)) << "\n";
        return false;
    };
    if (options.output) {
        const std::string& output = *options.output;
        if (const std::string* backup = output == "-" ? nullptr : backupOf(output))
            return refuseBackup(output, *backup);
        const std::optional<FileIdentity> target = OutputIdentity(output);
        std::vector<std::string> inputs = files;
        inputs.push_back(imagePath);
        for (const std::string& input : inputs) {
            const std::optional<FileIdentity> read = InputIdentity(input);
            if (read && target && *read == *target) {
                NoteReason("same_file");
                err << SameFileMessage(DisplayName(output)) << " " << texts::ImageUnchanged() << "\n";
                return false;
            }
        }
    }
    for (const std::string& file : files)
        if (const std::string* backup = backupOf(file))
            return refuseBackup(file, *backup);
    return true;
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
// the one summary line, which starts with `counts`.  False after
// reporting a failure, which says what was and was not written.
bool Finish(const Options& options, const std::string& imagePath, EditedImage& image, NewImage made,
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
        return true;
    }
    // Nothing to write is nothing written: no new image, and the kept
    // copies stay what they were.
    if (after == image.bytes) {
        done(texts::ImageUnchanged());
        return true;
    }
    if (options.output) {
        if (!Write(*options.output, after, err))
            return false;
        summary.Text("written", *options.output);
        done(texts::NewImageWritten(DisplayName(*options.output), DisplayName(imagePath)));
        return true;
    }
    const KeptCopies copies = CopiesOf(options, imagePath);
    ImageReplaced replaced;
    try {
        ReplaceImage(*image.lock, image.bytes, after, copies, replaced);
    } catch (const EFileError& e) {
        NoteReason("file");
        err << e.what() << ". " << ImageNotReplacedMessage(DisplayName(copies.backup), replaced.originalMade,
                                                          DisplayName(copies.original))
            << "\n";
        return false;
    }
    summary.Text("written", imagePath);
    if (replaced.backupWritten)
        summary.Text("backup", copies.backup);
    if (replaced.originalMade)
        summary.Text("original", copies.original);
    done(texts::ImageWritten(DisplayName(imagePath), replaced.backupWritten ? DisplayName(copies.backup) : "",
                             replaced.originalMade ? DisplayName(copies.original) : ""));
    return true;
}

// The new image's check, reported; true when it passed.
bool Checked(const massiv& before, const massiv& after, const std::vector<PutBack>& puts, std::ostream& err)
{
    const VerifyFault fault = VerifyReplace(before, after, puts);
    if (fault) {
        NoteReason("check_failed");
        err << VerifyFaultMessage(fault) << " " << texts::NothingWritten() << "\n";
    }
    return !fault;
}

// ---- one block ------------------------------------------------------------

int ReplaceOne(const Options& options, std::ostream& out, std::ostream& err)
{
    ExpectOperands(options, "replace", 3, texts::ReplaceOperands);
    const std::int32_t number = BlockNumber(options.operands[1]);
    const ReplaceRequest request = RequestFrom(options, number);
    const int cannot = options.dryRun ? ExitCannotTell : ExitFailed;   // when the answer cannot be found
    const std::string& imagePath = options.operands[0];
    const std::string& input = options.operands[2];

    if (!InputsSpared(options, imagePath, {input}, err))
        return cannot;
    std::optional<EditedImage> edited = ReadEditedImage(options, imagePath, err);
    if (!edited)
        return cannot;
    const massiv& image = edited->bytes;
    std::optional<massiv> contents = ReadInput(input, err, BlockFileLimit);
    if (!contents)
        return cannot;
    const std::optional<PackedFile> packed = PackInput(input, *contents, options, err);
    if (!packed)
        return cannot;

    const ImageTable table(image);
    const Trial trial = TryReplace(image, table, request, packed->block, *contents);
    const ReplacePlan& plan = trial.plan;
    if (plan.status == ReplacePlan::Status::NoOldBlock) {
        NoteReason("no_old_block");
        err << BlockProblemLine(table.Entry(number), number)
            << " " << texts::NothingToReplaceHere() << "\n";
        return cannot;
    }
    if (plan.status != ReplacePlan::Status::Fits) {
        ReportRefusal(plan, CheckedWays(image, table, request, options, packed->block, *contents), input,
                      texts::ImageUnchanged().c_str(), options, out, err);
        return ExitDoesNotFit;
    }
    if (trial.fault) {
        NoteReason("check_failed");
        err << VerifyFaultMessage(trial.fault) << " " << texts::NothingWritten() << "\n";
        return ExitFailed;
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
        return options.dryRun ? ExitFits : ExitDone;
    }
    std::ostringstream report;
    ReportPut(table, plan, input, options, report);
    return Finish(options, imagePath, *edited, {after, report.str(), "", JsonLine()}, out, err) ? ExitDone : ExitFailed;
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

} // namespace

// replace --from, and fit --from, which is its dry run (`command` names
// which one the user gave, for a wrong command line).
int ReplaceFrom(const Options& options, const char* command, std::ostream& out, std::ostream& err)
{
    ExpectOperands(options, command, 1, texts::FromOperands);
    if (options.at || options.only)
        throw UsageError{texts::AtAndOnlyNotWithFrom()};
    ReplaceRequest request = RequestFrom(options, 0);
    const std::string& imagePath = options.operands[0];
    const std::string& dir = *options.from;

    if (!InputsSpared(options, imagePath, NamesIn(dir), err))
        return options.dryRun ? ExitCannotTell : ExitFailed;
    std::optional<EditedImage> edited = ReadEditedImage(options, imagePath, err);
    if (!edited)
        return options.dryRun ? ExitCannotTell : ExitFailed;
    const massiv& image = edited->bytes;
    if (!IdentityOf(dir)) {
        NoteReason("file");
        err << texts::FolderMissing(DisplayName(dir)) << "\n";
        return options.dryRun ? ExitCannotTell : ExitFailed;
    }

    // The files there, by entry; a file that cannot be read is a failure.
    std::vector<std::optional<massiv>> files(PointerCount);
    int unreadable = 0;   // files present but not read
    int present = 0;      // files NNN.bin found
    std::vector<std::int32_t> missing;   // entries without a file, for the summary to account for every entry
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        const std::string path = JoinPath(dir, BlockFileName(n));
        const NameKind kind = KindOf(path);
        if (kind == NameKind::Missing) {
            missing.push_back(n);
            continue;
        }
        ++present;
        // Only regular files are read from a folder: a FIFO there may never
        // end, and a link to nothing is no file -- either is named, not
        // passed over.
        std::ostringstream why;
        if (kind != NameKind::RegularFile) {
            NoteReason("file");
            why << FileErrorMessage(texts::CannotOpenFile, DisplayName(path),
                                    kind == NameKind::DanglingLink ? FileProblem::DanglingLink
                                                                   : FileProblem::NotReadable)
                << "\n";
        } else {
            files[n] = ReadInput(path, why, BlockFileLimit);
        }
        if (!files[n]) {
            ++unreadable;
            err << why.str();
            if (options.json)
                out << FileFailureJson(n, path, why.str()) << "\n";
        }
    }
    if (present == 0) {
        NoteReason("no_block_files");
        err << texts::NoBlockFiles(DisplayName(dir)) << "\n";
        return options.dryRun ? ExitCannotTell : ExitFailed;
    }

    ImageTable table(image);               // the new image's table, kept up to date
    const ImageTable original = table;      // the old image's, for the report
    massiv after = image;
    std::vector<PutBack> puts;
    std::ostringstream report;   // a line per block put in, shown once the image is written
    std::vector<bool> handled(PointerCount, false);   // entries whose block was looked at
    int replaced = 0, unchanged = 0, failed = unreadable;   // files, by outcome
    // Files that held the old shared block and follow an edited one: (file, edited file).
    std::vector<std::pair<std::int32_t, std::int32_t>> followers;
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        if (!files[n] || handled[n])
            continue;
        // Every file of the entries that name this block.  unpack all writes
        // one file per entry, so a shared block comes out as equal files and
        // the user edits one of them: the files still holding the old block
        // follow the one that changed.  Only changed files that differ from
        // each other leave no way to tell which one is meant.
        std::vector<std::int32_t> withFiles, changed, following;
        const UnpackedBlock& old = table.Entry(n);
        const bool oldKnown = old.status == UnpackedBlock::Status::Done;
        for (std::int32_t m : table.Sharing(n)) {
            handled[m] = true;
            if (!files[m])
                continue;
            withFiles.push_back(m);
            (oldKnown && *files[m] == old.bytes ? following : changed).push_back(m);
        }
        if (changed.empty()) {
            unchanged += static_cast<int>(withFiles.size());
            continue;
        }
        const std::int32_t lead = changed.front();   // the file the block is made from
        const massiv& contents = *files[lead];
        const std::string path = JoinPath(dir, BlockFileName(lead));
        std::vector<std::int32_t> differing;   // changed files that differ from the lead's
        for (std::int32_t m : changed)
            if (*files[m] != contents)
                differing.push_back(m);
        if (!differing.empty()) {
            NoteReason("shared_files_differ");
            err << texts::SharedFilesDiffer(withFiles, differing.front(), lead) << "\n";
            if (options.json)
                out << JsonLine()
                           .Numbers("entries", withFiles)
                           .Numbers("differing", changed)
                           .Text("status", "conflict")
                           .Text("reason", "shared_files_differ")
                           .Done()
                    << "\n";
            failed += static_cast<int>(withFiles.size());
            continue;
        }
        std::ostringstream why;
        const std::optional<PackedFile> packed = PackInput(path, contents, options, why);
        if (!packed) {
            err << why.str();
            if (options.json)
                out << FileFailureJson(lead, path, why.str()) << "\n";
            failed += static_cast<int>(withFiles.size());
            continue;
        }
        request.number = lead;
        const ReplacePlan plan = PlanReplace(table, request, static_cast<std::uint32_t>(packed->block.size()));
        if (plan.status != ReplacePlan::Status::Fits) {
            if (plan.status == ReplacePlan::Status::NoOldBlock) {
                NoteReason("no_old_block");
                const std::string told = BlockProblemLine(old, n) + " " + texts::NothingToReplace() + "\n";
                err << told;
                if (options.json)
                    out << FileFailureJson(lead, path, told) << "\n";
            } else
                ReportRefusal(plan, CheckedWays(after, table, request, options, packed->block, contents), path,
                              texts::NotReplaced, options, out, err);
            failed += static_cast<int>(withFiles.size());
            continue;
        }
        ApplyReplace(after, plan, packed->block);
        table.Update(after, plan.entries);
        puts.push_back({plan, contents});
        ReportPut(original, plan, path, options, report);
        if (!following.empty() && !options.json)
            report << texts::FollowersNote(following, lead, options.dryRun, options.output.has_value()) << "\n";
        for (std::int32_t m : following)
            followers.push_back({m, lead});
        replaced += static_cast<int>(withFiles.size());
    }

    if (!puts.empty() && !Checked(image, after, puts, err))
        return ExitFailed;
    ReportNamingFill(NamingFill(image, after, puts), err);
    // Each entry is counted once: by its file's outcome, or as having none.
    const std::string counts = texts::FolderSummary(options.dryRun, replaced, unchanged, failed, missing);
    JsonLine summary;
    summary.Number("replaced", replaced).Number("unchanged", unchanged).Number("failed", failed)
        .Number("missing", static_cast<long long>(missing.size())).Numbers("missing_entries", missing);
    const bool written = Finish(options, imagePath, *edited, {after, report.str(), counts, summary}, out, err);
    if (options.dryRun)
        return unreadable ? ExitCannotTell : failed ? ExitDoesNotFit : ExitFits;
    // Once the image holds the new shared block, the files that followed get
    // its contents too.  Left with the old one they would read, next time,
    // as an edit of their own, and take the block back to what it was.  They
    // held exactly the old block, so nothing of the user's is lost.  With -o
    // the image keeps the old block, and so do they.
    // They are one batch, flushed to disk once (FileBatch).
    bool followed = true;
    if (written && !options.output && after != edited->bytes && !followers.empty()) {
        FileBatch batch;
        std::vector<std::string> told(PointerCount);   // by file: why it was not written
        std::vector<std::int32_t> batched;             // the files in the batch, in its order
        for (const auto& [file, lead] : followers) {
            try {
                batch.Add(JoinPath(dir, BlockFileName(file)), *files[lead]);
                batched.push_back(file);
            } catch (const EFileError& e) {
                told[file] = e.what();
            }
        }
        const std::vector<BatchResult> results = batch.Commit();
        for (std::size_t i = 0; i < results.size(); ++i)
            if (!results[i].written)
                told[batched[i]] = results[i].error;
        for (const auto& [file, lead] : followers) {
            if (told[file].empty())
                continue;
            const std::string path = JoinPath(dir, BlockFileName(file));
            NoteReason("file");
            const std::string message =
                told[file] + "\n" + texts::FollowerNotWritten(DisplayName(path), file, lead) + "\n";
            err << message;
            if (options.json)
                out << FileFailureJson(file, path, told[file], "output") << "\n";
            followed = false;
        }
    }
    return written && failed == 0 && followed ? ExitDone : ExitFailed;
}

// ---- replace --------------------------------------------------------------

int Replace(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsOutput | AcceptsSmallest | AcceptsJson | AcceptsPlacement | AcceptsWriting | AcceptsFrom,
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
