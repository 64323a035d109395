// The console both windowed programs show the switch's text in (TpxDiag's console view,
// TpxAdmin's terminal view): lines of single-byte text (Windows-1252) in a fixed-pitch font,
// drawn from the program's own text, with what a technician expects of any terminal:
//   - select and copy: drag (the view scrolls at its edges), double-click a word,
//     triple-click a line, Select All; the selection is also the X primary selection;
//   - reading back while text arrives: scrolled up, the view holds and a "new output
//     below" hint shows; End, Ctrl+End or scrolling to the bottom follows the text again,
//     and Scroll Lock toggles the same; the status bar's SCRL pane lights meanwhile;
//   - keyboard scrollback (Shift+PgUp/PgDn, Ctrl+Home/End), also from another widget;
//   - a find bar (next, previous, match case, wrap; matches highlighted; F3, Shift+F3);
//   - zoom and a fixed-pitch font of the user's choice, kept in the program's profile.
//
// The view is told which lines changed. It repaints at most about 30 times a second, and
// about 10 times while text pours in steadily (no one reads a pour
// line by line; a key typed at the view or its input box brings back the quick frames, so
// its echo shows at once): lines already on the screen are moved, not drawn again, when it
// follows the text, and only the lines that changed or came into sight are drawn. A line is
// drawn glyph by glyph at its columns, from a table of the font's glyphs for the 256 bytes
// (no text layout). The vertical scroll bar counts lines.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QRawFont>
#include <QTimer>
#include <algorithm>
#include <array>
#include <compare>
#include <string>
#include <string_view>

class QAction;
class QCheckBox;
class QKeySequence;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QToolButton;

namespace tpx {

class LineScrollBar;

// What a console view shows.
class ConsoleText {
public:
    virtual ~ConsoleText() = default;
    // Lines, the one being written last: at least 1.
    virtual int lineCount() const = 0;
    // Columns [from, from + count) of line i, one byte a column (count < 0: to the end).
    virtual std::string columns(int line, int from, int count) const = 0;
    // How many columns the horizontal scroll bar spans.
    virtual int columnCount() const = 0;
};

// A place in the text: a line and the column boundary before a character.
struct ConsolePos {
    int line = 0;
    int column = 0;
    auto operator<=>(const ConsolePos&) const = default;
};

class ConsoleView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // `profileApp` names the profile ("TPX PC Applications", profileApp) whose section
    // "Console" keeps the font ("Font") and the zoom steps ("Zoom").
    ConsoleView(const ConsoleText& text, const QString& profileApp, QWidget* parent = nullptr);
    ~ConsoleView() override;

    // The text changed from line `from` on (text added or rewritten); it was emptied; its
    // first `count` lines went away (the rest moved up).
    void linesChanged(int from);
    void cleared();
    void linesDropped(int count);
    // Draws what waits now (tests and measurements; the event loop does it by itself).
    void flush();
    static constexpr int kFrameMs = 33;
    // The frame interval while text pours, and how many frames in a row make a pour.
    static constexpr int kPourFrameMs = 100;
    static constexpr int kPourFrames = 4;
    // Text that comes within this of the last frame keeps a pour going (a reader may hand
    // a pour on in chunks a slow frame apart).
    static constexpr int kPourGapMs = kPourFrameMs + kFrameMs;
    int frameMs() const { return frameMs_; }
    // Paint events and lines drawn so far, for measurements.
    int paints() const { return paints_; }
    long long linesDrawn() const { return linesDrawn_; }

    int lineHeight() const { return lineHeight_; }
    int columnWidth() const { return columnWidth_; }
    // Whole lines the viewport shows, and the first of them.
    int visibleLines() const;
    int topLine() const;

    // Selection and copy.
    bool hasSelection() const { return anchor_ != caret_; }
    ConsolePos selectionStart() const { return std::min(anchor_, caret_); }
    ConsolePos selectionEnd() const { return std::max(anchor_, caret_); }
    // The viewport point at the left edge of `p`'s column, halfway down its line.
    QPoint pointOf(ConsolePos p) const;
    QString selectedText() const;
    void select(ConsolePos from, ConsolePos to);
    void selectAll();
    void clearSelection();
    // The selection to the clipboard; false when there is none.
    bool copy();

    // Following the text: true while the view keeps to its end.
    bool following() const { return follow_; }
    void setFollowing(bool follow);
    // The "new output below" hint is up.
    bool hintShown() const;

    // Find.
    void showFind();
    void hideFind();
    bool findVisible() const;
    // The next or previous match from the current one (or the view's top); false when
    // there is none. The match is selected and scrolled into sight.
    bool findNext();
    bool findPrevious();
    QLineEdit* findEdit() const { return findEdit_; }

    // Zoom steps (one point each) and the font, kept in the profile.
    void zoomIn();
    void zoomOut();
    void zoomReset();
    int zoom() const { return zoom_; }
    QFont textFont() const { return font_; }
    // A fixed-pitch font, at zoom 0; false (and nothing changes) for any other font.
    bool setTextFont(const QFont& font);
    void chooseFont();

    // The actions of the view's menu entries (created with the view): Edit's Copy, Select
    // All, Find..., Find Next and Find Previous; View's Zoom In, Zoom Out, Normal Size and
    // Console Font... Copy's keys are the caller's (Ctrl+Shift+C always).
    QList<QAction*> editActions() const { return editActions_; }
    QList<QAction*> viewActions() const { return viewActions_; }
    void setCopyShortcuts(const QList<QKeySequence>& keys);
    // Puts an "&Edit" menu with the edit actions into `bar` after its first menu, and the
    // view actions at the end of `viewMenu`.
    void addMenus(QMenuBar* bar, QMenu* viewMenu);

    // Scrollback keys typed in `w` (the input box) scroll the view: Shift+PgUp, Shift+PgDn,
    // Ctrl+Home, Ctrl+End and Scroll Lock.
    void takeScrollKeysFrom(QWidget* w);
    // The status bar's SCRL pane: enabled (lit) while reading back.
    void setScrollIndicator(QWidget* indicator);

    // A line's bytes as they are drawn: bytes above 127 in the Windows code page, control
    // characters as blanks.
    static QString displayText(std::string_view bytes);

signals:
    void followingChanged(bool following);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The keys that move the view (its own and the scrollback keys); true when taken.
    bool navigationKey(QKeyEvent* event);

private:
    struct Match {
        ConsolePos at;
        int length = 0;
        bool valid() const { return length > 0; }
    };
    void buildActions();
    void buildFindBar();
    void placeOverlays();
    void applyFont();
    void saveFont();
    void schedule();
    void quickFrames();
    void drawRun(QPainter& p, std::string_view bytes, double x, int baseline);
    void updateRanges();
    int maxTop() const;
    void scrollToLine(int top);
    void setTopQuietly(int top);
    void noteFollowing(bool follow);
    void showHint(bool show);
    void repaintLines(int from, int to);
    ConsolePos posAt(const QPoint& p) const;
    QRect lineRect(int line) const;
    void selectWordAt(ConsolePos p);
    void selectionChangedByUser();
    void autoScroll();
    void scrollIntoSight(const Match& m);
    Match search(ConsolePos from, bool forward, bool wrap) const;
    std::string needle() const;
    void findTextEdited();

    const ConsoleText& text_;
    QString profileApp_;
    QFont font_;        // the font at zoom 0
    QFont drawFont_;    // the font drawn with
    int zoom_ = 0;
    int lineHeight_ = 20;
    int columnWidth_ = 8;
    double advance_ = 8;
    int ascent_ = 14;
    // The draw font's glyph of each byte as displayText() shows it; 0: the font has none
    // (such a line is laid out as text, so the fallback fonts give the character).
    QRawFont rawFont_;
    std::array<quint32, 256> glyphs_{};

    // Drawing.
    QTimer frameTimer_;
    QElapsedTimer lastFlush_;
    int frameMs_ = kFrameMs;
    int busyFrames_ = 0;  // frames in a row with text that kept coming
    bool steady_ = false;  // the change waiting came within kPourGapMs of the last frame
    LineScrollBar* lineBar_ = nullptr;
    int dirtyFrom_ = -1;  // first changed line; -1: none
    bool wholeView_ = false;
    bool quietScroll_ = false;  // a scroll-bar change that moves no pixels (redrawn whole)
    int paints_ = 0;
    long long linesDrawn_ = 0;

    // Following.
    bool follow_ = true;
    bool settingTop_ = false;
    QToolButton* hint_ = nullptr;
    QPointer<QWidget> indicator_;

    // Selection.
    ConsolePos anchor_, caret_;
    bool dragging_ = false;
    QPoint dragPoint_;
    QTimer dragTimer_;
    QElapsedTimer lastDoubleClick_;
    QPoint doubleClickPoint_;

    // Find.
    QWidget* findBar_ = nullptr;
    QLineEdit* findEdit_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QCheckBox* wrap_ = nullptr;
    QLabel* findStatus_ = nullptr;
    Match current_;

    QList<QAction*> editActions_;
    QList<QAction*> viewActions_;
    QAction* copyAction_ = nullptr;
};

}  // namespace tpx
