// CGridCtrl: the grid the table dialogs show, over QTableWidget. One fixed header row (the
// horizontal header), text cells the program fills, column widths in twips, the current
// cell, the top row in view, and the key presses handed to the dialog before the grid moves
// its cursor. The grid itself edits nothing.
#pragma once

#include <QTableWidget>
#include <functional>

class QKeyEvent;

namespace tpx::admin {

class CGridCtrl : public QTableWidget {
    Q_OBJECT
public:
    explicit CGridCtrl(QWidget* parent = nullptr);

    void setRows(int rows) { setRowCount(rows); }
    void setCols(int cols) { setColumnCount(cols); }
    // Twips (1/1440 inch) at the screen's logical resolution.
    void setColumnWidthTwips(int column, int twips);
    QString textMatrix(int row, int column) const;
    void setTextMatrix(int row, int column, const QString& text);
    // The first row in view.
    int topRow() const;

    // Called for every key press first; true when the dialog took it.
    std::function<bool(QKeyEvent*)> onKeyPress;
    // After PageUp or PageDown has scrolled the grid.
    std::function<void()> onPaged;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tpx::admin
