#include "ui/uitest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tpx::uitest {

SimProcess::SimProcess(const QString& link, const QStringList& args) : link_(link) {
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The simulator ends with the test, however the test ends (a crash, a time-out's kill):
    // a simulator left behind would hold its pseudo-terminal and whatever waits on it.
    const pid_t test = ::getpid();
    proc_.setChildProcessModifier([test] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != test) ::_exit(1);
    });
    // A link left by a simulator that was killed points at a pseudo-terminal that may since
    // belong to another test: wait for this simulator's own link, not that one.
    QFile::remove(link);
    proc_.start(QString(TPX_BIN_DIR) + "/tpxsim", QStringList{"--pty", link} + args);
    if (!proc_.waitForStarted(5000)) return;
    for (int i = 0; i < 100 && !QFileInfo::exists(link); ++i) QTest::qWait(20);
    ok_ = QFileInfo::exists(link);
}

void SimProcess::kill() {
    if (proc_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(proc_.processId()), SIGKILL);
    proc_.waitForFinished(3000);
}

SimProcess::~SimProcess() {
    proc_.terminate();
    if (!proc_.waitForFinished(3000)) proc_.kill();
}

void screenshot(QWidget* w, const QString& name) {
    QDir().mkpath(TPX_SCREENSHOT_DIR);
    w->grab().save(QString(TPX_SCREENSHOT_DIR) + "/" + name + ".png");
}

bool fitsSmallScreen(const QWidget* w) {
    constexpr int kWidth = 1093, kHeight = 614, kPanel = 27, kTitleBar = 30;
    return w->width() <= kWidth && w->height() <= kHeight - kPanel - kTitleBar;
}

void chooseFile(QWidget* dialog, const QString& path) {
    auto* fd = qobject_cast<QFileDialog*>(dialog);
    QVERIFY(fd);
    auto* name = fd->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(name);
    name->setText(path);
    QMetaObject::invokeMethod(fd, "accept");
}

namespace {
// The parent of the pending whenModal() timers.
QObject& pendingHandlers() {
    static QObject* holder = new QObject(qApp);
    return *holder;
}
}  // namespace

void dropModalHandlers() {
    for (QObject* t : pendingHandlers().children()) delete t;
}

void whenModal(const QString& objectName, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer(&pendingHandlers());
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget* w = QApplication::activeModalWidget();
        const bool found = w && w->objectName() == objectName;
        // A loaded machine (tests run in parallel) may take seconds to show a file dialog.
        if (found || ++*tries > 2000) {
            timer->stop();
            timer->deleteLater();
        }
        if (!found) return;
        act(w);
        // A failed check inside `act` returns early: never leave the dialog hanging.
        if (w->isVisible()) QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
    });
    timer->start(10);
}

ModalScript::ModalScript() { QTimer::singleShot(10, &guard_, [this] { poll(); }); }

void ModalScript::poll() {
    QTimer::singleShot(10, &guard_, [this] { poll(); });
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    // After a failed check every dialog is turned down, so the run comes to its end.
    if (QTest::currentTestFailed()) {
        QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
        return;
    }
    if (handled_.contains(QPointer<QWidget>(w))) return;
    handled_.append(w);
    seen_ << w->objectName();
    auto handler = handlers_.value(w->objectName());
    if (handler) handler(w);
}

}  // namespace tpx::uitest
