// CTpxDiagView: the console view. Draws the screen text of the capture console like a simple
// terminal in a fixed-pitch font, one line per line height, 90 columns wide, and scrolls to
// the end as text arrives. It takes no typing of its own: lines go to the switch through the
// input box bar and the commands.
//
// New text is drawn incrementally: each chunk only marks the band of lines it touched. The
// first chunk after a quiet spell is drawn at once (an echo shows without delay); while text
// keeps pouring in, the marks are painted together at most every 20 ms, so the view keeps up
// with a fast line without repainting per chunk.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <functional>

namespace tpx::diag {

class ScreenText;

class CTpxDiagView : public QAbstractScrollArea {
    Q_OBJECT
public:
    CTpxDiagView(const ScreenText& screen, QWidget* parent = nullptr);

    // The console font's line height (height + external leading) and column width.
    int lineHeight() const { return lineHeight_; }
    int columnWidth() const { return columnWidth_; }
    int visibleLines() const { return viewport()->height() / lineHeight_; }
    // Called once, when the view is first shown and has measured its font.
    std::function<void(int lineHeight)> onMetrics;

    // The screen text was emptied, or gained text from line `fromLine` on.
    void screenCleared();
    void screenAppended(int fromLine);
    static constexpr int kFrameMs = 20;
    // Draws what is waiting now (tests; the event loop does it by itself).
    void flush();
    // Paints and the lines they drew, for measurements.
    int paints() const { return paints_; }

    // A line of the screen text as it is drawn: one character per byte, bytes above 127 in
    // the Windows code page, control characters as blanks.
    static QString displayText(std::string_view bytes);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void scrollSizes();
    void scrollToEnd();
    void schedule();

    const ScreenText& screen_;
    QFont font_;
    int lineHeight_ = 20;
    int columnWidth_ = 8;
    bool measured_ = false;
    bool flushQueued_ = false;
    QElapsedTimer lastFlush_;
    int dirtyFrom_ = -1;  // first line to repaint, -1: nothing waits
    int paints_ = 0;
};

}  // namespace tpx::diag
