// The only translation unit that includes CLI11: every subcommand declares its options
// through Command, so the parser's templates are compiled once.
#include "cli/command.h"

#include "platform/rfc2217port.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "backup/sitesfile.h"
#include "cli/commands.h"
#include "cli/docs.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "common/files.h"
#include "common/json.h"
#include "common/secrets.h"

#ifndef TPX_VERSION
// Used only when the build defines no version. It shows in the --version output, in the parse-time
// version text and in the program documentation.
#define TPX_VERSION "0"
#endif

namespace tpx::cli {

// The exit-status table that ends the help of tpx and, through the Command constructor, of every
// subcommand. A command can replace its own copy with exitHelp(). describeTpx copies it into the
// program documentation.
const char* const kExitStatusHelp =
    "Exit status:\n"
    "  0  success\n"
    "  1  the switch refused, or the protocol failed (wrong password, refused store,\n"
    "     checksum errors, too many retries)\n"
    "  2  usage error (bad option or value, missing file, a question that needs --yes or --no)\n"
    "  3  the link could not be opened (no such device, busy, no permission, no CAPI)\n"
    "  4  no answer from the switch, or the line was lost\n"
    "  5  cancelled (No to a question, Ctrl-C)\n"
    "  6  a file on this machine could not be written or read to the end (disk full,\n"
    "     read-only folder, standard output)\n";

namespace {
// Every error line report() has printed. It keeps a repeated text from being printed twice, and
// runTpx reads it to learn whether any error line was printed at all.
std::set<std::string> gSaid;  // the error lines printed
}

// Prints only when the failure tests true, has a text and that text was not printed before. A
// second report of the same text prints nothing. The status is returned in every case, so callers
// can write `return report(...)`.
int report(const Failure& failure) {
    if (failure && !failure.text.empty() && gSaid.insert(failure.text).second)
        std::fprintf(stderr, "tpx: %s\n", failure.text.c_str());
    return failure.status;
}

// Checks a path an output file will be written to and returns the first problem as one line, or
// empty when none is found. The order is: the path is a folder, its folder is missing, the folder
// is not writable, the staging name is too long, a folder stands at the staging name. Errors of
// the filesystem calls go into `ec`, so a failing check counts as false instead of throwing.
std::string outputFileProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Made absolute so that a bare name such as "x.usr" has the current folder as its parent
    // instead of an empty path.
    const fs::path file = fs::absolute(path, ec);
    if (fs::is_directory(file, ec)) return path + ": a folder, not a file";
    const fs::path folder = file.parent_path();
    if (!fs::is_directory(folder, ec)) return folder.string() + ": no such folder";
    // Write permission is checked on the folder, because that is where the new file is created.
    // The message carries the system's own words for errno.
    if (::access(folder.c_str(), W_OK) != 0) return folder.string() + ": " + std::strerror(errno);
    // A user file is written under a staging name beside it first ("NAME.part~"): that name
    // must be possible too, and not a folder.
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::string name = file.filename().string();
    if (nameMax > 0 && name.size() + 6 > static_cast<std::size_t>(nameMax))
        return path + ": the file name is too long (at most " + std::to_string(nameMax - 6) +
               " characters: the file is written as NAME.part~ first)";
    if (fs::is_directory(file.string() + ".part~", ec))
        return file.string() + ".part~: a folder stands where the file is written first";
    return {};
}

namespace {
// Only the first failure's errno is kept; later failures leave it as it was.
int gStdoutError = 0;  // the first failed flush's errno
}  // namespace

// True only when the flush succeeded and the stream has no error flag. The flag is sticky, so once
// any write to stdout has failed, every later call returns false. The first failure's errno is
// saved for runTpx, with EIO when errno was 0.
bool flushStdout() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    if (!gStdoutError) gStdoutError = errno ? errno : EIO;
    return false;
}

// Copies standard input into a newly created `dest` and returns the problem as one line, or empty
// on success. A terminal on standard input is refused before any file is made. After the file is
// created, it is closed on every path out of the loop.
std::string standardInputTo(const std::filesystem::path& dest, std::uint64_t limit) {
    if (::isatty(STDIN_FILENO)) return "-: standard input is a terminal: give a file, or pipe one in";
    SysStatus error;
    const int fd = createNewFile(dest, &error);
    // createNewFile returns a negative descriptor on failure and fills `error`, whose message
    // becomes the result.
    if (fd < 0) return error.message();
    char buf[65536];
    std::uint64_t total = 0;
    std::string problem;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // A read cut short by a signal is retried, so that a signal arriving mid-copy does not end
        // the copy as a read error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) problem = std::string("standard input: ") + std::strerror(errno);
        if (n <= 0) break;
        total += static_cast<std::uint64_t>(n);
        // The total is checked before the chunk is written, so nothing past the limit reaches the
        // file. Exactly `limit` bytes are accepted. Example: with a limit of 100000, the first
        // 65536-byte read is written; a second full read makes 131072, and it is dropped with the
        // error.
        if (total > limit) {
            problem = "standard input: more than " + std::to_string(limit) + " bytes";
            break;
        }
        if (!writeFully(fd, buf, static_cast<std::size_t>(n))) {
            problem = dest.string() + ": " + std::strerror(errno);
            break;
        }
    }
    ::close(fd);
    return problem;
}

// Returns empty when the path's extension equals `expected` (ignoring case) or when the extension
// is not in the table. Only a known kind that is the wrong one is refused. Example: "a.spd" with
// ".usr" expected gives "a.spd: a speed-dial file (.spd), not a user file: give a .usr file".
std::string fileKindProblem(const std::string& path, const std::string& expected) {
    struct Kind {
        const char* extension;
        const char* name;
    };
    static constexpr Kind kKinds[] = {
        {".usr", "user file"},        {".exp", "extension file"}, {".spd", "speed-dial file"},
        {".snm", "station-name file"}, {".pbk", "phone book"},     {".hlp", "help file"},
        {".cmd", "command file"},      {".err", "message file"},   {".lcd", "phrase file"},
        {".bin", "software image"},    {".prt", "trace file"},
    };
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // extension() keeps the dot, matching the table's entries. A path with no extension gives an
    // empty string, which finds no entry and so passes.
    const std::string ext = lower(std::filesystem::path(path).extension().string());
    if (ext == lower(expected)) return {};
    const Kind* given = nullptr;
    const Kind* wanted = nullptr;
    for (const Kind& k : kKinds) {
        if (ext == k.extension) given = &k;
        if (lower(expected) == k.extension) wanted = &k;
    }
    if (!given) return {};
    return path + ": a " + given->name + " (" + given->extension + "), not a " + (wanted ? wanted->name : "file") +
           ": give a " + expected + " file";
}

// A thin wrapper over the JSON string quoting of common/json.h.
std::string jsonQuote(const std::string& text) { return jsonString(text); }

namespace {

// Edit distance of two names, a swap of neighbours counting as one edit (optimal string
// alignment), without regard to case.
std::size_t editDistance(const std::string& a, const std::string& b) {
    // Dynamic programming over an (n+1)×(m+1) table: d[i][j] is the distance between the first i
    // letters of a and the first j of b. The first row and column count pure insertions or
    // deletions. Example: "stauts" against "status" gives 1 by the swap rule below, where plain
    // substitutions would give 2.
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    };
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t change = same(a[i - 1], b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two neighbouring letters swapped in place cost one edit, measured from the table two
            // rows and two columns back.
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

// The entry of `known` that `given` was most likely meant to be: a slip of a letter or two
// (one for short names), or the start of exactly one entry. Empty when none is near enough
// or two are equally near.
std::string nearest(const std::string& given, const std::vector<std::string>& known) {
    // Leading dashes do not count toward the allowance. When the name is all dashes,
    // find_first_not_of gives npos, and the min clamps it to the size, so `letters` is 0. Example:
    // "--verbos" has 6 letters, so 2 edits are allowed, and its distance of 1 to "--verbose" picks
    // that name.
    const std::size_t dashes = std::min(given.find_first_not_of('-'), given.size());
    const std::size_t letters = given.size() - dashes;
    if (letters == 0) return {};
    const std::size_t allowed = letters <= 4 ? 1 : letters <= 8 ? 2 : 3;
    std::string best;
    // Starting one past the allowance makes every entry farther away than `allowed` lose.
    std::size_t bestDistance = allowed + 1;
    bool tie = false;
    for (const std::string& k : known) {
        const std::size_t d = editDistance(given, k);
        if (d < bestDistance) {
            best = k;
            bestDistance = d;
            tie = false;
        } else if (d == bestDistance && k != best) {
            tie = true;
        }
    }
    if (!best.empty() && !tie) return best;
    // The prefix fallback needs at least 3 letters. The comparison uses the whole given text,
    // dashes included. Example: "--ver" starts both "--verbose" and "--version", so nothing is
    // suggested.
    if (letters < 3) return {};
    std::vector<std::string> starts;
    for (const std::string& k : known)
        if (k.size() > given.size() && CLI::detail::to_lower(k.substr(0, given.size())) == CLI::detail::to_lower(given))
            starts.push_back(k);
    return starts.size() == 1 ? starts.front() : std::string();
}

// " (did you mean "X"?)" for the nearest entry, else `otherwise`.
std::string didYouMean(const std::string& given, const std::vector<std::string>& known, const std::string& otherwise) {
    // Falls back to `otherwise` whenever nearest() finds no single candidate, including on a tie.
    const std::string n = nearest(given, known);
    return n.empty() ? otherwise : " (did you mean \"" + n + "\"?)";
}

}  // namespace

// What a value is, for completion: fixed choices, a file, a device. Options without a note
// are judged by their value's name (FILE, PATH, DIR).
struct Command::Notes {
    // Per option: its value kind, and for choices the allowed words. `actions` holds the words and
    // help texts of the first positional for document().
    std::map<const CLI::Option*, docs::ValueKind> kinds;
    std::map<const CLI::Option*, std::vector<std::string>> values;
    std::vector<std::pair<std::string, std::string>> actions;
    // Records both the Choice kind and the list, which document() prefers over guessing from the
    // value name.
    void choices(const CLI::Option* o, std::vector<std::string> v) {
        kinds[o] = docs::ValueKind::Choice;
        values[o] = std::move(v);
    }
};

// `out` is the vector collectSteps() fills. `options` maps each step option to its stored name and
// whether it takes a value.
struct Command::Steps {
    std::vector<Step>* out = nullptr;
    std::map<CLI::Option*, std::pair<std::string, bool>> options;  // name, takes a value
};

// The footer is set at once, so the help shows the exit statuses even when describe() is never
// called.
Command::Command(CLI::App* app) : notes_(std::make_shared<Notes>()), app_(app), exitHelp_(kExitStatusHelp) {
    setFooter();
}

// CLI11 keeps a single footer string, so it is rebuilt from the details and the exit help whenever
// either changes.
void Command::setFooter() { app_->footer((details_.empty() ? "" : "\n" + details_ + "\n") + "\n" + exitHelp_); }

Command& Command::describe(const std::string& summary, const std::string& details) {
    app_->description(summary);
    details_ = details;
    setFooter();
    return *this;
}

Command& Command::exitHelp(const std::string& text) {
    exitHelp_ = text;
    setFooter();
    return *this;
}

// The group applies to every option declared after this call until the next call, so the order of
// declarations decides the help sections.
Command& Command::group(const std::string& name) {
    group_ = name;
    return *this;
}

namespace {
// An empty group leaves the option in CLI11's default group, which document() reports as no group.
CLI::Option* grouped(CLI::Option* o, const std::string& group) {
    if (!group.empty()) o->group(group);
    return o;
}
}  // namespace

Command& Command::flag(const std::string& names, bool& out, const std::string& help) {
    grouped(app_->add_flag(names, out, help), group_);
    return *this;
}

Command& Command::text(const std::string& names, std::string& out, const std::string& help,
                       const std::string& valueName) {
    grouped(app_->add_option(names, out, help)->type_name(valueName), group_);
    return *this;
}

Command& Command::text(const std::string& names, std::optional<std::string>& out, const std::string& help,
                       const std::string& valueName) {
    grouped(app_->add_option(names, out, help)->type_name(valueName), group_);
    return *this;
}

// Each occurrence takes exactly one value, and repeated occurrences are all kept. Example: "--x a
// --x b" gives {a, b}. With extra arguments disallowed, "--x a b" leaves b for the positionals or
// as an extra.
Command& Command::texts(const std::string& names, std::vector<std::string>& out, const std::string& help,
                        const std::string& valueName) {
    grouped(app_->add_option(names, out, help)->type_name(valueName)->expected(1)->allow_extra_args(false)->take_all(),
            group_);
    return *this;
}

// Both bounds are inclusive. The empty description keeps CLI11's range text out of the help, where
// `valueName` describes the value.
Command& Command::number(const std::string& names, std::optional<int>& out, int lo, int hi,
                         const std::string& help, const std::string& valueName) {
    grouped(app_->add_option(names, out, help)->type_name(valueName)->check(CLI::Range(lo, hi).description("")),
            group_);
    return *this;
}

// `out` receives the index of the case-insensitive match. Example: values {"off","on"} and "--x
// ON" give 1. The joined list "off|on" becomes the value name in the help.
Command& Command::choice(const std::string& names, std::optional<int>& out, std::vector<std::string> values,
                         const std::string& help) {
    std::string list;
    for (const auto& v : values) list += (list.empty() ? "" : "|") + v;
    auto* o = app_->add_option_function<std::string>(
        names,
        [&out, values](const std::string& v) {
            for (std::size_t i = 0; i < values.size(); ++i)
                if (CLI::detail::to_lower(v) == CLI::detail::to_lower(values[i])) out = static_cast<int>(i);
        },
        help);
    o->type_name(list)->check(CLI::IsMember(values, CLI::ignore_case).description(""));
    notes_->choices(o, values);
    grouped(o, group_);
    return *this;
}

Command& Command::positional(const std::string& name, std::vector<std::string>& out, const std::string& help,
                             int min, int max) {
    // A negative `max` means no upper limit. A positional is not put into `group_`.
    auto* o = app_->add_option(name, out, help);
    if (max >= 0) o->expected(min, max);
    else o->expected(min, CLI::detail::expected_max_vector_size);
    if (min > 0) o->required();
    return *this;
}

// The check it adds watches the first positional declared so far, so it must be called after that
// positional. Otherwise `first` is null and the check never fires. Example: words get, put and
// list, with "lsit" given, fail with: unknown action "lsit" of NAME (did you mean "list"?).
Command& Command::actions(std::vector<std::pair<std::string, std::string>> words) {
    notes_->actions = words;
    CLI::Option* first = nullptr;
    for (CLI::Option* o : app_->get_options())
        if (o->get_positional() && !o->nonpositional()) {
            first = o;
            break;
        }
    const std::string name = app_->get_name();
    checks_.push_back([first, words, name]() -> std::string {
        if (!first || first->results().empty()) return {};
        const std::string& given = first->results().front();
        std::vector<std::string> known;
        for (const auto& [word, help] : words) {
            if (word == given) return {};
            known.push_back(word);
        }
        std::string list;
        // The words are joined as "a, b or c" for the message used when no near word exists.
        for (std::size_t i = 0; i < known.size(); ++i)
            list += (i == 0 ? "" : i + 1 == known.size() ? " or " : ", ") + known[i];
        return "unknown action \"" + given + "\" of " + name + didYouMean(given, known, " (give " + list + ")");
    });
    return *this;
}

// Declares an option whose every occurrence is kept in order. The stored name is CLI11's name with
// its first two characters dropped.
Command& Command::step(const std::string& names, std::vector<Step>& out, bool takesValue, const std::string& help,
                       const std::string& valueName) {
    if (!steps_) steps_ = std::make_shared<Steps>();
    // A Command has one step vector: every step option fills the one passed last.
    steps_->out = &out;
    CLI::Option* o;
    if (takesValue) {
        o = app_->add_option(names, help)->type_name(valueName)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    } else {
        o = app_->add_flag(names, help)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }
    steps_->options[grouped(o, group_)] = {o->get_name(false, true).substr(2), takesValue};
    return *this;
}

// parse_order() lists an option once per occurrence, and `used` counts occurrences, so the k-th
// appearance gets the k-th value. Example: "--add a --del --add b" gives add(a), del, add(b). A
// flag's step has an empty value. runCommand calls this after every check has passed, just before
// the body.
void Command::collectSteps() {
    if (!steps_ || !steps_->out) return;
    std::map<CLI::Option*, std::size_t> used;
    for (CLI::Option* o : app_->parse_order()) {
        auto it = steps_->options.find(o);
        if (it == steps_->options.end()) continue;
        const std::size_t k = used[o]++;
        Step s{it->second.first, {}};
        if (it->second.second && k < o->results().size()) s.value = o->results()[k];
        steps_->out->push_back(std::move(s));
    }
}

docs::CommandDoc Command::document() const {
    docs::CommandDoc d;
    d.name = app_->get_name();
    d.summary = app_->get_description();
    d.details = details_;
    d.exitStatus = exitHelp_;
    for (const auto& [word, help] : notes_->actions) d.actions.push_back({word, help});
    for (const CLI::Option* o : std::as_const(*app_).get_options()) {
        if (!o->nonpositional()) {
            // An unlimited positional is documented with a maximum of -1.
            const int max = o->get_expected_max() >= CLI::detail::expected_max_vector_size ? -1 : o->get_expected_max();
            d.positionals.push_back({o->get_name(true), o->get_description(), o->get_expected_min(), max});
            continue;
        }
        docs::OptionDoc od;
        for (const std::string& n : o->get_snames()) od.names.push_back("-" + n);
        for (const std::string& n : o->get_lnames()) od.names.push_back("--" + n);
        od.help = o->get_description();
        // CLI11's default group name "Options" is reported as no group.
        od.group = o->get_group() == "Options" ? std::string() : o->get_group();
        od.repeatable = o->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
        // Only options that take a value get a value name and kind. The kind comes first from the
        // notes, then from a '|' list in the value name, then from FILE, PATH or DIR in it, and
        // otherwise is Text.
        if (o->get_type_size_max() > 0) {
            od.valueName = o->get_type_name();
            if (auto k = notes_->kinds.find(o); k != notes_->kinds.end()) {
                od.kind = k->second;
                if (auto v = notes_->values.find(o); v != notes_->values.end()) od.values = v->second;
            } else if (od.valueName.find('|') != std::string::npos) {
                od.kind = docs::ValueKind::Choice;
                od.values = CLI::detail::split(od.valueName, '|');
            } else if (od.valueName.find("FILE") != std::string::npos ||
                       od.valueName.find("PATH") != std::string::npos || od.valueName == "DIR") {
                od.kind = docs::ValueKind::File;
            } else {
                od.kind = docs::ValueKind::Text;
            }
        }
        d.options.push_back(std::move(od));
    }
    return d;
}

// Declares the options that open a link: one of the port map, a device, TCP, RFC 2217, ISDN or a
// modem, plus the line settings and the transcript. Each option writes its value into `out` while
// parsing.
Command& Command::link(LinkOptions& out) {
    const std::string g = "Link options";
    auto* port = app_->add_option_function<std::string>(
        "--port",
        [&out](const std::string& p) {
            std::string up = CLI::detail::to_lower(p);
            // The IsMember check below lets only COM1..COM5 and TELNET through, so for a COM name
            // up[3] is a digit. Example: "com3" gives port index 2.
            if (up == "telnet") out.portIndex = 5;
            else out.portIndex = up[3] - '1';
        },
        "COM1..COM5 or TELNET, through the port map (ports.conf, TPX_COM1..TPX_COM5, TPX_TELNET)");
    const std::vector<std::string> ports{"COM1", "COM2", "COM3", "COM4", "COM5", "TELNET"};
    port->type_name("COMn")->group(g)->check(CLI::IsMember(ports, CLI::ignore_case).description(""));
    notes_->choices(port, ports);
    auto* device = app_->add_option("--device", out.device, "a serial device (or a pseudo-terminal of tpxsim)");
    device->type_name("PATH")->group(g);
    notes_->kinds[device] = docs::ValueKind::Device;
    auto* tcp = app_->add_option_function<std::string>(
        "--tcp", [&out](const std::string& t) { out.device = t; }, "a TCP byte stream to a serial server");
    // Needs a colon that is neither first nor last, searched from the right. "host:", ":23" and
    // "host" are refused.
    auto hostPortCheck = [](const std::string& t) {
        const auto colon = t.rfind(':');
        return colon == std::string::npos || colon == 0 || colon + 1 == t.size() ? std::string("give HOST:PORT")
                                                                                 : std::string();
    };
    tcp->type_name("HOST:PORT")->group(g)->check(hostPortCheck);
    auto* rfc2217 = app_->add_option_function<std::string>(
        "--rfc2217", [&out](const std::string& t) { out.device = kRfc2217Scheme + t; },
        "a terminal server that takes the line settings from the PC (Telnet COM Port Control, RFC 2217; "
        "ser2net's telnet(rfc2217))");
    rfc2217->type_name("HOST:PORT")->group(g)->check(hostPortCheck);
    auto* isdn = app_->add_option("--isdn", out.isdn,
                                  "an ISDN data call through isdnlink (CAPI 2.0: a local controller or the remote "
                                  "CAPI server of ~/.capi20rc)");
    isdn->type_name("NUMBER")->group(g)->check([](const std::string& n) {
        // The number must have 1 to 253 characters, each a digit, * or #.
        if (n.empty() || n.size() > 253 || n.find_first_not_of("0123456789*#") != std::string::npos)
            return std::string("give the number to call (digits, * and #)");
        return std::string();
    });
    auto* modem = app_->add_option("--modem", out.modem, "a Hayes modem's serial device: dial --dial NUMBER first");
    modem->type_name("DEVICE")->group(g);
    notes_->kinds[modem] = docs::ValueKind::Device;
    auto* dial = app_->add_option("--dial", out.dial, "the number the modem dials (ATDT)");
    dial->type_name("NUMBER")->group(g)->check([](const std::string& n) {
        if (n.empty() || n.size() > 40 || n.find_first_not_of("0123456789*#,WwPpTt-() ") != std::string::npos)
            return std::string("give the number to dial (digits, * # , W P T)");
        return std::string();
    });
    // Each of --modem and --dial requires the other.
    modem->needs(dial);
    dial->needs(modem);
    // Each pair of the six link kinds is declared exclusive once, so at most one of them can be
    // given.
    port->excludes(device)->excludes(tcp)->excludes(rfc2217)->excludes(isdn)->excludes(modem);
    device->excludes(tcp)->excludes(rfc2217)->excludes(isdn)->excludes(modem);
    tcp->excludes(rfc2217)->excludes(isdn)->excludes(modem);
    rfc2217->excludes(isdn)->excludes(modem);
    isdn->excludes(modem);
    std::vector<int> rates(std::begin(kBaudRates), std::end(kBaudRates));
    auto* baud =
        app_->add_option("--baud", out.baud, "line rate (default: the settings file DATA/cfgcomm.DAT, else 9600)");
    std::vector<std::string> rateTexts;
    for (int r : rates) rateTexts.push_back(std::to_string(r));
    // The rate must match one of kBaudRates exactly as text, so "09600" is refused.
    baud->type_name("N")->group(g)->check([rateTexts](const std::string& b) {
        return std::find(rateTexts.begin(), rateTexts.end(), b) != rateTexts.end()
                   ? std::string()
                   : b + " is not one of " + baudRateList();
    });
    notes_->choices(baud, rateTexts);
    const std::vector<std::string> parities{"none", "odd", "even", "mark", "space"};
    auto* parity = app_->add_option_function<std::string>(
            "--parity",
            [&out](const std::string& p) {
                // The index follows the order none, odd, even, mark, space, from 0 to 4.
                static const char* names[] = {"none", "odd", "even", "mark", "space"};
                for (int i = 0; i < 5; ++i)
                    if (CLI::detail::to_lower(p) == names[i]) out.parity = i;
            },
            "parity");
    parity->type_name("none|odd|even|mark|space")->group(g)->check(
        CLI::IsMember(parities, CLI::ignore_case).description(""));
    notes_->choices(parity, parities);
    auto* dataBits = app_->add_option("--data-bits", out.dataBits, "data bits");
    dataBits->type_name("5..8")->group(g)->check(CLI::Range(5, 8).description(""));
    notes_->choices(dataBits, {"5", "6", "7", "8"});
    const std::vector<std::string> stopBits{"1", "1.5", "2"};
    auto* stop = app_->add_option_function<std::string>(
        "--stop-bits", [&out](const std::string& s) { out.stopBits = s == "1" ? 0 : s == "1.5" ? 1 : 2; },
        "stop bits");
    stop->type_name("1|1.5|2")->group(g)->check(CLI::IsMember(stopBits).description(""));
    notes_->choices(stop, stopBits);
    app_->add_option("--transcript", out.transcript,
                     "where the link transcript goes (default: trace.txt in the TPX home; - for none)")
        ->type_name("FILE")
        ->group(g)
        ->check([](const std::string& t) {
            // "-" turns the transcript off; any other path must pass outputFileProblem while the
            // command line is parsed.
            return t == "-" ? std::string() : outputFileProblem(t);
        });
    return *this;
}

// --password is checked with passwordProblem. passwordFile() then adds --password-file and the
// environment variable as the next sources, using the same check.
Command& Command::password(std::optional<std::string>& out) {
    app_->add_option("--password", out,
                     "the administration password as keypad digits, * and # (else --password-file, then "
                     "$" + std::string(kPasswordVariable) + ", else asked for on a terminal; an empty one sends "
                     "the switch's default)")
        ->type_name("DIGITS")
        ->group("Link options")
        ->check([](const std::string& p) { return passwordProblem(p); });
    return passwordFile(out, kPasswordVariable, [](const std::string& p) { return passwordProblem(p); });
}

Command& Command::passwordFile(std::optional<std::string>& out, const char* variable,
                               std::function<std::string(const std::string&)> validate) {
    // The file name lives in a shared pointer, so the check below still has it after this function
    // has returned.
    auto file = std::make_shared<std::optional<std::string>>();
    auto* option = app_->add_option("--password-file", *file,
                                    "a file whose first line is the password (private to you: chmod 600; - reads "
                                    "standard input)");
    // Without a --password option, --password-file goes to the link options group and excludes
    // nothing.
    CLI::Option* given = app_->get_option_no_throw("--password");
    option->type_name("FILE")->group(given ? given->get_group() : std::string("Link options"));
    if (given) option->excludes(given);
    // The file is read once the command line is whole: its errors are usage errors, as a bad
    // --password is.
    checks_.push_back([&out, file, validate]() -> std::string {
        // Nothing happens when --password-file was not given. A bad value is reported with the
        // file's name, or "standard input" for "-", and only a valid one is stored in `out`.
        if (!*file) return {};
        std::string error;
        auto pw = backup::readPasswordFile(**file, &error);
        if (!pw) return error;
        if (std::string bad = validate ? validate(*pw) : std::string(); !bad.empty())
            return (**file == "-" ? std::string("standard input") : **file) + ": " + bad;
        out = std::move(pw);
        return {};
    });
    // The environment comes last, after the command's own checks: a password given there is
    // no option the command could refuse (a run of many sites leaves it to the sites file).
    lastChecks_.push_back([&out, variable, validate]() -> std::string {
        // These run after every one of `checks_`, so a --password or --password-file value already
        // in `out` wins. A variable that is unset or empty leaves `out` empty.
        const char* value = variable ? std::getenv(variable) : nullptr;
        // holdingSecrets() is called whenever a password ends up in `out`, whatever its source.
        if (out) holdingSecrets();
        if (out || !value || !*value) return {};  // set but empty: as if not set
        if (std::string bad = validate ? validate(value) : std::string(); !bad.empty())
            return std::string(variable) + ": " + bad;
        out = value;
        holdingSecrets();
        return {};
    });
    return *this;
}

Command& Command::answers(Answers& out) {
    // --yes and --no exclude each other, so a run cannot answer both ways.
    auto* yes = app_->add_flag("-y,--yes", out.yes, "answer Yes to every question");
    auto* no = app_->add_flag("-n,--no", out.no, "answer No to every question");
    yes->excludes(no);
    return *this;
}

Command& Command::output(OutputOptions& out) {
    // --quiet and --verbose exclude each other.
    auto* quiet = app_->add_flag("-q,--quiet", out.quiet, "no progress on stderr");
    auto* verbose = app_->add_flag("-v,--verbose", out.verbose, "progress with the protocol's own words");
    quiet->excludes(verbose);
    return *this;
}

// Checks run after parsing, in the order they were added. The first non-empty text ends the run
// with the usage status.
Command& Command::check(std::function<std::string()> validate) {
    checks_.push_back(std::move(validate));
    return *this;
}

Command& Command::run(std::function<int()> body) {
    body_ = std::move(body);
    return *this;
}

namespace {

// tpx's parser: its own options, the help command and every subcommand.
struct Tpx {
    // tpx's own parser. The constructor names it, adds the version flag and the help command, and
    // declares each subcommand of kSubcommands through a Command.
    CLI::App app{"tpx: TpxAdmin's engines on the command line, for scripted and batch work on TPX switches."};
    CLI::App* help = nullptr;
    std::string helpTopic;
    std::vector<std::unique_ptr<Command>> commands;

    Tpx() {
        app.name("tpx");
        app.set_version_flag("-V,--version", std::string("tpx ") + TPX_VERSION);
        // Zero or one subcommand: with none, runCommand prints the help to stderr.
        app.require_subcommand(0, 1);
        app.footer(
            std::string("\n'tpx <command> --help' (or 'tpx help <command>') describes a command and its options.\n\n") +
            kExitStatusHelp);
        help = app.add_subcommand("help", "describe a command: tpx help [COMMAND]");
        help->add_option("command", helpTopic, "the command to describe");
        for (const Subcommand& s : kSubcommands) {
            CLI::App* sub = app.add_subcommand(s.name);
            commands.push_back(std::make_unique<Command>(sub));
            s.define(*commands.back());
        }
    }

    // "help" is added so that a misspelt "hlep" can be suggested too.
    std::vector<std::string> commandNames() const {
        std::vector<std::string> names;
        for (const auto& c : commands) names.push_back(c->app()->get_name());
        names.push_back("help");
        return names;
    }
    const Command* find(const std::string& name) const {
        for (const auto& c : commands)
            if (c->app()->get_name() == name) return c.get();
        return nullptr;
    }
    // The first command CLI11 marked as parsed, or null when none was given.
    const Command* parsed() const {
        for (const auto& c : commands)
            if (c->app()->parsed()) return c.get();
        return nullptr;
    }
};

// Long names, then short ones, of each option, including CLI11's -h/--help.
std::vector<std::string> optionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* o : app.get_options()) {
        for (const std::string& n : o->get_lnames()) names.push_back("--" + n);
        for (const std::string& n : o->get_snames()) names.push_back("-" + n);
    }
    return names;
}

// Where the user gave ARG: its index in args (an option also as --name=value), args.size()
// when it is not there.
std::size_t givenAt(const std::vector<std::string>& args, const std::string& arg) {
    // Matches the exact argument or, for an option longer than two characters, its "--name=value"
    // form. Example: "--baud" is found in "--baud=19200". For text given more than once, the first
    // place counts.
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i] == arg || (arg.size() > 2 && arg[0] == '-' && args[i].rfind(arg + "=", 0) == 0)) return i;
    return args.size();
}

// The first of the arguments nobody took (or one too many), in the order the user gave them,
// said plainly: an unknown command or option with the nearest known one, or an argument too
// many. `at` receives where it was given.
std::string extrasText(const Tpx& t, const std::vector<std::string>& args, std::size_t* at = nullptr) {
    // The leftover arguments are gathered from three places: those tpx itself left, those the
    // command left, and positional values beyond an option's maximum. The one given earliest is
    // named.
    const Command* cmd = t.parsed();
    std::vector<std::string> extras = t.app.remaining();
    if (cmd) {
        for (const std::string& x : cmd->app()->remaining()) extras.push_back(x);
        // Arguments beyond what the command's positionals take.
        for (const CLI::Option* o : cmd->app()->get_options()) {
            const int max = o->get_items_expected_max();
            if (o->nonpositional() || max <= 0 || max >= CLI::detail::expected_max_vector_size) continue;
            for (std::size_t i = static_cast<std::size_t>(max); i < o->results().size(); ++i)
                extras.push_back(o->results()[i]);
        }
    }
    if (extras.empty()) return {};
    const std::string x = *std::min_element(extras.begin(), extras.end(), [&args](const auto& a, const auto& b) {
        return givenAt(args, a) < givenAt(args, b);
    });
    if (at) *at = givenAt(args, x);
    const std::string where = cmd ? "tpx " + cmd->app()->get_name() : std::string("tpx");
    const std::string see = " (see " + where + " --help)";
    // `atTop` tells whether the argument was left over by tpx itself rather than by the command.
    const bool atTop = std::find(t.app.remaining().begin(), t.app.remaining().end(), x) != t.app.remaining().end();
    if (x.size() > 1 && x[0] == '-') {
        // A command's option given before the command gets its own hint. Example: "tpx -v
        // download" gives: option "-v" goes after the command (tpx download -v ...).
        if (atTop && cmd) {
            const auto known = optionNames(*cmd->app());
            if (std::find(known.begin(), known.end(), x) != known.end())
                return "option \"" + x + "\" goes after the command (" + where + " " + x + " ...)";
        }
        return "unknown option \"" + x + "\"" + (cmd && !atTop ? " of " + cmd->app()->get_name() : std::string()) +
               didYouMean(x, optionNames(cmd && !atTop ? *cmd->app() : t.app), see);
    }
    if (!cmd) return "unknown command \"" + x + "\"" + didYouMean(x, t.commandNames(), " (see tpx --help)");
    return "unexpected argument \"" + x + "\"" + see;
}

// CLI11's texts made into the one line a user reads.
std::string usageText(const CLI::ParseError& e, const Tpx& t, const std::vector<std::string>& args) {
    // For a leftover argument or a wrong count, the argument itself is named when it can be found.
    if (dynamic_cast<const CLI::ExtrasError*>(&e) || dynamic_cast<const CLI::ArgumentMismatch*>(&e))
        if (std::string text = extrasText(t, args); !text.empty()) return text;
    std::string what = e.what();
    // CLI11 checks values after it has taken every argument, so an argument nobody took may
    // have come first: it is named unless the error is about an option given before it.
    std::size_t extraAt = 0;
    // The option is cut from the message, from its "--" to the first ':', space, ',' or '='. The
    // leftover argument is named when no option appears or the option was given after it. Example:
    // in "tpx download extra --baud 7", "extra" is named.
    if (std::string text = extrasText(t, args, &extraAt); !text.empty()) {
        const auto dashes = what.find("--");
        const std::string option =
            dashes == std::string::npos ? std::string() : what.substr(dashes, what.find_first_of(": ,=", dashes) - dashes);
        if (option.empty() || givenAt(args, option) > extraAt) return text;
    }
    const Command* cmd = t.parsed();
    const std::string see = " (see tpx" + (cmd ? " " + cmd->app()->get_name() : std::string()) + " --help)";
    // "--password: 1 required TEXT missing" and friends: an option given without its value.
    const auto colon = what.find(": ");
    // Example: "--password: 1 required TEXT missing" becomes "--password requires a value (see tpx
    // download --help)".
    if (what.find(" required ") != std::string::npos && what.find(" missing") != std::string::npos &&
        colon != std::string::npos)
        return what.substr(0, colon) + " requires a value" + see;
    // "images: At least 2 required but received 1": arguments missing.
    const std::string atLeast = ": At least ", received = " required but received ";
    // Example: "images: At least 2 required but received 1" becomes "images: 2 arguments needed, 1
    // given (see ...)".
    if (const auto a = what.find(atLeast), r = what.find(received); a != std::string::npos && r != std::string::npos)
        return what.substr(0, a) + ": " + what.substr(a + atLeast.size(), r - a - atLeast.size()) +
               " arguments needed, " + what.substr(r + received.size()) + " given" + see;
    return what + see;
}

}  // namespace

// Builds the program documentation: tpx's own options, each command's document(), and the shared
// link options. The shared options are declared on a scratch parser, so their text comes from the
// same declarations as the real ones.
docs::ProgramDoc docs::describeTpx() {
    Tpx t;
    ProgramDoc doc;
    doc.version = TPX_VERSION;
    doc.summary = t.app.get_description();
    doc.exitStatus = kExitStatusHelp;
    for (const CLI::Option* o : std::as_const(t.app).get_options()) {
        OptionDoc od;
        for (const std::string& n : o->get_snames()) od.names.push_back("-" + n);
        for (const std::string& n : o->get_lnames()) od.names.push_back("--" + n);
        od.help = o->get_description();
        doc.options.push_back(std::move(od));
    }
    for (const auto& c : t.commands) doc.commands.push_back(c->document());
    // The options every command that reaches a switch shares, from their one declaration.
    CLI::App scratch;
    Command shared(&scratch);
    LinkOptions link;
    std::optional<std::string> password;
    Answers answers;
    OutputOptions output;
    shared.link(link).password(password).answers(answers).output(output);
    // The scratch parser's help flag, whose first name is "-h", is left out of the link options.
    for (OptionDoc& o : shared.document().options)
        if (o.names.front() != "-h") doc.linkOptions.push_back(std::move(o));
    return doc;
}

// Checks one key and value as if given on the command line as "--key value". Returns CLI11's
// message, shortened for a missing value, or empty when the pair is accepted.
std::string linkOptionProblem(const std::string& key, const std::string& value) {
    CLI::App app;
    LinkOptions link;
    std::optional<std::string> password;
    Command c(&app);
    c.link(link).password(password);
    // A modem and its number need each other: each is checked with a harmless partner.
    std::vector<std::string> args = {"--" + key, value};
    // A modem is checked with the dial number "0", and a dial number with the device "modem", so
    // the mutual requirement does not fail.
    if (key == "modem") args = {"--modem", value, "--dial", "0"};
    if (key == "dial") args = {"--modem", "modem", "--dial", value};
    std::reverse(args.begin(), args.end());  // CLI11 takes them from the back
    try {
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        std::string what = e.what();
        // "--password: 1 required TEXT missing": a key given without its value.
        if (const auto colon = what.find(": ");
            what.find(" required ") != std::string::npos && colon != std::string::npos)
            return what.substr(0, colon) + " requires a value";
        return what;
    }
    return {};
}

// Parses key and value pairs into LinkOptions. On a parse error, `error` gets the message and
// nullopt is returned, so `error` must not be null. Only the parse runs here, so the checks that
// read --password-file never run, and a password given is dropped.
std::optional<LinkOptions> linkOptionsOf(const std::vector<std::pair<std::string, std::string>>& options,
                                         std::string* error) {
    CLI::App app;
    LinkOptions link;
    std::optional<std::string> password;
    Command c(&app);
    c.link(link).password(password);
    std::vector<std::string> args;
    for (const auto& [key, value] : options) args.insert(args.end(), {"--" + key, value});
    std::reverse(args.begin(), args.end());  // CLI11 takes them from the back
    try {
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        *error = e.what();
        return std::nullopt;
    }
    return link;
}

int runCommand(int argc, char** argv);

int runTpx(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const int status = runCommand(argc, argv);
    // What the command wrote to standard output must have arrived: a full disk or a closed
    // file is a failure. A reader that went away (a closed pipe) ends the command quietly.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    int error = gStdoutError ? gStdoutError : errno;
    if (!error) {
        // The failed write was earlier (its errno gone): a pipe whose reader left says so.
        pollfd out{STDOUT_FILENO, POLLOUT, 0};
        // POLLERR on standard output is taken as a pipe whose reader has gone, so EPIPE; otherwise
        // EIO.
        error = ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) ? EPIPE : EIO;
    }
    // A command that failed has said so already, in its one line; one that ended without
    // an error line (diff's "different") did not, and its output is lost.
    if (error == EPIPE || !gSaid.empty()) return status;
    // Only a command that printed no error line gets kExitLocal, with the cause as its one line.
    return fail(kExitLocal, std::string("standard output: ") + std::strerror(error));
}

// The command the arguments name, run.
int runCommand(int argc, char** argv) {
    // Installs the interrupt watcher for the run and uninstalls it on every way out, including an
    // exception.
    struct Watcher {
        Watcher() { InterruptWatcher::install(); }
        ~Watcher() { InterruptWatcher::uninstall(); }
    } watcher;

    Tpx t;
    try {
        // Help, all-help and version requests print to stdout with success. Any other parse error
        // becomes one usage line built from the arguments, without the program name.
        t.app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(t.app.help().c_str(), stdout);  // the chosen subcommand's help when there is one
        return kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(t.app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return kExitOk;
    } catch (const CLI::CallForVersion&) {
        std::printf("tpx %s\n", TPX_VERSION);
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        return fail(kExitUsage, usageText(e, t, std::vector<std::string>(argv + 1, argv + argc)));
    }

    if (t.help->parsed()) {
        // Without a topic, the formatter prints the command list directly, because help() would
        // describe the "help" command itself.
        if (t.helpTopic.empty()) {  // the command list (help() would describe "help" itself)
            std::fputs(t.app.get_formatter()->make_help(&t.app, "tpx", CLI::AppFormatMode::Normal).c_str(), stdout);
            return kExitOk;
        }
        if (const Command* c = t.find(t.helpTopic)) {
            std::fputs(c->app()->help("tpx").c_str(), stdout);
            return kExitOk;
        }
        // An unknown topic is a usage error with the nearest command name suggested.
        return fail(kExitUsage, "unknown command \"" + t.helpTopic + "\"" +
                                    didYouMean(t.helpTopic, t.commandNames(), " (see tpx --help)"));
    }
    // Only the parsed command runs. Its checks run first, then its last checks, and the first
    // problem stops the run with the usage status. Steps are collected only after every check has
    // passed, and a command with no body succeeds.
    for (auto& c : t.commands) {
        if (!c->app()->parsed()) continue;
        for (const auto* list : {&c->checks_, &c->lastChecks_})
            for (const auto& check : *list) {
                const std::string problem = check();
                if (!problem.empty()) return fail(kExitUsage, problem);
            }
        c->collectSteps();
        return c->body_ ? c->body_() : kExitOk;
    }
    // No command was given: the top-level help goes to stderr with the usage status.
    std::fputs(t.app.help().c_str(), stderr);
    return kExitUsage;
}

}  // namespace tpx::cli
