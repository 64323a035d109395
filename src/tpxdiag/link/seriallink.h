// CSerialLink: TpxDiag's serial port to the switch's maintenance port. Opens the device
// behind COM1..COM4 (through the program's port map), applies the settings, raises DTR
// (and RTS unless the CTS handshake drives it), starts the reader and writes blocks.
//
// Runs on the program's protocol thread. The device's reader thread hands each chunk to the
// event loop; after close() nothing more is delivered.
#pragma once

#include <memory>

#include "common/bytedevice.h"
#include "tpxdiag/link/serialsettings.h"

namespace tpx::diag {

class CSerialLink {
public:
    explicit CSerialLink(DeviceOpener& opener) : opener_(opener) {}
    ~CSerialLink() { close(); }

    SerialSettings& settings() { return settings_; }
    const SerialSettings& settings() const { return settings_; }

    // Opens the port: the device, its line parameters, the reader (chunks to `onChunk`, a
    // failing device to `onLost`), then DTR. False, with the reason, when any step fails;
    // the port is closed again then.
    bool open(ByteDevice::ChunkSink onChunk, ByteDevice::LostSink onLost, SysStatus* why = nullptr);
    // Stops the reader, lowers DTR, drops what was received and not read, and closes (what
    // was written still goes out). Always succeeds.
    void close();
    // Writes every byte, waiting up to 10 ms per byte + 1000 ms; false when the port
    // reports an error or the link is closed.
    bool write(ByteView bytes);

    bool connected() const { return device_ != nullptr; }

private:
    DeviceOpener& opener_;
    SerialSettings settings_;
    std::unique_ptr<ByteDevice> device_;
};

}  // namespace tpx::diag
