/*
 * Shows a phone book through a PhoneBookEditor, which the dialog creates with itself as the
 * editor's Host. Every user action goes to the editor first, and then refresh() copies the
 * editor's names, selection, number and remark back into the widgets. The refreshing_ flag is set
 * for the length of refresh(), so signals that the widgets raise while being filled are not sent
 * back to the editor as edits. Dial stores the editor's dial number and accepts; Cancel rejects
 * and leaves number_ empty. The Host callbacks show texts from the shell's message table as modal
 * boxes over this dialog.
 */
#include "tpxadmin/ui/phonebookdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/sitetext.h"
#include "platform/ui/messagebox.h"
#include "tpxadmin/shell/adminshell.h"

namespace tpx::admin {

namespace {
// The editor speaks the window's UTF-8; it keeps the file's encoding itself.
QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string bytes(const QString& s) { return s.toStdString(); }
}  // namespace

CPhoneBookDialog::CPhoneBookDialog(PhoneBook& book, AdminShell& shell, QWidget* parent)
    : QDialog(parent), shell_(shell) {
    setObjectName("dialog144");
    setWindowTitle("Phone Book");

    auto* info = new QGroupBox("Site Info", this);
    auto* form = new QFormLayout(info);
    name_ = new QComboBox(info);
    name_->setObjectName("1277");
    name_->setEditable(true);
    name_->setInsertPolicy(QComboBox::NoInsert);
    name_->setMaxVisibleItems(12);
    phone_ = new QLineEdit(info);
    phone_->setObjectName("1274");
    remark_ = new QPlainTextEdit(info);
    remark_->setObjectName("1275");
    remark_->setTabChangesFocus(true);
    remark_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    remark_->setMinimumHeight(72);
    auto label = [&](const char* text, QWidget* buddy) {
        auto* l = new QLabel(text, info);
        l->setBuddy(buddy);
        return l;
    };
    form->addRow(label("&Name", name_), name_);
    form->addRow(label("&Phone No.", phone_), phone_);
    form->addRow(label("Re&mark", remark_), remark_);

    auto* sites = new QGroupBox("Site List", this);
    auto* siteLayout = new QVBoxLayout(sites);
    list_ = new QListWidget(sites);
    list_->setObjectName("1276");
    siteLayout->addWidget(list_);

    auto* insert = new QPushButton("&Insert", this);
    insert->setObjectName("insert");
    auto* remove = new QPushButton("&Delete", this);
    remove->setObjectName("delete");
    auto* update = new QPushButton("&Update", this);
    update->setObjectName("update");
    auto* dial = new QPushButton("Dial", this);
    dial->setObjectName("1");
    dial->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {insert, remove, update}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(dial);
    buttons->addWidget(cancel);

    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(info);
    left->addWidget(sites, 1);
    top->addLayout(left, 1);
    top->addLayout(buttons);
    resize(460, 420);

    // The editor is built once every widget exists, and the first refresh() runs before any signal
    // is connected, so filling the widgets at the start reaches the editor as nothing. The cast
    // picks the private Host base as the reference the editor keeps.
    editor_ = std::make_unique<PhoneBookEditor>(book, static_cast<PhoneBookEditor::Host&>(*this));
    refresh();

    // A row of -1 means the list has no current row, which gives the editor nothing to select.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (refreshing_ || row < 0) return;
        editor_->select(row);
        refresh();
    });
    // activated is raised only by the user picking an item, not by refresh() setting the index, so
    // no refreshing_ check is needed here.
    connect(name_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        editor_->select(index);
        refresh();
    });
    // editTextChanged is also raised by the clear() and setEditText() calls in refresh(), hence
    // the guard.
    connect(name_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (refreshing_) return;
        const bool found = editor_->typeName(bytes(text));
        refresh();
        // The found name's whole text is selected, so typing on replaces it.
        if (found) name_->lineEdit()->selectAll();
    });
    // textEdited is raised only by typing, never by setText() in refresh(), so this handler needs
    // no guard and does not refresh.
    connect(phone_, &QLineEdit::textEdited, this, [this](const QString& t) { editor_->editNumber(bytes(t)); });
    // textChanged is also raised by setPlainText(), so only changes made outside refresh() reach
    // the editor.
    connect(remark_, &QPlainTextEdit::textChanged, this, [this] {
        if (!refreshing_) editor_->editRemark(bytes(remark_->toPlainText()));
    });
    connect(insert, &QPushButton::clicked, this, [this] {
        editor_->insert();
        refresh();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        editor_->remove();
        refresh();
    });
    connect(update, &QPushButton::clicked, this, [this] {
        editor_->update();
        refresh();
    });
    connect(dial, &QPushButton::clicked, this, [this] {
        number_ = editor_->dialNumber();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CPhoneBookDialog::~CPhoneBookDialog() = default;

// Both name lists are rebuilt only when their length or first name differs from the editor's.
// Otherwise their items are renamed in place, which keeps the combo box's items and edit text. For
// example, an insert that adds one name makes the counts differ and forces a rebuild, while an
// update that renames a later entry leaves the count and first name alike and only resets the item
// texts.
void CPhoneBookDialog::refresh() {
    refreshing_ = true;
    const auto& names = editor_->names();
    if (list_->count() != static_cast<int>(names.size()) ||
        (list_->count() > 0 && list_->item(0)->text() != qs(names.front()))) {
        list_->clear();
        // clear() empties the combo box's edit line, so the typed text is saved here and put back
        // once the items are added again.
        const QString typed = name_->currentText();
        name_->clear();
        for (const std::string& n : names) {
            list_->addItem(qs(n));
            name_->addItem(qs(n));
        }
        name_->setEditText(typed);
    } else {
        for (int i = 0; i < list_->count(); ++i) {
            list_->item(i)->setText(qs(names[static_cast<std::size_t>(i)]));
            name_->setItemText(i, qs(names[static_cast<std::size_t>(i)]));
        }
    }
    // The list row and the combo box index come from two separate editor indices; a row of -1
    // leaves the list with no current row.
    list_->setCurrentRow(editor_->listSelected());
    const int sel = editor_->selected();
    // With no selected entry the combo box keeps its index.
    if (sel >= 0) name_->setCurrentIndex(sel);
    // Typed text stays as typed; a chosen entry shows its name.
    if (sel >= 0 || names.empty()) name_->setEditText(qs(editor_->nameText()));
    // Text is set only when it differs, because setText() moves the cursor to the end even when
    // the text is the same.
    if (phone_->text() != qs(editor_->numberText())) phone_->setText(qs(editor_->numberText()));
    if (remark_->toPlainText() != qs(editor_->remarkText())) remark_->setPlainText(qs(editor_->remarkText()));
    refreshing_ = false;
}

// n indexes the shell's message table. The site text is converted to UTF-8 and trimmed before it
// is shown.
void CPhoneBookDialog::showMessage(int n) {
    MessageBox::show(this, "TpxAdmin",
                     QString::fromStdString(siteTextToUtf8(shell_.messages().text[static_cast<std::size_t>(n)])).trimmed(),
                     MessageBox::OkOnly, MessageBox::Warning);
}

void CPhoneBookDialog::showText(const std::string& text) {
    MessageBox::show(this, "TpxAdmin", qs(text), MessageBox::OkOnly, MessageBox::Warning);
}

// Returns true only when the user answers Yes.
bool CPhoneBookDialog::askYesNo(int n) {
    return MessageBox::show(this, "TpxAdmin",
                            QString::fromStdString(siteTextToUtf8(shell_.messages().text[static_cast<std::size_t>(n)]))
                                .trimmed(),
                            MessageBox::YesNo, MessageBox::Question) == MessageBox::Yes;
}

}  // namespace tpx::admin
