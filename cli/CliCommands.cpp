// CliCommands.cpp -- tavolsk-cli's command line: which command runs, the
// help and version, a wrong command line, and --json's error object.  The
// commands themselves are in files of their own: list (CliList.cpp),
// unpack (CliUnpack.cpp), pack (CliPack.cpp), fit (CliFit.cpp), replace (CliReplace.cpp),
// text (CliText.cpp), patch and apply (CliPatch.cpp).
//
// Every command is a thin loop around the window's own operations
// (UnpackBlock, PackBytes, the texts of Messages.h) and the file layer's
// whole-file reading and writing, so a block unpacked or packed here is byte for byte
// what the window gives, and every output file is replaced whole or not at
// all.  A command works through everything it was asked to do, reports each
// failure as it meets it and only then says, through the exit status, that
// something failed.
//
// Output: one line per result.  With --json the line is a JSON object (keys
// in English, for scripts); without it, Russian text like the window's.
//
// Paths are the argument bytes exactly as given, never re-encoded; "-" is
// standard input or output.  Wherever a path is shown -- messages and JSON
// alike -- it goes through DisplayName, so a name that is not UTF-8 shows
// its stray bytes as \xNN and every line stays valid UTF-8.

#include "CliCommands.h"
#include "CliShared.h"
#include "CliTexts.h"

#include "Messages.h"

#include <new>
#include <string>
#include <utility>

namespace {

using namespace cli;

const char* const Program = "tavolsk-cli";

} // namespace

namespace {

// Passes everything on to another stream's buffer, counting what passed
// and keeping the last line: what --json needs to know of a run's streams.
class Watched : public std::streambuf {
public:
    explicit Watched(std::streambuf* to) : to(to) {}
    std::size_t Count() const { return count; }
    std::string LastLine() const { return current.empty() ? last : current; }

protected:
    int overflow(int c) override
    {
        if (c == traits_type::eof())
            return traits_type::not_eof(c);
        const char ch = static_cast<char>(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        count += static_cast<std::size_t>(n);
        for (std::streamsize i = 0; i < n; ++i) {
            if (s[i] != '\n') {
                current += s[i];
            } else if (!current.empty()) {
                last = current;
                current.clear();
            }
        }
        return to->sputn(s, n);
    }
    int sync() override { return to->pubsync(); }

private:
    std::streambuf* to;
    std::size_t count = 0;
    std::string current, last;
};

// Whether the command line asks for --json (before any "--").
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

// Where a --json run's error object goes: where its report would, so that
// data on standard output (-o -) stays the data alone.
std::ostream& ErrorObjectStream(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    try {
        const cli::Options options = cli::ParseOptions(args, 1);
        if (options.output)
            return cli::ReportStream(*options.output, out, err);
    } catch (const cli::UsageError&) {
    }
    return out;
}

// How a run ended: the command's Exit, and for a wrong command line its
// text, which --json's error object gives rather than the pointer to
// --help printed after it.
struct Ran {
    Ran(Exit exit, std::string usage = {}) : exit(exit), usage(std::move(usage)) {}
    Exit exit;
    std::string usage;   // empty unless the command line was wrong
};

Ran RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace

// With --json every run that fails says so on standard output, as one
// object, even where the command had no line of its own to print there (a
// wrong command line, an image that cannot be read, a failed check): a
// script reads one stream and always gets an answer.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (!AsksForJson(args))
        return RunCommand(args, out, err).exit.status;
    Watched outWatch(out.rdbuf()), errWatch(err.rdbuf());
    std::ostream watchedOut(&outWatch), watchedErr(&errWatch);
    const Ran ran = RunCommand(args, watchedOut, watchedErr);
    const int status = ran.exit.status;
    watchedOut.flush();
    watchedErr.flush();
    if (!watchedOut)
        out.setstate(std::ios::badbit);
    if (status != ExitDone && outWatch.Count() == 0) {
        std::string message = errWatch.LastLine();
        const std::string prefix = std::string(Program) + ": ";
        // fit's "cannot tell" shares the usage error's status: the text tells them apart.
        const bool usage = status == ExitUsage && !ran.usage.empty();
        if (usage)
            message = ran.usage;   // not the pointer to --help after it
        if (message.rfind(prefix, 0) == 0)
            message.erase(0, prefix.size());
        const char* reason = usage ? "usage" : ran.exit.reason ? ran.exit.reason : "failed";
        ErrorObjectStream(args, out, err)
            << cli::JsonLine().Text("status", "error").Text("reason", reason).Text("message", message).Done()
            << "\n";
    }
    return status;
}

namespace {

Ran RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    try {
        if (args.empty())
            throw UsageError{texts::NoCommand()};
        const std::string& command = args[0];
        if (command == "--help" || command == "-h" || command == "help") {
            out << HelpText;
            return Exit{};
        }
        if (command == "--version") {
            out << Program << " " << TAVOLSK_VERSION << "\n";
            return Exit{};
        }
        const Options options = ParseOptions(args, 1);
        UseTextFiles(options.table.has_value());
        if (options.help) {
            out << HelpText;
            return Exit{};
        }
        if (options.version) {
            out << Program << " " << TAVOLSK_VERSION << "\n";
            return Exit{};
        }
        if (command == "list")
            return List(options, out, err);
        if (command == "unpack")
            return Unpack(options, out, err);
        if (command == "pack")
            return Pack(options, out, err);
        if (command == "fit")
            return Fit(options, out, err);
        if (command == "replace")
            return Replace(options, out, err);
        if (command == "text")
            return Text(options, out, err);
        if (command == "patch")
            return MakePatch(options, out, err);
        if (command == "apply")
            return ApplyPatch(options, out, err);
        throw UsageError{texts::UnknownCommand(command)};
    } catch (const UsageError& usage) {
        err << Program << ": " << usage.text << "\n" << texts::HelpPointer(Program) << "\n";
        return {Exit{ExitUsage}, usage.text};
    } catch (const std::bad_alloc&) {
        err << OutOfMemoryMessage() << "\n";
        return Exit{ExitFailed, "out_of_memory"};
    } catch (const std::exception& e) {   // a file error met outside a command's own reports
        err << e.what() << "\n";
        return Exit{ExitFailed, "file"};
    }
}

} // namespace
