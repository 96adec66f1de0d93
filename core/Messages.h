// Messages.h -- every text the program says to its user, in Russian, UTF-8.
//
// The window, the command line and the file layer all take their words
// from here, so one outcome reads the same wherever it is met.  Some texts
// are held to the letter, by the tests too: the other-method box with its
// "\r\n" (where the box breaks its line, on both systems), the ratio, the
// 428 limit, "Файл не выбран".  They are the words users know those
// outcomes by; a rewording would read to them as a different outcome.

#ifndef TAVOLSK_MESSAGES_H
#define TAVOLSK_MESSAGES_H

#include "BlockOperations.h"
#include "PutBack.h"
#include "Replace.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- the window's own boxes ----------------------------------------------

// The title of plain boxes and error reports, and the program's name.
constexpr const char* ProgramName = "Tavolsk";
// The title of information boxes.
constexpr const char* InformationTitle = "Информация";

std::string RatioMessage(std::uint32_t ratio);             // "Коэффициент сжатия 38%"
std::string BlockNumberLimitMessage();                     // the check of Edit1 on every change
std::string FileNotChosenMessage();                        // "Файл не выбран"
std::string OtherMethodMessage();                          // two lines, joined by "\r\n"

// What unpacking block `number` came to, as the window's box says it (the
// other-method outcome gives OtherMethodMessage()).
std::string UnpackMessage(const UnpackedBlock& block, std::int32_t number);

// Why a file of inputSize bytes is not packed (TooShort or TooLong): "Файл
// слишком мал…", or with a name "Файл «…» слишком мал…".
std::string PackRefusalMessage(PackedFile::Status status, std::uint64_t inputSize,
                               const std::string& displayName = "");

// ---- one-line forms for the command line ----------------------------------

// Why block `number` cannot be unpacked, on one line that names the block,
// its address and, for another method, the method byte found.
std::string BlockProblemLine(const UnpackedBlock& block, std::int32_t number);

// A block's state in a few words, for a listing: "в порядке",
// "другой метод сжатия (байт метода — 5)", "за концом образа", "повреждён";
// brief, for a line that must fit 80 columns: "другой метод (5)".
std::string BlockStatusWord(const UnpackedBlock& block, bool brief = false);

// What the codec's DamagedBlock means, in words that fit after "повреждён: ":
// the body ends before the size its header gives is reached.
std::string DamagedBlockWords();

// The block number field holds no integer (empty included): the field
// named, and what it takes.
std::string BlockNumberFieldMessage(const std::string& text);

// The block number is outside 0..428.
std::string NumberOutOfRangeMessage();

// A file too short for the pointer table, naming it: most likely not the
// game's image at all, so the text asks whether it is the right file.
std::string NoPointerTableMessage(const std::string& fileName);

// ---- files ---------------------------------------------------------------

// Why the system refused a file operation, in words a user knows.  Each
// system file of the file layer maps its own error codes onto these.
enum class FileProblem {
    NotFound,          // no such file or folder
    AccessDenied,      // no permission
    IsFolder,          // a folder where a file was wanted
    NotAFolder,        // a part of the path is not a folder
    DiskFull,
    QuotaExceeded,
    ReadOnlyDisk,
    ReadOnlyFile,      // the file itself is write-protected (no write permission for anyone; read-only mark)
    NameTooLong,
    InputOutput,       // the device failed
    TooLarge,          // larger than the system or the program allows
    OutOfMemory,
    TooManyOpen,
    Busy,              // in use by another program
    OtherDisk,         // cannot be replaced across disks
    LinkLoop,          // symbolic links that name each other
    NoReader,          // a FIFO written to with no reader at its other end
    NoWriter,          // a FIFO read from that nobody wrote anything into
    NotReadable,       // a FIFO, socket or device where a file was wanted
    NotARegularFile,   // a link, FIFO, device or folder where only a plain file may be
    InvalidName,       // characters or a form the system does not allow in a name
    Locked,            // an image another run of this program is changing now
    ChangedMeanwhile,  // changed by another program since it was read
    DanglingLink,      // a symbolic link to a name where nothing is
    FolderMissing,     // the folder a new file was to be made in is not there
    Unknown,           // see the system's number in the message
};

// "<what> «<name>»: <reason>"; for Unknown the reason carries systemCode,
// for FolderMissing it names the folder part of the name.
std::string FileErrorMessage(const char* what, const std::string& displayName,
                             FileProblem problem, long systemCode = 0);

// A folder named to read from is not there: "Папки «…» нет."
std::string NoSuchFolderMessage(const std::string& displayFolder);

// A size in bytes, its thousands set apart: "17 825 792 байта" (U+202F
// between the groups, so that a line never breaks inside the number).
std::string GroupedBytes(std::uint64_t size);

// Memory ran out; nothing was written.
std::string OutOfMemoryMessage();

// The output would overwrite one of the inputs.
std::string SameFileMessage(const std::string& displayName);

// A replacement that would leave the image as it is.
std::string UnchangedBlockMessage(std::int32_t number);

// A temporary file that an interrupted replacement left, now removed.
std::string LeftoverRemovedMessage(const std::string& displayName);

// An image larger than a table entry can address, which is not changed.
std::string ImageTooLargeToEditMessage(const std::string& displayName, std::uint64_t size);

// What a replacement that failed left as it was, after the reason:
// "Образ не изменён, резервная копия «…» прежняя." and, when the pristine
// copy was made before the failure, that too.  An empty backupName: no
// backup to speak of (none was kept, none existed, or it was already
// rewritten).
std::string ImageNotReplacedMessage(const std::string& backupName, bool originalMade,
                                    const std::string& originalName);

// The command line's results could not all be written to its standard
// output (a full disk, a closed pipe).
std::string StandardOutputFailedMessage();

// ---- putting a block back --------------------------------------------------

// Where a plan puts its block and what becomes of it, after "Блок 71
// помещается " and the like: "на старое место ($0B1700): новый блок — 48
// байт, места — 29, не хватает 19 байт"; for a plan refused for anything
// else, the reason ("…, он задел бы блок 1").  The command line's lines
// and the window's refusals say it in these same words.
std::string PlanPlaceWords(const ReplacePlan& plan);

// Why a plan cannot be carried out (any status but Fits), on one line:
// "Блок 71 не помещается " + PlanPlaceWords + ".".
std::string ReplaceRefusalMessage(const ReplacePlan& plan);

// The ways out for a block that does not fit where asked, as one sentence
// that leads with what to do: "Поместится, если добавить --use-gap: на
// старом месте вместе с запасом за ним, запас 12 байт; или если добавить
// --append: в конце образа."  ("если указать" when the user asked for a
// placement of their own.)  Empty when there is no way.
std::string WaysToFitMessage(const std::vector<WayPlan>& ways, bool placementAsked = false);

// When no way fits at all: by how many bytes to shorten the file's block
// to fit in place (none when that is no help) and, when the image's end
// was ruled out by the check, why.
std::string NoWayToFitMessage(std::int64_t shortfall, const VerifyFault& endRefusal);

// The command-line options of a way: "--use-gap --smallest"; empty for the
// own room with the standard block.
std::string WayOptions(const WayPlan& way);

// Why a new image failed its check, on one line: "Проверка нового образа не
// пройдена: …"; empty for no fault.
std::string VerifyFaultMessage(const VerifyFault& fault);

// The entries (NamingFill) that pointed past the old end and now point at
// the fill before a new block: no failure, but still no block there.
std::string StillUnreadableMessage(const std::vector<std::int32_t>& numbers);

// ---- the block window (tavolsk-blocks) --------------------------------------

// "Tavolsk — блоки образа", and " — " and the image's file name once one is open.
std::string BlocksCaption(const std::string& imageFileName);

// The status after an image opened: its name, its entries and how many of
// them cannot be unpacked.
std::string ImageOpenedMessage(const std::string& displayName, int problems);

// One block written to a file: "Блок 71 (1 234 байта) записан в «…»."
std::string BlockWrittenMessage(std::int32_t number, std::size_t size, const std::string& displayPath);

// Files in a folder that differ from their blocks, asked about before
// unpacking there: the count, their names and what the user may do.
std::string EditedFilesQuestion(const std::vector<std::int32_t>& numbers, const std::string& displayFolder);

// The question's two answers other than «Отмена», worded for one file or many.
struct EditedFilesAnswers {
    std::string keep;
    std::string overwrite;
};
EditedFilesAnswers EditedFilesButtons(std::size_t count);

// What unpacking into a folder came to, on one or two lines.
std::string FolderUnpackedMessage(const std::string& displayFolder, int written, int unchanged, int kept,
                                  int skipped, int failed, bool cancelled);

// The put-back dialog's words for a way: its rule ("на старом месте", "на
// старом месте вместе с запасом за ним", "в конце образа") and its block
// ("стандартный блок", "самый короткий блок").
std::string PutBackRuleWords(Placement placement);
std::string PutBackMethodWords(PackMethod method);

// Whether a way's plan fits, with the bytes spare or missing:
// "помещается, в запасе 12 байт", "не помещается: не хватает 3 байт",
// "помещается: образ вырастет на 1 024 байта".
std::string PutBackVerdict(const ReplacePlan& plan, std::uint64_t imageSize);

// The same for a way as OfferPutBack planned and checked it: a plan that
// fits but whose image the check refused says why, "не подходит: блок 428
// обрезан концом образа, и байты, дописанные за ним, стали бы его
// продолжением"; any other, PutBackVerdict.
std::string PutBackWayVerdict(const WayPlan& way, std::uint64_t imageSize);

// The image written and its kept copies, named by their file names alone
// (they lie beside it), so that the line fits a status bar: "Образ
// «game.bin» записан; прежний — в «game.bin.bak»."
std::string ImageWrittenWords(const std::string& displayImage, const std::string& backupName,
                              const std::string& originalName);

// The blocks put in, then ImageWrittenWords.
std::string PutBackDoneMessage(const std::string& displayImage, const std::vector<PutBack>& puts,
                               const std::string& backupName, const std::string& originalName);

// Why BuildPutBack built nothing (any status but Built), ending in
// "Образ не изменён."
std::string PutBackRefusalMessage(const BuiltPutBack& built, std::uint64_t fileSize);

// The files NNN.bin of entries as one readable list: all of up to ten,
// beyond that shortened (ShortList) with their count, "000.bin, 004.bin …
// 427.bin (419 файлов)"; NNN.txt, the text files a character table
// makes, when text.
std::string BlockFileNames(const std::vector<std::int32_t>& numbers, bool text = false);

// One line of a folder's put-back for one block: "071.bin — на старом месте,
// стандартный блок: помещается, в запасе 12 байт", and for a shared block
// the file it is made from and the files that follow it; for a conflict
// the changed files that differ from that one.  Every list of files is
// cut short (ShortList).
std::string FolderBlockLine(const FolderBlock& block, std::uint64_t imageSize);

// Blocks of a batch by outcome, with the entries naming them: the user
// thinks in blocks, and one edited shared block is one block however many
// files it was unpacked to.
struct PutBackTally {
    int blocks = 0;
    int entries = 0;
    void Add(std::size_t entriesOfBlock)
    {
        ++blocks;
        entries += static_cast<int>(entriesOfBlock);
    }
};

// A batch's put-back in one sentence, the same for the window and the
// command line: "Заменено блоков: 1 (у 419 указателей); без изменений: 7."
std::string PutBackCountsMessage(bool done, const PutBackTally& replaced, const PutBackTally& unchanged,
                                 const PutBackTally& refused);

// The folder's put-back in one sentence: how many blocks will be (or were)
// replaced, unchanged and refused.
std::string FolderPutBackSummary(const FolderPlan& plan, int unreadable, bool written);

// Texts typed in the block window and not written into the image, before
// something drops them: "Текст блока 7 изменён и не записан в образ: он
// пропадёт."
std::string UnwrittenTextsWarning(const std::vector<std::int32_t>& numbers);

// Undo: the question, and what was restored.
std::string RestoreQuestion(const std::string& displayImage, const std::string& displayBackup);
// The question once the backup was compared with the image
// (CompareWithBackup): for a related backup RestoreQuestion with how many
// entries differ; for one that is not, a plain warning with both sizes and
// the count, "Копия «…» не похожа на прежнее состояние образа «…»: образ —
// 17 825 792 байта, копия — 943 718 байт, различаются 429 указателей из
// 429. Вернуть всё же?" (sizes grouped by U+202F).
std::string RestoreQuestion(const std::string& displayImage, const std::string& displayBackup,
                            const BackupComparison& comparison);
std::string RestoredMessage(const std::string& displayImage, const std::string& displayBackup,
                            const std::vector<std::int32_t>& changedEntries);
std::string NoBackupMessage(const std::string& displayImage, const std::string& displayBackup);

#endif
