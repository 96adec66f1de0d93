// BlocksWindow.cpp -- the block window's widgets and their mapping.

#include "Plural.h"
#include "BlocksWindow.h"

#include "Dialogs.h"
#include "FolderPutBackDialog.h"
#include "PutBackDialog.h"
#include "TableView.h"
#include "TextPane.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Takes the text's length explicitly, so the UTF-8 bytes are read whole rather than up to a first
// zero byte.
QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// A path as the file layer takes it (the file-name encoding), and back.
std::string PathOf(const QString& name) { return QFile::encodeName(name).toStdString(); }
// Inverse of PathOf: file-layer bytes back to a name for Qt, used for the start folder and the
// start file of the dialogs.
QString NameOf(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The entry's number, kept in the first column's item.
constexpr int NumberRole = Qt::UserRole + 1;
// The sort role: each cell carries a numeric key set in ShowRows, so a column sorts by that key
// and not by its shown text (a key of 10 comes after 9, where the text "10" would come before
// "9").
constexpr int KeyRole = Qt::UserRole;

// The toolkit's key for the table's neutral one.
QKeySequence KeysOf(const blocks::Shortcut& shortcut)
{
    // A key of 0 means no shortcut; the empty sequence lets MakeAction leave the tooltip without a
    // key in brackets.
    if (shortcut.key == 0)
        return {};
    // Any key other than EscapeKey is taken as an uppercase ASCII letter; Qt's letter keys run in
    // order from Key_A, so 'C' gives Key_A + 2, which is Key_C.
    const int key = shortcut.key == blocks::EscapeKey ? Qt::Key_Escape : Qt::Key_A + (shortcut.key - 'A');
    // A modifier that is off contributes an empty flag value, so only the modifiers that are set
    // end up in the sequence.
    return QKeySequence((shortcut.control ? Qt::CTRL : Qt::KeyboardModifiers()) |
                        (shortcut.shift ? Qt::SHIFT : Qt::KeyboardModifiers()) | Qt::Key(key));
}

// The owner widget becomes the action's parent and so owns it. The tooltip carries the shortcut in
// the platform's own spelling, for example "tip (Ctrl+O)", while the status tip is the plain tip.
QAction* MakeAction(QWidget* owner, blocks::Action which)
{
    const blocks::ActionText& text = blocks::TextOf(which);
    auto* action = new QAction(QString::fromUtf8(text.caption), owner);
    const QKeySequence keys = KeysOf(text.shortcut);
    action->setShortcut(keys);
    // A null tip becomes an empty string, so an action with no tip and no keys has an empty
    // tooltip.
    const QString tipText = QString::fromUtf8(text.tip ? text.tip : "");
    action->setToolTip(keys.isEmpty() ? tipText
                                      : tipText + " (" + keys.toString(QKeySequence::NativeText) + ")");
    action->setStatusTip(tipText);
    return action;
}

// Applies a DialogStart to a dialog. Each part is used only when present, and the folder only when
// it exists as a directory; otherwise the dialog keeps its own default.
void StartIn(QFileDialog& dialog, const blocks::DialogStart& start)
{
    const QString folder = NameOf(start.folder);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dialog.setDirectory(folder);
    if (!start.name.empty())
        dialog.selectFile(NameOf(start.name));
    if (!start.title.empty())
        dialog.setWindowTitle(QString::fromStdString(start.title));
    UseRussianFileList(&dialog);
}

// Yields nothing when the dialog is cancelled or returns no file. Otherwise it takes the first
// chosen path, put into the file-name encoding that the handlers work with.
std::optional<std::string> Run(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return PathOf(dialog.selectedFiles().constFirst());
}

} // namespace

// The settings object is only referenced, not owned. The handlers member is constructed after all
// of this body's members, as the header orders it. The widgets are built first and the saved
// geometry, splitter and tab are restored last, so there is something for them to apply to.
BlocksWindow::BlocksWindow(QSettings& settings, QWidget* parent) : QMainWindow(parent), settings(settings)
{
    setObjectName("BlocksWindow");
    // Drops on the window as a whole come through dragEnterEvent and dropEvent; drops on the
    // table's rows go through eventFilter.
    setAcceptDrops(true);

    // The actions, the menus and the toolbar from the table both windows share.
    OpenAction = MakeAction(this, blocks::Action::Open);
    UnpackAction = MakeAction(this, blocks::Action::Unpack);
    UnpackAllAction = MakeAction(this, blocks::Action::UnpackAll);
    PutBackAction = MakeAction(this, blocks::Action::PutBack);
    PutBackFolderAction = MakeAction(this, blocks::Action::PutBackFolder);
    UndoAction = MakeAction(this, blocks::Action::Undo);
    MakePatchAction = MakeAction(this, blocks::Action::MakePatch);
    ApplyPatchAction = MakeAction(this, blocks::Action::ApplyPatch);
    ChooseTableAction = MakeAction(this, blocks::Action::ChooseTable);
    WriteTextAction = MakeAction(this, blocks::Action::WriteText);
    // Starts greyed out; EnableActions later sets it from the text pane's writability and the
    // shared rule.
    WriteTextAction->setEnabled(false);
    QuitAction = MakeAction(this, blocks::Action::Quit);

    // Menus come from the shared table. An empty entry becomes a separator, and RecentImages
    // becomes a submenu that ShowRecent fills and that EnableActions greys.
    for (const blocks::Menu& entries : blocks::MenuBar()) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(entries.caption));
        for (const blocks::MenuEntry& entry : entries.entries) {
            if (!entry) {
                menu->addSeparator();
            } else if (*entry == blocks::Action::RecentImages) {
                RecentMenu = menu->addMenu(QString::fromUtf8(blocks::TextOf(*entry).caption));
                RecentMenu->setToolTipsVisible(true);
            } else {
                menu->addAction(ActionOf(*entry));
            }
        }
    }

    QToolBar* tools = addToolBar(QString::fromUtf8("Действия"));
    tools->setObjectName("Tools");
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The toolbar takes the shared table's actions and shows them as text only.
    for (blocks::Action action : blocks::ToolBarActions())
        tools->addAction(ActionOf(action));

    // One column per shared heading; rows are added only by ShowRows.
    Model = new QStandardItemModel(0, blocks::ColumnCount, this);
    for (int c = 0; c < blocks::ColumnCount; ++c)
        Model->setHorizontalHeaderItem(c, new QStandardItem(QString::fromUtf8(blocks::ColumnHeadings[c])));
    // Sorting uses KeyRole, not the display text.
    Model->setSortRole(KeyRole);
    Table = new QTableView;
    Table->setObjectName("Table");
    Table->setModel(Model);
    Table->setSortingEnabled(true);
    // Starting order is column 0, ascending. ShowRows keeps whatever column and order the user
    // picks afterwards.
    Table->sortByColumn(0, Qt::AscendingOrder);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cells are never edited in place; the table only selects rows.
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->verticalHeader()->hide();
    // Rows are 6 pixels taller than a line of the table's font.
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 6);
    Table->setWordWrap(false);
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->setAccessibleName(QString::fromUtf8("Блоки образа"));
    Table->setAccessibleDescription(QString::fromUtf8("Все указатели таблицы образа; блоки, которые нельзя распаковать, выделены"));
    Table->setToolTip(QString::fromUtf8("Выберите блоки; файл, перетащенный на строку, заменяет её блок"));
    // Filtering the viewport's events lets a drop find the row under the pointer; see eventFilter.
    Table->viewport()->installEventFilter(this);
    Table->viewport()->setAcceptDrops(true);

    // The system fixed-width font is used for both byte views, so the hex columns and the text
    // under them line up.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QWidget* pane = new QWidget;
    auto* paneLayout = new QVBoxLayout(pane);
    PreviewTitle = new QLabel;
    PreviewTitle->setAccessibleName(QString::fromUtf8("Выбранный блок"));
    QFont bold = PreviewTitle->font();
    bold.setBold(true);
    PreviewTitle->setFont(bold);
    PreviewDetails = new QLabel;
    PreviewDetails->setWordWrap(true);
    PreviewDetails->setAccessibleName(QString::fromUtf8("О выбранном блоке"));
    PreviewDetails->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    PreviewHex = new QPlainTextEdit;
    PreviewText = new QPlainTextEdit;
    // Both previews are read-only and unwrapped, so each line of bytes stays on one line.
    for (QPlainTextEdit* edit : {PreviewHex, PreviewText}) {
        edit->setReadOnly(true);
        edit->setFont(fixed);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    PreviewHex->setAccessibleName(QString::fromUtf8("Первые байты блока, шестнадцатеричные"));
    PreviewHex->setToolTip(QString::fromUtf8("Первые 256 байт распакованного блока"));
    PreviewText->setAccessibleName(QString::fromUtf8("Первые байты блока как текст cp1251"));
    PreviewText->setToolTip(QString::fromUtf8("Те же байты как текст в кодировке cp1251"));
    // The tabs' Alt+Б and Alt+Т are theirs: the boxes inside have letters of their own.
    auto* hexLabel = new QLabel(QString::fromUtf8("&Шестнадцатеричные:"));
    // The label's mnemonic moves focus to its box.
    hexLabel->setBuddy(PreviewHex);
    auto* textLabel = new QLabel(QString::fromUtf8("&Как текст cp1251:"));
    textLabel->setBuddy(PreviewText);
    auto* bytesTab = new QWidget;
    auto* bytesLayout = new QVBoxLayout(bytesTab);
    bytesLayout->addWidget(hexLabel);
    bytesLayout->addWidget(PreviewHex, 1);
    bytesLayout->addWidget(textLabel);
    bytesLayout->addWidget(PreviewText, 1);
    // The text pane is the second tab. ChooseTableAction switches to it before its handler runs.
    TextTab = new TextPane;
    PreviewTabs = new QTabWidget;
    PreviewTabs->setObjectName("PreviewTabs");
    PreviewTabs->addTab(bytesTab, QString::fromUtf8("&Байты"));
    PreviewTabs->addTab(TextTab, QString::fromUtf8("&Текст"));
    // Tab indices 0 and 1 follow the order of the addTab calls above.
    PreviewTabs->setTabToolTip(0, QString::fromUtf8("Первые 256 байт распакованного блока"));
    PreviewTabs->setTabToolTip(1, QString::fromUtf8("Весь блок как текст по таблице символов игры: его можно править"));
    paneLayout->addWidget(PreviewTitle);
    paneLayout->addWidget(PreviewDetails);
    paneLayout->addWidget(PreviewTabs, 1);

    Splitter = new QSplitter;
    Splitter->setObjectName("Splitter");
    Splitter->addWidget(Table);
    Splitter->addWidget(pane);
    // When resized, the table grows by 3 parts to the pane's 2; the sizes below apply only until a
    // saved splitter state is restored.
    Splitter->setStretchFactor(0, 3);
    Splitter->setStretchFactor(1, 2);
    Splitter->setSizes({650, 480});
    setCentralWidget(Splitter);

    StatusText = new QLabel;
    StatusText->setAccessibleName(QString::fromUtf8("Состояние"));
    Progress = new QProgressBar;
    Progress->setAccessibleName(QString::fromUtf8("Ход работы"));
    Progress->setMaximumWidth(200);
    Progress->hide();
    CancelButton = new QPushButton(QString::fromUtf8("Отменить"));
    CancelButton->setAccessibleName(QString::fromUtf8("Отменить работу"));
    CancelButton->setToolTip(QString::fromUtf8("Остановить работу; каждый файл останется прежним или будет записан целиком (Esc)"));
    // Esc presses the cancel button. The button is hidden unless SetState finds Cancel enabled.
    CancelButton->setShortcut(Qt::Key_Escape);
    CancelButton->hide();
    statusBar()->addWidget(StatusText, 1);
    statusBar()->addPermanentWidget(Progress);
    statusBar()->addPermanentWidget(CancelButton);

    // Each action only calls a handler; what happens, and what the window shows next, is decided
    // there.
    connect(OpenAction, &QAction::triggered, this, [this] { handlers.OpenClick(); });
    connect(UnpackAction, &QAction::triggered, this, [this] { handlers.UnpackClick(); });
    connect(UnpackAllAction, &QAction::triggered, this, [this] { handlers.UnpackAllClick(); });
    connect(PutBackAction, &QAction::triggered, this, [this] { handlers.PutBackClick(); });
    connect(PutBackFolderAction, &QAction::triggered, this, [this] { handlers.PutBackFolderClick(); });
    connect(UndoAction, &QAction::triggered, this, [this] { handlers.UndoClick(); });
    connect(MakePatchAction, &QAction::triggered, this, [this] { handlers.MakePatchClick(); });
    connect(ApplyPatchAction, &QAction::triggered, this, [this] { handlers.ApplyPatchClick(); });
    connect(ChooseTableAction, &QAction::triggered, this, [this] {
        // The user wants to see the text: the tab that shows it.
        PreviewTabs->setCurrentWidget(TextTab);
        handlers.ChooseTableClick();
    });
    connect(WriteTextAction, &QAction::triggered, this, [this] { handlers.WriteTextClick(); });
    // The pane's own write request and the WriteText action lead to the same handler.
    connect(TextTab, &TextPane::WriteRequested, this, [this] { handlers.WriteTextClick(); });
    connect(TextTab, &TextPane::Edited, this, [this] { handlers.TextEdited(); });
    // When the pane becomes writable or stops being writable, every action is greyed again, so
    // WriteText follows the pane.
    connect(TextTab, &TextPane::WritableChanged, this, [this] { EnableActions(); });
    // Quit goes through close(), and so through closeEvent and its MayClose check.
    connect(QuitAction, &QAction::triggered, this, &QWidget::close);
    connect(CancelButton, &QPushButton::clicked, this, [this] { handlers.CancelClick(); });
    // Both selection changes and current-row changes notify the handlers, so one click can reach
    // SelectionChanged twice.
    connect(Table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { handlers.SelectionChanged(); });
    connect(Table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { handlers.SelectionChanged(); });
    // Activating a row, for example with a double-click or Enter, unpacks it, as the Unpack action
    // does.
    connect(Table, &QTableView::activated, this, [this] { handlers.UnpackClick(); });

    // The default size stays when no geometry has been saved: an empty byte array restores
    // nothing. The preview tab defaults to the first one.
    resize(1160, 680);
    restoreGeometry(settings.value("window/geometry").toByteArray());
    Splitter->restoreState(settings.value("window/splitter").toByteArray());
    PreviewTabs->setCurrentIndex(settings.value("window/previewTab", 0).toInt());
}

BlocksWindow::~BlocksWindow() = default;

// A veto from the handlers leaves the window open and the settings unsaved. The settings are saved
// only when the close goes ahead.
void BlocksWindow::closeEvent(QCloseEvent* event)
{
    if (!handlers.MayClose()) {
        event->ignore();
        return;
    }
    settings.setValue("window/geometry", saveGeometry());
    settings.setValue("window/splitter", Splitter->saveState());
    settings.setValue("window/previewTab", PreviewTabs->currentIndex());
    // Work under way stops at its next step; the handlers wait for it.
    handlers.CancelClick();
    QMainWindow::closeEvent(event);
}

// Only URL drags are accepted, and only while no work is running. Any other drag is left
// unaccepted, so no drop follows.
void BlocksWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() && !state.busy)
        event->acceptProposedAction();
}

// A drop outside the table's viewport is tied to no row.
void BlocksWindow::dropEvent(QDropEvent* event)
{
    DropOn(event->mimeData(), std::nullopt);
    event->acceptProposedAction();
}

// DragEnter and DragMove events are both drop events in Qt, hence the cast. Both must be accepted
// for the viewport to keep taking the drag as the pointer moves. Returning true keeps the table's
// own drag handling out.
bool BlocksWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Table->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDropEvent*>(event);
            if (drag->mimeData()->hasUrls() && !state.busy) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            // The row under the pointer yields the entry number kept in its first column, but only
            // while an image is open. A drop on empty space, or with no image open, passes no row.
            const QModelIndex index = Table->indexAt(drop->position().toPoint());
            std::optional<std::int32_t> row;
            if (index.isValid() && state.imageOpen)
                row = Model->item(index.row(), 0)->data(NumberRole).toInt();
            DropOn(drop->mimeData(), row);
            drop->acceptProposedAction();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Only local files are passed on; other URLs are dropped from the list, which can leave it empty
// for the handler.
void BlocksWindow::DropOn(const QMimeData* data, std::optional<std::int32_t> row)
{
    std::vector<std::string> paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.push_back(PathOf(url.toLocalFile()));
    handlers.FilesDropped(paths, row);
}

// The caption is also the window's accessible name, so assistive tools read the same text.
void BlocksWindow::SetCaption(const std::string& text)
{
    setWindowTitle(Q(text));
    setAccessibleName(Q(text));
}

// The tooltip repeats the status text, so a status the label has to cut short can still be read
// whole.
void BlocksWindow::SetStatus(const std::string& text)
{
    StatusText->setText(Q(text));
    StatusText->setToolTip(Q(text));
}

// Rebuilds the table while keeping the user's sort and selection. Both are saved first, and
// sorting is switched off so rows stay in place while they are filled. The rows are then sorted
// again, and the same entries are selected by number, since their row positions may change. For
// example, entry 12 at row 3 may land at row 7 and stays selected.
void BlocksWindow::ShowRows(const std::vector<blocks::TableRow>& rows)
{
    const std::vector<std::int32_t> selected = SelectedNumbers();
    const int sortColumn = Table->horizontalHeader()->sortIndicatorSection();
    const Qt::SortOrder order = Table->horizontalHeader()->sortIndicatorOrder();
    Table->setSortingEnabled(false);
    // Setting the count to 0 first drops every old item before the new count is set.
    Model->setRowCount(0);
    Model->setRowCount(static_cast<int>(rows.size()));
    const QBrush problemBack(QColor(0xFF, 0xE0, 0xE0));
    const QBrush problemText(QColor(0x90, 0x00, 0x00));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const blocks::TableRow& row = rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < blocks::ColumnCount; ++c) {
            auto* item = new QStandardItem(Q(row.texts[c]));
            item->setData(static_cast<qlonglong>(row.keys[c]), KeyRole);
            // Columns one to six are right-aligned.
            if (c >= 1 && c <= 6)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Rows the handlers mark as a problem get a light red background and dark red text in
            // every cell.
            if (row.problem) {
                item->setBackground(problemBack);
                item->setForeground(problemText);
            }
            Model->setItem(r, c, item);
        }
        // The entry number has its own role, because column 0's KeyRole holds its sort key.
        // SelectedNumbers, eventFilter and the selection restore read it here.
        Model->item(r, 0)->setData(row.number, NumberRole);
    }
    Table->setSortingEnabled(true);
    Table->sortByColumn(sortColumn, order);
    Table->resizeColumnsToContents();
    // The same entries selected again, the first as the current row.
    QItemSelection selection;
    for (int r = 0; r < Model->rowCount(); ++r) {
        const std::int32_t n = Model->item(r, 0)->data(NumberRole).toInt();
        if (std::find(selected.begin(), selected.end(), n) != selected.end())
            selection.select(Model->index(r, 0), Model->index(r, blocks::ColumnCount - 1));
    }
    Table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// Gives the current row's entry first, if that row is selected, then the other selected rows in
// the selection model's order, each only once. For example, entries 5 and 9 selected with the
// current row on 9 gives {9, 5}.
std::vector<std::int32_t> BlocksWindow::SelectedNumbers() const
{
    std::vector<std::int32_t> numbers;
    const QModelIndex current = Table->selectionModel()->currentIndex();
    const QModelIndexList rows = Table->selectionModel()->selectedRows();
    if (current.isValid() && Table->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        numbers.push_back(Model->item(current.row(), 0)->data(NumberRole).toInt());
    for (const QModelIndex& index : rows) {
        const std::int32_t n = Model->item(index.row(), 0)->data(NumberRole).toInt();
        if (std::find(numbers.begin(), numbers.end(), n) == numbers.end())
            numbers.push_back(n);
    }
    return numbers;
}

// The details text passes through KeepCountsWithNouns, as the message boxes' texts do.
void BlocksWindow::ShowPreview(const blocks::Preview& preview)
{
    PreviewTitle->setText(Q(preview.title));
    PreviewDetails->setText(Q(KeepCountsWithNouns(preview.details)));
    PreviewHex->setPlainText(Q(preview.hex));
    PreviewText->setPlainText(Q(preview.text));
}

// Rebuilds the submenu from scratch. Entries are numbered from 1 with a mnemonic and show only the
// file name, with the whole name in the tips. Each entry passes its position in the list to the
// handler.
void BlocksWindow::ShowRecent(const std::vector<std::string>& displayNames)
{
    RecentMenu->clear();
    for (std::size_t i = 0; i < displayNames.size(); ++i) {
        const QString name = Q(displayNames[i]);
        QAction* action = RecentMenu->addAction(QString("&%1 %2").arg(i + 1).arg(QFileInfo(name).fileName()));
        action->setToolTip(name);
        action->setStatusTip(name);
        const int index = static_cast<int>(i);
        connect(action, &QAction::triggered, this, [this, index] { handlers.OpenRecentClick(index); });
    }
    // The recent-images flag is set here, not in SetState, so the shared rule greys the submenu
    // when the list is empty.
    state.recentImages = !displayNames.empty();
    RecentMenu->setEnabled(blocks::ActionEnabled(blocks::Action::RecentImages, state));
}

// The status text is replaced only while busy, so the status in place when work ends stays shown.
// The progress bar is visible exactly while busy.
void BlocksWindow::SetState(bool open, bool selection, bool undoable, bool busy, bool cancellable,
                            const std::string& what)
{
    state.imageOpen = open;
    state.selection = selection;
    state.undoable = undoable;
    state.busy = busy;
    state.cancellable = cancellable;
    TextTab->SetBusy(busy);
    EnableActions();
    Progress->setVisible(busy);
    CancelButton->setVisible(blocks::ActionEnabled(blocks::Action::Cancel, state));
    if (busy)
        SetStatus(what);
}

// The greying of every action and of the last images' menu, by the
// shared rule, from what the window heard last.
void BlocksWindow::EnableActions()
{
    // Reads the pane's writability before the loop, so WriteText's rule sees the current value.
    state.textWritable = TextTab->Writable();
    for (int i = 0; i < blocks::ActionCount; ++i)
        if (QAction* action = ActionOf(static_cast<blocks::Action>(i)))
            action->setEnabled(blocks::ActionEnabled(static_cast<blocks::Action>(i), state));
    RecentMenu->setEnabled(blocks::ActionEnabled(blocks::Action::RecentImages, state));
}

// The switch has no default case, so an Action with no case here also falls through to null.
QAction* BlocksWindow::ActionOf(blocks::Action action) const
{
    switch (action) {
    case blocks::Action::Open: return OpenAction;
    case blocks::Action::Unpack: return UnpackAction;
    case blocks::Action::UnpackAll: return UnpackAllAction;
    case blocks::Action::PutBack: return PutBackAction;
    case blocks::Action::PutBackFolder: return PutBackFolderAction;
    case blocks::Action::Undo: return UndoAction;
    case blocks::Action::Quit: return QuitAction;
    case blocks::Action::MakePatch: return MakePatchAction;
    case blocks::Action::ApplyPatch: return ApplyPatchAction;
    case blocks::Action::ChooseTable: return ChooseTableAction;
    case blocks::Action::WriteText: return WriteTextAction;
    case blocks::Action::Cancel:         // a button of the status bar
    case blocks::Action::RecentImages:   // a menu
        break;
    }
    return nullptr;
}

// The maximum is set before the value, because QProgressBar ignores a value outside its current
// range. A total of 0 with 0 done shows the bar's busy indicator.
void BlocksWindow::ShowProgress(int done, int total)
{
    Progress->setMaximum(total);
    Progress->setValue(done);
}

// Only an existing file can be chosen; the first filter offers the image extensions.
std::optional<std::string> BlocksWindow::ChooseImage(const blocks::DialogStart& start)
{
    QFileDialog dialog(this, QString::fromUtf8("Открыть образ"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QString::fromUtf8("Образы (*.bin *.iso *.img)"), QString::fromUtf8("Все файлы (*)")});
    StartIn(dialog, start);
    return Run(dialog);
}

// A save dialog in AnyFile mode, so a name that does not exist yet can be given.
std::optional<std::string> BlocksWindow::ChooseSaveFile(const blocks::DialogStart& start)
{
    QFileDialog dialog(this, QString::fromUtf8("Распаковать блок в файл"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    StartIn(dialog, start);
    return Run(dialog);
}

// The label is set after StartIn.
std::optional<std::string> BlocksWindow::ChooseFolder(const blocks::DialogStart& start, const std::string& title)
{
    QFileDialog dialog(this, Q(title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    StartIn(dialog, start);
    // Qt's own Russian calls a folder «каталог»; everywhere else here it is «папка».
    dialog.setLabelText(QFileDialog::FileName, QString::fromUtf8("Папка:"));
    return Run(dialog);
}

// Any existing file, with no name filter.
std::optional<std::string> BlocksWindow::ChooseBlockFile(const blocks::DialogStart& start, const std::string& title)
{
    QFileDialog dialog(this, Q(title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    StartIn(dialog, start);
    return Run(dialog);
}

// The buttons are added in the question's order, and the answer is the index of the one clicked.
// Default and escape indices outside the list are ignored. With no button clicked, the cancel
// index is returned as given. For example, buttons {A, B, C} with cancel 2: Esc clicks C and gives
// 2.
int BlocksWindow::Ask(const blocks::Question& question)
{
    QMessageBox box(QMessageBox::Question, windowTitle(), Q(KeepCountsWithNouns(question.text)), QMessageBox::NoButton,
                    this);
    std::vector<QPushButton*> buttons;
    for (const std::string& text : question.buttons)
        buttons.push_back(box.addButton(Q(text), QMessageBox::ActionRole));
    if (question.preselected >= 0 && question.preselected < static_cast<int>(buttons.size()))
        box.setDefaultButton(buttons[static_cast<std::size_t>(question.preselected)]);
    if (question.cancel >= 0 && question.cancel < static_cast<int>(buttons.size()))
        box.setEscapeButton(buttons[static_cast<std::size_t>(question.cancel)]);
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return static_cast<int>(i);
    return question.cancel;
}

// A dismissed dialog gives nothing; only an accepted one yields its answer.
std::optional<blocks::PutBackAnswer> BlocksWindow::AskPutBack(const blocks::PutBackView& view)
{
    PutBackDialog dialog(view, this);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Answer();
}

// Even an accepted dialog reports false when the view says there is nothing to write.
bool BlocksWindow::ConfirmFolderPutBack(const blocks::FolderPutBackView& view)
{
    FolderPutBackDialog dialog(view, this);
    return dialog.exec() == QDialog::Accepted && view.anythingToWrite;
}

// Error and information texts go through the same count-and-noun helper as questions do.
void BlocksWindow::ShowError(const std::string& text) { ShowErrorBox(this, Q(KeepCountsWithNouns(text))); }

void BlocksWindow::ShowInformation(const std::string& text)
{
    ShowInformationBox(this, Q(KeepCountsWithNouns(text)));
}

// Values are stored as bytes. A missing key gives an empty string.
std::string BlocksWindow::Setting(const std::string& key) const
{
    return settings.value(Q(key)).toByteArray().toStdString();
}

// An empty value removes the key, so Setting gives an empty string back either way.
void BlocksWindow::SetSetting(const std::string& key, const std::string& value)
{
    if (value.empty())
        settings.remove(Q(key));
    else
        settings.setValue(Q(key), QByteArray::fromStdString(value));
}

// A queued call runs later, from the event loop of the window's thread, after the code that posted
// it has returned. This also holds when the call is posted from another thread.
void BlocksWindow::Post(std::function<void()> call)
{
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

// Character-table files, offered by their usual extensions first.
std::optional<std::string> BlocksWindow::ChooseTableFile(const blocks::DialogStart& start)
{
    QFileDialog dialog(this, QString::fromUtf8("Таблица символов"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QString::fromUtf8("Таблицы символов (*.tbl *.tab *.txt)"), QString::fromUtf8("Все файлы (*)")});
    StartIn(dialog, start);
    return Run(dialog);
}

// The text view, the edited text and the check results are all handled by the text pane.
void BlocksWindow::ShowText(const blocks::TextView& view) { TextTab->Show(view); }

std::string BlocksWindow::EditedText() const { return TextTab->Text(); }

// A check can change whether the pane's text is writable, so the actions are greyed again
// afterwards.
void BlocksWindow::ShowTextCheck(const blocks::TextCheck& check)
{
    TextTab->ShowCheck(check);
    EnableActions();
}
