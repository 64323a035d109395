// tpx diff OLD NEW: two backups of tpx backup (folders), or two files of one kind (.usr,
// .exp, .spd, .snm). Exit status as diff(1): 0 the same, 1 different, 2 trouble.
#include <cstdio>
#include <memory>
#include <tuple>

#include "backup/backupdiff.h"
#include "common/textlines.h"
#include "backup/backupstore.h"
#include "backup/sitesfile.h"
#include "cli/commands.h"
#include "cli/jobs.h"
#include "cli/linkedshell.h"
#include "common/files.h"
#include "tpxadmin/session/models.h"

namespace tpx::cli {

using namespace tpx::backup;  // the backups' engine these commands drive

namespace {

namespace fs = std::filesystem;

// Upper bound on how many bytes are read from a speed-dial or station-name table. 4 << 20 is
// 4,194,304 bytes (4 MiB). Database files use kMaxBackupFileBytes instead.
constexpr std::uintmax_t kMaxTable = 4u << 20;

enum class Kind { Database, SpeedDial, StationNames, Unknown };

// The extension is lowercased before matching, so "SITE.SPD" is SpeedDial just as "site.spd" is.
// Any other extension, or none, gives Unknown. runDiff refuses Unknown for plain files.
Kind kindOf(const fs::path& file) {
    std::string ext = file.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".usr" || ext == ".exp") return Kind::Database;
    if (ext == ".spd") return Kind::SpeedDial;
    if (ext == ".snm") return Kind::StationNames;
    return Kind::Unknown;
}

// When trouble is non-empty the comparison did not finish, `different` means nothing, and callers
// stop with exit 2.
struct Outcome {
    bool different = false;
    std::string trouble;  // the one line when something could not be compared
};

// Two files of one kind: the lines that say how they differ (with `label` before a summary
// line when there is one, for folders).
Outcome compareKind(Kind kind, const fs::path& a, const fs::path& b, const std::string& label) {
    Outcome out;
    const std::string prefix = label.empty() ? "" : label + ": ";
    // Databases are compared byte for byte under the kMaxBackupFileBytes cap. A summary line is
    // always printed, with the label before it when comparing folders.
    if (kind == Kind::Database) {
        SysStatus error;
        auto d = compareFiles(a, b, kMaxBackupFileBytes, &error);
        if (!d) return {false, error.message()};
        std::printf("%s%s\n", prefix.c_str(), describeByteDiff(*d).c_str());
        out.different = !d->same();
        return out;
    }
    // Each table is read whole (at most kMaxTable bytes) before tableDiff sees it. A file that
    // cannot be read ends the comparison as trouble.
    std::string text[2];
    const fs::path files[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        SysStatus error;
        auto data = readFile(files[i], &error, kMaxTable);
        if (!data) return {false, error.message()};
        text[i] = std::move(*data);
    }
    // Rows are called "bin" for speed-dial tables and "station" for every other kind that reaches
    // here. The same word is passed to tableDiff and used in the count line.
    const std::string row = kind == Kind::SpeedDial ? "bin" : "station";
    const auto lines = tableDiff(text[0], text[1], row);
    // No differing rows prints "same", with the label before it when there is one. `different`
    // stays false.
    if (lines.empty()) {
        std::printf("%ssame\n", prefix.c_str());
        return out;
    }
    // A count line is printed only for folders. For example, label "x.spd" with three lines gives
    // "x.spd: 3 bins differ", and with one line "x.spd: 1 bin differs". Plain file comparisons
    // print just the row lines.
    if (!label.empty())
        std::printf("%s%zu %s%s\n", prefix.c_str(), lines.size(), row.c_str(),
                    lines.size() == 1 ? " differs" : "s differ");
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    out.different = true;
    return out;
}

// Uses the model name recorded in the manifest when there is one, else the status-bar name of the
// model number. The whole text is escaped, so the two manifests are compared as printed text.
std::string switchText(const Manifest& m) {
    return escapedSiteText((m.modelName.empty() ? admin::statusBarName(m.model) : m.modelName) + " " + m.version +
                           ", nation " + m.nation);
}

// Two backup folders: each checked against its manifest first (a folder that fails it is
// trouble, not a change), then what the switches were and each file compared, from the
// copies taken while checking.
int diffFolders(const fs::path& a, const fs::path& b, const std::string* key) {
    // The structured binding copies three pointers per folder, so verifyBackup fills ma/mb and
    // writes into ca/cb. The later file comparison reads those copies rather than the folders
    // themselves.
    Manifest ma, mb;
    TempFolder ca, cb;
    for (auto [folder, m, copy] : {std::tuple{&a, &ma, &ca}, std::tuple{&b, &mb, &cb}}) {
        // Failing to make the temporary folder counts as trouble (exit 2), like a manifest that
        // does not verify.
        if (SysStatus st = copy->create("tpx-diff"); !st) return fail(kExitUsage, st.message());
        if (std::string why = verifyBackup(*folder, m, &copy->path(), key); !why.empty())
            return fail(kExitUsage, why);
    }
    bool different = false;
    // A different switch is reported on one line and counted as a difference, but the files are
    // still compared.
    if (switchText(ma) != switchText(mb)) {
        std::printf("switch: %s -> %s\n", switchText(ma).c_str(), switchText(mb).c_str());
        different = true;
    }
    int compared = 0;
    // Only these four names are compared, and a name listed in neither manifest is skipped.
    // `compared` counts names listed in at least one, so it stays zero only when neither backup
    // holds any of them.
    for (const char* name : {kDatabaseFile, kExtensionFile, kSpeedDialFile, kStationNamesFile}) {
        const bool ina = ma.file(name) != nullptr, inb = mb.file(name) != nullptr;
        if (!ina && !inb) continue;
        ++compared;
        // A file listed in one manifest only is reported with the folder that holds it and counts
        // as a difference.
        if (ina != inb) {
            std::printf("%s: only in %s\n", name, (ina ? a : b).string().c_str());
            different = true;
            continue;
        }
        Outcome o = compareKind(kindOf(name), ca.path() / name, cb.path() / name, name);
        // Trouble in any one file ends the whole diff with exit 2, even after earlier differences
        // were printed.
        if (!o.trouble.empty()) return fail(kExitUsage, o.trouble);
        different = different || o.different;
    }
    if (compared == 0) return fail(kExitUsage, a.string() + " and " + b.string() + " hold no files of a backup");
    return different ? 1 : 0;
}

struct DiffOptions {
    std::vector<std::string> paths;
    LinkOptions link;
    std::optional<std::string> password;
    OutputOptions output;
    std::string signKey;
    std::string sites;  // the sites file whose site (the backup's, or --site) is called
    std::string site;
};

// --sign-key's key; `error` set when it cannot be used.
std::optional<std::string> signKeyOf(const DiffOptions& o, std::string* error) {
    // An empty --sign-key gives nullopt and leaves `error` untouched. Callers therefore test
    // `error`, not the optional, to tell an unusable key.
    if (o.signKey.empty()) return std::nullopt;
    return readSignKey(o.signKey, error);
}

// A backup against the switch as it is now: what changed since the backup, read over one
// call into a folder of our own, without making a backup.
int diffLive(const DiffOptions& o) {
    // Only one path is used; the check in defineDiff allows just one in live mode. The backup is
    // verified into `copy` before any link is opened, so a bad backup never dials.
    const fs::path backup = o.paths[0];
    Manifest m;
    TempFolder copy, live;
    if (SysStatus st = copy.create("tpx-diff"); !st) return fail(kExitUsage, st.message());
    std::string error;
    const auto key = signKeyOf(o, &error);
    if (!error.empty()) return fail(kExitUsage, error);
    if (std::string why = verifyBackup(backup, &m, &copy.path(), key ? &*key : nullptr); !why.empty())
        return fail(kExitUsage, why);
    LinkOptions link = o.link;
    std::optional<std::string> sitePassword;
    // Unlike --site, the manifest's site name is used when --site is empty. The site's option
    // pairs go through the same linkOptionsOf parser as the command line, so a bad entry fails
    // here before a call is made.
    if (!o.sites.empty()) {
        // The site the backup was made of, as the nightly run calls it.
        auto file = loadSitesFile(o.sites, linkOptionProblem, &error);
        if (!file) return fail(kExitUsage, error);
        const std::string name = o.site.empty() ? m.site : o.site;
        const SiteEntry* site = file->find(name);
        if (!site) return fail(kExitUsage, o.sites + " has no site [" + name + "]" + (o.site.empty() ? " (the backup's)" : ""));
        std::vector<std::pair<std::string, std::string>> options;
        for (const SiteOption& opt : site->options) options.emplace_back(opt.key, opt.value);
        auto parsed = linkOptionsOf(options, &error);
        if (!parsed) return fail(kExitUsage, o.sites + ": [" + name + "]: " + error);
        // A --transcript given on the command line wins over the one the site names.
        if (!o.link.transcript.empty()) parsed->transcript = o.link.transcript;
        link = *parsed;
        sitePassword = site->password;
    }
    if (SysStatus st = live.create("tpx-diff-switch"); !st) return fail(kExitUsage, st.message());
    auto password = o.password;
    // The site's password, when the sites file gives one, replaces --password. The check already
    // refuses --password together with --sites.
    if (sitePassword) password = sitePassword;
    LinkedShell ls(link, password, {}, o.output);
    // On a failed read the shell is closed before the failure is reported.
    if (Failure f = ls.open()) return report(f);
    if (Failure f = readWholeSwitch(ls, live.path())) {
        ls.close();
        return report(f);
    }
    // The session values are taken before close so the model and version of the called switch are
    // still at hand.
    const admin::SessionValues who = ls.shell->session();
    ls.close();
    bool different = false;
    // A model mismatch is found only after the whole switch was read. It refuses with kExitRefused
    // and compares no files.
    if (who.model != m.model)
        return fail(kExitRefused, "the switch is a " + admin::statusBarName(who.model) + " (model " +
                                      std::to_string(who.model) + "), the backup is of a " +
                                      admin::statusBarName(m.model) + " (model " + std::to_string(m.model) +
                                      "): databases of two models are not compared");
    // Unlike switchText, neither side includes the nation here, because the live session values
    // carry only model and version.
    const std::string now = escapedSiteText(admin::statusBarName(who.model) + " " + who.version);
    const std::string then =
        escapedSiteText((m.modelName.empty() ? admin::statusBarName(m.model) : m.modelName) + " " + m.version);
    if (now != then) {
        std::printf("switch: %s -> %s\n", then.c_str(), now.c_str());
        different = true;
    }
    for (const char* name : {kDatabaseFile, kExtensionFile, kSpeedDialFile, kStationNamesFile}) {
        std::error_code ec;
        // Presence on the switch means the file exists in the folder readWholeSwitch filled. An
        // error from fs::exists counts as absent.
        const bool inBackup = m.file(name) != nullptr, inSwitch = fs::exists(live.path() / name, ec);
        if (!inBackup && !inSwitch) continue;
        if (inBackup != inSwitch) {
            std::printf("%s: only in %s\n", name, inBackup ? backup.string().c_str() : "the switch");
            different = true;
            continue;
        }
        Outcome out = compareKind(kindOf(name), copy.path() / name, live.path() / name, name);
        if (!out.trouble.empty()) return fail(kExitUsage, out.trouble);
        different = different || out.different;
    }
    return different ? 1 : 0;
}

int runDiff(const DiffOptions& o) {
    fs::path a = o.paths[0], b = o.paths[1];
    std::error_code ec;
    // "-" for one of two files: standard input, as a file of the other's kind.
    TempFolder piped;
    // Only when exactly one side is "-" is standard input copied. With both "-", neither is
    // replaced.
    if ((a == "-") != (b == "-")) {
        fs::path& in = a == "-" ? a : b;
        const fs::path& other = a == "-" ? b : a;
        if (SysStatus st = piped.create("tpx-diff-input"); !st) return fail(kExitLocal, st.message());
        // The copy takes the other file's extension so kindOf sees the same kind on both sides.
        // For example, with other = "site.spd" the copy is "standard-input.spd".
        const fs::path copy = piped.path() / ("standard-input" + other.extension().string());
        // Standard input is limited to 64 << 20 = 67,108,864 bytes (64 MiB).
        if (std::string why = standardInputTo(copy, std::uint64_t{64} << 20); !why.empty()) return fail(kExitUsage, why);
        in = copy;
    }
    for (const fs::path& p : {a, b})
        if (!fs::exists(p, ec)) return fail(kExitUsage, p.string() + ": no such file or folder");
    // is_directory reports false on error, so an unreadable path is treated as a file.
    const bool da = fs::is_directory(a, ec), db = fs::is_directory(b, ec);
    if (da != db)
        return fail(kExitUsage, (da ? a : b).string() + " is a folder and " + (da ? b : a).string() +
                                    " is not: compare two backup folders or two files");
    if (da) {
        std::string error;
        const auto key = signKeyOf(o, &error);
        if (!error.empty()) return fail(kExitUsage, error);
        return diffFolders(a, b, key ? &*key : nullptr);
    }
    // A sign key only applies to manifests, so it is refused for plain files rather than ignored.
    if (!o.signKey.empty()) return fail(kExitUsage, "--sign-key goes with backup folders, not files");
    const Kind kind = kindOf(a);
    // The kind comes from OLD, and NEW must have the same kind. For example, a.usr against b.exp
    // passes, because both are Database, while a.spd against b.snm is refused.
    if (kind == Kind::Unknown) return fail(kExitUsage, a.string() + ": not a .usr, .exp, .spd or .snm file");
    if (kindOf(b) != kind) return fail(kExitUsage, a.string() + " and " + b.string() + " are files of two kinds");
    Outcome out = compareKind(kind, a, b, "");
    if (!out.trouble.empty()) return fail(kExitUsage, out.trouble);
    return out.different ? 1 : 0;
}

}  // namespace

void defineDiff(Command& c) {
    auto o = std::make_shared<DiffOptions>();
    c.describe("compare two backups, two files of one kind, or a backup with the switch",
               "OLD and NEW are two backup folders of tpx backup, or two files of one kind: user or\n"
               "extension files (.usr, .exp), speed-dial tables (.spd), station names (.snm).\n"
               "With a link (tpx diff BACKUP --device ... --password ...), or --sites FILE for the\n"
               "backup's site as the sites file gives it, the backup is compared with the switch as it\n"
               "is now, read over one call: what changed since the backup, without making one. A backup folder is checked against its manifest first.\n"
               "Tables: one line per bin or station that differs\n"
               "  bin 203: CO 11 0301234 SALES -> CO 11 0305555 SALES\n"
               "Databases: \"same\", or how many bytes differ in how many ranges, with the first\n"
               "ranges' file offsets.")
        .exitHelp("Exit status (as diff):\n"
                  "  0  the same\n"
                  "  1  different\n"
                  "  2  trouble (a file missing or unreadable, files of two kinds, a backup folder\n"
                  "     that fails its manifest)\n"
                  "  3, 4, 5  with a link: as every command that calls a switch (see tpx help)\n")
        .link(o->link)
        .password(o->password)
        .output(o->output)
        .text("--sign-key", o->signKey, "refuse a backup whose manifest is not signed with this key", "KEY")
        .text("--sites", o->sites, "call the backup's site as this sites file gives it (instead of a link)", "FILE")
        .text("--site", o->site, "with --sites: this site rather than the backup's", "SITE")
        .positional("old-and-new", o->paths, "the older and the newer backup folder (or file); one backup with a link",
                    1, 2)
        .check([o] {
            // The sites file supplies both link and password, so giving either on the command line
            // as well is a usage error.
            if (!o->sites.empty() && (linkGiven(o->link) || o->password))
                return std::string("with --sites the link and the password come from the sites file");
            if (!o->site.empty() && o->sites.empty()) return std::string("--site goes with --sites");
            // Live mode (a link or --sites) takes exactly one path and offline mode exactly two.
            // This is what lets run pick diffLive purely by the path count.
            const bool live = linkGiven(o->link) || !o->sites.empty();
            if (live && o->paths.size() != 1) return std::string("with a link give one backup folder to compare");
            if (!live && o->paths.size() != 2) return std::string("give two backup folders or two files (or one backup and a link)");
            return std::string();
        })
        .run([o] { return o->paths.size() == 1 ? diffLive(*o) : runDiff(*o); });
}

}  // namespace tpx::cli
