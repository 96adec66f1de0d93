// Dialogs.cpp -- message boxes and the error report on QMessageBox.
//
// Every box is application-modal and blocks in exec(), like the message
// boxes the program was first written for: the handler that shows one goes
// on only once it is closed.

#include "Dialogs.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStyleFactory>
#include <QTranslator>

const char* const ProgramName = "Tavolsk";

namespace {

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    // Texts keep the Windows line break "\r\n"; Qt draws a stray "\r".
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(icon, title, shown, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);   // file names may hold anything
    box.exec();
}

} // namespace

void ShowInformationBox(QWidget* parent, const QString& text)
{
    ShowBox(parent, QMessageBox::Information, QStringLiteral("Информация"), text);
}

void ShowMessageBox(QWidget* parent, const QString& text)
{
    ShowBox(parent, QMessageBox::NoIcon, QString::fromUtf8(ProgramName), text);
}

void ShowErrorBox(QWidget* parent, const QString& text)
{
    ShowBox(parent, QMessageBox::Critical, QString::fromUtf8(ProgramName), text);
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
    return true;
}

void UseClassicLook()
{
    if (qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE"))
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
}
