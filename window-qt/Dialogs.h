// Dialogs.h -- the Qt window's message boxes, and Qt's own texts and look.

#ifndef TAVOLSK_DIALOGS_H
#define TAVOLSK_DIALOGS_H

#include "Messages.h"   // ProgramName and the boxes' titles

#include <QString>

class QApplication;
class QFileDialog;
class QWidget;

// An information box with one OK button; returns when it is closed.
void ShowInformationBox(QWidget* parent, const QString& text);
// A plain message box with one OK button.
void ShowMessageBox(QWidget* parent, const QString& text);
// The application's error report: the text in an error box.
void ShowErrorBox(QWidget* parent, const QString& text);

// The classic look the window was drawn for (Qt's "Windows" style: group
// box titles on the frame line), unless the user asked for a style of his
// own with QT_STYLE_OVERRIDE.  Call before any widget is made.
void UseClassicLook();

// The program's locale is Russian, whatever locale the system runs in:
// the file dialogs' names of file types follow it.  Call before any
// widget is made.
void UseRussianLocale();

// A file dialog whose list writes sizes and dates in the default locale
// (Qt writes them in the system's).
void UseRussianFileList(QFileDialog* dialog);

// Qt's own texts (dialog buttons, file dialogs) in Russian, from the
// translation the system ships.  Returns false if it is not installed.
bool InstallRussianTranslation(QApplication& application);

#endif
