#include "tpxadmin/link/commlink.h"

#include <cstdio>
#include <cstring>

#include "common/files.h"

namespace tpx::admin {

namespace {
constexpr std::string_view kSerial = "(L)";
constexpr std::string_view kIsdnSide = "(R)";
constexpr int kWriteTimeoutMs = 1000;
}  // namespace

void waitTenths(EventLoop& loop, int n) {
    bool fired = false;
    const std::int64_t start = loop.calendarSeconds();
    loop.setTimer(kTimerWait, n * 100, [&] { fired = true; });
    auto done = [&] { return fired || loop.calendarSeconds() - start >= 2; };
    // The calendar second is looked at every 50 ms; the timer ends the wait by itself.
    while (!loop.waitUntil(done, 50)) {
    }
    loop.killTimer(kTimerWait);
}

CCommLink::CCommLink(EventLoop& loop, DeviceOpener& opener, CommLinkHost& host,
                     Transcript& transcript, std::filesystem::path home)
    : loop_(loop),
      opener_(opener),
      host_(host),
      transcript_(transcript),
      home_(std::move(home)),
      initCommands_(initCommandList(settings_.initCommand)) {}

CCommLink::~CCommLink() {
    if (device_) device_->close();
    if (isdn_) isdn_->close();
}

std::filesystem::path CCommLink::settingsPath() const { return pathForWrite(home_, kSettingsFile); }

bool CCommLink::loadSettings() {
    settingsProblem_.clear();
    auto path = findFile(home_, kSettingsFile);
    if (!path) return false;
    SysStatus error;
    auto text = readFile(*path, &error);
    if (!text) {
        settingsProblem_ = error.message();
        return false;
    }
    bool read = parseSettingsFile(*text, settings_);
    if (!read) settingsProblem_ = path->string() + ": not the link settings as TpxAdmin writes them";
    initCommands_ = initCommandList(settings_.initCommand);
    return read;
}

void CCommLink::saveSettings() {
    initCommands_ = initCommandList(settings_.initCommand);
    // Replaced in one step: a failed write leaves the old file, never a half-written one.
    std::error_code ec;
    std::filesystem::path path = settingsPath();
    std::filesystem::create_directories(path.parent_path(), ec);
    SysStatus st = writeFileAtomically(path, formatSettingsFile(settings_));
    if (!st) host_.showFileError(st);
}

void CCommLink::fail() {
    serialOpen_ = false;
    if (device_) device_->close();
    device_.reset();
    transcript_.note(kSerial, "Connection Failed.");
}

int CCommLink::lineRate() const { return serialOpen_ && device_ ? device_->lineRate() : 0; }

bool CCommLink::openSerial() {
    if (serialOpen_) return true;
    openError_ = SysStatus(EIO, "open " + portName(settings_.portIndex));
    device_ = opener_.open(settings_.portIndex, &openError_);
    if (!device_) return false;  // no transcript line: nothing was opened
    device_->purge();

    SerialParams params;
    if (!toSerialParams(settings_, params)) openError_ = SysStatus(EINVAL, "configure " + device_->name());
    else openError_ = device_->configure(params);
    if (!openError_) {
        fail();
        return false;
    }
    // Flow control none: RTS simply on. CTS/RTS: the driver drives RTS.
    if (settings_.flowControl != 1) device_->setRts(true);

    serialOpen_ = true;
    lostError_ = 0;
    modemAnswers_.clear();
    modemAnswerCount_ = 0;
    callUp_ = false;
    applyGather();
    openError_ = device_->startReading([this](ByteView chunk) { onChunk(chunk); },
                                       [this](int error) { onLost(error); });
    if (!openError_) {
        fail();
        return false;
    }
    device_->setDtr(true);
    if (settings_.linkType != kDirect && !settings_.initCommand.empty()) {
        sendBlock(asBytes(settings_.initCommand));
        sendByte(0x0D);
    }
    transcript_.note(kSerial, "Connection Success.");
    host_.linkStateChanged();
    return true;
}

bool CCommLink::closeSerial() {
    if (!serialOpen_) return true;
    // A modem that lost the call is in command mode already, and a device that went away
    // takes nothing: nothing to hang up.
    if (settings_.linkType != kDirect && lostError_ == 0) {
        // We hang up ourselves: the modem's NO CARRIER that follows is no lost line. The
        // escape needs a guard time of silence before it too, or the modem passes it on as
        // data and the call stays up.
        callUp_ = false;
        loop_.pause(1200);
        sendBlock(asBytes(settings_.escapeCommand));
        waitTenths(loop_, 20);
        sendBlock(asBytes(settings_.hangupCommand));
        sendByte(0x0D);
        waitTenths(loop_, 10);
    }
    serialOpen_ = false;
    device_->stopReading();
    device_->setDtr(false);
    device_->purgeInput();  // the last MON still goes out
    device_->close();
    device_.reset();
    transcript_.note(kSerial, "Connection closed.");
    host_.linkStateChanged();
    return true;
}

bool CCommLink::dialIsdn(const std::string& number) {
    if (isdnRunning_) return true;
    isdnRunning_ = true;
    lostError_ = 0;
    dialCancelled_ = false;
    isdn_ = opener_.dialIsdn(number, &dialCode_);
    dialFailure_.clear();
    if (!isdn_) {
        dialFailure_ = opener_.dialFailureText(dialCode_);
        transcript_.note(kIsdnSide, "Connection Failed. (" + std::to_string(dialCode_) + ")");
        isdnRunning_ = false;  // the opener has closed isdnlink again
        host_.linkStateChanged();
        return false;
    }
    const SysStatus started = isdn_->startReading([this](ByteView chunk) { onIsdnChunk(chunk); },
                                                  [this](int code) {
                                                      transcript_.note(kIsdnSide, "Read Error(" + std::to_string(code) + ")");
                                                      if (!isdnRunning_) return;
                                                      lostError_ = ECONNRESET;
                                                      host_.linkLost(ECONNRESET, opener_.isdnLostText(code));
                                                  });
    if (!started) isdnRunning_ = false;
    transcript_.note(kIsdnSide, isdnRunning_ ? "Connection Success." : "Connection Failed(Thread).");
    host_.linkStateChanged();
    return isdnRunning_;
}

bool CCommLink::closeIsdn() {
    if (!isdn_) {
        isdnRunning_ = false;
        return true;
    }
    if (isdn_->closeLink() != 0) return false;  // isdnlink refused: still up
    isdnRunning_ = false;
    isdn_.reset();
    host_.linkStateChanged();
    return true;
}

void CCommLink::closeLost() {
    if (isdn_) {
        // isdnlink may refuse to close a call it still counts as up; the call is gone all
        // the same, and so is this side of it.
        if (const int r = isdn_->closeLink(); r != 0)
            transcript_.note(kIsdnSide, "Close refused (" + std::to_string(r) + ") after the line was lost.");
        isdn_.reset();
    }
    const bool wasUp = isdnRunning_;
    isdnRunning_ = false;
    if (serialOpen_) {
        if (lostError_ == 0) lostError_ = EIO;  // no hang-up sequence to a dead line
        closeSerial();
    } else if (wasUp) {
        host_.linkStateChanged();
    }
}

void CCommLink::onIsdnChunk(ByteView chunk) {
    if (!isdnRunning_) return;
    transcript_.received(kIsdnSide, chunk);
    route(chunk);
}

bool CCommLink::sendBlock(ByteView bytes) { return send(bytes, false); }

bool CCommLink::sendSecret(ByteView bytes) { return send(bytes, true); }

bool CCommLink::send(ByteView bytes, bool secret) {
    auto record = [&](std::string_view side, ByteView sent) {
        if (secret) transcript_.sentMasked(side, sent.size());
        else transcript_.sent(side, sent);
    };
    if (settings_.linkType == kIsdn) {
        if (!isdnRunning_ || !isdn_) return false;
        const bool ok = isdn_->writeAll(bytes, kWriteTimeoutMs).ok();
        record(kIsdnSide, bytes);
        if (ok) countSent(bytes.size());
        return ok;
    }
    if (!serialOpen_ || !device_) return false;
    if (bytes.empty()) return true;
    std::size_t written = 0;
    if (const SysStatus st = device_->writeAll(bytes, kWriteTimeoutMs, &written); !st) {
        // A write that stopped part way: the transcript says what did go out.
        if (written > 0) {
            record(kSerial, bytes.first(written));
            transcript_.note(kSerial, "Write stopped after " + std::to_string(written) + " of " +
                                          std::to_string(bytes.size()) + " bytes (" + st.message() + ").");
        }
        return false;
    }
    record(kSerial, bytes);
    countSent(bytes.size());
    return true;
}

bool CCommLink::sendByte(std::uint8_t byte) {
    if (settings_.linkType == kIsdn) {
        if (!isdnRunning_ || !isdn_) return false;
        const bool ok = isdn_->writeAll(ByteView(&byte, 1), kWriteTimeoutMs).ok();
        if (ok) countSent(1);
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        transcript_.sentText(kIsdnSide, hex);  // a single byte: no blank behind it
        return ok;
    }
    return sendBlock(ByteView(&byte, 1));
}

void CCommLink::setReceiveMode(int mode) {
    receiveMode_ = mode;
    applyGather();
}

void CCommLink::gatherTerminalText(bool on) {
    gatherText_ = on;
    applyGather();
}

void CCommLink::applyGather() {
    if (device_) device_->setGatherMs(gatherText_ && receiveMode_ == kModeTerminal ? ByteDevice::kTextGatherMs : 0);
}

void CCommLink::setConsumer(int mode, Consumer consumer) {
    if (mode >= 0 && mode < static_cast<int>(consumers_.size())) consumers_[mode] = std::move(consumer);
}

void CCommLink::route(ByteView chunk) {
    bytesReceived_ += chunk.size();
    int mode = receiveMode_;
    if (mode < 0 || mode >= static_cast<int>(consumers_.size())) mode = kModeTerminal;
    if (consumers_[mode]) consumers_[mode](chunk);
}

void CCommLink::onChunk(ByteView chunk) {
    if (!serialOpen_) return;
    transcript_.received(kSerial, chunk);
    bool callLost = false;
    if (settings_.linkType == kModem) {
        modemAnswers_.acceptDigits(!callUp_);
        for (ModemAnswer a : modemAnswers_.feed(chunk)) {
            lastModemAnswer_ = a;
            ++modemAnswerCount_;
            if (a == ModemAnswer::Connect) {
                callUp_ = true;
                if (lostError_ == ECONNRESET) lostError_ = 0;  // a new call after a lost one
            }
            if (a == ModemAnswer::NoCarrier && callUp_) callLost = true;
        }
    }
    route(chunk);
    // A modem that lost the carrier of a call says so in the data: the call is gone.
    if (callLost && lostError_ == 0 && serialOpen_) {
        callUp_ = false;
        lostError_ = ECONNRESET;
        host_.linkLost(lostError_, "the modem lost the call (NO CARRIER)");
    }
}

void CCommLink::onLost(int error) {
    // The line is gone (device unplugged, the far end of a pseudo-terminal closed): show it
    // once and end what runs on it; the port stays open until the user closes it.
    if (!serialOpen_) return;
    lostError_ = error;
    host_.appendLinkNote("<CE-" + std::to_string(error) + ">");
    host_.linkLost(error, lineLostReason(error));
}

}  // namespace tpx::admin
