#include "tpxdiag/ui/diagview.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <algorithm>

#include "tpxdiag/capture/screentext.h"

namespace tpx::diag {

// The screen text as the console view reads it: the ended lines and the current one, 90
// columns wide.
class CTpxDiagView::Lines : public ConsoleText {
public:
    explicit Lines(const ScreenText& screen) : screen_(screen) {}
    int lineCount() const override { return screen_.lineCount() + 1; }
    std::string columns(int line, int from, int count) const override { return screen_.columns(line, from, count); }
    int columnCount() const override { return kColumns; }
    static constexpr int kColumns = 90;

private:
    const ScreenText& screen_;
};

CTpxDiagView::CTpxDiagView(const ScreenText& screen, QWidget* parent)
    : CTpxDiagView(std::make_unique<Lines>(screen), parent) {}

CTpxDiagView::CTpxDiagView(std::unique_ptr<Lines> lines, QWidget* parent)
    : ConsoleView(*lines, "TpxDiag", parent), lines_(std::move(lines)) {
    setObjectName("59648");
    setFocusPolicy(Qt::ClickFocus);  // the scroll keys work once clicked; typing goes to the input box
    // Ctrl+C copies, as in every other window; the switch takes lines, not control keys.
    setCopyShortcuts({QKeySequence::Copy});
}

CTpxDiagView::~CTpxDiagView() = default;

void CTpxDiagView::keyPressEvent(QKeyEvent* event) {
    ConsoleView::keyPressEvent(event);
    if (event->isAccepted() || !onTyping) return;
    const int k = event->key();
    const bool ctrlOrAlt = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool typed = !ctrlOrAlt && ((!event->text().isEmpty() && event->text()[0].isPrint()) ||
                                      k == Qt::Key_Backspace || k == Qt::Key_Return || k == Qt::Key_Enter);
    if (!typed) return;
    event->accept();
    onTyping(event);
}

void CTpxDiagView::showEvent(QShowEvent* event) {
    ConsoleView::showEvent(event);
    if (measured_) return;
    measured_ = true;
    QFont stock = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    stock.setStyleHint(QFont::TypeWriter);
    const QFontMetrics fm(stock);
    if (onMetrics) onMetrics(std::max(1, fm.height() + std::max(0, fm.leading())));
}

}  // namespace tpx::diag
