/*
 * The menu command catalogue of the main frame: for each command its id, its menu, its menu text
 * with an & mnemonic, and two texts split by a newline. The file also holds the toolbar order and
 * the list of implemented ids. commandRuleAllows decides from a ShellState snapshot whether a
 * command is enabled, and portCommandText turns the Port command into Open or Close by the link
 * state.
 */
#include "tpxadmin/shell/commands.h"

#include <algorithm>
#include <array>

namespace tpx::admin {

namespace {
// Each of the 22 ids appears once, so findCommand's first match is the only match.
constexpr std::array<CommandInfo, 22> kCommands = {{
    {kCmdOpenLog, kMenuFile, "&Open Log File...", "Open a communications log file\nOpen Log"},
    {kCmdCloseLog, kMenuFile, "&Close Log File", "Close the communications log file\nClose Log"},
    {kCmdExit, kMenuFile, "E&xit", "Quit the application\nExit"},
    {kCmdAdmin, kMenuAdmin, "&Admin", "Program the TPX through the command tree\nAdmin"},
    {kCmdSysSpeed, kMenuAdmin, "&Sys Speed", "Edit the system speed dial table\nSystem Speed Dial"},
    {kCmdStaName, kMenuAdmin, "Sta &Name", "Edit the station names\nStation Name"},
    {kCmdKeysetAdm, kMenuAdmin, "&Keyset adm", "Program the TPX from a keyset replica\nKeyset Admin"},
    {kCmdBoardTrace, kMenuAdmin, "Board &Trace Setting", "Set the board configuration for trace decoding\nBoard Trace"},
    {kCmdUpload, kMenuTransfer, "&UpLoad", "UpLoad to TPX\nUpload"},
    {kCmdDownload, kMenuTransfer, "&DownLoad", "Download from TPX\nDownLoad"},
    {kCmdLcrUpload, kMenuTransfer, "&LCR Upload", "Upload the partial (LCR) area to TPX\nLCR Upload"},
    {kCmdFlashUpload, kMenuTransfer, "&Flash Upload", "Upgrade the TPX software\nFlash Upload"},
    {kCmdReset, kMenuTransfer, "&Reset", "Reset the TPX system\nReset"},
    {kCmdPort, kMenuCommPort, "&Port Open", "Open or close the communications port\nPort Open/Close"},
    {kCmdSettings, kMenuCommPort, "&Settings...", "Change the communication settings\nSettings"},
    {kCmdDialPhone, kMenuCommPort, "&Dial Phone...", "Dial a phone number\nDial Phone"},
    {kCmdPhoneBookDial, kMenuCommPort, "Phone&Book Dial", "Dial a site from the phone book\nPhone Book"},
    {kCmdToolbar, kMenuView, "&Toolbar", "Show or hide the toolbar\nToggle ToolBar"},
    {kCmdStatusBar, kMenuView, "&Status Bar", "Show or hide the status bar\nToggle StatusBar"},
    // "&Status Bar" has S: the same text, its mnemonic on C so that Alt+V,C reaches it.
    {kCmdClearScreen, kMenuView, "&ClearScreen", "Clear the terminal screen\nClear Screen"},
    {kCmdHelpContents, kMenuHelp, "&Contents on Admin", "Help on remote admin programming\nHelp Contents"},
    {kCmdAbout, kMenuHelp, "&About TpxAdmin..", "Display program information and version\nAbout"},
}};

// Zero entries are not command ids; toolbarLayout hands them on unchanged with the rest of the
// order.
constexpr std::array<int, 15> kToolbar = {kCmdOpenLog, kCmdCloseLog, 0,           kCmdDialPhone,
                                          kCmdPhoneBookDial, 0,      kCmdAdmin,   kCmdKeysetAdm,
                                          kCmdSysSpeed, kCmdStaName, kCmdUpload,  kCmdDownload,
                                          0,           kCmdAbout,    kCmdHelpContents};

// These 22 ids are exactly those of kCommands, so commandImplemented is true for every catalogue
// entry and false for any other id.
constexpr std::array<int, 22> kImplemented = {
    kCmdOpenLog, kCmdCloseLog, kCmdExit,    kCmdFlashUpload, kCmdPort,   kCmdSettings, kCmdClearScreen, kCmdToolbar,
    kCmdStatusBar, kCmdAbout, kCmdReset,   kCmdUpload,      kCmdDownload, kCmdLcrUpload, kCmdDialPhone, kCmdAdmin,
    kCmdPhoneBookDial, kCmdBoardTrace, kCmdSysSpeed, kCmdStaName, kCmdKeysetAdm, kCmdHelpContents};
}  // namespace

std::span<const CommandInfo> commandTable() { return kCommands; }

// A linear scan over the 22 entries; nullptr when the id is not in the catalogue.
const CommandInfo* findCommand(int id) {
    for (const auto& c : kCommands)
        if (c.id == id) return &c;
    return nullptr;
}

// The switch covers each MenuId, and the empty view after it is returned only for a value outside
// them.
std::string_view menuTitle(MenuId menu) {
    switch (menu) {
        case kMenuFile: return "&File";
        case kMenuAdmin: return "&Admin";
        case kMenuTransfer: return "&Transfer";
        case kMenuCommPort: return "&CommPort";
        case kMenuView: return "&View";
        case kMenuHelp: return "&Help";
    }
    return {};
}

std::span<const int> toolbarLayout() { return kToolbar; }

bool commandImplemented(int id) {
    return std::find(kImplemented.begin(), kImplemented.end(), id) != kImplemented.end();
}

// Every case reads only the snapshot, so the answer can be recomputed whenever the host's
// commandsChanged fires. Ids without a case fall to true.
bool commandRuleAllows(int id, const ShellState& s) {
    const bool up = s.linkUp();
    // A working command needs the link up and no working dialog open. With the link up but a
    // dialog open, Admin, transfers, Reset and Board Trace all grey out.
    const bool working = up && !s.dialogOpen;
    // For linkType 1, dialing needs only the serial port open. For linkType 2, it needs ISDN not
    // running and no dialog open; linkType 0 never dials.
    const bool dialable = (s.serialOpen && s.linkType == 1) ||
                          (s.linkType == 2 && !s.isdnRunning && !s.dialogOpen);
    switch (id) {
        case kCmdOpenLog: return !s.logOpen;
        case kCmdCloseLog: return s.logOpen;
        case kCmdAdmin:
        case kCmdSysSpeed:
        case kCmdStaName:
        case kCmdKeysetAdm:
        case kCmdUpload:
        case kCmdDownload:
        case kCmdReset:
        case kCmdBoardTrace: return working;
        case kCmdLcrUpload: return s.partialTableLoaded && working;
        // Flash Upload does not need the link up: any link type other than 1 allows it while no
        // dialog is open.
        case kCmdFlashUpload: return s.linkType != 1 && !s.dialogOpen;
        // For linkType 2 with ISDN not running, Port is disabled. Example: type 2 with isdnRunning
        // false gives !(true && true), which is false.
        case kCmdPort: return !s.dialogOpen && !(s.linkType == 2 && !s.isdnRunning);
        case kCmdSettings: return !up && !s.dialogOpen;
        case kCmdDialPhone:
        case kCmdPhoneBookDial: return dialable;
        case kCmdHelpContents: return !s.helpDialogOpen;
        default: return true;  // Exit, Clear Screen, the bars, About
    }
}

// The Port item's text follows the link state, so the same id shows "&Port Close" while the link
// is up.
std::string_view portCommandText(bool linkUp) { return linkUp ? "&Port Close" : "&Port Open"; }

}  // namespace tpx::admin
