/*
 * Shows a TableProgram's table in a CGridCtrl and serves as that program's TableView. The layout
 * depends on whether the model is a SpeedDialTable: speed dial puts a fixed bin column before one
 * grid row per model row, while station names fold model rows into four No/Name column pairs.
 * gridCell maps model cells to grid cells and modelCell maps them back. Typed keys go through
 * keyPressed to program_.key, and the program calls rowChanged or tableChanged to redraw. Cancel,
 * Escape and the close box only call program_.cancel; the program ends the window with
 * destroyWindow, after which destroying_ blocks further calls.
 */
#include "tpxadmin/ui/tabledialog.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "common/files.h"
#include "common/sitetext.h"
#include "tpxadmin/shell/adminshell.h"
#include "tpxadmin/tables/speeddial.h"
#include "tpxadmin/tables/stationname.h"
#include "tpxadmin/ui/gridctrl.h"

namespace tpx::admin {

namespace {
QString display(const std::string& bytes) { return QString::fromStdString(siteTextToUtf8(bytes)); }

// The speed-dial grid's first column shows the bin numbers; its width is not the program's.
constexpr int kBinColumnTwips = 600;
// Widths, in twips, of the CO/COG, No, Phone Number and Name columns, grid columns 1 to 4.
constexpr int kSpeedColumnTwips[] = {816, 272, 2584, 2176};
constexpr int kStationNumberTwips = 544;
constexpr int kStationNameTwips = 952;
}  // namespace

CTableDialog::CTableDialog(AdminShell& shell, TableProgram& program, QWidget* parent)
    : QDialog(parent), shell_(shell), program_(program), speedDial_(dynamic_cast<SpeedDialTable*>(&program.model())) {
    setObjectName(speedDial_ ? "dialog147" : "dialog156");
    setModal(false);
    setWindowTitle(QString::fromStdString(std::string(program_.model().title())));

    grid_ = new CGridCtrl(this);
    grid_->setObjectName(speedDial_ ? "1302" : "1310");
    grid_->setTextElideMode(Qt::ElideNone);
    const TableModel& t = program_.model();
    int width = 0;
    if (speedDial_) {
        const auto& sd = static_cast<const SpeedDialTable&>(t);
        grid_->setCols(5);
        grid_->setRows(t.rowCount());
        grid_->setHorizontalHeaderLabels({"Bin no", "CO/COG", "No", "Phone Number", "Name"});
        grid_->setColumnWidthTwips(0, kBinColumnTwips);
        for (int c = 0; c < 4; ++c) grid_->setColumnWidthTwips(c + 1, kSpeedColumnTwips[c]);
        for (int r = 0; r < t.rowCount(); ++r) {
            grid_->setTextMatrix(r, 0, QString::number(sd.binOf(r)));
            grid_->item(r, 0)->setBackground(palette().button());  // the fixed column
        }
    } else {
        grid_->setCols(8);
        grid_->setRows(StationNameTable::kRowsPerPair);
        grid_->setHorizontalHeaderLabels({"No", "Name", "No", "Name", "No", "Name", "No", "Name"});
        for (int c = 0; c < 8; c += 2) {
            grid_->setColumnWidthTwips(c, kStationNumberTwips);
            grid_->setColumnWidthTwips(c + 1, kStationNameTwips);
        }
    }
    for (int c = 0; c < grid_->columnCount(); ++c) width += grid_->columnWidth(c);
    // The minimum width is the sum of the columns plus the vertical scroll bar and the frame on
    // both sides, so no column is clipped.
    grid_->setMinimumWidth(width + grid_->verticalScrollBar()->sizeHint().width() + 2 * grid_->frameWidth());
    grid_->setMinimumHeight(360);
    // Cells are filled only after the rows, columns and widths are set.
    tableChanged();
    // A true return tells the grid the key is handled.
    grid_->onKeyPress = [this](QKeyEvent* e) { return keyPressed(e); };
    grid_->onPaged = [this] {
        // The cursor goes to the first editable column of the top row in view.
        grid_->setCurrentCell(grid_->topRow(), 1);
    };

    auto* buttons = new QHBoxLayout;
    auto button = [&](const QString& text, int id, auto slot) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        // Without auto-default, Enter in the grid does not trigger the focused button.
        b->setAutoDefault(false);  // Enter in the grid presses nothing
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    button("&Update TPX", 1305, [this] { if (!destroying_) program_.updateTpx(); });
    button("&Read File", 1303, [this] { if (!destroying_) program_.readFile(); });
    button("&Write File", 1304, [this] { if (!destroying_) program_.writeFile(); });
    buttons->addStretch();
    button("Cancel", 2, [this] { reject(); });
    auto* top = new QVBoxLayout(this);
    top->addWidget(grid_, 1);
    top->addLayout(buttons);
    resize(sizeHint().width(), 460);
    // Column 1 is the first editable column in both layouts: CO/COG for speed dial, and the first
    // Name column for station names.
    grid_->setCurrentCell(0, 1);
    grid_->setFocus();
}

CTableDialog::~CTableDialog() {
    // Closed with the main window: the program must not call a window that is gone.
    if (!destroying_ && program_.view() == this) program_.setView(nullptr);
}

QPoint CTableDialog::gridCell(int row, int column) const {
    // The returned QPoint holds the column in x and the row in y; speed-dial columns shift right
    // by one past the bin column.
    if (speedDial_) return {column + 1, row};
    const GridPosition p = stationGridPosition(row);
    return {p.column + column, p.row};
}

std::optional<CTableDialog::ModelCell> CTableDialog::modelCell(int gridRow, int gridColumn) const {
    if (gridRow < 0 || gridColumn < 0) return std::nullopt;
    if (speedDial_) {
        if (gridColumn == 0) return std::nullopt;  // the bin numbers
        return ModelCell{gridRow, gridColumn - 1};
    }
    // Each pair of grid columns holds kRowsPerPair model rows; grid column 5, row 3 maps to model
    // row 2 * kRowsPerPair + 3, column 1 (the name).
    return ModelCell{gridColumn / 2 * StationNameTable::kRowsPerPair + gridRow, gridColumn % 2};
}

bool CTableDialog::keyPressed(QKeyEvent* e) {
    if (destroying_) return true;
    TableKey key;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    // Ctrl+C and Ctrl+V become Copy and Paste; any other Ctrl combination goes back to the grid.
    if (ctrl && e->key() == Qt::Key_C) key.kind = TableKey::Copy;
    else if (ctrl && e->key() == Qt::Key_V) key.kind = TableKey::Paste;
    else if (ctrl) return false;
    else if (e->key() == Qt::Key_Backspace) key.kind = TableKey::Backspace;
    else if (e->key() == Qt::Key_Delete) key.kind = TableKey::Delete;
    else {
        const QString text = e->text();
        // Only one printable ASCII character (0x20 to 0x7E) is taken; other keys keep the grid's
        // own handling.
        if (text.size() != 1 || text[0].unicode() < 0x20 || text[0].unicode() > 0x7E) return false;
        key.ch = static_cast<char>(text[0].unicode());
    }
    if (auto cell = modelCell(grid_->currentRow(), grid_->currentColumn()))
        program_.key(cell->row, cell->column, key);
    // Keys are consumed even on the bin column, where modelCell gives no cell, so they do nothing
    // there.
    return true;
}

void CTableDialog::showRow(int row) {
    const TableModel& t = program_.model();
    for (int c = 0; c < t.columnCount(); ++c) {
        const QPoint at = gridCell(row, c);
        grid_->setTextMatrix(at.y(), at.x(), display(t.cell(row, c)));
    }
}

void CTableDialog::setTitle(const std::string& title) { setWindowTitle(display(title)); }

void CTableDialog::rowChanged(int row) { showRow(row); }

void CTableDialog::tableChanged() {
    for (int r = 0; r < program_.model().rowCount(); ++r) showRow(r);
}

void CTableDialog::cursorToFirst() {
    grid_->setCurrentCell(0, 1);
    grid_->scrollToTop();
}

std::optional<std::filesystem::path> CTableDialog::askFile(bool forWrite, const TableFileDialog& dialog) {
    std::error_code ec;
    // Files live in a user folder under the shell's home, created here if it is missing.
    const std::filesystem::path folder = pathForWrite(shell_.home(), ".\\user");
    std::filesystem::create_directories(folder, ec);
    QFileDialog dlg(this, QString(), QString::fromStdString(folder.string()), QString::fromStdString(dialog.filter));
    dlg.setObjectName("tableFileDialog");
    if (forWrite) dlg.setAcceptMode(QFileDialog::AcceptSave);
    else dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QString::fromStdString(dialog.extension));
    // The name box starts with the pattern "*." plus the extension.
    dlg.selectFile("*." + QString::fromStdString(dialog.extension));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    // Cancelling, or accepting with nothing selected, gives nullopt.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return dlg.selectedFiles().first().toStdString();
}

void CTableDialog::reject() {
    // The window stays open until the program calls destroyWindow.
    if (!destroying_) program_.cancel();
}

void CTableDialog::closeEvent(QCloseEvent* event) {
    if (destroying_) {
        event->accept();
        return;
    }
    event->ignore();
    program_.cancel();
}

void CTableDialog::destroyWindow() {
    // destroying_ is set before deleteLater, so later clicks, keys and close events do nothing.
    destroying_ = true;
    hide();
    deleteLater();
}

}  // namespace tpx::admin
