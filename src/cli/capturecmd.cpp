// tpx capture show: a TpxDiag capture file's text as the console lays it out (carriage
// returns end lines, line feeds vanish, tabs are eight spaces), for reading captures where
// there is no display.
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "tpxdiag/capture/capturefile.h"
#include "tpxdiag/capture/screentext.h"

namespace tpx::cli {

namespace {

struct CaptureOptions {
    std::vector<std::string> args;  // ACTION FILE
};

int runCapture(const CaptureOptions& o) {
    const std::string& file = o.args.at(1);
    SysStatus error;
    const auto text = diag::loadCaptureFile(file, &error);
    if (!text) {
        if (error.code() == EINVAL) return fail(kExitUsage, file + ": not a TpxDiag capture file");
        return fail(kExitUsage, error.message());
    }
    std::string shown = diag::consoleText(*text);
    if (!shown.empty() && shown.back() != '\n') shown.push_back('\n');
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : fail(kExitUsage, "cannot write the output");
}

}  // namespace

void defineCapture(Command& c) {
    auto o = std::make_shared<CaptureOptions>();
    c.describe("read TpxDiag capture files: tpx capture show FILE.dat",
               "show FILE.dat prints the text of a capture file (saved by TpxDiag, automatically\n"
               "as T<hhmmss>.dat, or by tpx shell --capture) as TpxDiag's console lays it out:\n"
               "carriage returns end the lines, line feeds are dropped, a tab is eight spaces.")
        .positional("action", o->args, "show, then the capture file", 2, 2)
        .actions({{"show", "print the capture file's text as TpxDiag's console lays it out"}})
        .run([o] { return runCapture(*o); });
}

}  // namespace tpx::cli
