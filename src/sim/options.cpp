// tpxsim's options through CLI11. Every option is declared once, in declare(): its names,
// the name of its value, its help, the check of a value (whole, in range, known) and what
// taking it sets. The parser and --help (helpText) both walk those declarations, so an
// option cannot be taken without being documented, nor documented without being taken.
#include "sim/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <climits>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

#include "common/textlines.h"

namespace tpx::sim {

namespace {

// Each value is checked (the reason it is refused, empty when it is taken) before it is taken.
using Check = std::function<std::string(const std::string& value)>;
using Take = std::function<void(const std::string& value)>;

// `text` as a whole number (decimal digits only, nothing before or after them), or nothing.
std::optional<long long> wholeNumber(std::string_view text) {
    // The first character must be a digit, which rules out a sign or a leading space. from_chars
    // must consume all of the text and fails on a value beyond long long, so "12a", "-3" and
    // "99999999999999999999" all give nothing.
    long long n = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// The phrase that refusals and fault messages share, for example "a whole number from 50 to
// 100000000".
std::string rangeText(long long lo, long long hi) {
    return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

// A number in [lo, hi]; `orZero`: 0 too (it switches something off: pacing, a rate check).
std::optional<long long> numberIn(const std::string& value, long long lo, long long hi, bool orZero) {
    const std::optional<long long> n = wholeNumber(value);
    // With orZero, 0 passes even when it lies below lo: --baud 0 is taken although the range
    // starts at 50.
    if (n && ((*n >= lo && *n <= hi) || (orZero && *n == 0))) return n;
    return std::nullopt;
}

// ---- faults ----------------------------------------------------------------------------
//
// A fault is a name, or a name and a number after a colon ("nak:3": K counts blocks,
// packets, records, stores or keys from 1; an upgrade's K is a block number, from 0).

struct Fault {
    // The name as typed before any colon. Two entries may share it when one is counted and one is
    // not, as record-split does.
    const char* name;
    bool counted;  // takes ":K"
    // The inclusive bounds for K, ignored when counted is false.
    long long min, max;
    // Applies the fault to the options, with k 0 for uncounted faults. The captureless lambdas in
    // the tables convert to this plain function pointer, which lets the tables be constexpr.
    void (*set)(SimOptions& o, int k);
};

// The upper bound that means no limit. Being INT_MAX, it also keeps K within int when findFault
// casts it.
constexpr long long kAny = INT_MAX;

// --fault: the administration port.
constexpr Fault kAdminFaults[] = {
    {"no-prompt", false, 0, 0, [](SimOptions& o, int) { o.sim.faults.noPrompt = true; }},
    {"deny", false, 0, 0, [](SimOptions& o, int) { o.sim.faults.deny = true; }},
    {"ident-silent", false, 0, 0, [](SimOptions& o, int) { o.sim.faults.identSilent = true; }},
    {"ident-short", false, 0, 0, [](SimOptions& o, int) { o.sim.faults.identShort = true; }},
    {"ident-split", false, 0, 0, [](SimOptions& o, int) { o.sim.faults.identSplit = true; }},
    {"ident-model", true, 0, 255, [](SimOptions& o, int k) { o.sim.faults.identModel = k; }},
    {"bad-block", true, 1, kAny, [](SimOptions& o, int k) { o.sim.database.faults.badBlock = k; }},
    {"bad-block-always", true, 1, kAny,
     [](SimOptions& o, int k) { o.sim.database.faults.badBlock = k, o.sim.database.faults.badEvery = true; }},
    {"stall", true, 1, kAny, [](SimOptions& o, int k) { o.sim.database.faults.stallBlock = k; }},
    {"stall-always", true, 1, kAny,
     [](SimOptions& o, int k) { o.sim.database.faults.stallBlock = k, o.sim.database.faults.stallEvery = true; }},
    {"garbage", true, 1, kAny, [](SimOptions& o, int k) { o.sim.database.faults.garbageBlock = k; }},
    {"nak", true, 1, kAny, [](SimOptions& o, int k) { o.sim.database.faults.nakPacket = k; }},
    {"nak-always", true, 1, kAny,
     [](SimOptions& o, int k) { o.sim.database.faults.nakPacket = k, o.sim.database.faults.nakEvery = true; }},
    {"lost", true, 1, kAny, [](SimOptions& o, int k) { o.sim.database.faults.lostAt = k; }},
    {"packet-wrong", true, 1, kAny, [](SimOptions& o, int k) { o.sim.database.faults.wrongPacket = k; }},
    {"record-bad", true, 1, kAny, [](SimOptions& o, int k) { o.sim.tables.faults.badRecord = k; }},
    {"record-bad-always", true, 1, kAny,
     [](SimOptions& o, int k) { o.sim.tables.faults.badRecord = k, o.sim.tables.faults.badTimes = 1 << 30; }},
    {"record-stall", true, 1, kAny, [](SimOptions& o, int k) { o.sim.tables.faults.stallRecord = k; }},
    {"filler", true, 1, kAny, [](SimOptions& o, int k) { o.sim.tables.faults.fillerRecord = k; }},
    {"record-split", false, 0, 0, [](SimOptions& o, int) { o.sim.tables.faults.split = true; }},
    {"record-split", true, 1, kAny, [](SimOptions& o, int k) { o.sim.tables.faults.splitRecord = k; }},
    {"record-wrong", true, 1, kAny, [](SimOptions& o, int k) { o.sim.tables.faults.wrongRecord = k; }},
    {"record-flip", true, 1, kAny, [](SimOptions& o, int k) { o.sim.tables.faults.flipRecord = k; }},
    {"record-flip-every", true, 1, kAny,
     [](SimOptions& o, int k) { o.sim.tables.faults.flipRecord = k, o.sim.tables.faults.flipEvery = true; }},
    {"table-silent", false, 0, 0, [](SimOptions& o, int) { o.sim.tables.faults.silent = true; }},
    {"store-nak", true, 1, kAny, [](SimOptions& o, int k) { o.sim.tables.faults.nakStore = k; }},
    {"store-nak-always", true, 1, kAny,
     [](SimOptions& o, int k) { o.sim.tables.faults.nakStore = k, o.sim.tables.faults.nakEvery = true; }},
    {"store-error", true, 1, kAny, [](SimOptions& o, int k) { o.sim.tables.faults.errorStore = k; }},
    {"store-silent", true, 1, kAny, [](SimOptions& o, int k) { o.sim.tables.faults.silentStore = k; }},
    {"store-wrong", true, 1, kAny, [](SimOptions& o, int k) { o.sim.tables.faults.wrongStore = k; }},
    {"store-no-text", true, 1, kAny, [](SimOptions& o, int k) { o.sim.tables.faults.noTextStore = k; }},
    {"keys-silent", true, 1, kAny, [](SimOptions& o, int k) { o.sim.faults.keysSilentAfter = k; }},
};

// --isdn-fault: the switch behind the number, then the network.
constexpr Fault kIsdnFaults[] = {
    {"no-nego", false, 0, 0, [](SimOptions& o, int) { o.isdnFaults.noNegoStart = true; }},
    {"service-nack", false, 0, 0, [](SimOptions& o, int) { o.isdnFaults.serviceNack = true; }},
    {"wrong-service", false, 0, 0, [](SimOptions& o, int) { o.isdnFaults.wrongService = true; }},
    {"packet-fail", true, 1, kAny, [](SimOptions& o, int k) { o.isdnFaults.packetFailAt = k; }},
    {"clear-negotiation", false, 0, 0, [](SimOptions& o, int) { o.isdnFaults.clearInNegotiation = true; }},
    {"clear-data", true, 0, kAny, [](SimOptions& o, int k) { o.isdnFaults.clearAfterData = k; }},
    {"b3-clear", true, 0, kAny, [](SimOptions& o, int k) { o.networkFaults.b3ClearAfterFrames = k; }},
    {"refuse-connect", false, 0, 0, [](SimOptions& o, int) { o.networkFaults.connectConfInfo = 0x3009; }},
    {"refuse-b3", false, 0, 0, [](SimOptions& o, int) { o.networkFaults.b3ConfInfo = 0x3007; }},
    {"refuse-disconnect-b3", false, 0, 0, [](SimOptions& o, int) { o.networkFaults.refuseDisconnectB3 = true; }},
    {"no-disconnect-ind", false, 0, 0, [](SimOptions& o, int) { o.networkFaults.noDisconnectInd = true; }},
};

// --upgrade-fault: the maintenance port in download mode, or the remote upgrade service.
constexpr Fault kUpgradeFaults[] = {
    {"nack", true, 0, kAny, [](SimOptions& o, int k) { o.upgradeFaults.nackBlock = k; }},
    {"nack-always", true, 0, kAny,
     [](SimOptions& o, int k) { o.upgradeFaults.nackBlock = k, o.upgradeFaults.nackAlways = true; }},
    {"silent", true, 0, kAny, [](SimOptions& o, int k) { o.upgradeFaults.silentBlock = k; }},
    {"silent-always", true, 0, kAny,
     [](SimOptions& o, int k) { o.upgradeFaults.silentBlock = k, o.upgradeFaults.silentAlways = true; }},
    {"stray", true, 0, kAny, [](SimOptions& o, int k) { o.upgradeFaults.strayBlock = k; }},
    {"drop", true, 0, kAny, [](SimOptions& o, int k) { o.upgradeFaults.dropBlock = k; }},
    {"packet-fail", true, 0, kAny, [](SimOptions& o, int k) { o.upgradeFaults.packetFailBlock = k; }},
    {"no-prompt", false, 0, 0, [](SimOptions& o, int) { o.upgradeFaults.noPrompt = true; }},
    {"no-version", false, 0, 0, [](SimOptions& o, int) { o.upgradeFaults.noVersion = true; }},
    {"boot-mismatch", false, 0, 0, [](SimOptions& o, int) { o.upgradeFaults.bootMismatch = true; }},
    {"total-nack", false, 0, 0, [](SimOptions& o, int) { o.upgradeFaults.totalNack = true; }},
    {"clear-checksum", false, 0, 0, [](SimOptions& o, int) { o.upgradeFaults.clearAtChecksum = true; }},
    {"clear-restart", false, 0, 0, [](SimOptions& o, int) { o.upgradeFaults.clearAtRestart = true; }},
};

// --modem-fault: how every dial ends, or a call that goes down after SECONDS in data mode.
using Call = ModemConfig::Call;
// Each call-outcome entry sets the same field, so of busy, no-answer, no-carrier and no-dialtone
// the last one taken is the one used. drop is limited to a day in seconds.
constexpr Fault kModemFaults[] = {
    {"busy", false, 0, 0, [](SimOptions& o, int) { o.modemConfig.call = Call::Busy; }},
    {"no-answer", false, 0, 0, [](SimOptions& o, int) { o.modemConfig.call = Call::NoAnswer; }},
    {"no-carrier", false, 0, 0, [](SimOptions& o, int) { o.modemConfig.call = Call::NoCarrier; }},
    {"no-dialtone", false, 0, 0, [](SimOptions& o, int) { o.modemConfig.call = Call::NoDialtone; }},
    {"drop", true, 1, 86400, [](SimOptions& o, int k) { o.modemConfig.dropAfterSeconds = k; }},
};

// --shell-fault: the maintenance shell.
constexpr Fault kShellFaults[] = {
    {"silent", false, 0, 0, [](SimOptions& o, int) { o.shellConfig.faults.silent = true; }},
    {"slow", false, 0, 0, [](SimOptions& o, int) { o.shellConfig.faults.slow = true; }},
    {"split", false, 0, 0, [](SimOptions& o, int) { o.shellConfig.faults.split = true; }},
};

// The fault `value` names in `table` with its number, or nothing with `why` set.
template <std::size_t N>
const Fault* findFault(const Fault (&table)[N], const std::string& value, int* k, std::string* why) {
    // Without a colon, the whole value is the name and counted is false. "nak:" has a colon and an
    // empty number, which numberIn then refuses.
    const std::size_t colon = value.find(':');
    const std::string name = value.substr(0, colon);
    const bool counted = colon != std::string::npos;
    bool known = false;
    // Entries whose name matches but whose counted differs are skipped, so "record-split" and
    // "record-split:3" each reach their own entry. known records whether the name matched at all.
    for (const Fault& f : table) {
        if (name != f.name) continue;
        known = true;
        if (f.counted != counted) continue;
        if (!counted) return &f;
        // The first counted entry with the name decides, and a K out of its range ends the search.
        // "nak:0" gives "does not end in a whole number from 1", and "drop:90000" in the modem
        // table names the range 1 to 86400.
        const std::optional<long long> n = numberIn(value.substr(colon + 1), f.min, f.max, false);
        if (n) {
            *k = static_cast<int>(*n);
            return &f;
        }
        *why = "does not end in " +
               (f.max == kAny ? "a whole number from " + std::to_string(f.min) : rangeText(f.min, f.max));
        return nullptr;
    }
    *why = !known ? "is no fault tpxsim knows" : counted ? "takes no number" : "needs a number: " + name + ":K";
    return nullptr;
}

template <std::size_t N>
Check faultCheck(const Fault (&table)[N]) {
    // The tables are namespace-scope arrays with static storage, so capturing them by reference
    // stays valid after declare returns. The check keeps only the reason and discards K.
    return [&table](const std::string& v) {
        int k = 0;
        std::string why;
        findFault(table, v, &k, &why);
        return why;
    };
}

template <std::size_t N>
Take faultTake(const Fault (&table)[N], SimOptions& o) {
    // This runs only for values that passed the check, so findFault finds the entry here. o is
    // captured by reference and must outlive the parse.
    return [&table, &o](const std::string& v) {
        int k = 0;
        std::string why;
        if (const Fault* f = findFault(table, v, &k, &why)) f->set(o, k);
    };
}

// ---- the options -------------------------------------------------------------------------

// The declarations, in the order --help lists them. Every value given is checked, the last of
// an option given twice is taken; a fault option takes every one.
void declare(CLI::App& app, SimOptions& o) {
    // CLI11 reports a refusal as "--name: <why>"; the value is shown escaped, so a stray
    // control character on the command line reaches the terminal as text.
    auto checked = [](Check check) {
        // A validator passes a value when its function returns an empty string. A refusal is the
        // escaped value in quotes followed by the reason.
        return CLI::Validator(
            [check](std::string& v) {
                const std::string why = check(v);
                return why.empty() ? why : "\"" + escapedText(v, 40) + "\" " + why;
            },
            "");
    };
    auto option = [&](const std::string& names, const std::string& valueName, const std::string& help, Check check,
                      Take take) {
        // Declares a single-valued option: take runs with the string once the value is validated,
        // and take_last makes a repeated option yield only its final value.
        app.add_option_function<std::string>(names, take, help)
            ->type_name(valueName)
            ->take_last()
            ->check(checked(check));
    };
    auto faults = [&](const std::string& names, const std::string& help, Check check, Take take) {
        // A fault option gathers all its occurrences (take_all), one value each (expected(1) and
        // no extra arguments). take then runs on each in turn, so a fault given twice sets its
        // field twice and the later take wins.
        app.add_option_function<std::vector<std::string>>(
               names,
               [take](const std::vector<std::string>& values) {
                   for (const std::string& v : values) take(v);
               },
               help)
            ->type_name("NAME")
            ->expected(1)
            ->allow_extra_args(false)
            ->take_all()
            ->check(checked(check));
    };
    // Flags take no value, and take_last keeps the last occurrence.
    auto flag = [&](const std::string& names, bool& out, const std::string& help) {
        app.add_flag(names, out, help)->take_last();
    };
    auto text = [&](const std::string& names, std::string& out, const std::string& valueName,
                    const std::string& help) {
        // Free text: every value passes, including the empty string (--password '').
        option(names, valueName, help, [](const std::string&) { return std::string(); },
               [&out](const std::string& v) { out = v; });
    };
    // A whole number in [lo, hi] (or 0 with `orZero`) into `out`.
    auto number = [&](const std::string& names, auto& out, long long lo, long long hi, bool orZero,
                      const std::string& valueName, const std::string& help) {
        option(
            names, valueName, help,
            [lo, hi, orZero](const std::string& v) {
                // A refusal reads, for example, "is not 0 or a whole number from 50 to 100000000"
                // for --baud.
                if (numberIn(v, lo, hi, orZero)) return std::string();
                return std::string("is not ") + (orZero ? "0 or " : "") + rangeText(lo, hi);
            },
            [&out, lo, hi, orZero](const std::string& v) {
                // The check has already passed, so numberIn has a value here. It is cast to the
                // type of out, whatever integer field that is.
                out = static_cast<std::remove_reference_t<decltype(out)>>(*numberIn(v, lo, hi, orZero));
            });
    };
    // One of `words`: its index goes to `take`.
    auto oneOf = [&](const std::string& names, const std::string& valueName, const std::string& help,
                     std::vector<std::string> words, std::function<void(std::size_t)> take) {
        std::string list;
        for (std::size_t i = 0; i < words.size(); ++i)
            list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
        option(
            names, valueName, help,
            [words, list](const std::string& v) {
                return std::find(words.begin(), words.end(), v) != words.end() ? std::string() : "is not " + list;
            },
            [words, take](const std::string& v) {
                // The word's index, which is valid because the check found the word; take maps it
                // to the setting.
                take(static_cast<std::size_t>(std::find(words.begin(), words.end(), v) - words.begin()));
            });
    };

    app.set_help_flag("-h,--help", "this help");
    // -V prints this text. A bare --version is handled in readCommandLine before parsing, because
    // --version is also the option that sets the simulated software version.
    app.set_version_flag("-V", std::string("tpxsim ") + TPX_VERSION,
                         "tpxsim's own version (so does --version alone)");
    text("--pty", o.link, "LINK", "create a pseudo-terminal and make LINK a symlink to it");
    number("--baud", o.sim.baud, 50, 100000000, true, "N",
           "pace the switch's output at N baud (0 = no pacing; default 9600)");
    number("--line-rate", o.lineRate, 50, 100000000, true, "N",
           "garble what arrives while the pseudo-terminal is set to another\n"
           "rate than N baud, as a real line does: shows that the program\n"
           "(or a terminal server in front of the line) set the rate");
    option(
        "--model", "CODE",
        "model code: 1 TPX300, 2 TPX560, 3 TPX-RVII, 4 TPX-LYRA,\n"
        "5 TPX-WLYRA; add 16 for the Hotel variant (default 2)",
        [](const std::string& v) {
            // Values 1..21 whose low four bits are 1..5 pass, which means 1..5 and 17..21. 18 is 2
            // + 16, the TPX560 Hotel variant; 6..16 fail, 16 because 16 & 15 is 0.
            const std::optional<long long> n = numberIn(v, 1, 21, false);
            return n && (*n & 15) >= 1 && (*n & 15) <= 5
                       ? std::string()
                       : std::string("is not a model code (1 to 5, or 17 to 21 for the Hotel variant)");
        },
        [&o](const std::string& v) { o.sim.model = std::stoi(v); });
    option(
        "--version", "TEXT",
        "software version, five characters (default 4.1Aa); -V, or\n"
        "--version alone, prints tpxsim's own version",
        [](const std::string& v) { return v.size() == 5 ? std::string() : std::string("is not five characters"); },
        [&o](const std::string& v) { o.sim.version = v; });
    option(
        "--nation", "HEX", "nation code (default 82FF)",
        [](const std::string& v) {
            // One to four hex digits, so the value parsed in base 16 is at most 0xFFFF and fits
            // the 16-bit field.
            return !v.empty() && v.size() <= 4 && v.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos
                       ? std::string()
                       : std::string("is not a nation code (one to four hex digits)");
        },
        [&o](const std::string& v) { o.sim.nation = static_cast<std::uint16_t>(std::stoul(v, nullptr, 16)); });
    text("--password", o.sim.password, "DIGITS",
         "admin password (default 1234; '' for none: the default\n"
         "\"tovrix\" is accepted)");
    flag("--ext-memory", o.sim.extensionMemory, "the switch has extension memory");
    // The full unsigned 32-bit range, 0 to 4294967295.
    number("--seed", o.sim.seed, 0, 4294967295LL, false, "N", "seed of the simulated database contents");
    oneOf("--ack", "MODE",
          "answer to a login: accept (default), refuse (0xF3),\n"
          "sorry (\"SORRY\"), silent (no answer)",
          {"accept", "refuse", "sorry", "silent"}, [&o](std::size_t i) {
              // Listed in the same order as the words, so the index picks the mode.
              constexpr AckMode kModes[] = {AckMode::Accept, AckMode::Refuse, AckMode::Sorry, AckMode::Silent};
              o.sim.ack = kModes[i];
          });
    faults("--fault",
           "inject a fault (repeatable): no-prompt, deny (\"Access\n"
           "Canceled!\"), ident-silent, ident-short, ident-split,\n"
           "ident-model:CODE (the identification names model CODE, 0..255,\n"
           "as a byte changed on the line would leave it);\n"
           "in transfers (K counts blocks or packets from 1):\n"
           "bad-block:K, bad-block-always:K, stall:K, stall-always:K,\n"
           "garbage:K, nak:K, nak-always:K, lost:K, packet-wrong:K (the\n"
           "K-th upload packet acknowledged but kept with a byte changed);\n"
           "in the speed-dial and station-name tables (K counts records or\n"
           "stores from 1): record-bad:K, record-bad-always:K (a record the PC\n"
           "must refuse), record-stall:K, filler:K, record-split (every record\n"
           "in two parts), record-split:K (the K-th record in two parts),\n"
           "record-wrong:K (the K-th station record names station 9997,\n"
           "once), record-flip:K (the K-th record with one digit of its\n"
           "number or letter of its name changed, on the first read),\n"
           "record-flip-every:K (changed on every read, each time otherwise),\n"
           "table-silent, store-nak:K, store-nak-always:K, store-error:K,\n"
           "store-silent:K, store-wrong:K (the K-th store is acknowledged\n"
           "but kept with one character changed), store-no-text:K (kept with\n"
           "a name that is no text, sent so on every read);\n"
           "in programming by keyset: keys-silent:K (the switch stops after\n"
           "the K-th key: no answer, nothing stored)",
           faultCheck(kAdminFaults), faultTake(kAdminFaults, o));
    // 16 << 20 is 16777216 bytes, the limit for both database sizes.
    number("--basic-size", o.sim.database.basicSize, 1, 16 << 20, false, "N",
           "bytes of the basic database (default 49152)");
    number("--ext-size", o.sim.database.extSize, 0, 16 << 20, false, "N",
           "bytes of the extension database (default 8192)");
    number("--speed-fill", o.sim.tables.speedFill, 0, 100, false, "PCT",
           "percent of the speed-dial bins that hold a number (default 40)");
    text("--store-log", o.sim.tables.storeLog, "FILE",
         "append every table store received (hex) and its answer to FILE");
    text("--dump", o.dumpDir, "DIR",
         "write basic.bin and ext.bin to DIR after every upload and at exit,\n"
         "speeddial.txt and stations.txt at start and after every store,\n"
         "and programs.txt (the values saved in programming, one\n"
         "PROGRAM|STATION|FIELD=VALUE a line) after every save\n"
         "(the ISDN switch's into DIR/isdn when there is a --pty too)");
    number("--isdn", o.isdnPort, 0, 65535, false, "PORT",
           "run a simulated ISDN network (remote CAPI) on 127.0.0.1:PORT\n"
           "(0: any free port)");
    // Rate 0 passes through orZero, although it lies below the 1000 minimum.
    number("--isdn-rate", o.isdnRate, 1000, 100000000, true, "BPS",
           "the B-channel's rate (default 64000; 0: frames cross at once)");
    option(
        "--isdn-number", "N",
        "the switch's number (default 0123): it answers for remote\n"
        "administration, its console and database inside the frames",
        [](const std::string& v) {
            // Up to 40 characters, each a digit, * or #.
            return !v.empty() && v.size() <= 40 && v.find_first_not_of("0123456789*#") == std::string::npos
                       ? std::string()
                       : std::string("is not a number to call (digits, * and #)");
        },
        [&o](const std::string& v) { o.isdnNumber = v; });
    faults("--isdn-fault",
           "the switch: no-nego, service-nack, wrong-service, packet-fail:K,\n"
           "clear-negotiation, clear-data:K (it hangs up after K data frames);\n"
           "the network: b3-clear:K (the data channel drops after the\n"
           "caller's K-th frame, Reason_B3 0x3302, and the call is left up),\n"
           "refuse-connect (CONNECT_CONF Info 0x3009), refuse-b3\n"
           "(CONNECT_B3_CONF Info 0x3007), refuse-disconnect-b3\n"
           "(DISCONNECT_B3_CONF Info 0x2001, the call stays up),\n"
           "no-disconnect-ind (a DISCONNECT_REQ is confirmed, and its\n"
           "DISCONNECT_IND never comes) (repeatable). The network prints a\n"
           "line when it drops a data channel and when the caller's\n"
           "DISCONNECT_REQ follows (\"... N ms after ...\")",
           faultCheck(kIsdnFaults), faultTake(kIsdnFaults, o));
    text("--capi20rc", o.capiHome, "DIR", "write DIR/.capi20rc naming the network (use DIR as HOME)");
    text("--key-log", o.sim.keyLog, "FILE", "append every key code received in administration to FILE");
    flag("--board-trace", o.sim.boardTrace,
         "print board trace lines on the console while nobody is in\n"
         "administration (calls on the boards of the database header)");
    number("--trace-interval", o.sim.traceIntervalMs, 1, 3600000, false, "MS",
           "one trace line every MS milliseconds (default 250)");
    number("--trace-burst", o.sim.traceBurst, 0, 10000000, false, "N",
           "the first trace tick sends N lines back to back and the trace ends\n"
           "(a busy switch); their size and last line are printed on stdout");
    oneOf("--upgrade", "SYSTEM",
          "a TPX-12 or TPX-24W: the pty serves its maintenance port in download\n"
          "mode (the local software upgrade) instead of the administration\n"
          "port, and the ISDN switch grants the remote upgrade service;\n"
          "--seed chooses its installed software, --dump DIR receives\n"
          "first.bin and second.bin of its memory after an upgrade",
          {"TPX-12", "TPX-24W"}, [&o](std::size_t i) { o.upgradeSystem = i == 0 ? "TPX-12" : "TPX-24W"; });
    text("--upgrade-version", o.upgradeVersion, "TEXT", "its VERSION_INF text");
    faults("--upgrade-fault",
           "nack:K, nack-always:K, silent:K, silent-always:K, stray:K,\n"
           "drop:K (K a block number; over ISDN the call is cleared there),\n"
           "packet-fail:K (ISDN), no-prompt, no-version, boot-mismatch,\n"
           "total-nack, clear-checksum, clear-restart (ISDN) (repeatable)",
           faultCheck(kUpgradeFaults), faultTake(kUpgradeFaults, o));
    flag("--modem", o.modem,
         "a Hayes data modem answers on the line first (AT commands, ATDT\n"
         "dials the switch: CONNECT 9600, then the switch's console, or\n"
         "with --shell its maintenance shell, fresh for every call)");
    faults("--modem-fault",
           "busy, no-answer, no-carrier, no-dialtone (how every dial ends),\n"
           "drop:SECONDS (the call goes down after that long in data mode)",
           faultCheck(kModemFaults), faultTake(kModemFaults, o));
    number("--modem-ring", o.modemConfig.ringMs, 0, 600000, false, "MS",
           "time from a dial to its result (default 1000)");
    text("--make-images", o.imagesDir, "DIR",
         "write an image pair for --upgrade SYSTEM and --seed (first.bin,\n"
         "second.bin: its boot areas, new software elsewhere) and exit");
    flag("--shell", o.shell,
         "the pty serves the maintenance shell (TpxDiag's side) instead of\n"
         "the administration port: a CR asks \"PASSWORD:\", then \"maint>\"");
    text("--shell-password", o.shellConfig.password, "TEXT", "the shell's password (default tpx)");
    faults("--shell-fault",
           "silent (never answers), slow (answers 5 s late), split (prompts\n"
           "arrive in two writes) (repeatable)",
           faultCheck(kShellFaults), faultTake(kShellFaults, o));
}

// How the options go together, once each is taken: empty when they do.
std::string combinationProblem(const SimOptions& o) {
    // --make-images stands alone: it needs only --upgrade, and the other checks are skipped.
    if (!o.imagesDir.empty()) return o.upgradeSystem.empty() ? "--make-images needs --upgrade SYSTEM" : "";
    // A negative isdnPort counts as --isdn not given.
    if (o.link.empty() && o.isdnPort < 0) return "give --pty LINK or --isdn PORT";
    // A modem fault shows as a call outcome other than Connect or a nonzero drop time; either one
    // without --modem is refused.
    const bool modemFault = o.modemConfig.call != ModemConfig::Call::Connect || o.modemConfig.dropAfterSeconds > 0;
    if (modemFault && !o.modem) return "--modem-fault needs --modem";
    return {};
}

// CLI11's account of a command line it could not take, as the one line a user reads.
std::string usageText(const CLI::ParseError& e, const CLI::App& app) {
    // ExtrasError means something was left that no option took. A first leftover starting with '-'
    // and longer than one character is reported as an unknown option; a lone "-" or any other word
    // is an unexpected argument.
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        const std::vector<std::string> extras = app.remaining();
        const std::string first = extras.empty() ? std::string() : extras.front();
        if (first.size() > 1 && first[0] == '-') return "unknown option \"" + escapedText(first, 40) + "\"";
        return "unexpected argument \"" + escapedText(first, 40) + "\"";
    }
    const std::string what = e.what();
    // "--baud: 1 required N missing": an option at the end without its value.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && what.find(" required ") != std::string::npos)
        return what.substr(0, what.find(':')) + " needs a value";
    // Any other error is passed on in CLI11's own words.
    return what;
}

// Appended to every refusal, whether it comes from parsing or from combinationProblem.
constexpr const char* kHint = " (run tpxsim --help)";

}  // namespace

CommandLine readCommandLine(const std::vector<std::string>& args) {
    CommandLine out;
    // "--version" last, without a value: tpxsim's own version, as -V.
    if (!args.empty() && args.back() == "--version") {
        out.then = CommandLine::Then::Version;
        return out;
    }
    CLI::App app;
    // declare binds every take to out.options, which the parse then fills.
    declare(app, out.options);
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them from the back
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out.then = CommandLine::Then::Help;
        return out;
    } catch (const CLI::CallForVersion&) {
        out.then = CommandLine::Then::Version;
        return out;
    } catch (const CLI::ParseError& e) {
        // Any other parse error refuses with one line plus the hint.
        out.then = CommandLine::Then::Refuse;
        out.error = usageText(e, app) + kHint;
        return out;
    }
    // Combinations are checked only after every value has been parsed and taken.
    if (std::string problem = combinationProblem(out.options); !problem.empty()) {
        out.then = CommandLine::Then::Refuse;
        out.error = problem + kHint;
    }
    return out;
}

std::string helpText() {
    CLI::App app;
    // scratch only receives the declarations. Nothing is parsed, so it keeps its defaults.
    SimOptions scratch;
    declare(app, scratch);
    std::string out =
        "Usage: tpxsim --pty LINK [OPTION]...\n"
        "  or:  tpxsim --isdn PORT [--pty LINK] [OPTION]...\n"
        "  or:  tpxsim --upgrade SYSTEM [--seed N] --make-images DIR\n"
        "A simulated TPX switch for tests, demos and training. With --pty, LINK becomes a\n"
        "symbolic link to a pseudo-terminal whose other side is the switch's administration\n"
        "port (with --shell its maintenance shell, with --upgrade its maintenance port in\n"
        "download mode): point a program's COM port at it (TPX_COM1=LINK). With --isdn, a\n"
        "simulated ISDN network answers on 127.0.0.1:PORT, which libcapi20 reaches through\n"
        "DIR/.capi20rc (--capi20rc DIR). Every value is checked before anything starts; a bad\n"
        "one ends tpxsim with status 2.\n"
        "\n"
        "Options:\n";
    // Each option as "  --name VALUE" with its help beside it from column 21 (below it when
    // the name is longer), continuation lines indented to the same column.
    constexpr std::size_t kColumn = 21;
    for (const CLI::Option* o : std::as_const(app).get_options()) {
        std::string head = "  ";
        // Short names get one dash and long names two, joined by commas, as in "  -h, --help".
        for (const std::string& n : o->get_snames()) head += (head.size() > 2 ? ", -" : "-") + n;
        for (const std::string& n : o->get_lnames()) head += (head.size() > 2 ? ", --" : "--") + n;
        // Only options that take a value show its name; a flag's maximum type size is 0.
        if (o->get_type_size_max() > 0) head += " " + o->get_type_name();
        // Pads the head to column 21 when at least two spaces remain, and otherwise adds just two
        // spaces. "  --pty LINK" (12 characters) is padded to 21, while "  --trace-interval MS"
        // (21) gets two spaces and its help starts further right.
        head += head.size() + 2 <= kColumn ? std::string(kColumn - head.size(), ' ') : std::string(2, ' ');
        std::string help = o->get_description();
        // Every newline in the help gets 21 spaces after it. The next search starts just past the
        // newline and passes over the inserted spaces.
        for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
            help.insert(at + 1, std::string(kColumn, ' '));
        out += head + help + "\n";
    }
    out +=
        "\n"
        "Signals: SIGINT, SIGTERM and SIGHUP end tpxsim. SIGUSR1 ends every injected fault\n"
        "(--fault, --ack, --modem-fault, --shell-fault, --upgrade-fault; --isdn-fault and the\n"
        "ISDN switch's from its next call on), writes the --dump files and prints\n"
        "\"tpxsim: faults ended\": the switch behaves from then on, in whatever state the\n"
        "faults left it.\n";
    return out;
}

}  // namespace tpx::sim
