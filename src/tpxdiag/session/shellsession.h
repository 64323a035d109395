// The maintenance-shell session: everything between TpxDiag's links and its user interface.
//
//   - the supervised write every line goes through: nothing without a link or text, the
//     'Station Recovery' and 'CO Recovery' confirmations (first byte "r", third byte "o" or
//     "e"), the no-response timer, and the refusal of "r?g" texts on a modem link
//   - the text of a diagnostic command, asking for its arguments (dialogs 141 and 142)
//   - the submissions from the Commands menu, the command bar, Execute and Enter
//   - the no-response timer 1075 (3330 ms) and the wake-up timer 1074 (1770 ms)
//   - the prompt recognition in every received chunk and its reactions: the shell-prompt
//     state ("outside shell"), the password login (dialog 136), the carriage return that
//     answers "Canceled!"
//   - the bytes sent when a link opens ("\r") and before a serial link closes ("x\r")
//
// Runs on the program's protocol thread (the window's thread in TpxDiag, the command's loop
// in tpx shell). The links' reader threads only hand chunks over to that thread, so the
// session, the capture console and the timers have a single user and need no locks. While
// the password dialog is open, chunks that arrive wait here in arrival order, as bytes wait
// in the port's queue, and are taken once the password has gone out.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/bytes.h"
#include "common/clock.h"
#include "tpxdiag/capture/console.h"
#include "tpxdiag/commands/cmdconf.h"
#include "tpxdiag/session/prompts.h"

namespace tpx::diag {

class SessionHost {
public:
    enum class Icon { None, Information, Warning, Error, Question };
    enum class Buttons { Ok, YesNo, OkCancel, YesNoCancel };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~SessionHost() = default;
    // A modal message box with a fixed text and title.
    virtual Answer message(const std::string& text, const std::string& title, Icon icon,
                           Buttons buttons = Buttons::Ok) = 0;
    // "Enter Password" (dialog 136): the password as its OK accepted it (trimmed, not empty,
    // at most 32 characters); nullopt when the dialog was dismissed any other way.
    virtual std::optional<std::string> askPassword() = 0;
    // "Enter Command Argument" (dialog 141) with `caption` on its group box: the argument
    // as OK accepted it; nullopt when the dialog was closed any other way.
    virtual std::optional<std::string> askArgument(const std::string& caption) = 0;
    // "Enter Command Arguments" (dialog 142), `caption` being "first, second".
    virtual std::optional<std::pair<std::string, std::string>> askArguments(const std::string& caption) = 0;
    // The input box bar: its edit box gets the focus, is emptied; the command list loses
    // its selection.
    virtual void focusInputLine() {}
    virtual void clearInputLine() {}
    virtual void clearCommandList() {}
    // A prompt was recognised and its reaction done.
    virtual void promptSeen(Prompt /*prompt*/) {}
};

// The dialogs' fields: trimmed of white space on both sides before they are checked.
std::string trimField(std::string_view text);
inline constexpr const char* kEmptyFieldText = "Empty field is not allowed...";
inline constexpr const char* kInputErrorTitle = "Input Error";
// A typed character that has no byte in the switch's character set (Windows-1252).
inline constexpr const char* kNotSendableText = "This text holds characters TPX cannot take...";

class ShellSession {
public:
    // Writes bytes on a link (one blocking write; the result is not looked at).
    using Writer = std::function<void(ByteView)>;
    // Where a diagnostic command was submitted from.
    enum class From { Menu, Button, Execute };

    // `clearNew`: the program's Clear New (a new empty document and a cleared screen),
    // done before a line is sent while a capture file is shown.
    ShellSession(EventLoop& loop, SessionHost& host, CaptureConsole& console, const DiagCommandTable& table,
                 std::function<void()> clearNew);
    ~ShellSession();
    ShellSession(const ShellSession&) = delete;
    ShellSession& operator=(const ShellSession&) = delete;

    // ---- links ----
    // The serial port opened: the serial-connected flag is set, the view goes live.
    void serialOpened(Writer write);
    // After the user dismissed "Serial port connection is established...": a supervised
    // "\r" that wakes the shell.
    void openingWrite();
    // Before the serial port closes: "x\r" (unsupervised) when the switch sits at a shell
    // prompt; nothing during a password or utility dialogue. The switch's answer is waited
    // for briefly: while it is another shell prompt (monitor mode goes back to the
    // maintenance shell) "x\r" goes again; when it is only the echo of the x and the switch
    // then stays quiet for a whole wait (the carriage return lost on the line), a "\r"
    // follows; three writes in all at most. A password prompt meanwhile is not answered.
    void closingWrite();
    // The serial port closed: the flag is cleared and both timers stop. Chunks that came
    // before it and wait behind an open dialog still go into the capture, unrecognised.
    void serialClosed();
    // Modem Connect begins: the modem-connected flag is set and the view goes live. Lines
    // go to the modem link from now on, which passes nothing on until its call is up.
    void modemOpened(Writer write);
    // The modem call is up and its message dismissed: the modem-connected flag is set, the
    // view goes live and the wake-up step runs (a "\r" every 1770 ms until the switch sends anything).
    void modemCallUp(Writer write);
    // The modem link went down or was disconnected: the flag is cleared, both timers stop.
    void modemCallDown();

    bool serialConnected() const { return bool(serial_); }
    bool modemConnected() const { return bool(modem_); }
    bool anyLink() const { return serialConnected() || modemConnected(); }

    // ---- sending ----
    // The rules of every line sent: nothing without a link or bytes; the view goes live;
    // the recovery confirmations (Cancel: nothing sent); with `supervise` the no-response
    // timer starts; then the serial link, or the modem link unless the text is "r?g".
    void supervisedWrite(std::string_view bytes, bool supervise);
    // The question a text is confirmed with before it goes out: the 'Station Recovery' one
    // for a first byte "r" and third byte "o", the 'CO Recovery' one for "r" and "e"; empty
    // for every other text (and any shorter than three bytes).
    static std::string_view confirmationFor(std::string_view text);
    // Bytes on the serial link, else the modem link, else nowhere. No rules, no timer.
    void rawSend(std::string_view bytes);
    // The text diagnostic command k sends, asking for its arguments; empty for -1, for an
    // entry without a valid argument count, and when an argument was left empty.
    std::string composeCommand(int k);
    // Diagnostic command k from the Commands menu, a command-bar button or Execute (k = the
    // command list's selection, -1 for none): its text, then "\r", both supervised. The
    // "\r" goes even when the text did not (empty, declined, refused on a modem).
    void submitCommand(int k, From from);
    // A typed line from the input box bar's Enter, untrimmed: at most 40 characters, then
    // as a command. False when it was refused (no link, too long).
    bool enterLine(std::string_view typed);

    // ---- timers ----
    // Sets timer bit 1, starts the wake-up timer and sends one "\r".
    void wakeUp();
    // Stops the no-response and the wake-up timer.
    void stopTimers();
    bool noResponseTimerRunning() const { return (timerBits_ & kNoResponseBit) != 0; }
    bool wakeUpTimerRunning() const { return (timerBits_ & kWakeUpBit) != 0; }

    // ---- receiving ----
    // A chunk from the open link: both timers stop, the chunk is appended to the capture
    // and laid out, then (unless a capture file is shown) scanned for prompts, and the
    // automatic save checked.
    void received(ByteView chunk);
    // Whether the automatic save of a long capture runs (the window's; not tpx shell's).
    void setAutoSave(bool on) { autoSave_ = on; }

    // 1 from the start and after "tility..." or "PASSWORD:", 0 after "maint>" or "mon>";
    // it survives disconnection.
    bool outsideShell() const { return outsideShell_; }
    // The last prompt recognised was "PASSWORD:": a line typed now is a password (the window
    // neither keeps it in its history nor offers it again).
    bool atPasswordPrompt() const { return lastPrompt_ == Prompt::Password; }
    const PromptScanner& scanner() const { return scanner_; }

    static constexpr int kNoResponseTimer = 1075;
    static constexpr int kNoResponseMs = 3330;
    static constexpr int kWakeUpTimer = 1074;
    static constexpr int kWakeUpMs = 1770;
    static constexpr std::size_t kLineMax = 40;
    static constexpr int kArgumentMax = 6;
    static constexpr int kPasswordMax = 32;
    // Leaving the shell: "x\r" at most this often, each answer waited for this long (or
    // until the switch has been quiet for kLeaveQuietMs after answering).
    static constexpr int kLeaveTries = 3;
    static constexpr int kLeaveWaitMs = 1000;
    static constexpr int kLeaveQuietMs = 300;

private:
    static constexpr int kNoResponseBit = 1;
    static constexpr int kWakeUpBit = 2;
    void startTimer(int bit);
    void stopTimer(int bit);
    void noResponse();
    void handle(ByteView chunk);
    void recognise(std::string_view text);
    void passwordLogin();
    void startFreshAfterFile();

    EventLoop& loop_;
    SessionHost& host_;
    CaptureConsole& console_;
    const DiagCommandTable& table_;
    std::function<void()> clearNew_;
    Writer serial_;
    Writer modem_;
    PromptScanner scanner_;
    bool outsideShell_ = true;
    Prompt lastPrompt_ = Prompt::None;
    int timerBits_ = 0;
    bool autoSave_ = true;
    // Chunks waiting while one is handled (its password dialog or a message box open);
    // handled in order, and captured even when the line has gone meanwhile.
    std::deque<std::string> waiting_;
    bool handling_ = false;
    bool leaving_ = false;  // closingWrite() runs
    // Shell prompts ("maint>", "mon>") recognised so far, and when the last chunk came.
    int shellPrompts_ = 0;
    std::int64_t lastChunkMs_ = 0;
};

}  // namespace tpx::diag
