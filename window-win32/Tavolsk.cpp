// Tavolsk.cpp -- the program on Windows: one window, run until it is
// closed.  A GUI program: no console window opens with it.

#include "TForm1.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    // The window procedure reaches the form through a pointer kept with the
    // window, and messages can come until the process ends: an object that
    // lives as long as the program is never reached after it is gone.
    static TForm1 Form1;
    if (!Form1.Create(instance, show))
        return 1;
    return Form1.Run();
}
