// A small INI file of sections and string keys, in the layout QSettings writes
// ("[Section]" then "key=value"), for profile entries that programs without Qt read too.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/syserror.h"

namespace tpx {

// One line of an INI file, read the one way every INI file of the suite is read (the profile,
// the sites file): blanks around names and values trimmed; "#" or ";" at the start makes a
// comment line, and after a blank an inline comment; a value in double quotes keeps its
// blanks, "#" and ";" and loses the quotes.
struct IniLine {
    enum class Kind { Blank, Section, KeyValue, Other };
    Kind kind = Kind::Blank;
    std::string name;   // the section, or the key
    std::string value;  // the key's value
    std::string text;   // the line, trimmed (for a message)
};
IniLine readIniLine(std::string_view line);
// The text without a UTF-8 byte order mark at its start (editors on Windows write one).
std::string_view withoutBom(std::string_view text);

class IniFile {
public:
    // Missing file: empty, ok. Unreadable lines are skipped.
    static IniFile load(const std::filesystem::path& path);
    SysStatus save(const std::filesystem::path& path) const;
    // The same from and to text. A value read from a file is written so that it reads back
    // the same (quoted when its blanks, quotes or brackets would otherwise change it).
    static IniFile parse(std::string_view text);
    std::string text() const;

    std::optional<std::string> value(const std::string& section, const std::string& key) const;
    void setValue(const std::string& section, const std::string& key, const std::string& value);
    void remove(const std::string& section, const std::string& key);

private:
    std::map<std::string, std::map<std::string, std::string>> sections_;
};

// ~/.config/TPX PC Applications (XDG_CONFIG_HOME respected): the per-user profile folder.
std::filesystem::path profileFolder();

}  // namespace tpx
