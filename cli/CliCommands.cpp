// CliCommands.cpp -- the commands of tavolsk-cli: the command line's
// parsing, list, unpack and pack (fit and replace are in CliReplace.cpp).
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

#include "BlockOperations.h"
#include "Conversions.h"
#include "Errors.h"
#include "Files.h"
#include "ImageFile.h"
#include "Messages.h"
#include "Plural.h"
#include "Replace.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <sstream>

namespace {

const char* const Program = "tavolsk-cli";

// The last wrong command line's text, for --json's error object.
std::string usageText;

const char* notedReason = nullptr;   // see cli::NoteReason

// Devices the help names as examples of outputs written into, not
// replaced: the ones a user of this system types.
#ifdef _WIN32
#define DEVICE_EXAMPLES "NUL, CON"
#else
#define DEVICE_EXAMPLES "/dev/null, /dev/stdout"
#endif

const char* const HelpText =
    "tavolsk-cli — распаковка и упаковка блоков LZSS из файла образа игры\n"
    "(таблица из 429 указателей по адресу $0B0000), без окна.\n"
    "\n"
    "Команды:\n"
    "  tavolsk-cli list ОБРАЗ [--json]\n"
    "      по строке на каждый указатель: номер, адрес начала и конца блока,\n"
    "      длина блока в образе, размер распакованных данных, первый другой\n"
    "      указатель на тот же блок, свободное место после блока, состояние.\n"
    "      Пример: tavolsk-cli list game.bin\n"
    "\n"
    "  tavolsk-cli unpack ОБРАЗ N [-o ФАЙЛ] [--json]\n"
    "      распаковывает блок N (по умолчанию в файл NNN.bin в текущей папке).\n"
    "      Пример: tavolsk-cli unpack game.bin 71 -o 071.bin\n"
    "\n"
    "  tavolsk-cli unpack ОБРАЗ all -o ПАПКА [--force] [--json]\n"
    "      распаковывает все блоки в ПАПКА/000.bin … ПАПКА/428.bin; блоки, которые\n"
    "      распаковать нельзя, называются и пропускаются (блоки другого метода\n"
    "      сжатия ошибкой не считаются). Файл, который там уже есть и отличается\n"
    "      от своего блока (его правили), оставляется как есть и называется;\n"
    "      --force перезаписывает и его.\n"
    "      Пример: tavolsk-cli unpack game.bin all -o blocks\n"
    "\n"
    "  tavolsk-cli pack ФАЙЛ... [-o ВЫХОД] [--smallest] [--json]\n"
    "      упаковывает каждый файл в блок рядом с ним (ФАЙЛ.lzs) или, для одного\n"
    "      файла, в ВЫХОД, и сообщает коэффициент сжатия, как окно.\n"
    "      Пример: tavolsk-cli pack blocks/071.bin blocks/072.bin --smallest\n"
    "\n"
    "  tavolsk-cli fit ОБРАЗ N ФАЙЛ [--smallest] [МЕСТО] [--json]\n"
    "      упаковывает ФАЙЛ и говорит, помещается ли новый блок (по тем же\n"
    "      правилам, что и replace) и сколько байт остаётся или не хватает;\n"
    "      если нет — где он поместится (с --use-gap, --smallest, --append).\n"
    "      Пример: tavolsk-cli fit game.bin 71 blocks/071.bin --smallest --use-gap\n"
    "\n"
    "  tavolsk-cli fit ОБРАЗ --from ПАПКА [--smallest] [--use-gap | --append] [--json]\n"
    "      то же для каждого изменённого файла ПАПКА/NNN.bin, как replace --from\n"
    "      --dry-run, с теми же кодами возврата.\n"
    "\n"
    "  tavolsk-cli replace ОБРАЗ N ФАЙЛ [--smallest] [МЕСТО] [--only]\n"
    "                      [-o НОВЫЙ_ОБРАЗ] [--no-backup] [--dry-run] [--json]\n"
    "      упаковывает ФАЙЛ и записывает новый блок в образ вместо блока N.\n"
    "      Если он не помещается, образ не меняется, а сообщение говорит, на\n"
    "      сколько байт он длиннее. Указатели на тот же блок меняются вместе с N.\n"
    "      Перед записью новый образ проверяется: все блоки распаковываются как\n"
    "      прежде (заменённые — в ФАЙЛ), прочие байты не изменены.\n"
    "      Пример: tavolsk-cli replace game.bin 71 blocks/071.bin --use-gap\n"
    "\n"
    "  tavolsk-cli replace ОБРАЗ --from ПАПКА [--smallest] [--use-gap | --append]\n"
    "                      [-o НОВЫЙ_ОБРАЗ] [--no-backup] [--dry-run] [--json]\n"
    "      возвращает в образ все файлы ПАПКА/NNN.bin (как их пишет unpack all),\n"
    "      которые отличаются от блоков образа; одинаковые пропускает. Из файлов\n"
    "      указателей на один блок берётся изменённый (остальные получают его\n"
    "      содержимое); изменённые по-разному не заменяются. Образ записывается\n"
    "      один раз. В итоге учтён каждый указатель, в том числе без файла.\n"
    "      Читаются только обычные файлы: канал, устройство или ссылка в никуда\n"
    "      с таким именем называются и считаются незаменёнными.\n"
    "      Пример: tavolsk-cli replace game.bin --from blocks\n"
    "\n"
    "Место для нового блока (МЕСТО):\n"
    "  без параметра  на месте старого, не длиннее его\n"
    "  --use-gap      на месте старого, до следующего занятого адреса: адреса\n"
    "                 из таблицы, начала таблицы указателей или конца образа\n"
    "  --append       в конце образа, с тем же выравниванием, что у адресов\n"
    "                 таблицы (до 2048); указатели переводятся на новый блок\n"
    "  --align N      с --append: выравнивание N (степень двойки)\n"
    "  --at АДРЕС     по адресу, который свободен: не внутри таблицы указателей\n"
    "                 и не поверх блока, на который указывает таблица\n"
    "  --only         с --append или --at: перевести только указатель N, а\n"
    "                 старый блок оставить другим указателям на него\n"
    "\n"
    "Параметры:\n"
    "  -o ПУТЬ, --output=ПУТЬ  куда писать результат; для replace — новый образ,\n"
    "               а ОБРАЗ не меняется (это не может быть сам ОБРАЗ)\n"
    "  --no-backup  replace без -o: не сохранять ни прежний образ (ОБРАЗ.bak), ни\n"
    "               исходный (ОБРАЗ.orig: делается при первой замене, не меняется)\n"
    "               (ОБРАЗ.bak и ОБРАЗ.orig нельзя указать ни как ФАЙЛ, ни как -o)\n"
    "  --force      unpack … all: перезаписать и изменённые файлы в ПАПКЕ\n"
    "  --dry-run    replace: сказать, что было бы сделано, и ничего не писать\n"
    "  --smallest   самый короткий блок, какой допускает формат (обычно на 1–2%\n"
    "               меньше); без него — тот же блок, что у окна и у игры\n"
    "  --json       по одному объекту JSON в строке на каждый результат\n"
    "  --help       эта справка\n"
    "  --version    версия программы\n"
    "\n"
    "Номер блока — от 0 до 428, десятичный или шестнадцатеричный ($47, 0x47);\n"
    "адреса (--at) — так же, от 0 до $FFFFFFFF ($0D0000, 0xF0000000).\n"
    "Выходные файлы заменяются целиком, только когда они полностью записаны;\n"
    "устройство, канал или терминал (" DEVICE_EXAMPLES ") не заменяется, в него\n"
    "пишется.  Результат никогда не пишется в исходный файл.  «-» вместо ФАЙЛА или\n"
    "ОБРАЗА — стандартный ввод (образ не больше 256 МиБ; блок из pack - идёт\n"
    "в стандартный вывод; replace - пишет только с -o или проверяет с --dry-run),\n"
    "-o - — стандартный вывод: в нём тогда только данные, а сообщения идут\n"
    "в стандартный поток ошибок.\n"
    "\n"
    "Код возврата: 0 — всё сделано; 1 — что-то не удалось (остальное сделано);\n"
    "2 — ошибка в командной строке. У fit и replace --dry-run: 0 — блок\n"
    "помещается, 1 — не помещается, 2 — ошибка или неверная командная строка.\n";

} // namespace

namespace cli {

// Options with a value take it as the next argument or after "=" in the
// same one (--output=FILE): a value may itself begin with "-".
Options ParseOptions(const std::vector<std::string>& args, std::size_t from)
{
    Options options;
    bool operandsOnly = false;
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& given = args[i];
        if (operandsOnly || given.size() < 2 || given[0] != '-') {
            options.operands.push_back(given);
            continue;
        }
        if (given == "--") {
            operandsOnly = true;
            continue;
        }
        const std::size_t equals = given.rfind("--", 0) == 0 ? given.find('=') : std::string::npos;
        const std::string a = given.substr(0, equals);   // the option's name
        // The value of an option that takes one; UsageError when missing or given twice.
        auto value = [&](std::optional<std::string>& slot, const char* what) {
            if (slot)
                throw UsageError{"параметр " + a + " указан дважды"};
            if (equals != std::string::npos)
                slot = given.substr(equals + 1);
            else if (i + 1 == args.size())
                throw UsageError{"после " + a + " нужен " + what};
            else
                slot = args[++i];
        };
        if (equals != std::string::npos && a != "--output" && a != "--at" && a != "--align" && a != "--from")
            throw UsageError{"параметр " + a + " не принимает значения"};
        if (a == "-o" || a == "--output") {
            if (options.output)
                throw UsageError{"параметр -o указан дважды"};
            value(options.output, "путь");
        } else if (a == "--at") {
            value(options.at, "адрес");
        } else if (a == "--align") {
            value(options.align, "размер");
        } else if (a == "--from") {
            value(options.from, "путь к папке");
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
            throw UsageError{"неизвестный параметр " + a};
        }
    }
    return options;
}

void RefuseOptionsNotIn(unsigned accepted, const Options& options, const std::string& command)
{
    auto check = [&](bool given, Accepted option, const char* name) {
        if (given && !(accepted & option))
            throw UsageError{"команда " + command + " не принимает параметр " + name};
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
}

void ExpectOperands(const Options& options, const std::string& command, std::size_t count,
                    const char* what)
{
    if (options.operands.size() != count)
        throw UsageError{"команде " + command + " нужны " + what};
}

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

std::string BlockFileName(std::int32_t number)
{
    char name[16];
    std::snprintf(name, sizeof name, "%03d.bin", static_cast<int>(number));
    return name;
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
std::unique_ptr<ImageFile> ReadImage(const std::string& path, std::ostream& err)
{
    try {
        auto image = std::make_unique<ImageFile>(OpenInput(path));
        if (image->Size() >= PointerTableEnd)
            return image;
        NoteReason("no_pointer_table");
        err << NoPointerTableMessage(DisplayName(path)) << "\n";
    } catch (const EFileError& e) {
        NoteReason("file");
        err << e.what() << "\n";
    }
    return nullptr;
}

std::optional<massiv> ReadWholeImage(const std::string& path, std::ostream& err)
{
    std::optional<massiv> image;
    try {
        InputFile file = OpenInput(path);
        // A stream (and a file whose size reads 0, as in /proc) has no
        // size to go by: it gets the bound every streamed image gets.
        const std::optional<std::uint64_t> size = file.Size();
        if (size && *size > LargestEditedImage) {
            NoteReason("image_too_large");
            err << ImageTooLargeToEditMessage(DisplayName(path), *size) << "\n";
            return std::nullopt;
        }
        image = file.ReadAll(size && *size > 0 ? LargestEditedImage : LargestStreamedImage);
    } catch (const EFileError& e) {
        NoteReason("file");
        err << e.what() << "\n";
        return std::nullopt;
    }
    if (image->size() < PointerTableEnd) {
        NoteReason("no_pointer_table");
        err << NoPointerTableMessage(DisplayName(path)) << "\n";
        image.reset();
    }
    return image;
}

std::optional<massiv> ReadInput(const std::string& path, std::ostream& err, std::size_t limit)
{
    try {
        return OpenInput(path).ReadAll(limit);
    } catch (const EFileError& e) {
        NoteReason("file");
        err << e.what() << "\n";
        return std::nullopt;
    }
}

bool Write(const std::string& path, const massiv& data, std::ostream& err)
{
    try {
        if (path == "-")
            WriteStandardOutput(data);
        else
            WriteWholeFile(path, data);
        return true;
    } catch (const EFileError& e) {
        NoteReason("file");
        err << e.what() << "\n";
        return false;
    }
}

bool Write(const std::string& path, const massiv& data, const InputFile& source, std::ostream& err)
{
    if (IsSameFile(source, OutputIdentity(path))) {
        NoteReason("same_file");
        err << SameFileMessage(DisplayName(path)) << "\n";
        return false;
    }
    return Write(path, data, err);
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

std::optional<PackedFile> PackInput(const std::string& path, massiv input, const Options& options,
                                    std::ostream& err)
{
    const std::size_t inputSize = input.size();
    PackedFile packed =
        PackBytes(std::move(input), options.smallest ? PackMethod::Smallest : PackMethod::Standard);
    if (packed.status != PackedFile::Status::Done) {
        NoteReason("not_packable");
        err << "«" << DisplayName(path) << "»: " << PackRefusalMessage(packed.status, inputSize) << "\n";
        return std::nullopt;
    }
    return packed;
}

} // namespace cli

namespace {

using namespace cli;

// ---- list ---------------------------------------------------------------

// An entry's state as one word, for scripts.
const char* StatusKey(const UnpackedBlock& block)
{
    using Status = UnpackedBlock::Status;
    switch (block.status) {
    case Status::Done: return "ok";
    case Status::OtherMethod: return "method";
    case Status::BeyondImage: return "beyond";
    default: return "damaged";
    }
}

int List(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsJson, options, "list");
    ExpectOperands(options, "list", 1, "ОБРАЗ");
    const std::unique_ptr<ImageFile> image = ReadImage(options.operands[0], err);
    if (!image)
        return ExitFailed;

    const ImageTable table(*image);
    if (!options.json)
        out << "блок  начало     конец      в образе  размер  общий  свободно  состояние\n";
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        const UnpackedBlock& block = table.Entry(n);
        const bool ok = block.status == UnpackedBlock::Status::Done;
        const std::int32_t shared = table.FirstSharing(n);   // another entry naming this block, or -1
        if (options.json) {
            JsonLine line;
            line.Number("block", n);
            line.Text("status", StatusKey(block));
            line.Text("start", AddressText(block.start));   // where the entry points, whatever is there
            if (ok) {
                line.Text("end", AddressText(block.last));
                line.Number("packed", PackedLength(block));
                line.Number("size", static_cast<long long>(block.bytes.size()));
            }
            if (shared >= 0)
                line.Number("shared_with", shared);
            else
                line.Null("shared_with");
            if (ok)
                line.Number("gap", table.Gap(n));
            if (block.status == UnpackedBlock::Status::OtherMethod)
                line.Number("method", block.method);
            out << line.Done() << "\n";
            continue;
        }
        char sharedText[16] = "-";
        if (shared >= 0)
            std::snprintf(sharedText, sizeof sharedText, "%03d", static_cast<int>(shared));
        char row[160];
        if (ok) {
            std::snprintf(row, sizeof row, "%03d   %-9s  %-9s  %8u  %6zu  %5s  %8u  ", static_cast<int>(n),
                          AddressText(block.start).c_str(), AddressText(block.last).c_str(),
                          PackedLength(block), block.bytes.size(), sharedText, table.Gap(n));
        } else {
            std::snprintf(row, sizeof row, "%03d   %-9s  %-9s  %8s  %6s  %5s  %8s  ", static_cast<int>(n),
                          AddressText(block.start).c_str(), "-", "-", "-", sharedText, "-");
        }
        out << row;
        out << BlockStatusWord(block) << "\n";
    }
    return ExitDone;
}

// ---- unpack -------------------------------------------------------------

// What is in the way of a block file of `unpack all`.
enum class Existing {
    None,        // nothing (or nothing to compare: a device, a FIFO, the image itself)
    Same,        // a regular file holding exactly the block
    Different,   // a regular file holding anything else: the user's edit
    Unreadable,  // a regular file that could not be compared, reported
};

// Whether path already holds `bytes`.  Only a regular file is looked into;
// one that is the image is left to the write, which refuses it by name.
// One that cannot be read may be an edit all the same: it is not replaced.
Existing ExistingFile(const std::string& path, const massiv& bytes, const InputFile& image,
                      std::ostream& err)
{
    if (KindOf(path) != NameKind::RegularFile || IsSameFile(image, IdentityOf(path)))
        return Existing::None;
    try {
        InputFile file(path);
        const std::optional<std::uint64_t> size = file.Size();
        if (!size)
            return Existing::None;
        if (*size != bytes.size())
            return Existing::Different;
        return file.ReadAll(bytes.size()) == bytes ? Existing::Same : Existing::Different;
    } catch (const EFileError& e) {
        NoteReason("file");
        err << e.what() << " Файл оставлен как есть (перезаписать: --force).\n";
        return Existing::Unreadable;
    }
}

// Every block to DIR/NNN.bin.  A block of another method is not this
// program's to unpack: it is named and skipped, and is no failure.  A file
// there that holds something else than its block is the user's edit: it is
// kept and named, unless `force`; one that holds the block is left as it is.
int UnpackAll(ImageFile& image, const std::string& dir, bool json, bool force, std::ostream& out,
              std::ostream& err)
{
    try {
        MakeFolder(dir);
    } catch (const EFileError& e) {
        NoteReason("file");
        err << e.what() << "\n";
        return ExitFailed;
    }
    int written = 0;   // blocks unpacked and written, or already there
    int skipped = 0;   // blocks of another method
    int kept = 0;      // edited files not overwritten
    int unchanged = 0; // of `written`: files that held their block already
    std::vector<std::int32_t> failed;   // blocks neither written nor skipped nor kept
    for (std::int32_t n = 0; n < PointerCount; ++n) {
        const UnpackedBlock block = UnpackBlock(image, n);
        if (block.status != UnpackedBlock::Status::Done) {
            err << BlockProblemLine(block, n) << " Пропущен.\n";
            if (block.status == UnpackedBlock::Status::OtherMethod)
                ++skipped;
            else
                failed.push_back(n);
            if (json)
                out << JsonLine().Number("block", n).Text("status", StatusKey(block)).Flag("written", false).Done()
                    << "\n";
            continue;
        }
        const std::string path = JoinPath(dir, BlockFileName(n));
        const Existing existing = force ? Existing::None : ExistingFile(path, block.bytes, image.File(), err);
        if (existing == Existing::Unreadable) {
            failed.push_back(n);
            if (json)
                out << JsonLine().Number("block", n).Text("status", "ok").Flag("written", false).Done() << "\n";
            continue;
        }
        if (existing == Existing::Different) {
            err << "Блок " << n << ": файл «" << DisplayName(path)
                << "» отличается от блока и оставлен как есть (перезаписать: --force).\n";
            ++kept;
            if (json)
                out << JsonLine().Number("block", n).Text("status", "ok").Flag("written", false)
                           .Flag("kept", true).Text("output", path).Done()
                    << "\n";
            continue;
        }
        const bool done = existing == Existing::Same || Write(path, block.bytes, image.File(), err);
        if (done)
            ++written;
        else
            failed.push_back(n);
        if (existing == Existing::Same)
            ++unchanged;
        if (json) {
            JsonLine line;
            line.Number("block", n).Text("status", "ok").Flag("written", done && existing == Existing::None);
            if (existing == Existing::Same)
                line.Flag("unchanged", true);
            if (done)
                line.Text("output", path).Number("size", static_cast<long long>(block.bytes.size()));
            out << line.Done() << "\n";
        }
    }
    if (json) {
        out << JsonLine().Number("unpacked", written).Number("unchanged", unchanged).Number("skipped", skipped)
                   .Number("failed", static_cast<long long>(failed.size())).Numbers("failed_entries", failed)
                   .Number("kept", kept).Done()
            << "\n";
    } else {
        // Every entry is in one of the counts, and a failed one by number.
        out << "Распаковано блоков: " << written << " из " << PointerCount;
        if (unchanged)
            out << " (файлов, уже хранивших свой блок: " << unchanged << ")";
        out << ".";
        if (skipped)
            out << " Пропущено блоков другого метода сжатия: " << skipped << ".";
        if (kept)
            out << " Оставлено изменённых файлов: " << kept << ".";
        if (!failed.empty()) {
            out << " Не распаковано: " << failed.size() << " (";
            for (std::size_t i = 0; i < failed.size(); ++i)
                out << (i ? ", " : "") << failed[i];
            out << ").";
        }
        out << "\n";
    }
    // An edited file kept is what the user wants, not a failure.
    return written + skipped + kept == PointerCount ? ExitDone : ExitFailed;
}

int Unpack(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsOutput | AcceptsJson | AcceptsForce, options, "unpack");
    ExpectOperands(options, "unpack", 2, "ОБРАЗ и номер блока (или all)");
    const bool all = options.operands[1] == "all";
    if (all && (!options.output || *options.output == "-"))
        throw UsageError{"для unpack … all нужна папка: -o ПАПКА"};
    if (options.force && !all)
        throw UsageError{"--force указывается только для unpack … all"};
    const std::int32_t number = all ? 0 : BlockNumber(options.operands[1]);

    const std::unique_ptr<ImageFile> image = ReadImage(options.operands[0], err);
    if (!image)
        return ExitFailed;
    if (all)
        return UnpackAll(*image, *options.output, options.json, options.force, out, err);

    const std::string path = options.output ? *options.output : BlockFileName(number);
    std::ostream& report = ReportStream(path, out, err);   // JSON lines too: the block alone on its stream
    const UnpackedBlock block = UnpackBlock(*image, number);
    if (block.status != UnpackedBlock::Status::Done) {
        err << BlockProblemLine(block, number) << "\n";
        if (options.json)
            report << JsonLine().Number("block", number).Text("status", StatusKey(block)).Flag("written", false).Done()
                   << "\n";
        return ExitFailed;
    }
    if (!Write(path, block.bytes, image->File(), err)) {
        if (options.json)
            report << JsonLine().Number("block", number).Text("status", "ok").Flag("written", false).Done() << "\n";
        return ExitFailed;
    }
    if (options.json) {
        report << JsonLine()
                   .Number("block", number)
                   .Text("status", "ok")
                   .Flag("written", true)
                   .Text("output", path)
                   .Number("size", static_cast<long long>(block.bytes.size()))
                   .Text("start", AddressText(block.start))
                   .Text("end", AddressText(block.last))
                   .Done()
            << "\n";
    } else {
        report << UnpackMessage(block, number) << " " << AddressText(block.start) << "–"
               << AddressText(block.last) << " → «" << DisplayName(path) << "»\n";
    }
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
    // A size of 0 may be no size at all (/proc/self/status): such a file
    // is read to its end, like a stream, before it is judged.
    if (const std::optional<std::uint64_t> size = input.Size(); size && *size > 0) {
        const PackedFile::Status status = PackableSize(*size);
        if (status != PackedFile::Status::Done) {
            NoteReason("not_packable");
            err << "«" << shown << "»: " << PackRefusalMessage(status, *size) << "\n";
            return std::nullopt;
        }
    }
    massiv bytes;
    try {
        bytes = input.ReadAll(lzss::MaxRawSize);
    } catch (const EFileError& e) {
        NoteReason("file");
        err << e.what() << "\n";
        return std::nullopt;
    }
    inputSize = bytes.size();
    return PackInput(input.Path(), std::move(bytes), options, err);
}

// The input opened, or nullopt after reporting why not.
std::optional<InputFile> OpenReported(const std::string& path, std::ostream& err)
{
    try {
        return OpenInput(path);
    } catch (const EFileError& e) {
        NoteReason("file");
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
        // This file's failure, kept for its JSON line and then told.
        std::ostringstream why;
        notedReason = nullptr;
        std::optional<InputFile> file = OpenReported(input, why);
        const std::optional<PackedFile> packed =
            file ? PackFile(*file, options, size, why) : std::nullopt;
        const bool done = packed && Write(output, packed->block, *file, why);
        err << why.str();
        if (!done) {
            status = ExitFailed;
            std::string message = why.str();
            if (!message.empty() && message.back() == '\n')
                message.pop_back();
            if (options.json)
                report << JsonLine()
                              .Text("input", input)
                              .Text("status", "error")
                              .Text("reason", notedReason ? notedReason : "failed")
                              .Text("message", message.substr(message.rfind('\n') + 1))
                              .Text("error", "не упакован")
                              .Done()
                       << "\n";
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
                   << CountOf(std::int64_t(packed->block.size()), nouns::Bytes) << ". " << RatioMessage(packed->ratio) << "\n";
        }
    }
    return status;
}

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

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace

void cli::NoteReason(const char* reason) { notedReason = reason; }

// With --json every run that fails says so on standard output, as one
// object, even where the command had no line of its own to print there (a
// wrong command line, an image that cannot be read, a failed check): a
// script reads one stream and always gets an answer.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    notedReason = nullptr;
    if (!AsksForJson(args))
        return RunCommand(args, out, err);
    Watched outWatch(out.rdbuf()), errWatch(err.rdbuf());
    std::ostream watchedOut(&outWatch), watchedErr(&errWatch);
    const int status = RunCommand(args, watchedOut, watchedErr);
    watchedOut.flush();
    watchedErr.flush();
    if (!watchedOut)
        out.setstate(std::ios::badbit);
    if (status != ExitDone && outWatch.Count() == 0) {
        std::string message = errWatch.LastLine();
        const std::string prefix = std::string(Program) + ": ";
        // fit's "cannot tell" shares the usage error's status: the text tells them apart.
        const bool usage = status == ExitUsage && !usageText.empty();
        if (usage)
            message = usageText;   // not the pointer to --help after it
        if (message.rfind(prefix, 0) == 0)
            message.erase(0, prefix.size());
        const char* reason = usage ? "usage" : notedReason ? notedReason : "failed";
        ErrorObjectStream(args, out, err)
            << cli::JsonLine().Text("status", "error").Text("reason", reason).Text("message", message).Done()
            << "\n";
    }
    return status;
}

namespace {

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    usageText.clear();
    try {
        if (args.empty())
            throw UsageError{"не указана команда"};
        const std::string& command = args[0];
        if (command == "--help" || command == "-h" || command == "help") {
            out << HelpText;
            return ExitDone;
        }
        if (command == "--version") {
            out << Program << " " << TAVOLSK_VERSION << "\n";
            return ExitDone;
        }
        const Options options = ParseOptions(args, 1);
        if (options.help) {
            out << HelpText;
            return ExitDone;
        }
        if (options.version) {
            out << Program << " " << TAVOLSK_VERSION << "\n";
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
        if (command == "replace")
            return Replace(options, out, err);
        throw UsageError{"неизвестная команда " + command};
    } catch (const UsageError& usage) {
        usageText = usage.text;
        err << Program << ": " << usage.text << "\nСправка: " << Program << " --help\n";
        return ExitUsage;
    } catch (const std::bad_alloc&) {
        NoteReason("out_of_memory");
        err << OutOfMemoryMessage() << "\n";
        return ExitFailed;
    } catch (const std::exception& e) {   // a file error met outside a command's own reports
        NoteReason("file");
        err << e.what() << "\n";
        return ExitFailed;
    }
}

} // namespace
