// FolderPutBackDialog.h -- "Заменить из папки": the changed files and what
// would become of each, confirmed before the one write.

#ifndef TAVOLSK_FOLDER_PUT_BACK_DIALOG_H
#define TAVOLSK_FOLDER_PUT_BACK_DIALOG_H

#include "BlocksControls.h"

#include <QDialog>

class QDialogButtonBox;
class QListWidget;

class FolderPutBackDialog : public QDialog {
    Q_OBJECT

public:
    FolderPutBackDialog(const blocks::FolderPutBackView& view, QWidget* parent);

    QListWidget* Files;
    QDialogButtonBox* Buttons;
};

#endif
