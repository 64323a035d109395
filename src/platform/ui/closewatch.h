// Close requests that Qt would lose. A nested wait holds user input back, and the window
// system's close request with it; when the held-back request is then handled while a modal
// dialog is up (the file dialog after a login, a message box), Qt drops it for the blocked
// window, and the program never hears that the user asked it to close. The watch sees every
// close request of its window as Qt takes it and reports the ones Qt is about to drop.
#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace tpx {

class CloseRequestWatch {
public:
    // `onDropped` runs on the GUI thread for each close request of `window` that arrives
    // while a modal dialog blocks it.
    CloseRequestWatch(QWidget* window, std::function<void()> onDropped);
    ~CloseRequestWatch();
    CloseRequestWatch(const CloseRequestWatch&) = delete;
    CloseRequestWatch& operator=(const CloseRequestWatch&) = delete;

private:
    class Handler;
    std::unique_ptr<Handler> handler_;
};

}  // namespace tpx
