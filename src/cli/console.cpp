// tpx console: the TpxAdmin terminal without a window. Opens the link as TpxAdmin does (same
// port parameters, same transcript) and shows what the switch sends through the terminal's
// own rules.
//
//   --send TEXT...  each text is sent in turn and the answer shown until the line has been
//                   idle for --idle ms
//   a terminal      raw mode: keys go out as typed, nothing is echoed locally (a password
//                   typed at the switch's prompt is not shown); Ctrl-A X leaves, Ctrl-A
//                   Ctrl-A sends a Ctrl-A
//   a pipe          line mode: each line is sent with CR instead of LF, until end of input
//   --decode-trace  board trace lines are shown with their descriptions, as TpxAdmin's
//                   terminal shows them on a direct serial link
//   --reconnect     a line that goes away (an adapter pulled out, a terminal server
//                   restarted) is waited for, up to --timeout, and opened again; the gap is
//                   marked in what the console shows
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/inputreader.h"
#include "cli/linkedshell.h"
#include "common/linegap.h"
#include "cli/tracetable.h"

namespace tpx::cli {

namespace {

// How often a lost line's device is looked for.
constexpr int kReconnectPollMs = 200;

struct ConsoleOptions {
    LinkOptions link;
    OutputOptions output;
    std::vector<std::string> sends;
    std::optional<int> idleMs;
    std::optional<int> timeoutS;
    bool decodeTrace = false;
    bool reconnect = false;
    std::vector<Step> table;  // --user and --slot
};

termios gSaved{};
bool gRaw = false;

void restoreTerminal() {
    if (gRaw) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
    gRaw = false;
}

// Keys as typed, no echo, no signals from the keyboard (Ctrl-C goes to the switch); output
// processing stays on so line ends show as the terminal expects.
bool enterRawMode() {
    if (::tcgetattr(STDIN_FILENO, &gSaved) != 0) return false;
    termios raw = gSaved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
    gRaw = true;
    InterruptWatcher::setForcedExitHook(restoreTerminal);
    return true;
}

int runConsole(const ConsoleOptions& o) {
    admin::BoardTable table = admin::emptyBoardTable();
    if (o.decodeTrace) {
        if (Failure f = slotTableFrom(o.table, table)) return report(f);
    } else if (!o.table.empty()) {
        return fail(kExitUsage, "--user and --slot give the slot table for --decode-trace");
    }
    LinkedShell ls(o.link, std::nullopt, {}, o.output);
    if (o.decodeTrace) {
        // The terminal decodes on a direct serial link only, as TpxAdmin's does.
        if (ls.shell->link().settings().linkType != admin::kDirect)
            return fail(kExitUsage, "--decode-trace works on a direct serial link, not over a modem or ISDN");
        ls.shell->acceptBoardTable(table);
    }
    ls.host.showTerminal = true;
    RealTimeLoop& loop = ls.loop;
    admin::AdminShell& shell = *ls.shell;
    const int idleMs = o.idleMs.value_or(1000);
    const std::int64_t deadline = o.timeoutS ? loop.monotonicMs() + *o.timeoutS * 1000LL : EventLoop::kForever;

    std::int64_t lastData = loop.monotonicMs();
    shell.link().setConsumer(admin::kModeTerminal, [&](ByteView chunk) {
        lastData = loop.monotonicMs();
        shell.showChunk(chunk);
    });
    if (Failure f = ls.open(false)) return report(f);  // the console sends only what it is told
    auto stopped = [&] { return ls.cancelled() || ls.lineLost() || loop.monotonicMs() >= deadline; };
    // With --reconnect, a lost line is opened again as soon as its device is back; the gap
    // shows in the console as two marked lines. False when it did not come back in time.
    auto cameBack = [&] {
        if (!o.reconnect || !ls.lineLost() || ls.cancelled() || InterruptWatcher::interrupted()) return false;
        const std::int64_t lostAt = loop.monotonicMs();
        shell.showChunk(asBytes(lineLostMark(loop, ls.lostReason(), ls.where())));
        ls.close();
        while (!ls.cancelled() && !InterruptWatcher::interrupted() && loop.monotonicMs() < deadline) {
            if (!ls.reopen()) {
                shell.showChunk(asBytes(lineBackMark(loop, lostAt)));
                return true;
            }
            loop.waitUntil([&] { return ls.cancelled(); }, std::min<std::int64_t>(kReconnectPollMs, deadline - loop.monotonicMs()));
        }
        return false;
    };
    auto waitIdle = [&] {
        lastData = loop.monotonicMs();
        // Time itself ends this wait, so it always waits with a deadline.
        while (!stopped()) {
            const std::int64_t left = std::min(lastData + idleMs, deadline) - loop.monotonicMs();
            if (left <= 0) return;
            loop.waitUntil(stopped, left);
        }
    };

    bool leftByUser = false;
    if (!o.sends.empty()) {
        for (const std::string& s : o.sends) {
            if (stopped() && !cameBack()) break;
            shell.link().sendBlock(asBytes(unescape(s)));
            waitIdle();
        }
    } else {
        const bool raw = ::isatty(STDIN_FILENO) == 1 && enterRawMode();
        if (raw && !o.output.quiet)
            std::fprintf(stderr, "Connected to %s. Ctrl-A X leaves.\n", ls.where().c_str());
        bool ended = false;
        {
            InputReader input(
                loop, raw, [&](const std::string& text) { shell.link().sendBlock(asBytes(text)); },
                [&] { ended = true; });
            do loop.waitUntil([&] { return ended || stopped(); }, deadline - loop.monotonicMs());
            while (!ended && cameBack());
        }
        restoreTerminal();
        if (!raw) {
            waitIdle();
            while (cameBack()) waitIdle();  // the answer to the last lines, across a gap
        }
        if (raw) leftByUser = true;  // Ctrl-A X or the end of typing: the user is done
    }
    // With --timeout the console is shown until then, whatever follows the last text (a
    // capture as on site); without it the run ends once the line has fallen idle.
    if (o.timeoutS && !leftByUser) {
        do loop.waitUntil(stopped, deadline - loop.monotonicMs());
        while (cameBack());
    }
    std::fputc('\n', stdout);
    flushStdout();
    ls.close();
    return report(ls.interruption());
}

}  // namespace

void defineConsole(Command& c) {
    auto o = std::make_shared<ConsoleOptions>();
    c.describe("show the switch's administration console; send texts to it",
                 "Each --send TEXT is sent in turn (\\r, \\n, \\t, \\b, \\\\ and \\xNN are understood) and\n"
                 "the answer shown until the line has been idle for --idle ms. Without --send: on a\n"
                 "terminal, keys go to the switch as typed and nothing is echoed (Ctrl-A X leaves,\n"
                 "Ctrl-A Ctrl-A sends Ctrl-A); from a pipe, each line is sent with CR until the end\n"
                 "of input. The run ends once the line has been idle for --idle ms after the last\n"
                 "text; with --timeout S it shows the console until S seconds have passed (a\n"
                 "terminal's Ctrl-A X leaves at once). With --decode-trace, board trace lines show with the descriptions\n"
                 "TpxAdmin's terminal adds (see tpx decode-trace for the slot table).")
        .link(o->link)
        .output(o->output)
        .texts("--send", o->sends, "a text to send (repeatable)")
        .number("--idle", o->idleMs, 1, 600000, "how long the line must be idle before the next text (default 1000)",
                "MS")
        .number("--timeout", o->timeoutS, 1, 86400, "show the console for this many seconds, then end", "S")
        .flag("--decode-trace", o->decodeTrace,
              "show board trace lines with their descriptions (the slot table from --user or --slot)")
        .flag("--reconnect", o->reconnect,
              "when the line goes away (an adapter pulled out), wait for its device to come back (up to --timeout) "
              "and carry on; the gap is marked in the output");
    addSlotTableOptions(c, o->table);
    c.run([o] { return runConsole(*o); });
}

}  // namespace tpx::cli
