#include "isdnlink/library.h"

namespace tpx::isdn {

void FairLock::lock(const std::function<void()>& whenTaken) {
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = next_++;
    if (serving_ == ticket) return;
    whenTaken();
    turn_.wait(guard, [&] { return serving_ == ticket; });
}

void FairLock::unlock() {
    {
        std::lock_guard guard(mutex_);
        ++serving_;
    }
    turn_.notify_all();
}

bool FairLock::othersWaiting() const {
    std::lock_guard guard(mutex_);
    return next_ - serving_ > 1;
}

// Holds the library for one export call.
class ExportLibrary::Call {
public:
    explicit Call(ExportLibrary& l) : lib_(l) {
        // A read waiting for the switch is told to step aside.
        lib_.lock_.lock([this] { lib_.capi_.interruptWait(); });
    }
    ~Call() { lib_.lock_.unlock(); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

private:
    ExportLibrary& lib_;
};

ExportLibrary::ExportLibrary(capi::CapiApi& capi, const Clock& clock, std::function<RemoteAdminLink::Paths()> paths)
    : capi_(capi), clock_(clock), paths_(std::move(paths)) {}

ExportLibrary::~ExportLibrary() = default;

RemoteAdminLink& ExportLibrary::link() {
    if (!link_) {
        link_ = std::make_unique<RemoteAdminLink>(capi_, clock_, paths_());
        link_->othersWaiting = [this] { return lock_.othersWaiting(); };
        link_->closeWaiting = [this] { return closers_.load() > 0; };
    }
    return *link_;
}

int ExportLibrary::DialISDN(const char* number) {
    Call call(*this);
    return link().DialISDN(number);
}

int ExportLibrary::WriteISDNBlock(const unsigned char* data, int count) {
    Call call(*this);
    return link().WriteISDNBlock(data, count);
}

int ExportLibrary::ReadISDNBlock(unsigned char* buffer) {
    Call call(*this);
    return link().ReadISDNBlock(buffer);
}

int ExportLibrary::CloseISDN() {
    // Announced before the lock is asked for: a dial holding the library sees it at its
    // next poll (the interrupted wait makes that at once) and ends.
    ++closers_;
    Call call(*this);
    const int r = link().CloseISDN();
    --closers_;  // still holding the library: a dial queued behind this close runs in full
    return r;
}

}  // namespace tpx::isdn
