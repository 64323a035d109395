// Start admin session on virtual time: a scripted far end answers each CR, the password
// and the identification request as the case says.
#include <gtest/gtest.h>

#include "common/virtualloop.h"
#include "recorder.h"
#include "sim/simlink.h"
#include "testutil.h"
#include "tpxadmin/session/adminsession.h"
#include "tpxadmin/session/models.h"

using namespace tpx;
using namespace tpx::admin;

namespace {

// Records what the session asks of its user interface. askPassword counts each call and returns
// the preset password. A nullopt here acts as a cancelled prompt: the last login case expects
// nothing sent at all, not even the CR. The other callbacks keep what they were given for
// comparison.
struct Host : SessionHost {
    std::optional<std::string> askPassword() override {
        ++asked;
        return password;
    }
    void showMessage(int n) override { messages.push_back(n); }
    void setStatusText(const std::string& t) override { status = t; }
    // Counts only switches to the wait cursor, so the identification cases can require exactly one
    // such switch whatever the outcome.
    void setWaitCursor(bool on) override { cursorChanges += on ? 1 : 0; }
    std::optional<std::string> password = "";
    std::vector<int> messages;
    std::string status;
    int asked = 0, cursorChanges = 0;
};

// The link's own file errors and notes are dropped. These tests look only at the bytes written and
// at the session's host.
struct NullHost : CommLinkHost {
    void showFileError(const SysStatus&) override {}
    void appendLinkNote(const std::string&) override {}
};

// The far end: what it answers to the n-th CR of the login, to the password block and
// to the identification request; each answer is a list of (delay, bytes).
struct Script {
    // Indexed by the number of single-CR writes seen so far, so onCr[0] answers the first login
    // attempt and onCr[1] the second. A case with both empty gives two silent attempts.
    std::vector<std::pair<int, Bytes>> onCr[2];
    std::vector<std::pair<int, Bytes>> onPassword;
    std::vector<std::pair<int, Bytes>> onIdentify;
};

struct SessionFixture : ::testing::Test {
    // The loop is declared before opener and transcript, which take it in this initialiser list.
    // reset() then builds the link and the session on top of them.
    SessionFixture() : opener(loop), transcript(loop) { reset(); }
    // A fresh link, session and host for the next case of a table.
    void reset() {
        // Replies posted by run() capture the generation and deliver only if it still matches.
        // Bumping it turns every reply still queued from the previous case into a no-op.
        ++generation;  // answers still on their way belong to the last case
        // The session is dropped before the link it refers to, and the port is closed before a new
        // link replaces it.
        session.reset();
        if (link) link->closeSerial();
        // Running 20 s of virtual time fires the last case's queued replies while their generation
        // no longer matches.
        loop.advance(20000);  // late answers of the last case pass unheard
        link = std::make_unique<CCommLink>(loop, opener, linkHost, transcript, dir.path());
        // Assigning over the member keeps its address, so the session built next gets the same
        // Host that each case then configures through host.
        host = Host{};
        session = std::make_unique<AdminSession>(loop, *link, host);
        // Clears the write log so that writes() shows only what this case's session sent.
        opener.log.clear();
    }
    // Installs a write hook that plays the script back as the far end. It then opens the port and
    // puts the link into login receive mode. A case must call this before any session call.
    void run(const Script& script) {
        script_ = script;
        crs = 0;
        opener.onWrite = [this](ByteView b) {
            const std::vector<std::pair<int, Bytes>>* answer = nullptr;
            // A write is routed by its shape. A single CR, while fewer than two have been seen,
            // answers from onCr. A single 0xFD answers from onIdentify. Any longer write, or any
            // later CR, answers from onPassword. For example, an empty password gives "0d"
            // (answered from onCr[0]), then the six default characters and a CR as one write
            // (answered from onPassword). A single byte of any other value gets no answer.
            if (b.size() == 1 && b[0] == 0x0D && crs < 2) answer = &script_.onCr[crs++];
            else if (b.size() == 1 && b[0] == 0xFD) answer = &script_.onIdentify;
            else if (b.size() > 1 || (b.size() == 1 && b[0] == 0x0D)) answer = &script_.onPassword;
            if (!answer) return;
            // Delays add up from the moment of the write: {10,W}, {10,O}, {900,R} arrive at 10, 20
            // and 920 ms.
            int at = 0;
            for (const auto& [delay, reply] : *answer) {
                at += delay;
                loop.postAfter(at, [this, bytes = reply, gen = generation] {
                    // The last port's sink may be empty once the port is closed, so a reply is
                    // delivered only when a sink is present.
                    if (gen == generation && opener.last->sink) opener.last->sink(bytes);
                });
            }
        };
        // A fatal assertion in this void helper ends only run(), not the test; the failure is
        // still recorded.
        ASSERT_TRUE(link->openSerial());
        link->setReceiveMode(kModeLogin);
    }
    std::vector<std::string> writes() { return opener.writes(); }

    TempDir dir;
    VirtualLoop loop{1'800'000'000};
    RecordingOpener opener;
    NullHost linkHost;
    Transcript transcript;
    Host host;
    std::unique_ptr<CCommLink> link;
    std::unique_ptr<AdminSession> session;
    Script script_;
    int crs = 0;
    int generation = 0;
};

Bytes text(const std::string& s) { return toBytes(s); }

}  // namespace

// Each keypad character becomes a key code: a digit gives its own value, '0' gives 0x0A, '*' gives
// 0x0B and '#' gives 0x0C. At most four codes are produced. A character with no key is skipped, so
// "1a2" gives 1, 2.
TEST(PasswordKeys, KeypadCharactersBecomeKeyCodes) {
    EXPECT_EQ(passwordKeyCodes("1*0#"), (Bytes{0x01, 0x0B, 0x0A, 0x0C}));
    EXPECT_EQ(passwordKeyCodes("98765"), (Bytes{9, 8, 7, 6}));  // four characters
    EXPECT_EQ(passwordKeyCodes("12"), (Bytes{1, 2}));           // a short one sends what it has
    EXPECT_EQ(passwordKeyCodes("1a2"), (Bytes{1, 2}));          // no key for a letter
    EXPECT_EQ(passwordKeyCodes(""), Bytes{});
}

TEST_F(SessionFixture, LoginAnswersWordWithTheKeyedPasswordOrTheDefault) {
    struct Case {
        const char* name;
        std::optional<std::string> typed;
        std::vector<std::pair<int, Bytes>> first, second;
        bool ok;
        std::vector<std::string> sent;
        std::vector<int> messages;
    } cases[] = {
        {"PASSWORD: is recognised at its W", "1*0#", {{50, text("\r\nADMIN PASSWORD: ")}}, {}, true,
         {"0d ", "01 0b 0a 0c ", "0d "}, {}},
        {"an empty password sends tovrix", "", {{50, text("PASSWORD: ")}}, {}, true,
         {"0d ", "74 6f 76 72 69 78 0d "}, {}},
        {"the answer may come byte by byte",
         "",
         {{10, text("W")}, {10, text("O")}, {900, text("R")}, {10, text("D")}, {10, text(":")}, {10, text(" ")}},
         {},
         true,
         {"0d ", "74 6f 76 72 69 78 0d "},
         {}},
        {"WORLD ends the first attempt at once", "", {{50, text("HELLO WORLD ")}},
         {{50, text("WORD: ")}}, true, {"0d ", "0d ", "74 6f 76 72 69 78 0d "}, {}},
        {"a W not followed by O is dropped", "", {{50, text("WX PASSWORD: ")}}, {}, true,
         {"0d ", "74 6f 76 72 69 78 0d "}, {}},
        {"six characters other than WORD: end the attempt", "", {{50, text("WOW WORD: ")}}, {}, false,
         {"0d ", "0d "}, {27}},
        {"Access Canceled! ends an attempt", "", {{50, text("Access Canceled!")}}, {{50, text("PASSWORD: ")}}, true,
         {"0d ", "0d ", "74 6f 76 72 69 78 0d "}, {}},
        {"Access without Canceled! goes on", "", {{50, text("Access granted. PASSWORD: ")}}, {}, true,
         {"0d ", "74 6f 76 72 69 78 0d "}, {}},
        {"a lone refusal ends the attempt", "", {{50, Bytes{0xF3}}}, {{50, text("PASSWORD: ")}}, true,
         {"0d ", "0d ", "74 6f 76 72 69 78 0d "}, {}},
        {"a refusal byte amid other output ends nothing", "", {{50, text("x\xf3 PASSWORD: ")}}, {}, true,
         {"0d ", "74 6f 76 72 69 78 0d "}, {}},
        {"silence twice shows message 27", "", {}, {}, false, {"0d ", "0d "}, {27}},
        {"cancel sends nothing and says nothing", std::nullopt, {}, {}, false, {}, {}},
    };
    // Each case starts from reset(). The typed password is set afterwards because reset() replaces
    // the host's contents.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        host.password = c.typed;
        // The case's first and second answers fill the two CR slots. The password block and the
        // identification request get no replies here.
        run({{c.first, c.second}, {}, {}});
        // login() advances virtual time itself (see the timing test below), so the case's
        // scheduled replies have all had their chance when it returns. writes() then lists each
        // write as hex.
        EXPECT_EQ(session->login(), c.ok);
        EXPECT_EQ(writes(), c.sent);
        EXPECT_EQ(host.messages, c.messages);
    }
}

// With an empty script both attempts go unanswered. The bounds allow 4 to 5 s for each of the two
// attempts plus 100 ms of slack: 8000 to 10100 ms.
TEST_F(SessionFixture, EachLoginAttemptLastsAboutFiveSeconds) {
    run({});
    const std::int64_t t0 = loop.monotonicMs();
    EXPECT_FALSE(session->login());
    const std::int64_t took = loop.monotonicMs() - t0;
    EXPECT_GE(took, 2 * 4000);  // whole calendar seconds: 4 to 5 s per attempt
    EXPECT_LE(took, 2 * 5000 + 100);
}

// After a login that succeeds at the first prompt, waitAcknowledgement() reads the far end's
// answer to the password block. A 0xF2 or 0xF3 decides even in the middle of a SORRY text. A
// letter S that does not go on to SORRY is skipped.
TEST_F(SessionFixture, AcknowledgementWait) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, Bytes>> answer;
        AckResult result;
        std::vector<int> messages;
    } cases[] = {
        {"0xF2 accepts", {{100, {0xF2}}}, AckResult::Success, {}},
        {"0xF3 refuses", {{100, {0xF3}}}, AckResult::Refused, {28}},
        {"SORRY", {{100, text("\r\nSORRY, ADMIN BUSY")}}, AckResult::Sorry, {29}},
        {"0xF2 inside SORRY still accepts", {{100, text("SOR")}, {10, {0xF2}}, {10, text("RY!")}},
         AckResult::Success, {}},
        {"0xF3 inside SORRY still refuses", {{100, text("SORR")}, {10, {0xF3}}}, AckResult::Refused, {28}},
        {"an S that is not SORRY is passed over", {{100, text("SYSTEM ")}, {100, {0xF2}}}, AckResult::Success, {}},
        {"other bytes wait on", {{100, text("\r\n")}, {4000, {0xF2}}}, AckResult::Success, {}},
        {"silence shows message 27", {}, AckResult::NoAnswer, {27}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // The nested braces put a PASSWORD: prompt, 10 ms after the first CR, into onCr[0], and
        // the case's answer into onPassword.
        run({{{{10, text("PASSWORD: ")}}}, c.answer, {}});
        // Without a login that succeeds, the acknowledgement would never be reached, so the case
        // stops here.
        ASSERT_TRUE(session->login());
        EXPECT_EQ(session->waitAcknowledgement(), c.result);
        EXPECT_EQ(host.messages, c.messages);
    }
}

// The cases expect the bytes at offsets 1 to 5 to give the version. The bytes at offsets 11 and 12
// give the nation: 0x52 0xFF gives 0x52FF, and 0x01 0x23 gives 0x0123. The two bytes after
// withTail's thirteenth are left untaken.
TEST_F(SessionFixture, IdentificationWholeSplitOrSilent) {
    const Bytes reply = {2, '4', '.', '0', 'D', 'i', 0, 'M', 'E', 'M', 'U', 0x52, 0xFF};
    const Bytes withTail = {17, '3', '.', '2', 'A', 'a', 0, 0, 0, 0, 0, 0x01, 0x23, 0x99, 0x98};
    struct Case {
        const char* name;
        std::vector<std::pair<int, Bytes>> answer;
        bool answered;
        int model;
        std::string version;
        std::uint16_t nation;
        bool memu;
        std::string status;
    } cases[] = {
        {"4.0Di on a TPX560 is the Hotel model", {{30, reply}}, true, 18, "4.0Di", 0x52FF, true, "TPX560 Hotel"},
        {"split over chunks with pauses under 3 s",
         {{30, Bytes(reply.begin(), reply.begin() + 1)},
          {2900, Bytes(reply.begin() + 1, reply.begin() + 6)},
          {2900, Bytes(reply.begin() + 6, reply.end())}},
         true, 18, "4.0Di", 0x52FF, true, "TPX560 Hotel"},
        {"extra bytes behind the reply are not taken", {{30, withTail}}, true, 17, "3.2Aa", 0x0123,
         false, "TPX300 Hotel"},
        {"silence falls back to the defaults", {}, false, 2, "4.0Aa", 0xFFFF, false, "TPX560 assumed"},
        {"a reply cut short falls back too", {{30, Bytes(reply.begin(), reply.begin() + 7)}}, false, 2, "4.0Aa",
         0xFFFF, false, "TPX560 assumed"},
        {"3 s between chunks is too long", {{30, Bytes(reply.begin(), reply.begin() + 6)}, {3100, Bytes(reply.begin() + 6, reply.end())}},
         false, 2, "4.0Aa", 0xFFFF, false, "TPX560 assumed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        run({{}, {}, c.answer});
        const std::int64_t t0 = loop.monotonicMs();
        EXPECT_EQ(session->identify(), c.answered);
        const SessionValues& v = session->values();
        EXPECT_EQ(v.model, c.model);
        EXPECT_EQ(v.version, c.version);
        EXPECT_EQ(v.nation, c.nation);
        EXPECT_EQ(v.extensionMemory, c.memu);
        EXPECT_EQ(host.status, c.status);
        // Whether or not the far end answered, identify() must leave the link in terminal mode and
        // must have switched to the wait cursor exactly once.
        EXPECT_EQ(link->receiveMode(), kModeTerminal);
        EXPECT_EQ(host.cursorChanges, 1);
        if (!c.answered) {
            // A silent or cut-short reply must be given up within 6200 ms. The split cases show
            // that a 3100 ms pause ends the capture while 2900 ms pauses do not.
            EXPECT_LT(loop.monotonicMs() - t0, 3000 + 3200);
        }
        // Gives any chunks still scheduled time to land while this case's session still exists.
        loop.advance(10000);
    }
}

// The first identify() gets only 5 of the 13 bytes and fails. The second must read the new reply
// from its own first byte, so model 1 and nation 0x1234 come from it and not from the 5 stale
// bytes.
TEST_F(SessionFixture, ANewIdentificationStartsAFreshCapture) {
    const Bytes reply = {1, '4', '.', '2', 'A', 'a', 0, 0, 0, 0, 0, 0x12, 0x34};
    run({{}, {}, {{30, Bytes(reply.begin(), reply.begin() + 5)}}});
    EXPECT_FALSE(session->identify());
    loop.advance(5000);
    // The write hook reads script_ through this at each write, so replacing the answer here takes
    // effect for the next identification request.
    script_.onIdentify = {{30, reply}};
    EXPECT_TRUE(session->identify());
    EXPECT_EQ(session->values().model, 1);
    EXPECT_EQ(session->values().nation, 0x1234);
}

namespace {
// TpxAdmin's link to the in-process switch.
struct OnSimulator {
    // Members are built in declaration order. The loop comes before the line, the line before its
    // opener, and transcript and dir before the link that takes them all.
    explicit OnSimulator(const sim::SimConfig& cfg) : line(loop, cfg), opener(line) {}
    VirtualLoop loop;
    sim::SimLine line;
    sim::SimOpener opener;
    NullHost linkHost;
    Transcript transcript{loop};
    TempDir dir;
    CCommLink link{loop, opener, linkHost, transcript, dir.path()};
};
}  // namespace

TEST(SessionAgainstSimulator, FullStartOnTheInProcessSwitch) {
    sim::SimConfig cfg;
    cfg.model = 3;
    cfg.version = "4.1Bc";
    cfg.password = "4321";
    cfg.nation = 0x8210;
    OnSimulator on(cfg);
    auto& [loop, line, opener, linkHost, transcript, dir, link] = on;
    Host host;
    host.password = "4321";
    AdminSession session(loop, link, host);
    ASSERT_TRUE(link.openSerial());
    // start() performs the login and the identification in one call; the switch counts exactly one
    // of each.
    EXPECT_TRUE(session.start());
    EXPECT_EQ(host.status, "TPXRVII Office");
    EXPECT_EQ(session.values().version, "4.1Bc");
    EXPECT_EQ(session.values().nation, 0x8210);
    EXPECT_EQ(line.sim().logins(), 1);
    EXPECT_EQ(line.sim().identifications(), 1);
    // monotonicMs() is compared without subtracting a start time, so the whole start must finish
    // within 1500 ms of the loop's own starting time.
    EXPECT_LT(loop.monotonicMs(), 1500);  // no waiting beyond the line's own time

    // With a different password the second start fails at the switch. The refusal shows message
    // 28, the same message the acknowledgement cases give for 0xF3.
    host.password = "1111";  // refused by the switch
    EXPECT_FALSE(session.start());
    EXPECT_EQ(host.messages, std::vector<int>{28});
}

// The port's opening sends key 51 and a CR, which leaves the switch at its password prompt;
// the login's own CR is then taken as an empty password and refused. The first login after
// the port opened must not sit out a whole 5 s attempt for that.
TEST(SessionAgainstSimulator, TheFirstLoginAfterTheWakeUpWaitsForNothing) {
    sim::SimConfig cfg;
    cfg.password = "1234";
    OnSimulator on(cfg);
    auto& [loop, line, opener, linkHost, transcript, dir, link] = on;
    struct StatusHost : Host {
        void setStatusText(const std::string& t) override { shown.push_back(t); }
        std::vector<std::string> shown;
    } host;
    host.password = "1234";
    AdminSession session(loop, link, host);
    ASSERT_TRUE(link.openSerial());
    // Sends key 51 and a CR, then gives the switch 300 ms to reach its password prompt before the
    // login begins.
    link.sendByte(51);
    link.sendByte(0x0D);
    loop.advance(300);
    const std::int64_t t0 = loop.monotonicMs();
    EXPECT_TRUE(session.start());
    // Under one second, well short of the 4 to 5 s that an unanswered attempt lasts.
    EXPECT_LT(loop.monotonicMs() - t0, 1000);
    EXPECT_EQ(line.sim().logins(), 1);
    // The status shows "Logging in…" and then the identified model, with nothing in between.
    EXPECT_EQ(host.shown, (std::vector<std::string>{"Logging in\u2026", "TPX560 Office"}));

    // A login that fails leaves no "Logging in…" behind.
    host.shown.clear();
    host.password = "1111";
    EXPECT_FALSE(session.start());
    // After a refused login the status ends at Ready.
    EXPECT_EQ(host.shown, (std::vector<std::string>{"Logging in\u2026", "Ready"}));
}
