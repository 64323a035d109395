// What every tpx subcommand that talks to a switch starts with: the TpxAdmin engines on a
// real-time loop, the TPX home seeded, the link opened from the options, Ctrl-C wired to the
// engines' own Cancel, and each way of failing turned into its exit status and one line.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/clihost.h"
#include "cli/command.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "common/realtimeloop.h"
#include "tpxadmin/shell/adminshell.h"

namespace tpx::cli {

// What a login that needs a password nobody gave tells the user to do (by default: give
// --password); a command that takes passwords from elsewhere says where.
void setMissingPasswordHint(std::string hint);

class LinkedShell {
public:
    LinkedShell(const LinkOptions& link, std::optional<std::string> password, const Answers& answers,
                const OutputOptions& output);
    ~LinkedShell();

    // Checks the settings in force and opens the link. On a direct line it then sends MON,
    // as TpxAdmin does when it opens one, unless `release` is false: a switch that a lost
    // line left in a transfer, a table program or programming takes no login before MON.
    Failure open(bool release = true);
    // Login, acknowledgement and identification; the failure says which step failed.
    Failure login();
    // Why the last login (run by a command of the shell) failed; none when it did not.
    Failure loginFailure();
    // Leaves administration on the switch (return to idle: MON) unless the line is gone.
    void leave();
    // leave(), then closes the link.
    void finish();
    // Closes the link.
    void close();
    // After a lost line: closes the link and opens it again as open(false) does. On a
    // failure the line stays lost.
    Failure reopen();
    // Why the line was lost, in words ("the device hung up or went away"); empty while it is up.
    std::string lostReason() const;

    // Ctrl-C arrived: the running step has been told to cancel.
    bool cancelled() const { return cancelled_; }
    // The line went away under the command (the device's reader reported it).
    bool lineLost() const { return lostError_ != 0; }
    // The failure for a command that was cancelled or lost its line, else none.
    Failure interruption() const;
    // The failure a question that was not answered Yes leaves: a question nobody could
    // answer (2) or the user's No (5).
    Failure declined() const;
    // Where the link goes, for messages.
    const std::string& where() const { return where_; }

    RealTimeLoop loop;
    std::unique_ptr<DeviceOpener> opener;
    CliHost host;
    std::unique_ptr<admin::AdminShell> shell;

private:
    // A Modem link: waits for the init string's OK, dials and waits for CONNECT.
    Failure dial();
    // The exit status and words of a failed ISDN call by isdnlink's code.
    Failure isdnFailure(int code) const;
    LinkOptions options_;
    std::string where_;
    bool cancelled_ = false;
    int lostError_ = 0;
    std::string lostWhy_;
    std::unique_ptr<InterruptWatcher::Scope> interrupts_;
};

}  // namespace tpx::cli
