// The library behind the exports, called from two threads as TpxAdmin calls it: a reader
// that polls ReadISDNBlock without pausing and a thread that writes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/realtimeloop.h"
#include "isdnlink/library.h"
#include "testutil.h"

using namespace tpx;
using namespace tpx::isdn;

namespace {

// A CAPI on an idle line: every get waits its time in full unless a wait is interrupted,
// as libcapi20's descriptor does.
struct IdleCapi : capi::CapiApi {
    unsigned isInstalled() override { return 0; }
    unsigned registerApplication(unsigned, unsigned, unsigned, unsigned, unsigned* appId) override {
        *appId = 1;
        return 0;
    }
    unsigned release(unsigned) override { return 0; }
    unsigned putMessage(unsigned, ByteView, ByteView) override { return 0; }
    unsigned getMessage(unsigned, Bytes&, Bytes&, int waitMs) override {
        std::unique_lock guard(mutex);
        woken.wait_for(guard, std::chrono::milliseconds(waitMs), [this] { return interrupted; });
        interrupted = false;
        return capi::kCapiQueueEmpty;
    }
    unsigned getVersion(std::array<std::uint32_t, 4>&) override { return 0; }
    unsigned getProfile(unsigned, capi::Profile&) override { return 0; }
    void interruptWait() override {
        std::lock_guard guard(mutex);
        interrupted = true;
        woken.notify_all();
    }
    std::mutex mutex;
    std::condition_variable woken;
    bool interrupted = false;
};

}  // namespace

TEST(ExportLibrary, AWriteGetsTheLibraryWithinOnePollWhileAnotherThreadPolls) {
    TempDir dir;
    IdleCapi capi;
    SystemClock clock;
    ExportLibrary lib(capi, clock, [&] {
        return RemoteAdminLink::Paths{dir.path() / "ReZUVODUV.prt", dir.path() / "ReZUVODUV.LOG"};
    });
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        unsigned char buf[4096];
        while (!stop) {
            lib.ReadISDNBlock(buf);
            ++reads;
        }
    });
    while (reads < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const unsigned char bytes[3] = {0x41, 0x42, 0x0D};
    std::int64_t worstMs = 0;
    int slow = 0;  // writes that waited longer than one poll
    for (int i = 0; i < 100; ++i) {
        const std::int64_t start = clock.monotonicMs();
        lib.WriteISDNBlock(bytes, 3);
        const std::int64_t waited = clock.monotonicMs() - start;
        worstMs = std::max(worstMs, waited);
        if (waited > 20) ++slow;
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
    }
    stop = true;
    reader.join();
    // One poll is 20 ms. A lock that favours the poller makes most writes wait longer than
    // that (whole reads of 100 ms, or seconds); a busy machine may delay one or two.
    RecordProperty("worst_wait_ms", static_cast<int>(worstMs));
    RecordProperty("slow_writes", slow);
    EXPECT_LE(slow, 3);
    EXPECT_LT(worstMs, 100);
    EXPECT_GT(reads.load(), 10);  // the reader went on polling in between
}
