/*
 * Hooks Qt's private window-system event path. Constructing the watch installs a Handler that sees
 * each window-system event before Qt handles it. The Handler calls back when a close request for
 * the watched window meets an active modal widget other than that window, then passes every event
 * on unchanged. Destroying the watch removes the handler.
 */
#include "platform/ui/closewatch.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface_p.h>

namespace tpx {

// Sits in front of Qt's handling of window system events (one handler for the program).
class CloseRequestWatch::Handler : public QWindowSystemEventHandler {
public:
    Handler(QWidget* window, std::function<void()> onDropped) : window_(window), onDropped_(std::move(onDropped)) {
        QWindowSystemInterfacePrivate::installWindowSystemEventHandler(this);
    }
    ~Handler() override { QWindowSystemInterfacePrivate::removeWindowSystemEventhandler(this); }

    bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* e) override {
        // window_ is a QPointer, so once the window is destroyed the check no longer runs.
        if (e->type == QWindowSystemInterfacePrivate::Close && window_) {
            auto* close = static_cast<QWindowSystemInterfacePrivate::CloseEvent*>(e);
            QWidget* modal = QApplication::activeModalWidget();
            // The request must name this window's own native handle, and some other modal widget
            // must be active at that moment.
            if (close->window && close->window == window_->windowHandle() && modal && modal != window_) onDropped_();
        }
        // The event always continues to Qt's own handling: the watch only reports, it never
        // consumes.
        return QWindowSystemEventHandler::sendEvent(e);
    }

private:
    QPointer<QWidget> window_;
    std::function<void()> onDropped_;
};

CloseRequestWatch::CloseRequestWatch(QWidget* window, std::function<void()> onDropped)
    : handler_(std::make_unique<Handler>(window, std::move(onDropped))) {}

CloseRequestWatch::~CloseRequestWatch() = default;

}  // namespace tpx
