/*
 * Holds TpxDiag's own commands as constant tables and answers the main frame's questions about
 * them: the menu entries in menu order, each with its mnemonic text, shortcut and status-bar
 * prompt, the toolbar's button order, the menu titles, and which commands the current link state
 * enables. Lookups only scan the fixed arrays, so nothing here changes at run time.
 */
#include "tpxdiag/shell/commands.h"

#include <array>

namespace tpx::diag {

namespace {
// Each prompt holds the status-bar text, then after "\n" the tool tip when there is one. The
// Ctrl+N entry is last and has no menu text, so only its shortcut reaches it.
constexpr std::array<CommandInfo, 20> kCommands = {{
    {kCmdFileOpen, kMenuFile, "&Open...", "Ctrl+O", "Open an existing capture file\nOpen"},
    {kCmdFileSave, kMenuFile, "&Save", "Ctrl+S", "Save the capture\nSave"},
    {kCmdFileSaveAs, kMenuFile, "Save &As...", "", "Save the capture under a new name\nSave As"},
    {kCmdPrint, kMenuFile, "&Print...", "Ctrl+P", "Print the capture\nPrint"},
    {kCmdPrintPreview, kMenuFile, "Print Pre&view", "", "Show the pages as they will be printed\nPrint Preview"},
    {kCmdPrintSetup, kMenuFile, "P&rint Setup...", "", "Choose the printer and its options\nPrint Setup"},
    {kCmdExit, kMenuFile, "E&xit", "", "Quit the application\nExit"},
    {kCmdSerialConnect, kMenuConnection, "&Serial Port Connect", "", "Establish serial port communication"},
    {kCmdSerialDisconnect, kMenuConnection, "S&erial Port Disconnect", "", "Disconnect serial port communication"},
    {kCmdSerialConfigure, kMenuConnection, "Se&rial Port Configure", "", "Configure serial port"},
    {kCmdModemConnect, kMenuConnection, "&Modem Connect", "", "Establish modem communication"},
    {kCmdModemDisconnect, kMenuConnection, "M&odem Disconnect", "", "Disconnect modem communication"},
    {kCmdModemConfigure, kMenuConnection, "Mo&dem Configure", "", "Configure modem"},
    {kCmdToolbar, kMenuView, "&Toolbar", "", "Show or hide the toolbar\nToggle ToolBar"},
    {kCmdStatusBar, kMenuView, "&Status Bar", "", "Show or hide the status bar\nToggle StatusBar"},
    {kCmdCommandBar, kMenuView, "Co&mmand Bar", "", "Show or hide the command bar\nToggle CommandBar"},
    {kCmdInputBoxBar, kMenuView, "&Input Box Bar", "", "Show or hide the input box bar\nToggle CommandBar"},
    {kCmdClearNew, kMenuView, "&Clear New", "", "Clears the screen and starts a new document"},
    {kCmdAbout, kMenuHelp, "&About TPX Remote Diagnostic Tool...", "", "Display program information and version\nAbout"},
    {kCmdFileNew, kMenuFile, "", "Ctrl+N", "Start a new capture\nNew"},
}};

// Each 0 is a separator, so the 14 entries give nine buttons in six groups.
constexpr std::array<int, 14> kToolbar = {kCmdFileOpen,      kCmdFileSave, 0, kCmdPrint, 0,           kCmdSerialConnect, kCmdSerialDisconnect,
                                          0,                 kCmdModemConnect, kCmdModemDisconnect, 0, kCmdClearNew, 0, kCmdAbout};
}  // namespace

std::span<const CommandInfo> commandTable() { return kCommands; }

// A linear scan over the 20 entries; ids not in the table, such as the Commands menu's and the
// recent files', give nullptr.
const CommandInfo* findCommand(int id) {
    for (const auto& c : kCommands)
        if (c.id == id) return &c;
    return nullptr;
}

std::string_view menuTitle(MenuId menu) {
    switch (menu) {
        case kMenuFile: return "&File";
        case kMenuConnection: return "&Connection";
        case kMenuCommands: return "Co&mmands";
        case kMenuView: return "&View";
        case kMenuHelp: return "&Help";
    }
    // Reached only for a value outside the enumeration, which gets an empty title.
    return {};
}

std::span<const int> toolbarLayout() { return kToolbar; }

// Connect and Configure for either link need both links down. Each Disconnect needs its own link
// up and the other down, and Modem Disconnect also waits while the modem is busy. For example,
// serial up and modem down enables only Serial Disconnect of these six; every other id is always
// enabled.
bool commandEnabled(int id, const LinkState& s) {
    const bool none = !s.serialConnected && !s.modemConnected;
    switch (id) {
        case kCmdSerialConnect:
        case kCmdSerialConfigure:
        case kCmdModemConnect:
        case kCmdModemConfigure: return none;
        case kCmdSerialDisconnect: return s.serialConnected && !s.modemConnected;
        case kCmdModemDisconnect: return s.modemConnected && !s.serialConnected && !s.modemBusy;
        default: return true;
    }
}

}  // namespace tpx::diag
