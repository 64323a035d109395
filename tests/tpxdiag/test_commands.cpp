#include <gtest/gtest.h>

#include <cstdio>

#include "testutil.h"
#include "tpxdiag/commands/cmdconf.h"
#include "tpxdiag/commands/commandbar.h"

using namespace tpx;
using namespace tpx::diag;

namespace {
std::string entries(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "c" + std::to_string(i) + " [Command " + std::to_string(i) + "] 0;\r\n";
    return s;
}
}  // namespace

TEST(CmdConf, ReadsEntriesByTheirRules) {
    DiagCommandTable t;
    ASSERT_TRUE(t.parse("Heading [not an entry] 9;\r\n{\r\n"
                        "st-n.1 [  Station Status \t] 1 [Station]\r\n;\r\n"
                        "\tstnr  [Range] 2 [From ] junk [ To];"
                        "sys[System\r\nStatus]0;"
                        "x\xE9y [Caf\xE9] 0 ;"
                        "}"));
    ASSERT_EQ(t.count(), 4);
    struct Want {
        std::string send, name;
        int args;
        std::string first, second;
    } want[] = {
        {"stn1 ", "Station Status", 1, "Station", ""},   // punctuation and the tab dropped
        {"stnr  ", "Range", 2, "From ", " To"},           // spaces kept; captions untrimmed
        {"sys", "System\r\nStatus", 0, "", ""},           // a line break inside the name stays
        {"xy ", "Caf\xE9", 0, "", ""},                   // bytes above 127 only in the name
    };
    for (int k = 0; k < 4; ++k) {
        const DiagCommand& e = t.entry(k);
        EXPECT_EQ(e.sendText, want[k].send) << k;
        EXPECT_EQ(e.displayName, want[k].name) << k;
        EXPECT_EQ(e.argumentCount, want[k].args) << k;
        EXPECT_EQ(e.firstCaption, want[k].first) << k;
        EXPECT_EQ(e.secondCaption, want[k].second) << k;
    }
    EXPECT_EQ(t.entry(4).argumentCount, -1);
}

TEST(CmdConf, CountDigitsAndTheEndOfTheTable) {
    DiagCommandTable t;
    // Without its digit an entry swallows the next one up to a digit found there.
    ASSERT_TRUE(t.parse("{ a [A] ; b2 [B] 0; c [C] 0; d [D] 0; }"));
    ASSERT_EQ(t.count(), 2);
    EXPECT_EQ(t.entry(0).argumentCount, 2);
    EXPECT_EQ(t.entry(0).firstCaption, "B");
    EXPECT_EQ(t.entry(0).secondCaption, "C");
    EXPECT_EQ(t.entry(1).sendText, " d ");

    EXPECT_FALSE(t.parse("{ a [A] 0; b [B] 3 [x] [y] [z]; }"));

    // Text begun before the closing brace is no entry: it leaves nothing behind.
    ASSERT_TRUE(t.parse("{ a [A] 0; half }"));
    EXPECT_EQ(t.count(), 1);
    EXPECT_EQ(t.entry(1).sendText, "");

    // Well-formed entries without the closing brace: no command at all.
    ASSERT_TRUE(t.parse("{ a [A] 0; b [B] 1 [x];"));
    EXPECT_EQ(t.count(), 0);
    EXPECT_EQ(t.entry(0).displayName, "");

    // The 32nd semicolon ends the table, whatever follows.
    ASSERT_TRUE(t.parse("{" + entries(40) + "}"));
    EXPECT_EQ(t.count(), 32);
    EXPECT_EQ(t.entry(31).displayName, "Command 31");
    ASSERT_TRUE(t.parse("{" + entries(32) + " q [Q] 7; }"));
    EXPECT_EQ(t.count(), 32);
}

TEST(CmdConf, LoadsFromTheStartDirectory) {
    TempDir dir;
    DiagCommandTable t;
    EXPECT_EQ(t.load(dir.path()), DiagCommandTable::Load::CannotOpen);
    writeText(dir.path() / "CmdConf.txt", "{ a [A] 5; }");
    EXPECT_EQ(t.load(dir.path()), DiagCommandTable::Load::InvalidData);
    // A NUL drops the rest of its 100-byte piece: here the second entry.
    std::string text = "{ a [A] 0; ";
    text += std::string(1, '\0') + " b [B] 0; ";
    text.resize(100, ' ');
    text += " c [C] 0; }";
    writeText(dir.path() / "CmdConf.txt", text);
    EXPECT_EQ(t.load(dir.path()), DiagCommandTable::Load::Loaded);
    ASSERT_EQ(t.count(), 2);
    EXPECT_EQ(t.entry(1).displayName, "C");
    // The shipped file has its recovery commands by their first and third letters.
    ASSERT_EQ(t.load(std::filesystem::path(TPX_SOURCE_DATA_DIR) / "tpxdiag"), DiagCommandTable::Load::Loaded);
    bool station = false, co = false;
    for (int k = 0; k < t.count(); ++k) {
        const std::string& s = t.entry(k).sendText;
        station |= t.entry(k).displayName == "Station Recovery" && s.size() > 2 && s[0] == 'r' && s[2] == 'o';
        co |= t.entry(k).displayName == "CO Recovery" && s.size() > 2 && s[0] == 'r' && s[2] == 'e';
    }
    EXPECT_TRUE(station && co);
}

TEST(CommandBar, DefaultAssignmentAndCustomize) {
    DiagCommandTable t;
    ASSERT_TRUE(t.parse("{" + entries(4) + "}"));
    MemoryProfile profile;
    CommandBar bar;
    bar.refresh(profile, t);
    // Nothing in the profile: the first commands in order, written back.
    EXPECT_EQ(bar.assignments(), (CommandBar::Assignments{0, 1, 2, 3, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(profile.readInt("FunctionBar", "B4", 99), 3);
    EXPECT_EQ(profile.readInt("FunctionBar", "B10", 99), -1);
    EXPECT_EQ(bar.buttons()[1].caption, "Command 1");
    EXPECT_FALSE(bar.buttons()[4].enabled);

    // Customize: item n is command n - 1; item 0 and no selection are none.
    bar.customize({0, 4, -1, 1, 0, 0, 0, 0, 0, 2}, profile, t);
    EXPECT_EQ(bar.assignments(), (CommandBar::Assignments{-1, 3, -1, 0, -1, -1, -1, -1, -1, 1}));
    EXPECT_EQ(bar.buttons()[9].caption, "Command 1");
    EXPECT_EQ(CommandBar::comboItemFor(-1), 0);

    // Every button set to "<No Command>" brings the defaults back.
    bar.customize({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, profile, t);
    EXPECT_EQ(bar.assignments()[3], 3);
}

TEST(CommandBar, AssignmentsFromAnEarlierFile) {
    DiagCommandTable t;
    ASSERT_TRUE(t.parse("{" + entries(2) + "}"));
    MemoryProfile profile;
    profile.writeInt("FunctionBar", "B1", 5);    // past the table: an empty entry, enabled
    profile.writeInt("FunctionBar", "B2", 40);   // outside -1..31: none
    profile.writeInt("FunctionBar", "B3", 1);
    CommandBar bar;
    bar.refresh(profile, t);
    EXPECT_TRUE(bar.buttons()[0].enabled);
    EXPECT_EQ(bar.buttons()[0].caption, "");
    EXPECT_FALSE(bar.buttons()[1].enabled);
    EXPECT_EQ(bar.buttons()[2].caption, "Command 1");
}
