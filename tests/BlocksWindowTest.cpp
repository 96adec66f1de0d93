// The real block window on Qt's offscreen platform: only what the Qt
// mapping itself can get wrong -- the table's rows, marks and sorting, the
// selection reaching the handlers, keys and names, a file dropped on the
// window or on a row, the settings kept between runs.  What each action
// does is tested once, through the fake window (BlocksHandlersTest).

#include "BlocksFixture.h"
#include "BlocksWindow.h"
#include "Dialogs.h"
#include "PutBack.h"
#include "PutBackDialog.h"
#include "TestFiles.h"
#include "TextFixture.h"
#include "TextPane.h"
#include "WindowHarness.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QRadioButton>
#include <QDropEvent>
#include <QHeaderView>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Fixture for each window test: a fresh folder holding the game image and an INI settings file, so
// whatever the window keeps between runs stays inside that folder and is removed with it.
struct BlocksWindowTest : ::testing::Test {
    fs::path dir = testfiles::FreshFolder();
    fs::path imagePath = dir / "game.bin";
    std::unique_ptr<QSettings> settings;

    // The image is written before any window exists, because Opened starts the window on
    // imagePath. The settings object is made here, after the folder member is set, so its INI file
    // lands in that folder.
    void SetUp() override
    {
        testfiles::WriteBytes(imagePath, blocksfixture::GameImage());
        settings = std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()),
                                               QSettings::IniFormat);
    }
    // The settings object is released before the folder is removed, so the INI file is no longer
    // held when it is deleted. Removal errors are ignored so a leftover file cannot fail a test
    // that already passed.
    void TearDown() override
    {
        settings.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Runs the event loop until the window's work is done.
    static void Settle(BlocksWindow& window)
    {
        // Waits 5 ms per round. It always waits at least three rounds so queued events are
        // delivered even when no job started. It keeps waiting while the handlers report Busy, for
        // at most 2000 rounds (about ten seconds), so a stuck job cannot hang the run.
        for (int i = 0; i < 2000 && (window.Handlers().Busy() || i < 3); ++i)
            QTest::qWait(5);
    }
    // Builds, shows and starts the window on the fixture image, then settles it. The table is
    // therefore filled by the time the caller inspects it.
    std::unique_ptr<BlocksWindow> Opened()
    {
        auto window = std::make_unique<BlocksWindow>(*settings);
        window->show();
        window->Start({imagePath.string()});
        Settle(*window);
        return window;
    }
    // Writes the character table `text` beside the image and chooses it
    // through the menu and the real open dialog.
    void ChooseTable(BlocksWindow& window, const std::string& text)
    {
        // The table file gets the fixed name game.tbl beside the image; the pane's label is later
        // expected to name it.
        const fs::path table = dir / "game.tbl";
        testfiles::WriteBytes(table, massiv(text.begin(), text.end()));
        // Triggering the action opens a modal file dialog that would block. It runs inside
        // WhileRunning, which hands that dialog to the ChooseFile answer picking the table.
        harness::WhileRunning(
            [&] {
                window.ChooseTableAction->trigger();
                Settle(window);
            },
            {harness::ChooseFile(QString::fromStdString(table.string()))});
    }
    // Finds a block's current row through the block number stored in column 0 under UserRole + 1.
    // This is needed because sorting moves rows, so a view row is not a block number. Returns -1
    // when no row holds that number.
    static int RowOf(BlocksWindow& window, std::int32_t number)
    {
        for (int r = 0; r < window.Model->rowCount(); ++r)
            if (window.Model->item(r, 0)->data(Qt::UserRole + 1).toInt() == number)
                return r;
        return -1;
    }
};

TEST_F(BlocksWindowTest, TheTableShowsEveryEntryWithProblemsMarkedAndSortsByValue)
{
    auto window = Opened();
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Tavolsk — блоки образа — game.bin"));
    // 429 rows and 8 columns are what the fixture image yields; column 3 is the size in the image.
    ASSERT_EQ(window->Model->rowCount(), 429);
    ASSERT_EQ(window->Model->columnCount(), 8);
    EXPECT_EQ(window->Model->headerData(3, Qt::Horizontal).toString(), QString::fromUtf8("в образе"));
    const int other = RowOf(*window, blocksfixture::OtherMethod);
    const int fine = RowOf(*window, 7);
    // A block packed by another method gets a different background from an ordinary block such as
    // 7, and its column 7 says why.
    EXPECT_NE(window->Model->item(other, 0)->background(), window->Model->item(fine, 0)->background());
    EXPECT_TRUE(window->Model->item(other, 7)->text().startsWith(QString::fromUtf8("другой метод сжатия")));

    // Sorted by size in the image: numbers, not text ("1000" after "999"),
    // and the entries without a length first.
    window->Table->sortByColumn(3, Qt::AscendingOrder);
    // The check reads the numeric key kept under UserRole, not the shown text, so it proves
    // numeric order ("1000" after "999"). Starting at -2 lets the first row pass unless its key is
    // below -2.
    qlonglong last = -2;
    for (int r = 0; r < window->Model->rowCount(); ++r) {
        const qlonglong key = window->Model->item(r, 3)->data(Qt::UserRole).toLongLong();
        ASSERT_GE(key, last) << r;
        last = key;
    }
    // After the ascending sort, row 0 is an entry without a length, shown as a dash.
    EXPECT_EQ(window->Model->item(0, 3)->text(), QString::fromUtf8("—"));
}

TEST_F(BlocksWindowTest, SelectingRowsShowsThePreviewAndTheSelectionSurvivesARefresh)
{
    auto window = Opened();
    window->Table->setFocus();
    // SharedFirst is a block that other pointers also reference; its details name the one other
    // pointer, 101. Selecting the row is enough to fill the preview; no click is needed.
    window->Table->selectRow(RowOf(*window, blocksfixture::SharedFirst));
    EXPECT_EQ(window->PreviewTitle->text(), QString::fromUtf8("Блок 100"));
    EXPECT_TRUE(window->PreviewDetails->text().contains(QString::fromUtf8("ссылается ещё 1\u00A0указатель: 101.")));
    EXPECT_TRUE(window->PreviewHex->toPlainText().startsWith("0000 "));
    // Shift+Down adds the next row; the first stays the current one.
    QTest::keyClick(window->Table, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_TRUE(window->PreviewDetails->text().contains(QString::fromUtf8("Выбрано 2\u00A0блока")));
    EXPECT_TRUE(window->UnpackAction->isEnabled());
    EXPECT_TRUE(window->PutBackAction->isEnabled());
    // Reopened (as after a put-back): the same two still selected.
    window->Handlers().OpenImagePath(imagePath.string());
    Settle(*window);
    EXPECT_EQ(window->Table->selectionModel()->selectedRows().size(), 2);
}

TEST_F(BlocksWindowTest, EveryActionHasAKeyATipAndTheWidgetsHaveNames)
{
    auto window = Opened();
    // Each of the nine actions needs a shortcut, a tooltip and an ampersand in its text for a
    // keyboard mnemonic. The failure message names the action.
    for (QAction* action : {window->OpenAction, window->UnpackAction, window->UnpackAllAction,
                            window->PutBackAction, window->PutBackFolderAction, window->UndoAction,
                            window->ChooseTableAction, window->WriteTextAction, window->QuitAction}) {
        EXPECT_FALSE(action->shortcut().isEmpty()) << action->text().toStdString();
        EXPECT_FALSE(action->toolTip().isEmpty()) << action->text().toStdString();
        EXPECT_TRUE(action->text().contains('&')) << action->text().toStdString();
    }
    EXPECT_EQ(window->OpenAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    // Every listed widget needs an accessible name; on failure, the widget's class name is
    // printed.
    const QWidget* widgets[] = {window->Table,         window->PreviewHex,          window->PreviewText,
                                window->Progress,      window->CancelButton,        window->TextTab->Editor,
                                window->TextTab->Room, window->TextTab->WriteButton};
    for (const QWidget* widget : widgets)
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->metaObject()->className();
}

TEST_F(BlocksWindowTest, AnImageDroppedOnTheWindowOpens)
{
    // Start with an empty list opens no image, so the table stays empty until the drop.
    auto window = std::make_unique<BlocksWindow>(*settings);
    window->show();
    window->Start({});
    Settle(*window);
    EXPECT_EQ(window->Model->rowCount(), 0);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(imagePath.string()))});
    // The drag-enter has to be accepted first; in a real drag, Qt delivers the drop only after an
    // accepted entry.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    Settle(*window);
    EXPECT_EQ(window->Model->rowCount(), 429);
}

TEST_F(BlocksWindowTest, AFileDroppedOnARowIsOfferedForThatRowsBlock)
{
    auto window = Opened();
    window->resize(1000, 700);
    const fs::path file = dir / "edited.bin";
    massiv contents = blocksfixture::Contents(9);
    // Shortened by 30 bytes, so the dropped file is not the block's current contents.
    contents.resize(contents.size() - 30);
    testfiles::WriteBytes(file, contents);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    const int row = RowOf(*window, 9);
    // visualRect gives viewport coordinates, which is why the events below go to the table's
    // viewport and not to the table itself.
    const QPoint at = window->Table->visualRect(window->Model->index(row, 1)).center();
    QString title;
    harness::WhileRunning(
        [&] {
            // Qt hands a drop only to the widget that took the drag's entry.
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window->Table->viewport(), &enter);
            ASSERT_TRUE(enter.isAccepted());
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window->Table->viewport(), &drop);
            // The file is read off the window's thread; the dialog follows.
            Settle(*window);
        },
        {[&](QWidget* dialog) {
            // The answer records the dialog's title and presses Escape, cancelling the
            // replacement. The image must then be byte for byte unchanged.
            title = dialog->windowTitle();
            QTest::keyClick(dialog, Qt::Key_Escape);
        }});
    EXPECT_EQ(title, QString::fromUtf8("Заменить блок 9"));
    EXPECT_EQ(testfiles::ReadBytes(imagePath), blocksfixture::GameImage());
}

// Drops `file` on the row of block `number` and hands the dialog that
// follows to `answer`.
void DropOnRow(BlocksWindow& window, const fs::path& file, std::int32_t number, int row,
               const harness::Answer& answer)
{
    // Scrolls first so the row is on screen and its rectangle is real. The ASSERT checks that the
    // point hits the row of `number`, because a wrong hit would offer the file for another block.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    window.Table->scrollTo(window.Model->index(row, 1));
    const QPoint at = window.Table->visualRect(window.Model->index(row, 1)).center();
    ASSERT_EQ(window.Model->item(window.Table->indexAt(at).row(), 0)->data(Qt::UserRole + 1).toInt(), number);
    harness::WhileRunning(
        [&] {
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window.Table->viewport(), &enter);
            ASSERT_TRUE(enter.isAccepted());
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window.Table->viewport(), &drop);
            // Same wait as Settle, since the file is read off the window's thread before the
            // dialog appears.
            for (int i = 0; i < 2000 && (window.Handlers().Busy() || i < 3); ++i)
                QTest::qWait(5);
        },
        {answer});
}

// The button Enter presses in a dialog: the focused push button that
// takes Enter, else the default one.
QPushButton* EnterPresses(QWidget* dialog)
{
    // Mirrors how a dialog routes Enter: a focused push button with autoDefault takes it.
    // Otherwise the first default button found does. Returns nullptr when neither exists, which
    // leaves the caller's text empty.
    if (auto* focused = qobject_cast<QPushButton*>(dialog->focusWidget()); focused && focused->autoDefault())
        return focused;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->isDefault())
            return button;
    return nullptr;
}

TEST_F(BlocksWindowTest, AFileNamedForAnotherBlockDroppedOnARowIsWarnedOfFirstAndEnterDoesNotWriteIt)
{
    auto window = Opened();
    window->resize(1000, 700);
    window->activateWindow();
    // 006.bin, the translator's edit of block 6, slips onto the row of block 7.
    const fs::path file = dir / "006.bin";
    massiv contents = blocksfixture::Contents(6);
    contents.resize(contents.size() - 30);
    testfiles::WriteBytes(file, contents);
    QString first, warning, enterPresses, focus;
    bool replaceEnabled = false;
    DropOnRow(*window, file, 7, RowOf(*window, 7), [&](QWidget* dialog) {
        // The first line of the dialog is the warning.
        QLayoutItem* top = dialog->layout()->itemAt(0);
        // Reads the top layout item only when it is a widget and a QLabel. Otherwise first and
        // warning stay empty and the expectations below fail.
        if (auto* label = top && top->widget() ? qobject_cast<QLabel*>(top->widget()) : nullptr) {
            first = label->objectName();
            warning = label->text();
        }
        if (QPushButton* button = EnterPresses(dialog))
            enterPresses = button->text();
        if (QWidget* focused = dialog->focusWidget())
            focus = focused->metaObject()->className();
        // Records whether Заменить was enabled. The point is that Enter avoids it even though it
        // could be pressed.
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QString::fromUtf8("Заменить"))
                replaceEnabled = button->isEnabled();
        // Return goes to the focused widget, if any, so it takes the same path a real keypress
        // would.
        QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        QTest::keyClick(target, Qt::Key_Return);
    });
    // The objectName "Warning" is also how the second drop looks the label up.
    EXPECT_EQ(first, QString("Warning"));
    EXPECT_TRUE(warning.contains(QString::fromUtf8("«006.bin»"))) << warning.toStdString();
    EXPECT_TRUE(warning.contains(QString::fromUtf8("блока 7"))) << warning.toStdString();
    // The file fits block 7's room: Заменить could be pressed, but not by Enter.
    EXPECT_TRUE(replaceEnabled);
    EXPECT_EQ(enterPresses, QString::fromUtf8("Отмена")) << focus.toStdString();
    EXPECT_EQ(testfiles::ReadBytes(imagePath), blocksfixture::GameImage());
    // No backup file means nothing was written. The second drop's write is what creates
    // game.bin.bak.
    EXPECT_FALSE(fs::exists(dir / "game.bin.bak"));

    // The same file named for its own row: no warning, Enter writes it.
    const fs::path own = dir / "007.bin";
    massiv seven = blocksfixture::Contents(7);
    seven.resize(seven.size() - 30);
    testfiles::WriteBytes(own, seven);
    warning.clear();
    enterPresses.clear();
    // Block 7's own file: the dialog should have no Warning label, and Enter should press
    // Заменить.
    DropOnRow(*window, own, 7, RowOf(*window, 7), [&](QWidget* dialog) {
        if (QLabel* label = dialog->findChild<QLabel*>("Warning"))
            warning = label->text();
        if (QPushButton* button = EnterPresses(dialog))
            enterPresses = button->text();
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
    });
    // Waits for the write started by Enter to finish before the backup is checked.
    for (int i = 0; i < 2000 && (window->Handlers().Busy() || i < 3); ++i)
        QTest::qWait(5);
    EXPECT_TRUE(warning.isEmpty()) << warning.toStdString();
    EXPECT_EQ(enterPresses, QString::fromUtf8("Заменить"));
    EXPECT_TRUE(fs::exists(dir / "game.bin.bak"));
}

TEST_F(BlocksWindowTest, ABlocksTextIsTypedThroughTheChosenTableAndWrittenIntoTheImage)
{
    auto window = Opened();
    window->resize(1160, 680);
    window->activateWindow();
    window->Table->setFocus();
    window->Table->selectRow(RowOf(*window, 7));
    TextPane& pane = *window->TextTab;
    // With the non-breaking space, which Qt's plain text would turn into a plain one.
    ChooseTable(*window, textfixture::GameTable() + "A0=\xC2\xA0\n");
    EXPECT_EQ(window->PreviewTabs->currentWidget(), &pane);
    ASSERT_EQ(pane.Stack->currentWidget(), pane.Editor) << pane.Note->text().toStdString();
    EXPECT_EQ(pane.Editor->toPlainText().toStdString(), textfixture::TextOfBlock(blocksfixture::Contents(7)));
    EXPECT_EQ(pane.TableLabel->text(), QString::fromUtf8("Таблица символов «game.tbl»"));
    EXPECT_FALSE(pane.WriteButton->isEnabled());   // nothing changed yet

    // The translator's keys: a new first line, then a word deleted.
    pane.Editor->setFocus();
    // Ctrl+Home puts the cursor at the start. The typed letters, the non-breaking space and Return
    // make a new first line. The 40 Deletes then remove characters from the start of the old first
    // line.
    QTest::keyClick(pane.Editor, Qt::Key_Home, Qt::ControlModifier);
    harness::TypeText(pane.Editor, QString::fromUtf8("Ёж") + QChar(QChar::Nbsp));
    QTest::keyClick(pane.Editor, Qt::Key_Return);
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(pane.Editor, Qt::Key_Delete);
    // Once the text differs and every sign has a code, the room label shows the spare bytes, and
    // both the button and the menu action allow writing.
    EXPECT_TRUE(pane.Room->text().contains(QString::fromUtf8(", запас "))) << pane.Room->text().toStdString();
    EXPECT_TRUE(pane.WriteButton->isEnabled());
    EXPECT_TRUE(window->WriteTextAction->isEnabled());
    // A sign the table has no code for: marked, named, not to be written.
    harness::TypeText(pane.Editor, QString::fromUtf8("—"));
    ASSERT_EQ(pane.Editor->extraSelections().size(), 1);
    EXPECT_EQ(pane.Editor->extraSelections()[0].cursor.selectedText(), QString::fromUtf8("—"));
    EXPECT_TRUE(window->StatusText->text().contains(QString::fromUtf8("строка 2, столбец 1: символ «—»")))
        << window->StatusText->text().toStdString();
    EXPECT_FALSE(pane.WriteButton->isEnabled());
    // Backspace removes the dash, which clears the mark and the status and lets the text be
    // written again.
    QTest::keyClick(pane.Editor, Qt::Key_Backspace);
    EXPECT_TRUE(pane.Editor->extraSelections().isEmpty());
    EXPECT_TRUE(window->StatusText->text().isEmpty()) << window->StatusText->text().toStdString();
    ASSERT_TRUE(pane.WriteButton->isEnabled());
    const std::string typed = pane.Editor->toPlainText().toStdString();

    QString title;
    // The write asks first. The answer records the title and clicks Заменить, so the text goes
    // into block 7.
    harness::WhileRunning(
        [&] {
            QTest::mouseClick(pane.WriteButton, Qt::LeftButton);
            Settle(*window);
        },
        {[&](QWidget* dialog) {
            title = dialog->windowTitle();
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == QString::fromUtf8("Заменить"))
                    QTest::mouseClick(button, Qt::LeftButton);
        }});
    Settle(*window);
    EXPECT_EQ(title, QString::fromUtf8("Записать в образ текст блока 7"));
    // toPlainText turns the non-breaking space into a plain one. So the expected codes come from
    // the typed text with index 2 set back to A0. Index 2 follows the two typed letters.
    massiv expected = textfixture::CodesOf(typed);   // typed as Qt's plain text has it: a space
    expected.at(2) = 0xA0;
    EXPECT_EQ(blocksfixture::Unpacked(testfiles::ReadBytes(imagePath), 7), expected);
    EXPECT_TRUE(window->StatusText->text().contains(QString::fromUtf8("Блок 7 заменён")))
        << window->StatusText->text().toStdString();
    EXPECT_EQ(pane.Editor->toPlainText().toStdString(), typed);
    // The written text is now what the image holds, so there is nothing left to write.
    EXPECT_FALSE(pane.WriteButton->isEnabled());   // the image holds it now
    EXPECT_TRUE(fs::exists(dir / "game.bin.bak"));
}

// A box's button by its words, as the user reads them.
harness::Answer PressButton(const char* words)
{
    // Clicks each push button whose text equals `words` exactly; if none matches, nothing is
    // clicked.
    return [words](QWidget* dialog) {
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QString::fromUtf8(words))
                QTest::mouseClick(button, Qt::LeftButton);
    };
}

// A text typed and not written is never lost to a close without a word:
// the close is asked about, «Отмена» keeps the window and the text.
TEST_F(BlocksWindowTest, ClosingWithATypedTextNotWrittenAsksFirst)
{
    auto window = Opened();
    window->Table->selectRow(RowOf(*window, 7));
    TextPane& pane = *window->TextTab;
    ChooseTable(*window, textfixture::GameTable());
    ASSERT_EQ(pane.Stack->currentWidget(), pane.Editor);
    pane.Editor->setFocus();
    harness::TypeText(pane.Editor, QString::fromUtf8("Ёж"));
    const QString typed = pane.Editor->toPlainText();

    // WhileRunning returns the boxes it saw. Exactly one must appear: the question about the
    // unwritten text of block 7.
    std::vector<harness::SeenBox> seen = harness::WhileRunning([&] { window->close(); }, {PressButton("Отмена")});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.startsWith(QString::fromUtf8("Текст блока 7\u00A0изменён и не записан в образ")))
        << seen[0].text.toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(pane.Editor->toPlainText(), typed);

    // The second close chooses to close without writing. The window goes away and the image on
    // disk is still the fixture image.
    seen = harness::WhileRunning([&] { window->close(); }, {PressButton("Закрыть без записи")});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(testfiles::ReadBytes(imagePath), blocksfixture::GameImage());
}

// The release step through the menu: a patch saved through the real save
// dialog, its sums in a box; then applied to a pristine copy after the
// question, through the real open dialog.
TEST_F(BlocksWindowTest, APatchIsMadeAndAppliedThroughTheFileMenu)
{
    // The edited image is the fixture with Edited(7) put back into block 7. game.bin.orig beside
    // it is the pristine copy the patch is made from.
    const massiv edited = BuildPutBack(blocksfixture::GameImage(), {{7, PutBackWay{}, blocksfixture::Edited(7)}}).after;
    testfiles::WriteBytes(dir / "game.bin.orig", blocksfixture::GameImage());
    testfiles::WriteBytes(imagePath, edited);
    auto window = Opened();
    const fs::path patch = dir / "release.bps";
    // The save dialog is answered with the patch path. The one box seen afterwards must carry the
    // sums.
    std::vector<harness::SeenBox> seen = harness::WhileRunning(
        [&] {
            window->MakePatchAction->trigger();
            Settle(*window);
        },
        {harness::ChooseFile(QString::fromStdString(patch.string()))});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.contains(QString::fromUtf8("SHA-1"))) << seen[0].text.toStdString();
    ASSERT_TRUE(fs::exists(patch));
    // The window is destroyed before the image is rewritten, so the next Opened reads the new file
    // fresh.
    window.reset();

    // A player's copy of the original, patched in the window.
    testfiles::WriteBytes(imagePath, blocksfixture::GameImage());
    // The player's side has only the pristine image and no .orig copy beside it.
    fs::remove(dir / "game.bin.orig");
    window = Opened();
    seen = harness::WhileRunning(
        [&] {
            window->ApplyPatchAction->trigger();
            Settle(*window);
        },
        {harness::ChooseFile(QString::fromStdString(patch.string())), [](QWidget* dialog) {
             for (QPushButton* button : dialog->findChildren<QPushButton*>())
                 if (button->text() == QString::fromUtf8("Применить"))
                     QTest::mouseClick(button, Qt::LeftButton);
         }});
    Settle(*window);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen[0].text.contains(QString::fromUtf8("Применить патч"))) << seen[0].text.toStdString();
    EXPECT_EQ(testfiles::ReadBytes(imagePath), edited);
    // The backup holds the image as it was before the patch was applied.
    EXPECT_EQ(testfiles::ReadBytes(fs::path(imagePath.string() + ".bak")), blocksfixture::GameImage());
}

TEST_F(BlocksWindowTest, SizeAndLastImagesAreKeptForTheNextRun)
{
    {
        auto window = Opened();
        window->resize(900, 500);
        window->close();
    }
    auto again = std::make_unique<BlocksWindow>(*settings);
    again->show();
    again->Start({});
    Settle(*again);
    EXPECT_EQ(again->size(), QSize(900, 500));
    // Exactly one recent entry, the image opened above. Triggering it reopens the image with all
    // 429 rows.
    ASSERT_EQ(again->RecentMenu->actions().size(), 1);
    again->RecentMenu->actions().front()->trigger();
    Settle(*again);
    EXPECT_EQ(again->Model->rowCount(), 429);
}

TEST(PutBackDialogTest, WaysThatDoNotFitCannotBeChosenAndTheChoiceFollowsWhatChanges)
{
    blocks::PutBackView view;
    view.title = "Заменить блок 101";
    // Two ways for all entries: the first does not fit (its last field is false), the second fits.
    // The second is preselected.
    view.allEntries = {{"на старом месте", "стандартный блок", "не помещается: не хватает 3 байт", false},
                       {"на старом месте", "самый короткий блок", "помещается, в запасе 1 байт", true}};
    view.allPreselected = 1;
    view.thisEntry = {{"в конце образа", "стандартный блок", "помещается", true}};
    view.thisPreselected = 0;
    view.allEntriesLabel = "все указатели на этот блок (100, 101)";
    view.thisEntryLabel = "только указатель 101";
    PutBackDialog dialog(view, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_EQ(dialog.AllChoices.size(), 2u);
    // A way that does not fit is disabled but still shows how many bytes it lacks.
    EXPECT_FALSE(dialog.AllChoices[0]->isEnabled());
    EXPECT_TRUE(dialog.AllChoices[1]->isChecked());
    EXPECT_TRUE(dialog.AllChoices[0]->text().contains(QString::fromUtf8("не хватает 3 байт")));
    EXPECT_EQ(dialog.Answer().thisEntryOnly, false);
    EXPECT_EQ(dialog.Answer().choice, 1);
    ASSERT_NE(dialog.ThisEntry, nullptr);
    // A radio button takes a click on its circle and text only.
    QTest::mouseClick(dialog.ThisEntry, Qt::LeftButton, Qt::NoModifier, QPoint(6, dialog.ThisEntry->height() / 2));
    EXPECT_TRUE(dialog.Answer().thisEntryOnly);
    EXPECT_EQ(dialog.Answer().choice, 0);
    // Choosing "this entry only" hides the all-entries ways and shows this entry's ways, and the
    // answer switches to that choice.
    EXPECT_FALSE(dialog.AllChoices[1]->isVisible());
    EXPECT_TRUE(dialog.ThisChoices[0]->isVisible());
}

TEST(PutBackDialogTest, WithNothingThatFitsOnlyCancelCanBePressed)
{
    blocks::PutBackView view;
    view.allEntries = {{"на старом месте", "стандартный блок", "не помещается: не хватает 3 байт", false}};
    // With -1, no way is preselected. With no thisEntry given, the dialog builds no ThisEntry
    // button.
    view.allPreselected = -1;
    PutBackDialog dialog(view, nullptr);
    // Each button must be enabled exactly when its role is RejectRole, so only cancelling remains
    // possible.
    for (QAbstractButton* button : dialog.Buttons->buttons())
        EXPECT_EQ(button->isEnabled(), dialog.Buttons->buttonRole(button) == QDialogButtonBox::RejectRole)
            << button->text().toStdString();
    EXPECT_EQ(dialog.ThisEntry, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // Uses Qt's offscreen platform unless QT_QPA_PLATFORM is already set, so the tests run without
    // a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The Russian locale and translation are installed before the tests run, because the tests
    // compare Russian texts and Russian number formatting.
    UseRussianLocale();
    InstallRussianTranslation(application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
