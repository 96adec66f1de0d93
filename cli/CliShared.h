// CliShared.h -- what the command files of tavolsk-cli share: the parsed
// command line, the JSON line writer, and reading, packing and writing with
// one report of each failure.  Internal to the command-line program.

#ifndef TAVOLSK_CLI_SHARED_H
#define TAVOLSK_CLI_SHARED_H

#include "CliCommands.h"

#include "BlockOperations.h"
#include "CharTable.h"
#include "Failure.h"
#include "Files.h"
#include "ImageFile.h"
#include "Unpack.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// A wrong command line: the message goes to err and the exit status is 2.
struct UsageError {
    std::string text;
};

// A step's failure, once it has been told to err: the reason, one stable
// word for --json ("file", "not_packable", ...); null when the step did
// not fail.  Returned, never kept anywhere: whoever stops on a failure
// hands its reason on, up to the command's Exit.
struct Failed {
    const char* reason = nullptr;
    explicit operator bool() const { return reason != nullptr; }
};

// What a step that may fail gives: its value, or the reason of a failure
// already told to err.  Reads like the optional it holds.
template <typename T>
struct Reported {
    Reported(T made) : value(std::move(made)) {}
    Reported(Failed failed) : reason(failed.reason) {}

    std::optional<T> value;          // empty after a failure
    const char* reason = nullptr;    // the failure's reason; null with a value

    explicit operator bool() const { return value.has_value(); }
    T& operator*() { return *value; }
    const T& operator*() const { return *value; }
    T* operator->() { return &*value; }
    const T* operator->() const { return &*value; }
    Failed Failure() const { return {reason}; }
};

// How a command ended: its exit status and the reason of the failure that
// stopped it, or of the last one it met when it went on (null: none, or
// none worth a word -- --json's error object then says "failed").
struct Exit {
    int status = ExitDone;
    const char* reason = nullptr;
};

// The command line after the command's name.
struct Options {
    std::vector<std::string> operands;   // everything that is not an option
    std::optional<std::string> output;   // -o, --output
    bool smallest = false;               // --smallest
    bool json = false;                   // --json
    bool help = false;                   // --help or -h
    bool version = false;                // --version
    bool useGap = false;                 // --use-gap
    bool append = false;                 // --append
    std::optional<std::string> at;       // --at ADDRESS
    std::optional<std::string> align;    // --align N
    bool only = false;                   // --only
    bool dryRun = false;                 // --dry-run
    bool noBackup = false;               // --no-backup
    std::optional<std::string> from;     // --from DIR
    bool force = false;                  // --force
    std::optional<std::string> table;    // --table T.tbl: block files are NNN.txt texts through it
    std::optional<std::string> base;     // --base ORIG: the image a patch is made against
    bool ips = false;                    // --ips: an IPS patch instead of BPS
};

// Splits options from operands; which options a command takes is checked
// by the command.  "--" ends the options.
Options ParseOptions(const std::vector<std::string>& args, std::size_t from);

// The options one command takes.
enum Accepted : unsigned {
    AcceptsOutput = 1,       // -o
    AcceptsSmallest = 2,     // --smallest
    AcceptsJson = 4,         // --json
    AcceptsPlacement = 8,    // --use-gap, --append, --align, --at, --only
    AcceptsWriting = 16,     // --dry-run, --no-backup
    AcceptsFrom = 64,        // --from
    AcceptsForce = 32,       // --force
    AcceptsTable = 4096,     // --table
    AcceptsBase = 128,       // --base
    AcceptsIps = 256,        // --ips
};

// UsageError naming the first option given that the command does not take.
void RefuseOptionsNotIn(unsigned accepted, const Options& options, const std::string& command);

// UsageError unless there are exactly count operands.
void ExpectOperands(const Options& options, const std::string& command, std::size_t count,
                    const char* what);

// Whether text is spelt as a number the conversions read (blanks, a sign,
// "$" or "0x", digits), whatever its size: a refused one is then out of
// range, not "not a number".
bool SpellsANumber(const std::string& text);

// Block number from the command line: the window's conversion, the
// window's range.  UsageError otherwise.
std::int32_t BlockNumber(const std::string& text);

// Three-digit file name of a block: 7 -> "007.bin", or "007.txt" in a run
// with --table (UseTextFiles), so that every name a command shows and reads
// is the one the run's files have.
std::string BlockFileName(std::int32_t number);
void UseTextFiles(bool text);
bool UsesTextFiles();

// The file an input operand names; "-" is standard input.
InputFile OpenInput(const std::string& path);

// What an output operand names now, to be compared with the inputs.
std::optional<FileIdentity> OutputIdentity(const std::string& path);

// Where a command's report goes: standard output, unless the data itself
// goes there ("-", /dev/stdout or any other name for it); then err.
std::ostream& ReportStream(const std::string& outputPath, std::ostream& out, std::ostream& err);

// The image, opened, with its pointer table; none after reporting why not.
// Only the table and the blocks asked for are read.
Reported<std::unique_ptr<ImageFile>> ReadImage(const std::string& path, std::ostream& err);

// A failure of the operations layer told: its words to err, its reason
// returned.
Failed Report(const ops::Failure& failure, std::ostream& err);

// The most of an image that is read whole, for a command that changes it:
// 4 GiB, as far as a table entry's 32-bit address reaches.
constexpr std::size_t LargestEditedImage = std::size_t(std::uint64_t(1) << 32);

// The image read whole, with its pointer table, at most LargestEditedImage
// bytes; none after reporting why not.
Reported<massiv> ReadWholeImage(const std::string& path, std::ostream& err);

// The whole file, at most limit bytes; none after reporting why not.
Reported<massiv> ReadInput(const std::string& path, std::ostream& err,
                           std::size_t limit = std::numeric_limits<std::size_t>::max());

// Writes a file whole ("-": standard output); Failed after reporting why not.
Failed Write(const std::string& path, const massiv& data, std::ostream& err);

// The same, but never over the input the data was made from.
Failed Write(const std::string& path, const massiv& data, const InputFile& source, std::ostream& err);

// The input packed with the chosen encoder, or none after reporting why
// it cannot be.
Reported<PackedFile> PackInput(const std::string& path, massiv input, const Options& options, std::ostream& err);

// The table --table names, read; none after reporting why not (every
// wrong line of it).  A table read as cp1251 is said so, once.
Reported<CharTable> ReadTable(const std::string& path, std::ostream& err);

// A block's new contents from the file an operand names: the file itself,
// or with --table its text encoded; none after reporting why not.
Reported<massiv> ReadNewContents(const Options& options, const std::string& path, std::ostream& err);

// Every block to DIR (ops::UnpackToFolder): each entry's outcome told,
// with --json a line each, then the summary.  `format` says what the files
// hold: unpack all's NNN.bin, text all's NNN.txt.
Exit UnpackAll(ImageFile& image, const std::string& dir, bool json, bool force, std::ostream& out,
               std::ostream& err, const ops::FolderFormat& format);

// An entry's state as one word, for scripts: "ok", "method", "beyond",
// "damaged".
const char* StatusKey(const UnpackedBlock& block);

// One JSON object, built key by key.
class JsonLine {
public:
    JsonLine& Text(const char* key, const std::string& value);
    JsonLine& Number(const char* key, long long value);
    JsonLine& Numbers(const char* key, const std::vector<std::int32_t>& values);
    JsonLine& Texts(const char* key, const std::vector<std::string>& values);
    JsonLine& Flag(const char* key, bool value);
    JsonLine& Null(const char* key);
    // A failure's keys: "status":"error", "reason" ("failed" for null) and
    // "message", the last line of `told` -- what standard error was told,
    // so both say the same.
    JsonLine& Error(const char* reason, const std::string& told);
    std::string Done() const { return line + "}"; }

private:
    void Key(const char* key);
    std::string line = "{";
};

// The JSON line of one block written to `path` (unpack N, text N).
std::string WrittenBlockJson(std::int32_t number, const std::string& path, const UnpackedBlock& block);

// What --help prints.
extern const char* const HelpText;

// The commands, each run on its command line after the command's name.
// With --json a run that fails without a line on standard output ends
// with an error object naming the Exit's reason.
Exit List(const Options& options, std::ostream& out, std::ostream& err);
Exit Unpack(const Options& options, std::ostream& out, std::ostream& err);
Exit Pack(const Options& options, std::ostream& out, std::ostream& err);
Exit Fit(const Options& options, std::ostream& out, std::ostream& err);
Exit Replace(const Options& options, std::ostream& out, std::ostream& err);
Exit Text(const Options& options, std::ostream& out, std::ostream& err);
Exit MakePatch(const Options& options, std::ostream& out, std::ostream& err);
Exit ApplyPatch(const Options& options, std::ostream& out, std::ostream& err);

} // namespace cli

#endif
