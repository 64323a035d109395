#include "cli/programlookup.h"

#include <algorithm>
#include <cctype>

#include "common/textlines.h"

namespace tpx::cli {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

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

}  // namespace

int findProgram(const admin::CommandTable& table, const std::string& text, std::vector<std::string>& near) {
    const std::string want = lower(text);
    const std::size_t n = table.listSize();
    std::vector<std::pair<std::size_t, std::string>> scored;
    for (std::size_t i = 0; i < n; ++i) {
        const admin::CommandRecord& r = table.records[i];
        if (r.isStep()) continue;
        const std::string have = lower(r.text);
        if (have == want) return static_cast<int>(i);
        const std::size_t d = have.find(want) != std::string::npos || want.find(have) != std::string::npos
                                  ? 0
                                  : editDistance(have, want);
        if (d <= std::max<std::size_t>(2, want.size() / 4)) scored.emplace_back(d, r.text);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < scored.size() && i < 5; ++i) near.push_back(scored[i].second);
    return -1;
}

int findStartableProgram(const admin::CommandTable& table, const std::string& text, std::string& problem) {
    std::vector<std::string> near;
    const int at = findProgram(table, text, near);
    if (at >= 0 && (table.keysetStyle || table.records[static_cast<std::size_t>(at)].programCode >= 0)) return at;
    problem = "no program \"" + escapedText(text) + "\" in the command file";
    if (!near.empty()) {
        problem += "; near: ";
        for (std::size_t i = 0; i < near.size(); ++i) problem += (i ? ", \"" : "\"") + escapedSiteText(near[i]) + "\"";
    }
    return -1;
}

}  // namespace tpx::cli
