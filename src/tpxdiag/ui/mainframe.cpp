/*
 * CMainFrame is the main window and the DiagHost of a DiagShell. The shell holds the session,
 * capture and command logic, and calls back into the frame to ask questions, show messages and
 * report changes such as commandsChanged, documentChanged, captionsChanged and screen updates. The
 * constructor builds the event loop, port opener, profile and shell, then the bars and view;
 * create() must follow to load the command file into the Commands menu and command list. Every
 * menu, toolbar and shortcut command reaches runCommand by numeric id. Closing asks the shell
 * whether an unsaved capture may go, and the shell is shut down once.
 */
#include "tpxdiag/ui/mainframe.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/secrets.h"
#include "common/sitetext.h"
#include "platform/ui/widgets.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qteventloop.h"
#include "platform/ui/sitetextqt.h"
#include "tpxdiag/ui/diagview.h"
#include "tpxdiag/ui/dialogs.h"
#include "tpxdiag/ui/historykeys.h"
#include "tpxdiag/ui/modemdialogs.h"
#include "tpxdiag/ui/phonedialogs.h"
#include "tpxdiag/ui/printing.h"
#include "tpxdiag/ui/qtprofile.h"
#include "tpxdiag/ui/sessiondialogs.h"

namespace tpx::diag {

namespace {
// Copies by the view's size, so a string_view need not end in a NUL.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// Command names and captions from the command file are in the site's encoding and are converted to
// UTF-8 first.
QString siteText(const std::string& bytes) { return QString::fromStdString(siteTextToUtf8(bytes)); }

constexpr const char* kRecentSection = "Recent File List";
constexpr int kRecentFiles = 4;

// Ids not listed here get an empty icon.
QIcon commandIcon(int id, QStyle* style) {
    switch (id) {
        case kCmdFileOpen: return style->standardIcon(QStyle::SP_DialogOpenButton);
        case kCmdFileSave: return style->standardIcon(QStyle::SP_DialogSaveButton);
        case kCmdPrint: return letterIcon("Pr", QColor(70, 70, 70));
        case kCmdSerialConnect: return letterIcon("S+", QColor(40, 120, 40));
        case kCmdSerialDisconnect: return letterIcon("S-", QColor(160, 50, 40));
        case kCmdModemConnect: return letterIcon("M+", QColor(40, 120, 40));
        case kCmdModemDisconnect: return letterIcon("M-", QColor(160, 50, 40));
        case kCmdClearNew: return letterIcon("C", QColor(0, 90, 150));
        case kCmdAbout: return style->standardIcon(QStyle::SP_MessageBoxInformation);
        default: return {};
    }
}

}  // namespace

CMainFrame::CMainFrame(std::filesystem::path startDir, QWidget* parent)
    : QMainWindow(parent), loop_(std::make_unique<QtEventLoop>()), printer_(QPrinter::HighResolution) {
    setObjectName("frame128");
    setWindowIcon(programIcon());
    // The port opener takes *loop_, so loop_ must be initialized first, and the shell below takes
    // references to the loop, opener and profile.
    ports_ = std::make_unique<PortMapOpener>(*loop_, PortMap::loadEffective());
    profile_ = std::make_unique<QtProfile>();
    // The frame passes itself as the shell's host. The lambda opens a port device on the shared
    // loop when the shell needs one.
    shell_ = std::make_unique<DiagShell>(*loop_, *ports_, *profile_, static_cast<DiagHost&>(*this), std::move(startDir),
                                         [this](const std::string& device, SysStatus* error) {
                                             return openDeviceEntry(device, *loop_, error);
                                         });

    // The order matters. buildMenus fills actions_, which buildToolbar reads with at(), and
    // buildInputBoxBar makes inputEdit_, which the view and CHistoryKeys need below.
    buildMenus();
    buildToolbar();
    buildStatusBar();
    buildCommandBar();
    buildInputBoxBar();
    // The view draws the shell's console screen and reports its line height back, so the console
    // knows the pixel size of a line.
    view_ = new CTpxDiagView(shell_->console().screen(), this);
    view_->onMetrics = [this](int lineHeight) { shell_->console().setLineHeight(lineHeight); };
    setCentralWidget(view_);
    // buildMenus named each menu "menu<id>", which is how the View menu is found here for the
    // view's own entries.
    view_->addMenus(menuBar(), menuBar()->findChild<QMenu*>(QString("menu%1").arg(int(kMenuView))));
    view_->setScrollIndicator(statusBar()->findChild<QWidget*>("indicatorSCRL"));
    view_->takeScrollKeysFrom(inputEdit_);
    view_->onTyping = [this](QKeyEvent* event) {
        // As in a terminal: what is typed on the console goes on in the input box, whose
        // Return sends the line.
        if (!inputDock_->isVisible()) inputDock_->show();
        inputEdit_->setFocus(Qt::OtherFocusReason);
        // A fresh copy of the key event is sent to the edit, so the typed key is handled there as
        // if it had been typed in the box.
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                       ushort(event->count()));
        QApplication::sendEvent(inputEdit_, &copy);
    };
    history_ = new CHistoryKeys(inputEdit_);
    resize(820, 560);  // fits 1366x768 at 125 %
    fitToScreen(this);  // and smaller or more highly scaled screens
    // Created after resize(). The null checks in moveEvent and resizeEvent cover any move or
    // resize that arrives before this line.
    statusBox_ = new CStatusBox(this);
    // These set the title and the enabled and checked states before the window is first shown.
    documentChanged();
    commandsChanged();
}

CMainFrame::~CMainFrame() {
    // shutDown_ keeps the shell from being shut down twice when closeEvent already did it.
    if (!shutDown_) {
        shutDown_ = true;
        shell_->shutDown();
    }
    // The bars are hidden as the window goes, after the members they would update.
    commandDock_->disconnect(this);
    inputDock_->disconnect(this);
}

// A false result from the shell makes main exit with 1. On success the command table is known, so
// the Commands menu and the command combo are filled. The index is set to -1 so no command starts
// out selected.
bool CMainFrame::create(const std::filesystem::path& otherCommandFolder) {
    if (!shell_->create(otherCommandFolder)) return false;
    buildCommandsMenu();
    commandList_->clear();
    for (int k = 0; k < shell_->commands().count(); ++k) commandList_->addItem(siteText(shell_->commands().entry(k).displayName));
    commandList_->setCurrentIndex(-1);
    return true;
}

// Returns null for an id that has no action.
QAction* CMainFrame::action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QString CMainFrame::statusText() const { return statusPane_->text(); }

// Each row of commandTable() becomes one QAction named by its id. The first line of the prompt is
// the status tip. The second line is the tooltip, or if it is missing the text without '&', so
// "E&xit" gives "Exit". The four bar toggles start checked. Before Exit go a disabled "Recent
// File" placeholder and kRecentFiles blank slots with ids kCmdRecentFile1 and on, which
// refreshRecentFiles fills from the profile.
void CMainFrame::buildMenus() {
    std::map<MenuId, QMenu*> menus;
    for (MenuId m : {kMenuFile, kMenuConnection, kMenuCommands, kMenuView, kMenuHelp}) {
        menus[m] = menuBar()->addMenu(qs(menuTitle(m)));
        menus[m]->setObjectName(QString("menu%1").arg(int(m)));
    }
    fileMenu_ = menus[kMenuFile];
    commandsMenu_ = menus[kMenuCommands];
    for (const CommandInfo& c : commandTable()) {
        auto* a = new QAction(qs(c.text), this);
        a->setObjectName(QString::number(c.id));
        if (!c.shortcut.empty()) a->setShortcut(QKeySequence(qs(c.shortcut)));
        const QString prompt = qs(c.prompt);
        a->setStatusTip(prompt.section('\n', 0, 0));
        QString tip = prompt.section('\n', 1, 1);
        a->setToolTip(tip.isEmpty() ? a->text().remove('&') : tip);
        a->setIcon(commandIcon(c.id, style()));
        a->setIconVisibleInMenu(false);
        if (c.id == kCmdToolbar || c.id == kCmdStatusBar || c.id == kCmdCommandBar || c.id == kCmdInputBoxBar) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        connect(a, &QAction::triggered, this, [this, id = c.id] { runCommand(id); });
        actions_[c.id] = a;
        if (c.id == kCmdFileNew) {
            // Added to the window so its shortcut still fires although no menu shows it.
            addAction(a);  // Ctrl+N: on no menu
            continue;
        }
        QMenu* menu = menus[c.menu];
        if (c.id == kCmdPrint || c.id == kCmdModemConnect || c.id == kCmdClearNew) menu->addSeparator();
        if (c.id == kCmdExit) {
            // The recent-file list sits between Print Setup and Exit.
            menu->addSeparator();
            recentPlaceholder_ = menu->addAction("Recent File");
            recentPlaceholder_->setEnabled(false);
            for (int i = 0; i < kRecentFiles; ++i) {
                auto* r = menu->addAction(QString());
                r->setObjectName(QString::number(kCmdRecentFile1 + i));
                r->setStatusTip("Open this capture file");
                connect(r, &QAction::triggered, this, [this, i] { runCommand(kCmdRecentFile1 + i); });
                recent_[static_cast<std::size_t>(i)] = r;
                actions_[kCmdRecentFile1 + i] = r;
            }
            menu->addSeparator();
        }
        menu->addAction(a);
    }
    refreshRecentFiles();
}

// Refills the Commands menu from the loaded table. Entry k gets id kFirstDiagCommandId + k, which
// runCommand maps back to k.
void CMainFrame::buildCommandsMenu() {
    commandsMenu_->clear();
    for (int k = 0; k < shell_->commands().count(); ++k) {
        const int id = kFirstDiagCommandId + k;
        auto* a = commandsMenu_->addAction(siteText(shell_->commands().entry(k).displayName));
        a->setObjectName(QString::number(id));
        connect(a, &QAction::triggered, this, [this, id] { runCommand(id); });
        actions_[id] = a;
    }
}

// In toolbarLayout() a 0 is a separator. Any other id must already be in actions_, since at()
// throws otherwise.
void CMainFrame::buildToolbar() {
    toolbar_ = addToolBar("Standard");
    toolbar_->setObjectName("toolbar128");
    toolbar_->setAllowedAreas(Qt::AllToolBarAreas);
    toolbar_->setIconSize(QSize(16, 16));
    for (int id : toolbarLayout()) {
        if (id == 0) toolbar_->addSeparator();
        else toolbar_->addAction(actions_.at(id));
    }
}

// The shared pane is kept in statusPane_ for linkStatus. The line-offer button is inserted at
// index 1 and starts hidden until lineOfferChanged shows it.
void CMainFrame::buildStatusBar() {
    statusPane_ = addStatusPanes(statusBar());
    // After a lost line one key connects again once the device is back, or stops that wait.
    lineOffer_ = new QPushButton(statusBar());
    lineOffer_->setObjectName("lineOffer");
    lineOffer_->setFlat(true);
    lineOffer_->setFocusPolicy(Qt::NoFocus);
    lineOffer_->hide();
    statusBar()->insertWidget(1, lineOffer_);
    auto* key = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // F5 and the button run the same step: connect again when a reconnect is offered, otherwise
    // stop waiting. F5 also acts while the button is hidden, and then calls stopWaitingForLine.
    auto act = [this] {
        if (shell_->lineOffer() == DiagShell::LineOffer::Offered)
            shell_->connectAgain();
        else
            shell_->stopWaitingForLine();
    };
    connect(key, &QShortcut::activated, this, act);
    connect(lineOffer_, &QPushButton::clicked, this, act);
}

// The button's text names what F5 does in the current state. For None it is hidden and its text
// left as it was.
void CMainFrame::lineOfferChanged() {
    switch (shell_->lineOffer()) {
        case DiagShell::LineOffer::None: lineOffer_->hide(); return;
        case DiagShell::LineOffer::Offered: lineOffer_->setText("Connect Again (F5)"); break;
        case DiagShell::LineOffer::Waiting: lineOffer_->setText("Stop Waiting (F5)"); break;
    }
    lineOffer_->show();
}

// Each of the CommandBar::kButtons buttons is named by its entry of kCommandButtonIds and sends
// its index to the shell. autoDefault is off so Return does not press a command button. Showing or
// hiding the dock reruns commandsChanged, so the View menu's check follows it.
void CMainFrame::buildCommandBar() {
    commandDock_ = new QDockWidget("Command Bar", this);
    commandDock_->setObjectName("132");
    commandDock_->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    auto* body = new QWidget(commandDock_);
    auto* layout = new QVBoxLayout(body);
    for (int b = 0; b < CommandBar::kButtons; ++b) {
        auto* button = new ElidedButton(QString("Command %1").arg(b + 1), body);
        button->setObjectName(QString::number(kCommandButtonIds[static_cast<std::size_t>(b)]));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, b] { shell_->submitButton(b); });
        layout->addWidget(button);
        buttons_[static_cast<std::size_t>(b)] = button;
    }
    layout->addSpacing(8);
    auto* customize = new QPushButton("C&ustomize", body);
    customize->setObjectName(QString::number(kCustomizeButtonId));
    customize->setAutoDefault(false);
    connect(customize, &QPushButton::clicked, this, [this] { onCustomize(); });
    layout->addWidget(customize);
    layout->addStretch();
    body->setMinimumWidth(150);
    body->setMaximumWidth(220);
    commandDock_->setWidget(body);
    addDockWidget(Qt::RightDockWidgetArea, commandDock_);
    connect(commandDock_, &QDockWidget::visibilityChanged, this, [this] { commandsChanged(); });
}

// The edit takes 3 parts of the width and the command combo 2. Object names carry the control ids.
// The dock's visibility changes also rerun commandsChanged.
void CMainFrame::buildInputBoxBar() {
    inputDock_ = new QDockWidget("Input Box Bar", this);
    inputDock_->setObjectName("137");
    inputDock_->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    inputDock_->setFeatures(inputDock_->features() | QDockWidget::DockWidgetVerticalTitleBar);
    auto* body = new QWidget(inputDock_);
    auto* layout = new QHBoxLayout(body);
    inputEdit_ = new QLineEdit(body);
    inputEdit_->setObjectName("1022");
    inputEdit_->setAccessibleName("Line to send");
    auto* enter = new QPushButton("&Enter", body);
    enter->setObjectName("1023");
    commandList_ = new QComboBox(body);
    commandList_->setObjectName("1024");
    commandList_->setAccessibleName("Diagnostic command");
    commandList_->setMinimumContentsLength(20);
    auto* execute = new QPushButton("E&xecute", body);
    execute->setObjectName("1025");
    layout->addWidget(inputEdit_, 3);
    layout->addWidget(enter);
    layout->addSpacing(12);
    layout->addWidget(commandList_, 2);
    layout->addWidget(execute);
    // Enter is the bar's default button: Return in the edit box presses it.
    connect(inputEdit_, &QLineEdit::returnPressed, enter, &QPushButton::click);
    connect(enter, &QPushButton::clicked, this, [this] { onEnter(); });
    connect(execute, &QPushButton::clicked, this, [this] { onExecute(); });
    inputDock_->setWidget(body);
    addDockWidget(Qt::BottomDockWidgetArea, inputDock_);
    connect(inputDock_, &QDockWidget::visibilityChanged, this, [this] { commandsChanged(); });
}

// Diagnostic-command ids go straight to the shell without the enabled check: id
// kFirstDiagCommandId + 2 calls submitMenuCommand(2). Recent-file slots open their stored path
// once the shell lets the capture go. All other ids must be enabled in the shell. Every command of
// this last kind ends with commandsChanged, so enabled states follow what it did.
void CMainFrame::runCommand(int id) {
    if (id >= kFirstDiagCommandId && id < kFirstDiagCommandId + DiagCommandTable::kMaxCommands) {
        shell_->submitMenuCommand(id - kFirstDiagCommandId);
        return;
    }
    if (id >= kCmdRecentFile1 && id < kCmdRecentFile1 + kRecentFiles) {
        // The slot's data holds the full path that refreshRecentFiles stored, so a blank slot does
        // nothing.
        const QString file = recent_[static_cast<std::size_t>(id - kCmdRecentFile1)]->data().toString();
        if (!file.isEmpty() && shell_->captureMayGo()) openFile(file);
        return;
    }
    if (!shell_->commandEnabled(id)) return;
    switch (id) {
        case kCmdFileNew:
            // Ctrl+N is one key away from Ctrl+O and Ctrl+S: a capture not saved is asked about.
            if (shell_->captureMayGo()) shell_->clearNew();
            break;
        case kCmdClearNew:
            // One click on the toolbar's "C": a capture not saved is asked about as New asks.
            if (shell_->captureMayGo()) shell_->clearNew();
            break;
        case kCmdFileOpen: onOpen(); break;
        case kCmdFileSave: onSave(); break;
        case kCmdFileSaveAs: onSaveAs(); break;
        case kCmdPrint: onPrint(); break;
        case kCmdPrintPreview: onPrintPreview(); break;
        case kCmdPrintSetup: onPrintSetup(); break;
        case kCmdExit: close(); break;
        case kCmdSerialConnect: shell_->serialConnect(); break;
        case kCmdSerialDisconnect: shell_->serialDisconnect(); break;
        case kCmdSerialConfigure: shell_->serialConfigure(); break;
        case kCmdModemConnect: shell_->modemConnect(); break;
        case kCmdModemDisconnect: shell_->modemDisconnect(); break;
        case kCmdModemConfigure: shell_->modemConfigure(); break;
        // The four View toggles flip a bar's visibility, and its check mark follows through
        // commandsChanged.
        case kCmdToolbar: toolbar_->setVisible(!toolbar_->isVisible()); break;
        case kCmdStatusBar: statusBar()->setVisible(!statusBar()->isVisible()); break;
        case kCmdCommandBar: commandDock_->setVisible(!commandDock_->isVisible()); break;
        case kCmdInputBoxBar: inputDock_->setVisible(!inputDock_->isVisible()); break;
        case kCmdAbout: onAbout(); break;
        default: break;
    }
    commandsChanged();
}

// ---- files ----

QString CMainFrame::askCaptureFile(bool forSave) {
    // The Qt file dialog is used rather than the native one, filtered to .dat with "dat" as
    // default suffix. Saving proposes the document's file name, or kDocName + ".dat" for a capture
    // never saved. Opening accepts only an existing file. An empty string means cancelled.
    QFileDialog dlg(this, QString(), QString(), "TpxDiag file (*.dat)");
    dlg.setObjectName("captureFileDialog");
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setDefaultSuffix("dat");
    if (forSave) {
        dlg.setAcceptMode(QFileDialog::AcceptSave);  // asks before it replaces a file
        const auto& path = shell_->documentPath();
        dlg.selectFile(path ? QString::fromStdString(path->filename().string()) : QString(DiagShell::kDocName) + ".dat");
    } else {
        dlg.setFileMode(QFileDialog::ExistingFile);
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first();
}

// The shell reports through `missing` how many bytes a truncated file lacks. A failed open shows
// the error and removes the path from the recent list, moving the later entries up. With A, B, C
// stored and B failing, the keys become A, C, then two empty ones. The false result makes main
// exit when the file came from the command line.
bool CMainFrame::openFile(const QString& path) {
    std::uint64_t missing = 0;
    const SysStatus st = shell_->openDocument(path.toStdString(), &missing);
    if (!st) {
        showFileError(path, st, false);
        // A recent file that cannot be opened leaves the list.
        QStringList files;
        for (auto* r : recent_)
            if (!r->data().toString().isEmpty() && r->data().toString() != path) files << r->data().toString();
        for (int i = 0; i < kRecentFiles; ++i)
            profile_->settings().setValue(QString("%1/File%2").arg(kRecentSection).arg(i + 1), files.value(i));
        refreshRecentFiles();
        return false;
    }
    addRecentFile(path);
    // A truncated capture still opens and still returns true. The warning only gives the count of
    // missing bytes.
    if (missing)
        MessageBox::show(this, DiagShell::kAppTitle,
                         QString("'%1' ends before its capture does: %2 bytes are missing.\n\nWhat the file holds is "
                                 "shown.")
                             .arg(QFileInfo(path).fileName())
                             .arg(missing),
                         MessageBox::OkOnly, MessageBox::Warning);
    return true;
}

void CMainFrame::onOpen() {
    // The opened file takes the capture's place.
    if (!shell_->captureMayGo()) return;
    const QString path = askCaptureFile(false);
    if (!path.isEmpty()) openFile(path);
}

// A capture with no file yet goes through Save As. The result tells a caller whether the capture
// was written.
bool CMainFrame::onSave() {
    const auto& path = shell_->documentPath();
    if (!path) return onSaveAs();
    const SysStatus st = shell_->saveDocument(*path);
    if (!st) showFileError(QString::fromStdString(path->string()), st, true);
    return st.ok();
}

// Only a successful Save As puts the file at the top of the recent list. A plain Save leaves the
// list as it is.
bool CMainFrame::onSaveAs() {
    const QString path = askCaptureFile(true);
    if (path.isEmpty()) return false;
    const SysStatus st = shell_->saveDocument(path.toStdString());
    if (!st) {
        showFileError(path, st, true);
        return false;
    }
    addRecentFile(path);
    return true;
}

// EINVAL on open is shown as an unexpected file format, and any other error as the status's
// reason. The reason gets a capital first letter and a closing period, so "no such file or
// directory" becomes "No such file or directory.".
void CMainFrame::showFileError(const QString& path, const SysStatus& error, bool saving) {
    const QString name = QFileInfo(path).fileName();
    QString reason = error.code() == EINVAL && !saving ? QString("Unexpected file format.")
                                                       : QString::fromStdString(error.reason());
    // "it is a folder, not a file" reads as a sentence of its own.
    reason[0] = reason[0].toUpper();
    if (!reason.endsWith('.')) reason += '.';
    MessageBox::show(this, DiagShell::kAppTitle,
                     QString(saving ? "Cannot save '%1'.\n\n%2" : "Cannot open '%1'.\n\n%2").arg(name, reason),
                     MessageBox::OkOnly, MessageBox::Warning);
}

// The reason here comes from strerror of the status code. Yes opens Save As so the kept capture
// can be written elsewhere.
void CMainFrame::autoSaveFailed(const std::filesystem::path& path, const SysStatus& error) {
    const QString text = QString("Cannot save '%1'.\n\n%2\n\nThe capture is kept. Save it elsewhere now?")
                             .arg(QString::fromStdString(path.filename().string()),
                                  QString::fromLocal8Bit(std::strerror(error.code())));
    if (MessageBox::show(this, DiagShell::kAppTitle, text, MessageBox::YesNo, MessageBox::Warning) == MessageBox::Yes)
        onSaveAs();
}

void CMainFrame::autoSaved(const std::filesystem::path& path) {
    // This notice stays for 20 seconds, unless another message or linkStatus replaces it sooner.
    statusBar()->showMessage(QString("The capture so far was saved automatically to '%1'.")
                                 .arg(QString::fromStdString(path.filename().string())),
                             20000);
}

// True when the user has scrolled the view away from the newest lines. False before the view
// exists.
bool CMainFrame::readingBack() const { return view_ && !view_->following(); }

// Everything after the first space is kept, so a path with spaces survives: "save /tmp/a b.dat"
// gives "/tmp/a b.dat".
void CMainFrame::showFileError(const SysStatus& error) {
    // what() is "<operation> <path>".
    showFileError(QString::fromStdString(error.what()).section(' ', 1, -1), error, true);
}

// The absolute path goes first, an older copy of it is dropped, and only kRecentFiles keys are
// written, so the list stays at four. A, B, C, D opening C gives C, A, B, D; opening E then gives
// E, C, A, B. sync() writes the profile at once.
void CMainFrame::addRecentFile(const QString& path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    QStringList files{full};
    for (auto* r : recent_) {
        const QString f = r->data().toString();
        if (!f.isEmpty() && f != full) files << f;
    }
    QSettings& s = profile_->settings();
    for (int i = 0; i < kRecentFiles; ++i) s.setValue(QString("%1/File%2").arg(kRecentSection).arg(i + 1), files.value(i));
    s.sync();
    refreshRecentFiles();
}

// The menu is rebuilt from the profile. Slots with an empty key are hidden, the others show "&n
// name" with the full path as tooltip. The placeholder shows only when no file is listed.
void CMainFrame::refreshRecentFiles() {
    QSettings& s = profile_->settings();
    int shown = 0;
    for (int i = 0; i < kRecentFiles; ++i) {
        const QString f = s.value(QString("%1/File%2").arg(kRecentSection).arg(i + 1)).toString();
        QAction* r = recent_[static_cast<std::size_t>(i)];
        r->setData(f);
        r->setVisible(!f.isEmpty());
        if (!f.isEmpty()) {
            r->setText(QString("&%1 %2").arg(i + 1).arg(QFileInfo(f).fileName()));
            r->setToolTip(f);
            ++shown;
        }
    }
    recentPlaceholder_->setVisible(shown == 0);
}

// ---- printing ----

void CMainFrame::onPrint() {
    // The page range offered is limited to the page count printMetrics computes for the current
    // screen. A print that puts out no page, or a printer left in the error state, is reported
    // with the output file's name if one is set, else the printer's name.
    QPrintDialog dlg(&printer_, this);
    dlg.setObjectName("printDialog");
    const PrintMetrics m = printMetrics(printer_, shell_->console().screen());
    dlg.setMinMax(1, m.pages);
    if (dlg.exec() != QDialog::Accepted) return;
    if (printCapture(printer_, shell_->console().screen(), true) == 0 || printer_.printerState() == QPrinter::Error)
        MessageBox::show(this, DiagShell::kAppTitle,
                         QString("Cannot print to '%1'.").arg(printer_.outputFileName().isEmpty() ? printer_.printerName()
                                                                                                 : printer_.outputFileName()),
                         MessageBox::OkOnly, MessageBox::Warning);
}

// paintRequested redraws the capture for each preview refresh. preview_ points at the dialog only
// while exec() runs, so closeEvent can close the preview instead of the window. The size is capped
// at 900x700 or the screen's available area, and 1024x700 stands in when no screen is known. The
// one-page or facing-pages mode is stored under Settings/PreviewPages afterwards.
void CMainFrame::onPrintPreview() {
    QPrintPreviewDialog dlg(&printer_, this);
    dlg.setObjectName("printPreview");
    dlg.setWindowTitle(QString::fromStdString(shell_->windowTitle()) + " - Print Preview");
    connect(&dlg, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* p) { printCapture(*p, shell_->console().screen(), false); });
    // "PreviewPages": one page or two side by side, as the preview was left the last time.
    auto* widget = dlg.findChild<QPrintPreviewWidget*>();
    QSettings& s = profile_->settings();
    if (widget && s.value("Settings/PreviewPages", 1).toInt() == 2) widget->setViewMode(QPrintPreviewWidget::FacingPagesView);
    preview_ = &dlg;
    const QSize avail = screen() ? screen()->availableGeometry().size() : QSize(1024, 700);
    dlg.resize(std::min(900, avail.width()), std::min(700, avail.height()));
    dlg.exec();
    preview_ = nullptr;
    if (widget) {
        s.setValue("Settings/PreviewPages", widget->viewMode() == QPrintPreviewWidget::FacingPagesView ? 2 : 1);
        s.sync();
    }
}

// Page setup changes the shared printer_, which Print and Print Preview then use.
void CMainFrame::onPrintSetup() {
    QPageSetupDialog dlg(&printer_, this);
    dlg.setObjectName("printSetupDialog");
    dlg.exec();
}

// ---- dialogs and bars ----

void CMainFrame::onAbout() {
    CAboutDialog dlg(this);
    dlg.exec();
}

// Names are passed in command-table order, so the dialog's item indexes match the table. Only OK
// hands the selections to the shell.
void CMainFrame::onCustomize() {
    QStringList names;
    for (int k = 0; k < shell_->commands().count(); ++k) names << siteText(shell_->commands().entry(k).displayName);
    CCustomizeDialog dlg(names, shell_->commandBar().assignments(), this);
    if (dlg.exec() == QDialog::Accepted) shell_->customize(dlg.selectedItems());
}

// Text that has no Windows-1252 form is refused with an error and nothing is sent. The password
// state is read before enterLine, since sending the line may change the prompt. A sent password is
// cleared from the box, its echo set back to normal, and it is never put in the history. Any other
// sent line is added as typed.
void CMainFrame::onEnter() {
    // The switch takes single bytes, in Windows-1252.
    const std::optional<std::string> bytes = toWindows1252(inputEdit_->text());
    if (!bytes) {
        MessageBox::show(this, kInputErrorTitle, kNotSendableText, MessageBox::OkOnly, MessageBox::Critical);
        inputEdit_->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QString typed = inputEdit_->text();
    // A line typed at the switch's password prompt is a password: it goes, but is kept
    // nowhere.
    const bool secret = shell_->session().atPasswordPrompt();
    if (shell_->enterLine(*bytes)) {
        if (secret) {
            inputEdit_->clear();
            inputEdit_->setEchoMode(QLineEdit::Normal);
        } else {
            history_->sent(typed);
        }
    }
}

// Each prompt the shell sees sets the echo mode, so only the password prompt hides what is typed.
void CMainFrame::promptSeen(Prompt prompt) {
    // What is typed at the switch's password prompt is shown as dots, as in the password
    // dialog.
    inputEdit_->setEchoMode(prompt == Prompt::Password ? QLineEdit::Password : QLineEdit::Normal);
}

// With no command selected, the index -1 is passed on to the shell.
void CMainFrame::onExecute() { shell_->execute(commandList_->currentIndex()); }

// ---- host ----

DiagHost::Answer CMainFrame::message(const std::string& text, const std::string& title, Icon icon, Buttons buttons) {
    // Before the window is up (the command file, a capture named on the command line) the
    // user may be looking at the terminal the program was started from: it says so there too.
    if (!isVisible()) {
        // One line: each run of line ends becomes one space.
        std::string line;
        // Line breaks become single spaces: "A\n\nB" and "A \nB" both print as "A B".
        for (char c : text)
            if (c != '\n')
                line += c;
            else if (line.empty() || line.back() != ' ')
                line += ' ';
        std::fprintf(stderr, "tpxdiag: %s\n", line.c_str());
    }
    // The message box is shown whether or not the line went to stderr.
    return showMessage(this, text, title, icon, buttons);
}

// The dialog edits the profile's port map. A failed save is reported, yet the serial values are
// still returned. The effective map is reloaded into the opener, so edited devices apply to the
// next connect.
std::optional<SerialDialogValues> CMainFrame::askSerialSettings(const SerialDialogValues& shown) {
    CSerialConfigDialog dlg(shown, PortMap::loadProfile(), this);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    const SysStatus st = dlg.ports().saveProfile();
    if (!st) showFileError(QString::fromStdString(PortMap::profilePath().string()), st, true);
    ports_->map() = PortMap::loadEffective();
    return dlg.values();
}

// The dialog gets the configuration by reference. Its exec result is not used here.
void CMainFrame::askModemConfiguration(ModemConfiguration& config) {
    CModemConfigDialog dlg(config, this);
    dlg.exec();
}

// The phone list files are looked up in the start directory.
std::optional<std::string> CMainFrame::askPhoneNumber() {
    FolderPhoneListFiles files(shell_->startDir());
    CPhoneNumberDialog dlg(files, this);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.number();
}

// These three forward the shell's progress status to the floating status box.
void CMainFrame::showStatus(int index) { statusBox_->showStatus(index); }
void CMainFrame::statusText(int index) { statusBox_->setStatus(index); }
void CMainFrame::hideStatus() { statusBox_->hideStatus(); }

// The status box moves with the window. The null check covers events before the constructor
// creates it.
void CMainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (statusBox_) statusBox_->follow();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (statusBox_) statusBox_->follow();
}

// The first value of the password dialog is the password. Cancel gives nullopt.
std::optional<std::string> CMainFrame::askPassword() {
    holdingSecrets();
    CPasswordDialog dlg(this);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.values().at(0);
}

// The caption comes from the command file, in the site's encoding.
std::optional<std::string> CMainFrame::askArgument(const std::string& caption) {
    CArgumentDialog dlg(siteText(caption), this);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.values().at(0);
}

// The two values of the dialog are returned as a pair in their order.
std::optional<std::pair<std::string, std::string>> CMainFrame::askArguments(const std::string& caption) {
    CArgumentsDialog dlg(siteText(caption), this);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    const auto v = dlg.values();
    return std::make_pair(v.at(0), v.at(1));
}

// A link note goes both to stderr and to a 15-second status-bar message.
void CMainFrame::noteLink(const std::string& text) {
    std::fprintf(stderr, "tpxdiag: %s\n", text.c_str());
    statusBar()->showMessage(QString::fromStdString(text), 15000);
}

void CMainFrame::linkStatus(const std::string& text) {
    statusPane_->setText(QString::fromStdString(text));
    statusBar()->clearMessage();  // the lasting words show at once, not after a passing note
}

// Every action except the diagnostic commands and recent files takes its enabled state from the
// shell. While the window is not yet shown, isVisible() is false, so all four bar toggles stay
// checked.
void CMainFrame::commandsChanged() {
    for (auto& [id, a] : actions_) {
        // The diagnostic commands follow the command bar, the recent files their list.
        if ((id >= kFirstDiagCommandId && id < kFirstDiagCommandId + DiagCommandTable::kMaxCommands) ||
            (id >= kCmdRecentFile1 && id < kCmdRecentFile1 + kRecentFiles))
            continue;
        a->setEnabled(shell_->commandEnabled(id));
    }
    // A bar's check follows it; before the window is shown the bars count as shown.
    auto check = [this](int id, QWidget* w) {
        if (QAction* a = action(id); a && w) a->setChecked(!isVisible() || w->isVisible());
    };
    check(kCmdToolbar, toolbar_);
    check(kCmdStatusBar, statusBar());
    check(kCmdCommandBar, commandDock_);
    check(kCmdInputBoxBar, inputDock_);
}

// The window title always follows the shell's title for the current document.
void CMainFrame::documentChanged() { setWindowTitle(QString::fromStdString(shell_->windowTitle())); }

// The static_cast holds because buildCommandBar made every entry of buttons_ an ElidedButton.
// Captions are in the site's encoding.
void CMainFrame::captionsChanged() {
    const auto& buttons = shell_->commandBar().buttons();
    for (int b = 0; b < CommandBar::kButtons; ++b) {
        auto* w = static_cast<ElidedButton*>(buttons_[static_cast<std::size_t>(b)]);
        w->setName(siteText(buttons[static_cast<std::size_t>(b)].caption));
        w->setEnabled(buttons[static_cast<std::size_t>(b)].enabled);
    }
}

void CMainFrame::focusInputLine() { inputEdit_->setFocus(Qt::OtherFocusReason); }
void CMainFrame::clearInputLine() { inputEdit_->clear(); }
void CMainFrame::clearCommandList() { commandList_->setCurrentIndex(-1); }
// The null checks cover shell calls that arrive before the constructor sets view_.
void CMainFrame::screenCleared() {
    if (view_) view_->screenCleared();
}
void CMainFrame::screenAppended(int fromLine) {
    if (view_) view_->screenAppended(fromLine);
}

// Closing while a print preview is open only rejects the preview, and the window stays. Otherwise
// the shell may veto the close for an unsaved capture. It is shut down only once, since the
// destructor checks the same flag. The status box is hidden before the window closes.
void CMainFrame::closeEvent(QCloseEvent* event) {
    if (preview_) {
        // Closing while the preview is shown only leaves the preview.
        preview_->reject();
        event->ignore();
        return;
    }
    if (!shutDown_) {
        // A capture that was not saved is not dropped without a word; Cancel stays.
        if (!shell_->captureMayGo()) {
            event->ignore();
            return;
        }
        shutDown_ = true;
        shell_->shutDown();
    }
    statusBox_->hide();
    event->accept();
}

}  // namespace tpx::diag
