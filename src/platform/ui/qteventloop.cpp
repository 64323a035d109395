#include "platform/ui/qteventloop.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTime>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <algorithm>

namespace tpx {

QtEventLoop::QtEventLoop(QObject* parent) : QObject(parent) { elapsed_.start(); }

QtEventLoop::~QtEventLoop() = default;

std::int64_t QtEventLoop::monotonicMs() const { return elapsed_.elapsed(); }
std::int64_t QtEventLoop::calendarSeconds() const { return QDateTime::currentSecsSinceEpoch(); }
LocalTime QtEventLoop::localTime() const {
    const QDateTime now = QDateTime::currentDateTime();
    const QTime t = now.time();
    const QDate d = now.date();
    return {t.hour(), t.minute(), t.second(), d.year(), d.month(), d.day()};
}

void QtEventLoop::run(const Task& task) {
    task();
    checkWaits();
}

void QtEventLoop::post(Task task) {
    QMetaObject::invokeMethod(this, [this, task = std::move(task)] { run(task); }, Qt::QueuedConnection);
}

void QtEventLoop::postAfter(std::int64_t delayMs, Task task) {
    // The engines' time-outs are the protocols' own (3330 ms is not "about 3 s"): Qt's default
    // coarse timers may fire up to 5 % early, so every engine timer is a precise one.
    QTimer::singleShot(static_cast<int>(std::clamp<std::int64_t>(delayMs, 0, INT32_MAX)), Qt::PreciseTimer, this,
                       [this, task = std::move(task)] { run(task); });
}

void QtEventLoop::setTimer(int id, int intervalMs, Task onFire) {
    QTimer*& timer = timers_[id];
    if (!timer) {
        timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, id] {
            // Copy: the callback may re-arm or kill this very timer.
            Task task = timerTasks_[id];
            if (task) run(task);
        });
    }
    timerTasks_[id] = std::move(onFire);
    timer->start(std::max(intervalMs, 1));
}

void QtEventLoop::killTimer(int id) {
    auto it = timers_.find(id);
    if (it != timers_.end()) it->second->stop();
}

bool QtEventLoop::timerActive(int id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

bool QtEventLoop::waitUntil(const std::function<bool()>& done, std::int64_t timeoutMs) {
    if (done()) return true;
    QEventLoop nested;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, &nested, &QEventLoop::quit);
    if (timeoutMs < kForever) deadline.start(static_cast<int>(std::clamp<std::int64_t>(timeoutMs, 0, INT32_MAX)));
    if (waits_.empty() && qApp) qApp->installEventFilter(this);
    waits_.push_back({&done, &nested, QApplication::activeModalWidget()});
    nested.exec();
    waits_.erase(std::find_if(waits_.begin(), waits_.end(), [&](const Wait& w) { return w.loop == &nested; }));
    if (waits_.empty() && qApp) {
        qApp->removeEventFilter(this);
        askHeldClosesAgain();
    }
    return done();
}

void QtEventLoop::takeInputDuringWaits(QWidget* window) {
    std::erase_if(inputWindows_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    inputWindows_.emplace_back(window);
}

bool QtEventLoop::takesInput(QObject* watched) const {
    // A shortcut's event goes to the QShortcut, a child of its widget.
    QObject* owner = watched;
    while (owner && !owner->isWidgetType() && !owner->isWindowType()) owner = owner->parent();
    for (const QPointer<QWidget>& w : inputWindows_) {
        if (!w || !w->isVisible() || !owner) continue;
        if (owner == w->windowHandle()) return true;
        if (auto* widget = qobject_cast<QWidget*>(owner); widget && widget->window() == w) return true;
    }
    return false;
}

bool QtEventLoop::eventFilter(QObject* watched, QEvent* event) {
    if (waits_.empty() || takesInput(watched)) return QObject::eventFilter(watched, event);
    // A key that completes a shortcut reaches it as a Shortcut event the program sends, not
    // the window system: a menu's or a button's key is the user's all the same.
    if (event->type() == QEvent::Shortcut) return QApplication::activeModalWidget() == waits_.back().modal;
    // Otherwise only what comes from the window system (the user); the programs' own events
    // pass.
    if (!event->spontaneous()) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
            // A box the wait itself brought up (a lost line's) is answered as usual.
            return QApplication::activeModalWidget() == waits_.back().modal;
        case QEvent::Close:
            // A request to close is no typing: it is held until the waits are over, as the
            // window system's own queue would hold it, and then asked again.
            if (auto* window = qobject_cast<QWindow*>(watched);
                window && QApplication::activeModalWidget() == waits_.back().modal) {
                heldCloses_.push_back(window);
                return true;
            }
            return QObject::eventFilter(watched, event);
        default: return QObject::eventFilter(watched, event);
    }
}

void QtEventLoop::askHeldClosesAgain() {
    for (const QPointer<QWindow>& window : std::exchange(heldCloses_, {}))
        if (window) QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(window);
}

void QtEventLoop::checkWaits() {
    for (const Wait& w : waits_)
        if ((*w.done)()) w.loop->quit();
}

}  // namespace tpx
