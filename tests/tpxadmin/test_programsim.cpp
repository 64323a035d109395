// Program execution against the in-process simulated switch with the shipped command
// files: what the switch stores after a program ran through the Sub Function dialog, the
// program-48 variants, sub-levels, two-page programs and a printout stopped by Cancel.
#include <gtest/gtest.h>

#include "simshell.h"

using namespace tpx;
using namespace tpx::admin;

namespace {

struct SimProgramFixture : SimShellFixture {
    SimProgramFixture() {
        host.onPrompt = [this](PromptSession&) { loop.advance(1000); };  // the user reads the prompt
    }
    void startSwitch(int model = 2) {
        sim::SimConfig cfg;
        cfg.model = model;
        SimShellFixture::startSwitch(cfg);
        shell->adminCommand();
        ASSERT_TRUE(host.openTree());
        loop.advance(500);
    }
    sim::KeysetMenu& menu() { return sw().keyset(); }
    void start(const std::string& text) {
        SimShellFixture::start(text);
        ASSERT_TRUE(host.openSubFunction()) << text;
    }
    SubFunctionPanel& dlg() { return *host.panels.subFunction; }
    int at(const std::string& label) {
        const int k = dlg().find(label);
        EXPECT_GE(k, 0) << label;
        return k;
    }
    void settle() { loop.advance(500); }
};

TEST_F(SimProgramFixture, StationNameForARangeThenTheNextStation) {
    startSwitch();
    host.range = std::pair{105, 106};
    start("Station Name");
    EXPECT_EQ(dlg().display.substr(0, 12), "STATION NAME");
    dlg().set(at("Name"), "Alice");
    settle();
    for (int s : {105, 106}) EXPECT_EQ(menu().saved("STATION NAME", s, "NAME"), "ALICE") << s;
    EXPECT_EQ(menu().saved("STATION NAME", 107, "NAME"), "");
    // The switch has one name per station: the station-name table holds it too.
    for (int s : {105, 106}) EXPECT_EQ(sw().tables().stationName(s), "ALICE") << s;
    dlg().click(at("Next Station"));
    settle();
    EXPECT_NE(dlg().display.find("STA 107"), std::string::npos);
    dlg().exit();
    settle();
    EXPECT_EQ(menu().program(), nullptr);  // TRANS/PGM left the program
}

TEST_F(SimProgramFixture, Program48TakesTheVariantTheSwitchShows) {
    startSwitch();
    host.input = "160";  // stations from 150 on are single-line phones
    start("Keys of a \"KEYSET\" Station");
    settle();
    EXPECT_EQ(dlg().title, "Keys of an \"SLT\" Station");
    ASSERT_EQ(dlg().controls.size(), 2u);
    dlg().set(at("Ring Pattern"), "3");
    settle();
    EXPECT_EQ(menu().saved("STATION KEYS", 160, "RING"), "3");
    dlg().click(at("Message Lamp"));
    settle();
    EXPECT_TRUE(dlg().control(at("Message Lamp"))->checked);  // the switch lit the lamp
}

TEST_F(SimProgramFixture, SubLevelsTwoPagesAndItems) {
    startSwitch();
    // Music on Hold: a source on the sub-page, then the first page again; OK saves.
    start("Music on Hold");
    dlg().click(at("External Source"));
    settle();
    ASSERT_GE(dlg().find("Source 2"), 0);
    dlg().click(at("Source 2"));
    settle();
    EXPECT_GE(dlg().find("Internal Chime"), 0);
    dlg().ok();
    settle();
    EXPECT_EQ(menu().saved("MUSIC ON HOLD", -1, "EXTERNAL"), "1");
    EXPECT_EQ(menu().saved("MUSIC ON HOLD", -1, "SOURCE 2"), "1");
    EXPECT_FALSE(host.openSubFunction());

    // DSS Console Buttons: a button of the second page saves and the page stays in step.
    start("DSS Console Buttons");
    dlg().next();
    settle();
    EXPECT_EQ(dlg().controls.front().page.text, "Button 25");
    dlg().set(at("Button 25"), "120");
    settle();
    dlg().set(at("Button 26"), "121");
    settle();
    EXPECT_EQ(menu().saved("DSS CONSOLE", -1, "BUTTON 25"), "120");
    EXPECT_EQ(menu().saved("DSS CONSOLE", -1, "BUTTON 26"), "121");
    dlg().exit();
    settle();

    // Toll Deny Table: items by number; a key text with SPEED, saved at once.
    start("Toll Deny Table");
    dlg().set(at("Entry 1"), "0,0");
    settle();
    dlg().set(at("Entry 2"), "9,0,0");
    settle();
    EXPECT_EQ(menu().saved("TOLL DENY TABLE", -1, "ENTRY 1"), "00");
    EXPECT_EQ(menu().saved("TOLL DENY TABLE", -1, "ENTRY 2"), "900");
}

TEST_F(SimProgramFixture, PrintoutOfStationsStopsOnCancel) {
    startSwitch();
    host.range = std::pair{105, 105};
    start("Station Name");
    dlg().set(at("Name"), "Bob");
    dlg().exit();
    settle();

    host.range = std::pair{100, 199};
    start("Print Station Data");
    dlg().click(at("Names and Classes"));
    dlg().ok();
    loop.advance(1000);
    ASSERT_TRUE(host.panels.printing);
    const std::string& out = host.panels.printing->printout;
    EXPECT_EQ(out.rfind("STATION NAME AND CLASS LIST\r\n", 0), 0u) << out;
    EXPECT_NE(out.find("STA 105  BOB"), std::string::npos) << out;
    EXPECT_TRUE(menu().printing());
    // Version 4.1Aa cannot stop cleanly: Cancel asks first.
    host.panels.printing->controller().cancel();
    EXPECT_EQ(host.questions.back(), AdminPrinting::kCancelQuestion);
    settle();
    EXPECT_FALSE(menu().printing());
    const int printed = menu().linesPrinted();
    loop.advance(2000);
    EXPECT_EQ(menu().linesPrinted(), printed);
    EXPECT_LT(printed, 100);
    EXPECT_TRUE(host.openTree());
}

TEST_F(SimProgramFixture, LyraProfileSavesAndStaysOpen) {
    startSwitch(4);
    host.input = "105";
    start("Station Profile");
    dlg().set(at("Name"), "Carol");
    dlg().set(at("Day COS"), "3");
    dlg().click(at("Distinct Ring"));
    settle();
    EXPECT_TRUE(dlg().control(at("Distinct Ring"))->checked);
    EXPECT_FALSE(dlg().control(at("Normal Ring"))->checked);
    EXPECT_EQ(menu().saved("STATION PROFILE", 105, "NAME"), "");  // nothing stored before Save
    dlg().ok();
    settle();
    EXPECT_EQ(menu().memoryText(),
              "STATION PROFILE|105|DAY COS=3\n"
              "STATION PROFILE|105|DISTINCT RING=1\n"
              "STATION PROFILE|105|NAME=CAROL\n"
              "STATION PROFILE|105|NORMAL RING=0\n");
    ASSERT_TRUE(host.openSubFunction());
    dlg().exit();
    settle();
    EXPECT_EQ(menu().program(), nullptr);
}

// The switch goes away under a running program: the link closes and the host hears of it
// once; ending the work afterwards closes the program's dialog and the tree without a byte.
TEST_F(SimProgramFixture, ALostLineEndsTheProgramAndTheTree) {
    startSwitch();
    host.range = std::pair{1, 2};
    start("Station Name");
    const std::size_t sent = sw().received().size();
    line->hangUp();
    loop.advance(100);
    EXPECT_EQ(host.lostLines, std::vector<std::string>{"the far end closed the line"});
    EXPECT_FALSE(shell->link().linkUp());
    EXPECT_TRUE(host.openSubFunction());  // until the host ends the work
    dlg().set(at("Name"), "Bob");
    shell->endWorkAfterLoss();
    loop.advance(3000);
    EXPECT_FALSE(host.openSubFunction());
    EXPECT_FALSE(host.openTree());
    EXPECT_FALSE(shell->dialogOpen());
    EXPECT_EQ(shell->keyset().programmingDialog(), nullptr);
    EXPECT_EQ(sw().received().size(), sent);
    EXPECT_TRUE(host.texts.empty());
    EXPECT_EQ(host.status, "Ready");
}

// A line lost during the login ends its waits at once, without message 27.
TEST_F(SimProgramFixture, ALineLostDuringTheLoginEndsItAtOnce) {
    sim::SimConfig cfg;
    SimShellFixture::startSwitch(cfg);
    loop.postAfter(20, [this] { line->hangUp(); });
    const std::int64_t start = loop.monotonicMs();
    EXPECT_FALSE(shell->startAdminSession());
    EXPECT_LE(loop.monotonicMs() - start, 200);
    EXPECT_TRUE(host.texts.empty());
    EXPECT_EQ(host.lostLines.size(), 1u);
}

}  // namespace
