#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/virtualloop.h"
#include "testutil.h"
#include "tpxdiag/capture/capturefile.h"
#include "sim/maintshell.h"
#include "tpxdiag/session/shellsession.h"

using namespace tpx;
using namespace tpx::diag;

TEST(PromptScanner, RecognisesPromptsByItsCounters) {
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<Prompt> seen;  // per chunk
    } cases[] = {
        {"the shell prompt", {"\r\nmaint> "}, {Prompt::Maint}},
        {"the monitor prompt", {"mon> "}, {Prompt::Mon}},
        {"a utility header", {"Database Utility...\r\n"}, {Prompt::Utility}},
        // The m that starts the prompt breaks the partial "mai" and is not compared again.
        {"mai then maint>", {"maimaint> "}, {Prompt::None}},
        {"...and the next prompt is seen", {"maimaint> ", "maint> "}, {Prompt::None, Prompt::Maint}},
        {"a prompt split over chunks", {"\r\nPASS", "WORD:"}, {Prompt::None, Prompt::Password}},
        {"byte by byte", {"m", "o", "n", ">"}, {Prompt::None, Prompt::None, Prompt::None, Prompt::Mon}},
        // The scan ends at the first prompt: the password prompt behind it is missed.
        {"maint> then PASSWORD:", {"maint>PASSWORD:", "x"}, {Prompt::Maint, Prompt::None}},
        {"case matters", {"MAINT> password:"}, {Prompt::None}},
    };
    for (const auto& c : cases) {
        PromptScanner s;
        std::vector<Prompt> seen;
        for (const auto& chunk : c.chunks) seen.push_back(s.scanPrompts(chunk));
        EXPECT_EQ(seen, c.seen) << c.what;
    }

    // The bytes behind a completed prompt are not scanned; a partial match carries over
    // into the next chunk.
    PromptScanner s;
    EXPECT_EQ(s.scanPrompts("maint>til"), Prompt::Maint);
    EXPECT_EQ(s.scanPrompts("ity..."), Prompt::None);
    EXPECT_EQ(s.scanPrompts("tility"), Prompt::None);
    EXPECT_EQ(s.counter(Prompt::Utility), 6);
    EXPECT_EQ(s.scanPrompts("..."), Prompt::Utility);
}

namespace {

struct Host : SessionHost, ConsoleHost {
    Answer message(const std::string& text, const std::string& title, Icon, Buttons) override {
        shown.push_back(title + ": " + text);
        return answers.empty() ? Answer::Ok : take(answers);
    }
    std::optional<std::string> askPassword() override {
        ++passwordAsked;
        if (duringPassword) duringPassword();
        return password;
    }
    std::optional<std::string> askArgument(const std::string& caption) override {
        captions.push_back(caption);
        return argument;
    }
    std::optional<std::pair<std::string, std::string>> askArguments(const std::string& caption) override {
        captions.push_back(caption);
        return arguments;
    }
    void focusInputLine() override { ++focused; }
    void clearInputLine() override { ++lineCleared; }
    void clearCommandList() override { ++listCleared; }
    void promptSeen(Prompt p) override { prompts.push_back(p); }
    void screenCleared() override {}
    void screenAppended(int) override {}
    void showFileError(const SysStatus&) override {}

    static Answer take(std::vector<Answer>& v) {
        const Answer a = v.front();
        v.erase(v.begin());
        return a;
    }
    std::vector<std::string> shown, captions;
    std::vector<Answer> answers;
    std::vector<Prompt> prompts;
    std::optional<std::string> password = "tpx";
    std::function<void()> duringPassword;
    std::optional<std::string> argument;
    std::optional<std::pair<std::string, std::string>> arguments;
    int passwordAsked = 0, focused = 0, lineCleared = 0, listCleared = 0;
};

struct Session : ::testing::Test {
    Session() {
        table.parse("{sys[System Status] 0;stn[Station Status] 1 [Station Number];"
                    "stnr[Station Range] 2 [From][To];rport[Station Recovery] 1 [Station];}");
    }
    void serial() { session.serialOpened([this](ByteView b) { sent.append(b.begin(), b.end()); }); }
    void modem() { session.modemCallUp([this](ByteView b) { sent.append(b.begin(), b.end()); }); }
    void fromSwitch(std::string_view text) { session.received(asBytes(text)); }
    std::string take() { return std::exchange(sent, {}); }

    TempDir dir;
    VirtualLoop loop;
    Host host;
    CaptureConsole console{host, loop, dir.path()};
    DiagCommandTable table;
    int clearedNew = 0;
    ShellSession session{loop, host, console, table, [this] {
                             ++clearedNew;
                             console.clear();
                         }};
    std::string sent;
};

}  // namespace

TEST_F(Session, ShellPromptsAndCanceled) {
    serial();
    EXPECT_TRUE(session.outsideShell());
    // "Canceled!" in a dialogue brings the prompt back with a carriage return.
    fromSwitch("Back up (y/n)? n\r\nCancel");
    fromSwitch("ed!");
    EXPECT_EQ(take(), "\r");
    fromSwitch("\r\nmaint> ");
    EXPECT_FALSE(session.outsideShell());
    // At the shell prompt it means nothing.
    fromSwitch("Canceled!");
    EXPECT_EQ(take(), "");
    fromSwitch("Database Utility...\r\n");
    EXPECT_TRUE(session.outsideShell());
    // A chunk in which a prompt completes has no "Canceled!" reaction.
    fromSwitch("Canceled!\r\nmaint> ");
    EXPECT_EQ(take(), "");
    EXPECT_FALSE(session.outsideShell());
    EXPECT_EQ(host.prompts, (std::vector<Prompt>{Prompt::Canceled, Prompt::Maint, Prompt::Utility, Prompt::Maint}));
    EXPECT_EQ(host.focused, 4);
    EXPECT_EQ(session.scanner().counter(Prompt::Canceled), 0);

    // While a capture file is shown nothing is recognised, though it is still shown.
    ASSERT_TRUE(saveCaptureFile(dir.path() / "old.dat", "old\r").ok());
    ASSERT_TRUE(console.open(dir.path() / "old.dat"));
    fromSwitch("Database Utility...");
    EXPECT_FALSE(session.outsideShell());
    EXPECT_EQ(console.capture(), "old\rDatabase Utility...");
}

TEST_F(Session, PasswordLoginHoldsWhatArrivesMeanwhile) {
    serial();
    // While the dialog is open further chunks wait, as bytes in the port's queue.
    host.duringPassword = [this] {
        fromSwitch("\r\nmaint> ");
        EXPECT_EQ(console.capture(), "\r\nPASSWORD:");
        EXPECT_EQ(sent, "");
    };
    fromSwitch("\r\nPASSWORD:");
    EXPECT_EQ(host.passwordAsked, 1);
    EXPECT_EQ(take(), "tpx\r");
    EXPECT_EQ(console.capture(), "\r\nPASSWORD:\r\nmaint> ");
    EXPECT_FALSE(session.outsideShell());

    // The password prompt behind a shell prompt in one chunk is missed: no dialog.
    host.duringPassword = nullptr;
    fromSwitch("maint> PASSWORD:");
    EXPECT_EQ(host.passwordAsked, 1);
    // A dismissed dialog sends nothing; a password is cut at a NUL.
    host.password = std::nullopt;
    fromSwitch("PASSWORD:");
    EXPECT_EQ(take(), "");
    EXPECT_TRUE(session.outsideShell());
    host.password = std::string("ab\0cd", 5);
    fromSwitch("PASSWORD:");
    EXPECT_EQ(take(), "ab\r");
    // Until another prompt comes, a line typed is a password (kept in no history).
    EXPECT_TRUE(session.atPasswordPrompt());
    fromSwitch("\r\nmaint> ");
    EXPECT_FALSE(session.atPasswordPrompt());
}

TEST_F(Session, TextWaitingBehindADialogIsCapturedWhenTheLineGoes) {
    // The line is lost while the password dialog is open: what the switch sent before it
    // went is still captured, and a prompt in it opens no further dialog.
    for (const bool viaModem : {false, true}) {
        console.clear();
        viaModem ? modem() : serial();
        take();  // the modem's wake-up
        host.passwordAsked = 0;
        host.duringPassword = [&] {
            fromSwitch("trace 1\r\n");
            fromSwitch("PASSWORD:");
            viaModem ? session.modemCallDown() : session.serialClosed();
            fromSwitch("after the loss");  // nothing arrives on a closed line
        };
        fromSwitch("PASSWORD:");
        EXPECT_EQ(host.passwordAsked, 1) << viaModem;
        EXPECT_EQ(console.capture(), "PASSWORD:trace 1\r\nPASSWORD:") << viaModem;
        EXPECT_TRUE(console.unsaved()) << viaModem;
        EXPECT_EQ(take(), "") << viaModem;
    }
}

TEST_F(Session, SupervisedWriteRules) {
    // No link: nothing, and no timer.
    session.supervisedWrite("sys", true);
    EXPECT_FALSE(session.noResponseTimerRunning());

    struct Case {
        const char* text;
        bool onModem;
        std::vector<SessionHost::Answer> answers;
        const char* sent;
        const char* shown;  // the message, or ""
    } cases[] = {
        {"rport 201", false, {SessionHost::Answer::Cancel}, "",
         "Warning: Are you sure to execute 'Station Recovery' command ?"},
        {"rport 201", false, {SessionHost::Answer::Ok}, "rport 201",
         "Warning: Are you sure to execute 'Station Recovery' command ?"},
        {"rsetco 3", false, {SessionHost::Answer::Cancel}, "", "Warning: Are you sure to execute 'CO Recovery' command ?"},
        {"rsetco 3", true, {SessionHost::Answer::Ok}, "rsetco 3", "Warning: Are you sure to execute 'CO Recovery' command ?"},
        {"ro", false, {}, "ro", ""},  // shorter than three bytes: never a recovery
        {"rmg", false, {}, "rmg", ""},
        {"rmg", true, {}, "", "Warning: This command cannot be executed on modem connection..."},
        {"rxg 1", true, {}, "", "Warning: This command cannot be executed on modem connection..."},
        {"sys", true, {}, "sys", ""},
    };
    for (const auto& c : cases) {
        ShellSession s(loop, host, console, table, [] {});
        std::string out;
        auto writer = [&out](ByteView b) { out.append(b.begin(), b.end()); };
        if (c.onModem) {
            s.modemCallUp(writer);
            loop.runReady();
            s.stopTimers();
            out.clear();
        } else {
            s.serialOpened(writer);
        }
        host.shown.clear();
        host.answers = c.answers;
        s.supervisedWrite(c.text, true);
        EXPECT_EQ(out, c.sent) << c.text;
        EXPECT_EQ(host.shown, c.shown[0] ? std::vector<std::string>{c.shown} : std::vector<std::string>{}) << c.text;
        // The timer runs when the text went out; a declined question stops before it.
        EXPECT_EQ(s.noResponseTimerRunning(), !out.empty()) << c.text;
    }
}

TEST_F(Session, NoResponseWarningAfter3330Ms) {
    serial();
    EXPECT_TRUE(session.enterLine(""));  // a lone "\r", supervised
    EXPECT_EQ(take(), "\r");
    EXPECT_TRUE(session.noResponseTimerRunning());
    loop.advance(3329);
    EXPECT_TRUE(host.shown.empty());
    loop.advance(1);
    EXPECT_EQ(host.shown, (std::vector<std::string>{"Connection Warning: No response from TPX..."}));
    loop.advance(20000);
    EXPECT_EQ(host.shown.size(), 1u);  // once; nothing is retried
    EXPECT_EQ(take(), "");

    // Any chunk stops it; the next write starts it afresh.
    session.enterLine("sys");
    loop.advance(3000);
    fromSwitch("s");
    loop.advance(5000);
    EXPECT_EQ(host.shown.size(), 1u);
    session.enterLine("ver");
    loop.advance(2000);
    session.enterLine("ver");  // restarts the period
    loop.advance(2000);
    EXPECT_EQ(host.shown.size(), 1u);
    loop.advance(1330);
    EXPECT_EQ(host.shown.size(), 2u);
}

TEST_F(Session, WakeUpCarriageReturnsUntilTheSwitchAnswers) {
    modem();
    EXPECT_EQ(take(), "\r");
    EXPECT_TRUE(session.wakeUpTimerRunning());
    loop.advance(1770 * 3);
    EXPECT_EQ(take(), "\r\r\r");
    fromSwitch("\r\n");
    EXPECT_FALSE(session.wakeUpTimerRunning());
    loop.advance(10000);
    EXPECT_EQ(take(), "");

    // The modem link going down stops it as well.
    session.wakeUp();
    session.modemCallDown();
    loop.advance(10000);
    EXPECT_EQ(take(), "\r");
    EXPECT_FALSE(session.anyLink());
}

TEST_F(Session, CommandsAskForTheirArguments) {
    serial();
    // One argument: Esc sends only the line end; OK's text is trimmed.
    session.submitCommand(1, ShellSession::From::Menu);
    EXPECT_EQ(take(), "\r");
    host.argument = "  201 ";
    session.submitCommand(1, ShellSession::From::Button);
    EXPECT_EQ(take(), "stn 201\r");
    // Two: both must be there.
    host.arguments = std::make_pair("200", " ");
    session.submitCommand(2, ShellSession::From::Menu);
    EXPECT_EQ(take(), "\r");
    host.arguments = std::make_pair("200", "210");
    session.submitCommand(2, ShellSession::From::Menu);
    EXPECT_EQ(take(), "stnr 200 210\r");
    EXPECT_EQ(host.captions, (std::vector<std::string>{"Station Number", "Station Number", "From, To", "From, To"}));
    // Execute with an argument dialog dismissed sends nothing and empties the list's field.
    host.argument = std::nullopt;
    session.submitCommand(1, ShellSession::From::Execute);
    EXPECT_EQ(take(), "");
    EXPECT_EQ(host.listCleared, 1);
    // A recovery command's argument goes through the confirmation too; declined, only "\r".
    host.argument = "201";
    host.answers = {SessionHost::Answer::Cancel};
    session.submitCommand(3, ShellSession::From::Menu);
    EXPECT_EQ(take(), "\r");
}

TEST_F(Session, SubmissionsWhileAFileIsShownStartAFreshCapture) {
    ASSERT_TRUE(saveCaptureFile(dir.path() / "old.dat", "old\r").ok());
    serial();
    ASSERT_TRUE(console.open(dir.path() / "old.dat"));
    // Execute composes first: nothing to send leaves the file shown.
    session.submitCommand(-1, ShellSession::From::Execute);
    EXPECT_EQ(clearedNew, 0);
    EXPECT_FALSE(session.enterLine(std::string(41, 'a')));
    EXPECT_EQ(host.shown.back(), "Input Error: Cannot enter more than 40 characters...");
    EXPECT_EQ(clearedNew, 0);
    EXPECT_TRUE(session.enterLine("sys"));
    EXPECT_EQ(clearedNew, 1);
    EXPECT_EQ(console.viewMode(), ViewMode::Live);
    EXPECT_EQ(take(), "sys\r");
}

TEST_F(Session, LeavingTheShellSendsXUntilNoShellPromptComesBack) {
    // What the switch answers to each write in turn (after 30 ms; what follows a "|" comes
    // 600 ms later); past the list, nothing.
    struct Case {
        const char* what;
        const char* before;  // the text that sets the prompt state
        std::vector<std::string> answers;
        const char* sent;  // every write, in order
    } cases[] = {
        {"at the shell prompt", "maint> ", {"x\r\nMaintenance shell closed.\r\n"}, "x\r"},
        {"in monitor mode", "mon> ", {"x\r\nmaint> ", "x\r\nMaintenance shell closed.\r\n"}, "x\rx\r"},
        {"a switch that keeps prompting", "maint> ", {"maint> ", "mon> ", "maint> ", "maint> "}, "x\rx\rx\r"},
        {"a switch that says nothing", "maint> ", {}, "x\r"},
        {"in a password dialogue", "PASSWORD:", {"maint> "}, ""},
        // The carriage return lost on the line: the switch echoes the x and holds it.
        {"a lost carriage return", "maint> ", {"x", "\r\nMaintenance shell closed.\r\n"}, "x\r\r"},
        {"a lost carriage return in monitor mode", "mon> ", {"x", "\r\nmaint> ", "x\r\nMaintenance shell closed.\r\n"},
         "x\r\rx\r"},
        // The rest of the answer late: the switch has left, and is not woken again.
        {"a late answer", "maint> ", {"x|\r\nMaintenance shell closed.\r\n"}, "x\r"},
        // The carriage return did reach a switch that had left: it asks for the password,
        // which is not given while leaving.
        {"a switch that wakes up again", "maint> ", {"x", "\r\nPASSWORD:"}, "x\r\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.password = std::nullopt;
        std::size_t next = 0;
        std::string sent;
        session.serialOpened([&](ByteView b) {
            sent.append(b.begin(), b.end());
            if (next >= c.answers.size()) return;
            const std::string answer = c.answers[next++];
            const auto bar = answer.find('|');
            loop.postAfter(30, [this, text = answer.substr(0, bar)] { fromSwitch(text); });
            if (bar != std::string::npos)
                loop.postAfter(630, [this, text = answer.substr(bar + 1)] { fromSwitch(text); });
        });
        fromSwitch(c.before);
        const int asked = host.passwordAsked;
        const std::int64_t start = loop.monotonicMs();
        session.closingWrite();
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(host.passwordAsked, asked);
        // Never longer than two waits for each write.
        EXPECT_LE(loop.monotonicMs() - start,
                  2 * ShellSession::kLeaveWaitMs * std::max<std::int64_t>(std::count(sent.begin(), sent.end(), '\r'), 1));
        session.serialClosed();
        loop.advance(1000);
    }
}

TEST_F(Session, LeavingMonitorModeOfTheSimulatedSwitchLogsItOut) {
    sim::ShellConfig config;
    config.baud = 9600;
    sim::MaintShellSim sw(loop, config, [this](ByteView b) { session.received(b); });
    session.serialOpened([&](ByteView b) { sw.receive(b); });
    for (const char* line : {"\r", "tpx\r", "mon\r"}) {
        sw.receive(asBytes(line));
        loop.advance(2000);
    }
    ASSERT_EQ(sw.state(), sim::MaintShellSim::State::Monitor);
    session.closingWrite();
    EXPECT_EQ(sw.state(), sim::MaintShellSim::State::Asleep);
    EXPECT_NE(console.capture().find("Maintenance shell closed."), std::string::npos);
}
