// Tavolsk.cpp -- the program: one window, run until it is closed.

#include "Dialogs.h"
#include "TForm1.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Nothing of the program outlives it.  Qt's file dialog would keep its
    // history in the user's settings (QtProject.conf): Qt's settings go to
    // a folder of the program's own instead, removed when it ends.
    QTemporaryDir settings;
    if (settings.isValid())
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QApplication::setApplicationName(QString::fromUtf8(ProgramName));
    UseRussianLocale();
    UseClassicLook();
    InstallRussianTranslation(application);

    TForm1 Form1;
    Form1.show();
    return application.exec();
}
