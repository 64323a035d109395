/*
 * Ties the link, the login session, the keyset emulation and the dialogs into one frame. The shell
 * owns the CCommLink and gives each receive mode its consumer: terminal bytes go to the screen,
 * keyset bytes to the emulation, and transfer and table bytes to the engine that is running.
 * create() loads the message, phrase, partial and phone book files. A command that opens a dialog
 * first logs in, sets the receive mode it needs and marks the dialog open. Its close goes through
 * returnToIdle, which pauses, sends MON and puts the link back in terminal mode. Terminal text
 * passes through TerminalBuffer, and optionally through the board trace filter, before the host
 * and the log get it.
 */
#include "tpxadmin/shell/adminshell.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "common/files.h"
#include "tpxadmin/trace/boardtable.h"
#include "tpxadmin/programming/adminprinting.h"

namespace tpx::admin {

namespace {
// The start value of the model code selects the TPX560 files.
constexpr const char* kMessageFile = ".\\DATA\\ADM56.ERR";
constexpr const char* kPhraseFile = ".\\DATA\\CAN56.LCD";
}  // namespace

AdminShell::AdminShell(EventLoop& loop, DeviceOpener& opener, AdminHost& host,
                       std::filesystem::path home, std::filesystem::path transcriptPath)
    : loop_(loop),
      host_(host),
      home_(std::move(home)),
      transcriptPath_(std::move(transcriptPath)),
      transcript_(loop),
      link_(std::make_unique<CCommLink>(loop, opener, static_cast<CommLinkHost&>(*this), transcript_, home_)) {
    // Terminal mode is the idle mode: whatever the switch sends there is filtered and appended to
    // the screen.
    link_->setConsumer(kModeTerminal, [this](ByteView chunk) { showChunk(chunk); });
    session_ = std::make_unique<AdminSession>(loop_, *link_, static_cast<SessionHost&>(*this));
    // The emulation reads the model through a lambda, so it sees the value of the latest
    // identification rather than the one at construction. A Warning beep sounds the error tone and
    // then the beep; every other kind only beeps.
    keyset_ = std::make_unique<KeysetEmulation>(
        loop_, *link_, [this] { return static_cast<int>(session().model); }, phrases_.phrases,
        [this](KeysetListener::Beep kind) {
            if (kind == KeysetListener::Beep::Warning) host_.errorTone();
            host_.beep();
        });
    link_->setConsumer(kModeKeyset, [this](ByteView chunk) { keyset_->receive(chunk); });
}

// The table program was built on *link_, so it is destroyed before the link is reset.
AdminShell::~AdminShell() {
    table_.reset();
    link_.reset();
    if (log_) std::fclose(log_);
}

// Each file is parsed only when it is found and read; otherwise the default value stays. An
// overflowing message or phrase file is still used, but messages 5 and 19 are shown for it.
void AdminShell::create() {
    transcript_.open(transcriptPath_);
    if (auto path = findFile(home_, kMessageFile)) {
        if (auto data = readFile(*path)) messages_ = parseMessageFile(*data);
    }
    if (messages_.overflow) showMessage(5);
    if (auto path = findFile(home_, kPhraseFile)) {
        if (auto data = readFile(*path)) phrases_ = parsePhraseFile(*data);
    }
    if (phrases_.overflow) showMessage(19);
    if (auto path = findFile(home_, kPartialFile)) {
        if (auto data = readFile(*path)) partial_ = parsePartialTable(*data);
    }
    keyset_->display().reset();
    board_ = emptyBoardTable();
    loadPhoneBook();
}

// When there is no phone book, the DATA folder is created (a failure is ignored through ec) and
// the user is asked for a file. If the user picks none, the book stays empty and no path is kept.
void AdminShell::loadPhoneBook() {
    auto path = findFile(home_, kPhoneBookFile);
    if (!path) {
        std::error_code ec;
        const std::filesystem::path folder = pathForWrite(home_, ".\\DATA");
        std::filesystem::create_directories(folder, ec);
        path = host_.askPhoneBookFile(folder);
        if (!path) return;  // an empty phone book with no file
    }
    // Only a file that was read is written back: an unreadable one keeps its sites.
    if (auto data = readFile(*path)) {
        phoneBook_ = readPhoneBook(*data);
        // phoneBookPath_ is set only here, so shutDown writes back only a book that came from a
        // file.
        phoneBookPath_ = *path;
    }
}

void AdminShell::phoneBookDial() {
    auto number = host_.openPhoneBook(phoneBook_);
    if (!number || number->empty()) return;
    dialNumber(*number);
}

// Runs once: activated_ stays set even when no settings could be loaded.
void AdminShell::firstActivation() {
    if (activated_) return;
    activated_ = true;
    if (!link_->loadSettings()) {
        // A new TPX home has no settings file, so no port opens: rather than an empty window
        // that says "Ready", the terminal and the status bar say what to do. A settings file
        // that is there but cannot be taken is named.
        const std::string& problem = link_->settingsProblem();
        // An empty settingsProblem() means no settings file at all, and the generic hint is shown.
        // Otherwise the hint names the problem.
        const std::string hint = problem.empty() ? std::string(kNoSettingsHint)
                                                 : "The link settings cannot be read (" + problem +
                                                       "): CommPort > Settings, then Port Open";
        appendText(hint + "\r");
        host_.setStatusText(hint);
        hintShown_ = true;
        return;
    }
    // An ISDN link opens nothing on activation; it waits for a dial.
    if (link_->settings().linkType == kIsdn) return;
    link_->openSerial();
    // On a direct line, MON followed by CR wakes the console as soon as the port is open.
    if (link_->settings().linkType == kDirect && link_->serialOpen()) {
        link_->sendByte(kKeyMon);
        link_->sendByte(0x0D);
    }
    host_.commandsChanged();
}

bool AdminShell::closeLink() {
    if (link_->settings().linkType == kIsdn) return link_->closeIsdn();
    return link_->closeSerial();
}

// Order matters: a running transfer is closed and the table and printing are stopped first. Only
// then, with the line still up, does the switch get terminal mode, a one-second pause, MON sent
// eleven times and the close.
void AdminShell::shutDown() {
    if (dialogOpen_ && link_->receiveMode() == kModeTransfer && transfer_ && !transfer_->closed())
        transfer_->closeFromFrame();
    if (table_) table_->stop();
    if (dialogOpen_ && link_->receiveMode() == kModeKeyset && printing_) printing_->stop();
    if (link_->linkUp()) {
        link_->setReceiveMode(kModeTerminal);
        wait(10);
        for (int i = 0; i < 11; ++i) link_->sendByte(kKeyMon);
        closeLink();
    }
    closeLog();
    // The phone book goes back into its file when it changed; a file that is not there is
    // not created.
    if (!phoneBookPath_.empty() && phoneBookChanged(phoneBook_) && std::filesystem::exists(phoneBookPath_)) {
        SysStatus st = savePhoneBook(phoneBookPath_, phoneBook_);
        if (!st) host_.showFileError(st);
    }
    transcript_.close();
}

// Toggles the port: opens it when the link is down and closes it (serial or ISDN) when it is up.
// Message 22 reports a failure either way.
void AdminShell::portOpenClose() {
    const bool opening = !link_->linkUp();
    const bool ok = opening ? link_->openSerial() : closeLink();
    if (!ok) showMessage(22);
    // A successful open replaces the first-activation hint in the status bar with "Ready".
    if (ok && opening && hintShown_) {
        host_.setStatusText("Ready");
        hintShown_ = false;
    }
    host_.commandsChanged();
}

void AdminShell::dialPhone() {
    auto number = host_.askPhoneNumber(lastNumber_);
    if (!number) return;
    dialNumber(*number);
}

// The number is remembered even if the dial fails, so the next dialPhone offers it again. ISDN
// dials through the link, and the host gets a callback that cancels the dial. Other link types
// send the Hayes dial command ATDT with the number and CR.
bool AdminShell::dialNumber(const std::string& number) {
    lastNumber_ = number;
    bool ok = false;
    if (link_->settings().linkType == kIsdn) {
        host_.dialStarted(number, [this] { link_->cancelDial(); });
        ok = link_->dialIsdn(number);
        host_.dialEnded();
        // A cancelled call only changes the status bar; a failed one shows the link's reason in a
        // box.
        if (!ok && link_->dialCancelled())
            host_.setStatusText("The ISDN call to " + number + " was cancelled");
        else if (!ok)
            host_.showText("The ISDN call to " + number + " failed: " + link_->lastDialFailure());
    } else {
        ok = link_->sendBlock(asBytes("ATDT" + number + "\r"));
    }
    host_.commandsChanged();
    return ok;
}

// The link is closed first, so the started program can take the port.
void AdminShell::flashUpload() {
    if (link_->linkUp()) closeLink();
    const bool isdn = link_->settings().linkType == kIsdn;
    if (!host_.startProgram(isdn ? "remotelyra" : "locallyra")) host_.showText("Can't Execute");
    host_.commandsChanged();
}

// Any earlier log is closed first. If createPrivateFile fails (fd < 0), its own status is
// reported. If fdopen fails, the status comes from errno and the descriptor is closed. On success
// the window title shows the path.
SysStatus AdminShell::openLog(const std::filesystem::path& path) {
    closeLog();
    // The log holds what the switch showed: private to the user, never written through a link.
    SysStatus st;
    const int fd = createPrivateFile(path, &st);
    log_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!log_) {
        if (fd >= 0) {
            st = SysStatus::fromErrno("create " + path.string());
            ::close(fd);
        }
        logPath_.clear();
        host_.showFileError(st);
        host_.commandsChanged();
        return st;
    }
    logPath_ = path;
    host_.setTitle("TPX Admin - " + path.string());
    host_.commandsChanged();
    return {};
}

void AdminShell::closeLog() {
    if (!log_) return;
    std::fflush(log_);
    std::fclose(log_);
    log_ = nullptr;
    logPath_.clear();
    host_.setTitle("TPX Admin");
    host_.commandsChanged();
}

void AdminShell::acceptBoardTable(const BoardTable& table) {
    board_ = table;
    traceDecoding_ = anyBoardSet(table);
}

void AdminShell::clearScreen() {
    terminal_.clear();
    host_.terminalEdited(TerminalEdit{false, 0, {}});
}

void AdminShell::applySettings(const LinkSettings& s) {
    link_->settings() = s;
    link_->saveSettings();
}

void AdminShell::settingsDialogClosed() {
    if (link_->serialOpen() && link_->settings().linkType != kIsdn) link_->closeSerial();
    host_.commandsChanged();
}

void AdminShell::typedCharacter(unsigned code) {
    if (code > 0x7E || !link_->linkUp() || dialogOpen_) return;
    link_->sendByte(static_cast<std::uint8_t>(code));
}

void AdminShell::sendBytes(ByteView bytes) {
    if (link_->linkUp()) link_->sendBlock(bytes);
}

void AdminShell::logText(std::string_view text) {
    if (!log_ || text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), log_);
    std::fflush(log_);
}

void AdminShell::showChunk(ByteView chunk) {
    int bells = 0;
    // filter strips the bytes the screen does not show and counts the bells, and the host beeps
    // once per bell.
    std::string text = TerminalBuffer::filter(chunk, &bells);
    for (int i = 0; i < bells; ++i) host_.beep();
    if (!text.empty()) appendText(text);
}

// prepare returns the text together with how many characters to erase before it. Only the text
// actually inserted is written to the log, so erasures never reach the file.
void AdminShell::appendText(std::string_view text) {
    std::size_t erase = 0;
    std::string prepared = TerminalBuffer::prepare(text, &erase);
    // Board trace lines get their descriptions on a direct serial link only.
    if (traceDecoding_ && link_->settings().linkType == kDirect) prepared = traceFilter_.filter(prepared, board_);
    TerminalEdit edit = terminal_.appendPrepared(prepared, erase);
    host_.terminalEdited(edit);
    if (log_ && !edit.insert.empty()) {
        std::fwrite(edit.insert.data(), 1, edit.insert.size(), log_);
        std::fflush(log_);
    }
}

// The index is checked against kMessageCount and the text must be non-empty. For example, a file
// without message 27 makes the box say "Message 27".
std::string AdminShell::messageText(int n) const {
    if (n >= 0 && n < static_cast<int>(kMessageCount) && !messages_.text[n].empty())
        return messages_.text[n];
    // A missing or short message file must not leave the user with an empty box.
    return "Message " + std::to_string(n) + "\n";
}

NoticeKind messageKind(int n) {
    switch (n) {
        case 0:   // administration is ready
        case 42:  // download complete
        case 43:  // upload complete
        case 46:  // converted to the current format
        case 54:  // the switch is being reset
            return NoticeKind::Information;
        case 1: case 2: case 3: case 4:  // the program cannot start
            return NoticeKind::Error;
        default:
            return NoticeKind::Warning;
    }
}

// Any text containing "Complete" counts as information, and everything else as a warning.
NoticeKind noticeKindOf(std::string_view text) {
    return text.find("Complete") != std::string_view::npos ? NoticeKind::Information : NoticeKind::Warning;
}

void AdminShell::showMessage(int n) { host_.showNotice(messageText(n), messageKind(n)); }

void AdminShell::resetSwitch() {
    if (!host_.askYesNo("Now, TPX system will be reset. Are you sure?")) return;
    link_->sendBlock(asBytes(kResetText));
}

std::string AdminShell::lcrCommandText() const {
    if (partial_.loaded()) return partial_.label;
    return std::string(findCommand(kCmdLcrUpload)->text);
}

// If the login fails, only terminal mode is restored: no pause and no MON, unlike returnToIdle.
void AdminShell::transferCommand(Direction direction) {
    if (dialogOpen_) return;
    if (!startAdminSession()) {
        link_->setReceiveMode(kModeTerminal);
        return;
    }
    std::error_code ec;
    std::filesystem::path folder = pathForWrite(home_, ".\\user");
    std::filesystem::create_directories(folder, ec);
    auto file = host_.askUserFile(folder, direction == Direction::Upload);
    if (!file) {
        returnToIdle();
        return;
    }
    TransferSetup setup;
    setup.direction = direction;
    setup.userFile = *file;
    setup.sessionModel = session().model;
    setup.sessionVersion = session().version;
    setup.nation = session().nation;
    // The extension memory flag is passed only when the switch answered the identification;
    // otherwise the setup keeps its own value.
    if (session().identified) setup.sessionExtension = session().extensionMemory;
    setup.baudRate = link_->settings().baudRate;
    setup.lineBitsPerSecond = link_->lineRate();
    setup.restartQuestion = uploadRestartQuestion_;
    if (lcr_) setup.partial = partial_;
    setup.boardTable = &board_;
    link_->setReceiveMode(kModeTransfer);
    transfer_ = std::make_unique<TransferEngine>(loop_, *link_, static_cast<TransferHost&>(*this), std::move(setup));
    TransferEngine* engine = transfer_.get();
    // The consumer holds the raw engine pointer; transferClosed removes it again.
    link_->setConsumer(kModeTransfer, [engine](ByteView chunk) { engine->receive(chunk); });
    setDialogOpen(true);
    host_.transferDialogOpened(engine->view());
    engine->open();
}

// lcr_ has to be set before transferCommand, which copies the partial table into the setup only
// while it is set.
void AdminShell::lcrUpload() {
    if (dialogOpen_) return;
    if (!partial_.loaded()) {
        host_.showText("There is no information for partial uploading!!");
        return;
    }
    lcr_ = true;
    transferCommand(Direction::Upload);
    if (!dialogOpen_) lcr_ = false;  // no dialog came up: nothing to clear it later
}

// linkLost marks the loss on the transfer and records its switch state for later reports.
// lossTold_ becomes true when the open table dialog reports the loss itself.
void AdminShell::linkLost(int error, const std::string& why) {
    // One event: the link closes with it, so a second report finds nothing up.
    if (!link_->linkUp()) return;
    link_->closeLost();
    lossState_.clear();
    if (transfer_ && !transfer_->closed()) {
        transfer_->lineLost();
        lossState_ = transfer_->switchStateText();
    }
    host_.commandsChanged();
    host_.linkLost(error, why);
    // The table dialog keeps the user's grid, offline, and says itself that the line went.
    lossTold_ = table_ && !table_->closed() && table_->lineLost(why);
}

// Each round tells the current programming dialog that the line was lost. The loop stops after
// four rounds, when no dialog is left, or when a dialog stays registered. The return value is
// lossTold_, which is reset in the same step.
bool AdminShell::endWorkAfterLoss() {
    // The running program's dialog ends first; the command tree is the programming dialog
    // again after it and ends next.
    for (int i = 0; i < 4; ++i) {
        KeysetListener* dialog = keyset_->programmingDialog();
        if (!dialog) break;
        dialog->lineLost();
        if (keyset_->programmingDialog() == dialog) break;  // it stayed
    }
    return std::exchange(lossTold_, false);
}

void AdminShell::cancelTransfer() {
    if (transfer_ && !transfer_->closed()) transfer_->cancel();
}

void AdminShell::transferClosed() {
    link_->clearConsumer(kModeTransfer);
    host_.transferDialogClosed();
    lcr_ = false;
    returnToIdle();
    // A cancelled download has deleted its files; a cancelled upload may have left the
    // switch's database half written. Either way the user hears what is left.
    if (transfer_ && transfer_->cancelledByUser()) {
        const Direction d = transfer_->direction();
        host_.transferCancelled(d, d == Direction::Download
                                       ? "DownLoad cancelled: what had arrived was deleted"
                                       : transfer_->switchStateText());
    }
}

// If the login fails, the switch gets MON in terminal mode; otherwise the link switches to the
// caller's receive mode.
bool AdminShell::programmingLogin(int receiveMode) {
    const bool connected = startAdminSession();
    if (connected) {
        link_->setReceiveMode(receiveMode);
    } else {
        link_->setReceiveMode(kModeTerminal);
        link_->sendByte(kKeyMon);
    }
    return connected;
}

// A table program is built even without a login: connected tells it to work offline. If the host
// opens no dialog, the program is stopped and its consumer removed before returning to idle.
void AdminShell::tableCommand(int receiveMode) {
    if (dialogOpen_) return;
    const bool connected = programmingLogin(receiveMode);
    table_.reset();  // the last one's window is gone
    table_ = std::make_unique<TableProgram>(loop_, *link_, static_cast<TableHost&>(*this),
                                            makeTable(receiveMode, session().model), connected);
    TableProgram* program = table_.get();
    link_->setConsumer(receiveMode, [program](ByteView chunk) { program->receive(chunk); });
    setDialogOpen(true);
    TableView* view = host_.openTableDialog(*program);
    if (!view) {
        program->stop();
        link_->clearConsumer(receiveMode);
        returnToIdle();
        return;
    }
    program->setView(view);
    program->open();
}

void AdminShell::cancelTable() {
    if (table_ && !table_->closed()) table_->cancel();
}

// Both table modes lose their consumer, whichever one was in use. The view is detached before
// returnToIdle and destroyed only after it.
void AdminShell::tableClosed() {
    link_->clearConsumer(kModeSpeedDial);
    link_->clearConsumer(kModeStationName);
    TableView* view = table_->view();
    table_->setView(nullptr);
    returnToIdle();
    if (view) view->destroyWindow();
}

// The open member is called on the host with the login result, so the dialog also opens offline.
// TRANS/PGM is pressed only when the switch accepted the login.
void AdminShell::programmingDialogCommand(bool (AdminHost::*open)(bool connected)) {
    if (dialogOpen_) return;
    const bool connected = programmingLogin(kModeKeyset);
    keyset_->display().start();
    setDialogOpen(true);
    if (!(host_.*open)(connected)) {
        returnToIdle();
        return;
    }
    if (connected) keyset_->sendKey(kKeyTransPgm);
}

void AdminShell::adminCommand() { programmingDialogCommand(&AdminHost::openCommandTree); }

void AdminShell::keysetCommand() { programmingDialogCommand(&AdminHost::openKeysetAdmin); }

std::filesystem::path AdminShell::helpFile() const {
    return pathForWrite(home_, helpFileName(session_->values().model));
}

void AdminShell::setHelpDialogOpen(bool open) {
    helpDialogOpen_ = open;
    host_.commandsChanged();
}

void AdminShell::loadCommandTable() {
    admin::loadCommandTable(home_, session().model, session().version, session().nation, commandTable_,
                            [this](int n) { showMessage(n); });
}

void AdminShell::returnToIdle() {
    keyset_->setProgrammingDialog(nullptr);
    setDialogOpen(false);
    // A line that is gone has nobody to pace or tell: no pause, no MON.
    const bool lost = !link_->linkUp() || link_->lostError() != 0;
    // One second before MON, on every return to idle: the switch finishes the program it was
    // in before the key that leaves it arrives (a table's last store, a transfer's end).
    if (!lost) wait(10);
    host_.setStatusText("Ready");
    if (!lost) link_->sendByte(kKeyMon);
    // Terminal mode is restored whether or not the line is lost.
    link_->setReceiveMode(kModeTerminal);
}

void AdminShell::setDialogOpen(bool open) {
    dialogOpen_ = open;
    host_.commandsChanged();
}

// ShellState is a snapshot of the flags that set which commands are enabled.
ShellState AdminShell::state() const {
    ShellState s;
    s.logOpen = log_ != nullptr;
    s.serialOpen = link_->serialOpen();
    s.isdnRunning = link_->isdnRunning();
    s.linkType = link_->settings().linkType;
    s.dialogOpen = dialogOpen_;
    s.helpDialogOpen = helpDialogOpen_;
    s.partialTableLoaded = partial_.loaded();
    return s;
}

}  // namespace tpx::admin
