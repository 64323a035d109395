// The event loop of the Qt programs: posted tasks are queued invocations on the GUI thread,
// timers by id are QTimers, and a nested wait is a QEventLoop during which the user's input
// is dropped, so windows keep painting and link data keeps arriving while the user cannot
// act. Dropped, not held back: keys typed during a wait would otherwise be delivered after
// it, into whatever has the focus then (the file dialog that follows a login).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <map>
#include <vector>

#include "common/clock.h"

class QEventLoop;
class QWidget;
class QTimer;

namespace tpx {

class QtEventLoop : public QObject, public EventLoop {
    Q_OBJECT
public:
    explicit QtEventLoop(QObject* parent = nullptr);
    ~QtEventLoop() override;

    std::int64_t monotonicMs() const override;
    std::int64_t calendarSeconds() const override;
    LocalTime localTime() const override;

    void post(Task task) override;
    void postAfter(std::int64_t delayMs, Task task) override;
    void setTimer(int id, int intervalMs, Task onFire) override;
    void killTimer(int id) override;
    bool timerActive(int id) const override;
    bool waitUntil(const std::function<bool()>& done, std::int64_t timeoutMs) override;
    // True while a nested wait runs.
    bool waiting() const { return !waits_.empty(); }
    // `window` takes the user's input during waits (the Cancel of the very thing waited
    // for, such as a dial); the rest of the program's windows stay deaf. Until it is gone.
    void takeInputDuringWaits(QWidget* window);

private:
    void run(const Task& task);
    void checkWaits();

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool takesInput(QObject* watched) const;
    void askHeldClosesAgain();

    struct Wait {
        const std::function<bool()>* done;
        QEventLoop* loop;
        QWidget* modal;  // the modal window when the wait began: a newer one takes input
    };
    QElapsedTimer elapsed_;
    std::map<int, QTimer*> timers_;
    std::map<int, Task> timerTasks_;
    std::vector<Wait> waits_;
    std::vector<QPointer<QWindow>> heldCloses_;
    std::vector<QPointer<QWidget>> inputWindows_;
};

}  // namespace tpx
