// The slot table for board trace decoding on the command line: --user FILE.usr takes it from
// a user file's header as a transfer would, --slot N=TYPE[:KIND] sets one slot; the options
// apply in command-line order, so a later one wins.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "tpxadmin/transfer/userfile.h"

namespace tpx::cli {

// Declares --user and --slot on `c`; their uses are collected into `steps`.
void addSlotTableOptions(Command& c, std::vector<Step>& steps);

// The table the options describe; a failure (exit status 2) for a file that cannot be read
// or is no user file, a slot outside 0 to 17, or an unknown type; also when no option gave
// a slot at all (nothing could be decoded).
Failure slotTableFrom(const std::vector<Step>& steps, admin::BoardTable& table);

}  // namespace tpx::cli
