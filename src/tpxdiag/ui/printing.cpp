/*
 * Prints a captured screen's text in a fixed-pitch font, one page at a time. printMetrics derives
 * the line spacing, lines per page and page count from the printer's font metrics and printable
 * height. printCapture uses these to pick the page range, draws each page's lines at a fixed left
 * margin and counts the pages it sent.
 */
#include "tpxdiag/ui/printing.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <algorithm>

#include "tpxdiag/capture/screentext.h"
#include "tpxdiag/ui/diagview.h"

namespace tpx::diag {

namespace {
QFont printerFont() {
    QFont f("Monospace", 10);
    f.setStyleHint(QFont::TypeWriter);
    return f;
}
}  // namespace

PrintMetrics printMetrics(QPrinter& printer, const ScreenText& screen) {
    QFontMetrics fm(printerFont(), &printer);
    PrintMetrics m;
    // leading() can be negative, so it is clamped to zero; spacing therefore never drops below
    // height + height / 4. For example, height 12 and leading 0 give 15.
    m.lineSpacing = fm.height() + std::max(0, fm.leading()) + fm.height() / 4;
    const int printable = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    m.linesPerPage = printLinesPerPage(printable, m.lineSpacing);
    m.pages = printPageCount(screen.lineCount(), m.linesPerPage);
    return m;
}

int printCapture(QPrinter& printer, const ScreenText& screen, bool useRange) {
    const PrintMetrics m = printMetrics(printer, screen);
    // The pages chosen in the print dialog; a preview always shows them all.
    const bool range = useRange && printer.printRange() == QPrinter::PageRange;
    const int from = range && printer.fromPage() > 0 ? printer.fromPage() : 1;
    // A dialog range that runs past the document is cut to the last page. A start after the last
    // page leaves the loop empty, and the function returns 0.
    const int to = range && printer.toPage() > 0 ? std::min(printer.toPage(), m.pages) : m.pages;
    QPainter p;
    if (!p.begin(&printer)) return 0;
    const QFont font = printerFont();
    p.setFont(font);
    p.setPen(Qt::black);
    p.setBackgroundMode(Qt::TransparentMode);
    QFontMetrics fm(font, &printer);
    const int x = 3 * fm.averageCharWidth();
    const int ascent = fm.ascent();
    int printed = 0;
    for (int page = from; page <= to; ++page) {
        // newPage comes before every page but the first, so no blank page trails the output.
        if (printed++ > 0) printer.newPage();
        const PageLines lines = printPageLines(page, m.linesPerPage);
        // Ended lines are numbered from 1; the text after the last CR is line count + 1.
        const int last = std::min(lines.last, screen.lineCount() + 1);
        // drawText takes a baseline, so each line is placed at its top y plus the ascent. The
        // first line's top sits two spacings down the page.
        int y = 2 * m.lineSpacing;
        for (int n = lines.first; n <= last; ++n, y += m.lineSpacing)
            p.drawText(x, y + ascent, CTpxDiagView::displayText(screen.line(n - 1)));
    }
    p.end();
    return printed;
}

}  // namespace tpx::diag
