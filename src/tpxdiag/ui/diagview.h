// CTpxDiagView: the console view. Draws the screen text of the capture console like a simple
// terminal in a fixed-pitch font, one line per line height, 90 columns wide, and scrolls to
// the end as text arrives. It keeps no typing of its own: what is typed here goes on to the
// input box bar (onTyping), whose line goes to the switch, as a terminal would take it.
// Selecting, copying (Ctrl+C as well), reading back, finding, zooming and the font are the
// shared console view's.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/consoleview.h"

namespace tpx::diag {

class ScreenText;

class CTpxDiagView : public ConsoleView {
    Q_OBJECT
public:
    CTpxDiagView(const ScreenText& screen, QWidget* parent = nullptr);
    ~CTpxDiagView() override;

    // Called once, when the view is first shown: the line height (height + external leading)
    // of the stock fixed-pitch font, which the automatic save counts in. The font the user
    // chose and the zoom only change what is drawn, not when captures are saved.
    std::function<void(int lineHeight)> onMetrics;
    // A key typed here that the view has no use for (a character, Backspace, Return).
    std::function<void(QKeyEvent* event)> onTyping;

    // The screen text was emptied, or gained text from line `fromLine` on.
    void screenCleared() { cleared(); }
    void screenAppended(int fromLine) { linesChanged(fromLine); }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Lines;
    CTpxDiagView(std::unique_ptr<Lines> lines, QWidget* parent);
    std::unique_ptr<Lines> lines_;
    bool measured_ = false;
};

}  // namespace tpx::diag
