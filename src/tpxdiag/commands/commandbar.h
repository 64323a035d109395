// The command bar's ten buttons and their assignments B1..B10 (profile section
// "FunctionBar"): each names a diagnostic command by its index, -1 for none. When all ten
// read -1 the first ten commands are assigned in order and written back. The Customize
// dialog's combo boxes hold "<No Command>" and then every display name.
#pragma once

#include <array>
#include <string>

#include "common/profile.h"
#include "tpxdiag/commands/cmdconf.h"

namespace tpx::diag {

// Control ids of the ten buttons (top to bottom), of Customize, and of the Customize
// dialog's first combo box (Button 1; Button 10 is 1047).
inline constexpr std::array<int, 10> kCommandButtonIds = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1010, 1007, 1008};
inline constexpr int kCustomizeButtonId = 1048;
inline constexpr int kCustomizeFirstComboId = 1038;
// Command ids of the Commands menu: entry k is 32801 + k.
inline constexpr int kFirstDiagCommandId = 32801;

class CommandBar {
public:
    static constexpr int kButtons = 10;
    using Assignments = std::array<int, kButtons>;
    static constexpr const char* kSection = "FunctionBar";

    struct Button {
        std::string caption;  // the display name (site bytes), empty for none
        bool enabled = false;
        int command = -1;     // what the button sends
    };

    // Reads B1..B10 (a value outside -1..31 counts as -1); all -1 gives the default
    // assignment, which is written to the profile. Then the captions.
    void refresh(Profile& profile, const DiagCommandTable& table);
    // Customize's OK: per button the selected combo item (-1: no selection). Item 0 and no
    // selection give -1, item n gives n - 1. Written to the profile, then refresh().
    void customize(const std::array<int, kButtons>& selectedItems, Profile& profile, const DiagCommandTable& table);

    const Assignments& assignments() const { return assignments_; }
    const std::array<Button, kButtons>& buttons() const { return buttons_; }
    // The combo item that shows an assignment in Customize.
    static int comboItemFor(int assignment) { return assignment + 1; }
    static std::string key(int button) { return "B" + std::to_string(button + 1); }

private:
    void write(Profile& profile) const;
    Assignments assignments_ = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::array<Button, kButtons> buttons_;
};

}  // namespace tpx::diag
