/*
 * A modeless dialog that shows monitor text handed to it, converting CR LF line ends for the text
 * view and keeping the view scrolled to the newest line. setText replaces everything at once,
 * while appendLine adds one line at the end under the same dot rule as appendMonitorLine.
 */
#include "upgrade/ui/monitorwindow.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace tpx::upgrade {

namespace {
// The monitor's lines carry Windows line ends; the text view takes plain line breaks.
QString viewText(QString s) {
    // A lone CR left after the pairs are replaced also goes: "A\r\nB\r" becomes "A\nB".
    s.replace("\r\n", "\n");
    s.remove('\r');
    return s;
}
}  // namespace

CMonitorWindow::CMonitorWindow(const QString& title, QWidget* parent) : QDialog(parent) {
    setObjectName("dialog140");
    setWindowTitle(title);
    setModal(false);
    auto* top = new QVBoxLayout(this);
    auto* banner = new QHBoxLayout;
    auto picture = [this](QStyle::StandardPixmap which) {
        auto* l = new QLabel(this);
        l->setPixmap(style()->standardIcon(which).pixmap(32, 32));
        return l;
    };
    banner->addWidget(picture(QStyle::SP_ComputerIcon));
    auto* name = new QLabel("ORVA Key System Software", this);
    QFont f = name->font();
    f.setBold(true);
    name->setFont(f);
    banner->addWidget(name, 1, Qt::AlignCenter);
    banner->addWidget(picture(QStyle::SP_DriveNetIcon));
    top->addLayout(banner);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName("1029");
    text_->setReadOnly(true);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Lines wrap at the window's width: a narrowed window still shows all of each line.
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // With lines wrapped at the widget's width, a horizontal scroll bar has nothing to scroll.
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    top->addWidget(text_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    top->addLayout(buttons);
    resize(540, 420);  // a full line of progress dots fits, and beside the progress dialog on 1093 pixels
}

void CMonitorWindow::setText(std::string_view text) {
    // The size is passed explicitly because a string_view need not end in a null character.
    text_->setPlainText(viewText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

void CMonitorWindow::appendLine(const QString& line) {
    QTextCursor end(text_->document());
    end.movePosition(QTextCursor::End);
    // A cursor at the end inserts into the last line, unlike appendPlainText, which starts a new
    // paragraph; so a dots line gets no break and the next dots continue it, while any other line,
    // even an empty one, ends with one.
    end.insertText(viewText(line.startsWith('.') ? line : line + "\n"));
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

QString CMonitorWindow::text() const { return text_->toPlainText(); }

}  // namespace tpx::upgrade
