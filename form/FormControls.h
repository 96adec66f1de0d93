// FormControls.h -- what a window gives the handlers: its fields, its
// mode buttons, its dialogs and its boxes.
//
// A window (Qt on Linux, Win32 on Windows) implements this by mapping each
// call onto its own controls; what every user action does is decided once,
// in Form1Handlers.  Texts are UTF-8.

#ifndef TAVOLSK_FORM_CONTROLS_H
#define TAVOLSK_FORM_CONTROLS_H

#include "FormLayout.h"

#include <optional>
#include <string>

namespace form {

// Where a file dialog starts and what it offers.
struct DialogStart {
    std::string folder;   // the folder it shows first; empty: the dialog's own choice
    std::string name;     // the name it suggests; empty: none
};

class FormControls {
public:
    virtual ~FormControls() = default;

    // The text of an edit field or the caption of any other control.
    virtual std::string Text(Control control) const = 0;
    // Sets it.  Setting Edit1's text runs the window's change handler, as
    // any change of it does.
    virtual void SetText(Control control, const std::string& text) = 0;

    // The path a path field (OpenP, SaveP) names, as the file layer takes
    // it (files/Files.h): on POSIX the text in the file-name encoding.
    virtual std::string PathIn(Control field) const = 0;

    virtual bool Checked(Control radioButton) const = 0;
    virtual void SetChecked(Control radioButton, bool checked) = 0;

    // The dialogs: the name the user accepted, as it goes into the path
    // field, or nullopt when the dialog was cancelled.
    virtual std::optional<std::string> RunOpenDlg(const DialogStart& start) = 0;
    virtual std::optional<std::string> RunSaveDlg(const DialogStart& start) = 0;

    // An information box with one OK button; returns when it is closed.
    virtual void ShowInformation(const std::string& text) = 0;
    // A plain message box with one OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // The application's error report: an error box with the text.
    virtual void ReportError(const std::string& text) = 0;
};

} // namespace form

#endif
