/*
 * CMainFrame is the main window: it owns the event loop, the port and ISDN openers and the
 * AdminShell, and serves as the shell's AdminHost, which the shell calls back to show notices, ask
 * questions, open dialogs and report a lost link. Menu and toolbar actions are built from
 * commandTable, and every trigger goes through runCommand, which checks commandEnabled, counts the
 * command depth, dispatches to the shell or a local dialog and then refreshes the actions through
 * commandsChanged. A close request or a link loss that arrives while a command, a nested wait or a
 * modal dialog is running is kept and retried from timers until the frame is idle. Working dialogs
 * are held in guarded pointers and deleted before the shell shuts down.
 */
#include "tpxadmin/ui/mainframe.h"

#include "common/secrets.h"
#include "common/sitetext.h"
#include "tpxadmin/ui/phonebookdialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

#include "isdnlink/client/isdndevice.h"
#include "platform/ui/widgets.h"
#include "platform/ui/closewatch.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qteventloop.h"
#include "platform/ui/sitetextqt.h"
#include "tpxadmin/ui/aboutdialog.h"
#include "tpxadmin/ui/boardtracedialog.h"
#include "tpxadmin/ui/adminprintingdialog.h"
#include "tpxadmin/ui/promptdialogs.h"
#include "tpxadmin/ui/subfunctiondialog.h"
#include "tpxadmin/ui/commandtreedialog.h"
#include "tpxadmin/ui/helpdialog.h"
#include "tpxadmin/ui/keysetadmindialog.h"
#include "tpxadmin/ui/passworddialog.h"
#include "tpxadmin/ui/settingsdialog.h"
#include "tpxadmin/ui/tabledialog.h"
#include "tpxadmin/ui/terminalview.h"
#include "tpxadmin/ui/transferdialog.h"

namespace tpx::admin {

namespace {
// The length is passed explicitly, so a view that is not null-terminated converts correctly; the
// bytes are read as UTF-8.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Standard style icons for file, transfer and about commands, coloured letter badges for the
// others listed; any other id gets an empty QIcon.
QIcon commandIcon(int id, QStyle* style) {
    switch (id) {
        case kCmdOpenLog: return style->standardIcon(QStyle::SP_DialogOpenButton);
        case kCmdCloseLog: return style->standardIcon(QStyle::SP_DialogCloseButton);
        case kCmdDialPhone: return letterIcon("Dl", QColor(40, 120, 40));
        case kCmdPhoneBookDial: return letterIcon("PB", QColor(40, 120, 40));
        case kCmdAdmin: return letterIcon("A", QColor(0, 70, 140));
        case kCmdKeysetAdm: return letterIcon("K", QColor(0, 70, 140));
        case kCmdSysSpeed: return letterIcon("S", QColor(120, 60, 0));
        case kCmdStaName: return letterIcon("N", QColor(120, 60, 0));
        case kCmdUpload: return style->standardIcon(QStyle::SP_ArrowUp);
        case kCmdDownload: return style->standardIcon(QStyle::SP_ArrowDown);
        case kCmdAbout: return style->standardIcon(QStyle::SP_MessageBoxInformation);
        case kCmdHelpContents: return letterIcon("?", QColor(0, 110, 170));
        default: return {};
    }
}
}  // namespace

// Construction order matters: the loop comes first because the openers and the shell are built on
// it, and the shell must exist before the menus, since commandsChanged asks it which commands are
// enabled.
CMainFrame::CMainFrame(std::filesystem::path home, QWidget* parent)
    : QMainWindow(parent), loop_(std::make_unique<QtEventLoop>()) {
    setObjectName("frame128");
    setWindowTitle("TpxAdmin");
    setWindowIcon(programIcon());
    auto ports = std::make_unique<PortMapOpener>(*loop_, PortMap::loadEffective());
    // A raw pointer is kept before ownership moves into the ISDN opener, so onSettings can later
    // replace the port map; it stays valid as long as opener_ lives.
    ports_ = ports.get();
    opener_ = std::make_unique<isdn::IsdnOpener>(*loop_, std::move(ports));
    // The link transcript lives in the TPX home beside the program's other files.
    const std::filesystem::path transcript = home / "trace.txt";
    // home is moved into the shell here, which is why the transcript path has to be built from it
    // on the line before.
    shell_ = std::make_unique<AdminShell>(*loop_, *opener_, static_cast<AdminHost&>(*this), std::move(home),
                                          transcript);
    shell_->create();
    // The terminal's text is for the eye: it may come a few milliseconds late in larger chunks.
    shell_->link().gatherTerminalText(true);

    buildMenus();
    buildToolbar();
    buildStatusBar();
    view_ = new CTerminalView(this);
    view_->onTyped = [this](unsigned code) { shell_->typedCharacter(code); };
    setCentralWidget(view_);
    QMenu* viewMenu = nullptr;
    // Finds the menu that holds the Toolbar command, so the view can add its own entries to that
    // View menu; viewMenu stays null if none holds it.
    for (QAction* m : menuBar()->actions())
        if (m->menu() && m->menu()->actions().contains(action(kCmdToolbar))) viewMenu = m->menu();
    view_->addMenus(menuBar(), viewMenu);
    // The indicator is looked up by object name among the status bar's children, after
    // buildStatusBar has added the panes.
    view_->setScrollIndicator(statusBar()->findChild<QWidget*>("indicatorSCRL"));
    // A default size; restoreGeometry below overrides it only when the profile holds a saved
    // geometry.
    resize(800, 560);
    // Where the user left the window last time (our own section of the profile).
    QSettings profile("TPX PC Applications", "TpxAdmin");
    restoreGeometry(profile.value("Window/Geometry").toByteArray());
    restoreState(profile.value("Window/State").toByteArray());
    fitToScreen(this);
    // The terminal's scrollback: 10,000 lines unless the profile says otherwise.
    const qlonglong scrollback = profile.value("Terminal/ScrollbackLines", qlonglong(TerminalBuffer::kDefaultLines)).toLongLong();
    // Out-of-range profile values are pulled into 100 to 10,000,000 lines, e.g. 50 becomes 100 and
    // 20,000,000 becomes 10,000,000.
    shell_->setScrollbackLines(static_cast<std::size_t>(std::clamp<qlonglong>(scrollback, 100, 10'000'000)));
    // restoreState may have hidden the toolbar, so the check mark is set from its actual state.
    action(kCmdToolbar)->setChecked(!toolbar_->isHidden());
    commandsChanged();
    // A close request held back by a wait and then dropped under a modal dialog is kept.
    closeWatch_ = std::make_unique<CloseRequestWatch>(this, [this] {
        closePending_ = true;
        // Deferred with a zero timer so the pending close is judged from the event loop rather
        // than inside the watch's callback.
        QTimer::singleShot(0, this, [this] { actOnPendingClose(); });
    });
}

CMainFrame::~CMainFrame() {
    // A working dialog's controller refers to the shell: it goes first.
    delete subFunction_.data();
    delete printing_.data();
    delete commandTree_.data();
    delete tableDialog_.data();
    delete keysetAdmin_.data();
    delete help_.data();
    // closeEvent may already have shut the shell down; the flag keeps it from being shut down
    // twice.
    if (!shutDown_) shell_->shutDown();
}

QAction* CMainFrame::action(int id) const {
    // Returns nullptr for an id that has no action, so callers must check; buildToolbar instead
    // uses at(), which throws for an unknown id.
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

void CMainFrame::buildMenus() {
    // Menus are created lazily, one per MenuId, in the order their first command appears in the
    // table.
    std::map<MenuId, QMenu*> menus;
    for (const CommandInfo& c : commandTable()) {
        QMenu*& menu = menus[c.menu];
        if (!menu) menu = menuBar()->addMenu(qs(menuTitle(c.menu)));
        auto* a = new QAction(qs(c.text), this);
        a->setObjectName(QString::number(c.id));
        QString prompt = qs(c.prompt);
        // The prompt's first line becomes the status tip and its second line the tooltip; e.g.
        // "Opens a file\nOpen" gives the status tip "Opens a file" and the tooltip "Open", and a
        // one-line prompt gives an empty tooltip.
        a->setStatusTip(prompt.section('\n', 0, 0));
        a->setToolTip(prompt.section('\n', 1, 1));
        a->setIcon(commandIcon(c.id, style()));
        // Icons show on the toolbar only, not in the menus.
        a->setIconVisibleInMenu(false);
        if (c.id == kCmdExit) a->setShortcut(QKeySequence::Quit);
        if (c.id == kCmdHelpContents) a->setShortcut(QKeySequence::HelpContents);
        // Both start checked; the constructor and commandsChanged later sync them with the real
        // visibility.
        if (c.id == kCmdToolbar || c.id == kCmdStatusBar) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        // These commands open a new group: the separator goes above them in their own menu.
        if (c.id == kCmdExit || c.id == kCmdFlashUpload || c.id == kCmdLcrUpload ||
            c.id == kCmdSettings || c.id == kCmdClearScreen)
            menu->addSeparator();
        menu->addAction(a);
        // The id is captured by value, and every trigger goes through runCommand, so a disabled
        // command is refused even if its action fires.
        connect(a, &QAction::triggered, this, [this, id = c.id] { runCommand(id); });
        actions_[c.id] = a;
    }
}

void CMainFrame::buildToolbar() {
    toolbar_ = addToolBar("Standard");
    toolbar_->setObjectName("toolbar128");
    toolbar_->setAllowedAreas(Qt::AllToolBarAreas);
    toolbar_->setMovable(true);
    toolbar_->setIconSize(QSize(16, 16));
    for (int id : toolbarLayout()) {
        // In the layout, 0 marks a separator; every other id must name a built action, or at()
        // throws std::out_of_range.
        if (id == 0) toolbar_->addSeparator();
        else toolbar_->addAction(actions_.at(id));
    }
}

void CMainFrame::buildStatusBar() {
    QStatusBar* bar = statusBar();
    statusPane_ = addStatusPanes(bar);
    // The progress bar is placed over the status bar by absolute geometry, outside the status
    // bar's layout, and stays hidden until showProgress.
    progress_ = new QProgressBar(bar);
    progress_->setObjectName("progress");
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    progress_->setGeometry(100, 3, 200, bar->sizeHint().height() - 6);
    progress_->hide();
}

void CMainFrame::showProgress(bool show) {
    // The geometry is recomputed on each call because the bar's height may have changed; e.g. a
    // 22-pixel bar gives a 16-pixel progress bar, and anything under 16 pixels tall gives the
    // 10-pixel minimum.
    progress_->setGeometry(100, 3, 200, std::max(statusBar()->height() - 6, 10));
    progress_->setVisible(show);
    if (show) progress_->raise();
}
void CMainFrame::setProgress(int pos) { progress_->setValue(pos); }
QString CMainFrame::statusText() const { return statusPane_->text(); }

// Busy means a command is still running (depth above zero) or the loop is in a nested wait.
bool CMainFrame::busy() const { return commandDepth_ > 0 || loop_->waiting(); }

// Polls every 100 ms until no command, wait or modal dialog is left, then calls close(), which
// passes through closeEvent again.
void CMainFrame::actOnPendingClose() {
    if (!closePending_ || shutDown_) return;
    if (busy() || QApplication::activeModalWidget()) {
        // A command, a wait or a modal dialog is still on its way: look again shortly.
        QTimer::singleShot(100, this, [this] { actOnPendingClose(); });
        return;
    }
    closePending_ = false;
    close();
}

void CMainFrame::runCommand(int id) {
    if (!shell_->commandEnabled(id)) return;
    // RAII counter: commandDepth_ stays raised for the whole command, including any nested loops
    // it runs, and drops again even if the command throws; a command triggered from inside another
    // raises it further.
    struct Depth {
        int& n;
        explicit Depth(int& d) : n(d) { ++n; }
        ~Depth() { --n; }
    } depth(commandDepth_);
    switch (id) {
        case kCmdOpenLog: onOpenLog(); break;
        case kCmdCloseLog: shell_->closeLog(); break;
        // Inside runCommand the depth is above zero, so closeEvent sees the frame busy and keeps
        // the close pending until this command has returned.
        case kCmdExit: close(); break;
        case kCmdPort: shell_->portOpenClose(); break;
        case kCmdSettings: onSettings(); break;
        case kCmdFlashUpload: shell_->flashUpload(); break;
        case kCmdClearScreen: shell_->clearScreen(); break;
        case kCmdToolbar: toolbar_->setVisible(!toolbar_->isVisible()); break;
        case kCmdStatusBar: statusBar()->setVisible(!statusBar()->isVisible()); break;
        case kCmdAbout: onAbout(); break;
        case kCmdReset: shell_->resetSwitch(); break;
        case kCmdUpload: shell_->transferCommand(Direction::Upload); break;
        case kCmdDownload: shell_->transferCommand(Direction::Download); break;
        case kCmdLcrUpload: shell_->lcrUpload(); break;
        case kCmdDialPhone: shell_->dialPhone(); break;
        case kCmdPhoneBookDial: shell_->phoneBookDial(); break;
        case kCmdAdmin: shell_->adminCommand(); break;
        case kCmdBoardTrace: onBoardTrace(); break;
        case kCmdSysSpeed: shell_->tableCommand(kModeSpeedDial); break;
        case kCmdStaName: shell_->tableCommand(kModeStationName); break;
        case kCmdKeysetAdm: shell_->keysetCommand(); break;
        case kCmdHelpContents: openHelp(); break;
        default: break;
    }
    // A command can change which others are enabled, so the actions are refreshed after each one.
    commandsChanged();
}

void CMainFrame::onOpenLog() {
    QFileDialog dlg(this, QString(), QString(), "Log Files (*.log)");
    dlg.setObjectName("openLogDialog");
    // Save mode lets the user name a new log file; the default suffix adds ".log" when none is
    // typed.
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix("log");
    dlg.selectFile("*.log");
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    shell_->openLog(dlg.selectedFiles().first().toStdString());
}

void CMainFrame::onSettings() {
    CSettingsDialog dlg(shell_->link().settings(), shell_->link().initCommands(), PortMap::loadProfile(),
                        [this] { shell_->showMessage(36); }, this);
    // On acceptance the settings go to the shell, the edited port profile is saved (a failure is
    // only reported) and the effective map is reloaded into the opener's port map.
    if (dlg.exec() == QDialog::Accepted) {
        shell_->applySettings(dlg.settings());
        SysStatus st = dlg.ports().saveProfile();
        if (!st) showFileError(st);
        ports_->map() = PortMap::loadEffective();
    }
    // Called whether the dialog was accepted or cancelled.
    shell_->settingsDialogClosed();
}

void CMainFrame::onBoardTrace() {
    CBoardTraceDialog dlg(shell_->boardTable(), this);
    // The shell's board table is replaced only when the dialog is accepted.
    if (dlg.exec() == QDialog::Accepted) shell_->acceptBoardTable(dlg.table());
}

void CMainFrame::onAbout() {
    CAboutDialog dlg(this);
    dlg.exec();
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first show triggers the shell's first activation; the zero timer runs it once the
    // window is on screen.
    if (!activated_) {
        activated_ = true;
        // After the window is up, as on its first activation.
        QTimer::singleShot(0, this, [this] {
            shell_->firstActivation();
            commandsChanged();
            view_->setFocus();
        });
    }
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // view_ is checked because activation changes can arrive before the terminal view has been
    // built.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && view_) view_->setFocus();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // After shutdown every close goes straight through; before it, a busy frame ignores the close
    // and keeps it pending.
    if (!shutDown_ && busy()) {
        // Leaving now would pull the link from under the command or wait that runs: the
        // request is kept and carried out when they are over.
        event->ignore();
        closePending_ = true;
        QTimer::singleShot(0, this, [this] { actOnPendingClose(); });
        return;
    }
    // Geometry and toolbar state are saved on each accepted close, for the constructor to restore
    // next time.
    QSettings profile("TPX PC Applications", "TpxAdmin");
    profile.setValue("Window/Geometry", saveGeometry());
    profile.setValue("Window/State", saveState());
    // shutDown_ also stops the destructor from shutting the shell down a second time.
    if (!shutDown_) {
        shutDown_ = true;
        shell_->shutDown();
    }
    event->accept();
}

// The notice kind is derived from the text itself by noticeKindOf.
void CMainFrame::showText(const std::string& text) { showNotice(text, noticeKindOf(text)); }

void CMainFrame::showNotice(const std::string& text, NoticeKind kind) {
    // Message files come from site installations, often in a Windows code page.
    QString t = siteQString(text);
    // Only one trailing newline is dropped, so the box does not end on an empty line.
    if (t.endsWith('\n')) t.chop(1);
    const MessageBox::Icon icon = kind == NoticeKind::Information ? MessageBox::Information
                                  : kind == NoticeKind::Error     ? MessageBox::Critical
                                                                  : MessageBox::Warning;
    MessageBox::show(dialogParent(), "TpxAdmin", t, MessageBox::OkOnly, icon);
}

void CMainFrame::showFileError(const SysStatus& error) {
    MessageBox::show(dialogParent(), "TpxAdmin", QString::fromStdString(error.message()), MessageBox::OkOnly,
                     MessageBox::Critical);
}

void CMainFrame::setStatusText(const std::string& text) { statusPane_->setText(QString::fromStdString(text)); }
void CMainFrame::setTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }
void CMainFrame::beep() { QApplication::beep(); }

void CMainFrame::terminalEdited(const TerminalEdit& edit) {
    if (view_) view_->applyEdit(edit, shell_->terminal().text());
}

bool CMainFrame::askYesNo(const std::string& text) {
    // Surrounding whitespace is trimmed before the text is shown; only Yes counts as true.
    return MessageBox::show(dialogParent(), "TpxAdmin", siteQString(text).trimmed(), MessageBox::YesNo,
                            MessageBox::Question) == MessageBox::Yes;
}

QWidget* CMainFrame::dialogParent() const {
    // A prompt of the work that is up (Range Selection, User Input) is in front of all.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this && modal->isVisible()) return modal;
    for (QWidget* w : {static_cast<QWidget*>(subFunctionDialog()), static_cast<QWidget*>(adminPrintingDialog()),
                       static_cast<QWidget*>(keysetAdminDialog()), static_cast<QWidget*>(tableDialog_.data()),
                       static_cast<QWidget*>(transferDialog_), static_cast<QWidget*>(commandTree_.data())}) {
        if (w && w->isVisible()) return w;
    }
    return const_cast<CMainFrame*>(this);
}

void CMainFrame::linkLost(int /*error*/, const std::string& why) {
    // The error code is not used; the reason is kept for endWorkAfterLoss, which is deferred so
    // the loss is handled outside the caller that reported it.
    lineLost_ = why;
    statusPane_->setText("Line lost: " + QString::fromStdString(why));
    commandsChanged();
    QTimer::singleShot(0, this, [this] { endWorkAfterLoss(); });
}

// Retries every 20 ms until no modal dialog and no command or wait is left. Clearing lineLost_
// means the work is ended once per loss: a second linkLost before then only replaces the reason,
// and the extra timer finds nothing to do.
void CMainFrame::endWorkAfterLoss() {
    if (!lineLost_ || shutDown_) return;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // A question or prompt of the work is turned down as its Cancel would be; a notice
        // or a dialog of the user's own (Board Trace Setting) is left to the user.
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A message box counts as a question when it has a No button.
        const bool question = box && box->button(QMessageBox::No);
        const QString name = modal->objectName();
        if (question || name == "passwordDialog" || name == "userFileDialog" || name == "dialog140" ||
            name == "dialog162")
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
        QTimer::singleShot(20, this, [this] { endWorkAfterLoss(); });
        return;
    }
    if (busy()) {
        QTimer::singleShot(20, this, [this] { endWorkAfterLoss(); });
        return;
    }
    // std::exchange takes the reason and clears it in one step, so later timer runs return at the
    // first check.
    const std::string why = *std::exchange(lineLost_, std::nullopt);
    const bool told = shell_->endWorkAfterLoss();  // by the table dialog, kept offline
    commandsChanged();
    statusPane_->setText("Line lost: " + QString::fromStdString(why));
    // When the shell's table dialog has already told the user, no further box is shown.
    if (told) return;
    QString text = "The line to the switch was lost (" + QString::fromStdString(why) + ").";
    if (!shell_->lossState().empty()) text += "\n\n" + QString::fromStdString(shell_->lossState());
    MessageBox::show(this, "TpxAdmin", text, MessageBox::OkOnly, MessageBox::Critical);
}

std::optional<std::string> CMainFrame::askPassword() {
    holdingSecrets();
    CPasswordDialog dlg(this);
    // A cancelled dialog yields nullopt; an accepted one yields the entered text, even if it is
    // empty.
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.password().toStdString();
}

void CMainFrame::setWaitCursor(bool on) {
    // waitCursor_ makes repeated calls no-ops, so each override cursor pushed is popped exactly
    // once.
    if (on == waitCursor_) return;
    waitCursor_ = on;
    if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

std::optional<std::filesystem::path> CMainFrame::askUserFile(const std::filesystem::path& folder, bool forUpload) {
    QFileDialog dlg(this, QString(), QString::fromStdString(folder.string()), "User Files (*.usr)");
    dlg.setObjectName("userFileDialog");
    // Uploading needs an existing file to read; downloading names a file to write.
    if (forUpload) {
        dlg.setFileMode(QFileDialog::ExistingFile);
    } else {
        dlg.setAcceptMode(QFileDialog::AcceptSave);  // asks before it replaces a file
    }
    dlg.setDefaultSuffix("usr");
    dlg.selectFile("*.usr");
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return dlg.selectedFiles().first().toStdString();
}

void CMainFrame::transferDialogOpened(const TransferView& view) {
    // A transfer dialog still open from before is replaced; deleting a null pointer does nothing.
    delete transferDialog_;
    transferDialog_ = new CTransferDialog([this] { shell_->cancelTransfer(); }, this);
    transferDialog_->update(view);
    transferDialog_->show();
}

void CMainFrame::transferViewChanged(const TransferView& view) {
    if (transferDialog_) transferDialog_->update(view);
}

void CMainFrame::transferDialogClosed() {
    if (!transferDialog_) return;
    transferDialog_->hide();
    // deleteLater defers the deletion to the event loop, so a caller running inside the dialog's
    // own code is not left with a deleted object.
    transferDialog_->deleteLater();
    transferDialog_ = nullptr;
}

void CMainFrame::transferCancelled(Direction direction, const std::string& whatItLeft) {
    // A cancelled download is only reported in the status pane; a cancelled upload gets a warning
    // box.
    if (direction == Direction::Download)
        setStatusText(whatItLeft);
    else
        showNotice("UpLoad cancelled. " + whatItLeft, NoticeKind::Warning);
}

bool CMainFrame::openCommandTree(bool connected) {
    // Any earlier tree dialog is deleted first, so at most one exists; the function always reports
    // success.
    delete commandTree_.data();
    commandTree_ = new CCommandTreeDialog(*shell_, connected, this);
    bindHelpKey(commandTree_);
    commandTree_->show();
    return true;
}

bool CMainFrame::openKeysetAdmin(bool connected) {
    delete keysetAdmin_.data();
    // The keyset dialog gets no bindHelpKey shortcut; it forwards Ctrl+Tab through onCtrlTab
    // instead, since it takes hot keys before its controls see them.
    auto* dlg = new CKeysetAdminDialog(shell_->keysetAdminHost(), connected, this);
    dlg->onCtrlTab = [this] { activateHelp(); };
    keysetAdmin_ = dlg;
    dlg->show();
    return true;
}

CKeysetAdminDialog* CMainFrame::keysetAdminDialog() const {
    auto* d = qobject_cast<CKeysetAdminDialog*>(keysetAdmin_.data());
    // Only a visible dialog is returned, so a hidden one counts as absent for dialogParent.
    return d && d->isVisible() ? d : nullptr;
}

CHelpDialog* CMainFrame::helpDialog() const { return qobject_cast<CHelpDialog*>(help_.data()); }

void CMainFrame::openHelp() {
    // At most one help dialog: a second request brings the existing one to the front.
    if (help_) {
        help_->activateWindow();
        help_->raise();
        return;
    }
    auto* dlg = new CHelpDialog(shell_->helpHost(), shell_->helpFile(), this);
    dlg->onCtrlTab = [this] { activateWorkingDialog(); };
    // The shell's flag is cleared when the dialog is destroyed, except after shutdown, when the
    // shell is no longer running.
    connect(dlg, &QObject::destroyed, this, [this] {
        if (!shutDown_) shell_->setHelpDialogOpen(false);
    });
    help_ = dlg;
    shell_->setHelpDialogOpen(true);
    dlg->show();
}

void CMainFrame::activateHelp() {
    // Does nothing when no help dialog is up, so Ctrl+Tab from a dialog is harmless without help.
    if (!help_ || !help_->isVisible()) return;
    help_->activateWindow();
    help_->raise();
}

void CMainFrame::activateWorkingDialog() {
    // Only while the shell reports a dialog open; the first visible one in this order is brought
    // to the front. Unlike dialogParent, the command tree comes before the keyset here.
    if (!shell_->dialogOpen()) return;
    // The programming dialog first (the running program's, Admin Printing, the tree or the
    // keyset), else the working dialog.
    for (QWidget* w : {static_cast<QWidget*>(subFunctionDialog()), static_cast<QWidget*>(adminPrintingDialog()),
                       static_cast<QWidget*>(commandTree_.data()), static_cast<QWidget*>(keysetAdmin_.data()),
                       static_cast<QWidget*>(tableDialog_.data()), static_cast<QWidget*>(transferDialog_)}) {
        if (w && w->isVisible()) {
            w->activateWindow();
            w->raise();
            return;
        }
    }
}

void CMainFrame::bindHelpKey(QWidget* dialog) {
    // The shortcut is parented to the dialog, so it is deleted with it and fires only while that
    // dialog has focus.
    auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), dialog);
    connect(key, &QShortcut::activated, this, [this] { activateHelp(); });
}

TableView* CMainFrame::openTableDialog(TableProgram& program) {
    delete tableDialog_.data();
    tableDialog_ = new CTableDialog(*shell_, program, this);
    bindHelpKey(tableDialog_);
    tableDialog_->show();
    // The returned view belongs to the table dialog and is valid only until that dialog is
    // deleted.
    return &tableDialog_->view();
}

CSubFunctionDialog* CMainFrame::subFunctionDialog() const {
    auto* d = qobject_cast<CSubFunctionDialog*>(subFunction_.data());
    return d && d->isVisible() ? d : nullptr;
}

CAdminPrintingDialog* CMainFrame::adminPrintingDialog() const {
    auto* d = qobject_cast<CAdminPrintingDialog*>(printing_.data());
    return d && d->isVisible() ? d : nullptr;
}

// Programs open over the command tree whenever one exists, even if it is hidden, else over the
// frame.
QWidget* CMainFrame::programParent() { return commandTree_ ? static_cast<QWidget*>(commandTree_.data()) : this; }

bool CMainFrame::runRangeSelection(PromptSession& prompt) {
    CPromptDialog dlg(prompt, programParent());
    return dlg.exec() == QDialog::Accepted;
}

bool CMainFrame::runUserInput(PromptSession& prompt) {
    CPromptDialog dlg(prompt, programParent());
    return dlg.exec() == QDialog::Accepted;
}

// start() is called instead of show(), and the frame keeps only a guarded pointer, which becomes
// null when the dialog is destroyed.
bool CMainFrame::openSubFunction(ProgramHost& host, const SubFunctionSetup& setup) {
    auto* dlg = new CSubFunctionDialog(host, setup, programParent());
    dlg->onCtrlTab = [this] { activateHelp(); };
    subFunction_ = dlg;
    dlg->start();
    return true;
}

bool CMainFrame::openAdminPrinting(ProgramHost& host, ProgramOwner* owner) {
    auto* dlg = new CAdminPrintingDialog(host, owner, programParent());
    bindHelpKey(dlg);
    printing_ = dlg;
    dlg->start();
    return true;
}

std::optional<std::string> CMainFrame::askPhoneNumber(const std::string& last) {
    QDialog dlg(this);
    dlg.setObjectName("dialog102");
    dlg.setWindowTitle("TPX Admin");
    auto* top = new QVBoxLayout(&dlg);
    top->addWidget(new QLabel("Phone Number:", &dlg));
    // The last number is prefilled and selected, so typing replaces it while Enter dials it again.
    auto* edit = new QLineEdit(QString::fromStdString(last), &dlg);
    edit->setObjectName("number");
    edit->selectAll();
    top->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    top->addWidget(buttons);
    dlg.setMinimumWidth(280);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return edit->text().toStdString();
}

void CMainFrame::dialStarted(const std::string& number, std::function<void()> cancel) {
    // The dial waits in a nested loop that keeps the user's input from the window; this box
    // alone takes it, so Cancel (or Escape) ends the call attempt within one poll.
    auto* dlg = new QProgressDialog(QString::fromStdString("Calling " + number + " over ISDN..."), "Cancel", 0, 0, this);
    dlg->setObjectName("dialing");
    dlg->setWindowTitle("TPX Admin");
    dlg->setWindowModality(Qt::WindowModal);
    dlg->setMinimumDuration(0);
    dlg->setAutoClose(false);
    dlg->setAutoReset(false);
    // The Cancel button emits canceled, Escape rejects the dialog.
    auto hangUp = [dlg, cancel = std::move(cancel)] {
        dlg->setLabelText("Hanging up...");
        cancel();
    };
    // Both connections are made with the dialog as context, so they go away when it is deleted.
    connect(dlg, &QProgressDialog::canceled, dlg, hangUp);
    connect(dlg, &QDialog::rejected, dlg, hangUp);
    loop_->takeInputDuringWaits(dlg);
    dialing_ = dlg;
    setStatusText("Calling " + number + "...");
    dlg->show();
}

void CMainFrame::dialEnded() {
    // Deletion is deferred because the dial's nested wait may still be delivering the dialog's
    // events.
    if (dialing_) dialing_->deleteLater();
    dialing_ = nullptr;
    setStatusText("Ready");
}

std::optional<std::filesystem::path> CMainFrame::askPhoneBookFile(const std::filesystem::path& folder) {
    // The start path is the folder joined with "*.pbk", so the dialog opens there with that
    // pattern; a cancelled dialog returns an empty name, hence nullopt.
    const QString file = QFileDialog::getOpenFileName(this, "Open", QString::fromStdString((folder / "*.pbk").string()),
                                                      "Phone Book Files (*.pbk);;All Files (*.*)");
    if (file.isEmpty()) return std::nullopt;
    return std::filesystem::path(file.toStdString());
}

std::optional<std::string> CMainFrame::openPhoneBook(PhoneBook& book) {
    CPhoneBookDialog dlg(book, *shell_, this);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.number();
}

bool CMainFrame::startProgram(const std::string& name) {
    QString program = QString::fromStdString(name);
    QString beside = QCoreApplication::applicationDirPath() + "/" + program;
    // An executable beside this program is preferred; otherwise the name is searched on the PATH.
    QString path = QFileInfo(beside).isExecutable() ? beside : QStandardPaths::findExecutable(program);
    // False when no executable is found or it fails to start; the started process is detached and
    // not waited for.
    return !path.isEmpty() && QProcess::startDetached(path, {});
}

void CMainFrame::commandsChanged() {
    // Each action's enabled state comes from the shell, and the port and LCR commands also take
    // their current text from it.
    for (auto& [id, a] : actions_) a->setEnabled(shell_->commandEnabled(id));
    if (auto* port = action(kCmdPort)) port->setText(qs(shell_->portCommandText()));
    if (auto* lcr = action(kCmdLcrUpload)) lcr->setText(QString::fromStdString(shell_->lcrCommandText()));
    // While the window itself is hidden its bars also read as hidden, so the marks stay checked
    // until it is visible.
    if (auto* t = action(kCmdToolbar); t && toolbar_) t->setChecked(toolbar_->isVisible() || !isVisible());
    if (auto* s = action(kCmdStatusBar)) s->setChecked(statusBar()->isVisible() || !isVisible());
}

}  // namespace tpx::admin
