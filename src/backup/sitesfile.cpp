/*
 * Reads and checks the sites file of `tpx backup --sites` and the password files it names.
 * loadSitesFile reads the whole file with readSmall, turns it into UTF-8, then walks it line by
 * line with readIniLine, building one SiteEntry per section and refusing the first problem with
 * its file and line. Each key is checked against kSiteKeys, against the keys already given in its
 * section (keyLines), and against the caller's SiteOptionCheck; closeSection checks a section's
 * link and dial once the next header or the end of the file is reached. Passwords are kept out of
 * the options, and any file that holds one must be private to its owner.
 */
#include "backup/sitesfile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <map>

#include "common/inifile.h"
#include "common/secrets.h"
#include "common/sitetext.h"

namespace tpx::backup {

// Ends with nullptr, which is what stops the loops of loadSitesFile that walk it.
const char* const kSiteKeys[] = {"port", "device", "tcp", "rfc2217", "isdn", "modem", "dial", "baud", "parity",
                                 "data-bits", "stop-bits", "password", "password-file", nullptr};

namespace {

constexpr std::size_t kMaxFile = 1 << 20;
constexpr std::size_t kMaxLine = 4096;
// The keys that name a link; a section must give exactly one of them.
constexpr const char* kLinkKeys[] = {"port", "device", "tcp", "rfc2217", "isdn", "modem"};

bool isLinkKey(const std::string& key) {
    return std::find(std::begin(kLinkKeys), std::end(kLinkKeys), key) != std::end(kLinkKeys);
}

std::string trim(const std::string& s) {
    // Only spaces and tabs are cut, not CR or LF: trim("\r") is "\r", which readPasswordFile
    // relies on.
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") + 1 - b);
}

// A line's text for a message: printable, cut at 60 characters.
std::string shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // Control bytes and DEL become \xNN, so a message stays on one printable line; bytes from
        // 0x80 up pass as they are.
        if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    // A text of 61 or more characters becomes its first 57 and "...", 60 in all.
    if (out.size() > 60) out = out.substr(0, 57) + "...";
    return out;
}

std::string modeText(mode_t mode) {
    char text[8];
    // Only the permission, set-id and sticky bits, in octal: a file with mode 0100644 shows as
    // "0644".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The whole of a small file, opened once and checked through that descriptor. A pipe (a FIFO,
// or standard input for "-") is read with a deadline: a FIFO nobody writes into fails after
// `waitMs` instead of hanging, as does standard input left at a terminal.
std::optional<std::string> readSmall(const std::filesystem::path& path, std::size_t limit, struct stat* st,
                                     std::string* error, int waitMs = 10000) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? std::string("standard input") : path.string();
    auto failed = [&](const std::string& why) -> std::optional<std::string> {
        *error = name + ": " + why;
        return std::nullopt;
    };
    // O_NONBLOCK makes opening a FIFO with no writer return at once; the wait is then left to poll
    // and the deadline.
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return failed(std::strerror(errno));
    // Standard input is read but never closed, as the caller still owns it.
    struct Closer {
        int fd;
        ~Closer() {
            if (fd != STDIN_FILENO) ::close(fd);
        }
    } closer{fd};
    if (::fstat(fd, st) != 0) return failed(std::strerror(errno));
    // A terminal on standard input is refused rather than waited on.
    if (standardInput && ::isatty(fd)) return failed("is a terminal (leave the option out to be asked)");
    const bool pipe = S_ISFIFO(st->st_mode) || (standardInput && S_ISSOCK(st->st_mode));
    if (!S_ISREG(st->st_mode) && !pipe) return failed("not a file");
    // A regular file's size is refused from fstat before any read; the loop checks again, for a
    // file that grows while it is read.
    if (S_ISREG(st->st_mode) && static_cast<std::uintmax_t>(st->st_size) > limit)
        return failed("larger than " + std::to_string(limit) + " bytes");
    // One deadline for the whole read, not for each piece: a writer sending a little at a time
    // still fails after waitMs in all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::string data;
    char buf[8192];
    for (;;) {
        if (pipe) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            // With no time left poll is skipped and ready is 0, which fails as a timeout.
            const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return failed(std::strerror(errno));
            if (ready == 0)
                return failed("nothing came within " + std::to_string(waitMs / 1000) + " s (nobody writes into it)");
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // EINTR and EAGAIN retry; for a pipe the retry passes through poll, so it waits there
        // instead of spinning.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return failed(std::strerror(errno));
        // Only end of file ends the loop; for a pipe that is when every writer has closed it.
        if (n == 0) break;
        if (data.size() + static_cast<std::size_t>(n) > limit)
            return failed("larger than " + std::to_string(limit) + " bytes");
        data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
}

}  // namespace

// The first section of that name, found by a linear search. The pointer points into `sites` and
// goes stale once the vector grows.
const SiteEntry* SitesFile::find(const std::string& name) const {
    for (const SiteEntry& s : sites)
        if (s.name == name) return &s;
    return nullptr;
}

std::string siteNameProblem(const std::string& name) {
    // For example "acme-berlin" passes, while ".hidden", "" or "a/b" fails.
    const bool ok = !name.empty() && name.size() <= 64 && name[0] != '.' &&
                    std::all_of(name.begin(), name.end(), [](unsigned char c) {
                        return std::isalnum(c) || c == '.' || c == '_' || c == '-';
                    });
    if (ok) return {};
    return "site name \"" + shown(name) +
           "\" is not 1 to 64 letters, digits, '.', '_' and '-' (not starting with '.')";
}

std::string secretModeProblem(const std::string& shownName, const struct stat& st, const std::string& holds) {
    // Only the group and other bits count: 0600 and 0400 pass, 0640 fails.
    if ((st.st_mode & 077) == 0) return {};
    return shownName + ": holds " + holds + " and is open to group or others (mode " + modeText(st.st_mode) +
           "); make it private: chmod 600 " + shownName;
}

std::optional<std::string> readPasswordFile(const std::filesystem::path& path, std::string* error) {
    holdingSecrets();
    struct stat st {};
    auto data = readSmall(path, 4096, &st, error);
    if (!data) return std::nullopt;
    // Standard input is a pipe the caller made: only a named file can be open to others.
    const std::string shownName = path == "-" ? std::string("standard input") : path.string();
    // Clearing the group and other bits lets standard input pass the mode check whatever its
    // pipe's mode.
    if (path == "-") st.st_mode &= ~static_cast<mode_t>(077);
    if (std::string why = secretModeProblem(shownName, st); !why.empty()) {
        *error = why;
        return std::nullopt;
    }
    // The password is the text up to the first LF. For "1234\r\n" rest is empty, and the CR is
    // dropped below, giving "1234".
    std::string first = data->substr(0, data->find('\n'));
    const std::string rest = data->size() > first.size() ? data->substr(first.size() + 1) : std::string();
    // Whatever follows the first line must trim to nothing or to a lone CR; anything else is taken
    // as a second line and refused.
    if (!trim(rest).empty() && trim(rest) != "\r") {
        *error = shownName + ": holds more than one line (the password alone is expected)";
        return std::nullopt;
    }
    if (!first.empty() && first.back() == '\r') first.pop_back();
    return first;
}

std::optional<SitesFile> loadSitesFile(const std::filesystem::path& path, const SiteOptionCheck& check,
                                       std::string* error) {
    struct stat st {};
    auto raw = readSmall(path, kMaxFile, &st, error);
    if (!raw) return std::nullopt;
    // A byte order mark is no part of the first line.
    const std::string text = siteTextToUtf8(withoutBom(*raw));
    const std::string file = path.string();
    SitesFile out;
    out.path = path;
    auto fail = [&](int line, const std::string& what) {
        *error = file + ":" + std::to_string(line) + ": " + what;
        return std::nullopt;
    };

    std::map<std::string, int> keyLines;  // keys of the current section and where they were given
    bool holdsPassword = false;
    // What a finished section must have: one link, and a modem with its number.
    auto closeSection = [&](SiteEntry& s) -> std::string {
        if (s.linkKey.empty())
            return "[" + s.name + "] names no link: give port, device, tcp, rfc2217, isdn, or modem with dial";
        if (s.linkKey == "modem" && !keyLines.count("dial")) return "[" + s.name + "] gives a modem but no dial";
        if (s.linkKey != "modem" && keyLines.count("dial"))
            return "[" + s.name + "] gives dial (line " + std::to_string(keyLines["dial"]) + ") without a modem";
        return {};
    };

    int lineNo = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        ++lineNo;
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // The length is checked on the raw line, before readIniLine sees it.
        if (line.size() > kMaxLine) return fail(lineNo, "a line longer than " + std::to_string(kMaxLine) + " bytes");
        const IniLine ini = readIniLine(line);
        line = ini.text;
        if (ini.kind == IniLine::Kind::Blank) continue;
        if (ini.kind == IniLine::Kind::Section) {
            const std::string& name = ini.name;
            if (std::string why = siteNameProblem(name); !why.empty()) return fail(lineNo, why);
            // The section before is finished only when the next header comes, and its error names
            // that section's line rather than this one.
            if (!out.sites.empty()) {
                if (std::string why = closeSection(out.sites.back()); !why.empty())
                    return fail(out.sites.back().line, why);
            }
            if (const SiteEntry* before = out.find(name))
                return fail(lineNo, "site [" + name + "] is given twice (first at line " + std::to_string(before->line) +
                                        ")");
            keyLines.clear();
            // The new section's links, options and password start empty and are filled by the key
            // lines that follow.
            out.sites.push_back({name, lineNo, {}, {}, {}, std::nullopt});
            continue;
        }
        // A line that begins with '[' but did not parse as a header.
        if (line[0] == '[') return fail(lineNo, "\"" + shown(line) + "\" is not a section header [NAME]");
        if (ini.kind != IniLine::Kind::KeyValue) {
            // "password 1234", "pin1234": what follows a key may be a secret, and errors go to
            // journals. Only the word it starts with is shown (letters and '-').
            std::size_t word = 0;
            // Stops at the first character that is not a letter or '-', so "password 1234" shows
            // only "password...".
            while (word < line.size() && (std::isalpha(static_cast<unsigned char>(line[word])) || line[word] == '-'))
                ++word;
            const std::string first = line.substr(0, word);
            return fail(lineNo, "\"" + shown(first) + (first.size() < line.size() ? "...": "") +
                                    "\" is not KEY = VALUE (the rest of the line is not shown: it may hold a password)");
        }
        const std::string& key = ini.name;
        const std::string& value = ini.value;
        if (out.sites.empty()) return fail(lineNo, "\"" + shown(key) + "\" comes before the first [SITE]");
        // Taken again for each line, since a push_back for a new section may move the vector.
        SiteEntry& site = out.sites.back();
        bool known = false;
        for (const char* const* k = kSiteKeys; *k; ++k) known = known || key == *k;
        if (!known) {
            std::string keys;
            for (const char* const* k = kSiteKeys; *k; ++k) keys += std::string(keys.empty() ? "" : ", ") + *k;
            return fail(lineNo, "unknown key \"" + shown(key) + "\" (the keys are " + keys + ")");
        }
        if (keyLines.count(key))
            return fail(lineNo, key + " is given twice in [" + site.name + "] (first at line " +
                                    std::to_string(keyLines[key]) + ")");
        // Either order is refused: whichever of password and password-file comes second fails.
        if ((key == "password" && keyLines.count("password-file")) ||
            (key == "password-file" && keyLines.count("password")))
            return fail(lineNo, "[" + site.name + "] gives both password and password-file");
        if (isLinkKey(key) && !site.linkKey.empty())
            return fail(lineNo, "[" + site.name + "] names two links: " + site.linkKey + " (line " +
                                    std::to_string(keyLines[site.linkKey]) + ") and " + key);
        // Recorded before the password-file branch returns, so a second password-file, or a
        // password after it, is still caught.
        keyLines[key] = lineNo;
        if (key == "password-file") {
            if (value.empty()) return fail(lineNo, "password-file needs a file name");
            std::filesystem::path pw = value;
            // A relative password file is taken from the sites file's folder, not from the working
            // directory.
            if (pw.is_relative()) pw = path.parent_path() / pw;  // beside the sites file
            std::string why;
            auto password = readPasswordFile(pw, &why);
            if (!password) return fail(lineNo, why);
            // The password read from the file passes the same check as a `password` value in the
            // sites file.
            if (std::string bad = check("password", *password); !bad.empty())
                return fail(lineNo, pw.string() + ": " + bad);
            site.password = *password;
            // Neither password key goes into options.
            continue;
        }
        if (std::string bad = check(key, value); !bad.empty()) return fail(lineNo, bad);
        if (key == "password") {
            holdingSecrets();
            site.password = value;
            // Only a password written in the sites file makes its own mode matter; a password-file
            // was checked by readPasswordFile.
            holdsPassword = true;
            continue;
        }
        std::string given = value;
        // A relative device or modem is beside the sites file, as its password files are (a
        // nightly unit runs in /); "host:port" is no path.
        if ((key == "device" || key == "modem") && !given.empty() && given[0] != '/' &&
            (given.find('/') != std::string::npos || given.find(':') == std::string::npos))
            given = (std::filesystem::absolute(path).parent_path() / given).lexically_normal().string();
        if (isLinkKey(key)) {
            site.linkKey = key;
            // The link value is the resolved path, the same as the one stored in options.
            site.linkValue = given;
        }
        // Every key that reaches here, link keys and dial included, is kept in file order with its
        // line for later messages.
        site.options.push_back({key, given, lineNo});
    }
    if (out.sites.empty()) {
        *error = file + ": no [SITE] section";
        return std::nullopt;
    }
    // The last section has no header after it, so it is finished here.
    if (std::string why = closeSection(out.sites.back()); !why.empty()) return fail(out.sites.back().line, why);
    if (holdsPassword) {
        // `st` is the status readSmall took through the file's own descriptor, so this checks the
        // file that was read.
        if (std::string why = secretModeProblem(file, st); !why.empty()) {
            *error = why;
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace tpx::backup
