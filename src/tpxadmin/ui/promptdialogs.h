#pragma once

#include <QDialog>

#include "tpxadmin/programming/program.h"

class QLineEdit;
class QPlainTextEdit;

namespace tpx::admin {

// The keyset display as a read-only two-line edit in a fixed-pitch font.
QPlainTextEdit* makeDisplayEdit(QWidget* parent, int id);
// The keyset display text (line 1, CR LF, line 2) as the edit shows it.
QString displayLinesText(const std::string& display);

// Dialog 140 "Range Selection" (edits 1253 and 1254, display 1319) and dialog 162 "User
// Input" (edit 1320, display 1321), modal. They show the keyset display while open; OK
// stores the answer in the prompt (a range must hold two integers from 0 to 9999).
class CPromptDialog : public QDialog, private PromptView {
    Q_OBJECT
public:
    CPromptDialog(PromptSession& prompt, QWidget* parent = nullptr);
    ~CPromptDialog() override;

public slots:
    void accept() override;

private:
    void setDisplay(const std::string& text) override;
    void focusFirstEdit() override;

    PromptSession& prompt_;
    QPlainTextEdit* display_;
    QLineEdit* first_;
    QLineEdit* last_ = nullptr;
};

}  // namespace tpx::admin
