#include "tpxdiag/session/shellsession.h"

#include <algorithm>

namespace tpx::diag {

namespace {
using Icon = SessionHost::Icon;
using Buttons = SessionHost::Buttons;
using Answer = SessionHost::Answer;

bool isFieldSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A text is recognised by its first and third byte; a shorter one never matches.
bool shapeIs(std::string_view text, char first, char third) {
    return text.size() >= 3 && text[0] == first && text[2] == third;
}
}  // namespace

std::string trimField(std::string_view text) {
    while (!text.empty() && isFieldSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isFieldSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

ShellSession::ShellSession(EventLoop& loop, SessionHost& host, CaptureConsole& console, const DiagCommandTable& table,
                           std::function<void()> clearNew)
    : loop_(loop), host_(host), console_(console), table_(table), clearNew_(std::move(clearNew)) {}

ShellSession::~ShellSession() { stopTimers(); }

// ---- links ----

void ShellSession::serialOpened(Writer write) {
    serial_ = std::move(write);
    console_.setViewMode(ViewMode::Live);
}

void ShellSession::openingWrite() { supervisedWrite("\r", true); }

void ShellSession::closingWrite() {
    // A password prompt while leaving (the switch woke up again) is not answered.
    leaving_ = true;
    std::string_view bytes = "x\r";
    for (int sent = 0; sent < kLeaveTries && !outsideShell_ && anyLink(); ++sent) {
        const int prompts = shellPrompts_;
        const std::size_t before = console_.capture().size();
        const std::int64_t start = loop_.monotonicMs();
        supervisedWrite(bytes, false);
        // The answer: a shell prompt again, or the switch quiet for `quietMs` after whatever it said.
        auto waitAnswer = [&](int quietMs, int limitMs) {
            auto answered = [&] {
                return shellPrompts_ != prompts || !anyLink() ||
                       (lastChunkMs_ >= start && loop_.monotonicMs() - lastChunkMs_ >= quietMs);
            };
            while (!answered() && loop_.monotonicMs() - start < limitMs)
                loop_.waitUntil(answered, std::min<std::int64_t>(50, limitMs - (loop_.monotonicMs() - start)));
        };
        // Only the echo of the x: the carriage return may have been lost on the way, and the
        // shell waits for it with the x typed; or the rest of the answer is late. A full quiet
        // period tells them apart.
        auto onlyTheEcho = [&] {
            const std::string& text = console_.capture();
            return text.size() == before + 1 && text[before] == 'x';
        };
        waitAnswer(kLeaveQuietMs, kLeaveWaitMs);
        if (shellPrompts_ == prompts && bytes == "x\r" && onlyTheEcho()) waitAnswer(kLeaveWaitMs, 2 * kLeaveWaitMs);
        if (shellPrompts_ != prompts) {
            bytes = "x\r";  // still in the shell (monitor mode left, or the x not taken): again
            continue;
        }
        if (bytes == "x\r" && onlyTheEcho() && anyLink()) {
            bytes = "\r";
            continue;
        }
        break;  // no prompt came back: the shell is left
    }
    leaving_ = false;
}

void ShellSession::serialClosed() {
    serial_ = nullptr;
    // A warning about a line the user has just closed would be about nothing.
    stopTimers();
}

void ShellSession::modemOpened(Writer write) {
    modem_ = std::move(write);
    console_.setViewMode(ViewMode::Live);
}

void ShellSession::modemCallUp(Writer write) {
    modemOpened(std::move(write));
    wakeUp();
}

void ShellSession::modemCallDown() {
    modem_ = nullptr;
    stopTimers();
}

// ---- sending ----

void ShellSession::rawSend(std::string_view bytes) {
    if (serial_) serial_(asBytes(bytes));
    else if (modem_) modem_(asBytes(bytes));
}

std::string_view ShellSession::confirmationFor(std::string_view text) {
    if (shapeIs(text, 'r', 'o')) return "Are you sure to execute 'Station Recovery' command ?";
    if (shapeIs(text, 'r', 'e')) return "Are you sure to execute 'CO Recovery' command ?";
    return {};
}

void ShellSession::supervisedWrite(std::string_view bytes, bool supervise) {
    if (!anyLink() || bytes.empty()) return;
    console_.setViewMode(ViewMode::Live);
    if (const std::string_view question = confirmationFor(bytes);
        !question.empty() &&
        host_.message(std::string(question), "Warning", Icon::Warning, Buttons::OkCancel) != Answer::Ok)
        return;
    if (supervise) startTimer(kNoResponseBit);
    if (serial_) {
        serial_(asBytes(bytes));
        return;
    }
    if (shapeIs(bytes, 'r', 'g')) {
        stopTimer(kNoResponseBit);
        host_.message("This command cannot be executed on modem connection...", "Warning", Icon::Warning);
        return;
    }
    if (modem_) modem_(asBytes(bytes));
}

std::string ShellSession::composeCommand(int k) {
    if (k < 0 || k >= DiagCommandTable::kMaxCommands) return {};
    const DiagCommand& c = table_.entry(k);
    switch (c.argumentCount) {
        case 0: return c.sendText;
        case 1: {
            const auto typed = host_.askArgument(c.firstCaption);
            const std::string arg = typed ? trimField(*typed) : std::string();
            if (arg.empty()) return {};
            return c.sendText + " " + arg;
        }
        case 2: {
            const auto typed = host_.askArguments(c.firstCaption + ", " + c.secondCaption);
            const std::string first = typed ? trimField(typed->first) : std::string();
            const std::string second = typed ? trimField(typed->second) : std::string();
            if (first.empty() || second.empty()) return {};
            return c.sendText + " " + first + " " + second;
        }
        default: return {};
    }
}

void ShellSession::startFreshAfterFile() {
    // The next line after an opened capture file starts a fresh capture.
    if (console_.viewMode() == ViewMode::File && clearNew_) clearNew_();
}

void ShellSession::submitCommand(int k, From from) {
    if (!anyLink()) {
        host_.focusInputLine();
        return;
    }
    std::string text;
    if (from == From::Execute) {
        text = composeCommand(k);
        if (text.empty()) {
            host_.clearCommandList();
            return;
        }
        startFreshAfterFile();
    } else {
        startFreshAfterFile();
        text = composeCommand(k);
    }
    supervisedWrite(text, true);
    // The line end goes even when the text did not.
    supervisedWrite("\r", true);
    if (from != From::Menu) host_.focusInputLine();
}

bool ShellSession::enterLine(std::string_view typed) {
    if (!anyLink()) {
        host_.clearInputLine();
        host_.focusInputLine();
        return false;
    }
    if (typed.size() > kLineMax) {
        host_.message("Cannot enter more than 40 characters...", kInputErrorTitle, Icon::Error);
        host_.focusInputLine();
        return false;
    }
    startFreshAfterFile();
    supervisedWrite(typed, true);
    supervisedWrite("\r", true);
    host_.clearInputLine();
    host_.focusInputLine();
    return true;
}

// ---- timers ----

void ShellSession::startTimer(int bit) {
    timerBits_ |= bit;
    // Starting a running timer restarts its period.
    if (bit == kNoResponseBit) loop_.setTimer(kNoResponseTimer, kNoResponseMs, [this] { noResponse(); });
    else
        loop_.setTimer(kWakeUpTimer, kWakeUpMs, [this] {
            stopTimer(kWakeUpBit);
            wakeUp();
        });
}

void ShellSession::stopTimer(int bit) {
    if (!(timerBits_ & bit)) return;
    timerBits_ &= ~bit;
    loop_.killTimer(bit == kNoResponseBit ? kNoResponseTimer : kWakeUpTimer);
}

void ShellSession::stopTimers() {
    stopTimer(kNoResponseBit);
    stopTimer(kWakeUpBit);
}

void ShellSession::noResponse() {
    stopTimer(kNoResponseBit);
    host_.message("No response from TPX...", "Connection Warning", Icon::Warning);
}

void ShellSession::wakeUp() {
    startTimer(kWakeUpBit);
    rawSend("\r");
}

// ---- receiving ----

void ShellSession::received(ByteView chunk) {
    if (!anyLink()) return;
    waiting_.emplace_back(chunk.begin(), chunk.end());
    // A chunk that arrives while another is handled (its password dialog open) waits.
    if (handling_) return;
    handling_ = true;
    while (!waiting_.empty()) {
        const std::string next = std::move(waiting_.front());
        waiting_.pop_front();
        handle(asBytes(next));
    }
    handling_ = false;
}

void ShellSession::handle(ByteView chunk) {
    stopTimers();
    lastChunkMs_ = loop_.monotonicMs();
    console_.append(chunk);
    // No prompt is recognised while a capture file is shown, nor once the line has gone (a
    // chunk that waited behind a dialog): there is no shell left to answer.
    if (console_.viewMode() != ViewMode::File && anyLink()) recognise(console_.pending());
    if (autoSave_) console_.sizeCheck();
}

void ShellSession::recognise(std::string_view text) {
    const Prompt p = scanner_.scanPrompts(text);
    if (p != Prompt::None) lastPrompt_ = p;
    switch (p) {
        case Prompt::Utility:
            outsideShell_ = true;
            host_.focusInputLine();
            break;
        case Prompt::Password:
            stopTimer(kWakeUpBit);
            outsideShell_ = true;
            if (!leaving_) passwordLogin();
            break;
        case Prompt::Maint:
        case Prompt::Mon:
            outsideShell_ = false;
            ++shellPrompts_;
            host_.focusInputLine();
            break;
        case Prompt::None:
        case Prompt::Canceled:
            // "Canceled!" counts only in a chunk without a prompt, while the switch is in
            // a dialogue: a carriage return brings the shell prompt back.
            if (!outsideShell_ || !anyLink() || !scanner_.scanCanceled(text)) return;
            rawSend("\r");
            host_.focusInputLine();
            host_.promptSeen(Prompt::Canceled);
            return;
    }
    host_.promptSeen(p);
}

void ShellSession::passwordLogin() {
    const auto password = host_.askPassword();
    if (!password) return;
    // The password's characters up to a NUL, then the line end; nothing of it is kept.
    rawSend(std::string_view(password->c_str()));
    rawSend("\r");
}

}  // namespace tpx::diag
