// The progress dialog (133): starts one session on a worker thread and shows its progress,
// copied from the session's values every 500 ms while it runs. Back and Quit do nothing
// while a session runs; Stop, Escape and closing the window then ask whether to stop it,
// and a stopped session ends within a few tenths of a second with its own result. The
// session's end closes the dialog with step 3.
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>
#include <string>

#include "upgrade/ui/monitorwindow.h"
#include "upgrade/ui/sessionworker.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tpx::upgrade {

class CUpgradeWizard;

class CProgressDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 500;

    explicit CProgressDialog(CUpgradeWizard& wizard, QWidget* parent = nullptr);
    ~CProgressDialog() override;

    bool running() const { return worker_ != nullptr; }
    CMonitorWindow* monitor() const { return monitor_; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void start();
    void openMonitor();
    void closeMonitor();
    void leave(int step);
    void refresh(const ProgressValues& v);
    void monitorLine(const QString& line);
    void ended(int result);
    // Stop, Escape or the close box while a session runs: asks, then stops it.
    void askStop();

    CUpgradeWizard& wizard_;
    std::unique_ptr<CSessionWorker> worker_;
    QPointer<CMonitorWindow> monitor_;
    std::string monitorText_;
    bool opened_ = false;
    QTimer* timer_;
    std::size_t totals_[2];
    QLineEdit *file_, *status_, *version_, *retry_, *current_[2];
    QProgressBar* bar_[2];
    QPushButton *start_, *back_, *monitorButton_, *stop_, *quit_;
};

}  // namespace tpx::upgrade
