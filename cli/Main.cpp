// Main.cpp -- tavolsk-cli: the window's operations for scripts and batch
// work.  No window, no display, no Qt event loop.

#include "CliCommands.h"
#include "Files.h"
#include "Messages.h"

#include <iostream>
#include <new>

int main(int argc, char* argv[])
{
    // Ctrl+C, a closed terminal or kill leave no temporary file behind.
    CleanUpTemporaryFilesOnInterrupt();
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        const int status = RunCommandLine(args, std::cout, std::cerr);
        // Results lost on the way out are a failure, not a success.
        if (!std::cout.flush()) {
            std::cerr << StandardOutputFailedMessage() << "\n";
            return status == ExitDone ? ExitFailed : status;
        }
        return status;
    } catch (const std::bad_alloc&) {
        std::cerr << OutOfMemoryMessage() << "\n";
        return ExitFailed;
    }
}
