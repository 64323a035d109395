/*
 * Edits a copy of the communication link settings and the port devices. Radio groups stand for the
 * line settings, and their button ids map to stored values. Edit fields hold the modem commands
 * and one device field for each COM port plus one for TELNET. The constructor checks the buttons
 * that match the current settings. OK runs validate(); when that fails it calls the invalid_
 * callback and stays open. Otherwise it builds result_ from current_, taking from the controls
 * only the groups with a checked button, and writes each editable device entry into ports_.
 */
#include "tpxadmin/ui/settingsdialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/widgets.h"

namespace tpx::admin {

namespace {
// The longest modem command accepted, in characters.
constexpr int kCommandMax = 40;

// Only printable ASCII (space to tilde) is accepted; an empty command passes.
bool printableCommand(const QString& s) {
    if (s.size() > kCommandMax) return false;
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

bool validDevice(const QString& s) {
    if (s.isEmpty()) return false;
    if (s.startsWith('/')) return true;
    int colon = s.lastIndexOf(':');
    bool ok = false;
    int port = colon > 0 ? s.mid(colon + 1).toInt(&ok) : 0;
    return ok && port > 0 && port < 65536;
}

// The init command as an edit line shows it: a trailing CR cannot be shown or typed.
QString shownCommand(const std::string& s) {
    // Latin-1 maps each byte to one character, so the chop below removes exactly the one CR byte.
    QString q = QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
    if (q.endsWith('\r')) q.chop(1);
    return q;
}
}  // namespace

// Each button's id is its index in labels, and accept() turns that index into the stored value.
// Each button's object name is the group name followed by that index.
QButtonGroup* CSettingsDialog::addGroup(QGridLayout* grid, int row, int col, const QString& title,
                                        const QStringList& labels, const QString& name) {
    auto* box = new QGroupBox(title, this);
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QRadioButton(labels[i], box);
        b->setObjectName(name + QString::number(i));
        layout->addWidget(b);
        group->addButton(b, i);
    }
    layout->addStretch();
    grid->addWidget(box, row, col);
    return group;
}

CSettingsDialog::CSettingsDialog(const LinkSettings& current, const std::vector<std::string>& initCommands,
                                 const PortMap& ports, std::function<void()> invalid, QWidget* parent)
    : QDialog(parent), current_(current), result_(current), ports_(ports), invalid_(std::move(invalid)) {
    setObjectName("dialog130");
    setWindowTitle("Communication Settings");

    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    // Button i stands for 300 << i, so the six ids cover 300 to 9600.
    baud_ = addGroup(grid, 0, 0, "&Baud Rate", {"300", "600", "1200", "2400", "4800", "9600"}, "baud");
    // Data bits are 7 plus the button id.
    dataBits_ = addGroup(grid, 0, 1, "&Data Bits", {"7", "8"}, "dataBits");
    // The stored stop bits are twice the id: 0 for "1" and 2 for "2".
    stopBits_ = addGroup(grid, 0, 2, "&Stop Bits", {"1", "2"}, "stopBits");
    parity_ = addGroup(grid, 0, 3, "&Parity", {"None", "Odd", "Even"}, "parity");
    port_ = addGroup(grid, 1, 0, "&Com Port", {"Com1", "Com2", "Com3", "Com4"}, "comPort");
    flow_ = addGroup(grid, 1, 1, "&Flow Control", {"None", "CTS/RTS"}, "flowControl");
    type_ = addGroup(grid, 1, 2, "&Type", {"Direct", "Modem", "ISDN"}, "linkType");

    auto* modem = new QFormLayout;
    top->addLayout(modem);
    init_ = new QComboBox(this);
    init_->setObjectName("initCommand");
    init_->setEditable(true);
    // The default "ATZ\r" shows as the built-in "ATZ": one entry for what looks the same.
    for (const auto& c : initCommands)
        if (init_->findText(shownCommand(c), Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
            init_->addItem(shownCommand(c));
    init_->setCurrentText(shownCommand(current.initCommand));
    escape_ = new QLineEdit(QString::fromStdString(current.escapeCommand), this);
    escape_->setObjectName("escapeCommand");
    hangup_ = new QLineEdit(QString::fromStdString(current.hangupCommand), this);
    hangup_->setObjectName("hangupCommand");
    auto label = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    modem->addRow(label("Modem &Init Command", init_), init_);
    modem->addRow(label("Modem &Escape Command", escape_), escape_);
    modem->addRow(label("Modem &Hangup Command", hangup_), hangup_);

    // "&Data Bits" has D.
    auto* devBox = new QGroupBox("Port De&vices", this);
    devBox->setObjectName("devices");
    auto* devForm = new QFormLayout(devBox);
    // An entry the environment overrides shows the device in force, read-only; the profile
    // keeps its own entry, which OK writes back unchanged.
    auto addDevice = [&](int n, const std::string& profile, const QString& name, const QString& label,
                         const QString& tip) {
        QLineEdit* e = portDeviceField(n, profile, tip, devBox);
        e->setObjectName(name);
        devForm->addRow(label, e);
        devices_.push_back(e);
    };
    // devices_ holds Com1 up to the last COM port in order, then TELNET last. accept() relies on
    // that order through n - 1 and back().
    for (int n = 1; n <= PortMap::kComPorts; ++n)
        addDevice(n, ports.com(n), "deviceCom" + QString::number(n), QString("Com%1").arg(n),
                  "A serial device such as /dev/ttyUSB0, or host:port of a TCP serial server (rfc2217://host:port for one that takes the line settings)");
    addDevice(0, ports.telnet(), "deviceTelnet", "TELNET", "host:port of the TELNET device (port settings 6 and above); rfc2217://host:port for a server that takes the line settings");
    // Beside the groups, so that the dialog fits a 1366 x 768 screen at 125 %.
    grid->addWidget(devBox, 0, 4, 2, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");  // IDOK
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &CSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSettingsDialog::reject);
    top->addWidget(buttons);

    // Each group shows the current setting. A baud rate of 300 x 2^i shows button i (any i
    // above 5 shows 9600); another rate, like a port index beyond Com4, checks no button and
    // is kept unless the user picks one.
    for (int i = 0, rate = 300; rate <= current.baudRate && rate > 0; ++i, rate *= 2) {
        if (rate == current.baudRate) {
            baud_->button(std::min(i, 5))->setChecked(true);
            break;
        }
    }
    // Any other value asks for id -1, which has no button, so the group shows no choice.
    if (auto* b = dataBits_->button(current.dataBits == 7 ? 0 : current.dataBits == 8 ? 1 : -1)) b->setChecked(true);
    if (auto* b = stopBits_->button(current.stopBits == 0 ? 0 : current.stopBits == 2 ? 1 : -1)) b->setChecked(true);
    // Parity, port, flow control and link type use the stored value as the button id directly;
    // with no button of that id, nothing is checked.
    if (auto* b = parity_->button(current.parity)) b->setChecked(true);
    if (auto* b = port_->button(current.portIndex)) b->setChecked(true);
    if (auto* b = flow_->button(current.flowControl)) b->setChecked(true);
    if (auto* b = type_->button(current.linkType)) b->setChecked(true);
}

// Returns the object name of the first field that fails, or an empty string when all pass.
// Read-only device fields are skipped, because they show the environment's device and are not
// written back.
QString CSettingsDialog::validate() const {
    if (!printableCommand(init_->currentText())) return "initCommand";
    if (!printableCommand(escape_->text())) return "escapeCommand";
    if (!printableCommand(hangup_->text())) return "hangupCommand";
    for (auto* e : devices_)
        if (!e->isReadOnly() && !validDevice(e->text().trimmed())) return e->objectName();
    return {};
}

void CSettingsDialog::accept() {
    // Only whether a field failed matters here; the invalid_ callback is optional.
    if (!validate().isEmpty()) {
        if (invalid_) invalid_();
        return;
    }
    // Starting from current_ keeps the old value of any group the user left with no button
    // checked.
    LinkSettings s = current_;
    // For example, id 5 gives 300 << 5 = 9600.
    if (baud_->checkedId() >= 0) s.baudRate = 300 << baud_->checkedId();
    if (dataBits_->checkedId() >= 0) s.dataBits = 7 + dataBits_->checkedId();
    if (stopBits_->checkedId() >= 0) s.stopBits = stopBits_->checkedId() * 2;
    if (parity_->checkedId() >= 0) s.parity = parity_->checkedId();
    if (port_->checkedId() >= 0) s.portIndex = port_->checkedId();
    if (flow_->checkedId() >= 0) s.flowControl = flow_->checkedId();
    if (type_->checkedId() >= 0) s.linkType = type_->checkedId();
    // An unchanged init command keeps its original form (the default's trailing CR).
    QString init = init_->currentText();
    // For example, a current command "ATZ\r" shows as "ATZ". If the user leaves "ATZ" in place,
    // "ATZ\r" is kept; any other text is stored exactly as typed.
    s.initCommand = init == shownCommand(current_.initCommand) ? current_.initCommand : init.toStdString();
    s.escapeCommand = escape_->text().toStdString();
    s.hangupCommand = hangup_->text().toStdString();
    result_ = s;
    for (int n = 1; n <= PortMap::kComPorts; ++n)
        if (!devices_[n - 1]->isReadOnly()) ports_.setCom(n, devices_[n - 1]->text().trimmed().toStdString());
    // The TELNET field is written through its own setter.
    if (!devices_.back()->isReadOnly()) ports_.setTelnet(devices_.back()->text().trimmed().toStdString());
    QDialog::accept();
}

}  // namespace tpx::admin
