// CliCommands.cpp -- the commands of tavolsk-cli.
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

#include "BlockOperations.h"
#include "Conversions.h"
#include "Errors.h"
#include "Files.h"
#include "ImageFile.h"
#include "Messages.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>

namespace {

const char* const Program = "tavolsk-cli";

const char* const HelpText =
    "tavolsk-cli — распаковка и упаковка блоков LZSS из файла образа игры\n"
    "(таблица из 429 указателей по адресу $0B0000), без окна.\n"
    "\n"
    "Команды:\n"
    "  tavolsk-cli list ОБРАЗ [--json]\n"
    "      по строке на каждый указатель: номер, адрес начала и конца блока,\n"
    "      длина блока в образе, размер распакованных данных, состояние.\n"
    "      Пример: tavolsk-cli list game.bin\n"
    "\n"
    "  tavolsk-cli unpack ОБРАЗ N [-o ФАЙЛ]\n"
    "      распаковывает блок N (по умолчанию в файл NNN.bin в текущей папке).\n"
    "      Пример: tavolsk-cli unpack game.bin 71 -o 071.bin\n"
    "\n"
    "  tavolsk-cli unpack ОБРАЗ all -o ПАПКА\n"
    "      распаковывает все блоки в ПАПКА/000.bin … ПАПКА/428.bin; блоки, которые\n"
    "      распаковать нельзя, называются и пропускаются.\n"
    "      Пример: tavolsk-cli unpack game.bin all -o blocks\n"
    "\n"
    "  tavolsk-cli pack ФАЙЛ... [-o ВЫХОД] [--smallest] [--json]\n"
    "      упаковывает каждый файл в блок рядом с ним (ФАЙЛ.lzs) или, для одного\n"
    "      файла, в ВЫХОД, и сообщает коэффициент сжатия, как окно.\n"
    "      Пример: tavolsk-cli pack blocks/071.bin blocks/072.bin --smallest\n"
    "\n"
    "  tavolsk-cli fit ОБРАЗ N ФАЙЛ [--smallest] [--json]\n"
    "      упаковывает ФАЙЛ и сравнивает с длиной блока N в образе: помещается\n"
    "      ли новый блок на место старого и сколько байт остаётся или не хватает.\n"
    "      Пример: tavolsk-cli fit game.bin 71 blocks/071.bin --smallest\n"
    "\n"
    "Параметры:\n"
    "  -o ПУТЬ      куда писать результат\n"
    "  --smallest   самый короткий блок, какой допускает формат (обычно на 1–2%\n"
    "               меньше); без него — тот же блок, что у окна и у игры\n"
    "  --json       по одному объекту JSON в строке на каждый результат\n"
    "  --help       эта справка\n"
    "\n"
    "Номер блока — от 0 до 428, десятичный или шестнадцатеричный ($47, 0x47).\n"
    "Выходные файлы заменяются целиком, только когда они полностью записаны;\n"
    "устройство, канал или терминал (/dev/null, /dev/stdout) не заменяется, в него\n"
    "пишется.  Результат никогда не пишется в исходный файл.  «-» вместо ФАЙЛА или\n"
    "ОБРАЗА — стандартный ввод (образ не больше 256 МиБ; блок из pack - идёт\n"
    "в стандартный вывод), -o - — стандартный вывод.\n"
    "\n"
    "Код возврата: 0 — всё сделано; 1 — что-то не удалось (остальное сделано),\n"
    "в том числе fit, когда блок не помещается; 2 — ошибка в командной строке.\n";

// A wrong command line: the message goes to err and the exit status is 2.
struct UsageError {
    std::string text;
};

// The command line after the command's name.
struct Options {
    std::vector<std::string> operands;   // everything that is not an option
    std::optional<std::string> output;   // -o
    bool smallest = false;               // --smallest
    bool json = false;                   // --json
    bool help = false;                   // --help or -h
};

// Splits options from operands; which options a command takes is checked
// by the command.  "--" ends the options.
Options ParseOptions(const std::vector<std::string>& args, std::size_t from)
{
    Options options;
    bool operandsOnly = false;
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (operandsOnly || a.size() < 2 || a[0] != '-') {
            options.operands.push_back(a);
        } else if (a == "--") {
            operandsOnly = true;
        } else if (a == "-o" || a == "--output") {
            if (i + 1 == args.size())
                throw UsageError{"после " + a + " нужен путь"};
            if (options.output)
                throw UsageError{"параметр -o указан дважды"};
            options.output = args[++i];
        } else if (a == "--smallest") {
            options.smallest = true;
        } else if (a == "--json") {
            options.json = true;
        } else if (a == "--help" || a == "-h") {
            options.help = true;
        } else {
            throw UsageError{"неизвестный параметр " + a};
        }
    }
    return options;
}

// The options one command takes.
enum Accepted : unsigned {
    AcceptsOutput = 1,     // -o
    AcceptsSmallest = 2,   // --smallest
    AcceptsJson = 4,       // --json
};

void RefuseOptionsNotIn(unsigned accepted, const Options& options, const std::string& command)
{
    auto check = [&](bool given, Accepted option, const char* name) {
        if (given && !(accepted & option))
            throw UsageError{"команда " + command + " не принимает параметр " + name};
    };
    check(options.output.has_value(), AcceptsOutput, "-o");
    check(options.smallest, AcceptsSmallest, "--smallest");
    check(options.json, AcceptsJson, "--json");
}

void ExpectOperands(const Options& options, const std::string& command, std::size_t count,
                    const char* what)
{
    if (options.operands.size() != count)
        throw UsageError{"команде " + command + " нужны " + what};
}

// Block number from the command line: the window's conversion, the
// window's range.
std::int32_t BlockNumber(const std::string& text)
{
    std::int32_t number = 0;
    try {
        number = StrToInt(text);
    } catch (const EConvertError& e) {
        throw UsageError{e.what()};
    }
    if (number < 0 || number > MaxBlockNumber)
        throw UsageError{NumberOutOfRangeMessage()};
    return number;
}

// Three-digit file name of a block: 7 -> "007.bin".
std::string BlockFileName(std::int32_t number)
{
    char name[16];
    std::snprintf(name, sizeof name, "%03d.bin", static_cast<int>(number));
    return name;
}

// One JSON object, built key by key.
class JsonLine {
public:
    // The value as DisplayName shows it: valid UTF-8 whatever the bytes.
    JsonLine& Text(const char* key, const std::string& value)
    {
        Key(key);
        line += '"';
        for (unsigned char c : DisplayName(value)) {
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
    JsonLine& Number(const char* key, long long value)
    {
        Key(key);
        line += std::to_string(value);
        return *this;
    }
    std::string Done() const { return line + "}"; }

private:
    void Key(const char* key)
    {
        line += line.size() == 1 ? "\"" : ",\"";
        line += key;
        line += "\":";
    }
    std::string line = "{";
};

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
std::unique_ptr<ImageFile> ReadImage(const std::string& path, std::ostream& err)
{
    try {
        auto image = std::make_unique<ImageFile>(OpenInput(path));
        if (image->Size() >= PointerTableEnd)
            return image;
        err << NoPointerTableMessage(DisplayName(path)) << "\n";
    } catch (const EFileError& e) {
        err << e.what() << "\n";
    }
    return nullptr;
}

// Writes a file whole ("-": standard output), never over the input it was
// made from; false after reporting why not.
bool Write(const std::string& path, const massiv& data, const InputFile& source, std::ostream& err)
{
    if (IsSameFile(source, OutputIdentity(path))) {
        err << SameFileMessage(DisplayName(path)) << "\n";
        return false;
    }
    try {
        if (path == "-")
            WriteStandardOutput(data);
        else
            WriteWholeFile(path, data);
        return true;
    } catch (const EFileError& e) {
        err << e.what() << "\n";
        return false;
    }
}

// Where a command's report goes: standard output, unless the data itself
// goes there ("-", /dev/stdout or any other name for it).
std::ostream& ReportStream(const std::string& outputPath, std::ostream& out, std::ostream& err)
{
    if (outputPath == "-")
        return err;
    const std::optional<FileIdentity> standardOutput = StandardOutputIdentity();
    return standardOutput && OutputIdentity(outputPath) == standardOutput ? err : out;
}

// ---- list ---------------------------------------------------------------

int List(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsJson, options, "list");
    ExpectOperands(options, "list", 1, "ОБРАЗ");
    const std::unique_ptr<ImageFile> image = ReadImage(options.operands[0], err);
    if (!image)
        return ExitFailed;

    using Status = UnpackedBlock::Status;
    if (!options.json)
        out << "блок  начало     конец      в образе  размер  состояние\n";
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        const UnpackedBlock block = UnpackBlock(*image, n);
        const bool ok = block.status == Status::Done;
        if (options.json) {
            JsonLine line;
            line.Number("block", n);
            const char* status = ok ? "ok"
                                 : block.status == Status::OtherMethod ? "method"
                                 : block.status == Status::BeyondImage ? "beyond"
                                                                       : "damaged";
            line.Text("status", status);
            line.Text("start", AddressText(block.start));   // where the entry points, whatever is there
            if (ok) {
                line.Text("end", AddressText(block.last));
                line.Number("packed", PackedLength(block));
                line.Number("size", static_cast<long long>(block.bytes.size()));
            }
            if (block.status == Status::OtherMethod)
                line.Number("method", block.method);
            out << line.Done() << "\n";
            continue;
        }
        char row[128];
        if (ok) {
            std::snprintf(row, sizeof row, "%03d   %-9s  %-9s  %8u  %6zu  ", static_cast<int>(n),
                          AddressText(block.start).c_str(), AddressText(block.last).c_str(),
                          PackedLength(block), block.bytes.size());
        } else {
            std::snprintf(row, sizeof row, "%03d   %-9s  %-9s  %8s  %6s  ", static_cast<int>(n),
                          AddressText(block.start).c_str(), "-", "-", "-");
        }
        out << row;
        out << BlockStatusWord(block) << "\n";
    }
    return ExitDone;
}

// ---- unpack -------------------------------------------------------------

int UnpackAll(ImageFile& image, const std::string& dir, std::ostream& out, std::ostream& err)
{
    try {
        MakeFolder(dir);
    } catch (const EFileError& e) {
        err << e.what() << "\n";
        return ExitFailed;
    }
    int written = 0;   // blocks unpacked and written
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        const UnpackedBlock block = UnpackBlock(image, n);
        if (block.status != UnpackedBlock::Status::Done) {
            err << BlockProblemLine(block, n) << " Пропущен.\n";
            continue;
        }
        if (Write(JoinPath(dir, BlockFileName(n)), block.bytes, image.File(), err))
            ++written;
    }
    out << "Распаковано блоков: " << written << " из " << PointerCount << ".\n";
    return written == PointerCount ? ExitDone : ExitFailed;
}

int Unpack(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsOutput, options, "unpack");
    ExpectOperands(options, "unpack", 2, "ОБРАЗ и номер блока (или all)");
    const bool all = options.operands[1] == "all";
    if (all && (!options.output || *options.output == "-"))
        throw UsageError{"для unpack … all нужна папка: -o ПАПКА"};
    const std::int32_t number = all ? 0 : BlockNumber(options.operands[1]);

    const std::unique_ptr<ImageFile> image = ReadImage(options.operands[0], err);
    if (!image)
        return ExitFailed;
    if (all)
        return UnpackAll(*image, *options.output, out, err);

    const UnpackedBlock block = UnpackBlock(*image, number);
    if (block.status != UnpackedBlock::Status::Done) {
        err << BlockProblemLine(block, number) << "\n";
        return ExitFailed;
    }
    const std::string path = options.output ? *options.output : BlockFileName(number);
    std::ostream& report = ReportStream(path, out, err);
    if (!Write(path, block.bytes, image->File(), err))
        return ExitFailed;
    report << UnpackMessage(block, number) << " " << AddressText(block.start) << "–"
                                 << AddressText(block.last) << " → «" << DisplayName(path) << "»\n";
    return ExitDone;
}

// ---- pack ---------------------------------------------------------------

// The input packed with the chosen encoder, or nullopt after reporting why
// it cannot be.  A file whose size is known is refused from its size
// alone; a stream is read no further than the largest packable input.
std::optional<PackedFile> PackFile(InputFile& input, const Options& options, std::size_t& inputSize,
                                   std::ostream& err)
{
    const std::string shown = DisplayName(input.Path());
    if (const std::optional<std::uint64_t> size = input.Size()) {
        const PackedFile::Status status = PackableSize(*size);
        if (status != PackedFile::Status::Done) {
            err << "«" << shown << "»: " << PackRefusalMessage(status, *size) << "\n";
            return std::nullopt;
        }
    }
    massiv bytes;
    try {
        bytes = input.ReadAll(lzss::MaxRawSize);
    } catch (const EFileError& e) {
        err << e.what() << "\n";
        return std::nullopt;
    }
    inputSize = bytes.size();
    PackedFile packed =
        PackBytes(std::move(bytes), options.smallest ? PackMethod::Smallest : PackMethod::Standard);
    if (packed.status != PackedFile::Status::Done) {
        err << "«" << shown << "»: " << PackRefusalMessage(packed.status, inputSize) << "\n";
        return std::nullopt;
    }
    return packed;
}

// The input opened, or nullopt after reporting why not.
std::optional<InputFile> OpenReported(const std::string& path, std::ostream& err)
{
    try {
        return OpenInput(path);
    } catch (const EFileError& e) {
        err << e.what() << "\n";
        return std::nullopt;
    }
}

int Pack(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsOutput | AcceptsSmallest | AcceptsJson, options, "pack");
    if (options.operands.empty())
        throw UsageError{"команде pack нужен хотя бы один ФАЙЛ"};
    if (options.output && options.operands.size() > 1)
        throw UsageError{"-o можно указать только для одного файла"};

    int status = ExitDone;
    for (const std::string& input : options.operands) {
        const std::string output = options.output ? *options.output : input == "-" ? "-" : input + ".lzs";
        std::ostream& report = ReportStream(output, out, err);
        std::size_t size = 0;
        std::optional<InputFile> file = OpenReported(input, err);
        const std::optional<PackedFile> packed =
            file ? PackFile(*file, options, size, err) : std::nullopt;
        if (!packed || !Write(output, packed->block, *file, err)) {
            status = ExitFailed;
            if (options.json)
                report << JsonLine().Text("input", input).Text("error", "не упакован").Done() << "\n";
            continue;
        }
        if (options.json) {
            report << JsonLine()
                       .Text("input", input)
                       .Text("output", output)
                       .Number("size", static_cast<long long>(size))
                       .Number("packed", static_cast<long long>(packed->block.size()))
                       .Number("ratio", packed->ratio)
                       .Done()
                << "\n";
        } else {
            report << "«" << DisplayName(input) << "» → «" << DisplayName(output) << "»: " << size << " → "
                   << packed->block.size() << " байт. " << RatioMessage(packed->ratio) << "\n";
        }
    }
    return status;
}

// ---- fit ----------------------------------------------------------------

int Fit(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsSmallest | AcceptsJson, options, "fit");
    ExpectOperands(options, "fit", 3, "ОБРАЗ, номер блока и ФАЙЛ");
    const std::int32_t number = BlockNumber(options.operands[1]);
    const std::unique_ptr<ImageFile> image = ReadImage(options.operands[0], err);
    if (!image)
        return ExitFailed;
    const UnpackedBlock old = UnpackBlock(*image, number);
    if (old.status != UnpackedBlock::Status::Done) {
        err << BlockProblemLine(old, number) << " Сравнить не с чем.\n";
        return ExitFailed;
    }
    std::size_t size = 0;
    std::optional<InputFile> file = OpenReported(options.operands[2], err);
    const std::optional<PackedFile> packed = file ? PackFile(*file, options, size, err) : std::nullopt;
    if (!packed)
        return ExitFailed;

    const long long slot = PackedLength(old);
    const long long length = static_cast<long long>(packed->block.size());
    const long long spare = slot - length;
    if (options.json) {
        out << JsonLine()
                   .Number("block", number)
                   .Text("input", options.operands[2])
                   .Number("packed", length)
                   .Number("slot", slot)
                   .Number("spare", spare)
                   .Done()
            << "\n";
    } else {
        out << "Блок " << number << ": новый блок " << length << " байт, место старого " << slot
            << " байт — ";
        if (spare >= 0)
            out << "помещается, в запасе " << spare << " байт.\n";
        else
            out << "не помещается: длиннее на " << -spare << " байт.\n";
    }
    return spare >= 0 ? ExitDone : ExitFailed;
}

} // namespace

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    try {
        if (args.empty())
            throw UsageError{"не указана команда"};
        const std::string& command = args[0];
        if (command == "--help" || command == "-h" || command == "help") {
            out << HelpText;
            return ExitDone;
        }
        const Options options = ParseOptions(args, 1);
        if (options.help) {
            out << HelpText;
            return ExitDone;
        }
        if (command == "list")
            return List(options, out, err);
        if (command == "unpack")
            return Unpack(options, out, err);
        if (command == "pack")
            return Pack(options, out, err);
        if (command == "fit")
            return Fit(options, out, err);
        throw UsageError{"неизвестная команда " + command};
    } catch (const UsageError& usage) {
        err << Program << ": " << usage.text << "\nСправка: " << Program << " --help\n";
        return ExitUsage;
    } catch (const std::bad_alloc&) {
        err << OutOfMemoryMessage() << "\n";
        return ExitFailed;
    } catch (const std::exception& e) {   // a file error met outside a command's own reports
        err << e.what() << "\n";
        return ExitFailed;
    }
}
