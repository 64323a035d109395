#include "tpxadmin/ui/terminalview.h"

#include <QKeyEvent>
#include <algorithm>

namespace tpx::admin {

// The terminal text split into lines at its CR LF pairs. A CR left alone by an erase shows
// nothing. Where each line starts is noted as text comes, so an append costs its own length.
class CTerminalView::Lines : public ConsoleText {
public:
    int lineCount() const override { return static_cast<int>(starts_.size()); }
    std::string columns(int line, int from, int count) const override {
        std::string out;
        if (!text_ || line < 0 || line >= lineCount()) return out;
        const std::string& t = *text_;
        std::size_t at = starts_[static_cast<std::size_t>(line)];
        const std::size_t end = lineEnd(line);
        long long col = 0;
        const long long stop = count < 0 ? (1LL << 62) : static_cast<long long>(from) + count;
        for (; at < end && col < stop; ++at) {
            if (t[at] == '\r') continue;
            if (col++ >= from) out.push_back(t[at]);
        }
        return out;
    }
    int columnCount() const override { return widest_; }

    // Mirrors an edit: returns the first line that changed, and in `dropped` how many lines
    // went away at the top (a trim). -1: everything is new.
    int apply(const TerminalEdit& edit, const std::string& full, std::size_t shownBefore, int* dropped) {
        text_ = &full;
        *dropped = 0;
        if (full.empty()) {
            reindex(0);
            return -1;
        }
        if (edit.trimmed || edit.keep > shownBefore) {
            // The trim took whole lines: the line that started just after them is the new
            // first line.
            if (edit.trimmed) {
                auto it = std::upper_bound(starts_.begin(), starts_.end(), edit.trimmedChars);
                *dropped = static_cast<int>(it - starts_.begin()) - 1;
            }
            reindex(0);
            return 0;
        }
        // Lines that started beyond what the edit kept are gone; the rest stand.
        while (starts_.size() > 1 && starts_.back() > edit.keep) starts_.pop_back();
        const int changed = lineCount() - 1;
        reindex(edit.keep);
        return changed;
    }

private:
    std::size_t lineEnd(int line) const {
        const auto next = static_cast<std::size_t>(line) + 1;
        return next < starts_.size() ? starts_[next] - 2 : text_->size();
    }
    void reindex(std::size_t from) {
        const std::string& t = *text_;
        if (from == 0) {
            starts_.assign(1, 0);
            widest_ = 0;
        }
        const int firstNew = lineCount() - 1;
        for (std::size_t j = std::max<std::size_t>(from, 1); j < t.size(); ++j)
            if (t[j] == '\n' && t[j - 1] == '\r') starts_.push_back(j + 1);
        for (int line = firstNew; line < lineCount(); ++line) {
            const std::size_t a = starts_[static_cast<std::size_t>(line)], b = lineEnd(line);
            widest_ = std::max(widest_, static_cast<int>(b - a - std::count(t.begin() + static_cast<std::ptrdiff_t>(a),
                                                                             t.begin() + static_cast<std::ptrdiff_t>(b), '\r')));
        }
    }

    const std::string* text_ = nullptr;
    std::vector<std::size_t> starts_{0};
    int widest_ = 0;
};

CTerminalView::CTerminalView(QWidget* parent) : CTerminalView(std::make_unique<Lines>(), parent) {}

CTerminalView::CTerminalView(std::unique_ptr<Lines> lines, QWidget* parent)
    : ConsoleView(*lines, "TpxAdmin", parent), lines_(std::move(lines)) {
    setObjectName("2000");
    setFocusPolicy(Qt::StrongFocus);
}

CTerminalView::~CTerminalView() = default;

void CTerminalView::applyEdit(const TerminalEdit& edit, const std::string& full) {
    const std::size_t before = shown_;
    shown_ = full.size();
    int dropped = 0;
    const int from = lines_->apply(edit, full, before, &dropped);
    if (from < 0) {
        cleared();
        return;
    }
    linesDropped(dropped);
    linesChanged(from);
}

QString CTerminalView::toPlainText() const {
    QString out;
    for (int line = 0; line < lines_->lineCount(); ++line) {
        if (line) out += QChar('\n');
        out += displayText(lines_->columns(line, 0, -1));
    }
    return out;
}

void CTerminalView::keyPressEvent(QKeyEvent* event) {
    // The keys that move the view are the view's; everything that types a character goes
    // to the switch (Ctrl+C too).
    if (navigationKey(event)) return;
    const QString text = event->text();
    // A control key gives its control code whatever text the platform puts with it (some
    // give the letter, some nothing).
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == Qt::ControlModifier && event->key() >= Qt::Key_At && event->key() <= Qt::Key_Underscore && onTyped) {
        onTyped(static_cast<unsigned>(event->key() - Qt::Key_At));
        return;
    }
    if (text.size() == 1 && onTyped) {
        onTyped(text.at(0).unicode());
        return;
    }
    ConsoleView::keyPressEvent(event);
}

}  // namespace tpx::admin
