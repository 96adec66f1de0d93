// CliCommands.h -- the command-line companion's commands: list, unpack,
// pack, fit and replace, on the same block operations as the window.

#ifndef TAVOLSK_CLI_COMMANDS_H
#define TAVOLSK_CLI_COMMANDS_H

#include <ostream>
#include <string>
#include <vector>

// Exit statuses: everything asked was done; something failed (the rest
// was still done); the command line itself is wrong.
constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// Runs one command line (the arguments after the program's name, bytes
// exactly as the system gave them) and returns its exit status.  Results go to out, messages about what
// failed to err.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

#endif
