// TpxAdmin's shell against the in-process simulated switch on virtual time, with the
// recording host: the fixture of the command tree and program execution tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "common/files.h"
#include "common/virtualloop.h"
#include "shellhost.h"
#include "sim/simlink.h"
#include "testutil.h"
#include "tpxadmin/shell/adminshell.h"
#include "tpxadmin/shell/commandtree.h"

namespace tpx {

using namespace tpx::admin;

struct SimShellFixture : ::testing::Test {
    SimShellFixture() { seedHome(home.path(), TPX_SOURCE_DATA_DIR); }
    ~SimShellFixture() override {  // the dialogs go before the shell
        host.panels.close();
        host.tree.reset();
        host.keysetAdmin.reset();
    }

    void startSwitch(sim::SimConfig cfg = {}) {
        cfg.baud = 9600;
        line = std::make_unique<sim::SimLine>(loop, cfg);
        opener = std::make_unique<sim::SimOpener>(*line);
        shell = std::make_unique<AdminShell>(loop, *opener, host, home.path(), home.path() / "trace.txt");
        host.shell = shell.get();
        shell->create();
        shell->link().settings().baudRate = cfg.baud;
        ASSERT_TRUE(shell->link().openSerial());
    }
    sim::SwitchSim& sw() { return line->sim(); }
    // Key codes the switch received from `from` on.
    Bytes keysSince(std::size_t from) const {
        const Bytes& r = line->sim().received();
        return Bytes(r.begin() + static_cast<std::ptrdiff_t>(std::min(from, r.size())), r.end());
    }
    // Selects the tree item with `text` and presses OK.
    void start(const std::string& text) {
        CommandTree* tree = host.openTree();
        ASSERT_TRUE(tree);
        tree->selectionChanged(text);
        ASSERT_GE(tree->selectedRecord(), 0) << text;
        EXPECT_EQ(tree->ok(false), CommandTree::OkAction::Started);
        loop.advance(500);  // the switch's answer
    }

    TempDir home;
    VirtualLoop loop{1'800'000'000, {9, 0, 0}};
    ShellHost host;
    std::unique_ptr<sim::SimLine> line;
    std::unique_ptr<sim::SimOpener> opener;
    std::unique_ptr<AdminShell> shell;
};

}  // namespace tpx
