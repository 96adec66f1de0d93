// CliFit.cpp -- fit: whether a new block fits into the image, and if not,
// where it would.  It answers from the same new image and the same check as
// replace (CliPlacement.h), and writes nothing.

#include "CliPlacement.h"
#include "CliTexts.h"

#include "Messages.h"
#include "PutBack.h"
#include "Plural.h"

#include <optional>

namespace cli {

// ---- fit ------------------------------------------------------------------

Exit Fit(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsSmallest | AcceptsJson | AcceptsPlacement | AcceptsFrom | AcceptsTable, options, "fit");
    if (options.from) {
        // A folder is answered entry by entry as the batch's dry run
        // answers it, exit status included: one way to decide, one answer.
        Options dryRun = options;
        dryRun.dryRun = true;
        RefuseStandardInputTwice(options);
        return ReplaceFrom(dryRun, "fit", out, err);
    }
    ExpectOperands(options, "fit", 3, texts::FitOperands);
    if (options.only)
        throw UsageError{texts::CommandRefusesOption("fit", "--only")};
    RefuseStandardInputTwice(options);
    const std::int32_t number = BlockNumber(options.operands[1]);
    const ReplaceRequest request = RequestFrom(options, number);
    const std::string& input = options.operands[2];

    // Read whole, as replace reads it, so the answer comes from the same new
    // image and the same check; opened as every image is ("-" included).
    const Reported<massiv> image = ReadWholeImage(options.operands[0], err);
    if (!image)
        return {ExitCannotTell, image.reason};
    const Reported<massiv> contents = ReadNewContents(options, input, err);
    if (!contents)
        return {ExitCannotTell, contents.reason};
    const Reported<PackedFile> packed = PackInput(input, *contents, options, err);
    if (!packed)
        return {ExitCannotTell, packed.reason};

    const ImageTable table(*image);
    const Trial trial = TryReplace(*image, table, request, packed->block, *contents);
    const ReplacePlan& plan = trial.plan;
    if (plan.status == ReplacePlan::Status::NoOldBlock) {
        err << BlockProblemLine(table.Entry(number), number) << " " << texts::NothingToCompare() << "\n";
        return {ExitCannotTell, "no_old_block"};
    }
    const bool fits = plan.status == ReplacePlan::Status::Fits && !trial.fault;
    const std::vector<WayPlan> ways =
        fits ? std::vector<WayPlan>() : CheckedWaysToFit(*image, table, request, MethodOf(options), *contents);
    if (options.json) {
        JsonLine line = PlanJson(plan, input);
        line.Flag("fits", fits);
        if (plan.status == ReplacePlan::Status::OverlapsBlock)
            line.Number("overlaps", plan.other);
        if (!plan.Moves())
            line.Number("room", static_cast<long long>(plan.room)).Number("spare", plan.Spare());
        if (!fits)
            line.Texts("would_fit", WayKeys(ways));
        out << line.Done() << "\n";
    } else if (fits) {
        out << texts::PlanLine(plan, texts::FitsVerb) << "\n";
    } else {
        // One line: where it was tried, why it does not go there, and what
        // would do instead.
        out << (trial.fault ? texts::PlanLine(plan, texts::DoesNotFitVerb) + " " + VerifyFaultMessage(trial.fault)
                            : ReplaceRefusalMessage(plan));
        if (!ways.empty())
            out << " " << WaysToFitMessage(ways, request.placement != Placement::OwnRoom);
        else
            out << " " << NoWayHint(*image, table, request, *contents);
        out << "\n";
    }
    if (options.json && trial.fault)
        err << VerifyFaultMessage(trial.fault) << "\n";
    else if (options.json && !fits && plan.status != ReplacePlan::Status::TooLong)
        err << ReplaceRefusalMessage(plan) << "\n";
    ReportNamingFill(trial.namingFill, err);
    return {fits ? ExitFits : ExitDoesNotFit};
}

} // namespace cli
