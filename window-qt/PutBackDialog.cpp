// PutBackDialog.cpp -- the put-back dialog's widgets.

#include "PutBackDialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Passes the byte count along with the data, so the whole string is converted even if it holds a
// null byte.
QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// The ways as radio buttons in box; the preselected one checked.
std::vector<QRadioButton*> AddWays(const std::vector<blocks::PutBackChoiceView>& ways, int preselected,
                                   QGroupBox* box, QButtonGroup* group)
{
    // The layout takes box as its parent, so the buttons added to it end up owned by the group
    // box.
    auto* layout = new QVBoxLayout(box);
    std::vector<QRadioButton*> buttons;
    for (std::size_t i = 0; i < ways.size(); ++i) {
        const blocks::PutBackChoiceView& way = ways[i];
        // Rule "R", method "M" and verdict "V" give the label "R, M: V"; the verdict also goes to
        // the tooltip and the accessible description.
        auto* button = new QRadioButton(Q(way.rule + ", " + way.method + ": " + way.verdict));
        // A way that does not fit stays in the list, greyed out, so the user sees why it cannot be
        // chosen.
        button->setEnabled(way.fits);
        button->setAccessibleName(Q(way.rule + ", " + way.method));
        button->setAccessibleDescription(Q(way.verdict));
        button->setToolTip(Q(way.verdict));
        // The id is the way's index in ways, which is what Answer later hands back through
        // checkedId.
        group->addButton(button, static_cast<int>(i));
        layout->addWidget(button);
        buttons.push_back(button);
    }
    // A negative preselected leaves every button unchecked; otherwise it must be a valid index
    // into ways.
    if (preselected >= 0)
        buttons[static_cast<std::size_t>(preselected)]->setChecked(true);
    return buttons;
}

} // namespace

PutBackDialog::PutBackDialog(const blocks::PutBackView& view, QWidget* parent) : QDialog(parent)
{
    setObjectName("PutBackDialog");
    setWindowTitle(Q(view.title));
    setAccessibleName(Q(view.title));
    auto* layout = new QVBoxLayout(this);
    if (!view.warning.empty()) {
        auto* warning = new QLabel(Q(view.warning));
        warning->setWordWrap(true);
        warning->setObjectName("Warning");
        warning->setAccessibleName(QString::fromUtf8("Предупреждение"));
        QFont bold = warning->font();
        bold.setBold(true);
        warning->setFont(bold);
        layout->addWidget(warning);
    }
    auto* summary = new QLabel(Q(view.summary));
    summary->setWordWrap(true);
    summary->setAccessibleName(QString::fromUtf8("Файл и новые блоки"));
    layout->addWidget(summary);

    // Both groups are made even without a shared block: thisGroup then stays empty, and ShowWays
    // and Answer can name either group.
    allGroup = new QButtonGroup(this);
    thisGroup = new QButtonGroup(this);
    // With no entries of its own, AllEntries and ThisEntry stay null and only the all-entries box
    // is built.
    if (!view.thisEntry.empty()) {
        auto* which = new QGroupBox(QString::fromUtf8("Общий блок: что меняется"));
        auto* whichLayout = new QVBoxLayout(which);
        AllEntries = new QRadioButton(Q(view.allEntriesLabel));
        ThisEntry = new QRadioButton(Q(view.thisEntryLabel));
        AllEntries->setChecked(true);
        whichLayout->addWidget(AllEntries);
        whichLayout->addWidget(ThisEntry);
        layout->addWidget(which);
        // The two radio buttons are exclusive siblings, so either choice toggles AllEntries and
        // one connection covers both.
        connect(AllEntries, &QRadioButton::toggled, this, [this] { ShowWays(); });
    }
    auto* allWays = new QGroupBox(QString::fromUtf8("Куда записать блок"));
    allWays->setAccessibleName(QString::fromUtf8("Куда записать блок"));
    AllChoices = AddWays(view.allEntries, view.allPreselected, allWays, allGroup);
    allBox = allWays;
    layout->addWidget(allWays);
    if (!view.thisEntry.empty()) {
        auto* thisWays = new QGroupBox(QString::fromUtf8("Куда записать блок (только для этого указателя)"));
        thisWays->setAccessibleName(QString::fromUtf8("Куда записать блок только для этого указателя"));
        ThisChoices = AddWays(view.thisEntry, view.thisPreselected, thisWays, thisGroup);
        thisBox = thisWays;
        layout->addWidget(thisWays);
    }

    Buttons = new QDialogButtonBox;
    QPushButton* replace = Buttons->addButton(QString::fromUtf8("Заменить"), QDialogButtonBox::AcceptRole);
    replace->setAccessibleName(QString::fromUtf8("Заменить"));
    QPushButton* cancel = Buttons->addButton(QString::fromUtf8("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setAccessibleName(QString::fromUtf8("Отмена"));
    // Enter presses Заменить only where the file is surely this block's.
    replace->setAutoDefault(view.replaceIsDefault);
    cancel->setAutoDefault(!view.replaceIsDefault);
    (view.replaceIsDefault ? replace : cancel)->setDefault(true);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(Buttons);
    // Checking or unchecking a way re-runs ShowWays, so Заменить follows the choice as it is made.
    connect(allGroup, &QButtonGroup::idToggled, this, [this] { ShowWays(); });
    connect(thisGroup, &QButtonGroup::idToggled, this, [this] { ShowWays(); });
    // Sets the first visible box and whether Заменить can be pressed, before the dialog is shown.
    ShowWays();
}

void PutBackDialog::ShowWays()
{
    // ThisEntry is null for an unshared block, which counts as all entries.
    const bool only = ThisEntry && ThisEntry->isChecked();
    allBox->setVisible(!only);
    if (thisBox)
        thisBox->setVisible(only);
    QButtonGroup* group = only ? thisGroup : allGroup;
    // Nothing that fits: nothing to press but Отмена.
    Buttons->buttons().constFirst()->setEnabled(group->checkedId() >= 0);
    // Only the AcceptRole button depends on the choice; Отмена stays enabled.
    for (QAbstractButton* button : Buttons->buttons())
        if (Buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
            button->setEnabled(group->checkedId() >= 0);
}

blocks::PutBackAnswer PutBackDialog::Answer() const
{
    const bool only = ThisEntry && ThisEntry->isChecked();
    // The id is an index into view.thisEntry or view.allEntries, depending on only; it is -1 if
    // nothing is checked.
    return {only, (only ? thisGroup : allGroup)->checkedId()};
}
