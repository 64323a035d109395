// The maintenance-shell session's dialogs: Enter Password (136), Enter Command Argument (141)
// and Enter Command Arguments (142). Each has an OK button only; OK takes the fields trimmed
// on both sides and refuses an empty one with "Empty field is not allowed..."; Esc or the
// close box ends the dialog without a value.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "tpxdiag/session/shellsession.h"

class QGroupBox;
class QLineEdit;

namespace tpx::diag {

// One of TpxDiag's fixed message boxes, with its title, icon and buttons.
SessionHost::Answer showMessage(QWidget* parent, const std::string& text, const std::string& title,
                                SessionHost::Icon icon, SessionHost::Buttons buttons = SessionHost::Buttons::Ok);

class CFieldsDialog : public QDialog {
    Q_OBJECT
public:
    // The fields as OK accepted them (trimmed, none empty), in the switch's single bytes.
    std::vector<std::string> values() const { return values_; }

protected:
    // A dialog with one group box titled `groupTitle` (which may carry a mnemonic).
    CFieldsDialog(const QString& objectName, const QString& title, const QString& groupTitle, int groupId,
                  QWidget* parent);
    QLineEdit* addField(int id, int maxLength);
    QGroupBox* group() const { return group_; }

private:
    void tryAccept();
    QGroupBox* group_;
    std::vector<QLineEdit*> fields_;
    std::vector<std::string> values_;
};

// Dialog 136: the password, masked, at most 32 characters.
class CPasswordDialog : public CFieldsDialog {
    Q_OBJECT
public:
    explicit CPasswordDialog(QWidget* parent = nullptr);
};

// Dialog 141: one argument of at most 6 characters under its caption.
class CArgumentDialog : public CFieldsDialog {
    Q_OBJECT
public:
    CArgumentDialog(const QString& caption, QWidget* parent = nullptr);
};

// Dialog 142: two arguments of at most 6 characters under "first, second".
class CArgumentsDialog : public CFieldsDialog {
    Q_OBJECT
public:
    CArgumentsDialog(const QString& caption, QWidget* parent = nullptr);
};

}  // namespace tpx::diag
