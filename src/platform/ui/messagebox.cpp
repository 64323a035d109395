#include "platform/ui/messagebox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QPointer>

namespace tpx {

namespace {
MessageBox::Answerer& answerer() {
    static MessageBox::Answerer a;
    return a;
}
}  // namespace

void MessageBox::setAnswerer(Answerer a) { answerer() = std::move(a); }

MessageBox::Button MessageBox::show(QWidget* parent, const QString& title, const QString& text,
                                    Buttons buttons, Icon icon) {
    if (answerer()) return answerer()(Shown{title, text, buttons, icon});
    QMessageBox::StandardButtons std;
    switch (buttons) {
        case OkOnly: std = QMessageBox::Ok; break;
        case YesNo: std = QMessageBox::Yes | QMessageBox::No; break;
        case OkCancel: std = QMessageBox::Ok | QMessageBox::Cancel; break;
        case YesNoCancel: std = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    }
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
        case NoIcon: break;
        case Information: qicon = QMessageBox::Information; break;
        case Warning: qicon = QMessageBox::Warning; break;
        case Critical: qicon = QMessageBox::Critical; break;
        case Question: qicon = QMessageBox::Question; break;
    }
    // On the heap: a parent window that goes while the box is up (the line lost under a
    // question) takes the box with it, which then counts as turned down.
    QPointer<QMessageBox> box = new QMessageBox(qicon, title, text, std, parent);
    box->setObjectName("messageBox");
    // A window manager cuts a title that is wider than the box ("TPX Remot... gnostic Tool"):
    // the box is made wide enough for its title and the title bar's buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        QFont bold = box->font();
        bold.setBold(true);
        const int width = QFontMetrics(bold).horizontalAdvance(title) + 140;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    const int pressed = box->exec();
    if (!box) return buttons == OkOnly ? Ok : buttons == YesNo ? No : Cancel;
    delete box.data();
    // The keyboard goes back to the window the box belongs to; a window manager would see to
    // it, but without one nothing would.
    if (parent && parent->window()->isVisible()) parent->window()->activateWindow();
    switch (pressed) {
        case QMessageBox::Yes: return Yes;
        case QMessageBox::No: return No;
        case QMessageBox::Cancel: return Cancel;
        default: return Ok;
    }
}

}  // namespace tpx
