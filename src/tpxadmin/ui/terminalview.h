// The terminal view (control 2000): shows the terminal text of the shell and passes typed
// characters on; it never inserts what is typed (the switch's echo shows it). Ctrl+C is a
// key for the switch here; the view copies with Ctrl+Shift+C and Edit > Copy. Selecting,
// reading back, finding, zooming and the font are the shared console view's.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/consoleview.h"
#include "tpxadmin/shell/terminalbuffer.h"

namespace tpx::admin {

class CTerminalView : public ConsoleView {
    Q_OBJECT
public:
    explicit CTerminalView(QWidget* parent = nullptr);
    ~CTerminalView() override;

    // Mirrors one edit of the terminal text; `full` is the text after the edit.
    void applyEdit(const TerminalEdit& edit, const std::string& full);
    // The view's text: lines joined with "\n".
    QString toPlainText() const;

    std::function<void(unsigned code)> onTyped;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Lines;
    CTerminalView(std::unique_ptr<Lines> lines, QWidget* parent);
    std::unique_ptr<Lines> lines_;
    std::size_t shown_ = 0;  // length of the terminal text the view shows
};

}  // namespace tpx::admin
