/*
 * Emulates a switch's maintenance shell on one serial line. Bytes from the line enter through
 * receive and run one at a time through byte, which acts on state_ and gathers a line. On CR,
 * endOfLine passes the line to runMaint, runMonitor or the utility's yes/no answer, which may
 * change state_. All output goes through say, which applies the silent and slow faults before
 * handing text to the paced output; prompt adds the split fault on top. Delayed callbacks share
 * the alive_ flag that the destructor clears, and command answers are fixed text or lines derived
 * from the seed or the generator in next.
 */
#include "sim/maintshell.h"

#include <cstdio>
#include <sstream>

#include "sim/switchsim.h"

namespace tpx::sim {

namespace {

constexpr std::string_view kMaintPrompt = "maint> ";
constexpr std::string_view kMonPrompt = "mon> ";

// Splits on any whitespace, so runs of blanks collapse and leading or trailing blanks vanish: "
// stn   215 " gives {"stn", "215"}, and an empty or blank line gives no words.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// A positive number, or -1.
int number(const std::string& w) {
    // The six-digit cap keeps std::stoi within int. A sign, a space or any other character gives
    // -1, and so does "1234567"; "0" gives 0, which the callers' range checks then judge.
    if (w.empty() || w.size() > 6) return -1;
    for (char c : w)
        if (c < '0' || c > '9') return -1;
    return std::stoi(w);
}

// snprintf into a 256-byte buffer cuts any output longer than 255 characters and still terminates
// it, so every line built through here must stay under that length.
std::string format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

constexpr const char* kHelp =
    "Commands:\r\n"
    "  sys             system status\r\n"
    "  ver             software versions\r\n"
    "  alm             alarm list          clralm   clear the alarms\r\n"
    "  slot            board configuration\r\n"
    "  stn N           station status      stnr A B stations A to B\r\n"
    "  trk N           CO line status\r\n"
    "  mem             memory usage        time     system time\r\n"
    "  log             error log           trace N  N call records\r\n"
    "  rport N         station recovery    rsetco N CO line recovery\r\n"
    "  rmg             maintenance modem reset\r\n"
    "  mon             monitor             util     database utility\r\n"
    "  x               leave the shell\r\n";

// Both tables are indexed by a station's hash in stationLine: five types and eight states, with
// IDLE filling four of the eight state slots.
constexpr const char* kStationTypes[] = {"Digital keyset 24B", "Digital keyset 12B", "Single line phone",
                                         "DSS console", "Digital keyset 7B"};
constexpr const char* kStationStates[] = {"IDLE", "IDLE", "IDLE", "BUSY", "IDLE", "DND", "RINGING", "OUT OF SERVICE"};
// The event of a trace record is picked by bits 6 to 8 of its random value.
constexpr const char* kTraceEvents[] = {"OFFHOOK", "DIAL", "RINGBACK", "ANSWER", "ONHOOK", "TRANSFER", "HOLD", "RELEASE"};

}  // namespace

// random_ starts from the seed through a multiply and add that wrap modulo 2^32; the +1 makes seed
// 0 start at 1.
MaintShellSim::MaintShellSim(EventLoop& loop, ShellConfig config, Sink toLine)
    : loop_(loop),
      config_(std::move(config)),
      out_(loop, config_.baud, config_.bitsPerChar, std::move(toLine)),
      random_(config_.seed * 2654435761u + 1) {}

// Pending slow or split callbacks hold copies of alive_. Clearing the flag here makes any callback
// that runs after destruction do nothing instead of touching this object.
MaintShellSim::~MaintShellSim() { *alive_ = false; }

// A linear congruential step modulo 2^32. The low bits of such a sequence repeat with short
// periods, so the low 8 bits are dropped and the result has 24 bits.
std::uint32_t MaintShellSim::next() {
    random_ = random_ * 1664525u + 1013904223u;
    return random_ >> 8;
}

void MaintShellSim::say(std::string_view text) {
    // silent drops every answer, echo included. Empty text is skipped, so no empty write is made
    // and no timer is started.
    if (config_.faults.silent || text.empty()) return;
    if (!config_.faults.slow) {
        out_.write(asBytes(text));
        return;
    }
    // With slow, each piece is written kSlowMs later from the event loop. The text is copied into
    // the callback because the view may not outlive this call, and the alive copy guards against a
    // destroyed shell.
    auto alive = alive_;
    loop_.postAfter(ShellConfig::kSlowMs, [this, alive, t = std::string(text)] {
        if (*alive) out_.write(asBytes(t));
    });
}

void MaintShellSim::prompt(std::string_view text) {
    // Only prompts of two or more characters are split.
    if (!config_.faults.split || text.size() < 2) return say(text);
    // The prompt in two writes: a reader sees it arrive in two chunks.
    const std::size_t half = text.size() / 2;
    say(text.substr(0, half));
    auto alive = alive_;
    loop_.postAfter(ShellConfig::kSplitMs, [this, alive, rest = std::string(text.substr(half))] {
        if (*alive) say(rest);
    });
}

void MaintShellSim::receive(ByteView bytes) {
    // Each byte runs the whole state machine, so a chunk holding a full line and its CR acts
    // exactly like the same bytes sent one at a time.
    for (std::uint8_t b : bytes) byte(b);
}

void MaintShellSim::byte(std::uint8_t b) {
    // tracing_ is set only after trace has queued all its records, and the first byte after that
    // clears it. If the paced output has already drained, the trace had ended and the byte is
    // handled normally below.
    if (tracing_) {
        tracing_ = false;
        if (!out_.idle()) {
            // Any byte stops a running trace; the byte itself is taken.
            out_.discard();
            say("\r\nTrace stopped.\r\n");
            prompt(kMaintPrompt);
            return;
        }
    }
    switch (state_) {
        // Asleep and Canceled ignore every byte except CR, and neither collects anything into
        // line_.
        case State::Asleep:
            if (b == '\r') {
                say("\r\n");
                prompt("PASSWORD:");
                state_ = State::Password;
            }
            return;
        case State::Canceled:
            if (b == '\r') {
                say("\r\n");
                prompt(kMaintPrompt);
                state_ = State::Maint;
            }
            return;
        default: break;
    }
    // LF and NUL are dropped, so a CR LF pair ends one line rather than two.
    if (b == '\n' || b == 0) return;
    if (b == '\r') return endOfLine();
    // BS and DEL erase the last character, and the echo backs up, blanks and backs up again.
    // Nothing is echoed while the password is typed, so the erase is not echoed there either.
    if (b == 0x08 || b == 0x7F) {
        if (!line_.empty()) {
            line_.pop_back();
            if (state_ != State::Password) say("\b \b");
        }
        return;
    }
    if (line_.size() >= 80) return;  // the shell's line is 80 characters
    line_.push_back(static_cast<char>(b));
    // Echo is one say call per byte, so under the slow fault each keystroke's echo gets its own 5
    // s timer.
    if (state_ != State::Password) say(std::string(1, static_cast<char>(b)));
}

void MaintShellSim::endOfLine() {
    std::string line;
    // The swap empties line_ before any command runs, so the next byte starts a fresh line
    // whatever the command does to state_.
    line.swap(line_);
    switch (state_) {
        case State::Password:
            // A wrong password only repeats the prompt, with no limit on attempts, and password
            // lines are never recorded in lines_.
            if (line == config_.password) {
                say("\r\n\r\n" + modelName(config_.model) + " maintenance shell  V" + config_.version +
                    "\r\nType help for a list of commands.\r\n\r\n");
                prompt(kMaintPrompt);
                state_ = State::Maint;
            } else {
                say("\r\nIncorrect password.\r\n\r\n");
                prompt("PASSWORD:");
            }
            return;
        case State::Maint:
            say("\r\n");
            // Every line entered at maint>, empty ones included, is recorded before it runs.
            lines_.push_back(line);
            return runMaint(line);
        case State::Monitor:
            say("\r\n");
            lines_.push_back(line);
            return runMonitor(line);
        case State::Utility:
            say("\r\n");
            lines_.push_back(line);
            // Only a single y or Y confirms; anything else, including an empty line, cancels.
            // "Canceled!" has no line end and no prompt, and the shell then waits in Canceled for
            // a CR.
            if (line == "y" || line == "Y") {
                say("Backing up the database to flash memory... done.\r\n\r\n");
                prompt(kMaintPrompt);
                state_ = State::Maint;
            } else {
                say("Canceled!");
                state_ = State::Canceled;
            }
            return;
        default: return;
    }
}

std::string MaintShellSim::stationLine(int station) const {
    // Hashing the station number with the seed makes a station show the same type and state every
    // time for a given seed. The port puts 16 stations on each slot from slot 2, so 215 gives 2/16
    // and 216 gives 3/01.
    const std::uint32_t h = static_cast<std::uint32_t>(station) * 2654435761u ^ config_.seed;
    return format("  %3d   %d/%02d   %-20s %s\r\n", station, 2 + (station - 200) / 16, 1 + (station - 200) % 16,
                  kStationTypes[h % 5], kStationStates[(h >> 5) % 8]);
}

void MaintShellSim::runMaint(const std::string& line) {
    const auto w = words(line);
    // arg(i) is the i-th word as a number, or -1 when that word is absent or not all digits.
    auto arg = [&](std::size_t i) { return w.size() > i ? number(w[i]) : -1; };
    const std::string cmd = w.empty() ? std::string() : w[0];
    const std::string model = modelName(config_.model);

    // An empty line runs nothing and just gets the blank line and prompt at the end.
    if (cmd.empty()) {
    } else if (cmd == "help" || cmd == "?") {
        say(kHelp);
    } else if (cmd == "sys") {
        say(format("System status          %s  V%s\r\n", model.c_str(), config_.version.c_str()));
        say("  Uptime               12 days 04:31:07\r\n"
            "  CPU load             7 %\r\n"
            "  Call processing      RUNNING\r\n"
            "  Stations in service  48 / 56\r\n"
            "  CO lines in service  11 / 12\r\n"
            "  Active calls         3\r\n"
            "  Alarms               2 (1 major, 1 minor)\r\n");
    } else if (cmd == "ver") {
        say(format("Software versions\r\n  MAIN    MPB      V%s  2009-03-17\r\n", config_.version.c_str()));
        say("  BOOT    MPB      V1.3    2007-11-02\r\n"
            "  SLOT 1  DLIB16   V2.1\r\n"
            "  SLOT 2  DLIB16   V2.1\r\n"
            "  SLOT 3  SLIB8    V1.7\r\n"
            "  SLOT 4  LCOB8    V3.0\r\n");
    } else if (cmd == "alm") {
        say(" No  Date   Time      Level  Slot  Description\r\n"
            "  1  03/17  08:12:44  MAJOR  4     CO line 7: no loop current\r\n"
            "  2  03/17  10:05:02  MINOR  2     Station 215 not responding\r\n");
    } else if (cmd == "clralm") {
        say("2 alarms cleared.\r\n");
    } else if (cmd == "slot") {
        say(" Slot  Board    Ports  State\r\n"
            "  1    DLIB16   16     IN SERVICE\r\n"
            "  2    DLIB16   16     IN SERVICE\r\n"
            "  3    SLIB8     8     IN SERVICE\r\n"
            "  4    LCOB8     8     MAJOR ALARM\r\n"
            "  5    LCOB4     4     IN SERVICE\r\n"
            "  6    (empty)\r\n");
    } else if (cmd == "stn" || cmd == "rport" || cmd == "trk" || cmd == "rsetco") {
        const int n = arg(1);
        const bool station = cmd == "stn" || cmd == "rport";
        if (n < 0) {
            say(cmd + (station ? ": station number missing\r\n" : ": CO line number missing\r\n"));
        } else if (station && (n < 200 || n > 263)) {
            say(format("%s: no station %d (stations are 200 to 263)\r\n", cmd.c_str(), n));
        } else if (!station && (n < 1 || n > 12)) {
            say(format("%s: no CO line %d (CO lines are 1 to 12)\r\n", cmd.c_str(), n));
        } else if (cmd == "stn") {
            say(" Stn   Port   Type                 State\r\n" + stationLine(n));
        } else if (cmd == "trk") {
            say(format("CO line %d\r\n  Port      slot 4 / circuit %d\r\n  Type      loop start\r\n"
                       "  State     %s\r\n  Calls     %d today\r\n",
                       n, n, n == 7 ? "NO LOOP CURRENT" : "IDLE", 3 + n * 7 % 11));
        } else if (cmd == "rport") {
            say(format("Station %d: port reset... done.\r\n", n));
        } else {
            say(format("CO line %d: circuit reset... done.\r\n", n));
        }
    } else if (cmd == "stnr") {
        int a = arg(1), b = arg(2);
        if (a < 0 || b < 0) {
            say("stnr: two station numbers needed\r\n");
        } else {
            // The two numbers may come in either order, and the range is then clamped to 200..263.
            // So "stnr 300 100" lists all 64 stations, while "stnr 270 280" prints only the
            // header.
            if (a > b) std::swap(a, b);
            a = std::max(a, 200);
            b = std::min(b, 263);
            say(" Stn   Port   Type                 State\r\n");
            for (int s = a; s <= b; ++s) say(stationLine(s));
        }
    } else if (cmd == "mem") {
        say("Memory        total      used      free\r\n"
            "  RAM         4096 KB    2873 KB   1223 KB\r\n"
            "  Flash       8192 KB    6121 KB   2071 KB\r\n"
            "  Database     512 KB     388 KB    124 KB\r\n");
    } else if (cmd == "time") {
        // Only the clock comes from the event loop; the date is fixed.
        const LocalTime t = loop_.localTime();
        say(format("System time  2026-03-17 %02d:%02d:%02d\r\n", t.hour, t.minute, t.second));
    } else if (cmd == "log") {
        static constexpr const char* kErrors[] = {"DLIB16 slot 2: frame error", "LCOB8 slot 4: no loop current",
                                                  "Station 215: link down", "Station 215: link up",
                                                  "MPB: watchdog warning", "SLIB8 slot 3: ring generator fault"};
        say(" No  Date   Time      Error\r\n");
        // Each of the 24 entries derives its time from i. The day runs from 03/10 (i = 1) to 03/16
        // (i = 24), and the seed shifts which error each line names.
        for (int i = 1; i <= 24; ++i)
            say(format(" %2d  03/%02d  %02d:%02d:%02d  %s\r\n", i, 10 + i / 4, (i * 7) % 24, (i * 13) % 60,
                       (i * 29) % 60, kErrors[(i * 5 + config_.seed) % 6]));
    } else if (cmd == "rmg") {
        say("Maintenance modem card reset. The modem restarts in 5 seconds.\r\n");
    } else if (cmd == "mon") {
        // mon, util, trace and x return early because they print their own prompt or none,
        // skipping the blank line and maint> below.
        say("Monitor mode. Type x to return to the maintenance shell.\r\n\r\n");
        prompt(kMonPrompt);
        state_ = State::Monitor;
        return;
    } else if (cmd == "util") {
        say("Database Utility...\r\nBack up the database to flash memory (y/n)? ");
        state_ = State::Utility;
        return;
    } else if (cmd == "trace") {
        const int n = arg(1);
        // A missing or non-numeric count gives 100 records, and "trace 0" prints only the header
        // and the end.
        trace(n < 0 ? 100 : n);
        return;
    } else if (cmd == "x") {
        say("Maintenance shell closed.\r\n");
        // No prompt follows: the shell sleeps until the next CR asks for the password again.
        state_ = State::Asleep;
        return;
    } else {
        say("Unknown command '" + cmd + "'. Type help for a list of commands.\r\n");
    }
    say("\r\n");
    prompt(kMaintPrompt);
}

void MaintShellSim::runMonitor(const std::string& line) {
    const auto w = words(line);
    const std::string cmd = w.empty() ? std::string() : w[0];
    if (cmd == "x") {
        say("\r\n");
        prompt(kMaintPrompt);
        state_ = State::Maint;
        return;
    }
    // The monitor knows only stat and x, and an empty line just gets the prompt again.
    if (cmd == "stat") {
        say("Calls 1234  Lost 2  Busy hour 10:00-11:00  Peak 17\r\n");
    } else if (!cmd.empty()) {
        say("mon: unknown command '" + cmd + "'\r\n");
    }
    prompt(kMonPrompt);
}

void MaintShellSim::trace(int records) {
    // Every record is queued at once into the paced output. Draining them takes time at a paced
    // baud rate, and that drain is what a byte arriving in byte() cuts short.
    say(format("Call trace, %d records (any key stops it)\r\n", records));
    for (int i = 0; i < records; ++i) {
        const std::uint32_t r = next();
        // Records are 37 ms apart from 09:00:00.000, so record 100 is at 3700 ms, 09:00:03.700.
        // STN falls in 200..263 and CO in 1..12, the same ranges stn and trk accept.
        const int ms = i * 37;
        say(format("%02d:%02d:%02d.%03d  STN %3u  %-8s  CO %2u  %010u\r\n", 9 + ms / 3600000 % 12, ms / 60000 % 60,
                   ms / 1000 % 60, ms % 1000, 200 + r % 64, kTraceEvents[(r >> 6) % 8], 1 + (r >> 9) % 12,
                   r % 1000000000u));
    }
    say("End of trace.\r\n\r\n");
    prompt(kMaintPrompt);
    // tracing_ is set last, after the records and the prompt are queued. Zero records leave
    // nothing to stop.
    tracing_ = records > 0;
}

}  // namespace tpx::sim
