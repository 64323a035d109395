/*
 * Builds the maintenance shell's input dialogs and maps the session's message requests onto the
 * platform message box. CFieldsDialog holds one group box of line edits, and subclasses add their
 * fields in their constructors. OK runs tryAccept, which converts and trims every field and stores
 * the results in values_ only when all of them pass. showMessage translates the session's icon and
 * button choices into MessageBox values and maps its answer back.
 */
#include "tpxdiag/ui/sessiondialogs.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/messagebox.h"
#include "platform/ui/sitetextqt.h"
#include "tpxdiag/session/shellsession.h"

namespace tpx::diag {

namespace {
// A caption from the command file shows as it is: "&" is not a mnemonic there.
QString literal(QString text) { return text.replace('&', "&&"); }

MessageBox::Icon boxIcon(SessionHost::Icon icon) {
    switch (icon) {
        case SessionHost::Icon::None: return MessageBox::NoIcon;
        case SessionHost::Icon::Information: return MessageBox::Information;
        case SessionHost::Icon::Warning: return MessageBox::Warning;
        case SessionHost::Icon::Error: return MessageBox::Critical;
        case SessionHost::Icon::Question: return MessageBox::Question;
    }
    // Reached only for a value outside the listed enumerators.
    return MessageBox::NoIcon;
}
}  // namespace

SessionHost::Answer showMessage(QWidget* parent, const std::string& text, const std::string& title,
                                SessionHost::Icon icon, SessionHost::Buttons buttons) {
    using Buttons = SessionHost::Buttons;
    using Answer = SessionHost::Answer;
    const MessageBox::Buttons b = buttons == Buttons::YesNo         ? MessageBox::YesNo
                                  : buttons == Buttons::OkCancel    ? MessageBox::OkCancel
                                  : buttons == Buttons::YesNoCancel ? MessageBox::YesNoCancel
                                                                    : MessageBox::OkOnly;
    switch (MessageBox::show(parent, QString::fromStdString(title), QString::fromStdString(text), b, boxIcon(icon))) {
        case MessageBox::Yes: return Answer::Yes;
        case MessageBox::No: return Answer::No;
        case MessageBox::Cancel: return Answer::Cancel;
        // Any other result, OK included, reports Ok.
        default: return Answer::Ok;
    }
}

CFieldsDialog::CFieldsDialog(const QString& objectName, const QString& title, const QString& groupTitle, int groupId,
                             QWidget* parent)
    : QDialog(parent) {
    setObjectName(objectName);
    setWindowTitle(title);
    auto* top = new QVBoxLayout(this);
    group_ = new QGroupBox(groupTitle, this);
    // Object names carry the numeric control ids; a groupId of 0 leaves the group unnamed.
    if (groupId) group_->setObjectName(QString::number(groupId));
    // The layout is parented to the group box, and addField relies on it through group_->layout().
    new QHBoxLayout(group_);
    top->addWidget(group_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName("1");  // IDOK
    ok->setDefault(true);
    // OK goes through tryAccept rather than accept, so the dialog closes only once every field
    // passes. Esc still rejects and leaves values_ empty.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { tryAccept(); });
    top->addWidget(buttons);
    setMinimumWidth(280);
}

QLineEdit* CFieldsDialog::addField(int id, int maxLength) {
    auto* e = new QLineEdit(group_);
    e->setObjectName(QString::number(id));
    e->setMaxLength(maxLength);
    group_->layout()->addWidget(e);
    fields_.push_back(e);
    // Only the first field added gets the initial focus.
    if (fields_.size() == 1) e->setFocus(Qt::OtherFocusReason);
    return e;
}

void CFieldsDialog::tryAccept() {
    // Values are gathered locally, so a refused field leaves values_ as it was.
    std::vector<std::string> values;
    for (QLineEdit* e : fields_) {
        // The switch takes single bytes, in Windows-1252.
        const std::optional<std::string> bytes = toWindows1252(e->text());
        // toWindows1252 gives no value when a character has no single-byte form. The first such
        // field stops the check and takes focus.
        if (!bytes) {
            MessageBox::show(this, kInputErrorTitle, kNotSendableText, MessageBox::OkOnly, MessageBox::Critical);
            e->setFocus(Qt::OtherFocusReason);
            return;
        }
        std::string v = trimField(*bytes);
        if (v.empty()) {
            MessageBox::show(this, kInputErrorTitle, kEmptyFieldText, MessageBox::OkOnly, MessageBox::Critical);
            e->setFocus(Qt::OtherFocusReason);
            return;
        }
        values.push_back(std::move(v));
    }
    values_ = std::move(values);
    accept();
}

CPasswordDialog::CPasswordDialog(QWidget* parent)
    : CFieldsDialog("dialog136", "Enter Password", "&Password", 0, parent) {
    QLineEdit* e = addField(1021, ShellSession::kPasswordMax);
    e->setEchoMode(QLineEdit::Password);
    e->setAccessibleName("Password");
}

CArgumentDialog::CArgumentDialog(const QString& caption, QWidget* parent)
    : CFieldsDialog("dialog141", "Enter Command Argument", literal(caption), 1026, parent) {
    addField(1027, ShellSession::kArgumentMax)->setAccessibleName(caption);
}

CArgumentsDialog::CArgumentsDialog(const QString& caption, QWidget* parent)
    : CFieldsDialog("dialog142", "Enter Command Arguments", literal(caption), 1028, parent) {
    // The caption splits at ", " into the two field names. "Shelf, Slot" gives "Shelf" and "Slot";
    // "A, B, C" gives "A" and "B, C"; a caption with no comma leaves the second name empty.
    const QStringList parts = caption.split(", ");
    addField(1027, ShellSession::kArgumentMax)->setAccessibleName(parts.value(0));
    addField(1030, ShellSession::kArgumentMax)->setAccessibleName(parts.mid(1).join(", "));
}

}  // namespace tpx::diag
