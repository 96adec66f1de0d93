// Dialogs.cpp -- message boxes and the error report on QMessageBox.
//
// Every box is application-modal and blocks in exec(): the handler that
// shows one goes on only once it is closed, so nothing more happens in the
// window while the user reads what went wrong, and the handlers, shared
// with the Win32 window (whose MessageBoxW blocks the same way), run their
// steps in the same order on both systems.

#include "Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStyleFactory>
#include <QTranslator>


namespace {

// A box sizes itself to its text; its title is drawn by the window
// manager, beside an icon and three buttons, and a short text makes a
// box too narrow for it ("Ta... k").  A row of the box's width that holds
// nothing keeps it wide enough for the title in a bold title font and
// about six line heights of icon, buttons and gaps.
void KeepTitleWhole(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    const int width = metrics.horizontalAdvance(box.windowTitle()) + 6 * metrics.height();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    // Texts keep the Windows line break "\r\n"; Qt draws a stray "\r".
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(icon, title, shown, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);   // file names may hold anything
    KeepTitleWhole(box);
    box.exec();
}

// Qt 6 asks for the file type "Folder" under a new context name; the
// Russian catalogue still has it under the old one.  This translator
// answers the new name from the catalogue's old entries.
class MovedTexts : public QTranslator {
public:
    MovedTexts(const QTranslator& catalogue, QObject* parent) : QTranslator(parent), catalogue(catalogue) {}

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        const QString text = catalogue.translate("QFileDialog", sourceText, disambiguation, n);
        return text.isEmpty() ? catalogue.translate("QFileDialog", sourceText, nullptr, n) : text;
    }

    bool isEmpty() const override { return false; }

private:
    const QTranslator& catalogue;   // Qt's own Russian texts
};

// The file dialog's size and date columns, which Qt writes in the
// system's locale, in the program's (Russian) one.
class LocaleFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        constexpr int SizeColumn = 1, DateColumn = 3;   // QFileSystemModel's order
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != SizeColumn && index.column() != DateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex file = mapToSource(index);
        if (index.column() == DateColumn)
            return QLocale().toString(files->lastModified(file), QLocale::ShortFormat);
        return files->isDir(file) ? QString() : QLocale().formattedDataSize(files->size(file));
    }
};

} // namespace

void ShowInformationBox(QWidget* parent, const QString& text)
{
    ShowBox(parent, QMessageBox::Information, QString::fromUtf8(InformationTitle), text);
}

void ShowMessageBox(QWidget* parent, const QString& text)
{
    ShowBox(parent, QMessageBox::NoIcon, QString::fromUtf8(ProgramName), text);
}

void ShowErrorBox(QWidget* parent, const QString& text)
{
    ShowBox(parent, QMessageBox::Critical, QString::fromUtf8(ProgramName), text);
}

void UseRussianLocale()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

bool InstallRussianTranslation(QApplication& application)
{
    auto* translator = new QTranslator(&application);
    if (!translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    application.installTranslator(translator);
    application.installTranslator(new MovedTexts(*translator, &application));
    return true;
}

void UseRussianFileList(QFileDialog* dialog)
{
    dialog->setProxyModel(new LocaleFileColumns(dialog));
}

void UseClassicLook()
{
    if (qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE"))
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
}
