// Console.h -- the command line's own words with Windows: its arguments as
// the system holds them (UTF-16) and its text out to a console or a pipe.
//
// On POSIX argv and the standard streams are used as they are; these are
// for the Windows entry point (MainWindows.cpp), in ConsoleWindows.cpp.
// The program's data never passes here: that is the file layer's
// (WriteStandardOutput, files/Files.h).

#ifndef TAVOLSK_CONSOLE_H
#define TAVOLSK_CONSOLE_H

#include <string>
#include <vector>

// The arguments after the program's name, from the system's UTF-16
// command line, in UTF-8.
std::vector<std::string> CommandLineArguments();

enum class TextStream { Output, Error };

// What text going to a file or a pipe is written in.
enum class RedirectedText {
    // The console's output code page (GetConsoleOutputCP), when the
    // program has a console: what cmd's `type` and `more`, findstr and
    // PowerShell read such bytes in.  UTF-8 when there is no console or
    // the code page is UTF-8 (chcp 65001).
    ConsoleCodePage,
    // UTF-8 always: JSON is UTF-8 whatever the console.
    Utf8,
};

// Writes UTF-8 text to standard output or standard error: to a console as
// UTF-16 (WriteConsoleW), so Russian reads right whatever the console's
// code page; to a file or a pipe as `redirected` says.  A character the
// code page lacks becomes its nearest look-alike there ("—" a "-") or a
// "?", one for one, so a line keeps its every character.  Only for text:
// data goes out through WriteStandardOutput (Files.h), byte for byte.
// False if it failed.
bool WriteText(TextStream stream, const std::string& text,
               RedirectedText redirected = RedirectedText::ConsoleCodePage);

// Whether the program has a console window of its own that reads the
// keyboard: started from Explorer (a double-click) rather than from cmd or
// PowerShell, so the window closes the moment the program ends.
bool StartedOnItsOwnConsole();

// Shows prompt (no line end) and waits for one key on the console; at once
// if standard input is not a console.
void WaitForKey(const std::string& prompt);

#endif
