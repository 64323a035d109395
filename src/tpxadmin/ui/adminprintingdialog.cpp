/*
 * Hosts the modeless admin-printing window as the AdminPrintingView of an AdminPrinting controller
 * the dialog owns. The controller pushes the keyset display and printout changes back through
 * setDisplay and printoutChanged. Cancel, Escape and the close box are all handed to the
 * controller. The window goes only through destroyWindow, which sets destroying_; after that
 * closes are accepted and cancels ignored.
 */
#include "tpxadmin/ui/adminprintingdialog.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "common/sitetext.h"
#include "tpxadmin/ui/promptdialogs.h"

namespace tpx::admin {

namespace {
// The printout as the edit shows it: its CR LF line ends as plain line ends.
QString shown(const std::string& text) {
    // Every '\r' is dropped, not just those directly before '\n'.
    QString t = QString::fromStdString(siteTextToUtf8(text));
    t.remove('\r');
    return t;
}
}  // namespace

CAdminPrintingDialog::CAdminPrintingDialog(ProgramHost& host, ProgramOwner* owner, QWidget* parent) : QDialog(parent) {
    setObjectName("dialog163");
    setWindowTitle(AdminPrinting::kTitle);
    setModal(false);
    auto* top = new QVBoxLayout(this);
    display_ = makeDisplayEdit(this, 1313);
    top->addWidget(display_);
    printout_ = new QPlainTextEdit(this);
    printout_->setObjectName("1325");
    printout_->setReadOnly(true);
    printout_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    printout_->setLineWrapMode(QPlainTextEdit::NoWrap);
    const QFontMetrics m(printout_->font());
    // The minimum width fits 80 characters of the fixed font, measured as 80 'M' glyphs, plus 30
    // pixels; the height fits 16 lines.
    printout_->setMinimumSize(m.horizontalAdvance(QString(80, QChar(0x4D))) + 30, 16 * m.lineSpacing());
    top->addWidget(printout_, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    connect(cancel, &QPushButton::clicked, this, &CAdminPrintingDialog::reject);
    row->addWidget(cancel);
    top->addLayout(row);
    // Created after every widget, so any view call the controller makes finds display_ and
    // printout_ set.
    controller_ = std::make_unique<AdminPrinting>(host, static_cast<AdminPrintingView&>(*this), owner);
}

CAdminPrintingDialog::~CAdminPrintingDialog() = default;

void CAdminPrintingDialog::start() {
    show();
    controller_->open();
}

void CAdminPrintingDialog::reject() {
    if (!destroying_) controller_->cancel();
}

void CAdminPrintingDialog::closeEvent(QCloseEvent* event) {
    if (destroying_) {
        event->accept();
        return;
    }
    // The close is refused here; the controller stops the printout instead.
    event->ignore();
    controller_->stop();
}

void CAdminPrintingDialog::setDisplay(const std::string& text) { display_->setPlainText(displayLinesText(text)); }

void CAdminPrintingDialog::printoutChanged(std::size_t removedFront, const std::string& appended) {
    QScrollBar* bar = printout_->verticalScrollBar();
    // Checked before the text changes: only a view already scrolled to the bottom follows the new
    // text.
    const bool atEnd = bar->value() == bar->maximum();
    // When lines were dropped from the front, the whole printout is reloaded from the controller;
    // otherwise only the new text is added, e.g. removedFront 0 with appended "A\r\n" adds "A\n".
    if (removedFront > 0) {
        printout_->setPlainText(shown(controller_->printout()));
    } else {
        QTextCursor end(printout_->document());
        end.movePosition(QTextCursor::End);
        end.insertText(shown(appended));
    }
    if (atEnd) bar->setValue(bar->maximum());
}

void CAdminPrintingDialog::destroyWindow() {
    destroying_ = true;
    hide();
    deleteLater();
}

}  // namespace tpx::admin
