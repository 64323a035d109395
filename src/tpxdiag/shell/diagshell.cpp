#include "tpxdiag/shell/diagshell.h"

namespace tpx::diag {

namespace {
using Icon = DiagHost::Icon;
using Buttons = DiagHost::Buttons;
using Answer = DiagHost::Answer;
}  // namespace

DiagShell::DiagShell(EventLoop& loop, DeviceOpener& opener, Profile& profile, DiagHost& host,
                     std::filesystem::path startDir)
    : loop_(loop),
      profile_(profile),
      host_(host),
      startDir_(std::move(startDir)),
      serial_(opener),
      console_(host, loop, startDir_) {
    serial_.settings() = SerialSettings::fromProfile(profile_);
}

DiagShell::~DiagShell() { serial_.close(); }

bool DiagShell::create() {
    switch (table_.load(startDir_)) {
        case DiagCommandTable::Load::CannotOpen:
            host_.message("Cannot open 'CmdConf.txt' file.\n\nThe program will be terminated...", "File Error", Icon::Error);
            return false;
        case DiagCommandTable::Load::InvalidData:
            host_.message("'CmdConf.txt' file has invalid data.\n\nThe program will be terminated...",
                          "File Format Error", Icon::Error);
            return false;
        case DiagCommandTable::Load::Loaded: break;
    }
    bar_.refresh(profile_, table_);
    host_.captionsChanged();
    return true;
}

void DiagShell::shutDown() {
    if (serialConnected_) closeSerial();
}

// ---- connection ----

void DiagShell::serialConfigure() {
    if (!commandEnabled(kCmdSerialConfigure)) return;
    const auto shown = SerialDialogValues::shownFor(serial_.settings(), SerialSettings::configured(profile_));
    auto answer = host_.askSerialSettings(shown);
    if (!answer) return;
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
    clearNew();
    SysStatus why;
    const bool opened = serial_.open([this](ByteView chunk) { received(chunk); },
                                     [this](int error) { linkLost(error); }, &why);
    if (!opened) {
        serialConnected_ = false;
        host_.noteLinkError(why);
        host_.message("Failed to establish serial port connection...", "Serial Port Connection Error", Icon::Error);
        return;
    }
    serialConnected_ = true;
    console_.setViewMode(ViewMode::Live);
    host_.commandsChanged();
    host_.message("Serial port connection is established...", "Serial Port Connected", Icon::Information);
    // The opening write wakes the switch's shell.
    if (serialConnected_) supervisedWrite("\r");
}

void DiagShell::serialDisconnect() {
    if (!commandEnabled(kCmdSerialDisconnect)) return;
    if (host_.message("Are you sure to disconnect serial port connection ?", "Serial Port Disconnect Confirmation",
                      Icon::Question, Buttons::YesNo) != Answer::Yes)
        return;
    closeSerial();
    clearNew();
}

void DiagShell::closeSerial() {
    closingWrite();
    serial_.close();
    host_.message("Serial port connection disconnected...", "Serial Port Disconnected", Icon::Information);
    serialConnected_ = false;
    host_.commandsChanged();
}

void DiagShell::closingWrite() {
    if (!outsideShell_) rawSend("x\r");
}

void DiagShell::linkLost(int error) {
    // The device went away under the link (an adapter unplugged): nothing more arrives;
    // the link stays open until the user disconnects.
    host_.noteLinkError(SysStatus(error, "read " + std::string("COM") + std::to_string(serial_.settings().port + 1)));
}

// ---- document ----

void DiagShell::clearNew() {
    documentPath_.reset();
    console_.clear();
    host_.documentChanged();
}

SysStatus DiagShell::openDocument(const std::filesystem::path& path) {
    SysStatus st = console_.open(path);
    if (!st) return st;
    documentPath_ = path;
    host_.documentChanged();
    return {};
}

SysStatus DiagShell::saveDocument(const std::filesystem::path& path) {
    SysStatus st = console_.save(path);
    if (!st) return st;
    documentPath_ = path;
    host_.documentChanged();
    return {};
}

std::string DiagShell::windowTitle() const {
    const std::string doc = documentPath_ ? documentPath_->filename().string() : kDocName;
    return doc + " - " + kAppTitle;
}

// ---- sending ----

void DiagShell::rawSend(std::string_view bytes) {
    if (serialConnected_) serial_.write(asBytes(bytes));
}

void DiagShell::supervisedWrite(std::string_view text) {
    if (!anyLink() || text.empty()) return;
    console_.setViewMode(ViewMode::Live);
    rawSend(text);
}

std::string DiagShell::composeCommand(int k) const {
    if (k < 0 || k >= DiagCommandTable::kMaxCommands) return {};
    const DiagCommand& c = table_.entry(k);
    // Commands with arguments ask for them in the maintenance-shell session; without it
    // they send nothing but the line end.
    return c.argumentCount == 0 ? c.sendText : std::string();
}

void DiagShell::startFreshAfterFile() {
    // The next command or line after an opened file starts a fresh capture.
    if (console_.viewMode() == ViewMode::File) clearNew();
}

void DiagShell::writeLine(const std::string& text) {
    supervisedWrite(text);
    // The line end goes even when the text itself did not.
    supervisedWrite("\r");
}

void DiagShell::submitCommand(int k, bool focusAfter) {
    if (!anyLink()) {
        host_.focusInputLine();
        return;
    }
    startFreshAfterFile();
    writeLine(composeCommand(k));
    if (focusAfter) host_.focusInputLine();
}

void DiagShell::submitMenuCommand(int k) { submitCommand(k, false); }

void DiagShell::submitButton(int button) {
    if (button < 0 || button >= CommandBar::kButtons) return;
    const int k = bar_.assignments()[static_cast<std::size_t>(button)];
    if (k != -1) submitCommand(k, true);
}

void DiagShell::execute(int selected) {
    if (!anyLink()) {
        host_.focusInputLine();
        return;
    }
    const std::string text = composeCommand(selected);
    if (text.empty()) {
        host_.clearCommandList();
        return;
    }
    startFreshAfterFile();
    writeLine(text);
    host_.focusInputLine();
}

void DiagShell::enterLine(const std::string& typed) {
    if (!anyLink()) {
        host_.clearInputLine();
        host_.focusInputLine();
        return;
    }
    if (typed.size() > kLineMax) {
        host_.message("Cannot enter more than 40 characters...", "Input Error", Icon::Error);
        host_.focusInputLine();
        return;
    }
    startFreshAfterFile();
    writeLine(typed);
    host_.clearInputLine();
    host_.focusInputLine();
}

void DiagShell::customize(const std::array<int, CommandBar::kButtons>& selectedItems) {
    bar_.customize(selectedItems, profile_, table_);
    host_.captionsChanged();
}

// ---- receiving ----

void DiagShell::received(ByteView chunk) {
    if (!anyLink()) return;
    console_.append(chunk);
    console_.sizeCheck();
}

}  // namespace tpx::diag
