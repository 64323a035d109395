// tpx diff OLD NEW: two backups of tpx backup (folders), or two files of one kind (.usr,
// .exp, .spd, .snm). Exit status as diff(1): 0 the same, 1 different, 2 trouble.
#include <cstdio>
#include <memory>

#include "cli/backupdiff.h"
#include "cli/backupstore.h"
#include "cli/commands.h"
#include "common/files.h"
#include "tpxadmin/session/models.h"

namespace tpx::cli {

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMaxTable = 4u << 20;

enum class Kind { Database, SpeedDial, StationNames, Unknown };

Kind kindOf(const fs::path& file) {
    std::string ext = file.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".usr" || ext == ".exp") return Kind::Database;
    if (ext == ".spd") return Kind::SpeedDial;
    if (ext == ".snm") return Kind::StationNames;
    return Kind::Unknown;
}

struct Outcome {
    bool different = false;
    std::string trouble;  // the one line when something could not be compared
};

// Two files of one kind: the lines that say how they differ (with `label` before a summary
// line when there is one, for folders).
Outcome compareKind(Kind kind, const fs::path& a, const fs::path& b, const std::string& label) {
    Outcome out;
    const std::string prefix = label.empty() ? "" : label + ": ";
    if (kind == Kind::Database) {
        SysStatus error;
        auto d = compareFiles(a, b, &error);
        if (!d) return {false, error.message()};
        std::printf("%s%s\n", prefix.c_str(), describeByteDiff(*d).c_str());
        out.different = !d->same();
        return out;
    }
    std::string text[2];
    const fs::path files[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        std::error_code ec;
        if (fs::file_size(files[i], ec) > kMaxTable && !ec)
            return {false, files[i].string() + ": larger than a table file can be"};
        SysStatus error;
        auto data = readFile(files[i], &error);
        if (!data) return {false, error.message()};
        text[i] = std::move(*data);
    }
    const std::string row = kind == Kind::SpeedDial ? "bin" : "station";
    const auto lines = tableDiff(text[0], text[1], row);
    if (lines.empty()) {
        std::printf("%ssame\n", prefix.c_str());
        return out;
    }
    if (!label.empty())
        std::printf("%s%zu %s%s\n", prefix.c_str(), lines.size(), row.c_str(),
                    lines.size() == 1 ? " differs" : "s differ");
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    out.different = true;
    return out;
}

std::string switchText(const Manifest& m) {
    return (m.modelName.empty() ? admin::statusBarName(m.model) : m.modelName) + " " + m.version + ", nation " +
           m.nation;
}

int runDiff(const std::vector<std::string>& args) {
    const fs::path a = args[0], b = args[1];
    std::error_code ec;
    const bool da = fs::is_directory(a, ec), db = fs::is_directory(b, ec);
    if (da != db) return fail(kExitUsage, "compare two backup folders or two files, not a folder with a file");
    for (const fs::path& p : {a, b})
        if (!fs::exists(p, ec)) return fail(kExitUsage, p.string() + ": no such file or folder");
    if (!da) {
        const Kind kind = kindOf(a);
        if (kind == Kind::Unknown)
            return fail(kExitUsage, a.string() + ": not a .usr, .exp, .spd or .snm file");
        if (kindOf(b) != kind) return fail(kExitUsage, a.string() + " and " + b.string() + " are files of two kinds");
        Outcome o = compareKind(kind, a, b, "");
        if (!o.trouble.empty()) return fail(kExitUsage, o.trouble);
        return o.different ? 1 : 0;
    }
    bool different = false;
    // The switches the backups were made from, when both manifests say.
    Manifest ma, mb;
    SysStatus error;
    auto ta = readFile(a / kManifestFile, &error), tb = readFile(b / kManifestFile, &error);
    std::string why;
    auto pa = ta ? decodeManifest(*ta, &why) : std::nullopt;
    auto pb = tb ? decodeManifest(*tb, &why) : std::nullopt;
    if (pa && pb && switchText(*pa) != switchText(*pb)) {
        std::printf("switch: %s -> %s\n", switchText(*pa).c_str(), switchText(*pb).c_str());
        different = true;
    }
    int compared = 0;
    for (const char* name : {kDatabaseFile, kExtensionFile, kSpeedDialFile, kStationNamesFile}) {
        const bool ina = fs::exists(a / name, ec), inb = fs::exists(b / name, ec);
        if (!ina && !inb) continue;
        ++compared;
        if (ina != inb) {
            std::printf("%s: only in %s\n", name, (ina ? a : b).string().c_str());
            different = true;
            continue;
        }
        Outcome o = compareKind(kindOf(name), a / name, b / name, name);
        if (!o.trouble.empty()) return fail(kExitUsage, o.trouble);
        different = different || o.different;
    }
    if (compared == 0) return fail(kExitUsage, a.string() + " and " + b.string() + " hold no files of a backup");
    return different ? 1 : 0;
}

}  // namespace

void defineDiff(Command& c) {
    auto args = std::make_shared<std::vector<std::string>>();
    c.describe("compare two backups, or two files of one kind",
               "OLD and NEW are two backup folders of tpx backup, or two files of one kind: user or\n"
               "extension files (.usr, .exp), speed-dial tables (.spd), station names (.snm).\n"
               "Tables: one line per bin or station that differs\n"
               "  bin 203: CO 11 0301234 SALES -> CO 11 0305555 SALES\n"
               "Databases: \"same\", or how many bytes differ in how many ranges, with the first\n"
               "ranges' file offsets.")
        .exitHelp("Exit status (as diff):\n"
                  "  0  the same\n"
                  "  1  different\n"
                  "  2  trouble (a file missing or unreadable, files of two kinds)\n")
        .positional("old-and-new", *args, "the older and the newer backup folder (or file)", 2, 2)
        .run([args] { return runDiff(*args); });
}

}  // namespace tpx::cli
