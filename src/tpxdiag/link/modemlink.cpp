#include "tpxdiag/link/modemlink.h"

#include <utility>

namespace tpx::diag {

CModemLink::CModemLink(EventLoop& loop, Opener opener) : loop_(loop), opener_(std::move(opener)) {}

CModemLink::~CModemLink() {
    // Leaving without close(): no hang-up dialogue any more, but DTR drops and the device
    // closes, which ends the call on a modem set to &D2.
    loop_.killTimer(kAnswerTimer);
    loop_.killTimer(kCarrierTimer);
    if (device_) {
        device_->stopReading();
        device_->setDtr(false);
        device_->close();
    }
}

void CModemLink::setNumber(std::string number) {
    if (number.size() > kNumberMax) number.resize(kNumberMax);
    number_ = std::move(number);
}

bool CModemLink::open(const std::string& device, const SerialParams& params, SysStatus* why) {
    close();
    error_ = {};
    auto fail = [&](SysStatus st) {
        if (device_) device_->close();
        device_.reset();
        error_ = st;
        if (why) *why = std::move(st);
        return false;
    };
    SysStatus st(EIO, "open " + device);
    device_ = opener_ ? opener_(device, &st) : nullptr;
    if (!device_) return fail(st);
    device_->purge();
    if (st = device_->configure(params); !st) return fail(st);
    device_->setRts(true);
    // The modem's answers and then the switch's text, for the console: none of it is awaited
    // within a few milliseconds.
    device_->setGatherMs(ByteDevice::kTextGatherMs);
    if (st = device_->startReading([this](ByteView chunk) { received(chunk); }, [this](int error) { lost(error); });
        !st)
        return fail(st);
    device_->setDtr(true);
    phase_ = Phase::Command;
    ++generation_;
    scanner_.clear();
    deviceLost_ = false;
    callSuspected_ = false;
    return true;
}

bool CModemLink::send(std::string_view text) {
    if (!device_ || deviceLost_) return false;
    lastWriteMs_ = loop_.monotonicMs();
    return device_->writeAll(asBytes(text), static_cast<int>(text.size()) * 10 + 1000).ok();
}

bool CModemLink::write(ByteView bytes) {
    if (phase_ != Phase::Connected || !device_ || deviceLost_) return false;
    lastWriteMs_ = loop_.monotonicMs();
    return device_->writeAll(bytes, static_cast<int>(bytes.size()) * 10 + 1000).ok();
}

void CModemLink::initialise(const std::string& init, std::function<void(Init)> done) {
    if (!device_) return done(Init::NoAnswer);
    phase_ = Phase::Initialising;
    ++generation_;
    initDone_ = std::move(done);
    initBytes_ = 0;
    initEcho_ = (init.empty() ? std::string("AT") : init) + "\r";
    echoed_ = 0;
    initRetried_ = false;
    scanner_.clear();
    sendInit();
}

void CModemLink::sendInit() {
    send(initEcho_);
    // No final answer in time: a modem that sent nothing is off or elsewhere; one that sent
    // other things passes them on from a call it still carries.
    loop_.setTimer(kAnswerTimer, kInitMs, [this] { initEnded(initBytes_ > 0 ? Init::CallUp : Init::NoAnswer); });
}

void CModemLink::initEnded(Init result) {
    if (phase_ != Phase::Initialising) return;
    loop_.killTimer(kAnswerTimer);
    phase_ = Phase::Command;
    ++generation_;
    if (result == Init::CallUp) callSuspected_ = true;
    if (auto done = std::exchange(initDone_, nullptr)) done(result);
}

void CModemLink::dial(std::function<void(ModemAnswer)> done) {
    if (!device_ || deviceLost_) return done(ModemAnswer::NoCarrier);
    phase_ = Phase::Dialling;
    ++generation_;
    dialDone_ = std::move(done);
    dialRetried_ = false;
    redial_ = Redial::None;
    scanner_.clear();
    sendDial();
}

void CModemLink::sendDial() { send("ATDT" + number_ + "\r"); }

void CModemLink::dialEnded(ModemAnswer a) {
    if (phase_ != Phase::Dialling) return;
    loop_.killTimer(kAnswerTimer);
    redial_ = Redial::None;
    phase_ = Phase::Command;
    ++generation_;
    if (auto done = std::exchange(dialDone_, nullptr)) done(a);
}

void CModemLink::received(ByteView chunk) {
    if (!device_) return;
    if (phase_ == Phase::Connected) {
        scanner_.acceptDigits(false);
        bool noCarrier = false;
        for (ModemAnswer a : scanner_.feed(chunk)) noCarrier = noCarrier || a == ModemAnswer::NoCarrier;
        if (skipLineFeed_ && !chunk.empty()) {
            if (chunk[0] == '\n') chunk = chunk.subspan(1);
            skipLineFeed_ = false;
        }
        const std::uint64_t generation = generation_;
        if (onData_ && !chunk.empty()) onData_(chunk);
        if (noCarrier && generation == generation_ && phase_ == Phase::Connected) dropped(Drop::NoCarrier);
        return;
    }
    if (phase_ == Phase::Initialising) {
        // The modem's echo of the init line and bare line ends are no sign of a call.
        for (std::uint8_t b : chunk) {
            if (echoed_ < initEcho_.size() && b == static_cast<std::uint8_t>(initEcho_[echoed_])) ++echoed_;
            else if (b != '\r' && b != '\n') ++initBytes_;
        }
    }
    // Byte by byte: what follows a CONNECT in the same chunk is already the switch's.
    scanner_.acceptDigits(true);
    const std::uint64_t generation = generation_;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        for (ModemAnswer a : scanner_.feed(chunk.subspan(i, 1))) {
            ++answers_;
            lastAnswer_ = a;
            if (phase_ == Phase::Initialising) {
                if (a == ModemAnswer::Ok) {
                    initEnded(Init::Ok);
                } else if (a == ModemAnswer::Error && !initRetried_) {
                    // A modem that still held half a command line (noise, a program that
                    // stopped in the middle of one) refuses that line with ours appended;
                    // its buffer is empty now, so the init string goes once more.
                    initRetried_ = true;
                    echoed_ = 0;
                    initBytes_ = 0;
                    sendInit();
                } else if (a == ModemAnswer::Error) {
                    initEnded(Init::Refused);
                }
            } else if (phase_ == Phase::Dialling && redial_ != Redial::None) {
                // The hang-up answered: the line is given time to clear before the dial goes
                // again, and whatever else the hang-up brings meanwhile is not the dial's.
                if (redial_ == Redial::HangingUp &&
                    (a == ModemAnswer::Ok || a == ModemAnswer::Error || a == ModemAnswer::NoCarrier)) {
                    redial_ = Redial::Pausing;
                    loop_.setTimer(kAnswerTimer, kRedialPauseMs, [this] {
                        loop_.killTimer(kAnswerTimer);
                        redial_ = Redial::None;
                        scanner_.clear();
                        sendDial();
                    });
                }
            } else if (phase_ == Phase::Dialling && a == ModemAnswer::Error && !dialRetried_) {
                // A modem that holds a call from before (left in online command mode: a hang-up
                // that arrived spoilt, a program that ended without one on a modem that ignores
                // DTR) refuses to dial: it is hung up, and the number dialled once more.
                dialRetried_ = true;
                redial_ = Redial::HangingUp;
                send("ATH\r");
                loop_.setTimer(kAnswerTimer, kHangUpMs, [this] { dialEnded(ModemAnswer::Error); });
            } else if (phase_ == Phase::Dialling && a == ModemAnswer::Connect) {
                ++generation_;
                phase_ = Phase::Connected;
                skipLineFeed_ = true;
                carrierSeen_ = false;
                // Devices with a carrier-detect line are watched; the others rely on the
                // modem's NO CARRIER.
                if (device_->carrier()) loop_.setTimer(kCarrierTimer, kCarrierPollMs, [this] { pollCarrier(); });
                if (auto done = std::exchange(dialDone_, nullptr)) done(a);
            } else if (phase_ == Phase::Dialling && endsDial(a)) {
                dialEnded(a);
            }
            if (generation != generation_) {
                if (phase_ == Phase::Connected && device_) received(chunk.subspan(i + 1));
                return;
            }
        }
    }
}

void CModemLink::pollCarrier() {
    if (phase_ != Phase::Connected || !device_) return loop_.killTimer(kCarrierTimer);
    const auto up = device_->carrier();
    if (!up) return loop_.killTimer(kCarrierTimer);
    if (*up) carrierSeen_ = true;
    else if (carrierSeen_) dropped(Drop::CarrierLost);
}

void CModemLink::dropped(Drop why) {
    loop_.killTimer(kCarrierTimer);
    phase_ = Phase::Command;
    ++generation_;
    if (onDropped_) onDropped_(why);
}

void CModemLink::lost(int error) {
    if (!device_) return;
    deviceLost_ = true;
    error_ = SysStatus(error, "read " + device_->name());
    switch (phase_) {
        case Phase::Initialising: initEnded(Init::NoAnswer); break;
        case Phase::Dialling: dialEnded(ModemAnswer::NoCarrier); break;
        case Phase::Connected: dropped(Drop::DeviceLost); break;
        case Phase::Command:
        case Phase::Closed: break;
    }
}

void CModemLink::waitAnswer(int seen, int ms) {
    loop_.waitUntil([&] { return answers_ > seen || !device_ || deviceLost_; }, ms);
}

void CModemLink::close() {
    const Phase was = phase_;
    ++generation_;
    initDone_ = nullptr;
    dialDone_ = nullptr;
    loop_.killTimer(kAnswerTimer);
    loop_.killTimer(kCarrierTimer);
    if (!device_) {
        phase_ = Phase::Closed;
        return;
    }
    phase_ = Phase::Command;
    if (!deviceLost_ && (was == Phase::Connected || callSuspected_)) {
        // The escape needs a guard time of silence before and after "+++", or the modem
        // passes it on as data and the call stays up.
        const std::int64_t quiet = lastWriteMs_ + kGuardMs - loop_.monotonicMs();
        if (quiet > 0) loop_.pause(quiet);
        int seen = answers_;
        send("+++");
        waitAnswer(seen, kEscapeMs);
        // An ATH the modem refused arrived spoilt (a byte doubled or changed on the way, half a
        // line held before it): the call is still up, so it goes once more.
        for (int tries = 0; tries < 2 && device_ && !deviceLost_; ++tries) {
            seen = answers_;
            send("ATH\r");
            waitAnswer(seen, kHangUpMs);
            if (answers_ == seen || lastAnswer_ != ModemAnswer::Error) break;
        }
    } else if (!deviceLost_ && was == Phase::Dialling) {
        // Any character abandons a dial.
        const int seen = answers_;
        send("\r");
        waitAnswer(seen, kAbandonMs);
    }
    // Someone else may have closed the link during the waits.
    if (device_) {
        device_->stopReading();
        device_->setDtr(false);
        device_->purgeInput();
        device_->close();
        device_.reset();
    }
    phase_ = Phase::Closed;
    redial_ = Redial::None;
    callSuspected_ = false;
    deviceLost_ = false;
    carrierSeen_ = false;
}

}  // namespace tpx::diag
