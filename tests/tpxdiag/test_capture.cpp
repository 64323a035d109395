#include <gtest/gtest.h>

#include <filesystem>

#include "common/files.h"

#include "common/virtualloop.h"
#include "testutil.h"
#include "tpxdiag/capture/capturefile.h"
#include "tpxdiag/capture/console.h"

using namespace tpx;
using namespace tpx::diag;

TEST(CaptureFile, LengthFormsAtTheirBoundaries) {
    struct Case {
        std::size_t length;
        Bytes header;
    } cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {256, {0xFF, 0x00, 0x01}},
        {65533, {0xFF, 0xFD, 0xFF}},
        {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        std::string capture(c.length, 'x');
        if (c.length) capture[c.length - 1] = '\r';
        const Bytes file = encodeCapture(capture);
        ASSERT_EQ(file.size(), c.header.size() + c.length) << c.length;
        EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.header.size())), c.header) << c.length;
        EXPECT_EQ(decodeCapture(file), capture) << c.length;
    }
}

TEST(CaptureFile, RefusesWhatIsNotOneAndGivesWhatACutFileHolds) {
    const Bytes bad[] = {
        {},                                   // nothing at all
        {0xFF, 0x10},                         // a cut two-byte length
        {0xFF, 0xFE, 0xFF, 'a'},              // 0xFFFE is no length
        {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01}, // a cut four-byte length
    };
    for (const auto& b : bad) {
        std::uint64_t missing = 0;
        EXPECT_FALSE(decodeCapture(b, &missing)) << hexList(b);
    }
    struct Cut {
        Bytes file;
        std::string there;
        std::uint64_t missing;
    } cuts[] = {
        {{0x05, 'a', 'b'}, "ab", 3},
        {{0xFF, 0x00, 0x01, 'x'}, "x", 255},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, "a", 0xFFFFFFFEull},  // 4 GB claimed
        {{0x02, 'o', 'k', 'x'}, "ok", 0},  // bytes after the string are not part of it
    };
    for (const auto& c : cuts) {
        std::uint64_t missing = 1234;
        EXPECT_EQ(decodeCapture(c.file, &missing), c.there) << hexList(c.file);
        EXPECT_EQ(missing, c.missing) << hexList(c.file);
        // A caller that takes whole captures only gets none.
        EXPECT_EQ(decodeCapture(c.file).has_value(), c.missing == 0) << hexList(c.file);
    }
}

TEST(CaptureFile, ReadWholeOrInPiecesTheSameAndSaysWhatIsMissing) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "record " + std::to_string(i) + "\t\x01\xe9\r\n";
    ASSERT_TRUE(saveCaptureFile(dir.path() / "whole.dat", text).ok());
    auto whole = readFile(dir.path() / "whole.dat");
    ASSERT_TRUE(whole);
    writeText(dir.path() / "cut.dat", whole->substr(0, whole->size() - 1000));
    for (const char* name : {"whole.dat", "cut.dat"}) {
        const std::uint64_t lacking = std::string(name) == "cut.dat" ? 1000 : 0;
        SysStatus error;
        std::uint64_t missing = 99;
        const auto loaded = loadCaptureFile(dir.path() / name, &error, &missing);
        ASSERT_TRUE(loaded) << name << error.message();
        EXPECT_EQ(*loaded, text.substr(0, text.size() - lacking)) << name;
        EXPECT_EQ(missing, lacking) << name;
        std::string streamed;
        int pieces = 0;
        const auto streamMissing = streamCaptureFile(
            dir.path() / name,
            [&](std::string_view piece) {
                streamed += piece;
                ++pieces;
            },
            &error);
        ASSERT_TRUE(streamMissing) << name;
        EXPECT_EQ(*streamMissing, lacking) << name;
        EXPECT_EQ(streamed, *loaded) << name;
        EXPECT_GT(pieces, 1) << name;  // never all at once
        // Laid out piece by piece for a terminal, the text is the same as laid out whole.
        std::string shown;
        streamCaptureFile(dir.path() / name, [&](std::string_view piece) { shown += consoleText(piece); }, &error);
        EXPECT_EQ(shown, consoleText(*loaded)) << name;
    }
    // Without a place to say what is missing, a cut file is refused as before.
    SysStatus error;
    EXPECT_FALSE(loadCaptureFile(dir.path() / "cut.dat", &error));
    EXPECT_EQ(error.code(), EINVAL);
    writeText(dir.path() / "header.dat", std::string("\xff\xff\xff\x10", 4));
    EXPECT_FALSE(streamCaptureFile(dir.path() / "header.dat", [](std::string_view) {}, &error));
    EXPECT_EQ(error.code(), EINVAL);
}

TEST(CaptureFile, SaveKeepsTheOldFileWhenItCannotWrite) {
    TempDir dir;
    const auto path = dir.path() / "site.dat";
    ASSERT_TRUE(saveCaptureFile(path, "first\r").ok());
    SysStatus error;
    EXPECT_EQ(loadCaptureFile(path, &error), "first\r");
    // A folder where the staging file would go makes the write fail: the old file stays.
    std::filesystem::create_directory(dir.path() / "site.dat.tmp~");
    EXPECT_FALSE(saveCaptureFile(path, "second\r").ok());
    EXPECT_EQ(loadCaptureFile(path, &error), "first\r");
    writeText(dir.path() / "bad.dat", std::string("\x09short", 6));
    EXPECT_FALSE(loadCaptureFile(dir.path() / "bad.dat", &error));
    EXPECT_EQ(error.code(), EINVAL);
}

TEST(ScreenText, DrawingRules) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::string shown;  // ended lines with "\n", then the current line
        int lines;
    } cases[] = {
        {"a line continues across chunks", {"abc", "def\r"}, "abcdef\n", 1},
        {"CR LF is one line break", {"a\r\nb\r\n"}, "a\nb\n", 2},
        {"a lone LF breaks nothing", {"a\nb"}, "ab", 0},
        {"CR CR gives an empty line", {"a\r\rb"}, "a\n\nb", 2},
        {"a tab is always eight spaces", {"ab\tc\td"}, "ab        c        d", 0},
        {"NUL bytes vanish, the rest stays", {std::string("ma\0int>\r\0x", 10)}, "maint>\nx", 1},
        {"a CR split from its LF", {"one\r", "\ntwo"}, "one\ntwo", 1},
    };
    for (const auto& c : cases) {
        ScreenText s;
        for (const auto& chunk : c.chunks) s.feed(chunk);
        EXPECT_EQ(s.plainText(), c.shown) << c.name;
        EXPECT_EQ(s.lineCount(), c.lines) << c.name;
    }
}

TEST(ScreenText, LinesFoundByTheIndexAreTheLinesLaidOut) {
    // Lines of many lengths (empty ones, tabs, LFs that vanish), fed whole, byte by byte and
    // in odd pieces, asked for in order, backwards and at random: always what a plain
    // split gives.
    std::string capture;
    std::vector<std::string> expected(1);
    for (int i = 0; i < 1000; ++i) {
        std::string line = std::string(static_cast<std::size_t>(i % 7), 'a' + i % 26) + (i % 5 ? "" : "\t|") + "\n";
        capture += line + "\r";
        expected.back() = line.substr(0, line.size() - 1);
        for (std::size_t t; (t = expected.back().find('\t')) != std::string::npos;) expected.back().replace(t, 1, 8, ' ');
        expected.emplace_back();
    }
    capture += "maint> ";
    expected.back() = "maint> ";
    for (std::size_t piece : {capture.size(), std::size_t(1), std::size_t(61)}) {
        ScreenText s;
        for (std::size_t at = 0; at < capture.size(); at += piece) s.feed(std::string_view(capture).substr(at, piece));
        ASSERT_EQ(s.lineCount(), 1000) << piece;
        EXPECT_EQ(s.bytes(), capture);
        for (int i = 0; i <= 1000; ++i) ASSERT_EQ(s.line(i), expected[static_cast<std::size_t>(i)]) << i << "/" << piece;
        for (int i = 1000; i >= 0; i -= 3) ASSERT_EQ(s.line(i), expected[static_cast<std::size_t>(i)]) << i;
        for (int k = 0; k < 200; ++k) {
            const int i = (k * 7919) % 1001;
            ASSERT_EQ(s.line(i), expected[static_cast<std::size_t>(i)]) << i;
        }
        EXPECT_EQ(s.currentLine(), "maint> ");
    }
    // Columns of a line: a window over its layout, tabs included.
    ScreenText s;
    s.feed("ab\tc\r\nx");
    EXPECT_EQ(s.columns(0, 1, 3), "b  ");
    EXPECT_EQ(s.columns(0, 9, -1), " c");
    EXPECT_EQ(s.columns(0, 20, 5), "");
    EXPECT_EQ(s.rawLine(0), "ab\tc");
    s.assign(std::string("one\rtwo\r"));
    EXPECT_EQ(s.plainText(), "one\ntwo\n");
    s.clear();
    EXPECT_EQ(s.plainText(), "");
    EXPECT_EQ(s.lineCount(), 0);
}

TEST(ScreenText, ConsoleTextForATerminal) {
    // Laid out like the screen; no control byte reaches the terminal; code-page bytes as
    // the view shows them.
    EXPECT_EQ(consoleText("a\tb\r\nc\x1b[2J\x07\x80\xe9"), "a        b\nc [2J \xe2\x82\xac\xc3\xa9");
}

TEST(Printing, PagesTakeLPlusOneThenL) {
    EXPECT_EQ(printLinesPerPage(1000, 20), 46);  // 50 lines of height, 4 kept free
    EXPECT_EQ(printLinesPerPage(60, 20), 1);     // too short a page still prints
    const int L = 10;
    struct Case {
        int lines;
        int pages;
    } cases[] = {{0, 1}, {1, 1}, {10, 1}, {11, 2}, {20, 2}, {21, 3}};
    for (const auto& c : cases) EXPECT_EQ(printPageCount(c.lines, L), c.pages) << c.lines;
    // L + 1 ended lines: all on page 1, page 2 empty; 2L + 1: L + 1 on page 1, L on page 2.
    EXPECT_EQ(printPageLines(1, L).first, 1);
    EXPECT_EQ(printPageLines(1, L).last, 11);
    EXPECT_EQ(printPageLines(2, L).first, 12);
    EXPECT_EQ(printPageLines(2, L).last, 21);
    EXPECT_EQ(printPageLines(3, L).first, 22);
}

namespace {
struct ConsoleRecorder : ConsoleHost {
    void screenCleared() override { ++cleared; }
    void screenAppended(int from) override { appendedFrom.push_back(from); }
    void showFileError(const SysStatus& e) override { errors.push_back(e.message()); }
    int cleared = 0;
    std::vector<int> appendedFrom;
    std::vector<std::string> errors;
};

std::string lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
}
}  // namespace

TEST(Console, AutomaticSaveAbove32000PixelsOfLinesNeverReplacesAFile) {
    TempDir dir;
    VirtualLoop loop(1'800'000'000, {14, 5, 9, 2026, 3, 7});
    ConsoleRecorder host;
    CaptureConsole console(host, loop, dir.path());
    console.setViewMode(ViewMode::Live);
    console.setLineHeight(20);  // 1600 lines are 32000 pixels: not above yet
    console.append(asBytes(lines(1600)));
    console.sizeCheck();
    EXPECT_EQ(console.screen().lineCount(), 1600);
    EXPECT_TRUE(console.unsaved());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "T20260307T140509.dat"));

    console.append(asBytes("one more\r"));
    console.sizeCheck();
    EXPECT_EQ(console.screen().lineCount(), 0);
    EXPECT_TRUE(console.capture().empty());
    EXPECT_FALSE(console.unsaved());
    SysStatus error;
    EXPECT_EQ(loadCaptureFile(dir.path() / "T20260307T140509.dat", &error), lines(1600) + "one more\r");

    // Two more saves within the same second: each goes beside the ones before.
    for (int n : {1601, 1602}) {
        console.append(asBytes(lines(n)));
        console.sizeCheck();
    }
    EXPECT_EQ(loadCaptureFile(dir.path() / "T20260307T140509.dat", &error), lines(1600) + "one more\r");
    EXPECT_EQ(loadCaptureFile(dir.path() / "T20260307T140509-1.dat", &error), lines(1601));
    EXPECT_EQ(loadCaptureFile(dir.path() / "T20260307T140509-2.dat", &error), lines(1602));
    EXPECT_EQ(console.lastAutoSave(), dir.path() / "T20260307T140509-2.dat");
    EXPECT_TRUE(host.errors.empty());
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    EXPECT_EQ(names.size(), 3u);  // nothing staged is left behind
}

// A capture saved by name, then cleared by automatic saves, is saved whole again: the text
// the automatic saves took comes back from their files. While the user reads back, the
// automatic save waits.
TEST(Console, ASaveByNameAfterAutomaticSavesHoldsTheWholeSession) {
    TempDir dir;
    VirtualLoop loop(1'800'000'000, {14, 5, 9, 2026, 3, 7});
    struct Reader : ConsoleRecorder {
        bool readingBack() const override { return holding; }
        void autoSaved(const std::filesystem::path& p) override { saved.push_back(p.filename()); }
        bool holding = false;
        std::vector<std::string> saved;
    } host;
    CaptureConsole console(host, loop, dir.path());
    console.setViewMode(ViewMode::Live);
    const auto named = dir.path() / "cap1.dat";
    std::string session = lines(100);
    console.append(asBytes(session));
    ASSERT_TRUE(console.save(named).ok());
    SysStatus error;
    for (int round = 0; round < 2; ++round) {
        const std::string more = lines(1700 + round);
        console.append(asBytes(more));
        console.sizeCheck();
        EXPECT_EQ(console.screen().lineCount(), 0);
        session += more;
        console.append(asBytes("after " + std::to_string(round) + "\r\n"));
        session += "after " + std::to_string(round) + "\r\n";
        ASSERT_TRUE(console.save(named).ok());
        EXPECT_EQ(loadCaptureFile(named, &error), session);
    }
    EXPECT_EQ(host.saved, (std::vector<std::string>{"T20260307T140509.dat", "T20260307T140509-1.dat"}));

    host.holding = true;
    console.append(asBytes(lines(2000)));
    console.sizeCheck();
    EXPECT_EQ(console.screen().lineCount(), 2001);  // still on the screen being read
    host.holding = false;
    console.sizeCheck();
    EXPECT_EQ(console.screen().lineCount(), 0);

    // A file of the session gone: the save fails, naming it, and the named file stays.
    std::filesystem::remove(dir.path() / "T20260307T140509.dat");
    const SysStatus st = console.save(named);
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.message().find("T20260307T140509.dat"), std::string::npos);
    EXPECT_EQ(loadCaptureFile(named, &error), session);
    // Clear starts a new session.
    console.clear();
    EXPECT_TRUE(console.autoSaves().empty());
}

TEST(Console, AFailedAutomaticSaveKeepsTheCaptureAndTriesAgainLater) {
    TempDir dir;
    VirtualLoop loop(1'800'000'000, {9, 0, 0, 2026, 3, 7});
    ConsoleRecorder host;
    const auto folder = dir.path() / "later";
    CaptureConsole console(host, loop, folder);
    console.append(asBytes(lines(2000)));  // view mode empty counts like live
    console.sizeCheck();
    EXPECT_EQ(console.capture(), lines(2000));
    EXPECT_EQ(console.screen().lineCount(), 2000);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("T20260307T090000.dat"), std::string::npos);

    // The folder can be written now; the next try waits for another 32000 pixels of lines
    // and is not announced again while it fails.
    std::filesystem::create_directory(folder);
    console.append(asBytes(lines(1500)));
    console.sizeCheck();
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    loop.advance(60000);
    console.append(asBytes(lines(200)));
    console.sizeCheck();
    EXPECT_TRUE(console.capture().empty());
    SysStatus error;
    EXPECT_EQ(loadCaptureFile(folder / "T20260307T090100.dat", &error), lines(2000) + lines(1500) + lines(200));
    EXPECT_EQ(host.errors.size(), 1u);
}

TEST(Console, OpenShowsTheFileAndAFailedOpenChangesNothing) {
    TempDir dir;
    VirtualLoop loop;
    ConsoleRecorder host;
    CaptureConsole console(host, loop, dir.path());
    ASSERT_TRUE(saveCaptureFile(dir.path() / "old.dat", lines(3000) + "maint> ").ok());
    console.setViewMode(ViewMode::Live);
    console.append(asBytes("live text\r"));

    EXPECT_FALSE(console.open(dir.path() / "nothing.dat"));
    EXPECT_EQ(console.capture(), "live text\r");
    EXPECT_EQ(console.viewMode(), ViewMode::Live);

    ASSERT_TRUE(console.open(dir.path() / "old.dat"));
    EXPECT_EQ(console.viewMode(), ViewMode::File);
    EXPECT_EQ(console.screen().lineCount(), 3000);
    EXPECT_EQ(console.screen().currentLine(), "maint> ");
    EXPECT_EQ(console.pending(), console.capture());
    EXPECT_FALSE(console.unsaved());

    // A file cut short opens with what it holds and says how much is missing.
    const std::string whole = lines(10);
    const Bytes file = encodeCapture(whole);
    writeText(dir.path() / "cut.dat", std::string(reinterpret_cast<const char*>(file.data()), file.size() - 30));
    std::uint64_t missing = 0;
    ASSERT_TRUE(console.open(dir.path() / "cut.dat", &missing));
    EXPECT_EQ(missing, 30u);
    EXPECT_EQ(console.capture(), whole.substr(0, whole.size() - 30));
    ASSERT_TRUE(console.open(dir.path() / "old.dat", &missing));
    EXPECT_EQ(missing, 0u);
    // Text arriving while a file is shown is added, never saved automatically.
    console.append(asBytes("late\r"));
    console.sizeCheck();
    EXPECT_EQ(console.screen().lineCount(), 3001);
    EXPECT_TRUE(console.unsaved());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "T20270115T120000.dat"));
}
