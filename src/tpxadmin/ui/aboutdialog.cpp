/*
 * Builds the modal About box: the program icon drawn at 32 by 32 pixels beside a name line with a
 * version label and a one-line description, over a single OK button whose accepted signal closes
 * the dialog through accept.
 */
#include "tpxadmin/ui/aboutdialog.h"

#include "platform/ui/appinfo.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace tpx::admin {

// The icon is looked up by the key "tpxadmin" and can be drawn at any size; the About box asks for
// 32 by 32.
QIcon programIcon() { return appIcon("tpxadmin"); }

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("dialog100");
    setWindowTitle("About TpxAdmin");
    setMinimumWidth(340);
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(programIcon().pixmap(32, 32));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel("TPXADMIN ", this));
    auto* version = new QLabel("QVMTR- A.0Cb", this);
    // Named widgets like this one and the OK button ("1") can be found by name with findChild.
    version->setObjectName("version");
    nameRow->addWidget(version);
    nameRow->addStretch();
    text->addLayout(nameRow);
    text->addWidget(new QLabel("Adiministration Application of TPX System", this));
    row->addLayout(text);
    top->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    top->addWidget(buttons);
}

}  // namespace tpx::admin
