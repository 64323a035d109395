// RemoteLyra's wizard: the phone number beside the system, "UserInfo.dat", and the remote
// session over CAPI on the worker thread.
#pragma once

#include "upgrade/ui/upgradewizard.h"

class QLineEdit;

namespace tpx::remote {

const upgrade::WizardTexts& remoteTexts();

class CRemoteWizard : public upgrade::CUpgradeWizard {
public:
    CRemoteWizard(std::filesystem::path home, std::filesystem::path startFolder);

    QWidget* buildSiteGroups(QWidget* parent, QComboBox* system) override;
    std::optional<std::string> typedPhone() const override;
    void takeSite() override;
    QString siteShown() const override;
    upgrade::CSessionWorker::Job sessionJob() override;
    std::string resultMessage(int code) const override;

protected:
    std::string userInfoFile() const override;
    std::size_t userInfoLines() const override { return 4; }
    void applyUserInfo(const std::vector<std::string>& lines) override;
    std::vector<std::string> userInfoValues() const override;
    void siteDefaults() override { phone_.clear(); }

private:
    std::string phone_;
    QLineEdit* phoneEdit_ = nullptr;  // while User Information is open
};

}  // namespace tpx::remote
