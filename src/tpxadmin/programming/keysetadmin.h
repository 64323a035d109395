// The Keyset Admin dialog without its window: an on-screen keyset. Its 24 flexible buttons
// (with the lamps), the dial pad and the fixed feature keys send their key codes straight to
// the switch; the command list (the command tree's programs) drives the switch to the chosen
// program; hot keys of the PC keyboard act as the buttons.
//
// Running a list item: in a classic command file TRANS/PGM, the program code and the
// program's flexible key; in a keyset-style file the switch's menus are walked with flexible
// keys from the deepest level the switch already stands on (the path table), REDIAL
// stepping up one level at a time.
//
// The button captions and hot-key hints can be renamed by ".\\Data\\keydlg.dat" (key name,
// "=", value a line). Timer 5122 closes a dialog left alone for ten minutes with message 24.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "tpxadmin/programming/commandfile.h"
#include "tpxadmin/programming/keyset.h"
#include "tpxadmin/programming/program.h"

namespace tpx {
class EventLoop;
}

namespace tpx::admin {

class KeysetEmulation;

// Controls of dialog 168.
enum KeysetControl : int {
    kFlexButton1 = 1366,  // .. 1389 Flex 24
    kDialZero = 1390,
    kDialOne = 1391,      // .. 1399 "9"
    kDialStar = 1400,
    kDialHash = 1401,
    kButtonRedial = 1402,
    kButtonSpeed = 1403,
    kButtonCallBack = 1404,
    kButtonDnd = 1405,
    kButtonIcm = 1406,
    kButtonTransPgm = 1407,
    kButtonConf = 1408,
    kButtonMute = 1409,
    kButtonFlash = 1410,
    kButtonMon = 1411,
    kButtonHold = 1412,
    kButtonUp = 1413,
    kButtonDown = 1414,
    kPromptEdit = 1415,
    kCommandList = 1418,
    kHotKeyText = 1431,
};
inline constexpr int kFlexButtons = 24;
inline constexpr int flexButton(int n) { return kFlexButton1 + n - 1; }  // n = 1..24
inline constexpr int dialButton(int digit) { return digit == 0 ? kDialZero : kDialOne + digit - 1; }

inline constexpr int kMsgErrorTone = 21;
inline constexpr int kMsgFlexNumber = 40;  // Ctrl + two digits outside 1..24

// The captions of the buttons and the hot-key hints, by index: 0..23 the flexible buttons,
// 24..36 the fixed buttons 1402..1414, 37..52 the hint lines 1..16.
class KeysetCaptions {
public:
    static constexpr int kCount = 53;
    static constexpr int kButtons = 37;
    static constexpr std::size_t kLineMax = 98;

    KeysetCaptions();  // the defaults

    // "F01_KEY" .. "DESCRIPTION16".
    static std::string_view keyName(int index);
    // The control a button caption belongs to (index 0..36).
    static int controlOf(int index);
    const std::string& text(int index) const { return text_.at(static_cast<std::size_t>(index)); }

    // Applies a keydlg.dat: lines of at most 98 characters (each one beyond shows message
    // 7), "NAME=value" with the name exactly as above and both parts non-empty; other lines
    // are ignored; a later line for the same name wins.
    void read(std::string_view file, const MessageSink& show);
    // The non-empty hint lines joined with CR LF.
    std::string hints() const;

private:
    std::array<std::string, kCount> text_;
};

// A key of the PC keyboard as the dialog reports it.
struct HotKey {
    enum class Key { Function, Digit, Character, PageUp, PageDown, Backspace, Enter, Space, Escape, End, Home, Tab };
    Key key = Key::Character;
    int value = 0;  // Function: 1..12; Digit: 0..9 (main or numeric keypad); Character: the
                    // character typed ('S', 's', '#', '*')
    bool shift = false;
    bool ctrl = false;
};

// The window side: the Qt dialog 168, or a test double.
class KeysetAdminView {
public:
    virtual ~KeysetAdminView() = default;
    virtual void setTitle(const std::string& title) = 0;
    // The command list as the command tree shows it (root expanded, nothing selected).
    virtual void showCommandList(const std::vector<TreeNode>& nodes) = 0;
    virtual void setCaption(int control, const std::string& text) = 0;
    // Edit 1431 (lines joined with CR LF).
    virtual void setHints(const std::string& text) = 0;
    // Edit 1415: the keyset display (line 1, CR LF, line 2).
    virtual void setDisplay(const std::string& text) = 0;
    // The check of flexible button `control`.
    virtual void setLamp(int control, bool on) = 0;
    virtual void focusControl(int control) = 0;
    virtual bool listHasFocus() const = 0;
    // The command list's selected item and its children.
    virtual bool selectedHasChildren() const = 0;
    virtual void toggleSelected() = 0;
    // Ctrl+Tab: the help dialog, when it is open, comes to the front.
    virtual void activateHelp() = 0;
    // Destroys the window (the controller goes with it later).
    virtual void destroyWindow() = 0;
};

// What the dialog needs from the main frame.
class KeysetAdminHost {
public:
    virtual ~KeysetAdminHost() = default;
    virtual EventLoop& loop() = 0;
    virtual KeysetEmulation& keyset() = 0;
    // Loads the command table for the identified switch.
    virtual void loadCommandTable() = 0;
    virtual const CommandTable& commandTable() const = 0;
    // The captions in force for the whole run (the file's values stay after a close).
    virtual KeysetCaptions& keysetCaptions() = 0;
    // The program folder.
    virtual const std::filesystem::path& home() const = 0;
    virtual void showMessage(int n) = 0;
    // Key codes straight onto the link (nothing while it is down).
    virtual void sendBytes(ByteView bytes) = 0;
    virtual void returnToIdle() = 0;
};

class KeysetAdmin : private KeysetListener {
public:
    static constexpr int kIdleTimer = 5122;
    static constexpr int kIdleMs = 600000;
    static constexpr const char* kTitle = "Keyset Admin";
    static constexpr const char* kKeyDialogFile = ".\\Data\\keydlg.dat";

    // Opening: the command list, the path table cleared, keydlg.dat read into the captions,
    // the idle timer started, the focus on the command list. `connected`: the login
    // succeeded (otherwise the title says " (Not Connect)"). The dialog becomes the
    // programming dialog.
    KeysetAdmin(KeysetAdminHost& host, KeysetAdminView& view, bool connected);
    ~KeysetAdmin() override;

    // A click on button `control` (1366..1414).
    void click(int control);
    // A key of the PC keyboard; false when it is no hot key (the window handles it).
    bool hotKey(const HotKey& key);
    // The command list's selection moved to an item with `itemText` (empty: none).
    void selectionChanged(const std::string& itemText);
    int selectedRecord() const { return selected_; }
    // Enter or Space on the list, a double-click on an item without children: expands or
    // collapses an item with children, runs any other.
    void activateSelected();
    // Mon, Esc, End, the close box.
    void close();

    const std::vector<PathEntry>& pathTable() const { return path_; }
    bool connected() const { return connected_; }
    bool closed() const { return closed_; }

private:
    // KeysetListener: the switch's display, tones and lamps.
    void displayUpdated() override;
    void errorTone() override;
    void lampChanged(int index, int state) override;
    void allLampsOff() override;
    void cancelDialog() override { close(); }

    void restartIdleTimer();
    void onIdleTimeout();
    void press(int control);  // a hot key: focus the button, then click it
    void ctrlDigit(int digit);
    void runSelected();
    void runKeysetStyle(const CommandTable& table);
    void stepUpTo(int level);
    void sendNow(std::uint8_t code);

    KeysetAdminHost& host_;
    KeysetAdminView& view_;
    bool connected_;
    bool closed_ = false;
    int selected_ = -1;
    int pendingDigit_ = -1;
    bool errorShowing_ = false;
    std::vector<PathEntry> path_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tpx::admin
