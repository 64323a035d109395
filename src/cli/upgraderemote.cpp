// tpx upgrade-remote: one remote software upgrade of a TPX-12 or TPX-24W over an ISDN data
// call (CAPI 2.0 through libcapi20), with a progress line on stderr and the session's result
// as the exit status.
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/upgradeargs.h"
#include "common/files.h"
#include "common/realtimeloop.h"
#include "platform/libcapi.h"
#include "remotelyra/session.h"

namespace tpx::cli {

namespace {

// The number comes from --isdn. Unlike the local command, no link settings are read: the call goes
// through libcapi20.
struct RemoteOptions {
    std::string number;
    UpgradeArgs upgrade;
    remote::SessionInputs in;
    std::shared_ptr<std::map<std::string, upgrade::Phase*>> phases;
};

int runUpgradeRemote(RemoteOptions& o) {
    const fs::path home = tpxHome();
    seedHome(home, shippedDataDir());
    applyTimings(o.upgrade, *o.phases);
    remote::SessionInputs& in = o.in;
    in.system = o.upgrade.system;
    in.number = o.number;
    in.testMethod = o.upgrade.testMethod.value_or(0);
    in.traceLevel = o.upgrade.traceLevel.value_or(2);
    in.first = o.upgrade.files[0];
    in.second = o.upgrade.files[1];
    // The number is remembered along with the two files and the system name.
    upgrade::writeUserInfo(home / upgrade::kRemoteUserInfo, {o.number, in.first, in.second, *o.upgrade.systemName});

    RealTimeLoop clock;
    LibCapi20 capi;
    UpgradeMonitor monitor(o.upgrade, clock);
    upgrade::SessionTrace trace;
    remote::Session session(capi, clock, monitor, trace, in);
    // During the call and the first questions nothing is halfway: Ctrl-C ends the session.
    monitor.allowEarlyStop();
    // The predicate is passed to the guard, unlike in upgrade-local, and lets the guard know when
    // a Ctrl-C may end the session.
    InterruptWatcher::Scope guard("the upgrade is not stopped halfway (the switch would be left without "
                                  "software); press Ctrl-C again to end it anyway",
                                  [&monitor] { return monitor.stoppable(); });
    const int result = session.run();
    // A stopped result counts as a cancellation only when Ctrl-C was pressed. A stop for any other
    // reason is reported like any other result. The progress line is ended before the message is
    // printed.
    if (result == upgrade::kResultStopped && InterruptWatcher::interrupted()) {
        monitor.progress().end();
        return fail(kExitCancelled, "cancelled before the switch was asked to take new software (nothing was sent)");
    }
    return reportUpgrade(monitor, result, remote::Session::resultMessage(result), trace, session);
}

}  // namespace

void defineUpgradeRemote(Command& c) {
    auto o = std::make_shared<RemoteOptions>();
    // The remote session has line and disconnect phases but no version phase.
    o->phases = std::make_shared<std::map<std::string, upgrade::Phase*>>(std::map<std::string, upgrade::Phase*>{
        {"line", &o->in.timing.line},
        {"negotiation", &o->in.timing.negotiation},
        {"checksum", &o->in.timing.checksum},
        {"data", &o->in.timing.data},
        {"disconnect", &o->in.timing.disconnect},
        {"others", &o->in.timing.others}});
    c.describe("send new software to a TPX-12 or TPX-24W over an ISDN call",
                 "Calls the switch and sends the two ROM image files in 1024-byte blocks: service\n"
                 "negotiation, boot checksums, both files with their total checksums (a refused total\n"
                 "restarts that file). Monitor lines and a progress line go to stderr; the trace\n"
                 "files to ./Trace (RemoteHHMMSS.prt, .001, .002). CAPI is libcapi20's: a local\n"
                 "controller or the remote CAPI server of ~/.capi20rc.")
        .text("--isdn", o->number, "the switch's number", "NUMBER");
    addUpgradeOptions(c, o->upgrade, o->phases);
    c.check([o] {
        // The number must be 1 to 253 characters, each a digit, * or #. "0301234*5" passes, while
        // "+4930" fails on the '+'.
        if (o->number.empty() || o->number.size() > 253 || o->number.find_first_not_of("0123456789*#") != std::string::npos)
            return std::string("--isdn NUMBER (digits, * and #) is needed");
        return std::string();
    });
    c.exitHelp(kUpgradeExitHelp);
    c.run([o] { return runUpgradeRemote(*o); });
}

}  // namespace tpx::cli
