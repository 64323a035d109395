/*
 * Builds the program's modal dialogs: the about box, the serial port configuration and the command
 * bar customisation. Each dialog sets fixed object names on itself and its controls and fills its
 * controls from the values passed in. It gives the user's choices back through accessors: values()
 * and ports() for the serial dialog, selectedItems() for the customise dialog. okCancel supplies
 * the shared button row.
 */
#include "tpxdiag/ui/dialogs.h"

#include "platform/ui/appinfo.h"
#include "platform/ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "tpxdiag/commands/commandbar.h"

namespace tpx::diag {

// With cancel false only OK is shown. An onOk callback, when given, takes the place of accept, so
// whether the dialog closes is then up to that callback.
QDialogButtonBox* okCancel(QDialog* dlg, bool cancel, std::function<void()> onOk) {
    auto* buttons = new QDialogButtonBox(cancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Ok, dlg);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");  // IDOK
    if (cancel) buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");  // IDCANCEL
    if (onOk) QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, std::move(onOk));
    else QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    // Cancel always rejects the dialog, whatever handles OK.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return buttons;
}

QIcon programIcon() { return appIcon("tpxdiag"); }

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("dialog100");
    setWindowTitle("About TPX Remote Diagnostic Tool");
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(programIcon().pixmap(32, 32));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel("TPX Remote Diagnostic Tool   Version 1.0Ab", this);
    text->setObjectName("version");
    row->addWidget(text, 1);
    top->addLayout(row);
    top->addWidget(okCancel(this, false));
    setMinimumWidth(340);
}

CSerialConfigDialog::CSerialConfigDialog(const SerialDialogValues& shown, const PortMap& ports, QWidget* parent)
    : QDialog(parent), ports_(ports) {
    setObjectName("dialog135");
    setWindowTitle("Serial Port Configuration");
    auto* top = new QVBoxLayout(this);

    auto* settings = new QGroupBox("Port Settings", this);
    auto* form = new QFormLayout(settings);
    QStringList bauds;
    for (int b : kBaudRates) bauds << QString::number(b);
    // Each combo is given the index stored in shown, so each value is a position in its list, not
    // the text shown: baud 0 is the first entry of kBaudRates.
    port_ = combo(1011, {"COM1", "COM2", "COM3", "COM4"}, shown.port);
    baud_ = combo(1013, bauds, shown.baud);
    parity_ = combo(1014, {"None", "Odd", "Even", "Mark", "Space"}, shown.parity);
    dataBits_ = combo(1020, {"5", "6", "7", "8"}, shown.dataBits);
    stopBits_ = combo(1016, {"1", "1.5", "2"}, shown.stopBits);
    // Each label becomes the buddy of its box, so the label's & mnemonic moves focus to that box.
    auto row = [&](const QString& label, QComboBox* box) {
        auto* l = new QLabel(label, settings);
        l->setBuddy(box);
        form->addRow(l, box);
    };
    row("&Port", port_);
    row("&Baud Rate", baud_);
    row("P&arity", parity_);
    row("&Data Bits", dataBits_);
    row("&Stop Bits", stopBits_);

    auto* flow = new QGroupBox("Flow Control", this);
    auto* flowLayout = new QVBoxLayout(flow);
    auto check = [&](int id, const QString& text, bool on) {
        auto* c = new QCheckBox(text, flow);
        c->setObjectName(QString::number(id));
        c->setChecked(on);
        flowLayout->addWidget(c);
        return c;
    };
    dtrDsr_ = check(1017, "D&TR / DSR", shown.dtrDsr);
    // Linux serial ports have no DSR handshake. The box keeps a stored setting as it is (a
    // profile may come from another installation) but cannot be changed, and says why.
    dtrDsr_->setEnabled(false);
    dtrDsr_->setToolTip("Not available here: Linux serial ports have no DTR/DSR handshake.\n"
                        "DTR is raised while the port is open and DSR is not watched.");
    rtsCts_ = check(1018, "&RTS / CTS", shown.rtsCts);
    xonXoff_ = check(1019, "&XON / XOFF", shown.xonXoff);
    flowLayout->addStretch();

    auto* groups = new QHBoxLayout;
    groups->addWidget(settings, 3);
    groups->addWidget(flow, 2);
    top->addLayout(groups);

    // Which device stands behind each COM port (kept with TpxAdmin's in ports.conf).
    auto* devBox = new QGroupBox("Port De&vices", this);
    devBox->setObjectName("devices");
    auto* devForm = new QFormLayout(devBox);
    for (int n = 1; n <= 4; ++n) {
        // One field for each COM port, filled from the port map. ports() skips any field that is
        // read-only.
        QLineEdit* e = portDeviceField(n, ports.com(n), "A serial device such as /dev/ttyUSB0, host:port of a TCP serial "
                                       "server, or rfc2217://host:port of one that takes the line settings", devBox);
        e->setObjectName("deviceCom" + QString::number(n));
        devForm->addRow(QString("COM%1").arg(n), e);
        devices_.push_back(e);
    }
    top->addWidget(devBox);
    reconnect_ = new QCheckBox("Connect a&gain by itself when a lost line's device is back", this);
    reconnect_->setObjectName("reconnect");
    reconnect_->setChecked(shown.reconnect);
    reconnect_->setToolTip("An adapter pulled out and plugged in again: the port opens again without a question,\n"
                           "and the capture goes on after a marked gap.");
    top->addWidget(reconnect_);
    top->addWidget(okCancel(this));
    setMinimumWidth(380);
}

QComboBox* CSerialConfigDialog::combo(int id, const QStringList& items, int selected) {
    auto* c = new QComboBox(this);
    c->setObjectName(QString::number(id));
    c->addItems(items);
    // selected picks the starting item by position in items.
    c->setCurrentIndex(selected);
    return c;
}

// Gives back indexes and flags in the same form the constructor takes.
SerialDialogValues CSerialConfigDialog::values() const {
    SerialDialogValues v;
    v.port = port_->currentIndex();
    v.baud = baud_->currentIndex();
    v.parity = parity_->currentIndex();
    v.dataBits = dataBits_->currentIndex();
    v.stopBits = stopBits_->currentIndex();
    v.dtrDsr = dtrDsr_->isChecked();
    v.rtsCts = rtsCts_->isChecked();
    v.xonXoff = xonXoff_->isChecked();
    v.reconnect = reconnect_->isChecked();
    return v;
}

PortMap CSerialConfigDialog::ports() const {
    // Starts from the map passed in, so ports not set here keep their values. An empty field
    // leaves that port's entry as it was rather than clearing it.
    PortMap map = ports_;
    for (int n = 1; n <= 4; ++n) {
        const QLineEdit* e = devices_[static_cast<std::size_t>(n - 1)];
        const QString d = e->text().trimmed();
        // A device the environment sets for this run is not the profile's to keep.
        if (!d.isEmpty() && !e->isReadOnly()) map.setCom(n, d.toStdString());
    }
    return map;
}

CCustomizeDialog::CCustomizeDialog(const QStringList& names, const std::array<int, 10>& assignments, QWidget* parent)
    : QDialog(parent) {
    setObjectName("dialog145");
    setWindowTitle("Command Bar Customize");
    auto* top = new QVBoxLayout(this);
    auto* box = new QGroupBox("Button Configuration", this);
    auto* grid = new QGridLayout(box);
    // Item 0 is "<No Command>", so the names start at item 1. CommandBar::comboItemFor turns an
    // assignment into that item's index.
    for (int b = 0; b < 10; ++b) {
        auto* c = new QComboBox(box);
        c->setObjectName(QString::number(kCustomizeFirstComboId + b));
        c->addItem("<No Command>");
        c->addItems(names);
        c->setCurrentIndex(CommandBar::comboItemFor(assignments[static_cast<std::size_t>(b)]));
        c->setMinimumContentsLength(22);
        // "Button &1" .. "Button 1&0": one mnemonic each.
        auto* l = new QLabel(b < 9 ? QString("Button &%1").arg(b + 1) : QString("Button 1&0"), box);
        l->setBuddy(c);
        // Two columns of five.
        grid->addWidget(l, b % 5, (b / 5) * 2);
        grid->addWidget(c, b % 5, (b / 5) * 2 + 1);
        combos_[static_cast<std::size_t>(b)] = c;
    }
    top->addWidget(box);
    top->addWidget(okCancel(this));
}

std::array<int, 10> CCustomizeDialog::selectedItems() const {
    std::array<int, 10> out{};
    // Returns the raw item indexes of the boxes, with 0 for "<No Command>", not the assignments
    // themselves.
    for (int b = 0; b < 10; ++b) out[static_cast<std::size_t>(b)] = combos_[static_cast<std::size_t>(b)]->currentIndex();
    return out;
}

}  // namespace tpx::diag
