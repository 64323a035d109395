/*
 * Supplies LocalLyra's texts, list ids and default timings to the shared upgrade wizard, builds
 * its System Info and Port Info groups, and turns the wizard's choices into a session job. The
 * port choice moves in one direction: buildSiteGroups presets choice_ once and shows it, takeSite
 * copies the five list rows back into choice_ on each Next, and siteShown and sessionJob read it.
 * The job copies every input when it is made, so later edits in the dialog do not reach a session
 * already running.
 */
#include "locallyra/ui/localwizard.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "common/files.h"
#include "common/realtimeloop.h"
#include "locallyra/session.h"
#include "platform/portmap.h"

namespace tpx::local {

const upgrade::WizardTexts& localTexts() {
    // The timing rows start at the session's own Timing defaults, so the dialog and Session agree
    // when the user changes nothing.
    static const Timing defaults;
    static const upgrade::WizardTexts texts{
        false,
        "LocalLyra",
        " Local SW Upgrade Ver 1.1",
        " Local SW Upgrade Settings",
        "  Monitor for Local SW Upgrade",
        " Local SW Upgrade",
        "Local SW Upgrade Succeeded !",
        "COM port used",
        1023,
        1019,
        1024,
        "Restart Method",
        {1018, 1002, 1003},
        {"&None", "Restart &Frist", "Restart &Second"},
        {{"&Negotiation", 1049, 1055},
         {"&Checksum", 1050, 1056},
         {"&Version", 1051, 1057},
         {"&Data transfer", 1052, 1058},
         {"&Others", 1054, 1060}},
        {defaults.negotiation, defaults.checksum, defaults.version, defaults.data, defaults.others}};
    // Built once on first call and shared by every wizard made afterwards.
    return texts;
}

CLocalWizard::CLocalWizard(std::filesystem::path home, std::filesystem::path startFolder)
    : CUpgradeWizard(localTexts(), std::move(home), std::move(startFolder)) {}

CLocalWizard::~CLocalWizard() = default;

QWidget* CLocalWizard::buildSiteGroups(QWidget* parent, QComboBox* system) {
    if (!choice_) {
        // The first opening: the port TpxAdmin uses, from its link settings file.
        admin::LinkSettings s;
        std::optional<std::string> text;
        if (auto path = findFile(home(), admin::kSettingsFile)) text = readFile(*path);
        // A missing or unparsable settings file leaves the defaults COM1, 9600, None, 8 data bits,
        // 1 stop bit.
        choice_ = text && admin::parseSettingsFile(*text, s) ? portChoiceFrom(s) : PortChoice{};
    }
    auto* groups = new QWidget(parent);
    auto* col = new QVBoxLayout(groups);
    col->setContentsMargins(0, 0, 0, 0);

    auto* sysBox = new QGroupBox("System Info", groups);
    auto* sysGrid = new QGridLayout(sysBox);
    auto* systemLabel = new QLabel("&System", sysBox);
    systemLabel->setBuddy(system);
    sysGrid->addWidget(systemLabel, 0, 0);
    sysGrid->addWidget(system, 0, 1);
    sysGrid->setColumnStretch(2, 1);
    col->addWidget(sysBox);

    auto* portBox = new QGroupBox("Port Info", groups);
    auto* grid = new QGridLayout(portBox);
    auto list = [&](int at, const QString& label, int id, const QStringList& items, int row) {
        auto* c = new QComboBox(portBox);
        c->setObjectName(QString::number(id));
        c->addItems(items);
        c->setCurrentIndex(row);
        auto* l = new QLabel(label, portBox);
        l->setBuddy(c);
        // Three label and list pairs per grid row: for example, at 4 goes to row 1, label in
        // column 2 and list in column 3.
        grid->addWidget(l, at / 3, (at % 3) * 2);
        grid->addWidget(c, at / 3, (at % 3) * 2 + 1);
        return c;
    };
    QStringList rates;
    for (int r : kBaudRates) rates << QString::number(r);
    const PortChoice& c = *choice_;
    // "Ba&ud rate" and "St&op bits": "&Browse" and "&Test Method" hold B and T in this dialog.
    lists_[0] = list(0, "&COM port", 1001, {"COM1", "COM2", "COM3", "COM4"}, c.port);
    lists_[1] = list(1, "Ba&ud rate", 1006, rates, c.baud);
    lists_[2] = list(2, "&Parity", 1007, {"None", "Odd", "Even"}, c.parity);
    lists_[3] = list(3, "&Data bits", 1008, {"7", "8"}, c.dataBits);
    lists_[4] = list(4, "St&op bits", 1009, {"1", "2"}, c.stopBits);
    // Not kept in lists_, so takeSite never reads it; it offers only "None".
    list(5, "&Flow control", 1010, {"None"}, 0);
    for (QComboBox* l : lists_)
        QObject::connect(l, &QObject::destroyed, [this] { lists_.fill(nullptr); });
    col->addWidget(portBox);
    return groups;
}

void CLocalWizard::takeSite() {
    // With no lists open, choice_ keeps its last value.
    if (!lists_[0]) return;
    choice_ = PortChoice{lists_[0]->currentIndex(), lists_[1]->currentIndex(), lists_[2]->currentIndex(),
                         lists_[3]->currentIndex(), lists_[4]->currentIndex()};
}

QString CLocalWizard::siteShown() const {
    // The shown number is the row plus one: row 2 shows "COM3"; with no choice yet it shows
    // "COM1".
    return QString("COM%1").arg(portSettingsOf(choice_.value_or(PortChoice{})).port);
}

std::string CLocalWizard::userInfoFile() const { return std::string(upgrade::kLocalUserInfo); }

// The file holds first image, second image, system name, the order userInfoValues writes;
// setInputs takes the system name first.
void CLocalWizard::applyUserInfo(const std::vector<std::string>& lines) { setInputs(lines[2], lines[0], lines[1]); }

std::vector<std::string> CLocalWizard::userInfoValues() const { return {firstImage(), secondImage(), systemName()}; }

std::string CLocalWizard::resultMessage(int code) const { return Session::resultMessage(code); }

upgrade::CSessionWorker::Job CLocalWizard::sessionJob() {
    SessionInputs in;
    in.system = system();
    in.first = firstImage();
    in.second = secondImage();
    in.port = portSettingsOf(choice_.value_or(PortChoice{}));
    in.testMethod = settings().testMethod;
    in.traceLevel = settings().traceLevel;
    const std::vector<upgrade::Phase>& t = settings().timing;
    // Needs at least five timing rows, in the order of the wizard's timing groups: negotiation,
    // checksum, version, data transfer, others.
    in.timing = Timing{t[0], t[1], t[2], t[3], t[4]};
    in.traceFolder = startFolder();
    // The session's loop, the port map and the port are made on the worker thread; the port
    // is closed when the session ends, however it ends.
    return [in, trace = &trace_](upgrade::UpgradeHost& host) {
        RealTimeLoop loop;
        PortMapOpener opener(loop, PortMap::loadEffective());
        Session session(loop, opener, host, *trace, in);
        const int result = session.run();
        // Reported before the session's destructor runs at the end of this scope.
        host.sessionEnded(session.dataSent());
        return result;
    };
}

}  // namespace tpx::local
