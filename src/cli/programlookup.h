// Finding a program of the command table by its text, as a user writes it on the command
// line: without regard to case, naming the texts that come close when none matches.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "tpxadmin/programming/commandfile.h"
#include "tpxadmin/session/adminsession.h"

namespace tpx::cli {

// A program of the tree whose text is `text` without regard to case: its record index, or
// -1 with `near` holding (up to five of) the texts that come close.
int findProgram(const admin::CommandTable& table, const std::string& text, std::vector<std::string>& near);

// The same for a program that can be started (a classic file's record needs a program
// code); -1 with `problem` holding the error line.
int findStartableProgram(const admin::CommandTable& table, const std::string& text, std::string& problem);

// The failure for a switch whose model's command file the program folder `home` lacks.
Failure missingCommandFile(const std::filesystem::path& home, const admin::SessionValues& ident,
                           const std::string& where);

// The same for the table of a switch that identified itself as `ident` (`where`: its link, for
// the error line); -1 with `failure`. A text that no command file has, for any model, nation
// or version, is the user's mistake (exit 2, naming the near texts). Anything else that is not
// there is the switch's answer (exit 1, naming the switch as it identified itself): the
// program is its model's only for other versions or nations, or another model's, or the
// identification is not one the files know (no command file for the model, a version that is
// no version text, a nation that nation.txt does not name), as one garbled on the line is.
int findSwitchProgram(const admin::CommandTable& table, const std::filesystem::path& home,
                      const admin::SessionValues& ident, const std::string& where, const std::string& text,
                      Failure& failure);

}  // namespace tpx::cli
