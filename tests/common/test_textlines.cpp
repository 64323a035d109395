// Lines of user files read with bounded memory, and bytes shown back escaped and cut.
#include <gtest/gtest.h>

#include "common/textlines.h"
#include "testutil.h"

using namespace tpx;

TEST(EscapedText, ControlAndEightBitBytesNeverReachTheTerminal) {
    struct Case {
        std::string bytes;
        std::size_t max;
        std::string shown;
    } cases[] = {
        {"205 CO 1 555 NAME", 80, "205 CO 1 555 NAME"},
        {"BEL\a ESC\x1b[2J CR\r LF\n TAB\t", 80, "BEL\\x07 ESC\\x1b[2J CR\\r LF\\n TAB\\t"},
        {"quote\" back\\ del\x7f nul" + std::string(1, '\0') + " high\xc9\x9b", 80,
         "quote\\\" back\\\\ del\\x7f nul\\x00 high\\xc9\\x9b"},
        {std::string(100, 'a'), 80, std::string(80, 'a') + "..."},
        {std::string(80, 'a'), 80, std::string(80, 'a')},
        {std::string(78, 'a') + "\a", 80, std::string(78, 'a') + "..."},  // an escape is never split
    };
    for (const Case& c : cases) EXPECT_EQ(escapedText(c.bytes, c.max), c.shown);
    // Site text keeps its letters readable, in either encoding; its controls are escaped.
    EXPECT_EQ(escapedSiteText("Caf\xe9 \x1b[2J"), "Caf\xc3\xa9 \\x1b[2J");
    EXPECT_EQ(escapedSiteText("Caf\xc3\xa9\a \xc2\x9b" "1m"), "Caf\xc3\xa9\\x07 \\xc2\\x9b1m");
}

// Streamed text keeps its lines and tabs; controls become escapes however the pieces fall,
// a C1 control split between two pieces among them.
TEST(TerminalText, PiecesReachTheTerminalWithoutControls) {
    const std::string text = "line 1\tok\r\nESC\x1b]52;c;x\x07 C1 \xc2\x9b" "31m caf\xc3\xa9 \xc2\xa0" "end\xc2";
    const std::string shown =
        "line 1\tok\\x0d\nESC\\x1b]52;c;x\\x07 C1 \\xc2\\x9b31m caf\xc3\xa9 \xc2\xa0" "end\xc2";
    EXPECT_EQ(TerminalText::of(text), shown);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        TerminalText t;
        std::string out = t.feed(text.substr(0, cut));
        out += t.feed(text.substr(cut));
        out += t.finish();
        EXPECT_EQ(out, shown) << cut;
    }
}

namespace {
struct Seen {
    std::string text;
    std::uint64_t length;
    bool ended;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> allLines(LineReader& r) {
    std::vector<Seen> out;
    std::uint64_t n = 0;
    while (auto l = r.next()) {
        EXPECT_EQ(l->number, ++n);
        out.push_back({std::string(l->text), l->length, l->ended});
    }
    return out;
}
}  // namespace

TEST(LineReader, LinesEndAtLfWithTheCrBeforeItDroppedAndLongOnesCut) {
    struct Case {
        std::string text;
        std::vector<Seen> lines;
    } cases[] = {
        {"a\r\nb\n\nc", {{"a", 1, true}, {"b", 1, true}, {"", 0, true}, {"c", 1, false}}},
        {"x\ry\r\n", {{"x\ry", 3, true}}},  // only the CR before the LF goes
        {"x\ry\rz\r", {{"x\ry\rz", 6, false}}},  // CR-only line ends: one line (cut at 5)
        {"\r\n\r\r\n", {{"", 0, true}, {"\r", 1, true}}},
        {"abcdefgh\r\nabcde\r\nabcdef\r\n", {{"abcde", 8, true}, {"abcde", 5, true}, {"abcde", 6, true}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        LineReader r(c.text, 5);
        EXPECT_EQ(allLines(r), c.lines) << escapedText(c.text);
    }
}

TEST(LineReader, AFileIsReadInPiecesWhateverItsLinesAndAReadErrorIsReported) {
    TempDir dir;
    // Lines across the read buffer's edges, a CR LF split over two reads, and a line of
    // several buffers.
    std::string text = std::string(65535, 'a') + "\r\n" + std::string(200000, 'b') + "\nlast";
    writeText(dir.path() / "big.txt", text);
    SysStatus error;
    auto r = LineReader::open(dir.path() / "big.txt", &error);
    ASSERT_TRUE(r);
    EXPECT_EQ(allLines(*r), (std::vector<Seen>{{std::string(255, 'a'), 65535, true},
                                               {std::string(255, 'b'), 200000, true},
                                               {"last", 4, false}}));
    EXPECT_TRUE(r->error().ok());

    EXPECT_FALSE(LineReader::open(dir.path() / "missing.txt", &error));
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_FALSE(LineReader::open(dir.path(), &error));
    EXPECT_EQ(error.code(), EISDIR);
}
