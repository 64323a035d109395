// The profile files on arbitrary bytes: what a profile file reads as writes back to text
// that reads the same, and TpxDiag's sections read from it (serial port, modems) keep their
// limits whatever the values.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "common/inifile.h"
#include "common/profile.h"
#include "tpxdiag/link/modemlist.h"
#include "tpxdiag/link/serialsettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tpx;
    using namespace tpx::diag;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const IniFile ini = IniFile::parse(text);
    const std::string written = ini.text();
    if (IniFile::parse(written).text() != written) std::abort();

    IniProfile profile{IniFile(ini)};
    SerialSettings s = SerialSettings::fromProfile(profile);
    SerialParams params;
    (void)s.toSerialParams(params);
    std::set<int> indices;
    for (const ModemEntry& m : ModemList::load(profile)) {
        if (m.index < 0 || m.index > ModemList::kMaxIndex || !indices.insert(m.index).second) std::abort();
    }
    const int chosen = ModemList::configured(profile);
    if (chosen < -1) std::abort();
    return 0;
}
