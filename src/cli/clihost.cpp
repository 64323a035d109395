#include "cli/clihost.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "cli/command.h"
#include "cli/interrupt.h"
#include "common/secrets.h"
#include "common/textlines.h"

namespace tpx::cli {

namespace {
// A message of the switch's site files on one line, its 8-bit letters readable and no
// control character left.
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    s = escapedSiteText(s);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::string out;
    for (char c : s)
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) out.push_back(c);
    return out;
}
}  // namespace

bool haveTerminal() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1; }

namespace {
termios gPromptSaved{};
void restorePromptTerminal() { ::tcsetattr(STDIN_FILENO, TCSANOW, &gPromptSaved); }
}  // namespace

std::optional<std::string> askTerminal(const std::string& prompt, bool echo) {
    if (!haveTerminal() || InterruptWatcher::interrupted()) return std::nullopt;
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);
    bool restore = false;
    if (!echo && ::tcgetattr(STDIN_FILENO, &gPromptSaved) == 0) {
        termios quiet = gPromptSaved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        restore = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
        // A second Ctrl-C ends the program: the echo comes back even then.
        if (restore) InterruptWatcher::setForcedExitHook(restorePromptTerminal);
    }
    // The line is read in canonical mode, looking at Ctrl-C ten times a second.
    std::string line;
    bool got = false;
    for (;;) {
        if (InterruptWatcher::interrupted()) break;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
        if (line.back() == '\n') {
            line.pop_back();
            got = true;
            break;
        }
    }
    if (restore) {
        restorePromptTerminal();
        InterruptWatcher::setForcedExitHook(nullptr);
        std::fputc('\n', stderr);
    }
    if (!got) return std::nullopt;
    return line;
}

void CliHost::showText(const std::string& text) {
    earlierText_ = lastText_;
    lastText_ = oneLine(text);
    progress_.detail(lastText_);
}

void CliHost::showFileError(const SysStatus& e) {
    if (fileError_.ok()) fileError_ = e;
    earlierText_ = lastText_;
    lastText_ = e.message();
    progress_.detail(lastText_);
}

void CliHost::setStatusText(const std::string& text) { status_ = text; }

void CliHost::terminalEdited(const admin::TerminalEdit& edit) {
    if (!showTerminal) return;
    if (edit.keep < shown_ && !edit.trimmed)
        for (std::size_t i = edit.keep; i < shown_; ++i) std::fputs("\b \b", stdout);
    for (char c : edit.insert)
        if (c != '\r') std::fputc(c, stdout);
    flushStdout();
    shown_ = edit.keep + edit.insert.size();
}

bool CliHost::askYesNo(const std::string& text) {
    // A question a flag answers is still shown, with the answer given.
    if (answers_.yes) {
        progress_.note("answered yes: " + oneLine(text));
        return true;
    }
    if (answers_.no) {  // named by the error line of the cancel
        declined_ = true;
        declinedQuestion_ = oneLine(text);
        return false;
    }
    progress_.end();
    auto answer = askTerminal(oneLine(text) + " [y/N] ", true);
    if (!answer) {
        if (!InterruptWatcher::interrupted()) unanswered_ = oneLine(text);
        return false;
    }
    const bool yes = !answer->empty() && (answer->at(0) == 'y' || answer->at(0) == 'Y');
    if (!yes) declined_ = true, declinedQuestion_ = oneLine(text);
    return yes;
}

admin::Answer CliHost::askQuestion(const std::string& text) {
    const std::string before = unanswered_;
    unanswered_.clear();
    const bool yes = askYesNo(text);
    if (yes) {
        unanswered_ = before;
        ++yesAnswers_;
        return admin::Answer::Yes;
    }
    if (!unanswered_.empty()) return admin::Answer::Unanswered;
    unanswered_ = before;
    return admin::Answer::No;
}

std::optional<std::string> CliHost::askPassword() {
    if (password_) return password_;
    progress_.end();
    holdingSecrets();
    auto typed = askTerminal("Password: ", false);
    if (!typed && !InterruptWatcher::interrupted()) passwordMissing_ = true;
    return typed;
}

void CliHost::showTransfer(const admin::TransferView& v, bool force) {
    const std::uint32_t done = v.basicDone + v.extDone, total = v.basicTotal + v.extTotal;
    std::string text = (progressLabel.empty() ? v.title : progressLabel) + ": ";
    // One percentage for the whole transfer, and only once the whole is known: while a
    // download's extension part has not told its size, the line counts the basic part's bytes
    // and says that more follows (a percentage then would reach 100 % and fall back).
    const std::optional<int> whole = v.wholePercent();
    if (total == 0) {
        text += "starting";
    } else {
        const std::string bytes = std::to_string(done) + " of " + std::to_string(total) + " bytes";
        text += whole ? std::to_string(*whole) + "% (" + bytes : bytes + " (the basic part; the extension part follows";
        if (v.retries > 0) text += ", " + std::to_string(v.retries) + (v.retries == 1 ? " retry" : " retries");
        text += ")";
    }
    if (progress_.verbose() && !v.status.empty()) text += " " + v.status;
    progress_.update(text, force);
}

void CliHost::transferDialogOpened(const admin::TransferView& view) {
    lastStatus_.clear();
    showTransfer(view, true);
}

void CliHost::transferViewChanged(const admin::TransferView& view) {
    // A change of the retry state shows at once; steady acknowledgements at the progress rate.
    const bool retrying = view.status.find("NAK") != std::string::npos;
    const bool changed = retrying && view.status != lastStatus_;
    lastStatus_ = view.status;
    if (changed && progress_.verbose()) progress_.detail(view.status);
    showTransfer(view, changed);
}

void CliHost::transferDialogClosed() { progress_.end(); }

void CliHost::showProgress(bool show) {
    if (!show) progress_.end();
}

void CliHost::setProgress(int pos) {
    // "speed-dial download site.spd: 45% (Wait bin560)"
    std::string text = (progressLabel.empty() ? std::string("table") : progressLabel) + ": " + std::to_string(pos) + "%";
    if (!status_.empty() && status_ != "Ready") text += " (" + status_ + ")";
    progress_.update(text, pos == 0 || pos == 100);
}

}  // namespace tpx::cli
