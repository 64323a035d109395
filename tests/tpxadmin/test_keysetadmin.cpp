// The Keyset Admin dialog's engine: keydlg.dat, the buttons and hot keys as key codes, the
// command list driving the switch (classic and keyset-style files), the lamps and display
// following the switch, the idle time-out.
#include <gtest/gtest.h>

#include "common/files.h"
#include "common/virtualloop.h"
#include "recordshell.h"
#include "shellhost.h"
#include "simshell.h"
#include "testutil.h"
#include "tpxadmin/programming/keysetadmin.h"
#include "tpxadmin/shell/adminshell.h"

using namespace tpx;
using namespace tpx::admin;

namespace {

// --- keydlg.dat ------------------------------------------------------------------------

TEST(KeysetCaptions, DefaultsAndHints) {
    KeysetCaptions c;
    EXPECT_EQ(c.text(0), "Flex 1");
    EXPECT_EQ(c.text(23), "Flex 24");
    EXPECT_EQ(c.text(29), "Trns/PGM");
    EXPECT_EQ(c.text(35), "UP \u25B2");
    EXPECT_EQ(KeysetCaptions::keyName(4), "F05_KEY");
    EXPECT_EQ(KeysetCaptions::keyName(36), "VOLDN_KEY");
    EXPECT_EQ(KeysetCaptions::keyName(52), "DESCRIPTION16");
    EXPECT_EQ(KeysetCaptions::controlOf(0), 1366);
    EXPECT_EQ(KeysetCaptions::controlOf(36), 1414);
    // Seven hint lines by default, CR LF between them.
    const std::string h = c.hints();
    EXPECT_TRUE(h.starts_with("F1-F12: Flex 1-Flex 12\r\nshift + F1-12 : Flex 13-Flex 24\r\n"));
    EXPECT_TRUE(h.ends_with("\r\n<Home>: Step UP(only on LYRA)"));
}

TEST(KeysetCaptions, FileRules) {
    struct Case {
        const char* name;
        std::string file;
        int index;
        std::string expected;
        int messages7;
    };
    const std::string longValue(96, 'x');  // "F05_KEY=" + 96 = 104 characters: 6 dropped
    const Case cases[] = {
        {"a line renames its button", "F05_KEY=Transfer\r\n", 4, "Transfer", 0},
        {"names are case-sensitive", "f05_key=Transfer\r\n", 4, "Flex 5", 0},
        {"an empty value changes nothing", "F05_KEY=\r\n", 4, "Flex 5", 0},
        {"no name changes nothing", "=Transfer\n", 4, "Flex 5", 0},
        {"blanks are part of the name", "F05_KEY =Transfer\n", 4, "Flex 5", 0},
        {"the later line wins, CR alone ends a line", "F05_KEY=One\rF05_KEY=Two\r", 4, "Two", 0},
        {"the value keeps its blanks and '='", "HOLD_KEY= Save=Hold", 34, " Save=Hold", 0},
        {"comments and other names are ignored", "; F05_KEY=Transfer\nHELLO=1\n\n\n", 4, "Flex 5", 0},
        {"a long line is cut with message 7 per character", "F05_KEY=" + longValue + "\n", 4,
         std::string(90, 'x'), 6},
        {"a hint line", "DESCRIPTION9=9: Dial 9", 45, "9: Dial 9", 0},
        {"the first hint line replaced", "DESCRIPTION1=F-keys", 37, "F-keys", 0},
    };
    for (const Case& c : cases) {
        KeysetCaptions captions;
        int shown = 0;
        captions.read(c.file, [&](int n) {
            EXPECT_EQ(n, 7);
            ++shown;
        });
        EXPECT_EQ(captions.text(c.index), c.expected) << c.name;
        EXPECT_EQ(shown, c.messages7) << c.name;
    }
    KeysetCaptions captions;
    captions.read("DESCRIPTION9=More\nDESCRIPTION2=Shift\n", nullptr);
    const std::string h = captions.hints();
    EXPECT_NE(h.find("\r\nShift\r\n"), std::string::npos);
    EXPECT_TRUE(h.ends_with("(only on LYRA)\r\nMore"));  // empty line 8 is left out
}

// --- the dialog on a recording line ----------------------------------------------------

const char* const kClassicFile =
    "GRP 1xx __00, , , ,System\n"
    "PGM 10x00 __00, , , ,System Time\n"
    "STP 10B01 _N02, , , ,Year\n"
    "PGM 11x01 __00, , , ,Admin Password\n"
    "STP 11B01 _n04, , , ,Password\n"
    "PGM *5x00 __00, , , ,Star Program\n"
    "STP *5B01 _N02, , , ,Value\n";

// Levels: 1 Station (key 2) > 2 Buttons (4) > 3 Flex Buttons (1), 3 DSS Console (2);
// 2 Profile (5); 1 Trunk (3) > 2 Trunk Type (1).
const char* const kKeysetFile =
    "MNU 1xx02 __00, , , ,Station\n"
    "MNU 2xx04 __00, , , ,Buttons\n"
    "MNU 3xx01 FV03, , , ,Flex Buttons\n"
    "STP FxB01 _N02, , , ,Button\n"
    "MNU 3xx02 __00, , , ,DSS Console\n"
    "STP FxB01 _N02, , , ,Console\n"
    "MNU 2xx05 FV03, , , ,Profile\n"
    "STP FxB01 _A12, , , ,Name\n"
    "MNU 1xx03 __00, , , ,Trunk\n"
    "MNU 2xx01 FR02, , , ,Trunk Type\n"
    "STP FxB01 _R00, , , ,Loop Start\n";

struct KeysetFixture : RecordedShellFixture {
    void open(const char* commandFile, int model = 2, const char* keydlg = nullptr) {
        if (keydlg) writeText(home.path() / "DATA" / "keydlg.dat", keydlg);
        startShell(commandFile, model);
        ASSERT_TRUE(host.openKeysetAdmin(true));
        dlg = host.openKeyset();
        win = host.keysetWindow.get();
    }
    Bytes bytesOf(const std::function<void()>& act) {
        const std::size_t m = mark();
        act();
        return sentAt(m).bytes;
    }
    void select(const std::string& text, bool hasChildren = false) {
        dlg->selectionChanged(text);
        win->hasChildren = hasChildren;
    }
    static HotKey key(HotKey::Key k, int value = 0, bool shift = false, bool ctrl = false) {
        HotKey h;
        h.key = k;
        h.value = value;
        h.shift = shift;
        h.ctrl = ctrl;
        return h;
    }

    KeysetAdmin* dlg = nullptr;
    ShellHost::KeysetWindow* win = nullptr;
};

TEST_F(KeysetFixture, OpeningShowsTheListCaptionsAndHints) {
    open(kClassicFile, 2, "; Site captions\r\nF05_KEY=Transfer\r\nMON_KEY=Speaker\r\nDESCRIPTION8=T: Transfer\r\n");
    EXPECT_EQ(win->title, "Keyset Admin");
    EXPECT_EQ(win->nodes.size(), buildCommandTree(shell->commandTable()).size());
    EXPECT_EQ(win->nodes[1].text, "System");
    EXPECT_EQ(win->nodes[2].parent, 1);
    EXPECT_EQ(win->captions.size(), 37u);
    EXPECT_EQ(win->captions[1366], "Flex 1");
    EXPECT_EQ(win->captions[1370], "Transfer");
    EXPECT_EQ(win->captions[1411], "Speaker");
    EXPECT_EQ(win->captions[1414], "DOWN \u25BC");
    EXPECT_TRUE(win->hints.ends_with("\r\nT: Transfer"));
    EXPECT_EQ(win->focus, kCommandList);
    EXPECT_EQ(dlg->selectedRecord(), -1);
    EXPECT_EQ(shell->keyset().programmingDialog() != nullptr, true);
    EXPECT_TRUE(loop.timerActive(KeysetAdmin::kIdleTimer));

    // The file's names stay in force after the dialog closes, even when the file goes.
    dlg->close();
    std::filesystem::remove(home.path() / "DATA" / "keydlg.dat");
    ASSERT_TRUE(host.openKeysetAdmin(false));
    EXPECT_EQ(host.keysetWindow->title, "Keyset Admin (Not Connect)");
    EXPECT_EQ(host.keysetWindow->captions[1370], "Transfer");
}

TEST_F(KeysetFixture, ButtonsSendTheirCodesWithoutPause) {
    open(kClassicFile);
    struct Case {
        int control;
        Bytes codes;
    };
    const Case cases[] = {
        {1366, {13}}, {1380, {27}}, {1389, {36}}, {1390, {10}}, {1391, {1}}, {1399, {9}}, {1400, {11}}, {1401, {12}},
        {1402, {43}}, {1403, {48}}, {1404, {53}}, {1405, {49}}, {1406, {}},   {1407, {56}}, {1408, {42}}, {1409, {52}},
        {1410, {45}}, {1413, {42}}, {1414, {53}},
    };
    for (const Case& c : cases) {
        const std::int64_t now = loop.monotonicMs();
        const std::size_t m = mark();
        dlg->click(c.control);
        const Sent s = sentAt(m);
        EXPECT_EQ(s.bytes, c.codes) << c.control;
        for (std::int64_t t : s.at) EXPECT_EQ(t, now) << c.control;
    }
    // Hold/Save: the HOLD pair after the pause.
    const std::int64_t now = loop.monotonicMs();
    const std::size_t m = mark();
    dlg->click(kButtonHold);
    const Sent hold = sentAt(m);
    EXPECT_EQ(hold.bytes, (Bytes{41, 41}));
    EXPECT_EQ(hold.at[0], now + 500);
    // Mon closes: return to idle sends MON and the window goes.
    EXPECT_EQ(bytesOf([&] { dlg->click(kButtonMon); }), Bytes{51});
    EXPECT_TRUE(win->destroyed);
    EXPECT_EQ(shell->link().receiveMode(), kModeTerminal);
    EXPECT_EQ(shell->keyset().programmingDialog(), nullptr);
    EXPECT_FALSE(loop.timerActive(KeysetAdmin::kIdleTimer));
}

TEST_F(KeysetFixture, HotKeysActAsTheirButtons) {
    open(kClassicFile);
    using K = HotKey::Key;
    struct Case {
        const char* name;
        HotKey key;
        Bytes codes;
        int focused;
    };
    const Case cases[] = {
        {"F1", key(K::Function, 1), {13}, 1366},
        {"F12", key(K::Function, 12), {24}, 1377},
        {"Shift+F1", key(K::Function, 1, true), {25}, 1378},
        {"Shift+F12", key(K::Function, 12, true), {36}, 1389},
        {"0", key(K::Digit, 0), {10}, 1390},
        {"7", key(K::Digit, 7), {7}, 1397},
        {"#", key(K::Character, '#', true), {12}, 1401},
        {"Shift+3", key(K::Digit, 3, true), {12}, 1401},
        {"Shift+8", key(K::Digit, 8, true), {11}, 1400},
        {"*", key(K::Character, '*'), {11}, 1400},
        {"S", key(K::Character, 'S'), {48}, 1403},
        {"b", key(K::Character, 'b'), {53}, 1404},
        {"D", key(K::Character, 'D'), {49}, 1405},
        {"C", key(K::Character, 'C'), {42}, 1408},
        {"F", key(K::Character, 'F'), {45}, 1410},
        {"I", key(K::Character, 'I'), {}, 1406},
        {"M", key(K::Character, 'M'), {52}, 1409},
        {"R", key(K::Character, 'R'), {43}, 1402},
        {"Home", key(K::Home), {43}, 1402},
        {"PageUp", key(K::PageUp), {42}, 1413},
        {"PageDown", key(K::PageDown), {53}, 1414},
        {"Backspace", key(K::Backspace), {56}, 1407},
        {"Enter outside the list", key(K::Enter), {41, 41}, 1412},
    };
    for (const Case& c : cases) {
        win->focus = 0;
        Bytes sent;
        bool handled = false;
        sent = bytesOf([&] { handled = dlg->hotKey(c.key); });
        EXPECT_TRUE(handled) << c.name;
        EXPECT_EQ(sent, c.codes) << c.name;
        EXPECT_EQ(win->focus, c.focused) << c.name;
    }
    // Keys that are none of the dialog's: the window handles them.
    EXPECT_FALSE(dlg->hotKey(key(K::Character, 'X')));
    EXPECT_FALSE(dlg->hotKey(key(K::Character, 'S', false, true)));
    EXPECT_FALSE(dlg->hotKey(key(K::Tab, 0, true)));

    // Ctrl + two digits: a flexible button by number; another number shows message 40.
    EXPECT_EQ(bytesOf([&] {
                  dlg->hotKey(key(K::Digit, 1, false, true));
                  dlg->hotKey(key(K::Digit, 5, false, true));
              }),
              Bytes{27});
    EXPECT_EQ(win->focus, flexButton(15));
    EXPECT_EQ(bytesOf([&] {
                  dlg->hotKey(key(K::Digit, 0, false, true));
                  dlg->hotKey(key(K::Digit, 9, false, true));
              }),
              Bytes{21});
    EXPECT_TRUE(host.texts.empty());
    EXPECT_EQ(bytesOf([&] {
                  dlg->hotKey(key(K::Digit, 3, false, true));
                  dlg->hotKey(key(K::Digit, 0, false, true));
              }),
              Bytes{});
    ASSERT_EQ(host.texts.size(), 1u);
    EXPECT_EQ(host.texts[0], shell->messages().text[40]);
    // A digit without Ctrl in between forgets the first digit.
    EXPECT_EQ(bytesOf([&] {
                  dlg->hotKey(key(K::Digit, 2, false, true));
                  dlg->hotKey(key(K::Digit, 4));
                  dlg->hotKey(key(K::Digit, 1, false, true));
                  dlg->hotKey(key(K::Digit, 2, false, true));
              }),
              (Bytes{4, 24}));

    // Tab: the list; Ctrl+Tab: the help dialog; End closes.
    EXPECT_TRUE(dlg->hotKey(key(K::Tab)));
    EXPECT_EQ(win->focus, kCommandList);
    EXPECT_TRUE(dlg->hotKey(key(K::Tab, 0, false, true)));
    EXPECT_EQ(win->helpActivations, 1);
    EXPECT_EQ(bytesOf([&] { dlg->hotKey(key(K::End)); }), Bytes{51});
    EXPECT_TRUE(win->destroyed);
    EXPECT_FALSE(dlg->hotKey(key(K::Function, 1)));  // a closed dialog takes no more keys
}

TEST_F(KeysetFixture, FlexibleButtonsShowTheirLampsNotTheirClicks) {
    open(kClassicFile);
    fromSwitch({0xF5, 0x03, 0x01});  // lamp 1 (Flex 2) on
    EXPECT_TRUE(win->lamps[1367]);
    EXPECT_FALSE(win->lamps[1366]);
    // A click on a lit button leaves it lit; on a dark one, dark.
    EXPECT_EQ(bytesOf([&] { dlg->click(1367); }), Bytes{14});
    EXPECT_TRUE(win->lamps[1367]);
    dlg->click(1366);
    EXPECT_FALSE(win->lamps[1366]);
    // The display follows; all lamps off.
    fromSwitch({0xF0, 0xCD, 'H', 'E', 'L', 'L', 'O', 0xF1});
    EXPECT_TRUE(win->display.starts_with("HELLO   "));
    fromSwitch({0xF4});
    EXPECT_FALSE(win->lamps[1367]);
    // The error tone: message 21, one box for a burst of tones.
    opener.last->sink(Bytes{0xF3, 0xF3});
    EXPECT_TRUE(host.texts.empty());  // not from inside the decoder
    loop.runReady();
    ASSERT_EQ(host.texts.size(), 1u);
    EXPECT_EQ(host.texts[0], shell->messages().text[21]);
}

TEST_F(KeysetFixture, ClassicListItemsEnterTheirPrograms) {
    open(kClassicFile);
    // Nothing selected: TRANS/PGM at once.
    std::int64_t now = loop.monotonicMs();
    std::size_t m = mark();
    dlg->activateSelected();
    EXPECT_EQ(sentAt(m).bytes, Bytes{56});
    EXPECT_EQ(sentAt(m).at[0], now);
    // A group with children opens or closes; without a program code it sends nothing.
    select("System", true);
    EXPECT_EQ(bytesOf([&] { dlg->activateSelected(); }), Bytes{});
    EXPECT_EQ(win->toggles, 1);
    select("System");
    EXPECT_EQ(bytesOf([&] { dlg->activateSelected(); }), Bytes{});
    // A step's text resolves to the step: TRANS/PGM.
    select("Year");
    EXPECT_EQ(bytesOf([&] { dlg->activateSelected(); }), Bytes{56});
    // Programs: TRANS/PGM (after the pause), the code, the flexible key.
    select("System Time");
    EXPECT_EQ(bytesOf([&] { dlg->activateSelected(); }), (Bytes{56, 1, 10}));
    select("Admin Password");
    now = loop.monotonicMs();
    m = mark();
    dlg->activateSelected();
    EXPECT_EQ(sentAt(m).bytes, (Bytes{56, 1, 1, 13}));
    EXPECT_EQ(sentAt(m).at[0], now + 500);
    select("Star Program");
    EXPECT_EQ(bytesOf([&] { dlg->activateSelected(); }), (Bytes{56, 11, 5}));
    // Enter in the list runs too.
    win->focus = kCommandList;
    EXPECT_EQ(bytesOf([&] { dlg->hotKey(key(HotKey::Key::Enter)); }), (Bytes{56, 11, 5}));
    EXPECT_EQ(bytesOf([&] { dlg->hotKey(key(HotKey::Key::Space)); }), (Bytes{56, 11, 5}));
    EXPECT_TRUE(dlg->pathTable().empty());
}

TEST_F(KeysetFixture, KeysetStyleWalksDownFromWhereTheSwitchStands) {
    open(kKeysetFile, 4);
    ASSERT_TRUE(shell->commandTable().keysetStyle);
    auto levels = [&] {
        std::vector<std::pair<int, std::string>> out;
        for (const PathEntry& e : dlg->pathTable())
            out.push_back({e.level, shell->commandTable().records[static_cast<std::size_t>(e.record)].text});
        return out;
    };
    using Path = std::vector<std::pair<int, std::string>>;

    // From nowhere: TRANS/PGM, then Station, Buttons, Flex Buttons.
    select("Flex Buttons");
    EXPECT_EQ(bytesOf([&] { dlg->activateSelected(); }), (Bytes{56, 14, 16, 13}));
    EXPECT_EQ(levels(), (Path{{1, "Station"}, {2, "Buttons"}, {3, "Flex Buttons"}}));
    // Its sibling: one REDIAL, then the sibling's key.
    select("DSS Console");
    EXPECT_EQ(bytesOf([&] { dlg->activateSelected(); }), (Bytes{43, 14}));
    EXPECT_EQ(levels(), (Path{{1, "Station"}, {2, "Buttons"}, {3, "DSS Console"}}));
    // The same item again: the switch is there already.
    EXPECT_EQ(bytesOf([&] { dlg->activateSelected(); }), Bytes{});
    // A level the switch passed on the way down: REDIAL back up to it, nothing else.
    select("Buttons");
    EXPECT_EQ(bytesOf([&] { dlg->activateSelected(); }), Bytes{43});
    EXPECT_EQ(levels(), (Path{{1, "Station"}, {2, "Buttons"}}));
    // A cousin under the same level-1 menu.
    select("Profile");
    EXPECT_EQ(bytesOf([&] { dlg->activateSelected(); }), (Bytes{43, 17}));
    // Another level-1 menu: no common ancestor, so TRANS/PGM and the whole way.
    select("Trunk Type");
    EXPECT_EQ(bytesOf([&] { dlg->activateSelected(); }), (Bytes{56, 15, 13}));
    EXPECT_EQ(levels(), (Path{{1, "Trunk"}, {2, "Trunk Type"}}));
    // A step: TRANS/PGM; the path table stays.
    select("Loop Start");
    EXPECT_EQ(bytesOf([&] { dlg->activateSelected(); }), Bytes{56});
    // Closing clears the path table.
    dlg->close();
    EXPECT_TRUE(dlg->pathTable().empty());
}

TEST_F(KeysetFixture, IdleForTenMinutesShowsMessage24AndCloses) {
    open(kKeysetFile, 4);
    select("Flex Buttons");
    dlg->activateSelected();
    loop.advance(KeysetAdmin::kIdleMs - 10000);
    dlg->click(1390);  // every click starts the ten minutes again
    loop.advance(KeysetAdmin::kIdleMs - 1000);
    EXPECT_FALSE(win->destroyed);
    const std::size_t m = mark();
    loop.advance(2000);
    EXPECT_TRUE(win->destroyed);
    ASSERT_EQ(host.texts.size(), 1u);
    EXPECT_EQ(host.texts[0], shell->messages().text[24]);
    EXPECT_TRUE(dlg->pathTable().empty());
    EXPECT_EQ(sentAt(m).bytes, Bytes{51});
    EXPECT_FALSE(shell->dialogOpen());
}

// --- against the simulated switch --------------------------------------------------------

using KeysetSimFixture = SimShellFixture;

TEST_F(KeysetSimFixture, KeysetAdmDrivesTheSwitchAndFollowsItsDisplayAndLamps) {
    startSwitch();
    EXPECT_TRUE(shell->commandEnabled(kCmdKeysetAdm));
    shell->keysetCommand();
    KeysetAdmin* dlg = host.openKeyset();
    ASSERT_TRUE(dlg);
    auto& win = *host.keysetWindow;
    EXPECT_EQ(win.title, "Keyset Admin");
    EXPECT_TRUE(dlg->connected());
    EXPECT_FALSE(shell->commandEnabled(kCmdKeysetAdm));
    EXPECT_EQ(shell->link().receiveMode(), kModeKeyset);
    loop.advance(500);
    EXPECT_EQ(sw().received().back(), 56);
    EXPECT_TRUE(win.display.starts_with("PGM MODE"));

    // Day/Night Mode from the list; Flex 2 chooses Night: its lamp lights, Day's goes out.
    dlg->selectionChanged("Day/Night Mode");
    std::size_t mark = sw().received().size();
    dlg->activateSelected();
    loop.advance(500);
    EXPECT_EQ(keysSince(mark), (Bytes{56, 1, 3}));
    EXPECT_TRUE(win.display.starts_with("DAY/NIGHT MODE"));
    EXPECT_TRUE(win.lamps[1366]);  // Day is the switch's setting
    mark = sw().received().size();
    HotKey f2;
    f2.key = HotKey::Key::Function;
    f2.value = 2;
    dlg->hotKey(f2);
    loop.advance(500);
    EXPECT_EQ(keysSince(mark), Bytes{14});
    EXPECT_TRUE(win.lamps[1367]);
    EXPECT_FALSE(win.lamps[1366]);
    EXPECT_NE(win.display.find("NIGHT"), std::string::npos);
    // Hold/Save stores it.
    dlg->click(kButtonHold);
    loop.advance(500);
    EXPECT_EQ(sw().keyset().saved("DAY/NIGHT MODE", -1, "NIGHT"), "1");
    // A key the program has no field for: the switch's error tone, message 21.
    dlg->click(flexButton(9));
    loop.advance(500);
    ASSERT_FALSE(host.texts.empty());
    EXPECT_EQ(host.texts.back(), shell->messages().text[21]);

    // Esc: return to idle; the switch leaves administration.
    HotKey esc;
    esc.key = HotKey::Key::Escape;
    dlg->hotKey(esc);
    loop.advance(1200);
    EXPECT_FALSE(host.openKeyset());
    EXPECT_EQ(sw().received().back(), 51);
    EXPECT_FALSE(sw().keyset().active());
    EXPECT_FALSE(shell->dialogOpen());
    EXPECT_EQ(host.status, "Ready");
}

TEST_F(KeysetSimFixture, WithoutLoginTheDialogSaysNotConnect) {
    sim::SimConfig cfg;
    cfg.ack = sim::AckMode::Refuse;
    startSwitch(cfg);
    shell->keysetCommand();
    ASSERT_TRUE(host.openKeyset());
    EXPECT_EQ(host.keysetWindow->title, "Keyset Admin (Not Connect)");
    EXPECT_EQ(shell->link().receiveMode(), kModeTerminal);
    loop.advance(1000);
    EXPECT_EQ(sw().received().back(), 51);
    EXPECT_FALSE(sw().keyset().active());
}

}  // namespace
