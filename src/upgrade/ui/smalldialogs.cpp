/*
 * Builds the small modal dialogs used around User Information and at the end of a session, plus
 * the shared button helpers. yesNoButtons returns a centred Yes/No row wired to the given dialog's
 * accept and reject, and okCancel does the same with a standard button box. CTestMethodDialog
 * shows three radio buttons whose group ids are the method numbers, and method() reads the checked
 * one back. CSuccessDialog offers Yes/No in remote mode and a single OK otherwise, so its caller
 * learns the answer only from exec's result.
 */
#include "upgrade/ui/smalldialogs.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "upgrade/ui/upgradewizard.h"

namespace tpx::upgrade {

// The buttons are parented to `dialog` at once, and the caller adds the returned layout to its
// own. Exactly one button becomes the default, chosen by yesIsDefault, and that decides what Enter
// does.
QHBoxLayout* yesNoButtons(QDialog* dialog, bool yesIsDefault) {
    auto* row = new QHBoxLayout;
    auto* yes = new QPushButton("&Yes", dialog);
    yes->setObjectName("1");
    auto* no = new QPushButton("&No", dialog);
    no->setObjectName("2");
    (yesIsDefault ? yes : no)->setDefault(true);
    QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    // Stretches on both sides centre the pair.
    row->addStretch();
    row->addWidget(yes);
    row->addWidget(no);
    row->addStretch();
    return row;
}

namespace {
// Names the box's own OK and Cancel buttons "1" and "2", the same names the hand-made OK and
// Cancel buttons get.
QDialogButtonBox* okCancel(QDialog* dialog) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    box->button(QDialogButtonBox::Ok)->setObjectName("1");
    box->button(QDialogButtonBox::Cancel)->setObjectName("2");
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}
}  // namespace

CTestMethodDialog::CTestMethodDialog(const WizardTexts& texts, int method, QWidget* parent) : QDialog(parent) {
    setObjectName("dialog134");
    setWindowTitle(" Test Method");
    auto* top = new QVBoxLayout(this);
    auto* box = new QGroupBox(texts.testGroup, this);
    auto* col = new QVBoxLayout(box);
    group_ = new QButtonGroup(this);
    // The loop index is the button id, so it equals the method number the caller passes in and
    // method() returns.
    for (int m = 0; m < 3; ++m) {
        auto* b = new QRadioButton(texts.testLabels[static_cast<std::size_t>(m)], box);
        b->setObjectName(QString::number(texts.testIds[static_cast<std::size_t>(m)]));
        group_->addButton(b, m);
        col->addWidget(b);
    }
    // A method with no button, such as -1 or 3, leaves all three buttons unchecked.
    if (auto* b = group_->button(method)) b->setChecked(true);
    top->addWidget(box);
    top->addWidget(okCancel(this));
    setMinimumWidth(240);
}

// Returns 0 when no button is checked, because checkedId then gives -1.
int CTestMethodDialog::method() const { return group_->checkedId() < 0 ? 0 : group_->checkedId(); }

CSuccessDialog::CSuccessDialog(const WizardTexts& texts, QWidget* parent) : QDialog(parent) {
    setObjectName("dialog137");
    setWindowTitle(texts.successTitle);
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    auto* head = new QLabel("Congratulations !", this);
    QFont bold = head->font();
    bold.setBold(true);
    // The heading is 30% larger than the dialog font; for example, 9 pt becomes 11.7 pt.
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    head->setFont(bold);
    text->addWidget(head);
    text->addWidget(new QLabel(texts.successText, this));
    if (texts.remote) {
        text->addSpacing(8);
        text->addWidget(new QLabel("Do you want to upgrade another system ?", this));
    }
    row->addLayout(text);
    row->addStretch();
    top->addLayout(row);
    // In remote mode Yes accepts, which the wizard takes as a request to upgrade another system;
    // otherwise the single OK just accepts.
    if (texts.remote) {
        top->addLayout(yesNoButtons(this));
    } else {
        auto* ok = new QPushButton("OK", this);
        ok->setObjectName("1");
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(ok);
        buttons->addStretch();
        top->addLayout(buttons);
    }
    setMinimumWidth(300);
}

}  // namespace tpx::upgrade
