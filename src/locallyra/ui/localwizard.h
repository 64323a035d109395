// LocalLyra's wizard: the Port Info group (preset from TpxAdmin's link settings on the first
// opening), "LocalUserInfo.dat" of three lines, and the local session on the worker thread
// with the serial port of the port map.
#pragma once

#include <array>
#include <optional>

#include "locallyra/ui/portinfo.h"
#include "upgrade/trace.h"
#include "upgrade/ui/upgradewizard.h"

namespace tpx::local {

const upgrade::WizardTexts& localTexts();

class CLocalWizard : public upgrade::CUpgradeWizard {
public:
    CLocalWizard(std::filesystem::path home, std::filesystem::path startFolder);
    ~CLocalWizard() override;

    QWidget* buildSiteGroups(QWidget* parent, QComboBox* system) override;
    void takeSite() override;
    QString siteShown() const override;
    upgrade::CSessionWorker::Job sessionJob() override;
    std::string resultMessage(int code) const override;

    const PortChoice& portChoice() const { return *choice_; }

protected:
    std::string userInfoFile() const override;
    std::size_t userInfoLines() const override { return 3; }
    void applyUserInfo(const std::vector<std::string>& lines) override;
    std::vector<std::string> userInfoValues() const override;

private:
    // Set on the first opening of User Information, then by each Next.
    std::optional<PortChoice> choice_;
    std::array<QComboBox*, 5> lists_{};  // while User Information is open
    // The trace files stay open after a session until the next one opens its own or the
    // program ends; only the worker of one session at a time writes them.
    upgrade::SessionTrace trace_;
};

}  // namespace tpx::local
