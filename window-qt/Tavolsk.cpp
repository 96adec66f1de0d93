// Tavolsk.cpp -- the program: one window, run until it is closed.

#include "Dialogs.h"
#include "TForm1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(ProgramName));
    UseRussianLocale();
    UseClassicLook();
    InstallRussianTranslation(application);

    TForm1 Form1;
    Form1.show();
    return application.exec();
}
