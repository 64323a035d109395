// tpx decode-trace: board trace lines captured on site (a TpxAdmin log, a terminal capture)
// read back with the descriptions TpxAdmin's terminal inserts, one output line per input
// line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/commands.h"
#include "common/files.h"
#include "common/textlines.h"
#include "cli/tracetable.h"
#include "tpxadmin/trace/decoder.h"

namespace tpx::cli {

namespace {

struct DecodeTraceOptions {
    std::vector<Step> table;
    std::vector<std::string> files;
};

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f && f != stdin) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Decodes `in` to stdout; false when stdout refused the text (errno tells why).
bool decodeStream(std::FILE* in, const admin::BoardTable& table) {
    admin::TraceFileDecoder decoder(table);
    TerminalText shown;  // the trace's own text may hold anything
    char buf[65536];
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, in);
        std::string out = shown.feed(n ? decoder.feed({buf, n}) : decoder.finish());
        if (n == 0) out += shown.finish();
        if (!out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return false;
        if (n == 0) break;
    }
    return std::fflush(stdout) == 0;
}

int runDecodeTrace(const DecodeTraceOptions& o) {
    admin::BoardTable table;
    if (Failure f = slotTableFrom(o.table, table)) return report(f);
    // Every input is opened before anything is written.
    std::vector<std::string> names = o.files;
    if (names.empty()) names.push_back("-");
    std::vector<File> inputs;
    for (const std::string& name : names) {
        if (name == "-") {
            inputs.emplace_back(stdin);
            continue;
        }
        // A named file must be a regular one: a FIFO or a device would hold the command.
        SysStatus error;
        const int fd = openRegularFile(name, &error);
        File f(fd >= 0 ? ::fdopen(fd, "rb") : nullptr);
        if (!f && fd >= 0) ::close(fd);
        if (!f) return fail(kExitUsage, "cannot read " + name + ": " + (fd < 0 ? error.reason() : std::strerror(errno)));
        inputs.push_back(std::move(f));
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (decodeStream(inputs[i].get(), table)) {
            if (std::ferror(inputs[i].get())) return fail(kExitLocal, "cannot read " + names[i] + ": " + std::strerror(errno));
            continue;
        }
        if (errno == EPIPE) return kExitOk;  // whoever read the output has stopped reading
        return fail(kExitLocal, std::string("standard output: ") + std::strerror(errno));
    }
    return kExitOk;
}

}  // namespace

void defineDecodeTrace(Command& c) {
    auto o = std::make_shared<DecodeTraceOptions>();
    c.describe("decode board trace lines captured earlier",
               "Reads board trace lines from the files (or standard input; '-' is standard input too)\n"
               "and writes every line to standard output with the description TpxAdmin's terminal\n"
               "adds, such as \" < Off-Hook in STA_IDLE\". Lines may end with CR, LF or CR LF; the\n"
               "output ends each with LF. A line that already carries its description (a log\n"
               "written with decoding on) is written as it is. The slot table says which board\n"
               "sits in each slot: take it from the site's user file with --user, or give slots\n"
               "with --slot.")
        .exitHelp("Exit status: 0 success; 1 the output could not be written; 2 usage error (bad option,\n"
                  "a file that cannot be read, no slot table); 5 cancelled (Ctrl-C).\n");
    addSlotTableOptions(c, o->table);
    c.positional("FILE", o->files, "trace files to decode (default: standard input)", 0, -1)
        .run([o] { return runDecodeTrace(*o); });
}

}  // namespace tpx::cli
