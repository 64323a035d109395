// The tpx subcommands. Each file defines one: its options (through Command) and its run.
#pragma once

#include "cli/command.h"

namespace tpx::cli {

// Each define function fills the Command it is given with its subcommand's options, its usage
// checks and its run body, which returns one of the ExitStatus values.
void defineConsole(Command& c);
void defineIdentify(Command& c);
void defineDownload(Command& c);
void defineUpload(Command& c);
void definePrograms(Command& c);
void defineProgram(Command& c);
void defineUpgradeLocal(Command& c);
void defineUpgradeRemote(Command& c);
void definePorts(Command& c);
void defineDecodeTrace(Command& c);
void defineSpeedDial(Command& c);
void defineStationNames(Command& c);
void defineShell(Command& c);
void defineCapture(Command& c);
void defineBackup(Command& c);
void defineRestore(Command& c);
void defineDiff(Command& c);

// Pairs each subcommand's command-line name with the function that defines it. Every define
// function declared above appears exactly once, and no name repeats, so a new subcommand needs
// both a declaration and an entry here.
inline constexpr Subcommand kSubcommands[] = {
    {"console", defineConsole},
    {"identify", defineIdentify},
    {"download", defineDownload},
    {"upload", defineUpload},
    {"programs", definePrograms},
    {"program", defineProgram},
    {"upgrade-local", defineUpgradeLocal},
    {"upgrade-remote", defineUpgradeRemote},
    {"ports", definePorts},
    {"decode-trace", defineDecodeTrace},
    {"speed-dial", defineSpeedDial},
    {"station-names", defineStationNames},
    {"shell", defineShell},
    {"capture", defineCapture},
    {"backup", defineBackup},
    {"restore", defineRestore},
    {"diff", defineDiff},
};

}  // namespace tpx::cli
