// CMainFrame: TpxDiag's one main window, a thin Qt host over DiagShell: menu 128, the
// toolbar, the status bar, the console view, the command bar (dialog bar 132, right) and the
// input box bar (137, bottom) as dock widgets, the file, print and configuration dialogs.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QPrinter>
#include <array>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/portmap.h"
#include "tpxdiag/shell/diagshell.h"

class QComboBox;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QPrintPreviewDialog;
class QPushButton;
class QToolBar;

namespace tpx {
class QtEventLoop;
}

namespace tpx::diag {

class CHistoryKeys;
class CStatusBox;
class CTpxDiagView;
class QtProfile;

class CMainFrame : public QMainWindow, private DiagHost {
    Q_OBJECT
public:
    // `startDir`: the start directory (CmdConf.txt, the automatic saves).
    explicit CMainFrame(std::filesystem::path startDir, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Loads CmdConf.txt (from the start directory, else from `otherCommandFolder`) and fills
    // the bars and the Commands menu. False after its message when the file is missing or
    // invalid: the program ends without a window.
    bool create(const std::filesystem::path& otherCommandFolder = {});

    DiagShell& shell() { return *shell_; }
    CTpxDiagView* view() const { return view_; }
    QAction* action(int id) const;
    QPrinter& printer() { return printer_; }
    QDockWidget* commandBar() const { return commandDock_; }
    QDockWidget* inputBoxBar() const { return inputDock_; }
    QString statusText() const;
    // The modem's status box (dialog 150).
    CStatusBox* statusBox() const { return statusBox_; }

    // Opens a capture file as File Open does (its error message on failure).
    bool openFile(const QString& path);
    // Runs a command as its menu item would.
    void runCommand(int id);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // DiagHost
    Answer message(const std::string& text, const std::string& title, Icon icon, Buttons buttons) override;
    std::optional<SerialDialogValues> askSerialSettings(const SerialDialogValues& shown) override;
    void askModemConfiguration(ModemConfiguration& config) override;
    std::optional<std::string> askPhoneNumber() override;
    void showStatus(int index) override;
    void statusText(int index) override;
    void hideStatus() override;
    std::optional<std::string> askPassword() override;
    std::optional<std::string> askArgument(const std::string& caption) override;
    std::optional<std::pair<std::string, std::string>> askArguments(const std::string& caption) override;
    void noteLink(const std::string& text) override;
    void linkStatus(const std::string& text) override;
    void lineOfferChanged() override;
    void commandsChanged() override;
    void documentChanged() override;
    void captionsChanged() override;
    void focusInputLine() override;
    void clearInputLine() override;
    void promptSeen(Prompt prompt) override;
    void clearCommandList() override;
    void screenCleared() override;
    void screenAppended(int fromLine) override;
    void showFileError(const SysStatus& error) override;
    void autoSaveFailed(const std::filesystem::path& path, const SysStatus& error) override;
    void autoSaved(const std::filesystem::path& path) override;
    bool readingBack() const override;
    bool saveCapture() override { return onSave(); }

    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void buildCommandBar();
    void buildInputBoxBar();
    void buildCommandsMenu();
    void onOpen();
    bool onSave();
    bool onSaveAs();
    void onPrint();
    void onPrintPreview();
    void onPrintSetup();
    void onAbout();
    void onCustomize();
    void onEnter();
    void onExecute();
    QString askCaptureFile(bool forSave);
    void addRecentFile(const QString& path);
    void refreshRecentFiles();
    void showFileError(const QString& path, const SysStatus& error, bool saving);

    std::unique_ptr<QtEventLoop> loop_;
    std::unique_ptr<PortMapOpener> ports_;
    std::unique_ptr<QtProfile> profile_;
    std::unique_ptr<DiagShell> shell_;
    CTpxDiagView* view_ = nullptr;
    CStatusBox* statusBox_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QLabel* statusPane_ = nullptr;
    QPushButton* lineOffer_ = nullptr;  // after a lost line: connect again, or stop waiting (F5)
    QMenu* fileMenu_ = nullptr;
    QMenu* commandsMenu_ = nullptr;
    QAction* recentPlaceholder_ = nullptr;
    std::array<QAction*, 4> recent_{};
    QDockWidget* commandDock_ = nullptr;
    QDockWidget* inputDock_ = nullptr;
    std::array<QPushButton*, 10> buttons_{};
    QLineEdit* inputEdit_ = nullptr;
    CHistoryKeys* history_ = nullptr;
    QComboBox* commandList_ = nullptr;
    std::map<int, QAction*> actions_;
    QPrinter printer_;
    QPointer<QPrintPreviewDialog> preview_;
    bool shutDown_ = false;
};

}  // namespace tpx::diag
