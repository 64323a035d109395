#include "tpxadmin/tables/tableprogram.h"

#include "common/files.h"
#include "common/textlines.h"
#include "tpxadmin/link/commlink.h"
#include "tpxadmin/tables/speeddial.h"
#include "tpxadmin/tables/stationname.h"

namespace tpx::admin {

namespace {
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kEnd = 0xF2;
constexpr std::uint8_t kWait = 0xF3;
constexpr std::uint8_t kKeepAlive = 0xF0;
constexpr std::uint8_t kMon = 51;
constexpr int kAnswerMs = 5000;
constexpr int kRecordMs = 4000;
constexpr int kIdleMs = 60000;
constexpr int kNoAnswer = 27, kTenRefusals = 31, kNotConnected = 41, kDownloaded = 42, kUploaded = 43;
}  // namespace

std::unique_ptr<TableModel> makeTable(int receiveMode, int model) {
    if (receiveMode == kModeSpeedDial) return std::make_unique<SpeedDialTable>(model);
    return std::make_unique<StationNameTable>();
}

bool checkTableFile(int receiveMode, LineReader& lines, TableFileFailure* failure) {
    if (receiveMode == kModeSpeedDial) return checkSpeedDialFile(lines, failure);
    return checkStationNameFile(lines, failure);
}

TableProgram::TableProgram(EventLoop& loop, CCommLink& link, TableHost& host, std::unique_ptr<TableModel> model,
                           bool connected)
    : loop_(loop), link_(link), host_(host), model_(std::move(model)), timer_(model_->timerId()), connected_(connected) {}

TableProgram::~TableProgram() {
    if (!closed_) loop_.killTimer(timer_);
}

void TableProgram::arm(int ms) {
    if (!stopped_) loop_.setTimer(timer_, ms, [this] { onTimer(); });
}

// Boxes are modal: blocks that arrive while one is open find the state already moved on,
// and refused records get no NAK meanwhile.
void TableProgram::message(int n) {
    inMessage_ = true;
    host_.showMessage(n);
    inMessage_ = false;
}

void TableProgram::notice(const std::string& t) {
    inMessage_ = true;
    host_.showText(t);
    inMessage_ = false;
}

void TableProgram::ready() {
    host_.showProgress(false);
    host_.setStatusText("Ready");
}

// --- opening and closing ------------------------------------------------------------------

void TableProgram::open() {
    record_.clear();
    retries_ = 0;
    sameRefusals_ = 0;
    unreadable_.clear();
    model_->beginDownload();
    if (!connected_) {
        state_ = kIdle;
        if (view_) view_->setTitle(std::string(model_->offlineTitle()));
        return;
    }
    if (view_) view_->setTitle(std::string(model_->title()));
    state_ = kWaiting;
    download_ = TableOutcome::Running;
    host_.setStatusText("Wait");
    const std::uint8_t start[2] = {0xF9, 0x0A};
    startedMs_ = loop_.monotonicMs();
    link_.sendBlock(start);
    link_.sendByte(model_->requestCode());
    arm(kAnswerMs);
    host_.setProgress(0);
    host_.showProgress(true);
}

void TableProgram::cancel() {
    if (closing_ || closed_) return;
    // The dialog stays open offline so that its edits can go to a file: Escape must not
    // drop them unasked.
    if (lineLost_ && edited_ && !host_.askYesNo("Discard changes?")) return;
    if (closing_ || closed_) return;  // it ended under the question
    closing_ = true;
    loop_.killTimer(timer_);
    if (lineLost_) {  // nothing to tell a dead line, nothing to wait for
        arm(0);
        return;
    }
    if (state_ == kWaiting || state_ == kDownloading) {
        // The switch may still be sending: it gets a second, then MON for every retry left.
        loop_.pause(1000);
        for (int i = 0; i < 11 - retries_; ++i) link_.sendByte(kMon);
        arm(kAnswerMs);
    } else {
        // The dialog ends a second after its close, on its timer: an answer still on its way
        // (the last store's ACK) arrives at the dialog, not at the terminal.
        arm(1000);
    }
}

void TableProgram::stop() {
    if (closed_) return;
    loop_.killTimer(timer_);
    stopped_ = closed_ = true;
}

bool TableProgram::lineLost(const std::string& why) {
    if (closed_ || lineLost_) return false;
    lineLost_ = true;
    loop_.killTimer(timer_);
    record_.clear();
    const int was = state_;
    state_ = kIdle;
    connected_ = false;
    if (was == kWaiting || was == kDownloading) download_ = TableOutcome::LineLost;
    if (was == kUploadStarted || was == kUploading) {
        upload_ = TableOutcome::LineLost;
        keepFailedRow();
    }
    if (closing_) {  // it was on its way out: end it now
        arm(0);
        return false;
    }
    if (view_) view_->setTitle(std::string(model_->offlineTitle()));
    failureText_ = "The line to the switch was lost (" + why + ").";
    notice(failureText_);
    host_.setProgress(100);
    ready();
    return true;
}

void TableProgram::onTimer() {
    if (closing_) {
        loop_.killTimer(timer_);
        closed_ = true;
        ready();
        host_.tableClosed();
        return;
    }
    switch (state_) {
        case kWaiting:
        case kUploadStarted:
        case kUploading:  // a switch that falls silent in the middle of an upload too
            loop_.killTimer(timer_);
            noAnswer();
            return;
        case kDownloading:
            // The record in progress is lost; the switch repeats it after the NAK.
            record_.clear();
            sameRefusals_ = 0;
            link_.sendByte(kNak);
            countRefusal();
            if (state_ == kDownloading) arm(kRecordMs);
            return;
        default:
            if (lineLost_) return;  // no keep-alive on a dead line
            link_.sendByte(kKeepAlive);
            arm(kIdleMs);
            return;
    }
}

void TableProgram::noAnswer() {
    const bool waiting = state_ == kWaiting;
    state_ = kIdle;
    if (waiting) {
        download_ = TableOutcome::NoAnswer;
    } else {
        upload_ = TableOutcome::NoAnswer;
        keepFailedRow();
    }
    message(kNoAnswer);
    if (waiting) {
        link_.setReceiveMode(kModeTerminal);
        link_.sendByte(kMon);
        connected_ = false;
        if (view_) view_->setTitle(std::string(model_->offlineTitle()));
    }
    link_.sendByte(kKeepAlive);
    arm(kIdleMs);
    host_.setProgress(100);
    ready();
}

// --- download -----------------------------------------------------------------------------

void TableProgram::receive(ByteView block) {
    if (closed_) return;
    switch (state_) {
        case kWaiting:
            // The switch's "wait": only that byte is skipped, whatever follows it in the block
            // is the first record.
            if (!block.empty() && block[0] == kWait) block = block.subspan(1);
            if (block.empty()) return;
            state_ = kDownloading;
            download(block);
            return;
        case kDownloading:
            download(block);
            return;
        case kUploadStarted:
        case kUploading:
            storeAnswers(block);
            return;
        default:
            return;
    }
}

void TableProgram::download(ByteView block) {
    loop_.killTimer(timer_);
    for (std::uint8_t b : block) {
        if (record_.empty()) {
            if (model_->isFiller(b)) break;  // the rest of the block is not looked at
            if (b == kEnd) {
                downloadEnded();
                return;
            }
        }
        record_.push_back(b);
        if (record_.size() < model_->recordSize()) continue;
        takeRecord();
        if (state_ != kDownloading || closed_) return;
    }
    arm(kRecordMs);
}

void TableProgram::takeRecord() {
    Bytes rec;
    rec.swap(record_);
    bool accept = true;
    if (!closing_) {
        RecordCheck c = model_->takeRecord(rec);
        accept = c.accept;
        if (!c.terminal.empty()) host_.terminalText(c.terminal);
        if (c.row >= 0 && view_) view_->rowChanged(c.row);
        if (!c.status.empty()) host_.setStatusText(c.status);
        if (c.progress >= 0) host_.setProgress(c.progress);
    }
    if (!accept && !closing_) {
        sameRefusals_ = sameRefusals_ > 0 && rec == refused_ ? sameRefusals_ + 1 : 1;
        refused_ = rec;
        if (takesRepeated_ && sameRefusals_ == kMaxRetries) {
            if (const int row = model_->takeUnreadable(rec); row >= 0) {
                unreadable_.push_back(row);
                if (view_) view_->rowChanged(row);
                accept = true;
            }
        }
    }
    if (accept) {
        sameRefusals_ = 0;
        if (rec != lastRecord_) ++recordsRead_;
        lastRecord_ = std::move(rec);
        retries_ = 0;
        link_.sendByte(kAck);
        return;
    }
    if (!inMessage_) link_.sendByte(kNak);
    countRefusal();
}

void TableProgram::countRefusal() {
    if (++retries_ < kMaxRetries) return;
    retries_ = 0;
    state_ = kIdle;
    download_ = TableOutcome::Refused;
    arm(kIdleMs);
    message(kTenRefusals);
    ready();
}

void TableProgram::downloadEnded() {
    record_.clear();
    state_ = kIdle;
    download_ = TableOutcome::Done;
    edited_ = false;
    downloadMs_ = loop_.monotonicMs() - startedMs_;
    model_->downloadComplete();
    if (closing_) {  // the dialog is on its way out: no box, the timer ends it
        arm(1000);
        return;
    }
    if (view_) view_->cursorToFirst();
    arm(kIdleMs);
    host_.setProgress(100);
    message(kDownloaded);
    ready();
}

// --- upload -------------------------------------------------------------------------------

void TableProgram::updateTpx() {
    if (closed_ || closing_) return;
    if (state_ != kIdle) {
        host_.beep();
        return;
    }
    if (!connected_) {
        upload_ = TableOutcome::NotConnected;
        message(kNotConnected);
        return;
    }
    host_.setStatusText("Wait");
    host_.setProgress(0);
    host_.showProgress(true);
    upload_ = TableOutcome::Running;
    stored_ = 0;
    failedRow_ = -1;
    if (auto failure = model_->validate()) {
        upload_ = TableOutcome::Invalid;
        failureText_ = *failure;
        notice(*failure);
        ready();
        return;
    }
    current_ = -1;
    startedMs_ = loop_.monotonicMs();
    state_ = kUploadStarted;
    sendNext(true);
}

void TableProgram::sendNext(bool first) {
    for (int row = model_->nextChanged(current_); row >= 0; row = model_->nextChanged(row)) {
        model_->setChanged(row, false);
        current_ = row;
        auto bytes = model_->storeBytes(row);
        if (!bytes) continue;  // a row that cannot be sent is passed over
        host_.setStatusText(model_->storeStatus(row));
        host_.setProgress(model_->storeProgress(row));
        link_.sendBlock(*bytes);
        arm(model_->storeWaitMs());
        return;
    }
    state_ = kIdle;
    upload_ = TableOutcome::Done;
    edited_ = false;
    uploadMs_ = loop_.monotonicMs() - startedMs_;
    arm(kIdleMs);
    host_.setProgress(100);
    if (!first) message(kUploaded);
    ready();
}

void TableProgram::storeAnswers(ByteView block) {
    loop_.killTimer(timer_);
    for (std::uint8_t b : block) {
        state_ = kUploading;
        if (b != kAck) {
            storeFailed(b == kNak ? "TPX:_NAK" : "Error during Upload");
            return;
        }
        ++stored_;
        if (closing_) {  // Cancel stops the upload after the store in progress
            state_ = kIdle;
            arm(250);
            return;
        }
        sendNext(false);
        if (state_ != kUploading) return;
    }
}

// The row that was refused or not answered keeps its mark, as do the rows not sent yet,
// so that the next Update TPX sends them.
void TableProgram::keepFailedRow() {
    failedRow_ = current_;
    if (current_ >= 0) model_->setChanged(current_, true);
}

void TableProgram::storeFailed(const std::string& t) {
    state_ = kIdle;
    upload_ = TableOutcome::Refused;
    failureText_ = t;
    keepFailedRow();
    notice(t);
    if (closing_) {
        arm(250);
        return;
    }
    arm(kIdleMs);
    host_.setProgress(100);
    ready();
}

// --- the grid and the files ---------------------------------------------------------------

void TableProgram::key(int row, int column, TableKey k) {
    if (closing_ || closed_) return;
    if (state_ != kIdle) {
        if (k.kind != TableKey::Copy) host_.beep();
        return;
    }
    if (!model_->edit(row, column, k)) return;
    edited_ = true;
    if (view_) view_->rowChanged(row);
}

std::optional<std::filesystem::path> TableProgram::chooseFile(bool forWrite) {
    if (closing_ || closed_ || !view_) return std::nullopt;
    if (state_ != kIdle) {
        host_.beep();
        return std::nullopt;
    }
    const TableFileDialog dialog = model_->fileDialog();
    auto path = view_->askFile(forWrite, dialog);
    if (path) view_->setTitle((forWrite ? dialog.writeTitle : dialog.readTitle) + " " + shortPath(path->string()));
    return path;
}

void TableProgram::fileDone() {
    host_.setProgress(100);
    ready();
    if (view_) view_->cursorToFirst();
}

void TableProgram::writeFile() {
    auto path = chooseFile(true);
    if (!path) return;
    host_.setStatusText("Wait");
    host_.showProgress(true);
    file_ = TableOutcome::Running;
    std::string failure;
    // The whole table is checked and written beside the file, which it replaces only when
    // complete: a failure leaves the file that was there before.
    auto content = model_->fileText(&failure);
    if (!content) {
        file_ = TableOutcome::Invalid;
        failureText_ = failure;
        notice(failure);
    } else if (SysStatus st = writeFileAtomically(*path, *content); !st) {
        file_ = TableOutcome::FileError;
        fileError_ = st;
        if (int n = model_->createFailureMessage()) message(n);
        else host_.showFileError(st);
    } else {
        file_ = TableOutcome::Done;
        edited_ = false;
    }
    fileDone();
}

void TableProgram::readFile() {
    auto path = chooseFile(false);
    if (!path) return;
    file_ = TableOutcome::Running;
    SysStatus error;
    auto lines = LineReader::open(*path, &error);
    TableFileFailure failure;
    // The whole file is checked before a cell changes: a bad line leaves the grid as it was.
    const std::optional<int> marked = lines ? model_->readFile(*lines, &failure) : std::nullopt;
    if (!lines || (!marked && !lines->error().ok())) {
        file_ = TableOutcome::FileError;
        fileError_ = lines ? lines->error() : error;
        host_.showFileError(fileError_);
    } else if (!marked) {
        file_ = TableOutcome::Invalid;
        failureText_ = failure.text();
        notice(failureText_);
    } else {
        file_ = TableOutcome::Done;
        edited_ = false;
        if (view_) view_->tableChanged();
    }
    fileDone();
}

}  // namespace tpx::admin
