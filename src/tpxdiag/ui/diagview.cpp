#include "tpxdiag/ui/diagview.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "common/sitetext.h"
#include "tpxdiag/capture/screentext.h"

namespace tpx::diag {

namespace {
constexpr int kColumns = 90;
}

CTpxDiagView::CTpxDiagView(const ScreenText& screen, QWidget* parent) : QAbstractScrollArea(parent), screen_(screen) {
    setObjectName("59648");
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font_.setStyleHint(QFont::TypeWriter);
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    viewport()->setPalette(pal);
    setFocusPolicy(Qt::ClickFocus);  // the scroll keys work once clicked; nothing typed here is sent
    verticalScrollBar()->setRange(0, 0);
    horizontalScrollBar()->setRange(0, 0);
}

QString CTpxDiagView::displayText(std::string_view bytes) {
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

void CTpxDiagView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (measured_) return;
    measured_ = true;
    QFontMetrics fm(font_);
    lineHeight_ = std::max(1, fm.height() + std::max(0, fm.leading()));
    columnWidth_ = std::max(1, fm.horizontalAdvance(QLatin1Char('W')));
    if (onMetrics) onMetrics(lineHeight_);
    scrollSizes();
}

void CTpxDiagView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    scrollSizes();
}

void CTpxDiagView::scrollSizes() {
    const int totalWidth = kColumns * columnWidth_;
    const int totalHeight = (screen_.lineCount() + 1) * lineHeight_;
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, std::max(0, totalHeight - viewport()->height()));
    v->setPageStep(std::max(1, viewport()->height() / 2));
    v->setSingleStep(lineHeight_);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, totalWidth - viewport()->width()));
    h->setPageStep(std::max(1, totalWidth / 3));
    h->setSingleStep(std::max(1, totalWidth / 30));
}

void CTpxDiagView::scrollToEnd() {
    const int d = (screen_.lineCount() - visibleLines() + 1) * lineHeight_;
    if (d > 0) verticalScrollBar()->setValue(d);
}

void CTpxDiagView::scrollContentsBy(int, int) {
    // Everything is drawn from the screen text: a moved view is simply repainted.
    viewport()->update();
}

void CTpxDiagView::screenCleared() {
    dirtyFrom_ = 0;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    schedule();
}

void CTpxDiagView::screenAppended(int fromLine) {
    dirtyFrom_ = dirtyFrom_ < 0 ? fromLine : std::min(dirtyFrom_, fromLine);
    schedule();
}

void CTpxDiagView::schedule() {
    if (flushQueued_) return;
    flushQueued_ = true;
    const qint64 since = lastFlush_.isValid() ? lastFlush_.elapsed() : kFrameMs;
    // Queued behind the chunks already waiting, which the same flush draws.
    if (since >= kFrameMs) QMetaObject::invokeMethod(this, [this] { flush(); }, Qt::QueuedConnection);
    else QTimer::singleShot(static_cast<int>(kFrameMs - since), this, [this] { flush(); });
}

void CTpxDiagView::flush() {
    flushQueued_ = false;
    if (dirtyFrom_ < 0) return;
    lastFlush_.start();
    const int from = dirtyFrom_;
    dirtyFrom_ = -1;
    scrollSizes();
    const int before = verticalScrollBar()->value();
    scrollToEnd();
    if (verticalScrollBar()->value() != before) return;  // scrolling repaints the view
    const int top = from * lineHeight_ - verticalScrollBar()->value();
    if (top < viewport()->height()) viewport()->update(0, std::max(0, top), viewport()->width(), viewport()->height());
}

void CTpxDiagView::paintEvent(QPaintEvent* event) {
    ++paints_;
    QPainter p(viewport());
    p.setFont(font_);
    p.setPen(Qt::black);
    const QRect r = event->rect();
    const int dy = verticalScrollBar()->value();
    const int dx = horizontalScrollBar()->value();
    const int first = std::max(0, (r.top() + dy) / lineHeight_);
    const int last = std::min(screen_.lineCount(), (r.bottom() + dy) / lineHeight_);
    const int firstColumn = dx / columnWidth_;
    const int columns = viewport()->width() / columnWidth_ + 2;
    const int ascent = QFontMetrics(font_).ascent();
    for (int i = first; i <= last; ++i) {
        const std::string& line = screen_.line(i);
        if (static_cast<int>(line.size()) <= firstColumn) continue;
        // Only the columns in sight: a line may be very long (a capture without CRs).
        const std::string_view part = std::string_view(line).substr(static_cast<std::size_t>(firstColumn),
                                                                     static_cast<std::size_t>(columns));
        p.drawText(firstColumn * columnWidth_ - dx, i * lineHeight_ - dy + ascent, displayText(part));
    }
}

}  // namespace tpx::diag
