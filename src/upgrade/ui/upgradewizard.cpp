/*
 * Runs the wizard as a loop of modal dialogs. run() dispatches on step_, and each step function
 * opens its dialog and leaves the next step in step_ before returning. User Information loads or
 * defaults the inputs and calls back into next() when its Next is pressed. The progress dialog
 * sets the step and the session result through the public setters, and result() shows success or a
 * failure box and picks the step that follows. runWizardProgram sets up the application and the
 * home folder and then hands control to run().
 */
#include "upgrade/ui/upgradewizard.h"

#include <QApplication>
#include <QComboBox>
#include <utility>

#include "common/files.h"
#include "platform/ui/appinfo.h"
#include "platform/ui/messagebox.h"
#include "upgrade/ui/progressdialog.h"
#include "upgrade/ui/smalldialogs.h"
#include "upgrade/ui/userinfodialog.h"
#include "upgrade/wizard.h"

namespace tpx::upgrade {

CUpgradeWizard::CUpgradeWizard(const WizardTexts& texts, std::filesystem::path home,
                               std::filesystem::path startFolder)
    : texts_(texts), home_(std::move(home)), startFolder_(std::move(startFolder)) {
    // Settings start from the texts' default timing; traceLevel and testMethod keep their member
    // defaults.
    settings_.timing = texts.defaults;
}

CUpgradeWizard::~CUpgradeWizard() = default;

// Each pass of the loop opens one modal dialog, and the step that dialog leaves in step_ picks the
// next one. kStepEnd returns status 0; an unknown step shows an error box and returns 1.
int CUpgradeWizard::run() {
    step_ = kFirstStep;
    for (;;) {
        switch (step_) {
            case kStepUserInfo: userInformation(); break;
            case kStepProgress: progress(); break;
            case kStepResult: result(); break;
            case kStepEnd: return 0;
            default:
                MessageBox::show(nullptr, texts_.program, QString::fromUtf8(kInvalidStepText.data()), MessageBox::OkOnly,
                                 MessageBox::Critical);
                return 1;
        }
    }
}

void CUpgradeWizard::setInputs(const std::string& systemName, const std::string& first, const std::string& second) {
    systemName_ = systemName;
    // An unknown system name falls back to system 0.
    system_ = systemByName(systemName).value_or(0);
    first_ = first;
    second_ = second;
}

// A readable user information file fills the fields every time the dialog opens. Without one, the
// placeholders and site defaults are set only on the first opening, so later openings keep the
// inputs of the last Next.
void CUpgradeWizard::userInformation() {
    if (auto lines = readUserInfo(home_ / userInfoFile(), userInfoLines())) {
        applyUserInfo(*lines);
    } else if (!opened_) {
        setInputs(std::string(systemInfo(0)->name), std::string(kPlaceholderName), std::string(kPlaceholderName));
        siteDefaults();
    }
    opened_ = true;
    // The dialog is accepted only when next() succeeds, and next() has already moved step_ to
    // progress.
    CUserInfoDialog dialog(*this, systemName_, first_, second_);
    if (dialog.exec() != QDialog::Accepted) step_ = kStepEnd;  // Quit, Escape or the close command
}

bool CUpgradeWizard::next(CUserInfoDialog& dialog) {
    const std::string system = dialog.systemName().toStdString();
    const std::string first = dialog.firstImage().toStdString();
    const std::string second = dialog.secondImage().toStdString();
    // phoneView stays empty when the program has no phone field, which makes userInfoProblem skip
    // the phone checks. It views the string in phone, which outlives the call.
    const std::optional<std::string> phone = typedPhone();
    std::optional<std::string_view> phoneView;
    if (phone) phoneView = *phone;
    const std::string problem = userInfoProblem(system, phoneView, first, second);
    if (!problem.empty()) {
        MessageBox::show(&dialog, texts_.program, QString::fromStdString(problem), MessageBox::OkOnly,
                         MessageBox::Warning);
        return false;
    }
    // Inputs and site fields are stored only after every check passes. A failed Next returns
    // false, and the dialog stays open with its text.
    setInputs(system, first, second);
    takeSite();
    // A file that cannot be written is no reason to stop: the session goes on without it.
    writeUserInfo(home_ / userInfoFile(), userInfoValues());
    step_ = kStepProgress;
    return true;
}

void CUpgradeWizard::progress() {
    CProgressDialog dialog(*this);
    // Quit, Back and the session's end choose the next step; any other way out ends.
    step_ = kStepEnd;
    dialog.exec();
}

void CUpgradeWizard::result() {
    // Result 0 is success. In remote mode, an accepted success dialog (Yes) goes back to User
    // Information for another system; No, or the single OK in local mode, ends the wizard.
    if (result_ == 0) {
        CSuccessDialog dialog(texts_);
        const bool again = dialog.exec() == QDialog::Accepted;
        step_ = texts_.remote && again ? kStepUserInfo : kStepEnd;
        return;
    }
    // std::exchange clears failureShown_ and returns its old value, so a failure already shown
    // over the progress dialog is not shown again. Either way the flag is reset for the next
    // session, and the wizard returns to progress.
    if (!std::exchange(failureShown_, false)) showFailure(nullptr, true);
    step_ = kStepProgress;
}

// The message is the result text, then the optional detail, then the switch-state text, separated
// by blank lines. Setting failureShown_ makes result() skip its own box.
void CUpgradeWizard::showFailure(QWidget* parent, bool dataSent) {
    failureShown_ = true;
    std::string text = resultMessage(result_);
    if (!resultDetail_.empty()) text += "\n\n" + resultDetail_;
    text += "\n\n" + upgradeStateText(dataSent);
    MessageBox::show(parent, texts_.program, QString::fromStdString(text), MessageBox::OkOnly, MessageBox::Critical);
}

int runWizardProgram(int argc, char** argv, const char* program, const char* title, const WizardFactory& make) {
    // Any other program name gets the serial-line texts.
    const bool remote = std::string_view(program) == "remotelyra";
    const ProgramInfo info{program, title,
                           remote ? "RemoteLyra, the software upgrade wizard for TPX-12 and TPX-24W switches over ISDN"
                                  : "LocalLyra, the software upgrade wizard for TPX-12 and TPX-24W switches over a "
                                    "serial line",
                           "",
                           remote ? "Calls the switch through CAPI 2.0 (libcapi20: a local controller or the remote\n"
                                    "CAPI server of ~/.capi20rc) and sends the two ROM image files. Trace files go\n"
                                    "to ./Trace."
                                  : "Sends the two ROM image files through the switch's maintenance port (the COM\n"
                                    "port of TpxAdmin's DATA/cfgcomm.DAT and the port map). Trace files go to\n"
                                    "./Trace."};
    // A non-negative status means an info option was answered, and the program exits with it
    // before any window is made.
    if (int status = answerInfoOptions(argc, argv, info); status >= 0) return status;
    QApplication app(argc, argv);
    QApplication::setWindowIcon(appIcon(program));
    QCoreApplication::setOrganizationName("TPX PC Applications");
    QCoreApplication::setApplicationName(program);
    std::error_code ec;
    // The error_code form does not throw; on failure, start is an empty path.
    const std::filesystem::path start = std::filesystem::current_path(ec);
    const std::filesystem::path home = tpxHome();
    // A failed seeding is reported as a warning, and the wizard still starts.
    if (SysStatus seeded = seedHome(home, shippedDataDir()); !seeded)
        MessageBox::show(nullptr, title, QString::fromStdString(seeded.message()), MessageBox::OkOnly,
                         MessageBox::Warning);
    // The wizard made by the factory lives until run() returns, while app is still alive.
    return make(home, start)->run();
}

}  // namespace tpx::upgrade
