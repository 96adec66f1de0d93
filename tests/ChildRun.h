// ChildRun.h -- a write run in a child process of its own, so that a test
// can kill it (or let a hook stop it) at any step and then look at what
// the files hold.  POSIX only.

#ifndef TAVOLSK_TESTS_CHILD_RUN_H
#define TAVOLSK_TESTS_CHILD_RUN_H

#include "Errors.h"
#include "Files.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace testfiles {

// Runs work() in a child with the program's own signal handling, arm()
// called first (it sets the hook that stops or kills the run); the child's
// wait status.  The child exits with 0 if work() says it succeeded, 1 if it
// failed or threw EFileError.
template <typename Work>
int StatusOfChild(void (*arm)(), Work work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            ::signal(s, SIG_DFL);
        CleanUpTemporaryFilesOnInterrupt();
        arm();
        try {
            ::_exit(work() ? 0 : 1);
        } catch (const EFileError&) {
            ::_exit(1);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

} // namespace testfiles

#endif
