// The command line's host of the TpxAdmin engines. Message boxes are kept, not printed: a
// failing command turns the last one into its single error line, a succeeding one stays
// quiet (--verbose shows them). Questions are answered by --yes/--no or on a terminal; a
// question nobody can answer is remembered so the command can say which flag answers it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/progress.h"
#include "tpxadmin/programming/panels.h"
#include "tpxadmin/shell/adminshell.h"

namespace tpx::cli {

// A line from the terminal (masked when `echo` is false); nullopt without a terminal or at
// the end of input.
std::optional<std::string> askTerminal(const std::string& prompt, bool echo);
bool haveTerminal();

class CliHost : public admin::AdminHost {
public:
    // `password`: the answer to the password dialog (nullopt: ask on the terminal).
    CliHost(std::optional<std::string> password, const Answers& answers, const OutputOptions& output,
            const Clock& clock)
        : password_(std::move(password)), answers_(answers), progress_(output, clock) {}

    void showText(const std::string& text) override;
    void showFileError(const SysStatus& e) override;
    void setStatusText(const std::string& text) override;
    void setTitle(const std::string&) override {}
    void beep() override {}
    void terminalEdited(const admin::TerminalEdit& edit) override;
    bool startProgram(const std::string&) override { return false; }
    bool askYesNo(const std::string& text) override;
    std::optional<std::string> askPassword() override;
    void setWaitCursor(bool) override {}
    std::optional<std::filesystem::path> askUserFile(const std::filesystem::path&, bool) override { return userFile; }
    void transferDialogOpened(const admin::TransferView& view) override;
    void transferViewChanged(const admin::TransferView& view) override;
    void transferDialogClosed() override;
    std::optional<std::string> askPhoneNumber(const std::string&) override { return std::nullopt; }
    bool openCommandTree(bool) override { return false; }
    admin::Answer askQuestion(const std::string& text) override;
    void errorTone() override { ++errorTones; }
    // Program execution: the prompts answered by `onPrompt`, the dialogs as panels.
    bool runRangeSelection(admin::PromptSession& p) override { return onPrompt && onPrompt(p); }
    bool runUserInput(admin::PromptSession& p) override { return onPrompt && onPrompt(p); }
    bool openSubFunction(admin::ProgramHost& h, const admin::SubFunctionSetup& setup) override {
        return panels.openSubFunction(h, setup);
    }
    bool openAdminPrinting(admin::ProgramHost& h, admin::ProgramOwner* owner) override {
        return panels.openAdminPrinting(h, owner);
    }
    std::function<bool(admin::PromptSession&)> onPrompt;
    admin::Panels panels;
    // Error tones the switch sounded so far.
    int errorTones = 0;
    void linkLost(int error, const std::string& why) override {
        if (onLinkLost) onLinkLost(error, why);
    }
    void showProgress(bool show) override;
    void setProgress(int pos) override;
    admin::TableView* openTableDialog(admin::TableProgram& p) override {
        tableRefusal_ = checkTable ? checkTable(p) : std::string();
        return tableRefusal_.empty() ? &tableView_ : nullptr;
    }
    // Checks a table dialog as it opens (the switch known, its table not asked for yet): the
    // reason not to go on, or empty.
    std::function<std::string(admin::TableProgram&)> checkTable;
    const std::string& tableRefusal() const { return tableRefusal_; }

    // Told when the link's device fails under the command.
    std::function<void(int error, const std::string& why)> onLinkLost;

    // The file a transfer command works on.
    std::optional<std::filesystem::path> userFile;
    // The file a table command (speed dial, station names) reads or writes.
    std::optional<std::filesystem::path> tableFile;
    // What the progress line says the work is ("download site.usr").
    std::string progressLabel;
    // Terminal text goes to stdout when set (tpx console).
    bool showTerminal = false;

    // The last message box's text (empty when none was shown).
    const std::string& lastText() const { return lastText_; }
    // The first file error the session reported (a user file that could not be written or
    // read); ok when none.
    const SysStatus& fileError() const { return fileError_; }
    // The message box's text before the last one.
    const std::string& earlierText() const { return earlierText_; }
    const std::string& status() const { return status_; }
    // A question that could not be asked (no terminal, neither --yes nor --no).
    const std::string& unanswered() const { return unanswered_; }
    // The user said No (on the terminal or with --no).
    bool declined() const { return declined_; }
    // The question answered No last (one line).
    const std::string& declinedQuestion() const { return declinedQuestion_; }
    // Questions answered Yes so far.
    int yesAnswers() const { return yesAnswers_; }
    // The password was needed and neither given nor askable.
    bool passwordMissing() const { return passwordMissing_; }
    Progress& progress() { return progress_; }

private:
    std::optional<std::string> password_;
    Answers answers_;
    Progress progress_;
    std::string lastText_;
    SysStatus fileError_;
    std::string earlierText_;
    std::string status_;
    std::string unanswered_;
    bool declined_ = false;
    std::string declinedQuestion_;
    int yesAnswers_ = 0;
    bool passwordMissing_ = false;
    std::size_t shown_ = 0;
    std::string lastStatus_;
    std::string tableRefusal_;
    void showTransfer(const admin::TransferView& view, bool force);

    // The table dialog's window: the file is the one named on the command line.
    struct TableWindow : admin::TableView {
        explicit TableWindow(CliHost& host) : host(host) {}
        void setTitle(const std::string&) override {}
        void rowChanged(int) override {}
        void tableChanged() override {}
        void cursorToFirst() override {}
        std::optional<std::filesystem::path> askFile(bool, const admin::TableFileDialog&) override {
            return host.tableFile;
        }
        void destroyWindow() override {}
        CliHost& host;
    } tableView_{*this};
};

}  // namespace tpx::cli
