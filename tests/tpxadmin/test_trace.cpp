// Board trace decoding and the slot table: the decoder on lines of every board group, the
// terminal's filter across pieces, captured traces read back, the dialog's work on the
// table, and the shell with the simulated switch's trace on virtual time.
#include <gtest/gtest.h>

#include "common/files.h"
#include "common/virtualloop.h"
#include "shellhost.h"
#include "sim/simlink.h"
#include "testutil.h"
#include "tpxadmin/trace/boardtable.h"
#include "tpxadmin/trace/decoder.h"

using namespace tpx;
using namespace tpx::admin;

namespace {

// Slots: 0 MPB, 1 DTIB, 2 ETIB, 3 SLIB, 4 COB, 5 BRIB, 6 DVIB, 7 MISB, 8 STIB; the rest empty.
BoardTable sampleTable() {
    // The table starts empty, so slots 9 to 17 hold no board, and the "empty slot" case relies on
    // that to get no description for a line naming slot 9.
    BoardTable t = emptyBoardTable();
    // Each entry gives type, kind, version and letter in that order. The MPB's 0xFF in the last
    // three fields is what slotLine prints as no version at all.
    const SlotEntry boards[] = {{254, 0xFF, 0xFF, 0xFF}, {4, 1, 0x12, 'A'}, {3, 1, 0x10, 'B'},
                                {5, 1, 0x21, 'A'},       {7, 1, 0x13, 'C'}, {7, 12, 0x20, 'A'},
                                {12, 1, 0x11, 'A'},      {2, 1, 0x10, 'A'}, {8, 1, 0x10, 'A'}};
    for (int slot = 0; slot < 9; ++slot) setSlotEntry(t, slot, boards[slot]);
    return t;
}

// One row of the decoder table: a label shown when the row fails, the raw trace line, and the
// exact text the decoder must return for it, where "" means the line gets no description.
struct DecodeCase {
    const char* what;
    const char* line;
    const char* description;
};

// Fields: digits, blank at p, kind at p+1, slot p+3, length p+6, code p+10, MISB parameter
// p+13, parameter p+16, state p+20.
const DecodeCase kDecodeCases[] = {
    {"STIB slot", "1234 P:08 04  10 00 00  01", ""},
    {"MPB slot", "1234 P:00 04  10 00 00  01", ""},
    {"empty slot", "1234 P:09 04  10 00 00  01", ""},
    {"station event", "1234 P:01 04  10 00 00  01", " < Off-Hook in STA_IDLE"},
    {"p of 1", "7 P:01 04  11 00 00  06", " < On-Hook in STA_TALK"},
    {"tab as the blank", "1234\tP:01 04  10 00 00  01", " < Off-Hook in STA_IDLE"},
    {"event 36 has no name", "1234 P:02 04  24 00 00  02", " <  in STA_DIAL_TONE"},
    {"dial key released", "1234 P:01 04  18 00 91  04", " < DktuR:Dial-2 in STA_DIALING"},
    {"dial key D", "1234 P:02 04  18 00 1F  04", " < DktuP:Dial-D in STA_DIALING"},
    {"flexible key", "1234 P:01 04  18 00 25  06", " < DktuP:Flex-6 in STA_TALK"},
    {"named key", "1234 P:01 04  18 00 EC  06", " < DktuR:HOLD_KEY in STA_TALK"},
    {"key without a name", "1234 P:01 04  18 00 7F  06", " < DktuP: in STA_TALK"},
    {"key code below 16", "1234 P:01 04  18 00 05  06", " < DktuP:"},
    {"SLIB key event", "1234 P:03 04  18 00 91  01", " <  in STA_IDLE"},
    {"station command", "1234 -:01 04  4E 00 00  01", " < LED"},
    {"command to every board", "1234 -:04 04  C5 00 00  01", " < ToneRing"},
    {"command without a name", "1234 -:01 04  30 00 00  01", ""},
    {"line command", "1234 -:04 04  30 00 00  01", " < Seize"},
    {"MISB command", "1234 -:07 04  30 00 00  00", " < Enable-Rcvr"},
    {"DVIB prompt", "1234 -:06 04  40 00 00  00", " < Play-Prompt"},
    {"DVIB beyond the prompts", "1234 -:06 04  41 00 00  00", ""},
    {"DVIB command", "1234 -:06 04  84 00 00  00", " < Endless-Play"},
    {"line event", "1234 P:04 04  24 00 00  02", " < Caller ID in COL_IN_RING"},
    {"station internal", "1234 I:01 04  03 00 00  04", " < INT_SEIZE in STA_DIALING"},
    {"station internal 143", "1234 I:01 04  8F 00 00  04", " < SLT_COS_OVERRIDE in STA_DIALING"},
    {"station internal 144", "1234 I:01 04  90 00 00  04", ""},
    {"line internal", "1234 I:04 04  06 00 00  06", " < INT_ANSWER in COL_TALK"},
    {"line internal 10", "1234 I:04 04  0A 00 00  06", ""},
    {"station timer", "1234 T:02 04  08 00 00  02", " < DIAL_TONE_TO in STA_DIAL_TONE"},
    {"line timer 52", "1234 T:04 04  34 00 00  05", " < COL_DID_DELAY_TO in COL_OUTPULSING"},
    {"line timer 53", "1234 T:04 04  35 00 00  05", ""},
    {"MISB DTMF at p+13", "1234 P:07 04  10 0B 00  00", " < DTMF-#"},
    {"MISB DTMF above 15", "1234 P:07 04  10 1F 00  00", " < DTMF-0x1F"},
    {"MISB timer as event", "1234 T:07 04  11 00 00  00", " < Alarm"},
    {"DVIB event", "1234 P:06 04  10 00 00  00", " < Play-End"},
    {"DVIB internal as event", "1234 I:06 04  04 00 00  00", " < Memory-Full"},
    {"station state beyond", "1234 P:01 04  10 00 00  4E", " < Off-Hook in STA_0x4E"},
    {"line state beyond", "1234 P:04 04  10 00 00  39", " < Ring On in COL_0x39"},
    {"lower-case kind letter", "1234 p:01 04  10 00 00  0a", ""},
    {"lower-case fields", "1234 P:01 04  10 00 00  0a", " < Off-Hook in STA_CONF"},
    {"invalid state is 0", "1234 P:01 04  10 00 00  0Z", " < Off-Hook in STA_UNKNOWN"},
    {"invalid code is 0", "1234 P:01 04  1G 00 00  01", ""},
    {"ISDN setup", "1234 P:05 06  FE 01 D5  01", " < ISDN:Setup"},
    {"ISDN on code FF", "1234 -:05 06  FF 01 DF  0F", " < ISDN:Release"},
    {"ISDN 224", "1234 P:05 06  FE 01 E0  0F", " < ISDN:"},
    {"ISDN type not listed", "1234 P:05 06  FE 01 D8  0F", ""},
    {"ISDN line without state", "1 P:05 06  FE 01 D5", " < ISDN:Setup"},
    {"ISDN type cut short", "1 P:05 06  FE 01 D", ""},
    {"line of 16", "1 P:01 04  10 00", ""},
    {"line of 20", "1 P:01 04  10 00 00 ", ""},
    {"state beyond the end", "1 P:01 04  10 00 00  ", " < Off-Hook in STA_UNKNOWN"},
    {"no leading digit", "x234 P:01 04  10 00 00  01", ""},
    {"no colon", "1234 P;01 04  10 00 00  01", ""},
    {"no blank", "123456789012345678901234", ""},
    {"slot 0x12", "1234 P:12 04  10 00 00  01", ""},
    {"length 0", "1234 P:01 00  10 00 00  01", ""},
    {"length F1", "1234 P:01 F1  10 00 00  01", ""},
    {"length F0", "1234 P:01 F0  10 00 00  01", " < Off-Hook in STA_IDLE"},
    {"unknown kind letter", "1234 X:01 04  10 00 00  01", ""},
};

// Every row runs against the same sample table, so the result depends on the board in the named
// slot. Code 0x24 gives "Caller ID" for the COB in slot 4 but a nameless event for the ETIB in
// slot 2, and lines naming the MPB, the STIB or an empty slot get nothing.
TEST(TraceDecoder, LinesOfEveryBoardGroup) {
    const BoardTable table = sampleTable();
    for (const DecodeCase& c : kDecodeCases)
        EXPECT_EQ(decodeTraceLine(c.line, table), c.description) << c.what << ": " << c.line;
    // The same well-formed station line gets no description once no slot holds a board, so the
    // decoder takes a line's board group from the table and not from the line alone.
    EXPECT_EQ(decodeTraceLine("1234 P:01 04  10 00 00  01", emptyBoardTable()), "");
}

// TraceFilter keeps the unfinished tail of the text between calls and writes a description just
// before the CR that ends a trace line, even when that CR arrives in a later piece.
TEST(TraceFilter, InsertsBeforeTheCrAcrossPieces) {
    const BoardTable table = sampleTable();
    TraceFilter f;
    // The prompt is not a trace line, and the trace line after it has no end yet, so the text
    // comes back unchanged. Only the part after the last line end waits in pending().
    EXPECT_EQ(f.filter("TPX560 ADMIN PASSWORD: \r\n12345 P:01 0", table), "TPX560 ADMIN PASSWORD: \r\n12345 P:01 0");
    EXPECT_EQ(f.pending(), "12345 P:01 0");
    // This piece completes the line's fields but brings no CR, so nothing is inserted yet.
    EXPECT_EQ(f.filter("4  10 00 00  01", table), "4  10 00 00  01");
    // The leading CR ends the held line, and its description goes in before that CR. The next line
    // comes whole within the same piece and gets its own description before its own CR.
    EXPECT_EQ(f.filter("\r\n12346 P:01 04  11 00 00  06\r\n", table),
              " < Off-Hook in STA_IDLE\r\n12346 P:01 04  11 00 00  06 < On-Hook in STA_TALK\r\n");
    EXPECT_EQ(f.pending(), "");

    // An LF drops the line seen so far; a lone CR decodes it.
    EXPECT_EQ(f.filter("12345 P:01 04  10 00 00  01\n\r", table), "12345 P:01 04  10 00 00  01\n\r");
    // A CR with no LF after it still counts as the end of a line, and the description is placed
    // before it.
    EXPECT_EQ(f.filter("12345 P:01 04  10 00 00  01\r", table), "12345 P:01 04  10 00 00  01 < Off-Hook in STA_IDLE\r");

    // A line without an end is kept only up to its limit.
    f.filter(std::string(5000, '7'), table);
    EXPECT_EQ(f.pending().size(), TraceFilter::kMaxLine);
}

// TraceFileDecoder turns a captured trace into LF-ended text with descriptions. It runs on the
// whole input and on pieces of 1, 2 and 29 bytes, which split CRLF pairs and fields across feed()
// calls.
TEST(TraceFileDecoder, EveryLineEndInAnyPieces) {
    const BoardTable table = sampleTable();
    // The lines end in CRLF, a lone CR, a lone LF and CR CR LF. The last line has no end at all,
    // so finish() must decode it.
    const std::string input =
        "12345 P:01 04  10 00 00  01\r\n"
        "12346 P:01 04  18 00 91  04\r"
        "ATTENTION\n"
        "12347 P:05 06  FE 01 D5  01 < ISDN:Setup\r\r\n"
        "12348 P:01 04  11 00 00  06";
    // Each line end becomes one LF. The doubled CR before the LF gives an extra empty line. The
    // ISDN line already carries a description and gets no second one.
    const std::string expected =
        "12345 P:01 04  10 00 00  01 < Off-Hook in STA_IDLE\n"
        "12346 P:01 04  18 00 91  04 < DktuR:Dial-2 in STA_DIALING\n"
        "ATTENTION\n"
        "12347 P:05 06  FE 01 D5  01 < ISDN:Setup\n"  // decoded when it was logged
        "\n"
        "12348 P:01 04  11 00 00  06 < On-Hook in STA_TALK\n";
    for (std::size_t piece : {input.size(), std::size_t(1), std::size_t(2), std::size_t(29)}) {
        TraceFileDecoder d(table);
        std::string out;
        // feed() returns only the text it has finished with. Its returns plus finish() must add up
        // to the same output, whatever the piece size.
        for (std::size_t at = 0; at < input.size(); at += piece) out += d.feed(std::string_view(input).substr(at, piece));
        out += d.finish();
        EXPECT_EQ(out, expected) << "pieces of " << piece;
    }
}

// boardName pads each name to five characters. Type 7 picks its name by kind, and kind 1 and
// unlisted kinds both give COB. Types 8 and 13 both give STIB, and unlisted types give NONE.
TEST(BoardTable, NamesAndSlotLines) {
    const struct {
        std::uint8_t type, kind;
        const char* name;
    } names[] = {{2, 9, "MISB "},  {3, 0, "ETIB "}, {4, 0xFF, "DTIB "}, {5, 1, "SLIB "},  {7, 2, "DIDB "},
                 {7, 3, "CTIB "},  {7, 4, "AC15 "}, {7, 10, "DCOB "},  {7, 11, "PRIB "}, {7, 12, "BRIB "},
                 {7, 1, "COB  "},  {7, 0xFF, "COB  "}, {8, 1, "STIB "}, {13, 1, "STIB "}, {12, 1, "DVIB "},
                 {254, 1, "MPB  "}, {0, 0, "NONE "}, {9, 1, "NONE "}, {0xFF, 0xFF, "NONE "}};
    for (const auto& n : names) EXPECT_EQ(boardName(n.type, n.kind), n.name) << int(n.type) << "/" << int(n.kind);

    BoardTable t = emptyBoardTable();
    setSlotEntry(t, 3, {3, 1, 0x12, 'A'});
    setSlotEntry(t, 0, {254, 0xFF, 0xFF, 0xFF});
    setSlotEntry(t, 12, {7, 12, 0x2B, 0x00});
    // Version 0x12 is printed as its two hex digits with a dot between them, followed by the
    // letter: "1.2A".
    EXPECT_EQ(slotLine(t, 3), "slot 3:ETIB   1.2A");
    EXPECT_EQ(slotLine(t, 0), "slot 0:MPB   ");
    // A letter byte of 0 shows as '?'. From slot 10 up the number takes the blank after "slot", so
    // the column stays aligned.
    EXPECT_EQ(slotLine(t, 12), "slot12:BRIB   2.B?");
    EXPECT_EQ(slotLine(t, 17), "slot17:NONE  ");
    // A slot the dialog sets keeps kind, version and letter at 0xFF, so its line shows only the
    // name with no version.
    setSlotEntry(t, 4, {4, 0xFF, 0xFF, 0xFF});  // as the dialog leaves a slot it set
    EXPECT_EQ(slotLine(t, 4), "slot 4:DTIB  ");
}

// The dialog edits its own copy of the table it is given, so the caller's table only changes when
// it takes the result.
TEST(BoardTable, DialogWorksOnItsCopy) {
    const BoardTable original = sampleTable();
    BoardTraceSetting dlg(original);
    // These are the seven choices the dialog offers. Index 6, NONE, is what typeIndexFor reports
    // for an empty slot.
    EXPECT_EQ(BoardTraceSetting::typeNames(),
              (std::vector<std::string_view>{"DTIB ", "ETIB ", "SLIB ", "COB  ", "DVIB ", "MISB ", "NONE "}));
    const std::vector<std::string> lines = dlg.slotLines();
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[1], "slot 1:DTIB   1.2A");

    // slot 1 holds type 4, the first entry.
    EXPECT_EQ(dlg.typeIndexFor(1), 0);             // DTIB
    // Slot 5 holds type 7 kind 12, which the dialog offers as the COB entry at index 3.
    EXPECT_EQ(dlg.typeIndexFor(5), 3);             // a BRIB is a line board: COB
    EXPECT_EQ(dlg.typeIndexFor(0), std::nullopt);  // the MPB is not offered
    EXPECT_EQ(dlg.typeIndexFor(8), std::nullopt);  // nor the STIB
    EXPECT_EQ(dlg.typeIndexFor(17), 6);            // NONE

    // Choice 1 is ETIB. The slot becomes type 3 with kind and version 0xFF, and the returned text
    // names the slot and its new board.
    EXPECT_EQ(dlg.chooseType(5, 1), "slot 5: ETIB ");
    EXPECT_EQ(slotEntry(dlg.table(), 5).type, 3);
    EXPECT_EQ(slotEntry(dlg.table(), 5).kind, 0xFF);
    EXPECT_EQ(slotEntry(dlg.table(), 5).version, 0xFF);
    EXPECT_EQ(slotEntry(original, 5).type, 7);  // the main frame's table is untouched
    EXPECT_EQ(BoardTraceSetting(dlg.table()).slotLines()[5], "slot 5:ETIB  ");  // reopened: no version

    // Choosing NONE for all 18 slots also clears the MPB and STIB slots that typeIndexFor does not
    // offer, so no board is left in the copy while the original still has its boards.
    for (int slot = 0; slot < kSlotCount; ++slot) dlg.chooseType(slot, 6);
    EXPECT_FALSE(anyBoardSet(dlg.table()));
    EXPECT_TRUE(anyBoardSet(original));
}

TEST(BoardTable, FromAUserFileOfEitherFormat) {
    // The header is all zeros except the model byte and bytes 10 to 13, which carry slot 1's type,
    // kind, version and letter.
    Bytes header(kBasicHeaderSize, 0);
    header[0] = 2;  // TPX560: slots 1 to 17 from the board data
    header[10] = 4;
    header[11] = 1;
    header[12] = 0x12;
    header[13] = 'A';
    // A new-format file is the prefix, then the header, then data. The 100 filler bytes must not
    // matter, because the table comes from the header alone.
    Bytes newFile = makePrefix(0x82FF);
    newFile.insert(newFile.end(), header.begin(), header.end());
    newFile.resize(newFile.size() + 100, 0x55);
    const std::optional<BoardTable> fromNew = boardTableFromUserFile(newFile);
    ASSERT_TRUE(fromNew);
    EXPECT_EQ(*fromNew, boardTableFromHeader(header));
    EXPECT_EQ(slotLine(*fromNew, 1), "slot 1:DTIB   1.2A");

    // An old-format file has no prefix: the header comes first and coded data follows. It must
    // give the same table as the new-format file.
    Bytes oldFile = header;
    oldFile.insert(oldFile.end(), {0x00, 0x10, 0x41});
    EXPECT_EQ(boardTableFromUserFile(oldFile), fromNew);
    // 40 bytes is shorter than a basic header, so no table can be read and the result is nullopt.
    EXPECT_EQ(boardTableFromUserFile(ByteView(header).first(40)), std::nullopt);
}

// The shell with a switch that prints its board trace.
struct TraceShellFixture : ::testing::Test {
    // The simulated switch prints a board trace line every 100 ms. The shell's link is set to the
    // switch's 38400 baud so both ends use one speed.
    TraceShellFixture() {
        seedHome(home.path(), TPX_SOURCE_DATA_DIR);
        sim::SimConfig cfg;
        cfg.baud = 38400;
        cfg.boardTrace = true;
        cfg.traceIntervalMs = 100;
        cfg.database.basicSize = 3000;
        line = std::make_unique<sim::SimLine>(loop, cfg);
        opener = std::make_unique<sim::SimOpener>(*line);
        shell = std::make_unique<AdminShell>(loop, *opener, host, home.path(), home.path() / "trace.txt");
        shell->create();
        shell->link().settings().baudRate = cfg.baud;
    }
    // The terminal text added while `ms` pass.
    std::string shownDuring(int ms) {
        // Only the terminal text added during the advance is returned. The length taken before the
        // advance marks where it starts.
        const std::size_t before = shell->terminal().text().size();
        loop.advance(ms);
        return shell->terminal().text().substr(before);
    }

    TempDir home;
    VirtualLoop loop{1'800'000'000, {9, 0, 0}};
    ShellHost host;
    std::unique_ptr<sim::SimLine> line;
    std::unique_ptr<sim::SimOpener> opener;
    std::unique_ptr<AdminShell> shell;
};

TEST_F(TraceShellFixture, DecodesOnlyAfterChangeAndOnlyOnADirectLink) {
    ASSERT_TRUE(shell->link().openSerial());
    std::string shown = shownDuring(2000);
    // Trace lines arrive, marked by " P:", but none carries " < ", because decoding starts off.
    ASSERT_NE(shown.find(" P:"), std::string::npos);
    EXPECT_EQ(shown.find(" < "), std::string::npos);

    // A download fills the slot table from the switch's header; decoding stays off.
    host.userFile = home.path() / "user" / "site.usr";
    shell->transferCommand(Direction::Download);
    ASSERT_TRUE(shell->transfer());
    loop.waitUntil([&] { return shell->transfer()->closed(); }, 600 * 1000);
    ASSERT_EQ(shell->transfer()->outcome(), TransferOutcome::Completed);
    // The download fills the shell's slot table from the header the simulated switch holds.
    EXPECT_EQ(shell->boardTable(), boardTableFromHeader(line->sim().database().basicHeader()));
    EXPECT_FALSE(shell->traceDecoding());
    // This gives the transfer time to return to idle before the trace is sampled again.
    loop.advance(1500);
    shown = shownDuring(2000);
    ASSERT_NE(shown.find(" P:"), std::string::npos);
    EXPECT_EQ(shown.find(" < "), std::string::npos);

    // "Change" switches it on: terminal and log show every trace line with its description.
    const fs::path log = home.path() / "trace.log";
    ASSERT_TRUE(shell->openLog(log).ok());
    // Accepting a table, even the one already there, switches decoding on as long as it holds a
    // board.
    shell->acceptBoardTable(shell->boardTable());
    EXPECT_TRUE(shell->traceDecoding());
    shown = shownDuring(5000);
    shell->closeLog();
    // Only lines that start with a digit are counted, which leaves out prompts and other text
    // between trace lines.
    int decoded = 0, lines = 0;
    for (std::size_t at = 0, end; (end = shown.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string l = shown.substr(at, end - at);
        if (l.empty() || l[0] < '0' || l[0] > '9') continue;
        ++lines;
        decoded += l.find(" < ") != std::string::npos;
    }
    // 5000 ms at one line per 100 ms allows about 50 lines, so at least 30 must show.
    EXPECT_GE(lines, 30);
    EXPECT_GE(decoded, lines * 3 / 4);  // the rest: messages without a name
    EXPECT_NE(shown.find(" < Off-Hook in STA_IDLE\r\n"), std::string::npos);
    // The log gets the same decoded text as the terminal, byte for byte, CRLFs included.
    EXPECT_EQ(readText(log), shown);

    // On any other link type the text passes unchanged.
    shell->link().settings().linkType = kModem;
    shown = shownDuring(2000);
    ASSERT_NE(shown.find(" P:"), std::string::npos);
    EXPECT_EQ(shown.find(" < "), std::string::npos);

    // A table without boards switches decoding off.
    shell->acceptBoardTable(emptyBoardTable());
    EXPECT_FALSE(shell->traceDecoding());
}

}  // namespace
