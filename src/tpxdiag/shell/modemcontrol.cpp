/*
 * Drives one modem dial as a chain of callbacks on the event loop. connect checks the
 * configuration and asks for the number, attempt opens and initialises the link, placeCall dials,
 * dialAnswered handles the modem's answer, and attemptEnded turns the result into success, a
 * single retry or failure. Each asynchronous step carries the attemptId_ it started under and does
 * nothing once that id has moved on; posted steps also check the shared alive_ flag. teardown and
 * release close the link and reset the call flags, and callDropped leads into lineDropped when the
 * link reports the line gone.
 */
#include "tpxdiag/shell/modemcontrol.h"

#include <array>

namespace tpx::diag {

namespace {
using Icon = DiagHost::Icon;
using Buttons = DiagHost::Buttons;
using Answer = DiagHost::Answer;

// Indexed by the status numbers below. The first and last entries are empty, so indexes 0 and 14
// give an empty text, as any index outside the table does.
constexpr std::array<const char*, 15> kStatusTexts = {
    "",
    "Preparing modem connection...",
    "Initializing modem line...",
    "Preparing a call to destination...",
    "Dial tone detected...",
    "Dialing to destination...",
    "Ringback tone detected...",
    "Call accepted by destination...",
    "Connected to destination...",
    "Destination busy...",
    "Waiting for the modem call to be connected...",
    "Call disconnected...",
    "The call is idle...",
    "Opening modem line...",
    "",
};

// Each value is an index into kStatusTexts: kConnected, 8, gives "Connected to destination...".
enum Status {
    kPreparing = 1,
    kInitializing = 2,
    kPreparingCall = 3,
    kDialing = 5,
    kConnected = 8,
    kBusy = 9,
    kDisconnected = 11,
    kOpeningLine = 13,
};

// The results of one connect attempt.
enum Result { kSuccess = 1, kInitFailed = -1, kDialFailed = -2, kCallProblem = -3, kPortFailed = -4, kNoDevice = -5 };
}  // namespace

// Bounds-checks before indexing: -1 and 15 both give an empty string, and 5 gives "Dialing to
// destination...".
std::string modemStatusText(int index) {
    return index >= 0 && index < static_cast<int>(kStatusTexts.size()) ? kStatusTexts[static_cast<std::size_t>(index)]
                                                                        : "";
}

ModemControl::ModemControl(EventLoop& loop, Profile& profile, DiagHost& host, ShellSession& session,
                           CModemLink::Opener opener, std::function<void()> clearNew)
    : loop_(loop),
      profile_(profile),
      host_(host),
      session_(session),
      clearNew_(std::move(clearNew)),
      link_(loop, std::move(opener)) {
    // Bytes from the link reach the session only while the modem-connected flag is set, so
    // anything that arrives after a release or a failed dial is dropped.
    link_.onData([this](ByteView chunk) {
        if (modemConnected_) session_.received(chunk);
    });
    link_.onDropped([this](CModemLink::Drop why) { callDropped(why); });
}

// Each posted lambda holds a copy of alive_. Clearing the flag here makes every one of them return
// without touching this object.
ModemControl::~ModemControl() { *alive_ = false; }

// Each busy change tells the host, so the host's command states follow busy_ at once.
void ModemControl::setBusy(bool busy) {
    busy_ = busy;
    host_.commandsChanged();
}

void ModemControl::writeLine(ByteView bytes) { link_.write(bytes); }

// ---- Modem Configure ----

void ModemControl::configure() {
    ModemConfiguration config(profile_);
    host_.askModemConfiguration(config);
}

// ---- Modem Connect ----

void ModemControl::connect() {
    // -1 means no modem is configured; nothing is started in that case.
    if (ModemList::configured(profile_) == -1) {
        host_.message("Modem is not configured.\n\nPlease configure your modem before you try to make a modem "
                      "connection.",
                      "Modem Connection Warning", Icon::Warning);
        return;
    }
    const auto number = host_.askPhoneNumber();
    if (!number) return;
    link_.setNumber(*number);
    clearNew_();
    // Set before the dial's result, so the link's data callback already passes received bytes to
    // the session while the dial runs.
    modemConnected_ = true;
    setBusy(true);
    session_.modemOpened([this](ByteView bytes) { writeLine(bytes); });
    // worker_ marks the dial as running, both for dialling() and for the delayed retry. retried_
    // allows at most one retry for each connect.
    worker_ = true;
    retried_ = false;
    host_.showStatus(kPreparing);
    attempt();
}

void ModemControl::attempt() {
    // Each attempt gets a new id. The link callbacks capture it and return once another attempt or
    // a teardown has changed attemptId_.
    const std::uint64_t id = ++attemptId_;
    const int index = ModemList::configured(profile_);
    // Checked again here because attempt also runs from the delayed retry, not only right after
    // connect's own check.
    if (index == -1) return attemptEnded(kNoDevice);
    host_.statusText(kInitializing);
    const auto modem = ModemList::find(profile_, index);
    if (!modem) {
        // The configured modem is no longer in the list.
        setBusy(false);
        return attemptEnded(kDialFailed);
    }
    device_ = modem->device;
    SysStatus why;
    if (!link_.open(modem->device, modem->lineParams(), &why)) {
        // The modem's line cannot be had: no word of its own here, the dial simply fails.
        host_.noteLinkError(why);
        setBusy(false);
        return attemptEnded(kDialFailed);
    }
    link_.initialise(modem->init, [this, id](CModemLink::Init result) {
        // A result that belongs to an earlier attempt is ignored; only the current id can move the
        // dial on.
        if (id != attemptId_) return;
        switch (result) {
            case CModemLink::Init::Ok: return placeCall(id);
            // CallUp means the modem still carries an earlier call. attemptEnded turns
            // kCallProblem into the single retry.
            case CModemLink::Init::CallUp: return attemptEnded(kCallProblem);
            case CModemLink::Init::Refused:
                host_.noteLink(device_ + ": the modem refused the init string (ERROR)");
                return initFailed();
            case CModemLink::Init::NoAnswer:
                host_.noteLink(device_ + ": the modem does not answer");
                return initFailed();
        }
    });
}

void ModemControl::initFailed() {
    setBusy(false);
    host_.message("Cannot initialize modem...", "Modem Initialization Error", Icon::Error);
    attemptEnded(kInitFailed);
}

void ModemControl::placeCall(std::uint64_t id) {
    host_.statusText(kPreparingCall);
    // From here on Modem Disconnect can end the call.
    setBusy(false);
    // dialing_ lets lineDropped tell a drop during the dial from the drop of an established call.
    dialing_ = true;
    host_.statusText(kDialing);
    link_.dial([this, id](ModemAnswer answer) {
        if (id == attemptId_) dialAnswered(id, answer);
    });
}

void ModemControl::dialAnswered(std::uint64_t id, ModemAnswer answer) {
    switch (answer) {
        case ModemAnswer::Connect: {
            dialing_ = false;
            callUp_ = true;
            host_.statusText(kConnected);
            host_.statusText(kOpeningLine);
            // CONNECT alone is not enough. If the link does not report the data port as connected,
            // the call is torn down and the attempt fails.
            if (!link_.connected()) {
                host_.message("Cannot open modem port...", "Modem Error", Icon::Error);
                teardown(true);
                return attemptEnded(kPortFailed);
            }
            // The success message is posted rather than shown here, so attemptEnded(kSuccess)
            // completes first. ready records the id, so a teardown in between makes modemReady
            // return.
            auto alive = alive_;
            const std::uint64_t ready = attemptId_;
            loop_.post([this, alive, ready] {
                if (*alive) modemReady(ready);
            });
            return attemptEnded(kSuccess);
        }
        case ModemAnswer::Error:
            // The modem refused the dial command itself.
            dialing_ = false;
            host_.noteLink(device_ + ": the modem refused the dial (ERROR)");
            host_.message("Cannot make a call...", "Call Error", Icon::Error);
            return attemptEnded(kDialFailed);
        default: break;
    }
    // The call did not come about: why stays readable in the status box for a moment
    // before the line-dropped path hides it.
    if (answer == ModemAnswer::Busy) host_.statusText(kBusy);
    host_.noteLink(device_ + ": the modem answered " + std::string(modemAnswerText(answer)) + " to the dial");
    auto alive = alive_;
    // After kFinalStatusMs (1500 ms) the dial ends through the same path as a dropped line, unless
    // this object is gone or a newer attempt or teardown has changed the id.
    loop_.postAfter(kFinalStatusMs, [this, alive, id] {
        if (!*alive || id != attemptId_) return;
        host_.statusText(kDisconnected);
        disconnectNotification();
    });
}

void ModemControl::attemptEnded(int result) {
    host_.hideStatus();
    if (result == kSuccess) return connectResult(true);
    // Only the first kCallProblem of a connect is retried; a second one falls through to failure.
    if (result == kCallProblem && !retried_) {
        retried_ = true;
        host_.message("Modem call has some problem. \n\nClick the button to disconnect this call and try to connect "
                      "again...",
                      "Modem Connection Warning", Icon::Warning);
        // teardown raises attemptId_, so id is read after it. The retry then runs only if no other
        // attempt or release followed, and only while worker_ still marks the dial as running.
        teardown(false);
        host_.showStatus(kPreparing);
        auto alive = alive_;
        const std::uint64_t id = attemptId_;
        loop_.postAfter(kRetryMs, [this, alive, id] {
            if (*alive && id == attemptId_ && worker_) attempt();
        });
        return;
    }
    connectResult(false);
}

void ModemControl::connectResult(bool ok) {
    // Both outcomes end the dial. On failure the link is closed with the disconnected message, and
    // the session is told the call is down.
    worker_ = false;
    if (ok) {
        modemConnected_ = true;
        session_.modemOpened([this](ByteView bytes) { writeLine(bytes); });
        host_.commandsChanged();
        return;
    }
    modemConnected_ = false;
    host_.message("Failed to establish modem connection...", "Modem Connection Error", Icon::Error);
    host_.hideStatus();
    teardown(true);
    session_.modemCallDown();
    host_.commandsChanged();
}

void ModemControl::modemReady(std::uint64_t id) {
    // Returns when a teardown or a new attempt has changed the id, or when the data port is no
    // longer connected.
    if (id != attemptId_ || !link_.connected()) return;
    host_.message("Modem connection is established to (" + link_.number() + ") ...", "Modem Connected",
                  Icon::Information);
    // The call may have gone while the box was up.
    if (id == attemptId_ && link_.connected()) {
        host_.linkStatus("Ready");
        session_.modemCallUp([this](ByteView bytes) { writeLine(bytes); });
    }
}

// ---- the line going down ----

void ModemControl::callDropped(CModemLink::Drop why) {
    // Each kind of drop logs its own reason and shows it as the link status. All of them then show
    // status 11 and go down the line-dropped path.
    switch (why) {
        case CModemLink::Drop::NoCarrier:
            host_.noteLink(device_ + ": the modem lost the call (NO CARRIER)");
            host_.linkStatus(lostLineStatus("the modem lost the call"));
            break;
        case CModemLink::Drop::CarrierLost:
            host_.noteLink(device_ + ": the carrier dropped (DCD)");
            host_.linkStatus(lostLineStatus("the modem's carrier dropped"));
            break;
        case CModemLink::Drop::DeviceLost:
            host_.noteLinkError(link_.lastError());
            host_.linkStatus(lostLineStatus(device_ + ": " + lineLostReason(link_.lastError().code())));
            break;
    }
    host_.statusText(kDisconnected);
    disconnectNotification();
}

void ModemControl::disconnectNotification() {
    setBusy(true);
    lineDropped();
}

void ModemControl::lineDropped() {
    host_.hideStatus();
    session_.stopTimers();
    // An established call is released as a disconnect would release it, with the message. teardown
    // raises the id, so the call's pending steps stop.
    if (callUp_) {
        teardown(true);
        modemConnected_ = false;
        session_.modemCallDown();
        host_.commandsChanged();
        return;
    }
    // Still dialling: the dial ends without a call.
    if (dialing_) {
        dialing_ = false;
        attemptEnded(kDialFailed);
    }
}

// ---- releasing ----

void ModemControl::teardown(bool withMessage) {
    dialing_ = false;
    callUp_ = false;
    // Raising attemptId_ makes every pending callback and posted step of the current attempt
    // return without effect.
    ++attemptId_;
    setBusy(true);
    link_.close();
    if (withMessage) host_.message("Modem connection disconnected...", "Modem Disconnected", Icon::Information);
}

void ModemControl::release(bool ask) {
    // A close request during the hang-up's wait comes back here: the first release does it.
    if (releasing_) return;
    releasing_ = true;
    host_.hideStatus();
    session_.stopTimers();
    teardown(true);
    worker_ = false;
    modemConnected_ = false;
    session_.modemCallDown();
    host_.commandsChanged();
    // Cleared again at the end so that a later release can run. ask chooses whether the screen is
    // cleared (Modem Disconnect) or left alone (shutDown).
    releasing_ = false;
    if (ask) clearNew_();
}

void ModemControl::disconnect() {
    if (host_.message("Are you sure to disconnect modem connection ?", "Modem Disconnect Confirmation", Icon::Question,
                      Buttons::YesNo) != Answer::Yes)
        return;
    // With no guard set, the disconnect goes on; a guard that returns false keeps the call.
    if (captureGuard_ && !captureGuard_()) return;
    // The call may have ended under the questions, and said so: only the screen is left.
    if (!modemConnected_) {
        clearNew_();
        return;
    }
    release(true);
}

void ModemControl::shutDown() {
    // Only a set modem-connected flag leads to a release; otherwise nothing is closed.
    if (modemConnected_) release(false);
}

}  // namespace tpx::diag
