/*
 * Builds the modem's Qt dialogs. Modem Configuration edits a ModemConfiguration held by reference:
 * Configure and Add open a Modem Settings dialog and pass its accepted entry back to the
 * configuration, and the combo box is then refilled from the configuration so the list mirrors it.
 * Modem Settings works on a copy of the entry it is given and accepts only once a device is filled
 * in. The status box is a modeless tool window placed at the console's top-left corner; on showing
 * it installs an event filter on the main window's central widget so it moves with the console,
 * and it records each text it sets.
 */
#include "tpxdiag/ui/modemdialogs.h"

#include <QComboBox>
#include <QEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/portmap.h"
#include "platform/ui/messagebox.h"
#include "tpxdiag/shell/modemcontrol.h"
#include "tpxdiag/ui/dialogs.h"

namespace tpx::diag {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
// The speeds the Speed box offers, in this order; the settings dialog appends any saved speed that
// is not in this list.
constexpr int kSpeeds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
}  // namespace

// ---- 144 ----

CModemConfigDialog::CModemConfigDialog(ModemConfiguration& config, QWidget* parent) : QDialog(parent), config_(config) {
    setObjectName("dialog144");
    setWindowTitle("Modem Configuration");
    auto* top = new QVBoxLayout(this);
    auto* group = new QGroupBox("&Select Active Device", this);
    auto* column = new QVBoxLayout(group);
    modems_ = new QComboBox(group);
    modems_->setObjectName("1036");
    modems_->setAccessibleName("Active device");
    modems_->setMinimumContentsLength(36);
    column->addWidget(modems_);
    auto* buttons = new QHBoxLayout;
    // Auto-default is turned off so that a focused Configure, Add or Remove button does not become
    // the button that Enter presses.
    auto button = [&](const char* name, const QString& text, auto action) {
        auto* b = new QPushButton(text, group);
        b->setObjectName(name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
    };
    button("1037", "&Configure...", [this] { configure(); });
    button("add", "&Add...", [this] { add(); });
    button("remove", "&Remove", [this] { remove(); });
    buttons->addStretch();
    column->addLayout(buttons);
    top->addWidget(group);
    // OK calls config_.accept() before closing the dialog, so the configuration hears of
    // acceptance only through OK.
    top->addWidget(okCancel(this, true, [this] {
        config_.accept();
        accept();
    }));
    // refill runs before the index signal is connected, and it blocks signals itself, so filling
    // the box never calls config_.select; only the user's choices reach it.
    refill();
    connect(modems_, &QComboBox::currentIndexChanged, this, [this](int row) { config_.select(row); });
}

void CModemConfigDialog::refill() {
    // Without the blocker, clear() and addItem would emit currentIndexChanged with passing rows
    // such as -1.
    const QSignalBlocker quiet(modems_);
    modems_->clear();
    for (const ModemEntry& m : config_.modems()) {
        modems_->addItem(qs(m.name));
        // The device is stored as the item's tooltip, so the list shows names and hovering shows
        // each modem's device.
        modems_->setItemData(modems_->count() - 1, qs(m.device), Qt::ToolTipRole);
    }
    // The row comes from config_, so after update, add or remove the box shows whichever row the
    // configuration now has selected.
    modems_->setCurrentIndex(config_.selected());
}

void CModemConfigDialog::configure() {
    const ModemEntry* modem = config_.selectedModem();
    // With no modem selected, for example when the list is empty, Configure only warns.
    if (!modem) {
        MessageBox::show(this, ModemConfiguration::kNoModemTitle, ModemConfiguration::kNoModemText, MessageBox::OkOnly,
                         MessageBox::Warning);
        return;
    }
    CModemSettingsDialog dlg(*modem, "Modem Settings", this);
    if (dlg.exec() != QDialog::Accepted) return;
    // Only an accepted dialog reaches update, which receives the edited copy; the list is rebuilt
    // to show the new name and device.
    config_.update(dlg.entry());
    refill();
}

void CModemConfigDialog::add() {
    // A default ModemEntry seeds the form, so its default speed decides which Speed item is chosen
    // first.
    CModemSettingsDialog dlg(ModemEntry{}, "Add Modem", this);
    if (dlg.exec() != QDialog::Accepted) return;
    // add returns false when the configuration takes no further entry; the list is refilled either
    // way.
    if (!config_.add(dlg.entry()))
        MessageBox::show(this, windowTitle(), "The list has no room for another modem.", MessageBox::OkOnly,
                         MessageBox::Warning);
    refill();
}

void CModemConfigDialog::remove() {
    const ModemEntry* modem = config_.selectedModem();
    // Unlike Configure, Remove does nothing and shows no message when nothing is selected.
    if (!modem) return;
    if (MessageBox::show(this, windowTitle(), QString("Remove '%1' from the list of modems?").arg(qs(modem->name)),
                         MessageBox::YesNo, MessageBox::Question) != MessageBox::Yes)
        return;
    config_.removeSelected();
    refill();
}

// ---- the settings of one modem ----

CModemSettingsDialog::CModemSettingsDialog(const ModemEntry& shown, const QString& title, QWidget* parent)
    : QDialog(parent), entry_(shown) {
    setObjectName("modemSettings");
    setWindowTitle(title);
    auto* top = new QVBoxLayout(this);
    auto* group = new QGroupBox("Hayes AT Modem", this);
    auto* form = new QFormLayout(group);
    auto row = [&](const QString& label, QWidget* w) {
        auto* l = new QLabel(label, group);
        l->setBuddy(w);
        form->addRow(l, w);
    };
    name_ = new QLineEdit(qs(shown.name), group);
    name_->setObjectName("name");
    name_->setMinimumWidth(fontMetrics().averageCharWidth() * 36);
    row("&Name", name_);
    device_ = new QComboBox(group);
    device_->setObjectName("device");
    device_->setEditable(true);
    device_->setMinimumContentsLength(36);
    // Each detected serial device is offered by its by-id path when it has one, else by its plain
    // path; the box stays editable for unlisted devices and host:port entries.
    for (const SerialCandidate& c : listSerialDevices()) device_->addItem(qs(c.byId.empty() ? c.path : c.byId));
    // Setting the edit text after filling keeps the saved device shown even when it is not among
    // the detected ones.
    device_->setEditText(qs(shown.device));
    device_->setToolTip("The modem's serial device, such as /dev/ttyUSB0, or host:port of a TCP serial server (rfc2217://host:port for one that takes the line settings)");
    row("&Device", device_);
    init_ = new QLineEdit(qs(shown.init), group);
    init_->setObjectName("init");
    init_->setToolTip("Sent to the modem before every call; it must answer OK");
    row("&Init string", init_);
    speed_ = new QComboBox(group);
    speed_->setObjectName("speed");
    for (int s : kSpeeds) speed_->addItem(QString::number(s), s);
    // A saved speed outside kSpeeds, for example 230400, is appended, so findData on the next line
    // always finds a row and the value is kept.
    if (speed_->findData(shown.speed) < 0) speed_->addItem(QString::number(shown.speed), shown.speed);
    speed_->setCurrentIndex(speed_->findData(shown.speed));
    row("S&peed", speed_);
    top->addWidget(group);
    top->addWidget(okCancel(this, true, [this] { tryAccept(); }));
}

void CModemSettingsDialog::tryAccept() {
    // A device that is only whitespace counts as empty: the dialog stays open and focus goes back
    // to the device box.
    const QString device = device_->currentText().trimmed();
    if (device.isEmpty()) {
        MessageBox::show(this, windowTitle(), "Give the device the modem is on.", MessageBox::OkOnly,
                         MessageBox::Warning);
        device_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // entry_ began as a copy of the shown entry, so any ModemEntry fields this dialog does not
    // edit keep their values.
    entry_.device = device.toStdString();
    entry_.name = name_->text().trimmed().toStdString();
    // Example: a blank name with device /dev/ttyUSB0 becomes "Modem on /dev/ttyUSB0".
    if (entry_.name.empty()) entry_.name = "Modem on " + entry_.device;
    entry_.init = init_->text().trimmed().toStdString();
    // The speed is read from the item data, not from the displayed text.
    entry_.speed = speed_->currentData().toInt();
    accept();
}

// ---- 150 ----

CStatusBox::CStatusBox(QWidget* frame) : QDialog(frame, Qt::Tool), frame_(frame) {
    setObjectName("dialog150");
    setWindowTitle("Modem Connection");
    // Modeless, so the main window stays usable while the box is shown.
    setModal(false);
    auto* top = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setObjectName("1063");
    text_->setAlignment(Qt::AlignCenter);
    text_->setMinimumWidth(fontMetrics().averageCharWidth() * 50);
    top->addWidget(text_);
    auto* hide = new QPushButton("&Hide", this);
    hide->setObjectName("hide");
    connect(hide, &QPushButton::clicked, this, [this] { hideStatus(); });
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(hide);
    row->addStretch();
    top->addLayout(row);
    adjustSize();
}

void CStatusBox::setText(int index) {
    // Indexes outside 1..13 fall back to text 0; for example, 14 or -1 shows modemStatusText(0).
    const QString text = qs(modemStatusText(index >= 1 && index <= 13 ? index : 0));
    text_->setText(text);
    // Every text that is set, repeats included, is appended to shown_.
    shown_ << text;
}

QPoint CStatusBox::place() const {
    // Below the menu bar and the toolbar, over the top-left corner of the console, so that
    // no menu or button (Modem Disconnect) is covered.
    auto* main = qobject_cast<QMainWindow*>(frame_);
    // Without a QMainWindow frame or a central widget, the frame itself is the anchor.
    QWidget* area = main && main->centralWidget() ? main->centralWidget() : frame_;
    // The corner is mapped to screen coordinates because the box is its own top-level tool window.
    return area->mapToGlobal(QPoint(2, 2));
}

bool CStatusBox::eventFilter(QObject* watched, QEvent* event) {
    // The console moves inside the window when a bar is shown, hidden or docked elsewhere.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) follow();
    // The event is passed on and never consumed, so the console still handles its own moves and
    // resizes.
    return QDialog::eventFilter(watched, event);
}

void CStatusBox::showStatus(int index) {
    // A box that is already visible keeps its place and text; setStatus changes the text.
    if (isVisible()) return;
    auto* main = qobject_cast<QMainWindow*>(frame_);
    // The filter is installed once per central widget; watched_ is a QPointer, so a destroyed or
    // replaced central widget leads to installing on the current one.
    if (main && main->centralWidget() && watched_ != main->centralWidget()) {
        watched_ = main->centralWidget();
        watched_->installEventFilter(this);
    }
    move(place());
    setText(index);
    show();
    raise();
}

// Ignored while hidden, so status updates never reopen a box the user has hidden.
void CStatusBox::setStatus(int index) {
    if (isVisible()) setText(index);
}

void CStatusBox::hideStatus() {
    if (isVisible()) hide();
}

void CStatusBox::follow() {
    if (isVisible()) move(place());
}

QString CStatusBox::text() const { return text_->text(); }

}  // namespace tpx::diag
