// Dialog 144 "Phone Book": a thin window over PhoneBookEditor, which keeps the two sorted
// name lists in step and edits the phone book in place.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tpxadmin/shell/phonebook.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

namespace tpx::admin {

class AdminShell;

class CPhoneBookDialog : public QDialog, private PhoneBookEditor::Host {
    Q_OBJECT
public:
    CPhoneBookDialog(PhoneBook& book, AdminShell& shell, QWidget* parent);
    ~CPhoneBookDialog() override;
    // The number to dial after "Dial"; nullopt after Cancel.
    std::optional<std::string> number() const { return number_; }

private:
    void showMessage(int n) override;
    bool askYesNo(int n) override;
    void showText(const std::string& text) override;
    void refresh();

    AdminShell& shell_;
    std::unique_ptr<PhoneBookEditor> editor_;
    QComboBox* name_;
    QLineEdit* phone_;
    QPlainTextEdit* remark_;
    QListWidget* list_;
    bool refreshing_ = false;
    std::optional<std::string> number_;
};

}  // namespace tpx::admin
