// tpx upgrade-local: one local software upgrade of a TPX-12 or TPX-24W over a serial line,
// with a progress line on stderr and the session's result as the exit status.
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/upgradeargs.h"
#include "common/files.h"
#include "common/realtimeloop.h"
#include "locallyra/session.h"

namespace tpx::cli {

namespace {

// Everything the command line fills in for one run. The map in phases points at fields of this
// same object's in.timing, so those pointers stay valid only while the object lives;
// defineUpgradeLocal keeps it alive by sharing it with both lambdas.
struct LocalOptions {
    LinkOptions link;
    UpgradeArgs upgrade;
    local::SessionInputs in;
    std::shared_ptr<std::map<std::string, upgrade::Phase*>> phases;
};

// The home is seeded before the link settings are read from it. A settings-file problem is
// reported before a problem with the merged settings, and either one ends with the usage status
// before anything is written or opened.
int runUpgradeLocal(LocalOptions& o) {
    const fs::path home = tpxHome();
    seedHome(home, shippedDataDir());
    const admin::LinkSettings s = settingsWith(o.link, home);
    std::string problem = settingsFileProblem(o.link, home);
    if (problem.empty()) problem = settingsProblem(o.link, s);
    if (!problem.empty()) return fail(kExitUsage, problem);
    // The --timing values go through the pointers in phases into in.timing, so this must come
    // before in is handed to the session.
    applyTimings(o.upgrade, *o.phases);
    local::SessionInputs& in = o.in;
    in.system = o.upgrade.system;
    // Without --test-method the test method is 0; without --trace-level the trace level is 2.
    in.testMethod = o.upgrade.testMethod.value_or(0);
    in.traceLevel = o.upgrade.traceLevel.value_or(2);
    in.first = o.upgrade.files[0];
    in.second = o.upgrade.files[1];
    // The session's port number is one more than the settings' index, so index 0 becomes 1.
    in.port.port = s.portIndex + 1;
    in.port.baud = s.baudRate;
    in.port.dataBits = s.dataBits;
    in.port.parity = s.parity;
    in.port.stopCode = s.stopBits;
    // The monitor names the line the command was given (a device, or COMn and its device).
    in.port.name = linkName(o.link, s);
    // Remembered for the next run, as the wizard does.
    upgrade::writeUserInfo(home / upgrade::kLocalUserInfo, {in.first, in.second, *o.upgrade.systemName});

    // These are declared in dependency order and destroyed in reverse, so the session goes first
    // and the loop last. No early-stop predicate is given below and allowEarlyStop() is never
    // called here, so monitor.stoppable() stays false for a local upgrade.
    RealTimeLoop loop;
    auto opener = openerFor(o.link, loop);
    UpgradeMonitor monitor(o.upgrade, loop);
    upgrade::SessionTrace trace;
    local::Session session(loop, *opener, monitor, trace, in);
    InterruptWatcher::Scope guard("the upgrade is not stopped halfway (the switch would be left without "
                                  "software); press Ctrl-C again to end it anyway");
    const int result = session.run();
    // The exit status is what reportUpgrade returns for the result code, with resultMessage giving
    // the code's words.
    return reportUpgrade(monitor, result, local::Session::resultMessage(result), trace, session);
}

}  // namespace

void defineUpgradeLocal(Command& c) {
    auto o = std::make_shared<LocalOptions>();
    // Each --timing name maps to one timing field. The local session has a version phase but no
    // line or disconnect phase.
    o->phases = std::make_shared<std::map<std::string, upgrade::Phase*>>(std::map<std::string, upgrade::Phase*>{
        {"negotiation", &o->in.timing.negotiation},
        {"checksum", &o->in.timing.checksum},
        {"version", &o->in.timing.version},
        {"data", &o->in.timing.data},
        {"others", &o->in.timing.others}});
    c.describe("send new software to a TPX-12 or TPX-24W over a serial line",
                 "Sends the two ROM image files to the switch's maintenance port in 256-byte blocks:\n"
                 "login, boot checksums, version, both files with their total checksums (a refused\n"
                 "total restarts that file). Monitor lines and a progress line go to stderr; the\n"
                 "trace files to ./Trace (LocalHHMMSS.prt, .001, .002).")
        .link(o->link);
    // addUpgradeOptions checks --timing names against this map, so a name missing here is
    // rejected.
    addUpgradeOptions(c, o->upgrade, o->phases);
    // An empty string passes the check; any other text is the usage error shown.
    c.check([o] {
        if (!o->link.isdn.empty() || !o->link.modem.empty())
            return std::string("upgrade-local goes over a serial line: --port, --device, --tcp or --rfc2217 (no --isdn, --modem)");
        if (!o->link.transcript.empty())
            return std::string("upgrade-local keeps its own trace files in ./Trace: --transcript does not apply");
        return std::string();
    });
    c.exitHelp(kUpgradeExitHelp);
    c.run([o] { return runUpgradeLocal(*o); });
}

}  // namespace tpx::cli
