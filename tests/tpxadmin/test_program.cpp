// Program execution: the page layout, the prompts, entering and leaving fields, buttons,
// pages, OK/Save, the notifications and Admin Printing, byte for byte against a recording
// line (the switch's answers fed by hand), on virtual time.
#include <gtest/gtest.h>

#include "common/files.h"
#include "common/virtualloop.h"
#include "recordshell.h"
#include "testutil.h"
#include "tpxadmin/programming/adminprinting.h"
#include "tpxadmin/programming/panels.h"
#include "tpxadmin/programming/subfunction.h"
#include "tpxadmin/shell/adminshell.h"
#include "tpxadmin/shell/commandtree.h"

using namespace tpx;
using namespace tpx::admin;

namespace {

CommandTable tableOf(const std::string& text) {
    CommandTable t;
    parseCommandFile(text, {}, t, [](int) {});
    return t;
}

TEST(PageLayout, PositionsColumnsControlsAndSubPages) {
    const CommandTable t = tableOf(
        "PGM 30x00 __00, , , ,Program\n"
        "STP 30B01 _N02, , , ,Number\n"      // 0: edit, width 2 -> 18 pixels
        "STP 30B02 _F12, , , ,Key Text\n"    // 1: upper-case F ends at 190; 98 pixels
        "STP 30B01 _N02, , , ,Lower Key\n"   // 2: a lower key number: place, no control
        "STP 30B03 _Q00, , , ,Other\n"       // 3: another letter: place, no control
        "STP 30B04 CR02, , , ,Opens\n"       // 4: radio; its sub-page of two is passed over
        "STP 30B01 _N02, , , ,Sub 1\n"
        "STP 30B02 CY01, , , ,Sub 2\n"       //    ... whose last record opens one more
        "STP 30B03 _N02, , , ,Sub Sub\n"
        "STP 30B05 _Y00, , , ,Check\n"       // 5: check box, lamp 5 lit
        "STP 30B06 _A30, , , ,Long Name\n"   // 6: width 30 -> at most 130 pixels
        "STP 30X00 _N02, , , ,End\n"         // kind X ends the page
        "STP 30B07 _N02, , , ,Not Shown\n");
    KeysetDisplay lamps;
    const std::vector<std::string> phrases;
    struct Nothing : KeysetListener {} none;
    lamps.receive(Bytes{0xF5, 7, 1}, phrases, none);
    const auto page = layoutPage(t, t.records[0].programCode, 1, 24, &lamps);
    ASSERT_EQ(page.size(), 5u);
    struct Expect {
        int position;
        PageControl::Kind kind;
        std::string text;
        PixelRect rect;
        PixelRect label;
        bool checked;
    } expect[] = {
        {0, PageControl::Kind::Edit, "Number", {272, 71, 290, 90}, {22, 70, 267, 91}, false},
        {1, PageControl::Kind::Edit, "Key Text", {92, 93, 190, 112}, {22, 92, 87, 113}, false},
        {4, PageControl::Kind::Radio, "Opens", {2, 158, 302, 179}, {}, false},
        {5, PageControl::Kind::Check, "Check", {2, 180, 302, 201}, {}, true},
        {6, PageControl::Kind::Edit, "Long Name", {160, 203, 290, 222}, {22, 202, 155, 223}, false},
    };
    for (std::size_t i = 0; i < page.size(); ++i) {
        SCOPED_TRACE(expect[i].text);
        EXPECT_EQ(page[i].position, expect[i].position);
        EXPECT_EQ(page[i].kind, expect[i].kind);
        EXPECT_EQ(page[i].text, expect[i].text);
        EXPECT_EQ(page[i].rect, expect[i].rect);
        if (page[i].kind == PageControl::Kind::Edit) {
            EXPECT_EQ(page[i].labelRect, expect[i].label);
        }
        EXPECT_EQ(page[i].checked, expect[i].checked);
    }

    // The second column starts at position 12; a page holds 24 positions.
    std::string many = "PGM 31x00 __00, , , ,Many\n";
    for (int k = 1; k <= 26; ++k) many += "STP 31B" + std::string(k < 10 ? "0" : "") + std::to_string(k) + " _R00, , , ,B" + std::to_string(k) + "\n";
    const CommandTable m = tableOf(many);
    const auto full = layoutPage(m, m.records[0].programCode, 1, 24, nullptr);
    ASSERT_EQ(full.size(), 24u);
    EXPECT_EQ(full[12].rect, (PixelRect{307, 70, 607, 91}));
    EXPECT_EQ(full[23].text, "B24");
    // A sub-page of two positions; another program's record ends a page too.
    EXPECT_EQ(layoutPage(m, m.records[0].programCode, 1, 2, nullptr).size(), 2u);
    EXPECT_TRUE(layoutPage(t, m.records[0].programCode, 1, 24, nullptr).empty());
}

TEST(PageLayout, DisplayMatchesQuotedWords) {
    struct Case {
        const char* display;
        const char* text;
        bool match;
    } cases[] = {
        {"STATION KEYS\r\nSTA 105 KEYSET", "Keys of a \"KEYSET\" Station", true},
        {"STATION KEYS\r\nSTA 160 SLT", "Keys of a \"KEYSET\" Station", false},
        {"STATION KEYS\r\nSTA 160 slt", "Keys of an \"SLT\" or \"ANALOG\" Station", true},
        {"PHONE ANALOG", "Keys of an \"SLT\" or \"ANALOG\" Station", true},
        {"LONGWORDSX", "\"LONGWORDSY\"", true},  // nine characters are compared
        {"KEYSET", "no quoted word", false},
    };
    for (const Case& c : cases) EXPECT_EQ(displayMatches(c.display, c.text), c.match) << c.display << " / " << c.text;
}

TEST(Prompts, UserInputValues) {
    CommandRecord padded;
    padded.attribute = 'F';
    padded.width = 4;
    CommandRecord plain;
    plain.attribute = '_';
    EXPECT_EQ(userInputValue(padded, "7"), "0007");
    EXPECT_EQ(userInputValue(padded, "12x"), "0012");
    EXPECT_EQ(userInputValue(padded, "-3"), std::nullopt);  // a sign would reach the switch as a key
    EXPECT_EQ(userInputValue(plain, "12#*"), "12#*");
    EXPECT_EQ(userInputValue(plain, "12a"), std::nullopt);
    EXPECT_EQ(userInputValue(plain, ""), std::nullopt);
}

// The classic test file: every program the byte tests drive.
const char* const kClassicFile =
    "GRP 1xx __00, , , ,Tests\n"
    "PGM 20x00 FR03, , , ,Range Program\n"
    "STP 20B01 _A08, , , ,Name\n"
    "PGM 21x00 FV04, , , ,Input Program\n"
    "STP 21B01 _N02, , , ,Value\n"
    "PGM 22x05 __00, , , ,Numbers\n"
    "STP 22N01 _N02, , , ,Item 1\n"
    "STP 22N02 _N02, , , ,Item 2\n"
    "STP 22N03 _N02, , , ,Item 3\n"
    "STP 22N04 _N02, , , ,Item 4\n"
    "STP 22N05 _N02, , , ,Item 5\n"
    "STP 22N06 _N02, , , ,Item 6\n"
    "PGM 23x00 __00, , , ,Key Texts\n"
    "STP 23B01 _M12, , , ,Dial\n"
    "STP 23B02 _S12, , , ,Speed Number\n"
    "STP 23B03 _N04, , , ,Dial\n"
    "PGM 24x00 __00, , , ,Confirmed\n"
    "STP 24B01 _n04, , , ,Code\n"
    "STP 24B02 _a08, , , ,Label\n"
    "PGM 25o00 __00, , , ,Read Only\n"
    "PGM 26d00 __00, , , ,Two Pages\n"
    "STP 26B01 _N02, , , ,First\n"
    "STP 26F02 _N02, , , ,Second\n"
    "PGM 27x00 __00, , , ,Buttons\n"
    "STP 27B01 _R00, , , ,Alpha\n"
    "STP 27B02 cR02, , , ,Beta\n"
    "STP 27B01 _R00, , , ,Sub One\n"
    "STP 27B02 _R00, , , ,Sub Two\n"
    "STP 27B03 CR01, , , ,Gamma\n"
    "STP 27B01 _R00, , , ,Sub Three\n"
    "STP 27n20 _R00, , , ,Next Entry\n"
    "STP 27p21 _R00, , , ,Previous Entry\n"
    "STP 27r22 _R00, , , ,Back\n"
    "STP 27s23 _R00, , , ,Speed Key\n"
    "PGM 48d00 __00, , , ,Variant \"ALPHA\"\n"
    "STP 48B01 _m08, , , ,Alpha Key\n"
    "PGM 48t00 __00, , , ,Variant \"BETA\"\n"
    "STP 48B01 _m08, , , ,Beta Key\n"
    "STP 48F02 _N02, , , ,Beta Page Two\n"
    "PGM 32x00 __00, , , ,Hunt\n"
    "STP 32B01 CN02, , , ,Group\n"
    "STP 32B02 _n04, , , ,Pilot\n"
    "PGM 46x00 __00, , , ,Numbering\n"
    "STP 46B01 _s06, , , ,MSN\n"
    "PGM 90x00 __00, , , ,Print\n"
    "STP 90B01 PR00, , , ,Report\n";

const char* const kKeysetFile =
    "MNU 1xx02 __00, , , ,Station\n"
    "MNU 2xx05 FV03, , , ,Profile\n"
    "STP FxB01 _A12, , , ,Name\n"
    "STP FxB02 _N01, , , ,Class\n"
    "STP FxB03 _R00, , , ,Normal\n"
    "STP FxB04 _R00, , , ,Distinct\n"
    "MNU 2xx06 __00, , , ,Names\n"
    "STP FxB01 WA12, , , ,Name\n"
    "MNU 2xD07 __00, , , ,Paged\n"
    "STP FxB01 _n02, , , ,One\n"
    "STP Fxf02 _M08, , , ,Two\n"
    "STP FxF01 _n02, , , ,Three\n";

// TpxAdmin on a recording line: the tree, the dialogs as panels, the bytes as sent.
struct ProgramFixture : RecordedShellFixture {
    void open(const char* file, int model = 2) {
        startShell(file, model);
        ASSERT_TRUE(host.openCommandTree(true));
        tree = host.openTree();
    }
    // Selects the program with `text` in the tree and presses OK.
    void start(const std::string& text) {
        tree->selectionChanged(text);
        ASSERT_GE(tree->selectedRecord(), 0) << text;
        tree->ok(false);
    }
    SubFunctionPanel& dlg() { return *host.panels.subFunction; }
    int at(const std::string& label) {
        const int k = dlg().find(label);
        EXPECT_GE(k, 0) << label;
        return k;
    }

    CommandTree* tree = nullptr;
};

TEST_F(ProgramFixture, RangePromptSendsTheCodeThenThePaddedValues) {
    open(kClassicFile);
    host.range = std::pair{5, 12};
    std::size_t m = mark();
    Bytes atPrompt;
    host.onPrompt = [&](PromptSession&) { atPrompt = sentSince(m); };
    start("Range Program");
    EXPECT_EQ(atPrompt, (Bytes{2, 10}));  // the program code, so the switch shows its prompt
    EXPECT_EQ(sentSince(m), (Bytes{2, 10, 10, 10, 5, 10, 1, 2}));
    ASSERT_TRUE(host.openSubFunction());
    EXPECT_EQ(dlg().title, "Range Program");
    EXPECT_EQ(dlg().okText, "OK");
    EXPECT_FALSE(dlg().nextVisible);
    EXPECT_EQ(tree->state(), CommandTree::State::Busy);
    dlg().exit();
    EXPECT_EQ(sentSince(m).back(), 56);
    EXPECT_EQ(tree->state(), CommandTree::State::Idle);

    // Cancel, and an empty or invalid input: TRANS/PGM, no dialog, the tree idle again.
    for (int i = 0; i < 3; ++i) {
        host.panels.subFunction.reset();
        host.range.reset();
        host.input = i == 1 ? std::optional<std::string>("") : std::nullopt;
        m = mark();
        start(i == 0 ? "Range Program" : "Input Program");
        EXPECT_EQ(sentSince(m), (Bytes{2, i == 0 ? std::uint8_t(10) : std::uint8_t(1), 56}));
        EXPECT_FALSE(host.openSubFunction());
        EXPECT_TRUE(loop.timerActive(CommandTree::kIdleTimer));
    }
    // User Input with attribute F: zero-padded to the width.
    host.input = "7";
    m = mark();
    start("Input Program");
    EXPECT_EQ(sentSince(m), (Bytes{2, 1, 10, 10, 10, 7}));
    dlg().exit();

    // The tree's ten minutes run out while a prompt is open: message 24; when the prompt
    // comes back the tree closes and nothing is started.
    host.onPrompt = [&](PromptSession&) { loop.advance(CommandTree::kIdleMs); };
    m = mark();
    start("Input Program");
    EXPECT_EQ(host.texts.back(), shell->messages().text[24]);
    EXPECT_FALSE(host.openTree());
    EXPECT_EQ(sentSince(m), (Bytes{2, 1, 51}));
}

TEST_F(ProgramFixture, NumberStepsUseTheItemNumberDownUpOrReenterTheProgram) {
    open(kClassicFile);
    std::size_t m = mark();
    start("Numbers");
    EXPECT_EQ(sentSince(m), (Bytes{2, 2, 17}));  // code and flexible key 5
    m = mark();
    dlg().enter(at("Item 1"));
    EXPECT_EQ(sentSince(m), (Bytes{10, 1}));
    m = mark();
    dlg().enter(at("Item 2"));  // the next item: DOWN only
    EXPECT_EQ(sentSince(m), (Bytes{53}));
    m = mark();
    dlg().enter(at("Item 6"));  // four away: into the program again
    EXPECT_EQ(sentSince(m), (Bytes{56, 2, 2, 17, 10, 6}));
    m = mark();
    dlg().enter(at("Item 4"));
    EXPECT_EQ(sentSince(m), (Bytes{42, 42}));
    // A value: its digits with the record's width.
    m = mark();
    dlg().type("7");
    dlg().leave();
    EXPECT_EQ(sentSince(m), (Bytes{10, 7}));
}

TEST_F(ProgramFixture, KeyTextsDropCommasPauseAndTwoStepsWithOneLabelShareTheFirst) {
    open(kClassicFile);
    start("Key Texts");
    ASSERT_EQ(dlg().controls.size(), 3u);
    std::size_t m = mark();
    dlg().enter(0);
    dlg().type("12,3");
    dlg().leave();
    // Entering presses key 1; leaving presses it again (classic), then 1 2 3.
    EXPECT_EQ(sentSince(m), (Bytes{13, 13, 1, 2, 3}));
    // The codes go one by one: a pause before the first and the last of three.
    std::vector<std::int64_t> when;
    for (std::size_t i = m; i < opener.log.size(); ++i)
        if (opener.log[i].what.rfind("write ", 0) == 0) when.push_back(opener.log[i].atMs);
    ASSERT_EQ(when.size(), 5u);
    EXPECT_EQ(when[3] - when[2], 0);
    EXPECT_EQ(when[4] - when[3], 500);
    EXPECT_EQ(when[2] - when[1], 500);

    m = mark();
    dlg().set(1, "1\\,2");
    EXPECT_EQ(sentSince(m), (Bytes{14, 14, 1, 11, 3, 2, 48}));  // a written comma, then SPEED

    // The third control carries the first one's label: it acts on the first step.
    m = mark();
    dlg().set(2, "77");
    EXPECT_EQ(sentSince(m), (Bytes{13, 13, 7, 7}));
    // Leaving a field with the value last sent sends nothing.
    m = mark();
    dlg().enter(0);
    dlg().type("12,3");
    dlg().leave();
    EXPECT_EQ(sentSince(m), (Bytes{13}));
}

TEST_F(ProgramFixture, ConfirmedFieldsSaveAtOnceOrEmptyOnNo) {
    open(kClassicFile);
    start("Confirmed");
    std::size_t m = mark();
    dlg().set(at("Code"), "1234");
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0], shell->messages().text[25]);
    // Key 1, again on leaving, the digits, HOLD; the focus comes back: key 1 once more.
    EXPECT_EQ(sentSince(m), (Bytes{13, 13, 1, 2, 3, 4, 41, 41, 13}));
    EXPECT_EQ(dlg().focus(), at("Code"));
    m = mark();
    dlg().leave();  // unchanged
    EXPECT_EQ(sentSince(m), Bytes{});

    host.answerYes = false;
    dlg().set(at("Code"), "99");
    EXPECT_EQ(dlg().control(at("Code"))->text, "");
    host.answerYes = true;
    // A name emptied after one was sent: HOLD twice to save the blank.
    dlg().set(at("Label"), "AB");
    m = mark();
    dlg().set(at("Label"), "");
    EXPECT_EQ(sentSince(m), (Bytes{14, 41, 41, 41, 41, 14}));  // (the focus was on it already)
    // OK on a field that saved itself: nothing more, the dialog stays.
    m = mark();
    dlg().ok();
    EXPECT_EQ(sentSince(m), Bytes{});
    EXPECT_TRUE(host.openSubFunction());
}

TEST_F(ProgramFixture, ButtonsSubPagesAndTheSwitchsAnswers) {
    open(kClassicFile);
    start("Buttons");
    auto texts = [&] {
        std::string s;
        for (const auto& c : dlg().controls) s += (s.empty() ? "" : "|") + c.page.text;
        return s;
    };
    EXPECT_EQ(texts(), "Alpha|Beta|Gamma|Next Entry|Previous Entry|Back|Speed Key");
    std::size_t m = mark();
    dlg().click(at("Beta"));  // opens its sub-page of two
    EXPECT_EQ(sentSince(m), (Bytes{14}));
    EXPECT_EQ(texts(), "Sub One|Sub Two");
    EXPECT_EQ(dlg().controller().depth(), 1);
    m = mark();
    dlg().click(at("Sub Two"));  // "c" on the second record: an ordinary click closes it
    EXPECT_EQ(sentSince(m), (Bytes{14}));
    EXPECT_EQ(dlg().controller().depth(), 0);
    EXPECT_EQ(texts(), "Alpha|Beta|Gamma|Next Entry|Previous Entry|Back|Speed Key");
    dlg().click(at("Gamma"));
    EXPECT_EQ(texts(), "Sub Three");
    dlg().click(at("Sub Three"));

    struct Nav {
        const char* text;
        std::uint8_t key;
    } nav[] = {{"Next Entry", 53}, {"Previous Entry", 42}, {"Back", 43}, {"Speed Key", 48}};
    for (const Nav& n : nav) {
        m = mark();
        dlg().click(at(n.text));
        EXPECT_EQ(sentSince(m), Bytes{n.key}) << n.text;
        EXPECT_FALSE(dlg().control(at(n.text))->checked) << n.text;
    }

    // The error tone takes back a click (the first button too); after 3 s it is forgotten.
    dlg().click(at("Alpha"));
    EXPECT_TRUE(dlg().control(0)->checked);
    fromSwitch({0xF3});
    EXPECT_FALSE(dlg().control(0)->checked);
    dlg().click(at("Alpha"));
    loop.advance(SubFunction::kClickMs + 100);
    fromSwitch({0xF3});
    EXPECT_TRUE(dlg().control(at("Alpha"))->checked);
    // Lamps: lamp i lights the button of the step with key i + 1; all off clears them.
    fromSwitch({0xF5, 2, 1});
    EXPECT_TRUE(dlg().control(at("Alpha"))->checked);
    fromSwitch({0xF4});
    for (const auto& c : dlg().controls) EXPECT_FALSE(c.checked) << c.page.text;
    // The display is mirrored.
    fromSwitch({0xF0, 0xCD, 'B', 'U', 'T', 0xF1});
    EXPECT_EQ(dlg().display.substr(0, 3), "BUT");

    // OK with a current step: message 25, HOLD, then a classic dialog closes with TRANS/PGM.
    dlg().click(at("Alpha"));
    m = mark();
    dlg().ok();
    EXPECT_EQ(sentSince(m), (Bytes{41, 41, 56}));
    EXPECT_FALSE(host.openSubFunction());
    EXPECT_EQ(tree->state(), CommandTree::State::Idle);
}

TEST_F(ProgramFixture, SpecialProgramCodes) {
    open(kClassicFile);
    // Program 32: a committed "C" field opens a sub-page of one with the focus on it;
    // Enter there (the focus not on OK) does nothing more.
    start("Hunt");
    std::size_t m = mark();
    dlg().set(at("Group"), "7");
    EXPECT_EQ(dlg().controls.size(), 1u);
    EXPECT_EQ(dlg().controls[0].page.text, "Pilot");
    EXPECT_FALSE(dlg().nextVisible);
    EXPECT_EQ(dlg().focus(), 0);
    EXPECT_EQ(sentSince(m), (Bytes{13, 13, 10, 7, 14}));  // the sub-page's field is entered
    dlg().type("1234");
    m = mark();
    dlg().controller().okPressed(FocusPlace::Field);
    EXPECT_EQ(sentSince(m), (Bytes{14, 1, 2, 3, 4, 41, 41}));  // the field's own commit only
    EXPECT_TRUE(host.openSubFunction());
    dlg().exit();

    // Program 46: after a save the switch wants the program code again.
    start("Numbering");
    m = mark();
    dlg().set(at("MSN"), "12");
    EXPECT_EQ(sentSince(m), (Bytes{13, 13, 1, 2, 48, 41, 41, 4, 6, 13}));  // then the field again
}

TEST_F(ProgramFixture, ProgramsOfKindOAndDPages) {
    open(kClassicFile);
    std::size_t m = mark();
    start("Read Only");  // kind o: the dialog opens with no step, without OK
    EXPECT_EQ(sentSince(m), (Bytes{2, 5}));
    ASSERT_TRUE(host.openSubFunction());
    EXPECT_TRUE(dlg().controls.empty());
    EXPECT_FALSE(dlg().okVisible);
    m = mark();
    dlg().ok();  // no current step: it closes
    EXPECT_EQ(sentSince(m), (Bytes{56}));

    start("Two Pages");
    EXPECT_TRUE(dlg().nextVisible);
    EXPECT_EQ(dlg().nextText, "Next");
    EXPECT_EQ(dlg().controls.size(), 2u);  // the first page runs on to the page's end
    m = mark();
    dlg().next();
    EXPECT_EQ(sentSince(m), (Bytes{53}));
    EXPECT_FALSE(dlg().nextVisible);  // kind d: one further page
    ASSERT_EQ(dlg().controls.size(), 1u);
    EXPECT_EQ(dlg().controls[0].page.text, "Second");
}

TEST_F(ProgramFixture, Program48FollowsTheDisplayAndKindTReturnsOnTheErrorTone) {
    open(kClassicFile);
    start("Variant \"ALPHA\"");
    EXPECT_EQ(dlg().title, "Variant \"ALPHA\"");
    // The switch says it runs the other variant: the dialog follows, once.
    fromSwitch({0xF0, 0xCD, 'S', 'T', 'A', ' ', 'B', 'E', 'T', 'A', 0xF1});
    EXPECT_EQ(dlg().title, "Variant \"BETA\"");
    EXPECT_EQ(dlg().controls[0].page.text, "Beta Key");
    fromSwitch({0xF0, 0xCD, 'A', 'L', 'P', 'H', 'A', 0xF1});
    EXPECT_EQ(dlg().title, "Variant \"BETA\"");
    // OK on a blank-attribute "m" field of program 48 presses its key and stays.
    dlg().set(at("Beta Key"), "5");
    std::size_t m = mark();
    dlg().ok();
    EXPECT_EQ(sentSince(m), (Bytes{13}));
    // The Next button came with the first record; kind t: the error tone after Next
    // brings the first page back.
    dlg().next();
    EXPECT_EQ(dlg().controls[0].page.text, "Beta Page Two");
    fromSwitch({0xF3});
    EXPECT_EQ(dlg().controls[0].page.text, "Beta Key");
    EXPECT_FALSE(dlg().controller().secondPage());
}

TEST_F(ProgramFixture, KeysetStyleWalksThePathAndSavesStayingOpen) {
    open(kKeysetFile, 4);
    host.input = "105";
    std::size_t m = mark();
    start("Profile");
    // Station (key 2), Profile (key 5), the station number as digits at once.
    EXPECT_EQ(sentSince(m), (Bytes{14, 17, 1, 10, 5}));
    EXPECT_EQ(dlg().okText, "Save");
    m = mark();
    dlg().set(at("Name"), "AL");
    dlg().set(at("Class"), "3");
    dlg().click(at("Distinct"));
    // No key before a keyset-style value; REDIAL before every further selection.
    EXPECT_EQ(sentSince(m), (Bytes{13, 2, 1, 5, 3, 43, 14, 3, 43, 16}));
    m = mark();
    dlg().ok();
    EXPECT_EQ(sentSince(m), (Bytes{41, 41}));
    EXPECT_TRUE(host.openSubFunction());  // Save keeps a keyset-style dialog open
    dlg().exit();

    // "W": Save asks, saves and shows the first page again.
    start("Names");
    dlg().set(at("Name"), "BO");
    m = mark();
    dlg().ok();
    EXPECT_EQ(sentSince(m), (Bytes{41, 41}));
    EXPECT_EQ(host.questions.size(), 2u);
    EXPECT_TRUE(host.openSubFunction());
    dlg().exit();

    // Kind D: no OK; "f" takes no REDIAL; Next first lets go of the field with UP.
    start("Paged");
    EXPECT_FALSE(dlg().okVisible);
    m = mark();
    dlg().enter(at("One"));
    dlg().enter(at("Two"));
    dlg().next();
    EXPECT_EQ(sentSince(m), (Bytes{13, 14, 42, 53}));
    EXPECT_EQ(dlg().nextText, "Prev");
    EXPECT_EQ(dlg().controls[0].page.text, "Three");
}

TEST_F(ProgramFixture, IdleTimeoutAndUnansweredQuestionsSendNothingMore) {
    open(kClassicFile);
    start("Confirmed");
    std::size_t m = mark();
    loop.advance(SubFunction::kIdleMs);
    ASSERT_FALSE(host.texts.empty());
    EXPECT_EQ(host.texts.back(), shell->messages().text[24]);
    EXPECT_FALSE(host.openSubFunction());
    EXPECT_FALSE(host.openTree());  // the tree closes with it
    EXPECT_EQ(sentSince(m), (Bytes{51}));  // no TRANS/PGM: only the return to idle

    // The time-out while message 25 is open: the answer closes the dialog, no HOLD.
    host.openCommandTree(true);
    tree = host.openTree();
    start("Confirmed");
    host.onQuestion = [&] { loop.advance(SubFunction::kIdleMs); };
    m = mark();
    dlg().set(at("Code"), "1");
    EXPECT_EQ(sentSince(m), (Bytes{13, 13, 10, 10, 10, 1, 51}));
    EXPECT_FALSE(host.openSubFunction());

    // Nobody can answer (the command line without a terminal): stop where it is.
    host.onQuestion = nullptr;
    host.unanswered = true;
    host.openCommandTree(true);
    tree = host.openTree();
    start("Confirmed");
    m = mark();
    dlg().set(at("Code"), "1");
    EXPECT_EQ(sentSince(m), (Bytes{13, 13, 10, 10, 10, 1}));
    EXPECT_FALSE(host.openSubFunction());
    EXPECT_EQ(tree->state(), CommandTree::State::Idle);
}

TEST_F(ProgramFixture, AdminPrintingCollectsTrimsAndStops) {
    open(kClassicFile);
    const auto log = home.path() / "print.log";
    ASSERT_TRUE(shell->openLog(log).ok());
    shell->session().version = "5.2Bh";
    start("Print");
    dlg().click(at("Report"));
    std::size_t m = mark();
    dlg().ok();  // attribute P: Admin Printing instead, then HOLD
    EXPECT_EQ(sentSince(m), (Bytes{41, 41}));
    ASSERT_TRUE(host.panels.printing);
    EXPECT_FALSE(host.openSubFunction());
    EXPECT_EQ(shell->printing(), &host.panels.printing->controller());
    EXPECT_EQ(tree->state(), CommandTree::State::Idle);

    PrintingPanel& p = *host.panels.printing;
    fromSwitch({'A', '\r', '\n', 'B'});
    EXPECT_EQ(p.printout, "A\r\nB");
    // At 16384 characters the first 4097 go before the next text.
    fromSwitch(Bytes(16384 - p.printout.size(), 'x'));
    fromSwitch({'C'});
    EXPECT_EQ(p.printout.size(), 16384u - 4097u + 1u);
    EXPECT_EQ(p.printout.back(), 'C');
    EXPECT_EQ(readText(log).substr(0, 4), "A\r\nB");

    // 5.2Bh cannot stop cleanly: Cancel asks; No keeps printing.
    host.answerYes = false;
    m = mark();
    p.controller().cancel();
    EXPECT_EQ(host.questions.back(), AdminPrinting::kCancelQuestion);
    EXPECT_FALSE(p.destroyed());
    host.answerYes = true;
    p.controller().cancel();
    EXPECT_EQ(sentSince(m), (Bytes{0xF2, 0xF2, 56}));
    EXPECT_TRUE(p.destroyed());
    EXPECT_EQ(shell->printing(), nullptr);

    // 5.2Bi stops at once; other models always ask.
    struct Case {
        int model;
        const char* version;
        bool asks;
    } cases[] = {{2, "5.2Bi", false}, {2, "5.2Bh", true}, {17, "3.3Aa", false}, {3, "1.2Bh", true}, {4, "9.9Zz", true}};
    for (const Case& c : cases) {
        shell->session().model = static_cast<std::int8_t>(c.model);
        shell->session().version = c.version;
        host.panels.printing.reset();
        start("Print");
        dlg().click(at("Report"));
        dlg().ok();
        const std::size_t asked = host.questions.size();
        host.panels.printing->controller().cancel();
        EXPECT_EQ(host.questions.size() > asked, c.asks) << c.model << " " << c.version;
        EXPECT_TRUE(host.panels.printing->destroyed());
    }
}

TEST_F(ProgramFixture, ClosingTheTreeEndsAPrintout) {
    open(kClassicFile);
    shell->session().version = "5.2Bh";
    start("Print");
    dlg().click(at("Report"));
    dlg().ok();
    ASSERT_TRUE(host.panels.printing);
    host.answerYes = false;
    EXPECT_FALSE(tree->requestClose());  // the printout's question said No: both stay
    EXPECT_FALSE(host.panels.printing->destroyed());
    host.answerYes = true;
    const std::size_t m = mark();
    EXPECT_TRUE(tree->requestClose());
    EXPECT_TRUE(host.panels.printing->destroyed());
    EXPECT_EQ(sentSince(m), (Bytes{0xF2, 0xF2, 56, 51}));
}

}  // namespace

// What a field takes, for the command line's check and the window's edits alike.
TEST(FieldValues, EachFieldTakesWhatItsKindAndWidthAllow) {
    struct Case {
        char control;
        int width;
        int model;
        const char* text;
        FieldFit fit;
    } cases[] = {
        {'N', 2, 2, "07", FieldFit::Fits},    {'n', 4, 2, "4321", FieldFit::Fits},
        {'N', 2, 2, "ab", FieldFit::No},      {'N', 2, 2, "123", FieldFit::No},
        {'N', 2, 2, "1a", FieldFit::No},      {'N', 2, 2, "", FieldFit::Partial},
        {'N', 2, 2, " 1", FieldFit::No},      {'A', 12, 2, "Alice B. 2:", FieldFit::Fits},
        {'a', 12, 2, "", FieldFit::Fits},     {'A', 5, 2, "ALICEB", FieldFit::No},
        {'A', 12, 2, "A\aB", FieldFit::No},   {'A', 12, 2, "A-B", FieldFit::No},
        {'A', 12, 17, "A-B (C)", FieldFit::Fits}, {'A', 12, 2, "caf\xc3\xa9", FieldFit::No},
        {'M', 8, 2, "12,34#*", FieldFit::Fits}, {'m', 8, 2, "1\\PGM2\\F05", FieldFit::Fits},
        {'S', 3, 2, "1234", FieldFit::No},    {'S', 3, 2, "1,2,3", FieldFit::Fits},
        {'F', 8, 2, "1\\PG", FieldFit::Partial}, {'F', 8, 2, "1\\", FieldFit::Partial},
        {'F', 8, 2, "1\\XYZ", FieldFit::No},  {'F', 8, 2, "\\F49", FieldFit::No},
        {'F', 8, 2, "\\nA\\,", FieldFit::Fits}, {'F', 8, 2, "1|2", FieldFit::No},
        {'R', 0, 2, "anything", FieldFit::Fits},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fieldFit(c.control, c.width, c.model, c.text), c.fit) << c.control << c.width << " " << c.text;
    EXPECT_EQ(fieldMaxLength('N', 2), 2u);
    EXPECT_EQ(fieldMaxLength('a', 12), 12u);
    EXPECT_EQ(fieldMaxLength('M', 8), 40u);
    EXPECT_EQ(fieldRule('N', 2), "up to 2 digits");
}
