// TpxDiag's own commands: ids, menu texts, status-bar prompts, the toolbar and the enabling
// rules. The Commands menu (ids 32801 and up) is built from the diagnostic command table.
#pragma once

#include <span>
#include <string_view>

namespace tpx::diag {

enum CommandId : int {
    kCmdSerialConnect = 32774,
    kCmdSerialDisconnect = 32775,
    kCmdSerialConfigure = 32776,
    kCmdModemConnect = 32777,
    kCmdModemDisconnect = 32778,
    kCmdModemConfigure = 32779,
    kCmdCommandBar = 32789,
    kCmdCommandsPlaceholder = 32795,  // "Temp", removed when the Commands menu is built
    kCmdInputBoxBar = 32794,
    kCmdClearNew = 32833,
    kCmdFileNew = 57600,  // Ctrl+N, on no menu
    kCmdFileOpen = 57601,
    kCmdFileSave = 57603,
    kCmdFileSaveAs = 57604,
    kCmdPrintSetup = 57606,
    kCmdPrint = 57607,
    kCmdPrintPreview = 57609,
    kCmdRecentFile1 = 57616,  // the recent-file list: 57616 .. 57619
    kCmdAbout = 57664,
    kCmdExit = 57665,
    kCmdToolbar = 59392,
    kCmdStatusBar = 59393,
};

enum MenuId { kMenuFile, kMenuConnection, kMenuCommands, kMenuView, kMenuHelp };

struct CommandInfo {
    CommandId id;
    MenuId menu;
    std::string_view text;      // menu text with its "&" mnemonic
    std::string_view shortcut;  // "Ctrl+O", or empty
    std::string_view prompt;    // status-bar prompt, then "\n" and the tool tip when there is one
};

// Menu order (the recent-file list sits before Exit; the Commands menu is built apart).
std::span<const CommandInfo> commandTable();
const CommandInfo* findCommand(int id);
std::string_view menuTitle(MenuId menu);
// Toolbar buttons left to right; 0 is a separator.
std::span<const int> toolbarLayout();

// What the enabling rules look at.
struct LinkState {
    bool serialConnected = false;
    bool modemConnected = false;
    bool modemBusy = true;
};

bool commandEnabled(int id, const LinkState& s);

}  // namespace tpx::diag
