// PutBackDialog.h -- "Заменить": where the file's block can go, before
// anything is written.  One radio button per way (rule and block), those
// that do not fit shown but not choosable, the first that fits chosen; for
// a shared block, whether all its entries change or this one alone.

#ifndef TAVOLSK_PUT_BACK_DIALOG_H
#define TAVOLSK_PUT_BACK_DIALOG_H

#include "BlocksControls.h"

#include <QDialog>

#include <vector>

class QButtonGroup;
class QDialogButtonBox;
class QRadioButton;
class QWidget;

class PutBackDialog : public QDialog {
    Q_OBJECT

public:
    PutBackDialog(const blocks::PutBackView& view, QWidget* parent);

    blocks::PutBackAnswer Answer() const;

    QRadioButton* AllEntries = nullptr;    // shared blocks only
    QRadioButton* ThisEntry = nullptr;
    std::vector<QRadioButton*> AllChoices;
    std::vector<QRadioButton*> ThisChoices;
    QDialogButtonBox* Buttons;

private:
    void ShowWays();

    QWidget* allBox;
    QWidget* thisBox = nullptr;
    QButtonGroup* allGroup;
    QButtonGroup* thisGroup;
};

#endif
