// BlocksControls.h -- what the block window gives its handlers: the table,
// the preview pane, the status bar, the progress, its dialogs and boxes,
// its settings and a way back onto its own thread.
//
// A window (Qt on Linux, Win32 on Windows) implements this by mapping each
// call onto its own controls; what every action does, and every text it
// shows, is decided once in BlocksHandlers.  Texts are UTF-8; paths are as
// the file layer takes them (files/Files.h).
//
// Every call is made on the window's thread, and every call may be made
// from inside one of the window's own event handlers.

#ifndef TAVOLSK_BLOCKS_CONTROLS_H
#define TAVOLSK_BLOCKS_CONTROLS_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace blocks {

// One line of the table: the columns `tavolsk-cli list` prints, under the
// window's headings (ColumnHeadings, TableView.h), and the values they
// sort by.
struct TableRow {
    std::int32_t number = 0;
    // номер, начало, конец, в образе, размер, общий с, запас, состояние;
    // запас is the filler run after the block (ImageTable::Gap), the room a
    // longer block may take; "—" where the entry does not unpack.
    std::string texts[8];
    // What each column sorts by (numbers; -1 for an empty cell, so that
    // those come first).
    std::int64_t keys[8] = {};
    bool problem = false;   // the entry cannot be unpacked: shown apart, in colour and in words
};
constexpr int ColumnCount = 8;

// The pane beside the table: the block last selected.
struct Preview {
    std::string title;     // "Блок 71" or, with nothing selected, ""
    std::string details;   // where it lies, its sharers, how many are selected
    std::string hex;       // its first bytes, sixteen to a line
    std::string text;      // the same bytes as cp1251 text, lines matching hex
};

// Where a file or folder dialog starts.
struct DialogStart {
    std::string folder;   // empty: the dialog's own choice
    std::string name;     // the name suggested (save dialogs); empty: none
    std::string title;    // empty: the dialog's usual title
};

// A question with buttons; Ask returns the index of the one pressed, or
// `cancel` when the box is closed otherwise (Esc, the window's close box).
struct Question {
    std::string text;
    std::vector<std::string> buttons;
    int preselected = 0;   // the button Enter presses
    int cancel = 0;        // what closing the box answers
};

// The put-back dialog: for each way the file can go, whether it fits.
struct PutBackChoiceView {
    std::string rule;       // "на старом месте", "на старом месте вместе с запасом за ним", "в конце образа"
    std::string method;     // "стандартный блок", "самый короткий блок"
    std::string verdict;    // "помещается, в запасе 12 байт" / "не помещается: не хватает 3 байт"
    bool fits = false;      // may be chosen
};

struct PutBackView {
    std::string title;      // "Заменить блок 71"
    // The dialog's first line when the file's name says it is another
    // block's ("006.bin" dropped on the row of block 7); empty: none.
    std::string warning;
    // Whether Enter presses "Заменить"; false with a warning, so that a
    // slip of the mouse is not written by a reflex.
    bool replaceIsDefault = true;
    std::string summary;    // the file, its size, both blocks' lengths
    // The ways with every entry of a shared block changed (and for a block
    // of its own, the only ones).
    std::vector<PutBackChoiceView> allEntries;
    int allPreselected = -1;   // the first that fits, -1 for none
    // For a shared block: the ways that repoint this entry alone (the old
    // block stays for the others); empty for a block of its own.
    std::vector<PutBackChoiceView> thisEntry;
    int thisPreselected = -1;
    std::string allEntriesLabel;   // "все указатели на этот блок (10, 11)"
    std::string thisEntryLabel;    // "только указатель 10"
};

// What the user chose in it.
struct PutBackAnswer {
    bool thisEntryOnly = false;
    int choice = 0;   // index into allEntries or thisEntry
};

// Putting a folder back: one line per changed file, the user confirms.
struct FolderPutBackView {
    std::string title;
    std::string summary;              // what will be written, what not
    std::vector<std::string> lines;   // one per file: "071.bin — на старом месте, стандартный блок: помещается, в запасе 12 байт"
    bool anythingToWrite = false;     // false: the box only tells, it has no "Заменить"
};

// The "Текст" view: the selected block's bytes through the character
// table, for the translator to edit.
struct TextView {
    bool editable = false;   // a table is chosen and the block unpacks: `text` is shown to edit
    std::string text;        // the block's text (UTF-8, lines split by "\n")
    std::string note;        // not editable: what to do instead ("… выберите таблицу символов игры: …")
    std::string table;       // the table in use, for the view's label: "Таблица символов «game.tbl»"; "" for none
};

// A character the table cannot spell, as a place in the text: line from
// 1, column and length in UTF-16 code units (what Qt's and Win32's edit
// controls count), column from 1.
struct TextMark {
    int line = 0;
    int column = 0;
    int length = 0;
};

// What the text as it now stands comes to, told while the translator types.
struct TextCheck {
    std::string room;              // how many bytes the block takes and how many are left or missing
    bool lacking = false;          // the room line tells of bytes missing (shown as a warning)
    std::vector<TextMark> marks;   // the characters the table cannot spell, in order (the first ones)
    bool writable = false;         // "Записать в образ" may be pressed
};

class BlocksControls {
public:
    virtual ~BlocksControls() = default;

    virtual void SetCaption(const std::string& text) = 0;
    virtual void SetStatus(const std::string& text) = 0;

    // The whole table, replaced (selection and sorting kept where the
    // numbers are the same); an empty list for no image.
    virtual void ShowRows(const std::vector<TableRow>& rows) = 0;
    // The entries selected, in the order the table shows them; the first
    // is the current row.
    virtual std::vector<std::int32_t> SelectedNumbers() const = 0;
    virtual void ShowPreview(const Preview& preview) = 0;

    // The last images, newest first, as shown in the menu.
    virtual void ShowRecent(const std::vector<std::string>& displayNames) = 0;
    // Which actions may be used now.  busy: work runs off the window's
    // thread, nothing else may start; `what` says what it does; the cancel
    // button is there only when the work can be cancelled (writing an
    // image cannot: it is over in a moment, and whole or not at all).
    virtual void SetState(bool imageOpen, bool selection, bool undoable, bool busy, bool cancellable,
                          const std::string& what) = 0;
    // total 0: how long it takes is not known yet (a busy indicator).
    virtual void ShowProgress(int done, int total) = 0;

    virtual std::optional<std::string> ChooseImage(const DialogStart& start) = 0;
    virtual std::optional<std::string> ChooseSaveFile(const DialogStart& start) = 0;
    virtual std::optional<std::string> ChooseFolder(const DialogStart& start, const std::string& title) = 0;
    virtual std::optional<std::string> ChooseBlockFile(const DialogStart& start, const std::string& title) = 0;

    virtual int Ask(const Question& question) = 0;
    virtual std::optional<PutBackAnswer> AskPutBack(const PutBackView& view) = 0;
    virtual bool ConfirmFolderPutBack(const FolderPutBackView& view) = 0;
    // A box that says why nothing (or not everything) was done.
    virtual void ShowError(const std::string& text) = 0;
    virtual void ShowInformation(const std::string& text) = 0;

    // The user's settings: a value by key (bytes, so that a path that is
    // not UTF-8 survives), "" when none is kept.
    virtual std::string Setting(const std::string& key) const = 0;
    virtual void SetSetting(const std::string& key, const std::string& value) = 0;

    // Runs `call` on the window's thread, later, once the current event is
    // done; safe to call from any thread.  Calls run in the order posted.
    virtual void Post(std::function<void()> call) = 0;

    // ---- the "Текст" view.  A window without one keeps these defaults:
    // the handlers then never see an edit, and nothing is written.

    // A character table file to read (Файл → Таблица символов…).
    virtual std::optional<std::string> ChooseTableFile(const DialogStart& /*start*/) { return std::nullopt; }
    // The view replaced whole: its text, and the edits' undo history, go.
    virtual void ShowText(const TextView& /*view*/) {}
    // The text as it now stands in the view (UTF-8; "\n" or "\r\n" between lines).
    virtual std::string EditedText() const { return {}; }
    // The room, the marks and whether it can be written, after each change.
    virtual void ShowTextCheck(const TextCheck& /*check*/) {}
};

} // namespace blocks

#endif
