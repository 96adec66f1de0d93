// TForm1.h -- the program's one window, on Qt Widgets.
//
// Thin glue: the constructor builds the controls from the shared layout
// (form/FormLayout.h) and connects each to its handler in
// form::Form1Handlers, which decides what every user action does.  This
// class only maps the handlers' calls (FormControls) onto Qt's widgets,
// dialogs and message boxes.  Controls keep the names they have always
// had: Edit1 the block number, Edit2/Edit3 the addresses, OpenP/SaveP the
// paths.

#ifndef TAVOLSK_TFORM1_H
#define TAVOLSK_TFORM1_H

#include "Form1Handlers.h"
#include "FormControls.h"

#include <QWidget>

class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

class TForm1 : public QWidget, private form::FormControls {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    // The operations, as the action button runs them.
    void DUnpack() { handlers.DUnpack(); }
    void DPack() { handlers.DPack(); }

    QGroupBox* GroupBox1;
    QRadioButton* Pack;
    QRadioButton* Unpack;
    QLabel* Label1;
    QLineEdit* Edit1;
    QLabel* Label2;
    QLineEdit* Edit2;
    QLabel* Label3;
    QLineEdit* Edit3;
    QLineEdit* OpenP;
    QToolButton* OpenB;
    QLineEdit* SaveP;
    QToolButton* SaveB;
    QPushButton* Button1;
    QFileDialog* OpenDlg;
    QFileDialog* SaveDlg;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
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

    QWidget* Widget(form::Control control) const;
    void FitOuterSize();

    form::Form1Handlers handlers{*this};
    bool OuterSizeSet = false;   // the frame is sized once, when first known
    QString OpenDlgFolder;       // the folder OpenDlg was last sent to start in
    QString SaveDlgFolder;       // the same for SaveDlg
};

#endif
