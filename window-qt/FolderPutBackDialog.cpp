// FolderPutBackDialog.cpp -- the folder put-back's confirmation.

#include "FolderPutBackDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
} // namespace

FolderPutBackDialog::FolderPutBackDialog(const blocks::FolderPutBackView& view, QWidget* parent) : QDialog(parent)
{
    setObjectName("FolderPutBackDialog");
    setWindowTitle(Q(view.title));
    setAccessibleName(Q(view.title));
    auto* layout = new QVBoxLayout(this);
    auto* summary = new QLabel(Q(view.summary));
    summary->setWordWrap(true);
    layout->addWidget(summary);
    Files = new QListWidget;
    Files->setAccessibleName(QString::fromUtf8("Изменённые файлы"));
    // A line says where a block goes and which files follow it: long, and
    // read whole before the user confirms.  Wrapped at the list's width,
    // never cut off behind a horizontal scroll bar.
    Files->setWordWrap(true);
    Files->setTextElideMode(Qt::ElideNone);
    Files->setResizeMode(QListView::Adjust);
    Files->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Files->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    for (const std::string& line : view.lines) {
        auto* item = new QListWidgetItem(Q(line), Files);
        item->setToolTip(Q(line));
    }
    layout->addWidget(Files, 1);
    Buttons = new QDialogButtonBox;
    if (view.anythingToWrite) {
        QPushButton* replace = Buttons->addButton(QString::fromUtf8("Заменить"), QDialogButtonBox::AcceptRole);
        replace->setDefault(true);
        Buttons->addButton(QString::fromUtf8("Отмена"), QDialogButtonBox::RejectRole);
    } else {
        Buttons->addButton(QString::fromUtf8("Закрыть"), QDialogButtonBox::RejectRole);
    }
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(Buttons);
    resize(560, 380);
}
