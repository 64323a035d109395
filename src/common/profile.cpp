/*
 * IniProfile keeps an IniFile in memory and stores every value as text. Each write, including a
 * removal, saves the whole file right away. Integers are written with to_string and read back
 * strictly.
 */
#include "common/profile.h"

#include <charconv>

namespace tpx {

// path_ is declared before ini_, so it is already set when IniFile::load reads it. A missing or
// unreadable file starts the profile empty.
IniProfile::IniProfile(const std::string& program)
    : path_(profileFolder() / (program + ".conf")), ini_(IniFile::load(path_)) {}

int IniProfile::readInt(const std::string& section, const std::string& key, int def) const {
    auto v = ini_.value(section, key);
    if (!v) return def;
    int out = 0;
    auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
    // The whole text must be a number: "12x", an empty value or "+5" all give def.
    return ec == std::errc() && end == v->data() + v->size() ? out : def;
}

void IniProfile::save() {
    // A profile that cannot be written keeps its values for this run.
    if (!path_.empty()) (void)ini_.save(path_);
}

void IniProfile::writeInt(const std::string& section, const std::string& key, int value) {
    ini_.setValue(section, key, std::to_string(value));
    save();
}

std::string IniProfile::readText(const std::string& section, const std::string& key, const std::string& def) const {
    return ini_.value(section, key).value_or(def);
}

void IniProfile::writeText(const std::string& section, const std::string& key, const std::string& value) {
    ini_.setValue(section, key, value);
    save();
}

void IniProfile::removeKey(const std::string& section, const std::string& key) {
    ini_.remove(section, key);
    save();
}

}  // namespace tpx
