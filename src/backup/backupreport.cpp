/*
 * Writes and reads the records of a backup run. encodeReport writes a Report as JSON by hand and
 * decodeReport reads it back, requiring only the top-level times, status and sites list and, for
 * each site, site, status and exit_class; reportTable renders it through alignedTable. The metrics
 * file is a text of gauges: readMetrics reads the previous file into a map of site to metric name
 * to value, encodeMetrics or encodeCheckMetrics overwrite their part of that map, and metricsText
 * writes the whole file again, so values that a run does not touch survive. kMetrics fixes which
 * names are read back and the order they are written in.
 */
#include "backup/backupreport.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "backup/backupstore.h"
#include "common/json.h"
#include "common/textlines.h"

namespace tpx::backup {

namespace {

// One decimal place: 12.34 seconds gives "12.3".
std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", s);
    return text;
}

std::string modelVersion(const SiteResult& r) {
    // A model below zero is unknown and shown as "-"; otherwise the name is preferred over the
    // number, and the result is escaped because it comes from the switch.
    if (r.model < 0) return "-";
    return escapedSiteText((r.modelName.empty() ? std::to_string(r.model) : r.modelName) + " " + r.version);
}

struct Metric {
    const char* name;
    const char* help;
};

// Only names listed here are read back from a previous file, and this order is the order of the
// written file.
constexpr Metric kMetrics[] = {
    {"tpx_backup_success", "1 when the last backup of the site succeeded, 0 when it failed."},
    {"tpx_backup_last_success_timestamp_seconds", "When the last successful backup of the site ended (Unix time)."},
    {"tpx_backup_duration_seconds", "How long the last backup of the site took, retries included."},
    {"tpx_backup_bytes", "The bytes of the files the last backup of the site wrote (0 when it failed)."},
    {"tpx_backup_check_failures", "Backups of the site that failed the last tpx backup check."},
};
// Set only by the check; encodeMetrics carries it over unchanged when it rewrites a site.
constexpr const char* kCheckMetric = "tpx_backup_check_failures";

std::string jsonList(const std::vector<std::string>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + jsonString(v[i]);
    return out + "]";
}

// A missing key, a value that is not an array, and elements that are not strings all give fewer or
// no entries rather than an error.
std::vector<std::string> stringsAt(const JsonValue& o, const char* key) {
    std::vector<std::string> out;
    if (const JsonValue* a = o.find(key); a && a->array())
        for (const JsonValue& v : *a->array())
            if (auto s = v.string()) out.push_back(*s);
    return out;
}

// A label value as the exposition format writes it.
std::string labelValue(const std::string& v) {
    std::string out;
    for (char c : v) {
        if (c == '\\' || c == '"') out.push_back('\\');
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// The values of a metrics file by site and metric name, as text. Lines that are not
// `name{site="..."} value` of our metrics are passed over.
std::map<std::string, std::map<std::string, std::string>> readMetrics(std::string_view text) {
    std::map<std::string, std::map<std::string, std::string>> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string line(text.substr(at, end - at));
        at = end + 1;
        // The metric name is everything before {site=" and must be one of kMetrics.
        const auto open = line.find("{site=\"");
        if (open == std::string::npos) continue;
        const std::string name = line.substr(0, open);
        if (std::none_of(std::begin(kMetrics), std::end(kMetrics), [&](const Metric& m) { return name == m.name; }))
            continue;
        std::string site;
        // 7 is the length of {site=" so i starts at the first character of the site.
        std::size_t i = open + 7;
        for (; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                ++i;
                // An escaped n becomes a newline and any other escaped character stands for
                // itself, which undoes labelValue.
                site.push_back(line[i] == 'n' ? '\n' : line[i]);
            } else {
                site.push_back(line[i]);
            }
        }
        // A site not closed by a quote, brace and blank, including one that runs to the end of the
        // line, drops the line.
        if (line.compare(i, 3, "\"} ") != 0) continue;
        std::string value = line.substr(i + 3);
        if (const auto space = value.find(' '); space != std::string::npos) value.resize(space);  // a time stamp
        // Empty values are not kept, so metricsText never writes a line without a value.
        if (!value.empty()) out[site][name] = value;
    }
    return out;
}

// The file's text: each metric's HELP and TYPE, then its value for each site that has one.
std::string metricsText(const std::map<std::string, std::map<std::string, std::string>>& values) {
    std::string out;
    for (const Metric& m : kMetrics) {
        out += std::string("# HELP ") + m.name + " " + m.help + "\n";
        out += std::string("# TYPE ") + m.name + " gauge\n";
        // Sites come in map order, sorted by name, and each metric lists only the sites with a
        // value for it.
        for (const auto& [site, v] : values) {
            auto it = v.find(m.name);
            if (it != v.end() && !it->second.empty())
                out += std::string(m.name) + "{site=\"" + labelValue(site) + "\"} " + it->second + "\n";
        }
    }
    return out;
}

}  // namespace

int reportStatus(const std::vector<SiteResult>& sites, bool cancelled) {
    // Cancellation gives 5 ahead of any failure; otherwise 1 when a site neither succeeded nor was
    // skipped.
    if (cancelled) return 5;
    for (const SiteResult& r : sites)
        if (!r.ok() && !r.skipped()) return 1;
    return 0;
}

std::string encodeReport(const Report& r) {
    std::string out = "{\n";
    out += "  \"started\": " + jsonString(isoTime(r.started)) + ",\n";
    out += "  \"ended\": " + jsonString(isoTime(r.ended)) + ",\n";
    out += "  \"status\": " + std::to_string(r.status) + ",\n";
    out += "  \"tpx_version\": " + jsonString(r.tpxVersion) + ",\n";
    out += "  \"sites\": [";
    for (std::size_t i = 0; i < r.sites.size(); ++i) {
        const SiteResult& s = r.sites[i];
        out += std::string(i ? "," : "") + "\n    {";
        out += "\"site\": " + jsonString(s.site);
        out += ", \"status\": " + jsonString(s.status);
        // An unknown model is written as null; decodeReport reads a missing model back as -1.
        out += ", \"model\": " + (s.model < 0 ? std::string("null") : std::to_string(s.model));
        out += ", \"model_name\": " + jsonString(s.modelName);
        out += ", \"version\": " + jsonString(s.version);
        out += ", \"nation\": " + jsonString(s.nation);
        out += ", \"files\": " + std::to_string(s.files);
        out += ", \"bytes\": " + std::to_string(s.bytes);
        out += ", \"duration_seconds\": " + seconds(s.seconds);
        out += ", \"backup\": " + jsonString(s.backup);
        out += ", \"attempts\": " + std::to_string(s.attempts);
        // A zero time is written as null and read back as 0, so it survives a round trip.
        out += ", \"started\": " + (s.started ? jsonString(isoTime(s.started)) : std::string("null"));
        out += ", \"ended\": " + (s.ended ? jsonString(isoTime(s.ended)) : std::string("null"));
        out += ", \"reason\": " + jsonString(s.reason);
        out += ", \"attempt_reasons\": " + jsonList(s.attemptReasons);
        out += ", \"pruned\": " + jsonList(s.pruned);
        out += ", \"exit_class\": " + std::to_string(s.exitClass);
        out += "}";
    }
    out += "\n  ]\n}\n";
    return out;
}

std::optional<Report> decodeReport(std::string_view text, std::string* error) {
    auto doc = JsonValue::parse(text, error);
    if (!doc) return std::nullopt;
    const JsonValue* sites = doc->find("sites");
    auto started = parseIsoTime(doc->stringAt("started").value_or(""));
    auto ended = parseIsoTime(doc->stringAt("ended").value_or(""));
    auto status = doc->integerAt("status");
    // error is written without a null check on the failing paths, so callers must pass one.
    if (!sites || !sites->array() || !started || !ended || !status) {
        *error = "not a backup report";
        return std::nullopt;
    }
    Report r;
    r.started = *started;
    r.ended = *ended;
    r.status = static_cast<int>(*status);
    r.tpxVersion = doc->stringAt("tpx_version").value_or("");
    for (const JsonValue& s : *sites->array()) {
        SiteResult x;
        auto site = s.stringAt("site");
        auto st = s.stringAt("status");
        auto exitClass = s.integerAt("exit_class");
        if (!site || !st || !exitClass) {
            *error = "a site of the report lacks site, status or exit_class";
            return std::nullopt;
        }
        x.site = *site;
        x.status = *st;
        x.exitClass = static_cast<int>(*exitClass);
        x.model = static_cast<int>(s.integerAt("model").value_or(-1));
        x.modelName = s.stringAt("model_name").value_or("");
        x.version = s.stringAt("version").value_or("");
        x.nation = s.stringAt("nation").value_or("");
        x.files = static_cast<int>(s.integerAt("files").value_or(0));
        // A negative byte count is clamped to 0 before the cast to unsigned.
        x.bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, s.integerAt("bytes").value_or(0)));
        x.seconds = s.numberAt("duration_seconds").value_or(0);
        x.backup = s.stringAt("backup").value_or("");
        x.attempts = static_cast<int>(s.integerAt("attempts").value_or(0));
        x.started = parseIsoTime(s.stringAt("started").value_or("")).value_or(0);
        x.ended = parseIsoTime(s.stringAt("ended").value_or("")).value_or(0);
        x.reason = s.stringAt("reason").value_or("");
        x.attemptReasons = stringsAt(s, "attempt_reasons");
        x.pruned = stringsAt(s, "pruned");
        r.sites.push_back(std::move(x));
    }
    return r;
}

std::string reportTable(const Report& r) {
    const std::vector<std::string> head = {"SITE", "STATUS", "MODEL/VERSION", "FILES", "DURATION", "REASON"};
    std::vector<std::vector<std::string>> rows = {head};
    for (const SiteResult& s : r.sites) {
        // Earlier attempts that failed otherwise are told too (a lost line, then a device gone).
        std::string reason = s.reason;
        for (std::size_t i = 0; i < s.attemptReasons.size(); ++i)
            if (s.attemptReasons[i] != s.reason)
                reason += "; attempt " + std::to_string(i + 1) + ": " + s.attemptReasons[i];
        rows.push_back({s.site, s.status, modelVersion(s), std::to_string(s.files), seconds(s.seconds) + " s",
                        reason});
    }
    // Columns 3 and 4 are FILES and DURATION.
    return alignedTable(rows, {3, 4});  // the numbers to the right
}

std::string alignedTable(const std::vector<std::vector<std::string>>& rows, const std::vector<std::size_t>& right) {
    std::vector<std::size_t> width;
    for (const auto& row : rows) {
        // Rows may differ in length; there are as many widths as the longest row has cells.
        width.resize(std::max(width.size(), row.size()), 0);
        for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const bool toRight = std::find(right.begin(), right.end(), c) != right.end();
            const std::string pad(width[c] - row[c].size(), ' ');
            // The last cell is never padded on the right, and trailing blanks are trimmed below,
            // so lines carry no trailing spaces.
            line += toRight ? pad + row[c] : row[c] + (c + 1 < row.size() ? pad : "");
            if (c + 1 < row.size()) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string encodeMetrics(const std::vector<SiteResult>& sites, std::string_view previous,
                          const std::vector<std::string>* known) {
    // The previous file is the base, so values from earlier runs stay unless replaced below.
    auto values = readMetrics(previous);
    // Sites no longer in the sites file go; sites that did not run keep their lines.
    if (known)
        for (auto it = values.begin(); it != values.end();)
            it = std::find(known->begin(), known->end(), it->first) == known->end() ? values.erase(it) : std::next(it);
    for (const SiteResult& s : sites) {
        if (s.skipped()) continue;  // the run that holds it tells
        auto& v = values[s.site];
        // Both values are read before clear so they outlive it; operator[] adds an empty value
        // when one is missing, and metricsText writes no line for an empty value.
        const std::string lastSuccess = v["tpx_backup_last_success_timestamp_seconds"];
        const std::string checkFailures = v[kCheckMetric];
        v.clear();
        v[kCheckMetric] = checkFailures;
        v["tpx_backup_success"] = s.ok() ? "1" : "0";
        // A success records its end time in whole seconds; a failure keeps the last success time,
        // if any.
        if (s.ok()) v["tpx_backup_last_success_timestamp_seconds"] = std::to_string(static_cast<long long>(s.ended));
        else if (!lastSuccess.empty()) v["tpx_backup_last_success_timestamp_seconds"] = lastSuccess;
        v["tpx_backup_duration_seconds"] = seconds(s.seconds);
        v["tpx_backup_bytes"] = std::to_string(s.ok() ? s.bytes : 0);
    }
    return metricsText(values);
}

std::string encodeCheckMetrics(const std::vector<std::pair<std::string, int>>& failures, std::string_view previous) {
    auto values = readMetrics(previous);
    // Only the check metric of each listed site is replaced; every other value from the previous
    // file stays.
    for (const auto& [site, n] : failures) values[site][kCheckMetric] = std::to_string(n);
    return metricsText(values);
}

}  // namespace tpx::backup
