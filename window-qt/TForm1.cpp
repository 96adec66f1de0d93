// TForm1.cpp -- the main window on Qt Widgets.
//
// The constructor builds the controls at their fixed places from the
// shared layout and connects each to its handler; everything a handler
// does is decided in form::Form1Handlers.  What is left here is Qt's:
// which widget stands for which control, the font, the outer frame, the
// dialogs and the boxes.

#include "TForm1.h"

#include "Dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>

#include <cmath>

using form::Control;

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// A widget of the control's kind at its place, named as it was drawn.
QWidget* Build(const form::ControlLayout& layout, QWidget* parent)
{
    QWidget* widget = nullptr;
    switch (layout.kind) {
    case form::Kind::GroupBox: {
        auto* box = new QGroupBox(parent);
        box->setTitle(Q(layout.text));
        widget = box;
        break;
    }
    case form::Kind::RadioButton: {
        auto* radio = new QRadioButton(parent);
        radio->setText(Q(layout.text));
        widget = radio;
        break;
    }
    case form::Kind::Label: {
        auto* label = new QLabel(parent);
        label->setText(Q(layout.text));
        widget = label;
        break;
    }
    case form::Kind::Edit:
    case form::Kind::ReadOnlyEdit: {
        auto* edit = new QLineEdit(parent);
        edit->setText(Q(layout.text));
        edit->setReadOnly(layout.kind == form::Kind::ReadOnlyEdit);
        widget = edit;
        break;
    }
    case form::Kind::SpeedButton: {
        // Blank, as it was drawn, and out of the tab order, as speed
        // buttons always are; the tooltip tells what it is for.
        auto* button = new QToolButton(parent);
        button->setFocusPolicy(Qt::NoFocus);
        if (layout.accessibleName)
            button->setToolTip(Q(layout.accessibleName));
        widget = button;
        break;
    }
    case form::Kind::Button: {
        // Enter presses a focused push button as Space does (Qt leaves
        // Enter to dialogs' buttons alone unless told).
        auto* button = new QPushButton(parent);
        button->setText(Q(layout.text));
        button->setAutoDefault(true);
        widget = button;
        break;
    }
    }
    widget->setObjectName(QString::fromLatin1(layout.name));
    widget->setGeometry(layout.x, layout.y, layout.width, layout.height);
    if (layout.accessibleName)
        widget->setAccessibleName(Q(layout.accessibleName));
    return widget;
}

// "MS Sans Serif" 8 pt (11 pixels) where the system has it; otherwise the
// first of a few similar faces that is there, made smaller only if one of
// the labels would be cut off at its fixed width.
QFont FormFont(const QList<QLabel*>& labels)
{
    QFont font;
    for (const char* family : {form::FontFace, "Microsoft Sans Serif", "Liberation Sans", "Arimo",
                               "DejaVu Sans"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            font.setFamily(QString::fromLatin1(family));
            break;
        }
    }
    for (int pixels = form::FontPixels; pixels >= 8; --pixels) {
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

// The file a dialog returned, or nullopt if it was cancelled.
std::optional<std::string> Chosen(QFileDialog* dialog)
{
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().constFirst().toStdString();
}

// Where a dialog starts: the folder the handlers name, but only when it
// differs from the one it was last sent to, so that a folder the user
// went to himself is where he finds the dialog again until the input
// moves elsewhere.  A folder that is not there leaves the dialog where it
// is.  The suggested name goes into the folder the dialog shows.
void Prepare(QFileDialog* dialog, const form::DialogStart& start, QString& lastFolder)
{
    const QString folder = Q(start.folder);
    if (!folder.isEmpty() && folder != lastFolder && QFileInfo(folder).isDir()) {
        dialog->setDirectory(folder);
        lastFolder = folder;
    }
    if (!start.name.empty()) {
        dialog->selectFile(Q(start.name));
    } else if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        // The dialog is kept between uses, and selectFile ignores an empty
        // name: without this it would still offer the name it offered last
        // time, for a block or file the user has since left.
        name->clear();
    }
}

// The name field's completion list is a window of its own.  Left open
// when Enter accepts the dialog (it does not close with it), it would
// take the user's next click on the main window just to close itself.
void CloseCompletionWithDialog(QFileDialog* dialog)
{
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        for (QCompleter* completer : dialog->findChildren<QCompleter*>())
            completer->popup()->hide();
    });
}

// The frame's place on the screen: where it was drawn, moved just enough
// that all of it lies in the screen's free area.  A scaled-up window on a
// small screen would otherwise hang over the bottom edge, action button
// and all.  At a fractional scale Qt rounds the frame's place and size to
// whole device pixels, which may put it a pixel or two further out than
// asked: there the area is taken two pixels smaller on each side.
QPoint PlaceWithin(QRect area, qreal devicePixelRatio)
{
    if (devicePixelRatio != std::floor(devicePixelRatio))
        area.adjust(2, 2, -2, -2);
    QRect frame(form::Left, form::Top, form::OuterWidth, form::OuterHeight);
    if (frame.right() > area.right())
        frame.moveRight(area.right());
    if (frame.bottom() > area.bottom())
        frame.moveBottom(area.bottom());
    if (frame.left() < area.left())
        frame.moveLeft(area.left());
    if (frame.top() < area.top())
        frame.moveTop(area.top());
    return frame.topLeft();
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Q(form::Caption));
    setAccessibleName(windowTitle());

    GroupBox1 = static_cast<QGroupBox*>(Build(form::LayoutOf(Control::GroupBox1), this));
    Pack = static_cast<QRadioButton*>(Build(form::LayoutOf(Control::Pack), GroupBox1));
    Unpack = static_cast<QRadioButton*>(Build(form::LayoutOf(Control::Unpack), GroupBox1));
    Label1 = static_cast<QLabel*>(Build(form::LayoutOf(Control::Label1), this));
    Edit1 = static_cast<QLineEdit*>(Build(form::LayoutOf(Control::Edit1), this));
    Label2 = static_cast<QLabel*>(Build(form::LayoutOf(Control::Label2), this));
    Edit2 = static_cast<QLineEdit*>(Build(form::LayoutOf(Control::Edit2), this));
    Label3 = static_cast<QLabel*>(Build(form::LayoutOf(Control::Label3), this));
    Edit3 = static_cast<QLineEdit*>(Build(form::LayoutOf(Control::Edit3), this));
    OpenP = static_cast<QLineEdit*>(Build(form::LayoutOf(Control::OpenP), this));
    OpenB = static_cast<QToolButton*>(Build(form::LayoutOf(Control::OpenB), this));
    SaveP = static_cast<QLineEdit*>(Build(form::LayoutOf(Control::SaveP), this));
    SaveB = static_cast<QToolButton*>(Build(form::LayoutOf(Control::SaveB), this));
    Button1 = static_cast<QPushButton*>(Build(form::LayoutOf(Control::Button1), this));
    Pack->setChecked(true);
    for (const form::Buddy& buddy : form::Buddies)
        static_cast<QLabel*>(Widget(buddy.label))->setBuddy(Widget(buddy.field));

    OpenDlg = new QFileDialog(this);
    OpenDlg->setObjectName(QStringLiteral("OpenDlg"));
    OpenDlg->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDlg->setFileMode(QFileDialog::ExistingFile);
    SaveDlg = new QFileDialog(this);
    SaveDlg->setObjectName(QStringLiteral("SaveDlg"));
    SaveDlg->setAcceptMode(QFileDialog::AcceptSave);
    SaveDlg->setFileMode(QFileDialog::AnyFile);
    for (QFileDialog* dialog : {OpenDlg, SaveDlg}) {
        CloseCompletionWithDialog(dialog);
        UseRussianFileList(dialog);
    }

    setFont(FormFont({Label1, Label2, Label3}));

    for (std::size_t i = 1; i < std::size(form::TabOrder); ++i)
        setTabOrder(Widget(form::TabOrder[i - 1]), Widget(form::TabOrder[i]));

    connect(OpenB, &QToolButton::clicked, this, [this] { handlers.OpenBClick(); });
    connect(SaveB, &QToolButton::clicked, this, [this] { handlers.SaveBClick(); });
    // On toggled rather than clicked, so that choosing with the keyboard
    // switches the mode too; only the button being checked acts.
    connect(Pack, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            handlers.PackClick();
    });
    connect(Unpack, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            handlers.UnpackClick();
    });
    connect(Edit1, &QLineEdit::textChanged, this, [this] { handlers.Edit1Change(); });
    connect(Button1, &QPushButton::clicked, this, [this] { handlers.Button1Click(); });

    move(PlaceWithin(screen()->availableGeometry(), screen()->devicePixelRatio()));
    resize(form::OuterWidth, form::OuterHeight);
    Widget(form::FirstFocus)->setFocus();
}

QWidget* TForm1::Widget(Control control) const
{
    switch (control) {
    case Control::GroupBox1: return GroupBox1;
    case Control::Pack: return Pack;
    case Control::Unpack: return Unpack;
    case Control::Label1: return Label1;
    case Control::Edit1: return Edit1;
    case Control::Label2: return Label2;
    case Control::Edit2: return Edit2;
    case Control::Label3: return Label3;
    case Control::Edit3: return Edit3;
    case Control::OpenP: return OpenP;
    case Control::OpenB: return OpenB;
    case Control::SaveP: return SaveP;
    case Control::SaveB: return SaveB;
    case Control::Button1: return Button1;
    }
    return nullptr;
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
    resize(QSize(form::OuterWidth, form::OuterHeight) - frame);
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

std::string TForm1::Text(Control control) const
{
    const QWidget* widget = Widget(control);
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text().toStdString();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text().toStdString();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text().toStdString();
    if (auto* box = qobject_cast<const QGroupBox*>(widget))
        return box->title().toStdString();
    return {};
}

void TForm1::SetText(Control control, const std::string& text)
{
    QWidget* widget = Widget(control);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(Q(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(Q(text));
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(Q(text));
    else if (auto* box = qobject_cast<QGroupBox*>(widget))
        box->setTitle(Q(text));
}

std::string TForm1::PathIn(Control field) const
{
    return QFile::encodeName(static_cast<QLineEdit*>(Widget(field))->text()).toStdString();
}

bool TForm1::Checked(Control radioButton) const
{
    return static_cast<QRadioButton*>(Widget(radioButton))->isChecked();
}

void TForm1::SetChecked(Control radioButton, bool checked)
{
    static_cast<QRadioButton*>(Widget(radioButton))->setChecked(checked);
}

std::optional<std::string> TForm1::RunOpenDlg(const form::DialogStart& start)
{
    Prepare(OpenDlg, start, OpenDlgFolder);
    return Chosen(OpenDlg);
}

std::optional<std::string> TForm1::RunSaveDlg(const form::DialogStart& start)
{
    Prepare(SaveDlg, start, SaveDlgFolder);
    return Chosen(SaveDlg);
}

void TForm1::ShowInformation(const std::string& text) { ShowInformationBox(this, Q(text)); }

void TForm1::ShowMessage(const std::string& text) { ShowMessageBox(this, Q(text)); }

void TForm1::ReportError(const std::string& text) { ShowErrorBox(this, Q(text)); }
