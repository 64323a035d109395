/*
 * Builds the command-line session around one real-time loop. The constructor seeds the home,
 * creates the admin shell with its transcript, applies the link settings, and wires a lost line
 * and Ctrl-C to the shell's cancels. A command then calls open (which may place an ISDN or modem
 * call), login, its own work, and finish or leave and close; reopen serves after a lost line.
 * cancelled_, lostError_ and lostWhy_ record an interruption. interruption turns them into the
 * exit status and message, which take precedence over the failure they caused.
 */
#include "cli/linkedshell.h"

#include <cstring>

#include "common/files.h"
#include "common/textlines.h"
#include "cli/modemdial.h"
#include "common/hayes.h"

namespace tpx::cli {

// The opener and host both take the loop, which is declared before them and so is constructed
// first. options_ keeps a copy of the link options for open and dial.
LinkedShell::LinkedShell(const LinkOptions& link, std::optional<std::string> password, const Answers& answers,
                         const OutputOptions& output)
    : opener(openerFor(link, loop)), host(std::move(password), answers, output, loop), options_(link) {
    std::filesystem::path home = tpxHome();
    // A home that cannot take the shipped files still works (messages show as numbers).
    if (const SysStatus seeded = seedHome(home, shippedDataDir()); !seeded)
        host.progress().note("warning: the TPX home cannot be seeded: " + seeded.message());
    shell = std::make_unique<admin::AdminShell>(loop, *opener, host, home, transcriptPath(link, home));
    shell->create();
    if (const auto file = shell->transcriptFile(); !file.empty()) host.progress().detail("transcript: " + file.string());
    // settingsWith reads cfgcomm.DAT from the home again and overlays the command-line options.
    // The result replaces the link's settings after create and before any open.
    shell->link().settings() = settingsWith(link, home);
    // where_ is derived from the settings in force, so a COM port taken from the file is named
    // with its mapped device.
    where_ = linkName(link, shell->link().settings());
    // The errno and text are stored before anything is cancelled, so that interruption and
    // lostReason can report them once the login wait, a transfer or a table program returns.
    host.onLinkLost = [this](int error, const std::string& why) {
        lostError_ = error;
        lostWhy_ = why;
        shell->adminSession().cancel();
        shell->cancelTransfer();
        shell->cancelTable();
    };
    // Ctrl-C is the Cancel of whatever runs: the login's waits, the transfer dialog.
    interrupts_ = std::make_unique<InterruptWatcher::Scope>(loop, [this] {
        cancelled_ = true;
        host.progress().end();
        opener->cancelDial();
        shell->adminSession().cancel();
        shell->cancelTransfer();
        shell->cancelTable();
    });
}

// The interrupt scope is dropped first so that a Ctrl-C during teardown no longer reaches the
// shell. The panels close while the shell still exists, and the shell is destroyed before the
// host, opener and loop.
LinkedShell::~LinkedShell() {
    interrupts_.reset();
    // The program's dialogs work on the shell: they go first.
    host.panels.close();
    shell.reset();
}

// ISDN takes its own path with no settings-file checks. A failed call is first tested for Ctrl-C
// or a lost line, and only then is its dial code mapped.
Failure LinkedShell::open(bool release) {
    if (!options_.isdn.empty()) {
        if (shell->link().dialIsdn(options_.isdn)) return {};
        if (Failure f = interruption()) return f;
        return isdnFailure(shell->link().lastDialCode());
    }
    // Problems with the file (unreadable, malformed, or no link at all) are checked before the
    // values, and the values are checked only if the file is sound. Either kind is a usage error.
    std::string problem = settingsFileProblem(options_, tpxHome());
    if (problem.empty()) problem = settingsProblem(options_, shell->link().settings());
    if (!problem.empty()) return {kExitUsage, problem};
    if (shell->link().openSerial()) {
        if (!options_.modem.empty()) return dial();  // a call finds the switch's port afresh
        if (release && shell->link().settings().linkType == admin::kDirect)
            shell->link().sendByte(admin::AdminShell::kKeyMon);
        return {};
    }
    // rfind at position 0 tests whether what() starts with "configure". Such an error keeps its
    // own message instead of the generic open-failure text.
    const SysStatus& e = shell->link().lastOpenError();
    // A refused configuration is the device's answer to parameters it cannot take.
    if (e.what().rfind("configure", 0) == 0) return {kExitNoLink, where_ + ": " + e.message()};
    return {kExitNoLink, openFailureText(where_, e)};
}

// The exit status by the kind of failure; the words are isdnlink's own reading of it.
Failure LinkedShell::isdnFailure(int code) const {
    const std::string text = "ISDN call to " + options_.isdn + ": " + shell->link().lastDialFailure();
    switch (code) {
        case -1: return {kExitRefused, text};
        case -14: return {kExitCancelled, "cancelled"};
        case -7:
        case -8:
        case -9:
        case -10: return {kExitNoAnswer, text};
        default: return {kExitNoLink, text};
    }
}

Failure LinkedShell::dial() {
    admin::CCommLink& link = shell->link();
    // The modem's answers are read here; the terminal sees them too.
    auto waitAnswer = [&](int seen, std::int64_t ms, bool dialling) -> std::optional<ModemAnswer> {
        loop.waitUntil(
            [&] {
                return cancelled_ || lostError_ != 0 || !link.serialOpen() ||
                       (link.modemAnswerCount() > seen && (!dialling || endsDial(link.lastModemAnswer())));
            },
            ms);
        if (link.modemAnswerCount() > seen && (!dialling || endsDial(link.lastModemAnswer())))
            return link.lastModemAnswer();
        return std::nullopt;
    };
    // Every failure after the open goes through here, so the modem's port never stays open on a
    // failed call.
    auto failed = [&](Failure f) {
        link.closeSerial();
        return f;
    };
    if (!link.settings().initCommand.empty()) {
        // The link sent the init string as it opened.
        auto a = waitAnswer(0, 5000, false);
        if (Failure f = interruption()) return failed(f);
        if (!a) return failed(modemSilent(where_));
        if (*a == ModemAnswer::Error)
            return failed({kExitNoLink, where_ + ": the modem refused the init string (ERROR); check DATA/cfgcomm.DAT"});
    }
    // The answer count is taken before ATDT is sent, so that the init string's OK is not mistaken
    // for the dial's result.
    const int seen = link.modemAnswerCount();
    link.sendBlock(asBytes("ATDT" + options_.dial + "\r"));
    auto a = waitAnswer(seen, 90000, true);
    if (Failure f = interruption()) return failed(f);
    if (!a) return failed({kExitNoAnswer, where_ + ": no answer to the dial after 90 s"});
    // On CONNECT the port stays open for the login.
    if (*a == ModemAnswer::Connect) return {};
    return failed(dialFailure(where_, options_.dial, *a));
}

Failure LinkedShell::login() {
    if (shell->startAdminSession()) return {};
    // The link is put back into terminal receive mode before the cause of the failure is read. A
    // failure with no recorded cause still ends as kExitRefused.
    shell->link().setReceiveMode(admin::kModeTerminal);
    Failure f = loginFailure();
    return f ? f : Failure{kExitRefused, where_ + ": login failed"};
}

namespace {
// Changed by setMissingPasswordHint and read only when a login stops because no password was given
// and there was no terminal to ask on.
std::string gMissingPasswordHint = "give it with --password";
}  // namespace

void setMissingPasswordHint(std::string hint) { gMissingPasswordHint = std::move(hint); }

Failure LinkedShell::loginFailure() {
    // Checked first, so that a Ctrl-C or a lost line is reported rather than the session's
    // cancellation it caused.
    if (Failure f = interruption()) return f;
    using admin::LoginFailure;
    switch (shell->adminSession().lastFailure()) {
        case LoginFailure::Cancelled:
            // With no password at hand the cancel means nobody could be asked, so it is a usage
            // error rather than the user's Cancel.
            if (host.passwordMissing())
                return {kExitUsage, "the switch asks for a password: " + gMissingPasswordHint + " (no terminal to ask on)"};
            return {kExitCancelled, "login cancelled"};
        case LoginFailure::NoPrompt: {
            const std::string& came = shell->adminSession().loginBytes();
            // What the switch did send is quoted, escaped and cut to 40 characters by escapedText,
            // so the user can judge the line.
            if (!came.empty())
                return {kExitNoAnswer, where_ + ": no password prompt from the switch: it sent \"" + escapedText(came, 40) +
                                                "\" (is the baud rate right, and the cable on the admin port?)"};
            return {kExitNoAnswer, where_ + ": no password prompt from the switch after 10 s (is the cable on the "
                                            "admin port, and the baud rate right?)"};
        }
        case LoginFailure::Denied:
            return {kExitRefused, where_ + ": the switch answered \"Access Canceled!\" (administration is locked)"};
        case LoginFailure::NoAck:
            return {kExitNoAnswer, where_ + ": no answer from the switch after the password"};
        case LoginFailure::Refused:
            return {kExitRefused, where_ + ": the switch refused the password"};
        case LoginFailure::Busy:
            return {kExitRefused, where_ + ": administration is busy (the switch said SORRY)"};
        case LoginFailure::None: break;
    }
    return {};
}

Failure LinkedShell::reopen() {
    close();
    // The loss is cleared before open so that checks inside the new open do not see the old loss.
    // On failure the saved errno and text are restored, so lineLost stays true.
    const int lost = lostError_;
    const std::string why = lostWhy_;
    lostError_ = 0;
    Failure f = open(false);
    if (f) {
        lostError_ = lost;
        lostWhy_ = why;
    }
    return f;
}

std::string LinkedShell::lostReason() const {
    // ISDN reports the link's own text. On serial lines, ECONNRESET reads as NO CARRIER, EIO and
    // EPIPE as a device that went away, and any other errno through strerror.
    if (lostError_ == 0) return {};
    if (!options_.isdn.empty()) return lostWhy_;
    if (lostError_ == ECONNRESET) return "the modem said NO CARRIER";
    if (lostError_ == EIO || lostError_ == EPIPE) return "the device hung up or went away";
    return std::strerror(lostError_);
}

Failure LinkedShell::interruption() const {
    // The watcher's flag is set at once; the posted cancel runs when the loop gets to it.
    if (cancelled_ || InterruptWatcher::interrupted()) return {kExitCancelled, "cancelled"};
    // An ISDN call says why it went in the link's own words.
    if (lostError_ != 0 && !options_.isdn.empty()) return {kExitNoAnswer, where_ + ": " + lostWhy_};
    if (lostError_ != 0) return {kExitNoAnswer, where_ + ": the line was lost (" + lostReason() + ")"};
    return {};
}

Failure LinkedShell::declined() const {
    // A question nobody could answer gives kExitUsage, and a No the user gave gives kExitCancelled
    // with the question quoted.
    if (!host.unanswered().empty())
        return {kExitUsage, "\"" + host.unanswered() + "\" needs an answer: give --yes or --no (no terminal to ask on)"};
    if (host.declined()) return {kExitCancelled, "cancelled: answered No to \"" + host.declinedQuestion() + "\""};
    return {};
}

void LinkedShell::leave() {
    // MON is sent only on a link that is up and not lost, since nothing could carry it otherwise.
    if (shell->link().linkUp() && lostError_ == 0) shell->returnToIdle();
}

void LinkedShell::finish() {
    // A link that is already down is neither left nor closed again.
    if (!shell->link().linkUp()) return;
    leave();
    close();
}

void LinkedShell::close() {
    // The close follows the link type in the settings: ISDN closes the call, and every other type
    // closes the serial port.
    if (shell->link().settings().linkType == admin::kIsdn) shell->link().closeIsdn();
    else shell->link().closeSerial();
}

}  // namespace tpx::cli
