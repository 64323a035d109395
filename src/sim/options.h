// tpxsim's command line: its options, the check of every value and the help made from the
// same table. The option parser (CLI11) lives in options.cpp alone. A value is taken only
// whole and in its range ("9600x", a model code no switch has, a fault the simulator does
// not know are refused), so a test that names a fault wrongly fails at once instead of
// running against a switch without it.
#pragma once

#include <string>
#include <vector>

#include "sim/hayesmodem.h"
#include "sim/isdn/network.h"
#include "sim/isdn/switchparty.h"
#include "sim/maintshell.h"
#include "sim/switchsim.h"
#include "sim/upgradememory.h"

namespace tpx::sim {

// What the command line asks for, with the defaults of the options not given.
struct SimOptions {
    SimOptions() { sim.password = "1234"; }

    SimConfig sim;     // the switch on the line (and behind the ISDN number)
    std::string link;  // --pty: the symbolic link to make
    int lineRate = 0;  // --line-rate: the rate the line must be set to (0: any)
    std::string dumpDir;
    int isdnPort = -1;  // --isdn: the network's port (0: any free one); -1: no network
    std::string isdnNumber = "0123";
    int isdnRate = 64000;
    std::string capiHome;
    IsdnSwitchFaults isdnFaults;  // the switch's side of an ISDN call
    IsdnFaults networkFaults;     // the network's
    std::string upgradeSystem;    // --upgrade: "TPX-12" or "TPX-24W"; empty: none
    std::string upgradeVersion;
    UpgradeFaults upgradeFaults;
    std::string imagesDir;  // --make-images
    bool modem = false;
    ModemConfig modemConfig;
    bool shell = false;
    ShellConfig shellConfig;
};

// The outcome of reading a command line.
struct CommandLine {
    enum class Then { Run, Help, Version, Refuse };
    Then then = Then::Run;
    SimOptions options;  // Run: what to run
    // Refuse: the one line that says what is wrong (naming the option and its value) and
    // where to look, without the program's name.
    std::string error;
};

// Reads `args` (the arguments after the program's name). Never exits or prints.
CommandLine readCommandLine(const std::vector<std::string>& args);

// What --help prints: the usage lines (the man page's synopsis), a description, every
// option from the parser's own table, and the signals.
std::string helpText();

}  // namespace tpx::sim
