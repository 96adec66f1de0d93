// BlocksHandlers.h -- what each action of the block window does.
//
// The one place that decides it, for the Qt window and the Win32 one
// alike: the windows connect their controls to these handlers and let them
// read and set the controls through BlocksControls.  Long work (opening an
// image, unpacking many blocks, putting blocks back, restoring the backup)
// runs on a thread of its own, one piece at a time; while it runs the
// window only shows its progress and offers to cancel it, and the result
// comes back onto the window's thread through BlocksControls::Post.

#ifndef TAVOLSK_BLOCKS_HANDLERS_H
#define TAVOLSK_BLOCKS_HANDLERS_H

#include "BlocksControls.h"

#include "CharTable.h"
#include "Image.h"
#include "ImagePatch.h"
#include "Progress.h"
#include "ImagePutBack.h"
#include "Undo.h"
#include "Unpack.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace blocks {

// The most images the window remembers.
constexpr int RecentImageCount = 5;

class BlocksHandlers {
public:
    explicit BlocksHandlers(BlocksControls& controls);
    // Cancels work under way and waits for it: a file being written is
    // finished, the rest not begun.
    ~BlocksHandlers();
    BlocksHandlers(const BlocksHandlers&) = delete;
    BlocksHandlers& operator=(const BlocksHandlers&) = delete;

    // The window is up: shows the remembered images and opens the image
    // named on the command line, if any.
    void Started(const std::vector<std::string>& arguments);

    void OpenClick();                    // Ctrl+O: pick an image
    void OpenRecentClick(int index);     // one of the last images
    void OpenImagePath(const std::string& path);
    // Files dropped on the window; `row` is the entry they were dropped
    // on, if any.  One file on a row is a block to put back there, unless
    // it is too large to be one: then, as any other drop, the first file
    // is an image to open.
    void FilesDropped(const std::vector<std::string>& paths, std::optional<std::int32_t> row);

    void SelectionChanged();
    void UnpackClick();                  // the selection, to a file or a folder
    void UnpackAllClick();               // "Распаковать все…"
    void PutBackClick();                 // "Заменить…"
    void PutBackFolderClick();           // "Заменить из папки…"
    void UndoClick();                    // "Вернуть прежний образ"
    void MakePatchClick();               // "Создать патч…"
    void ApplyPatchClick();              // "Применить патч…"
    void CancelClick();                  // the progress's cancel button; any thread
    // The window is about to close: false when the user keeps it open
    // rather than lose a text typed and not yet written into the image.
    bool MayClose();

    // The "Текст" view.
    void ChooseTableClick();             // "Таблица символов…"
    void TextEdited();                   // the text in the view changed (by the user)
    void WriteTextClick();               // "Записать в образ": the view's text in place of its block

    // Work under way off the window's thread.
    bool Busy() const { return busy; }
    const std::optional<ops::ImageView>& Image() const { return image; }

    // For tests: called on the work's thread at each of its steps.
    void SetStepHook(std::function<void(int done, int total)> hook) { stepHook = std::move(hook); }

private:
    class JobProgress;
    template <class Result>
    void Run(const std::string& what, bool cancellable, std::function<Result(ops::Progress&)> work,
             std::function<void(const Result&)> done);
    template <class Action>
    void Reported(Action&& action);

    // What goes back in place of a block, in the dialog's and the boxes' words.
    struct PutBackSource {
        std::string subject;        // "Файл «007.bin»", "Текст в кодах таблицы"
        std::string title;          // the dialog's
        std::string warning;        // its first line; "" for none
        std::string fileName;       // a file's, as shown; "" for the text
    };
    void PutBackFile(std::int32_t number, const std::string& path, bool dropped = false);
    void AskPutBack(std::int32_t number, const PutBackSource& source, const ops::FileOffer& offer);
    void ReadTable(const std::string& path, bool chosen, const std::string& before);
    void ShowBlockText();
    void ShowTextView(std::int32_t number, const TextView& view, const std::string& base, bool edited);
    void CheckEditedText();
    // The blocks whose text the user typed and has not written, ascending.
    std::vector<std::int32_t> UnwrittenTexts() const;
    // Asks before those texts are dropped, `question` saying what drops
    // them and `answer` the button that goes on; true when there are none
    // or the user agrees.
    bool MayDropTexts(const std::string& question, const std::string& answer);
    std::string ViewText() const;
    std::string RememberedTable(const std::string& imagePath) const;
    void RememberTable(const std::string& imagePath, const std::string& tablePath);
    void ConfirmFolder(const ops::FolderOffer& offer);
    void UnpackNumbers(const std::vector<std::int32_t>& numbers, const std::string& folder,
                       ops::EditedFiles edited);
    void Restore(const ops::BackupExamined& examined);
    void MakePatch(const std::string& base);
    void ApplyPatch(const std::string& patch);
    bool Adopt(const ops::CurrentImage& current);
    void Status(const std::string& text);
    bool Planned(bool cancelled, const ops::PlanningImage& image, const ops::Failure& failure,
                 const std::string& cancelledStatus);
    void ShowImage();
    void Reopen(const std::string& status);
    void Written(bool written, bool stale, const std::string& message);
    void ShowState();
    void ShowCaption();
    void Remember(const std::string& path);
    std::vector<std::string> RecentImages() const;
    std::string Folder(const char* key) const;
    void KeepFolder(const char* key, const std::string& path, bool isFolder);
    bool Undoable() const;

    BlocksControls& controls;
    std::optional<ops::ImageView> image;   // the image shown
    bool busy = false;
    std::thread worker;                 // the work under way, or the last, not yet joined
    std::atomic<bool> cancel{false};
    bool changedNote = false;           // Adopt read the table again: the next status says so first
    std::function<void(int, int)> stepHook;

    // The "Текст" view.
    std::optional<CharTable> charTable;    // the table in use, none before one is read
    std::string tablePath;
    std::int32_t textNumber = -1;          // the block whose text the view holds; -1: it shows a note
    std::string textBase;                  // the text it was given: that block's dump (or the note)
    std::string textTable;                 // the table it was shown with, as its label names it
    bool textEdited = false;               // it holds the user's edit, not textBase
    bool problemInStatus = false;          // the status names a character the table cannot spell
    // Edits of blocks no longer shown, by entry: another row clicked by
    // mistake loses nothing typed.  Until another image is opened.
    std::map<std::int32_t, std::string> drafts;
};

} // namespace blocks

#endif
