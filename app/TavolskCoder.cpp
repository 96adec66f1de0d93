// TavolskCoder.cpp -- the main window.
//
// The constructor builds the controls at their fixed places and connects
// each to its handler; each handler is one user action.  Handlers run
// inside the error report (RunReported): a file or conversion error ends
// the action where it happened, is shown in an error box, and the window
// goes on as it was.

#include "TavolskCoder.h"

#include "BlockOperations.h"
#include "Conversions.h"
#include "Dialogs.h"
#include "Errors.h"
#include "Files.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace {

const QPoint kFramePosition(278, 242);
const QSize kOuterSize(275, 315);

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

template <class Control>
Control* Place(QWidget* parent, const char* name, int x, int y, int width, int height)
{
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(x, y, width, height);
    return control;
}

// "MS Sans Serif" 8 pt (11 pixels) where the system has it; otherwise the
// first of a few similar faces that is there, made smaller only if one of
// the labels would be cut off at its fixed width.
QFont FormFont(const QList<QLabel*>& labels)
{
    QFont font;
    for (const char* family : {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans",
                               "Arimo", "DejaVu Sans"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            font.setFamily(QString::fromLatin1(family));
            break;
        }
    }
    for (int pixels = 11; pixels >= 8; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        bool fits = true;
        for (const QLabel* label : labels)
            fits = fits && metrics.horizontalAdvance(label->text()) <= label->width();
        if (fits)
            break;
    }
    return font;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("LZSS Compressor/Decompressor"));
    setAccessibleName(windowTitle());

    GroupBox1 = Place<QGroupBox>(this, "GroupBox1", 40, 16, 185, 73);
    GroupBox1->setTitle(QStringLiteral("Выбор действия"));
    Pack = Place<QRadioButton>(GroupBox1, "Pack", 16, 16, 113, 17);
    Pack->setText(QStringLiteral("Упаковать"));
    Pack->setChecked(true);
    Unpack = Place<QRadioButton>(GroupBox1, "Unpack", 16, 48, 113, 17);
    Unpack->setText(QStringLiteral("Распаковать"));

    Label1 = Place<QLabel>(this, "Label1", 0, 107, 118, 13);
    Label1->setText(QStringLiteral("Номер сжатого блока::"));
    Edit1 = Place<QLineEdit>(this, "Edit1", 120, 104, 105, 21);
    Edit1->setText(QStringLiteral("71"));
    Label2 = Place<QLabel>(this, "Label2", 0, 128, 108, 13);
    Label2->setText(QStringLiteral("Адрес начала  блока:"));
    Edit2 = Place<QLineEdit>(this, "Edit2", 120, 128, 105, 21);
    Edit2->setReadOnly(true);
    Label3 = Place<QLabel>(this, "Label3", 0, 152, 100, 13);
    Label3->setText(QStringLiteral("Адрес конца блока:"));
    Edit3 = Place<QLineEdit>(this, "Edit3", 120, 152, 105, 21);
    Edit3->setReadOnly(true);
    Label1->setBuddy(Edit1);
    Label2->setBuddy(Edit2);
    Label3->setBuddy(Edit3);

    OpenP = Place<QLineEdit>(this, "OpenP", 40, 184, 153, 21);
    OpenP->setAccessibleName(QStringLiteral("Исходный файл"));
    OpenB = Place<QToolButton>(this, "OpenB", 200, 184, 23, 22);
    OpenB->setAccessibleName(QStringLiteral("Выбрать исходный файл"));
    OpenB->setFocusPolicy(Qt::NoFocus);
    SaveP = Place<QLineEdit>(this, "SaveP", 40, 216, 153, 21);
    SaveP->setAccessibleName(QStringLiteral("Файл результата"));
    SaveB = Place<QToolButton>(this, "SaveB", 200, 216, 23, 22);
    SaveB->setAccessibleName(QStringLiteral("Выбрать файл результата"));
    SaveB->setFocusPolicy(Qt::NoFocus);

    Button1 = Place<QPushButton>(this, "Button1", 40, 248, 185, 25);
    Button1->setText(Pack->text());

    OpenDlg = new QFileDialog(this);
    OpenDlg->setObjectName(QStringLiteral("OpenDlg"));
    OpenDlg->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDlg->setFileMode(QFileDialog::ExistingFile);
    SaveDlg = new QFileDialog(this);
    SaveDlg->setObjectName(QStringLiteral("SaveDlg"));
    SaveDlg->setAcceptMode(QFileDialog::AcceptSave);
    SaveDlg->setFileMode(QFileDialog::AnyFile);

    setFont(FormFont({Label1, Label2, Label3}));

    // Tab order as it always was: the action first, then the paths, the
    // mode, the block number and the two addresses.
    setTabOrder(Button1, OpenP);
    setTabOrder(OpenP, SaveP);
    setTabOrder(SaveP, Pack);
    setTabOrder(Pack, Unpack);
    setTabOrder(Unpack, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);

    auto reported = [this](void (TForm1::*handler)()) {
        return [this, handler] { RunReported(this, [&] { (this->*handler)(); }); };
    };
    connect(OpenB, &QToolButton::clicked, this, reported(&TForm1::OpenBClick));
    connect(SaveB, &QToolButton::clicked, this, reported(&TForm1::SaveBClick));
    connect(Pack, &QRadioButton::toggled, this, [this, reported](bool checked) {
        if (checked)
            reported(&TForm1::PackClick)();
    });
    connect(Unpack, &QRadioButton::toggled, this, [this, reported](bool checked) {
        if (checked)
            reported(&TForm1::UnpackClick)();
    });
    connect(Edit1, &QLineEdit::textChanged, this, reported(&TForm1::Edit1Change));
    connect(Button1, &QPushButton::clicked, this, reported(&TForm1::Button1Click));

    move(kFramePosition);
    resize(kOuterSize);
    Button1->setFocus();
}

// The outer size includes the window manager's frame, which is known only
// some time after the window is shown: the first move or resize that
// reveals it sizes the window once.  Without a frame the size is right.
void TForm1::FitOuterSize()
{
    const QSize frame = frameGeometry().size() - geometry().size();
    if (OuterSizeSet || frame.isEmpty())
        return;
    OuterSizeSet = true;
    resize(kOuterSize - frame);
}

void TForm1::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    FitOuterSize();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitOuterSize();
}

void TForm1::OpenBClick()
{
    if (OpenDlg->exec() != QDialog::Accepted || OpenDlg->selectedFiles().isEmpty())
        return;
    OpenDlgFileName = OpenDlg->selectedFiles().constFirst();
    OpenP->setText(OpenDlgFileName);
}

void TForm1::SaveBClick()
{
    if (SaveDlg->exec() != QDialog::Accepted || SaveDlg->selectedFiles().isEmpty())
        return;
    SaveP->setText(SaveDlg->selectedFiles().constFirst());
}

void TForm1::PackClick()
{
    Unpack->setChecked(false);
    Pack->setChecked(true);
    Button1->setText(Pack->text());
}

void TForm1::UnpackClick()
{
    Pack->setChecked(false);
    Unpack->setChecked(true);
    Button1->setText(Unpack->text());
}

// Runs on every change of the text, keystrokes included; the conversion
// error of a text that is not a number goes to the error report.  Numbers
// below 0 pass here and are refused by the unpack operation.
void TForm1::Edit1Change()
{
    if (StrToInt(Edit1->text().toStdString()) > MaxBlockNumber) {
        ShowInformation(this, Text(BlockNumberLimitMessage()));
        Edit1->setText(QStringLiteral("0"));
    }
}

// In pack mode the input counts as chosen only as OpenDlg returned it: a
// path edited by hand must be picked again.  Unpacking takes the path as
// it reads.
void TForm1::Button1Click()
{
    if (!Pack->isChecked()) {
        DUnpack();
        return;
    }
    if (OpenP->text().isEmpty() || OpenP->text() != OpenDlgFileName) {
        ShowMessage(this, QStringLiteral("Файл не выбран"));
        return;
    }
    DPack();
}

void TForm1::DUnpack()
{
    const massiv image = ReadWholeFile(OpenP->text());
    if (image.size() < PointerTableEnd)
        throw EReadError("Не удалось прочитать файл «" + OpenP->text().toStdString() +
                         "»: он кончается раньше таблицы указателей по адресу " +
                         AddressText(PointerTableOffset) + ".");
    const std::int32_t number = StrToInt(Edit1->text().toStdString());
    const UnpackedBlock block = UnpackBlock(image, number);

    switch (block.status) {
    case UnpackedBlock::Status::Done:
        Edit2->setText(Text(AddressText(block.start)));
        Edit3->setText(Text(AddressText(block.end)));
        WriteWholeFile(SaveP->text(), block.bytes);
        return;
    case UnpackedBlock::Status::Damaged:
        // Where the block starts is still worth knowing; where it ends is
        // not known, and the old end address must not stand beside it.
        Edit2->setText(Text(AddressText(block.start)));
        Edit3->clear();
        break;
    default:
        break;
    }
    ShowInformation(this, Text(UnpackMessage(block, number)));
}

void TForm1::DPack()
{
    const massiv input = ReadWholeFile(OpenP->text());
    const PackedFile packed = PackBytes(input);
    if (packed.status != PackedFile::Status::Done) {
        ShowInformation(this, Text(PackRefusalMessage(packed, input.size())));
        return;
    }
    WriteWholeFile(SaveP->text(), packed.block);
    ShowInformation(this, Text(RatioMessage(packed.ratio)));
}
