/*
 * Reads and writes a two-level map from section name to key to string value. load and save wrap
 * parse and text around a file. Parsing sends each line through readIniLine, and only section and
 * key-value lines change the map; keys that come before any section land in "General". Writing
 * emits sections and keys in sorted map order and quotes values that would not read back the same.
 * Comments, blank lines and the order of the file are not kept.
 */
#include "common/inifile.h"

#include <cstdlib>

#include "common/files.h"

namespace tpx {

namespace {
// Removes spaces, tabs and line ends from both sides, and all-blank input gives an empty string.
// Because '\r' is removed, CRLF files read the same as LF files.
std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}
}  // namespace

IniFile IniFile::load(const std::filesystem::path& path) {
    auto text = readFile(path);
    // A file that cannot be read gives an empty IniFile, not an error.
    return text ? parse(*text) : IniFile();
}

std::string_view withoutBom(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

IniLine readIniLine(std::string_view raw) {
    IniLine out;
    const std::string line = trim(std::string(raw));
    out.text = line;
    // Blank and comment lines keep kind Blank, which parse ignores.
    if (line.empty() || line[0] == ';' || line[0] == '#') return out;
    if (line.front() == '[') {
        // A line that opens with '[' but does not close with ']' is Other, which parse skips; "[
        // Net ]" names section "Net".
        out.kind = line.back() == ']' ? IniLine::Kind::Section : IniLine::Kind::Other;
        if (out.kind == IniLine::Kind::Section) out.name = trim(line.substr(1, line.size() - 2));
        return out;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
        out.kind = IniLine::Kind::Other;
        return out;
    }
    out.kind = IniLine::Kind::KeyValue;
    out.name = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    // Quotes around the whole value keep its inner blanks: key=" a b " gives " a b ".
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        out.value = value.substr(1, value.size() - 2);  // quotes inside stay as they are
        return out;
    }
    if (value.size() >= 2 && value.front() == '"') {
        // Quoted, then a comment.
        const auto close = value.find('"', 1);
        if (close != std::string::npos) {
            const std::string rest = trim(value.substr(close + 1));
            // Only a comment may follow the closing quote: "a" ; x gives a, while "a" b falls
            // through to the loop below with its quotes kept.
            if (rest.empty() || rest[0] == ';' || rest[0] == '#') {
                out.value = value.substr(1, close - 1);
                return out;
            }
        }
    }
    // An inline comment starts at ';' or '#' right after a blank: a;b stays whole, and a ;b gives
    // a.
    for (std::size_t i = 1; i < value.size(); ++i)
        if ((value[i] == ';' || value[i] == '#') && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
            value = trim(value.substr(0, i));
            break;
        }
    out.value = value;
    return out;
}

IniFile IniFile::parse(std::string_view whole) {
    IniFile ini;
    const std::string_view text = withoutBom(whole);
    std::string section = "General";
    std::size_t pos = 0;
    // '<=' lets a last line without '\n' be read. Text that ends in '\n' adds one empty line,
    // which reads as Blank.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const IniLine line = readIniLine(text.substr(pos, end - pos));
        pos = end + 1;
        // A later duplicate key overwrites the earlier one, and a repeated section header adds to
        // the same section.
        if (line.kind == IniLine::Kind::Section) section = line.name;
        else if (line.kind == IniLine::Kind::KeyValue) ini.sections_[section][line.name] = line.value;
    }
    return ini;
}

std::string IniFile::text() const {
    std::string out;
    for (const auto& [section, keys] : sections_) {
        // Sections left empty, for example by remove, are not written.
        if (keys.empty()) continue;
        if (!out.empty()) out += "\n";
        out += "[" + section + "]\n";
        for (const auto& [k, v] : keys) {
            // Quotes keep what the reader would otherwise trim, unquote or take for a section.
            const bool quote = trim(v) != v || (!v.empty() && v.front() == '"') ||
                               v.find(" ;") != std::string::npos || v.find(" #") != std::string::npos ||
                               v.find("\t;") != std::string::npos || v.find("\t#") != std::string::npos ||
                               (!k.empty() && k.front() == '[' && !v.empty() && v.back() == ']');
            // Example: key "[x" with value "y]" would be written as [x=y] and read back as a
            // section, so the value is written quoted.
            out += k + "=" + (quote ? "\"" + v + "\"" : v) + "\n";
        }
    }
    return out;
}

SysStatus IniFile::save(const std::filesystem::path& path) const {
    std::error_code ec;
    // The error from creating the folder is discarded; only the write's status is returned.
    std::filesystem::create_directories(path.parent_path(), ec);
    return writeFileAtomically(path, text());
}

std::optional<std::string> IniFile::value(const std::string& section, const std::string& key) const {
    // find is used, so a missing section or key is not created, unlike setValue.
    auto s = sections_.find(section);
    if (s == sections_.end()) return std::nullopt;
    auto k = s->second.find(key);
    if (k == s->second.end()) return std::nullopt;
    return k->second;
}

void IniFile::setValue(const std::string& section, const std::string& key, const std::string& value) {
    sections_[section][key] = value;
}

void IniFile::remove(const std::string& section, const std::string& key) {
    auto s = sections_.find(section);
    // The section itself stays even when it becomes empty; text() skips it.
    if (s != sections_.end()) s->second.erase(key);
}

std::filesystem::path profileFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    // An unset or empty XDG_CONFIG_HOME falls back to .config under userHome().
    if (xdg && *xdg) {
        base = xdg;
    } else {
        base = userHome() / ".config";
    }
    return base / "TPX PC Applications";
}

}  // namespace tpx
