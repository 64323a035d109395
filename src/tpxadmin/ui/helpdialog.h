#pragma once

#include <QDialog>
#include <filesystem>
#include <functional>
#include <memory>

#include "tpxadmin/programming/help.h"

class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tpx::admin {

// Dialog 160 "Help on Remote Admin Programming": the subjects in the combo box 1314 (where
// typing searches them) and the list 1317, the chosen subject's body in the edit 1315, and
// Save 1316. Modeless, outside the working dialogs; closing it drops unsaved edits. Its
// controller is the engine of programming/help.h.
class CHelpDialog : public QDialog, private HelpView {
    Q_OBJECT
public:
    CHelpDialog(HelpHost& host, const std::filesystem::path& file, QWidget* parent = nullptr);
    ~CHelpDialog() override;

    ProgrammingHelp& controller() { return *controller_; }
    // Ctrl+Tab: the programming dialog's (or the working dialog's) turn.
    std::function<void()> onCtrlTab;

private:
    // HelpView
    void showSubjects(const std::vector<std::string>& subjects) override;
    void selectSubject(int index, bool combo) override;
    void setBody(const std::string& text) override;
    std::string body() const override;
    void focusSave() override;

    std::unique_ptr<ProgrammingHelp> controller_;
    QComboBox* subjects_;
    QListWidget* list_;
    QPlainTextEdit* contents_;
    QPushButton* save_;
    bool updating_ = false;  // the dialog's own changes are no choice or edit of the user
};

}  // namespace tpx::admin
