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
#include <vector>

namespace cli {

// A wrong command line: the message goes to err and the exit status is 2.
struct UsageError {
    std::string text;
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

// The file an input operand names; "-" is standard input.
InputFile OpenInput(const std::string& path);

// What an output operand names now, to be compared with the inputs.
std::optional<FileIdentity> OutputIdentity(const std::string& path);

// Where a command's report goes: standard output, unless the data itself
// goes there ("-", /dev/stdout or any other name for it); then err.
std::ostream& ReportStream(const std::string& outputPath, std::ostream& out, std::ostream& err);

// The image, opened, with its pointer table; null after reporting why not.
// Only the table and the blocks asked for are read.
std::unique_ptr<ImageFile> ReadImage(const std::string& path, std::ostream& err);

// A failure of the operations layer told: its reason noted, its words to err.
void Report(const ops::Failure& failure, std::ostream& err);

// The most of an image that is read whole, for a command that changes it:
// 4 GiB, as far as a table entry's 32-bit address reaches.
constexpr std::size_t LargestEditedImage = std::size_t(std::uint64_t(1) << 32);

// The image read whole, with its pointer table, at most LargestEditedImage
// bytes; nullopt after reporting why not.
std::optional<massiv> ReadWholeImage(const std::string& path, std::ostream& err);

// The whole file, at most limit bytes; nullopt after reporting why not.
std::optional<massiv> ReadInput(const std::string& path, std::ostream& err,
                                std::size_t limit = std::numeric_limits<std::size_t>::max());

// Writes a file whole ("-": standard output); false after reporting why not.
bool Write(const std::string& path, const massiv& data, std::ostream& err);

// The same, but never over the input the data was made from.
bool Write(const std::string& path, const massiv& data, const InputFile& source, std::ostream& err);

// The input packed with the chosen encoder, or nullopt after reporting why
// it cannot be.
std::optional<PackedFile> PackInput(const std::string& path, massiv input, const Options& options,
                                    std::ostream& err);

// The table --table names, read; nullopt after reporting why not (every
// wrong line of it).  A table read as cp1251 is said so, once.
std::optional<CharTable> ReadTable(const std::string& path, std::ostream& err);

// A block's new contents from the file an operand names: the file itself,
// or with --table its text encoded; nullopt after reporting why not.
std::optional<massiv> ReadNewContents(const Options& options, const std::string& path, std::ostream& err);

// Every block to DIR (ops::UnpackToFolder): each entry's outcome told,
// with --json a line each, then the summary.  `format` says what the files
// hold: unpack all's NNN.bin, text all's NNN.txt.
int UnpackAll(ImageFile& image, const std::string& dir, bool json, bool force, std::ostream& out,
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
    // A failure's keys: "status":"error", "reason" (the one noted last,
    // NoteReason; "failed" when none was) and "message", the last line of
    // `told` -- what standard error was told, so both say the same.
    JsonLine& Error(const std::string& told);
    std::string Done() const { return line + "}"; }

private:
    void Key(const char* key);
    std::string line = "{";
};

// The reason, as one stable word, of the failure a command reports; with
// --json a run that fails without a line on standard output ends with an
// error object naming it ("failed" when none was noted).  The last noted
// wins: it is the one that stopped the command.
void NoteReason(const char* reason);

// The reason noted last, or null when none was (NoteReason(nullptr) clears it).
const char* NotedReason();

// The JSON line of one block written to `path` (unpack N, text N).
std::string WrittenBlockJson(std::int32_t number, const std::string& path, const UnpackedBlock& block);

// What --help prints.
extern const char* const HelpText;

// The commands, each run on its command line after the command's name.
int List(const Options& options, std::ostream& out, std::ostream& err);
int Unpack(const Options& options, std::ostream& out, std::ostream& err);
int Pack(const Options& options, std::ostream& out, std::ostream& err);
int Fit(const Options& options, std::ostream& out, std::ostream& err);
int Replace(const Options& options, std::ostream& out, std::ostream& err);
int Text(const Options& options, std::ostream& out, std::ostream& err);
int MakePatch(const Options& options, std::ostream& out, std::ostream& err);
int ApplyPatch(const Options& options, std::ostream& out, std::ostream& err);

} // namespace cli

#endif
