/*
 * Carries out the main frame's commands without a window: it loads the diagnostic command table,
 * opens and closes the serial link, hands modem commands to ModemControl, keeps the capture
 * document and passes submitted lines to the ShellSession. Received chunks go from the link's
 * callback through received() into the session. A lost serial line leaves a LostLine record that
 * can be offered, then polled on a timer until the port reopens and the session starts again after
 * a marked gap. The connection commands first check their enabling rule against the current link
 * state.
 */
#include "tpxdiag/shell/diagshell.h"

#include "common/linegap.h"

namespace tpx::diag {

namespace {
using Icon = DiagHost::Icon;
using Buttons = DiagHost::Buttons;
using Answer = DiagHost::Answer;
}  // namespace

// Members are built in declaration order, so the table, console and session exist before the modem
// control that is handed the session; both take clearNew() as a callback.
DiagShell::DiagShell(EventLoop& loop, DeviceOpener& opener, Profile& profile, DiagHost& host,
                     std::filesystem::path startDir, CModemLink::Opener modemOpener)
    : loop_(loop),
      profile_(profile),
      host_(host),
      startDir_(std::move(startDir)),
      serial_(opener),
      console_(host, loop, startDir_),
      session_(loop, host, console_, table_, [this] { clearNew(); }),
      modem_(loop, profile, host, session_, std::move(modemOpener), [this] { clearNew(); }) {
    // The link starts with the settings kept in the profile; serialConnect() still refuses while
    // the profile holds no configuration.
    serial_.settings() = SerialSettings::fromProfile(profile_);
    // Before the modem drops a capture it asks the same save question as the serial commands.
    modem_.setCaptureGuard([this] { return captureMayGo(); });
}

DiagShell::~DiagShell() {
    // The line-back timer is killed first so its callback cannot run against a shell being
    // destroyed.
    loop_.killTimer(kLineBackTimer);
    serial_.close();
}

bool DiagShell::create(const std::filesystem::path& otherCommandFolder) {
    // Only a file that cannot be opened is retried from the other folder: an invalid CmdConf.txt
    // in the start directory ends the program even when the other folder holds a good one.
    DiagCommandTable::Load loaded = table_.load(startDir_);
    if (loaded == DiagCommandTable::Load::CannotOpen && !otherCommandFolder.empty())
        loaded = table_.load(otherCommandFolder);
    switch (loaded) {
        case DiagCommandTable::Load::CannotOpen:
            host_.message("Cannot open 'CmdConf.txt' file.\n\nThe program will be terminated...", "File Error", Icon::Error);
            return false;
        case DiagCommandTable::Load::InvalidData:
            host_.message("'CmdConf.txt' file has invalid data.\n\nThe program will be terminated...",
                          "File Format Error", Icon::Error);
            return false;
        case DiagCommandTable::Load::Loaded: break;
    }
    // The command bar's assignments are rebuilt from the profile against the loaded table before
    // the captions are announced.
    bar_.refresh(profile_, table_);
    host_.captionsChanged();
    return true;
}

void DiagShell::shutDown() {
    // The modem goes first; the serial link then closes through closeSerial(), with its closing
    // write to the switch.
    modem_.shutDown();
    if (session_.serialConnected()) closeSerial();
}

bool DiagShell::captureMayGo() {
    if (!console_.unsaved()) return true;
    // Yes goes on only when the save succeeded, so a failed or abandoned save keeps the caller
    // from going on; Cancel and any other answer do too.
    switch (host_.message("Save the capture?", kAppTitle, Icon::Question, Buttons::YesNoCancel)) {
        case Answer::Yes: return host_.saveCapture();
        case Answer::No: return true;
        default: return false;
    }
}

// ---- connection ----

void DiagShell::serialConfigure() {
    if (!commandEnabled(kCmdSerialConfigure)) return;
    const auto shown = SerialDialogValues::shownFor(serial_.settings(), SerialSettings::configured(profile_));
    auto answer = host_.askSerialSettings(shown);
    if (!answer) return;
    // Only OK reaches here; the chosen settings serve the next open and are kept in the profile.
    serial_.settings() = answer->chosen();
    serial_.settings().write(profile_);
}

void DiagShell::serialConnect() {
    if (!commandEnabled(kCmdSerialConnect)) return;
    if (!SerialSettings::configured(profile_)) {
        host_.message("Serial port is not configured.\n\nPlease configure serial port before you try to make a "
                      "serial port connection.",
                      "Serial Port Connection Warning", Icon::Warning);
        return;
    }
    // The save question comes before Clear New empties the capture, and the port opens only after
    // the capture is fresh.
    if (!captureMayGo()) return;
    clearNew();
    if (openSerial()) startSession(true);
}

bool DiagShell::openSerial() {
    SysStatus why;
    // Chunks go to the session through received(); a read failure goes to linkLost().
    const bool opened = serial_.open([this](ByteView chunk) { received(chunk); },
                                     [this](int error) { linkLost(error); }, &why);
    if (!opened) {
        // The cause is noted before the message box, whose text names none.
        host_.noteLinkError(why);
        host_.message("Failed to establish serial port connection...", "Serial Port Connection Error", Icon::Error);
    }
    return opened;
}

void DiagShell::startSession(bool announce) {
    // Lines the session sends from now on go to this port.
    session_.serialOpened([this](ByteView bytes) { serial_.write(bytes); });
    host_.linkStatus("Ready");
    host_.commandsChanged();
    // The message is modal; a loss while it is up clears the session's serial flag, so the check
    // below then skips the opening write.
    if (announce) host_.message("Serial port connection is established...", "Serial Port Connected", Icon::Information);
    // The opening write wakes the switch's shell.
    if (session_.serialConnected()) session_.openingWrite();
}

void DiagShell::serialDisconnect() {
    if (!commandEnabled(kCmdSerialDisconnect)) return;
    // While this is set, a loss during the questions only gets its message and no reconnection is
    // offered.
    disconnecting_ = true;
    const bool sure = host_.message("Are you sure to disconnect serial port connection ?",
                                    "Serial Port Disconnect Confirmation", Icon::Question, Buttons::YesNo) == Answer::Yes;
    // The save question is asked only after Yes.
    const bool mayGo = sure && captureMayGo();
    disconnecting_ = false;
    if (!mayGo) return;
    // The line may have gone under the questions: its loss closed the port and said so.
    if (session_.serialConnected()) closeSerial();
    clearNew();
}

void DiagShell::modemConfigure() {
    if (commandEnabled(kCmdModemConfigure)) modem_.configure();
}

void DiagShell::modemConnect() {
    if (!commandEnabled(kCmdModemConnect) || !captureMayGo()) return;
    dropLineOffer();
    modem_.connect();
}

void DiagShell::modemDisconnect() {
    if (commandEnabled(kCmdModemDisconnect)) modem_.disconnect();
}

void DiagShell::closeSerial() {
    // The closing write goes while the port is still open.
    session_.closingWrite();
    serial_.close();
    // The session's timers stop first: no warning about a line closed while the box is up.
    session_.serialClosed();
    host_.message("Serial port connection disconnected...", "Serial Port Disconnected", Icon::Information);
    host_.commandsChanged();
}

void DiagShell::linkLost(int error) {
    // The line went away under the link (the far end hung up, an adapter was unplugged):
    // the port closes without its closing line, and the capture stays as it is.
    if (!session_.serialConnected()) return;
    // The settings count ports from zero: port 0 is named COM1.
    const SysStatus why(error, "read COM" + std::to_string(serial_.settings().port + 1));
    host_.noteLinkError(why);
    const std::string port = "COM" + std::to_string(serial_.settings().port + 1);
    const std::string where = port + ": " + lineLostReason(error);
    serial_.close();
    session_.serialClosed();
    host_.commandsChanged();
    host_.linkStatus(lostLineStatus(where));
    const std::string text = "The serial line to the switch was lost (" + where + ").\n\nThe capture so far is kept.";
    // During Disconnect's questions no LostLine is kept, so nothing is offered afterwards.
    if (disconnecting_) {
        host_.message(text, "Serial Port Connection Error", Icon::Error);
        return;
    }
    // The loss time comes from the loop's monotonic clock; tryLineBack() hands it to the back
    // mark.
    lost_ = LostLine{loop_.monotonicMs(), lineLostReason(error), port};
    // An adapter pulled out and plugged back comes back under its name: connecting again
    // goes on with the capture. Chosen in the settings, that needs no question.
    if (serial_.settings().reconnect) {
        connectAgain();
        return;
    }
    // The status bar can offer reconnection while the modal question below is still up.
    host_.lineOfferChanged();
    const Answer again = host_.message(text + "\n\nConnect again once the device is back? (The capture goes on after a "
                                              "marked gap.)",
                                       "Serial Port Connection Error", Icon::Error, Buttons::YesNo);
    // No leaves the offer in place, so connecting again stays possible from the status bar.
    if (again == Answer::Yes) connectAgain();
}

DiagShell::LineOffer DiagShell::lineOffer() const {
    // No record means nothing to offer; a record that is waiting shows as Waiting, otherwise as
    // Offered.
    if (!lost_) return LineOffer::None;
    return lost_->waiting ? LineOffer::Waiting : LineOffer::Offered;
}

void DiagShell::connectAgain() {
    // Nothing happens without a lost line, while a wait already runs, or when either link is up.
    if (!lost_ || lost_->waiting || session_.serialConnected() || modem_.modemConnected()) return;
    lost_->waiting = true;
    // The mark that opens the gap is appended when the wait begins.
    console_.append(asBytes(lineLostMark(loop_, lost_->reason, lost_->port)));
    host_.linkStatus("Waiting for " + lost_->port + " to come back (" + lost_->reason + ")");
    host_.lineOfferChanged();
    // The port is retried every kLineBackPollMs (500 ms), and once right away.
    loop_.setTimer(kLineBackTimer, kLineBackPollMs, [this] { tryLineBack(); });
    tryLineBack();
}

void DiagShell::tryLineBack() {
    if (!lost_ || !lost_->waiting) return;
    // Quietly: a device still away is what the wait is for.
    SysStatus why;
    if (!serial_.open([this](ByteView chunk) { received(chunk); }, [this](int error) { linkLost(error); }, &why))
        return;
    // The loss time is read before dropLineOffer() resets lost_, since the back mark needs it.
    const std::int64_t lostAt = lost_->atMs;
    dropLineOffer();
    console_.append(asBytes(lineBackMark(loop_, lostAt)));
    // Without the announcement the session starts quietly, still with its opening write.
    startSession(false);
}

void DiagShell::stopWaitingForLine() {
    if (!lost_ || !lost_->waiting) return;
    loop_.killTimer(kLineBackTimer);
    // The record stays, so the offer goes back from Waiting to Offered and connectAgain() can
    // start another wait.
    lost_->waiting = false;
    host_.linkStatus(lostLineStatus(lost_->port + ": " + lost_->reason));
    host_.lineOfferChanged();
}

void DiagShell::dropLineOffer() {
    if (!lost_) return;
    loop_.killTimer(kLineBackTimer);
    lost_.reset();
    host_.lineOfferChanged();
}

// ---- document ----

void DiagShell::clearNew() {
    dropLineOffer();  // the gap's marks belong to the capture that lost the line
    // The document names no file now, so the title falls back to kDocName.
    documentPath_.reset();
    console_.clear();
    host_.documentChanged();
}

SysStatus DiagShell::openDocument(const std::filesystem::path& path, std::uint64_t* missing) {
    SysStatus st = console_.open(path, missing);
    // On failure nothing changes: the offer, the path and the title stay as they were.
    if (!st) return st;
    // A capture from a file replaces the one that lost the line, so its offer goes.
    dropLineOffer();
    documentPath_ = path;
    host_.documentChanged();
    return {};
}

SysStatus DiagShell::saveDocument(const std::filesystem::path& path) {
    SysStatus st = console_.save(path);
    // Unlike opening, saving leaves a lost-line offer as it is.
    if (!st) return st;
    documentPath_ = path;
    host_.documentChanged();
    return {};
}

std::string DiagShell::windowTitle() const {
    // For example, a document saved as "run1.cap" gives "run1.cap - TPX Remote Diagnostic Tool", a
    // new one "TpxDiag - TPX Remote Diagnostic Tool".
    const std::string doc = documentPath_ ? documentPath_->filename().string() : kDocName;
    return doc + " - " + kAppTitle;
}

// ---- sending ----

void DiagShell::submitMenuCommand(int k) { session_.submitCommand(k, ShellSession::From::Menu); }

void DiagShell::submitButton(int button) {
    // Buttons outside 0..kButtons-1 are ignored; an assignment of -1 marks a button without a
    // command, which sends nothing.
    if (button < 0 || button >= CommandBar::kButtons) return;
    const int k = bar_.assignments()[static_cast<std::size_t>(button)];
    if (k != -1) session_.submitCommand(k, ShellSession::From::Button);
}

// With -1 for no selection the command text is empty, yet the session still sends its carriage
// return.
void DiagShell::execute(int selected) { session_.submitCommand(selected, ShellSession::From::Execute); }

// The typed line goes untrimmed; the session refuses it without a link or beyond 40 characters.
bool DiagShell::enterLine(const std::string& typed) { return session_.enterLine(typed); }

void DiagShell::customize(const std::array<int, CommandBar::kButtons>& selectedItems) {
    // The bar takes the selections with the profile and the table; the captions are announced
    // afterwards.
    bar_.customize(selectedItems, profile_, table_);
    host_.captionsChanged();
}

// ---- receiving ----

void DiagShell::received(ByteView chunk) { session_.received(chunk); }

}  // namespace tpx::diag
