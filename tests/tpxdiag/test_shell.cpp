#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <utility>

#include "common/virtualloop.h"
#include "testutil.h"
#include "tpxdiag/capture/capturefile.h"
#include "tpxdiag/shell/diagshell.h"
#include "tpxdiag/shell/inputhistory.h"

using namespace tpx;
using namespace tpx::diag;

TEST(SerialSettings, ProfileDefaultsAndTheDialog) {
    MemoryProfile profile;
    // Never configured: -1 everywhere, and the dialog shows COM1, 9600, 8, 1, None.
    const SerialSettings s = SerialSettings::fromProfile(profile);
    EXPECT_EQ(s.port, -1);
    EXPECT_EQ(s.baudRate, -1);
    EXPECT_EQ(s.flow, -1);
    EXPECT_FALSE(SerialSettings::configured(profile));
    SerialParams params;
    EXPECT_FALSE(s.toSerialParams(params));
    const SerialDialogValues shown = SerialDialogValues::shownFor(s, false);
    const SerialSettings d = shown.chosen();
    EXPECT_EQ(d.port, 0);
    EXPECT_EQ(d.baudRate, 9600);
    EXPECT_EQ(d.dataBits, 8);
    EXPECT_EQ(d.stopBits, 0);
    EXPECT_EQ(d.parity, 0);
    EXPECT_EQ(d.flow, 0);

    // A rate written by other means is used as it is, but shown (and written back) as 9600.
    SerialSettings odd{2, 7200, 7, 2, 4, kFlowRtsCts | kFlowXonXoff};
    odd.write(profile);
    EXPECT_TRUE(SerialSettings::configured(profile));
    const SerialSettings back = SerialSettings::fromProfile(profile);
    ASSERT_TRUE(back.toSerialParams(params));
    EXPECT_EQ(params.baud, 7200);
    EXPECT_EQ(params.parity, Parity::Space);
    EXPECT_EQ(params.stopBits, StopBits::Two);
    EXPECT_TRUE(params.rtsCts);
    EXPECT_TRUE(params.xonXoff);
    SerialDialogValues v = SerialDialogValues::shownFor(back, true);
    EXPECT_EQ(v.port, 2);
    EXPECT_EQ(v.baud, 6);
    EXPECT_TRUE(v.rtsCts && v.xonXoff && !v.dtrDsr);
    EXPECT_EQ(v.chosen().baudRate, 9600);
    // No selection in a list gives its default.
    v.baud = -1;
    v.dataBits = -1;
    EXPECT_EQ(v.chosen().baudRate, 9600);
    EXPECT_EQ(v.chosen().dataBits, 8);
}

namespace {

// A port whose bytes the test sees and feeds.
struct Line {
    std::string written;
    ByteDevice::ChunkSink sink;
    ByteDevice::LostSink lost;
    SerialParams params;
    bool open = false, dtr = false, rts = false;
    int opens = 0;
    SysStatus openError;
};

class TestDevice : public ByteDevice {
public:
    explicit TestDevice(Line& line) : line_(line) { line_.open = true; }
    ~TestDevice() override { close(); }
    std::string name() const override { return "test"; }
    SysStatus configure(const SerialParams& p) override {
        line_.params = p;
        return {};
    }
    SysStatus writeAll(ByteView bytes, int, std::size_t* written) override {
        line_.written.append(bytes.begin(), bytes.end());
        if (written) *written = bytes.size();
        return {};
    }
    void purge() override {}
    SysStatus setDtr(bool on) override {
        line_.dtr = on;
        return {};
    }
    SysStatus setRts(bool on) override {
        line_.rts = on;
        return {};
    }
    SysStatus startReading(ChunkSink onChunk, LostSink onLost) override {
        line_.sink = std::move(onChunk);
        line_.lost = std::move(onLost);
        return {};
    }
    void stopReading() override {
        line_.sink = nullptr;
        line_.lost = nullptr;
    }
    void close() override {
        stopReading();
        line_.open = false;
    }

private:
    Line& line_;
};

struct TestOpener : DeviceOpener {
    explicit TestOpener(Line& l) : line(l) {}
    std::unique_ptr<ByteDevice> open(int port, SysStatus* error) override {
        lastPort = port;
        ++line.opens;
        if (!line.openError.ok()) {
            *error = line.openError;
            return nullptr;
        }
        return std::make_unique<TestDevice>(line);
    }
    Line& line;
    int lastPort = -1;
};

struct Host : DiagHost {
    Answer message(const std::string& text, const std::string& title, Icon icon, Buttons buttons) override {
        shown.push_back(title + ": " + text);
        icons.push_back(icon);
        if (whileAsked && buttons != Buttons::Ok) std::exchange(whileAsked, nullptr)();
        return buttons == Buttons::YesNoCancel ? saveAnswer : answer;
    }
    bool saveCapture() override {
        ++saves;
        return saveWorks;
    }
    std::optional<SerialDialogValues> askSerialSettings(const SerialDialogValues& s) override {
        dialogShown = s;
        ++asked;
        return dialogAnswer;
    }
    void screenCleared() override { ++cleared; }
    void screenAppended(int) override {}
    void showFileError(const SysStatus& e) override { fileErrors.push_back(e.message()); }
    void focusInputLine() override { ++focused; }
    void clearInputLine() override { ++lineCleared; }
    void clearCommandList() override { ++listCleared; }
    std::optional<std::string> askPassword() override { return std::nullopt; }
    std::optional<std::string> askArgument(const std::string&) override { return std::nullopt; }
    std::optional<std::pair<std::string, std::string>> askArguments(const std::string&) override { return std::nullopt; }
    std::vector<std::string> shown, fileErrors;
    std::vector<Icon> icons;
    Answer answer = Answer::Yes;
    Answer saveAnswer = Answer::No;  // "Save the capture?"
    std::function<void()> whileAsked;  // runs once while the next question is up
    bool saveWorks = true;
    int saves = 0;
    SerialDialogValues dialogShown;
    std::optional<SerialDialogValues> dialogAnswer;
    int asked = 0, cleared = 0, focused = 0, lineCleared = 0, listCleared = 0;
};

struct Shell : ::testing::Test {
    Shell() {
        writeText(dir.path() / "CmdConf.txt",
                  "{sys[System Status] 0;\r\nstn[Station Status] 1 [Station];\r\nver[Version] 0;\r\n}");
    }
    DiagShell& make() {
        shell = std::make_unique<DiagShell>(loop, opener, profile, host, dir.path());
        EXPECT_TRUE(shell->create());
        return *shell;
    }
    void configure() {
        SerialDialogValues v;
        v.port = 1;
        v.baud = 11;  // 115200
        v.rtsCts = true;
        host.dialogAnswer = v;
        shell->serialConfigure();
    }
    void connect() {
        configure();
        shell->serialConnect();
        ASSERT_TRUE(shell->linkState().serialConnected);
        line.written.clear();
        host.shown.clear();
    }
    void fromSwitch(std::string_view text) { line.sink(asBytes(text)); }

    TempDir dir;
    VirtualLoop loop;
    Line line;
    TestOpener opener{line};
    MemoryProfile profile;
    Host host;
    std::unique_ptr<DiagShell> shell;
};

}  // namespace

TEST_F(Shell, MissingOrInvalidCommandFileEndsTheProgram) {
    std::filesystem::remove(dir.path() / "CmdConf.txt");
    DiagShell a(loop, opener, profile, host, dir.path());
    EXPECT_FALSE(a.create());
    writeText(dir.path() / "CmdConf.txt", "{ a [A] 4; }");
    DiagShell b(loop, opener, profile, host, dir.path());
    EXPECT_FALSE(b.create());
    EXPECT_EQ(host.shown, (std::vector<std::string>{
                              "File Error: Cannot open 'CmdConf.txt' file.\n\nThe program will be terminated...",
                              "File Format Error: 'CmdConf.txt' file has invalid data.\n\nThe program will be terminated..."}));
    EXPECT_EQ(host.icons[1], DiagHost::Icon::Error);
}

TEST_F(Shell, CommandFileOfTheHomeFolderWhenTheStartDirectoryHasNone) {
    TempDir homeFolder;
    writeText(homeFolder.path() / "CmdConf.txt", "{ sys [System] 0; stn [Station] 1 [Station No.]; }");
    std::filesystem::remove(dir.path() / "CmdConf.txt");
    DiagShell a(loop, opener, profile, host, dir.path());
    ASSERT_TRUE(a.create(homeFolder.path()));
    EXPECT_EQ(a.commands().count(), 2);
    EXPECT_EQ(a.startDir(), dir.path());  // captures and phone numbers stay in the start directory
    // The start directory's own file comes first, even an invalid one.
    writeText(dir.path() / "CmdConf.txt", "{ a [A] 4; }");
    DiagShell b(loop, opener, profile, host, dir.path());
    EXPECT_FALSE(b.create(homeFolder.path()));
    std::filesystem::remove(dir.path() / "CmdConf.txt");
    std::filesystem::remove(homeFolder.path() / "CmdConf.txt");
    DiagShell c(loop, opener, profile, host, dir.path());
    EXPECT_FALSE(c.create(homeFolder.path()));
    EXPECT_EQ(host.shown, (std::vector<std::string>{
                              "File Format Error: 'CmdConf.txt' file has invalid data.\n\nThe program will be terminated...",
                              "File Error: Cannot open 'CmdConf.txt' file.\n\nThe program will be terminated..."}));
}

TEST_F(Shell, ConnectNeedsTheSettingsThenOpensAndWakesTheShell) {
    make();
    shell->serialConnect();
    EXPECT_EQ(host.shown.at(0), "Serial Port Connection Warning: Serial port is not configured.\n\nPlease configure serial "
                                "port before you try to make a serial port connection.");
    EXPECT_EQ(line.opens, 0);
    EXPECT_EQ(host.cleared, 0);

    configure();
    EXPECT_EQ(profile.readInt("SerialPort", "CommPort", -1), 1);
    EXPECT_EQ(profile.readInt("SerialPort", "BaudRate", -1), 115200);
    EXPECT_EQ(profile.readInt("SerialPort", "Flow", -1), kFlowRtsCts);
    host.shown.clear();
    shell->serialConnect();
    EXPECT_EQ(opener.lastPort, 1);
    EXPECT_EQ(line.params.baud, 115200);
    EXPECT_TRUE(line.params.rtsCts);
    EXPECT_TRUE(line.dtr);
    EXPECT_FALSE(line.rts);  // the CTS handshake drives RTS
    EXPECT_EQ(host.shown, (std::vector<std::string>{"Serial Port Connected: Serial port connection is established..."}));
    EXPECT_EQ(line.written, "\r");
    EXPECT_EQ(shell->console().viewMode(), ViewMode::Live);

    // While the link is open the other commands wait.
    EXPECT_FALSE(shell->commandEnabled(kCmdSerialConnect));
    EXPECT_FALSE(shell->commandEnabled(kCmdSerialConfigure));
    EXPECT_TRUE(shell->commandEnabled(kCmdSerialDisconnect));
    const int asked = host.asked;
    shell->serialConfigure();
    EXPECT_EQ(host.asked, asked);

    fromSwitch("\r\nPASSWORD:");
    EXPECT_EQ(shell->console().screen().plainText(), "\nPASSWORD:");
}

TEST_F(Shell, AFailedConnectClearsTheScreenThenSaysSo) {
    make();
    configure();
    line.openError = SysStatus(EBUSY, "open /dev/ttyS1");
    shell->serialConnect();
    EXPECT_EQ(host.cleared, 1);
    EXPECT_EQ(host.shown.back(), "Serial Port Connection Error: Failed to establish serial port connection...");
    EXPECT_FALSE(shell->linkState().serialConnected);
    EXPECT_TRUE(shell->commandEnabled(kCmdSerialConnect));
}

TEST_F(Shell, DisconnectAsksFirst) {
    make();
    connect();
    host.answer = DiagHost::Answer::No;
    shell->serialDisconnect();
    EXPECT_TRUE(line.open);
    EXPECT_EQ(host.shown, (std::vector<std::string>{
                              "Serial Port Disconnect Confirmation: Are you sure to disconnect serial port connection ?"}));
    host.answer = DiagHost::Answer::Yes;
    fromSwitch("text\r\nmaint> ");
    // A capture that was not saved: Cancel keeps the link and the capture; a save that
    // does not come about (the file dialog cancelled) as well.
    for (auto [answer, works] : {std::pair{DiagHost::Answer::Cancel, true}, std::pair{DiagHost::Answer::Yes, false}}) {
        host.shown.clear();
        host.saveAnswer = answer;
        host.saveWorks = works;
        shell->serialDisconnect();
        EXPECT_TRUE(line.open);
        EXPECT_EQ(host.shown.back(), "TPX Remote Diagnostic Tool: Save the capture?");
        EXPECT_EQ(shell->console().capture(), "text\r\nmaint> ");
    }
    EXPECT_EQ(host.saves, 1);
    // Yes with the capture saved: the link closes. At the shell prompt the switch is told
    // to leave the shell first (it says nothing more here, so once).
    host.saveWorks = true;
    const int cleared = host.cleared;
    shell->serialDisconnect();
    EXPECT_EQ(host.saves, 2);
    EXPECT_FALSE(line.open);
    EXPECT_FALSE(line.dtr);
    EXPECT_EQ(line.written, "x\r");
    EXPECT_EQ(host.shown.back(), "Serial Port Disconnected: Serial port connection disconnected...");
    EXPECT_EQ(host.cleared, cleared + 1);
    EXPECT_TRUE(shell->console().capture().empty());

    // A capture saved already is not asked about.
    connect();
    fromSwitch("more\r\nmaint> ");
    ASSERT_TRUE(shell->saveDocument(dir.path() / "kept.dat"));
    shell->serialDisconnect();
    EXPECT_EQ(host.shown.size(), 2u);  // the confirmation and the end
    EXPECT_EQ(host.saves, 2);

    // Right after a password prompt nothing is sent; the prompt state outlives the link.
    connect();
    EXPECT_FALSE(shell->session().outsideShell());
    fromSwitch("\r\nPASSWORD:");
    shell->serialDisconnect();
    EXPECT_EQ(line.written, "");
    EXPECT_TRUE(shell->session().outsideShell());
    // The opening write's warning would be about a closed line: it is not shown.
    loop.advance(10000);
    EXPECT_EQ(host.shown.back(), "Serial Port Disconnected: Serial port connection disconnected...");
}

TEST_F(Shell, ALostLineClosesTheLinkOnceAndKeepsTheCapture) {
    make();
    connect();
    fromSwitch("Call trace, 3000 records\r\n09:00:00.000  STN 201\r\n");
    auto lost = line.lost;  // the reader's report, as the device's thread posts it
    host.answer = DiagHost::Answer::No;  // not connecting again
    lost(EPIPE);
    lost(EPIPE);
    EXPECT_FALSE(line.open);
    EXPECT_EQ(line.written, "");  // no "x\r" into a dead line
    EXPECT_EQ(host.shown, (std::vector<std::string>{
                              "Serial Port Connection Error: The serial line to the switch was lost (COM2: the far end "
                              "closed the line).\n\nThe capture so far is kept.\n\nConnect again once the device is "
                              "back? (The capture goes on after a marked gap.)"}));
    EXPECT_EQ(host.icons.back(), DiagHost::Icon::Error);
    EXPECT_EQ(shell->console().capture(), "Call trace, 3000 records\r\n09:00:00.000  STN 201\r\n");
    EXPECT_FALSE(shell->linkState().serialConnected);
    EXPECT_TRUE(shell->commandEnabled(kCmdSerialConnect));
    EXPECT_FALSE(shell->commandEnabled(kCmdSerialDisconnect));
    // No warning about lines the switch never answered.
    loop.advance(10000);
    EXPECT_EQ(host.shown.size(), 1u);
    // Connecting again asks before the kept capture goes.
    host.saveAnswer = DiagHost::Answer::Cancel;
    shell->serialConnect();
    EXPECT_FALSE(line.open);
    EXPECT_EQ(host.shown.back(), "TPX Remote Diagnostic Tool: Save the capture?");
}

TEST_F(Shell, ConnectingAgainAfterALostLineGoesOnWithTheCapture) {
    make();
    connect();
    fromSwitch("Call trace, 3000 records\r\n");
    auto lost = line.lost;  // the reader's report, as the device's thread posts it
    lost(EPIPE);  // answered Yes: the device is back
    EXPECT_TRUE(line.open);
    EXPECT_EQ(line.opens, 2);
    EXPECT_TRUE(shell->linkState().serialConnected);
    EXPECT_EQ(line.written, "\r");  // the shell woken as at a connect
    const std::string& capture = shell->console().capture();
    EXPECT_EQ(capture.rfind("Call trace, 3000 records\r\n\r\n--- line lost at ", 0), 0u) << capture;
    EXPECT_NE(capture.find(" (the far end closed the line); waiting for COM2 ---\r\n\r\n--- line back at "), std::string::npos)
        << capture;
    EXPECT_EQ(host.shown.size(), 1u);  // no save question: nothing of the capture goes
    fromSwitch("PASSWORD:");
    EXPECT_EQ(capture.substr(capture.size() - 9), "PASSWORD:");

    // A device still away is waited for, quietly: tried every half second until it is back,
    // and the capture goes on after the gap as if it had been there at once.
    const std::size_t kept = capture.size();
    line.openError = SysStatus(ENOENT, "open /dev/ttyUSB0");
    lost = line.lost;
    lost(EIO);
    EXPECT_FALSE(line.open);
    EXPECT_EQ(shell->lineOffer(), DiagShell::LineOffer::Waiting);
    EXPECT_EQ(host.shown.size(), 2u);  // the lost-line question alone
    const int tries = line.opens;
    loop.advance(3 * DiagShell::kLineBackPollMs);
    EXPECT_EQ(line.opens, tries + 3);
    EXPECT_EQ(host.shown.size(), 2u);
    line.openError = {};
    loop.advance(DiagShell::kLineBackPollMs);
    EXPECT_TRUE(shell->linkState().serialConnected);
    EXPECT_EQ(shell->lineOffer(), DiagShell::LineOffer::None);
    EXPECT_EQ(shell->console().capture().substr(0, kept), capture.substr(0, kept));
    EXPECT_NE(shell->console().capture().find(" (2.0 s without it) ---\r\n", kept), std::string::npos)
        << shell->console().capture().substr(kept);
    const int opened = line.opens;
    loop.advance(5 * DiagShell::kLineBackPollMs);
    EXPECT_EQ(line.opens, opened);  // no trying once it is back

    // No: the status bar keeps the offer; its one key waits as Yes does, and again stops it.
    host.answer = DiagHost::Answer::No;
    line.openError = SysStatus(ENOENT, "open /dev/ttyUSB0");
    lost = line.lost;
    lost(EIO);
    EXPECT_EQ(shell->lineOffer(), DiagShell::LineOffer::Offered);
    loop.advance(5 * DiagShell::kLineBackPollMs);
    EXPECT_EQ(line.opens, opened);
    shell->connectAgain();
    EXPECT_EQ(shell->lineOffer(), DiagShell::LineOffer::Waiting);
    EXPECT_EQ(line.opens, opened + 1);
    shell->stopWaitingForLine();
    EXPECT_EQ(shell->lineOffer(), DiagShell::LineOffer::Offered);
    loop.advance(5 * DiagShell::kLineBackPollMs);
    EXPECT_EQ(line.opens, opened + 1);
    // A new capture forgets the lost one's offer.
    shell->clearNew();
    EXPECT_EQ(shell->lineOffer(), DiagShell::LineOffer::None);
}

TEST_F(Shell, ConnectingAgainByItselfAsksNothing) {
    make();
    SerialDialogValues v;
    v.port = 1;
    v.reconnect = true;
    host.dialogAnswer = v;
    shell->serialConfigure();
    EXPECT_EQ(profile.readInt("SerialPort", "Reconnect", 0), 1);
    shell->serialConnect();
    ASSERT_TRUE(shell->linkState().serialConnected);
    host.shown.clear();
    line.openError = SysStatus(ENOENT, "open /dev/ttyUSB0");
    auto lost = line.lost;
    lost(EIO);
    EXPECT_TRUE(host.shown.empty());
    EXPECT_EQ(shell->lineOffer(), DiagShell::LineOffer::Waiting);
    line.openError = {};
    loop.advance(DiagShell::kLineBackPollMs);
    EXPECT_TRUE(shell->linkState().serialConnected);
    EXPECT_TRUE(host.shown.empty());
    // The dialog shows the setting again as it was chosen.
    EXPECT_TRUE(SerialDialogValues::shownFor(SerialSettings::fromProfile(profile), true).reconnect);
}

TEST_F(Shell, ALineLostUnderTheDisconnectQuestionsIsToldOnce) {
    // The switch goes while Disconnect's confirmation or the save question is up: the loss
    // closes the port and says so; the Disconnect that follows sends nothing and tells of no
    // second closing.
    for (const bool underSave : {false, true}) {
        make();
        connect();
        fromSwitch("trace\r\nmaint> ");
        host.whileAsked = [&] {
            if (underSave) host.whileAsked = [&] { line.lost(EPIPE); };
            else line.lost(EPIPE);
        };
        shell->serialDisconnect();
        EXPECT_FALSE(line.open) << underSave;
        EXPECT_EQ(line.written, "") << underSave;
        ASSERT_EQ(host.shown.size(), 3u) << underSave;
        EXPECT_EQ(host.shown[underSave ? 2 : 1].rfind("Serial Port Connection Error: The serial line to the switch was lost", 0), 0u) << underSave;
        EXPECT_EQ(host.shown[underSave ? 1 : 2], "TPX Remote Diagnostic Tool: Save the capture?") << underSave;
        EXPECT_TRUE(shell->commandEnabled(kCmdSerialConnect)) << underSave;
        EXPECT_TRUE(shell->console().capture().empty()) << underSave;  // answered No
    }
}

TEST_F(Shell, LinesReachTheSwitchByTheirRules) {
    make();
    // No link: nothing is sent, the focus goes to the edit box (which Enter also empties).
    shell->submitButton(0);
    shell->enterLine("sys");
    EXPECT_EQ(host.focused, 2);
    EXPECT_EQ(host.lineCleared, 1);

    connect();
    shell->submitButton(0);      // sys
    shell->submitMenuCommand(2); // ver
    shell->enterLine("");        // a lone CR
    shell->enterLine(" stn 201 ");
    EXPECT_EQ(line.written, "sys\rver\r\r stn 201 \r");

    line.written.clear();
    shell->enterLine(std::string(41, 'a'));
    EXPECT_EQ(host.shown.back(), "Input Error: Cannot enter more than 40 characters...");
    EXPECT_EQ(line.written, "");
    shell->enterLine(std::string(40, 'a'));
    EXPECT_EQ(line.written, std::string(40, 'a') + "\r");

    // Execute with nothing selected sends nothing and empties the list's field.
    line.written.clear();
    shell->execute(-1);
    EXPECT_EQ(line.written, "");
    EXPECT_EQ(host.listCleared, 1);
    shell->execute(0);
    EXPECT_EQ(line.written, "sys\r");
}

TEST_F(Shell, ACommandWhileAFileIsShownStartsAFreshCapture) {
    make();
    ASSERT_TRUE(saveCaptureFile(dir.path() / "old.dat", "old capture\r").ok());
    connect();
    ASSERT_TRUE(shell->openDocument(dir.path() / "old.dat"));
    EXPECT_EQ(shell->windowTitle(), "old.dat - TPX Remote Diagnostic Tool");
    fromSwitch("late\r");
    EXPECT_EQ(shell->console().capture(), "old capture\rlate\r");
    shell->submitButton(0);
    EXPECT_EQ(shell->console().viewMode(), ViewMode::Live);
    EXPECT_TRUE(shell->console().capture().empty());
    EXPECT_EQ(shell->windowTitle(), "TpxDiag - TPX Remote Diagnostic Tool");
    EXPECT_EQ(line.written, "sys\r");
}

TEST(Commands, EnablingFollowsTheLinks) {
    struct Case {
        LinkState s;
        bool connect, serialDisconnect, modemDisconnectRule;
    } cases[] = {
        {{false, false, true}, true, false, false},
        {{true, false, true}, false, true, false},
        {{false, true, true}, false, false, false},   // modem being prepared
        {{false, true, false}, false, false, true},   // call placed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commandEnabled(kCmdSerialConnect, c.s), c.connect);
        EXPECT_EQ(commandEnabled(kCmdSerialConfigure, c.s), c.connect);
        EXPECT_EQ(commandEnabled(kCmdModemConnect, c.s), c.connect);
        EXPECT_EQ(commandEnabled(kCmdSerialDisconnect, c.s), c.serialDisconnect);
        EXPECT_EQ(commandEnabled(kCmdModemDisconnect, c.s), c.modemDisconnectRule);
        EXPECT_TRUE(commandEnabled(kCmdCommandBar, c.s));
    }
}

TEST(InputHistory, WalksTheLinesSentAndKeepsTheLast200) {
    TempDir dir;
    const auto file = dir.path() / "profile" / "TpxDiag.history";
    {
        InputHistory h(file);
        EXPECT_FALSE(h.older("typed"));
        for (const char* line : {"sys", "ver", "ver", "", "stn 201"}) ASSERT_TRUE(h.add(line).ok());
        // Up from what is being typed: newest first, then back down to what was typed.
        EXPECT_EQ(h.older("st"), "stn 201");
        EXPECT_EQ(h.older("ignored"), "ver");  // the same line twice in a row is kept once
        EXPECT_EQ(h.older(""), "sys");
        EXPECT_FALSE(h.older(""));
        EXPECT_EQ(h.newer(), "ver");
        EXPECT_EQ(h.newer(), "stn 201");
        EXPECT_EQ(h.newer(), "st");
        EXPECT_FALSE(h.newer());
        EXPECT_EQ(h.matching("S"), (std::vector<std::string>{"stn 201", "sys"}));
    }
    // Another run reads them back; beyond 200 the oldest go.
    InputHistory again(file);
    EXPECT_EQ(again.lines(), (std::vector<std::string>{"sys", "ver", "stn 201"}));
    for (int i = 0; i < 250; ++i) ASSERT_TRUE(again.add("stn " + std::to_string(200 + i)).ok());
    InputHistory third(file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // what was typed at a switch is the user's alone
    ASSERT_EQ(third.lines().size(), InputHistory::kKept);
    EXPECT_EQ(third.lines().front(), "stn 250");
    EXPECT_EQ(third.lines().back(), "stn 449");
    EXPECT_EQ(third.older(""), "stn 449");
}
