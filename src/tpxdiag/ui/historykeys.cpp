/*
 * Binds history keys to the input line edit. CHistoryKeys filters the edit's key presses: Up and
 * Down step through the InputHistory, and Ctrl+R fills a QStringListModel with the matching lines
 * and shows it through a QCompleter popup. Picking a popup line puts it in the edit. Typing while
 * the popup is up refilters the list. sent() adds each line that went out to the history, which is
 * kept in a file beside the QSettings profile.
 */
#include "tpxdiag/ui/historykeys.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSettings>
#include <QStringListModel>

namespace tpx::diag {

// Only the folder of the profile's file is used. The history is "TpxDiag.history" in that folder,
// under the same organization and application names that main sets.
std::filesystem::path CHistoryKeys::historyFile() {
    const QSettings profile("TPX PC Applications", "TpxDiag");
    return (QFileInfo(profile.fileName()).absolutePath() + "/TpxDiag.history").toStdString();
}

// The object is parented to the edit, so it is deleted with the edit.
CHistoryKeys::CHistoryKeys(QLineEdit* edit)
    : QObject(edit), edit_(edit), history_(std::make_unique<InputHistory>(historyFile())) {
    matches_ = new QStringListModel(this);
    search_ = new QCompleter(matches_, this);
    search_->setObjectName("historySearch");
    search_->setWidget(edit_);
    // Unfiltered mode shows the model exactly as set. The narrowing is done by showMatches through
    // history_->matching(), not by the completer.
    search_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    search_->popup()->setObjectName("historyList");
    connect(search_, qOverload<const QString&>(&QCompleter::activated), edit_, [this](const QString& line) {
        edit_->setText(line);
        // A line picked from the list restarts the Up/Down walk.
        history_->restartWalk();
    });
    // While the list is up, what is typed narrows it.
    connect(edit_, &QLineEdit::textEdited, this, [this] {
        // Edits only refilter while the list is shown, so ordinary typing never opens it.
        if (search_->popup()->isVisible()) showMatches();
    });
    edit_->installEventFilter(this);
}

CHistoryKeys::~CHistoryKeys() = default;

// The status from add() is dropped on purpose, as the comment inside says. A write failure is not
// reported to the user.
void CHistoryKeys::sent(const QString& line) {
    // A history that cannot be written only lacks this line next time.
    (void)history_->add(line.toStdString());
}

// Rebuilds the list from the lines that match the edit's current text. With no match the popup is
// hidden instead of shown empty. Otherwise the first row is preselected, so Return takes it at
// once.
void CHistoryKeys::showMatches() {
    QStringList lines;
    for (const auto& l : history_->matching(edit_->text().toStdString())) lines << QString::fromStdString(l);
    matches_->setStringList(lines);
    if (lines.isEmpty()) {
        search_->popup()->hide();
        return;
    }
    search_->complete();
    search_->popup()->setCurrentIndex(matches_->index(0));
}

// Only key presses on the edit are handled. Ctrl+R and unmodified Up/Down are consumed, and every
// other key returns false so the edit still gets it.
bool CHistoryKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edit_ || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Only Shift, Ctrl and Alt are compared. Keypad arrows, which may carry KeypadModifier,
    // therefore still count as unmodified Up/Down.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (key->key() == Qt::Key_R && mods == Qt::ControlModifier) {
        showMatches();
        return true;
    }
    // Up hands older() the current text, while Down needs none. Both return true even when no line
    // comes back, so the edit's own cursor handling of Up/Down never runs.
    if (mods != Qt::NoModifier || (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down)) return false;
    const auto line = key->key() == Qt::Key_Up ? history_->older(edit_->text().toStdString()) : history_->newer();
    if (line) edit_->setText(QString::fromStdString(*line));
    return true;
}

}  // namespace tpx::diag
