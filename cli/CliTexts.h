// CliTexts.h -- every Russian text of tavolsk-cli that is its own (the
// texts it shares with the window come from core/Messages.h).  Kept in one
// place so that one thing is called by one word throughout: блок (the
// data), указатель (a table entry), образ (the game file), место (the room
// a block may take), запас (the bytes left over).

#ifndef TAVOLSK_CLI_TEXTS_H
#define TAVOLSK_CLI_TEXTS_H

#include "Messages.h"
#include "Replace.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cli::texts {

// ---- the command line ------------------------------------------------------

std::string NoCommand();
std::string UnknownCommand(const std::string& command);
std::string HelpPointer(const char* program);   // the line after a usage error
std::string UnknownOption(const std::string& option);
std::string OptionGivenTwice(const std::string& option);
std::string OptionTakesNoValue(const std::string& option);
// "после --at нужен адрес": `what` is a masculine noun.
std::string OptionNeedsValue(const std::string& option, const char* what);
std::string CommandRefusesOption(const std::string& command, const char* option);
// "для команды list укажите ОБРАЗ".
std::string CommandNeeds(const std::string& command, const char* what);
// An operand past those the command takes: "лишний аргумент «extra»".
std::string ExtraOperand(const std::string& given);

// What an option's value is, after "нужен".
inline constexpr const char* PathNoun = "путь";
inline constexpr const char* AddressNoun = "адрес";
inline constexpr const char* SizeNoun = "размер";
inline constexpr const char* FolderPathNoun = "путь к папке";

// The numbers of the command line, and what each may be.
inline constexpr const char* BlockNumberNoun = "номер блока";
inline constexpr const char* BlockNumberRange = "от 0 до 428 (можно $47 или 0x47)";
inline constexpr const char* AddressRange = "от 0 до $FFFFFFFF (можно $0D0000 или 0xD0000)";
inline constexpr const char* AlignmentNoun = "выравнивание";
inline constexpr const char* AlignmentRange = "степень двойки от 1 до $100000 (1 МиБ)";

// What each command takes, after "для команды X укажите".
inline constexpr const char* ListOperands = "ОБРАЗ";
inline constexpr const char* UnpackOperands = "ОБРАЗ и номер блока (или all)";
inline constexpr const char* FitOperands = "ОБРАЗ, номер блока и ФАЙЛ (или ОБРАЗ и --from ПАПКА)";
inline constexpr const char* ReplaceOperands = "ОБРАЗ, номер блока и ФАЙЛ (или ОБРАЗ и --from ПАПКА)";
inline constexpr const char* FromOperands = "только ОБРАЗ (и --from ПАПКА)";
inline constexpr const char* TextOperands = "ОБРАЗ и номер блока (или all)";

// A block number, an address or an alignment that is not one; `what` is
// "номер блока", "адрес" or "выравнивание", `range` what is allowed.
std::string NotANumber(const char* what, const std::string& given, const char* range);
std::string OutOfRange(const char* what, const std::string& given, const char* range);
std::string NumberNotGiven(const char* what, const char* range);

// ---- list ------------------------------------------------------------------

// The columns' heads, each over its column as list prints it.
inline constexpr const char* ListHeader =
    "блок  начало     конец      в образе  размер  общий     запас  состояние";

// ---- unpack and pack ---------------------------------------------------------

// pack's --json "error" for a file not packed.
inline constexpr const char* NotPacked = "не упакован";

// After a file error on an existing block file: it is not replaced.
std::string FileKept();
std::string Skipped();
std::string EditedFileKept(const std::string& displayPath, std::int32_t number);
// A symbolic link at a block file's name: kept, never written through.
std::string LinkKept(const std::string& displayPath, std::int32_t number);
// --force: an edited file (or a link) replaced by its block's file.
std::string EditedFileOverwritten(const std::string& displayPath, std::int32_t number);
// Names of one folder that lead to one file.
std::string NamesOfOneFile(const std::string& displayFolder, const std::vector<std::int32_t>& numbers);
std::string UnpackAllSummary(int written, int unchanged, int skipped, int kept,
                             const std::vector<std::int32_t>& failed);
std::string BlockUnpacked(std::int32_t number, const std::string& start, const std::string& last,
                          std::size_t size, const std::string& displayPath);
std::string BlockPacked(const std::string& displayInput, const std::string& displayOutput, std::size_t size,
                        std::size_t packed, std::uint32_t ratio);

// ---- fit and replace -----------------------------------------------------------

// The verbs of PlanLine.
inline constexpr const char* FitsVerb = "помещается";
inline constexpr const char* DoesNotFitVerb = "не помещается";
inline constexpr const char* WouldFitVerb = "поместится";
inline constexpr const char* WrittenVerb = "записан";

// A whole line about a plan: "Блок 71 " + verb + " " + PlanPlaceWords + ".",
// with the verb "помещается", "поместится", "записан" or "не помещается".
std::string PlanLine(const ReplacePlan& plan, const char* verb);

// What else a put block changed: the entries repointed, the entries that
// share it, the entries that keep the old one (--only).
std::string PutConsequences(const ReplacePlan& plan, const std::vector<std::int32_t>& keptOld, bool dryRun);

// Files of a shared block that held the old one and follow the edited one.
std::string FollowersNote(const std::vector<std::int32_t>& following, std::int32_t lead, bool dryRun,
                          bool toOtherImage);
std::string FollowerNotWritten(const std::string& displayPath, std::int32_t file, std::int32_t lead);

// Changed files of one shared block that differ from each other: names the
// one that differs and the one it differs from.
std::string SharedFilesDiffer(const std::vector<std::int32_t>& entries, std::int32_t differing, std::int32_t lead);

// The batch's summary line, before what was written: counted in blocks,
// as the window counts them, and the entries with no file in the folder.
std::string FolderSummary(bool dryRun, const PutBackTally& replaced, const PutBackTally& unchanged,
                          const PutBackTally& refused, const std::vector<std::int32_t>& missing);

// The start of the line about a name in a folder that is no plain file.
inline constexpr const char* CannotOpenFile = "Не удалось открыть файл";

std::string NoBlockFiles(const std::string& displayFolder);
std::string FolderMissing(const std::string& displayFolder);
std::string BackupNamed(const std::string& displayGiven, const std::string& displayBackup);

std::string ImageUnchanged();   // "Образ не изменён."
std::string NothingWritten();   // "Ничего не записано."
std::string DryRunDone();
std::string NewImageWritten(const std::string& displayOutput, const std::string& displayImage);
// The image written in place, and what each kept copy holds.
std::string ImageWritten(const std::string& displayImage, const std::string& displayBackup,
                         const std::string& displayOriginal);

// The end of a batch's refusal of one block.
inline constexpr const char* NotReplaced = "Не заменён.";

std::string NothingToCompare();   // fit on an entry with no block of this format
std::string NothingToReplace();   // a batch's entry with no block of this format
std::string NothingToReplaceHere();   // replace of one such entry in place

std::string StandardInputTwice();
std::string StandardInputImageNeedsOutput();
std::string PlacementsTogether();
std::string AlignOnlyWithAppend();
std::string OnlyWithAppendOrAt();
std::string AlignmentNotPowerOfTwo(const std::string& given);
std::string TooSmall(const char* what, std::uint32_t least);
std::string AtAndOnlyNotWithFrom();
std::string UnpackAllNeedsFolder();
std::string ForceOnlyForUnpackAll();
std::string OutputForOneFileOnly();
std::string PackNeedsFile();

// ---- patch and apply -------------------------------------------------------------

inline constexpr const char* PatchOperands = "ОБРАЗ";
inline constexpr const char* ApplyOperands = "ЗАПЛАТКУ и ОБРАЗ";
// After a missing IMAGE.orig, when --base was not given.
std::string BaseHint();
std::string PatchOfStandardInputNeeds();
std::string PatchAndImageBothStandardInput();

// ---- text ------------------------------------------------------------------------

std::string TextNeedsTable();
std::string TextAllNeedsFolder();
std::string ForceOnlyForTextAll();
std::string BlockDumped(std::int32_t number, const std::string& start, const std::string& last, std::size_t size,
                        const std::string& displayPath);

} // namespace cli::texts

#endif
