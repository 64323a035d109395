// The wizard both upgrade programs are: a loop of modal dialogs chosen by the program step
// (1 User Information, 2 progress, 3 result, 5 end), with the Settings and Test Method
// dialogs over User Information. What differs between RemoteLyra and LocalLyra is in
// WizardTexts and in the few virtual functions a program implements: the groups above
// "File Info", its user information lines, and the session it runs.
//
// Everything here runs on the window thread; a session runs on a CSessionWorker thread with
// its own copy of the inputs.
#pragma once

#include <QString>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "upgrade/images.h"
#include "upgrade/ui/sessionworker.h"

class QComboBox;
class QWidget;

namespace tpx::upgrade {

struct TimingRow {
    const char* label;  // with its mnemonic
    int waitId;
    int retryId;
};

struct WizardTexts {
    bool remote;
    const char* program;        // title of the message boxes
    const char* progressTitle;  // dialog 133
    const char* settingsTitle;  // dialog 149
    const char* monitorTitle;   // dialog 140
    const char* successTitle;   // dialog 137
    const char* successText;
    const char* siteLabel;      // the progress dialog's field 1001
    int monitorButtonId;
    int testMethodButtonId;     // on User Information
    int settingsButtonId;
    const char* testGroup;      // dialog 134
    std::array<int, 3> testIds;
    std::array<const char*, 3> testLabels;
    std::vector<TimingRow> rows;  // dialog 149, in the order of `defaults`
    std::vector<Phase> defaults;
};

// The Settings and Test Method values: defaults at every start, never stored.
struct WizardSettings {
    std::vector<Phase> timing;
    int traceLevel = 2;  // 0 all details, 1 short form, 2 minimum
    int testMethod = 0;  // 0 none, 1 restart first, 2 restart second
};

class CUserInfoDialog;

class CUpgradeWizard {
public:
    CUpgradeWizard(const WizardTexts& texts, std::filesystem::path home, std::filesystem::path startFolder);
    virtual ~CUpgradeWizard();
    CUpgradeWizard(const CUpgradeWizard&) = delete;
    CUpgradeWizard& operator=(const CUpgradeWizard&) = delete;

    // The program-step loop; returns the program's exit status.
    int run();

    const WizardTexts& texts() const { return texts_; }
    WizardSettings& settings() { return settings_; }
    int step() const { return step_; }
    void setStep(int step) { step_ = step; }
    // The last session's result; -1 while none has ended since the progress dialog opened.
    int sessionResult() const { return result_; }
    void setSessionResult(int result) { result_ = result; }
    // What the last session said about its failure (a file named and why); may be empty.
    void setResultDetail(std::string text) { resultDetail_ = std::move(text); }

    // The inputs of the last Next.
    int system() const { return system_; }
    const std::string& systemName() const { return systemName_; }
    const std::string& firstImage() const { return first_; }
    const std::string& secondImage() const { return second_; }

    // Program parts, used by the dialogs.
    // User Information: the groups above "File Info", with the System list placed in them.
    virtual QWidget* buildSiteGroups(QWidget* parent, QComboBox* system) = 0;
    // RemoteLyra's phone number as typed (it is checked); LocalLyra has none.
    virtual std::optional<std::string> typedPhone() const { return std::nullopt; }
    // Next passed the checks: keep the site fields.
    virtual void takeSite() = 0;
    // What the progress dialog's field 1001 shows.
    virtual QString siteShown() const = 0;
    // The session of the current inputs, to run on the worker thread.
    virtual CSessionWorker::Job sessionJob() = 0;
    virtual std::string resultMessage(int code) const = 0;

    // The box of a session that failed, over `parent` (the progress dialog, its monitor still
    // open): the result, the file or line at fault, and what the switch is left with.
    void showFailure(QWidget* parent, bool dataSent);

    // Called by User Information: its Next with the dialog's values; false keeps it open.
    bool next(CUserInfoDialog& dialog);

protected:
    // User information file: its name in the TPX home and how its lines map to the fields.
    virtual std::string userInfoFile() const = 0;
    virtual std::size_t userInfoLines() const = 0;
    virtual void applyUserInfo(const std::vector<std::string>& lines) = 0;
    virtual std::vector<std::string> userInfoValues() const = 0;
    // The defaults of the first opening without a user information file.
    virtual void siteDefaults() {}

    void setInputs(const std::string& systemName, const std::string& first, const std::string& second);
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& startFolder() const { return startFolder_; }

private:
    void userInformation();
    void progress();
    void result();

    const WizardTexts& texts_;
    std::filesystem::path home_;
    std::filesystem::path startFolder_;
    WizardSettings settings_;
    int step_ = kFirstStep;
    int result_ = -1;
    std::string resultDetail_;
    bool failureShown_ = false;  // the last session's failure box has been shown
    bool opened_ = false;  // User Information has been opened once
    int system_ = 0;
    std::string systemName_, first_, second_;

    static constexpr int kFirstStep = 1;
};

// The main of a wizard program: the application, the TPX home seeded, the current folder
// noted (the sessions' "Trace" folder goes there), then the step loop of the wizard that
// `make` returns. `program` names the application ("remotelyra"), `title` its boxes.
using WizardFactory =
    std::function<std::unique_ptr<CUpgradeWizard>(std::filesystem::path home, std::filesystem::path start)>;
int runWizardProgram(int argc, char** argv, const char* program, const char* title, const WizardFactory& make);

}  // namespace tpx::upgrade
