/*
 * Keeps the ten command bar buttons' command indices in the profile and derives each button's
 * caption and enabled state from them. refresh reads the profile, falls back to a default when
 * nothing is assigned, and builds the buttons. customize stores new selections and then calls
 * refresh, so what the profile holds decides what the buttons show.
 */
#include "tpxdiag/commands/commandbar.h"

#include <algorithm>

namespace tpx::diag {

namespace {
int readAssignment(const Profile& profile, int button) {
    const int v = profile.readInt(CommandBar::kSection, CommandBar::key(button), -1);
    return v >= -1 && v < DiagCommandTable::kMaxCommands ? v : -1;
}
}  // namespace

void CommandBar::write(Profile& profile) const {
    for (int b = 0; b < kButtons; ++b) profile.writeInt(kSection, key(b), assignments_[static_cast<std::size_t>(b)]);
}

void CommandBar::refresh(Profile& profile, const DiagCommandTable& table) {
    for (int b = 0; b < kButtons; ++b) assignments_[static_cast<std::size_t>(b)] = readAssignment(profile, b);
    if (std::all_of(assignments_.begin(), assignments_.end(), [](int a) { return a == -1; })) {
        // Example: with 3 commands the buttons get 0, 1 and 2, and the other seven get -1.
        for (int b = 0; b < kButtons; ++b) assignments_[static_cast<std::size_t>(b)] = b < table.count() ? b : -1;
        write(profile);
        for (int b = 0; b < kButtons; ++b) assignments_[static_cast<std::size_t>(b)] = readAssignment(profile, b);
    }
    for (int b = 0; b < kButtons; ++b) {
        const int a = assignments_[static_cast<std::size_t>(b)];
        Button& button = buttons_[static_cast<std::size_t>(b)];
        button.command = a;
        button.enabled = a != -1;
        // An index at or above table.count() shows the reset entry's empty name but stays enabled.
        button.caption = a == -1 ? std::string() : table.entry(a).displayName;
    }
}

void CommandBar::customize(const std::array<int, kButtons>& selectedItems, Profile& profile,
                           const DiagCommandTable& table) {
    for (int b = 0; b < kButtons; ++b) {
        const int item = selectedItems[static_cast<std::size_t>(b)];
        assignments_[static_cast<std::size_t>(b)] = item <= 0 ? -1 : item - 1;
    }
    write(profile);
    refresh(profile, table);
}

}  // namespace tpx::diag
