// TpxDiag's dialogs: About (100), Serial Port Configuration (135) and Command Bar
// Customize (145). Each control carries its id as objectName.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QStringList>
#include <array>
#include <vector>

#include "platform/portmap.h"
#include "tpxdiag/link/serialsettings.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;

namespace tpx::diag {

// OK ("1") and, with `cancel`, Cancel ("2") for `dlg`: OK runs `onOk` (which accepts when
// the fields pass their checks), or simply accepts.
QDialogButtonBox* okCancel(QDialog* dlg, bool cancel = true, std::function<void()> onOk = {});

// The program icon, drawn rather than loaded so the program needs no image files.
QIcon programIcon();

class CAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDialog(QWidget* parent = nullptr);
};

class CSerialConfigDialog : public QDialog {
    Q_OBJECT
public:
    // `ports`: the devices behind COM1..COM4 (the port map shared with TpxAdmin).
    CSerialConfigDialog(const SerialDialogValues& shown, const PortMap& ports, QWidget* parent = nullptr);
    SerialDialogValues values() const;
    // The port map with the devices as edited.
    PortMap ports() const;

private:
    QComboBox* combo(int id, const QStringList& items, int selected);
    QComboBox *port_, *baud_, *parity_, *dataBits_, *stopBits_;
    QCheckBox *dtrDsr_, *rtsCts_, *xonXoff_, *reconnect_;
    std::vector<QLineEdit*> devices_;
    PortMap ports_;
};

class CCustomizeDialog : public QDialog {
    Q_OBJECT
public:
    // `names`: the display names in table order; `assignments`: B1..B10.
    CCustomizeDialog(const QStringList& names, const std::array<int, 10>& assignments, QWidget* parent = nullptr);
    // The selected item of each combo box (-1: none).
    std::array<int, 10> selectedItems() const;

private:
    std::array<QComboBox*, 10> combos_{};
};

}  // namespace tpx::diag
