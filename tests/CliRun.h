// CliRun.h -- runs the built tavolsk-cli in a child process and captures
// its exit status and both output streams, for the end-to-end tests.

#ifndef TAVOLSK_CLI_RUN_H
#define TAVOLSK_CLI_RUN_H

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace clirun {

// What a run of the executable gave.
struct Outcome {
    int status;        // the exit status, -1 when it did not exit
    std::string out;
    std::string err;
};

// Runs tavolsk-cli with these arguments; its streams go to files in
// `scratch` and are read back.
inline Outcome Execute(const std::filesystem::path& scratch, std::vector<std::string> args)
{
    const std::filesystem::path outPath = scratch / "stdout.txt";
    const std::filesystem::path errPath = scratch / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    args.insert(args.begin(), TAVOLSK_CLI_PATH);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, TAVOLSK_CLI_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    const massiv out = testfiles::ReadBytes(outPath);
    const massiv err = testfiles::ReadBytes(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, std::string(out.begin(), out.end()),
            std::string(err.begin(), err.end())};
}

} // namespace clirun

#endif
