// Program execution: entering an administration program chosen in the command tree and
// handing it to the Sub Function dialog (subfunction.h).
//
// Classic command files: the prompt of the program record (a range with control letter "R",
// a value with "V") runs first; its dialog sends the program code so the switch shows its
// prompt, and the answers wait as pending values until the Sub Function dialog opens and
// sends them (or, without a prompt, the program code and flexible key).
// Keyset-style command files: the path table holds the record of every level down to the
// chosen one; each level's flexible key is pressed and its prompt answered (digits go out
// at once), then the Sub Function dialog opens.
//
// Everything the engine needs from its program (the keyset, the command table, the message
// boxes, the windows) comes through ProgramHost; the command tree (or the command line)
// that starts programs is the ProgramOwner.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "tpxadmin/programming/commandfile.h"
#include "tpxadmin/programming/keyset.h"

namespace tpx {
class EventLoop;
}

namespace tpx::admin {

class KeysetEmulation;
class AdminPrinting;

inline constexpr int kMsgIdleTimeout = 24;  // no entry for ten minutes
inline constexpr int kMsgSaveQuestion = 25; // save the setting? (Yes/No)

// The answer to a Yes/No box. Unanswered: nobody can answer it (the command line without a
// terminal): the program stops where it is and sends nothing more.
enum class Answer { Yes, No, Unanswered };

// The last lamp notification the Range Selection dialog saw: lamp `index` now `state`;
// index -1 for "all lamps off".
struct LampNote {
    int index = -1;
    int state = 0;
};

// Main-frame values program execution shares with the command tree.
struct ProgramValues {
    std::string pending1;  // set by the prompts (classic files), sent when the Sub Function dialog opens
    std::string pending2;
    std::optional<LampNote> lastLamp;
};

// One level of the way down to a program in a keyset-style file.
struct PathEntry {
    int level = 0;
    int record = -1;
};
inline constexpr std::size_t kPathLevels = 10;
// The path table of record `index`: for each level from 1 to the record's own, the nearest
// record of that level at or before it (at most 10 entries, level order).
std::vector<PathEntry> buildPathTable(const CommandTable& table, int index);

// Whoever starts programs: the command tree dialog, or the command line.
class ProgramOwner {
public:
    virtual ~ProgramOwner() = default;
    // A prompt dialog opens; when it closes, false says the owner timed out meanwhile (the
    // start then fails and the owner closes itself).
    virtual void promptOpened() {}
    virtual bool promptClosed() { return true; }
    // The Sub Function dialog opened: the owner is busy until it closes.
    virtual void programDialogOpened() = 0;
    // How the Sub Function (or Admin Printing) dialog ended: Closed by the user, TimedOut
    // (the owner closes too), or Printing: the Sub Function dialog gave way to Admin
    // Printing, which is now the programming dialog.
    enum class End { Closed, TimedOut, Printing };
    virtual void programDialogClosed(End how) = 0;
};

class PromptSession;
struct SubFunctionSetup;

class ProgramHost {
public:
    virtual ~ProgramHost() = default;
    virtual EventLoop& loop() = 0;
    virtual KeysetEmulation& keyset() = 0;
    virtual const CommandTable& commandTable() const = 0;
    virtual ProgramValues& programValues() = 0;
    // The session's model code and software version (version comparison for printing).
    virtual int modelCode() const = 0;
    virtual std::string softwareVersion() const = 0;
    // The link is an ISDN call (the Sub Function dialog then refreshes itself once).
    virtual bool overIsdn() const = 0;
    // Bytes straight onto the link, without the keyset's pause.
    virtual void sendBytes(ByteView bytes) = 0;

    virtual void showMessage(int n) = 0;
    // Message `n` with Yes and No.
    virtual Answer askMessage(int n) = 0;
    // A fixed question with Yes and No.
    virtual Answer askText(const std::string& text) = 0;
    // Printout text for the main frame's log file (written only while one is open).
    virtual void logText(std::string_view text) = 0;
    // The main frame's printing flag: the running Admin Printing dialog, or nullptr.
    virtual void setPrinting(AdminPrinting* printing) = 0;

    // Dialog 140 (Range Selection) and 162 (User Input), modal: return when they close;
    // true for OK with the answer stored in `prompt`.
    virtual bool runRangeSelection(PromptSession& prompt) = 0;
    virtual bool runUserInput(PromptSession& prompt) = 0;
    // Dialog 141 (Sub Function), modeless; its window creates the SubFunction controller.
    // False when it could not be created.
    virtual bool openSubFunction(const SubFunctionSetup& setup) = 0;
    // Dialog 163 (Admin Printing), modeless; its window creates the AdminPrinting
    // controller, which becomes the programming dialog.
    virtual bool openAdminPrinting(ProgramOwner* owner) = 0;
};

// The window side of dialogs 140 and 162.
class PromptView {
public:
    virtual ~PromptView() = default;
    // The read-only display edit (1319 / 1321).
    virtual void setDisplay(const std::string& text) = 0;
    // The focus to the first edit.
    virtual void focusFirstEdit() = 0;
};

// The engine of one prompt dialog: it stands as the programming dialog while open, shows
// the keyset display and records the lamps it is told about.
class PromptSession : private KeysetListener {
public:
    enum class Kind { Range, Input };
    PromptSession(ProgramHost& host, int record, Kind kind);
    ~PromptSession() override;

    // Opening: unless the file is keyset-style, the program code and flexible key go out so
    // that the switch shows its prompt.
    void open();
    // The dialog's window attaches (and is shown the display at once); nullptr detaches.
    void attach(PromptView* view);

    Kind kind() const { return kind_; }
    const CommandRecord& record() const;
    // The display as the keyset shows it (line 1, CR LF, line 2).
    std::string displayText() const;

    // The answers, filled by the window before it closes with OK.
    std::optional<int> first;  // Range: 0..9999
    std::optional<int> last;
    std::string input;         // User Input: the text as typed

private:
    void displayUpdated() override;
    void lampChanged(int index, int state) override;
    void allLampsOff() override;

    ProgramHost& host_;
    int record_;
    Kind kind_;
    PromptView* view_ = nullptr;
    KeysetListener* previous_ = nullptr;
};

// "%0*d" with the record's width for attribute "F", else "%d".
std::string formatPromptValue(const CommandRecord& r, int value);
// The text of a User Input answer as the program sends it: formatted for attribute "F"
// (read as a number), else the text itself when it holds only digits, "#" and "*";
// nullopt when it is empty or holds anything else.
std::optional<std::string> userInputValue(const CommandRecord& r, const std::string& text);

// Runs the prompt of record `index` (nothing to do for other control letters). False when
// the prompt was cancelled, left empty or invalid (TRANS/PGM has been sent), or the owner
// timed out meanwhile.
bool runPrompt(ProgramHost& host, ProgramOwner& owner, int index);

// Starts the program of record `index` as the command tree's OK does. True when the Sub
// Function dialog opened; false when nothing happened or a prompt failed.
bool startProgram(ProgramHost& host, ProgramOwner& owner, int index);

}  // namespace tpx::admin
