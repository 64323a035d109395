/*
 * Runs the keyset programming dialog: it shows the command tree and keyset buttons, turns clicks
 * and hot keys into key codes for the switch, and mirrors the display and lamps from the
 * KeysetEmulation it registers with. KeysetCaptions supplies button captions and hint lines,
 * built-in defaults first, then any overridden from the key-dialog file. A command runs either as
 * TRANS/PGM, program code and flex key, or, for keyset-style tables, as a walk through menu levels
 * with flex keys and RDL steps up. In that walk path_ records where the switch stands. closed_ is
 * checked after each paced send because the dialog can close during a pause.
 */
#include "tpxadmin/programming/keysetadmin.h"

#include <cctype>
#include <cstdio>

#include "common/clock.h"
#include "common/files.h"
#include "tpxadmin/programming/emulation.h"

namespace tpx::admin {

namespace {

// selectionChanged truncates item text to this length before looking it up.
constexpr std::size_t kItemTextMax = 90;

// Name i becomes caption index kFlexButtons + i, which controlOf maps to control kButtonRedial +
// i.
constexpr std::array<std::string_view, 13> kFixedKeyNames = {
    "REDIAL_KEY", "SPEED_KEY", "CALLBK_KEY", "DND_KEY",  "ICM_KEY",  "TRANS_KEY", "CONF_KEY",
    "MUTE_KEY",   "FLASH_KEY", "MON_KEY",    "HOLD_KEY", "VOLUP_KEY", "VOLDN_KEY"};
constexpr std::array<std::string_view, 13> kFixedCaptions = {
    "Redial", "Speed", "Call BK", "DND", "ICM", "Trns/PGM", "Conf", "Mute", "Flash", "Mon", "Hold/Save",
    "UP \u25B2", "DOWN \u25BC"};
constexpr std::array<std::string_view, 7> kHintLines = {
    "F1-F12: Flex 1-Flex 12",
    "shift + F1-12 : Flex 13-Flex 24",
    "Ctrl + digit1, digit 2 : Flex 1-Flex 24Dial 0-9 #,*: Dial PAD",
    "S: Speed, B: Call Bk, D: DND, C: Conf",
    "PgUp/PgDn : Vol Up, Vol Down",
    "<ENTER> : Save, <BS>: Pgm, <End> : exit",
    "<Home>: Step UP(only on LYRA)"};

// Key names "F01_KEY".."F24_KEY", "DESCRIPTION1".."DESCRIPTION16", built once.
const std::array<std::string, KeysetCaptions::kCount>& keyNames() {
    // Built once: flex names at 0..kFlexButtons-1, the fixed names next, then DESCRIPTIONn from
    // kButtons. "%02d" pads, so button 3 is "F03_KEY".
    static const auto names = [] {
        std::array<std::string, KeysetCaptions::kCount> n;
        for (int i = 0; i < kFlexButtons; ++i) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "F%02d_KEY", i + 1);
            n[static_cast<std::size_t>(i)] = buf;
        }
        for (std::size_t i = 0; i < kFixedKeyNames.size(); ++i) n[kFlexButtons + i] = kFixedKeyNames[i];
        for (int i = KeysetCaptions::kButtons; i < KeysetCaptions::kCount; ++i)
            n[static_cast<std::size_t>(i)] = "DESCRIPTION" + std::to_string(i - KeysetCaptions::kButtons + 1);
        return n;
    }();
    return names;
}

// Key numbers from command records and Ctrl-digit pairs count as flex keys only in
// 1..kFlexButtons.
bool isFlexKey(int key) { return key >= 1 && key <= kFlexButtons; }

}  // namespace

// --- captions ----------------------------------------------------------------------------

KeysetCaptions::KeysetCaptions() {
    for (int i = 0; i < kFlexButtons; ++i) text_[static_cast<std::size_t>(i)] = "Flex " + std::to_string(i + 1);
    // The fixed captions follow the flex ones, and the hint lines start at kButtons.
    for (std::size_t i = 0; i < kFixedCaptions.size(); ++i) text_[kFlexButtons + i] = kFixedCaptions[i];
    for (std::size_t i = 0; i < kHintLines.size(); ++i) text_[kButtons + i] = kHintLines[i];
}

// at() throws for an index outside 0..kCount-1.
std::string_view KeysetCaptions::keyName(int index) { return keyNames().at(static_cast<std::size_t>(index)); }

int KeysetCaptions::controlOf(int index) {
    // Index 0 is flexButton(1); the fixed keys are consecutive controls from kButtonRedial.
    return index < kFlexButtons ? flexButton(index + 1) : kButtonRedial + (index - kFlexButtons);
}

void KeysetCaptions::read(std::string_view file, const MessageSink& show) {
    forEachSiteLine(file, kLineMax, show, [this](std::string_view line) {
        const std::size_t eq = line.find('=');
        // A line with no '=', an empty name or an empty value is skipped, and so is an unknown
        // name; the caption keeps its earlier text.
        if (eq == std::string_view::npos || eq == 0 || eq + 1 == line.size()) return true;
        const std::string_view name = line.substr(0, eq);
        const auto& names = keyNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                // Everything after the first '=' becomes the caption, unchanged.
                text_[i] = std::string(line.substr(eq + 1));
                break;
            }
        }
        return true;
    });
}

std::string KeysetCaptions::hints() const {
    std::string out;
    for (int i = kButtons; i < kCount; ++i) {
        const std::string& line = text_[static_cast<std::size_t>(i)];
        // Empty hint lines are skipped, so no blank lines appear between the rest.
        if (line.empty()) continue;
        if (!out.empty()) out += "\r\n";
        out += line;
    }
    return out;
}

// --- the dialog --------------------------------------------------------------------------

KeysetAdmin::KeysetAdmin(KeysetAdminHost& host, KeysetAdminView& view, bool connected)
    : host_(host), view_(view), connected_(connected) {
    view_.setTitle(std::string(kTitle) + (connected_ ? "" : " (Not Connect)"));
    // The table is loaded before it is read on the next line to build the tree.
    host_.loadCommandTable();
    view_.showCommandList(buildCommandTree(host_.commandTable()));
    // An empty path means the switch is assumed to be at no menu level.
    path_.clear();

    KeysetCaptions& captions = host_.keysetCaptions();
    if (auto file = findFile(host_.home(), kKeyDialogFile)) {
        // If the file is missing or unreadable, the default captions stay; messages from parsing
        // go to the host by number.
        if (auto data = readFile(*file)) captions.read(*data, [this](int n) { host_.showMessage(n); });
    }
    for (int i = 0; i < KeysetCaptions::kButtons; ++i) view_.setCaption(KeysetCaptions::controlOf(i), captions.text(i));
    view_.setHints(captions.hints());

    // The keyset as the switch last showed it.
    const KeysetDisplay& display = host_.keyset().display();
    view_.setDisplay(display.text());
    // Lamp i belongs to flex button i + 1.
    for (int i = 0; i < kFlexButtons; ++i) view_.setLamp(flexButton(i + 1), display.lamp(i) != 0);

    restartIdleTimer();
    view_.focusControl(kCommandList);
    // From here on, the emulation sends display and lamp notes to this object.
    host_.keyset().setProgrammingDialog(this);
}

KeysetAdmin::~KeysetAdmin() {
    *alive_ = false;
    if (!closed_) host_.loop().killTimer(kIdleTimer);
    // Only unregisters if still registered, so a newer dialog is not cleared.
    if (host_.keyset().programmingDialog() == this) host_.keyset().setProgrammingDialog(nullptr);
}

void KeysetAdmin::restartIdleTimer() {
    // Called from the constructor, click and activateSelected.
    host_.loop().setTimer(kIdleTimer, kIdleMs, [this] { onIdleTimeout(); });
}

void KeysetAdmin::onIdleTimeout() {
    // The timer is killed first so it cannot fire again.
    host_.loop().killTimer(kIdleTimer);
    if (closed_) return;
    host_.showMessage(kMsgIdleTimeout);
    path_.clear();
    close();
}

void KeysetAdmin::close() {
    // closed_ is set before anything else, so a nested call returns at once.
    if (closed_) return;
    closed_ = true;
    view_.focusControl(kCommandList);
    host_.loop().killTimer(kIdleTimer);
    path_.clear();
    host_.returnToIdle();
    view_.destroyWindow();
}

void KeysetAdmin::sendNow(std::uint8_t code) {
    // Sent straight through the host with no pause, unlike KeysetEmulation's paced sends.
    const std::uint8_t b[] = {code};
    host_.sendBytes(b);
}

void KeysetAdmin::click(int control) {
    if (closed_) return;
    restartIdleTimer();
    // Flex button n sends 12 + n: Flex 1 sends 13, Flex 24 sends 36.
    if (control >= flexButton(1) && control <= flexButton(kFlexButtons)) {
        const int n = control - kFlexButton1 + 1;
        // The button shows its lamp, whatever the click did to it.
        view_.setLamp(control, host_.keyset().display().lamp(n - 1) != 0);
        sendNow(static_cast<std::uint8_t>(12 + n));
        return;
    }
    if (control >= kDialOne && control <= kDialOne + 8) {
        // Dial buttons 1..9 are consecutive controls and send codes 1..9.
        sendNow(static_cast<std::uint8_t>(control - kDialOne + 1));
        return;
    }
    switch (control) {
        case kDialZero: sendNow(kKeyZero); break;
        case kDialStar: sendNow(kKeyStar); break;
        case kDialHash: sendNow(kKeyHash); break;
        case kButtonRedial: sendNow(kKeyRedial); break;
        case kButtonSpeed: sendNow(kKeySpeed); break;
        case kButtonCallBack:
        // CallBack and DOWN share code 53, and Conf and UP share 42.
        case kButtonDown: sendNow(kKeyDown); break;
        case kButtonDnd: sendNow(kKeyDnd); break;
        case kButtonIcm: break;  // the keyset's intercom key does nothing in programming
        case kButtonTransPgm: sendNow(kKeyTransPgm); break;
        case kButtonConf:
        case kButtonUp: sendNow(kKeyUp); break;
        case kButtonMute: sendNow(kKeyMute); break;
        case kButtonFlash: sendNow(kKeyFlash); break;
        // MON closes the dialog instead of sending a key.
        case kButtonMon: close(); break;
        // Hold goes through the emulation's paced double HOLD.
        case kButtonHold: host_.keyset().sendHold(); break;
        default: break;
    }
}

void KeysetAdmin::press(int control) {
    // Focus moves first, as a mouse click would move it.
    view_.focusControl(control);
    click(control);
}

void KeysetAdmin::ctrlDigit(int digit) {
    // The first Ctrl+digit is held. A plain digit clears it.
    if (pendingDigit_ < 0) {
        pendingDigit_ = digit;
        return;
    }
    const int n = 10 * pendingDigit_ + digit;
    pendingDigit_ = -1;
    // Ctrl+0 then Ctrl+7 presses Flex 7. Ctrl+3 then Ctrl+0 gives 30, out of range, so a message
    // is shown.
    if (isFlexKey(n)) press(flexButton(n));
    else host_.showMessage(kMsgFlexNumber);
}

bool KeysetAdmin::hotKey(const HotKey& k) {
    if (closed_) return false;
    using Key = HotKey::Key;
    switch (k.key) {
        case Key::Digit:
            if (k.value < 0 || k.value > 9) return false;
            if (k.ctrl) {
                ctrlDigit(k.value);
                return true;
            }
            pendingDigit_ = -1;
            // Shift+3 and Shift+8 are "#" and "*" (where the keyboard reports the digit).
            if (k.shift && (k.value == 3 || k.value == 8)) press(k.value == 3 ? kDialHash : kDialStar);
            else press(dialButton(k.value));
            return true;
        case Key::Function:
            if (k.value < 1 || k.value > 12) return false;
            // F1..F12 press Flex 1..12, or Flex 13..24 with Shift.
            press(flexButton(k.value + (k.shift ? 12 : 0)));
            return true;
        case Key::Character: {
            if (k.ctrl) return false;
            int control = 0;
            // Letters match either case. A character not listed returns false.
            switch (std::toupper(static_cast<unsigned char>(k.value))) {
                case '#': control = kDialHash; break;
                case '*': control = kDialStar; break;
                case 'S': control = kButtonSpeed; break;
                case 'B': control = kButtonCallBack; break;
                case 'D': control = kButtonDnd; break;
                case 'C': control = kButtonConf; break;
                case 'F': control = kButtonFlash; break;
                case 'I': control = kButtonIcm; break;
                case 'M': control = kButtonMute; break;
                case 'R': control = kButtonRedial; break;
                default: return false;
            }
            press(control);
            return true;
        }
        // Home sends Redial, which steps up a menu level.
        case Key::Home: press(kButtonRedial); return true;
        case Key::PageUp: press(kButtonUp); return true;
        case Key::PageDown: press(kButtonDown); return true;
        case Key::Backspace: press(kButtonTransPgm); return true;
        case Key::Enter:
            // Enter runs the selection when the list has focus; elsewhere it presses Hold.
            if (view_.listHasFocus()) activateSelected();
            else press(kButtonHold);
            return true;
        case Key::Space: activateSelected(); return true;
        case Key::Escape:
        case Key::End: close(); return true;
        case Key::Tab:
            // Shift+Tab is not handled; Ctrl+Tab opens help.
            if (k.shift) return false;
            if (k.ctrl) view_.activateHelp();
            else view_.focusControl(kCommandList);
            return true;
    }
    return false;
}

void KeysetAdmin::selectionChanged(const std::string& itemText) {
    // Empty text selects nothing (-1).
    selected_ = itemText.empty() ? -1 : host_.commandTable().findByText(std::string_view(itemText).substr(0, kItemTextMax));
}

void KeysetAdmin::activateSelected() {
    if (closed_) return;
    restartIdleTimer();
    // A node with children opens or closes; a leaf runs.
    if (view_.selectedHasChildren()) view_.toggleSelected();
    else runSelected();
}

void KeysetAdmin::runSelected() {
    const CommandTable& table = host_.commandTable();
    const bool valid = selected_ >= 0 && static_cast<std::size_t>(selected_) < table.records.size();
    const CommandRecord* r = valid ? &table.records[static_cast<std::size_t>(selected_)] : nullptr;
    // With no valid selection, or on a step record, only TRANS/PGM is sent.
    if (!r || r->isStep()) {
        sendNow(kKeyTransPgm);
        return;
    }
    if (table.keysetStyle) {
        runKeysetStyle(table);
        return;
    }
    // A record with a negative program code sends nothing.
    if (r->programCode < 0) return;
    KeysetEmulation& keys = host_.keyset();
    const std::string code = r->programText();
    const int key = r->keyNumber;
    // closed_ is rechecked after each paced send, because the dialog may have closed during its
    // pause.
    keys.sendKey(kKeyTransPgm);
    if (closed_) return;
    keys.sendProgramCode(code);
    if (closed_) return;
    if (isFlexKey(key)) keys.sendFlexKey(key);
}

void KeysetAdmin::runKeysetStyle(const CommandTable& table) {
    const int index = selected_;
    const int level = table.records[static_cast<std::size_t>(index)].level;
    for (const PathEntry& e : path_) {
        if (e.level == level && e.record == index) {
            // The record is already on the path at its own level.
            stepUpTo(level);  // the switch stands inside it: back to it
            return;
        }
    }
    // The deepest level from which the switch can walk down to the record: where it stands
    // on the record's own ancestor.
    const std::vector<int> way = programPath(table, index);
    int from = 0;
    // Walks the record's path from the deepest entry, looking for an ancestor the switch already
    // stands on. A match at level 0 leaves from at 0, so the walk starts over.
    for (auto it = way.rbegin(); it != way.rend() && from == 0; ++it) {
        const int l = table.records[static_cast<std::size_t>(*it)].level;
        if (l >= level) continue;
        for (const PathEntry& e : path_)
            if (e.level == l && e.record == *it) from = l;
    }
    if (from > 0) {
        stepUpTo(from);
    } else {
        // No usable ancestor: TRANS/PGM starts from the top and the old path is dropped.
        host_.keyset().sendKey(kKeyTransPgm);
        path_.clear();
    }
    if (closed_) return;
    path_ = buildPathTable(table, index);
    // A copy: a close during one of the pauses clears the path table.
    const std::vector<PathEntry> walk = path_;
    for (const PathEntry& e : walk) {
        // Levels at or above from are already entered; only deeper entries are pressed.
        if (e.level <= from) continue;
        const int key = table.records[static_cast<std::size_t>(e.record)].keyNumber;
        // An entry without a flex key sends nothing.
        if (isFlexKey(key)) host_.keyset().sendFlexKey(key);
        if (closed_) return;
    }
}

void KeysetAdmin::stepUpTo(int level) {
    // Sends one RDL per level deeper than the target, popping as it goes.
    while (!path_.empty() && path_.back().level > level) {
        host_.keyset().sendKey(kKeyRedial);
        // Checked before pop_back because close empties path_.
        if (closed_) return;
        path_.pop_back();
    }
}

// --- the switch's answers ----------------------------------------------------------------

void KeysetAdmin::displayUpdated() { view_.setDisplay(host_.keyset().display().text()); }

void KeysetAdmin::errorTone() {
    // The message box opens from the loop, not from inside the decoder, and one at a time:
    // a burst of tones while one box is up shows no pile of boxes.
    if (errorShowing_) return;
    errorShowing_ = true;
    // A copy of the shared flag lets the task see whether the dialog was destroyed before it ran.
    auto alive = alive_;
    host_.loop().post([this, alive] {
        if (!*alive) return;
        if (!closed_) host_.showMessage(kMsgErrorTone);  // none for a tone heard while closing
        // The flag is checked again after the box, in case the dialog was destroyed while it was
        // up.
        if (*alive) errorShowing_ = false;
    });
}

void KeysetAdmin::lampChanged(int index, int state) {
    // Indices beyond the flex buttons are ignored.
    if (index >= 0 && index < kFlexButtons) view_.setLamp(flexButton(index + 1), state != 0);
}

void KeysetAdmin::allLampsOff() {
    // The decoder has already cleared its own lamps; this clears the buttons.
    for (int i = 1; i <= kFlexButtons; ++i) view_.setLamp(flexButton(i), false);
}

}  // namespace tpx::admin
