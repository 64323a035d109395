// tpx program: runs an administration program as the Sub Function dialog would, from a
// script. The actions on the command line are done in their order, each followed by the
// switch's two display lines on stdout; a program that prints has its printout collected
// until the switch falls quiet.
#include <cstdio>
#include <memory>
#include <set>

#include "cli/commands.h"
#include "cli/linkedshell.h"
#include "cli/programlookup.h"
#include "common/files.h"
#include "common/sitetext.h"
#include "tpxadmin/programming/panels.h"

namespace tpx::cli {

namespace {

using admin::SubFunction;

struct ProgramOptions {
    LinkOptions link;
    std::optional<std::string> password;
    OutputOptions output;
    Answers answers;
    std::optional<std::string> start;
    std::optional<std::string> range;
    std::optional<std::string> input;
    std::vector<Step> steps;
    std::optional<std::string> printout;
};

constexpr int kQuietMs = 400;        // the switch has answered an action
constexpr int kAnswerMaxMs = 3000;
constexpr int kPrintQuietMs = 3000;  // a printout has ended

struct PopupName {
    const char* name;
    SubFunction::PopupKey key;
};
constexpr PopupName kPopupKeys[] = {
    {"TRANS", SubFunction::PopupKey::TransPgm}, {"SPEED", SubFunction::PopupKey::Speed},
    {"CONF", SubFunction::PopupKey::Conf},      {"CALLBK", SubFunction::PopupKey::CallBack},
    {"DND", SubFunction::PopupKey::Dnd},        {"HOLD", SubFunction::PopupKey::Hold},
    {"REDIAL", SubFunction::PopupKey::Redial},
};

std::optional<SubFunction::PopupKey> popupKey(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const PopupName& k : kPopupKeys)
        if (name == k.name) return k.key;
    return std::nullopt;
}

// "FIRST-LAST" with both from 0 to 9999.
std::optional<std::pair<int, int>> parseRange(const std::string& text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) return std::nullopt;
    auto number = [](const std::string& s) -> std::optional<int> {
        if (s.empty() || s.size() > 4 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return std::stoi(s);
    };
    auto first = number(text.substr(0, dash)), last = number(text.substr(dash + 1));
    if (!first || !last) return std::nullopt;
    return std::pair{*first, *last};
}

std::string checkOptions(const ProgramOptions& o) {
    if (o.range && !parseRange(*o.range)) return "--range takes FIRST-LAST, two numbers from 0 to 9999";
    if (o.printout) {
        if (std::string problem = outputFileProblem(*o.printout); !problem.empty()) return "--printout " + problem;
    }
    for (const Step& s : o.steps) {
        if (s.option == "set" && s.value.find('=') == std::string::npos)
            return "--set takes LABEL=VALUE (\"" + s.value + "\" has no \"=\")";
        if (s.option == "key" && !popupKey(s.value))
            return "--key takes TRANS, SPEED, CONF, CALLBK, DND, HOLD or REDIAL (not \"" + s.value + "\")";
    }
    return {};
}

// The program under way: the command line stands where the command tree would.
struct Run : admin::ProgramOwner {
    void programDialogOpened() override {}
    void programDialogClosed(End how) override { ended = how; }
    std::optional<End> ended;
};

class ProgramRunner {
public:
    ProgramRunner(const ProgramOptions& o, LinkedShell& ls) : o_(o), ls_(ls), keys_(ls.shell->keyset()) {}

    int run();

private:
    const admin::CommandTable& table() { return ls_.shell->commandTable(); }
    // Lets the switch answer: until its display has not changed for a while.
    void settle(int quietMs = kQuietMs, int maxMs = kAnswerMaxMs);
    void printDisplay(const std::string& action);
    bool prompt(admin::PromptSession& p);
    std::set<std::string> stepTexts(int program);
    Failure step(const Step& s);
    Failure leave(Failure f);
    Failure collectPrintout();
    admin::SubFunctionPanel* dialog() {
        auto& d = ls_.host.panels.subFunction;
        return d && !d->destroyed() ? d.get() : nullptr;
    }
    Failure interrupted() {
        if (Failure f = ls_.interruption()) return f;
        if (!ls_.host.unanswered().empty())
            return {kExitUsage, "\"" + ls_.host.unanswered() + "\" needs an answer: give --yes or --no (no terminal "
                                "to ask on)"};
        return {};
    }

    const ProgramOptions& o_;
    LinkedShell& ls_;
    admin::KeysetEmulation& keys_;
    Run owner_;
    Failure promptFailure_;
};

void ProgramRunner::settle(int quietMs, int maxMs) {
    const std::int64_t start = ls_.loop.monotonicMs();
    std::string last = keys_.display().text();
    std::size_t printed = ls_.host.panels.printing ? ls_.host.panels.printing->printout.size() : 0;
    std::int64_t changed = start;
    for (;;) {
        // Time passing is what this waits for: look again every 50 ms.
        ls_.loop.waitUntil([&] { return ls_.cancelled() || ls_.lineLost(); }, 50);
        const std::int64_t now = ls_.loop.monotonicMs();
        const std::size_t p = ls_.host.panels.printing ? ls_.host.panels.printing->printout.size() : 0;
        if (keys_.display().text() != last || p != printed) {
            last = keys_.display().text();
            printed = p;
            changed = now;
        }
        if (ls_.cancelled() || ls_.lineLost() || now - changed >= quietMs || (maxMs > 0 && now - start >= maxMs)) return;
    }
}

void ProgramRunner::printDisplay(const std::string& action) {
    std::printf("# %s\n%s\n", action.c_str(), siteTextToUtf8(admin::displayLines(keys_.display())).c_str());
    std::fflush(stdout);
}

bool ProgramRunner::prompt(admin::PromptSession& p) {
    const bool range = p.kind() == admin::PromptSession::Kind::Range;
    settle();  // the switch shows its prompt
    printDisplay(range ? "range" : "input");
    std::optional<std::string> answer = range ? o_.range : o_.input;
    if (!answer) {
        ls_.host.progress().end();
        answer = askTerminal(range ? "Range (FIRST-LAST): " : "User input: ", true);
        if (!answer) {
            promptFailure_ = {kExitUsage, std::string("program \"") + *o_.start + "\" asks for " +
                                              (range ? "a range: give --range FIRST-LAST" : "a value: give --input VALUE") +
                                              " (no terminal to ask on)"};
            return false;
        }
        if (answer->empty()) {
            promptFailure_ = {kExitCancelled, "cancelled: no answer to the prompt"};
            return false;
        }
    }
    if (range) {
        auto r = parseRange(*answer);
        if (!r) {
            promptFailure_ = {kExitUsage, "the range takes FIRST-LAST, two numbers from 0 to 9999"};
            return false;
        }
        p.first = r->first;
        p.last = r->second;
    } else {
        p.input = *answer;
        if (!admin::userInputValue(p.record(), *answer))
            promptFailure_ = {kExitUsage, "--input \"" + *answer + "\": the switch takes digits, * and # here"};
    }
    return true;
}

// The texts of the steps a program's dialog can show (for program 48 every variant's).
std::set<std::string> ProgramRunner::stepTexts(int program) {
    std::set<std::string> texts;
    const auto& records = table().records;
    const std::size_t n = table().listSize();
    const admin::CommandRecord& p = records[static_cast<std::size_t>(program)];
    for (std::size_t i = 0; i < n; ++i) {
        const admin::CommandRecord& r = records[i];
        const bool ours = static_cast<int>(i) == program ||
                          (!table().keysetStyle && p.programText() == "48" && r.level == 2 && r.programText() == "48");
        if (!ours) continue;
        for (std::size_t j = i + 1; j < n && records[j].isStep(); ++j) texts.insert(records[j].text);
    }
    return texts;
}

Failure ProgramRunner::step(const Step& s) {
    admin::SubFunctionPanel* d = dialog();
    if (!d) return {kExitUsage, "--" + s.option + ": the program's dialog has closed (after --save nothing more is done)"};
    const int tones = ls_.host.errorTones;
    std::string action = s.option + (s.value.empty() ? "" : " " + s.value);
    if (s.option == "set" || s.option == "click") {
        const bool set = s.option == "set";
        const std::string label = set ? s.value.substr(0, s.value.find('=')) : s.value;
        const int k = d->find(label);
        if (k < 0) {
            std::string shown;
            for (const auto& c : d->controls) shown += (shown.empty() ? "\"" : ", \"") + c.page.text + "\"";
            return {kExitUsage, "--" + s.option + " " + label + ": no such " + (set ? "field" : "button") +
                                    " on this page" + (shown.empty() ? "" : " (it shows " + shown + ")")};
        }
        const bool button = d->control(k)->page.isButton();
        if (set && button) return {kExitUsage, "--set " + label + ": \"" + label + "\" is a button: use --click"};
        if (!set && !button) return {kExitUsage, "--click " + label + ": \"" + label + "\" is a field: use --set"};
        if (set) d->set(k, s.value.substr(s.value.find('=') + 1));
        else d->click(k);
    } else if (s.option == "next") {
        if (!d->nextVisible) return {kExitUsage, "--next: this page has no Next/Prev"};
        d->next();
    } else if (s.option == "key") {
        d->popup(*popupKey(s.value));
    } else if (s.option == "save") {
        if (!d->okVisible) return {kExitUsage, "--save: this program has no OK (its fields save as they are left)"};
        d->ok();
    }
    if (Failure f = interrupted()) return f;
    settle();
    printDisplay(action);
    if (ls_.host.errorTones != tones) return {kExitRefused, "the switch refused --" + action + " (error tone)"};
    return interrupted();
}

// Leaves the program as Exit does (TRANS/PGM), unless the dialog has closed itself.
Failure ProgramRunner::leave(Failure f) {
    if (admin::SubFunctionPanel* d = dialog(); d && !ls_.cancelled() && !ls_.lineLost()) {
        d->exit();
        settle();
        printDisplay("exit");
    } else if (d) {
        d->exit();
    }
    return f;
}

Failure ProgramRunner::collectPrintout() {
    admin::PrintingPanel& p = *ls_.host.panels.printing;
    ls_.host.progress().update("printing", true);
    settle(kPrintQuietMs, 0);
    const bool stopped = ls_.cancelled();
    p.controller().stop();  // the printout has ended: 0xF2 0xF2 TRANS/PGM
    ls_.host.progress().end();
    std::string text;
    for (char c : p.printout)
        if (c != '\r') text += c;
    if (o_.printout) {
        const SysStatus st = writeFileAtomically(*o_.printout, text);
        if (!st) return {kExitUsage, st.message()};
        ls_.host.progress().note("printout: " + std::to_string(p.printout.size()) + " characters to " + *o_.printout);
    } else {
        std::printf("# printout\n%s", text.c_str());
        if (!text.empty() && text.back() != '\n') std::printf("\n");
    }
    settle();
    printDisplay("stop");
    if (stopped) return {kExitCancelled, "cancelled: the printout was stopped"};
    return {};
}

int ProgramRunner::run() {
    admin::AdminShell& shell = *ls_.shell;
    shell.loadCommandTable();
    std::string problem;
    const int at = findStartableProgram(table(), *o_.start, problem);
    if (at < 0) {
        ls_.finish();
        return fail(kExitUsage, problem);
    }
    // Every label must be one of the program's: found out before anything is entered.
    const std::set<std::string> texts = stepTexts(at);
    for (const Step& s : o_.steps) {
        if (s.option != "set" && s.option != "click") continue;
        const std::string label = s.option == "set" ? s.value.substr(0, s.value.find('=')) : s.value;
        bool known = false;
        for (const std::string& t : texts) {
            std::string a = t, b = label;
            for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            known = known || a == b;
        }
        if (!known) {
            ls_.finish();
            std::string list;
            for (const std::string& t : texts) list += (list.empty() ? "\"" : ", \"") + t + "\"";
            return fail(kExitUsage, "--" + s.option + " " + label + ": program \"" +
                                        table().records[static_cast<std::size_t>(at)].text + "\" has no such step" +
                                        (list.empty() ? "" : " (its steps: " + list + ")"));
        }
    }

    // Programming by keyset, as the Admin command starts it.
    shell.link().setReceiveMode(admin::kModeKeyset);
    keys_.display().start();
    keys_.sendKey(admin::kKeyTransPgm);
    settle();
    ls_.host.onPrompt = [this](admin::PromptSession& p) { return prompt(p); };
    const bool opened = admin::startProgram(shell.programHost(), owner_, at);
    if (Failure f = interrupted()) {
        ls_.finish();
        return report(f);
    }
    if (!opened) {
        settle();
        Failure f = promptFailure_ ? promptFailure_ : Failure{kExitRefused, "program \"" + *o_.start + "\" did not start"};
        printDisplay("not started");
        ls_.finish();
        return report(f);
    }
    settle();
    printDisplay("start " + table().records[static_cast<std::size_t>(at)].text);
    Failure failure;
    if (ls_.host.errorTones > 0) failure = {kExitRefused, "the switch refused program \"" + *o_.start + "\" (error tone)"};
    for (const Step& s : o_.steps) {
        if (failure) break;
        failure = step(s);
    }
    admin::PrintingPanel* printing = ls_.host.panels.printing.get();
    const bool printingOpen = printing && !printing->destroyed();
    if (!failure && printingOpen) failure = collectPrintout();
    else if (printingOpen && !ls_.lineLost()) printing->controller().stop();  // the switch stops printing too
    else if (o_.printout && !printing) ls_.host.progress().note("no printout: the program printed nothing");
    failure = leave(failure);
    ls_.finish();
    if (Failure f = ls_.interruption()) return report(f);
    return report(failure);
}

int runProgram(const ProgramOptions& o) {
    LinkedShell ls(o.link, o.password, o.answers, o.output);
    if (Failure f = ls.open()) return report(f);
    if (Failure f = ls.login()) {
        ls.finish();
        return report(f);
    }
    ProgramRunner runner(o, ls);
    return runner.run();
}

}  // namespace

void defineProgram(Command& c) {
    auto o = std::make_shared<ProgramOptions>();
    c.describe("run an administration program by keyset: enter fields, click buttons, save",
               "Starts the program with the text given to --start (case does not matter) as the\n"
               "command tree does, answers its prompt with --range or --input, then does the\n"
               "actions in the order given, as a user of the Sub Function dialog would:\n"
               "  --set LABEL=VALUE  enter the field LABEL, type VALUE, leave it (sends it)\n"
               "  --click LABEL      click the button LABEL\n"
               "  --next             press Next/Prev\n"
               "  --key NAME         press TRANS, SPEED, CONF, CALLBK, DND, HOLD or REDIAL\n"
               "  --save             press OK (Save)\n"
               "After each action the switch's two display lines follow a \"# action\" line on\n"
               "stdout. The program is left with TRANS/PGM as Exit does, unless OK closed it.\n"
               "Questions to save (message 25) take --yes or --no, else they are asked on the\n"
               "terminal. A program that prints has its printout collected until the switch is\n"
               "quiet for 3 s, then stopped; it goes to --printout FILE or stdout. A label the\n"
               "program does not have, or one not on the page shown, stops the run (exit 2);\n"
               "an error tone from the switch stops it too (exit 1).")
        .link(o->link)
        .password(o->password)
        .answers(o->answers)
        .output(o->output)
        .text("--start", o->start, "the program to run (its text in the command tree)")
        .text("--range", o->range, "the answer to a Range Selection prompt", "FIRST-LAST")
        .text("--input", o->input, "the answer to a User Input prompt", "VALUE")
        .group("Actions, in order")
        .step("--set", o->steps, true, "enter field LABEL, type VALUE and leave it", "LABEL=VALUE")
        .step("--click", o->steps, true, "click the button LABEL", "LABEL")
        .step("--next", o->steps, false, "press Next/Prev")
        .step("--key", o->steps, true, "press a popup key", "NAME")
        .step("--save", o->steps, false, "press OK/Save")
        .group("")
        .text("--printout", o->printout, "where a printout goes (default stdout)", "FILE")
        .check([o] {
            if (!o->start) return std::string("--start is required: the program to run");
            return checkOptions(*o);
        })
        .run([o] { return runProgram(*o); });
}

}  // namespace tpx::cli
