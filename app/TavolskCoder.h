// TavolskCoder.h -- the program's one window and its two operations.
//
// The window is thin glue: it reads its fields, calls the file layer and
// the block operations (BlockOperations.h), and shows what they return.
// Controls keep the names they have always had, so that the handlers read
// as they always did: Edit1 the block number, Edit2/Edit3 the addresses,
// OpenP/SaveP the paths.

#ifndef TAVOLSK_CODER_H
#define TAVOLSK_CODER_H

#include <QWidget>

class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    // Unpacks block Edit1 of image OpenP into file SaveP; shows the
    // block's start and end address in Edit2 and Edit3.
    void DUnpack();
    // Packs file OpenP into a block in file SaveP; shows the ratio.
    void DPack();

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
    void OpenBClick();
    void SaveBClick();
    void PackClick();
    void UnpackClick();
    void Edit1Change();
    void Button1Click();

    QString OpenDlgFileName;   // the file name OpenDlg last returned
    void FitOuterSize();

    bool OuterSizeSet = false; // the frame is sized once, when first known
};

#endif
