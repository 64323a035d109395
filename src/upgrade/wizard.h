// The rules of the upgrade wizards that need no window: the order and texts of the User
// Information checks, the program steps, and when a change of the timing settings must be
// confirmed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "upgrade/images.h"

namespace tpx::upgrade {

// Which dialog comes next: 1 User Information, 2 progress, 3 result, 5 end of program.
enum WizardStep { kStepUserInfo = 1, kStepProgress = 2, kStepResult = 3, kStepEnd = 5 };
inline constexpr std::string_view kInvalidStepText = "Invalid Program Step !\nProgram Halted ...";

// The first problem with the User Information inputs, in the order the user is told, as the
// message box shows it; empty when all pass. `phone` is RemoteLyra's number (LocalLyra has
// none).
// What a failed session left in the switch, and what to do next, for the result box:
// `dataSent` when any image data went to the switch.
std::string upgradeStateText(bool dataSent);

std::string userInfoProblem(std::string_view system, const std::optional<std::string_view>& phone,
                            std::string_view first, std::string_view second);

// The Settings dialog's OK: the edited timing values are stored at once when they equal the
// current ones or are exactly the defaults; any other change asks for confirmation first.
bool timingChangeNeedsWarning(const std::vector<Phase>& current, const std::vector<Phase>& edited,
                              const std::vector<Phase>& defaults);

}  // namespace tpx::upgrade
