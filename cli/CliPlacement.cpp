// CliPlacement.cpp -- what fit and replace share (see CliPlacement.h).

#include "CliPlacement.h"

#include "Conversions.h"
#include "Errors.h"
#include "Messages.h"
#include "Plural.h"

#include <algorithm>

namespace cli {
namespace {

// A number from the command line, at least `least`, up to $FFFFFFFF (every
// 32-bit address); UsageError otherwise.
std::uint32_t UnsignedNumber(const std::string& text, std::uint32_t least, const char* what)
{
    const std::string tooSmall = std::string(what) + " не может быть меньше " + std::to_string(least);
    std::uint32_t number = 0;
    try {
        number = StrToAddress(text);
    } catch (const EConvertError& e) {
        bool negative = false;   // "-5" is a number, only too small: say so
        try {
            negative = StrToInt(text) < 0;
        } catch (const EConvertError&) {
        }
        throw UsageError{negative ? tooSmall : e.what()};
    }
    if (number < least)
        throw UsageError{tooSmall};
    return number;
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

} // namespace

// Standard input can be read once: "-" as the image and as FILE both is a
// wrong command line.
void RefuseStandardInputTwice(const Options& options)
{
    if (std::count(options.operands.begin(), options.operands.end(), "-") > 1)
        throw UsageError{"стандартный ввод («-») можно указать только один раз: как ОБРАЗ или как ФАЙЛ"};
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

// The ways as --json names them: the rule's key, "+smallest" for the
// smallest block: ["gap", "own+smallest", "append"].
std::vector<std::string> WayKeys(const std::vector<FitWay>& ways)
{
    std::vector<std::string> keys;
    for (const FitWay& way : ways)
        keys.push_back(std::string(RuleKey(way.plan.request.placement)) + (way.smallest ? "+smallest" : ""));
    return keys;
}

// What a plan says about the room, the start of every line about it:
// "Блок 71: новый блок 150 байт, место 182 байта (длина старого блока)".
std::string PlanHead(const ReplacePlan& plan)
{
    std::string head = "Блок " + std::to_string(plan.request.number) + ": новый блок " +
                       CountOf(plan.length, nouns::Bytes) + ", ";
    switch (plan.request.placement) {
    case Placement::OwnRoom:
    case Placement::UpToNext:
        return head + "место " + CountOf(std::int64_t(plan.room), nouns::Bytes) + " (" +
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

// The ways other than the one asked in which the file's block would fit
// (core WaysToFit), each tried and checked as replace would do it, so that
// no way named is one replace then refuses.  askedBlock is the block packed
// as asked; the other encoder's block is packed here.
std::vector<FitWay> CheckedWays(const massiv& image, const ImageTable& table, const ReplaceRequest& request,
                                const Options& options, const massiv& askedBlock, const massiv& contents)
{
    const PackedFile other =
        PackBytes(massiv(contents), options.smallest ? PackMethod::Standard : PackMethod::Smallest);
    if (other.status != PackedFile::Status::Done)
        return {};
    const massiv& standard = options.smallest ? other.block : askedBlock;
    const massiv& smallest = options.smallest ? askedBlock : other.block;
    std::vector<FitWay> checked;
    for (const FitWay& way : WaysToFit(table, request, options.smallest, static_cast<std::uint32_t>(standard.size()),
                                       static_cast<std::uint32_t>(smallest.size()))) {
        const Trial trial = TryReplace(image, table, way.plan.request, way.smallest ? smallest : standard, contents);
        if (trial.plan.status == ReplacePlan::Status::Fits && !trial.fault)
            checked.push_back(way);
    }
    return checked;
}

} // namespace cli
