// BlocksWindow.h -- tavolsk-blocks' main window, on Qt Widgets: an
// image's table of blocks, the preview of the selected block, the menu,
// the toolbar and the status bar with the progress of long work.
//
// Thin glue: every action goes to blocks::BlocksHandlers, which decides
// what it does and what the window shows; this class maps BlocksControls
// onto Qt's widgets, dialogs, boxes and settings.

#ifndef TAVOLSK_BLOCKS_WINDOW_H
#define TAVOLSK_BLOCKS_WINDOW_H

#include "BlocksActions.h"
#include "BlocksControls.h"
#include "BlocksHandlers.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSettings;
class QSplitter;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class TextPane;

class BlocksWindow : public QMainWindow, private blocks::BlocksControls {
    Q_OBJECT

public:
    // settings: where the user's settings are kept (the window does not own it).
    explicit BlocksWindow(QSettings& settings, QWidget* parent = nullptr);
    ~BlocksWindow() override;

    // The window is shown: opens the image the command line names, if any.
    void Start(const std::vector<std::string>& arguments) { handlers.Started(arguments); }

    blocks::BlocksHandlers& Handlers() { return handlers; }

    QAction* OpenAction;
    QMenu* RecentMenu;
    QAction* UnpackAction;
    QAction* UnpackAllAction;
    QAction* PutBackAction;
    QAction* PutBackFolderAction;
    QAction* UndoAction;
    QAction* MakePatchAction;    // "Создать патч…": from IMAGE.orig to the image, for a release
    QAction* ApplyPatchAction;   // "Применить патч…"
    QAction* ChooseTableAction;  // "Таблица символов…"
    QAction* WriteTextAction;    // the "Текст" view's text into the image, as its button does
    QAction* QuitAction;
    QTableView* Table;
    QStandardItemModel* Model;
    QLabel* PreviewTitle;
    QLabel* PreviewDetails;
    QPlainTextEdit* PreviewHex;
    QPlainTextEdit* PreviewText;
    QTabWidget* PreviewTabs;     // the bytes, and the text through the table
    TextPane* TextTab;
    QLabel* StatusText;
    QProgressBar* Progress;
    QPushButton* CancelButton;
    QSplitter* Splitter;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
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

    void DropOn(const QMimeData* data, std::optional<std::int32_t> row);
    void EnableActions();
    QAction* ActionOf(blocks::Action action) const;   // null for those that are no QAction

    QSettings& settings;
    blocks::BlocksState state;   // as the handlers and the text pane last said
    blocks::BlocksHandlers handlers{*this};   // last: the controls above exist before it acts
};

#endif
