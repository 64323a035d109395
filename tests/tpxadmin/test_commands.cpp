/*
 * Checks the pure command rules of the shell: which commands `commandRuleAllows` permits for each
 * `ShellState`, and whether the menu and toolbar tables are well formed. A `ShellState` is built
 * with designated initializers, so every field not named keeps its default. `commandEnabled` is
 * expected to match the rule alone, because every command in the table is implemented.
 */
#include <gtest/gtest.h>

#include <set>

#include "tpxadmin/shell/commands.h"

using namespace tpx::admin;

TEST(Commands, EnablingRules) {
    // Link type 2 with no port open refuses Port but still allows Dial Phone and Flash Upload.
    ShellState isdnDown{.linkType = 2};
    EXPECT_FALSE(commandRuleAllows(kCmdPort, isdnDown));
    EXPECT_TRUE(commandRuleAllows(kCmdDialPhone, isdnDown));
    EXPECT_TRUE(commandRuleAllows(kCmdFlashUpload, isdnDown));

    // An open working dialog blocks Flash Upload, Download and Port, but not Dial Phone.
    ShellState modemWorking{.serialOpen = true, .linkType = 1, .dialogOpen = true};
    EXPECT_TRUE(commandRuleAllows(kCmdDialPhone, modemWorking));
    EXPECT_FALSE(commandRuleAllows(kCmdFlashUpload, modemWorking));
    EXPECT_FALSE(commandRuleAllows(kCmdDownload, modemWorking));
    EXPECT_FALSE(commandRuleAllows(kCmdPort, modemWorking));

    ShellState directNone{};
    EXPECT_TRUE(commandRuleAllows(kCmdFlashUpload, directNone));
    EXPECT_TRUE(commandRuleAllows(kCmdSettings, directNone));
    EXPECT_TRUE(commandRuleAllows(kCmdPort, directNone));
    EXPECT_FALSE(commandRuleAllows(kCmdAdmin, directNone));
    EXPECT_FALSE(commandRuleAllows(kCmdDialPhone, directNone));

    ShellState directUp{.serialOpen = true};
    EXPECT_FALSE(commandRuleAllows(kCmdSettings, directUp));
    EXPECT_TRUE(commandRuleAllows(kCmdReset, directUp));
    EXPECT_FALSE(commandRuleAllows(kCmdLcrUpload, directUp));
    // LCR upload depends on `partialTableLoaded` as well as on an open port.
    directUp.partialTableLoaded = true;
    EXPECT_TRUE(commandRuleAllows(kCmdLcrUpload, directUp));

    ShellState log{.logOpen = true, .helpDialogOpen = true};
    EXPECT_FALSE(commandRuleAllows(kCmdOpenLog, log));
    EXPECT_TRUE(commandRuleAllows(kCmdCloseLog, log));
    EXPECT_FALSE(commandRuleAllows(kCmdHelpContents, log));

    // Every command of the menu is built: its rule alone decides.
    for (const auto& c : commandTable()) EXPECT_TRUE(commandImplemented(c.id)) << c.id;
    EXPECT_TRUE(commandEnabled(kCmdKeysetAdm, directUp));
    EXPECT_FALSE(commandEnabled(kCmdKeysetAdm, ShellState{.serialOpen = true, .dialogOpen = true}));
    EXPECT_TRUE(commandEnabled(kCmdAdmin, directUp));
    EXPECT_EQ(portCommandText(true), "&Port Close");
    EXPECT_EQ(portCommandText(false), "&Port Open");
}

TEST(Commands, MenuAndToolbarTables) {
    std::set<int> ids;
    for (const auto& c : commandTable()) {
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
        // Each prompt holds the status-bar text and the tool tip, split by a newline.
        EXPECT_NE(c.prompt.find('\n'), std::string_view::npos) << c.id;  // prompt and tool tip
    }
    EXPECT_EQ(ids.size(), 22u);
    std::vector<int> toolbar(toolbarLayout().begin(), toolbarLayout().end());
    // Zeros sit between groups of command ids in the toolbar layout.
    EXPECT_EQ(toolbar, (std::vector<int>{32771, 32772, 0, 32776, 32777, 0, 32784, 32787, 32785, 32786,
                                         32780, 32781, 0, 57664, 32829}));
    EXPECT_EQ(findCommand(kCmdUpload)->prompt, "UpLoad to TPX\nUpload");
    EXPECT_EQ(findCommand(kCmdOpenLog)->prompt, "Open a communications log file\nOpen Log");
}
