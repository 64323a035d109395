// CModemLink: TpxDiag's modem link, a Hayes AT data modem on a serial device. It opens the
// modem's device, makes the modem answer its init string, dials and, once the modem says
// CONNECT, carries the switch's bytes both ways on the same device, as the serial link does.
//
//   command mode  init string and OK; "ATDT<number>" and the final answer (CONNECT, BUSY,
//                 NO CARRIER, NO DIALTONE, NO ANSWER, ERROR), read by the shared answer
//                 scanner (common/hayes.h); none of it reaches the session
//   data mode     everything after the CONNECT line is passed on as the switch's (the
//                 modem's own NO CARRIER at the end of a call included); the call is gone when
//                 the modem says NO CARRIER, when the carrier-detect line drops (on devices
//                 that have one, once it has been seen up) or when the device fails
//   hang-up       guard time, "+++", guard time, "ATH" (once more if the modem answers it
//                 with ERROR: it came spoilt, the call is still up); then DTR drops (which ends the call
//                 on its own with &D2) and the device closes. A dial in progress is
//                 abandoned with a carriage return.
//
// Runs on the program's protocol thread; the device's reader hands chunks to the event loop.
// Nothing here blocks the window except the hang-up in close(), a nested wait of at most a
// few seconds that keeps delivering link data and timers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/bytedevice.h"
#include "common/clock.h"
#include "common/hayes.h"

namespace tpx::diag {

class CModemLink {
public:
    // Opens a device by its path (or host:port).
    using Opener = std::function<std::unique_ptr<ByteDevice>(const std::string& device, SysStatus* error)>;
    enum class Init {
        Ok,
        Refused,   // the modem answered ERROR
        NoAnswer,  // nothing came back
        CallUp,    // bytes came back but no answer: the modem still carries an earlier call
    };
    enum class Drop { NoCarrier, CarrierLost, DeviceLost };

    CModemLink(EventLoop& loop, Opener opener);
    ~CModemLink();
    CModemLink(const CModemLink&) = delete;
    CModemLink& operator=(const CModemLink&) = delete;

    // The number the "Phone Number" dialog stored (at most 40 characters are kept).
    void setNumber(std::string number);
    const std::string& number() const { return number_; }

    // While a call is up: the switch's bytes, and the call going down (after which the link
    // is back in command mode; close() then only drops DTR and closes).
    void onData(ByteDevice::ChunkSink sink) { onData_ = std::move(sink); }
    void onDropped(std::function<void(Drop)> sink) { onDropped_ = std::move(sink); }

    // Opens the device at `params`, starts reading and raises DTR. False, with the reason.
    bool open(const std::string& device, const SerialParams& params, SysStatus* why = nullptr);
    // Sends `init` (or "AT" when empty) and waits up to kInitMs for the final answer. A first
    // ERROR sends it once more (the modem may have held half a line before it); a second one
    // is Refused.
    void initialise(const std::string& init, std::function<void(Init)> done);
    // Dials the number ("ATDT"); `done` gets the modem's final answer. There is no time limit
    // here (the modem gives up on a call nobody answers); a failing device gives NoCarrier.
    // A first ERROR (a modem still holding a call) brings "ATH" and, on its answer, the dial
    // once more. On Connect the link is in data mode.
    void dial(std::function<void(ModemAnswer)> done);
    // The switch's bytes, while a call is up; false otherwise or when the device fails.
    bool write(ByteView bytes);
    // Hangs up whatever runs (call, dial, a modem left in a call from before) and closes.
    // Pending answers are forgotten: no callback follows.
    void close();

    bool isOpen() const { return device_ != nullptr; }
    bool connected() const { return phase_ == Phase::Connected; }
    bool dialling() const { return phase_ == Phase::Dialling; }
    // The CONNECT line ("CONNECT 9600").
    const std::string& connectLine() const { return scanner_.connectLine(); }
    // Why open() or the device failed last.
    const SysStatus& lastError() const { return error_; }

    static constexpr std::size_t kNumberMax = 40;
    static constexpr int kInitMs = 3000;
    static constexpr int kGuardMs = 1100;      // silence around "+++" (the modem's is 1 s)
    static constexpr int kEscapeMs = 2500;     // from "+++" to the modem's OK at most
    static constexpr int kHangUpMs = 3000;     // from ATH to its answer at most
    static constexpr int kAbandonMs = 1000;    // from the carriage return to the dial's end
    static constexpr int kRedialPauseMs = 999;  // from a hang-up to the next dial
    static constexpr int kCarrierPollMs = 250;
    static constexpr int kAnswerTimer = 1080;
    static constexpr int kCarrierTimer = 1081;

private:
    enum class Phase { Closed, Command, Initialising, Dialling, Connected };
    void received(ByteView chunk);
    void commandByte(std::uint8_t b, std::uint64_t generation, ByteView rest);
    void lost(int error);
    void dropped(Drop why);
    void sendInit();
    void sendDial();
    // The dial ends with `a` (unless it has ended already).
    void dialEnded(ModemAnswer a);
    void initEnded(Init result);
    void pollCarrier();
    bool send(std::string_view text);
    // Waits (nested) until the modem has given an answer more than `seen`.
    void waitAnswer(int seen, int ms);

    EventLoop& loop_;
    Opener opener_;
    std::unique_ptr<ByteDevice> device_;
    Phase phase_ = Phase::Closed;
    ModemAnswerScanner scanner_;
    std::string number_;
    ByteDevice::ChunkSink onData_;
    std::function<void(Drop)> onDropped_;
    std::function<void(Init)> initDone_;
    std::function<void(ModemAnswer)> dialDone_;
    int answers_ = 0;
    ModemAnswer lastAnswer_ = ModemAnswer::Ok;
    std::size_t initBytes_ = 0;   // bytes received since the init string went out
    std::string initEcho_;  // the init line sent, as an echoing modem sends it back
    std::size_t echoed_ = 0;
    bool initRetried_ = false;  // the init string went a second time after an ERROR
    bool dialRetried_ = false;  // the dial was refused once, and the modem hung up for another
    // Between a refused dial and the second: the ATH runs, then the pause for the line.
    enum class Redial { None, HangingUp, Pausing } redial_ = Redial::None;
    bool callSuspected_ = false;  // the modem seemed to carry a call from before
    bool skipLineFeed_ = false;   // the LF that ends the CONNECT line
    bool carrierSeen_ = false;
    bool deviceLost_ = false;
    std::int64_t lastWriteMs_ = -1000000;
    // Changes whenever the phase is left: work of an older phase does nothing.
    std::uint64_t generation_ = 0;
    SysStatus error_;
};

}  // namespace tpx::diag
