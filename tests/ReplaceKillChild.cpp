// ReplaceKillChild.cpp -- for FilesWindowsTest only: replaces an image in
// place (LockedImage, ReplaceImage) and is stopped dead by
// TerminateProcess at one of the replacement's steps, as a kill from the
// task manager would stop it.  The test then looks at what is left.
//
//   replace_kill_child IMAGE STEP [interrupt]
//
// STEP is a ReplaceStep's number; one past the last lets the replacement
// finish.  With "interrupt" the program is not killed there but sent
// Ctrl+C through its console, as a user at the command line would, and
// handles it as tavolsk-cli does (CleanUpTemporaryFilesOnInterrupt).  The new image is the old one with every byte inverted and one
// byte more, so that a half-written one can never pass for either.

#include "Files.h"
#include "FilesTesting.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

int stopAt = -1;
bool interrupt = false;

void StopHere(ReplaceStep step)
{
    if (static_cast<int>(step) != stopAt)
        return;
    if (!interrupt)
        ::TerminateProcess(::GetCurrentProcess(), 99);
    // The handler runs on a thread of its own; the program goes on
    // meanwhile, as it would.
    ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    ::Sleep(1000);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "interrupt"))
        return 2;
    const std::string image = argv[1];
    stopAt = std::atoi(argv[2]);
    interrupt = argc == 4;
    if (interrupt) {
        ::SetConsoleCtrlHandler(nullptr, FALSE);   // Ctrl+C not ignored, whatever the parent did
        CleanUpTemporaryFilesOnInterrupt();
    }
    SetStepCallForTesting(StopHere);
    try {
        LockedImage locked(image);
        const massiv before = locked.ReadAll(1 << 20);
        massiv after = before;
        for (auto& byte : after)
            byte = static_cast<std::uint8_t>(~byte);
        after.push_back(0x5A);
        ImageReplaced done;
        ReplaceImage(locked, before, after, KeptCopies{image + ".bak", image + ".orig"}, done);
    } catch (const std::exception& error) {
        std::fputs(error.what(), stderr);
        return 1;
    }
    return 0;
}
