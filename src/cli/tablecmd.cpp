// tpx speed-dial / tpx station-names: the Sys Speed and Sta Name dialogs without their
// window. A download opens the table (the switch's table is read) and writes it with Write
// File; an upload opens the table, reads the file into it with Read File (marking what
// differs) and stores the marked rows with Update TPX, then opens the table again and reads
// the file into what the switch now holds: nothing may differ. One result line on stdout.
//
// A file to upload is checked whole three times, each time as soon as more is known: before
// the login (every line, bins of any model), once the switch has identified itself (its
// model's bins; before the table is requested) and when it is read after the download (the
// stations the switch has). Nothing is stored unless every line passes.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/jobs.h"
#include "cli/linkedshell.h"
#include "common/files.h"
#include "common/textlines.h"
#include "tpxadmin/tables/stationname.h"

namespace tpx::cli {

namespace {

using admin::TableOutcome;
using admin::TableProgram;

struct TableOptions {
    LinkOptions link;
    std::optional<std::string> password;
    OutputOptions output;
    std::vector<std::string> args;  // the action and the file
};

struct TableCommand {
    const char* command;
    TableKind kind;
    const char* rows;  // what the result line counts
};

constexpr TableCommand kSpeedDial = {"speed-dial", TableKind::SpeedDial, "bins"};
constexpr TableCommand kStationNames = {"station-names", TableKind::StationNames, "stations"};

int receiveMode(TableKind kind) {
    return kind == TableKind::SpeedDial ? admin::kModeSpeedDial : admin::kModeStationName;
}

// Reads the file through `check`: empty when every line passes, else what fails.
template <typename Check>
std::string fileCheck(const std::filesystem::path& file, Check check) {
    SysStatus error;
    auto lines = LineReader::open(file, &error);
    if (!lines) return error.message();
    admin::TableFileFailure failure;
    if (check(*lines, &failure)) return {};
    return lines->error().ok() ? failure.text() : lines->error().message();
}

// Every cell of the table as read, row by row.
std::vector<std::string> cellsOf(const admin::TableModel& model) {
    std::vector<std::string> cells;
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column) cells.push_back(model.cell(row, column));
    return cells;
}

// The rows in which two reads of the table differ.
std::vector<int> rowsDiffering(const std::vector<std::string>& a, const std::vector<std::string>& b, int columns) {
    std::vector<int> rows;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i] && (rows.empty() || rows.back() != static_cast<int>(i) / columns))
            rows.push_back(static_cast<int>(i) / columns);
    return rows;
}

int numberedEntries(const admin::TableModel& model) {
    int n = 0;
    for (int row = 0; row < model.rowCount(); ++row) n += model.cell(row, admin::kStNumber).empty() ? 0 : 1;
    return n;
}

int runTable(const TableOptions& o, const TableCommand& command) {
    const bool upload = o.args[0] == "upload";
    const std::filesystem::path file = std::filesystem::absolute(o.args[1]);
    const std::string what = std::string(command.command) + " " + o.args[0] + " " + file.filename().string();
    if (const std::string problem = tableFileProblem(file, upload, command.kind); !problem.empty())
        return fail(kExitUsage, upload ? what + ": " + problem : problem);

    LinkedShell ls(o.link, o.password, {}, o.output);
    ls.host.progressLabel = what;
    if (Failure f = ls.open()) return report(f);
    TableResult r;
    const Failure f = tableOnLink(ls, command.kind, upload, file, &r);
    ls.close();
    if (f) return report(f);
    std::printf("%d %s %s (%.2f s)\n", r.rows, command.rows, upload ? "stored" : "read", r.seconds);
    return kExitOk;
}

}  // namespace

std::string tableFileProblem(const std::filesystem::path& file, bool upload, TableKind kind) {
    if (!upload) return outputFileProblem(file.string());
    return fileCheck(file, [kind](LineReader& lines, admin::TableFileFailure* f) {
        return admin::checkTableFile(receiveMode(kind), lines, f);
    });
}

Failure tableOnLink(LinkedShell& ls, TableKind kind, bool upload, const std::filesystem::path& file,
                    TableResult* result) {
    const bool speedDial = kind == TableKind::SpeedDial;
    const std::string rowsName = speedDial ? "bins" : "stations";
    const std::string what = std::string(speedDial ? "speed-dial " : "station-names ") +
                             (upload ? "upload " : "download ") + file.filename().string();
    ls.host.tableFile = file;
    // The switch has said what it is: the file is checked against its table before the
    // table is asked for.
    ls.host.checkTable = nullptr;
    if (upload)
        ls.host.checkTable = [file](TableProgram& p) {
            if (!p.connected()) return std::string();
            return fileCheck(file, [&p](LineReader& lines, admin::TableFileFailure* f) {
                return p.model().checkFile(lines, f).has_value();
            });
        };
    TableProgram* p = nullptr;
    // The dialog is closed as Cancel closes it (MON to the switch, return to idle).
    auto finish = [&](const Failure& f) {
        if (p && !p->closed()) {
            p->cancel();
            ls.loop.waitUntil([&p] { return p->closed(); }, 30000);
        }
        ls.host.progress().end();
        return f;
    };
    auto said = [&] { return ls.host.lastText(); };
    auto stopped = [&] { return p->closing() || p->closed(); };
    // Opens the table and reads the switch's; `after` ends every error line (the read-back
    // says what was stored).
    std::string identity;  // the first login's identification
    auto readTable = [&](const std::string& after, bool refusalOk = false) -> Failure {
        ls.shell->tableCommand(receiveMode(kind));
        p = ls.shell->table();
        if (p) p->setTakesRepeatedRecords(true);
        if (!ls.host.tableRefusal().empty()) return finish({kExitUsage, what + ": " + ls.host.tableRefusal() + after});
        Failure f;
        if (!p || !p->connected()) {
            f = ls.loginFailure();
            if (!f) f = {kExitRefused, what + ": the table could not be opened"};
        } else {
            ls.loop.waitUntil([&] { return p->downloadOutcome() != TableOutcome::Running || stopped(); },
                              EventLoop::kForever);
            if (!(f = ls.interruption())) {
                if (p->downloadOutcome() == TableOutcome::NoAnswer)
                    f = {kExitNoAnswer, what + ": " + ls.where() + ": " + said()};
                else if (p->downloadOutcome() != TableOutcome::Done &&
                         !(refusalOk && p->downloadOutcome() == TableOutcome::Refused))
                    f = {kExitRefused, what + ": " + said()};
            }
        }
        if (!f) {
            // Each read logs in again, and the identification decides the table's shape: a
            // login whose identification the line changed would read another table.
            const auto& v = ls.shell->session();
            const std::string ident = std::to_string(v.model) + " " + v.version + " " + std::to_string(v.nation);
            if (identity.empty()) identity = ident;
            if (ident == identity) return {};
            f = {kExitRefused, what + ": the switch identified itself differently at two logins (model, version, "
                                      "nation " + escapedText(identity) + " and " + escapedText(ident) +
                                      "): the line changed the identification"};
        }
        f.text += after;
        return finish(f);
    };
    // No checksum guards a record: a table is taken as read only when two reads agree (a
    // third read when the first two differ), so a byte changed on the line is never kept.
    std::int64_t readMs = 0;
    auto readAgreed = [&]() -> Failure {
        const int columns = p->model().columnCount();
        std::vector<std::vector<std::string>> reads = {cellsOf(p->model())};
        readMs = p->downloadMs();
        auto agreed = [&] {
            for (std::size_t i = 0; i + 1 < reads.size(); ++i)
                if (reads[i] == reads.back()) return true;
            return false;
        };
        while (!agreed()) {
            if (reads.size() == 3) {
                std::string names;
                const std::vector<int> rows = rowsDiffering(reads[0], reads[1], columns);
                for (std::size_t i = 0; i < rows.size() && i < 8; ++i)
                    names += (i ? ", " : "") + p->model().rowName(rows[i]);
                if (rows.size() > 8) names += " and " + std::to_string(rows.size() - 8) + " more";
                return finish({kExitRefused, what + ": three reads of the table disagree (" + names +
                                                 "): the line changes bytes"});
            }
            if (reads.size() == 2) ls.host.progress().note("two reads of the table differ: reading it a third time");
            finish({});
            if (Failure f = readTable("")) return f;
            reads.push_back(cellsOf(p->model()));
            readMs += p->downloadMs();
        }
        return {};
    };
    if (Failure f = readTable("")) return f;

    // The rows of the switch's table it sends as no text (a record unchanged through ten
    // refusals), named; empty when there are none.
    auto unreadableRows = [&] {
        const std::vector<int>& rows = p->unreadableRows();
        std::string names;
        for (std::size_t i = 0; i < rows.size() && i < 8; ++i) names += (i ? ", " : "") + p->model().rowName(rows[i]);
        if (rows.size() > 8) names += " and " + std::to_string(rows.size() - 8) + " more";
        return names;
    };
    if (!upload) {
        if (Failure f = readAgreed()) return f;
        if (const std::string rows = unreadableRows(); !rows.empty())
            return finish({kExitRefused, what + ": the switch holds what is no text for " + rows +
                                             " (sent the same through ten refusals); upload a file to store it anew"});
        p->writeFile();
        if (p->fileOutcome() == TableOutcome::Invalid)
            return finish({kExitRefused, what + ": the switch's table cannot be written: " + p->failureText()});
        if (p->fileOutcome() != TableOutcome::Done) return finish({kExitLocal, what + ": " + p->fileError().message()});
        result->rows = speedDial ? p->recordsRead() : numberedEntries(p->model());
        result->seconds = readMs / 1000.0;
        return finish({});
    }

    std::vector<std::string> before = cellsOf(p->model());
    p->readFile();
    // The file passed its own check before the link opened: refused now, it is refused by the
    // switch's table as it was read, and no checksum guards that read. That the switch lacks
    // what the file names is said only when a second read of the table says so too.
    if (p->fileOutcome() == TableOutcome::Invalid) {
        ls.host.progress().note("the switch's table does not take the file: reading it again");
        finish({});
        if (Failure f = readTable("")) return f;
        before = cellsOf(p->model());
        p->readFile();
    }
    if (p->fileOutcome() == TableOutcome::Invalid) return finish({kExitUsage, what + ": " + p->failureText()});
    if (p->fileOutcome() != TableOutcome::Done) return finish({kExitLocal, what + ": " + p->fileError().message()});
    // The entries as the file has them; those before are the ones the file did not change.
    const std::vector<std::string> wanted = cellsOf(p->model());
    const int columns = p->model().columnCount();
    // A store the line changed on its way leaves an entry that is neither the file's nor the
    // one before: the table as read back, such entries named (empty when there are none).
    auto strayRows = [&](const std::vector<std::string>& back) {
        std::vector<int> rows;
        for (int row = 0; row < p->model().rowCount(); ++row) {
            auto at = [&](const std::vector<std::string>& cells) {
                return std::vector<std::string>(cells.begin() + row * columns, cells.begin() + (row + 1) * columns);
            };
            if (at(back) != at(wanted) && at(back) != at(before)) rows.push_back(row);
        }
        return rows;
    };
    auto strayEntries = [&](const std::vector<std::string>& back) {
        std::vector<std::string> names;
        for (int row : strayRows(back)) names.push_back(p->model().rowName(row));
        if (names.empty()) return std::string();
        std::string text = names.size() == 1 ? names[0] : rowsName;
        const std::string kind = rowsName.substr(0, rowsName.size() - 1) + " ";  // "station "
        for (std::size_t i = 0; names.size() > 1 && i < names.size() && i < 8; ++i)
            text += (i ? ", " : " ") + (names[i].rfind(kind, 0) == 0 ? names[i].substr(kind.size()) : names[i]);
        if (names.size() > 8) text += " and " + std::to_string(names.size() - 8) + " more";
        return text + (names.size() == 1 ? " holds" : " hold") +
               " neither the file's entry nor the one before: the line changed what was stored";
    };
    // The rows this upload stores, in the order it stores them.
    std::vector<int> storing;
    for (int row = 0; row < p->model().rowCount(); ++row)
        if (p->model().changed(row)) storing.push_back(row);
    // A store the line changed on its way can leave an entry that is neither the file's nor
    // the one before (a store under another number), or one the table cannot even be read
    // past. Read back (two reads that agree), such entries and those of `rows` are stored
    // once more as the file has them, and the table read back again. The note for the error
    // line ("" when the table was read back without such entries); `repaired` when the second
    // read back found none left.
    struct StoredAgain {
        std::string note;
        bool repaired = false;
    };
    auto storeAgain = [&](std::vector<int> rows) -> StoredAgain {
        const StoredAgain unread{"; the table could not be read back"};
        finish({});
        if (readTable("", true)) return unread;
        const bool unreadable = p->downloadOutcome() == TableOutcome::Refused;
        if (!unreadable) {
            if (readAgreed()) return unread;
            const std::vector<int> stray = strayRows(cellsOf(p->model()));
            if (stray.empty()) return {};
            rows.insert(rows.end(), stray.begin(), stray.end());
            std::sort(rows.begin(), rows.end());
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        }
        // Stored again: the file's entries of those rows, into the dialog as it stands.
        p->readFile();
        if (p->fileOutcome() != TableOutcome::Done) return unread;
        for (int row = 0; row < p->model().rowCount(); ++row)
            p->model().setChanged(row, std::binary_search(rows.begin(), rows.end(), row));
        ls.host.progress().note("the line changed what was stored: storing " + std::to_string(rows.size()) + " " +
                                rowsName + " again");
        p->updateTpx();
        ls.loop.waitUntil([&] { return p->uploadOutcome() != TableOutcome::Running || stopped(); },
                          EventLoop::kForever);
        const std::string again = "stored again: " + std::to_string(p->stored()) + " " + rowsName;
        if (ls.interruption() || p->uploadOutcome() != TableOutcome::Done)
            return {"; the line changed what was stored, and storing it again failed" +
                    std::string(p->failureText().empty() ? "" : ": " + p->failureText()) + " (" + again + ")"};
        finish({});
        if (readTable("", true) || p->downloadOutcome() == TableOutcome::Refused || readAgreed())
            return {"; " + again + ", but the table could not be read back"};
        if (const std::string stray = strayEntries(cellsOf(p->model())); !stray.empty())
            return {"; " + again + ", and read back, " + stray};
        return {"; " + again + " the line had changed", true};
    };
    // A store that failed may still have stored something the line changed: while the line
    // is there, the table is read back, and such entries stored again.
    auto failedStores = [&](Failure f) {
        const int failed = p->failedRow();
        std::vector<int> tried;
        for (int row : storing)
            if (failed < 0 || row <= failed) tried.push_back(row);
        const std::string note = storeAgain(tried).note;
        f.text += note;
        // The answer the store got may be what the line changed: read back, the row says
        // whether the store is in.
        const int row = failed;
        if (note.empty() && row >= 0 && row < p->model().rowCount()) {
            const std::vector<std::string> back = cellsOf(p->model());
            if (std::equal(back.begin() + row * columns, back.begin() + (row + 1) * columns, wanted.begin() + row * columns) &&
                !std::equal(before.begin() + row * columns, before.begin() + (row + 1) * columns, wanted.begin() + row * columns))
                f.text += "; read back, " + p->model().rowName(row) + " holds the file's entry";
        }
        return finish(f);
    };
    const int marked = p->model().changedCount();
    ls.host.progress().note(std::to_string(marked) + " " + rowsName + " differ from the switch's");
    p->updateTpx();
    if (p->uploadOutcome() == TableOutcome::Invalid)  // nothing was stored
        return finish({kExitUsage, what + ": " + p->failureText()});
    ls.loop.waitUntil([&] { return p->uploadOutcome() != TableOutcome::Running || stopped(); }, EventLoop::kForever);
    const std::string storedSoFar = " (" + std::to_string(p->stored()) + " " + rowsName + " stored before)";
    if (Failure f = ls.interruption()) {
        f.text += storedSoFar;
        return finish(f);
    }
    const std::string row = p->failedRow() >= 0 ? p->model().rowName(p->failedRow()) : std::string("the table");
    switch (p->uploadOutcome()) {
        case TableOutcome::Done: break;
        case TableOutcome::NoAnswer:
            return failedStores({kExitNoAnswer, what + ": " + ls.where() + ": no answer to the store of " + row + storedSoFar});
        default:
            return failedStores({kExitRefused, what + ": " + row + ": " + p->failureText() + storedSoFar});
    }
    result->rows = p->stored();
    result->seconds = p->uploadMs() / 1000.0;
    finish({});
    if (result->rows == 0) return {};
    // No checksum guards a record on the line: a byte lost or doubled on the way can store
    // another entry than the file's. The table is read back and the file read into it again:
    // every entry must now be the file's.
    const std::string back = " (" + std::to_string(result->rows) + " " + rowsName + " stored, reading them back)";
    ls.host.checkTable = nullptr;  // the file was checked against this switch's table
    if (Failure f = readTable(back, true)) return f;
    std::string stray = p->downloadOutcome() == TableOutcome::Refused ? "unreadable" : strayEntries(cellsOf(p->model()));
    if (!stray.empty()) {
        // The line changed a store: stored again once, and read back again below.
        if (const StoredAgain again = storeAgain(storing); !again.note.empty() && !again.repaired)
            return finish({kExitRefused, what + ": read back after the upload" + again.note + back});
        finish({});
        if (Failure f = readTable(back)) return f;
    }
    p->readFile();
    if (p->fileOutcome() == TableOutcome::Invalid)
        return finish({kExitRefused, what + ": the table read back does not take the file: " + p->failureText() + back});
    if (p->fileOutcome() != TableOutcome::Done) return finish({kExitLocal, what + ": " + p->fileError().message() + back});
    if (const int differ = p->model().changedCount(); differ > 0)
        return finish({kExitRefused, what + ": read back after the upload, " + std::to_string(differ) + " " +
                                         rowsName + " differ from the file (" + std::to_string(result->rows) +
                                         " " + rowsName + " stored)"});
    return finish({});
}

namespace {

void defineTable(Command& c, const TableCommand& kind, const char* summary, const char* details, const char* ext) {
    auto o = std::make_shared<TableOptions>();
    c.describe(summary, details)
        .link(o->link)
        .password(o->password)
        .output(o->output)
        .positional("action-and-file", o->args,
                    std::string("download or upload, then the table file (FILE.") + ext + ")", 2, 2)
        .actions({{"download", std::string("read the switch's table into the file")},
                  {"upload", std::string("store the entries of the file that differ from the switch's")}})
        .check([o, ext] { return fileKindProblem(o->args[1], std::string(".") + ext); })
        .run([o, &kind] { return runTable(*o, kind); });
}

}  // namespace

void defineSpeedDial(Command& c) {
    defineTable(c, kSpeedDial, "read or write the switch's system speed-dial table (a .spd file)",
                "download FILE.spd  logs in, reads the whole table and writes it to FILE.spd (a file\n"
                "                   that was there is replaced only by a complete, checked table).\n"
                "upload FILE.spd    logs in, reads the table, reads FILE.spd into it, stores the bins\n"
                "                   that differ and reads the table back (a bin that still differs\n"
                "                   is exit 1). The whole file is checked first (line ends,\n"
                "                   characters, lengths, each bin once and one the switch has); the\n"
                "                   first bad line is named and nothing is stored (exit 2).\n"
                "A line lost under a transfer ends it at once (exit 4); an upload says how many\n"
                "bins it had stored.\n"
                "The file has one line per bin: \"205 CO 3 0301234 NAME\", \"206 COG 2 5550100\",\n"
                "\"207 None\" (the routes of the TPX-LYRA models are CO and LOOP).",
                "spd");
}

void defineStationNames(Command& c) {
    defineTable(c, kStationNames, "read or write the switch's station names (a .snm file)",
                "download FILE.snm  logs in, reads the station names and writes them to FILE.snm.\n"
                "upload FILE.snm    logs in, reads the names, reads FILE.snm into them in order,\n"
                "                   stores the entries that differ and reads the names back (an\n"
                "                   entry that still differs is exit 1). The whole file is checked first\n"
                "                   (line ends, characters, names of up to 7 characters, each station\n"
                "                   once and one the switch has); the first bad line is named and\n"
                "                   nothing is stored (exit 2).\n"
                "The file has one line per station: \"100 RECEPT\" (names of up to 7 characters).",
                "snm");
}

}  // namespace tpx::cli
