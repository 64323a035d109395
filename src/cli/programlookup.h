// Finding a program of the command table by its text, as a user writes it on the command
// line: without regard to case, naming the texts that come close when none matches.
#pragma once

#include <string>
#include <vector>

#include "tpxadmin/programming/commandfile.h"

namespace tpx::cli {

// A program of the tree whose text is `text` without regard to case: its record index, or
// -1 with `near` holding (up to five of) the texts that come close.
int findProgram(const admin::CommandTable& table, const std::string& text, std::vector<std::string>& near);

// The same for a program that can be started (a classic file's record needs a program
// code); -1 with `problem` holding the error line.
int findStartableProgram(const admin::CommandTable& table, const std::string& text, std::string& problem);

}  // namespace tpx::cli
