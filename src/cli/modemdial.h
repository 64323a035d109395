// What the subcommands that dial through a Hayes modem say when the call does not come
// about: one exit status and one line per answer of the modem.
#pragma once

#include <string>

#include "cli/command.h"
#include "common/hayes.h"

namespace tpx::cli {

// The modem sent nothing back to its init string or the first AT.
Failure modemSilent(const std::string& where);
// The modem's final answer to "ATDT<number>" when it is not CONNECT: BUSY, NO ANSWER and
// NO CARRIER are the far end (4); NO DIALTONE and ERROR are this end (3).
Failure dialFailure(const std::string& where, const std::string& number, ModemAnswer answer);

}  // namespace tpx::cli
