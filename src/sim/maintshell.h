// The switch's maintenance shell as a simulated switch plays it on its maintenance port,
// written from the shell's dialogue alone (no code of the programs' engines):
//   asleep    a CR wakes it: "PASSWORD:"
//   password  the password up to CR, not echoed: the banner and "maint> ", or a refusal
//             and "PASSWORD:" again
//   maint>    lines are echoed; on CR the command runs, its output follows and then the
//             prompt. "mon" enters the monitor ("mon> ", "x" returns), "util" a utility
//             dialogue whose header ends in "Utility..." and that answers "Canceled!" when
//             it is not confirmed (then a CR brings the prompt back), "trace N" streams N
//             call records (any byte stops it), "x" leaves the shell.
// Faults: silent (never answers), slow (every answer 5 s late), split (prompts arrive in
// two writes, 300 ms apart).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/bytes.h"
#include "common/clock.h"
#include "sim/pacedoutput.h"

namespace tpx::sim {

struct ShellFaults {
    bool silent = false;
    bool slow = false;
    bool split = false;
};

struct ShellConfig {
    int model = 2;                  // model code, for the banner
    std::string version = "4.1Aa";
    std::string password = "tpx";
    int baud = 9600;                // 0 = no pacing
    int bitsPerChar = 10;
    std::uint32_t seed = 1;
    ShellFaults faults;
    static constexpr int kSlowMs = 5000;
    static constexpr int kSplitMs = 300;
};

class MaintShellSim {
public:
    using Sink = std::function<void(ByteView)>;
    MaintShellSim(EventLoop& loop, ShellConfig config, Sink toLine);
    ~MaintShellSim();

    void receive(ByteView bytes);
    // The injected faults end.
    void clearFaults() { config_.faults = {}; }

    enum class State { Asleep, Password, Maint, Monitor, Utility, Canceled };
    State state() const { return state_; }
    // Every command line run at a prompt, in order (for tests and the log).
    const std::vector<std::string>& commandLines() const { return lines_; }
    bool tracing() const { return tracing_; }

private:
    void byte(std::uint8_t b);
    void endOfLine();
    void runMaint(const std::string& line);
    void runMonitor(const std::string& line);
    void say(std::string_view text);
    void prompt(std::string_view text);
    void trace(int records);
    std::string stationLine(int station) const;
    std::uint32_t next();

    EventLoop& loop_;
    ShellConfig config_;
    PacedOutput out_;
    State state_ = State::Asleep;
    std::string line_;
    std::vector<std::string> lines_;
    bool tracing_ = false;
    std::uint32_t random_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tpx::sim
