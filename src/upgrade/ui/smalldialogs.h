// The wizard's small dialogs: Test Method (134) and the Success dialog (137), and the Yes/No
// button row they share with the Warning dialog.
#pragma once

#include <QDialog>

class QButtonGroup;
class QHBoxLayout;

namespace tpx::upgrade {

struct WizardTexts;

// "&Yes" (object "1", accepts) and "&No" (object "2", rejects), Yes the default.
QHBoxLayout* yesNoButtons(QDialog* dialog, bool yesIsDefault = true);

class CTestMethodDialog : public QDialog {
    Q_OBJECT
public:
    CTestMethodDialog(const WizardTexts& texts, int method, QWidget* parent = nullptr);
    // 0 none, 1 restart first, 2 restart second.
    int method() const;

private:
    QButtonGroup* group_;
};

// RemoteLyra: Yes (another system) or No; LocalLyra: OK.
class CSuccessDialog : public QDialog {
    Q_OBJECT
public:
    explicit CSuccessDialog(const WizardTexts& texts, QWidget* parent = nullptr);
};

}  // namespace tpx::upgrade
