// TpxAdmin's shell on a recording line with the recording host, a command file of the
// test's own in place of the shipped one: the fixture of the program execution and keyset
// replica tests, which check the bytes sent and feed the switch's answers by hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/files.h"
#include "common/virtualloop.h"
#include "recorder.h"
#include "shellhost.h"
#include "testutil.h"
#include "tpxadmin/shell/adminshell.h"

namespace tpx {

struct RecordedShellFixture : ::testing::Test {
    ~RecordedShellFixture() override {  // the dialogs go before the shell
        host.panels.close();
        host.tree.reset();
        host.keysetAdmin.reset();
    }
    // The shell with `commandFile` as the command file of `model`, the link open, keyset
    // emulation on.
    void startShell(const char* commandFile, int model) {
        seedHome(home.path(), TPX_SOURCE_DATA_DIR);
        writeText(home.path() / "DATA" / (model >= 4 ? "ADM12.cmd" : "ADM56.cmd"), commandFile);
        shell = std::make_unique<admin::AdminShell>(loop, opener, host, home.path(), home.path() / "trace.txt");
        host.shell = shell.get();
        shell->create();
        ASSERT_TRUE(shell->link().openSerial());
        shell->session().model = static_cast<std::int8_t>(model);
        shell->link().setReceiveMode(admin::kModeKeyset);
    }
    std::size_t mark() const { return opener.log.size(); }
    // The bytes written since `from` (an index into the device log), each with the virtual
    // time it left.
    struct Sent {
        Bytes bytes;
        std::vector<std::int64_t> at;
    };
    Sent sentAt(std::size_t from) const {
        Sent out;
        for (std::size_t i = from; i < opener.log.size(); ++i) {
            const std::string& w = opener.log[i].what;
            if (w.rfind("write ", 0) != 0) continue;
            for (std::size_t p = 6; p + 1 < w.size(); p += 3) {
                out.bytes.push_back(static_cast<std::uint8_t>(std::stoi(w.substr(p, 2), nullptr, 16)));
                out.at.push_back(opener.log[i].atMs);
            }
        }
        return out;
    }
    Bytes sentSince(std::size_t from) const { return sentAt(from).bytes; }
    // The switch sends `bytes`; posted notes are delivered.
    void fromSwitch(Bytes bytes) {
        opener.last->sink(bytes);
        loop.runReady();
    }

    TempDir home;
    VirtualLoop loop{1'800'000'000, {9, 0, 0}};
    ShellHost host;
    RecordingOpener opener{loop};
    std::unique_ptr<admin::AdminShell> shell;
};

}  // namespace tpx
