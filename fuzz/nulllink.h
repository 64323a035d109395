// A link for the fuzz targets that drive TpxAdmin's engines: a device that takes every
// write and delivers nothing, its opener, and a link host that shows nothing.
#pragma once

#include <memory>
#include <string>

#include "common/bytedevice.h"
#include "tpxadmin/link/commlink.h"

namespace tpx::fuzz {

struct NullDevice : ByteDevice {
    std::string name() const override { return "fuzz"; }
    SysStatus configure(const SerialParams&) override { return {}; }
    SysStatus writeAll(ByteView b, int, std::size_t* written) override {
        if (written) *written = b.size();
        return {};
    }
    void purge() override {}
    SysStatus setDtr(bool) override { return {}; }
    SysStatus setRts(bool) override { return {}; }
    SysStatus startReading(ChunkSink, LostSink) override { return {}; }
    void stopReading() override {}
    void close() override {}
};
struct NullOpener : DeviceOpener {
    std::unique_ptr<ByteDevice> open(int, SysStatus*) override { return std::make_unique<NullDevice>(); }
};
struct NullLinkHost : admin::CommLinkHost {
    void showFileError(const SysStatus&) override {}
    void appendLinkNote(const std::string&) override {}
};

}  // namespace tpx::fuzz
