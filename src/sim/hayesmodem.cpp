/*
 * Simulates a Hayes modem between a host serial line and a switch. fromHost routes each host byte
 * by mode_: to command-line parsing, to abandoning a dial, or through to the switch while watching
 * for the "+++" escape. Complete command lines run in runLine, which may start a dial; timers
 * posted on the event loop then deliver the dial result, a forced drop or the escape. Each timer
 * captures generation_ and the shared alive_ flag, so a hang-up, an abandoned dial or destruction
 * turns pending callbacks into no-ops. Result codes go back to the host through result(), which
 * honours the Q and V settings.
 */
#include "sim/hayesmodem.h"

#include <cctype>

namespace tpx::sim {

namespace {

// Numeric result codes as sent in V0 mode; result() maps each to its word in V1 mode.
enum Result { kOk = 0, kConnect = 1, kNoCarrier = 3, kError = 4, kNoDialtone = 6, kBusy = 7, kNoAnswer = 8 };

std::string upper(std::string s) {
    // The cast through unsigned char keeps bytes above 127 from reaching toupper as negative
    // values.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

HayesModemSim::HayesModemSim(EventLoop& loop, ModemConfig config, Sink toHost, Sink toSwitch,
                             std::function<void()> onConnect)
    : loop_(loop),
      config_(config),
      toHost_(std::move(toHost)),
      toSwitch_(std::move(toSwitch)),
      onConnect_(std::move(onConnect)) {
    // reset() needs config_ already set, because S12 is derived from guardMs.
    reset();
}

// Pending timer callbacks hold a copy of alive_ and check it first, so clearing it here keeps them
// from touching this object after destruction.
HayesModemSim::~HayesModemSim() { *alive_ = false; }

void HayesModemSim::reset() {
    echo_ = verbose_ = true;
    quiet_ = false;
    // Registers read elsewhere are S2 (the escape character), S3 (the line end that runs a
    // command), S5 (backspace) and S12 (guard time in 20 ms units). With guardMs 1000, S12 becomes
    // 50.
    for (int& r : registers_) r = 0;
    registers_[2] = '+';
    registers_[3] = '\r';
    registers_[4] = '\n';
    registers_[5] = 8;
    registers_[12] = config_.guardMs / 20;
}

void HayesModemSim::fromHost(ByteView bytes) {
    const std::int64_t now = loop_.monotonicMs();
    for (std::uint8_t b : bytes) {
        switch (mode_) {
            case Mode::Command:
            case Mode::OnlineCommand: commandByte(b); break;
            case Mode::Dialling:
                // The dial starts on CR, so the LF that usually follows is swallowed instead of
                // abandoning the call.
                if (b == '\n') break;  // the rest of the dial command's line end
                // Any key abandons the dial, as on the real thing.
                ++generation_;
                // Bumping generation_ makes the pending dial timer discard its result, and the
                // host sees NO CARRIER instead.
                mode_ = Mode::Command;
                result(kNoCarrier);
                break;
            // now is read once per call, so all bytes of one batch share a timestamp for the
            // guard-time checks.
            case Mode::Data: dataByte(b, now); break;
        }
    }
}

void HayesModemSim::fromSwitch(ByteView bytes) {
    // Only Data mode forwards. In every other mode the switch's bytes are discarded, not buffered.
    if (mode_ == Mode::Data || mode_ == Mode::OnlineCommand) {
        // Held calls keep their data back until ATO; it is simply dropped here.
        if (mode_ == Mode::Data && toHost_) toHost_(bytes);
    }
}

void HayesModemSim::commandByte(std::uint8_t b) {
    // Echo happens before any parsing, so CR, LF, backspace and bytes that are later discarded are
    // echoed too.
    if (echo_ && toHost_) toHost_(ByteView(&b, 1));
    if (b == registers_[3]) {
        // line_ is emptied before running, so the next command line starts fresh.
        std::string line = line_;
        line_.clear();
        runLine(line);
        return;
    }
    if (b == '\n') return;
    if (b == registers_[5]) {
        if (!line_.empty()) line_.pop_back();
        return;
    }
    // A command line starts at the attention prefix "AT": what comes before it is passed
    // over, as a real modem does (the PC's last data bytes of a call that dropped arrive in
    // command mode, in front of its next command).
    const bool a = b == 'A' || b == 'a';
    if (line_.empty() && !a) return;
    // With one byte held (an "A"), anything but T, t or / restarts the search. A new "A" is kept
    // as the start, so "AAT" still reads as "AT".
    if (line_.size() == 1 && b != 'T' && b != 't' && b != '/') {
        line_.clear();
        if (a) line_.push_back(static_cast<char>(b));
        return;
    }
    // Lines are capped at 80 bytes. Further bytes are echoed but dropped until the line end.
    if (line_.size() < 80) line_.push_back(static_cast<char>(b));
    // "A/" repeats the last command line at once.
    if (line_.size() == 2 && upper(line_) == "A/") {
        line_.clear();
        runLine(lastLine_);
    }
}

void HayesModemSim::result(int code) {
    // Q1, or a missing host sink, silences every result code, including CONNECT and ERROR.
    if (quiet_ || !toHost_) return;
    std::string text;
    if (verbose_) {
        std::string word;
        switch (code) {
            case kOk: word = "OK"; break;
            case kConnect: word = "CONNECT " + std::to_string(config_.connectRate); break;
            case kNoCarrier: word = "NO CARRIER"; break;
            case kError: word = "ERROR"; break;
            case kNoDialtone: word = "NO DIALTONE"; break;
            case kBusy: word = "BUSY"; break;
            case kNoAnswer: word = "NO ANSWER"; break;
        }
        // Verbose results are framed by CR LF on both sides, e.g. "\r\nCONNECT 9600\r\n" at the
        // default rate. Digit results end in a single CR, e.g. "0\r" for OK.
        text = "\r\n" + word + "\r\n";
    } else {
        text = std::to_string(code) + "\r";
    }
    toHost_(asBytes(text));
}

void HayesModemSim::runLine(const std::string& raw) {
    std::string line = upper(raw);
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    // A line of nothing but spaces gets no reply. Any other text without the AT prefix gets ERROR.
    if (line.compare(i, 2, "AT") != 0) {
        if (i < line.size()) result(kError);
        return;
    }
    lastLine_ = raw;
    i += 2;
    // Reads a run of decimal digits at i and advances past it. No digits gives 0, so a bare "E"
    // means E0.
    auto number = [&]() {
        int n = 0;
        while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) n = n * 10 + (line[i++] - '0');
        return n;
    };
    // Commands run left to right and take effect as they go. An error returns at once, leaving
    // earlier settings on the line applied. Only a line that reaches its end gets the final OK.
    while (i < line.size()) {
        const char c = line[i++];
        switch (c) {
            case ' ': break;
            case 'E': echo_ = number() != 0; break;
            case 'V': verbose_ = number() != 0; break;
            case 'Q': quiet_ = number() != 0; break;
            case 'X': case 'M': case 'L': number(); break;
            case 'I': number(); if (toHost_) toHost_(asBytes(std::string("\r\nTPXSIM HAYES 1.0\r\n"))); break;
            case 'Z':
                number();
                // Parsing continues after Z, so "ATZE0" resets and then turns echo off.
                if (mode_ == Mode::OnlineCommand) hangUp(false);  // a reset drops a held call
                reset();
                break;
            case '&':
            case '\\': {
                // The extended settings (&F, &C1, &D2, &K3, &M0, \N0 ...): &F resets, the
                // others are taken as they come.
                if (i >= line.size() || !std::isalpha(static_cast<unsigned char>(line[i]))) return result(kError);
                const char what = line[i++];
                // &F resets before its digits are read. Other letters and their digits are
                // accepted without effect.
                if (c == '&' && what == 'F') reset();
                number();
                break;
            }
            case 'S': {
                const int reg = number();
                // Register numbers outside 0..99 give ERROR. An S with no digits selects register
                // 0.
                if (reg < 0 || reg >= 100) return result(kError);
                if (line[i] == '=') {
                    ++i;
                    registers_[reg] = number();
                } else if (line[i] == '?') {
                    ++i;
                    char value[16];
                    // Values print as at least three digits; e.g. S12 at 50 gives "\r\n050\r\n".
                    std::snprintf(value, sizeof value, "\r\n%03d\r\n", registers_[reg]);
                    if (toHost_) toHost_(asBytes(std::string(value)));
                }
                break;  // anything else: "S<n>" alone picked the register
            }
            // H, O and D each end the line. Commands after them are not run, and no final OK is
            // sent.
            case 'H': {
                number();
                // Only a held call is hung up, with NO CARRIER. Otherwise H just answers OK.
                const bool call = mode_ == Mode::OnlineCommand;
                if (call) hangUp(true);
                else result(kOk);
                return;
            }
            case 'O':
                number();
                // O needs a call held by a "+++" escape. Otherwise it answers NO CARRIER and the
                // mode stays.
                if (mode_ != Mode::OnlineCommand) return result(kNoCarrier);
                mode_ = Mode::Data;
                result(kConnect);
                return;
            case 'D': {
                std::string dialString;
                // The dial string takes the rest of the line. Digits, * and # are kept; T, P, W,
                // comma, space, dash and parentheses are skipped, so "DT 555-1234" dials
                // "5551234". Any other character gives ERROR.
                for (; i < line.size(); ++i) {
                    const char d = line[i];
                    if (std::isdigit(static_cast<unsigned char>(d)) || d == '*' || d == '#') dialString.push_back(d);
                    else if (d != 'T' && d != 'P' && d != 'W' && d != ',' && d != ' ' && d != '-' && d != '(' &&
                             d != ')')
                        return result(kError);
                }
                if (mode_ == Mode::OnlineCommand) return result(kError);  // a call is held
                // The result comes later from the dial timer, so nothing is sent now.
                return dial(dialString);
            }
            default: return result(kError);
        }
    }
    result(kOk);
}

void HayesModemSim::dial(const std::string& number) {
    number_ = number;
    mode_ = Mode::Dialling;
    // Each dial takes a new generation. The timer calls dialResult only if no later hang-up,
    // abandon or dial has bumped it.
    const std::uint64_t call = ++generation_;
    auto alive = alive_;
    // No dial tone shows at once; the other results once the far end has rung (or not).
    const int delay = config_.call == ModemConfig::Call::NoDialtone ? 200
                      : config_.call == ModemConfig::Call::NoAnswer ? 3 * config_.ringMs
                                                                    : config_.ringMs;
    // With the default ringMs of 1000, NoAnswer waits 3000 ms, while NoDialtone always waits 200
    // ms.
    loop_.postAfter(delay, [this, alive, call] {
        if (*alive && call == generation_) dialResult();
    });
}

void HayesModemSim::dialResult() {
    // Mode drops back to Command before any result; connected() then moves it to Data.
    mode_ = Mode::Command;
    switch (config_.call) {
        case ModemConfig::Call::Connect: return connected();
        case ModemConfig::Call::Busy: return result(kBusy);
        case ModemConfig::Call::NoAnswer: return result(kNoAnswer);
        case ModemConfig::Call::NoCarrier: return result(kNoCarrier);
        case ModemConfig::Call::NoDialtone: return result(kNoDialtone);
    }
}

void HayesModemSim::connected() {
    ++calls_;
    mode_ = Mode::Data;
    pluses_ = 0;
    // Starting lastDataMs_ at connect time means a "+++" counts only after a full guard time since
    // CONNECT.
    lastDataMs_ = loop_.monotonicMs();
    result(kConnect);
    if (onConnect_) onConnect_();
    if (config_.dropAfterSeconds > 0) {
        const std::uint64_t call = generation_;
        auto alive = alive_;
        // The delay is computed in 64 bits. The drop applies to the same call whether it is in
        // data mode or held, and sends NO CARRIER.
        loop_.postAfter(config_.dropAfterSeconds * 1000LL, [this, alive, call] {
            if (*alive && call == generation_ && (mode_ == Mode::Data || mode_ == Mode::OnlineCommand)) hangUp(true);
        });
    }
}

void HayesModemSim::hangUp(bool sayNoCarrier) {
    // Bumping generation_ voids this call's pending drop and escape timers.
    ++generation_;
    mode_ = Mode::Command;
    pluses_ = 0;
    if (sayNoCarrier) result(kNoCarrier);
}

void HayesModemSim::dataByte(std::uint8_t b, std::int64_t now) {
    const int guard = registers_[12] * 20;
    // The first "+" counts only after at least a guard time of silence; with S12 at 50 that is
    // 1000 ms. The second and third count at any spacing. Any other byte, or a fourth "+", resets
    // the count.
    if (b == registers_[2] && ((pluses_ == 0 && now - lastDataMs_ >= guard) || (pluses_ > 0 && pluses_ < 3))) {
        ++pluses_;
        if (pluses_ == 3) armEscape();
    } else {
        pluses_ = 0;
    }
    // Every byte restarts the silence timer and still goes to the switch, so the escape characters
    // reach the far end too.
    lastDataMs_ = now;
    if (toSwitch_) toSwitch_(ByteView(&b, 1));
}

void HayesModemSim::armEscape() {
    const std::uint64_t call = generation_;
    const std::int64_t third = lastDataMs_;
    auto alive = alive_;
    // The check runs one guard time after the third "+". Any data byte moves pluses_ off 3, so the
    // escape is taken only if the line stayed silent.
    loop_.postAfter(registers_[12] * 20, [this, alive, call, third] {
        // Silence after the third "+": the escape is taken.
        if (!*alive || call != generation_ || mode_ != Mode::Data || pluses_ != 3) return;
        if (lastDataMs_ != third && loop_.monotonicMs() - lastDataMs_ < registers_[12] * 20) return;
        pluses_ = 0;
        // The call stays up in OnlineCommand. ATO resumes it; ATH or ATZ ends it.
        mode_ = Mode::OnlineCommand;
        result(kOk);
    });
}

}  // namespace tpx::sim
