// tpx shell: TpxDiag's maintenance-shell session without a window. The same session engine
// as the window (the send rules, the prompts, the password, the opening and closing bytes)
// on the serial port of TpxDiag's "SerialPort" profile settings, which the link options
// override, or through a Hayes modem (--modem DEVICE --dial NUMBER) with TpxDiag's modem link.
//
//   - the opening "\r" (over a modem: the init string, the dial, CONNECT, then a "\r"
//     every 1770 ms until the switch answers), and one more "\r" when the switch answered
//     with text but no prompt and then was quiet for 1770 ms; "PASSWORD:" is answered with
//     --password (or asked for on a terminal, masked); then the shell prompt
//   - each --run LINE (or, without --run, each line of standard input) is a typed line: at
//     most 40 characters, the recovery confirmations answered by --yes or on a terminal;
//     the next line goes once the switch showed its prompt again ("maint>", "mon>", or a
//     utility dialogue's header), or after --wait ms without a byte
//   - what the switch sends from the first shell prompt on goes to stdout as the console
//     lays it out; "No response from TPX..." goes to stderr
//   - at the end "x\r" when the switch sits at a shell prompt (a modem call is simply hung
//     up: "+++", ATH), and the capture file
//
// One thread runs the loop: the port's reader posts its chunks to it, standard input is
// read on a thread of its own that posts lines to it, and questions on the terminal are
// asked from it while that reader is stopped.
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>

#include "cli/clihost.h"
#include "common/secrets.h"
#include "cli/commands.h"
#include "cli/inputreader.h"
#include "cli/interrupt.h"
#include "cli/modemdial.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "common/linegap.h"
#include "common/profile.h"
#include "common/realtimeloop.h"
#include "common/textlines.h"
#include "platform/portmap.h"
#include "tpxdiag/capture/capturefile.h"
#include "tpxdiag/capture/screentext.h"
#include "tpxdiag/link/modemlink.h"
#include "tpxdiag/link/modemlist.h"
#include "tpxdiag/link/seriallink.h"
#include "tpxdiag/session/shellsession.h"

namespace tpx::cli {

namespace {

using diag::Prompt;
using diag::SessionHost;
using diag::ShellSession;

struct ShellOptions {
    LinkOptions link;
    std::optional<std::string> password;
    std::vector<std::string> runs;
    std::string capture;
    bool yes = false;
    std::optional<int> waitMs;
    std::optional<int> timeoutS;
    OutputOptions output;
    bool reconnect = false;
};

constexpr int kDefaultWaitMs = 5000;
// How long a dial may take before the modem's own answer (it gives up by itself well before).
constexpr int kDialWaitMs = 90000;
// What follows a recognised prompt in the same breath (the rest of a utility dialogue's
// question, the blank after "maint>") is let in before the next line or the end.
constexpr int kSettleMs = 150;
// What the console keeps of a session before it goes to the capture file and leaves memory.
constexpr std::size_t kKeptBytes = 1 << 20;
// How often --reconnect looks for the device of a lost line.
constexpr int kReconnectPollMs = 200;

// A typed line as a message shows it: escaped, cut, between quotes.
std::string quoted(const std::string& line) { return "'" + escapedText(line) + "'"; }

// What the session needs from the command line: answers, the password, stdout and stderr.
class ShellHost : public SessionHost, public diag::ConsoleHost {
public:
    ShellHost(const ShellOptions& o, const Clock& clock) : o_(o), clock_(clock), progress_(o.output, clock) {}

    void attach(const diag::CaptureConsole& console) { console_ = &console; }
    // Stops and restarts the standard-input reader around a question on the terminal.
    std::function<void()> pauseInput = [] {};
    std::function<void()> resumeInput = [] {};

    Answer message(const std::string& text, const std::string&, Icon, Buttons buttons) override {
        if (buttons == Buttons::OkCancel) return confirm(text);
        // Warnings and refusals: the window's box as a line of its own on stderr.
        breakForStderr();
        std::fprintf(stderr, "%s\n", text.c_str());
        return Answer::Ok;
    }

    std::optional<std::string> askPassword() override {
        // A second prompt without a shell prompt between: the password was not taken.
        if (passwordSent_) {
            refused_ = true;
            return std::nullopt;
        }
        passwordSeen_ = true;
        holdingSecrets();
        std::optional<std::string> password;
        if (o_.password) {
            password = diag::trimField(*o_.password);
        } else {
            progress_.end();
            breakForStderr();
            pauseInput();
            while (!password) {
                auto typed = askTerminal("Password: ", false);
                if (!typed) break;
                std::string p = diag::trimField(*typed);
                if (p.empty()) std::fprintf(stderr, "%s\n", diag::kEmptyFieldText);
                else if (p.size() > ShellSession::kPasswordMax) std::fprintf(stderr, "At most 32 characters.\n");
                else password = std::move(p);
            }
            resumeInput();
            if (!password && !InterruptWatcher::interrupted()) passwordMissing_ = true;
        }
        passwordSent_ = password.has_value();
        return password;
    }

    // tpx shell sends typed lines only: no diagnostic command asks for arguments.
    std::optional<std::string> askArgument(const std::string&) override { return std::nullopt; }
    std::optional<std::pair<std::string, std::string>> askArguments(const std::string&) override {
        return std::nullopt;
    }

    void promptSeen(Prompt p) override {
        if (p == Prompt::Password) passwordSeen_ = true;
        if (p == Prompt::Canceled || p == Prompt::Password) return;
        ++answers_;
        lastPrompt_ = p;
        if (p == Prompt::Utility) return;
        passwordSent_ = false;
        if (!printing_) {
            // The session on stdout starts with the shell prompt that ended the login.
            printing_ = true;
            print(console_->screen().currentLine());
        }
    }

    void screenAppended(int) override {
        lastData_ = clock_.monotonicMs();
        ++chunks_;
        if (printing_) print(console_->pending());
        if (afterAppend) afterAppend();
    }
    // Called after each received chunk was shown.
    std::function<void()> afterAppend;
    void screenCleared() override {}
    void showFileError(const SysStatus&) override {}

    // Ends the output with a line end when it stopped inside a line.
    void endStdoutLine() {
        if (!atLineStart_) {
            std::fputc('\n', stdout);
            flushStdout();
            atLineStart_ = true;
        }
    }

    // A line on stderr (a warning, a question) while stdout stopped inside a line: on a
    // terminal the stdout line is ended first so that both stay readable; a file or a pipe
    // keeps the switch's text exactly as it came.
    void breakForStderr() {
        if (stdoutTerminal_) endStdoutLine();
    }

    void typedOnTerminal() { atLineStart_ = true; }
    int answers() const { return answers_; }
    Prompt lastPrompt() const { return lastPrompt_; }
    std::int64_t lastData() const { return lastData_; }
    std::uint64_t chunks() const { return chunks_; }
    void noteSent() { lastData_ = clock_.monotonicMs(); }
    bool refused() const { return refused_; }
    bool passwordMissing() const { return passwordMissing_; }
    bool passwordSeen() const { return passwordSeen_; }
    bool declined() const { return declined_; }
    const std::string& unanswered() const { return unanswered_; }
    Progress& progress() { return progress_; }

private:
    Answer confirm(const std::string& question) {
        if (o_.yes) return Answer::Ok;
        progress_.end();
        breakForStderr();
        pauseInput();
        auto answer = askTerminal(question + " [y/N] ", true);
        resumeInput();
        if (!answer) {
            if (!InterruptWatcher::interrupted()) unanswered_ = question;
            return Answer::Cancel;
        }
        if (!answer->empty() && (answer->at(0) == 'y' || answer->at(0) == 'Y')) return Answer::Ok;
        declined_ = true;
        return Answer::Cancel;
    }

    void print(std::string_view bytes) {
        const std::string text = diag::consoleText(bytes);
        if (text.empty()) return;
        std::fwrite(text.data(), 1, text.size(), stdout);
        flushStdout();
        atLineStart_ = text.back() == '\n';
    }

    const ShellOptions& o_;
    const Clock& clock_;
    Progress progress_;
    const diag::CaptureConsole* console_ = nullptr;
    bool printing_ = false;
    bool atLineStart_ = true;
    const bool stdoutTerminal_ = ::isatty(STDOUT_FILENO) == 1;
    int answers_ = 0;
    Prompt lastPrompt_ = Prompt::None;
    std::int64_t lastData_ = 0;
    std::uint64_t chunks_ = 0;  // received
    bool passwordSent_ = false;
    bool passwordSeen_ = false;  // a login asked for the password: no more wake-up carriage returns
    bool refused_ = false;
    bool passwordMissing_ = false;
    bool declined_ = false;
    std::string unanswered_;
};

// The serial settings in force: TpxDiag's profile, the options over it.
Failure settingsFor(const ShellOptions& o, diag::SerialSettings& s) {
    IniProfile profile("TpxDiag");
    const bool linkGiven = o.link.portIndex || !o.link.device.empty();
    if (diag::SerialSettings::configured(profile)) {
        s = diag::SerialSettings::fromProfile(profile);
    } else if (!linkGiven) {
        return {kExitUsage, "TpxDiag's serial port is not configured: give --port, --device, --tcp or --rfc2217 (or configure it "
                            "in TpxDiag's Serial Port Configuration)"};
    }
    if (o.link.portIndex) s.port = *o.link.portIndex;
    else if (s.port < 0 || s.port > 3) s.port = 0;  // names nothing beside --device
    if (o.link.baud) s.baudRate = *o.link.baud;
    if (o.link.parity) s.parity = *o.link.parity;
    if (o.link.dataBits) s.dataBits = *o.link.dataBits;
    if (o.link.stopBits) s.stopBits = *o.link.stopBits;
    SerialParams params;
    if (!s.toSerialParams(params))
        return {kExitUsage, profile.path().string() + ": the SerialPort settings are incomplete or out of range: give "
                                                      "--baud, --parity, --data-bits and --stop-bits (or set them "
                                                      "in TpxDiag)"};
    return {};
}

// The problem with a line whose recovery question neither --yes nor a terminal answers.
std::string unanswerable(const ShellOptions& o, const std::string& line) {
    const std::string_view question = ShellSession::confirmationFor(line);
    if (question.empty() || o.yes || haveTerminal()) return {};
    return quoted(line) + " asks \"" + std::string(question) + "\": give --yes (no terminal to ask on)";
}

// The modem's line: TpxDiag's modem speed unless --baud, 8 data bits, no parity, 1 stop bit
// unless given.
SerialParams modemParams(const LinkOptions& link) {
    diag::ModemEntry m;
    SerialParams p = m.lineParams();
    if (link.baud) p.baud = *link.baud;
    if (link.dataBits) p.dataBits = *link.dataBits;
    if (link.parity) p.parity = static_cast<Parity>(*link.parity);
    if (link.stopBits) p.stopBits = static_cast<StopBits>(*link.stopBits);
    return p;
}

// Opens the modem, makes it answer, dials and waits for CONNECT. A modem that still carries
// an earlier call (it passes its init string on instead of answering) is hung up and tried
// once more.
Failure callThroughModem(const ShellOptions& o, const std::string& where, diag::CModemLink& modem, Progress& progress,
                         EventLoop& loop, const std::function<bool()>& stopped) {
    using Init = diag::CModemLink::Init;
    auto cancelled = [] { return Failure{kExitCancelled, "cancelled"}; };
    std::optional<Init> init;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SysStatus why;
        if (!modem.open(o.link.modem, modemParams(o.link), &why)) return {kExitNoLink, openFailureText(where, why)};
        init.reset();
        modem.initialise(diag::kDefaultModemInit, [&](Init r) { init = r; });
        loop.waitUntil([&] { return init || stopped(); }, EventLoop::kForever);
        if (!init) return cancelled();
        if (*init != Init::CallUp) break;
        progress.note(where + ": the modem still carried a call: hanging it up");
        modem.close();
        loop.pause(diag::CModemLink::kRedialPauseMs);
    }
    switch (*init) {
        case Init::Ok: break;
        case Init::Refused: return {kExitNoLink, where + ": the modem refused the init string (ERROR)"};
        case Init::NoAnswer: return modemSilent(where);
        case Init::CallUp: return {kExitNoLink, where + ": the modem passes everything on and does not hang up"};
    }
    progress.note("calling " + o.link.dial + " through " + where);
    std::optional<ModemAnswer> answer;
    modem.dial([&](ModemAnswer a) { answer = a; });
    loop.waitUntil([&] { return answer || stopped(); }, kDialWaitMs);
    if (stopped()) return cancelled();
    if (!answer) return {kExitNoAnswer, where + ": no answer to the dial after " + std::to_string(kDialWaitMs / 1000) + " s"};
    if (*answer != ModemAnswer::Connect) return dialFailure(where, o.link.dial, *answer);
    progress.note(modem.connectLine());
    return {};
}

std::string shellPasswordProblem(const std::string& password) {
    const std::string p = diag::trimField(password);
    if (p.empty()) return "the shell's password cannot be empty";
    if (p.size() > ShellSession::kPasswordMax) return "the shell takes at most 32 characters";
    return {};
}

std::string usageProblem(const ShellOptions& o) {
    if (!o.link.isdn.empty())
        return "tpx shell reaches the maintenance shell over a serial line or a modem: give --port, --device, --tcp, --rfc2217 "
               "or --modem DEVICE --dial NUMBER";
    if (!o.link.transcript.empty()) return "tpx shell keeps no transcript: --capture FILE.dat keeps what the switch sent";
    if (o.reconnect && !o.link.modem.empty())
        return "--reconnect waits for a serial device to come back; a modem call that dropped is dialled by a new run";
    if (o.link.portIndex && *o.link.portIndex > 3) return "--port: TpxDiag's ports are COM1..COM4";
    if (o.password)
        if (std::string bad = shellPasswordProblem(*o.password); !bad.empty()) return "--password: " + bad;
    if (!o.capture.empty()) {
        if (std::string problem = outputFileProblem(o.capture); !problem.empty()) return "--capture " + problem;
    }
    for (const std::string& line : o.runs) {
        if (line.size() > ShellSession::kLineMax)
            return "--run " + quoted(line) + ": a typed line takes at most 40 characters";
        // Nothing is sent when a question cannot be answered.
        if (std::string problem = unanswerable(o, line); !problem.empty()) return "--run " + problem;
    }
    if (!o.capture.empty()) {
        std::error_code ec;
        const auto folder = std::filesystem::absolute(o.capture).parent_path();
        if (!std::filesystem::is_directory(folder, ec)) return "--capture: " + folder.string() + ": no such folder";
        if (::access(folder.c_str(), W_OK) != 0) return "--capture: " + folder.string() + ": cannot write there";
    }
    return {};
}

int runShell(const ShellOptions& o) {
    const bool viaModem = !o.link.modem.empty();
    diag::SerialSettings settings;
    if (!viaModem) {
        if (Failure f = settingsFor(o, settings)) return report(f);
    }
    const std::string where = viaModem                 ? o.link.modem
                              : !o.link.device.empty() ? o.link.device
                                                       : "COM" + std::to_string(settings.port + 1) + " (" +
                                                             PortMap::loadEffective().deviceForIndex(settings.port) + ")";
    const int waitMs = o.waitMs.value_or(kDefaultWaitMs);
    // The capture file is made before the line opens (a folder that cannot take it fails
    // now, not after the session) and written as the session goes.
    std::optional<diag::CaptureStream> capture;
    if (!o.capture.empty()) {
        capture.emplace();
        if (SysStatus st = capture->open(o.capture); !st) return fail(kExitUsage, "capture " + o.capture + ": " + st.message());
    }

    RealTimeLoop loop;
    std::unique_ptr<DeviceOpener> opener = openerFor(o.link, loop);
    ShellHost host(o, loop);
    std::error_code ec;
    diag::CaptureConsole console(host, loop, std::filesystem::current_path(ec));
    host.attach(console);
    const diag::DiagCommandTable noCommands;
    ShellSession session(loop, host, console, noCommands, [&console] { console.clear(); });
    session.setAutoSave(false);  // the capture file keeps everything
    // Memory stays flat however long the session: once the login is done, what has been
    // shown (and written to the capture file) leaves the console every kKeptBytes.
    bool mayTrim = false, trimPosted = false;
    auto trim = [&] {
        if (capture) capture->append(console.capture());
        console.clear();
    };
    host.afterAppend = [&] {
        if (!mayTrim || trimPosted || console.capture().size() < kKeptBytes) return;
        trimPosted = true;
        loop.post([&] {
            trimPosted = false;
            if (mayTrim) trim();
        });
    };
    diag::CSerialLink serial(*opener);
    serial.settings() = settings;

    bool cancelled = false;
    bool timedOut = false;
    int lostError = 0;
    InterruptWatcher::Scope interrupts(loop, [&] { cancelled = true; });
    // The whole session's bound: a switch that keeps printing never lets the quiet waits end.
    const std::int64_t sessionDeadline =
        o.timeoutS ? loop.monotonicMs() + std::int64_t{*o.timeoutS} * 1000 : EventLoop::kForever;
    if (o.timeoutS) loop.postAfter(std::int64_t{*o.timeoutS} * 1000, [&timedOut] { timedOut = true; });
    auto stopped = [&] {
        return cancelled || timedOut || InterruptWatcher::interrupted() || lostError != 0 || host.refused() ||
               host.passwordMissing() || !host.unanswered().empty();
    };

    diag::CModemLink modem(loop, [&loop](const std::string& device, SysStatus* e) {
        return openDeviceEntry(device, loop, e);
    });
    modem.onData([&](ByteView chunk) { session.received(chunk); });
    modem.onDropped([&](diag::CModemLink::Drop why) {
        lostError = why == diag::CModemLink::Drop::DeviceLost ? EIO : ECONNRESET;
    });
    modem.setNumber(o.link.dial);

    auto received = [&](ByteView chunk) { session.received(chunk); };
    auto lost = [&](int e) { lostError = e; };
    SysStatus why;
    if (viaModem) {
        if (Failure f = callThroughModem(o, where, modem, host.progress(), loop, stopped)) {
            modem.close();
            return report(f);
        }
    } else {
        if (!serial.open(received, lost, &why)) return fail(kExitNoLink, openFailureText(where, why));
        session.serialOpened([&](ByteView bytes) { serial.write(bytes); });
    }

    // Waits for a prompt after `seen` answers; false after waitMs without a byte.
    auto waitAnswer = [&](int seen) {
        host.noteSent();
        while (!stopped() && host.answers() <= seen) {
            const std::int64_t left = host.lastData() + waitMs - loop.monotonicMs();
            if (left <= 0) return false;
            loop.waitUntil([&] { return stopped() || host.answers() > seen; }, left);
        }
        return true;
    };
    // Waits for the first prompt after the opening. A switch that answered with text but no
    // prompt and then stayed quiet for the wake-up period gets one more "\r": a shell that held
    // a half-typed line (an earlier session's "x" whose carriage return the line lost, noise)
    // took the first carriage return as that line's end ("Maintenance shell closed.") and
    // answers the next. Line ends alone are no such answer (a switch waking up may pause
    // before its prompt, and a "\r" then would be an empty password), and one carriage return
    // is all: a line that echoes them would answer every one. False after waitMs without a byte.
    auto waitLogin = [&] {
        host.noteSent();
        const std::size_t opened = console.capture().size();
        bool poked = false;
        while (!stopped() && host.answers() == 0) {
            const std::int64_t now = loop.monotonicMs();
            const std::int64_t left = host.lastData() + waitMs - now;
            if (left <= 0) return false;
            std::int64_t wait = left;
            const std::uint64_t chunks = host.chunks();
            const std::string& text = console.capture();
            if (!poked && !host.passwordSeen() && !session.wakeUpTimerRunning() && text.size() > opened &&
                text.find_first_not_of("\r\n ", opened) != std::string::npos) {
                const std::int64_t poke = host.lastData() + ShellSession::kWakeUpMs - now;
                if (poke <= 0) {
                    session.rawSend("\r");
                    poked = true;
                    continue;
                }
                wait = std::min(wait, poke);
            }
            // Woken by a prompt, or by more text (which puts the carriage return off).
            loop.waitUntil([&] { return stopped() || host.answers() > 0 || host.chunks() != chunks; }, wait);
        }
        return true;
    };
    // Lets the line fall quiet for `ms` (at most waitMs in all).
    auto waitQuiet = [&](int ms) {
        const std::int64_t end = loop.monotonicMs() + waitMs;
        while (!stopped() && loop.monotonicMs() < end) {
            const std::int64_t left = host.lastData() + ms - loop.monotonicMs();
            if (left <= 0) return;
            loop.pause(std::min(left, end - loop.monotonicMs()));
        }
    };

    const bool interactive = o.runs.empty();
    Failure failure;
    auto interruption = [&]() -> Failure {
        if (cancelled || InterruptWatcher::interrupted()) return {kExitCancelled, "cancelled"};
        if (timedOut)
            return {kExitNoAnswer, where + ": the session did not end within --timeout " + std::to_string(*o.timeoutS) + " s"};
        if (lostError == ECONNRESET) return {kExitNoAnswer, where + ": the line was lost (the modem lost the call)"};
        if (lostError != 0) return {kExitNoAnswer, where + ": the line was lost (the device hung up or went away)"};
        if (host.refused()) return {kExitRefused, where + ": the switch refused the password"};
        if (host.passwordMissing())
            return {kExitUsage, "the switch asks for a password: give it with --password (no terminal to ask on)"};
        if (!host.unanswered().empty())
            return {kExitUsage, "\"" + host.unanswered() + "\" needs an answer: give --yes (no terminal to ask on)"};
        return {};
    };

    if (interactive && haveTerminal() && !o.output.quiet)
        std::fprintf(stderr, "Connected to %s. Lines go to the switch; end of input (Ctrl-D) leaves.\n", where.c_str());
    // The login: the opening "\r" (over a modem the wake-up "\r" until the switch answers),
    // the password, the shell prompt.
    if (viaModem) session.modemCallUp([&](ByteView bytes) { modem.write(bytes); });
    else session.openingWrite();
    if (!waitLogin()) failure = {kExitNoAnswer, where + ": no shell prompt from the switch (" + std::to_string(waitMs) +
                                                      " ms without a byte)"};
    else if (Failure f = interruption()) failure = f;
    else if (host.lastPrompt() == Prompt::Utility)
        failure = {kExitRefused, where + ": the switch is in a utility dialogue, not at its shell prompt"};

    // The lines: from --run, or from standard input as they are typed.
    std::deque<std::string> lines(o.runs.begin(), o.runs.end());
    std::string partial;
    bool inputEnded = !interactive;
    std::unique_ptr<InputReader> input;
    auto startInput = [&] {
        if (!interactive || inputEnded || input) return;
        input = std::make_unique<InputReader>(
            loop, false,
            [&](const std::string& text) {
                // A terminal's own echo ended the line the user typed.
                if (haveTerminal()) host.typedOnTerminal();
                partial += text;
                for (std::size_t cr; (cr = partial.find('\r')) != std::string::npos; partial.erase(0, cr + 1))
                    lines.push_back(partial.substr(0, cr));
            },
            [&] { inputEnded = true; });
    };
    host.pauseInput = [&] { input.reset(); };
    host.resumeInput = startInput;
    if (!failure) startInput();
    mayTrim = !failure;

    // With --reconnect, a serial line that goes away is opened again once its device is back
    // (within the session's --timeout) and the shell logged in to afresh; the gap shows in the output and
    // the capture as two marked lines. Returns `f` when that is not the case, or the login's
    // failure; none when the session goes on (the line being run when the line went is not
    // typed again: the switch may have run it).
    auto reconnected = [&](Failure f) -> Failure {
        if (!o.reconnect || viaModem || lostError == 0 || cancelled || InterruptWatcher::interrupted()) return f;
        const std::int64_t lostAt = loop.monotonicMs();
        const std::int64_t deadline = sessionDeadline;
        session.received(asBytes(lineLostMark(loop, lineLostReason(lostError), where)));
        serial.close();
        session.serialClosed();
        while (!cancelled && !InterruptWatcher::interrupted() && loop.monotonicMs() < deadline) {
            const int before = std::exchange(lostError, 0);
            if (serial.open(received, lost, &why)) {
                session.serialOpened([&](ByteView bytes) { serial.write(bytes); });
                session.received(asBytes(lineBackMark(loop, lostAt)));
                const int seen = host.answers();
                session.openingWrite();
                if (!waitAnswer(seen))
                    return {kExitNoAnswer, where + ": no shell prompt from the switch after the line came back (" +
                                               std::to_string(waitMs) + " ms without a byte)"};
                return interruption();
            }
            lostError = before;
            loop.waitUntil([&] { return cancelled; }, std::min<std::int64_t>(kReconnectPollMs, deadline - loop.monotonicMs()));
        }
        return f;
    };

    Failure unanswered;
    Failure refusedLine;  // the first typed line the session would not send
    std::uint64_t lineNumber = 0;
    while (!failure) {
        if (interactive) loop.waitUntil([&] { return !lines.empty() || inputEnded || stopped(); }, EventLoop::kForever);
        if (Failure f = interruption()) {
            if (!(f = reconnected(f))) continue;
            failure = f;
            break;
        }
        if (lines.empty()) {
            if (!partial.empty()) lines.push_back(std::exchange(partial, {}));  // a last line without its end
            else break;
        }
        const std::string line = std::move(lines.front());
        lines.pop_front();
        ++lineNumber;
        // A question nobody can answer: nothing of the line is sent.
        if (std::string problem = unanswerable(o, line); !problem.empty()) {
            failure = {kExitUsage, problem};
            break;
        }
        const int seen = host.answers();
        // A refused line (too long) has had its message and the next one follows, but the run
        // is no success: exit 2 at the end.
        if (!session.enterLine(line)) {
            if (!refusedLine)
                refusedLine = {kExitUsage, "standard input line " + std::to_string(lineNumber) + " " + quoted(line) +
                                               ": a typed line takes at most 40 characters; it was not sent"};
            continue;
        }
        const bool answered = waitAnswer(seen);
        if (Failure f = interruption()) {
            if (!(f = reconnected(f))) continue;
            failure = f;
            break;
        }
        // Typing on goes on; the first line that got no prompt back decides the exit.
        if (!answered) {
            if (!unanswered)
                unanswered = {kExitNoAnswer, where + ": no prompt from the switch after " + quoted(line) + " (" +
                                             std::to_string(waitMs) + " ms without a byte)"};
            if (!interactive) break;
            continue;
        }
        if (host.declined() && !interactive) {
            failure = {kExitCancelled,
                       "cancelled: answered No to \"" + std::string(ShellSession::confirmationFor(line)) + "\""};
            break;
        }
        if (host.lastPrompt() == Prompt::Utility) waitQuiet(kSettleMs);
    }
    input.reset();
    if (!failure && !unanswered) waitQuiet(kSettleMs);
    mayTrim = false;  // leaving looks at what the switch answers
    if (!failure) failure = unanswered;
    if (!failure) failure = refusedLine;

    // Leaving: "x\r" at a shell prompt (not on a lost line), then the port closes; a modem
    // call is hung up.
    if (viaModem) {
        session.stopTimers();
        modem.close();
        session.modemCallDown();
    } else {
        if (lostError == 0) session.closingWrite();
        serial.close();
        session.serialClosed();
    }
    host.endStdoutLine();

    if (capture) {
        capture->append(console.capture());
        const SysStatus saved = capture->finish();
        if (!saved && !failure) failure = {kExitUsage, "capture " + o.capture + ": " + saved.message()};
    }
    return report(failure);
}

}  // namespace

void defineShell(Command& c) {
    auto o = std::make_shared<ShellOptions>();
    c.describe("TpxDiag's maintenance-shell session: log in, run lines, keep the capture",
               "Opens TpxDiag's serial port (its Serial Port Configuration; the link options\n"
               "override it) or, with --modem DEVICE --dial NUMBER, calls the switch through a\n"
               "Hayes modem (init string AT&FE0V1&C1&D2, ATDT, CONNECT, then a carriage return\n"
               "every 1.77 s until the switch answers). It wakes the shell (a carriage return,\n"
               "and one more when the switch answers with text but no prompt and is then quiet\n"
               "for 1.77 s), answers PASSWORD: with --password (asked for on a terminal when\n"
               "left out) and waits for the shell prompt. Each --run LINE is then typed: at\n"
               "most 40 characters, sent with a carriage return once the switch shows its\n"
               "prompt again; without --run the lines of standard input are typed the same\n"
               "way. What the switch sends from the first shell prompt on is printed as\n"
               "TpxDiag's console lays it out; a line that goes 3.3 s without an answer brings\n"
               "\"No response from TPX...\" on stderr, one that goes --wait ms ends the run.\n"
               "Lines that start a station or CO line recovery are asked about, or confirmed by\n"
               "--yes; over a modem lines with r and g as first and third letters (rmg, the\n"
               "modem card reset) are not sent.\n"
               "At the end the shell is left with x when it is at its prompt (a modem call is\n"
               "hung up instead: \"+++\", ATH), and --capture writes everything the switch sent\n"
               "as a TpxDiag capture file (.dat).\n"
               "Exit status 0 when every line got a prompt back; a line of standard input that\n"
               "was refused (longer than 40 characters) is not sent and ends the run with 2 once\n"
               "the other lines have gone.")
        .link(o->link)
        .group("Link options")
        .text("--password", o->password,
              "the maintenance shell's password (else --password-file, then $" + std::string(kShellPasswordVariable) +
                  ", else asked for on a terminal)")
        .passwordFile(o->password, kShellPasswordVariable, shellPasswordProblem)
        .group("")
        .texts("--run", o->runs, "a line to type at the shell prompt (repeatable, in order)", "LINE")
        .text("--capture", o->capture, "write what the switch sent to this capture file", "FILE.dat")
        .flag("-y,--yes", o->yes, "confirm recovery commands (Station Recovery, CO Recovery)")
        .number("--timeout", o->timeoutS, 1, 86400,
                "the longest the whole session may take, login included, and --reconnect's wait for the device "
                "within it (default: no limit; a switch that keeps printing never falls quiet)",
                "S")
        .number("--wait", o->waitMs, 100, 3600000,
                "how long the switch may stay silent after a line before the run ends (default 5000)", "MS")
        .flag("--reconnect", o->reconnect,
              "when the serial line goes away (an adapter pulled out), wait for its device to come back, log in "
              "again and carry on with the next line; the gap is marked in the output and the capture")
        .output(o->output)
        .check([o] { return usageProblem(*o); })
        .run([o] { return runShell(*o); });
}

}  // namespace tpx::cli
