/*
 * Sets up the QTableWidget as a read-only grid with single-cell selection and fixed row and column
 * sizes, and adds text access by row and column that creates cells on demand. Every key press goes
 * first to the onKeyPress callback. Only keys it leaves reach the table, after which PageUp and
 * PageDown report through onPaged once the table has scrolled.
 */
#include "tpxadmin/ui/gridctrl.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace tpx::admin {

CGridCtrl::CGridCtrl(QWidget* parent) : QTableWidget(parent) {
    QFont font("Arial", 9);
    font.setStyleHint(QFont::SansSerif);  // the closest font where Arial is missing
    setFont(font);
    horizontalHeader()->setFont(font);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 4);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(false);  // Tab leaves the grid for the buttons
    setWordWrap(false);
}

void CGridCtrl::setColumnWidthTwips(int column, int twips) {
    // For example, 1440 twips at 96 logical dpi give 96 pixels; the integer division rounds down.
    setColumnWidth(column, twips * logicalDpiX() / 1440);
}

QString CGridCtrl::textMatrix(int row, int column) const {
    const QTableWidgetItem* i = item(row, column);
    return i ? i->text() : QString();
}

void CGridCtrl::setTextMatrix(int row, int column, const QString& text) {
    QTableWidgetItem* i = item(row, column);
    if (!i) {
        i = new QTableWidgetItem;
        setItem(row, column, i);
    }
    if (i->text() != text) i->setText(text);
}

int CGridCtrl::topRow() const {
    const int row = rowAt(0);
    // rowAt(0) is -1 when no row lies at the top edge, as in an empty grid; 0 is returned then.
    return row < 0 ? 0 : row;
}

void CGridCtrl::keyPressEvent(QKeyEvent* event) {
    // A key the callback takes is accepted and never reaches the table, so it neither moves the
    // current cell nor triggers onPaged.
    if (onKeyPress && onKeyPress(event)) {
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
    if ((event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) && onPaged) onPaged();
}

}  // namespace tpx::admin
