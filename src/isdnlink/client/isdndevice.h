// The programs' side of isdnlink: the four exports as a ByteDevice, with the reader thread
// that polls ReadISDNBlock and hands what arrives to the event loop, and a DeviceOpener
// that dials ISDN and opens everything else through another opener.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "common/bytedevice.h"
#include "common/clock.h"

namespace tpx::isdn {

// Why DialISDN failed with `code`: what CAPI lacks for -2 (asked of libcapi20 and
// ~/.capi20rc), otherwise the code's meaning, with the network's last reason from the
// protocol file `protocolFile` when the call was cleared, and a pointer to that file.
std::string dialFailureText(int code, const std::filesystem::path& protocolFile);
// Why an open link's call went: "the ISDN call was cleared" with the network's first reason
// after the session started ("(reason 0x3302: Protocol error layer 2)") when the protocol
// file names one.
std::string clearedText(const std::filesystem::path& protocolFile);

// The exports, as functions the device calls (tests may pass their own).
struct IsdnFunctions {
    int (*dial)(const char* number);
    int (*write)(const unsigned char* data, int count);
    int (*read)(unsigned char* buffer);
    int (*close)();
    static IsdnFunctions library();  // libisdnlink.so's
};

class IsdnDevice : public ByteDevice {
public:
    IsdnDevice(EventLoop& loop, IsdnFunctions fns);
    ~IsdnDevice() override;

    std::string name() const override { return "ISDN"; }
    SysStatus configure(const SerialParams&) override { return {}; }
    // The code of WriteISDNBlock: 0, or -11 when the line has been cleared.
    SysStatus writeAll(ByteView bytes, int timeoutMs, std::size_t* written = nullptr) override;
    void purge() override {}
    SysStatus setDtr(bool) override { return {}; }
    SysStatus setRts(bool) override { return {}; }
    // Read errors reach `onLost` with their (negative) code, once each time they start.
    SysStatus startReading(ChunkSink onChunk, LostSink onLost) override;
    void stopReading() override;
    void close() override { closeLink(); }
    int closeLink() override;

private:
    void readerLoop(std::shared_ptr<std::atomic<bool>> alive, ChunkSink onChunk, LostSink onLost);

    EventLoop& loop_;
    IsdnFunctions fns_;
    std::thread reader_;
    std::atomic<bool> running_{false};
    std::shared_ptr<std::atomic<bool>> alive_;
    bool closed_ = false;
};

class IsdnOpener : public DeviceOpener {
public:
    IsdnOpener(EventLoop& loop, std::unique_ptr<DeviceOpener> serial, IsdnFunctions fns = IsdnFunctions::library())
        : loop_(loop), serial_(std::move(serial)), fns_(fns) {}
    std::unique_ptr<ByteDevice> open(int portIndex, SysStatus* error) override {
        return serial_->open(portIndex, error);
    }
    // Dials on a thread of its own while the loop goes on (so Ctrl-C is taken): blocks the
    // caller until the call is up, failed, or cancelDial() ended it.
    std::unique_ptr<ByteDevice> dialIsdn(const std::string& number, int* code) override;
    // A CloseISDN beside the dial: it ends within one poll, hung up.
    void cancelDial() override {
        cancel_ = true;
        loop_.post([] {});  // the dial's wait looks again (a window's Cancel is no loop task)
    }
    std::string isdnLostText(int code) override;
    // Reads what a failed DialISDN left: for -2 what CAPI lacks (libcapi20, a controller,
    // the remote CAPI server of ~/.capi20rc), for a cleared call the network's reason from
    // the protocol file (which the dial wrote for every code but -2 and -3).
    std::string dialFailureText(int code) override;
    DeviceOpener& serial() { return *serial_; }

private:
    EventLoop& loop_;
    std::unique_ptr<DeviceOpener> serial_;
    IsdnFunctions fns_;
    std::atomic<bool> cancel_{false};
};

}  // namespace tpx::isdn
