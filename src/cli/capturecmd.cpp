// tpx capture show: a TpxDiag capture file's text as the console lays it out (carriage
// returns end lines, line feeds vanish, tabs are eight spaces), for reading captures where
// there is no display. The file is read and printed a piece at a time, so a capture of any
// size takes the same little memory; a file cut short prints what it holds and fails.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "cli/commands.h"
#include "common/files.h"
#include "tpxdiag/capture/capturefile.h"
#include "tpxdiag/capture/screentext.h"

namespace tpx::cli {

namespace {

struct CaptureOptions {
    std::vector<std::string> args;  // ACTION FILE
};

int runCapture(const CaptureOptions& o) {
    std::string file = o.args.at(1);
    // "-": standard input, kept in a private file while it is read (a capture may be large).
    TempFolder piped;
    if (file == "-") {
        if (SysStatus st = piped.create("tpx-capture-input"); !st) return fail(kExitLocal, st.message());
        const std::filesystem::path copy = piped.path() / "standard-input.dat";
        if (std::string why = standardInputTo(copy, std::uint64_t{1} << 32); !why.empty()) return fail(kExitUsage, why);
        file = copy.string();
    }
    SysStatus error;
    char last = '\n';
    // A write that fails ends the reading at once (a closed pipe must not cost the whole file).
    struct WriteFailed {
        int error;
    };
    std::optional<std::uint64_t> missing;
    try {
        missing = diag::streamCaptureFile(
            file,
            [&](std::string_view piece) {
                // The layout needs no state: each piece is converted on its own.
                const std::string shown = diag::consoleText(piece);
                if (shown.empty()) return;
                last = shown.back();
                if (std::fwrite(shown.data(), 1, shown.size(), stdout) != shown.size()) throw WriteFailed{errno};
            },
            &error);
    } catch (const WriteFailed& f) {
        if (f.error == EPIPE) return kExitOk;  // whoever read the output has stopped reading
        return fail(kExitLocal, std::string("standard output: ") + std::strerror(f.error ? f.error : EIO));
    }
    if (!missing) {
        if (error.code() == EINVAL) return fail(kExitUsage, o.args.at(1) + ": not a TpxDiag capture file");
        return fail(kExitUsage, error.message());
    }
    if (last != '\n') std::fputc('\n', stdout);  // a failure here is the final flush's (runTpx)
    if (*missing)
        return fail(kExitRefused, o.args.at(1) + ": the file ends early, " + std::to_string(*missing) +
                                      " bytes of the capture are missing");
    return kExitOk;
}

}  // namespace

void defineCapture(Command& c) {
    auto o = std::make_shared<CaptureOptions>();
    c.describe("read TpxDiag capture files: tpx capture show FILE.dat",
               "show FILE.dat prints the text of a capture file (saved by TpxDiag, automatically\n"
               "as T<hhmmss>.dat, or by tpx shell --capture) as TpxDiag's console lays it out:\n"
               "carriage returns end the lines, line feeds are dropped, a tab is eight spaces.\n"
               "A file that ends before its capture does is printed as far as it goes; the\n"
               "command then names the missing bytes and exits with 1.")
        .positional("action", o->args, "show, then the capture file", 2, 2)
        .actions({{"show", "print the capture file's text as TpxDiag's console lays it out"}})
        .run([o] { return runCapture(*o); });
}

}  // namespace tpx::cli
