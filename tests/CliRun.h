// CliRun.h -- runs the built tavolsk-cli in a child process and captures
// its exit status and both output streams, for the end-to-end tests.

#ifndef TAVOLSK_CLI_RUN_H
#define TAVOLSK_CLI_RUN_H

#include "RunProgram.h"

#include <filesystem>
#include <string>
#include <vector>

namespace clirun {

using Outcome = testfiles::ProgramRun;

// Runs tavolsk-cli with these arguments; its streams go to files in
// `scratch` and are read back.
inline Outcome Execute(const std::filesystem::path& scratch, std::vector<std::string> args)
{
    return testfiles::RunProgram(TAVOLSK_CLI_PATH, std::move(args), scratch);
}

} // namespace clirun

#endif
