// A Hayes AT data modem in front of the simulated switch, on the same line: the PC talks to
// the modem in command mode (AT commands, result codes) until a dial connects; then the
// bytes pass to the switch and back until the call goes down ("+++" with its guard times
// and ATH, or a fault that drops the call).
//
//   command mode  "AT..." lines ended by CR; E0/E1 echo, V0/V1 word or digit results,
//                 Q0/Q1, Z and &F reset, H hang up, S<n>=<v> and S<n>?, D[T|P]<number>
//                 dial, O back online, I, X<n>, M<n>, L<n>, &C/&D/&K/&W; anything else ERROR
//   dialling      after the ringing delay: CONNECT <rate>, or BUSY, NO ANSWER, NO CARRIER,
//                 NO DIALTONE as the fault says; a key pressed while dialling abandons it
//   data mode     bytes cross; one second of silence, "+++", one second of silence returns
//                 to command mode with the call held (OK)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/bytes.h"
#include "common/clock.h"

namespace tpx::sim {

struct ModemConfig {
    enum class Call { Connect, Busy, NoAnswer, NoCarrier, NoDialtone };
    Call call = Call::Connect;  // how every dial ends
    int dropAfterSeconds = 0;   // > 0: the call goes down after this long in data mode
    int ringMs = 1000;          // from the dial to its result
    int connectRate = 9600;     // the rate CONNECT reports
    int guardMs = 1000;         // the escape's guard time (register S12 in 1/50 s)
};

class HayesModemSim {
public:
    using Sink = std::function<void(ByteView)>;
    // `toHost`: what the PC receives; `toSwitch`: what the switch receives in data mode.
    // `onConnect` runs when a call comes up (the switch's port starts afresh).
    HayesModemSim(EventLoop& loop, ModemConfig config, Sink toHost, Sink toSwitch,
                  std::function<void()> onConnect = {});
    ~HayesModemSim();

    // Bytes the PC sent on the serial line.
    void fromHost(ByteView bytes);
    // Bytes the switch sent: passed on only while a call is up and in data mode.
    void fromSwitch(ByteView bytes);

    enum class Mode { Command, Dialling, Data, OnlineCommand };
    Mode mode() const { return mode_; }
    const std::string& lastNumber() const { return number_; }
    int calls() const { return calls_; }
    // The injected faults end: the next dial connects and the call stays up.
    void clearFaults() {
        config_.call = ModemConfig::Call::Connect;
        config_.dropAfterSeconds = 0;
    }

private:
    void commandByte(std::uint8_t b);
    void runLine(const std::string& line);
    void result(int code);
    void dial(const std::string& number);
    void dialResult();
    void connected();
    void hangUp(bool sayNoCarrier);
    void dataByte(std::uint8_t b, std::int64_t now);
    void armEscape();
    void reset();

    EventLoop& loop_;
    ModemConfig config_;
    Sink toHost_, toSwitch_;
    std::function<void()> onConnect_;
    Mode mode_ = Mode::Command;
    bool echo_ = true;
    bool verbose_ = true;
    bool quiet_ = false;
    int registers_[100] = {};
    std::string line_;
    std::string lastLine_;
    std::string number_;
    int calls_ = 0;
    std::int64_t lastDataMs_ = -1000000;
    int pluses_ = 0;
    std::uint64_t generation_ = 0;  // ends timers of a call that is gone
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tpx::sim
