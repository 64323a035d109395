// The station names: 192 entries of station number and name, shown as four pairs of
// "No" and "Name" columns of 48 rows (entry i is row i mod 48 of pair i / 48); the 10-byte
// record; the ".snm" file.
//
//   record  0 station number (2, big-endian, below 10000; 0xFFFF: an empty record)
//           2 name (7, NUL-padded; a first byte 0xFF: no name)  9 0
//   file    "%d %s\r\n" (station number, name) for each entry that has a number; read back
//           only when every line passes the checks (stationname.cpp)
#pragma once

#include "tpxadmin/tables/tablemodel.h"

namespace tpx::admin {

enum StationColumn { kStNumber = 0, kStName = 1 };

// Where entry `entry` stands in the grid (row and column from 0, without the header row).
struct GridPosition {
    int row;
    int column;  // of the "No" cell; the name is the column after it
};
GridPosition stationGridPosition(int entry);

// The checks of readFile() on a station-name file before the switch's stations are known.
// True when every line passes.
bool checkStationNameFile(LineReader& lines, TableFileFailure* failure);

class StationNameTable : public TableModel {
public:
    static constexpr int kEntries = 192;
    static constexpr int kRowsPerPair = 48;
    static constexpr std::size_t kRecordSize = 10;
    static constexpr std::size_t kNameSize = 7;
    static constexpr std::uint8_t kStore = 0xF4;

    StationNameTable();

    ColumnRule rule(int column) const override;

    std::string_view title() const override { return "Station Name Program"; }
    std::string_view offlineTitle() const override { return "Station Name Program (Not Connect)"; }
    std::uint8_t requestCode() const override { return 0xF5; }
    std::size_t recordSize() const override { return kRecordSize; }
    int timerId() const override;
    int storeWaitMs() const override { return 4000; }
    // Only 0x50: a record that begins with 0xFF is the empty station 0xFFFF.
    bool isFiller(std::uint8_t b) const override { return b == 0x50; }
    void beginDownload() override;
    void downloadComplete() override { knownComplete_ = true; }
    RecordCheck takeRecord(ByteView record) override;
    int takeUnreadable(ByteView record) override;
    std::optional<std::string> validate() const override;
    int nextChanged(int after) const override;
    std::optional<Bytes> storeBytes(int row) const override;
    std::string storeStatus(int row) const override;
    int storeProgress(int row) const override { return row / 2; }
    std::string rowName(int row) const override {
        const std::string& number = cell(row, kStNumber);
        return number.empty() ? "entry " + std::to_string(row + 1) : "station " + number;
    }

    TableFileDialog fileDialog() const override;
    std::optional<std::string> fileText(std::string* failure) const override;

private:
    // The entry a record of `station` fills (the next, or the last again for a repeat), or -1.
    int entryFor(int station);
    std::optional<int> takeFile(LineReader& lines, TableFileFailure* failure, bool apply) override;

    int next_ = 0;  // the entry the next received record fills
    std::vector<int> known_;  // the stations the switch sent (sorted once complete)
    bool knownComplete_ = false;
};

}  // namespace tpx::admin
