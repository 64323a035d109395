// Helpers for the Qt tests: a tpxsim process on a pseudo-terminal, screenshots under the
// build folder, and answering the modal dialog that a command opens.
#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

class QWidget;

namespace tpx::uitest {

// Starts tpxsim --pty DIR/NAME with `args`; waits until the link exists.
class SimProcess {
public:
    SimProcess(const QString& link, const QStringList& args = {});
    ~SimProcess();
    bool ok() const { return ok_; }
    QString link() const { return link_; }
    // Kills the simulator by its pid (SIGKILL, as a crash or a pulled cable would end the
    // line) and waits until it is gone.
    void kill();

private:
    QProcess proc_;
    QString link_;
    bool ok_ = false;
};

// Saves a PNG of `w` as screenshots/<name>.png in the build folder.
void screenshot(QWidget* w, const QString& name);

// True when the window `w`, with a title bar, fits a 1366 x 768 screen at 125 % scaling
// (1093 x 614 logical pixels) under a desktop's top panel.
bool fitsSmallScreen(const QWidget* w);

// Chooses `path` in the file dialog `dialog` (a QFileDialog) and accepts it. The path is typed
// into the name field: selecting it would race with the dialog's own loading of its folder.
void chooseFile(QWidget* dialog, const QString& path);

// Runs `act` once the next modal dialog named `objectName` is up (from inside its exec).
void whenModal(const QString& objectName, std::function<void(QWidget*)> act);
// Forgets every whenModal() whose dialog has not come (between tests: a handler left by one
// must not answer the next one's dialog).
void dropModalHandlers();

// Answers the modal dialogs of a whole run as they come up (a wizard opens one after the
// other): whenever a modal dialog becomes active that has not been handled yet, the handler
// of its object name runs, from inside that dialog's exec. Handlers may open further modal
// dialogs; those are handled as well. `seen()` lists the names in the order they came up.
class ModalScript {
public:
    ModalScript();
    void on(const QString& objectName, std::function<void(QWidget*)> handler) { handlers_[objectName] = std::move(handler); }
    const QStringList& seen() const { return seen_; }

private:
    void poll();
    // A new one-shot timer per look: a timer never fires again while its own handler runs,
    // and handlers run nested dialogs.
    QObject guard_;
    QMap<QString, std::function<void(QWidget*)>> handlers_;
    QList<QPointer<QWidget>> handled_;
    QStringList seen_;
};

}  // namespace tpx::uitest
