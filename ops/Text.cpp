// Text.cpp -- tables and texts read, texts written, as every other file is.

#include "Text.h"

#include "Errors.h"
#include "Files.h"
#include "Messages.h"
#include "Plural.h"

#include <new>

namespace ops {

// Reads the table file whole, as a regular file only and no further than TableFileLimit, and hands
// every outcome back in the TableFile rather than throwing. Allocation and file errors give
// reasons "out_of_memory" and "file"; wrong lines give "table" and leave `table` empty.
TableFile ReadTableFile(const std::string& path)
{
    TableFile result;
    massiv bytes;
    try {
        bytes = InputFile::OpenRegular(path).ReadAll(TableFileLimit);
    } catch (const std::bad_alloc&) {
        result.failure = {"out_of_memory", OutOfMemoryMessage()};
        return result;
    } catch (const EFileError& e) {
        result.failure = {"file", e.what()};
        return result;
    }
    const std::string shown = DisplayName(path);
    CharTableRead read = ReadCharTable(std::string(bytes.begin(), bytes.end()));
    // The cp1251 notice is set whether or not wrong lines follow, so a failed reading can carry it
    // too.
    if (read.fromCp1251)
        result.notice = CharTableCp1251Message(shown);
    if (!read.problems.empty()) {
        // Only the first ToldTableProblems messages are kept. With 25 wrong lines, `problems`
        // holds 20, while the failure below counts all 25.
        for (std::size_t i = 0; i < read.problems.size() && i < ToldTableProblems; ++i)
            result.problems.push_back(CharTableProblemMessage(shown, read.problems[i]));
        const auto count = static_cast<std::int64_t>(read.problems.size());
        // A single wrong line is its own failure message; two or more give one summary naming the
        // table and the count.
        result.failure = {"table", count == 1 ? result.problems.front()
                                              : "В таблице «" + shown + "» ошибки в " +
                                                    CountOf(count, NounForms{"строке", "строках", "строках"}) +
                                                    ": таблица не прочитана."};
        return result;
    }
    // The table is handed over only when every line was read.
    result.table = std::move(read.table);
    return result;
}

std::string TextFileName(std::int32_t number) { return BlockTextFileName(number); }

massiv TextBytes(const CharTable& table, const massiv& block)
{
    // The dump's characters are copied byte for byte into the result.
    const std::string text = table.Dump(block);
    return massiv(text.begin(), text.end());
}

std::optional<massiv> EncodeText(const CharTable& table, const massiv& text, const std::string& displayName,
                                 Failure& failure)
{
    try {
        CharTable::Encoded encoded = table.Encode(std::string(text.begin(), text.end()));
        // A problem means the table cannot spell some character; no bytes are returned then, not
        // even a partial encoding.
        if (encoded.problem) {
            failure = {"text", TextProblemMessage(displayName, *encoded.problem)};
            return std::nullopt;
        }
        return std::move(encoded.bytes);
    } catch (const std::bad_alloc&) {
        failure = {"out_of_memory", OutOfMemoryMessage()};
        return std::nullopt;
    }
}

std::optional<massiv> ReadTextFile(const CharTable& table, const std::string& path, Failure& failure)
{
    massiv text;
    try {
        // Unlike the table, a text may run to TextFileLimit.
        text = InputFile::OpenRegular(path).ReadAll(TextFileLimit);
    } catch (const std::bad_alloc&) {
        failure = {"out_of_memory", OutOfMemoryMessage()};
        return std::nullopt;
    } catch (const EFileError& e) {
        failure = {"file", e.what()};
        return std::nullopt;
    }
    // The display name comes from the path, so an encoding problem names the text file it was
    // found in.
    return EncodeText(table, text, DisplayName(path), failure);
}

FolderFormat TextFiles(const CharTable& table)
{
    FolderFormat format;
    format.fileName = TextFileName;
    // Both lambdas here and in TextReading capture `table` by reference, so they are only valid
    // while that table lives.
    format.contents = [&table](const massiv& block) { return TextBytes(table, block); };
    return format;
}

FolderReading TextReading(const CharTable& table)
{
    FolderReading reading;
    reading.fileName = TextFileName;
    reading.read = [&table](const std::string& path, Failure& failure) { return ReadTextFile(table, path, failure); };
    return reading;
}

FolderFiles ReadTextFiles(const std::string& folder, const CharTable& table, Progress& progress)
{
    return ReadBlockFiles(folder, progress, TextReading(table));
}

// The followers' texts are the new block's own, dumped as unpacking would:
// one batch, each name replaced rather than written through, by the very
// code that writes a folder of texts.  They held exactly the old block, so
// nothing of the user's is lost by overwriting them.
FollowersWritten WriteTextFollowers(const std::string& folder, const FolderPlan& plan, const ImageTable& after,
                                    const ImageGuard& image, const CharTable& table)
{
    FollowersWritten result;
    std::vector<std::int32_t> followers;
    // Only blocks that fit and have a lead (lead >= 0) contribute followers; their `following`
    // entries are collected in the plan's order.
    for (const FolderBlock& block : plan.blocks)
        if (block.verdict == FolderBlock::Verdict::Fits && block.lead >= 0)
            followers.insert(followers.end(), block.following.begin(), block.following.end());
    if (followers.empty())
        return result;
    // Nothing can cancel this batch, so the followers are either all staged or the whole unpack
    // fails.
    NoProgress progress;
    const FolderUnpack written =
        UnpackToFolder(after, image, folder, followers, EditedFiles::Overwrite, progress, TextFiles(table));
    // A failure of the unpack as a whole, such as a folder that cannot be made, is charged to
    // every follower with the same reason.
    if (written.failure) {
        for (std::int32_t n : followers)
            result.failed.emplace_back(n, written.failure);
        return result;
    }
    for (const FolderFile& file : written.files) {
        // Unchanged counts as written: the file already held the new block's text.
        if (file.outcome == FolderFile::Outcome::Written || file.outcome == FolderFile::Outcome::Unchanged)
            ++result.written;
        else
            result.failed.emplace_back(file.number, file.failure ? file.failure
                                                                 : Failure{"file", BlockProblemLine(after.Entry(file.number), file.number)});
    }
    return result;
}

} // namespace ops
