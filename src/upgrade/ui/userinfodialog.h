// User Information (dialog 129): the system, the program's site groups (RemoteLyra's phone
// number, LocalLyra's port), the two image files with their Browse dialogs, and Next, Quit,
// Settings and Test Method.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace tpx::upgrade {

class CUpgradeWizard;

class CUserInfoDialog : public QDialog {
    Q_OBJECT
public:
    CUserInfoDialog(CUpgradeWizard& wizard, const std::string& systemName, const std::string& first,
                    const std::string& second, QWidget* parent = nullptr);

    QString systemName() const;
    QString firstImage() const;
    QString secondImage() const;

private:
    void browse(QLineEdit* field);
    void openSettings();
    void openTestMethod();

    CUpgradeWizard& wizard_;
    QComboBox* system_;
    QLineEdit* first_;
    QLineEdit* second_;
};

}  // namespace tpx::upgrade
