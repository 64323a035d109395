/*
 * Holds the wizard's checks and texts that need no widgets. userInfoProblem returns the message of
 * the first failing check, or an empty string when all pass. upgradeStateText supplies the closing
 * text of a failure box. timingChangeNeedsWarning compares phase vectors field by field through
 * samePhases.
 */
#include "upgrade/wizard.h"

namespace tpx::upgrade {

namespace {
// Vectors of different lengths never match; otherwise every wait and retry count must be equal,
// position by position.
bool samePhases(const std::vector<Phase>& a, const std::vector<Phase>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].wait != b[i].wait || a[i].retries != b[i].retries) return false;
    return true;
}
}  // namespace

std::string upgradeStateText(bool dataSent) {
    if (!dataSent)
        return "Nothing was written to the switch: its software is as it was. Put right what is said above and "
               "press Start again.";
    // The switch takes the new software only when it restarts at the end of a session.
    return "The switch's memory may hold part of the new software; its old software runs until the switch "
           "restarts. Run the upgrade again before the switch is restarted.";
}

// Checks run in a fixed order and stop at the first problem; for example, an empty phone is
// reported before a missing first file. A nullopt phone skips the phone checks, while an empty
// phone is a problem.
std::string userInfoProblem(std::string_view system, const std::optional<std::string_view>& phone,
                            std::string_view first, std::string_view second) {
    if (system.empty()) return "System Name is not specified !";
    if (!systemByName(system)) return "This version supports TPX-12 or TPX-24W !";
    if (phone) {
        if (phone->empty()) return "Phone number is not specified !";
        if (phone->find_first_not_of("0123456789") != std::string_view::npos) return "Phone numbers should be digits !";
    }
    if (first.empty() || first == kPlaceholderName) return "First binary file name is not specified !";
    if (second.empty() || second == kPlaceholderName) return "Second binary file name is not specified !";
    if (first == second) return "Binary file names are identical !";
    return {};
}

// True only when the edit is neither unchanged nor an exact reset to the defaults. For example,
// with current {30,3} and defaults {10,2}, an edit to {10,2} needs no warning but an edit to
// {15,2} does.
bool timingChangeNeedsWarning(const std::vector<Phase>& current, const std::vector<Phase>& edited,
                              const std::vector<Phase>& defaults) {
    return !samePhases(edited, current) && !samePhases(edited, defaults);
}

}  // namespace tpx::upgrade
