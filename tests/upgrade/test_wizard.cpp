// The upgrade wizards' rules that need no window: the User Information checks in their
// order, and when a change of the timing settings must be confirmed.
#include <gtest/gtest.h>

#include "upgrade/wizard.h"

using namespace tpx::upgrade;

namespace {

TEST(UpgradeWizard, UserInformationChecksComeInOrder) {
    const std::optional<std::string_view> none;
    struct Case {
        const char* system;
        std::optional<std::string_view> phone;
        const char* first;
        const char* second;
        const char* message;
    };
    const Case cases[] = {
        {"", "", "", "", "System Name is not specified !"},
        {"TPX-24", "0123", "a.bin", "b.bin", "This version supports TPX-12 or TPX-24W !"},
        {"TPX-12", "", "a.bin", "b.bin", "Phone number is not specified !"},
        {"TPX-12", "012 3", "a.bin", "b.bin", "Phone numbers should be digits !"},
        {"TPX-12", "0123#", "a.bin", "b.bin", "Phone numbers should be digits !"},
        {"TPX-12", "0123", ".BIN", ".BIN", "First binary file name is not specified !"},
        {"TPX-24W", "0123", "a.bin", "", "Second binary file name is not specified !"},
        {"TPX-24W", "0123", "a.bin", ".BIN", "Second binary file name is not specified !"},
        {"TPX-12", "0123", "a.bin", "a.bin", "Binary file names are identical !"},
        {"TPX-12", "0123", ".bin", "a.bin", ""},  // only ".BIN" is the placeholder
        {"TPX-12", "0123", "a.bin", "A.bin", ""},
        // LocalLyra has no phone number to check.
        {"TPX-12", none, "", "b.bin", "First binary file name is not specified !"},
        {"TPX-24W", none, "a.bin", "b.bin", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(userInfoProblem(c.system, c.phone, c.first, c.second), c.message)
            << c.system << " / " << c.phone.value_or("-") << " / " << c.first << " / " << c.second;
}

TEST(UpgradeWizard, OnlyAChangeAwayFromTheDefaultsIsConfirmed) {
    const std::vector<Phase> defaults = {{10, 3}, {5, 6}, {20, 3}};
    const std::vector<Phase> changed = {{10, 3}, {5, 7}, {20, 3}};
    const std::vector<Phase> other = {{11, 3}, {5, 7}, {20, 3}};
    EXPECT_FALSE(timingChangeNeedsWarning(defaults, defaults, defaults));  // nothing changed
    EXPECT_TRUE(timingChangeNeedsWarning(defaults, changed, defaults));    // one retry count
    EXPECT_FALSE(timingChangeNeedsWarning(changed, changed, defaults));    // kept as accepted
    EXPECT_FALSE(timingChangeNeedsWarning(changed, defaults, defaults));   // back to the defaults
    EXPECT_TRUE(timingChangeNeedsWarning(changed, other, defaults));
}

}  // namespace
