// Dialogs 147 "Speed Dial Program" and 156 "Station Name Program": the window of a table
// program (tables/tableprogram.h), modeless. The grid shows the program's table (speed
// dial: a row per bin; station names: four pairs of "No" and "Name" columns of 48 rows),
// hands its editing keys to the program, and the buttons are Update TPX, Read File, Write
// File and Cancel. Cancel, Escape and the close box close it through the program.
#pragma once

#include <QDialog>
#include <optional>

#include "tpxadmin/tables/tableprogram.h"

namespace tpx::admin {

class AdminShell;
class CGridCtrl;

class CTableDialog : public QDialog, private TableView {
    Q_OBJECT
public:
    CTableDialog(AdminShell& shell, TableProgram& program, QWidget* parent = nullptr);
    ~CTableDialog() override;

    TableView& view() { return *this; }
    CGridCtrl* grid() const { return grid_; }
    // The grid cell that shows cell (row, column) of the program's table.
    QPoint gridCell(int row, int column) const;

public slots:
    void reject() override;  // Cancel, Escape

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct ModelCell {
        int row;
        int column;
    };
    std::optional<ModelCell> modelCell(int gridRow, int gridColumn) const;
    bool keyPressed(QKeyEvent* event);
    void showRow(int row);

    // TableView
    void setTitle(const std::string& title) override;
    void rowChanged(int row) override;
    void tableChanged() override;
    void cursorToFirst() override;
    std::optional<std::filesystem::path> askFile(bool forWrite, const TableFileDialog& dialog) override;
    void destroyWindow() override;

    AdminShell& shell_;
    TableProgram& program_;
    bool speedDial_;
    CGridCtrl* grid_;
    bool destroying_ = false;
};

}  // namespace tpx::admin
