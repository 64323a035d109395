// The main frame's modem connection: Modem Configure, Modem Connect and Modem Disconnect,
// the modem-connected and modem-busy flags, the status box's texts and the events between
// the dial and the window.
//
// Modem Connect asks for the number ("Phone Number" dialog), clears the screen and starts the
// dial, which runs as a chain of steps on the event loop (so the window stays usable and
// Modem Disconnect can end it at any time once the call is placed):
//
//   status 1 "Preparing modem connection..."
//   status 2   open the modem's device (failing: the dial fails)
//              init string, OK                                 "Cannot initialize modem..."
//   status 3   the configured modem
//              (modem-busy cleared: Modem Disconnect enabled)
//   status 5   ATDT<number>                                    ERROR: "Cannot make a call..."
//   status 8   CONNECT
//   status 13  the data port: the session's lines go to the modem
//              BUSY: status 9, then status 11 and the line-dropped path
//              NO CARRIER, NO DIALTONE, NO ANSWER: status 11 and the line-dropped path
//   a modem that still carries an earlier call (bytes but no answer to the init string):
//   "Modem call has some problem...", hang-up, 999 ms, one more attempt
//
// Success: "Modem connection is established to (%s) ..." and, once dismissed, the session's
// wake-up step. Failure: "Failed to establish modem connection...", then the teardown's
// "Modem connection disconnected...". A call that goes down (NO CARRIER, carrier-detect
// drop, the device gone) is released the same way.
//
// Runs on the program's protocol thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/clock.h"
#include "common/profile.h"
#include "tpxdiag/link/modemlink.h"
#include "tpxdiag/shell/diaghost.h"

namespace tpx::diag {

// Status text `index` of the status box: 1..13, empty for any other index.
std::string modemStatusText(int index);

class ModemControl {
public:
    ModemControl(EventLoop& loop, Profile& profile, DiagHost& host, ShellSession& session, CModemLink::Opener opener,
                 std::function<void()> clearNew);
    ~ModemControl();

    // Modem Configure: dialog 144 over the profile's modems.
    void configure();
    // Modem Connect.
    void connect();
    // Asked after Modem Disconnect's confirmation, before the screen is cleared: false keeps
    // the call (the capture's save question was cancelled).
    void setCaptureGuard(std::function<bool()> guard) { captureGuard_ = std::move(guard); }
    // Modem Disconnect: asks first, then releases the link and clears the screen.
    void disconnect();
    // Leaving the program with the modem-connected flag set: the same release, without the
    // question and without Clear New.
    void shutDown();

    bool modemConnected() const { return modemConnected_; }
    bool modemBusy() const { return busy_; }
    // The dial is running (from Modem Connect until its result).
    bool dialling() const { return worker_; }
    CModemLink& link() { return link_; }

    // How long the status box shows why a dial ended before the line-dropped path hides it.
    static constexpr int kFinalStatusMs = 1500;
    static constexpr int kRetryMs = 999;

private:
    void attempt();
    void placeCall(std::uint64_t id);
    void dialAnswered(std::uint64_t id, ModemAnswer answer);
    void attemptEnded(int result);
    void connectResult(bool ok);
    void modemReady(std::uint64_t id);
    void disconnectNotification();
    void lineDropped();
    void callDropped(CModemLink::Drop why);
    void teardown(bool withMessage);
    void release(bool ask);
    void setBusy(bool busy);
    void initFailed();
    void writeLine(ByteView bytes);

    EventLoop& loop_;
    Profile& profile_;
    DiagHost& host_;
    ShellSession& session_;
    std::function<void()> clearNew_;
    std::function<bool()> captureGuard_;
    CModemLink link_;
    bool modemConnected_ = false;
    bool releasing_ = false;  // a release is under way (its hang-up waits)
    bool busy_ = true;
    bool worker_ = false;
    bool dialing_ = false;
    // The call came up (CONNECT); until the teardown.
    bool callUp_ = false;
    bool retried_ = false;
    std::string device_;
    // Each attempt (and each release) takes a new id: steps of an older one do nothing.
    std::uint64_t attemptId_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tpx::diag
