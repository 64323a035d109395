// The system speed-dial table: one row per bin with its route ("None", "CO", "COG", or
// "LOOP" on the LYRA models), line or group number, telephone number and name; the 46-byte
// record the switch sends and stores; the checks before an upload; the ".spd" file.
//
//   record  0 bin (2, big-endian)  2 line or group  3 route code  4 telephone (24, NUL-padded)
//           28 0  29 name (16, NUL-padded)  45 0;  bytes 2 and 3 both 0xFF: an empty bin
//   routes  LYRA (model codes 4, 5): CO line n = n, 1; LOOP = 0, 0
//           others: CO line n = n - 1, 0x20; COG group n = n (255: none), 0x1F
//   file    "%d None\r\n" for an empty bin, else "%d %s %d %s %s\r\n" (bin, route, number,
//           telephone, name to the end of the line), one line per bin of the transfer range;
//           read back only when every line passes the checks (speeddial.cpp)
#pragma once

#include "tpxadmin/tables/tablemodel.h"

namespace tpx::admin {

// The grid's bins and the bins a transfer covers, by model code.
struct SpeedDialLayout {
    int firstBin;   // the first row's bin
    int rows;       // rows of the grid
    int lastBin;    // the transfer range is firstBin..lastBin
};
SpeedDialLayout speedDialLayout(int model);
// Model codes 4 and 5 number CO lines as they are and have LOOP instead of COG.
bool lyraRoutes(int model);

// "0" to "9", "#", "*", "F", "P", "S" in either case.
bool isPhoneCharacter(char c);

// The checks of readFile() on a speed-dial file for a switch not known yet: a bin must be
// one that some model's table has. True when every line passes.
bool checkSpeedDialFile(LineReader& lines, TableFileFailure* failure);

enum SpeedDialColumn { kSdRoute = 0, kSdNumber = 1, kSdPhone = 2, kSdName = 3 };

class SpeedDialTable : public TableModel {
public:
    static constexpr std::size_t kRecordSize = 46;
    static constexpr std::size_t kPhoneSize = 24;
    static constexpr std::size_t kNameSize = 16;
    static constexpr std::uint8_t kStore = 0xF6;

    explicit SpeedDialTable(int model);

    int model() const { return model_; }
    const SpeedDialLayout& layout() const { return layout_; }
    int binOf(int row) const { return layout_.firstBin + row; }
    // Rows of the transfer range: 0..lastRow().
    int lastRow() const { return layout_.lastBin - layout_.firstBin; }

    ColumnRule rule(int column) const override;

    std::string_view title() const override { return "Speed Dial Program"; }
    std::string_view offlineTitle() const override { return "Speed Dial Program (Not Connected)"; }
    std::uint8_t requestCode() const override { return 0xF7; }
    std::size_t recordSize() const override { return kRecordSize; }
    int timerId() const override;
    int storeWaitMs() const override { return 5000; }
    bool isFiller(std::uint8_t b) const override { return b == 0x50 || b == 0xFF; }
    RecordCheck takeRecord(ByteView record) override;
    int takeUnreadable(ByteView record) override;
    std::optional<std::string> validate() const override;
    int nextChanged(int after) const override;
    std::optional<Bytes> storeBytes(int row) const override;
    std::string storeStatus(int row) const override;
    int storeProgress(int row) const override;
    std::string rowName(int row) const override { return "bin " + std::to_string(binOf(row)); }

    TableFileDialog fileDialog() const override;
    std::optional<std::string> fileText(std::string* failure) const override;
    int createFailureMessage() const override { return 23; }

    // The check of one row before an upload or a write: the failure text, or nullopt.
    std::optional<std::string> checkRow(int row) const;

private:
    std::optional<int> takeFile(LineReader& lines, TableFileFailure* failure, bool apply) override;
    bool stepRoute(int row) override;
    void clearRow(int row) override;
    // The number that stands for "no number" on a COG (LOOP) route.
    int noNumber() const { return lyraRoutes(model_) ? 0 : 255; }
    int progressOf(int row) const;

    int model_;
    SpeedDialLayout layout_;
};

}  // namespace tpx::admin
