// Main.cpp -- tavolsk-cli: the window's operations for scripts and batch
// work.  No window, no display, no Qt event loop.

#include "CliCommands.h"

#include <iostream>

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const int status = RunCommandLine(args, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
