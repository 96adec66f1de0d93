// CliTexts.cpp -- tavolsk-cli's own texts (see CliTexts.h).
//
// Every count goes through CountOf, every list of entries through
// ShortList: a line stays readable however many entries share a block.

#include "CliTexts.h"
#include "CliShared.h"

#include "Conversions.h"
#include "Messages.h"
#include "Plural.h"

namespace cli::texts {
namespace {

// Every name and operand a user sees goes through this, in «» quotes; OutOfRange alone shows the
// given text bare.
std::string Quoted(const std::string& text) { return "«" + text + "»"; }

// Goes through BlockFileName, so the extension follows UseTextFiles: FileName(7) is "007.txt" in a
// run with --table, otherwise "007.bin".
std::string FileName(std::int32_t number) { return BlockFileName(number); }

// A byte count with the form of nouns::Bytes that CountOf picks for the number, so one size reads
// the same in every line.
std::string Size(std::int64_t count) { return CountOf(count, nouns::Bytes); }

// The most entries without a file a batch's summary names.
constexpr std::size_t NamedMissing = 20;

} // namespace

// ---- the command line ------------------------------------------------------

std::string NoCommand() { return "не указана команда"; }
std::string UnknownCommand(const std::string& command) { return "неизвестная команда " + command; }
// std::string wraps the first literal so that + joins text; a literal plus the const char* program
// would not compile as a concatenation.
std::string HelpPointer(const char* program) { return std::string("Справка: ") + program + " --help"; }
std::string UnknownOption(const std::string& option) { return "неизвестный параметр " + option; }
std::string OptionGivenTwice(const std::string& option) { return "параметр " + option + " указан дважды"; }
std::string OptionTakesNoValue(const std::string& option) { return "параметр " + option + " не принимает значения"; }

std::string OptionNeedsValue(const std::string& option, const char* what)
{
    // `what` follows "нужен" without agreeing, so only a masculine noun such as PathNoun or
    // AddressNoun reads right here.
    return "после " + option + " нужен " + what;
}

std::string CommandRefusesOption(const std::string& command, const char* option)
{
    return "команда " + command + " не принимает параметр " + option;
}

// "для команды": the form that takes any list of what to give without
// agreeing with it ("нужны ОБРАЗ" did not).
std::string ExtraOperand(const std::string& given) { return "лишний аргумент " + Quoted(DisplayName(given)); }

std::string CommandNeeds(const std::string& command, const char* what)
{
    return "для команды " + command + " укажите " + what;
}

// The given text is quoted here because it is not a number at all; in OutOfRange it is spelt as
// one, so it stands bare.
std::string NotANumber(const char* what, const std::string& given, const char* range)
{
    return std::string(what) + ": " + Quoted(given) + " — не число; допустимо: " + range;
}

std::string OutOfRange(const char* what, const std::string& given, const char* range)
{
    return std::string(what) + ": " + given + " — вне допустимых пределов; допустимо: " + range;
}

// There is no given text to show here, so only the noun and the allowed range are named.
std::string NumberNotGiven(const char* what, const char* range)
{
    return std::string(what) + ": ничего не указано; допустимо: " + range;
}

std::string TooSmall(const char* what, std::uint32_t least)
{
    // least is printed in decimal: TooSmall("выравнивание", 1) ends in "меньше 1".
    return std::string(what) + " не может быть меньше " + std::to_string(least);
}

std::string StandardInputTwice()
{
    return "стандартный ввод («-») можно указать только один раз: как ОБРАЗ или как ФАЙЛ";
}

std::string StandardInputImageNeedsOutput()
{
    return "образ из стандартного ввода («-») некуда записать: укажите -o НОВЫЙ_ОБРАЗ или --dry-run";
}

std::string PlacementsTogether() { return "--use-gap, --append и --at нельзя указывать вместе"; }
std::string AlignOnlyWithAppend() { return "--align указывается только вместе с --append"; }

std::string OnlyWithAppendOrAt()
{
    return "--only указывается только вместе с --append или --at: на старом месте блок меняется у всех "
           "указателей на него";
}

std::string AlignmentNotPowerOfTwo(const std::string& given)
{
    // Uses the same noun and range texts as NotANumber and OutOfRange get for an alignment, so
    // every refusal of --align names the same limits.
    return std::string(AlignmentNoun) + ": " + given + " — не степень двойки; допустимо: " + AlignmentRange;
}
std::string AtAndOnlyNotWithFrom() { return "--at и --only указываются для одного блока, не с --from"; }
std::string UnpackAllNeedsFolder() { return "для unpack … all нужна папка: -o ПАПКА"; }
std::string ForceOnlyForUnpackAll() { return "--force указывается только для unpack … all"; }
std::string OutputForOneFileOnly() { return "-o можно указать только для одного файла"; }
std::string PackNeedsFile() { return "для команды pack укажите хотя бы один ФАЙЛ"; }
std::string TextNeedsTable() { return "для команды text нужна таблица символов: --table ТАБЛИЦА"; }
std::string TextAllNeedsFolder() { return "для text … all нужна папка: -o ПАПКА"; }
std::string ForceOnlyForTextAll() { return "--force указывается только для text … all"; }

std::string BlockDumped(std::int32_t number, const std::string& start, const std::string& last, std::size_t size,
                        const std::string& displayPath)
{
    // Same shape as BlockUnpacked, with another verb: the address range start–last, the size with
    // its noun, then the quoted file name last.
    return "Блок " + std::to_string(number) + " (" + start + "–" + last + "), " +
           Size(static_cast<std::int64_t>(size)) + ", записан текстом в " + Quoted(displayPath) + ".";
}

// ---- unpack and pack ---------------------------------------------------------

std::string FileKept() { return "Файл оставлен как есть; перезаписать его: --force."; }
std::string LinkKept(const std::string& displayPath, std::int32_t number)
{
    // Names both the file and the block, since a link at one block's name may lead anywhere in or
    // out of the folder.
    return "Файл " + Quoted(displayPath) + " блока " + std::to_string(number) +
           " — символическая ссылка: через неё ничего не записано, она оставлена как есть; заменить её файлом блока: --force.";
}

std::string EditedFileOverwritten(const std::string& displayPath, std::int32_t number)
{
    return "Перезаписан изменённый файл " + Quoted(displayPath) + " (блок " + std::to_string(number) + ").";
}

// Up to four numbers are all named; from five on, three are named and the rest counted. For
// {1,2,3,4,5}: i = 0..2 add "001.bin, 002.bin, 003.bin", then at i = 3 " и ещё 2" is added and the
// loop stops. With exactly four there is no "и ещё 1".
std::string NamesOfOneFile(const std::string& displayFolder, const std::vector<std::int32_t>& numbers)
{
    std::string names;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i == 3 && numbers.size() > 4) {
            names += " и ещё " + std::to_string(numbers.size() - 3);
            break;
        }
        names += std::string(i ? ", " : "") + BlockFileName(numbers[i]);
    }
    return "В папке " + Quoted(displayFolder) + " имена " + names +
           " ведут к одному файлу (ссылки): он может хранить лишь один блок.";
}

std::string Skipped() { return "Пропущен."; }

std::string EditedFileKept(const std::string& displayPath, std::int32_t number)
{
    return "Файл " + Quoted(displayPath) + " не совпадает с блоком " + std::to_string(number) +
           ": видимо, его изменили. Он оставлен как есть; перезаписать его: --force.";
}

std::string UnpackAllSummary(int written, int unchanged, int skipped, int kept,
                             const std::vector<std::int32_t>& failed)
{
    // Written blocks are counted out of PointerCount; each later clause is added only when its
    // count is nonzero, so a clean run is one sentence.
    std::string text = "Распаковано: " + CountOf(written, nouns::Blocks) + " из " + std::to_string(PointerCount);
    if (unchanged)
        text += " (из них уже были на месте: " + CountOf(unchanged, nouns::Files) + ")";
    text += ".";
    if (skipped)
        text += " Пропущено (другой метод сжатия): " + CountOf(skipped, nouns::Blocks) + ".";
    if (kept)
        text += " Оставлено изменённых: " + CountOf(kept, nouns::Files) + ".";
    if (!failed.empty())
        text += " Не распаковано: " + CountOf(static_cast<std::int64_t>(failed.size()), nouns::Blocks) + " (" +
                ShortList(failed) + ").";
    return text;
}

// The file name last: it is what the user looks for, and may be long.
std::string BlockUnpacked(std::int32_t number, const std::string& start, const std::string& last,
                          std::size_t size, const std::string& displayPath)
{
    return "Блок " + std::to_string(number) + " (" + start + "–" + last + "), " +
           Size(static_cast<std::int64_t>(size)) + ", распакован в " + Quoted(displayPath) + ".";
}

std::string BlockPacked(const std::string& displayInput, const std::string& displayOutput, std::size_t size,
                        std::size_t packed, std::uint32_t ratio)
{
    // size is a bare number and packed carries the noun, so one "байт" form serves both sides of
    // the arrow.
    return Quoted(displayInput) + " → " + Quoted(displayOutput) + ": " + std::to_string(size) + " → " +
           Size(static_cast<std::int64_t>(packed)) + ". " + RatioMessage(ratio);
}

// ---- fit and replace -----------------------------------------------------------

std::string PlanLine(const ReplacePlan& plan, const char* verb)
{
    // A plan's number and place words joined by the verb; the verbs are the four constants
    // declared with it.
    return "Блок " + std::to_string(plan.request.number) + " " + verb + " " + PlanPlaceWords(plan) + ".";
}

std::string PutConsequences(const ReplacePlan& plan, const std::vector<std::int32_t>& keptOld, bool dryRun)
{
    // The count of entries picks each verb's plural form through PluralForm, the same count the
    // pointer list is built from.
    const std::int64_t count = static_cast<std::int64_t>(plan.entries.size());
    std::string text;
    // Three cases: a moved block names the entries repointed to it; a block kept in place and
    // shared by more than one entry says it changed for all of them; a single entry in place adds
    // nothing. Every sentence starts with a space, so the result appends to a line or is empty.
    if (plan.Moves()) {
        const NounForms moved = dryRun ? NounForms{"будет перенаправлен", "будут перенаправлены", "будут перенаправлены"}
                                       : NounForms{"перенаправлен", "перенаправлены", "перенаправлены"};
        text += " На него " + std::string(PluralForm(count, moved)) + " " + CountedList(plan.entries, nouns::Pointers) +
                ".";
    } else if (count > 1) {
        text += " На этот блок " + std::string(PluralForm(count, NounForms{"ссылается", "ссылаются", "ссылаются"})) +
                " " + CountedList(plan.entries, nouns::Pointers) + " — он " + (dryRun ? "изменится" : "изменён") +
                " у всех.";
    }
    // keptOld, filled under --only, lists the entries still pointing at the old block.
    if (!keptOld.empty())
        text += " Прежний блок остаётся у остальных — " + CountedList(keptOld, nouns::Pointers) + ".";
    // Only the table tells what is free: an address the user picked may
    // hold game data no entry names.
    if (plan.request.placement == Placement::At)
        text += std::string(" Место проверено только по таблице указателей и её блокам: если там были другие "
                            "данные игры, они ") +
                (dryRun ? "были бы перезаписаны." : "перезаписаны.");
    return text;
}

std::string FollowersNote(const std::vector<std::int32_t>& following, std::int32_t lead, bool dryRun,
                          bool toOtherImage)
{
    // one picks singular or plural wording throughout; following is taken to hold at least one
    // number.
    const bool one = following.size() == 1;
    // BlockFileNames is told whether the run uses text files, so the names match FileName(lead)
    // below.
    std::string text = (one ? "Файл " : "Файлы ") + BlockFileNames(following, UsesTextFiles()) + " ";
    // The files still hold the old block in a dry run or when a new image is written elsewhere;
    // only in place are they said to have held it.
    if (dryRun)
        text += one ? "хранит" : "хранят";
    else if (toOtherImage)
        text += one ? "хранит" : "хранят";
    else
        text += one ? "хранил" : "хранили";
    text += " прежний общий блок: он ";
    text += dryRun ? "изменится" : "изменён";
    text += one ? " и у него" : " и у них";
    // Written to another image, the line ends after naming lead, with no clause that the files
    // took lead's contents.
    if (toOtherImage)
        return text + ", как в " + FileName(lead) + ".";
    if (dryRun)
        text += one ? ", и файл получит" : ", и они получат";
    else
        text += one ? ", и файл получил" : ", и они получили";
    // E.g. {5}, lead 3, in place: "Файл 005.bin хранил прежний общий блок: он изменён и у него, и
    // файл получил содержимое 003.bin."
    return text + " содержимое " + FileName(lead) + ".";
}

std::string FollowerNotWritten(const std::string& displayPath, std::int32_t file, std::int32_t lead)
{
    // Tells the user to copy lead into the file, because the next replace from the folder would
    // read the stale file and put the old block back.
    return "Файл " + Quoted(displayPath) + " хранит прежний блок " + std::to_string(file) + ": скопируйте в него " +
           FileName(lead) + ", иначе следующая замена из папки запишет в образ прежний блок.";
}

std::string SharedFilesDiffer(const std::vector<std::int32_t>& entries, std::int32_t differing, std::int32_t lead)
{
    const std::int64_t count = static_cast<std::int64_t>(entries.size());
    // Ends with the way out: make the files alike, or put the blocks back one at a time with
    // --append --only.
    return "На один блок образа " + std::string(PluralForm(count, NounForms{"ссылается", "ссылаются", "ссылаются"})) +
           " " + CountedList(entries, nouns::Pointers) + ", а изменённый файл " + FileName(differing) +
           " отличается от изменённого " + FileName(lead) + ". Блок не заменён: сделайте эти файлы одинаковыми "
           "или верните блоки по одному (replace ОБРАЗ N ФАЙЛ --append --only).";
}

std::string FolderSummary(bool dryRun, const PutBackTally& replaced, const PutBackTally& unchanged,
                          const PutBackTally& refused, const std::vector<std::int32_t>& missing)
{
    // PutBackCountsMessage's text must end in a one-byte full stop for the pop_back below to
    // remove exactly it.
    std::string text = PutBackCountsMessage(!dryRun, replaced, unchanged, refused);
    // With no missing entries the line ends with a space, ready for the text that follows.
    if (missing.empty())
        return text + " ";
    text.pop_back();   // the full stop: the entries without a file follow
    text += "; без файла: " + CountOf(static_cast<std::int64_t>(missing.size()), nouns::Pointers);
    // A few missing entries are named, so that a file lost on the way is
    // seen; a folder of a few edited files is not followed by 400 numbers.
    if (missing.size() <= NamedMissing)
        text += " (" + ShortList(missing) + ")";
    return text + ". ";
}

std::string NoBlockFiles(const std::string& displayFolder)
{
    // FileName(0) and FileName(MaxBlockNumber) take the run's extension, so the range names files
    // with the extension the folder was searched for.
    return "В папке " + Quoted(displayFolder) + " нет файлов " + FileName(0) + " … " + FileName(MaxBlockNumber) +
           ". " + ImageUnchanged();
}

std::string FolderMissing(const std::string& displayFolder)
{
    return NoSuchFolderMessage(displayFolder) + " " + ImageUnchanged();
}

std::string BackupNamed(const std::string& displayGiven, const std::string& displayBackup)
{
    // The backup's own name is added only when it differs from how the user wrote it, e.g. when
    // the user named it by another path.
    std::string text = Quoted(displayGiven) + " — это резервная копия образа";
    if (displayGiven != displayBackup)
        text += " (" + Quoted(displayBackup) + ")";
    return text + ": её нельзя указывать ни как ФАЙЛ, ни как -o. " + ImageUnchanged();
}

std::string ImageUnchanged() { return "Образ не изменён."; }
std::string NothingWritten() { return "Ничего не записано."; }
std::string DryRunDone() { return "Пробный запуск: ничего не записано."; }

std::string NewImageWritten(const std::string& displayOutput, const std::string& displayImage)
{
    // "-" is standard output, no file of that name.
    const std::string where = displayOutput == "-" ? "на стандартный вывод" : "в " + Quoted(displayOutput);
    return "Новый образ записан " + where + "; " + Quoted(displayImage) + " не изменён.";
}

std::string ImageWritten(const std::string& displayImage, const std::string& displayBackup,
                         const std::string& displayOriginal)
{
    std::string text = "Образ " + Quoted(displayImage) + " записан";
    // When both names are empty the line says the image was written without a backup and stops;
    // otherwise each non-empty name adds its own sentence.
    if (displayBackup.empty() && displayOriginal.empty())
        return text + " без резервной копии.";
    text += ".";
    if (!displayBackup.empty())
        text += " Каким он был до этой замены — в " + Quoted(displayBackup) + ".";
    if (!displayOriginal.empty())
        text += " Каким он был до первой замены — в " + Quoted(displayOriginal) + "; эта копия больше не меняется.";
    return text;
}

std::string NothingToCompare() { return "Сравнить не с чем."; }
std::string NothingToReplace() { return "Заменять нечего."; }
std::string NothingToReplaceHere() { return "Заменять нечего: укажите --append или --at."; }

// ---- patch and apply -------------------------------------------------------------

std::string BaseHint() { return "Укажите исходный образ: --base ИСХОДНЫЙ_ОБРАЗ."; }

std::string PatchOfStandardInputNeeds()
{
    // Both --base and -o are named together, since an image read from standard input gives neither
    // a file to compare against nor a place for the patch.
    return "для образа из стандартного ввода («-») укажите исходный образ (--base) и заплатку (-o)";
}

std::string PatchAndImageBothStandardInput()
{
    // Standard input can feed only one operand, so the patch and the image cannot both be "-".
    return "стандартный ввод («-») можно указать только один раз: как ЗАПЛАТКУ или как ОБРАЗ";
}

} // namespace cli::texts
