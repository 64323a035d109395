// What TpxAdmin's main frame does, without its window: start-up and leaving, the message and
// phrase tables, the terminal text and log file, Port Open/Close, the Flash Upload launcher,
// return to idle and the command enabling state. The Qt main frame (CMainFrame) and the
// command line are hosts of this class; tests drive it on virtual time.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/clock.h"
#include "tpxadmin/link/commlink.h"
#include "tpxadmin/programming/commandfile.h"
#include "tpxadmin/programming/emulation.h"
#include "tpxadmin/programming/help.h"
#include "tpxadmin/programming/keysetadmin.h"
#include "tpxadmin/programming/program.h"
#include "tpxadmin/session/adminsession.h"
#include "tpxadmin/tables/tableprogram.h"
#include "tpxadmin/transfer/transfer.h"
#include "tpxadmin/transfer/userfile.h"
#include "tpxadmin/shell/commands.h"
#include "tpxadmin/shell/phonebook.h"
#include "tpxadmin/shell/terminalbuffer.h"
#include "tpxadmin/shell/textfiles.h"
#include "tpxadmin/trace/decoder.h"

namespace tpx::admin {

// The icon a notice is shown with.
enum class NoticeKind { Information, Warning, Error };

// The kind of message N of the shipped message files (most report a problem).
NoticeKind messageKind(int n);
// The kind of one of the fixed English notices of the engines ("DownLoad Complete !!!",
// "UpLoad Fail Time-out!! ..."): completions inform, everything else warns.
NoticeKind noticeKindOf(std::string_view text);

class AdminHost {
public:
    virtual ~AdminHost() = default;
    // A modal box with `text` and OK.
    virtual void showText(const std::string& text) = 0;
    // The same with the icon of its kind (numbered messages); plain showText by default.
    virtual void showNotice(const std::string& text, NoticeKind /*kind*/) { showText(text); }
    // The standard message box for a failed file operation.
    virtual void showFileError(const SysStatus& error) = 0;
    virtual void setStatusText(const std::string& text) = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void beep() = 0;
    // The switch sounded its error tone (a beep follows as well).
    virtual void errorTone() {}
    // The terminal view mirrors every edit of the terminal text.
    virtual void terminalEdited(const TerminalEdit& edit) = 0;
    // Starts a program of the suite by name ("remotelyra"); false when it cannot be started.
    virtual bool startProgram(const std::string& name) = 0;
    // Enabling state or texts of commands may have changed.
    virtual void commandsChanged() {}
    // A modal Yes/No question; true for Yes.
    virtual bool askYesNo(const std::string& text) = 0;
    // The login password dialog (masked, 250 characters); nullopt when cancelled.
    virtual std::optional<std::string> askPassword() = 0;
    virtual void setWaitCursor(bool on) = 0;
    // The file dialog for a user file ("User Files (*.usr)") in `folder`: an existing file
    // for an upload, a file to write (asking before it replaces one) for a download.
    virtual std::optional<std::filesystem::path> askUserFile(const std::filesystem::path& folder, bool forUpload) = 0;
    // Dialog 143: shown when a transfer opens, refreshed, closed when it ends.
    virtual void transferDialogOpened(const TransferView& view) = 0;
    virtual void transferViewChanged(const TransferView& view) = 0;
    virtual void transferDialogClosed() = 0;
    // The user cancelled a transfer, which has ended and left the window idle: `whatItLeft`
    // says what that means for the files or the switch.
    virtual void transferCancelled(Direction /*direction*/, const std::string& /*whatItLeft*/) {}
    // An ISDN dial, which waits for as long as the network and the switch take, is under
    // way: the host offers its Cancel (which calls `cancel`) until dialEnded().
    virtual void dialStarted(const std::string& /*number*/, std::function<void()> /*cancel*/) {}
    virtual void dialEnded() {}
    // Dialog 102 ("Phone Number:"), holding `last`; nullopt when cancelled.
    virtual std::optional<std::string> askPhoneNumber(const std::string& last) = 0;
    // Creates and shows the command tree dialog ("COMMAND"); `connected`: the login
    // succeeded. False when it could not be created.
    virtual bool openCommandTree(bool connected) = 0;
    // The line is gone under the link (errno; `why` in words): the link has been closed and
    // a running transfer ended as its Cancel would. Reported once per link opened. The host
    // shows the link closed and, when no nested wait or modal box of the work is running,
    // ends the rest of the work (AdminShell::endWorkAfterLoss) and says so, unless an open
    // table dialog has said so already.
    virtual void linkLost(int /*error*/, const std::string& /*why*/) {}
    // The open-file dialog for a phone book when the default one cannot be opened
    // ("Phone Book Files (*.pbk)" in `folder`); nullopt when cancelled.
    virtual std::optional<std::filesystem::path> askPhoneBookFile(const std::filesystem::path& /*folder*/) {
        return std::nullopt;
    }
    // The Phone Book dialog (144) over `book`, which it edits in place; the number to dial,
    // or nullopt for Cancel.
    virtual std::optional<std::string> openPhoneBook(PhoneBook& /*book*/) { return std::nullopt; }
    // The status bar's progress indicator (0..100), hidden until shown.
    virtual void showProgress(bool /*show*/) {}
    virtual void setProgress(int /*pos*/) {}
    // Dialogs 147 and 156: creates and shows the window of a table program (the program's
    // model says which table); nullptr when it could not be created.
    virtual TableView* openTableDialog(TableProgram& /*program*/) { return nullptr; }
    // A Yes/No question that may go unanswered (the command line without a terminal).
    virtual Answer askQuestion(const std::string& text) { return askYesNo(text) ? Answer::Yes : Answer::No; }

    // The windows of program execution (programming/program.h): dialogs 140 and 162 are
    // modal and return when closed (true for OK); dialogs 141 and 163 are modeless and
    // create their controllers. Without windows nothing opens.
    virtual bool runRangeSelection(PromptSession& /*prompt*/) { return false; }
    virtual bool runUserInput(PromptSession& /*prompt*/) { return false; }
    virtual bool openSubFunction(ProgramHost& /*host*/, const SubFunctionSetup& /*setup*/) { return false; }
    virtual bool openAdminPrinting(ProgramHost& /*host*/, ProgramOwner* /*owner*/) { return false; }
    // Creates and shows the Keyset Admin dialog (168); `connected`: the login succeeded.
    // False when it could not be created.
    virtual bool openKeysetAdmin(bool /*connected*/) { return false; }
};

// What the terminal and the status bar say when TpxAdmin starts without link settings.
inline constexpr const char* kNoSettingsHint = "No link settings yet: CommPort > Settings, then Port Open";

class AdminShell : private CommLinkHost, private SessionHost, private TransferHost, private TableHost,
                   private ProgramHost, private KeysetAdminHost, private HelpHost {
public:
    // `home`: the program folder (the TPX home); `transcriptPath`: ".\\trace.txt" of the
    // current folder.
    AdminShell(EventLoop& loop, DeviceOpener& opener, AdminHost& host, std::filesystem::path home,
               std::filesystem::path transcriptPath = "trace.txt");
    ~AdminShell() override;

    // The transcript file this run writes (empty when none could be opened).
    std::filesystem::path transcriptFile() const { return transcript_.isOpen() ? transcript_.path() : std::filesystem::path(); }
    // Main frame creation: transcript, message and phrase files of the start model.
    void create();
    // First activation: load the link settings and open a Direct or Modem link. Without
    // settings no port opens and kNoSettingsHint goes to the terminal and the status bar
    // (until a port opens).
    void firstActivation();
    // Leaving the program with a link up: MON eleven times, then close; log and transcript
    // are closed.
    void shutDown();

    // Commands.
    void portOpenClose();
    // Dial Phone: asks for the number, then dials it.
    void dialPhone();
    // Phone Book Dial: the Phone Book dialog, then the chosen site's number (unless empty).
    void phoneBookDial();
    const std::vector<Site>& phoneBook() const { return phoneBook_.sites; }
    const std::filesystem::path& phoneBookPath() const { return phoneBookPath_; }
    // Dials `number`: the ISDN link for link type ISDN, else "ATDT<number>\r" to the modem.
    bool dialNumber(const std::string& number);
    const std::string& lastNumber() const { return lastNumber_; }
    void flashUpload();
    SysStatus openLog(const std::filesystem::path& path);
    void closeLog();
    void clearScreen();
    // Applies settings from the Communication Settings dialog (already validated).
    void applySettings(const LinkSettings& s);
    // After the settings dialog closed by either button.
    void settingsDialogClosed();

    // Terminal input: a typed character goes to the switch without echo.
    void typedCharacter(unsigned code);
    // Receive mode 0: show a received chunk.
    void showChunk(ByteView chunk);
    // Append text to the terminal (link notes).
    void appendText(std::string_view text);

    // Show message N of the message table (OK).
    void showMessage(int n) override;
    const MessageTable& messages() const { return messages_; }
    const PhraseTable& phrases() const { return phrases_; }

    // Login, acknowledgement and identification (every command that needs the switch).
    bool startAdminSession() { return session_->start(); }
    SessionValues& session() { return session_->values(); }
    AdminSession& adminSession() { return *session_; }
    // The Reset command: asks, then sends the 14-byte reset text.
    void resetSwitch();
    static constexpr std::string_view kResetText = "\rwumbat\rr tpx\r";

    const PartialTable& partialTable() const { return partial_; }
    // The LCR Upload command's menu text: the partial upload table's label when loaded.
    std::string lcrCommandText() const;
    BoardTable& boardTable() { return board_; }
    // "Change" in the Board Trace Setting dialog: the slot table becomes `table`, and trace
    // decoding is switched on when a slot names a board (off otherwise). Transfers fill the
    // table without touching this switch.
    void acceptBoardTable(const BoardTable& table);
    bool traceDecoding() const { return traceDecoding_; }

    // UpLoad, DownLoad and LCR Upload: login, the file, then dialog 143 (the transfer).
    void transferCommand(Direction direction);
    void lcrUpload();
    // Whether a completed upload asks to restart the switch (the command line asks itself
    // after reading the database back).
    void setUploadRestartQuestion(bool ask) { uploadRestartQuestion_ = ask; }
    void cancelTransfer();
    // The running transfer, or the last one (nullptr before the first).
    const TransferEngine* transfer() const { return transfer_.get(); }
    bool lcrFlag() const { return lcr_; }

    // Sys Speed (receive mode 4) and Sta Name (5): login, then the table dialog, which
    // downloads the table when the login succeeded and works offline otherwise.
    void tableCommand(int receiveMode);
    // The open table program, or the last one (nullptr before the first).
    TableProgram* table() { return table_.get(); }
    // Cancel of the open table dialog.
    void cancelTable();
    // After a lost line: the programming dialogs end as their Cancel would, without a byte
    // to the switch (the table dialog stays offline; it was told at once). Call it where no
    // dialog of the work is in a nested wait or a modal box (their windows go). True when
    // the table dialog has already told the user the line was lost.
    bool endWorkAfterLoss();
    // What the lost line left in the switch, for the message that tells of the loss (an upload
    // cut short: where it stopped); empty when nothing was changed.
    const std::string& lossState() const { return lossState_; }

    // Admin: login, keyset emulation, the command tree dialog, TRANS/PGM.
    void adminCommand();
    // Keyset adm: the same with the Keyset Admin dialog.
    void keysetCommand();
    KeysetAdminHost& keysetAdminHost() { return *this; }
    // The captions of the Keyset Admin dialog, defaults until a keydlg.dat renames them.
    KeysetCaptions& keysetCaptions() override { return keysetCaptions_; }

    // The help file of the identified model (where it is, or where it would be written).
    std::filesystem::path helpFile() const;
    HelpHost& helpHost() { return *this; }
    // The help dialog (not a working dialog) is open: Contents on Admin waits.
    void setHelpDialogOpen(bool open);
    bool helpDialogOpen() const { return helpDialogOpen_; }
    // The main frame's keyset (key sending, display, lamps, the programming dialog).
    KeysetEmulation& keyset() override { return *keyset_; }
    // The command table for the identified switch (kept when no file can be read).
    void loadCommandTable() override;
    const CommandTable& commandTable() const override { return commandTable_; }
    // Program execution's view of the main frame.
    ProgramHost& programHost() { return *this; }
    // The running Admin Printing dialog (the printing flag), or nullptr.
    AdminPrinting* printing() const { return printing_; }

    // Return to idle when a working dialog closes.
    void returnToIdle() override;
    void wait(int tenths) { waitTenths(loop_, tenths); }

    ShellState state() const;
    bool commandEnabled(int id) const { return admin::commandEnabled(id, state()); }
    std::string_view portCommandText() const { return admin::portCommandText(link_->linkUp()); }

    CCommLink& link() { return *link_; }
    const TerminalBuffer& terminal() const { return terminal_; }
    // How many lines the terminal keeps (the profile's Terminal/ScrollbackLines).
    void setScrollbackLines(std::size_t lines) { terminal_.setLineLimit(lines); }
    const std::filesystem::path& logPath() const { return logPath_; }
    const std::filesystem::path& home() const override { return home_; }
    bool dialogOpen() const { return dialogOpen_; }
    void setDialogOpen(bool open);
    EventLoop& loop() override { return loop_; }

    static constexpr std::uint8_t kKeyMon = 51;

private:
    void showFileError(const SysStatus& error) override { host_.showFileError(error); }
    void appendLinkNote(const std::string& text) override { appendText(text); }
    void linkStateChanged() override { host_.commandsChanged(); }
    void linkLost(int error, const std::string& why) override;
    std::optional<std::string> askPassword() override { return host_.askPassword(); }
    void setStatusText(const std::string& text) override { host_.setStatusText(text); }
    void setWaitCursor(bool on) override { host_.setWaitCursor(on); }
    // TransferHost
    void showText(const std::string& text) override { host_.showText(text); }
    bool askYesNo(const std::string& text) override { return host_.askYesNo(text); }
    void transferViewChanged(const TransferView& view) override { host_.transferViewChanged(view); }
    void transferClosed() override;
    // TableHost
    void beep() override { host_.beep(); }
    void showProgress(bool show) override { host_.showProgress(show); }
    void setProgress(int pos) override { host_.setProgress(pos); }
    void terminalText(const std::string& text) override { appendText(text); }
    void tableClosed() override;
    // The login of the programming commands: their receive mode on success, else terminal
    // mode and MON. True when the switch accepted the login.
    bool programmingLogin(int receiveMode);
    // Admin and Keyset adm: the login, keyset emulation, the dialog `open` creates (as the
    // programming dialog), then TRANS/PGM when the switch took the login.
    void programmingDialogCommand(bool (AdminHost::*open)(bool connected));
    // ProgramHost
    ProgramValues& programValues() override { return programValues_; }
    int modelCode() const override { return session_->values().model; }
    std::string softwareVersion() const override { return session_->values().version; }
    bool overIsdn() const override { return link_->settings().linkType == kIsdn; }
    void sendBytes(ByteView bytes) override;
    Answer askMessage(int n) override { return host_.askQuestion(messageText(n)); }
    Answer askText(const std::string& text) override { return host_.askQuestion(text); }
    void logText(std::string_view text) override;
    void setPrinting(AdminPrinting* printing) override { printing_ = printing; }
    bool runRangeSelection(PromptSession& prompt) override { return host_.runRangeSelection(prompt); }
    bool runUserInput(PromptSession& prompt) override { return host_.runUserInput(prompt); }
    bool openSubFunction(const SubFunctionSetup& setup) override { return host_.openSubFunction(*this, setup); }
    bool openAdminPrinting(ProgramOwner* owner) override { return host_.openAdminPrinting(*this, owner); }
    bool closeLink();
    std::string messageText(int n) const;

    EventLoop& loop_;
    AdminHost& host_;
    std::filesystem::path home_;
    std::filesystem::path transcriptPath_;
    Transcript transcript_;
    std::unique_ptr<CCommLink> link_;
    std::unique_ptr<AdminSession> session_;
    std::unique_ptr<TransferEngine> transfer_;
    std::unique_ptr<KeysetEmulation> keyset_;
    std::unique_ptr<TableProgram> table_;
    CommandTable commandTable_;
    ProgramValues programValues_;
    AdminPrinting* printing_ = nullptr;
    bool lcr_ = false;
    bool uploadRestartQuestion_ = true;
    PartialTable partial_;
    BoardTable board_ = emptyBoardTable();
    bool traceDecoding_ = false;
    TraceFilter traceFilter_;
    MessageTable messages_;
    PhraseTable phrases_;
    TerminalBuffer terminal_;
    std::FILE* log_ = nullptr;
    std::filesystem::path logPath_;
    bool dialogOpen_ = false;
    std::string lossState_;
    bool lossTold_ = false;  // the table dialog told the user of the last lost line
    bool helpDialogOpen_ = false;
    bool activated_ = false;
    bool hintShown_ = false;  // the status bar shows kNoSettingsHint
    KeysetCaptions keysetCaptions_;
    std::string lastNumber_;
    PhoneBook phoneBook_;
    std::filesystem::path phoneBookPath_;
    void loadPhoneBook();
};

}  // namespace tpx::admin
