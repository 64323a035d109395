#include <gtest/gtest.h>

#include "tpxadmin/shell/terminalbuffer.h"

using namespace tpx;
using namespace tpx::admin;

TEST(Terminal, FiltersReceivedBytes) {
    struct Case {
        Bytes in;
        std::string text;
        int bells;
    } cases[] = {
        {{0x41, 0x07, 0x42}, "AB", 1},
        {{0x00, 0x09, 0x1B, 0x7F, 0x80, 0xF2, 0xFF}, "", 0},
        {{0x08, 0x0A, 0x0D, 0x20, 0x7E}, "\b\n\r ~", 0},
        {{0x07, 0x07}, "", 2},
    };
    for (const auto& c : cases) {
        int bells = 0;
        EXPECT_EQ(TerminalBuffer::filter(c.in, &bells), c.text);
        EXPECT_EQ(bells, c.bells);
    }
}

TEST(Terminal, BackspacesAndLineEnds) {
    struct Case {
        const char* name;
        std::string before;
        Bytes chunk;
        std::string after;
    } cases[] = {
        {"two backspaces take the new A and B", "old", {0x41, 0x42, 0x08, 0x08, 0x43, 0x0D, 0x0A}, "oldC\r\n"},
        {"leading backspaces erase what was shown", "prompt> ab", {0x08, 0x08, 0x58}, "prompt> X"},
        {"erasing stops at the start of the view", "ab", {0x08, 0x08, 0x08, 0x08, 0x5A}, "Z"},
        {"a lone LF shows nothing", "x", {0x0A}, "x"},
        {"a lone CR starts a new line", "x", {0x0D}, "x\r\n"},
        {"CR LF stays one line break", "", {0x31, 0x0D, 0x0A, 0x32}, "1\r\n2"},
        {"LF CR becomes one line break", "", {0x31, 0x0A, 0x0D, 0x32}, "1\r\n2"},
    };
    for (const auto& c : cases) {
        TerminalBuffer t;
        t.append(c.before);
        t.append(TerminalBuffer::filter(c.chunk));
        EXPECT_EQ(t.text(), c.after) << c.name;
    }
}

TEST(Terminal, EditsDescribeTheChangeForTheView) {
    TerminalBuffer t;
    t.append("abc");
    TerminalEdit e = t.append("\b\bZ\r");
    EXPECT_FALSE(e.trimmed);
    EXPECT_EQ(e.keep, 1u);
    EXPECT_EQ(e.insert, "Z\r\n");
    EXPECT_EQ(t.text(), "aZ\r\n");
}

// The terminal keeps its last 10,000 lines (or what the profile sets): the oldest whole
// lines go once a tenth more has come, never part of a line, and the view is told how many
// characters went.
TEST(Terminal, KeepsItsLastLinesAndCutsNoLine) {
    struct Case {
        std::size_t limit;
        std::size_t lines;  // appended, one chunk each
    } cases[] = {{TerminalBuffer::kDefaultLines, 11001}, {100, 111}, {100, 350}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        TerminalBuffer t;
        if (c.limit != TerminalBuffer::kDefaultLines) t.setLineLimit(c.limit);
        std::size_t trimmedChars = 0, trims = 0;
        for (std::size_t n = 1; n <= c.lines; ++n) {
            // Lines of different lengths, so that a cut by characters would land mid-line.
            const TerminalEdit e = t.append("line " + std::to_string(n) + std::string(n % 7, '.') + "\r");
            if (e.trimmed) {
                ++trims;
                trimmedChars += e.trimmedChars;
            }
            EXPECT_LE(t.endedLines(), c.limit + c.limit / 10 + 1);
        }
        EXPECT_GE(t.endedLines(), c.limit);
        // The text starts with a whole line and ends with the last one.
        const std::size_t first = c.lines - t.endedLines() + 1;
        EXPECT_EQ(t.text().rfind("line " + std::to_string(first) + std::string(first % 7, '.') + "\r\n", 0), 0u);
        EXPECT_TRUE(t.text().ends_with("line " + std::to_string(c.lines) + std::string(c.lines % 7, '.') + "\r\n"));
        EXPECT_EQ(trims > 0, c.lines > c.limit + c.limit / 10 + 1);
        std::string all;
        for (std::size_t n = 1; n <= c.lines; ++n) all += "line " + std::to_string(n) + std::string(n % 7, '.') + "\r\n";
        EXPECT_EQ(all.substr(trimmedChars), t.text());
    }
    // An erase that takes a line end back counts it out.
    TerminalBuffer t;
    t.append("a\r");
    EXPECT_EQ(t.endedLines(), 1u);
    t.append("\b\bb");
    EXPECT_EQ(t.endedLines(), 0u);
    EXPECT_EQ(t.text(), "ab");
}
