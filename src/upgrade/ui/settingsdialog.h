// Settings (dialog 149): a waiting time (1 to 60 s) and a retry count (0 to 10) per phase of
// the session, and the trace level. OK stores the values at once when the timing is unchanged
// or exactly the defaults; any other change is confirmed in the Warning dialog (150) first.
#pragma once

#include <QDialog>
#include <vector>

#include "upgrade/ui/upgradewizard.h"

class QButtonGroup;
class QComboBox;

namespace tpx::upgrade {

class CSettingsDialog : public QDialog {
    Q_OBJECT
public:
    CSettingsDialog(const WizardTexts& texts, const WizardSettings& current, QWidget* parent = nullptr);
    // The values to store after OK.
    WizardSettings chosen() const { return chosen_; }

private:
    void showValues(const std::vector<Phase>& timing, int traceLevel);
    WizardSettings edited() const;
    void ok();

    const WizardTexts& texts_;
    WizardSettings current_;
    WizardSettings chosen_;
    std::vector<QComboBox*> waits_, retries_;
    QButtonGroup* trace_;
};

// Warning (dialog 150): Yes confirms the change of the default values.
class CWarningDialog : public QDialog {
    Q_OBJECT
public:
    explicit CWarningDialog(QWidget* parent = nullptr);
};

}  // namespace tpx::upgrade
