/*
 * Finds the command-table record that a program's text names and, when none will start, builds the
 * failure that says why. Matching lowercases both sides and skips step records. An exact match
 * wins at once; otherwise names that contain or are contained in the text, or lie within a small
 * edit distance of it, become up to five suggestions. findStartableProgram adds the startability
 * test and the suggestion message. findSwitchProgram builds on it with checks of the switch's
 * identification and of other command files, to choose between a usage failure and a refusal.
 */
#include "cli/programlookup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/textlines.h"
#include "tpxadmin/session/models.h"

namespace tpx::cli {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Levenshtein distance kept in a single row: diag holds the previous row's value diagonally left
// of j before it is overwritten. For example "hold" and "hood" give 1, one substitution.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// A version text as the switches give it: "4.1Aa", "5.0Di" (a leading capital letter counts
// as a digit).
bool isVersionText(const std::string& v) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    return v.size() == 5 && (digit(v[0]) || (v[0] >= 'A' && v[0] <= 'Z')) && v[1] == '.' && digit(v[2]) &&
           letter(v[3]) && (letter(v[4]) || digit(v[4]));
}

// Only whether a match exists counts here; the suggestions are dropped.
bool hasProgram(const admin::CommandTable& table, const std::string& text) {
    std::vector<std::string> near;
    return findProgram(table, text, near) >= 0;
}

}  // namespace

int findProgram(const admin::CommandTable& table, const std::string& text, std::vector<std::string>& near) {
    const std::string want = lower(text);
    const std::size_t n = table.listSize();
    std::vector<std::pair<std::size_t, std::string>> scored;
    for (std::size_t i = 0; i < n; ++i) {
        const admin::CommandRecord& r = table.records[i];
        if (r.isStep()) continue;
        const std::string have = lower(r.text);
        // An exact match returns before any suggestion is collected, so near stays empty for it.
        if (have == want) return static_cast<int>(i);
        const std::size_t d = have.find(want) != std::string::npos || want.find(have) != std::string::npos
                                  ? 0
                                  : editDistance(have, want);
        // The allowance grows with the text: 2 for up to 11 characters, then a quarter of its
        // length, e.g. 3 for a 12-character text.
        if (d <= std::max<std::size_t>(2, want.size() / 4)) scored.emplace_back(d, r.text);
    }
    // stable_sort keeps table order among equal distances, so ties are suggested in the order the
    // table lists them.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < scored.size() && i < 5; ++i) near.push_back(scored[i].second);
    return -1;
}

int findStartableProgram(const admin::CommandTable& table, const std::string& text, std::string& problem) {
    std::vector<std::string> near;
    const int at = findProgram(table, text, near);
    // A keyset-style table starts any program it finds; otherwise the record needs a program code
    // of 0 or more.
    if (at >= 0 && (table.keysetStyle || table.records[static_cast<std::size_t>(at)].programCode >= 0)) return at;
    problem = "no program \"" + escapedText(text) + "\" in the command file";
    if (!near.empty()) {
        problem += "; near: ";
        for (std::size_t i = 0; i < near.size(); ++i) problem += (i ? ", \"" : "\"") + escapedSiteText(near[i]) + "\"";
    }
    return -1;
}

Failure missingCommandFile(const std::filesystem::path& home, const admin::SessionValues& ident,
                           const std::string& where) {
    return {kExitRefused, where + ": no command file for the switch's model " + std::to_string(ident.model) + " (" +
                              admin::statusBarName(ident.model) + ") in " + home.string()};
}

int findSwitchProgram(const admin::CommandTable& table, const std::filesystem::path& home,
                      const admin::SessionValues& ident, const std::string& where, const std::string& text,
                      Failure& failure) {
    std::string problem;
    const int at = findStartableProgram(table, text, problem);
    // When at >= 0, problem is still empty, since findStartableProgram sets it only when it fails.
    // A program that exists but cannot start returns -1 with the usage problem.
    if (at >= 0 || hasProgram(table, text)) {
        failure = {kExitUsage, problem};  // there, but no program that starts
        return at;
    }
    const admin::ModelInfo* model = admin::findModel(ident.model);
    // A model that names a command file but has an empty table is reported as a missing command
    // file, before any identification check.
    if (model && !model->commandFile.empty() && table.records.empty()) {
        failure = missingCommandFile(home, ident, where);
        return -1;
    }
    const std::string nationName = admin::lookupNationName(home, ident.nation, {});
    // The identification counts as known only with a loaded table, a well-formed version text, and
    // a nation that is 0xFFFF or has a name.
    const bool known = !table.records.empty() && isVersionText(ident.version) &&
                       (ident.nation == 0xFFFF || !nationName.empty());
    std::string why;
    if (!known) {
        why = "an identification the command files do not know (garbled on the line?)";
    } else if (hasProgram(admin::loadWholeCommandTable(home, ident.model), text)) {
        why = "its command file has it for other versions or nations";
    } else {
        // Models 1 to 5 other than the switch's own (compared with the hotel bit masked off) are
        // searched until one whole table has the program.
        for (int other = 1; other <= 5 && why.empty(); ++other)
            if (other != (ident.model & ~admin::kHotelBit) && hasProgram(admin::loadWholeCommandTable(home, other), text))
                why = std::string(admin::findModel(other)->statusName) + "'s command file has it";
    }
    // No reason was found, so the plain usage problem, with its suggestions, is the failure.
    if (why.empty()) {
        failure = {kExitUsage, problem};
        return -1;
    }
    char nation[8];
    // Four upper-case hex digits, e.g. nation 0x1A prints as "001A".
    std::snprintf(nation, sizeof nation, "%04X", ident.nation);
    const std::string modelName = model ? admin::statusBarName(ident.model) : "an unknown model";
    failure = {kExitRefused, where + ": no program \"" + escapedText(text) + "\" on the switch as it identified itself (" +
                                 modelName + " (code " + std::to_string(ident.model) + "), version \"" +
                                 escapedText(ident.version) + "\", nation " + nation +
                                 (nationName.empty() ? "" : " " + nationName) + "): " + why};
    return -1;
}

}  // namespace tpx::cli
