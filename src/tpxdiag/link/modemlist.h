// The data modems TpxDiag knows: Hayes AT modems on serial devices, kept in a profile section
// of our own ("Modems") beside the chosen one ("Modem"/"Device"). Each modem has a stable
// index, the number its keys carry ("Name3", "Device3", "Init3", "Speed3"), which "Device"
// holds; removing one modem never renumbers the others.
//
// ModemConfiguration is the "Modem Configuration" dialog (144) without its window: the list
// of at most 16 modems in index order, the selection rules on opening, Configure's edits and
// OK, which writes the chosen modem's index.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/bytedevice.h"
#include "common/profile.h"

namespace tpx::diag {

// Factory settings, no echo, word answers, DCD following the carrier, DTR drop hangs up.
inline constexpr const char* kDefaultModemInit = "AT&FE0V1&C1&D2";
inline constexpr int kDefaultModemSpeed = 115200;

struct ModemEntry {
    int index = -1;
    std::string name;
    std::string device;  // a serial device path, or host:port of a TCP serial server
    std::string init = kDefaultModemInit;
    int speed = kDefaultModemSpeed;  // the rate between the PC and the modem
    bool operator==(const ModemEntry&) const = default;

    // 8 data bits, no parity, 1 stop bit at `speed`.
    SerialParams lineParams() const;
};

class ModemList {
public:
    static constexpr const char* kSection = "Modems";
    static constexpr int kMaxIndex = 63;

    // Every modem of the profile, by index.
    static std::vector<ModemEntry> load(const Profile& profile);
    static std::optional<ModemEntry> find(const Profile& profile, int index);
    // Stores a new modem under a fresh index (never one used before) and returns it; -1 when
    // every index is taken.
    static int add(Profile& profile, ModemEntry entry);
    // Rewrites the modem of `entry.index`.
    static void store(Profile& profile, const ModemEntry& entry);
    static void remove(Profile& profile, int index);

    // "Modem"/"Device": the chosen modem's index; -1 (or missing) when none is configured.
    static int configured(const Profile& profile);
    static void setConfigured(Profile& profile, int index);
};

class ModemConfiguration {
public:
    static constexpr int kListed = 16;
    static constexpr const char* kNoModemText = "No Modem Available...";
    static constexpr const char* kNoModemTitle = "Warning";

    // The dialog opens: with no modem "Device" becomes -1 and nothing is selected; else the
    // modem "Device" names is selected, the first one when it names none (or is -1).
    explicit ModemConfiguration(Profile& profile);

    // The listed modems (at most 16), by index.
    const std::vector<ModemEntry>& modems() const { return modems_; }
    int selected() const { return selected_; }
    void select(int row);
    // The selected modem; nullptr when there is none (Configure then warns).
    const ModemEntry* selectedModem() const;

    // Configure's OK: the selected modem's settings as edited.
    void update(const ModemEntry& edited);
    // A modem added to the list (and selected); false when the profile has no room.
    bool add(ModemEntry entry);
    // The selected modem leaves the list.
    void removeSelected();
    // OK: with a modem selected, "Device" becomes its index.
    void accept();

private:
    void reload(int selectIndex);
    Profile& profile_;
    std::vector<ModemEntry> modems_;
    int selected_ = -1;
};

}  // namespace tpx::diag
