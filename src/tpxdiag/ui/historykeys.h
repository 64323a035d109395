// The input box's history keys: Up and Down walk the lines sent (InputHistory), Ctrl+R
// lists the ones holding what is typed so far, newest first, to pick one from.
#pragma once

#include <QObject>
#include <memory>

#include "tpxdiag/shell/inputhistory.h"

class QCompleter;
class QLineEdit;
class QStringListModel;

namespace tpx::diag {

class CHistoryKeys : public QObject {
    Q_OBJECT
public:
    // Kept in "TpxDiag.history" beside the program's profile.
    explicit CHistoryKeys(QLineEdit* edit);
    ~CHistoryKeys() override;

    // The line in the box went to the switch.
    void sent(const QString& line);
    InputHistory& history() { return *history_; }
    // The Ctrl+R list (its popup is up while searching).
    QCompleter* search() const { return search_; }

    static std::filesystem::path historyFile();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMatches();

    QLineEdit* edit_;
    std::unique_ptr<InputHistory> history_;
    QCompleter* search_;
    QStringListModel* matches_;
};

}  // namespace tpx::diag
