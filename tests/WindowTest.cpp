// The real window on Qt's offscreen platform: clicks, keystrokes, message
// boxes read while they are open and answered, file dialogs accepted or
// cancelled.  What each action does is checked once for both windows, over
// a fake window (FormHandlersTest); here what only this window can get
// wrong: places, tab order, keys, focus, tooltips, the real dialogs and
// boxes, and one or two steps through each control to show it reaches its
// handler.

#include "Conversions.h"
#include "Dialogs.h"
#include "ImageFixture.h"
#include "TForm1.h"
#include "TestFiles.h"
#include "WindowHarness.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

// QStrings in failure messages as text.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using harness::SeenBox;
using harness::WhileRunning;

// The standard image, made once: three blocks in it are compressed.
const massiv& StandardImage()
{
    static const massiv image = fixture::StandardImage();
    return image;
}

// Whether Qt's Russian texts were found (main installs them).
bool russianTranslation = false;

// The text of the one box seen; a description that cannot match any text
// when there were none or several.
QString OnlyText(const std::vector<SeenBox>& boxes)
{
    if (boxes.size() == 1)
        return boxes.front().text;
    QString seen = QStringLiteral("(%1 boxes)").arg(boxes.size());
    for (const SeenBox& box : boxes)
        seen += QStringLiteral(" «%1»").arg(box.text);
    return seen;
}

const QString kMethodMessage =
    QStringLiteral("Архив запакован другим методом сжатия,\nвыберите следующий/предыдущий архив");

class Window : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TForm1 form;

    void SetUp() override
    {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    void Write(const QString& name, const massiv& data) const
    {
        testfiles::WriteBytes(Path(name).toStdString(), data);
    }

    massiv Read(const QString& name) const { return testfiles::ReadBytes(Path(name).toStdString()); }

    // Replaces a field's text the way a user does: select all, type.
    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        harness::TypeText(edit, text);
    }

    std::vector<SeenBox> Click(QAbstractButton* button, std::vector<harness::Answer> answers = {})
    {
        return WhileRunning([&] { QTest::mouseClick(button, Qt::LeftButton); }, std::move(answers));
    }

    // Unpack mode, the standard image typed into OpenP, the block number
    // typed into Edit1 (each keystroke answered), output "out.bin".
    std::vector<SeenBox> UnpackBlockNumber(const QString& number)
    {
        Write("image.bin", StandardImage());
        QTest::mouseClick(form.Unpack, Qt::LeftButton);
        Type(form.OpenP, Path("image.bin"));
        Type(form.SaveP, Path("out.bin"));
        WhileRunning([&] { Type(form.Edit1, number); });
        return Click(form.Button1);
    }

    // Pack mode with `name` picked through OpenDlg and output "out.pak".
    void PickForPacking(const QString& name)
    {
        Click(form.OpenB, {harness::ChooseFile(Path(name))});
        ASSERT_EQ(form.OpenP->text(), Path(name));
        Type(form.SaveP, Path("out.pak"));
    }
};

TEST_F(Window, StartsInPackModeWithEveryControlInItsPlace)
{
    EXPECT_EQ(form.windowTitle(), "LZSS Compressor/Decompressor");
    EXPECT_TRUE(form.Pack->isChecked());
    EXPECT_FALSE(form.Unpack->isChecked());
    EXPECT_EQ(form.Button1->text(), "Упаковать");
    EXPECT_EQ(form.Edit1->text(), "71");
    for (QLineEdit* empty : {form.Edit2, form.Edit3, form.OpenP, form.SaveP})
        EXPECT_TRUE(empty->text().isEmpty()) << empty->objectName().toStdString();
    EXPECT_TRUE(form.Edit2->isReadOnly());
    EXPECT_TRUE(form.Edit3->isReadOnly());
    EXPECT_FALSE(form.Edit1->isReadOnly());
    EXPECT_EQ(QApplication::focusWidget(), form.Button1);
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(278, 242));

    struct Place {
        QWidget* control;
        QRect geometry;
        QString text;
    };
    const Place places[] = {
        {form.GroupBox1, {40, 16, 185, 73}, "Выбор действия"},
        {form.Pack, {16, 16, 113, 17}, "Упаковать"},
        {form.Unpack, {16, 48, 113, 17}, "Распаковать"},
        {form.Label1, {0, 107, 118, 13}, "Номер сжатого блока::"},
        {form.Edit1, {120, 104, 105, 21}, "71"},
        {form.Label2, {0, 128, 108, 13}, "Адрес начала  блока:"},
        {form.Edit2, {120, 128, 105, 21}, ""},
        {form.Label3, {0, 152, 100, 13}, "Адрес конца блока:"},
        {form.Edit3, {120, 152, 105, 21}, ""},
        {form.OpenP, {40, 184, 153, 21}, ""},
        {form.OpenB, {200, 184, 23, 22}, ""},
        {form.SaveP, {40, 216, 153, 21}, ""},
        {form.SaveB, {200, 216, 23, 22}, ""},
        {form.Button1, {40, 248, 185, 25}, "Упаковать"},
    };
    for (const Place& p : places) {
        const std::string name = p.control->objectName().toStdString();
        EXPECT_EQ(p.control->geometry(), p.geometry) << name;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(p.control))
            text = label->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(p.control))
            text = edit->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(p.control))
            text = button->text();
        else if (auto* group = qobject_cast<QGroupBox*>(p.control))
            text = group->title();
        EXPECT_EQ(text, p.text) << name;
        // Nothing is cut off at its fixed width.
        EXPECT_LE(p.control->fontMetrics().horizontalAdvance(text), p.geometry.width()) << name;
    }
}

TEST_F(Window, TabGoesFromTheActionThroughThePathsModeAndNumber)
{
    const QWidget* expected[] = {form.OpenP, form.SaveP, form.Pack, form.Edit1, form.Edit2,
                                 form.Edit3, form.Button1};
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(Window, EveryControlTellsAssistiveTechnologyWhatItIs)
{
    struct Expected {
        QWidget* control;
        QAccessible::Role role;
        QString name;
    };
    const Expected expected[] = {
        {form.OpenB, QAccessible::Button, "Выбрать исходный файл"},
        {form.SaveB, QAccessible::Button, "Выбрать файл результата"},
        {form.Button1, QAccessible::Button, "Упаковать"},
        {form.Pack, QAccessible::RadioButton, "Упаковать"},
        {form.OpenP, QAccessible::EditableText, "Исходный файл"},
        {form.SaveP, QAccessible::EditableText, "Файл результата"},
        {form.Edit1, QAccessible::EditableText, "Номер сжатого блока::"},
    };
    for (const Expected& e : expected) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(e.control);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), e.role) << e.control->objectName().toStdString();
        EXPECT_EQ(face->text(QAccessible::Name), e.name) << e.control->objectName().toStdString();
    }
    // The speed buttons stay blank to the eye.
    EXPECT_TRUE(form.OpenB->text().isEmpty());
    EXPECT_TRUE(form.OpenB->icon().isNull());
}

TEST_F(Window, TheSpeedButtonsSayWhatTheyAreForWhenHovered)
{
    for (QToolButton* button : {form.OpenB, form.SaveB}) {
        QTest::mouseMove(button);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::isVisible() && QToolTip::text() == button->accessibleName(); },
                                    5000))
            << button->objectName().toStdString() << " shows " << QToolTip::text().toStdString();
        QTest::mouseMove(form.GroupBox1);
    }
    EXPECT_EQ(form.OpenB->toolTip(), "Выбрать исходный файл");
    EXPECT_EQ(form.SaveB->toolTip(), "Выбрать файл результата");
}

// Enter and Space press the button that has the focus, the action button
// at start: with no file picked it says so.
class KeysOnTheActionButton : public Window, public ::testing::WithParamInterface<Qt::Key> {};

TEST_P(KeysOnTheActionButton, PressIt)
{
    ASSERT_EQ(QApplication::focusWidget(), form.Button1);
    const auto boxes = WhileRunning([&] { QTest::keyClick(QApplication::focusWidget(), GetParam()); });
    EXPECT_EQ(OnlyText(boxes), "Файл не выбран");
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysOnTheActionButton,
                         ::testing::Values(Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space),
                         [](const auto& info) {
                             return std::string(info.param == Qt::Key_Space   ? "Space"
                                                : info.param == Qt::Key_Enter ? "Enter"
                                                                              : "Return");
                         });

TEST_F(Window, TheActionButtonRepeatsTheChosenMode)
{
    QTest::mouseClick(form.Unpack, Qt::LeftButton);
    EXPECT_EQ(form.Button1->text(), "Распаковать");
    EXPECT_FALSE(form.Pack->isChecked());
    QTest::mouseClick(form.Pack, Qt::LeftButton);
    EXPECT_EQ(form.Button1->text(), "Упаковать");
    EXPECT_FALSE(form.Unpack->isChecked());
}

// Choosing the mode with the arrow keys switches it as a click does.
TEST_F(Window, TheArrowKeysChooseTheModeToo)
{
    form.Pack->setFocus();
    QTest::keyClick(form.Pack, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), form.Unpack);
    EXPECT_TRUE(form.Unpack->isChecked());
    EXPECT_EQ(form.Button1->text(), "Распаковать");
    QTest::keyClick(form.Unpack, Qt::Key_Up);
    EXPECT_TRUE(form.Pack->isChecked());
    EXPECT_EQ(form.Button1->text(), "Упаковать");
}

struct TypedNumber {
    const char* name;
    const char* before;     // the field's text first
    const char* keys;       // then these keys typed at its end
    bool limitMessage;      // the box "Номер поинтера не должен превышать 428"
    const char* after;      // the text left
};

void PrintTo(const TypedNumber& c, std::ostream* out) { *out << c.name; }

class BlockNumberField : public Window, public ::testing::WithParamInterface<TypedNumber> {};

TEST_P(BlockNumberField, IsCheckedOnEveryKeystroke)
{
    const TypedNumber& c = GetParam();
    WhileRunning([&] { Type(form.Edit1, QString::fromUtf8(c.before)); });
    const auto boxes = WhileRunning([&] {
        form.Edit1->setFocus();
        form.Edit1->end(false);
        QTest::keyClicks(form.Edit1, QString::fromUtf8(c.keys));
    });
    if (c.limitMessage) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Номер поинтера не должен превышать 428");
        EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
        EXPECT_EQ(boxes[0].buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    } else {
        EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    }
    EXPECT_EQ(form.Edit1->text(), QString::fromUtf8(c.after));
}

INSTANTIATE_TEST_SUITE_P(
    Typing, BlockNumberField,
    ::testing::Values(TypedNumber{"FourTwentyNine", "42", "9", true, "0"},
                      TypedNumber{"FourTwentyEight", "42", "8", false, "428"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Window, DeletingTheLastDigitReportsAConversionErrorAndKeepsTheEmptyField)
{
    WhileRunning([&] { Type(form.Edit1, "7"); });
    const auto boxes = WhileRunning([&] { QTest::keyClick(form.Edit1, Qt::Key_Backspace); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].title, "Tavolsk");
    EXPECT_EQ(boxes[0].buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    EXPECT_EQ(boxes[0].text, "Номер сжатого блока не указан: допустимо целое число от 0 до 428.");
    EXPECT_TRUE(form.Edit1->text().isEmpty());
    EXPECT_TRUE(form.isVisible());
}

TEST_F(Window, UnpacksBlock71AndShowsWhereItLies)
{
    const auto boxes = UnpackBlockNumber("71");
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(form.Edit2->text(), "$0C8000");
    EXPECT_EQ(form.Edit3->text(), "$0C800B");
    EXPECT_EQ(Read("out.bin"), fixture::AbcdText());

    // Again, over the file it made: the same content.
    Write("out.bin", massiv(5000, 1));
    EXPECT_TRUE(Click(form.Button1).empty());
    EXPECT_EQ(Read("out.bin"), fixture::AbcdText());
}

// A block that is not unpacked: an information box, and the output and
// the addresses of the block before left as they were.
TEST_F(Window, ARefusedBlockGivesAnInformationBoxAndLeavesTheOutputFileAlone)
{
    UnpackBlockNumber("71");                 // the fields show an earlier block
    Write("out.bin", {'o', 'l', 'd'});

    WhileRunning([&] { Type(form.Edit1, "1"); });
    const auto boxes = Click(form.Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes[0].title, "Информация");
    EXPECT_EQ(boxes[0].buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    EXPECT_EQ(boxes[0].text, kMethodMessage);
    EXPECT_EQ(Read("out.bin"), (massiv{'o', 'l', 'd'}));
    EXPECT_EQ(form.Edit2->text(), "$0C8000");
    EXPECT_EQ(form.Edit3->text(), "$0C800B");
}

// The pack action with no file picked: a plain box, no icon.
TEST_F(Window, WithNoFilePickedThePackActionSaysSoInAPlainBox)
{
    const auto boxes = Click(form.Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Файл не выбран");
    EXPECT_EQ(boxes[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes[0].title, "Tavolsk");
    EXPECT_EQ(boxes[0].buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
}

TEST_F(Window, PacksThePickedFileAndReportsTheRatio)
{
    Write("in.dat", fixture::AbcdText());
    PickForPacking("in.dat");
    const auto boxes = Click(form.Button1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Коэффициент сжатия 38%");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(Read("out.pak"), fixture::PackedBlock(fixture::AbcdText()));
}

TEST_F(Window, CancelledDialogsLeaveThePathsAlone)
{
    Type(form.OpenP, "typed in");
    Type(form.SaveP, "typed out");
    Click(form.OpenB, {harness::Cancel()});
    Click(form.SaveB, {harness::Cancel()});
    EXPECT_EQ(form.OpenP->text(), "typed in");
    EXPECT_EQ(form.SaveP->text(), "typed out");
    // Cancelling does not make a typed path count as picked.
    EXPECT_EQ(OnlyText(Click(form.Button1)), "Файл не выбран");
}

// What a file dialog showed as it opened: its folder and the name it
// offered.  Then `then` answers it.
struct DialogView {
    QString folder;
    QString name;
};

harness::Answer Look(DialogView& view, harness::Answer then)
{
    return [&view, then](QWidget* dialog) {
        view.folder = QDir(qobject_cast<QFileDialog*>(dialog)->directory()).canonicalPath();
        view.name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        then(dialog);
    };
}

// Presses Enter on the name the dialog offers.
harness::Answer AcceptOffered()
{
    return [](QWidget* dialog) {
        QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
    };
}

// Where the save dialog starts and the name it offers, by mode, input and
// block number.
struct SaveStart {
    const char* name;
    bool unpacking;
    const char* input;       // OpenP, under the test's folder; "" for none
    const char* number;      // Edit1
    const char* folder;      // where the save dialog starts, under the test's folder; "" for
                             // the process's folder
    const char* offered;     // the name it offers
};

void PrintTo(const SaveStart& c, std::ostream* out) { *out << c.name; }

class SaveDialogStart : public Window, public ::testing::WithParamInterface<SaveStart> {};

TEST_P(SaveDialogStart, IsTheInputsFolderWithANameForTheResult)
{
    const SaveStart& c = GetParam();
    ASSERT_TRUE(QDir(dir.path()).mkpath("in"));
    QTest::mouseClick(c.unpacking ? form.Unpack : form.Pack, Qt::LeftButton);
    Type(form.OpenP, *c.input ? Path(c.input) : QString());
    WhileRunning([&] { Type(form.Edit1, c.number); });

    DialogView view;
    Click(form.SaveB, {Look(view, *c.offered ? AcceptOffered() : harness::Cancel())});
    const QString folder = *c.folder ? QDir(Path(c.folder)).canonicalPath() : QDir::current().canonicalPath();
    EXPECT_EQ(view.folder, folder);
    EXPECT_EQ(view.name, QString::fromUtf8(c.offered));
    if (*c.offered) {
        EXPECT_EQ(form.SaveP->text(), QDir(folder).filePath(c.offered));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SaveDialogStart,
    ::testing::Values(SaveStart{"UnpackingOffersTheBlocksFile", true, "in/image.bin", "71", "in", "071.bin"},
                      SaveStart{"PackingOffersTheInputWithLzs", false, "in/data.txt", "71", "in", "data.txt.lzs"},
                      SaveStart{"NoInputTheDialogsOwnChoice", false, "", "71", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Window, ASaveDialogWithNothingToOfferForgetsTheNameItOfferedBefore)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("in"));
    QTest::mouseClick(form.Unpack, Qt::LeftButton);
    Type(form.OpenP, Path("in/image.bin"));
    WhileRunning([&] { Type(form.Edit1, "71"); });
    DialogView first;
    Click(form.SaveB, {Look(first, harness::Cancel())});
    ASSERT_EQ(first.name, "071.bin");

    // No block number, so no name to offer: the field is empty again.
    WhileRunning([&] { Type(form.Edit1, "x"); });
    DialogView second;
    Click(form.SaveB, {Look(second, harness::Cancel())});
    EXPECT_EQ(second.name, "");
}

TEST_F(Window, DialogsFollowTheInputButKeepAFolderTheUserWentTo)
{
    for (const char* folder : {"in", "elsewhere", "next"})
        ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
    const auto canonical = [this](const char* folder) { return QDir(Path(folder)).canonicalPath(); };
    Type(form.OpenP, Path("in/image.bin"));

    // The open dialog starts in the typed input's folder.
    DialogView view;
    Click(form.OpenB, {Look(view, harness::Cancel())});
    EXPECT_EQ(view.folder, canonical("in"));

    // The user goes elsewhere in the save dialog and gives up; it opens
    // there again while the input stays where it was.
    Click(form.SaveB, {Look(view, [this](QWidget* dialog) {
              harness::ChooseFile(Path("elsewhere"))(dialog);   // a folder: the dialog goes there
              harness::Cancel()(dialog);
          })});
    EXPECT_EQ(view.folder, canonical("in"));
    Click(form.SaveB, {Look(view, harness::Cancel())});
    EXPECT_EQ(view.folder, canonical("elsewhere"));

    // A new input in another folder: the dialogs go there.
    Type(form.OpenP, Path("next/data.txt"));
    Click(form.SaveB, {Look(view, harness::Cancel())});
    EXPECT_EQ(view.folder, canonical("next"));
    Click(form.OpenB, {Look(view, harness::Cancel())});
    EXPECT_EQ(view.folder, canonical("next"));
}

// A name typed into a file dialog brings up its completion list; Enter
// accepts the dialog, and the list must go with it, or it takes the next
// click on the window for itself.
TEST_F(Window, TheFirstClickAfterAFileDialogCounts)
{
    Write("data.txt", fixture::AbcdText());
    Click(form.OpenB, {harness::ChooseFile(Path("data.txt"))});
    ASSERT_EQ(form.OpenP->text(), Path("data.txt"));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    bool saveDialogOpened = false;
    Click(form.SaveB, {[&](QWidget* dialog) {
              saveDialogOpened = true;
              harness::ChooseFile(Path("data.pak"))(dialog);
          }});
    EXPECT_TRUE(saveDialogOpened);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(OnlyText(Click(form.Button1)), "Коэффициент сжатия 38%");
}

TEST_F(Window, QtsOwnDialogsSpeakRussian)
{
    if (!russianTranslation)
        GTEST_SKIP() << "Qt's Russian translation (qtbase_ru.qm, package qt6-translations-l10n) is not installed";
    QString title;   // the save dialog's title while it is open
    Click(form.SaveB, {[&title](QWidget* dialog) {
              title = dialog->windowTitle();
              harness::Cancel()(dialog);
          }});
    EXPECT_EQ(title, "Сохранить как");

    // The file list's types, sizes and dates, whatever the system's locale.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    Write("file.bin", massiv(32, 1));
    Type(form.OpenP, Path("file.bin"));
    QStringList folderRow, fileRow;   // the list's columns for each
    Click(form.OpenB, {[&](QWidget* dialog) {
              const QTreeView* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
              const QAbstractItemModel* list = view->model();
              // The row of that name, column by column; empty while the
              // list is still being read.
              const auto row = [&](const QString& name) {
                  const QModelIndexList found = list->match(list->index(0, 0, view->rootIndex()),
                                                            Qt::DisplayRole, name, 1, Qt::MatchExactly);
                  QStringList columns;
                  for (int column = 0; !found.isEmpty() && column < 4; ++column)
                      columns << found.front().siblingAtColumn(column).data().toString();
                  return columns;
              };
              (void)QTest::qWaitFor([&] { return row("file.bin").size() == 4 && row("folder").size() == 4; },
                                    5000);
              folderRow = row("folder");
              fileRow = row("file.bin");
              harness::Cancel()(dialog);
          }});
    ASSERT_EQ(folderRow.size(), 4) << "the folder is not in the list";
    ASSERT_EQ(fileRow.size(), 4) << "the file is not in the list";
    EXPECT_EQ(folderRow[2], "Папка");
    EXPECT_EQ(fileRow[1], "32 байты");
    EXPECT_TRUE(QRegularExpression(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d)").match(fileRow[3]).hasMatch())
        << fileRow[3].toStdString();
}

TEST_F(Window, CyrillicNamesWithBlanksWorkPickedAndTyped)
{
    const QString input = QStringLiteral("Текст игры.txt");
    const QString output = QStringLiteral("Новый блок 71.pak");
    Write(input, fixture::AbcdText());
    Click(form.OpenB, {harness::ChooseFile(Path(input))});
    Click(form.SaveB, {harness::ChooseFile(Path(output))});
    EXPECT_EQ(form.SaveP->text(), Path(output));
    EXPECT_EQ(OnlyText(Click(form.Button1)), "Коэффициент сжатия 38%");
    EXPECT_EQ(Read(output), fixture::PackedBlock(fixture::AbcdText()));

    // Typed: unpack the image of a Cyrillic name into another.
    Write(QStringLiteral("Образ диска.bin"), StandardImage());
    QTest::mouseClick(form.Unpack, Qt::LeftButton);
    Type(form.OpenP, Path(QStringLiteral("Образ диска.bin")));
    Type(form.SaveP, Path(QStringLiteral("Блок 71.bin")));
    EXPECT_TRUE(Click(form.Button1).empty());
    EXPECT_EQ(Read(QStringLiteral("Блок 71.bin")), fixture::AbcdText());
}

TEST_F(Window, PickingAnExistingOutputAsksBeforeItIsReplaced)
{
    Write("exists.pak", {'o', 'l', 'd'});
    Click(form.SaveB, {harness::ChooseFile(Path("exists.pak")), harness::Press(QMessageBox::No),
                       harness::Cancel()});
    EXPECT_TRUE(form.SaveP->text().isEmpty());
    Click(form.SaveB, {harness::ChooseFile(Path("exists.pak")), harness::Press(QMessageBox::Yes)});
    EXPECT_EQ(form.SaveP->text(), Path("exists.pak"));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    UseRussianLocale();
    UseClassicLook();
    russianTranslation = InstallRussianTranslation(application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
