// Undo.cpp -- the backup examined, asked about and put back.

#include "Undo.h"

#include "Errors.h"
#include "ImageEdit.h"
#include "Messages.h"

#include <new>

namespace ops {

namespace {

// The whole file at path with the stamp it had before reading; a regular
// file only.
massiv ReadStamped(const std::string& path, FileStamp& stamp)
{
    // The stamp is taken from the opened file before its bytes are read, so a later comparison
    // catches any change made after this point.
    InputFile file = InputFile::OpenRegular(path);
    stamp = file.Stamp();
    return file.ReadAll(static_cast<std::size_t>(LargestEditedImage));
}

} // namespace

BackupExamined ExamineBackup(const std::string& path)
{
    BackupExamined examined;
    examined.backup = CopiesOf(path).backup;
    // The backup counts as absent only when its name has no identity and is Missing. Anything else
    // at that name, a dangling link included, goes on to be checked and read, and fails there with
    // "file".
    if (!IdentityOf(examined.backup) && KindOf(examined.backup) == NameKind::Missing) {
        examined.noBackup = true;
        examined.failure = {"no_backup", NoBackupMessage(DisplayName(path), DisplayName(examined.backup))};
        return examined;
    }
    try {
        // The backup's name is checked before either file is read.
        CheckKeptCopyName(examined.backup);
        const massiv image = ReadStamped(path, examined.imageStamp);
        const massiv backup = ReadStamped(examined.backup, examined.backupStamp);
        // Either file shorter than PointerTableEnd has no pointer table to compare. For the
        // backup, the message also says the image is unchanged.
        if (image.size() < PointerTableEnd) {
            examined.failure = {"no_pointer_table", NoPointerTableMessage(DisplayName(path))};
            return examined;
        }
        if (backup.size() < PointerTableEnd) {
            examined.failure = {"no_pointer_table",
                                NoPointerTableMessage(DisplayName(examined.backup)) + " " + ImageUnchangedWords()};
            return examined;
        }
        // Byte-equal files leave nothing to restore; this is reported as a failure with reason
        // "unchanged".
        if (image == backup) {
            examined.failure = {"unchanged", "Образ «" + DisplayName(path) + "» и его копия «" +
                                                 DisplayName(examined.backup) + "» одинаковы: возвращать нечего."};
            return examined;
        }
        // The comparison is made only when both files were read and differ, and `failure` then
        // stays empty.
        examined.comparison = CompareWithBackup(image, backup);
    } catch (const std::bad_alloc&) {
        examined.failure = {"out_of_memory", OutOfMemoryMessage()};
    } catch (const EFileError& e) {
        examined.failure = {"file", std::string(e.what()) + ". " + ImageUnchangedWords()};
    }
    return examined;
}

RestoreQuestionText AskBeforeRestoring(const std::string& path, const BackupExamined& examined)
{
    return {RestoreQuestion(DisplayName(path), DisplayName(examined.backup), examined.comparison),
            !examined.comparison.related};
}

Restored RestoreBackup(const std::string& path, const BackupExamined& examined)
{
    Restored result;
    const std::string& backup = examined.backup;
    try {
        // The image as it is becomes the backup; the pristine copy is left
        // alone (it is made only from an image that was never changed).
        std::unique_ptr<ImageEdit> edit = ImageEdit::Open(path, true, KeptCopies{backup, ""}, result.failure);
        // Open has already set `result.failure` when it returns nothing.
        if (!edit)
            return result;
        FileStamp backupNow;
        // The backup is read again once the edit is open, so the bytes committed are the ones
        // whose stamp is checked next.
        const massiv previous = ReadStamped(backup, backupNow);
        // Both stamps must still match what ExamineBackup recorded. If either file changed since
        // the question, the restore is marked stale and nothing is committed.
        if (!edit->Matches(examined.imageStamp) || !(backupNow == examined.backupStamp)) {
            result.stale = true;
            result.failure = {"changed", "Образ «" + DisplayName(path) + "» или его копия «" + DisplayName(backup) +
                                             "» изменены другой программой после вопроса: ничего не записано."};
            return result;
        }
        const ImageEdit::Committed committed = edit->Commit(previous);
        if (!committed.written) {
            result.failure = committed.failure;
            return result;
        }
        result.written = true;
        result.message = RestoredMessage(DisplayName(path), DisplayName(backup), examined.comparison.differing);
        // A set-aside backup the edit put back, and each leftover temporary it removed, are added
        // to the message after the restore itself.
        if (!edit->BackupRestored().empty())
            result.message += " " + BackupPutBackMessage(DisplayName(edit->BackupRestored()));
        for (const std::string& left : edit->Leftovers())
            result.message += " " + LeftoverRemovedMessage(left);
    } catch (const std::bad_alloc&) {
        // Every exception here leaves the image as it was, and the message says so.
        result.failure = {"out_of_memory", OutOfMemoryMessage() + " " + ImageUnchangedWords()};
    } catch (const EFileError& e) {
        result.failure = {"file", std::string(e.what()) + ". " + ImageUnchangedWords()};
    }
    return result;
}

} // namespace ops
