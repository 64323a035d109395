// The per-user profile as the engines see it: integer values addressed by section and key,
// where a missing value reads as the caller's default. The Qt programs keep it with
// QSettings("TPX PC Applications", <program>); programs without Qt read and write the same
// file through IniProfile.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "common/inifile.h"

namespace tpx {

class Profile {
public:
    virtual ~Profile() = default;
    // The value, or `def` when the key is missing or does not hold a number.
    virtual int readInt(const std::string& section, const std::string& key, int def) const = 0;
    virtual void writeInt(const std::string& section, const std::string& key, int value) = 0;
};

// A profile held in memory (tests, and programs that keep nothing).
class MemoryProfile : public Profile {
public:
    int readInt(const std::string& section, const std::string& key, int def) const override {
        auto it = values_.find(section + "/" + key);
        return it == values_.end() ? def : it->second;
    }
    void writeInt(const std::string& section, const std::string& key, int value) override {
        values_[section + "/" + key] = value;
    }
    bool has(const std::string& section, const std::string& key) const {
        return values_.count(section + "/" + key) != 0;
    }

private:
    std::map<std::string, int> values_;
};

// The profile file of `program` in the profile folder ("<program>.conf", the file QSettings
// keeps for the same names). Every write saves the file at once.
class IniProfile : public Profile {
public:
    explicit IniProfile(const std::string& program);
    int readInt(const std::string& section, const std::string& key, int def) const override;
    void writeInt(const std::string& section, const std::string& key, int value) override;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    IniFile ini_;
};

}  // namespace tpx
