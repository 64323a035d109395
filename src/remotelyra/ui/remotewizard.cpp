/*
 * Adapts the shared upgrade wizard to remote upgrades. remoteTexts supplies the labels and default
 * timing, the site group adds a phone number beside the system choice, and the number is saved in
 * a four-line user info file. While User Information is open, the typed number is read live from
 * its field; takeSite copies it into phone_. sessionJob takes a copy of phone_, the images and the
 * settings as SessionInputs and returns a job that the worker thread runs.
 */
#include "remotelyra/ui/remotewizard.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "common/realtimeloop.h"
#include "platform/libcapi.h"
#include "remotelyra/session.h"

namespace tpx::remote {

const upgrade::WizardTexts& remoteTexts() {
    // Built on the first call only; the default phases come from a default-constructed Timing, so
    // the wizard's defaults are the session's own.
    static const Timing defaults;
    static const upgrade::WizardTexts texts{
        true,
        "RemoteLyra",
        " Remote SW Upgrade Ver 1.2",
        " Remote SW Upgrade Settings",
        "  Monitor for Remote SW Upgrade",
        " Remote SW Upgrade",
        "Remote SW Upgrade Succeeded !",
        "Phone number",
        1028,
        3,
        4,
        "Restart Test",
        {1016, 1026, 1027},
        {"&None", "Restart &First", "Restart &Second"},
        {{"&Line connection", 1049, 1055},
         {"&Negotiation", 1050, 1056},
         {"&Checksum", 1051, 1057},
         {"&Data transfer", 1052, 1058},
         {"Line d&isconnection", 1053, 1059},
         {"&Others", 1054, 1060}},
        {defaults.line, defaults.negotiation, defaults.checksum, defaults.data, defaults.disconnect, defaults.others}};
    return texts;
}

CRemoteWizard::CRemoteWizard(std::filesystem::path home, std::filesystem::path startFolder)
    : CUpgradeWizard(remoteTexts(), std::move(home), std::move(startFolder)) {}

QWidget* CRemoteWizard::buildSiteGroups(QWidget* parent, QComboBox* system) {
    auto* box = new QGroupBox("Remote Site Info", parent);
    auto* grid = new QGridLayout(box);
    auto* systemLabel = new QLabel("&System", box);
    systemLabel->setBuddy(system);
    grid->addWidget(systemLabel, 0, 0);
    grid->addWidget(system, 0, 1);
    phoneEdit_ = new QLineEdit(QString::fromStdString(phone_), box);
    phoneEdit_->setObjectName("1001");
    phoneEdit_->setMaxLength(253);  // what an ISDN call can carry
    auto* phoneLabel = new QLabel("&Phone number", box);
    phoneLabel->setBuddy(phoneEdit_);
    grid->addWidget(phoneLabel, 1, 0);
    grid->addWidget(phoneEdit_, 1, 1);
    grid->setColumnStretch(2, 1);
    // Clearing the pointer when the dialog destroys the field makes typedPhone fall back to phone_
    // instead of reading a destroyed widget.
    QObject::connect(phoneEdit_, &QObject::destroyed, [this] { phoneEdit_ = nullptr; });
    return box;
}

std::optional<std::string> CRemoteWizard::typedPhone() const {
    return phoneEdit_ ? phoneEdit_->text().toStdString() : phone_;
}

void CRemoteWizard::takeSite() { phone_ = typedPhone().value_or(std::string()); }

QString CRemoteWizard::siteShown() const { return QString::fromStdString(phone_); }

std::string CRemoteWizard::userInfoFile() const { return std::string(upgrade::kRemoteUserInfo); }

// The line order is the one userInfoValues writes: phone, first image, second image, system name;
// setInputs takes the system first.
void CRemoteWizard::applyUserInfo(const std::vector<std::string>& lines) {
    phone_ = lines[0];
    setInputs(lines[3], lines[1], lines[2]);
}

std::vector<std::string> CRemoteWizard::userInfoValues() const {
    return {phone_, firstImage(), secondImage(), systemName()};
}

std::string CRemoteWizard::resultMessage(int code) const { return Session::resultMessage(code); }

upgrade::CSessionWorker::Job CRemoteWizard::sessionJob() {
    SessionInputs in;
    in.system = system();
    in.number = phone_;
    in.first = firstImage();
    in.second = secondImage();
    in.testMethod = settings().testMethod;
    in.traceLevel = settings().traceLevel;
    const std::vector<upgrade::Phase>& t = settings().timing;
    // The six phases are taken in the order of remoteTexts' timing groups (line, negotiation,
    // checksum, data, disconnect, others), so the vector must hold at least six.
    in.timing = Timing{t[0], t[1], t[2], t[3], t[4], t[5]};
    in.traceFolder = startFolder();
    // Everything of the session is made on the worker thread and ends with it: CAPI is
    // registered, used and released there, and the trace files are closed by the session.
    return [in](upgrade::UpgradeHost& host) {
        // The lambda holds its own copy of the inputs, so edits made in the wizard after the job
        // is built do not reach the session.
        SystemClock clock;
        LibCapi20 capi;
        upgrade::SessionTrace trace;
        Session session(capi, clock, host, trace, in);
        const int result = session.run();
        // sessionEnded gets the amount of data sent before the session is destroyed at the end of
        // the lambda.
        host.sessionEnded(session.dataSent());
        return result;
    };
}

}  // namespace tpx::remote
