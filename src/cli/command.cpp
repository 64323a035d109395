// The only translation unit that includes CLI11: every subcommand declares its options
// through Command, so the parser's templates are compiled once.
#include "cli/command.h"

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

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/options.h"

#ifndef TPX_VERSION
#define TPX_VERSION "0"
#endif

namespace tpx::cli {

const char* const kExitStatusHelp =
    "Exit status:\n"
    "  0  success\n"
    "  1  the switch refused, or the protocol failed (wrong password, refused store,\n"
    "     checksum errors, too many retries)\n"
    "  2  usage error (bad option or value, missing file, a question that needs --yes or --no)\n"
    "  3  the link could not be opened (no such device, busy, no permission, no CAPI)\n"
    "  4  no answer from the switch, or the line was lost\n"
    "  5  cancelled (No to a question, Ctrl-C)\n";

int report(const Failure& failure) {
    static std::set<std::string> said;
    if (failure && !failure.text.empty() && said.insert(failure.text).second)
        std::fprintf(stderr, "tpx: %s\n", failure.text.c_str());
    return failure.status;
}

std::string outputFileProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = fs::absolute(path, ec);
    if (fs::is_directory(file, ec)) return path + ": a folder, not a file";
    const fs::path folder = file.parent_path();
    if (!fs::is_directory(folder, ec)) return folder.string() + ": no such folder";
    if (::access(folder.c_str(), W_OK) != 0) return folder.string() + ": " + std::strerror(errno);
    return {};
}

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

std::string jsonQuote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c >= 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

struct Command::Steps {
    std::vector<Step>* out = nullptr;
    std::map<CLI::Option*, std::pair<std::string, bool>> options;  // name, takes a value
};

Command::Command(CLI::App* app) : app_(app), exitHelp_(kExitStatusHelp) { setFooter(); }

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

Command& Command::group(const std::string& name) {
    group_ = name;
    return *this;
}

namespace {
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

Command& Command::texts(const std::string& names, std::vector<std::string>& out, const std::string& help,
                        const std::string& valueName) {
    grouped(app_->add_option(names, out, help)->type_name(valueName)->expected(1)->allow_extra_args(false)->take_all(),
            group_);
    return *this;
}

Command& Command::number(const std::string& names, std::optional<int>& out, int lo, int hi,
                         const std::string& help, const std::string& valueName) {
    grouped(app_->add_option(names, out, help)->type_name(valueName)->check(CLI::Range(lo, hi).description("")),
            group_);
    return *this;
}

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
    grouped(o, group_);
    return *this;
}

Command& Command::positional(const std::string& name, std::vector<std::string>& out, const std::string& help,
                             int min, int max) {
    auto* o = app_->add_option(name, out, help);
    if (max >= 0) o->expected(min, max);
    else o->expected(min, CLI::detail::expected_max_vector_size);
    if (min > 0) o->required();
    return *this;
}

Command& Command::step(const std::string& names, std::vector<Step>& out, bool takesValue, const std::string& help,
                       const std::string& valueName) {
    if (!steps_) steps_ = std::make_shared<Steps>();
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

Command& Command::link(LinkOptions& out) {
    const std::string g = "Link options";
    auto* port = app_->add_option_function<std::string>(
        "--port",
        [&out](const std::string& p) {
            std::string up = CLI::detail::to_lower(p);
            if (up == "telnet") out.portIndex = 5;
            else out.portIndex = up[3] - '1';
        },
        "COM1..COM5 or TELNET, through the port map (ports.conf, TPX_COM1..TPX_COM5, TPX_TELNET)");
    port->type_name("COMn")->group(g)->check(
        CLI::IsMember({"COM1", "COM2", "COM3", "COM4", "COM5", "TELNET"}, CLI::ignore_case).description(""));
    auto* device = app_->add_option("--device", out.device, "a serial device (or a pseudo-terminal of tpxsim)");
    device->type_name("PATH")->group(g);
    auto* tcp = app_->add_option_function<std::string>(
        "--tcp", [&out](const std::string& t) { out.device = t; }, "a TCP byte stream to a serial server");
    tcp->type_name("HOST:PORT")->group(g)->check([](const std::string& t) {
        const auto colon = t.rfind(':');
        return colon == std::string::npos || colon == 0 || colon + 1 == t.size() ? std::string("give HOST:PORT")
                                                                                 : std::string();
    });
    auto* isdn = app_->add_option("--isdn", out.isdn,
                                  "an ISDN data call through isdnlink (CAPI 2.0: a local controller or the remote "
                                  "CAPI server of ~/.capi20rc)");
    isdn->type_name("NUMBER")->group(g)->check([](const std::string& n) {
        if (n.empty() || n.size() > 253 || n.find_first_not_of("0123456789*#") != std::string::npos)
            return std::string("give the number to call (digits, * and #)");
        return std::string();
    });
    auto* modem = app_->add_option("--modem", out.modem, "a Hayes modem's serial device: dial --dial NUMBER first");
    modem->type_name("DEVICE")->group(g);
    auto* dial = app_->add_option("--dial", out.dial, "the number the modem dials (ATDT)");
    dial->type_name("NUMBER")->group(g)->check([](const std::string& n) {
        if (n.empty() || n.size() > 40 || n.find_first_not_of("0123456789*#,WwPpTt-() ") != std::string::npos)
            return std::string("give the number to dial (digits, * # , W P T)");
        return std::string();
    });
    modem->needs(dial);
    dial->needs(modem);
    port->excludes(device)->excludes(tcp)->excludes(isdn)->excludes(modem);
    device->excludes(tcp)->excludes(isdn)->excludes(modem);
    tcp->excludes(isdn)->excludes(modem);
    isdn->excludes(modem);
    std::vector<int> rates(std::begin(kBaudRates), std::end(kBaudRates));
    app_->add_option("--baud", out.baud, "line rate (default: the settings file DATA/cfgcomm.DAT, else 9600)")
        ->type_name("N")
        ->group(g)
        ->check(CLI::IsMember(rates).description(""));
    app_->add_option_function<std::string>(
            "--parity",
            [&out](const std::string& p) {
                static const char* names[] = {"none", "odd", "even", "mark", "space"};
                for (int i = 0; i < 5; ++i)
                    if (CLI::detail::to_lower(p) == names[i]) out.parity = i;
            },
            "parity")
        ->type_name("none|odd|even|mark|space")
        ->group(g)
        ->check(CLI::IsMember({"none", "odd", "even", "mark", "space"}, CLI::ignore_case).description(""));
    app_->add_option("--data-bits", out.dataBits, "data bits")
        ->type_name("5..8")
        ->group(g)
        ->check(CLI::Range(5, 8).description(""));
    app_->add_option_function<std::string>(
            "--stop-bits", [&out](const std::string& s) { out.stopBits = s == "1" ? 0 : s == "1.5" ? 1 : 2; },
            "stop bits")
        ->type_name("1|1.5|2")
        ->group(g)
        ->check(CLI::IsMember({"1", "1.5", "2"}).description(""));
    app_->add_option("--transcript", out.transcript,
                     "where the link transcript goes (default: trace.txt in the TPX home; - for none)")
        ->type_name("FILE")
        ->group(g)
        ->check([](const std::string& t) {
            return t == "-" ? std::string() : outputFileProblem(t);
        });
    return *this;
}

Command& Command::password(std::optional<std::string>& out) {
    app_->add_option("--password", out,
                     "the administration password as keypad digits, * and # (asked for on a terminal when "
                     "left out; an empty one sends the switch's default)")
        ->type_name("DIGITS")
        ->group("Link options")
        ->check([](const std::string& p) { return passwordProblem(p); });
    return *this;
}

Command& Command::answers(Answers& out) {
    auto* yes = app_->add_flag("-y,--yes", out.yes, "answer Yes to every question");
    auto* no = app_->add_flag("-n,--no", out.no, "answer No to every question");
    yes->excludes(no);
    return *this;
}

Command& Command::output(OutputOptions& out) {
    auto* quiet = app_->add_flag("-q,--quiet", out.quiet, "no progress on stderr");
    auto* verbose = app_->add_flag("-v,--verbose", out.verbose, "progress with the protocol's own words");
    quiet->excludes(verbose);
    return *this;
}

Command& Command::check(std::function<std::string()> validate) {
    checks_.push_back(std::move(validate));
    return *this;
}

Command& Command::run(std::function<int()> body) {
    body_ = std::move(body);
    return *this;
}

namespace {

// CLI11's texts made into the one line a user reads.
std::string usageText(const CLI::ParseError& e) {
    std::string what = e.what();
    // "--password: 1 required TEXT missing" and friends: an option given without its value.
    const auto colon = what.find(": ");
    if (what.find(" required ") != std::string::npos && what.find(" missing") != std::string::npos &&
        colon != std::string::npos)
        return what.substr(0, colon) + " requires a value";
    if (what.rfind("The following argument was not expected: ", 0) == 0)
        return "unknown option or extra argument: " + what.substr(41);
    if (what.rfind("The following arguments were not expected: ", 0) == 0)
        return "unknown options or extra arguments: " + what.substr(43);
    return what;
}

}  // namespace

int runTpx(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    struct Watcher {
        Watcher() { InterruptWatcher::install(); }
        ~Watcher() { InterruptWatcher::uninstall(); }
    } watcher;

    CLI::App app{"tpx: TpxAdmin's engines on the command line, for scripted and batch work on TPX switches."};
    app.name("tpx");
    app.set_version_flag("-V,--version", std::string("tpx ") + TPX_VERSION);
    app.require_subcommand(0, 1);
    app.footer(std::string("\n'tpx <command> --help' (or 'tpx help <command>') describes a command and its options.\n\n") +
               kExitStatusHelp);
    auto* help = app.add_subcommand("help", "describe a command: tpx help [COMMAND]");
    std::string helpTopic;
    help->add_option("command", helpTopic, "the command to describe");

    std::vector<std::unique_ptr<Command>> commands;
    for (const Subcommand& s : kSubcommands) {
        CLI::App* sub = app.add_subcommand(s.name);
        commands.push_back(std::make_unique<Command>(sub));
        s.define(*commands.back());
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);  // the chosen subcommand's help when there is one
        return kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return kExitOk;
    } catch (const CLI::CallForVersion&) {
        std::printf("tpx %s\n", TPX_VERSION);
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        std::string where = "tpx";
        for (auto& c : commands)
            if (c->app()->parsed()) where += " " + c->app()->get_name();
        return fail(kExitUsage, usageText(e) + " (see " + where + " --help)");
    }

    if (help->parsed()) {
        if (helpTopic.empty()) {
            std::fputs(app.help().c_str(), stdout);
            return kExitOk;
        }
        for (auto& c : commands)
            if (c->app()->get_name() == helpTopic) {
                std::fputs(c->app()->help("tpx").c_str(), stdout);
                return kExitOk;
            }
        return fail(kExitUsage, "no command " + helpTopic + " (see tpx --help)");
    }
    for (auto& c : commands) {
        if (!c->app()->parsed()) continue;
        for (const auto& check : c->checks_) {
            const std::string problem = check();
            if (!problem.empty()) return fail(kExitUsage, problem);
        }
        c->collectSteps();
        return c->body_ ? c->body_() : kExitOk;
    }
    std::fputs(app.help().c_str(), stderr);
    return kExitUsage;
}

}  // namespace tpx::cli
