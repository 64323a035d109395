// tpx program: runs an administration program as the Sub Function dialog would, from a
// script. The actions on the command line are done in their order, each followed by the
// switch's two display lines on stdout; a program that prints has its printout collected
// until the switch falls quiet.
//
// What the run says is what reached the switch: every value is checked against its field
// before the program is entered; an action whose keys get no answer at all within 3 s ends
// the run (exit 4); values entered and never saved are saved at the end as OK/Save saves
// them; No to the save question, Ctrl-C and a lost line name what was stored before.
#include <cstdio>
#include <memory>
#include <set>

#include "cli/commands.h"
#include "cli/linkedshell.h"
#include "cli/programlookup.h"
#include "common/files.h"
#include "common/sitetext.h"
#include "common/textlines.h"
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
constexpr int kAnswerMaxMs = 3000;   // ... or it does not answer at all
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

// An option's value as a message shows it.
std::string shown(const std::string& value) { return "\"" + escapedText(value) + "\""; }

// A User Input answer: keypad characters only (a number, or * and # where the switch asks
// for them).
bool isKeypadText(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789*#") == std::string::npos;
}

std::string checkOptions(const ProgramOptions& o) {
    if (o.range && !parseRange(*o.range)) return "--range takes FIRST-LAST, two numbers from 0 to 9999";
    if (o.input && !isKeypadText(*o.input))
        return "--input " + shown(*o.input) + ": the switch takes a number (digits, * and #) here";
    if (o.printout) {
        if (std::string problem = outputFileProblem(*o.printout); !problem.empty()) return "--printout " + problem;
    }
    for (const Step& s : o.steps) {
        if (s.option == "set" && s.value.find('=') == std::string::npos)
            return "--set takes LABEL=VALUE (" + shown(s.value) + " has no \"=\")";
        if (s.option == "key" && !popupKey(s.value))
            return "--key takes TRANS, SPEED, CONF, CALLBK, DND, HOLD or REDIAL (not " + shown(s.value) + ")";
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
    // Where the link's traffic stood before an action.
    struct Mark {
        std::uint64_t sent = 0, received = 0;
    };
    const admin::CommandTable& table() { return ls_.shell->commandTable(); }
    Mark mark() const { return {ls_.shell->link().bytesSent(), ls_.shell->link().bytesReceived()}; }
    // Lets the switch answer: until its display has not changed for a while. With `since`,
    // keys sent since then wait up to `maxMs` for the switch's first byte.
    void settle(int quietMs = kQuietMs, int maxMs = kAnswerMaxMs, const Mark* since = nullptr);
    // Keys went out since `since` and the switch sent nothing after the last of them (an
    // answer to the first keys of an action does not answer its last).
    bool unanswered(const Mark& since) const {
        const admin::CCommLink& link = ls_.shell->link();
        return link.bytesSent() > since.sent && link.bytesReceived() == link.receivedAtLastSend();
    }
    // settle(), then exit 4 when the last keys of `action` brought no byte back.
    Failure answered(const Mark& since, const std::string& action);
    void printDisplay(const std::string& action);
    bool prompt(admin::PromptSession& p);
    // The step records a program's dialog can show (for program 48 every variant's).
    std::vector<int> stepRecords(int program);
    // The first of them labelled `label` (exactly, else without regard to case), or -1.
    int stepRecord(const std::vector<int>& steps, const std::string& label);
    // Why the options do not fit the program at `at` (labels, values, prompt answers), or none.
    Failure checkAgainstProgram(int at);
    Failure step(const Step& s);
    Failure leave(Failure f);
    Failure collectPrintout();
    // What was saved before the run stopped, for its error line.
    std::string storedSoFar() const;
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
    std::vector<std::string> saved_;  // the actions whose save question got Yes
    std::string unsure_;              // one whose Yes the switch stopped answering
    bool unsaved_ = false;            // a value was entered that no save has stored yet
    std::vector<int> steps_;          // the program's step records
    std::string current_;             // the action under way
};

void ProgramRunner::settle(int quietMs, int maxMs, const Mark* since) {
    const std::int64_t start = ls_.loop.monotonicMs();
    std::string last = keys_.display().text();
    std::size_t printed = ls_.host.panels.printing ? ls_.host.panels.printing->printout.size() : 0;
    std::int64_t changed = start;
    // Keys went out and nothing has come back after the last of them: quiet is no answer,
    // keep waiting.
    auto waitingForFirst = [&] { return since && unanswered(*since); };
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
        if (ls_.cancelled() || ls_.lineLost() || (maxMs > 0 && now - start >= maxMs)) return;
        if (now - changed >= quietMs && !waitingForFirst()) return;
    }
}

Failure ProgramRunner::answered(const Mark& since, const std::string& action) {
    settle(kQuietMs, kAnswerMaxMs, &since);
    if (Failure f = interrupted()) return f;
    if (unanswered(since))
        return {kExitNoAnswer, ls_.where() + ": no answer from the switch to " + action + " (" +
                                   std::to_string(kAnswerMaxMs / 1000) + " s)"};
    return {};
}

void ProgramRunner::printDisplay(const std::string& action) {
    std::printf("# %s\n%s\n", action.c_str(),
                TerminalText::of(siteTextToUtf8(admin::displayLines(keys_.display()))).c_str());
    flushStdout();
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
            promptFailure_ = {kExitUsage, "program " + shown(*o_.start) + " asks for " +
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
            promptFailure_ = {kExitUsage, "the value " + shown(*answer) + ": the switch takes digits, * and # here"};
    }
    return true;
}

std::vector<int> ProgramRunner::stepRecords(int program) {
    std::vector<int> steps;
    const auto& records = table().records;
    const std::size_t n = table().listSize();
    const admin::CommandRecord& p = records[static_cast<std::size_t>(program)];
    for (std::size_t i = 0; i < n; ++i) {
        const admin::CommandRecord& r = records[i];
        const bool ours = static_cast<int>(i) == program ||
                          (!table().keysetStyle && p.programText() == "48" && r.level == 2 && r.programText() == "48");
        if (!ours) continue;
        for (std::size_t j = i + 1; j < n && records[j].isStep(); ++j) steps.push_back(static_cast<int>(j));
    }
    return steps;
}

int ProgramRunner::stepRecord(const std::vector<int>& steps, const std::string& label) {
    const auto& records = table().records;
    for (int i : steps)
        if (records[static_cast<std::size_t>(i)].text == label) return i;
    for (int i : steps)
        if (admin::equalNoCase(records[static_cast<std::size_t>(i)].text, label)) return i;
    return -1;
}

Failure ProgramRunner::checkAgainstProgram(int at) {
    const auto& records = table().records;
    const admin::CommandRecord& program = records[static_cast<std::size_t>(at)];
    steps_ = stepRecords(at);
    // Every label must be one of the program's, every value one its field takes.
    for (const Step& s : o_.steps) {
        if (s.option != "set" && s.option != "click") continue;
        const bool set = s.option == "set";
        const std::string label = set ? s.value.substr(0, s.value.find('=')) : s.value;
        const int r = stepRecord(steps_, label);
        if (r < 0) {
            std::string list;
            for (int i : steps_) {
                const std::string& t = records[static_cast<std::size_t>(i)].text;
                const std::string quotedText = "\"" + escapedSiteText(t) + "\"";
                if (list.find(quotedText) == std::string::npos) list += (list.empty() ? "" : ", ") + quotedText;
            }
            return {kExitUsage, "--" + s.option + " " + shown(label) + ": program \"" + escapedSiteText(program.text) +
                                    "\" has no such step" + (list.empty() ? "" : " (its steps: " + list + ")")};
        }
        if (!set) continue;
        const admin::CommandRecord& field = records[static_cast<std::size_t>(r)];
        const std::string value = s.value.substr(s.value.find('=') + 1);
        if (admin::fieldFit(field.control, field.width, ls_.shell->programHost().modelCode(), value) !=
            admin::FieldFit::Fits)
            return {kExitUsage, "--set " + shown(s.value) + ": \"" + escapedSiteText(field.text) + "\" takes " +
                                    admin::fieldRule(field.control, field.width)};
    }
    // A prompt's answer must fit the program's number too ("%0*d" of a wider number would
    // spill over).
    for (const admin::PathEntry& e : admin::buildPathTable(table(), at)) {
        const admin::CommandRecord& r = records[static_cast<std::size_t>(e.record)];
        if (r.attribute != 'F' || r.width == 0 || r.width > 9) continue;
        const long limit = [&] {
            long l = 1;
            for (int i = 0; i < r.width; ++i) l *= 10;
            return l;
        }();
        const char control = static_cast<char>(std::toupper(static_cast<unsigned char>(r.control)));
        if (control == 'V' && o_.input &&
            (o_.input->find_first_not_of("0123456789") != std::string::npos || o_.input->size() > r.width))
            return {kExitUsage, "--input " + shown(*o_.input) + ": program \"" + escapedSiteText(r.text) +
                                    "\" takes a number of up to " +
                                    std::to_string(r.width) + " digits"};
        if (control == 'R' && o_.range) {
            auto range = parseRange(*o_.range);
            if (range->first >= limit || range->second >= limit)
                return {kExitUsage, "--range " + shown(*o_.range) + ": program \"" + escapedSiteText(r.text) +
                                        "\" takes numbers of up to " + std::to_string(r.width) + " digits"};
        }
    }
    return {};
}

Failure ProgramRunner::step(const Step& s) {
    admin::SubFunctionPanel* d = dialog();
    const std::string action = "--" + s.option + (s.value.empty() ? "" : " " + escapedText(s.value));
    current_ = action;
    if (!d) return {kExitUsage, action + ": the program's dialog has closed (after --save nothing more is done)"};
    const int tones = ls_.host.errorTones;
    const int yes = ls_.host.yesAnswers();
    const Mark before = mark();
    if (s.option == "set" || s.option == "click") {
        const bool set = s.option == "set";
        const std::string label = set ? s.value.substr(0, s.value.find('=')) : s.value;
        const int k = d->find(label);
        if (k < 0) {
            std::string shownControls;
            for (const auto& c : d->controls)
                shownControls += (shownControls.empty() ? "\"" : ", \"") + escapedSiteText(c.page.text) + "\"";
            return {kExitUsage, "--" + s.option + " " + shown(label) + ": no such " + (set ? "field" : "button") +
                                    " on this page" + (shownControls.empty() ? "" : " (it shows " + shownControls + ")")};
        }
        const admin::PageControl& page = d->control(k)->page;
        if (set && page.isButton()) return {kExitUsage, "--set " + shown(label) + ": it is a button: use --click"};
        if (!set && !page.isButton()) return {kExitUsage, "--click " + shown(label) + ": it is a field: use --set"};
        if (set) {
            d->set(k, s.value.substr(s.value.find('=') + 1));
            // The lower-case letters and "F" save as the field is left; the others wait for OK.
            if (std::string_view("namsF").find(page.control) == std::string_view::npos) unsaved_ = true;
        } else {
            d->click(k);
        }
    } else if (s.option == "next") {
        if (!d->nextVisible) return {kExitUsage, "--next: this page has no Next/Prev"};
        d->next();
    } else if (s.option == "key") {
        d->popup(*popupKey(s.value));
    } else if (s.option == "save") {
        if (!d->okVisible) return {kExitUsage, "--save: this program has no OK (its fields save as they are left)"};
        d->ok();
        unsaved_ = false;
    }
    // A save counts once the switch has answered something of the step.
    const bool saidYes = ls_.host.yesAnswers() != yes;
    Failure f = ls_.host.declined() ? Failure{kExitCancelled, "cancelled: answered No to the save question at " + action}
                                    : answered(before, action);
    // Yes went out with its HOLD: stored once the switch answered the last keys (Ctrl-C
    // still lets it answer them); when it answered only the first, nobody can tell.
    if (saidYes && unanswered(before) && ls_.cancelled())
        ls_.loop.waitUntil([&] { return !unanswered(before) || ls_.lineLost(); }, kAnswerMaxMs);
    if (saidYes && !unanswered(before)) saved_.push_back(action);
    else if (saidYes && ls_.shell->link().bytesReceived() > before.received) unsure_ = action;
    if (f && f.status != kExitNoAnswer) return f;
    printDisplay(action.substr(2));
    if (f) return f;
    if (ls_.host.errorTones != tones) return {kExitRefused, "the switch refused " + action + " (error tone)"};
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
    Failure failure;
    bool toStdout = !o_.printout;
    if (o_.printout) {
        if (const SysStatus st = writeFileAtomically(*o_.printout, text); !st) {
            // The printout is not lost: it goes where it would have gone without --printout.
            failure = {kExitUsage, "--printout " + st.message() + ": the printout went to stdout"};
            toStdout = true;
        } else {
            ls_.host.progress().note("printout: " + std::to_string(p.printout.size()) + " characters to " +
                                     *o_.printout);
        }
    }
    if (toStdout) {
        std::printf("# printout\n%s", TerminalText::of(text).c_str());
        if (!text.empty() && text.back() != '\n') std::printf("\n");
    }
    settle();
    printDisplay("stop");
    if (stopped) return {kExitCancelled, "cancelled: the printout was stopped"};
    return failure;
}

std::string ProgramRunner::storedSoFar() const {
    std::string text = saved_.empty() && unsure_.empty() ? "nothing was stored" : "";
    if (!saved_.empty()) {
        text = "stored before: ";
        for (std::size_t i = 0; i < saved_.size(); ++i) text += (i ? ", " : "") + saved_[i];
        // Where the program was entered (buttons may have moved on from there since).
        if (o_.range) text += " (entered with --range " + *o_.range + ")";
        else if (o_.input) text += " (entered with --input " + escapedText(*o_.input) + ")";
    }
    if (!unsure_.empty()) text += (text.empty() ? "" : "; ") + ("whether " + unsure_ + " was stored is not known");
    return text;
}

int ProgramRunner::run() {
    admin::AdminShell& shell = *ls_.shell;
    shell.loadCommandTable();
    Failure notFound;
    const int at = findSwitchProgram(table(), shell.home(), shell.session(), ls_.where(), *o_.start, notFound);
    if (at < 0) {
        ls_.finish();
        return report(notFound);
    }
    // Found out before anything is entered.
    if (Failure f = checkAgainstProgram(at)) {
        ls_.finish();
        return report(f);
    }

    // Programming by keyset, as the Admin command starts it.
    shell.link().setReceiveMode(admin::kModeKeyset);
    keys_.display().start();
    const Mark entering = mark();
    current_ = "--start " + shown(*o_.start);
    keys_.sendKey(admin::kKeyTransPgm);
    settle(kQuietMs, kAnswerMaxMs, &entering);
    ls_.host.onPrompt = [this](admin::PromptSession& p) { return prompt(p); };
    const bool opened = admin::startProgram(shell.programHost(), owner_, at);
    if (Failure f = interrupted()) {
        ls_.finish();
        return report(f);
    }
    const std::string startAction = "start " + table().records[static_cast<std::size_t>(at)].text;
    if (!opened) {
        Failure f = answered(entering, "--start " + shown(*o_.start));
        if (!f) f = promptFailure_ ? promptFailure_ : Failure{kExitRefused, "program " + shown(*o_.start) + " did not start"};
        printDisplay("not started");
        ls_.finish();
        return report(f);
    }
    Failure failure = answered(entering, "--start " + shown(*o_.start));
    printDisplay(startAction);
    if (!failure && ls_.host.errorTones > 0)
        failure = {kExitRefused, "the switch refused program " + shown(*o_.start) + " (error tone)"};
    for (const Step& s : o_.steps) {
        if (failure) break;
        failure = step(s);
    }
    // Values entered and never saved: saved as OK/Save saves them.
    if (!failure && unsaved_ && dialog() && dialog()->okVisible) failure = step({"save", {}});
    admin::PrintingPanel* printing = ls_.host.panels.printing.get();
    const bool printingOpen = printing && !printing->destroyed();
    if (!failure && printingOpen) failure = collectPrintout();
    else if (printingOpen && !ls_.lineLost()) printing->controller().stop();  // the switch stops printing too
    else if (o_.printout && !printing) ls_.host.progress().note("no printout: the program printed nothing");
    failure = leave(failure);
    ls_.finish();
    if (Failure f = ls_.interruption()) failure = f;
    // A run that stopped part way says where, and what it had stored.
    if (failure.status == kExitCancelled && failure.text == "cancelled")
        failure.text += (!saved_.empty() && saved_.back() == current_ ? " after " : " during ") + current_;
    if (failure.status == kExitCancelled || failure.status == kExitNoAnswer) failure.text += "; " + storedSoFar();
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
               "quiet for 3 s, then stopped; it goes to --printout FILE or stdout (stdout too when\n"
               "the file cannot be written at the end, exit 2).\n"
               "Values are checked against their fields before the program is entered (a number\n"
               "field takes up to its width of digits, a name its width of characters a keyset\n"
               "can enter); a value that does not fit, or a label the program does not have, is\n"
               "exit 2 with nothing entered. Values that no --save followed are saved at the end\n"
               "as OK/Save saves them. An action the switch gives no answer to within 3 s ends the\n"
               "run (exit 4), an error tone too (exit 1), No to the save question with 5; then,\n"
               "as after Ctrl-C or a lost line, the error line says what was stored before.")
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
