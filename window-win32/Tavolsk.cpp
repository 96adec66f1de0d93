// Tavolsk.cpp -- the program on Windows: one window, run until it is
// closed.  A GUI program: no console window opens with it.

#include "TForm1.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    static TForm1 Form1;   // lives as long as the program, as the VCL's form does
    if (!Form1.Create(instance, show))
        return 1;
    return Form1.Run();
}
