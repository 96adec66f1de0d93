// Dialogs.h -- the program's message boxes, its error report and Qt's own
// texts in Russian.

#ifndef TAVOLSK_DIALOGS_H
#define TAVOLSK_DIALOGS_H

#include <QString>

#include <exception>
#include <utility>

class QApplication;
class QWidget;

// Title of plain boxes and of error reports.
extern const char* const ProgramName;

// An information box with one OK button; returns when it is closed.
void ShowInformation(QWidget* parent, const QString& text);
// A plain message box with one OK button.
void ShowMessage(QWidget* parent, const QString& text);

// The application's error report: shows an error's text in an error box.
void ReportError(QWidget* parent, const std::exception& error);

// Runs an event handler inside the error report: whatever it throws is
// shown and the program goes on.  Nothing may cross Qt's event loop.
template <class Handler>
void RunReported(QWidget* parent, Handler&& handler)
{
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        ReportError(parent, error);
    } catch (...) {
        ReportError(parent, std::runtime_error("Неизвестная ошибка"));
    }
}

// The classic look the window was drawn for (Qt's "Windows" style: group
// box titles on the frame line), unless the user asked for a style of his
// own with QT_STYLE_OVERRIDE.  Call before any widget is made.
void UseClassicLook();

// Qt's own texts (dialog buttons, file dialogs) in Russian, from the
// translation the system ships.  Returns false if it is not installed.
bool InstallRussianTranslation(QApplication& application);

#endif
