// The phone number dialogs: Phone Number (146) over PhoneListEditor, Edit Phone Number (147)
// and Speed Call (149). Names and numbers are the file's bytes: shown decoded as site text,
// typed text kept in Latin-1 where it fits (else UTF-8).
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "tpxdiag/phonelist/phonelist.h"

class QLineEdit;
class QTreeWidget;

namespace tpx::diag {

class CPhoneNumberDialog : public QDialog, private PhoneListEditor::Host {
    Q_OBJECT
public:
    // Reads the list from `files` as it opens.
    explicit CPhoneNumberDialog(PhoneListFiles& files, QWidget* parent = nullptr);
    // After OK: the number to dial.
    const std::string& number() const { return number_; }
    const PhoneListEditor& editor() const { return editor_; }
    QTreeWidget* list() const { return list_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // PhoneListEditor::Host
    Answer message(const std::string& text, const std::string& title, Icon icon, Buttons buttons) override;
    std::optional<PhoneEntry> editEntry(const PhoneEntry& shown) override;
    std::optional<std::string> speedCallNumber() override;
    void storeNumber(const std::string& number) override { number_ = number; }
    void listChanged() override;
    void focusList() override;

    void finish(PhoneListEditor::Outcome outcome);

    PhoneListEditor editor_;
    QTreeWidget* list_ = nullptr;
    std::string number_;
};

class CEditPhoneNumberDialog : public QDialog {
    Q_OBJECT
public:
    CEditPhoneNumberDialog(const PhoneEntry& shown, QWidget* parent = nullptr);
    // What OK accepted: both fields trimmed and checked.
    const PhoneEntry& entry() const { return entry_; }

private:
    void tryAccept();
    QLineEdit* name_;
    QLineEdit* number_;
    PhoneEntry entry_;
};

class CSpeedCallDialog : public QDialog {
    Q_OBJECT
public:
    explicit CSpeedCallDialog(QWidget* parent = nullptr);
    const std::string& number() const { return value_; }

private:
    void tryAccept();
    QLineEdit* number_;
    std::string value_;
};

// Typed text as bytes: Latin-1 when every character has one, else UTF-8.
std::string typedBytes(const QString& text);

}  // namespace tpx::diag
