// BlocksWindow.h -- tavolsk-blocks.exe's main window, on the Win32 API:
// an image's table of blocks in a ListView, the preview of the selected
// block, the menu, the toolbar and the status bar with the progress of
// long work.
//
// Thin glue, as the Qt window is: every action goes to
// blocks::BlocksHandlers, which decides what it does and what the window
// shows; the actions' words, keys and enabling are blocks/BlocksActions.h.
// This class maps BlocksControls onto Windows' own controls, common
// dialogs, boxes and an INI file.  Its members are defined in
// BlocksWindow.cpp and, for the table and the «Текст» page,
// BlocksTable.cpp and BlocksTextPage.cpp.  Its window class is "TavolskBlocks" and
// its controls and commands have the fixed ids below, so that a program
// driving the window can find every one.

#ifndef TAVOLSK_WIN32_BLOCKS_WINDOW_H
#define TAVOLSK_WIN32_BLOCKS_WINDOW_H

#include "BlocksActions.h"
#include "BlocksControls.h"
#include "BlocksHandlers.h"
#include "IniSettings.h"

#include <windows.h>

#include <array>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Child windows.
enum BlocksControlId : int {
    TableId = 1001,          // the ListView
    PreviewTitleId = 1002,
    PreviewDetailsId = 1003,
    PreviewHexId = 1004,
    PreviewTextId = 1005,
    StatusBarId = 1006,
    ProgressId = 1007,
    CancelButtonId = 1008,
    ToolBarId = 1009,
    HexLabelId = 1010,
    TextLabelId = 1011,
    PreviewTabsId = 1012,     // «Байты» / «Текст»
    TableNameId = 1013,       // the «Текст» page: the table in use
    TextEditorId = 1014,      // the block's text to edit
    TextNoteId = 1015,        // in the editor's place when there is nothing to edit
    RoomLabelId = 1016,       // the room the text takes
    WriteTextButtonId = 1017, // «Записать в образ»
};

// Commands, as the menu, the toolbar and the keys send them (WM_COMMAND):
// OpenCommand + blocks::Action, in that enum's order.
enum BlocksCommand : int {
    OpenCommand = 40001,
    UnpackCommand,
    UnpackAllCommand,
    PutBackCommand,
    PutBackFolderCommand,
    UndoCommand,
    QuitCommand,
    CancelCommand,
    MakePatchCommand,    // "Создать патч…"
    ApplyPatchCommand,   // "Применить патч…"
    ChooseTableCommand,  // "Таблица символов…"
    WriteTextCommand,    // "Записать текст в образ"
    FirstRecentCommand = 40100,   // the last images, newest first
};

class BlocksWindow : private blocks::BlocksControls {
public:
    BlocksWindow();
    ~BlocksWindow() override;

    // Makes the window and shows it; false if Windows refused to make it.
    bool Create(HINSTANCE instance, int show);
    // Opens the image the command line names, if any, and runs the message
    // loop until the window is closed; the exit code.
    int Run(const std::vector<std::string>& arguments);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Notify(NMHDR* header);
    LRESULT TableNotify(NMHDR* header);
    void Command(int id);
    void MakeControls();
    void MakeFonts();
    void ApplyFonts();
    void Layout();
    void FitColumns();
    void StretchLastColumn();
    void SortBy(int column, bool ascending);
    void SelectNumbers(const std::vector<std::int32_t>& numbers, std::int32_t current);
    void Dropped(HDROP drop);
    void RunPosted();
    bool MoveFocus(bool backwards);
    void ShowPage(int page);
    void PaintMarks();
    static LRESULT CALLBACK EditorProc(HWND editor, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR self);
    void KeepSize();
    bool Enabled(int command) const;
    void Enable(int command, bool enabled);
    void EnableRecent();
    int Scaled(int pixels) const { return ::MulDiv(pixels, dpi, 96); }

    // BlocksControls: the handlers' view of this window.
    void SetCaption(const std::string& text) override;
    void SetStatus(const std::string& text) override;
    void ShowRows(const std::vector<blocks::TableRow>& rows) override;
    std::vector<std::int32_t> SelectedNumbers() const override;
    void ShowPreview(const blocks::Preview& preview) override;
    void ShowRecent(const std::vector<std::string>& displayNames) override;
    void SetState(bool imageOpen, bool selection, bool undoable, bool busy, bool cancellable,
                  const std::string& what) override;
    void ShowProgress(int done, int total) override;
    std::optional<std::string> ChooseImage(const blocks::DialogStart& start) override;
    std::optional<std::string> ChooseSaveFile(const blocks::DialogStart& start) override;
    std::optional<std::string> ChooseFolder(const blocks::DialogStart& start, const std::string& title) override;
    std::optional<std::string> ChooseBlockFile(const blocks::DialogStart& start, const std::string& title) override;
    int Ask(const blocks::Question& question) override;
    std::optional<blocks::PutBackAnswer> AskPutBack(const blocks::PutBackView& view) override;
    bool ConfirmFolderPutBack(const blocks::FolderPutBackView& view) override;
    void ShowError(const std::string& text) override;
    void ShowInformation(const std::string& text) override;
    std::string Setting(const std::string& key) const override;
    void SetSetting(const std::string& key, const std::string& value) override;
    void Post(std::function<void()> call) override;
    std::optional<std::string> ChooseTableFile(const blocks::DialogStart& start) override;
    void ShowText(const blocks::TextView& view) override;
    std::string EditedText() const override;
    void ShowTextCheck(const blocks::TextCheck& check) override;

    HWND window = nullptr;
    HWND toolBar = nullptr, table = nullptr, statusBar = nullptr, progress = nullptr, cancelButton = nullptr;
    HWND previewTitle = nullptr, previewDetails = nullptr, hexLabel = nullptr, previewHex = nullptr,
         textLabel = nullptr, previewText = nullptr;
    HWND tabs = nullptr, tableName = nullptr, textEditor = nullptr, textNote = nullptr, roomLabel = nullptr,
         writeButton = nullptr;
    HMENU recentMenu = nullptr;
    HMENU recentParent = nullptr;   // the menu the last images' submenu is in,
    int recentPlace = 0;            // and its place there
    HACCEL keys = nullptr;
    HFONT font = nullptr, boldFont = nullptr, fixedFont = nullptr;   // made for the window's DPI
    int dpi = 96;
    int lastColumnNeed = 0;   // the last column's width for its texts, before it is stretched
    int minimumWidth = 0;     // the client width the preview and a part of the table need
    IniSettings settings;

    // The table: the rows as the handlers gave them, their texts in UTF-16
    // for the ListView to borrow, and the order shown (indices into rows).
    std::vector<blocks::TableRow> rows;
    std::vector<std::array<std::wstring, blocks::ColumnCount>> cells;
    std::vector<int> order;
    int sortColumn = 0;
    bool sortAscending = true;
    bool quiet = false;   // selection set by the window itself: the handlers hear of it once, after

    std::vector<std::wstring> recentNames;
    HWND lastFocus = nullptr;   // the focus to give back when the window is active again
    std::wstring status;   // the status text, shown again when a menu closes
    blocks::BlocksState state;   // as the handlers and the text check last said

    // The «Текст» page.
    int page = 0;                   // 0 «Байты», 1 «Текст»
    bool textEditable = false;      // the editor is shown, not the note
    bool showingText = false;       // the editor's text is being set by the window: no edit to report
    bool roomLacking = false;       // the room line tells of bytes missing
    std::vector<blocks::TextMark> marks;   // characters the table cannot spell, underlined

    std::mutex postedLock;
    std::deque<std::function<void()>> posted;   // calls from other threads, run in order on this one

    blocks::BlocksHandlers handlers{*this};   // last: the window above exists before it acts
};

#endif
