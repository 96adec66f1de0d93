// TForm1.h -- the program's one window, on the Win32 API.
//
// Thin glue, like the Qt window: the controls are made from the shared
// layout (form/FormLayout.h) and every user action goes to its handler in
// form::Form1Handlers, which decides what it does.  This class only maps
// the handlers' calls (FormControls) onto Windows' own controls, common
// dialogs and message boxes.  Its window class is "TForm1" and each
// control's dialog id is its place in form::Control plus FirstControlId,
// so that a program driving the window can find every control.

#ifndef TAVOLSK_WIN32_TFORM1_H
#define TAVOLSK_WIN32_TFORM1_H

#include "Form1Handlers.h"
#include "FormControls.h"

#include <windows.h>

#include <array>

class TForm1 : private form::FormControls {
public:
    // Dialog id of the first control (GroupBox1); the others follow in
    // the order of form::Control.
    static constexpr int FirstControlId = 100;

    // Makes the window and its controls and shows it; false if Windows
    // refused to make it.
    bool Create(HINSTANCE instance, int show);

    // Runs the message loop until the window is closed; the exit code.
    int Run();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Command(int id, int code);
    void MakeFont();
    void FitWidthsToTexts();
    void MakeControls();
    int Scaled(int pixels) const;
    int ScaledAcross(int pixels) const;

    // FormControls: the handlers' view of this window.
    std::string Text(form::Control control) const override;
    void SetText(form::Control control, const std::string& text) override;
    std::string PathIn(form::Control field) const override;
    bool Checked(form::Control radioButton) const override;
    void SetChecked(form::Control radioButton, bool checked) override;
    std::optional<std::string> RunOpenDlg(const form::DialogStart& start) override;
    std::optional<std::string> RunSaveDlg(const form::DialogStart& start) override;
    void ShowInformation(const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    void ReportError(const std::string& text) override;

    HWND Window(form::Control control) const { return controls[static_cast<std::size_t>(control)]; }
    std::optional<std::string> RunFileDialog(bool save, const form::DialogStart& start);

    HWND Form1 = nullptr;                 // the top-level window
    std::array<HWND, std::size(form::Controls)> controls{};   // one per form::Control, in its order
    HFONT font = nullptr;                 // "MS Sans Serif" 8 pt, or the nearest the system has
    HWND tooltips = nullptr;              // the speed buttons' tooltips
    HWND lastFocus = nullptr;             // the focus to give back when the window is active again
    int dpi = 96;                         // the system's dots per inch; the layout is drawn at 96
    int across = 96;                      // the same for places and widths across: dpi or more, so texts fit
    form::Form1Handlers handlers{*this};
};

#endif
