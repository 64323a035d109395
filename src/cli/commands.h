// The tpx subcommands. Each file defines one: its options (through Command) and its run.
#pragma once

#include "cli/command.h"

namespace tpx::cli {

void defineConsole(Command& c);
void defineIdentify(Command& c);
void defineDownload(Command& c);
void defineUpload(Command& c);
void definePrograms(Command& c);
void defineUpgradeLocal(Command& c);
void defineUpgradeRemote(Command& c);
void defineDecodeTrace(Command& c);
void defineShell(Command& c);
void defineCapture(Command& c);

inline constexpr Subcommand kSubcommands[] = {
    {"console", defineConsole},
    {"identify", defineIdentify},
    {"download", defineDownload},
    {"upload", defineUpload},
    {"programs", definePrograms},
    {"upgrade-local", defineUpgradeLocal},
    {"upgrade-remote", defineUpgradeRemote},
    {"decode-trace", defineDecodeTrace},
    {"shell", defineShell},
    {"capture", defineCapture},
};

}  // namespace tpx::cli
