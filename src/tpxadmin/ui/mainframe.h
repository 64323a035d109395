// CMainFrame: TpxAdmin's one main window. A thin Qt host over AdminShell: menu 128, the
// toolbar, the status bar with its progress indicator, the terminal view and the dialogs.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <map>
#include <memory>

#include "platform/portmap.h"
#include "tpxadmin/shell/adminshell.h"
#include "tpxadmin/ui/commandtreedialog.h"
#include "tpxadmin/ui/tabledialog.h"

class QLabel;
class QProgressBar;
class QProgressDialog;
class QToolBar;

namespace tpx {
class CloseRequestWatch;
class QtEventLoop;
}

namespace tpx::admin {

class CTerminalView;
class CTransferDialog;
class CSubFunctionDialog;
class CAdminPrintingDialog;
class CKeysetAdminDialog;
class CHelpDialog;


class CMainFrame : public QMainWindow, private AdminHost {
    Q_OBJECT
public:
    // `home`: the TPX home folder (already seeded).
    explicit CMainFrame(std::filesystem::path home, QWidget* parent = nullptr);
    ~CMainFrame() override;

    AdminShell& shell() { return *shell_; }
    CTerminalView* terminalView() const { return view_; }
    CTransferDialog* transferDialog() const { return transferDialog_; }
    CCommandTreeDialog* commandTreeDialog() const { return commandTree_; }
    // Dialog 147 or 156 while one is open.
    CTableDialog* tableDialog() const { return tableDialog_; }
    // The running program's dialog 141, and dialog 163 while the switch prints.
    CSubFunctionDialog* subFunctionDialog() const;
    CAdminPrintingDialog* adminPrintingDialog() const;
    // Dialog 168 while it is open; dialog 160 while it is open.
    CKeysetAdminDialog* keysetAdminDialog() const;
    CHelpDialog* helpDialog() const;
    QAction* action(int id) const;

    // Status bar progress indicator (0..100, step 10), hidden until shown.
    void showProgress(bool show) override;
    void setProgress(int pos) override;
    QString statusText() const;

    // Runs a command as the menu would (tests, toolbar).
    void runCommand(int id);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // AdminHost
    void showText(const std::string& text) override;
    void showNotice(const std::string& text, NoticeKind kind) override;
    void showFileError(const SysStatus& error) override;
    void setStatusText(const std::string& text) override;
    void setTitle(const std::string& title) override;
    void beep() override;
    void terminalEdited(const TerminalEdit& edit) override;
    bool startProgram(const std::string& name) override;
    void commandsChanged() override;
    bool askYesNo(const std::string& text) override;
    std::optional<std::string> askPassword() override;
    void setWaitCursor(bool on) override;
    std::optional<std::filesystem::path> askUserFile(const std::filesystem::path& folder, bool forUpload) override;
    void transferDialogOpened(const TransferView& view) override;
    void transferViewChanged(const TransferView& view) override;
    void transferDialogClosed() override;
    void transferCancelled(Direction direction, const std::string& whatItLeft) override;
    std::optional<std::string> askPhoneNumber(const std::string& last) override;
    void dialStarted(const std::string& number, std::function<void()> cancel) override;
    void dialEnded() override;
    std::optional<std::filesystem::path> askPhoneBookFile(const std::filesystem::path& folder) override;
    std::optional<std::string> openPhoneBook(PhoneBook& book) override;
    bool openCommandTree(bool connected) override;
    TableView* openTableDialog(TableProgram& program) override;
    bool runRangeSelection(PromptSession& prompt) override;
    bool runUserInput(PromptSession& prompt) override;
    bool openSubFunction(ProgramHost& host, const SubFunctionSetup& setup) override;
    bool openAdminPrinting(ProgramHost& host, ProgramOwner* owner) override;
    bool openKeysetAdmin(bool connected) override;
    void linkLost(int error, const std::string& why) override;
    // After a lost line: once no command, wait or modal box of the work runs, the working
    // dialogs end and the user is told why.
    void endWorkAfterLoss();
    // The window a box belongs to: the working dialog in front (the running program's
    // first), else the main window. Focus goes back there when the box closes.
    QWidget* dialogParent() const;
    // Contents on Admin: the help dialog of the identified model.
    void openHelp();
    // Ctrl+Tab in a working dialog: the help dialog, when it is open, comes to the front.
    void activateHelp();
    // Ctrl+Tab in the help dialog: the programming dialog, else the working dialog.
    void activateWorkingDialog();
    // Ctrl+Tab in `dialog` brings the help dialog.
    void bindHelpKey(QWidget* dialog);
    // The parent of the program's dialogs: the command tree dialog.
    QWidget* programParent();

    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void onOpenLog();
    void onSettings();
    void onAbout();
    void onBoardTrace();

    // A close request while a command or a wait runs is kept until both are over.
    bool busy() const;
    void actOnPendingClose();

    std::unique_ptr<QtEventLoop> loop_;
    QPointer<QProgressDialog> dialing_;  // the Cancel of an ISDN dial under way
    std::unique_ptr<DeviceOpener> opener_;
    PortMapOpener* ports_ = nullptr;  // the serial side of opener_
    std::unique_ptr<AdminShell> shell_;
    CTerminalView* view_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QLabel* statusPane_ = nullptr;
    QProgressBar* progress_ = nullptr;
    std::map<int, QAction*> actions_;
    bool activated_ = false;
    bool shutDown_ = false;
    int commandDepth_ = 0;
    bool closePending_ = false;
    // Why the line was lost, until the work on it has ended and the user has been told.
    std::optional<std::string> lineLost_;
    std::unique_ptr<CloseRequestWatch> closeWatch_;
    bool waitCursor_ = false;
    CTransferDialog* transferDialog_ = nullptr;
    QPointer<CCommandTreeDialog> commandTree_;
    QPointer<CTableDialog> tableDialog_;
    QPointer<QDialog> subFunction_;
    QPointer<QDialog> printing_;
    QPointer<QDialog> keysetAdmin_;
    QPointer<QDialog> help_;
};

}  // namespace tpx::admin
