// CliShared.cpp -- what the commands of tavolsk-cli share: the command
// line's parsing, the JSON line writer, and reading, packing and writing
// with one report of each failure.

#include "CliShared.h"
#include "CliTexts.h"

#include "BlockOperations.h"
#include "Conversions.h"
#include "Errors.h"
#include "Files.h"
#include "ImageFile.h"
#include "Messages.h"
#include "Text.h"
#include "Unpack.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>

namespace cli {

// Options with a value take it as the next argument or after "=" in the
// same one (--output=FILE): a value may itself begin with "-".
Options ParseOptions(const std::vector<std::string>& args, std::size_t from)
{
    // Arguments are read from args[from] onward and sorted into operands (kept in order) and
    // options. Misuse or an unknown option throws UsageError instead of being skipped.
    Options options;
    bool operandsOnly = false;
    // When an option's value is the next argument, the value lambda advances i (args[++i]), so
    // that argument is not read again as an operand or option.
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& given = args[i];
        // "-1" is a (wrong) number, not an option: no option starts with a
        // digit, and the number's own check then tells the range.
        const bool negativeNumber = given.size() >= 2 && given[0] == '-' && given[1] >= '0' && given[1] <= '9';
        // A lone "-" has size 1 and lands here as an operand, which OpenInput, Write and
        // ReportStream take as standard input or output. Once "--" has been seen, even "--json" is
        // an operand.
        if (operandsOnly || given.size() < 2 || given[0] != '-' || negativeNumber) {
            options.operands.push_back(given);
            continue;
        }
        if (given == "--") {
            operandsOnly = true;
            continue;
        }
        // Only names starting with "--" may carry "=value", and the first "=" splits.
        // "--output=a=b" gives name "--output" and value "a=b". "-o=x" keeps equals at npos, so
        // its name is all of "-o=x" and it ends as UnknownOption.
        const std::size_t equals = given.rfind("--", 0) == 0 ? given.find('=') : std::string::npos;
        const std::string a = given.substr(0, equals);   // the option's name
        // The value of an option that takes one; UsageError when missing or given twice.
        auto value = [&](std::optional<std::string>& slot, const char* what) {
            if (slot)
                throw UsageError{texts::OptionGivenTwice(a)};
            if (equals != std::string::npos)
                slot = given.substr(equals + 1);
            else if (i + 1 == args.size())
                throw UsageError{texts::OptionNeedsValue(a, what)};
            else
                slot = args[++i];
        };
        // A flag written with a value, such as "--json=1", is refused here before the dispatch
        // below, so a flag never silently takes a value.
        if (equals != std::string::npos && a != "--output" && a != "--at" && a != "--align" && a != "--from" &&
            a != "--table" && a != "--base")
            throw UsageError{texts::OptionTakesNoValue(a)};
        // "-o" and "--output" fill one slot. This earlier check makes a repeat always report "-o",
        // whichever spelling came second, so the lambda's own twice check is not reached for this
        // slot.
        if (a == "-o" || a == "--output") {
            if (options.output)
                throw UsageError{texts::OptionGivenTwice("-o")};
            value(options.output, texts::PathNoun);
        } else if (a == "--at") {
            value(options.at, texts::AddressNoun);
        } else if (a == "--align") {
            value(options.align, texts::SizeNoun);
        } else if (a == "--from") {
            value(options.from, texts::FolderPathNoun);
        } else if (a == "--table") {
            value(options.table, texts::PathNoun);
        } else if (a == "--base") {
            value(options.base, texts::PathNoun);
        } else if (a == "--ips") {
            // Repeated flags pass without complaint: setting true again changes nothing.
            options.ips = true;
        } else if (a == "--use-gap") {
            options.useGap = true;
        } else if (a == "--append") {
            options.append = true;
        } else if (a == "--only") {
            options.only = true;
        } else if (a == "--dry-run") {
            options.dryRun = true;
        } else if (a == "--no-backup") {
            options.noBackup = true;
        } else if (a == "--force") {
            options.force = true;
        } else if (a == "--version") {
            options.version = true;
        } else if (a == "--smallest") {
            options.smallest = true;
        } else if (a == "--json") {
            options.json = true;
        } else if (a == "--help" || a == "-h") {
            options.help = true;
        } else {
            throw UsageError{texts::UnknownOption(a)};
        }
    }
    return options;
}

// accepted is a bit set of Accepted values. Each option given is tested against the bit that
// governs it, and the first refused one in this fixed order is reported. Placement options share
// AcceptsPlacement, while --dry-run and --no-backup share AcceptsWriting. --help and --version are
// never checked.
void RefuseOptionsNotIn(unsigned accepted, const Options& options, const std::string& command)
{
    auto check = [&](bool given, Accepted option, const char* name) {
        if (given && !(accepted & option))
            throw UsageError{texts::CommandRefusesOption(command, name)};
    };
    check(options.output.has_value(), AcceptsOutput, "-o");
    check(options.smallest, AcceptsSmallest, "--smallest");
    check(options.json, AcceptsJson, "--json");
    check(options.useGap, AcceptsPlacement, "--use-gap");
    check(options.append, AcceptsPlacement, "--append");
    check(options.at.has_value(), AcceptsPlacement, "--at");
    check(options.align.has_value(), AcceptsPlacement, "--align");
    check(options.only, AcceptsPlacement, "--only");
    check(options.dryRun, AcceptsWriting, "--dry-run");
    check(options.noBackup, AcceptsWriting, "--no-backup");
    check(options.from.has_value(), AcceptsFrom, "--from");
    check(options.force, AcceptsForce, "--force");
    check(options.table.has_value(), AcceptsTable, "--table");
    check(options.base.has_value(), AcceptsBase, "--base");
    check(options.ips, AcceptsIps, "--ips");
}

void ExpectOperands(const Options& options, const std::string& command, std::size_t count,
                    const char* what)
{
    // One too many is not one too few: the user typed something extra.
    if (options.operands.size() > count)
        throw UsageError{texts::ExtraOperand(options.operands[count])};
    // This is reached only with fewer operands than count. Example: with count 2, three operands
    // already failed above, naming operands[2], and one operand fails here, naming the command and
    // what it needs.
    if (options.operands.size() != count)
        throw UsageError{texts::CommandNeeds(command, what)};
}

// Judges the spelling only, with no range. Leading spaces and one sign are allowed, then decimal
// digits, or hex digits after "$", "0x" or "0X". " -$1F" passes, while "0x" (nothing after the
// prefix) and "12 " (trailing space) fail.
bool SpellsANumber(const std::string& text)
{
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos)
        return false;
    if (text[i] == '+' || text[i] == '-')
        ++i;
    bool hexadecimal = false;
    if (i < text.size() && text[i] == '$') {
        hexadecimal = true;
        ++i;
    } else if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
        hexadecimal = true;
        i += 2;
    }
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!(hexadecimal ? std::isxdigit(c) : std::isdigit(c)))
            return false;
    }
    return true;
}

std::int32_t BlockNumber(const std::string& text)
{
    std::int32_t number = 0;
    try {
        // Any EConvertError becomes one of three messages. All spaces or empty means "not given",
        // a number-like spelling means out of range ("99999999999"), and anything else, such as
        // "12a", means not a number.
        number = StrToInt(text);
    } catch (const EConvertError&) {
        // The conversion refuses a number too large for it as it refuses
        // "abc": only the spelling tells which the user gave.
        if (text.find_first_not_of(' ') == std::string::npos)
            throw UsageError{texts::NumberNotGiven(texts::BlockNumberNoun, texts::BlockNumberRange)};
        if (SpellsANumber(text))
            throw UsageError{texts::OutOfRange(texts::BlockNumberNoun, text, texts::BlockNumberRange)};
        throw UsageError{texts::NotANumber(texts::BlockNumberNoun, text, texts::BlockNumberRange)};
    }
    // A value that converts but lies outside 0..MaxBlockNumber, such as "-5", gets the same
    // out-of-range message as one too large to convert.
    if (number < 0 || number > MaxBlockNumber)
        throw UsageError{texts::OutOfRange(texts::BlockNumberNoun, text, texts::BlockNumberRange)};
    return number;
}

namespace {
// Shared switch read by BlockFileName on each call, so UseTextFiles must run before any block file
// name is made.
bool textFiles = false;   // see UseTextFiles
} // namespace

void UseTextFiles(bool text) { textFiles = text; }
bool UsesTextFiles() { return textFiles; }

std::string BlockFileName(std::int32_t number)
{
    return textFiles ? ops::TextFileName(number) : ops::BlockFileName(number);
}

JsonLine& JsonLine::Text(const char* key, const std::string& value)
{
    Key(key);
    line += '"';
    for (unsigned char c : DisplayName(value)) {   // valid UTF-8 whatever the bytes
        if (c == '"' || c == '\\') {
            line += '\\';
            line += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            line += escaped;
        } else {
            line += static_cast<char>(c);
        }
    }
    line += '"';
    return *this;
}

JsonLine& JsonLine::Number(const char* key, long long value)
{
    Key(key);
    line += std::to_string(value);
    return *this;
}

// Values are joined by commas with no spaces: {3,10} gives [3,10], and an empty vector gives [].
JsonLine& JsonLine::Numbers(const char* key, const std::vector<std::int32_t>& values)
{
    Key(key);
    line += '[';
    for (std::size_t i = 0; i < values.size(); ++i)
        line += (i ? "," : "") + std::to_string(values[i]);
    line += ']';
    return *this;
}

JsonLine& JsonLine::Texts(const char* key, const std::vector<std::string>& values)
{
    Key(key);
    line += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each value written as a key's would be, then cut out of its object.
        const std::string one = JsonLine().Text("v", values[i]).Done();
        line += (i ? "," : "") + one.substr(5, one.size() - 6);
    }
    line += ']';
    return *this;
}

JsonLine& JsonLine::Flag(const char* key, bool value)
{
    Key(key);
    line += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::Null(const char* key)
{
    Key(key);
    line += "null";
    return *this;
}

// Only the last line of told is kept. Trailing newlines are dropped, then everything through the
// last remaining newline, so "a\nb\n" gives "b". With no newline, rfind gives npos, npos+1 wraps
// to 0 and nothing is erased. A null reason becomes "failed".
JsonLine& JsonLine::Error(const char* reason, const std::string& told)
{
    std::string message = told;
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    message.erase(0, message.rfind('\n') + 1);
    return Text("status", "error").Text("reason", reason ? reason : "failed").Text("message", message);
}

// A line of size 1 holds only its opening character, so the first key gets no comma and each later
// key is preceded by one. Keys are written unescaped, unlike values.
void JsonLine::Key(const char* key)
{
    line += line.size() == 1 ? "\"" : ",\"";
    line += key;
    line += "\":";
}

// The file an input operand names; "-" is standard input.
InputFile OpenInput(const std::string& path)
{
    return path == "-" ? InputFile::StandardInput() : InputFile(path);
}

// What an output operand names now, to be compared with the inputs.
std::optional<FileIdentity> OutputIdentity(const std::string& path)
{
    return path == "-" ? StandardOutputIdentity() : IdentityOf(path);
}

// The image, opened, with its pointer table; null after reporting why not.
Reported<std::unique_ptr<ImageFile>> ReadImage(const std::string& path, std::ostream& err)
{
    ops::Failure failure;
    // OpenImageFile fills failure when it returns null; that failure is then reported.
    std::unique_ptr<ImageFile> image = ops::OpenImageFile(path, failure);
    if (!image)
        return Report(failure, err);
    return {std::move(image)};
}

Reported<massiv> ReadWholeImage(const std::string& path, std::ostream& err)
{
    ops::Failure failure;
    std::optional<massiv> image = ops::ReadWholeImage(path, failure);
    if (!image)
        return Report(failure, err);
    return std::move(*image);
}

// Writes the failure's message and a newline to err and returns the reason in a Failed for the
// caller to pass on.
Failed Report(const ops::Failure& failure, std::ostream& err)
{
    err << failure.message << "\n";
    return {failure.reason};
}

Reported<massiv> ReadInput(const std::string& path, std::ostream& err, std::size_t limit)
{
    try {
        // limit goes to ReadAll unchanged. Any EFileError is reported on err with reason "file".
        return OpenInput(path).ReadAll(limit);
    } catch (const EFileError& e) {
        err << e.what() << "\n";
        return Failed{"file"};
    }
}

// "-" writes to standard output and any other path is written whole. A default Failed ({}) is
// returned on success, and {"file"} after an EFileError has been reported.
Failed Write(const std::string& path, const massiv& data, std::ostream& err)
{
    try {
        if (path == "-")
            WriteStandardOutput(data);
        else
            WriteWholeFile(path, data);
        return {};
    } catch (const EFileError& e) {
        err << e.what() << "\n";
        return {"file"};
    }
}

Failed Write(const std::string& path, const massiv& data, const InputFile& source, std::ostream& err)
{
    // The write goes through ops::WriteBlockFile with a guard built from the source's path and
    // file. A Failure that tests true is reported; otherwise nothing failed.
    if (const ops::Failure failure = ops::WriteBlockFile(ops::GuardOf(source.Path(), source), path, data))
        return Report(failure, err);
    return {};
}

// Where a command's report goes: standard output, unless the data itself
// goes there ("-", /dev/stdout or any other name for it).
std::ostream& ReportStream(const std::string& outputPath, std::ostream& out, std::ostream& err)
{
    if (outputPath == "-")
        return err;
    // Comparison is by file identity, not by name, so another path to the same file as standard
    // output also routes the report to err. With no identity for standard output, the report goes
    // to out.
    const std::optional<FileIdentity> standardOutput = StandardOutputIdentity();
    return standardOutput && OutputIdentity(outputPath) == standardOutput ? err : out;
}

Reported<PackedFile> PackInput(const std::string& path, massiv input, const Options& options, std::ostream& err)
{
    // The size is taken before input is moved into PackBytes, since the moved-from vector cannot
    // be relied on afterward. It feeds the refusal message.
    const std::size_t inputSize = input.size();
    PackedFile packed =
        PackBytes(std::move(input), options.smallest ? PackMethod::Smallest : PackMethod::Standard);
    // --smallest selects PackMethod::Smallest. Any status other than Done is reported with the
    // input size and display name, and gives reason "not_packable".
    if (packed.status != PackedFile::Status::Done) {
        err << PackRefusalMessage(packed.status, inputSize, DisplayName(path)) << "\n";
        return Failed{"not_packable"};
    }
    return {std::move(packed)};
}

std::string WrittenBlockJson(std::int32_t number, const std::string& path, const UnpackedBlock& block)
{
    // One line per written block. "end" comes from block.last, and both addresses are formatted by
    // AddressText.
    return JsonLine()
        .Number("block", number)
        .Text("status", "ok")
        .Flag("written", true)
        .Text("output", path)
        .Number("size", static_cast<long long>(block.bytes.size()))
        .Text("start", AddressText(block.start))
        .Text("end", AddressText(block.last))
        .Done();
}

// An entry's state as one word, for scripts.
const char* StatusKey(const UnpackedBlock& block)
{
    using Status = UnpackedBlock::Status;
    // Any status not listed, including any added later, is reported as "damaged".
    switch (block.status) {
    case Status::Done: return "ok";
    case Status::OtherMethod: return "method";
    case Status::BeyondImage: return "beyond";
    default: return "damaged";
    }
}

} // namespace cli
