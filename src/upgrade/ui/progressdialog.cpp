#include "upgrade/ui/progressdialog.h"

#include <algorithm>

#include <QCloseEvent>
#include <QShowEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/messagebox.h"
#include "upgrade/ui/monitorwindow.h"
#include "upgrade/ui/upgradewizard.h"
#include "upgrade/wizard.h"

namespace tpx::upgrade {

namespace {
QLineEdit* field(QWidget* parent, int id, int width = 0) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::ClickFocus);
    if (width) e->setMinimumWidth(width);
    return e;
}
QLabel* label(QWidget* parent, const QString& text) { return new QLabel(text, parent); }
QString bytes(std::size_t n) { return QString::number(static_cast<qulonglong>(n)); }
}  // namespace

CProgressDialog::CProgressDialog(CUpgradeWizard& wizard, QWidget* parent) : QDialog(parent), wizard_(wizard) {
    setObjectName("dialog133");
    const WizardTexts& t = wizard.texts();
    setWindowTitle(t.progressTitle);
    auto* top = new QVBoxLayout(this);

    auto* user = new QGroupBox("User Info", this);
    auto* userGrid = new QGridLayout(user);
    file_ = field(user, 1265, 320);
    userGrid->addWidget(label(user, "File Name"), 0, 0);
    userGrid->addWidget(file_, 0, 1, 1, 3);
    auto* site = field(user, 1001, 140);
    userGrid->addWidget(label(user, t.siteLabel), 1, 0);
    userGrid->addWidget(site, 1, 1);
    userGrid->setColumnStretch(3, 1);
    top->addWidget(user);

    auto* sys = new QGroupBox("System Info", this);
    auto* sysGrid = new QGridLayout(sys);
    auto* system = field(sys, 1011, 110);
    version_ = field(sys, 1015, 110);
    status_ = field(sys, 1272, 140);
    retry_ = field(sys, 1273, 60);
    sysGrid->addWidget(label(sys, "System"), 0, 0);
    sysGrid->addWidget(system, 0, 1);
    sysGrid->addWidget(label(sys, "Ver."), 0, 2);
    sysGrid->addWidget(version_, 0, 3);
    sysGrid->addWidget(label(sys, "Status"), 1, 0);
    sysGrid->addWidget(status_, 1, 1);
    sysGrid->addWidget(label(sys, "Retry"), 1, 2);
    sysGrid->addWidget(retry_, 1, 3);
    sysGrid->setColumnStretch(1, 1);
    sysGrid->setColumnStretch(3, 1);
    top->addWidget(sys);

    // Basic (the first file) and Extension (the second), side by side.
    auto* parts = new QHBoxLayout;
    auto part = [&](int f, const QString& title, int totalId, int currentId, int barId) {
        auto* box = new QGroupBox(title, this);
        auto* grid = new QGridLayout(box);
        auto* total = field(box, totalId, 90);
        total->setAlignment(Qt::AlignRight);
        current_[f] = field(box, currentId, 90);
        current_[f]->setAlignment(Qt::AlignRight);
        grid->addWidget(label(box, "Total"), 0, 0);
        grid->addWidget(total, 0, 1);
        grid->addWidget(label(box, "Byte(s)"), 0, 2);
        grid->addWidget(label(box, "Current"), 1, 0);
        grid->addWidget(current_[f], 1, 1);
        grid->addWidget(label(box, "Byte(s)"), 1, 2);
        bar_[f] = new QProgressBar(box);
        bar_[f]->setObjectName(QString::number(barId));
        bar_[f]->setRange(0, 100);
        grid->addWidget(bar_[f], 2, 0, 1, 3);
        parts->addWidget(box);
        totals_[f] = transferBytes(wizard.system(), f);
        total->setText(bytes(totals_[f]));
    };
    part(0, "Basic", 1268, 1269, 1262);
    part(1, "Extension", 1270, 1271, 1010);
    top->addLayout(parts);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const QString& text, int id) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    start_ = button("&Start", 1012);
    start_->setDefault(true);
    back_ = button("&Back", 1018);
    buttons->addStretch();
    monitorButton_ = button("&Monitor", t.monitorButtonId);
    stop_ = button("S&top", 0);
    stop_->setObjectName("stop");
    stop_->setEnabled(false);
    quit_ = button("&Quit", 1020);
    top->addLayout(buttons);
    connect(start_, &QPushButton::clicked, this, &CProgressDialog::start);
    connect(back_, &QPushButton::clicked, this, [this] { leave(kStepUserInfo); });
    connect(quit_, &QPushButton::clicked, this, [this] { leave(kStepEnd); });
    connect(monitorButton_, &QPushButton::clicked, this, &CProgressDialog::openMonitor);
    connect(stop_, &QPushButton::clicked, this, &CProgressDialog::askStop);

    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (worker_) refresh(worker_->progress());
    });

    // Opening: every value as at the start of a session.
    wizard_.setSessionResult(-1);
    system->setText(QString::fromStdString(wizard.systemName()));
    site->setText(wizard.siteShown());
    refresh(ProgressValues{});
}

void CProgressDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!opened_) {
        opened_ = true;
        openMonitor();
    }
}

CProgressDialog::~CProgressDialog() {
    // Only reached with a session running when the program itself goes down: the worker
    // waits for the session's end, so it still hangs up and closes its files.
    worker_.reset();
    closeMonitor();
}

void CProgressDialog::refresh(const ProgressValues& v) {
    file_->setText(QString::fromStdString(v.fileIndex == 0 ? wizard_.firstImage() : wizard_.secondImage()));
    file_->end(false);  // the file's own name is at the end
    file_->setToolTip(file_->text());
    status_->setText(QString::fromStdString(v.status));
    version_->setText(QString::fromStdString(v.version));
    retry_->setText(QString::number(v.errors));
    for (int f = 0; f < 2; ++f) {
        current_[f]->setText(bytes(v.sent[f]));
        bar_[f]->setValue(totals_[f] ? static_cast<int>(v.sent[f] * 100 / totals_[f]) : 0);
    }
}

void CProgressDialog::start() {
    if (worker_) return;
    worker_ = std::make_unique<CSessionWorker>(wizard_.sessionJob());
    connect(worker_.get(), &CSessionWorker::monitorLine, this, &CProgressDialog::monitorLine);
    connect(worker_.get(), &CSessionWorker::sessionEnded, this, &CProgressDialog::ended);
    connect(worker_.get(), &CSessionWorker::resultDetail, this,
            [this](const QString& text) { wizard_.setResultDetail(text.toStdString()); });
    wizard_.setResultDetail({});
    start_->setEnabled(false);
    back_->setEnabled(false);
    quit_->setEnabled(false);
    stop_->setEnabled(true);
    monitorButton_->setFocus();
    worker_->start();
    if (!worker_->isRunning() && !worker_->isFinished()) {
        // No thread for the session: it ends at once, as a session that could not run.
        ended(CSessionWorker::kUnknownFailure);
        return;
    }
    timer_->start();
}

void CProgressDialog::monitorLine(const QString& line) {
    appendMonitorLine(monitorText_, line.toStdString());
    if (monitor_) monitor_->appendLine(line);
}

void CProgressDialog::askStop() {
    if (!running() || !stop_->isEnabled()) return;
    if (MessageBox::show(this, wizard_.texts().program, "Stop the upgrade that is running?", MessageBox::YesNo,
                         MessageBox::Question) != MessageBox::Yes)
        return;
    // The question may have outlasted the session.
    if (!running()) return;
    stop_->setEnabled(false);
    worker_->requestStop();
}

void CProgressDialog::ended(int result) {
    timer_->stop();
    stop_->setEnabled(false);
    // The session ended under the stop question: it goes (as No), so the result is not
    // hidden behind a question about a session that is over.
    for (QMessageBox* question : findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly)) question->reject();
    const bool dataSent = worker_->progress().dataSent;
    worker_.reset();  // the thread is at its end: this only joins it
    wizard_.setSessionResult(result);
    // A failure is told while the monitor still shows the session's last lines.
    if (result != 0) wizard_.showFailure(this, dataSent);
    closeMonitor();
    if (isMinimized()) showNormal();
    wizard_.setStep(kStepResult);
    done(QDialog::Accepted);
}

void CProgressDialog::openMonitor() {
    if (monitor_) {
        if (monitor_->isMinimized()) monitor_->showNormal();
        monitor_->raise();
        monitor_->activateWindow();
        return;
    }
    // A window opened while no session runs starts with the banner.
    if (!running()) monitorText_ = monitorBanner(wizard_.texts().remote);
    // A child window: it takes input while this modal dialog is up.
    monitor_ = new CMonitorWindow(wizard_.texts().monitorTitle, this);
    monitor_->setAttribute(Qt::WA_DeleteOnClose);
    monitor_->setText(monitorText_);
    connect(monitor_, &QDialog::finished, monitor_, &QWidget::close);
    // Beside this dialog: when the screen has no room on the right, this dialog moves left
    // so that both fit (1366 x 768 at 125 % leaves about 1093 pixels); the monitor never
    // covers the Start button.
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect();
    if (screen.isValid()) {
        constexpr int kGap = 8, kFrame = 16;
        const int monitorWidth = monitor_->width() + kFrame;
        QRect mine = frameGeometry();
        if (mine.right() + kGap + monitorWidth > screen.right()) {
            move(std::max(screen.left(), screen.right() - (mine.width() + kGap + monitorWidth)), y());
            mine = frameGeometry();
        }
        monitor_->move(std::min(mine.right() + kGap, screen.right() - monitorWidth), mine.top());
    }
    monitor_->show();
}

void CProgressDialog::closeMonitor() {
    if (monitor_) monitor_->close();
}

void CProgressDialog::leave(int step) {
    if (running()) return;
    closeMonitor();
    wizard_.setStep(step);
    done(QDialog::Rejected);
}

void CProgressDialog::reject() {
    // Escape or the window's close command: the stop question while a session runs, else
    // as Quit.
    if (running()) {
        askStop();
        return;
    }
    leave(kStepEnd);
}

void CProgressDialog::closeEvent(QCloseEvent* event) {
    if (running()) {
        event->ignore();
        askStop();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace tpx::upgrade
