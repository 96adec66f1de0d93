// TavolskBlocks.cpp -- tavolsk-blocks.exe: an image's blocks in one window,
// unpacked and put back; run until the window is closed.  A GUI program:
// no console window opens with it.  The image may be named on the command
// line, as "Open with…" and a file dropped onto the .exe do.

#include "BlocksWindow.h"
#include "WideText.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    // The folder dialog is the shell's, which wants COM on this thread.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    // The arguments as the shell split them, in UTF-8 as the file layer
    // takes paths on Windows.
    std::vector<std::string> arguments;
    int count = 0;
    if (LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            arguments.push_back(Utf8(words[i], static_cast<int>(std::wcslen(words[i]))));
        ::LocalFree(words);
    }

    // The window procedure reaches the window through a pointer kept with
    // it, and messages can come until the process ends: an object that
    // lives as long as the program is never reached after it is gone.
    static BlocksWindow Window;
    int status = 1;
    if (Window.Create(instance, show))
        status = Window.Run(arguments);
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return status;
}
