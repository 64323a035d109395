// Dialog 146 "Board Trace Setting": the 18 slots of the slot table (list 1294) and the board
// types to choose from (list 1295), modal. It works on a copy of the table; "Change" hands
// the copy back, "Cancel" keeps nothing.
#pragma once

#include <QDialog>

#include "tpxadmin/trace/boardtable.h"

class QListWidget;

namespace tpx::admin {

class CBoardTraceDialog : public QDialog {
    Q_OBJECT
public:
    CBoardTraceDialog(const BoardTable& table, QWidget* parent = nullptr);
    // The table as the dialog left it.
    const BoardTable& table() const { return setting_.table(); }

private:
    void slotSelected(int slot);
    void typeSelected();

    BoardTraceSetting setting_;
    QListWidget* slots_;
    QListWidget* types_;
};

}  // namespace tpx::admin
