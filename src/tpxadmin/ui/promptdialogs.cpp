/*
 * Builds the modal Range Selection and User Input dialogs, and the read-only keyset display they
 * share, from a PromptSession. The prompt's kind decides whether one edit or a From/To pair is
 * built. While open, the dialog is attached to the session as its PromptView, so the session can
 * push display text and move focus to the first edit. OK writes the answer into the session only
 * after it passes the checks.
 */
#include "tpxadmin/ui/promptdialogs.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/sitetext.h"
#include "platform/ui/messagebox.h"

namespace tpx::admin {

QPlainTextEdit* makeDisplayEdit(QWidget* parent, int id) {
    auto* e = new QPlainTextEdit(parent);
    e->setObjectName(QString::number(id));
    e->setReadOnly(true);
    e->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    e->setLineWrapMode(QPlainTextEdit::NoWrap);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e->setFocusPolicy(Qt::NoFocus);
    const QFontMetrics m(e->font());
    // Exactly two lines plus frame and a margin, so the edit never needs to scroll.
    e->setFixedHeight(2 * m.lineSpacing() + 2 * e->frameWidth() + 10);
    // The minimum width gives room for 26 of the wide 'M' glyph in the fixed-pitch font.
    e->setMinimumWidth(m.horizontalAdvance(QString(26, 'M')) + 2 * e->frameWidth() + 10);
    return e;
}

QString displayLinesText(const std::string& display) {
    QString t = QString::fromStdString(siteTextToUtf8(display));
    // Dropping the CR turns each CR LF into a single line break in the edit; NUL characters are
    // dropped as well.
    t.remove('\r');
    t.remove(QChar(0));
    return t;
}

CPromptDialog::CPromptDialog(PromptSession& prompt, QWidget* parent) : QDialog(parent), prompt_(prompt) {
    const bool range = prompt.kind() == PromptSession::Kind::Range;
    setObjectName(range ? "dialog140" : "dialog162");
    setWindowTitle(range ? "Range Selection" : "User Input");
    auto* top = new QVBoxLayout(this);
    display_ = makeDisplayEdit(this, range ? 1319 : 1321);
    top->addWidget(display_);
    auto* form = new QFormLayout;
    auto edit = [&](int id, const QString& label) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        auto* l = new QLabel(label, this);
        l->setBuddy(e);
        form->addRow(l, e);
        return e;
    };
    if (range) {
        first_ = edit(1253, "&From:");
        last_ = edit(1254, "&To:");
        // Four characters are enough for the largest accepted value, 9999.
        first_->setMaxLength(4);
        last_->setMaxLength(4);
    } else {
        first_ = edit(1320, "&User Input To:");
    }
    top->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &CPromptDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
    first_->setFocus();
    // Attached last, so that any setDisplay() the session makes already finds display_ built.
    prompt_.attach(this);
}

// Detaching stops the session from calling a dialog that no longer exists.
CPromptDialog::~CPromptDialog() { prompt_.attach(nullptr); }

void CPromptDialog::accept() {
    // User input is stored as typed, with no check.
    if (prompt_.kind() == PromptSession::Kind::Input) {
        prompt_.input = first_->text().toStdString();
        QDialog::accept();
        return;
    }
    // Each value an integer from 0 to 9999, as the platform's integer fields check it.
    int values[2] = {0, 0};
    QLineEdit* edits[2] = {first_, last_};
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        // Surrounding spaces are trimmed, and an empty or non-numeric field fails toInt. For
        // example, " 42 " gives 42 while "4a" fails. The first failing field gets focus with its
        // text selected, the dialog stays open, and the prompt is left unchanged because both
        // values are stored only after both pass.
        values[i] = edits[i]->text().trimmed().toInt(&ok);
        if (!ok || values[i] < 0 || values[i] > 9999) {
            MessageBox::show(this, windowTitle(), "Please enter an integer between 0 and 9999.", MessageBox::OkOnly,
                             MessageBox::Warning);
            edits[i]->setFocus();
            edits[i]->selectAll();
            return;
        }
    }
    prompt_.first = values[0];
    prompt_.last = values[1];
    QDialog::accept();
}

void CPromptDialog::setDisplay(const std::string& text) { display_->setPlainText(displayLinesText(text)); }

void CPromptDialog::focusFirstEdit() { first_->setFocus(); }

}  // namespace tpx::admin
