// tpx restore BACKUP: a backup of tpx backup back into a switch. The backup is checked
// against its manifest first; then, over one call, the switch is identified (another model
// is refused, another software version asked about), the database pair is uploaded and the
// table entries that differ are stored.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "backup/backupstore.h"
#include "cli/commands.h"
#include "cli/jobs.h"
#include "cli/linkedshell.h"
#include "common/files.h"
#include "tpxadmin/session/models.h"

namespace tpx::cli {

using namespace tpx::backup;  // the backups' engine these commands drive

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kParts = {"database", "speed-dial", "station-names"};

struct RestoreOptions {
    LinkOptions link;
    std::optional<std::string> password;
    OutputOptions output;
    Answers answers;
    std::vector<std::string> only;
    bool noVerify = false;
    std::string signKey;
    std::vector<std::string> backup;
};

std::string switchName(int model) { return admin::statusBarName(model) + " (model " + std::to_string(model) + ")"; }

int runRestore(const RestoreOptions& o) {
    const fs::path folder = fs::absolute(o.backup[0]);
    // What is written is the copy made while checking, in a folder of our own: nothing put in
    // the backup folder after the check reaches the switch.
    TempFolder copy;
    if (SysStatus st = copy.create("tpx-restore"); !st) return fail(kExitRefused, st.message());
    std::optional<std::string> key;
    if (!o.signKey.empty()) {
        std::string error;
        key = readSignKey(o.signKey, &error);
        if (!key) return fail(kExitUsage, error);
    }
    Manifest m;
    if (std::string why = verifyBackup(folder, &m, &copy.path(), key ? &*key : nullptr); !why.empty())
        return fail(kExitUsage, why);
    // Problems are told by the backup's names, not the copy's.
    auto named = [&](std::string why) {
        const std::string from = copy.path().string(), to = folder.string();
        for (std::size_t at = why.find(from); at != std::string::npos; at = why.find(from, at + to.size()))
            why.replace(at, from.size(), to);
        return why;
    };
    const fs::path& checked = copy.path();
    auto wanted = [&](const std::string& part) {
        return o.only.empty() || std::find(o.only.begin(), o.only.end(), part) != o.only.end();
    };
    // What each part needs, before anything is called.
    const std::pair<std::string, const char*> files[] = {
        {"database", kDatabaseFile}, {"speed-dial", kSpeedDialFile}, {"station-names", kStationNamesFile}};
    for (const auto& [part, file] : files) {
        if (!wanted(part)) continue;
        if (!m.file(file)) return fail(kExitUsage, folder.string() + " holds no " + file);
    }
    if (wanted("database"))
        if (std::string why = uploadFileProblem(checked / kDatabaseFile); !why.empty())
            return fail(kExitUsage, named(why));
    if (wanted("speed-dial"))
        if (std::string why = tableFileProblem(checked / kSpeedDialFile, true, TableKind::SpeedDial); !why.empty())
            return fail(kExitUsage, (folder / kSpeedDialFile).string() + ": " + named(why));
    if (wanted("station-names"))
        if (std::string why = tableFileProblem(checked / kStationNamesFile, true, TableKind::StationNames);
            !why.empty())
            return fail(kExitUsage, (folder / kStationNamesFile).string() + ": " + named(why));
    const auto& password = o.password;

    LinkedShell ls(o.link, password, o.answers, o.output);
    if (Failure f = ls.open()) return report(f);
    std::vector<std::string> written;
    auto stop = [&](Failure f) {
        ls.finish();
        if (!written.empty()) {
            std::string list;
            for (const std::string& w : written) list += (list.empty() ? "" : "; ") + w;
            f.text += " (written before: " + list + ")";
        }
        return report(f);
    };
    if (Failure f = ls.login()) return stop(f);
    if (ls.host.status() == "TPX560 assumed")  // the identification did not come
        return stop({kExitNoAnswer, ls.where() + ": the switch sent no identification"});
    const admin::SessionValues who = ls.shell->session();
    if (who.model != m.model)
        return stop({kExitRefused, "the switch is a " + switchName(who.model) + ", the backup is of a " +
                                       switchName(m.model) + ": nothing written"});
    // A database pair goes only into a switch whose memory it was read from: the basic part
    // alone into a switch with extension memory would leave that memory as it was.
    if (wanted("database") && who.extensionMemory != m.extensionMemory)
        return stop({kExitRefused, std::string("the switch has ") + (who.extensionMemory ? "" : "no ") +
                                       "extension memory, the backup was made from one " +
                                       (m.extensionMemory ? "with" : "without") + " it: nothing written"});
    if (who.version != m.version) {
        const bool yes = ls.host.askYesNo("The switch runs software " + who.version + ", the backup was made from " +
                                          m.version + ". Write the backup into it?");
        if (!yes) {
            Failure f = ls.declined();
            if (Failure i = ls.interruption()) f = i;
            return stop(f ? f : Failure{kExitCancelled, "cancelled"});
        }
    }
    ls.leave();  // each part logs in again, as the program's commands do

    if (wanted("database")) {
        ls.host.progressLabel = "upload database";
        TransferResult t;
        // The point of a restore is a switch equal to the backup: the database is read back
        // and compared unless --no-verify says otherwise.
        const fs::path database = checked / kDatabaseFile;
        if (Failure f = o.noVerify ? transferOnLink(ls, admin::Direction::Upload, database, false, &t)
                                   : uploadVerified(ls, database, &t))
            return stop(f);
        written.push_back("database (basic " + std::to_string(t.basicBytes) + " bytes, extension " +
                          std::to_string(t.extBytes) + " bytes" + (o.noVerify ? "" : ", read back equal") + ")");
    }
    const std::tuple<const char*, TableKind, const char*, const char*> tables[] = {
        {"speed-dial", TableKind::SpeedDial, kSpeedDialFile, "bins"},
        {"station-names", TableKind::StationNames, kStationNamesFile, "stations"}};
    for (const auto& [part, kind, file, rows] : tables) {
        if (!wanted(part)) continue;
        if (Failure f = ls.interruption()) return stop(f);
        ls.host.progressLabel = std::string("upload ") + part;
        TableResult r;
        if (Failure f = tableOnLink(ls, kind, true, checked / file, &r)) {
            f.text = named(f.text);
            return stop(f);
        }
        written.push_back(std::string(part) + " (" + std::to_string(r.rows) + " " + rows + " stored)");
    }
    ls.close();
    std::string list;
    for (const std::string& w : written) list += (list.empty() ? "" : ", ") + w;
    std::printf("restore %s into %s: %s\n", folder.filename().string().c_str(), ls.where().c_str(), list.c_str());
    return kExitOk;
}

}  // namespace

void defineRestore(Command& c) {
    auto o = std::make_shared<RestoreOptions>();
    c.describe("write a backup of tpx backup back into the switch",
               "Checks every file of BACKUP (a folder of tpx backup, e.g. DIR/SITE/latest) against\n"
               "its manifest's size and SHA-256 before anything is called; a file the manifest does\n"
               "not list, a link or anything but a regular file is refused, and what is written is\n"
               "the copy taken while checking. Then logs in and\n"
               "identifies the switch: a switch of another model is refused, and another software\n"
               "version is asked about (--yes, --no). Uploads the database (and extension\n"
               "database) and reads it back to compare (--no-verify leaves that out), then stores the speed-dial bins and station names that differ from the\n"
               "switch's. --only restores some of these parts.")
        .link(o->link)
        .password(o->password)
        .answers(o->answers)
        .output(o->output)
        .flag("--no-verify", o->noVerify, "do not read the database back after uploading it")
        .text("--sign-key", o->signKey, "refuse a backup whose manifest is not signed with this key", "KEY")
        .texts("--only", o->only, "restore only this part: database, speed-dial or station-names (repeatable)",
               "PART")
        .positional("backup", o->backup, "the backup folder", 1, 1)
        .check([o] {
            for (const std::string& p : o->only)
                if (std::find(kParts.begin(), kParts.end(), p) == kParts.end())
                    return "--only takes database, speed-dial or station-names, not " + p;
            return std::string();
        })
        .run([o] { return runRestore(*o); });
}

}  // namespace tpx::cli
