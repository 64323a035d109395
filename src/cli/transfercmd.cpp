// tpx download / tpx upload: the database transfer of TpxAdmin's DownLoad, UpLoad and LCR
// Upload commands, with progress on stderr and one result line on stdout.
#include <stdlib.h>

#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "common/textlines.h"
#include "cli/jobs.h"
#include "cli/linkedshell.h"
#include "common/files.h"

namespace tpx::cli {

namespace {

// Options shared by download and upload: files always holds exactly one path, because the
// positional takes one to one, and only upload declares --partial and --verify.
struct TransferOptions {
    LinkOptions link;
    std::optional<std::string> password;
    OutputOptions output;
    Answers answers;
    bool partial = false;
    bool verify = false;
    std::vector<std::string> files;
};

// The failure by what the transfer said last (before a note on a kept basic part).
Failure failureOf(LinkedShell& ls, const admin::TransferEngine& t, const char* name, const std::filesystem::path& file) {
    // A Ctrl-C interruption or a declined question explains the end better than any transfer text,
    // so both are checked first.
    if (Failure f = ls.interruption()) return f;
    if (Failure f = ls.declined()) return f;
    // When only the basic part was kept, the last text is the note about that part, so the cause
    // is in the text before it; transferFailure appends the note afterwards.
    const std::string& said = t.keptBasicOnly() ? ls.host.earlierText() : ls.host.lastText();
    const bool silent = t.endedSilent();
    const std::string what = std::string(name) + " " + file.filename().string() + ": ";
    // A transfer that ended with no answer reports where the link went, with exit status
    // kExitNoAnswer.
    if (silent) return {kExitNoAnswer, what + ls.where() + ": " + said};
    // A file of this machine that could not be written or read: no fault of the switch's.
    if (!ls.host.fileError().ok()) return {kExitLocal, what + ls.host.fileError().message()};
    return {kExitRefused, what + (said.empty() ? "the transfer did not complete" : said)};
}

// The exit status of a transfer that did not complete, from what it said last.
Failure transferFailure(LinkedShell& ls, const admin::TransferEngine& t, const char* name,
                        const std::filesystem::path& file) {
    Failure f = failureOf(ls, t, name, file);
    // A download whose extension part never came may have kept the basic part.
    if (t.keptBasicOnly()) f.text += "; " + ls.host.lastText();
    return f;
}

// Checks the file's extension, then either the upload files' contents or whether the output can be
// written, all before any link opens; then it runs one transfer and prints a single result line on
// stdout.
int runTransfer(const TransferOptions& o, admin::Direction direction) {
    const bool upload = direction == admin::Direction::Upload;
    const char* name = upload ? "upload" : "download";
    // The absolute path is what the result line prints.
    const std::filesystem::path file = std::filesystem::absolute(o.files[0]);
    std::string problem = fileKindProblem(o.files[0], ".usr");
    if (problem.empty()) problem = upload ? uploadFileProblem(file) : outputFileProblem(file.string());
    if (!problem.empty()) return fail(kExitUsage, problem);
    LinkedShell ls(o.link, o.password, o.answers, o.output);
    ls.host.progressLabel = std::string(name) + " " + file.filename().string();
    if (Failure f = ls.open()) return report(f);
    TransferResult r;
    // --verify goes through uploadVerified, which does its own upload and read-back; otherwise one
    // transfer runs, limited to the LCR area when --partial is set.
    const Failure f = o.verify ? uploadVerified(ls, file, &r) : transferOnLink(ls, direction, file, o.partial, &r);
    // The link is closed before either result is reported.
    ls.close();
    if (f) return report(f);
    if (o.partial) {
        // What the LCR area put into the switch, not the file's totals.
        std::printf("%s %s: %s %s, LCR area: basic %llu bytes, extension %llu bytes, %d %s, %.1f s\n", name,
                    file.string().c_str(), r.system.c_str(), escapedSiteText(r.version).c_str(),
                    static_cast<unsigned long long>(r.basicSent), static_cast<unsigned long long>(r.extSent),
                    r.retries, r.retries == 1 ? "retry" : "retries", r.seconds);
        return kExitOk;
    }
    // The switch has no extension memory: the extension file of the user file replaced went too.
    const std::string removed =
        r.removedExtension ? "; " + admin::extensionPathFor(file).filename().string() + " of the older download removed"
                           : std::string();
    // The read-back note appears only when verifySeconds is non-negative; only uploadVerified sets
    // it, to the read-back's time.
    char verified[64] = "";
    if (r.verifySeconds >= 0) std::snprintf(verified, sizeof verified, ", read back equal in %.1f s", r.verifySeconds);
    std::printf("%s %s: %s %s, basic %u bytes, extension %u bytes, %d %s, %.1f s%s%s\n", name,
                file.string().c_str(), r.system.c_str(), escapedSiteText(r.version).c_str(), r.basicBytes, r.extBytes, r.retries,
                r.retries == 1 ? "retry" : "retries", r.seconds, verified, removed.c_str());
    return kExitOk;
}

}  // namespace

// A folder is rejected with its own message before the header checks run.
std::string uploadFileProblem(const std::filesystem::path& file) {
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) return file.string() + ": a folder, not a user file";
    // Both files against their headers (a truncated, padded or foreign file), before the
    // link opens: nothing of a broken file reaches the switch.
    const admin::UploadFileCheck check = admin::checkUploadFiles(file);
    return check.ok ? std::string() : check.why();
}

// Runs the upload with the restart question held back, downloads the database into a temporary
// folder, and compares it with the file. The restart question is asked only after the copies are
// found equal.
Failure uploadVerified(LinkedShell& ls, const std::filesystem::path& file, TransferResult* result) {
    namespace fs = std::filesystem;
    const std::string what = "upload " + file.filename().string() + ": ";
    // The restart question waits until the database is read back: a restarting switch
    // sends nothing.
    ls.shell->setUploadRestartQuestion(false);
    Failure f = transferOnLink(ls, admin::Direction::Upload, file, false, result);
    // The question is restored before the result is checked, so it is back on even after a failed
    // upload.
    ls.shell->setUploadRestartQuestion(true);
    if (f) return f;
    // The read-back goes into a folder of our own, gone when the comparison is done.
    TempFolder folder;
    if (SysStatus st = folder.create("tpx-verify"); !st)
        return {kExitRefused, what + "the upload completed, but no folder for reading it back: " + st.message()};
    const fs::path back = folder.path() / "verify.usr";
    // The caller's progress label is saved so that it is shown again after the read-back.
    const std::string label = ls.host.progressLabel;
    ls.host.progressLabel = "read back " + file.filename().string();
    TransferResult read;
    f = transferOnLink(ls, admin::Direction::Download, back, false, &read);
    ls.host.progressLabel = label;
    if (f) {
        f.text += " (the upload completed; this was reading it back)";
        return f;
    }
    const admin::DatabaseComparison c = admin::compareUploaded(file, back);
    if (!c.error.ok()) return {kExitRefused, what + "reading it back: " + c.error.message()};
    if (!c.problem.empty()) return {kExitRefused, what + "read back after the upload, " + c.problem};
    if (!c.ranges.empty()) {
        std::string list;
        // At most six ranges are listed. The ranges end one past their last byte, so a range from
        // 0x100 to 0x180 prints as 0x100-0x17F.
        for (std::size_t i = 0; i < c.ranges.size() && i < 6; ++i) {
            char range[64];
            std::snprintf(range, sizeof range, "%s%s 0x%X-0x%X", i ? ", " : "", c.ranges[i].extension ? "extension" : "basic",
                          static_cast<unsigned>(c.ranges[i].from), static_cast<unsigned>(c.ranges[i].to - 1));
            list += range;
        }
        // With nine differing ranges, six are listed, followed by "and 3 more".
        if (c.ranges.size() > 6) list += " and " + std::to_string(c.ranges.size() - 6) + " more";
        return {kExitRefused, what + "read back after the upload, the switch's memory differs from the file at " +
                                  std::to_string(c.ranges.size()) + (c.ranges.size() == 1 ? " range: " : " ranges: ") + list};
    }
    // The read-back time is recorded only when the two copies are equal.
    result->verifySeconds = read.seconds;
    // The switch restarts only on a yes, whether given by a flag or at the terminal.
    if (ls.host.askYesNo(admin::uploadCompleteText(result->retries))) admin::restartAfterUpload(ls.shell->link());
    return {};
}

// Starts the transfer command, which logs in itself, then blocks until the transfer engine closes
// and fills result from the engine's view. The elapsed time includes the login.
Failure transferOnLink(LinkedShell& ls, admin::Direction direction, const std::filesystem::path& file, bool partial,
                       TransferResult* result) {
    const char* name = direction == admin::Direction::Upload ? "upload" : "download";
    ls.host.userFile = file;
    const std::int64_t start = ls.loop.monotonicMs();
    // The command logs in itself, then opens the transfer.
    if (partial) ls.shell->lcrUpload();
    else ls.shell->transferCommand(direction);
    const admin::TransferEngine* t = ls.shell->transfer();
    // No engine means the transfer never started. A login failure explains this best; otherwise
    // the host's last text is used, with a fixed message when that text is empty.
    if (!t) {
        Failure f = ls.loginFailure();
        if (!f) f = {kExitRefused, ls.host.lastText().empty() ? "the transfer could not start" : ls.host.lastText()};
        ls.leave();
        return f;
    }
    // The wait has no timeout, so it returns only when the engine reports closed.
    ls.loop.waitUntil([t] { return t->closed(); }, EventLoop::kForever);
    const double seconds = (ls.loop.monotonicMs() - start) / 1000.0;
    if (t->outcome() != admin::TransferOutcome::Completed) {
        Failure f = transferFailure(ls, *t, name, file);
        // An upload cut short has changed the switch as far as it got: say so.
        const bool upload = direction == admin::Direction::Upload;
        // Acknowledged packets mean the switch was certainly changed. A packet with no answer only
        // means it may have been changed, so that case is reported as a possibility.
        if (upload && t->packetsAcknowledged() > 0)
            f.text += "; the switch's memory is partly written (" + std::to_string(t->packetsAcknowledged()) +
                      " packets stored): upload the file again";
        else if (upload && t->packetUnanswered())
            f.text += "; the switch's memory may be partly written (a packet got no answer): upload the file again";
        return f;
    }
    const admin::TransferView v = t->view();
    *result = {v.system,      v.version,      v.basicTotal, v.extTotal, t->basicSent(),
               t->extSent(),  t->retries(),   seconds,      t->removedExtension()};
    return {};
}

void defineDownload(Command& c) {
    // The options live in a shared_ptr so that the check and run lambdas, which keep copies of it,
    // can use them after this function returns.
    auto o = std::make_shared<TransferOptions>();
    c.describe("read the switch's database into a user file (and extension file)",
                 "Logs in and reads the switch's database into FILE.usr and, when the switch has\n"
                 "extension memory, FILE.exp. A download that fails or is cancelled leaves no\n"
                 "partial file and every file that was there as it was: an existing pair is\n"
                 "replaced only by a complete download. Only when neither file existed and the\n"
                 "extension part alone failed is the basic part kept (the error line says so).")
        .link(o->link)
        .password(o->password)
        .output(o->output)
        .positional("file", o->files, "the user file to write (FILE.usr)", 1, 1)
        .run([o] { return runTransfer(*o, admin::Direction::Download); });
}

void defineUpload(Command& c) {
    auto o = std::make_shared<TransferOptions>();
    c.describe("write a user file (and extension file) into the switch",
                 "Checks FILE.usr, logs in and writes it (and FILE.exp when the switch has extension\n"
                 "memory) into the switch. Questions (old-format conversion, version warnings, the\n"
                 "restart of the switch after the upload) are answered by --yes or --no, else asked\n"
                 "on the terminal; each answer a flag gave is shown (\"answered yes: ...\").")
        .link(o->link)
        .password(o->password)
        .answers(o->answers)
        .output(o->output)
        .flag("--partial", o->partial, "send only the LCR area of the partial upload table (DATA/partial.dat)")
        .flag("--verify", o->verify,
              "read the database back after the upload and compare it with the file (exit 1 naming the ranges that "
              "differ); the restart question comes after it")
        .check([o] { return o->verify && o->partial ? std::string("--verify reads back a whole upload, not --partial")
                                                    : std::string(); })
        .positional("file", o->files, "the user file to send (FILE.usr)", 1, 1)
        .run([o] { return runTransfer(*o, admin::Direction::Upload); });
}

}  // namespace tpx::cli
