// Messages.cpp -- the user's texts.

#include "Messages.h"

#include "Conversions.h"
#include "Plural.h"

#include <cstdio>

namespace {

// The one spelling of the other-method outcome, which the window shows as
// a two-line box and the command line as part of one line.
const char* const OtherMethodWords = "запакован другим методом сжатия";

// The lead-in "Блок N" that every per-block message starts with, so each one names the entry in
// one spelling.
std::string Which(std::int32_t number) { return "Блок " + std::to_string(number); }

// "байт метода — 5": a bare "(байт 5)" reads as "5 bytes".
std::string MethodByteWords(int method) { return "байт метода — " + std::to_string(method); }

// The name the command line gives standard input, which is no file of
// that name: such texts speak of the data instead.
constexpr const char* StandardInputName = "-";
// Texts about standard input use this plural subject, so the verbs and adjectives after it take
// plural endings ("не похожи", "слишком малы").
constexpr const char* StandardInputWords = "Данные со стандартного ввода";

// Why a file is not the game's image, after "он " (or, plural, "они ").
std::string TooShortForTable(bool plural = false)
{
    // The range is printed inclusively, so the upper bound is PointerTableEnd - 1, the table's
    // last byte, not its end. The plural flag changes only the adjective's ending, because the
    // caller has already written "он " or "они ".
    return std::string(plural ? "слишком коротки" : "слишком короток") + " для таблицы указателей (" +
           AddressText(PointerTableOffset) + "–" + AddressText(PointerTableEnd - 1) + ").";
}

// Why a file is not packed, its subject ("Файл", "Файл «…»", "файл", or
// the plural "Данные со стандартного ввода") first.
std::string PackRefusal(const std::string& subject, PackedFile::Status status, std::uint64_t inputSize,
                        bool plural = false)
{
    // The size is always shown as a count of bytes. Both outcomes below quote it, so the user sees
    // the actual size next to the limit.
    const std::string size = CountOf(std::int64_t(inputSize), nouns::Bytes);
    // "в нём" agrees with a single file and "в них" with the plural standard-input subject. Both
    // follow the same colon.
    const std::string in = plural ? ": в них " : ": в нём ";
    // Only TooShort gets the "too small" wording. Every other status, whatever it is, falls
    // through to the "too large" sentence with lzss::MaxRawSize.
    if (status == PackedFile::Status::TooShort)
        return subject + (plural ? " слишком малы" : " слишком мал") + " для упаковки" + in + size +
               ", а нужно не меньше " + std::to_string(lzss::MinRawSize) + ".";
    return subject + (plural ? " слишком велики" : " слишком велик") + " для упаковки" + in + size +
           ", а в блок помещается не больше " + std::to_string(lzss::MaxRawSize) + ".";
}

// Maps each FileProblem to a short reason that follows "«name»: " in FileErrorMessage. Unknown,
// and any value the switch does not list, reach the generic text with the system's numeric code.
std::string Reason(FileProblem problem, long systemCode)
{
    switch (problem) {
    case FileProblem::NotFound: return "файл не найден";
    case FileProblem::AccessDenied: return "нет прав доступа";
    case FileProblem::IsFolder: return "это папка, а не файл";
    case FileProblem::NotAFolder: return "часть пути не является папкой";
    case FileProblem::DiskFull: return "на диске нет места";
    case FileProblem::QuotaExceeded: return "превышена дисковая квота";
    case FileProblem::ReadOnlyDisk: return "диск доступен только для чтения";
    case FileProblem::ReadOnlyFile: return "файл защищён от записи";
    case FileProblem::NameTooLong: return "слишком длинное имя";
    case FileProblem::InputOutput: return "сбой диска или устройства при чтении или записи";
    case FileProblem::TooLarge: return "файл слишком велик";
    case FileProblem::OutOfMemory: return "не хватает памяти";
    case FileProblem::TooManyOpen: return "открыто слишком много файлов";
    case FileProblem::Busy: return "файл занят другой программой";
    case FileProblem::OtherDisk: return "файл нельзя заменить на другом диске";
    case FileProblem::LinkLoop: return "символические ссылки указывают друг на друга";
    case FileProblem::NoReader: return "это именованный канал, и его никто не читает";
    case FileProblem::NoWriter: return "это именованный канал, и в него ничего не записали";
    case FileProblem::NotReadable: return "это не обычный файл";
    case FileProblem::NotARegularFile: return "это не обычный файл, а ссылка, канал, устройство или папка";
    case FileProblem::InvalidName: return "недопустимое имя файла";
    case FileProblem::Locked: return "образ заблокирован: его сейчас меняет другая копия программы";
    case FileProblem::ChangedMeanwhile: return "файл изменила другая программа, пока шла замена";
    case FileProblem::DanglingLink: return "это ссылка на файл, которого нет";
    case FileProblem::FolderMissing: return "такой папки нет";   // FileErrorMessage names it
    case FileProblem::Unknown: break;
    }
    // Reached only for FileProblem::Unknown or a value outside the switch. The code is the
    // caller's systemCode, shown unchanged, e.g. "(код 1450)".
    return "система сообщила о неизвестной ошибке (код " + std::to_string(systemCode) + ")";
}

} // namespace

std::string RatioMessage(std::uint32_t ratio)
{
    return "Коэффициент сжатия " + std::to_string(ratio) + "%";
}

std::string BlockNumberLimitMessage()
{
    // Uses the same MaxBlockNumber bound as NumberOutOfRangeMessage and BlockNumberFieldMessage,
    // so the limit shown always matches the check.
    return "Номер поинтера не должен превышать " + std::to_string(MaxBlockNumber);
}

std::string FileNotChosenMessage() { return "Файл не выбран"; }

std::string OtherMethodMessage()
{
    // "\r\n" splits the box into two lines. BlockProblemLine uses OtherMethodWords inside one line
    // instead.
    return std::string("Архив ") + OtherMethodWords + ",\r\nвыберите следующий/предыдущий архив";
}

std::string DamagedBlockWords() { return "данные обрываются раньше, чем указано в заголовке блока"; }

std::string NumberOutOfRangeMessage()
{
    return "Номер блока должен быть от 0 до " + std::to_string(MaxBlockNumber) + ".";
}

std::string BlockNumberFieldMessage(const std::string& text)
{
    // The allowed range is appended to both outcomes, so the user learns what to type whether the
    // field was empty or held non-numeric text.
    const std::string range = "допустимо целое число от 0 до " + std::to_string(MaxBlockNumber) + ".";
    // An empty field is reported as not given instead of being quoted as «», which would read as a
    // strange value.
    if (text.empty())
        return "Номер сжатого блока не указан: " + range;
    return "Номер сжатого блока: «" + text + "» — не целое число; " + range;
}

std::string NoPointerTableMessage(const std::string& fileName)
{
    // The command line's "-" means standard input, not a file named "-". It is described as "the
    // data from standard input", in the plural.
    if (fileName == StandardInputName)
        return std::string(StandardInputWords) + " не похожи на образ игры: они " + TooShortForTable(true) +
               " Тот ли это образ?";
    return "Файл «" + fileName + "» не похож на образ игры: он " + TooShortForTable() + " Тот ли это файл?";
}

// Builds the one-line outcome for a decoded entry from its status. Done reports the unpacked size.
// The address-bearing statuses name the start address as "$XXXXXX". A status not handled in the
// switch yields an empty string.
std::string UnpackMessage(const UnpackedBlock& block, std::int32_t number)
{
    using Status = UnpackedBlock::Status;
    switch (block.status) {
    case Status::Done:
        // For Done, block.bytes holds the unpacked contents, so its size is the unpacked length,
        // not the packed one.
        return Which(number) + " распакован: " + CountOf(std::int64_t(block.bytes.size()), nouns::Bytes) + ".";
    case Status::NoPointerTable:
        // This text does not depend on the number or address, because without the pointer table no
        // entry was read.
        return "Файл не похож на образ игры: он " + TooShortForTable() + " Тот ли это файл?";
    case Status::NumberOutOfRange:
        return NumberOutOfRangeMessage();
    case Status::BeyondImage:
        return Which(number) + " указывает на адрес " + AddressText(block.start) + " за концом образа.";
    case Status::OtherMethod:
        return OtherMethodMessage();
    case Status::Damaged:
        return Which(number) + " по адресу " + AddressText(block.start) + " повреждён: " + DamagedBlockWords() + ".";
    }
    return {};
}

// Differs from UnpackMessage only for OtherMethod. Instead of the two-line window box, it gives
// one line with the address and the method byte, for listings and the command line.
std::string BlockProblemLine(const UnpackedBlock& block, std::int32_t number)
{
    if (block.status == UnpackedBlock::Status::OtherMethod)
        return Which(number) + " по адресу " + AddressText(block.start) + " " +
               OtherMethodWords + " (" + MethodByteWords(block.method) + ").";
    return UnpackMessage(block, number);
}

// A status word for a table column. brief shortens only the other-method case, e.g. "другой метод
// (7)" rather than the wording with "байт метода". Every status not listed, including Damaged,
// reads "повреждён".
std::string BlockStatusWord(const UnpackedBlock& block, bool brief)
{
    switch (block.status) {
    case UnpackedBlock::Status::Done: return "в порядке";
    case UnpackedBlock::Status::OtherMethod:
        if (brief)
            return "другой метод (" + std::to_string(block.method) + ")";
        return "другой метод сжатия (" + MethodByteWords(block.method) + ")";
    case UnpackedBlock::Status::BeyondImage: return "за концом образа";
    default: return "повреждён";
    }
}

// Picks the subject. Standard input gets the plural standard-input wording, an empty display name
// gets a bare "Файл", and any other name is quoted in «».
std::string PackRefusalMessage(PackedFile::Status status, std::uint64_t inputSize, const std::string& displayName)
{
    if (displayName == StandardInputName)
        return PackRefusal(StandardInputWords, status, inputSize, true);
    return PackRefusal(displayName.empty() ? "Файл" : "Файл «" + displayName + "»", status, inputSize);
}

std::string FileErrorMessage(const char* what, const std::string& displayName, FileProblem problem,
                             long systemCode)
{
    // Every file error starts as "<what> «name»: ", so the reason that follows always sits after a
    // colon.
    const std::string head = std::string(what) + " «" + displayName + "»: ";
    // For a missing folder the message names the folder itself, cut from the name the user gave.
    // Example: "out/sub/a.bin" cuts at the last '/' and gives "папки «out/sub» нет". Both '/' and
    // '\\' count as separators.
    if (problem == FileProblem::FolderMissing) {
        // The folder as the user wrote it: the name up to its last separator.
        const std::size_t cut = displayName.find_last_of("/\\");
        // A name without a separator, or one whose only separator is its first character (cut ==
        // 0), falls through to the generic "такой папки нет" reason.
        if (cut != std::string::npos && cut > 0)
            return head + "папки «" + displayName.substr(0, cut) + "» нет";
    }
    return head + Reason(problem, systemCode);
}

std::string NoSuchFolderMessage(const std::string& displayFolder)
{
    return "Папки «" + displayFolder + "» нет.";
}

std::string UnchangedBlockMessage(std::int32_t number)
{
    return Which(number) + ": в образе уже точно такой же блок. Образ не изменён, ничего не записано.";
}

std::string LeftoverRemovedMessage(const std::string& displayName)
{
    return "Удалён временный файл «" + displayName + "», оставшийся от прерванной замены.";
}

std::string ImageTooLargeToEditMessage(const std::string& displayName, std::uint64_t size)
{
    return "Образ «" + displayName + "» больше 4 ГиБ (" + CountOf(std::int64_t(size), nouns::Bytes) +
           "): адреса в таблице указателей 32-битные, и такой большой образ программа изменить не может.";
}

std::string ImageNotReplacedMessage(const std::string& backupName, bool originalMade,
                                    const std::string& originalName)
{
    // Always states that the image is unchanged. The backup clause appears only when a backup name
    // is given, and the original clause only when originalMade is set.
    std::string text = "Образ не изменён";
    if (!backupName.empty())
        text += ", резервная копия «" + backupName + "» прежняя";
    text += ".";
    if (originalMade)
        text += " Исходный образ сохранён как «" + originalName + "».";
    return text;
}

std::string SameFileMessage(const std::string& displayName)
{
    return "Файл результата «" + displayName +
           "» — это тот же файл, что и исходный: он не будет перезаписан.";
}

std::string StandardOutputFailedMessage()
{
    return "Не удалось записать результаты в стандартный вывод.";
}

std::string OutOfMemoryMessage()
{
    return "Не хватает памяти: действие прервано, файлы не изменены.";
}

// Describes where a plan would put the block and how that went. The first part names the placement
// and address. The second depends on the status and gives the new length and, where it applies,
// the room and spare, or what the block would collide with.
std::string PlanPlaceWords(const ReplacePlan& plan)
{
    using Status = ReplacePlan::Status;
    const std::string address = AddressText(plan.address);
    std::string place;
    switch (plan.request.placement) {
    case Placement::OwnRoom: place = "на старое место (" + address + ")"; break;
    case Placement::OwnRoomWithGap: place = "на старое место вместе с запасом за ним (" + address + ")"; break;
    case Placement::Append:
        place = "в конец образа (" + address + ", выравнивание " + std::to_string(plan.alignment) + ")";
        break;
    case Placement::At: place = "по адресу " + address; break;
    }
    const std::string block = "новый блок — " + CountOf(plan.length, nouns::Bytes);
    switch (plan.status) {
    case Status::Fits:
    case Status::TooLong:
        // A plan that moves the block has no room of its own to compare against. Only the new
        // length is given.
        if (plan.Moves())
            return place + ": " + block;
        // Spare() is the room left over. When it is negative, the shortfall is its negation in the
        // genitive form. Example: room 100 and a 112-byte block give Spare() = -12, which reads
        // "не хватает 12 …".
        return place + ": " + block + ", места — " + std::to_string(plan.room) + ", " +
               (plan.Spare() >= 0 ? "запас " + CountOf(plan.Spare(), nouns::Bytes)
                                  : "не хватает " + CountOf(-plan.Spare(), nouns::BytesGenitive));
    case Status::NoOldBlock: return place + ": там нет блока этого формата, заменять нечего";
    case Status::PastImageEnd: return place + ": этот адрес лежит за концом образа";
    case Status::OverlapsTable:
        return place + ": " + block + ", он задел бы таблицу указателей " + AddressText(PointerTableOffset) + "–" +
               AddressText(PointerTableEnd - 1);
    case Status::OverlapsBlock: return place + ": " + block + ", он задел бы блок " + std::to_string(plan.other);
    case Status::PastAddressRange: return place + ": " + block + ", он кончался бы за пределом 32-битных адресов";
    }
    return place;
}

std::string ReplaceRefusalMessage(const ReplacePlan& plan)
{
    return Which(plan.request.number) + " не помещается " + PlanPlaceWords(plan) + ".";
}

// Turns a way that works back into the command-line options that request it. OwnRoom needs no
// option, so it gives "". --align and --only are added only when the request set them, and
// --smallest is added for PackMethod::Smallest.
std::string WayOptions(const WayPlan& way)
{
    std::string options;
    switch (way.plan.request.placement) {
    case Placement::OwnRoom: break;
    case Placement::OwnRoomWithGap: options = "--use-gap"; break;
    case Placement::Append:
        options = "--append";
        if (way.plan.request.alignment)
            options += " --align " + std::to_string(way.plan.request.alignment);
        if (way.plan.request.only)
            options += " --only";
        break;
    case Placement::At: options = "--at " + AddressText(way.plan.address); break;
    }
    if (way.way.method == PackMethod::Smallest)
        options += options.empty() ? "--smallest" : " --smallest";
    return options;
}

// Joins every way that fits into one sentence, each as options then place. An empty list gives an
// empty string, so the caller can skip the line.
std::string WaysToFitMessage(const std::vector<WayPlan>& ways, bool placementAsked)
{
    if (ways.empty())
        return {};
    // The options first, as what to do: a bracket after the place read as
    // a remark, not as an instruction.
    const char* const verb = placementAsked ? "если указать " : "если добавить ";
    std::string text = "Поместится";
    for (std::size_t i = 0; i < ways.size(); ++i) {
        const WayPlan& way = ways[i];
        const std::string options = WayOptions(way);
        // "Поместится без параметров места: …", "Поместится, если добавить …: …"
        text += i ? "; или " : options.empty() ? " " : ", ";
        text += options.empty() ? std::string("без параметров места") : verb + options;
        text += ": ";
        switch (way.plan.request.placement) {
        case Placement::OwnRoom: text += "на старом месте"; break;
        case Placement::OwnRoomWithGap: text += "на старом месте вместе с запасом за ним"; break;
        case Placement::Append: text += "в конце образа"; break;
        case Placement::At: text += "по адресу " + AddressText(way.plan.address); break;
        }
        // The spare is shown only for placements that keep the block where it is, because a moved
        // block has no old room to compare with.
        if (!way.plan.Moves())
            text += ", запас " + CountOf(way.plan.Spare(), nouns::Bytes);
    }
    return text + ".";
}

std::string NoWayToFitMessage(std::int64_t shortfall, const VerifyFault& endRefusal)
{
    std::string text = "Не помещается ни одним способом: ";
    // The shortening advice is given only for a positive shortfall. "--at АДРЕС" is always
    // offered.
    if (shortfall > 0)
        text += "сократите его на " + CountOf(shortfall, nouns::Bytes) + " или ";
    text += "укажите --at АДРЕС.";
    // Appending is refused when a block cut off by the image's end would swallow the appended
    // bytes. This explains why "in the end of the image" is missing from the options.
    if (endRefusal.kind == VerifyFault::Kind::CutOffContinued)
        text += " В конец образа нельзя: блок " + std::to_string(endRefusal.entry) +
                " обрезан концом образа, и байты, дописанные за ним, стали бы его продолжением.";
    return text;
}

namespace {

// Why a new image failed its check, without the lead-in and the full stop:
// as a sentence of its own (capital) or after a colon.
std::string FaultWords(const VerifyFault& fault, bool capital)
{
    using Kind = VerifyFault::Kind;
    // capital chooses "Блок" for a sentence of its own or "блок" after a colon. Only the texts
    // that name fault.entry use this prefix. The byte faults name an address instead.
    const std::string block = (capital ? "Блок " : "блок ") + std::to_string(fault.entry);
    switch (fault.kind) {
    case Kind::None: break;
    case Kind::EntryChanged: return block + " распаковывается не так, как до замены";
    case Kind::NotNewContents: return block + " не распаковывается в содержимое нового файла";
    case Kind::ByteChanged:
        return "байт по адресу " + AddressText(static_cast<std::uint32_t>(fault.offset)) +
               " изменился бы вне нового блока и таблицы указателей";
    case Kind::NotFiller: {
        char filler[8];
        // The filler byte is printed as "$" and two upper-case hex digits, matching the
        // "$"-prefixed style that AddressText uses.
        std::snprintf(filler, sizeof filler, "$%02X", fault.filler);
        return "байт по адресу " + AddressText(static_cast<std::uint32_t>(fault.offset)) +
               " освобождённого места не был бы заполнен байтом " + filler;
    }
    case Kind::BlockOverwritten:
        return "новый блок или очищенное старое место задели бы блок " + std::to_string(fault.entry);
    case Kind::CutOffContinued:
        return block + " обрезан концом образа, и байты, дописанные за ним, стали бы его продолжением";
    }
    return {};
}

} // namespace

std::string VerifyFaultMessage(const VerifyFault& fault)
{
    // A fault that tests false means the check passed, so there is no message and callers can
    // append the result unconditionally.
    if (!fault)
        return {};
    return "Проверка нового образа не пройдена: " + FaultWords(fault, false) + ".";
}

std::string StillUnreadableMessage(const std::vector<std::int32_t>& numbers)
{
    const std::string list = ShortList(numbers);
    // One pointer gets singular verbs and "блока". Several get plural ones. The numbers themselves
    // come from ShortList in both cases.
    if (numbers.size() == 1)
        return "Указатель " + list +
               " указывал за прежний конец образа, а теперь указывает на запас перед новым блоком: "
               "блока там по-прежнему нет.";
    return "Указатели " + list +
           " указывали за прежний конец образа, а теперь указывают на запас перед новым блоком: "
           "блоков там по-прежнему нет.";
}

// ---- the block window (tavolsk-blocks) --------------------------------------

std::string BlocksCaption(const std::string& imageFileName)
{
    const std::string caption = "Tavolsk — блоки образа";
    // The file name is appended only when one is open. With no image the caption stays the bare
    // title.
    return imageFileName.empty() ? caption : caption + " — " + imageFileName;
}

std::string ImageOpenedMessage(const std::string& displayName, int problems)
{
    std::string text = "Открыт образ «" + displayName + "»: " + CountOf(PointerCount, nouns::Pointers);
    // problems counts the entries that cannot be unpacked. Zero gives the reassuring "all blocks
    // unpack", any other count reports it and points to the highlighted table rows.
    if (problems == 0)
        return text + ", все блоки распаковываются.";
    return text + "; нельзя распаковать: " + CountOf(problems, nouns::Blocks) + " (выделены в таблице).";
}

std::string BlockWrittenMessage(std::int32_t number, std::size_t size, const std::string& displayPath)
{
    return Which(number) + " (" + CountOf(static_cast<std::int64_t>(size), nouns::Bytes) + ") записан в «" +
           displayPath + "».";
}

// Asks whether to keep block files on disk that differ from the image. count drives both the
// participle ending chosen by PluralForm and the hand-picked singular or plural phrases, so one
// file reads "его" and several read "их".
std::string EditedFilesQuestion(const std::vector<std::int32_t>& numbers, const std::string& displayFolder)
{
    const std::int64_t count = static_cast<std::int64_t>(numbers.size());
    const bool one = count == 1;
    return "В папке «" + displayFolder + "» " + "есть " + CountOf(count, nouns::Files) +
           ", не совпадающ" + PluralForm(count, NounForms{"ий", "их", "их"}) +
           (one ? " с блоком образа: " : " с блоками образа: ") + BlockFileNames(numbers) +
           (one ? ". Похоже, его изменили.\n\nСохранить изменённый файл и записать только остальные блоки?"
                : ". Похоже, их изменили.\n\nСохранить изменённые файлы и записать только остальные блоки?");
}

EditedFilesAnswers EditedFilesButtons(std::size_t count)
{
    // The button texts agree with the question: a single file is "его", several are "изменённые"
    // or "их".
    if (count == 1)
        return {"Сохранить его", "Перезаписать его"};
    return {"Сохранить изменённые", "Перезаписать их"};
}

// written is always reported. Each other count is added only when it is nonzero, so a clean run
// reads as a single clause.
std::string FolderUnpackedMessage(const std::string& displayFolder, int written, int unchanged, int kept,
                                  int skipped, int failed, bool cancelled)
{
    std::string text = cancelled ? "Распаковка остановлена. " : "";
    text += "В папку «" + displayFolder + "» записано: " + CountOf(written, nouns::Files);
    if (unchanged)
        text += "; уже были на месте: " + CountOf(unchanged, nouns::Files);
    if (kept)
        text += "; изменённые сохранены: " + CountOf(kept, nouns::Files);
    if (skipped)
        text += "; пропущено (нельзя распаковать): " + CountOf(skipped, nouns::Blocks);
    if (failed)
        text += "; не удалось записать: " + CountOf(failed, nouns::Files);
    text += ".";
    // On cancellation the text also says that every file in the folder is either as it was or
    // written in full, and none is half-written.
    if (cancelled)
        text += " Каждый файл там прежний или записан целиком.";
    return text;
}

std::string PutBackRuleWords(Placement placement)
{
    switch (placement) {
    case Placement::OwnRoom: return "на старом месте";
    case Placement::OwnRoomWithGap: return "на старом месте вместе с запасом за ним";
    case Placement::Append: return "в конце образа";
    case Placement::At: return "по указанному адресу";
    }
    return {};
}

std::string PutBackMethodWords(PackMethod method)
{
    // Only Standard reads as "стандартный блок". Any other method reads as the shortest block.
    return method == PackMethod::Standard ? "стандартный блок" : "самый короткий блок";
}

std::string PutBackVerdict(const ReplacePlan& plan, std::uint64_t imageSize)
{
    using Status = ReplacePlan::Status;
    switch (plan.status) {
    case Status::Fits:
        if (plan.Moves()) {
            // The image grows by how far the moved block's end passes the old size, or not at all.
            // Example: address $100000, length 2048, image size 1049600 gives end 1050624, which
            // grows the image by 1024 bytes.
            const std::uint64_t end = std::uint64_t(plan.address) + plan.length;
            return "помещается по адресу " + AddressText(plan.address) + ": образ вырастет на " +
                   CountOf(static_cast<std::int64_t>(end > imageSize ? end - imageSize : 0), nouns::Bytes);
        }
        return "помещается, в запасе " + CountOf(plan.Spare(), nouns::Bytes);
    case Status::TooLong: return "не помещается: не хватает " + CountOf(-plan.Spare(), nouns::BytesGenitive);
    case Status::NoOldBlock: return "не помещается: на этом месте нет блока этого формата";
    case Status::PastAddressRange: return "не помещается: образ вышел бы за 32-битные адреса";
    default: return "не помещается";
    }
}

std::string PutBackWayVerdict(const WayPlan& way, std::uint64_t imageSize)
{
    // A plan can fit its room and still be refused by the new image's check. The check's reason is
    // shown then, since the room verdict alone would wrongly say it fits.
    if (way.PlanFits() && way.fault)
        return "не подходит: " + FaultWords(way.fault, false);
    return PutBackVerdict(way.plan, imageSize);
}

std::string ImageWrittenWords(const std::string& displayImage, const std::string& backupName,
                              const std::string& originalName)
{
    std::string text = "Образ «" + displayImage + "» записан";
    if (!backupName.empty())
        text += "; прежний — в «" + backupName + "»";
    if (!originalName.empty())
        text += (backupName.empty() ? "; " : ", ") + std::string("исходный — в «") + originalName + "»";
    return text + ".";
}

std::string PutBackDoneMessage(const std::string& displayImage, const std::vector<PutBack>& puts,
                               const std::string& backupName, const std::string& originalName)
{
    std::string text;
    // A single replacement is described in full: number, length, rule and address. Several are
    // summarized by a count only.
    if (puts.size() == 1) {
        const ReplacePlan& plan = puts.front().plan;
        text = Which(plan.request.number) + " заменён: " + CountOf(plan.length, nouns::Bytes) + " " +
               PutBackRuleWords(plan.request.placement) + " (" + AddressText(plan.address) + ")";
        // A shared block is replaced once for every entry naming it, so the number of pointers is
        // mentioned when there are more than one.
        if (plan.entries.size() > 1)
            text += ", у " + CountOf(static_cast<std::int64_t>(plan.entries.size()), nouns::PointersGenitive);
        text += ". ";
    } else {
        text = "Заменено блоков: " + std::to_string(puts.size()) + ". ";
    }
    return text + ImageWrittenWords(displayImage, backupName, originalName);
}

std::string PutBackRefusalMessage(const BuiltPutBack& built, std::uint64_t fileSize)
{
    switch (built.status) {
    // Built is no refusal, so it gives an empty string. The other statuses each end with "Образ не
    // изменён.".
    case BuiltPutBack::Status::Built: return {};
    case BuiltPutBack::Status::Unchanged: return "Новый блок совпадает с тем, что уже в образе. Образ не изменён.";
    case BuiltPutBack::Status::PackRefused:
        return Which(built.refusedNumber) + ": " + PackRefusal("файл", built.packStatus, fileSize) + " Образ не изменён.";
    case BuiltPutBack::Status::Refused:
        return ReplaceRefusalMessage(built.refusal) + " Образ не изменён.";
    case BuiltPutBack::Status::CheckFailed: return VerifyFaultMessage(built.fault) + " Образ не изменён.";
    }
    return {};
}

namespace {

std::string FileName(std::int32_t number) { return BlockFileName(number); }

} // namespace

// A long list cut short: a block 418 entries share must not make a line
// of 418 names.
std::string BlockFileNames(const std::vector<std::int32_t>& numbers, bool text)
{
    std::vector<std::string> names;
    names.reserve(numbers.size());
    for (std::int32_t n : numbers)
        names.push_back(text ? BlockTextFileName(n) : FileName(n));
    // A shortened list says how many it stands for.
    if (names.size() > 10)
        return ShortList(names) + " (" + CountOf(static_cast<std::int64_t>(names.size()), nouns::Files) + ")";
    return ShortList(names);
}

std::string FolderBlockLine(const FolderBlock& block, std::uint64_t imageSize)
{
    const std::string names = BlockFileNames(block.entries);
    // lead is -1 when no file was chosen as the block's source. The name is then empty, and only
    // the Conflict and following texts use it.
    const std::string lead = block.lead >= 0 ? FileName(block.lead) : std::string();
    using V = FolderBlock::Verdict;
    switch (block.verdict) {
    case V::Unchanged: return names + " — без изменений";
    case V::Conflict: {
        const std::int64_t count = static_cast<std::int64_t>(block.differing.size());
        // A shared block has one place in the image, so differing edited files of its entries
        // cannot all win. The block is left as it is, and the files that disagree with the lead's
        // file are named.
        return names + " — один блок в образе, а изменённые файлы различаются: " + BlockFileNames(block.differing) +
               " не совпада" + PluralForm(count, NounForms{"ет", "ют", "ют"}) + " с " + lead + "; не заменяется";
    }
    case V::PackRefused: return names + " — " + PackRefusal("файл", block.packStatus, block.fileSize);
    case V::DoesNotFit:
        // As in PutBackWayVerdict: a way that fit but failed the check is described with its rule
        // and method, so the user sees which attempt was refused and why.
        if (block.refused.PlanFits() && block.refused.fault)
            return names + " — не заменяется: " + PutBackRuleWords(block.refused.way.placement) + ", " +
                   PutBackMethodWords(block.refused.way.method) + " " + PutBackWayVerdict(block.refused, imageSize);
        return names + " — не заменяется: " + PutBackVerdict(block.firstPlan, imageSize);
    case V::Fits: {
        std::string line = names + " — " + PutBackRuleWords(block.chosen.way.placement) + ", " +
                           PutBackMethodWords(block.chosen.way.method) + ": " +
                           PutBackVerdict(block.chosen.plan, imageSize);
        // following lists the entries whose files were unchanged. They take the new block too,
        // because they name the same address as the lead.
        if (!block.following.empty()) {
            const std::int64_t count = static_cast<std::int64_t>(block.following.size());
            line += "; блок — из " + lead + ", а " + BlockFileNames(block.following) + " с прежним блоком следу" +
                    PluralForm(count, NounForms{"ет", "ют", "ют"}) + " за ним";
        }
        return line;
    }
    }
    return names;
}

namespace {

// "3" or, when the blocks are shared, "1 (у 419 указателей)".
std::string TallyWords(const PutBackTally& tally)
{
    std::string text = std::to_string(tally.blocks);
    // Entries differ from blocks only when blocks are shared. Example: one block named by 419
    // pointers gives "1 (у 419 …)".
    if (tally.entries != tally.blocks)
        text += " (у " + CountOf(tally.entries, nouns::PointersGenitive) + ")";
    return text;
}

} // namespace

std::string PutBackCountsMessage(bool done, const PutBackTally& replaced, const PutBackTally& unchanged,
                                 const PutBackTally& refused)
{
    std::string text = (done ? "Заменено блоков: " : "Будет заменено блоков: ") + TallyWords(replaced) +
                       "; без изменений: " + TallyWords(unchanged);
    if (refused.blocks)
        text += "; не заменено: " + TallyWords(refused);
    return text + ".";
}

std::string FolderPutBackSummary(const FolderPlan& plan, int unreadable, bool written)
{
    using V = FolderBlock::Verdict;
    // Each block's entries go to exactly one tally. Fits counts as replaced, Unchanged as
    // unchanged, and every other verdict as refused.
    PutBackTally replaced, unchanged, refused;
    for (const FolderBlock& block : plan.blocks)
        (block.verdict == V::Fits ? replaced : block.verdict == V::Unchanged ? unchanged : refused)
            .Add(block.entries.size());
    // A file that could not be read is one entry whose block stays.
    for (int i = 0; i < unreadable; ++i)
        refused.Add(1);
    return PutBackCountsMessage(written, replaced, unchanged, refused);
}

std::string UnwrittenTextsWarning(const std::vector<std::int32_t>& numbers)
{
    if (numbers.size() == 1)
        return "Текст блока " + std::to_string(numbers.front()) + " изменён и не записан в образ: он пропадёт.";
    return "Тексты блоков " + ShortList(numbers) + " изменены и не записаны в образ: они пропадут.";
}

std::string RestoreQuestion(const std::string& displayImage, const std::string& displayBackup)
{
    return "Вернуть образ «" + displayImage + "» из резервной копии «" + displayBackup +
           "»?\n\nНынешний образ станет резервной копией на его месте: ещё одно «Вернуть прежний образ» "
           "вернёт и его.";
}

// Thousands set apart by a narrow no-break space, so that 17825792 and
// 943718 can be told apart at a glance.
std::string GroupedBytes(std::uint64_t size)
{
    const std::string digits = std::to_string(size);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that starts a group of three counted from the right,
        // never before the first. Example: "17825792" has 8 digits, so separators go before
        // indexes 2 and 5, giving "17 825 792".
        if (i && (digits.size() - i) % 3 == 0)
            text += "\xE2\x80\xAF";   // U+202F
        text += digits[i];
    }
    // Only the last two digits are passed for the noun's form. Example: 17825792 passes 92, which
    // picks the same form as the full number would.
    return text + " " + PluralForm(static_cast<std::int64_t>(size % 100), nouns::Bytes);
}

namespace {

// "различаются 3 указателя из 429", "различается 1 указатель из 429".
std::string DifferingWords(std::size_t differing)
{
    const std::int64_t count = static_cast<std::int64_t>(differing);
    // The verb ending follows the number through the three forms passed to PluralForm. The total
    // is always PointerCount.
    return std::string("различа") + PluralForm(count, NounForms{"ется", "ются", "ются"}) + " " +
           CountOf(count, nouns::Pointers) + " из " + std::to_string(PointerCount);
}

} // namespace

std::string RestoreQuestion(const std::string& displayImage, const std::string& displayBackup,
                            const BackupComparison& comparison)
{
    const std::string swap =
        "Нынешний образ станет резервной копией на его месте: ещё одно «Вернуть прежний образ» вернёт и его.";
    // A backup that does not look like an earlier state of this image is still offered. The
    // question shows both sizes and how many pointers differ, so the user can decide.
    if (!comparison.related)
        return "Копия «" + displayBackup + "» не похожа на прежнее состояние образа «" + displayImage +
               "»: образ — " + GroupedBytes(comparison.imageSize) + ", копия — " +
               GroupedBytes(comparison.backupSize) + ", " + DifferingWords(comparison.differing.size()) +
               ". Вернуть всё же?\n\n" + swap;
    // A related backup whose blocks all match says so, instead of "0 pointers differ".
    const std::string differ = comparison.differing.empty() ? std::string("блоки в них те же")
                                                            : DifferingWords(comparison.differing.size());
    return "Вернуть образ «" + displayImage + "» из резервной копии «" + displayBackup + "» (" + differ + ")?\n\n" +
           swap;
}

std::string RestoredMessage(const std::string& displayImage, const std::string& displayBackup,
                            const std::vector<std::int32_t>& changedEntries)
{
    std::string text = "Образ «" + displayImage + "» возвращён из «" + displayBackup + "»";
    if (changedEntries.empty()) {
        text += "; блоки те же";
    } else {
        text += changedEntries.size() == 1 ? "; вернулся прежний блок " : "; вернулись прежние блоки ";
        // At most ten numbers are listed. The rest are counted. Example: 13 changed entries show
        // the first ten and then "и ещё 3".
        const std::size_t shown = changedEntries.size() > 10 ? 10 : changedEntries.size();
        for (std::size_t i = 0; i < shown; ++i)
            text += (i ? ", " : "") + std::to_string(changedEntries[i]);
        if (shown < changedEntries.size())
            text += " и ещё " + std::to_string(changedEntries.size() - shown);
    }
    return text + ". Образ, каким он был до этого, теперь в «" + displayBackup + "».";
}

std::string NoBackupMessage(const std::string& displayImage, const std::string& displayBackup)
{
    return "У образа «" + displayImage + "» нет резервной копии «" + displayBackup + "»: возвращать нечего.";
}
