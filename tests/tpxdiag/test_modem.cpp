// TpxDiag's modem link: the modem list and its dialog, the link against a scripted modem,
// and Modem Connect / Disconnect through the simulated Hayes modem in front of the
// simulated maintenance shell, on virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

#include "common/virtualloop.h"
#include "sim/hayesmodem.h"
#include "sim/maintshell.h"
#include "sim/simlink.h"
#include "testutil.h"
#include "tpxdiag/shell/diagshell.h"

using namespace tpx;
using namespace tpx::diag;

TEST(ModemList, StableIndicesAndTheConfigurationDialog) {
    MemoryProfile profile;
    {
        // No modem: "Device" becomes -1 and nothing is selected.
        ModemList::setConfigured(profile, 4);
        ModemConfiguration none(profile);
        EXPECT_EQ(ModemList::configured(profile), -1);
        EXPECT_EQ(none.selectedModem(), nullptr);
        none.accept();
        EXPECT_EQ(ModemList::configured(profile), -1);
    }
    for (const char* dev : {"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyS1"}) ModemList::add(profile, {-1, "", dev});
    ModemList::remove(profile, 0);
    // A new modem never takes the index of one removed: "Device" keeps naming what it named.
    EXPECT_EQ(ModemList::add(profile, {-1, "Office modem", "/dev/ttyUSB1", "ATZ", 57600}), 3);
    const auto modems = ModemList::load(profile);
    ASSERT_EQ(modems.size(), 3u);
    EXPECT_EQ(modems[0].index, 1);
    EXPECT_EQ(modems[0].name, "Modem on /dev/ttyACM0");
    EXPECT_EQ(modems[0].init, kDefaultModemInit);
    EXPECT_EQ(modems[2], (ModemEntry{3, "Office modem", "/dev/ttyUSB1", "ATZ", 57600}));

    struct Case {
        int device;
        int selectedRow;
    } cases[] = {{-1, 0}, {2, 1}, {3, 2}, {7, 0}};
    for (const auto& c : cases) {
        ModemList::setConfigured(profile, c.device);
        ModemConfiguration config(profile);
        EXPECT_EQ(config.selected(), c.selectedRow) << c.device;
    }
    // OK writes the modem's index, not its row; Cancel (no accept) writes nothing.
    ModemConfiguration config(profile);
    config.select(2);
    config.accept();
    EXPECT_EQ(ModemList::configured(profile), 3);
    config.select(1);
    EXPECT_EQ(ModemList::configured(profile), 3);
    // Configure edits the selected modem in place.
    ModemEntry edited = *config.selectedModem();
    edited.init = "AT&F";
    config.update(edited);
    EXPECT_EQ(ModemList::find(profile, 2)->init, "AT&F");
    EXPECT_EQ(config.selected(), 1);

    // At most 16 are listed.
    for (int i = 0; i < 20; ++i) ModemList::add(profile, {-1, "", "/dev/x" + std::to_string(i)});
    EXPECT_EQ(ModemConfiguration(profile).modems().size(), 16u);
}

namespace {

// The wire to a modem the test reads and feeds; it outlives the devices opened on it.
struct Wire {
    void feed(std::string_view text) { sink(asBytes(text)); }
    std::string written;
    ByteDevice::ChunkSink sink;
    std::optional<bool> dcd = false;  // a device with modem lines
    bool dtr = false;
    std::function<void(std::string_view)> onWrite;  // answers what is written, when set
};

struct ScriptedModem : ByteDevice {
    explicit ScriptedModem(Wire& w) : wire(w) {}
    std::string name() const override { return "scripted"; }
    SysStatus configure(const SerialParams&) override { return {}; }
    SysStatus writeAll(ByteView b, int, std::size_t* w) override {
        wire.written.append(b.begin(), b.end());
        if (w) *w = b.size();
        if (wire.onWrite) wire.onWrite(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        return {};
    }
    void purge() override {}
    SysStatus setDtr(bool on) override {
        wire.dtr = on;
        return {};
    }
    SysStatus setRts(bool) override { return {}; }
    std::optional<bool> carrier() override { return wire.dcd; }
    SysStatus startReading(ChunkSink c, LostSink) override {
        wire.sink = std::move(c);
        return {};
    }
    void stopReading() override { wire.sink = nullptr; }
    void close() override { stopReading(); }
    Wire& wire;
};

}  // namespace

TEST(ModemLink, AnEchoWithoutAnAnswerIsNoCallUp) {
    VirtualLoop loop;
    Wire wire;
    CModemLink link(loop, [&](const std::string&, SysStatus*) { return std::make_unique<ScriptedModem>(wire); });
    ASSERT_TRUE(link.open("/dev/modem", {}));
    // Table of what the modem sends back in the init wait, and what that makes of it.
    const std::pair<std::string, CModemLink::Init> cases[] = {
        {"", CModemLink::Init::NoAnswer},
        {"ATZ\r\r\n", CModemLink::Init::NoAnswer},  // its echo only (quiet, or too slow)
        {"ATZ\r\r\nlogin: ", CModemLink::Init::CallUp},  // a call from before passes data on
    };
    for (const auto& [sent, expected] : cases) {
        std::vector<CModemLink::Init> inits;
        link.initialise("ATZ", [&](CModemLink::Init r) { inits.push_back(r); });
        if (!sent.empty()) wire.feed(sent);
        loop.advance(5000);
        EXPECT_EQ(inits, std::vector<CModemLink::Init>{expected}) << sent;
    }
}

// A modem that held half a command line answers ERROR to that line with the init string
// appended; the init string goes once more, and only a second ERROR is a refusal.
TEST(ModemLink, AnErrorGetsTheInitStringOnceMore) {
    VirtualLoop loop;
    Wire wire;
    CModemLink link(loop, [&](const std::string&, SysStatus*) { return std::make_unique<ScriptedModem>(wire); });
    ASSERT_TRUE(link.open("/dev/modem", {}));
    const std::tuple<std::string, std::string, CModemLink::Init> cases[] = {
        {"\r\nERROR\r\n", "\r\nOK\r\n", CModemLink::Init::Ok},
        {"\r\nERROR\r\n", "\r\nERROR\r\n", CModemLink::Init::Refused},
        {"\r\nERROR\r\n", "", CModemLink::Init::NoAnswer},  // the ERROR is no sign of a call
    };
    for (const auto& [first, second, expected] : cases) {
        wire.written.clear();
        std::vector<CModemLink::Init> inits;
        link.initialise("AT&F", [&](CModemLink::Init r) { inits.push_back(r); });
        wire.feed(first);
        EXPECT_TRUE(inits.empty());
        EXPECT_EQ(wire.written, "AT&F\rAT&F\r");
        if (!second.empty()) wire.feed(second);
        loop.advance(CModemLink::kInitMs + 1);
        EXPECT_EQ(inits, std::vector<CModemLink::Init>{expected}) << second;
        EXPECT_EQ(wire.written, "AT&F\rAT&F\r");
    }
}

TEST(ModemLink, AnswersDataAndTheCallGoingDown) {
    VirtualLoop loop;
    Wire wire;
    Wire* modem = &wire;
    CModemLink link(loop, [&](const std::string&, SysStatus*) { return std::make_unique<ScriptedModem>(wire); });
    std::string data;
    std::vector<CModemLink::Drop> drops;
    link.onData([&](ByteView b) { data.append(b.begin(), b.end()); });
    link.onDropped([&](CModemLink::Drop d) { drops.push_back(d); });

    ASSERT_TRUE(link.open("/dev/modem", {}));
    EXPECT_TRUE(modem->dtr);
    std::vector<CModemLink::Init> inits;
    link.initialise("ATZ", [&](CModemLink::Init r) { inits.push_back(r); });
    EXPECT_EQ(modem->written, "ATZ\r");
    modem->feed("ATZ\r\r\nO");  // the echo, then the answer in pieces
    modem->feed("K\r\n");
    EXPECT_EQ(inits, std::vector<CModemLink::Init>{CModemLink::Init::Ok});

    // CONNECT split over chunks; what follows it in the same chunk is the switch's.
    std::vector<ModemAnswer> answers;
    link.setNumber("0301 234");
    link.dial([&](ModemAnswer a) { answers.push_back(a); });
    EXPECT_EQ(modem->written, "ATZ\rATDT0301 234\r");
    EXPECT_FALSE(link.write(asBytes("early")));
    modem->feed("\r\nRING\r\n\r\nCONN");
    modem->feed("ECT 9600/ARQ\r\nPASS");
    EXPECT_EQ(answers, std::vector<ModemAnswer>{ModemAnswer::Connect});
    EXPECT_EQ(link.connectLine(), "CONNECT 9600/ARQ");
    EXPECT_TRUE(link.connected());
    // In a call a line holding "3" is data, not the digit form of NO CARRIER.
    modem->feed("WORD:\r\n3\r\n");
    EXPECT_EQ(data, "PASSWORD:\r\n3\r\n");
    EXPECT_TRUE(link.write(asBytes("x")));

    // The carrier-detect line counts once it has been seen up.
    loop.advance(1000);
    EXPECT_TRUE(drops.empty());
    modem->dcd = true;
    loop.advance(300);
    modem->dcd = false;
    loop.advance(300);
    EXPECT_EQ(drops, std::vector<CModemLink::Drop>{CModemLink::Drop::CarrierLost});
    EXPECT_FALSE(link.connected());
    // The modem is back in command mode: closing only drops DTR.
    modem->written.clear();
    link.close();
    EXPECT_EQ(modem->written, "");
    EXPECT_FALSE(modem->dtr);

    // A second call ends with the modem's NO CARRIER; a call still up is escaped and hung up.
    ASSERT_TRUE(link.open("/dev/modem", {}));
    link.dial([&](ModemAnswer a) { answers.push_back(a); });
    modem->feed("\r\nCONNECT\r\n");
    modem->feed("\r\nNO CARRIER\r\n");
    EXPECT_EQ(drops.back(), CModemLink::Drop::NoCarrier);
    link.dial([&](ModemAnswer a) { answers.push_back(a); });
    modem->feed("\r\nCONNECT\r\n");
    modem->written.clear();
    const std::int64_t before = loop.monotonicMs();
    link.close();
    EXPECT_EQ(modem->written, "+++ATH\r");
    // Both waits ran their time: the modem never answered.
    EXPECT_GE(loop.monotonicMs() - before, CModemLink::kGuardMs + CModemLink::kEscapeMs + CModemLink::kHangUpMs);
}

TEST(ModemLink, AHangUpTheModemRefusedGoesOnceMore) {
    // What the modem answers to each ATH in turn ("+++" always gets its OK).
    struct Case {
        std::vector<const char*> athAnswers;
        const char* written;
    } cases[] = {
        {{"OK"}, "+++ATH\r"},
        {{"ERROR", "OK"}, "+++ATH\rATH\r"},  // spoilt on the way: the call is still up
        {{"ERROR", "ERROR"}, "+++ATH\rATH\r"},
        {{}, "+++ATH\r"},  // no answer: DTR is left to end the call
    };
    for (const auto& c : cases) {
        VirtualLoop loop;
        Wire wire;
        CModemLink link(loop, [&](const std::string&, SysStatus*) { return std::make_unique<ScriptedModem>(wire); });
        ASSERT_TRUE(link.open("/dev/modem", {}));
        link.dial([](ModemAnswer) {});
        wire.feed("\r\nCONNECT\r\n");
        ASSERT_TRUE(link.connected());
        wire.written.clear();
        std::size_t next = 0;
        wire.onWrite = [&](std::string_view text) {
            const char* answer = text == "+++" ? "OK" : next < c.athAnswers.size() ? c.athAnswers[next++] : nullptr;
            if (answer) loop.postAfter(20, [&wire, a = std::string("\r\n") + answer + "\r\n"] { wire.feed(a); });
        };
        link.close();
        EXPECT_EQ(wire.written, c.written) << c.athAnswers.size();
        EXPECT_FALSE(wire.dtr);
    }
}

TEST(ModemLink, ADialTheModemRefusedHangsUpAndDialsOnceMore) {
    // What the modem answers to each command in turn, and how the dial ends.
    struct Case {
        std::vector<const char*> answers;
        const char* written;
        std::optional<ModemAnswer> result;
    } cases[] = {
        {{"CONNECT"}, "ATDT1\r", ModemAnswer::Connect},
        {{"BUSY"}, "ATDT1\r", ModemAnswer::Busy},
        // A call held from before: ATH, then the dial again.
        {{"ERROR", "OK", "CONNECT"}, "ATDT1\rATH\rATDT1\r", ModemAnswer::Connect},
        // What else the hang-up brings in the pause before the second dial is not the dial's.
        {{"ERROR", "OK\r\n\r\nNO CARRIER", "CONNECT"}, "ATDT1\rATH\rATDT1\r", ModemAnswer::Connect},
        {{"ERROR", "OK", "ERROR"}, "ATDT1\rATH\rATDT1\r", ModemAnswer::Error},
        {{"ERROR", "ERROR", "NO DIALTONE"}, "ATDT1\rATH\rATDT1\r", ModemAnswer::NoDialtone},
        {{"ERROR"}, "ATDT1\rATH\r", ModemAnswer::Error},  // the ATH unanswered
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        VirtualLoop loop;
        Wire wire;
        CModemLink link(loop, [&](const std::string&, SysStatus*) { return std::make_unique<ScriptedModem>(wire); });
        ASSERT_TRUE(link.open("/dev/modem", {}));
        link.setNumber("1");
        std::size_t next = 0;
        wire.onWrite = [&](std::string_view) {
            if (next < c.answers.size())
                loop.postAfter(20, [&wire, a = std::string("\r\n") + c.answers[next++] + "\r\n"] { wire.feed(a); });
        };
        std::vector<ModemAnswer> results;
        link.dial([&](ModemAnswer a) { results.push_back(a); });
        loop.advance(CModemLink::kHangUpMs + 100);
        EXPECT_EQ(wire.written, c.written);
        EXPECT_EQ(results, std::vector<ModemAnswer>{*c.result});
        EXPECT_EQ(link.connected(), c.result == ModemAnswer::Connect);
        wire.onWrite = nullptr;
    }
}

namespace {

struct Host : DiagHost {
    Answer message(const std::string& text, const std::string& title, Icon, Buttons buttons) override {
        shown.push_back(title + ": " + text);
        if (whileAsked && buttons != Buttons::Ok) std::exchange(whileAsked, nullptr)();
        if (!answers.empty()) {
            const Answer a = answers.front();
            answers.erase(answers.begin());
            return a;
        }
        return buttons == Buttons::YesNo ? Answer::Yes : buttons == Buttons::YesNoCancel ? Answer::No : Answer::Ok;
    }
    std::optional<SerialDialogValues> askSerialSettings(const SerialDialogValues&) override { return std::nullopt; }
    std::optional<std::string> askPassword() override { return password; }
    std::optional<std::string> askArgument(const std::string&) override { return std::nullopt; }
    std::optional<std::pair<std::string, std::string>> askArguments(const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> askPhoneNumber() override {
        ++phoneAsked;
        return number;
    }
    void showStatus(int i) override {
        if (!visible) status.push_back("show " + modemStatusText(i));
        visible = true;
    }
    void statusText(int i) override {
        if (visible) status.push_back(modemStatusText(i));
    }
    void hideStatus() override {
        if (visible) status.push_back("hide");
        visible = false;
    }
    void noteLink(const std::string& text) override { notes.push_back(text); }
    void screenCleared() override { ++cleared; }
    void screenAppended(int) override {}
    void showFileError(const SysStatus&) override {}

    std::vector<std::string> shown, status, notes;
    std::vector<Answer> answers;
    std::function<void()> whileAsked;  // runs once while the next question is up
    std::optional<std::string> number = "0301234567";
    std::optional<std::string> password = "tpx";
    bool visible = false;
    int phoneAsked = 0, cleared = 0;
};

// The simulated Hayes modem on a line, the maintenance shell behind it (asleep at every call).
struct ModemFixture : ::testing::Test {
    ModemFixture() {
        writeText(dir.path() / "CmdConf.txt", "{sys[System Status] 0;\r\nrmg[Modem Card Reset] 0;\r\n}");
        ModemList::setConfigured(profile, ModemList::add(profile, {-1, "Office modem", "sim"}));
    }
    void start(sim::ModemConfig modemCfg = {}, sim::ShellConfig shellCfg = {}) {
        shellCfg.baud = 0;
        shellCfg_ = shellCfg;
        sh.reset();
        line = std::make_unique<sim::SimLine>(loop, 115200);
        modem = std::make_unique<sim::HayesModemSim>(
            loop, modemCfg, [this](ByteView b) { line->toProgram(b); },
            [this](ByteView b) {
                toSwitch.append(b.begin(), b.end());
                if (sh) sh->receive(b);
            },
            [this] {
                toSwitch.clear();
                sh = std::make_unique<sim::MaintShellSim>(loop, shellCfg_, [this](ByteView b) { modem->fromSwitch(b); });
            });
        line->attach([this](ByteView b) { modem->fromHost(b); });
        shell = std::make_unique<DiagShell>(loop, opener, profile, host, dir.path(),
                                            [this](const std::string& device, SysStatus* e) -> std::unique_ptr<ByteDevice> {
                                                devices.push_back(device);
                                                return line->open(e);
                                            });
        ASSERT_TRUE(shell->create());
    }
    std::string screen() { return shell->console().screen().plainText(); }
    bool enabled(int id) { return shell->commandEnabled(id); }
    // Connects and logs in.
    void connectAndLogIn() {
        shell->modemConnect();
        loop.advance(3000);
        ASSERT_TRUE(shell->modem().link().connected()) << ::testing::PrintToString(host.shown);
        loop.advance(500);
        ASSERT_TRUE(screen().ends_with("maint> ")) << screen();
    }

    TempDir dir;
    VirtualLoop loop;
    MemoryProfile profile;
    Host host;
    struct NoPorts : DeviceOpener {
        std::unique_ptr<ByteDevice> open(int, SysStatus* e) override {
            *e = SysStatus(ENOENT, "open");
            return nullptr;
        }
    } opener;
    sim::ShellConfig shellCfg_;
    std::unique_ptr<sim::SimLine> line;
    std::unique_ptr<sim::HayesModemSim> modem;
    std::unique_ptr<sim::MaintShellSim> sh;
    std::string toSwitch;
    std::vector<std::string> devices;
    std::unique_ptr<DiagShell> shell;
};

const int kConnectIds[] = {kCmdSerialConnect, kCmdSerialConfigure, kCmdModemConnect, kCmdModemConfigure};

}  // namespace

TEST_F(ModemFixture, ACallReachesTheShellAndIsHungUp) {
    start();
    EXPECT_TRUE(enabled(kCmdModemConnect));
    EXPECT_FALSE(enabled(kCmdModemDisconnect));
    shell->modemConnect();
    EXPECT_EQ(host.phoneAsked, 1);
    EXPECT_EQ(host.cleared, 1);
    EXPECT_EQ(devices, std::vector<std::string>{"sim"});
    // Preparing: every connect and disconnect command waits.
    for (int id : kConnectIds) EXPECT_FALSE(enabled(id)) << id;
    EXPECT_FALSE(enabled(kCmdModemDisconnect));
    loop.advance(50);
    // The call is placed: Modem Disconnect could end it now.
    EXPECT_EQ(modem->mode(), sim::HayesModemSim::Mode::Dialling);
    EXPECT_EQ(modem->lastNumber(), "0301234567");
    EXPECT_TRUE(enabled(kCmdModemDisconnect));
    for (int id : kConnectIds) EXPECT_FALSE(enabled(id)) << id;

    loop.advance(1000);
    EXPECT_EQ(host.status, (std::vector<std::string>{"show Preparing modem connection...", "Initializing modem line...",
                                                     "Preparing a call to destination...", "Dialing to destination...",
                                                     "Connected to destination...", "Opening modem line...", "hide"}));
    EXPECT_EQ(host.shown, std::vector<std::string>{"Modem Connected: Modem connection is established to (0301234567) ..."});
    // The modem's own words never reach the screen; the wake-up CR brought the password prompt.
    loop.advance(500);
    EXPECT_EQ(screen().find("CONNECT"), std::string::npos);
    EXPECT_TRUE(screen().ends_with("maint> ")) << screen();
    EXPECT_EQ(toSwitch.substr(0, 5), "\rtpx\r");
    EXPECT_FALSE(shell->session().wakeUpTimerRunning());

    // Lines go through the modem; "r?g" stays home on a modem link.
    shell->enterLine("sys");
    loop.advance(500);
    EXPECT_NE(screen().find("System status"), std::string::npos);
    host.shown.clear();
    shell->submitMenuCommand(1);  // rmg
    loop.advance(500);
    EXPECT_EQ(host.shown, std::vector<std::string>{"Warning: This command cannot be executed on modem connection..."});
    EXPECT_EQ(sh->commandLines(), (std::vector<std::string>{"sys", ""}));

    // Modem Disconnect asks, escapes to command mode and hangs up.
    host.shown.clear();
    host.answers = {DiagHost::Answer::No};
    shell->modemDisconnect();
    EXPECT_TRUE(shell->modem().link().connected());
    shell->modemDisconnect();
    EXPECT_EQ(host.shown, (std::vector<std::string>{
                              "Modem Disconnect Confirmation: Are you sure to disconnect modem connection ?",
                              "Modem Disconnect Confirmation: Are you sure to disconnect modem connection ?",
                              "TPX Remote Diagnostic Tool: Save the capture?",  // answered No
                              "Modem Disconnected: Modem connection disconnected..."}));
    EXPECT_EQ(modem->mode(), sim::HayesModemSim::Mode::Command);
    EXPECT_FALSE(line->inUse());
    EXPECT_EQ(screen(), "");
    for (int id : kConnectIds) EXPECT_TRUE(enabled(id)) << id;
    EXPECT_FALSE(enabled(kCmdModemDisconnect));
    EXPECT_FALSE(shell->session().modemConnected());

    // Another call finds the line free.
    host.shown.clear();
    connectAndLogIn();
    EXPECT_EQ(modem->calls(), 2);
}

TEST_F(ModemFixture, WakeUpCarriageReturnsUntilTheSwitchAnswers) {
    sim::ShellConfig silent;
    silent.faults.silent = true;
    start({}, silent);
    shell->modemConnect();
    loop.advance(1200);  // connected, the box dismissed: the first CR
    ASSERT_TRUE(shell->modem().link().connected());
    loop.advance(5400);
    EXPECT_EQ(std::count(toSwitch.begin(), toSwitch.end(), '\r'), 4);  // every 1770 ms
    EXPECT_TRUE(shell->session().wakeUpTimerRunning());
}

TEST_F(ModemFixture, CallsThatDoNotComeAbout) {
    using Call = sim::ModemConfig::Call;
    struct Case {
        const char* what;
        Call call;
        std::string number;
        bool modemThere;
        bool lineFree;
        std::vector<std::string> statusTail;  // before the box hides
        std::vector<std::string> shown;
    } cases[] = {
        {"busy", Call::Busy, "0301234567", true, true, {"Dialing to destination...", "Destination busy...", "Call disconnected..."},
         {}},
        {"no carrier", Call::NoCarrier, "0301234567", true, true, {"Dialing to destination...", "Call disconnected..."}, {}},
        {"no answer", Call::NoAnswer, "0301234567", true, true, {"Dialing to destination...", "Call disconnected..."}, {}},
        {"no dial tone", Call::NoDialtone, "0301234567", true, true, {"Dialing to destination...", "Call disconnected..."}, {}},
        {"dial refused", Call::Connect, "0301$A", true, true, {"Dialing to destination..."}, {"Call Error: Cannot make a call..."}},
        {"no modem", Call::Connect, "0301234567", false, true, {"Initializing modem line..."},
         {"Modem Initialization Error: Cannot initialize modem..."}},
        // Another program holds the modem's device.
        {"device busy", Call::Connect, "0301234567", true, false, {"Initializing modem line..."}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = Host{};
        host.number = c.number;
        sim::ModemConfig cfg;
        cfg.call = c.call;
        shell.reset();
        start(cfg);
        if (!c.modemThere) line->attach(nullptr);
        std::unique_ptr<ByteDevice> holder = c.lineFree ? nullptr : line->open(nullptr);
        shell->modemConnect();
        loop.advance(12000);
        ASSERT_GE(host.status.size(), c.statusTail.size() + 1);
        EXPECT_EQ(std::vector<std::string>(host.status.end() - static_cast<std::ptrdiff_t>(c.statusTail.size()) - 1,
                                           host.status.end() - 1),
                  c.statusTail);
        EXPECT_EQ(host.status.back(), "hide");
        std::vector<std::string> shown = c.shown;
        shown.push_back("Modem Connection Error: Failed to establish modem connection...");
        shown.push_back("Modem Disconnected: Modem connection disconnected...");
        EXPECT_EQ(host.shown, shown);
        EXPECT_FALSE(host.notes.empty());
        for (int id : kConnectIds) EXPECT_TRUE(enabled(id)) << id;
        EXPECT_FALSE(enabled(kCmdModemDisconnect));
        EXPECT_EQ(line->inUse(), !c.lineFree);
        EXPECT_FALSE(shell->session().modemConnected());
    }
}

TEST_F(ModemFixture, TheFarEndHangingUpReleasesTheLink) {
    sim::ModemConfig cfg;
    cfg.dropAfterSeconds = 5;
    start(cfg);
    connectAndLogIn();
    host.shown.clear();
    loop.advance(5000);
    EXPECT_EQ(host.shown, std::vector<std::string>{"Modem Disconnected: Modem connection disconnected..."});
    EXPECT_EQ(host.notes.back(), "sim: the modem lost the call (NO CARRIER)");
    for (int id : kConnectIds) EXPECT_TRUE(enabled(id)) << id;
    EXPECT_FALSE(line->inUse());
    // The screen keeps what the session showed.
    EXPECT_NE(screen().find("maint> "), std::string::npos);
    // Nothing goes out any more.
    shell->enterLine("sys");
    EXPECT_FALSE(shell->session().noResponseTimerRunning());
}

TEST_F(ModemFixture, ACallThatDropsUnderTheDisconnectQuestionIsToldOnce) {
    sim::ModemConfig cfg;
    cfg.dropAfterSeconds = 5;
    start(cfg);
    connectAndLogIn();
    host.shown.clear();
    host.whileAsked = [&] { loop.advance(5000); };
    shell->modemDisconnect();
    EXPECT_EQ(host.shown, (std::vector<std::string>{
                              "Modem Disconnect Confirmation: Are you sure to disconnect modem connection ?",
                              "Modem Disconnected: Modem connection disconnected...",
                              "TPX Remote Diagnostic Tool: Save the capture?"}));
    EXPECT_TRUE(screen().empty());  // No to the save: Disconnect's clearing stands
    EXPECT_TRUE(enabled(kCmdModemConnect));
}

TEST_F(ModemFixture, ModemDisconnectEndsADialAtAnyTime) {
    sim::ModemConfig cfg;
    cfg.ringMs = 60000;
    start(cfg);
    shell->modemConnect();
    loop.advance(2000);
    ASSERT_TRUE(enabled(kCmdModemDisconnect));
    shell->modemDisconnect();
    EXPECT_EQ(host.shown, (std::vector<std::string>{
                              "Modem Disconnect Confirmation: Are you sure to disconnect modem connection ?",
                              "Modem Disconnected: Modem connection disconnected..."}));
    EXPECT_EQ(host.status.back(), "hide");
    EXPECT_EQ(modem->mode(), sim::HayesModemSim::Mode::Command);
    loop.advance(120000);
    EXPECT_EQ(host.shown.size(), 2u);
    EXPECT_TRUE(enabled(kCmdModemConnect));
}

TEST_F(ModemFixture, AModemLeftInACallIsHungUpAndDialledAgain) {
    start();
    // A call from before is still up: the init string goes to the switch.
    modem->fromHost(asBytes("ATDT1\r"));
    loop.advance(1500);
    ASSERT_EQ(modem->mode(), sim::HayesModemSim::Mode::Data);
    shell->modemConnect();
    loop.advance(15000);
    EXPECT_EQ(host.shown,
              (std::vector<std::string>{"Modem Connection Warning: Modem call has some problem. \n\nClick the button to "
                                        "disconnect this call and try to connect again...",
                                        "Modem Connected: Modem connection is established to (0301234567) ..."}));
    EXPECT_TRUE(shell->modem().link().connected());
    EXPECT_EQ(modem->calls(), 2);
    EXPECT_TRUE(screen().ends_with("maint> ")) << screen();
}

TEST_F(ModemFixture, ConnectNeedsAModemAndANumber) {
    start();
    ModemList::setConfigured(profile, -1);
    shell->modemConnect();
    EXPECT_EQ(host.shown, std::vector<std::string>{"Modem Connection Warning: Modem is not configured.\n\nPlease "
                                                   "configure your modem before you try to make a modem connection."});
    EXPECT_EQ(host.phoneAsked, 0);
    ModemList::setConfigured(profile, 0);
    host.number.reset();
    shell->modemConnect();
    EXPECT_EQ(host.phoneAsked, 1);
    EXPECT_EQ(host.cleared, 0);
    EXPECT_TRUE(devices.empty());
    EXPECT_TRUE(enabled(kCmdModemConnect));

    // Removing the configured modem leaves none configured.
    ModemList::remove(profile, 0);
    EXPECT_EQ(ModemList::configured(profile), -1);
    host.number = "1";
    host.shown.clear();
    shell->modemConnect();
    EXPECT_EQ(host.shown, std::vector<std::string>{"Modem Connection Warning: Modem is not configured.\n\nPlease "
                                                   "configure your modem before you try to make a modem connection."});
    // A profile whose "Device" names no listed modem (edited by hand): the dial fails without
    // a word of its own.
    ModemList::setConfigured(profile, 9);
    host.shown.clear();
    shell->modemConnect();
    EXPECT_EQ(host.shown, (std::vector<std::string>{"Modem Connection Error: Failed to establish modem connection...",
                                                    "Modem Disconnected: Modem connection disconnected..."}));
}

TEST_F(ModemFixture, LeavingTheProgramHangsUpWithoutAQuestion) {
    start();
    connectAndLogIn();
    host.shown.clear();
    const int cleared = host.cleared;
    shell->shutDown();
    EXPECT_EQ(host.shown, std::vector<std::string>{"Modem Disconnected: Modem connection disconnected..."});
    EXPECT_EQ(host.cleared, cleared);
    EXPECT_EQ(modem->mode(), sim::HayesModemSim::Mode::Command);
}
