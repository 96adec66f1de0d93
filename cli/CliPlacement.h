// CliPlacement.h -- what fit and replace share: where the options put the
// new block, the block tried in a copy of the image and checked, the other
// ways it would fit, and the JSON keys of every line about a plan.  fit decides
// here exactly as replace does, so what fit promises is what replace does.
// Internal to the command-line program.

#ifndef TAVOLSK_CLI_PLACEMENT_H
#define TAVOLSK_CLI_PLACEMENT_H

#include "CliShared.h"

#include "BlockOperations.h"
#include "Replace.h"
#include "VerifyReplace.h"
#include "Ways.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

// fit and replace --dry-run answer a question, as grep and diff do: the
// block fits (0), it does not (1), or the answer could not be found (2).
constexpr int ExitFits = 0;
constexpr int ExitDoesNotFit = 1;
constexpr int ExitCannotTell = 2;

// How much of a new block's file is read: one byte more than a block
// holds is enough to know it is too long, and a huge file is never read
// whole.
constexpr std::size_t BlockFileLimit = lzss::MaxRawSize + 1;

// The largest --align: 1 MiB, far past the 2048 the game's own blocks
// keep, and so the most padding an appended block can bring.
constexpr std::uint32_t LargestAlignment = std::uint32_t(1) << 20;

// Standard input can be read once: UsageError for "-" as the image and as
// FILE both.
void RefuseStandardInputTwice(const Options& options);

// The encoder the options choose (--smallest).
PackMethod MethodOf(const Options& options);

// Where the options say the new block goes; UsageError for options that
// contradict each other.
ReplaceRequest RequestFrom(const Options& options, std::int32_t number);

// The ways as --json names them: ["gap", "own+smallest", "append"].
std::vector<std::string> WayKeys(const std::vector<WayPlan>& ways);

// The JSON keys every line about a plan starts with.
JsonLine PlanJson(const ReplacePlan& plan, const std::string& input);

// Entries that pointed past the old end and now point at fill: told, as
// no failure.
void ReportNamingFill(const std::vector<std::int32_t>& entries, std::ostream& err);

// One block put into a copy of the image and the copy checked.
struct Trial {
    ReplacePlan plan;
    massiv after;                           // the new image (plan Fits only)
    VerifyFault fault;                      // the check of `after` (plan Fits only)
    std::vector<std::int32_t> namingFill;   // entries past the old end that now name fill
};

// Plans by the room rules, applies and checks, all in memory.
Trial TryReplace(const massiv& image, const ImageTable& table, const ReplaceRequest& request,
                 const massiv& block, const massiv& contents);

// The sentence for a block no way fits: what to shorten, and why the
// image's end is ruled out when it is (NoWayToFitMessage).
std::string NoWayHint(const massiv& image, const ImageTable& table, const ReplaceRequest& request,
                      const massiv& contents);

// replace --from, and fit --from, which is its dry run (`command` names
// which one the user gave, for a wrong command line).
Exit ReplaceFrom(const Options& options, const char* command, std::ostream& out, std::ostream& err);

} // namespace cli

#endif
