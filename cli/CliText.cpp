// CliText.cpp -- text: blocks as text through a character table (--table),
// and what --table does for replace and fit: the FILE or the folder's
// NNN.txt encoded through the table, then packed and put back by every
// rule bytes are put back by.
//
// The table and the texts are read by the operations layer (ops/Text.h);
// a folder of texts is written by the very code unpack all writes with,
// so an edited text is kept and named, a text that already holds its
// block is left alone, --force overwrites.

#include "CliShared.h"
#include "CliTexts.h"

#include "Conversions.h"
#include "Messages.h"
#include "Text.h"

#include <memory>
#include <optional>

namespace cli {

Reported<CharTable> ReadTable(const std::string& path, std::ostream& err)
{
    ops::TableFile file = ops::ReadTableFile(path);
    if (!file.notice.empty())
        err << file.notice << "\n";
    if (!file.table) {
        // Each wrong line, then what became of the table: the last line is
        // the one --json's error object repeats.
        if (file.problems.size() > 1)
            for (const std::string& problem : file.problems)
                err << problem << "\n";
        return Report(file.failure, err);
    }
    return std::move(*file.table);
}

Reported<massiv> ReadNewContents(const Options& options, const std::string& path, std::ostream& err)
{
    if (!options.table)
        return ReadInput(path, err, ops::BlockFileLimit);
    const Reported<CharTable> table = ReadTable(*options.table, err);
    if (!table)
        return table.Failure();
    // "-" and streams are read as FILE is without a table; the limit is a text's.
    const Reported<massiv> text = ReadInput(path, err, ops::TextFileLimit);
    if (!text)
        return text.Failure();
    ops::Failure failure;
    std::optional<massiv> bytes = ops::EncodeText(*table, *text, DisplayName(path), failure);
    if (!bytes)
        return Report(failure, err);
    return {std::move(*bytes)};
}

Exit Text(const Options& options, std::ostream& out, std::ostream& err)
{
    RefuseOptionsNotIn(AcceptsOutput | AcceptsJson | AcceptsForce | AcceptsTable, options, "text");
    ExpectOperands(options, "text", 2, texts::TextOperands);
    if (!options.table)
        throw UsageError{texts::TextNeedsTable()};
    const bool all = options.operands[1] == "all";
    if (all && (!options.output || *options.output == "-"))
        throw UsageError{texts::TextAllNeedsFolder()};
    if (options.force && !all)
        throw UsageError{texts::ForceOnlyForTextAll()};
    const std::int32_t number = all ? 0 : BlockNumber(options.operands[1]);

    const Reported<CharTable> table = ReadTable(*options.table, err);
    if (!table)
        return {ExitFailed, table.reason};
    Reported<std::unique_ptr<ImageFile>> opened = ReadImage(options.operands[0], err);
    if (!opened)
        return {ExitFailed, opened.reason};
    const std::unique_ptr<ImageFile>& image = *opened;
    if (all)
        return UnpackAll(*image, *options.output, options.json, options.force, out, err, ops::TextFiles(*table));

    const std::string path = options.output ? *options.output : BlockFileName(number);
    std::ostream& report = ReportStream(path, out, err);
    // The table is an input as much as the image: never written over.
    if (const std::optional<FileIdentity> target = OutputIdentity(path);
        target && target == IdentityOf(*options.table)) {
        err << SameFileMessage(DisplayName(path)) << "\n";
        return {ExitFailed, "same_file"};
    }
    const UnpackedBlock block = UnpackBlock(*image, number);
    if (block.status != UnpackedBlock::Status::Done) {
        err << BlockProblemLine(block, number) << "\n";
        return {ExitFailed, StatusKey(block)};
    }
    if (const Failed failed = Write(path, ops::TextBytes(*table, block.bytes), image->File(), err))
        return {ExitFailed, failed.reason};
    if (options.json) {
        report << WrittenBlockJson(number, path, block) << "\n";
    } else {
        report << texts::BlockDumped(number, AddressText(block.start), AddressText(block.last), block.bytes.size(),
                                     DisplayName(path))
               << "\n";
    }
    return {ExitDone};
}

} // namespace cli
