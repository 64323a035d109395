// tpx identify: logs in to the switch's administration and prints what it says it is.
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "common/textlines.h"
#include "cli/linkedshell.h"
#include "tpxadmin/session/models.h"

namespace tpx::cli {

namespace {

// Shared between the parser's callbacks and the run lambda through make_shared, so the values
// parsed into these fields are the ones runIdentify reads.
struct IdentifyOptions {
    LinkOptions link;
    std::optional<std::string> password;
    OutputOptions output;
    bool json = false;
};

int runIdentify(const IdentifyOptions& o) {
    LinkedShell ls(o.link, o.password, {}, o.output);
    if (Failure f = ls.open()) return report(f);
    if (Failure f = ls.login()) {
        ls.finish();
        return report(f);
    }
    // A status of "TPX560 assumed" means the switch gave no identification. It is read, like the
    // session values below, before finish() closes the link.
    const bool answered = ls.host.status() != "TPX560 assumed";
    const admin::SessionValues v = ls.shell->session();
    ls.finish();
    // An interruption during the run wins over any result, even after a successful login.
    if (Failure f = ls.interruption()) return report(f);
    if (!answered) return fail(kExitNoAnswer, ls.where() + ": the switch sent no identification (TPX560 assumed)");
    // The nation is printed as four uppercase hex digits, with zeros in front: 0x31 gives "0031".
    char nation[8];
    std::snprintf(nation, sizeof nation, "%04X", v.nation);
    if (o.json) {
        // In JSON the name and version go through jsonQuote and the nation is a quoted hex string.
        // The plain-text output instead passes the version through escapedSiteText.
        std::printf("{\"model\": %d, \"name\": %s, \"version\": %s, \"nation\": \"%s\", \"extension\": %s}\n",
                    v.model, jsonQuote(admin::statusBarName(v.model)).c_str(), jsonQuote(v.version).c_str(), nation,
                    v.extensionMemory ? "true" : "false");
        return kExitOk;
    }
    std::printf("model:      %d %s\n", v.model, admin::statusBarName(v.model).c_str());
    std::printf("version:    %s\n", escapedSiteText(v.version).c_str());
    std::printf("nation:     %s\n", nation);
    std::printf("extension:  %s\n", v.extensionMemory ? "yes (MEMU)" : "no");
    return kExitOk;
}

}  // namespace

void defineIdentify(Command& c) {
    auto o = std::make_shared<IdentifyOptions>();
    c.describe("log in and print the switch's model, version and nation",
                 "Logs in to the switch's administration (the password as keypad digits, * and #)\n"
                 "and prints the model, software version, nation code and whether the switch has\n"
                 "extension memory.")
        .link(o->link)
        .password(o->password)
        .output(o->output)
        .flag("--json", o->json, "print the result as one JSON object")
        .run([o] { return runIdentify(*o); });
}

}  // namespace tpx::cli
