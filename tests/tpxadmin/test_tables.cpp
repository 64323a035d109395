// The speed-dial and station-name tables: records, checks, editing keys and files as units;
// the table dialogs' protocol on virtual time against a scripted far end where the exact
// bytes matter, and through the main frame against the in-process simulated switch for
// whole transfers and its faults.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/files.h"
#include "common/textlines.h"
#include "common/virtualloop.h"
#include "recorder.h"
#include "shellhost.h"
#include "sim/simlink.h"
#include "testutil.h"
#include "tpxadmin/tables/speeddial.h"
#include "tpxadmin/tables/stationname.h"
#include "tpxadmin/tables/tableprogram.h"

using namespace tpx;
using namespace tpx::admin;

namespace {

// Builds one speed-dial record of kRecordSize zero bytes. The bin goes big-endian at offsets 0 and
// 1, the line at 2, the route at 3, the phone from offset 4 and the name from offset 29. The
// copies do not check lengths, so callers pass a phone and name short enough for their fields.
Bytes binRecord(int bin, std::uint8_t line, std::uint8_t route, std::string_view phone = "",
                std::string_view name = "") {
    Bytes r(SpeedDialTable::kRecordSize, 0);
    writeBe16(r, 0, static_cast<std::uint16_t>(bin));
    r[2] = line;
    r[3] = route;
    std::copy(phone.begin(), phone.end(), r.begin() + 4);
    std::copy(name.begin(), name.end(), r.begin() + 29);
    return r;
}

// Builds one station-name record: the station number big-endian at offsets 0 and 1, the name from
// offset 2, the rest zero.
Bytes stationRecord(int station, std::string_view name) {
    Bytes r(StationNameTable::kRecordSize, 0);
    writeBe16(r, 0, static_cast<std::uint16_t>(station));
    std::copy(name.begin(), name.end(), r.begin() + 2);
    return r;
}

// Reads every column of one row as displayed text, so a whole row can be compared in one
// expectation.
std::vector<std::string> cells(const TableModel& t, int row) {
    std::vector<std::string> out;
    for (int c = 0; c < t.columnCount(); ++c) out.push_back(t.cell(row, c));
    return out;
}

// Sends each character as a Char key through edit(), so the column's key rules apply, unlike
// fill().
void type(TableModel& t, int row, int column, std::string_view keys) {
    for (char c : keys) t.edit(row, column, {TableKey::Char, c});
}

// Writes the given values into the first columns of the row with setCell(). This bypasses the key
// rules and, as the file-refusal cases show, leaves the row's changed mark alone.
void fill(TableModel& t, int row, std::vector<std::string> values) {
    for (int c = 0; c < static_cast<int>(values.size()); ++c) t.setCell(row, c, values[static_cast<std::size_t>(c)]);
}

}  // namespace

// --- units --------------------------------------------------------------------------------

TEST(SpeedDialTable, BinsAndTransferRangeFollowTheModelCode) {
    // Each entry gives the model code, the first bin, the row count and the bin of lastRow(). The
    // grid always has rowCount rows from the first bin, but the transfer range can stop earlier.
    // For example, model 1 has 800 rows from bin 200, yet its last transferred bin is 399, at row
    // 199.
    struct Case {
        int model, first, rows, last;
    } cases[] = {{1, 200, 800, 399}, {3, 200, 800, 399}, {2, 200, 800, 999}, {7, 200, 800, 999},
                 {4, 21, 79, 99},    {5, 21, 79, 99},    {17, 200, 800, 249}, {19, 200, 800, 249},
                 {18, 200, 800, 299}, {20, 200, 800, 999}, {21, 200, 800, 999}};
    for (const Case& c : cases) {
        SpeedDialTable t(c.model);
        EXPECT_EQ(t.rowCount(), c.rows) << c.model;
        EXPECT_EQ(t.binOf(0), c.first) << c.model;
        EXPECT_EQ(t.binOf(t.lastRow()), c.last) << c.model;
        // Every row starts with route None, even the last grid row beyond model 1's or model 17's
        // transfer range.
        EXPECT_EQ(t.cell(c.rows - 1, kSdRoute), "None");
    }
}

TEST(SpeedDialTable, ReceivedRecordsShowAsTheRouteTableSays) {
    // A high-bit byte in the name, at offset 31 (the name's third byte), must get the record
    // refused before any cell shows it.
    Bytes badName = binRecord(210, 1, 0x20, "12", "AB");
    badName[31] = 0x80;
    struct Case {
        int model;
        Bytes record;
        bool accept;
        std::vector<std::string> row;  // route, number, phone, name of the record's bin
    } cases[] = {
        {4, binRecord(21, 3, 1, "123"), true, {"CO", "3", "123", ""}},
        {2, binRecord(200, 4, 0x20, "0301234", "ALICE"), true, {"CO", "5", "0301234", "ALICE"}},
        {2, binRecord(201, 0xFF, 0x1F, "99#"), true, {"COG", "", "99#", ""}},
        {2, binRecord(202, 7, 0x1F, "9P1"), true, {"COG", "7", "9P1", ""}},
        {5, binRecord(30, 3, 1, "5"), true, {"CO", "3", "5", ""}},  // LYRA lines are not shifted
        {4, binRecord(22, 0, 0, "77", "NAME"), true, {"LOOP", "", "77", ""}},
        {4, binRecord(23, 1, 7, "1"), false, {"None", "", "", ""}},
        {2, binRecord(203, 0xFF, 0xFF), true, {"None", "", "", ""}},
        {2, binRecord(1000, 1, 0x20, "1"), false, {}},
        {2, binRecord(199, 1, 0x20, "1"), false, {}},
        {2, badName, false, {"None", "", "", ""}},  // refused before anything shows
    };
    for (const Case& c : cases) {
        SpeedDialTable t(c.model);
        const RecordCheck check = t.takeRecord(c.record);
        // The bin comes from the record's first two bytes, high byte first: 0x00 0xC8 gives 200.
        const int bin = (c.record[0] << 8) | c.record[1];
        EXPECT_EQ(check.accept, c.accept) << "bin " << bin;
        if (!c.row.empty()) {
            // A bin's row is its distance from the first bin, so bin 202 on model 2 is row 2.
            EXPECT_EQ(cells(t, bin - t.binOf(0)), c.row) << "bin " << bin;
        }
        // Taking records from the switch never marks a row as changed.
        EXPECT_EQ(t.changedCount(), 0);
    }
    // Progress follows the row. Bin 600 is row 400 of 800, so the status reads "Wait bin600" and
    // the progress is 50.
    SpeedDialTable t(2);
    const RecordCheck check = t.takeRecord(binRecord(600, 0, 0x20, "1"));
    EXPECT_EQ(check.status, "Wait bin600");
    EXPECT_EQ(check.progress, 50);
    EXPECT_EQ(check.row, 400);
}

TEST(SpeedDialTable, StoredRecordsFollowTheRouteTableAndReadBackTheSame) {
    struct Case {
        int model;
        std::vector<std::string> row;
        std::uint8_t line, route;
        std::string readBack;  // the route cell after the record comes back
    } cases[] = {
        {2, {"CO", "5", "0301234", "ALICE"}, 4, 0x20, "CO"},
        {2, {"COG", "", "12", ""}, 255, 0x1F, "COG"},
        {2, {"cog", "3", "12*", "DR. WHO"}, 3, 0x1F, "COG"},
        {4, {"CO", "3", "123", ""}, 3, 1, "CO"},
        {4, {"LOOP", "", "77", ""}, 0, 0, "LOOP"},
        {5, {"CO", "3", "1", ""}, 3, 1, "CO"},
    };
    for (const Case& c : cases) {
        SpeedDialTable t(c.model);
        fill(t, 1, c.row);
        auto bytes = t.storeBytes(1);
        ASSERT_TRUE(bytes) << c.model << " " << c.row[0];
        ASSERT_EQ(bytes->size(), 47u);
        EXPECT_EQ((*bytes)[0], 0xF6);
        const Bytes rec(bytes->begin() + 1, bytes->end());
        // The LYRA models 4 and 5 store no name, so their expected record is built with an empty
        // one.
        EXPECT_EQ(rec, binRecord(t.binOf(1), c.line, c.route, c.row[2], c.model == 4 || c.model == 5 ? "" : c.row[3]));
        SpeedDialTable back(c.model);
        ASSERT_TRUE(back.takeRecord(rec).accept);
        std::vector<std::string> expected = c.row;
        expected[0] = c.readBack;
        EXPECT_EQ(cells(back, 1), expected);
    }
    // A LYRA LOOP row's number cell goes nowhere: it neither stops the store nor is stored.
    SpeedDialTable lyra(4);
    fill(lyra, 1, {"LOOP", "300", "77", ""});
    EXPECT_FALSE(lyra.validate());
    auto loop = lyra.storeBytes(1);
    ASSERT_TRUE(loop);
    EXPECT_EQ(Bytes(loop->begin() + 1, loop->end()), binRecord(lyra.binOf(1), 0, 0, "77", ""));
    SpeedDialTable t(2);
    // Row 5 is bin 205 (0x00CD). A None row stores only the bin and two 0xFF bytes: five bytes
    // including the prefix.
    EXPECT_EQ(t.storeBytes(5), (Bytes{0xF6, 0x00, 0xCD, 0xFF, 0xFF}));  // a None bin empties it
    // A CO number of 0, or a phone number holding an A, makes storeBytes() give nothing.
    fill(t, 6, {"CO", "0", "123", ""});
    EXPECT_FALSE(t.storeBytes(6));
    fill(t, 6, {"CO", "2", "12A", ""});
    EXPECT_FALSE(t.storeBytes(6));
}

// validate() reports the first failing bin in the transfer range and stops there. Row 5 (bin 205)
// carries the case's fault, and row 7's bad route is named only when row 5 passes.
TEST(SpeedDialTable, TheFirstBadBinOfTheTransferRangeStopsTheUpload) {
    struct Case {
        std::vector<std::string> row;
        const char* failure;  // "" for none
    } cases[] = {
        {{"CO", "5", "123", ""}, ""},
        {{"none", "", "", ""}, ""},
        {{"XX", "", "", ""}, "Bin No205: Invalid CO/COG"},
        {{"CO", "", "123", ""}, "Bin No205: Invalid CO No."},
        {{"CO", "0", "123", ""}, "Bin No205: Invalid CO No."},
        {{"COG", "A1", "123", ""}, "Bin No205: Invalid CO No."},
        {{"COG", "", "", ""}, "Bin No205: Invalid Phone No."},
        {{"CO", "2", "12A4", ""}, "Bin No205: Invalid Phone No."},
        {{"CO", "2", "1234567890123456789012345", ""}, "Bin No205: Invalid Phone No."},
        {{"CO", "2", "12", "CAF\xC9"}, "Bin No205: Invalid Name"},
    };
    for (const Case& c : cases) {
        SpeedDialTable t(2);
        fill(t, 5, c.row);
        fill(t, 7, {"XX", "", "", ""});  // later bins are not reached
        // An empty failure text means row 5 passes, so row 7's message is expected instead.
        const std::string expected = *c.failure ? c.failure : "Bin No207: Invalid CO/COG";
        EXPECT_EQ(t.validate().value_or(""), expected) << c.row[0] << " " << c.row[1] << " " << c.row[2];
    }
    // On model 1, row 300 is bin 500, past the transfer range's last bin 399, so its bad route is
    // never checked.
    SpeedDialTable tpx300(1);
    fill(tpx300, 300, {"XX", "", "", ""});  // bin 500: outside the transfer range
    EXPECT_FALSE(tpx300.validate());
}

TEST(TableEditing, KeysFollowTheRulesOfEachColumn) {
    // On model 2, each space on the route cycles None, CO, COG and back to None, and the first key
    // already marks the row changed.
    SpeedDialTable t(2);
    std::vector<std::string> routes;
    for (int i = 0; i < 3; ++i) {
        t.edit(0, kSdRoute, {TableKey::Char, ' '});
        routes.push_back(t.cell(0, kSdRoute));
    }
    EXPECT_EQ(routes, (std::vector<std::string>{"CO", "COG", "None"}));
    EXPECT_TRUE(t.changed(0));
    // The number column takes only two characters. The phone column keeps '#', '*' and the letters
    // P and S in upper case, and here drops '/'.
    type(t, 1, kSdNumber, "123");
    type(t, 1, kSdPhone, "12#*p/s");
    // Names come in upper case and stop at sixteen characters; "st. mary-ann, 2x" fills them
    // exactly.
    type(t, 1, kSdName, "st. mary-ann, 2x");
    EXPECT_EQ(cells(t, 1), (std::vector<std::string>{"None", "12", "12#*PS", "ST. MARY-ANN, 2X"}));
    type(t, 1, kSdName, "Z");  // sixteen already
    EXPECT_EQ(t.cell(1, kSdName), "ST. MARY-ANN, 2X");
    t.edit(1, kSdName, {TableKey::Backspace});
    EXPECT_EQ(t.cell(1, kSdName), "ST. MARY-ANN, 2");
    // Copy takes the phone cell and changes nothing. Paste into row 2 marks that row. Pasted into
    // the two-character number column, "12#*PS" is cut to "12".
    t.edit(1, kSdPhone, {TableKey::Copy});
    EXPECT_FALSE(t.changed(2));
    t.edit(2, kSdPhone, {TableKey::Paste});
    EXPECT_EQ(t.cell(2, kSdPhone), "12#*PS");
    EXPECT_TRUE(t.changed(2));
    t.edit(1, kSdNumber, {TableKey::Paste});  // cut to the column's two characters
    EXPECT_EQ(t.cell(1, kSdNumber), "12");
    // Delete on a phone cell empties just that cell. Delete on the route resets the whole row to
    // None with empty cells.
    t.edit(1, kSdPhone, {TableKey::Delete});
    EXPECT_EQ(t.cell(1, kSdPhone), "");
    t.setCell(1, kSdRoute, "CO");
    t.edit(1, kSdRoute, {TableKey::Delete});
    EXPECT_EQ(cells(t, 1), (std::vector<std::string>{"None", "", "", ""}));

    SpeedDialTable lyra(4);
    // On model 4 the second space reaches LOOP. Names are refused there, so typing one neither
    // fills the cell nor marks the row.
    lyra.edit(0, kSdRoute, {TableKey::Char, ' '});
    lyra.edit(0, kSdRoute, {TableKey::Char, ' '});
    EXPECT_EQ(lyra.cell(0, kSdRoute), "LOOP");
    type(lyra, 1, kSdName, "AB");  // no names on the LYRA models
    EXPECT_EQ(lyra.cell(1, kSdName), "");
    EXPECT_FALSE(lyra.changed(1));

    // Station names take seven characters. The number column refuses typed keys altogether, so row
    // 4 stays unmarked.
    StationNameTable s;
    type(s, 3, kStName, "abcdefgh");  // the eighth character is ignored
    EXPECT_EQ(s.cell(3, kStName), "ABCDEFG");
    type(s, 4, kStNumber, "12");
    EXPECT_EQ(s.cell(4, kStNumber), "");
    EXPECT_FALSE(s.changed(4));
}

TEST(SpeedDialTable, TheFileHasALinePerBinAndReadsBackIntoTheSameCells) {
    // fileText() writes one CR LF line per bin of the transfer range, 800 here. Each line holds
    // bin, route, number and phone, then one more blank and the name, even when the name is empty.
    // A COG row without a number writes 255, and a None row writes only "bin None". The name's
    // inner double space survives.
    SpeedDialTable t(2);
    fill(t, 0, {"CO", "5", "0301234", "DR. WHO  X"});
    fill(t, 1, {"COG", "", "12", ""});
    fill(t, 3, {"COG", "7", "9P1#", "TAXI (HOME)"});
    std::string failure;
    auto text = t.fileText(&failure);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 800);
    const std::string head =
        "200 CO 5 0301234 DR. WHO  X\r\n201 COG 255 12 \r\n202 None\r\n203 COG 7 9P1# TAXI (HOME)\r\n";
    EXPECT_EQ(text->substr(0, head.size()), head);
    EXPECT_EQ(text->substr(text->size() - 10), "999 None\r\n");

    SpeedDialTable back(2);
    // readFileText() returns how many rows it changed: rows 0, 1 and 3. Row 2 (None) is neither
    // counted nor marked.
    EXPECT_EQ(back.readFileText(*text), 3);
    for (int row : {0, 1, 2, 3}) EXPECT_EQ(cells(back, row), cells(t, row)) << row;
    EXPECT_TRUE(back.changed(0) && back.changed(1) && !back.changed(2) && back.changed(3));
    SpeedDialTable again(2);
    again.readFileText(*text);
    // With the marks cleared, reading the same text again finds every row equal and counts 0.
    for (int row = 0; row < 4; ++row) again.setChanged(row, false);
    EXPECT_EQ(again.readFileText(*text), 0);  // nothing differs

    // The same route in another spelling is no change; a None line empties a row it
    // changes; lower-case letters come in upper case, as typed; LF alone ends a line too;
    // leading zeros and blank lines are nothing.
    EXPECT_EQ(again.readFileText("200 co 05 0301234 DR. WHO  X\r\n\n203 None\r\n204 Co 1 555p a name, 2  \n"), 2);
    // The count is 2. Row 0 is unchanged despite "co" and "05", row 3 becomes None, and row 4 is
    // new. Trailing spaces after a name are dropped, and LF-only line ends are taken.
    EXPECT_EQ(cells(again, 0), cells(t, 0));
    EXPECT_EQ(cells(again, 3), (std::vector<std::string>{"None", "", "", ""}));
    EXPECT_EQ(cells(again, 4), (std::vector<std::string>{"CO", "1", "555P", "A NAME, 2"}));
    SpeedDialTable lyra(4);
    // On model 4, "21 cog 0 77" reads as LOOP with an empty number, and both lines change a row.
    EXPECT_EQ(lyra.readFileText("21 cog 0 77 \r\n22 LOOP 0 78\r\n"), 2);
    EXPECT_EQ(cells(lyra, 0), (std::vector<std::string>{"LOOP", "", "77", ""}));

    // A file is written only when every row passes. The failure names the first bad bin: here bin
    // 209, a CO with no number.
    fill(t, 9, {"CO", "", "1", ""});
    EXPECT_FALSE(t.fileText(&failure));
    EXPECT_EQ(failure, "Bin No209: Invalid CO No.");
    // A name the file could not give back is not written either.
    fill(t, 9, {"CO", "1", "1", "A&B"});
    EXPECT_FALSE(t.fileText(&failure));
    EXPECT_EQ(failure, "Bin No209: Invalid Name");
}

// Every way a table file can be wrong: the line named, the reason, the line shown escaped,
// and not one cell changed.
TEST(TableFiles, ABadLineRefusesTheWholeFile) {
    // Each case primes row 5 through setCell(). After the failed read, row 5, row 0's default and
    // the changed count of 0 must all be untouched, so a file is applied only once every line
    // passes.
    const std::string good = "200 CO 5 0301234 ALICE\r\n";
    // "201 CO 1 1 " is 11 characters, so this line is 100011 long. The failure shows its first 80
    // characters followed by "...".
    const std::string longLine = "201 CO 1 1 " + std::string(100'000, 'A') + "\r\n";
    struct Case {
        int mode, model;
        std::string file;
        std::uint64_t line;
        std::string reason;
        std::string shown;  // empty: not compared
    } cases[] = {
        {kModeSpeedDial, 2, good + "201 CRONLY\r202 CO 11 1\r\n", 2, "a CR inside the line (lines end with LF or CR LF)",
         "201 CRONLY\\r202 CO 11 1"},
        {kModeSpeedDial, 2, "200 CO 1 1 A\rB\r201 CO 1 1 C\r", 1, "a CR inside the line (lines end with LF or CR LF)",
         ""},
        {kModeSpeedDial, 2, good + "201 CO 1 1 BEL\a\r\n", 2, "the character \"\\x07\" is not one the table holds",
         "201 CO 1 1 BEL\\x07"},
        {kModeSpeedDial, 2, "201 CO 1 1 \x1b[2J\r\n", 1, "the character \"\\x1b\" is not one the table holds",
         "201 CO 1 1 \\x1b[2J"},
        {kModeSpeedDial, 2, "201 CO 1 1 CAF\xc9\r\n", 1, "the character \"\\xc9\" is not one the table holds", ""},
        {kModeSpeedDial, 2, "201\tCO 1 1\r\n", 1, "the character \"\\t\" is not one the table holds", ""},
        {kModeSpeedDial, 2, good + "201 CO 1 1 TRUNCA", 2, "the last line has no line end (is the file cut short?)",
         "201 CO 1 1 TRUNCA"},
        {kModeSpeedDial, 2, good + longLine, 2, "the line is 100011 characters long (at most 99)",
         "201 CO 1 1 " + std::string(69, 'A') + "..."},
        {kModeSpeedDial, 2, "201 CO 1 1 SEVENTEEN LETTERS\r\n", 1, "Bin No201: Invalid Name (at most 16 characters)", ""},
        {kModeSpeedDial, 2, "201 CO 1 1 A#B\r\n", 1, "Bin No201: Invalid Name", ""},
        {kModeSpeedDial, 2, "201 CO 1 1234567890123456789012345\r\n", 1, "Bin No201: Invalid Phone No.", ""},
        {kModeSpeedDial, 2, "201 CO 1 55A0100 PIZZA\r\n", 1, "Bin No201: Invalid Phone No.", ""},
        {kModeSpeedDial, 2, "201 CO 0001 5\r\n", 1, "Bin No201: Invalid CO No.", ""},
        {kModeSpeedDial, 2, "201 CO 256 5\r\n", 1, "Bin No201: Invalid CO No.", ""},
        {kModeSpeedDial, 2, "201 CO\r\n", 1, "Bin No201: Invalid CO No.", ""},
        {kModeSpeedDial, 2, "201 XY 1 5\r\n", 1, "Bin No201: Invalid CO/COG", ""},
        {kModeSpeedDial, 2, "201 None 1 5\r\n", 1, "Bin No201: nothing may follow None", ""},
        {kModeSpeedDial, 2, good + "201 None\r\n200 None\r\n", 3,
         "Bin No200: a second line for this bin (the first is line 1)", ""},
        {kModeSpeedDial, 2, "9999 CO 1 123 FAR\r\n", 1, "Bin No9999: no such bin (this switch's table has bins 200 to 999)",
         ""},
        {kModeSpeedDial, 1, "400 CO 1 123\r\n", 1, "Bin No400: no such bin (this switch's table has bins 200 to 399)", ""},
        {kModeSpeedDial, 4, "200 None\r\n", 1, "Bin No200: no such bin (this switch's table has bins 21 to 99)", ""},
        {kModeSpeedDial, 4, "21 CO 3 123 BOB\r\n", 1, "Bin No21: the TPX-LYRA models keep no names in this table", ""},
        {kModeSpeedDial, 2, "CO 1 5\r\n", 1, "the line does not begin with a bin number", ""},
        {kModeStationName, 2, "100 ABC\r101 DEF\r", 1, "a CR inside the line (lines end with LF or CR LF)", ""},
        {kModeStationName, 2, "100 ABC\r\n101 EIGHTCH\r\n102 NINECHARS\r\n", 3,
         "Station 102: Invalid Name (at most 7 characters)", ""},
        {kModeStationName, 2, "100 A#\r\n", 1, "the character \"#\" is not one the table holds", ""},
        {kModeStationName, 2, "100 A\r\n100 B\r\n", 2, "Station 100: a second line for this station (the first is line 1)",
         ""},
        {kModeStationName, 2, "10000 A\r\n", 1, "the line does not begin with a station number (0 to 9999)", ""},
        {kModeStationName, 2, "100 ABC", 1, "the last line has no line end (is the file cut short?)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 60));
        // makeTable() builds the table for the mode and model, as the dialog does.
        auto table = makeTable(c.mode, c.model);
        table->setCell(5, 0, c.mode == kModeSpeedDial ? "CO" : "555");
        TableFileFailure f;
        // A failure comes back through f: the line number, the reason, and the line as shown with
        // control bytes escaped, such as \r, \t and \x07.
        EXPECT_FALSE(table->readFileText(c.file, &f));
        EXPECT_EQ(f.line, c.line);
        EXPECT_EQ(f.reason, c.reason);
        if (!c.shown.empty()) {
            EXPECT_EQ(f.shown, c.shown);
        }
        EXPECT_EQ(table->changedCount(), 0);
        EXPECT_EQ(table->cell(5, 0), c.mode == kModeSpeedDial ? "CO" : "555");
        EXPECT_EQ(table->cell(0, 0), c.mode == kModeSpeedDial ? "None" : "");
    }
    // A file that no model's table takes is refused before the switch is known; one that
    // another model's takes only once it is.
    struct Early {
        int mode;
        std::string file;
        bool passes;
    } early[] = {{kModeSpeedDial, "9999 CO 1 123\r\n", false}, {kModeSpeedDial, "21 CO 3 123\r\n200 None\r\n", true},
                 {kModeSpeedDial, "201 CO 1 1 \a\r\n", false},  {kModeStationName, "100 A\r\n", true},
                 {kModeStationName, "100 A\r\n100 B\r\n", false}};
    for (const Early& e : early) {
        // The reader is built over the whole file text and handed to the check.
        LineReader lines(e.file);
        TableFileFailure f;
        EXPECT_EQ(checkTableFile(e.mode, lines, &f), e.passes) << e.file;
    }
}

TEST(StationNameTable, RecordsFillTheEntriesInTurn) {
    // Records fill entries in the order they arrive, not by station number. An 0xFFFF record is
    // accepted but fills no entry, and station 10000 is refused.
    StationNameTable t;
    t.beginDownload();
    RecordCheck c = t.takeRecord(stationRecord(0x0064, "ABC"));
    EXPECT_TRUE(c.accept);
    EXPECT_EQ(cells(t, 0), (std::vector<std::string>{"100", "ABC"}));
    EXPECT_TRUE(t.takeRecord(stationRecord(0xFFFF, "")).accept);  // empty: nothing shown
    EXPECT_FALSE(t.takeRecord(stationRecord(10000, "X")).accept);
    Bytes noName = stationRecord(101, "");
    // A name starting with 0xFF counts as no name, so entry 1 holds 101 with an empty name.
    noName[2] = 0xFF;
    EXPECT_TRUE(t.takeRecord(noName).accept);
    EXPECT_EQ(cells(t, 1), (std::vector<std::string>{"101", ""}));
    // Its ACK lost, the switch repeats a record after the NAK: the same entry, not the next.
    EXPECT_TRUE(t.takeRecord(stationRecord(101, "")).accept);
    EXPECT_EQ(t.cell(2, kStNumber), "");

    Bytes high = stationRecord(0x0064, "A");
    // A high-bit byte in the name gets the record refused; the result carries text for the
    // terminal, and no entry is filled.
    high[3] = 0x80;
    c = t.takeRecord(high);
    EXPECT_FALSE(c.accept);
    EXPECT_EQ(c.terminal, "0644180000000\r");
    EXPECT_EQ(t.cell(2, kStNumber), "");

    // Entries 2 to 48 fill in turn, so the 49th record lands in entry 48 as station 148.
    for (int i = 2; i < 49; ++i) ASSERT_TRUE(t.takeRecord(stationRecord(100 + i, "N")).accept);
    EXPECT_EQ(t.cell(48, kStNumber), "148");  // the 49th record
    // The grid runs 48 entries down each column pair. Entry 47 is row 47, entry 48 starts again at
    // row 0 in column 2, and entry 191, the 192nd, is in column 6.
    EXPECT_EQ(stationGridPosition(48).row, 0);
    EXPECT_EQ(stationGridPosition(48).column, 2);
    EXPECT_EQ(stationGridPosition(47).row, 47);
    EXPECT_EQ(stationGridPosition(191).column, 6);
}

TEST(StationNameTable, TheFileHasALinePerNumberedEntry) {
    // Only entries with a number are written, each as "number name" with CR LF. Entry 1 keeps its
    // blank before the empty name.
    StationNameTable t;
    fill(t, 0, {"100", "ABC"});
    fill(t, 1, {"101", ""});
    fill(t, 5, {"105", "LOBBY"});
    std::string failure;
    EXPECT_EQ(t.fileText(&failure).value_or(""), "100 ABC\r\n101 \r\n105 LOBBY\r\n");

    StationNameTable back;
    // The read counts 3. "101" with no blank gives an empty name, blank lines are skipped, "0102"
    // is station 102, and "lobby  " comes in as LOBBY.
    EXPECT_EQ(back.readFileText("100 ABC\r\n101\r\n\r\n0102 lobby  \n"), 3);
    EXPECT_EQ(cells(back, 1), (std::vector<std::string>{"101", ""}));  // no blank: no name
    EXPECT_EQ(cells(back, 2), (std::vector<std::string>{"102", "LOBBY"}));
    std::string many;
    for (int i = 0; i < 193; ++i) many += std::to_string(100 + i) + " X\n";
    TableFileFailure f;
    EXPECT_FALSE(back.readFileText(many, &f));
    EXPECT_EQ(f.line, 193u);
    EXPECT_EQ(f.reason, "one line too many (the table holds 192 stations)");
    EXPECT_EQ(back.cell(3, kStNumber), "");

    // validate() checks the station number's range, and 12345 is refused.
    back.setCell(3, kStNumber, "12345");
    back.setChanged(3, true);
    EXPECT_EQ(back.validate().value_or(""), "Station 12345: Invalid Station No.");
    // What a file could not give back is not written.
    back.setCell(3, kStNumber, "100");
    // Station 100 is already entry 0, so a second entry with it blocks the write.
    EXPECT_FALSE(back.fileText(&failure));
    EXPECT_EQ(failure, "Station 100: Invalid Station No.");
    back.setCell(3, kStNumber, "103");
    back.setCell(3, kStName, "A&B");
    EXPECT_FALSE(back.fileText(&failure));
    EXPECT_EQ(failure, "Station 103: Invalid Name");
}

TEST(StationNameTable, OnceTheSwitchHasSentItsStationsAFileNamesOnlyThose) {
    // Until downloadComplete() follows a beginDownload(), a file may name any station. Afterwards
    // it may name only stations the switch sent, in whatever order they came. text() quotes the
    // failing line after its number and reason.
    StationNameTable t;
    t.beginDownload();
    ASSERT_TRUE(t.takeRecord(stationRecord(100, "A")).accept);
    ASSERT_TRUE(t.takeRecord(stationRecord(101, "B")).accept);
    EXPECT_EQ(t.readFileText("102 C\r\n"), 1);  // the download is not complete: not checked
    // beginDownload() starts the capture over, so the second download's entries replace the
    // first's.
    t.beginDownload();
    ASSERT_TRUE(t.takeRecord(stationRecord(101, "B")).accept);
    ASSERT_TRUE(t.takeRecord(stationRecord(100, "A")).accept);
    t.downloadComplete();
    TableFileFailure f;
    EXPECT_FALSE(t.readFileText("100 X\r\n102 C\r\n", &f));
    EXPECT_EQ(f.text(), "line 2: Station 102: the switch has no such station: \"102 C\"");
    EXPECT_EQ(t.readFileText("100 X\r\n101 Y\r\n"), 2);
}

// --- the protocol against a scripted far end ----------------------------------------------

namespace {

// A link host that drops file errors and notes.
struct Far : CommLinkHost {
    void showFileError(const SysStatus&) override {}
    void appendLinkNote(const std::string&) override {}
};

// Puts messages (as "message N"), texts and file errors into one list in the order shown, and
// keeps the other host state for checks.
struct RecordingTableHost : TableHost {
    void showMessage(int n) override { shown.push_back("message " + std::to_string(n)); }
    void showText(const std::string& t) override { shown.push_back(t); }
    void showFileError(const SysStatus& e) override { shown.push_back(e.message()); }
    void beep() override { ++beeps; }
    void setStatusText(const std::string& t) override { status = t; }
    void showProgress(bool on) override { progressShown = on; }
    void setProgress(int pos) override { progress = pos; }
    void terminalText(const std::string& t) override { terminal += t; }
    void tableClosed() override { closed = true; }
    std::vector<std::string> shown;
    std::string status, terminal;
    int beeps = 0, progress = -1;
    bool progressShown = false, closed = false;
};

// Records the title, the redraw counts and the file-dialog filters; askFile() returns whatever
// file the test preset.
struct TestView : TableView {
    void setTitle(const std::string& t) override { title = t; }
    void rowChanged(int) override { ++rows; }
    void tableChanged() override { ++tables; }
    void cursorToFirst() override { ++cursor; }
    std::optional<fs::path> askFile(bool, const TableFileDialog& dialog) override {
        filters.push_back(dialog.filter);
        return file;
    }
    void destroyWindow() override { destroyed = true; }
    std::string title;
    int rows = 0, tables = 0, cursor = 0;
    bool destroyed = false;
    std::optional<fs::path> file;
    std::vector<std::string> filters;
};

struct ScriptedTable : ::testing::Test {
    // The link is built in the initialiser list from dir, opener, far and transcript, all declared
    // before it. Its port is opened once here, and the log is cleared so that sent() starts with
    // the table's own bytes.
    ScriptedTable() : opener(loop), transcript(loop), link(loop, opener, far, transcript, dir.path()) {
        link.openSerial();
        opener.log.clear();
    }
    void start(int mode = kModeSpeedDial, int model = 2, bool connected = true) {
        // Builds a table program for the mode and model, routes the link's chunks for that mode to
        // receive(), and opens the dialog. runReady() lets the opening writes go out without
        // moving time.
        program = std::make_unique<TableProgram>(loop, link, host, makeTable(mode, model), connected);
        program->setView(&view);
        link.setConsumer(mode, [this](ByteView c) { program->receive(c); });
        link.setReceiveMode(mode);
        program->open();
        loop.runReady();
    }
    void feed(const Bytes& b) {
        // Delivers bytes as if from the far end of the last opened port, then runs ready tasks so
        // that any answer is written before sent() reads it.
        opener.last->sink(b);
        loop.runReady();
    }
    // The writes since the last call, as hex lists.
    std::vector<std::string> sent() {
        auto w = opener.writes();
        // seen counts the writes already returned, so each call yields only newer ones.
        std::vector<std::string> fresh(w.begin() + static_cast<std::ptrdiff_t>(seen), w.end());
        seen = w.size();
        return fresh;
    }
    void downloadNothing() {
        // A lone 0xF2 ends a download with no records. Its bytes and messages are cleared so the
        // test starts from an idle, empty table.
        feed({0xF2});
        sent();
        host.shown.clear();
    }
    using S = std::vector<std::string>;

    TempDir dir;
    VirtualLoop loop;
    RecordingOpener opener;
    Far far;
    Transcript transcript;
    CCommLink link;
    RecordingTableHost host;
    TestView view;
    std::unique_ptr<TableProgram> program;
    std::size_t seen = 0;
};

}  // namespace

TEST_F(ScriptedTable, RequestRecordsSplitAnywhereAndTheEnd) {
    start();
    // Opening sends "f9 0a" and then the speed-dial request "f7", shows Wait with progress, and
    // sets the title.
    EXPECT_EQ(sent(), (S{"f9 0a ", "f7 "}));
    EXPECT_EQ(host.status, "Wait");
    EXPECT_TRUE(host.progressShown);
    EXPECT_EQ(view.title, "Speed Dial Program");

    feed({0xF3});  // the switch's wait: still state 0
    EXPECT_EQ(program->state(), TableProgram::kWaiting);
    Bytes first = binRecord(200, 4, 0x20, "0301234", "ALICE");
    Bytes two = binRecord(201, 0xFF, 0xFF);
    Bytes stream = {0xF3};
    stream.insert(stream.end(), first.begin(), first.end());
    stream.insert(stream.end(), two.begin(), two.end());
    // 0xF3 and the first ten bytes, then the rest of the first record and half the second,
    // then the rest with the end.
    feed(Bytes(stream.begin(), stream.begin() + 11));
    // Eleven bytes hold 0xF3 and only 10 of the 46 record bytes, so nothing is answered yet.
    EXPECT_EQ(sent(), S{});
    feed(Bytes(stream.begin() + 11, stream.begin() + 70));
    // Bytes 11 to 69 complete the first record and carry 23 bytes of the second, giving exactly
    // one ACK.
    EXPECT_EQ(sent(), S{"06 "});
    Bytes rest(stream.begin() + 70, stream.end());
    rest.push_back(0xF2);
    feed(rest);
    EXPECT_EQ(sent(), S{"06 "});
    EXPECT_EQ(program->model().cell(0, kSdNumber), "5");
    EXPECT_EQ(host.shown, S{"message 42"});
    EXPECT_EQ(program->state(), TableProgram::kIdle);
    EXPECT_EQ(program->downloadOutcome(), TableOutcome::Done);
    EXPECT_EQ(program->recordsRead(), 2);
    EXPECT_EQ(host.status, "Ready");
    EXPECT_FALSE(host.progressShown);
    EXPECT_EQ(view.cursor, 1);

    // An idle program sends the 0xF0 keep-alive after exactly 60000 ms, not a millisecond earlier.
    loop.advance(59999);
    EXPECT_EQ(sent(), S{});
    loop.advance(1);
    EXPECT_EQ(sent(), S{"f0 "});  // keep-alive while idle
}

TEST_F(ScriptedTable, AFillerLosesTheRestOfItsBlockAndTheRecordComesAfterTheNak) {
    start();
    sent();
    // A 0x50 byte ahead of a record discards the rest of that chunk, so no ACK follows. Only the
    // 4000 ms time-out produces a NAK; the repeated record is then taken, and bin 300 shows at row
    // 100.
    Bytes block = {0x50};
    Bytes rec = binRecord(300, 1, 0x20, "1");
    block.insert(block.end(), rec.begin(), rec.end());
    feed(block);
    EXPECT_EQ(program->state(), TableProgram::kDownloading);
    loop.advance(3999);
    EXPECT_EQ(sent(), S{});
    loop.advance(1);
    EXPECT_EQ(sent(), S{"15 "});
    feed(rec);
    EXPECT_EQ(sent(), S{"06 "});
    EXPECT_EQ(program->model().cell(100, kSdRoute), "CO");
    // A partial record is dropped by the NAK of the time-out, not glued to the repeat.
    feed(Bytes(rec.begin(), rec.begin() + 20));
    loop.advance(4000);
    EXPECT_EQ(sent(), S{"15 "});
    feed(rec);
    EXPECT_EQ(sent(), S{"06 "});
}

TEST_F(ScriptedTable, TenRefusalsInARowStopTheDownloadWithMessage31) {
    start();
    sent();
    // The high-bit name byte at offset 30 gets every record refused with a NAK. Nine refusals
    // count nine retries. The tenth NAK comes from 4000 ms of silence and ends the download with
    // message 31, Refused, and the count reset.
    Bytes bad = binRecord(250, 1, 0x20, "1", "A");
    bad[30] = 0x90;
    for (int i = 0; i < 9; ++i) feed(bad);
    EXPECT_EQ(program->retries(), 9);
    EXPECT_EQ(sent(), S(9, "15 "));
    loop.advance(4000);  // the tenth: silence counts as well
    EXPECT_EQ(sent(), S{"15 "});
    EXPECT_EQ(host.shown, S{"message 31"});
    EXPECT_EQ(program->state(), TableProgram::kIdle);
    EXPECT_EQ(program->downloadOutcome(), TableOutcome::Refused);
    EXPECT_EQ(program->retries(), 0);
    feed(bad);  // idle: ignored
    EXPECT_EQ(sent(), S{});
}

TEST_F(ScriptedTable, ARecordTheSwitchRepeatsUnchangedIsTakenAsUnreadableWhenAsked) {
    // What the switch holds as no text comes the same through every refusal: taken at the
    // tenth, its row marked, so that an upload can store it anew. One that changes is the
    // line's, and stops the download as before.
    for (bool same : {true, false}) {
        SCOPED_TRACE(same);
        start();
        // With this on, the tenth identical refusal is answered with ACK instead of ending the
        // download, as the expected answers show.
        program->setTakesRepeatedRecords(true);
        sent();
        Bytes bad = binRecord(250, 1, 0x20, "1", "A");
        bad[30] = 0x90;
        for (int i = 0; i < 10; ++i) {
            // Changing the name byte at offset 31 makes every repetition differ, so the ten
            // refusals end the download as Refused.
            if (!same) bad[31] = static_cast<std::uint8_t>('A' + i);
            feed(bad);
        }
        S answers(10, "15 ");
        if (same) answers.back() = "06 ";
        EXPECT_EQ(sent(), answers);
        if (same) {
            feed({0xF2});
            EXPECT_EQ(program->downloadOutcome(), TableOutcome::Done);
            // Bin 250 is row 50, and its route shows the unreadable mark.
            EXPECT_EQ(program->unreadableRows(), std::vector<int>{50});
            EXPECT_EQ(program->model().cell(50, kSdRoute), TableModel::kUnreadable);
        } else {
            EXPECT_EQ(program->downloadOutcome(), TableOutcome::Refused);
            EXPECT_TRUE(program->unreadableRows().empty());
        }
    }
}

TEST_F(ScriptedTable, ClosingSendsMonForTheRetriesLeftAndEndsThroughTheTimer) {
    start();
    sent();
    Bytes bad = binRecord(250, 1, 0x20, "1", "A");
    bad[30] = 0x90;
    feed(bad);
    feed(bad);
    sent();
    const std::int64_t at = loop.monotonicMs();
    // After two refusals, cancel() itself takes 1000 ms of virtual time and sends nine 0x33 bytes.
    // A record arriving afterwards is still acknowledged. The close completes on a timer within
    // 4000 ms, calling tableClosed and leaving the status at Ready.
    program->cancel();
    EXPECT_EQ(loop.monotonicMs() - at, 1000);
    EXPECT_EQ(sent(), S(9, "33 "));
    feed(binRecord(251, 1, 0x20, "1"));  // whatever still comes is accepted
    EXPECT_EQ(sent(), S{"06 "});
    loop.advance(4000);
    EXPECT_TRUE(host.closed);
    EXPECT_TRUE(program->closed());
    EXPECT_EQ(host.status, "Ready");
}

TEST_F(ScriptedTable, StoresWaitForEachAnswerAndARefusedRowStaysMarked) {
    start();
    downloadNothing();
    // Keys on row 0 give CO, number 1 and a phone, and Delete on row 3's route marks that row too.
    // The upload therefore has two rows and sends them one at a time, the next only after 0x06.
    program->key(0, kSdRoute, {TableKey::Char, ' '});
    for (char c : std::string("1")) program->key(0, kSdNumber, {TableKey::Char, c});
    for (char c : std::string("0301234")) program->key(0, kSdPhone, {TableKey::Char, c});
    program->key(3, kSdRoute, {TableKey::Delete});
    program->updateTpx();
    EXPECT_EQ(sent(), S{"f6 " + hexList(binRecord(200, 0, 0x20, "0301234"))});
    EXPECT_EQ(host.status, "Wait bin200");
    // A key during the upload is refused with a beep and changes nothing.
    program->key(5, kSdPhone, {TableKey::Char, '1'});  // busy: a beep, no change
    EXPECT_EQ(host.beeps, 1);
    feed({0x06});
    // Row 3 is bin 203 (0x00CB), stored in the short None form.
    EXPECT_EQ(sent(), S{"f6 00 cb ff ff "});
    feed({0x06});
    EXPECT_EQ(host.shown, S{"message 43"});
    EXPECT_EQ(program->stored(), 2);
    EXPECT_EQ(program->uploadOutcome(), TableOutcome::Done);

    // Refused: the row is still to be sent, and the next Update TPX sends it again.
    host.shown.clear();
    // Rows 7 and 8 are emptied. The first answer, 0x15, refuses bin 207, shows "TPX:_NAK" and
    // stops with both rows still marked.
    program->key(7, kSdRoute, {TableKey::Delete});
    program->key(8, kSdRoute, {TableKey::Delete});
    program->updateTpx();
    sent();
    feed({0x15});
    EXPECT_EQ(host.shown, S{"TPX:_NAK"});
    EXPECT_EQ(program->uploadOutcome(), TableOutcome::Refused);
    EXPECT_EQ(program->failedRow(), 7);
    EXPECT_TRUE(program->model().changed(7) && program->model().changed(8));
    // The next upload starts again at row 7 (bin 207, 0x00CF). Any other answer byte, here 0x3F,
    // shows "Error during Upload".
    program->updateTpx();
    EXPECT_EQ(sent(), S{"f6 00 cf ff ff "});
    feed({0x3F});
    EXPECT_EQ(host.shown.back(), "Error during Upload");
    // No answer at all: message 27 after five seconds.
    program->updateTpx();
    sent();
    loop.advance(5000);
    EXPECT_EQ(host.shown.back(), "message 27");
    EXPECT_EQ(program->uploadOutcome(), TableOutcome::NoAnswer);
    // None of the three failures cleared a mark: rows 7 and 8 still count as changed.
    EXPECT_EQ(program->model().changedCount(), 2);
}

TEST_F(ScriptedTable, StationNamesStoreWithTheirOwnPrefixAndWait) {
    start(kModeStationName);
    // The station request is "f5". A record with a high-bit byte in its name sends terminal text
    // and gets a NAK.
    EXPECT_EQ(sent(), (S{"f9 0a ", "f5 "}));
    Bytes high = stationRecord(0x0064, "A");
    high[3] = 0x80;
    feed(high);
    EXPECT_EQ(host.terminal, "0644180000000\r");
    EXPECT_EQ(sent(), S{"15 "});
    Bytes two = stationRecord(100, "ABC");
    // The 0xFFFF record begins with 0xFF yet is taken as a record, so both records get an ACK
    // before the closing 0xF2.
    Bytes empty = stationRecord(0xFFFF, "");  // begins with 0xFF: a record, not a filler
    two.insert(two.end(), empty.begin(), empty.end());
    two.push_back(0xF2);
    feed(two);
    EXPECT_EQ(sent(), (S{"06 ", "06 "}));
    EXPECT_EQ(program->downloadOutcome(), TableOutcome::Done);
    // The 'z' is added to "ABC" in upper case. The store uses prefix 0xF4, the station big-endian,
    // and the name padded with zero bytes. Silence after a station store is given up after 4000
    // ms.
    for (char c : std::string("z")) program->key(0, kStName, {TableKey::Char, c});
    program->updateTpx();
    EXPECT_EQ(sent(), S{"f4 00 64 41 42 43 5a 00 00 00 00 "});
    EXPECT_EQ(host.status, "Wait sta100");
    loop.advance(4000);
    EXPECT_EQ(host.shown.back(), "message 27");
}

TEST_F(ScriptedTable, NoAnswerToTheRequestLeavesTheDialogOffline) {
    start();
    sent();
    // With no answer to the request for 5000 ms, the program shows message 27, sends 0x33 and then
    // 0xF0, returns the link to terminal mode, and marks the title Not Connected. updateTpx() then
    // shows message 41 and writes nothing.
    loop.advance(5000);
    EXPECT_EQ(host.shown, S{"message 27"});
    EXPECT_EQ(sent(), (S{"33 ", "f0 "}));
    EXPECT_EQ(link.receiveMode(), kModeTerminal);
    EXPECT_EQ(view.title, "Speed Dial Program (Not Connected)");
    EXPECT_EQ(program->downloadOutcome(), TableOutcome::NoAnswer);
    program->updateTpx();
    EXPECT_EQ(host.shown.back(), "message 41");
    EXPECT_EQ(sent(), S{});
}

TEST_F(ScriptedTable, WriteFileReplacesTheFileOnlyWithAWholeCheckedTable) {
    start();
    downloadNothing();
    const fs::path spd = dir.path() / "site.spd";
    writeText(spd, "previous\r\n");
    view.file = spd;
    // Row 4, set to CO with no number, gets the whole write refused with the first failure's text,
    // and the existing file keeps its old content.
    program->model().setCell(4, kSdRoute, "CO");  // no number, no telephone number
    program->writeFile();
    EXPECT_EQ(host.shown, S{"Bin No204: Invalid CO No."});
    EXPECT_EQ(readText(spd), "previous\r\n");
    // The title names the action and the chosen path, and the file dialog offers only the .spd
    // filter.
    EXPECT_EQ(view.title, "Speed Dial Program Write File: " + spd.string());
    EXPECT_EQ(view.filters, S{"Speed Files (*.spd)"});

    program->model().setCell(4, kSdRoute, "None");
    program->writeFile();
    EXPECT_EQ(program->fileOutcome(), TableOutcome::Done);
    EXPECT_EQ(readText(spd).substr(0, 10), "200 None\r\n");
    // A path in a missing folder fails with message 23 and FileError, and no "site.spd.part~" is
    // left in the test directory.
    view.file = dir.path() / "no-such-folder" / "x.spd";
    program->writeFile();
    EXPECT_EQ(host.shown.back(), "message 23");
    EXPECT_EQ(program->fileOutcome(), TableOutcome::FileError);
    EXPECT_FALSE(fs::exists(dir.path() / "site.spd.part~"));

    view.file = spd;
    writeText(spd, "210 CO 3 555 PIZZA\r\n");
    // Reading the one-line file changes only row 10, which is bin 210.
    program->readFile();
    EXPECT_EQ(view.title, "Speed Dial Program Read File: " + spd.string());
    EXPECT_EQ(program->model().cell(10, kSdName), "PIZZA");
    EXPECT_EQ(program->model().changedCount(), 1);
}

TEST_F(ScriptedTable, ReadFileShowsTheFirstBadLineAndLeavesTheGrid) {
    start();
    downloadNothing();
    const fs::path spd = dir.path() / "hostile.spd";
    // The first line passes; the second holds an escape byte. The host gets one text with the line
    // number, the reason and the escaped line. No row changes, not even row 10 from the good line.
    writeText(spd, "210 CO 3 555 PIZZA\r\n211 CO 1 1 \x1b[2J\a\r\n");
    view.file = spd;
    program->readFile();
    EXPECT_EQ(host.shown,
              S{"line 2: the character \"\\x1b\" is not one the table holds: \"211 CO 1 1 \\x1b[2J\\x07\""});
    EXPECT_EQ(program->fileOutcome(), TableOutcome::Invalid);
    EXPECT_EQ(program->model().changedCount(), 0);
    EXPECT_EQ(program->model().cell(10, kSdName), "");
    view.file = dir.path() / "missing.spd";
    // A missing file gives FileError, shown as the open call's system message.
    program->readFile();
    EXPECT_EQ(program->fileOutcome(), TableOutcome::FileError);
    EXPECT_EQ(host.shown.back(), "open " + (dir.path() / "missing.spd").string() + ": No such file or directory");
}

TEST_F(ScriptedTable, ALostLineEndsWhatRunsAtOnceAndNothingMoreGoesOut) {
    // In the middle of the download.
    start();
    sent();
    feed(binRecord(200, 4, 0x20, "1"));
    EXPECT_EQ(sent(), S{"06 "});
    feed(Bytes(10, 0x31));  // half a record
    // lineLost() ends the download at once as LineLost, even with half a record buffered.
    program->lineLost("the far end closed the line");
    EXPECT_EQ(program->downloadOutcome(), TableOutcome::LineLost);
    EXPECT_EQ(host.shown.back(), "The line to the switch was lost (the far end closed the line).");
    EXPECT_EQ(view.title, "Speed Dial Program (Not Connected)");
    EXPECT_EQ(program->state(), TableProgram::kIdle);
    loop.advance(120000);  // no NAK for the half record, no keep-alive
    EXPECT_EQ(sent(), S{});
    const std::int64_t at = loop.monotonicMs();
    // After a lost line, cancel() closes with no pause and no 0x33.
    program->cancel();
    loop.waitUntil([&] { return program->closed(); }, 60000);
    EXPECT_LT(loop.monotonicMs() - at, 10);  // no pause, no MON
    EXPECT_EQ(sent(), S{});
    EXPECT_TRUE(host.closed);

    // In the middle of an upload: what was stored is counted, the rest stays marked.
    host.closed = false;
    // A fresh program: rows 1 to 3 are emptied and the first store is acknowledged, then the line
    // goes. One row is stored, row 2 is the failed one, and rows 2 and 3 stay marked.
    start();
    downloadNothing();
    for (int row : {1, 2, 3}) program->key(row, kSdRoute, {TableKey::Delete});
    program->updateTpx();
    feed({0x06});
    sent();
    program->lineLost("Input/output error");
    EXPECT_EQ(program->uploadOutcome(), TableOutcome::LineLost);
    EXPECT_EQ(program->stored(), 1);
    EXPECT_EQ(program->failedRow(), 2);
    EXPECT_TRUE(program->model().changed(2) && program->model().changed(3));
    loop.advance(10000);
    EXPECT_EQ(sent(), S{});
    program->updateTpx();  // offline now
    EXPECT_EQ(host.shown.back(), "message 41");
    EXPECT_EQ(sent(), S{});
}

// --- through the main frame, against the simulated switch ---------------------------------

namespace {

struct TableShellHost : ShellHost {
    // Creates a new TestView each time the shell opens a table dialog and keeps it, so a test can
    // inspect the view after the dialog has closed.
    TableView* openTableDialog(TableProgram&) override {
        view = std::make_unique<TestView>();
        return view.get();
    }
    void showProgress(bool on) override { progressShown = on; }
    std::unique_ptr<TestView> view;
    bool progressShown = false;
};

struct SimTablesFixture : ::testing::Test {
    // Seeds the temporary home with the data files from the source tree before any shell is built.
    SimTablesFixture() { seedHome(home.path(), TPX_SOURCE_DATA_DIR); }

    void startSwitch(int model, sim::TableFaults faults = {}, std::uint32_t seed = 1) {
        // The old shell goes first, since it holds the opener and line that are replaced next. The
        // simulated switch and the link's settings both use 115200 baud, and the port is opened
        // before any command.
        shell.reset();
        sim::SimConfig c;
        c.model = model;
        c.seed = seed;
        c.baud = 115200;
        c.tables.faults = faults;
        line = std::make_unique<sim::SimLine>(loop, c);
        opener = std::make_unique<sim::SimOpener>(*line);
        shell = std::make_unique<AdminShell>(loop, *opener, host, home.path(), home.path() / "trace.txt");
        shell->create();
        shell->link().settings().baudRate = c.baud;
        ASSERT_TRUE(shell->link().openSerial());
    }
    sim::SimTables& sw() { return line->sim().tables(); }

    // The command, up to the end of the download (or the dialog's going offline).
    TableProgram* open(int mode) {
        // Starts the table command through the shell and runs virtual time until the download has
        // an outcome, waiting at most 600000 ms.
        shell->tableCommand(mode);
        TableProgram* p = shell->table();
        loop.waitUntil([p] { return p->downloadOutcome() != TableOutcome::Running; }, 600000);
        return p;
    }
    void update(TableProgram* p) {
        p->updateTpx();
        loop.waitUntil([p] { return p->uploadOutcome() != TableOutcome::Running; }, 600000);
    }
    void close(TableProgram* p) {
        // Closes the dialog, waits for the close to finish, and gives the shell 2000 ms to return
        // to idle before the next step.
        p->cancel();
        loop.waitUntil([p] { return p->closed(); }, 60000);
        loop.advance(2000);  // return to idle
    }
    // The switch's record of `bin` as this table would store it.
    static Bytes asStored(const Bytes& rec) {
        // Turns a switch record into the bytes storeBytes() should give for the same bin. That is
        // 0xF6 and the full record, or the five-byte short form when line and route are both 0xFF.
        Bytes out = {0xF6};
        if (rec[2] == 0xFF && rec[3] == 0xFF) return {0xF6, rec[0], rec[1], 0xFF, 0xFF};
        out.insert(out.end(), rec.begin(), rec.end());
        return out;
    }

    TempDir home;
    VirtualLoop loop{1'800'000'000, {8, 0, 0}};
    TableShellHost host;
    std::unique_ptr<sim::SimLine> line;
    std::unique_ptr<sim::SimOpener> opener;
    std::unique_ptr<AdminShell> shell;
};

}  // namespace

TEST_F(SimTablesFixture, SpeedDialDownloadEditOneBinUploadOnlyThatBin) {
    // For models 2, 4 and 1, every bin of the transfer range is read once, and each row's stored
    // form equals the switch's bin. The one edited bin is then the only store.
    for (int model : {2, 4, 1}) {
        SCOPED_TRACE(model);
        startSwitch(model);
        TableProgram* p = open(kModeSpeedDial);
        ASSERT_EQ(p->downloadOutcome(), TableOutcome::Done);
        EXPECT_EQ(shell->link().receiveMode(), kModeSpeedDial);
        auto& t = dynamic_cast<SpeedDialTable&>(p->model());
        EXPECT_EQ(p->recordsRead(), sw().lastBin() - sw().firstBin() + 1);
        for (int row = 0; row <= t.lastRow(); ++row)
            ASSERT_EQ(t.storeBytes(row), asStored(sw().bin(t.binOf(row)))) << "bin " << t.binOf(row);
        EXPECT_EQ(host.texts.back(), shell->messages().text[42]);

        // An edit by keys on the third bin: CO line 2 to a new number.
        p->key(2, kSdRoute, {TableKey::Delete});
        // Delete and then one space put the row at CO; number 2 and a new phone follow.
        p->key(2, kSdRoute, {TableKey::Char, ' '});
        for (char c : std::string("2")) p->key(2, kSdNumber, {TableKey::Char, c});
        for (char c : std::string("5550100")) p->key(2, kSdPhone, {TableKey::Char, c});
        update(p);
        ASSERT_EQ(p->uploadOutcome(), TableOutcome::Done);
        EXPECT_EQ(sw().stores(), 1);
        EXPECT_EQ(p->stored(), 1);
        EXPECT_EQ(asStored(sw().bin(t.binOf(2))), t.storeBytes(2));
        EXPECT_EQ(host.texts.back(), shell->messages().text[43]);

        close(p);
        // Closing destroys the view, leaves no dialog open, and returns the link to terminal mode.
        EXPECT_TRUE(host.view->destroyed);
        EXPECT_FALSE(shell->dialogOpen());
        EXPECT_EQ(shell->link().receiveMode(), kModeTerminal);
        EXPECT_EQ(host.status, "Ready");
        EXPECT_EQ(line->sim().state(), sim::SwitchSim::State::Console);  // MON left administration
    }
}

TEST_F(SimTablesFixture, StationNamesDownloadAndStoreAChangedName) {
    // Entries follow the switch's order with its 0xFFFF records skipped, and the entry after the
    // last one is empty. Entry 1's name then becomes NEW and is the only store.
    startSwitch(2);
    TableProgram* p = open(kModeStationName);
    ASSERT_EQ(p->downloadOutcome(), TableOutcome::Done);
    const TableModel& t = p->model();
    int entry = 0;
    for (const Bytes& rec : sw().stations()) {
        if (rec[0] == 0xFF && rec[1] == 0xFF) continue;
        ASSERT_EQ(t.cell(entry, kStNumber), std::to_string((rec[0] << 8) | rec[1])) << entry;
        ++entry;
    }
    EXPECT_EQ(t.cell(entry, kStNumber), "");
    p->key(1, kStName, {TableKey::Delete});
    for (char c : std::string("new")) p->key(1, kStName, {TableKey::Char, c});
    update(p);
    ASSERT_EQ(p->uploadOutcome(), TableOutcome::Done);
    EXPECT_EQ(sw().stores(), 1);
    EXPECT_EQ(sw().stations()[1], stationRecord(101, "NEW"));
    close(p);
}

TEST_F(SimTablesFixture, SwitchFaultsReachTheirOutcomes) {
    // Each download fault runs on a fresh switch. Refusals up to four times and a cut-short record
    // still end Done with every bin matching, ten refusals end Refused, and silence ends NoAnswer
    // with the title Not Connected. A naks value of -1 leaves the filler case's count unchecked.
    struct Case {
        const char* name;
        void (*fault)(sim::TableFaults&);
        TableOutcome download;
        int naks;  // NAKs the switch saw
    } cases[] = {
        {"a refused record", [](sim::TableFaults& f) { f.badRecord = 3; }, TableOutcome::Done, 1},
        {"refused four times", [](sim::TableFaults& f) { f.badRecord = 3, f.badTimes = 4; }, TableOutcome::Done, 4},
        {"a record cut short", [](sim::TableFaults& f) { f.stallRecord = 5; }, TableOutcome::Done, 1},
        {"a filler", [](sim::TableFaults& f) { f.fillerRecord = 2; }, TableOutcome::Done, -1},
        {"records in two parts", [](sim::TableFaults& f) { f.split = true; }, TableOutcome::Done, 0},
        {"one record in two parts", [](sim::TableFaults& f) { f.splitRecord = 9; }, TableOutcome::Done, 0},
        {"always refused", [](sim::TableFaults& f) { f.badRecord = 3, f.badTimes = 1000; }, TableOutcome::Refused, 10},
        {"silence", [](sim::TableFaults& f) { f.silent = true; }, TableOutcome::NoAnswer, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::TableFaults f;
        c.fault(f);
        startSwitch(2, f);
        TableProgram* p = open(kModeSpeedDial);
        EXPECT_EQ(p->downloadOutcome(), c.download);
        if (c.download == TableOutcome::Done) {
            auto& t = dynamic_cast<SpeedDialTable&>(p->model());
            for (int row = 0; row <= t.lastRow(); ++row) ASSERT_EQ(t.storeBytes(row), asStored(sw().bin(t.binOf(row))));
        }
        if (c.download == TableOutcome::NoAnswer) {
            EXPECT_EQ(host.view->title, "Speed Dial Program (Not Connected)");
        }
        close(p);
        if (c.naks >= 0) {
            EXPECT_EQ(sw().naksReceived(), c.naks);
        }
    }

    // Store faults apply to three changed station names. A NAK shows "TPX:_NAK", another byte
    // shows "Error during Upload", and silence shows message 27. In each case at least one changed
    // row remains.
    struct StoreCase {
        const char* name;
        void (*fault)(sim::TableFaults&);
        TableOutcome upload;
        const char* text;
    } stores[] = {
        {"NAK", [](sim::TableFaults& f) { f.nakStore = 2; }, TableOutcome::Refused, "TPX:_NAK"},
        {"another byte", [](sim::TableFaults& f) { f.errorStore = 1; }, TableOutcome::Refused, "Error during Upload"},
        {"silence", [](sim::TableFaults& f) { f.silentStore = 2; }, TableOutcome::NoAnswer, nullptr},
    };
    for (const StoreCase& c : stores) {
        SCOPED_TRACE(c.name);
        sim::TableFaults f;
        c.fault(f);
        startSwitch(2, f);
        TableProgram* p = open(kModeStationName);
        for (int e : {0, 1, 2}) {
            p->key(e, kStName, {TableKey::Delete});
            p->key(e, kStName, {TableKey::Char, 'Q'});
        }
        update(p);
        EXPECT_EQ(p->uploadOutcome(), c.upload);
        if (c.text) EXPECT_EQ(host.texts.back(), c.text);
        else EXPECT_EQ(host.texts.back(), shell->messages().text[27]);
        EXPECT_GE(p->model().changedCount(), 1);  // what was not stored is still marked
        close(p);
    }
}

TEST_F(SimTablesFixture, TheLineLostInTheMiddleOfADownloadEndsTheDialogWithoutAWait) {
    // The switch hangs up after 50 records. The download ends LineLost, and cancel() closes the
    // dialog within 10 ms of the hang-up, with the link back in terminal mode.
    startSwitch(2);
    shell->tableCommand(kModeSpeedDial);
    TableProgram* p = shell->table();
    loop.waitUntil([p] { return p->recordsRead() >= 50; }, 600000);
    ASSERT_EQ(p->downloadOutcome(), TableOutcome::Running);
    line->hangUp();
    const std::int64_t at = loop.monotonicMs();
    loop.waitUntil([p] { return p->downloadOutcome() != TableOutcome::Running; }, 60000);
    EXPECT_EQ(p->downloadOutcome(), TableOutcome::LineLost);
    p->cancel();
    loop.waitUntil([p] { return p->closed(); }, 60000);
    loop.runReady();
    EXPECT_LE(loop.monotonicMs() - at, 10);  // neither the closing MONs nor return to idle wait
    EXPECT_TRUE(host.view->destroyed);
    EXPECT_FALSE(shell->dialogOpen());
    EXPECT_EQ(shell->link().receiveMode(), kModeTerminal);
}
