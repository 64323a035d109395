// The work of the table dialogs (147 "Speed Dial Program", 156 "Station Name Program")
// without their window: the table transfer protocol, Update TPX, Read File, Write File,
// the grid's editing keys and closing. What differs between the two tables comes from the
// TableModel (tables/speeddial.h, tables/stationname.h).
//
//   opening   connected: 0xF9 0x0A and the request code, state 0; else idle and offline
//   state 0   waiting for the first answer (a leading 0xF3 is skipped)
//   state 1   downloading: records assembled across any split of the blocks; at a record
//             boundary a filler ends the block and 0xF2 ends the download; each record is
//             answered ACK 0x06 or NAK 0x15; ten NAKs in a row (or 4 s of silence each)
//             stop it with message 31
//   state 3/4 storing: each changed row as its store bytes, the next on ACK; any other
//             answer ends the upload ("TPX:_NAK" for NAK, else "Error during Upload")
//   state 6   idle: editing, files, Update TPX; keep-alive 0xF0 every 60 s
//   closing   MON (11 - retries) times after 1 s when the download was not over, then the
//             timer ends the dialog through the host's return to idle
//   lost line the download or upload ends at once and the dialog works offline: nothing
//             more goes out, and closing it sends nothing
//
// One timer (5123 or 5124) guards every state. Received blocks, the timer, the buttons and
// the keys all arrive on the protocol thread (the Qt program's window thread: the link's
// reader thread posts each block there), so nothing here needs a lock. Modal boxes shown
// from here run a nested loop that keeps delivering blocks: the state is always moved on
// before a box is shown.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/clock.h"
#include "common/syserror.h"
#include "tpxadmin/tables/tablemodel.h"

namespace tpx::admin {

class CCommLink;

// The main frame's side.
class TableHost {
public:
    virtual ~TableHost() = default;
    virtual void showMessage(int n) = 0;
    virtual void showText(const std::string& text) = 0;
    virtual void showFileError(const SysStatus& error) = 0;
    virtual void beep() = 0;
    virtual void setStatusText(const std::string& text) = 0;
    // The main window's progress indicator (0..100).
    virtual void showProgress(bool show) = 0;
    virtual void setProgress(int pos) = 0;
    // Text for the terminal window.
    virtual void terminalText(const std::string& text) = 0;
    // The dialog has ended: return to idle and destroy its window (TableView::destroyWindow).
    virtual void tableClosed() = 0;
    // A Yes/No question; a host that cannot ask (the command line) answers Yes.
    virtual bool askYesNo(const std::string& /*text*/) { return true; }
};

// The window's side: the Qt dialog, the command line, or a test double.
class TableView {
public:
    virtual ~TableView() = default;
    virtual void setTitle(const std::string& title) = 0;
    // The cells of one row (entry) changed; tableChanged: any number of them.
    virtual void rowChanged(int row) = 0;
    virtual void tableChanged() = 0;
    // The cursor to the first cell.
    virtual void cursorToFirst() = 0;
    // The file dialog; nullopt when cancelled.
    virtual std::optional<std::filesystem::path> askFile(bool forWrite, const TableFileDialog& dialog) = 0;
    // Destroys the window (the program must not be called from it afterwards).
    virtual void destroyWindow() = 0;
};

// How the last download, upload or file operation ended.
enum class TableOutcome {
    None,         // not started
    Running,
    Done,
    NoAnswer,     // message 27
    Refused,      // ten refused records, or a refused store
    LineLost,     // the line went away under it
    Invalid,      // a row failed the checks (upload or Write File), or a line of the file read
    FileError,    // the file could not be read or written
    NotConnected, // message 41
};

class TableProgram {
public:
    enum State { kWaiting = 0, kDownloading = 1, kUploadStarted = 3, kUploading = 4, kIdle = 6 };
    static constexpr int kMaxRetries = 10;

    // `connected`: the login succeeded (the main frame set the receive mode).
    TableProgram(EventLoop& loop, CCommLink& link, TableHost& host, std::unique_ptr<TableModel> model,
                 bool connected);
    ~TableProgram();
    TableProgram(const TableProgram&) = delete;
    TableProgram& operator=(const TableProgram&) = delete;

    void setView(TableView* view) { view_ = view; }
    TableView* view() const { return view_; }

    // Dialog initialisation: the request, or the offline title.
    void open();
    // Received blocks (receive mode 4 or 5).
    void receive(ByteView block);
    // The buttons.
    void updateTpx();
    void writeFile();
    void readFile();
    // "Cancel" or the close box: the dialog ends through the timer. Offline after a lost line,
    // edits kept nowhere else (no file written or read since) go only when the user says so.
    void cancel();
    // The grid holds edits that neither the switch nor a file has.
    bool edited() const { return edited_; }
    // The main frame goes away: no more timer, no more sends.
    void stop();
    // The link reported the line lost: what runs ends at once (`why` is shown), and the
    // dialog stays, offline, until it is closed. True when the dialog told the user so (false
    // when it was already on its way out or closed, so someone else must).
    bool lineLost(const std::string& why);
    bool lineWasLost() const { return lineLost_; }
    // An editing key on cell (row, column) of the model.
    void key(int row, int column, TableKey key);

    TableModel& model() { return *model_; }
    const TableModel& model() const { return *model_; }
    int state() const { return state_; }
    bool connected() const { return connected_; }
    bool closing() const { return closing_; }
    bool closed() const { return closed_; }
    int retries() const { return retries_; }

    // For the command line and tests.
    TableOutcome downloadOutcome() const { return download_; }
    TableOutcome uploadOutcome() const { return upload_; }
    TableOutcome fileOutcome() const { return file_; }
    // A record the switch repeats unchanged through ten refusals is taken, its row marked
    // unreadable (TableModel::takeUnreadable), instead of stopping the download: the command
    // line's choice, so that an upload can overwrite what the switch cannot send as text.
    void setTakesRepeatedRecords(bool takes) { takesRepeated_ = takes; }
    // The rows so marked by the last download.
    const std::vector<int>& unreadableRows() const { return unreadable_; }
    // Records accepted by the last download, stores the switch accepted in the last upload.
    int recordsRead() const { return recordsRead_; }
    int stored() const { return stored_; }
    // The row whose store was refused or not answered, or -1.
    int failedRow() const { return failedRow_; }
    // The text shown for the last failure ("TPX:_NAK", "Bin No205: Invalid Phone No.").
    const std::string& failureText() const { return failureText_; }
    const SysStatus& fileError() const { return fileError_; }
    // Milliseconds from the request to the end of the download, and from the first store
    // to the last answer.
    std::int64_t downloadMs() const { return downloadMs_; }
    std::int64_t uploadMs() const { return uploadMs_; }

private:
    void arm(int ms);
    void onTimer();
    void ready();
    void download(ByteView block);
    void takeRecord();
    void countRefusal();
    void downloadEnded();
    void storeAnswers(ByteView block);
    void sendNext(bool first);
    void keepFailedRow();
    void storeFailed(const std::string& text);
    void noAnswer();
    // Read File and Write File: the file dialog (only when idle) and the title; the end.
    std::optional<std::filesystem::path> chooseFile(bool forWrite);
    void fileDone();
    void message(int n);
    void notice(const std::string& text);

    EventLoop& loop_;
    CCommLink& link_;
    TableHost& host_;
    TableView* view_ = nullptr;
    std::unique_ptr<TableModel> model_;
    const int timer_;
    bool connected_;
    int state_ = kIdle;
    bool closing_ = false;
    bool closed_ = false;
    bool stopped_ = false;
    bool lineLost_ = false;
    bool edited_ = false;
    bool inMessage_ = false;
    int retries_ = 0;
    Bytes record_;
    int current_ = -1;  // the row being stored

    TableOutcome download_ = TableOutcome::None;
    TableOutcome upload_ = TableOutcome::None;
    TableOutcome file_ = TableOutcome::None;
    int recordsRead_ = 0;
    Bytes lastRecord_;  // the record accepted last: a repeat of it after a lost ACK counts once
    bool takesRepeated_ = false;
    Bytes refused_;        // the record refused last, and how often in a row it came the same
    int sameRefusals_ = 0;
    std::vector<int> unreadable_;
    int stored_ = 0;
    int failedRow_ = -1;
    std::string failureText_;
    SysStatus fileError_;
    std::int64_t startedMs_ = 0;
    std::int64_t downloadMs_ = 0;
    std::int64_t uploadMs_ = 0;
};

// A table of the kind for `receiveMode` (4 speed dial, 5 station names) for a model code.
std::unique_ptr<TableModel> makeTable(int receiveMode, int model);
// The checks of a table file of that kind before the switch is known (its model, its
// stations): true when every line passes.
bool checkTableFile(int receiveMode, LineReader& lines, TableFileFailure* failure);

}  // namespace tpx::admin
