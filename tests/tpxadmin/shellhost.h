// A recording host of the TpxAdmin shell for tests: every box, question and dialog is
// recorded and answered from the fields.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tpxadmin/programming/panels.h"
#include "tpxadmin/shell/adminshell.h"
#include "tpxadmin/shell/commandtree.h"

namespace tpx {

using admin::TerminalEdit;
using admin::TransferView;

struct ShellHost : admin::AdminHost {
    void showText(const std::string& t) override { texts.push_back(t); }
    // Records only the reason; the first argument is ignored.
    void linkLost(int, const std::string& why) override { lostLines.push_back(why); }
    std::vector<std::string> lostLines;
    void showFileError(const SysStatus& e) override { fileErrors.push_back(e.message()); }
    void setStatusText(const std::string& t) override { status = t; }
    void setTitle(const std::string& t) override { title = t; }
    void beep() override { ++beeps; }
    void terminalEdited(const TerminalEdit&) override { ++edits; }
    // Records the program name and reports success or failure from canStart.
    bool startProgram(const std::string& name) override {
        started.push_back(name);
        return canStart;
    }
    // Both question kinds append to the same questions list, in the order they were asked.
    bool askYesNo(const std::string& t) override {
        questions.push_back(t);
        return answerYes;
    }
    admin::Answer askQuestion(const std::string& t) override {
        questions.push_back(t);
        // The hook runs before the answer is chosen, so a test can act while the question is open.
        if (onQuestion) onQuestion();
        // unanswered takes precedence over answerYes.
        if (unanswered) return admin::Answer::Unanswered;
        return answerYes ? admin::Answer::Yes : admin::Answer::No;
    }
    // Program execution: the prompts answered from `range` and `input` (nullopt: Cancel),
    // the Sub Function and Admin Printing dialogs as panels.
    bool runRangeSelection(admin::PromptSession& p) override {
        promptDisplays.push_back(p.displayText());
        if (onPrompt) onPrompt(p);
        if (!range) return false;
        p.first = range->first;
        p.last = range->second;
        return true;
    }
    // Works like runRangeSelection but fills the session's input from input.
    bool runUserInput(admin::PromptSession& p) override {
        promptDisplays.push_back(p.displayText());
        if (onPrompt) onPrompt(p);
        if (!input) return false;
        p.input = *input;
        return true;
    }
    // Both program dialogs are delegated to panels, so tests drive the real panel controllers.
    bool openSubFunction(admin::ProgramHost& h, const admin::SubFunctionSetup& setup) override {
        return panels.openSubFunction(h, setup);
    }
    bool openAdminPrinting(admin::ProgramHost& h, admin::ProgramOwner* owner) override {
        return panels.openAdminPrinting(h, owner);
    }
    // The open Sub Function dialog, or nullptr once its window was destroyed.
    admin::SubFunctionPanel* openSubFunction() const {
        // Also returns nullptr when no Sub Function dialog was ever opened.
        return panels.subFunction && !panels.subFunction->destroyed() ? panels.subFunction.get() : nullptr;
    }
    std::optional<std::pair<int, int>> range;
    std::optional<std::string> input;
    std::function<void(admin::PromptSession&)> onPrompt;
    std::function<void()> onQuestion;
    std::vector<std::string> promptDisplays;
    bool unanswered = false;
    admin::Panels panels;
    // Counts every request and returns password, which starts as an empty string. Setting it to
    // nullopt makes the request fail.
    std::optional<std::string> askPassword() override {
        ++passwordAsked;
        return password;
    }
    void setWaitCursor(bool on) override { waitCursor = on; }
    // Returns userFile whatever folder or mode was asked for.
    std::optional<std::filesystem::path> askUserFile(const std::filesystem::path&, bool) override { return userFile; }
    // views keeps the opening view and every later change, in order. dialogOpen tracks only
    // whether the dialog is open now.
    void transferDialogOpened(const TransferView& v) override {
        dialogOpen = true;
        views.push_back(v);
    }
    void transferViewChanged(const TransferView& v) override { views.push_back(v); }
    void transferDialogClosed() override { dialogOpen = false; }
    // Saves the number the shell offered, then answers with phoneNumber.
    std::optional<std::string> askPhoneNumber(const std::string& last) override {
        lastOffered = last;
        return phoneNumber;
    }
    // Records the folder and always returns nullopt.
    std::optional<std::filesystem::path> askPhoneBookFile(const std::filesystem::path& folder) override {
        phoneBookFolders.push_back(folder);
        return std::nullopt;
    }
    // bookEdit can change the book's sites before the choice is returned.
    std::optional<std::string> openPhoneBook(admin::PhoneBook& book) override {
        if (bookEdit) bookEdit(book.sites);
        return bookChoice;
    }
    std::vector<std::filesystem::path> phoneBookFolders;
    std::function<void(std::vector<admin::Site>&)> bookEdit;
    std::optional<std::string> bookChoice;
    // The command tree dialog: its controller lives here until the window is destroyed.
    struct TreeWindow : admin::CommandTreeView {
        void setTitle(const std::string& t) override { title = t; }
        void showTree(const std::vector<admin::TreeNode>& n) override { nodes = n; }
        void destroyWindow() override { destroyed = true; }
        std::string title;
        std::vector<admin::TreeNode> nodes;
        bool destroyed = false;
    };
    // Without shell set, the tree cannot be opened. Each call builds a fresh window and a
    // controller bound to it, replacing any earlier pair.
    bool openCommandTree(bool connected) override {
        if (!shell) return false;
        window = std::make_unique<TreeWindow>();
        tree = std::make_unique<admin::CommandTree>(*shell, *window, connected);
        return true;
    }
    // The open tree, or nullptr once its window was destroyed.
    admin::CommandTree* openTree() const { return window && !window->destroyed ? tree.get() : nullptr; }
    // The Keyset Admin dialog: what its window shows, and its controller until then.
    struct KeysetWindow : admin::KeysetAdminView {
        void setTitle(const std::string& t) override { title = t; }
        void showCommandList(const std::vector<admin::TreeNode>& n) override { nodes = n; }
        void setCaption(int control, const std::string& text) override { captions[control] = text; }
        void setHints(const std::string& text) override { hints = text; }
        void setDisplay(const std::string& text) override { display = text; }
        void setLamp(int control, bool on) override { lamps[control] = on; }
        void focusControl(int control) override { focus = control; }
        // True only when the last control focused was the command list.
        bool listHasFocus() const override { return focus == admin::kCommandList; }
        bool selectedHasChildren() const override { return hasChildren; }
        void toggleSelected() override { ++toggles; }
        void activateHelp() override { ++helpActivations; }
        void destroyWindow() override { destroyed = true; }
        std::string title, hints, display;
        std::vector<admin::TreeNode> nodes;
        std::map<int, std::string> captions;
        std::map<int, bool> lamps;
        int focus = 0, toggles = 0, helpActivations = 0;
        bool hasChildren = false, destroyed = false;
    };
    // Needs shell, like openCommandTree, and binds the controller to the shell's keyset admin
    // host.
    bool openKeysetAdmin(bool connected) override {
        if (!shell) return false;
        keysetWindow = std::make_unique<KeysetWindow>();
        keysetAdmin = std::make_unique<admin::KeysetAdmin>(shell->keysetAdminHost(), *keysetWindow, connected);
        return true;
    }
    // The open Keyset Admin dialog, or nullptr once its window was destroyed.
    admin::KeysetAdmin* openKeyset() const {
        return keysetWindow && !keysetWindow->destroyed ? keysetAdmin.get() : nullptr;
    }
    std::unique_ptr<KeysetWindow> keysetWindow;
    std::unique_ptr<admin::KeysetAdmin> keysetAdmin;

    // Not owned by this struct.
    admin::AdminShell* shell = nullptr;  // set by tests that open the command tree
    std::unique_ptr<TreeWindow> window;
    // tree and keysetAdmin are built against the shell, so RecordedShellFixture resets both before
    // its shell is destroyed.
    std::unique_ptr<admin::CommandTree> tree;

    std::optional<std::string> phoneNumber;
    std::string lastOffered;
    std::optional<std::filesystem::path> userFile;
    std::vector<TransferView> views;
    bool dialogOpen = false;
    std::vector<std::string> texts, fileErrors, started, questions;
    std::string status, title;
    int beeps = 0, edits = 0, passwordAsked = 0;
    bool canStart = true, answerYes = true, waitCursor = false;
    // Starts as an empty string, which is an answer, not nullopt, so password prompts succeed
    // unless a test changes this.
    std::optional<std::string> password = "";
};

}  // namespace tpx
