// What TpxDiag's main frame does, without its window: start-up with the diagnostic command
// file, the command bar's assignments, the serial link and its commands, the capture
// document (Clear New, Open, Save, the title) and the lines sent to the switch. The Qt main
// frame is its host; tests drive it on virtual time.
//
// Everything runs on the program's protocol thread (the window's thread); the link's reader
// thread only hands chunks over to it.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "common/bytedevice.h"
#include "common/clock.h"
#include "common/profile.h"
#include "tpxdiag/capture/console.h"
#include "tpxdiag/commands/cmdconf.h"
#include "tpxdiag/commands/commandbar.h"
#include "tpxdiag/link/seriallink.h"
#include "tpxdiag/shell/diaghost.h"
#include "tpxdiag/shell/modemcontrol.h"
#include "tpxdiag/session/shellsession.h"
#include "tpxdiag/shell/commands.h"

namespace tpx::diag {

class DiagShell {
public:
    // `startDir`: where CmdConf.txt, PhoneNo.txt and the automatic saves are. `modemOpener`
    // opens a modem's device by its path.
    DiagShell(EventLoop& loop, DeviceOpener& opener, Profile& profile, DiagHost& host,
              std::filesystem::path startDir, CModemLink::Opener modemOpener = {});
    ~DiagShell();

    // Main-window creation: loads CmdConf.txt and sets the command bar's captions. The file is
    // read from the start directory, else (when given) from `otherCommandFolder` (the TPX
    // home's tpxdiag folder, for a program started from a shell). False (after its message)
    // when neither has the file or it is invalid: the program ends.
    bool create(const std::filesystem::path& otherCommandFolder = {});
    // Leaving the program: the modem and the serial link close without a question.
    void shutDown();
    // Before the capture goes (Connect, Disconnect, Exit): when it holds text that was not
    // saved, "Save the capture?" Yes saves it (File Save), No lets it go, Cancel keeps it.
    // True when the caller may go on.
    bool captureMayGo();

    // Connection commands.
    void serialConfigure();
    void serialConnect();
    void serialDisconnect();
    void modemConfigure();
    void modemConnect();
    void modemDisconnect();

    // The document. Clear New: a new, empty document and a cleared screen.
    void clearNew();
    // Open and Save (Save As) a capture file; the document then names that file. Failures
    // are returned for the program's standard file-error message; nothing changes then. A
    // file cut short opens with what it holds; `missing` says how many bytes it lacks.
    SysStatus openDocument(const std::filesystem::path& path, std::uint64_t* missing = nullptr);
    SysStatus saveDocument(const std::filesystem::path& path);
    const std::optional<std::filesystem::path>& documentPath() const { return documentPath_; }
    // "<file or TpxDiag> - TPX Remote Diagnostic Tool".
    std::string windowTitle() const;

    // Sending to the switch. Submit command k from the Commands menu, from command-bar
    // button b (0..9), or from the input box bar's Execute with the selected list item
    // (-1: none); a typed line from the input box bar's Enter.
    void submitMenuCommand(int k);
    void submitButton(int button);
    void execute(int selected);
    // True when the line went to the switch.
    bool enterLine(const std::string& typed);
    // The text a diagnostic command sends (asking for its arguments).
    std::string composeCommand(int k) { return session_.composeCommand(k); }

    // After a lost serial line. Offered: connectAgain() waits for the device and goes on with
    // the capture after a marked gap. Waiting: the port is tried every kLineBackPollMs until
    // it opens, or until stopWaitingForLine() (or another connect, a new or opened capture).
    enum class LineOffer { None, Offered, Waiting };
    LineOffer lineOffer() const;
    void connectAgain();
    void stopWaitingForLine();
    static constexpr int kLineBackPollMs = 500;

    // The Customize dialog's OK: the selected item of each combo box.
    void customize(const std::array<int, CommandBar::kButtons>& selectedItems);

    // A chunk from the open link.
    void received(ByteView chunk);

    bool commandEnabled(int id) const { return diag::commandEnabled(id, linkState()); }
    LinkState linkState() const { return {session_.serialConnected(), modem_.modemConnected(), modem_.modemBusy()}; }

    const DiagCommandTable& commands() const { return table_; }
    const CommandBar& commandBar() const { return bar_; }
    CSerialLink& serialLink() { return serial_; }
    ModemControl& modem() { return modem_; }
    CaptureConsole& console() { return console_; }
    ShellSession& session() { return session_; }
    const std::filesystem::path& startDir() const { return startDir_; }
    Profile& profile() { return profile_; }

    static constexpr const char* kAppTitle = "TPX Remote Diagnostic Tool";
    static constexpr const char* kDocName = "TpxDiag";

private:
    void closeSerial();
    void linkLost(int error);
    // Connect again after a lost line: the capture goes on after the marks of the gap, and
    // the switch's shell is woken as at a connect.
    void tryLineBack();
    // Forgets a lost line's offer (a connect, a new capture); stops its wait.
    void dropLineOffer();
    // Opens the serial port with the session's sinks; false, said to the user, when it fails.
    bool openSerial();
    // The session on the opened port: status, commands, the shell woken (`announce`: with
    // the "established" message of a connect).
    void startSession(bool announce);

    EventLoop& loop_;
    Profile& profile_;
    DiagHost& host_;
    std::filesystem::path startDir_;
    DiagCommandTable table_;
    CommandBar bar_;
    CSerialLink serial_;
    CaptureConsole console_;
    std::optional<std::filesystem::path> documentPath_;
    ShellSession session_;
    ModemControl modem_;
    bool disconnecting_ = false;  // Disconnect's questions are up: a loss then offers nothing
    struct LostLine {
        std::int64_t atMs = 0;  // of the loop's monotonic time
        std::string reason;
        std::string port;
        bool waiting = false;
    };
    std::optional<LostLine> lost_;
    static constexpr int kLineBackTimer = 1090;
};

}  // namespace tpx::diag
