// MainWindows.cpp -- tavolsk-cli's entry point on Windows: the same
// commands as on Linux, with the arguments taken as UTF-16 from the
// system and the text written so that a console shows it right.
//
// Only the console (Console.h, ConsoleWindows.cpp) and the file layer
// touch the system.

#include "CliCommands.h"
#include "Console.h"
#include "Files.h"
#include "Messages.h"

#include <new>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

const char* const PressAnyKeyPrompt = "Нажмите любую клавишу…";

// Collects text a line at a time and hands each line whole to the
// console, so that no UTF-8 sequence is ever cut in two -- nor converted
// to the console's code page in two halves.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(TextStream stream) : stream(stream) {}
    ~ConsoleBuffer() override { sync(); }

    // Text into a file or a pipe as UTF-8, whatever the console's code page.
    void RedirectAsUtf8() { redirected = RedirectedText::Utf8; }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        pending += traits_type::to_char_type(c);
        if (c == '\n' && sync() != 0)
            return traits_type::eof();
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        pending.append(text, static_cast<std::size_t>(count));
        if (pending.find('\n') != std::string::npos && sync() != 0)
            return 0;
        return count;
    }
    int sync() override
    {
        if (pending.empty())
            return 0;
        const bool written = WriteText(stream, pending, redirected);
        pending.clear();
        return written ? 0 : -1;
    }

private:
    TextStream stream;     // where the text goes
    std::string pending;   // text not yet handed on
    RedirectedText redirected = RedirectedText::ConsoleCodePage;
};

// Whether the command line asks for --json (before any "--"), as the
// commands read it: JSON is UTF-8 by definition, and a script that reads
// it must not get the console's code page.  Both streams, since with
// -o - the error object goes to standard error.
bool AsksForJson(const std::vector<std::string>& args)
{
    for (const std::string& a : args) {
        if (a == "--")
            return false;
        if (a == "--json")
            return true;
    }
    return false;
}

} // namespace

int main()
{
    CleanUpTemporaryFilesOnInterrupt();
    ConsoleBuffer outBuffer(TextStream::Output), errBuffer(TextStream::Error);
    std::ostream out(&outBuffer), err(&errBuffer);
    // The same exit codes as on Linux (Main.cpp) for the same faults.
    try {
        std::vector<std::string> args = CommandLineArguments();
        if (AsksForJson(args)) {
            outBuffer.RedirectAsUtf8();
            errBuffer.RedirectAsUtf8();
        }
        // Double-clicked: the console would close before anyone read a
        // word.  Those who start the program this way have not read the
        // help, so it is shown, and it stays until a key is pressed.  With
        // arguments the program was started by something that knows what
        // it asks for (a shortcut, a script): it runs as it would anywhere.
        if (args.empty() && StartedOnItsOwnConsole()) {
            const int status = RunCommandLine({"--help"}, out, err);
            out.flush();
            WaitForKey(PressAnyKeyPrompt);
            return status;
        }
        const int status = RunCommandLine(args, out, err);
        // Results lost on the way out (a closed pipe, a full disk behind a
        // redirection) are a failure, not a success.
        if (!out.flush()) {
            err << StandardOutputFailedMessage() << "\n";
            err.flush();
            return status == ExitDone ? ExitFailed : status;
        }
        err.flush();
        return status;
    } catch (const std::bad_alloc&) {
        err << OutOfMemoryMessage() << "\n";
        err.flush();
        return ExitFailed;
    }
}
