// What stands behind the four exports: one RemoteAdminLink on a CAPI, and the library's
// lock that each export call holds from its start to its end, so that calls from two
// threads never overlap.
//
// The lock is fair: calls get the library in the order they asked for it. A caller may poll
// ReadISDNBlock in a loop without pausing (the export contract allows it): a read with
// nothing buffered steps aside before each of its CAPI polls as soon as another call waits,
// and a call that finds the library taken cuts the poll in progress short, so a waiting
// call gets the library within one poll period, whichever thread it comes from.
//
// A CloseISDN is also the way to break off a dial: while one waits for the library, the
// dial's waits end at their next poll, the call is hung up and DialISDN gives ISDN_CANCELLED.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "isdnlink/remoteadmin.h"

namespace tpx::isdn {

// A ticket lock: first come, first served.
class FairLock {
public:
    // Waits for the caller's turn; `whenTaken` runs once, before the wait, when another
    // call holds the lock.
    void lock(const std::function<void()>& whenTaken);
    void unlock();
    // True when a call is waiting behind the holder.
    bool othersWaiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;     // the next ticket handed out
    std::uint64_t serving_ = 0;  // the ticket that holds the lock
};

class ExportLibrary {
public:
    // `paths` names the trace files; called when the link is first needed.
    ExportLibrary(capi::CapiApi& capi, const Clock& clock, std::function<RemoteAdminLink::Paths()> paths);
    ~ExportLibrary();

    int DialISDN(const char* number);
    int WriteISDNBlock(const unsigned char* data, int count);
    int ReadISDNBlock(unsigned char* buffer);
    int CloseISDN();

private:
    class Call;
    RemoteAdminLink& link();

    capi::CapiApi& capi_;
    const Clock& clock_;
    std::function<RemoteAdminLink::Paths()> paths_;
    FairLock lock_;
    std::atomic<int> closers_{0};  // CloseISDN calls waiting for or holding the library
    std::unique_ptr<RemoteAdminLink> link_;
};

}  // namespace tpx::isdn
