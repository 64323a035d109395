// The modem's windows: Modem Configuration (144) over ModemConfiguration, the Modem Settings
// dialog its Configure and Add buttons open (device, init string, speed), and the status box
// (150), a modeless box that follows the main window.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include "tpxdiag/link/modemlist.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace tpx::diag {

class CModemConfigDialog : public QDialog {
    Q_OBJECT
public:
    // Shows `config` (already opened by its rules); OK accepts it, Cancel leaves "Device".
    explicit CModemConfigDialog(ModemConfiguration& config, QWidget* parent = nullptr);

private:
    void refill();
    void configure();
    void add();
    void remove();

    ModemConfiguration& config_;
    QComboBox* modems_;
};

class CModemSettingsDialog : public QDialog {
    Q_OBJECT
public:
    CModemSettingsDialog(const ModemEntry& shown, const QString& title, QWidget* parent = nullptr);
    // What OK accepted: a device is given; an empty name becomes "Modem on <device>".
    const ModemEntry& entry() const { return entry_; }

private:
    void tryAccept();
    QLineEdit* name_;
    QComboBox* device_;
    QLineEdit* init_;
    QComboBox* speed_;
    ModemEntry entry_;
};

class CStatusBox : public QDialog {
    Q_OBJECT
public:
    // Created hidden with the main window `frame`, which it follows while visible.
    explicit CStatusBox(QWidget* frame);
    // Shows status text `index` inside the main window, below its bars at the console's
    // corner (when hidden so far).
    void showStatus(int index);
    // Changes the text of a visible box.
    void setStatus(int index);
    void hideStatus();
    // To the console's top-left corner plus 2 units, when visible.
    void follow();
    // Where it goes: that corner, in screen coordinates.
    QPoint place() const;
    QString text() const;
    // Every text the box has shown since it was created, in order.
    const QStringList& shown() const { return shown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setText(int index);
    QWidget* frame_;
    QPointer<QWidget> watched_;
    QLabel* text_;
    QStringList shown_;
};

}  // namespace tpx::diag
