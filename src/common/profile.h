// The per-user profile as the engines see it: integer and text values addressed by section
// and key, where a missing value reads as the caller's default. The Qt programs keep it with
// QSettings("TPX PC Applications", <program>); programs without Qt read and write the same
// file through IniProfile.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "common/inifile.h"

namespace tpx {

class Profile {
public:
    virtual ~Profile() = default;
    // The value, or `def` when the key is missing or does not hold a number.
    virtual int readInt(const std::string& section, const std::string& key, int def) const = 0;
    virtual void writeInt(const std::string& section, const std::string& key, int value) = 0;
    // A text value, or `def` when the key is missing.
    virtual std::string readText(const std::string& section, const std::string& key, const std::string& def) const = 0;
    virtual void writeText(const std::string& section, const std::string& key, const std::string& value) = 0;
    // The key goes, whatever it holds.
    virtual void removeKey(const std::string& section, const std::string& key) = 0;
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
    std::string readText(const std::string& section, const std::string& key, const std::string& def) const override {
        auto it = texts_.find(section + "/" + key);
        return it == texts_.end() ? def : it->second;
    }
    void writeText(const std::string& section, const std::string& key, const std::string& value) override {
        texts_[section + "/" + key] = value;
    }
    void removeKey(const std::string& section, const std::string& key) override {
        values_.erase(section + "/" + key);
        texts_.erase(section + "/" + key);
    }
    bool has(const std::string& section, const std::string& key) const {
        return values_.count(section + "/" + key) != 0 || texts_.count(section + "/" + key) != 0;
    }

private:
    std::map<std::string, int> values_;
    std::map<std::string, std::string> texts_;
};

// The profile file of `program` in the profile folder ("<program>.conf", the file QSettings
// keeps for the same names). Every write saves the file at once.
class IniProfile : public Profile {
public:
    explicit IniProfile(const std::string& program);
    // A profile over `ini` held in memory only: writes change it, nothing is saved.
    explicit IniProfile(IniFile ini) : ini_(std::move(ini)) {}
    int readInt(const std::string& section, const std::string& key, int def) const override;
    void writeInt(const std::string& section, const std::string& key, int value) override;
    std::string readText(const std::string& section, const std::string& key, const std::string& def) const override;
    void writeText(const std::string& section, const std::string& key, const std::string& value) override;
    void removeKey(const std::string& section, const std::string& key) override;
    const std::filesystem::path& path() const { return path_; }

private:
    void save();
    std::filesystem::path path_;
    IniFile ini_;
};

}  // namespace tpx
