/*
 * Draws a scrolling console of byte text held by a ConsoleText, one fixed-width column per byte in
 * Windows-1252, with its own glyph placement, selection, find bar, zoom and font choice. The
 * text's owner reports changes through linesChanged, linesDropped and cleared, which mark what is
 * dirty. schedule() coalesces them into frames that flush() turns into scroll-bar ranges and
 * repaints, slowing to a pour rate while text keeps arriving. While following, each frame moves
 * the view to the end; a user scroll away from the end stops following, and new text then shows
 * the hint button. Mouse, key and find actions end in select() and scrollToLine(), whose state
 * paintEvent reads back.
 */
#include "platform/ui/consoleview.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>

#include "common/sitetext.h"
#include "platform/ui/sitetextqt.h"

namespace tpx {

namespace {

// Bounds of the drawn point size, base size plus zoom.
constexpr int kMinPoints = 4;
constexpr int kMaxPoints = 72;
// Half of INT_MAX, so adding a column count to it cannot overflow; as a column it reaches past the
// end of any line.
constexpr int kLineEnd = INT_MAX / 2;  // a column past every line's end
constexpr int kWordSearch = 512;        // how far a double-click looks for a word's ends

// Byte to byte without regard to case, in the Windows code page the text is in.
const std::array<unsigned char, 256>& foldTable() {
    // Built once. Each byte maps to the byte whose character is its lower case when the code page
    // has one, otherwise to itself; e.g. 'A' (0x41) maps to 'a' (0x61).
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        std::array<char32_t, 256> code{};
        for (int b = 0; b < 256; ++b) {
            t[b] = static_cast<unsigned char>(b);
            code[b] = windows1252ToUnicode(static_cast<unsigned char>(b));
        }
        for (int b = 0; b < 256; ++b) {
            // QChar holds one UTF-16 unit, so code points above 0xFFFF are left unfolded.
            if (code[b] > 0xFFFF) continue;
            const char16_t lower = QChar(static_cast<char16_t>(code[b])).toLower().unicode();
            if (lower == code[b]) continue;
            // If several bytes share that lower-case character, the last one in the page wins.
            for (int o = 0; o < 256; ++o)
                if (code[o] == lower) t[b] = static_cast<unsigned char>(o);
        }
        return t;
    }();
    return table;
}

// Text as searched: control characters blank as on the screen, folded unless case matters.
void prepareForSearch(std::string& s, bool matchCase) {
    const auto& fold = foldTable();
    for (char& c : s) {
        auto b = static_cast<unsigned char>(c);
        // Control bytes become spaces as in displayText, so a match spans what the user sees. The
        // needle goes through the same function, so both sides compare alike.
        if (b < 0x20 || b == 0x7F) b = ' ';
        if (!matchCase) b = fold[b];
        c = static_cast<char>(b);
    }
}

// Bytes that belong to a word for double-click selection: letters and digits plus the punctuation
// of paths, addresses and host:port, so "user@host:/tmp/x.log" selects as one word. Bytes from
// 0x80 up count by their Unicode character.
bool wordByte(unsigned char b) {
    if (b >= 0x80) return QChar(static_cast<char16_t>(windows1252ToUnicode(b))).isLetterOrNumber();
    return std::isalnum(b) || b == '_' || b == '.' || b == '-' || b == '/' || b == ':' || b == '@';
}

}  // namespace

// The vertical scroll bar counts lines, so while the text pours its range and value change
// every frame; it is drawn again only when that moves its handle or changes its arrows, and
// while the view follows a pour (unhurried) at most every kRestMs.
class LineScrollBar : public QScrollBar {
public:
    static constexpr int kRestMs = 500;
    explicit LineScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
        later_.setSingleShot(true);
        // The deferred redraw replays a value change, so the handle catches up with the latest
        // value.
        connect(&later_, &QTimer::timeout, this, [this] { sliderChange(SliderValueChange); });
    }
    void setUnhurried(bool on) {
        // Leaving unhurried mode draws any deferred change at once.
        if (on == unhurried_) return;
        unhurried_ = on;
        if (!on && later_.isActive()) {
            later_.stop();
            sliderChange(SliderValueChange);
        }
    }

protected:
    void sliderChange(SliderChange change) override {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        const QRect handle = style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this);
        // Bit 1 marks the top end and bit 2 the bottom end; a change in either can change how the
        // arrows are drawn.
        const int ends = (value() == minimum() ? 1 : 0) | (value() == maximum() ? 2 : 0);
        // Same handle rectangle and same ends means nothing visible changed, so the base class is
        // not told and the bar is not redrawn.
        if (change != SliderOrientationChange && handle == handle_ && ends == ends_) return;
        // While pouring, redraws are spaced kRestMs apart and the pending timer draws the latest
        // state when the gap is up; e.g. a bar drawn 200 ms ago waits 300 ms more. A handle held
        // by the mouse is never delayed.
        if (unhurried_ && change != SliderOrientationChange && !isSliderDown() && drawn_.isValid() &&
            drawn_.elapsed() < kRestMs) {
            if (!later_.isActive()) later_.start(static_cast<int>(kRestMs - drawn_.elapsed()));
            return;
        }
        later_.stop();
        drawn_.start();
        handle_ = handle;
        ends_ = ends;
        QScrollBar::sliderChange(change);
    }
    void resizeEvent(QResizeEvent* event) override {
        // A resize moves the handle's pixel rectangle, so the remembered one is forgotten and the
        // next change is drawn.
        handle_ = {};
        QScrollBar::resizeEvent(event);
    }

private:
    QRect handle_;
    // -1 never matches a real ends value, so the first change always draws.
    int ends_ = -1;
    bool unhurried_ = false;
    QElapsedTimer drawn_;
    QTimer later_;
};

ConsoleView::ConsoleView(const ConsoleText& text, const QString& profileApp, QWidget* parent)
    : QAbstractScrollArea(parent), text_(text), profileApp_(profileApp) {
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);  // paints every pixel: scrolls by moving them
    viewport()->setCursor(Qt::IBeamCursor);
    lineBar_ = new LineScrollBar(this);
    setVerticalScrollBar(lineBar_);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Both bars start empty; updateRanges sets them once the font is known.
    verticalScrollBar()->setRange(0, 0);
    horizontalScrollBar()->setRange(0, 0);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Moves made by the view itself set settingTop_; only the user's moves reach the code
        // below.
        if (settingTop_) return;
        // The user moved the view: at the end it follows the text, elsewhere it holds. The
        // handle goes where the user put it at once.
        lineBar_->setUnhurried(false);
        // Reaching maxTop by hand resumes following, so dragging the handle to the bottom acts
        // like End.
        noteFollowing(value >= maxTop());
    });

    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { flush(); });
    dragTimer_.setInterval(50);
    connect(&dragTimer_, &QTimer::timeout, this, [this] { autoScroll(); });

    hint_ = new QToolButton(this);
    hint_->setObjectName("newOutputHint");
    hint_->setText("new output below");
    hint_->setToolTip("Follow the text again (End)");
    hint_->setArrowType(Qt::DownArrow);
    hint_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    hint_->setAutoRaise(false);
    hint_->setCursor(Qt::PointingHandCursor);
    hint_->setFocusPolicy(Qt::NoFocus);
    hint_->hide();
    connect(hint_, &QToolButton::clicked, this, [this] { setFollowing(true); });

    // The saved font is taken only if it parses and is fixed-pitch; otherwise the system fixed
    // font stays. Zoom is clamped to -20..40 whatever the profile holds.
    QSettings profile("TPX PC Applications", profileApp_);
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font_.setStyleHint(QFont::TypeWriter);
    QFont kept;
    if (profile.contains("Console/Font") && kept.fromString(profile.value("Console/Font").toString()) &&
        QFontInfo(kept).fixedPitch())
        font_ = kept;
    zoom_ = std::clamp(profile.value("Console/Zoom", 0).toInt(), -20, 40);

    buildActions();
    // The find bar and the hint must exist before applyFont, which places them through
    // placeOverlays.
    buildFindBar();
    applyFont();
}

ConsoleView::~ConsoleView() = default;

// Every byte gives exactly one QChar, so column n of the bytes is character n of the result;
// control bytes show as spaces.
QString ConsoleView::displayText(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) out += QChar(' ');
        else if (b < 0x80) out += QChar(b);
        else out += QChar(static_cast<char16_t>(windows1252ToUnicode(b)));
    }
    return out;
}

// ---- actions and the find bar ----

void ConsoleView::buildActions() {
    // Each action belongs to the view and is added to it, so its shortcuts work through the view's
    // own window as well as through the menus that addMenus builds.
    auto make = [this](const char* text, const char* name, const char* tip, QList<QKeySequence> keys,
                       auto slot) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        a->setStatusTip(tip);
        a->setShortcuts(keys);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    copyAction_ = make("&Copy", "editCopy", "Copy the selected text to the clipboard",
                       {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)}, [this] { copy(); });
    // Copy starts disabled; select() enables it whenever there is a selection.
    copyAction_->setEnabled(false);
    editActions_ << copyAction_
                 << make("Select &All", "editSelectAll", "Select all the text of the console", {QKeySequence::SelectAll},
                         [this] { selectAll(); })
                 << make("&Find...", "editFind", "Find text in the console", {QKeySequence::Find}, [this] { showFind(); })
                 << make("Find &Next", "editFindNext", "Find the next place of the text",
                         {QKeySequence(Qt::Key_F3)}, [this] {
                             // With nothing to search for, F3 opens the find bar instead.
                             if (findEdit_->text().isEmpty()) showFind();
                             else findNext();
                         })
                 << make("Find &Previous", "editFindPrevious", "Find the place of the text before this one",
                         {QKeySequence(Qt::SHIFT | Qt::Key_F3)}, [this] {
                             if (findEdit_->text().isEmpty()) showFind();
                             else findPrevious();
                         });
    viewActions_ << make("&Zoom In", "viewZoomIn", "Show the console's text larger",
                         {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)}, [this] { zoomIn(); })
                 << make("Zoom &Out", "viewZoomOut", "Show the console's text smaller", {QKeySequence::ZoomOut},
                         [this] { zoomOut(); })
                 << make("&Normal Size", "viewZoomReset", "Show the console's text at its normal size",
                         {QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { zoomReset(); })
                 << make("Console &Font...", "viewConsoleFont", "Choose the console's font (fixed-pitch fonts)", {},
                         [this] { chooseFont(); });
    addActions(editActions_);
    addActions(viewActions_);
}

void ConsoleView::setCopyShortcuts(const QList<QKeySequence>& keys) {
    // The caller's keys are added to Ctrl+Shift+C, never in place of it.
    QList<QKeySequence> all = keys;
    all << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
    copyAction_->setShortcuts(all);
}

void ConsoleView::addMenus(QMenuBar* bar, QMenu* viewMenu) {
    auto* edit = new QMenu("&Edit", bar);
    edit->setObjectName("menuEdit");
    // Copy and Select All are split from the find actions by a separator. The Edit menu goes
    // second in the bar, after its first menu, when the bar already has one.
    edit->addActions(editActions_.mid(0, 2));
    edit->addSeparator();
    edit->addActions(editActions_.mid(2));
    const QList<QAction*> menus = bar->actions();
    if (menus.size() > 1) bar->insertMenu(menus.at(1), edit);
    else bar->addMenu(edit);
    if (viewMenu) {
        viewMenu->addSeparator();
        viewMenu->addActions(viewActions_);
    }
}

void ConsoleView::buildFindBar() {
    findBar_ = new QWidget(this);
    findBar_->setObjectName("findBar");
    findBar_->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(findBar_);
    row->setContentsMargins(4, 2, 4, 2);
    auto* label = new QLabel("F&ind:", findBar_);
    findEdit_ = new QLineEdit(findBar_);
    findEdit_->setObjectName("findText");
    findEdit_->setClearButtonEnabled(true);
    label->setBuddy(findEdit_);
    auto button = [this](const char* text, const char* name, Qt::ArrowType arrow, const char* tip) {
        auto* b = new QToolButton(findBar_);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(tip);
        b->setArrowType(arrow);
        b->setToolButtonStyle(arrow == Qt::NoArrow ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
        return b;
    };
    QToolButton* previous = button("&Previous", "findPrevious", Qt::UpArrow, "Find the place before (Shift+F3)");
    QToolButton* next = button("&Next", "findNext", Qt::DownArrow, "Find the next place (F3)");
    matchCase_ = new QCheckBox("Match &case", findBar_);
    matchCase_->setObjectName("findMatchCase");
    wrap_ = new QCheckBox("&Wrap", findBar_);
    wrap_->setObjectName("findWrap");
    wrap_->setToolTip("Go on from the other end of the text");
    wrap_->setChecked(true);
    findStatus_ = new QLabel(findBar_);
    findStatus_->setObjectName("findStatus");
    QToolButton* close = button("Close", "findClose", Qt::NoArrow, "Close the find bar (Esc)");
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setToolButtonStyle(Qt::ToolButtonIconOnly);
    row->addWidget(label);
    row->addWidget(findEdit_, 1);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(matchCase_);
    row->addWidget(wrap_);
    row->addWidget(findStatus_, 1);
    row->addWidget(close);
    findBar_->hide();

    connect(next, &QToolButton::clicked, this, [this] { findNext(); });
    connect(previous, &QToolButton::clicked, this, [this] { findPrevious(); });
    connect(close, &QToolButton::clicked, this, [this] { hideFind(); });
    connect(findEdit_, &QLineEdit::textEdited, this, [this] { findTextEdited(); });
    connect(matchCase_, &QCheckBox::toggled, this, [this] { findTextEdited(); });
    findEdit_->installEventFilter(this);
}

void ConsoleView::showFind() {
    // A one-line selection of at most 80 characters becomes the search text; longer or multi-line
    // selections leave the text as it was.
    if (hasSelection() && anchor_.line == caret_.line) {
        const QString picked = selectedText();
        if (!picked.isEmpty() && picked.size() <= 80) findEdit_->setText(picked);
    }
    if (!findBar_->isVisible()) {
        // The bar takes a strip below the viewport through the viewport margin, so the text area
        // shrinks instead of being covered.
        setViewportMargins(0, 0, 0, findBar_->sizeHint().height());
        findBar_->show();
        placeOverlays();
    }
    findEdit_->selectAll();
    findEdit_->setFocus(Qt::ShortcutFocusReason);
    viewport()->update();
}

void ConsoleView::hideFind() {
    if (!findBar_->isVisible()) return;
    const bool hadFocus = findBar_->isAncestorOf(QApplication::focusWidget());
    findBar_->hide();
    setViewportMargins(0, 0, 0, 0);
    placeOverlays();
    // With the current match forgotten, the next search starts again from the view's top.
    current_ = {};
    findStatus_->clear();
    // Focus goes back to the view only if it was inside the bar.
    if (hadFocus) setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

bool ConsoleView::findVisible() const { return findBar_->isVisible(); }

std::string ConsoleView::needle() const {
    // Search text with characters outside Windows-1252 gives an empty needle, and search() then
    // finds nothing.
    std::string n = toWindows1252(findEdit_->text()).value_or(std::string());
    prepareForSearch(n, matchCase_->isChecked());
    return n;
}

ConsoleView::Match ConsoleView::search(ConsolePos from, bool forward, bool wrap) const {
    const std::string n = needle();
    if (n.empty()) return {};
    const bool matchCase = matchCase_->isChecked();
    const int lines = text_.lineCount();
    // The start position is pulled inside the text.
    from.line = std::clamp(from.line, 0, lines - 1);
    from.column = std::max(0, from.column);
    const auto len = static_cast<int>(n.size());
    // Every line once, then the starting line again for what lies on the other side of
    // `from` (wrapped).
    for (int k = 0; k <= lines; ++k) {
        int line = forward ? from.line + k : from.line - k;
        if (line >= lines || line < 0) {
            if (!wrap) break;
            // One step past either end is all wrapping must undo, since k never exceeds lines.
            line = forward ? line - lines : line + lines;
        }
        std::string s = text_.columns(line, 0, -1);
        prepareForSearch(s, matchCase);
        std::size_t at = std::string::npos;
        const auto col = static_cast<std::size_t>(from.column);
        if (forward) {
            if (k == 0) at = s.find(n, col);
            else if (k < lines) at = s.find(n);
            else if ((at = s.find(n)) != std::string::npos && at >= col) at = std::string::npos;
        } else {
            // Backward, a match must start before `from`: rfind at col - 1, and none at column 0.
            if (k == 0) at = col == 0 ? std::string::npos : s.rfind(n, col - 1);
            else if (k < lines) at = s.rfind(n);
            else if ((at = s.rfind(n)) != std::string::npos && at <= col) at = std::string::npos;
        }
        if (at != std::string::npos) return {{line, static_cast<int>(at)}, len};
    }
    return {};
}

void ConsoleView::findTextEdited() {
    // As the text is typed, the match starts where the current one does (or the view's top).
    const ConsolePos from = current_.valid() ? current_.at : ConsolePos{topLine(), 0};
    current_ = {};
    const Match m = search(from, true, wrap_->isChecked());
    findStatus_->setText(m.valid() || findEdit_->text().isEmpty() ? QString() : QString("Not found"));
    if (m.valid()) {
        current_ = m;
        select(m.at, {m.at.line, m.at.column + m.length});
        scrollIntoSight(m);
    }
    viewport()->update();
}

bool ConsoleView::findNext() {
    if (!findVisible()) showFind();
    // Starting one column after the current match moves on even through overlapping matches: "aa"
    // in "aaa" is found at 0, then at 1.
    const ConsolePos from = current_.valid() ? ConsolePos{current_.at.line, current_.at.column + 1}
                                             : ConsolePos{topLine(), 0};
    const Match m = search(from, true, wrap_->isChecked());
    if (!m.valid()) {
        findStatus_->setText(findEdit_->text().isEmpty() ? QString() : QString("Not found"));
        viewport()->update();
        return false;
    }
    // A forward search from past the current match can land at or before it only by wrapping.
    findStatus_->setText(current_.valid() && m.at <= current_.at ? QString("Wrapped to the top") : QString());
    current_ = m;
    select(m.at, {m.at.line, m.at.column + m.length});
    scrollIntoSight(m);
    return true;
}

bool ConsoleView::findPrevious() {
    if (!findVisible()) showFind();
    // Without a current match the search goes backward from the first line below the view, so the
    // view's last line is searched first.
    const ConsolePos from = current_.valid() ? current_.at : ConsolePos{topLine() + visibleLines(), 0};
    const Match m = search(from, false, wrap_->isChecked());
    if (!m.valid()) {
        findStatus_->setText(findEdit_->text().isEmpty() ? QString() : QString("Not found"));
        viewport()->update();
        return false;
    }
    findStatus_->setText(current_.valid() && m.at >= current_.at ? QString("Wrapped to the end") : QString());
    current_ = m;
    select(m.at, {m.at.line, m.at.column + m.length});
    scrollIntoSight(m);
    return true;
}

void ConsoleView::scrollIntoSight(const Match& m) {
    const int top = topLine();
    // A match out of sight is brought to the middle of the view; scrollToLine clamps near either
    // end.
    if (m.at.line < top || m.at.line >= top + visibleLines()) scrollToLine(m.at.line - visibleLines() / 2);
    QScrollBar* h = horizontalScrollBar();
    const int cols = std::max(1, viewport()->width() / columnWidth_);
    // When any part of the match is hidden, it is put a quarter of the view's width from the left
    // edge.
    if (m.at.column < h->value() || m.at.column + m.length > h->value() + cols)
        h->setValue(std::max(0, m.at.column - cols / 4));
    viewport()->update();
}

// ---- zoom and font ----

void ConsoleView::applyFont() {
    drawFont_ = font_;
    // A font sized in pixels reports no point size, so 10 points is the base then.
    const double base = font_.pointSizeF() > 0 ? font_.pointSizeF() : 10.0;
    drawFont_.setPointSizeF(std::clamp(base + zoom_, double(kMinPoints), double(kMaxPoints)));
    const QFontMetrics fm(drawFont_);
    // Only positive leading adds to the line height, and every height and width is at least 1
    // pixel, so the divisions by them never divide by zero.
    lineHeight_ = std::max(1, fm.height() + std::max(0, fm.leading()));
    ascent_ = fm.ascent();
    // columnWidth_ is the rounded advance of 'W', used to count the columns that fit; advance_ is
    // the exact advance, used to place them.
    columnWidth_ = std::max(1, fm.horizontalAdvance(QLatin1Char('W')));
    // Columns are placed by the exact advance, so a long line and its selection stay together.
    advance_ = std::max(1.0, QFontMetricsF(drawFont_).horizontalAdvance(QLatin1Char('W')));
    // Each byte's glyph is looked up once per font. A 0 marks a byte the font cannot show as one
    // glyph, and drawRun then falls back to ordinary text drawing.
    rawFont_ = QRawFont::fromFont(drawFont_);
    glyphs_.fill(0);
    if (rawFont_.isValid()) {
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            const QString shown = displayText(std::string_view(&c, 1));
            quint32 glyph = 0;
            int n = 1;
            if (shown.size() == 1 && rawFont_.glyphIndexesForChars(shown.constData(), 1, &glyph, &n) && n == 1)
                glyphs_[static_cast<std::size_t>(b)] = glyph;
        }
    }
    updateRanges();
    // A new line height changes maxTop, so a following view is put back at the end.
    if (follow_) setTopQuietly(maxTop());
    placeOverlays();
    viewport()->update();
}

void ConsoleView::saveFont() {
    QSettings profile("TPX PC Applications", profileApp_);
    profile.setValue("Console/Font", font_.toString());
    profile.setValue("Console/Zoom", zoom_);
}

void ConsoleView::zoomIn() {
    const double base = font_.pointSizeF() > 0 ? font_.pointSizeF() : 10.0;
    // Zoom stops where the size would leave 4..72 points: a 10-point font zooms from -6 up to +62.
    if (base + zoom_ + 1 > kMaxPoints) return;
    ++zoom_;
    applyFont();
    saveFont();
}

void ConsoleView::zoomOut() {
    const double base = font_.pointSizeF() > 0 ? font_.pointSizeF() : 10.0;
    if (base + zoom_ - 1 < kMinPoints) return;
    --zoom_;
    applyFont();
    saveFont();
}

void ConsoleView::zoomReset() {
    zoom_ = 0;
    applyFont();
    saveFont();
}

bool ConsoleView::setTextFont(const QFont& font) {
    // A proportional font is refused, since columns rely on one advance for every glyph; zoom
    // returns to 0 for the new font.
    if (!QFontInfo(font).fixedPitch()) return false;
    font_ = font;
    zoom_ = 0;
    applyFont();
    saveFont();
    return true;
}

void ConsoleView::chooseFont() {
    QFontDialog dlg(font_, this);
    dlg.setObjectName("consoleFontDialog");
    dlg.setWindowTitle("Console Font");
    dlg.setOption(QFontDialog::MonospacedFonts);
    // Only an accepted dialog changes the font, and setTextFont still refuses a proportional
    // choice.
    if (dlg.exec() == QDialog::Accepted) setTextFont(dlg.selectedFont());
}

// ---- drawing ----

int ConsoleView::visibleLines() const { return std::max(1, viewport()->height() / lineHeight_); }
int ConsoleView::topLine() const { return verticalScrollBar()->value(); }
// The largest top keeps the last line at the bottom of the view; it is 0 when all lines fit.
int ConsoleView::maxTop() const { return std::max(0, text_.lineCount() - visibleLines()); }

void ConsoleView::updateRanges() {
    // settingTop_ is held while the ranges change, since setRange can move the value and that is
    // no user scroll.
    settingTop_ = true;
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, maxTop());
    // The scroll bar's page step is half the view; the PageUp and PageDown keys move a full page
    // less one line through navigationKey.
    v->setPageStep(std::max(1, visibleLines() / 2));
    v->setSingleStep(1);
    const int columns = text_.columnCount();
    QScrollBar* h = horizontalScrollBar();
    // The horizontal range lets the widest line's end reach the right edge; the steps are a third
    // and a thirtieth of the widest line.
    h->setRange(0, std::max(0, columns - viewport()->width() / columnWidth_));
    h->setPageStep(std::max(1, columns / 3));
    h->setSingleStep(std::max(1, columns / 30));
    settingTop_ = false;
}

void ConsoleView::setTopQuietly(int top) {
    settingTop_ = true;
    // setTopQuietly is used where the top moves for the view's own reasons (dropped lines,
    // relayout, clear). Shifting the old pixels would misplace them, so quietScroll_ makes
    // scrollContentsBy repaint everything instead.
    quietScroll_ = true;
    verticalScrollBar()->setValue(top);
    quietScroll_ = false;
    settingTop_ = false;
}

void ConsoleView::scrollToLine(int top) { verticalScrollBar()->setValue(std::clamp(top, 0, maxTop())); }

void ConsoleView::scrollContentsBy(int dx, int dy) {
    // A horizontal move, a jump of a whole view or more, or a quiet scroll repaints the whole
    // view.
    if (quietScroll_ || dx != 0 || std::abs(dy) >= visibleLines()) {
        viewport()->update();
        return;
    }
    // What stays in sight is moved; only the lines that come into sight are drawn.
    viewport()->scroll(0, dy * lineHeight_);
}

void ConsoleView::linesChanged(int from) {
    // Only the earliest changed line is kept, and everything from it down is redrawn at the next
    // frame; -1 means nothing is dirty.
    dirtyFrom_ = dirtyFrom_ < 0 ? from : std::min(dirtyFrom_, from);
    schedule();
}

void ConsoleView::cleared() {
    dirtyFrom_ = -1;
    // After a clear every line is new, so the whole view is repainted rather than a range.
    wholeView_ = true;
    anchor_ = caret_ = {};
    current_ = {};
    copyAction_->setEnabled(false);
    updateRanges();
    setTopQuietly(0);
    horizontalScrollBar()->setValue(0);
    // Nothing is left to read back: the view follows the new text.
    noteFollowing(true);
    schedule();
}

void ConsoleView::linesDropped(int count) {
    if (count <= 0) return;
    // Positions inside dropped lines move to the start of the text; the current find match is
    // forgotten if its line went.
    auto shift = [count](ConsolePos& p) {
        p.line -= count;
        if (p.line < 0) p = {0, 0};
    };
    shift(anchor_);
    shift(caret_);
    if (current_.valid()) {
        current_.at.line -= count;
        if (current_.at.line < 0) current_ = {};
    }
    if (dirtyFrom_ >= 0) dirtyFrom_ = std::max(0, dirtyFrom_ - count);
    // The lines in sight stay in sight as long as they are there.
    const int top = std::max(0, topLine() - count);
    updateRanges();
    setTopQuietly(top);
    // Every line in sight has a new number, so the whole view is redrawn.
    wholeView_ = true;
    schedule();
}

void ConsoleView::schedule() {
    // A frame already pending covers this change too.
    if (frameTimer_.isActive()) return;
    // With no earlier flush, the time since counts as a quiet spell.
    const qint64 since = lastFlush_.isValid() ? lastFlush_.elapsed() : kPourGapMs;
    // The first change after a quiet spell shows at once (an echo); a pour is drawn in frames.
    steady_ = since < kPourGapMs;
    // The frame waits out the rest of frameMs_ since the last flush: with a 40 ms frame and 15 ms
    // gone the wait is 25 ms. After a quiet spell the wait is 0, the next pass of the event loop.
    frameTimer_.start(since < frameMs_ ? static_cast<int>(frameMs_ - since) : 0);
}

void ConsoleView::quickFrames() {
    busyFrames_ = 0;
    lineBar_->setUnhurried(false);
    // Back to the fast rate. A pending slow frame is brought forward when the fast rate would be
    // due sooner.
    if (frameMs_ == kFrameMs) return;
    frameMs_ = kFrameMs;
    if (!frameTimer_.isActive()) return;
    const qint64 since = lastFlush_.isValid() ? lastFlush_.elapsed() : kFrameMs;
    const int wait = static_cast<int>(std::max<qint64>(0, kFrameMs - since));
    if (wait < frameTimer_.remainingTime()) frameTimer_.start(wait);
}

void ConsoleView::flush() {
    frameTimer_.stop();
    // Nothing is dirty, so the timer fired for changes already drawn.
    if (dirtyFrom_ < 0 && !wholeView_) return;
    lastFlush_.start();
    // Frames one after another, each with text that came soon after the last: text pours,
    // drawn at the slower rate until it pauses or a key is typed.
    if (steady_) {
        // kPourFrames steady frames in a row switch to the slower pour rate; a frame after a quiet
        // spell resets to the fast rate.
        if (++busyFrames_ >= kPourFrames) frameMs_ = kPourFrameMs;
    } else {
        busyFrames_ = 0;
        frameMs_ = kFrameMs;
    }
    steady_ = false;
    const int from = dirtyFrom_;
    dirtyFrom_ = -1;
    // The scroll bar is throttled only while the view follows a pour.
    lineBar_->setUnhurried(follow_ && frameMs_ == kPourFrameMs);
    updateRanges();
    const int lines = text_.lineCount();
    // While a selection is dragged the view does not jump to the end, and mouseReleaseEvent
    // catches up afterwards. When not following, new text past the view's bottom shows the hint.
    if (follow_ && !dragging_) {
        settingTop_ = true;
        verticalScrollBar()->setValue(maxTop());
        settingTop_ = false;
    } else if (from >= 0 && lines > topLine() + visibleLines()) {
        showHint(true);
    }
    if (wholeView_) {
        wholeView_ = false;
        viewport()->update();
    } else if (from >= 0) {
        // Lines from the first dirty one to the last are repainted; repaintLines cuts this down to
        // what is in sight.
        repaintLines(from, lines - 1);
    }
}

QRect ConsoleView::lineRect(int line) const {
    return QRect(0, (line - topLine()) * lineHeight_, viewport()->width(), lineHeight_);
}

void ConsoleView::repaintLines(int from, int to) {
    const int top = topLine();
    const int first = std::max(from, top);
    // last may be one line past the full lines, so that a partly shown bottom line is covered.
    const int last = std::min(to, top + visibleLines());
    if (first > last) return;
    viewport()->update(QRect(0, (first - top) * lineHeight_, viewport()->width(), (last - first + 1) * lineHeight_));
}

void ConsoleView::paintEvent(QPaintEvent* event) {
    ++paints_;
    QPainter p(viewport());
    const QRect r = event->rect();
    // Every pixel of the region is filled first, as WA_OpaquePaintEvent requires.
    p.fillRect(r, Qt::white);
    p.setFont(drawFont_);
    const int top = topLine();
    const int firstColumn = horizontalScrollBar()->value();
    // Two extra columns cover a partly shown column at the right and the rounding of the exact
    // advance.
    const int columns = viewport()->width() / columnWidth_ + 2;
    const double cw = advance_;
    // Only lines that meet the exposed rectangle are drawn.
    const int first = top + std::max(0, r.top()) / lineHeight_;
    const int last = std::min(text_.lineCount() - 1, top + r.bottom() / lineHeight_);
    const ConsolePos selFrom = std::min(anchor_, caret_), selTo = std::max(anchor_, caret_);
    // Matches are highlighted only while the find bar shows.
    const std::string n = findBar_->isVisible() ? needle() : std::string();
    const QPalette& pal = palette();
    auto x = [&](int column) { return (column - firstColumn) * cw; };
    for (int line = first; line <= last; ++line) {
        ++linesDrawn_;
        const int y = (line - top) * lineHeight_;
        const std::string s = text_.columns(line, firstColumn, columns);
        const int end = firstColumn + static_cast<int>(s.size());
        // Matches of the find bar, the current one stronger.
        if (!n.empty()) {
            std::string searched = s;
            prepareForSearch(searched, matchCase_->isChecked());
            // Searching again from at + 1 marks overlapping matches too.
            for (std::size_t at = searched.find(n); at != std::string::npos; at = searched.find(n, at + 1)) {
                const int c = firstColumn + static_cast<int>(at);
                const bool current = current_.valid() && current_.at.line == line && current_.at.column == c;
                p.fillRect(QRectF(x(c), y, n.size() * cw, lineHeight_), current ? QColor(255, 150, 50) : QColor(255, 235, 100));
            }
        }
        // The selection, with the line's end when it goes on to the next line.
        int selA = -1, selB = -1;
        if (hasSelection() && line >= selFrom.line && line <= selTo.line) {
            selA = line == selFrom.line ? selFrom.column : 0;
            // On a line where the selection goes on to the next line, the highlight runs one
            // column past the text (end + 1) to show the line break.
            selB = line == selTo.line ? std::min(selTo.column, end) : end + 1;
            // A selection starting left of the visible columns is drawn from the first visible
            // one.
            selA = std::max(selA, firstColumn);
            if (selB > selA) p.fillRect(QRectF(x(selA), y, (selB - selA) * cw, lineHeight_), pal.color(QPalette::Highlight));
        }
        if (s.empty()) continue;
        const std::string_view bytes(s);
        // When this line has no selected text, the whole line is drawn as one black run.
        if (selB <= selA || selA >= end) {
            p.setPen(Qt::black);
            drawRun(p, bytes, 0, y + ascent_);
            continue;
        }
        // Three runs: before, in and after the selection.
        const auto a = static_cast<std::size_t>(selA - firstColumn);
        const auto b = static_cast<std::size_t>(std::min(selB, end) - firstColumn);
        p.setPen(Qt::black);
        if (a > 0) drawRun(p, bytes.substr(0, a), 0, y + ascent_);
        p.setPen(pal.color(QPalette::HighlightedText));
        drawRun(p, bytes.substr(a, b - a), x(selA), y + ascent_);
        p.setPen(Qt::black);
        if (b < bytes.size()) drawRun(p, bytes.substr(b), x(firstColumn + static_cast<int>(b)), y + ascent_);
    }
}

void ConsoleView::drawRun(QPainter& p, std::string_view bytes, double x, int baseline) {
    // Each byte's glyph at its column: nothing to lay out, and the columns are where the
    // selection and the find matches are.
    QList<quint32> glyphs(static_cast<qsizetype>(bytes.size()));
    QList<QPointF> at(static_cast<qsizetype>(bytes.size()));
    qsizetype n = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const quint32 g = glyphs_[b];
        // A byte without its own glyph sends the whole run through drawText instead of placing
        // glyphs.
        if (g == 0) {
            p.drawText(QPointF(x, baseline), displayText(bytes));
            return;
        }
        const bool marked = drawFont_.underline() || drawFont_.strikeOut() || drawFont_.overline();
        // Blank bytes draw nothing unless the font underlines, strikes out or overlines, where the
        // line must run under them too.
        if ((b == ' ' || b < 0x20 || b == 0x7F) && !marked) continue;  // blanks draw nothing
        glyphs[n] = g;
        // The position comes from the byte index, not from the count drawn, so skipped blanks
        // still take their column.
        at[n] = QPointF(x + static_cast<double>(i) * advance_, baseline);
        ++n;
    }
    if (n == 0) return;
    glyphs.resize(n);
    at.resize(n);
    QGlyphRun run;
    run.setRawFont(rawFont_);
    run.setGlyphIndexes(glyphs);
    run.setPositions(at);
    run.setOverline(drawFont_.overline());
    run.setUnderline(drawFont_.underline());
    run.setStrikeOut(drawFont_.strikeOut());
    // The positions are already absolute, so the run is drawn from the origin.
    p.drawGlyphRun(QPointF(0, 0), run);
}

void ConsoleView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRanges();
    // A following view stays at the end after a resize.
    if (follow_) setTopQuietly(maxTop());
    placeOverlays();
}

void ConsoleView::placeOverlays() {
    const QRect vp = viewport()->geometry();
    // The find bar sits in the margin strip just below the viewport; the hint sits in the
    // viewport's bottom-right corner, raised above the text.
    if (findBar_->isVisible()) findBar_->setGeometry(vp.left(), vp.bottom() + 1, vp.width(), findBar_->sizeHint().height());
    const QSize hs = hint_->sizeHint();
    hint_->setGeometry(vp.right() - hs.width() - 10, vp.bottom() - hs.height() - 6, hs.width(), hs.height());
    hint_->raise();
}

// ---- following ----

void ConsoleView::setFollowing(bool follow) {
    if (follow) {
        noteFollowing(true);
        updateRanges();
        settingTop_ = true;
        // settingTop_ keeps the valueChanged handler from judging this move as the user's.
        verticalScrollBar()->setValue(maxTop());
        settingTop_ = false;
    } else {
        noteFollowing(false);
    }
}

void ConsoleView::noteFollowing(bool follow) {
    // Following hides the hint in any case; the indicator and the signal change only when the
    // state flips.
    if (follow) showHint(false);
    if (follow == follow_) return;
    follow_ = follow;
    // The indicator is enabled while the view is held away from the end.
    if (indicator_) indicator_->setEnabled(!follow);
    emit followingChanged(follow);
}

void ConsoleView::showHint(bool show) {
    if (show == hint_->isVisible()) return;
    if (show) placeOverlays();
    hint_->setVisible(show);
}

bool ConsoleView::hintShown() const { return hint_->isVisible(); }

void ConsoleView::setScrollIndicator(QWidget* indicator) {
    indicator_ = indicator;
    if (indicator_) indicator_->setEnabled(!follow_);
}

// ---- keys ----

bool ConsoleView::navigationKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // A page is the view less one line, so one line stays in sight across the jump.
    const int page = std::max(1, visibleLines() - 1);
    switch (event->key()) {
        case Qt::Key_PageUp:
            // Shift+PageUp and Shift+PageDown are taken too; other modifiers leave the key to
            // others.
            if (mods != Qt::NoModifier && mods != Qt::ShiftModifier) return false;
            scrollToLine(topLine() - page);
            return true;
        case Qt::Key_PageDown:
            if (mods != Qt::NoModifier && mods != Qt::ShiftModifier) return false;
            scrollToLine(topLine() + page);
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (mods != Qt::NoModifier && mods != Qt::ControlModifier) return false;
            scrollToLine(topLine() + (event->key() == Qt::Key_Up ? -1 : 1));
            return true;
        case Qt::Key_Home:
            if (mods != Qt::ControlModifier) return false;
            scrollToLine(0);
            return true;
        case Qt::Key_End:
            // End, plain or with Ctrl, resumes following rather than only scrolling.
            if (mods != Qt::ControlModifier && mods != Qt::NoModifier) return false;
            setFollowing(true);
            return true;
        case Qt::Key_ScrollLock:
            // Scroll Lock toggles following whatever the modifiers.
            setFollowing(!follow_);
            return true;
        default: return false;
    }
}

void ConsoleView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && findVisible() && event->modifiers() == Qt::NoModifier) {
        hideFind();
        return;
    }
    if (navigationKey(event)) return;
    // Keys the view does not use are ignored, so they propagate to the parent widget.
    event->ignore();
}

void ConsoleView::takeScrollKeysFrom(QWidget* w) { w->installEventFilter(this); }

bool ConsoleView::event(QEvent* event) {
    // A key typed here may come back as an echo: it shows at once, not a slow frame later.
    if (event->type() == QEvent::KeyPress) quickFrames();
    return QAbstractScrollArea::event(event);
}

bool ConsoleView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QAbstractScrollArea::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Keys typed into another watched widget also bring back the fast frame rate; keys in the find
    // field do not.
    if (watched != findEdit_) quickFrames();
    if (watched == findEdit_) {
        if (key->key() == Qt::Key_Escape) {
            hideFind();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter finds the next match, Shift+Enter the previous one.
            if (key->modifiers() & Qt::ShiftModifier) findPrevious();
            else findNext();
            return true;
        }
        return QAbstractScrollArea::eventFilter(watched, event);
    }
    // From another widget only the scrollback keys, which it has no use for.
    const Qt::KeyboardModifiers mods =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int k = key->key();
    // Only these modified forms are taken from other widgets; plain PageUp, Home, End and the
    // arrows stay with them.
    const bool scrollback = ((k == Qt::Key_PageUp || k == Qt::Key_PageDown) && mods == Qt::ShiftModifier) ||
                            ((k == Qt::Key_Home || k == Qt::Key_End) && mods == Qt::ControlModifier) ||
                            k == Qt::Key_ScrollLock;
    return scrollback && navigationKey(key);
}

// ---- selection ----

ConsolePos ConsoleView::posAt(const QPoint& pt) const {
    const double cw = advance_;
    const int lines = text_.lineCount();
    // floor keeps points above the viewport (negative y) on lines above the top.
    int line = topLine() + static_cast<int>(std::floor(double(pt.y()) / lineHeight_));
    if (line < 0) return {0, 0};
    // Below the last line means the end of the last line.
    if (line >= lines) return {lines - 1, kLineEnd};
    // Rounding to the nearest column boundary puts the caret between the characters nearest the
    // click: with a 7-pixel advance, x = 10 gives column 1 and x = 11 gives column 2.
    const int column = horizontalScrollBar()->value() + static_cast<int>(std::lround(std::max(0, pt.x()) / cw));
    return {line, column};
}

QPoint ConsoleView::pointOf(ConsolePos p) const {
    const double cw = advance_;
    const int x = static_cast<int>(std::lround((p.column - horizontalScrollBar()->value()) * cw));
    // The point is at the vertical middle of its line.
    return {x, (p.line - topLine()) * lineHeight_ + lineHeight_ / 2};
}

void ConsoleView::select(ConsolePos from, ConsolePos to) {
    anchor_ = from;
    caret_ = to;
    copyAction_->setEnabled(hasSelection());
    viewport()->update();
}

void ConsoleView::selectAll() {
    const int last = text_.lineCount() - 1;
    // The last line with kLineEnd takes all of it.
    select({0, 0}, {last, kLineEnd});
}

void ConsoleView::clearSelection() { select({}, {}); }

QString ConsoleView::selectedText() const {
    if (!hasSelection()) return {};
    const ConsolePos a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
    QString out;
    for (int line = a.line; line <= b.line; ++line) {
        const int from = line == a.line ? a.column : 0;
        // Lines before the last are taken whole (count -1), the last up to the caret, and the
        // lines are joined by newlines.
        const int count = line == b.line ? std::max(0, b.column - from) : -1;
        out += displayText(text_.columns(line, from, count));
        if (line < b.line) out += QChar('\n');
    }
    return out;
}

bool ConsoleView::copy() {
    if (!hasSelection()) return false;
    QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Clipboard);
    return true;
}

void ConsoleView::selectionChangedByUser() {
    copyAction_->setEnabled(hasSelection());
    // What is selected with the mouse is the primary selection, as in every X terminal.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
}

void ConsoleView::selectWordAt(ConsolePos p) {
    // At most kWordSearch columns past the click are read, so a word ends there at the latest; a
    // click past the line's end selects nothing.
    const std::string s = text_.columns(p.line, 0, p.column + kWordSearch);
    if (p.column >= static_cast<int>(s.size())) {
        select(p, p);
        return;
    }
    const bool word = wordByte(static_cast<unsigned char>(s[static_cast<std::size_t>(p.column)]));
    auto same = [&](int i) { return wordByte(static_cast<unsigned char>(s[static_cast<std::size_t>(i)])) == word; };
    // A click on a non-word byte selects just that byte; on a word byte the run grows both ways,
    // so clicking the 'h' of "ab host:23 x" selects "host:23".
    int a = p.column, b = p.column + 1;
    if (word) {
        while (a > 0 && same(a - 1)) --a;
        while (b < static_cast<int>(s.size()) && same(b)) ++b;
    }
    select({p.line, a}, {p.line, b});
}

void ConsoleView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    const ConsolePos p = posAt(event->position().toPoint());
    // A third click soon after a double-click takes the whole line.
    if (lastDoubleClick_.isValid() && lastDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
        (event->position().toPoint() - doubleClickPoint_).manhattanLength() < QApplication::startDragDistance() * 2) {
        lastDoubleClick_.invalidate();
        select({p.line, 0}, {p.line, kLineEnd});
        selectionChangedByUser();
        return;
    }
    // Shift extends the selection from the existing anchor.
    if (event->modifiers() & Qt::ShiftModifier) select(anchor_, p);
    else select(p, p);
    dragging_ = true;
    dragPoint_ = event->position().toPoint();
}

void ConsoleView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    dragPoint_ = event->position().toPoint();
    select(anchor_, posAt(dragPoint_));
    // Beyond the top or bottom edge the view scrolls on while the button is held.
    const bool outside = dragPoint_.y() < 0 || dragPoint_.y() >= viewport()->height();
    if (outside && !dragTimer_.isActive()) dragTimer_.start();
    if (!outside) dragTimer_.stop();
}

void ConsoleView::autoScroll() {
    // Once the drag is over, the timer stops itself.
    if (!dragging_) return dragTimer_.stop();
    const int y = dragPoint_.y();
    const int h = viewport()->height();
    int lines = 0;
    // Speed grows by one line per line height beyond the edge, up to 10 lines per 50 ms tick: 2.5
    // line heights below the view scrolls 3 lines a tick.
    if (y < 0) lines = -std::min(10, 1 + -y / lineHeight_);
    else if (y >= h) lines = std::min(10, 1 + (y - h) / lineHeight_);
    if (lines == 0) return dragTimer_.stop();
    scrollToLine(topLine() + lines);
    // The caret follows the scroll, so the selection grows with it.
    select(anchor_, posAt(dragPoint_));
}

void ConsoleView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    if (!dragging_) return;
    dragging_ = false;
    dragTimer_.stop();
    // The primary selection and Copy's state are updated once, when the drag ends.
    selectionChangedByUser();
    // Text that came in meanwhile is caught up with.
    if (follow_) {
        wholeView_ = true;
        schedule();
    }
}

void ConsoleView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
    // A double click ends any drag begun by its first press.
    dragging_ = false;
    selectWordAt(posAt(event->position().toPoint()));
    selectionChangedByUser();
    lastDoubleClick_.start();
    doubleClickPoint_ = event->position().toPoint();
}

void ConsoleView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // The context menu offers Copy, Select All and Find.
    menu.addActions(editActions_.mid(0, 3));
    menu.exec(event->globalPos());
}

}  // namespace tpx
