// CliReplace.cpp -- fit and replace: whether a new block fits into the
// image, and putting it there.
//
// Both take the room rules from the core (core/Replace.h), so what fit
// promises is what replace does.  replace builds the whole new image in
// memory, has it checked against the old one (every entry decodes as
// before, the replaced ones to the new files, no other byte differs), and
// only then writes it, whole, with the file layer; the old image is kept
// beside it as IMAGE.bak unless asked otherwise.  A batch (--from) is one
// new image and one write.

#include "CliCommands.h"
#include "CliShared.h"

#include "BlockOperations.h"
#include "Conversions.h"
#include "Errors.h"
#include "Files.h"
#include "Messages.h"
#include "Replace.h"

#include <algorithm>
#include <sstream>

namespace cli {
namespace {

// fit and replace --dry-run answer a question, as grep and diff do: the
// block fits (0), it does not (1), or the answer could not be found (2).
constexpr int ExitFits = 0;
constexpr int ExitDoesNotFit = 1;
constexpr int ExitCannotTell = 2;

// How much of a new block's file is read: one byte more than a block
// holds is enough to know it is too long, and a huge file is never read
// whole.
constexpr std::size_t BlockFileLimit = lzss::MaxRawSize + 1;

// A number from the command line, at least `least`; UsageError otherwise.
std::uint32_t UnsignedNumber(const std::string& text, std::int32_t least, const char* what)
{
    std::int32_t number = 0;
    try {
        number = StrToInt(text);
    } catch (const EConvertError& e) {
        throw UsageError{e.what()};
    }
    if (number < least)
        throw UsageError{std::string(what) + " не может быть меньше " + std::to_string(least)};
    return static_cast<std::uint32_t>(number);
}

// Where the options say the new block goes; UsageError for options that
// contradict each other.
ReplaceRequest RequestFrom(const Options& options, std::int32_t number)
{
    if (options.useGap + options.append + options.at.has_value() > 1)
        throw UsageError{"--use-gap, --append и --at нельзя указывать вместе"};
    if (options.align && !options.append)
        throw UsageError{"--align указывается только вместе с --append"};
    if (options.only && !options.append && !options.at)
        throw UsageError{"--only указывается только вместе с --append или --at: "
                         "на старом месте блок меняется у всех указателей на него"};
    ReplaceRequest request;
    request.number = number;
    request.only = options.only;
    if (options.useGap) {
        request.placement = Placement::UpToNext;
    } else if (options.append) {
        request.placement = Placement::Append;
    } else if (options.at) {
        request.placement = Placement::At;
        request.at = UnsignedNumber(*options.at, 0, "адрес");
    }
    if (options.align) {
        request.alignment = UnsignedNumber(*options.align, 1, "выравнивание");
        if ((request.alignment & (request.alignment - 1)) != 0)
            throw UsageError{"выравнивание должно быть степенью двойки: 1, 2, 4 … 2048 …"};
    }
    return request;
}

// The room rule as one word, for scripts.
const char* RuleKey(Placement placement)
{
    switch (placement) {
    case Placement::OwnRoom: return "own";
    case Placement::UpToNext: return "gap";
    case Placement::Append: return "append";
    case Placement::At: return "at";
    }
    return "";
}

// "10, 11, 12".
std::string NumberList(const std::vector<std::int32_t>& numbers)
{
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        text += (i ? ", " : "") + std::to_string(numbers[i]);
    return text;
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

// What a plan says about the room, the start of every line about it:
// "Блок 71: новый блок 150 байт, место 189 байт (длина старого блока)".
std::string PlanHead(const ReplacePlan& plan)
{
    std::string head = "Блок " + std::to_string(plan.request.number) + ": новый блок " +
                       std::to_string(plan.length) + " байт, ";
    switch (plan.request.placement) {
    case Placement::OwnRoom:
    case Placement::UpToNext:
        return head + "место " + std::to_string(plan.room) + " байт (" +
               PlacementWords(plan.request.placement) + ") по адресу " + AddressText(plan.address);
    case Placement::Append:
        return head + "в конце образа по адресу " + AddressText(plan.address) + " (выравнивание " +
               std::to_string(plan.alignment) + ")";
    case Placement::At:
        return head + "по адресу " + AddressText(plan.address);
    }
    return head;
}

// The JSON keys every line about a plan starts with.
JsonLine PlanJson(const ReplacePlan& plan, const std::string& input)
{
    JsonLine line;
    line.Number("block", plan.request.number)
        .Text("input", input)
        .Number("packed", plan.length)
        .Text("rule", RuleKey(plan.request.placement))
        .Text("address", AddressText(plan.address));
    if (plan.request.placement == Placement::Append)
        line.Number("alignment", plan.alignment);
    return line;
}

// A plan that cannot be carried out: one line to err, ending in `outcome`
// (and with --json one to out).
void ReportRefusal(const ReplacePlan& plan, const std::string& input, const char* outcome,
                   const Options& options, std::ostream& out, std::ostream& err)
{
    const std::string why = ReplaceRefusalMessage(plan);
    err << why << " " << outcome << "\n";
    if (options.json) {
        JsonLine line = PlanJson(plan, input);
        line.Text("status", "refused");
        if (!plan.Moves())
            line.Number("room", static_cast<long long>(plan.room)).Number("spare", plan.Spare());
        out << line.Text("error", why).Done() << "\n";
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
    out << PlanHead(plan);
    if (!plan.Moves())
        out << ", в запасе " << plan.Spare() << " байт";
    out << (options.dryRun ? " — поместится." : " — записан.");
    if (plan.Moves())
        out << " На него " << (options.dryRun ? "будут переведены" : "переведены") << " указатели: "
            << NumberList(plan.entries) << ".";
    else if (plan.entries.size() > 1)
        out << " Это общий блок указателей " << NumberList(plan.entries) << ": он "
            << (options.dryRun ? "изменится" : "изменён") << " у всех.";
    if (!kept.empty())
        out << " Старый блок остаётся у указателей: " << NumberList(kept) << ".";
    out << "\n";
}

// Refuses, before any work, an output that is the image itself and a
// backup that is (a link to) the image: writing either would lose the old
// image.  False after reporting it.
bool TargetsAllowed(const Options& options, const std::string& imagePath, std::ostream& err)
{
    const std::optional<FileIdentity> image = IdentityOf(imagePath);
    auto isImage = [&](const std::string& path) {
        const std::optional<FileIdentity> other = IdentityOf(path);
        return image && other && *image == *other;
    };
    const std::string target = options.output ? *options.output : imagePath + ".bak";
    if ((options.output || !options.noBackup) && isImage(target)) {
        err << SameFileMessage(DisplayName(target)) << " Образ не изменён.\n";
        return false;
    }
    return true;
}

// The last step: the new image written (or not, in a dry run or when
// nothing changed); then the lines about the blocks put in (`report`) and
// the one summary line, which starts with `counts`.  False after
// reporting a failure; the old image is then untouched.
bool Finish(const Options& options, const std::string& imagePath, const massiv& before,
            const massiv& after, bool changed, const std::string& report, const std::string& counts,
            JsonLine summary, std::ostream& out, std::ostream& err)
{
    auto done = [&](const std::string& text) {
        out << report;
        if (options.json)
            out << summary.Done() << "\n";
        else
            out << counts << text << "\n";
    };
    if (options.dryRun) {
        summary.Flag("dry_run", true);
        done("Пробный запуск: ничего не записано.");
        return true;
    }
    if (!changed) {
        done("Образ не изменён.");
        return true;
    }
    if (options.output) {
        if (!Write(*options.output, after, err))
            return false;
        summary.Text("written", *options.output);
        done("Новый образ записан в «" + DisplayName(*options.output) + "»; «" + DisplayName(imagePath) +
             "» не изменён.");
        return true;
    }
    std::string backupText = " (без резервной копии)";
    if (!options.noBackup) {
        const std::string backup = imagePath + ".bak";
        if (!Write(backup, before, err)) {
            err << "Образ не изменён.\n";
            return false;
        }
        summary.Text("backup", backup);
        backupText = "; прежний сохранён как «" + DisplayName(backup) + "»";
    }
    if (!Write(imagePath, after, err))
        return false;
    summary.Text("written", imagePath);
    done("Образ записан: «" + DisplayName(imagePath) + "»" + backupText + ".");
    return true;
}

// The new image's check, reported; true when it passed.
bool Checked(const massiv& before, const massiv& after, const std::vector<PutBack>& puts, std::ostream& err)
{
    const VerifyFault fault = VerifyReplace(before, after, puts);
    if (fault)
        err << VerifyFaultMessage(fault) << " Ничего не записано.\n";
    return !fault;
}

// Entries that pointed past the old end and now point at fill: told, as
// no failure.
void ReportNamingFill(const std::vector<std::int32_t>& entries, std::ostream& err)
{
    if (!entries.empty())
        err << StillUnreadableMessage(entries) << "\n";
}

// One block put into a copy of the image and the copy checked.
struct Trial {
    ReplacePlan plan;
    massiv after;                           // the new image (plan Fits only)
    VerifyFault fault;                      // the check of `after` (plan Fits only)
    std::vector<std::int32_t> namingFill;   // entries past the old end that now name fill
};

// Plans by the room rules, applies and checks, all in memory.  fit and
// replace both decide here, so whatever fit answers (and its exit status)
// is what replace does: a block that only the check refuses -- a block
// the old end cut off that the appended bytes would continue -- is
// refused by both.
Trial TryReplace(const massiv& image, const ImageTable& table, const ReplaceRequest& request,
                 const massiv& block, const massiv& contents)
{
    Trial trial;
    trial.plan = PlanReplace(table, request, static_cast<std::uint32_t>(block.size()));
    if (trial.plan.status != ReplacePlan::Status::Fits)
        return trial;
    trial.after = image;
    ApplyReplace(trial.after, trial.plan, block);
    const std::vector<PutBack> puts{{trial.plan, contents}};
    trial.fault = VerifyReplace(image, trial.after, puts);
    if (!trial.fault)
        trial.namingFill = NamingFill(image, trial.after, puts);
    return trial;
}

// The image opened as ReadImage opens it and then read whole, at most
// LargestEditedImage bytes -- what fit needs to build the new image replace
// would; nullopt after reporting why not.
std::optional<massiv> ReadImageWhole(const std::string& path, std::ostream& err)
{
    const std::unique_ptr<ImageFile> file = ReadImage(path, err);
    if (!file)
        return std::nullopt;
    if (file->Size() > LargestEditedImage) {
        err << FileErrorMessage("Не удалось прочитать файл", DisplayName(path), FileProblem::TooLarge) << "\n";
        return std::nullopt;
    }
    try {
        massiv bytes = file->ReadAt(0, static_cast<std::size_t>(file->Size()));
        if (bytes.size() >= PointerTableEnd)
            return bytes;
        err << NoPointerTableMessage(DisplayName(path)) << "\n";   // cut short since it was opened
    } catch (const EFileError& e) {
        err << e.what() << "\n";
    }
    return std::nullopt;
}

// ---- one block ------------------------------------------------------------

int ReplaceOne(const Options& options, std::ostream& out, std::ostream& err)
{
    ExpectOperands(options, "replace", 3, "ОБРАЗ, номер блока и ФАЙЛ (или ОБРАЗ и --from ПАПКА)");
    const std::int32_t number = BlockNumber(options.operands[1]);
    const ReplaceRequest request = RequestFrom(options, number);
    const int cannot = options.dryRun ? ExitCannotTell : ExitFailed;   // when the answer cannot be found
    const std::string& imagePath = options.operands[0];
    const std::string& input = options.operands[2];

    if (!TargetsAllowed(options, imagePath, err))
        return cannot;
    const std::optional<massiv> image = ReadWholeImage(imagePath, err);
    if (!image)
        return cannot;
    std::optional<massiv> contents = ReadInput(input, err, BlockFileLimit);
    if (!contents)
        return cannot;
    const std::optional<PackedFile> packed = PackInput(input, *contents, options, err);
    if (!packed)
        return cannot;

    const ImageTable table(*image);
    const Trial trial = TryReplace(*image, table, request, packed->block, *contents);
    const ReplacePlan& plan = trial.plan;
    if (plan.status == ReplacePlan::Status::NoOldBlock) {
        err << BlockProblemLine(table.Entry(number), number)
            << " Заменять нечего: укажите место, --append или --at.\n";
        return cannot;
    }
    if (plan.status != ReplacePlan::Status::Fits) {
        ReportRefusal(plan, input, "Образ не изменён.", options, out, err);
        return ExitDoesNotFit;
    }
    if (trial.fault) {
        err << VerifyFaultMessage(trial.fault) << " Ничего не записано.\n";
        return ExitFailed;
    }
    ReportNamingFill(trial.namingFill, err);
    const massiv& after = trial.after;
    std::ostringstream report;
    ReportPut(table, plan, input, options, report);
    return Finish(options, imagePath, *image, after, true, report.str(), "", JsonLine(), out, err) ? ExitDone
                                                                                                   : ExitFailed;
}

// ---- a folder of blocks ---------------------------------------------------

int ReplaceFrom(const Options& options, std::ostream& out, std::ostream& err)
{
    ExpectOperands(options, "replace", 1, "с --from только ОБРАЗ");
    if (options.at || options.only)
        throw UsageError{"--at и --only указываются для одного блока, не с --from"};
    ReplaceRequest request = RequestFrom(options, 0);
    const std::string& imagePath = options.operands[0];
    const std::string& dir = *options.from;

    if (!TargetsAllowed(options, imagePath, err))
        return options.dryRun ? ExitCannotTell : ExitFailed;
    const std::optional<massiv> image = ReadWholeImage(imagePath, err);
    if (!image)
        return options.dryRun ? ExitCannotTell : ExitFailed;
    if (!IdentityOf(dir)) {
        err << FileErrorMessage("Не удалось открыть папку", DisplayName(dir), FileProblem::NotFound) << "\n";
        return options.dryRun ? ExitCannotTell : ExitFailed;
    }

    // The files there, by entry; a file that cannot be read is a failure.
    std::vector<std::optional<massiv>> files(PointerCount);
    int unreadable = 0;   // files present but not read
    int present = 0;      // files NNN.bin found
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        const std::string path = JoinPath(dir, BlockFileName(n));
        if (!IdentityOf(path))
            continue;
        ++present;
        files[n] = ReadInput(path, err, BlockFileLimit);
        if (!files[n])
            ++unreadable;
    }
    if (present == 0) {
        err << "В папке «" << DisplayName(dir) << "» нет файлов 000.bin … 428.bin. Образ не изменён.\n";
        return options.dryRun ? ExitCannotTell : ExitFailed;
    }

    ImageTable table(*image);               // the new image's table, kept up to date
    const ImageTable original = table;      // the old image's, for the report
    massiv after = *image;
    std::vector<PutBack> puts;
    std::ostringstream report;   // a line per block put in, shown once the image is written
    std::vector<bool> handled(PointerCount, false);   // entries whose block was looked at
    int replaced = 0, unchanged = 0, failed = unreadable;   // files, by outcome
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        if (!files[n] || handled[n])
            continue;
        // Every file of the entries that name this block: one block, one content.
        std::vector<std::int32_t> withFiles;
        for (std::int32_t m : table.Sharing(n)) {
            handled[m] = true;
            if (files[m])
                withFiles.push_back(m);
        }
        const massiv& contents = *files[n];
        const std::string path = JoinPath(dir, BlockFileName(n));
        bool agree = true;
        for (std::int32_t m : withFiles)
            agree = agree && *files[m] == contents;
        if (!agree) {
            std::string nameList;
            for (std::int32_t m : withFiles)
                nameList += (nameList.empty() ? "" : ", ") + BlockFileName(m);
            err << "Блоки " << NumberList(withFiles) << " — один блок в образе, а файлы " << nameList
                << " различаются. Не заменён.\n";
            if (options.json)
                out << JsonLine().Numbers("entries", withFiles).Text("status", "conflict").Done() << "\n";
            failed += static_cast<int>(withFiles.size());
            continue;
        }
        const UnpackedBlock& old = table.Entry(n);
        if (old.status == UnpackedBlock::Status::Done && old.bytes == contents) {
            unchanged += static_cast<int>(withFiles.size());
            continue;
        }
        const std::optional<PackedFile> packed = PackInput(path, contents, options, err);
        if (!packed) {
            failed += static_cast<int>(withFiles.size());
            continue;
        }
        request.number = n;
        const ReplacePlan plan = PlanReplace(table, request, static_cast<std::uint32_t>(packed->block.size()));
        if (plan.status != ReplacePlan::Status::Fits) {
            if (plan.status == ReplacePlan::Status::NoOldBlock)
                err << BlockProblemLine(old, n) << " Заменять нечего.\n";
            else
                ReportRefusal(plan, path, "Не заменён.", options, out, err);
            failed += static_cast<int>(withFiles.size());
            continue;
        }
        ApplyReplace(after, plan, packed->block);
        table.Update(after, plan.entries);
        puts.push_back({plan, contents});
        ReportPut(original, plan, path, options, report);
        replaced += static_cast<int>(withFiles.size());
    }

    if (!puts.empty() && !Checked(*image, after, puts, err))
        return ExitFailed;
    ReportNamingFill(NamingFill(*image, after, puts), err);
    const std::string counts = (options.dryRun ? "Можно заменить блоков: " : "Заменено блоков: ") +
                               std::to_string(replaced) + ", без изменений: " +
                               std::to_string(unchanged) + ", не заменено: " + std::to_string(failed) + ". ";
    JsonLine summary;
    summary.Number("replaced", replaced).Number("unchanged", unchanged).Number("failed", failed);
    const bool written =
        Finish(options, imagePath, *image, after, !puts.empty(), report.str(), counts, summary, out, err);
    if (options.dryRun)
        return unreadable ? ExitCannotTell : failed ? ExitDoesNotFit : ExitFits;
    return written && failed == 0 ? ExitDone : ExitFailed;
}

} // namespace

// ---- fit ------------------------------------------------------------------

int Fit(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsSmallest | AcceptsJson | AcceptsPlacement, options, "fit");
    ExpectOperands(options, "fit", 3, "ОБРАЗ, номер блока и ФАЙЛ");
    if (options.only)
        throw UsageError{"команда fit не принимает параметр --only"};
    const std::int32_t number = BlockNumber(options.operands[1]);
    const ReplaceRequest request = RequestFrom(options, number);
    const std::string& input = options.operands[2];

    // Read whole, as replace reads it, so the answer comes from the same new
    // image and the same check; opened as every image is ("-" included).
    const std::optional<massiv> image = ReadImageWhole(options.operands[0], err);
    if (!image)
        return ExitCannotTell;
    std::optional<massiv> contents = ReadInput(input, err, BlockFileLimit);
    if (!contents)
        return ExitCannotTell;
    const std::optional<PackedFile> packed = PackInput(input, *contents, options, err);
    if (!packed)
        return ExitCannotTell;

    const ImageTable table(*image);
    const Trial trial = TryReplace(*image, table, request, packed->block, *contents);
    const ReplacePlan& plan = trial.plan;
    if (plan.status == ReplacePlan::Status::NoOldBlock) {
        err << BlockProblemLine(table.Entry(number), number) << " Сравнить не с чем.\n";
        return ExitCannotTell;
    }
    const bool fits = plan.status == ReplacePlan::Status::Fits && !trial.fault;
    if (options.json) {
        JsonLine line = PlanJson(plan, input);
        line.Flag("fits", fits);
        if (plan.status == ReplacePlan::Status::OverlapsBlock)
            line.Number("overlaps", plan.other);
        if (!plan.Moves())
            line.Number("slot", static_cast<long long>(plan.room)).Number("spare", plan.Spare());
        out << line.Done() << "\n";
    } else {
        out << PlanHead(plan) << " — ";
        if (fits && !plan.Moves())
            out << "помещается, в запасе " << plan.Spare() << " байт.\n";
        else if (fits)
            out << "помещается.\n";
        else if (plan.status == ReplacePlan::Status::TooLong)
            out << "не помещается: длиннее на " << -plan.Spare() << " байт.\n";
        else
            out << "не помещается.\n";
    }
    if (trial.fault)
        err << VerifyFaultMessage(trial.fault) << "\n";
    else if (!fits && plan.status != ReplacePlan::Status::TooLong)
        err << ReplaceRefusalMessage(plan) << "\n";
    ReportNamingFill(trial.namingFill, err);
    return fits ? ExitFits : ExitDoesNotFit;
}

// ---- replace --------------------------------------------------------------

int Replace(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsOutput | AcceptsSmallest | AcceptsJson | AcceptsPlacement | AcceptsWriting,
                       options, "replace");
    return options.from ? ReplaceFrom(options, out, err) : ReplaceOne(options, out, err);
}

} // namespace cli
