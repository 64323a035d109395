/*
 * Runs a session job on a QThread and passes its reports to the window thread. The Board is the
 * job's host: text reports leave at once as signals, while status, version and progress collect
 * under a mutex for progress() to copy. The stop flag is atomic, so either thread can read it
 * without the lock.
 */
#include "upgrade/ui/sessionworker.h"

#include <atomic>
#include <mutex>

namespace tpx::upgrade {

// The session's host: progress values behind one lock, monitor lines straight out as signals
// (each carries its own text, so a burst of lines never loses one).
class CSessionWorker::Board : public UpgradeHost {
public:
    explicit Board(CSessionWorker& worker) : worker_(worker) {}

    void monitorLine(const std::string& line) override { emit worker_.monitorLine(QString::fromStdString(line)); }
    void resultDetail(const std::string& text) override { emit worker_.resultDetail(QString::fromStdString(text)); }
    void setStatus(std::string_view word) override {
        std::lock_guard lock(mutex_);
        values_.status.assign(word);
    }
    void setVersion(const std::string& version) override {
        std::lock_guard lock(mutex_);
        values_.version = version;
    }
    void setProgress(int fileIndex, std::size_t bytesSent, int errors) override {
        std::lock_guard lock(mutex_);
        // Any index other than 0 counts as the second file, so sent[] is never indexed out of
        // range: setProgress(5, 1024, 2) stores 1024 in sent[1].
        values_.fileIndex = fileIndex == 0 ? 0 : 1;
        values_.sent[values_.fileIndex] = bytesSent;
        values_.errors = errors;
    }
    void sessionEnded(bool dataSent) override {
        std::lock_guard lock(mutex_);
        values_.dataSent = dataSent;
    }
    ProgressValues values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }
    bool stopRequested() const override { return stop_; }
    void requestStop() { stop_ = true; }

private:
    std::atomic<bool> stop_{false};
    CSessionWorker& worker_;
    mutable std::mutex mutex_;
    ProgressValues values_;
};

CSessionWorker::CSessionWorker(Job job, QObject* parent)
    : QThread(parent), board_(std::make_unique<Board>(*this)), job_(std::move(job)) {}

// wait() runs in the destructor body, before the members go, so the job never outlives the Board
// it reports to.
CSessionWorker::~CSessionWorker() { wait(); }

ProgressValues CSessionWorker::progress() const { return board_->values(); }

void CSessionWorker::requestStop() { board_->requestStop(); }

void CSessionWorker::run() {
    int result;
    // Any exception from the job becomes a result code, so sessionEnded is still emitted.
    try {
        result = job_(*board_);
    } catch (...) {
        result = kUnknownFailure;  // shown as the result table's unknown error
    }
    emit sessionEnded(result);
}

}  // namespace tpx::upgrade
