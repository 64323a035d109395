// The worker thread of an upgrade session. The session (and whatever it owns: CAPI, the
// serial port, the trace files) lives on this thread for its whole run. The window thread
// reads the progress values when its timer fires and gets each monitor line and the end of
// the session as queued signals.
#pragma once

#include <QThread>
#include <functional>
#include <memory>
#include <string>

#include "upgrade/trace.h"

namespace tpx::upgrade {

// What the progress dialog shows of a running session.
struct ProgressValues {
    std::string status = "BEGINNING";
    std::string version = "Unknown";
    int errors = 0;
    int fileIndex = 0;                 // 0 first file, 1 second
    std::size_t sent[2] = {0, 0};      // bytes of each file sent
    bool dataSent = false;             // at the end: image data went to the switch
};

class CSessionWorker : public QThread {
    Q_OBJECT
public:
    // Runs one whole session on the worker thread and returns its result code.
    using Job = std::function<int(UpgradeHost& host)>;

    // The result of a session that could not run or broke off unexpectedly: no entry of the
    // result tables, so it shows as their unknown error.
    static constexpr int kUnknownFailure = 99;

    explicit CSessionWorker(Job job, QObject* parent = nullptr);
    // A session still running is waited for: every wait of a session has a time limit, so it
    // ends on its own, hangs up and closes its files; it is never cut off half-way.
    ~CSessionWorker() override;

    // Any thread: a copy of the values the session has reported so far.
    ProgressValues progress() const;
    // Any thread: asks the running session to stop; it ends at its next look (within a few
    // tenths of a second) with the stopped result.
    void requestStop();

signals:
    // Emitted on the worker thread; connect with the default (queued) connection.
    void monitorLine(const QString& line);
    // Why the session is about to fail, for the result box (before sessionEnded).
    void resultDetail(const QString& text);
    void sessionEnded(int result);

protected:
    void run() override;

private:
    class Board;
    std::unique_ptr<Board> board_;
    Job job_;
};

}  // namespace tpx::upgrade
