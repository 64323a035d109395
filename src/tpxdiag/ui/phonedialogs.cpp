/*
 * Builds the phone number dialogs. The Phone Number dialog owns a PhoneListEditor and serves as
 * its host: buttons and clicks call the editor, and the editor calls back to refill the list, to
 * ask for an entry or a speed-call number through the other two dialogs, to store the chosen
 * number and to show messages. Each editor outcome decides whether the dialog accepts, rejects or
 * stays open. Edit Phone Number and Speed Call turn typed text into bytes with typedBytes, run the
 * phone list's checks and close only when no problem is reported.
 */
#include "tpxdiag/ui/phonedialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/sitetext.h"
#include "platform/ui/messagebox.h"
#include "tpxdiag/ui/dialogs.h"
#include "tpxdiag/ui/sessiondialogs.h"

namespace tpx::diag {

namespace {
// Names and numbers are held as site-text bytes and are converted to UTF-8 only for display.
QString siteText(const std::string& bytes) { return QString::fromStdString(siteTextToUtf8(bytes)); }

// Dialog units across, as the dialog's font measures them (a quarter of its average width).
int dialogUnits(const QWidget* w, int units) { return w->fontMetrics().averageCharWidth() * units / 4; }

// Every entry problem appears as a critical, OK-only box with the problem's own title and text.
void showProblem(QWidget* parent, const PhoneInputProblem& p) {
    MessageBox::show(parent, QString::fromStdString(p.title), QString::fromStdString(p.text), MessageBox::OkOnly,
                     MessageBox::Critical);
}
}  // namespace

// A single character above 0xFF makes the whole string UTF-8; otherwise each character becomes one
// Latin-1 byte. Example: "Müller" gives six bytes with ü as 0xFC, while text containing U+20AC is
// encoded entirely as UTF-8.
std::string typedBytes(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 0xFF) return text.toStdString();
    return text.toLatin1().toStdString();
}

// ---- 146 ----

CPhoneNumberDialog::CPhoneNumberDialog(PhoneListFiles& files, QWidget* parent)
    : QDialog(parent), editor_(files, *this) {
    setObjectName("dialog146");
    setWindowTitle("Phone Number");
    auto* top = new QVBoxLayout(this);

    auto* group = new QGroupBox("Edit / Select", this);
    auto* row = new QHBoxLayout(group);
    list_ = new QTreeWidget(group);
    list_->setObjectName("list");
    list_->setAccessibleName("Phone numbers");
    list_->setColumnCount(2);
    list_->setHeaderLabels({"Name", "Phone Number"});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setAllColumnsShowFocus(true);
    list_->header()->setStretchLastSection(false);
    // Each column is 141 dialog units: with an average character width of 8 pixels that is 8*141/4
    // = 282 pixels, and the minimum width adds 24 pixels to the two columns together.
    list_->setColumnWidth(0, dialogUnits(this, 141));
    list_->setColumnWidth(1, dialogUnits(this, 141));
    list_->setMinimumWidth(dialogUnits(this, 2 * 141) + 24);
    list_->setMinimumHeight(fontMetrics().height() * 12);
    // Only a click (or Space, its keyboard equivalent) selects an entry; the highlight that
    // the arrow keys move does not.
    list_->viewport()->installEventFilter(this);
    // Mouse presses arrive at the viewport and key presses at the list itself, so both need the
    // filter.
    list_->installEventFilter(this);
    // A double-click first reports the row to the editor and then tries the call, so
    // double-clicking an entry dials it when the editor allows.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        editor_.click(list_->indexOfTopLevelItem(item));
        finish(editor_.call());
    });
    row->addWidget(list_, 1);

    auto* side = new QVBoxLayout;
    auto button = [&](QLayout* layout, const char* name, const QString& text, auto action) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, action);
        layout->addWidget(b);
        return b;
    };
    // Each leaves the list's selection as the editor has it (set back after Modify, Delete, Save).
    button(side, "new", "&New...", [this] {
        editor_.newEntry();
        // Stay keeps the dialog open; finish then only brings the visible selection in line with
        // the editor.
        finish(PhoneListEditor::Outcome::Stay);
    });
    button(side, "modify", "&Modify...", [this] {
        editor_.modify();
        finish(PhoneListEditor::Outcome::Stay);
    });
    button(side, "delete", "&Delete", [this] {
        editor_.remove();
        finish(PhoneListEditor::Outcome::Stay);
    });
    button(side, "save", "&Save", [this] {
        editor_.save();
        finish(PhoneListEditor::Outcome::Stay);
    });
    side->addStretch();
    row->addLayout(side);
    top->addWidget(group);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    // As the default button, Call is what Enter presses inside the dialog.
    QPushButton* call = button(bottom, "call", "&Call", [this] { finish(editor_.call()); });
    call->setDefault(true);
    button(bottom, "speedCall", "S&peed Call...", [this] { finish(editor_.speedCall()); });
    button(bottom, "quit", "&Quit", [this] { finish(editor_.quit()); });
    top->addLayout(bottom);

    // open runs last, once list_ and the buttons exist, because it can call back into listChanged
    // and focusList, which use list_.
    editor_.open();
    list_->setFocus(Qt::OtherFocusReason);
}

bool CPhoneNumberDialog::eventFilter(QObject* watched, QEvent* event) {
    // A press on empty space reports -1, so the editor drops its selection and the visible
    // selection is cleared to match; the press still reaches the view.
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QModelIndex at = list_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        editor_.click(at.isValid() ? at.row() : -1);
        if (!at.isValid()) list_->clearSelection();
    } else if (watched == list_ && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        // Space reports the highlighted row, or -1 when there is none, and is consumed so the view
        // does not change the selection on its own.
        const int row = list_->currentIndex().isValid() ? list_->currentIndex().row() : -1;
        editor_.click(row);
        if (row >= 0) list_->setCurrentItem(list_->topLevelItem(row));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

PhoneListHost::Answer CPhoneNumberDialog::message(const std::string& text, const std::string& title, Icon icon,
                                                  Buttons buttons) {
    return showMessage(this, text, title, icon, buttons);
}

std::optional<PhoneEntry> CPhoneNumberDialog::editEntry(const PhoneEntry& shown) {
    CEditPhoneNumberDialog dlg(shown, this);
    // Cancel returns nullopt; only an accepted dialog hands back its checked entry.
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.entry();
}

std::optional<std::string> CPhoneNumberDialog::speedCallNumber() {
    CSpeedCallDialog dlg(this);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.number();
}

void CPhoneNumberDialog::listChanged() {
    // The whole list is rebuilt from the editor's entries, so row numbers match the indexes that
    // click passes to the editor.
    list_->clear();
    for (const PhoneEntry& e : editor_.entries())
        list_->addTopLevelItem(new QTreeWidgetItem(QStringList{siteText(e.name), siteText(e.number)}));
}

void CPhoneNumberDialog::focusList() { list_->setFocus(Qt::OtherFocusReason); }

void CPhoneNumberDialog::finish(PhoneListEditor::Outcome outcome) {
    // Ok and Cancel end exec with an accepted or rejected result; Stay leaves the dialog open, and
    // the shown selection is only cleared, never set, here.
    switch (outcome) {
        case PhoneListEditor::Outcome::Ok: accept(); break;
        case PhoneListEditor::Outcome::Cancel: reject(); break;
        case PhoneListEditor::Outcome::Stay:
            // What the list calls selected is what shows as selected.
            if (editor_.selection() == -1) list_->clearSelection();
            break;
    }
}

// ---- 147 ----

CEditPhoneNumberDialog::CEditPhoneNumberDialog(const PhoneEntry& shown, QWidget* parent) : QDialog(parent) {
    setObjectName("dialog147");
    setWindowTitle("Edit Phone Number");
    auto* top = new QVBoxLayout(this);
    auto* group = new QGroupBox("Name / Phone Number", this);
    auto* form = new QFormLayout(group);
    auto field = [&](int id, const QString& label, const std::string& text) {
        auto* e = new QLineEdit(siteText(text), group);
        e->setObjectName(QString::number(id));
        e->setMaxLength(kPhoneFieldMax);
        // Half of 4*kPhoneFieldMax dialog units equals half the limit in average characters; for
        // example, a limit of 40 gives a box about 20 characters wide.
        e->setMinimumWidth(dialogUnits(this, 4 * kPhoneFieldMax) / 2);
        auto* l = new QLabel(label, group);
        l->setBuddy(e);
        form->addRow(l, e);
        return e;
    };
    name_ = field(1056, "&Name", shown.name);
    number_ = field(1057, "&Phone Number", shown.number);
    top->addWidget(group);
    top->addWidget(okCancel(this, true, [this] { tryAccept(); }));
    name_->setFocus(Qt::OtherFocusReason);
}

void CEditPhoneNumberDialog::tryAccept() {
    std::string name = typedBytes(name_->text());
    std::string number = typedBytes(number_->text());
    if (auto problem = checkPhoneEntry(name, number)) {
        showProblem(this, *problem);
        (name.empty() ? name_ : number_)->setFocus(Qt::OtherFocusReason);
        return;
    }
    // entry_ changes only when the checks pass, so after Cancel entry() keeps its default value.
    entry_ = {std::move(name), std::move(number)};
    accept();
}

// ---- 149 ----

CSpeedCallDialog::CSpeedCallDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("dialog149");
    setWindowTitle("Speed Call");
    auto* top = new QVBoxLayout(this);
    auto* group = new QGroupBox("&Phone Number", this);
    auto* row = new QHBoxLayout(group);
    number_ = new QLineEdit(group);
    number_->setObjectName("1060");
    number_->setMaxLength(kPhoneFieldMax);
    number_->setAccessibleName("Phone Number");
    number_->setMinimumWidth(dialogUnits(this, 4 * kPhoneFieldMax) / 2);
    row->addWidget(number_);
    top->addWidget(group);
    top->addWidget(okCancel(this, true, [this] { tryAccept(); }));
    number_->setFocus(Qt::OtherFocusReason);
}

void CSpeedCallDialog::tryAccept() {
    std::string number = typedBytes(number_->text());
    // The speed-call number has its own check; when it reports a problem the dialog stays open
    // with focus back in the field.
    if (auto problem = checkSpeedCallNumber(number)) {
        showProblem(this, *problem);
        number_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // value_ is set only on success, so number() stays empty after Cancel.
    value_ = std::move(number);
    accept();
}

}  // namespace tpx::diag
