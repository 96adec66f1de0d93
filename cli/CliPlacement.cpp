// CliPlacement.cpp -- what fit and replace share (see CliPlacement.h).

#include "CliPlacement.h"
#include "CliTexts.h"

#include "Conversions.h"
#include "Errors.h"
#include "Messages.h"
#include "Plural.h"

#include <algorithm>

namespace cli {
namespace {

// A number from the command line, at least `least`, up to $FFFFFFFF (every
// 32-bit address); UsageError otherwise, saying what `what` may be (`range`).
std::uint32_t UnsignedNumber(const std::string& text, std::uint32_t least, const char* what, const char* range)
{
    std::uint32_t number = 0;
    try {
        number = StrToAddress(text);
    } catch (const EConvertError&) {
        bool negative = false;   // "-5" is a number, only too small: say so
        try {
            negative = StrToInt(text) < 0;
        } catch (const EConvertError&) {
        }
        if (negative)
            throw UsageError{texts::TooSmall(what, least)};
        if (text.find_first_not_of(' ') == std::string::npos)
            throw UsageError{texts::NumberNotGiven(what, range)};
        throw UsageError{SpellsANumber(text) ? texts::OutOfRange(what, text, range)
                                             : texts::NotANumber(what, text, range)};
    }
    if (number < least)
        throw UsageError{texts::TooSmall(what, least)};
    return number;
}

// The room rule as one word, for scripts.
const char* RuleKey(Placement placement)
{
    switch (placement) {
    case Placement::OwnRoom: return "own";
    case Placement::OwnRoomWithGap: return "gap";
    case Placement::Append: return "append";
    case Placement::At: return "at";
    }
    return "";
}

} // namespace

// Standard input can be read once: "-" as the image and as FILE both is a
// wrong command line.
void RefuseStandardInputTwice(const Options& options)
{
    if (std::count(options.operands.begin(), options.operands.end(), "-") > 1)
        throw UsageError{texts::StandardInputTwice()};
}

PackMethod MethodOf(const Options& options)
{
    return options.smallest ? PackMethod::Smallest : PackMethod::Standard;
}

// Where the options say the new block goes; UsageError for options that
// contradict each other.
ReplaceRequest RequestFrom(const Options& options, std::int32_t number)
{
    if (options.useGap + options.append + options.at.has_value() > 1)
        throw UsageError{texts::PlacementsTogether()};
    if (options.align && !options.append)
        throw UsageError{texts::AlignOnlyWithAppend()};
    if (options.only && !options.append && !options.at)
        throw UsageError{texts::OnlyWithAppendOrAt()};
    ReplaceRequest request;
    request.number = number;
    request.only = options.only;
    if (options.useGap) {
        request.placement = Placement::OwnRoomWithGap;
    } else if (options.append) {
        request.placement = Placement::Append;
    } else if (options.at) {
        request.placement = Placement::At;
        request.at = UnsignedNumber(*options.at, 0, texts::AddressNoun, texts::AddressRange);
    }
    if (options.align) {
        request.alignment = UnsignedNumber(*options.align, 1, texts::AlignmentNoun, texts::AlignmentRange);
        if ((request.alignment & (request.alignment - 1)) != 0)
            throw UsageError{texts::AlignmentNotPowerOfTwo(*options.align)};
        // The padding before an appended block is made and checked in
        // memory like the rest of the new image: a bound on the alignment
        // is a bound on the memory a question like fit may take.
        if (request.alignment > LargestAlignment)
            throw UsageError{texts::OutOfRange(texts::AlignmentNoun, *options.align, texts::AlignmentRange)};
    }
    return request;
}

// The ways as --json names them: the rule's key, "+smallest" for the
// smallest block: ["gap", "own+smallest", "append"].
std::vector<std::string> WayKeys(const std::vector<WayPlan>& ways)
{
    std::vector<std::string> keys;
    for (const WayPlan& way : ways)
        keys.push_back(std::string(RuleKey(way.plan.request.placement)) +
                       (way.way.method == PackMethod::Smallest ? "+smallest" : ""));
    return keys;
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

// Entries that pointed past the old end and now point at fill: told, as
// no failure.
void ReportNamingFill(const std::vector<std::int32_t>& entries, std::ostream& err)
{
    if (!entries.empty())
        err << StillUnreadableMessage(entries) << "\n";
}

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

// When no way fits: the bytes the shortest block lacks in the room up to
// the next thing in use (the most any way in place offers), and why the
// image's end was refused, if the check refused it.
std::string NoWayHint(const massiv& image, const ImageTable& table, const ReplaceRequest& request,
                      const massiv& contents)
{
    const PackedFile smallest = PackBytes(contents, PackMethod::Smallest);
    if (smallest.status != PackedFile::Status::Done)
        return {};
    ReplaceRequest inPlace = request;
    inPlace.placement = Placement::OwnRoomWithGap;
    const ReplacePlan plan = PlanReplace(table, inPlace, static_cast<std::uint32_t>(smallest.block.size()));
    const std::int64_t shortfall = plan.status == ReplacePlan::Status::TooLong ? -plan.Spare() : 0;
    ReplaceRequest atEnd = request;
    atEnd.placement = Placement::Append;
    const Trial end = TryReplace(image, table, atEnd, smallest.block, contents);
    return NoWayToFitMessage(shortfall, end.fault);
}

} // namespace cli
