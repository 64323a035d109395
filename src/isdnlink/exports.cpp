// The four C exports of libisdnlink.so: one ExportLibrary on libcapi20, with its trace
// files in the TPX home folder. Nothing else leaves the library (isdnlink.map).
#include "common/files.h"
#include "common/realtimeloop.h"
#include "isdnlink/isdnlink.h"
#include "isdnlink/library.h"
#include "platform/libcapi.h"

#define TPX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Library {
    tpx::LibCapi20 capi;
    tpx::SystemClock clock;
    tpx::isdn::ExportLibrary exports{capi, clock, [] {
        const std::filesystem::path home = tpx::tpxHome();
        std::error_code ec;
        std::filesystem::create_directories(home, ec);
        // The fixed trace files of the link live in the TPX home folder.
        return tpx::isdn::RemoteAdminLink::Paths{home / "ReZUVODUV.prt", home / "ReZUVODUV.LOG"};
    }};
};

tpx::isdn::ExportLibrary& library() {
    static Library lib;
    return lib.exports;
}

}  // namespace

TPX_EXPORT int DialISDN(const char* number) { return library().DialISDN(number); }
TPX_EXPORT int WriteISDNBlock(const unsigned char* data, int count) { return library().WriteISDNBlock(data, count); }
TPX_EXPORT int ReadISDNBlock(unsigned char* buffer) { return library().ReadISDNBlock(buffer); }
TPX_EXPORT int CloseISDN(void) { return library().CloseISDN(); }
