/*
 * Keeps modems as numbered keys in the "Modems" profile section, and the chosen modem's index
 * under "Modem"/"Device". ModemList reads, allocates, rewrites and deletes those keys by index.
 * ModemConfiguration holds a copy of the listed modems and a selected row. After each change it
 * writes through ModemList and calls reload, so its rows are rebuilt from the profile.
 */
#include "tpxdiag/link/modemlist.h"

#include <algorithm>

namespace tpx::diag {

namespace {
constexpr const char* kModemSection = "Modem";
constexpr const char* kDeviceKey = "Device";
// The next index to hand out, so an index once used is not given to another modem.
constexpr const char* kNextKey = "Next";

// Builds the key for one field of one modem: key("Init", 3) gives "Init3".
std::string key(const char* what, int index) { return what + std::to_string(index); }
}  // namespace

// Only the baud rate comes from the entry; every other line parameter keeps SerialParams'
// defaults.
SerialParams ModemEntry::lineParams() const {
    SerialParams p;
    p.baud = speed;
    return p;
}

std::optional<ModemEntry> ModemList::find(const Profile& profile, int index) {
    if (index < 0 || index > kMaxIndex) return std::nullopt;
    ModemEntry e;
    e.index = index;
    e.device = profile.readText(kSection, key("Device", index), "");
    // An empty or missing device key means there is no modem at this index.
    if (e.device.empty()) return std::nullopt;
    e.name = profile.readText(kSection, key("Name", index), "");
    if (e.name.empty()) e.name = "Modem on " + e.device;
    e.init = profile.readText(kSection, key("Init", index), kDefaultModemInit);
    e.speed = profile.readInt(kSection, key("Speed", index), kDefaultModemSpeed);
    return e;
}

// Probes every index from 0 to 63 in turn, so the result is ascending by index and gaps are
// skipped.
std::vector<ModemEntry> ModemList::load(const Profile& profile) {
    std::vector<ModemEntry> out;
    for (int i = 0; i <= kMaxIndex; ++i)
        if (auto e = find(profile, i)) out.push_back(std::move(*e));
    return out;
}

int ModemList::add(Profile& profile, ModemEntry entry) {
    int index = std::max(profile.readInt(kSection, kNextKey, 0), 0);
    // Raises the index past the highest one in use, so a missing or lowered "Next" cannot hand out
    // a live index. With Next 5 and modems at 2 and 7 this gives 8, and Next becomes 9.
    for (const ModemEntry& e : load(profile)) index = std::max(index, e.index + 1);
    if (index > kMaxIndex) {
        // Every fresh index is spent: take a free one after all.
        index = -1;
        // Takes the lowest index with no device. "Next" is left unchanged, so later adds take this
        // path again.
        for (int i = 0; i <= kMaxIndex && index < 0; ++i)
            if (!find(profile, i)) index = i;
        if (index < 0) return -1;
    } else {
        profile.writeInt(kSection, kNextKey, index + 1);
    }
    entry.index = index;
    store(profile, entry);
    return index;
}

// All four keys are written, an empty name included; find then shows the "Modem on" name for that
// entry.
void ModemList::store(Profile& profile, const ModemEntry& entry) {
    profile.writeText(kSection, key("Name", entry.index), entry.name);
    profile.writeText(kSection, key("Device", entry.index), entry.device);
    profile.writeText(kSection, key("Init", entry.index), entry.init);
    profile.writeInt(kSection, key("Speed", entry.index), entry.speed);
}

void ModemList::remove(Profile& profile, int index) {
    // Only this index's keys are removed; the other modems keep their numbers.
    for (const char* what : {"Name", "Device", "Init", "Speed"}) profile.removeKey(kSection, key(what, index));
    // The modem chosen for connections is gone: none is configured any more.
    if (configured(profile) == index) setConfigured(profile, -1);
}

int ModemList::configured(const Profile& profile) { return profile.readInt(kModemSection, kDeviceKey, -1); }

void ModemList::setConfigured(Profile& profile, int index) { profile.writeInt(kModemSection, kDeviceKey, index); }

// ---- dialog 144 ----

ModemConfiguration::ModemConfiguration(Profile& profile) : profile_(profile) {
    reload(ModemList::configured(profile_));
    if (modems_.empty()) ModemList::setConfigured(profile_, -1);
}

// Only the first 16 modems by index are listed. Row 0 is selected unless a listed modem has index
// selectIndex, so -1 or an unlisted index selects the first row.
void ModemConfiguration::reload(int selectIndex) {
    modems_ = ModemList::load(profile_);
    if (modems_.size() > static_cast<std::size_t>(kListed)) modems_.resize(kListed);
    selected_ = modems_.empty() ? -1 : 0;
    for (std::size_t row = 0; row < modems_.size(); ++row)
        if (modems_[row].index == selectIndex) selected_ = static_cast<int>(row);
}

void ModemConfiguration::select(int row) {
    selected_ = row >= 0 && row < static_cast<int>(modems_.size()) ? row : -1;
}

const ModemEntry* ModemConfiguration::selectedModem() const {
    return selected_ < 0 ? nullptr : &modems_[static_cast<std::size_t>(selected_)];
}

void ModemConfiguration::update(const ModemEntry& edited) {
    const ModemEntry* current = selectedModem();
    if (!current) return;
    ModemEntry e = edited;
    // The stored index is the selected modem's, whatever edited.index holds.
    e.index = current->index;
    ModemList::store(profile_, e);
    reload(e.index);
}

bool ModemConfiguration::add(ModemEntry entry) {
    const int index = ModemList::add(profile_, std::move(entry));
    if (index < 0) return false;
    reload(index);
    return true;
}

void ModemConfiguration::removeSelected() {
    const ModemEntry* current = selectedModem();
    if (!current) return;
    // current is used here before reload, because reload replaces the vector it points into.
    ModemList::remove(profile_, current->index);
    reload(-1);
}

void ModemConfiguration::accept() {
    if (const ModemEntry* m = selectedModem()) ModemList::setConfigured(profile_, m->index);
}

}  // namespace tpx::diag
