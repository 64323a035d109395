// TpxDiag's main window as a service technician drives it, against tpxsim's maintenance
// shell on a real pseudo-terminal, started in a temporary start directory.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCompleter>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QMenuBar>
#include <QAbstractItemView>
#include <QStatusBar>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "common/files.h"
#include "common/profile.h"
#include "platform/portmap.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/widgets.h"
#include "tpxdiag/capture/capturefile.h"
#include "tpxdiag/link/modemlist.h"
#include "tpxdiag/phonelist/phonelist.h"
#include "tpxdiag/ui/diagview.h"
#include "tpxdiag/ui/historykeys.h"
#include "tpxdiag/ui/mainframe.h"
#include "tpxdiag/ui/modemdialogs.h"
#include "tpxdiag/ui/printing.h"
#include "ui/uitest.h"

using namespace tpx;
using namespace tpx::diag;

class TestTpxDiag : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    std::unique_ptr<uitest::SimProcess> sim_;
    QStringList shown_;
    QList<MessageBox::Button> answers_;  // the next boxes' answers, before the usual ones
    QString start() const { return tmp_.path() + "/start"; }
    QString screen(CMainFrame& f) const {
        return QString::fromLatin1(f.shell().console().screen().plainText());
    }
    void startSim(const QStringList& args = {}) {
        sim_.reset();
        sim_ = std::make_unique<uitest::SimProcess>(tmp_.path() + "/com2",
                                                    QStringList{"--shell", "--baud", "115200"} + args);
        QVERIFY(sim_->ok());
    }
    // Answers the password dialog (136) with the simulator's password when it comes up.
    static void answerPassword(const QString& password = "tpx") {
        uitest::whenModal("dialog136", [password](QWidget* dlg) {
            dlg->findChild<QLineEdit*>("1021")->setText(password);
            dlg->findChild<QAbstractButton*>("1")->click();
        });
    }
    // Configures COM2 at 115200 through dialog 135 and connects; the switch asks for its
    // password, which goes through the password dialog, and shows its prompt.
    void configureAndConnect(CMainFrame& frame) {
        uitest::whenModal("dialog135", [](QWidget* dlg) {
            dlg->findChild<QComboBox*>("1011")->setCurrentIndex(1);   // COM2
            dlg->findChild<QComboBox*>("1013")->setCurrentIndex(11);  // 115200
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        frame.action(kCmdSerialConfigure)->trigger();
        shown_.clear();
        answerPassword();
        frame.action(kCmdSerialConnect)->trigger();
        QCOMPARE(shown_.value(0), QString("Serial Port Connected: Serial port connection is established..."));
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).endsWith("maint> "), 3000);
    }
    // Message boxes are recorded and answered: from answers_ first, else Yes or OK.
    void recordBoxes() {
        MessageBox::setAnswerer([this](const MessageBox::Shown& s) {
            shown_ << s.title + ": " + s.text;
            if (!answers_.isEmpty()) return answers_.takeFirst();
            // The save question before a capture goes: No, unless a test says otherwise.
            if (s.buttons == MessageBox::YesNoCancel) return MessageBox::No;
            return s.buttons == MessageBox::YesNo ? MessageBox::Yes : MessageBox::Ok;
        });
    }
    // The last line of the screen text that holds `text`, or -1.
    static int lineHolding(CMainFrame& f, const QString& text) {
        const ScreenText& s = f.shell().console().screen();
        for (int i = s.lineCount(); i >= 0; --i)
            if (QString::fromLatin1(s.line(i)).contains(text)) return i;
        return -1;
    }
    QString lineText(CMainFrame& f, int line) const {
        return QString::fromLatin1(f.shell().console().screen().line(line));
    }
    // Shell prompts on the screen so far.
    int prompts(CMainFrame& frame) const { return int(screen(frame).count("maint> ")); }
    // The main window in the start directory, created and shown.
    std::unique_ptr<CMainFrame> openFrame() {
        auto frame = std::make_unique<CMainFrame>(start().toStdString());
        if (!frame->create()) return nullptr;
        frame->show();
        if (!QTest::qWaitForWindowExposed(frame.get())) return nullptr;
        return frame;
    }
    void typeLine(CMainFrame& frame, const QString& text) {
        auto* edit = frame.findChild<QLineEdit*>("1022");
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // The modem at modemPath() is the one chosen.
    void configureModem() {
        IniProfile ini("TpxDiag");
        ModemList::setConfigured(ini, ModemList::add(ini, {-1, "Office modem", modemPath().toStdString()}));
    }
    // The simulated Hayes modem in front of the maintenance shell, at start()/modem.
    QString modemPath() const { return start() + "/modem"; }
    void startModemSim(const QStringList& args = {}) {
        sim_.reset();
        sim_ = std::make_unique<uitest::SimProcess>(modemPath(), QStringList{"--shell", "--modem", "--modem-ring", "400"} + args);
        QVERIFY(sim_->ok());
    }
    // What a dialog takes of the screen fits 1366 x 768 at 125 % (1093 x 614 logical pixels).
    static void checkFits(QWidget* dlg) {
        QVERIFY2(dlg->frameGeometry().width() <= 1093 && dlg->frameGeometry().height() <= 614,
                 qPrintable(dlg->objectName() + QString(" is %1 x %2").arg(dlg->width()).arg(dlg->height())));
    }
    static void clickRow(QTreeWidget* list, int row) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        QVERIFY(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    }
    static void click(QWidget* dlg, const char* name) {
        auto* b = dlg->findChild<QAbstractButton*>(name);
        QVERIFY2(b, name);
        b->click();
    }
    // Modem Connect until the switch's shell prompt, calling the first entry of the list.
    void modemConnectAndLogIn(CMainFrame& frame) {
        uitest::ModalScript script;
        script.on("dialog146", [](QWidget* dlg) {
            clickRow(dlg->findChild<QTreeWidget*>("list"), 0);
            click(dlg, "call");
        });
        answerPassword();
        frame.action(kCmdModemConnect)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).endsWith("maint> "), 8000);
    }
private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        qputenv("XDG_CONFIG_HOME", (tmp_.path() + "/config").toUtf8());
        qputenv("TPX_COM2", (tmp_.path() + "/com2").toUtf8());
        QVERIFY(QDir().mkpath(start()));
        QVERIFY(QFile::copy(QString(TPX_SOURCE_DATA_DIR) + "/tpxdiag/CmdConf.txt", start() + "/CmdConf.txt"));
        QDir::setCurrent(start());
        recordBoxes();
    }
    void init() {
        shown_.clear();
        answers_.clear();
        uitest::dropModalHandlers();
    }
    void cleanup() { sim_.reset(); }


    void withoutCmdConfThereIsNoWindow() {
        QTemporaryDir empty;
        CMainFrame frame(empty.path().toStdString());
        QVERIFY(!frame.create());
        QCOMPARE(shown_, QStringList{"File Error: Cannot open 'CmdConf.txt' file.\n\nThe program will be terminated..."});
        QVERIFY(!frame.isVisible());
    }

    void frameHasItsMenusBarsAndCommands() {
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;
        QCOMPARE(frame.windowTitle(), QString("TpxDiag - TPX Remote Diagnostic Tool"));
        // The window opens inside the screen (the offscreen one is 800 x 600), its input box
        // and status bar in view.
        const QRect avail = frame.screen()->availableGeometry();
        QVERIFY2(avail.contains(frame.frameGeometry()), qPrintable(QString("%1 x %2 on %3 x %4")
                                                                       .arg(frame.frameGeometry().width())
                                                                       .arg(frame.frameGeometry().height())
                                                                       .arg(avail.width())
                                                                       .arg(avail.height())));
        QVERIFY(avail.contains(frame.statusBar()->mapToGlobal(frame.statusBar()->rect().bottomRight())));
        QStringList menus;
        for (QAction* a : frame.menuBar()->actions()) menus << a->text();
        QCOMPARE(menus.join('|'), QString("&File|&Edit|&Connection|Co&mmands|&View|&Help"));
        QStringList edit;
        for (QAction* a : frame.findChild<QMenu*>("menuEdit")->actions()) edit << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(edit.join('|'), QString("&Copy|Select &All|-|&Find...|Find &Next|Find &Previous"));
        QCOMPARE(frame.findChild<QAction*>("editCopy")->shortcuts(),
                 (QList<QKeySequence>{QKeySequence::Copy, QKeySequence("Ctrl+Shift+C")}));

        QStringList order;
        for (QAction* a : frame.findChild<QToolBar*>("toolbar128")->actions())
            order << (a->isSeparator() ? "-" : a->objectName());
        QCOMPARE(order.join(' '), QString("57601 57603 - 57607 - 32774 32775 - 32777 32778 - 32833 - 57664"));
        QCOMPARE(frame.action(kCmdCommandBar)->statusTip(), QString("Show or hide the command bar"));
        QCOMPARE(frame.action(kCmdCommandBar)->toolTip(), QString("Toggle CommandBar"));
        QCOMPARE(frame.action(kCmdFileOpen)->shortcut(), QKeySequence("Ctrl+O"));

        // The Commands menu and the bars come from the shipped CmdConf.txt.
        const DiagCommandTable& table = frame.shell().commands();
        QCOMPARE(table.count(), 18);
        QCOMPARE(frame.action(32801)->text(), QString("System Status"));
        QCOMPARE(frame.action(32801 + 12)->text(), QString("Station Recovery"));
        QVERIFY(!frame.findChild<QAction*>("32795"));
        QCOMPARE(frame.findChild<QPushButton*>("1000")->text(), QString("System Status"));
        QCOMPARE(frame.findChild<QPushButton*>("1008")->text(), QString("System Time"));  // button 10
        // A name too long for the bar is cut short on the button and whole in its tool tip.
        auto* button = static_cast<ElidedButton*>(frame.findChild<QPushButton*>("1000"));
        QCOMPARE(button->toolTip(), QString("System Status"));
        QCOMPARE(button->shownText(), QString("System Status"));
        const QString longName = "Station Recovery of every station of the second cabinet";
        button->setName(longName);
        QVERIFY(button->shownText().endsWith(QChar(0x2026)));
        QVERIFY(button->fontMetrics().horizontalAdvance(button->shownText()) < button->width());
        QCOMPARE(button->toolTip(), longName);
        QVERIFY(frame.commandBar()->widget()->width() <= 220);  // the bar keeps its width
        uitest::screenshot(frame.commandBar(), "tpxdiag-command-bar-elided");
        QCOMPARE(frame.findChild<QComboBox*>("1024")->count(), 18);
        QCOMPARE(frame.findChild<QComboBox*>("1024")->currentIndex(), -1);
        QCOMPARE(frame.dockWidgetArea(frame.commandBar()), Qt::RightDockWidgetArea);
        QCOMPARE(frame.dockWidgetArea(frame.inputBoxBar()), Qt::BottomDockWidgetArea);
        QCOMPARE(frame.commandBar()->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
        QCOMPARE(frame.inputBoxBar()->allowedAreas(), Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
        QSettings profile("TPX PC Applications", "TpxDiag");
        QCOMPARE(profile.value("FunctionBar/B10").toInt(), 9);

        // No link: connect and configure, both ways; nothing to disconnect.
        QVERIFY(frame.action(kCmdSerialConnect)->isEnabled());
        QVERIFY(!frame.action(kCmdSerialDisconnect)->isEnabled());
        QVERIFY(frame.action(kCmdModemConnect)->isEnabled());
        QVERIFY(frame.action(kCmdModemConfigure)->isEnabled());
        QVERIFY(!frame.action(kCmdModemDisconnect)->isEnabled());
        frame.action(kCmdCommandBar)->trigger();
        QVERIFY(!frame.commandBar()->isVisible());
        QVERIFY(!frame.action(kCmdCommandBar)->isChecked());
        frame.action(kCmdCommandBar)->trigger();
        QVERIFY(frame.action(kCmdCommandBar)->isChecked());

        // Never configured: Connect refuses.
        frame.action(kCmdSerialConnect)->trigger();
        QVERIFY(shown_.value(0).startsWith("Serial Port Connection Warning: Serial port is not configured."));

        QString about;
        uitest::whenModal("dialog100", [&](QWidget* dlg) {
            about = dlg->windowTitle() + "|" + dlg->findChild<QLabel*>("version")->text();
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        frame.action(kCmdAbout)->trigger();
        QCOMPARE(about, QString("About TPX Remote Diagnostic Tool|TPX Remote Diagnostic Tool   Version 1.0Ab"));
    }

    void aSessionIsCapturedSavedOpenedAndPrinted() {
        startSim();
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;

        uitest::whenModal("dialog135", [](QWidget* dlg) {
            // Never configured: COM1, 9600, None, 8, 1 and no flow control.
            QCOMPARE(dlg->findChild<QComboBox*>("1011")->currentText(), QString("COM1"));
            QCOMPARE(dlg->findChild<QComboBox*>("1013")->currentText(), QString("9600"));
            QCOMPARE(dlg->findChild<QComboBox*>("1014")->currentText(), QString("None"));
            QCOMPARE(dlg->findChild<QComboBox*>("1020")->currentText(), QString("8"));
            QCOMPARE(dlg->findChild<QComboBox*>("1016")->currentText(), QString("1"));
            QVERIFY(!dlg->findChild<QCheckBox*>("1018")->isChecked());
            // No DSR handshake on Linux: offered disabled, saying why.
            QVERIFY(!dlg->findChild<QCheckBox*>("1017")->isEnabled());
            QVERIFY(dlg->findChild<QCheckBox*>("1017")->toolTip().contains("no DTR/DSR handshake"));
            // COM2 is the device TPX_COM2 names for this run, greyed; COM1 the profile's.
            auto* com2 = dlg->findChild<QLineEdit*>("deviceCom2");
            QCOMPARE(com2->text(), QString::fromLocal8Bit(qgetenv("TPX_COM2")));
            QVERIFY(!com2->isEnabled());
            QVERIFY(com2->toolTip().startsWith("TPX_COM2 sets this device for this run"));
            QVERIFY(dlg->findChild<QLineEdit*>("deviceCom1")->isEnabled());
            dlg->findChild<QComboBox*>("1011")->setCurrentIndex(1);
            dlg->findChild<QComboBox*>("1013")->setCurrentIndex(11);
            dlg->findChild<QCheckBox*>("1019")->setChecked(true);
            uitest::screenshot(dlg, "tpxdiag-serial-configuration");
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        frame.action(kCmdSerialConfigure)->trigger();
        // OK kept the profile's own COM2 entry, not the one of this run.
        QCOMPARE(PortMap::loadProfile().com(2), std::string("/dev/ttyS1"));
        // The settings are in the profile, where the command line finds them too.
        IniProfile ini("TpxDiag");
        QCOMPARE(ini.readInt("SerialPort", "CommPort", -1), 1);
        QCOMPARE(ini.readInt("SerialPort", "BaudRate", -1), 115200);
        QCOMPARE(ini.readInt("SerialPort", "Flow", -1), 4);

        // The switch asks for its password: the password dialog, which refuses an empty
        // field and masks what is typed.
        bool passwordChecked = false;
        uitest::whenModal("dialog136", [&](QWidget* dlg) {
            QCOMPARE(dlg->windowTitle(), QString("Enter Password"));
            QVERIFY(screen(frame).endsWith("PASSWORD:"));
            auto* edit = dlg->findChild<QLineEdit*>("1021");
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            QCOMPARE(edit->maxLength(), 32);
            edit->setText("   ");
            dlg->findChild<QAbstractButton*>("1")->click();
            QCOMPARE(shown_.value(1), QString("Input Error: Empty field is not allowed..."));
            QVERIFY(dlg->isVisible());
            edit->setText(" tpx ");
            uitest::screenshot(dlg, "tpxdiag-password");
            dlg->findChild<QAbstractButton*>("1")->click();
            passwordChecked = true;
        });
        frame.action(kCmdSerialConnect)->trigger();
        QCOMPARE(shown_.value(0), QString("Serial Port Connected: Serial port connection is established..."));
        QTRY_VERIFY_WITH_TIMEOUT(passwordChecked, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).endsWith("maint> "), 3000);
        QVERIFY(!screen(frame).contains("tpx"));  // the shell does not echo it
        QVERIFY(!frame.action(kCmdSerialConfigure)->isEnabled());
        QVERIFY(frame.action(kCmdSerialDisconnect)->isEnabled());

        // A command-bar button, a typed command, a menu command.
        frame.findChild<QPushButton*>("1000")->click();  // System Status
        QTRY_VERIFY2_WITH_TIMEOUT(screen(frame).contains("sys\nSystem status          TPX560  V4.1Aa\n"),
                                  qPrintable(screen(frame)), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).endsWith("maint> "), 3000);
        QVERIFY(frame.findChild<QLineEdit*>("1022")->hasFocus() || !QApplication::focusWidget());
        typeLine(frame, "stnr 200 263");
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).contains("  263   5/16"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).endsWith("maint> "), 3000);
        frame.action(32801 + 8)->trigger();  // Error Log
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).contains(" 24  03/16"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).endsWith("maint> "), 3000);
        frame.view()->flush();
        uitest::screenshot(&frame, "tpxdiag-main");

        // Save writes a capture file with everything the switch sent.
        const QString dat = start() + "/site.dat";
        uitest::whenModal("captureFileDialog", [dat](QWidget* dlg) {
            auto* fd = qobject_cast<QFileDialog*>(dlg);
            QCOMPARE(fd->nameFilters().value(0), QString("TpxDiag file (*.dat)"));
            uitest::chooseFile(fd, dat);
        });
        frame.action(kCmdFileSave)->trigger();
        SysStatus error;
        auto saved = loadCaptureFile(dat.toStdString(), &error);
        QVERIFY2(saved, qPrintable(shown_.join('|')));
        QCOMPARE(*saved, frame.shell().console().capture());
        QVERIFY(saved->find("System status") != std::string::npos);
        QCOMPARE(frame.windowTitle(), QString("site.dat - TPX Remote Diagnostic Tool"));
        const QString before = screen(frame);

        // Clear New empties the screen; Open shows the file again.
        frame.action(kCmdClearNew)->trigger();
        QCOMPARE(screen(frame), QString());
        QCOMPARE(frame.windowTitle(), QString("TpxDiag - TPX Remote Diagnostic Tool"));
        uitest::whenModal("captureFileDialog", [dat](QWidget* dlg) {
            uitest::chooseFile(dlg, dat);
        });
        frame.action(kCmdFileOpen)->trigger();
        QVERIFY2(screen(frame) == before, qPrintable(shown_.join('|')));
        QCOMPARE(frame.shell().console().viewMode(), ViewMode::File);
        QCOMPARE(frame.action(kCmdRecentFile1)->text(), QString("&1 site.dat"));

        // Print preview renders the pages; closing the window meanwhile only leaves it.
        const PrintMetrics m = printMetrics(frame.printer(), frame.shell().console().screen());
        QVERIFY(m.pages >= 2);
        int previewPages = 0;
        uitest::whenModal("printPreview", [&](QWidget* dlg) {
            auto* w = dlg->findChild<QPrintPreviewWidget*>();
            QVERIFY(w);
            w->updatePreview();
            previewPages = w->pageCount();
            uitest::screenshot(dlg, "tpxdiag-print-preview");
            frame.close();
        });
        frame.action(kCmdPrintPreview)->trigger();
        QCOMPARE(previewPages, m.pages);
        QVERIFY(frame.isVisible());
        QVERIFY(frame.shell().linkState().serialConnected);

        // Printing to a PDF file gives the same pages.
        const QString pdf = tmp_.path() + "/capture.pdf";
        frame.printer().setOutputFormat(QPrinter::PdfFormat);
        frame.printer().setOutputFileName(pdf);
        uitest::whenModal("printDialog", [](QWidget* dlg) { QMetaObject::invokeMethod(dlg, "accept"); });
        frame.action(kCmdPrint)->trigger();
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), qsizetype(m.pages));
        // A printout that cannot be written says so.
        const QString nowhere = tmp_.path() + "/no/such/folder/capture.pdf";
        frame.printer().setOutputFileName(nowhere);
        shown_.clear();
        uitest::whenModal("printDialog", [](QWidget* dlg) { QMetaObject::invokeMethod(dlg, "accept"); });
        frame.action(kCmdPrint)->trigger();
        QCOMPARE(shown_.value(0), QString("TPX Remote Diagnostic Tool: Cannot print to '%1'.").arg(nowhere));
        frame.printer().setOutputFileName(pdf);

        // A command while the file is shown starts a fresh capture.
        frame.findChild<QPushButton*>("1001")->click();  // Software Version
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).startsWith("ver\nSoftware versions"), 3000);
        QCOMPARE(frame.shell().console().viewMode(), ViewMode::Live);

        shown_.clear();
        frame.action(kCmdSerialDisconnect)->trigger();
        QCOMPARE(shown_, (QStringList{"Serial Port Disconnect Confirmation: Are you sure to disconnect serial port "
                                      "connection ?",
                                      "TPX Remote Diagnostic Tool: Save the capture?",  // answered No
                                      "Serial Port Disconnected: Serial port connection disconnected..."}));
        QVERIFY(frame.action(kCmdSerialConnect)->isEnabled());
        QCOMPARE(screen(frame), QString());
    }

    void customizeAssignsTheButtons() {
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;
        uitest::whenModal("dialog145", [](QWidget* dlg) {
            QCOMPARE(dlg->windowTitle(), QString("Command Bar Customize"));
            auto* first = dlg->findChild<QComboBox*>("1038");
            QCOMPARE(first->itemText(0), QString("<No Command>"));
            QCOMPARE(first->currentText(), QString("System Status"));
            first->setCurrentIndex(3);  // Alarm List
            dlg->findChild<QComboBox*>("1047")->setCurrentIndex(0);
            uitest::screenshot(dlg, "tpxdiag-customize");
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        frame.findChild<QPushButton*>("1048")->click();
        QCOMPARE(frame.findChild<QPushButton*>("1000")->text(), QString("Alarm List"));
        QVERIFY(!frame.findChild<QPushButton*>("1008")->isEnabled());
        QSettings profile("TPX PC Applications", "TpxDiag");
        QCOMPARE(profile.value("FunctionBar/B1").toInt(), 2);
        QCOMPARE(profile.value("FunctionBar/B10").toInt(), -1);
    }

    // Diagnostic commands with their argument dialogs, the recovery confirmation, the
    // 40-character limit, and the warning when the switch stays silent.
    void argumentsConfirmationsAndTheSilentSwitch() {
        startSim();
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;
        configureAndConnect(frame);
        QVERIFY(frame.findChild<QLineEdit*>("1022")->hasFocus() || !QApplication::focusWidget());

        // One argument (Commands > Station Status): dialog 141 under its caption.
        int before = prompts(frame);
        uitest::whenModal("dialog141", [](QWidget* dlg) {
            QCOMPARE(dlg->windowTitle(), QString("Enter Command Argument"));
            QCOMPARE(dlg->findChild<QGroupBox*>("1026")->title(), QString("Station Number"));
            auto* edit = dlg->findChild<QLineEdit*>("1027");
            QCOMPARE(edit->maxLength(), 6);
            edit->setText(" 201");
            uitest::screenshot(dlg, "tpxdiag-argument");
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        frame.action(32801 + 4)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(prompts(frame) > before, 3000);
        QVERIFY2(screen(frame).contains("maint> stn 201\n Stn   Port"), qPrintable(screen(frame)));

        // Two arguments (command bar button 6, Station Range Status): dialog 142 wants both.
        before = prompts(frame);
        uitest::whenModal("dialog142", [this](QWidget* dlg) {
            QCOMPARE(dlg->windowTitle(), QString("Enter Command Arguments"));
            QCOMPARE(dlg->findChild<QGroupBox*>("1028")->title(), QString("From Station, To Station"));
            dlg->findChild<QLineEdit*>("1027")->setText("200");
            dlg->findChild<QAbstractButton*>("1")->click();
            QCOMPARE(shown_.value(0), QString("Input Error: Empty field is not allowed..."));
            QVERIFY(dlg->isVisible());
            dlg->findChild<QLineEdit*>("1030")->setText("203");
            uitest::screenshot(dlg, "tpxdiag-arguments");
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        shown_.clear();
        frame.findChild<QPushButton*>("1005")->click();
        QTRY_VERIFY_WITH_TIMEOUT(prompts(frame) > before, 3000);
        QVERIFY2(screen(frame).contains("maint> stnr 200 203\n"), qPrintable(screen(frame)));
        QVERIFY(screen(frame).contains("\n  203   2/04"));

        // Station Recovery asks first: Cancel sends only the line end, OK the command.
        auto recover = [&](MessageBox::Button answer) {
            shown_.clear();
            answers_ = {answer};
            const int n = prompts(frame);
            uitest::whenModal("dialog141", [](QWidget* dlg) {
                dlg->findChild<QLineEdit*>("1027")->setText("201");
                dlg->findChild<QAbstractButton*>("1")->click();
            });
            frame.action(32801 + 12)->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(prompts(frame) > n, 3000);
            QCOMPARE(shown_, QStringList{"Warning: Are you sure to execute 'Station Recovery' command ?"});
        };
        recover(MessageBox::Cancel);
        QVERIFY2(screen(frame).endsWith("maint> \n\nmaint> "), qPrintable(screen(frame)));
        QVERIFY(!screen(frame).contains("rport"));
        recover(MessageBox::Ok);
        QVERIFY(screen(frame).contains("maint> rport 201\nStation 201: port reset... done.\n"));

        // A typed line over 40 characters is refused and kept.
        shown_.clear();
        const QString screenBefore = screen(frame);
        const QString longLine = "stnr 200 263 " + QString(28, 'x');
        typeLine(frame, longLine);
        QCOMPARE(shown_, QStringList{"Input Error: Cannot enter more than 40 characters..."});
        QCOMPARE(frame.findChild<QLineEdit*>("1022")->text(), longLine);
        QTest::qWait(300);
        QCOMPARE(screen(frame), screenBefore);
        // So is a character the switch's code page has no byte for.
        shown_.clear();
        typeLine(frame, QString::fromUtf8("stnr \u03A9"));
        QCOMPARE(shown_, QStringList{"Input Error: This text holds characters TPX cannot take..."});
        QTest::qWait(300);
        QCOMPARE(screen(frame), screenBefore);

        // A switch that never answers: the warning 3330 ms after the line went out.
        frame.action(kCmdSerialDisconnect)->trigger();
        startSim({"--shell-fault", "silent"});
        shown_.clear();
        // Timed from before Connect: the line may go out before trigger() returns.
        QElapsedTimer clock;
        clock.start();
        frame.action(kCmdSerialConnect)->trigger();
        // The real box, as the user sees it.
        MessageBox::setAnswerer(nullptr);
        QString warning;
        QTimer catcher;
        connect(&catcher, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            warning = box->windowTitle() + ": " + box->text() + QString(box->icon() == QMessageBox::Warning ? " (warning)" : "");
            if (box->text().startsWith("No response")) uitest::screenshot(box, "tpxdiag-no-response");
            box->button(QMessageBox::Ok)->click();
            if (box->text().startsWith("No response")) catcher.stop();
        });
        catcher.start(20);
        QTRY_VERIFY_WITH_TIMEOUT(!catcher.isActive(), 6000);
        const qint64 took = clock.elapsed();
        recordBoxes();
        QCOMPARE(warning, QString("Connection Warning: No response from TPX... (warning)"));
        qInfo("no-response warning after %lld ms", took);
        // Not much later either, with room for a loaded machine.
        QVERIFY2(took >= 3300 && took < 5500, qPrintable(QString::number(took)));
        QVERIFY(frame.shell().linkState().serialConnected);
    }

    // A session of tpx shell, kept with --capture, reads back the same in tpx capture show
    // and in the window's Open.
    void aCaptureOfTpxShellOpensInTheWindow() {
        startSim();
        const QString dat = start() + "/cli.dat";
        QProcess shell;
        shell.start(QString(TPX_BIN_DIR) + "/tpx",
                    {"shell", "--device", tmp_.path() + "/com2", "--baud", "115200", "--password", "tpx", "--run",
                     "sys", "--run", "stn 201", "--run", "ver", "--capture", dat});
        QVERIFY(shell.waitForFinished(20000));
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
        const QString printed = QString::fromUtf8(shell.readAllStandardOutput());
        QVERIFY(printed.startsWith("maint> sys\nSystem status"));
        QProcess show;
        show.start(QString(TPX_BIN_DIR) + "/tpx", {"capture", "show", dat});
        QVERIFY(show.waitForFinished(5000));
        QCOMPARE(show.exitCode(), 0);
        const QString shown = QString::fromUtf8(show.readAllStandardOutput());
        QVERIFY(shown.startsWith("\nPASSWORD:\n"));
        QVERIFY(shown.endsWith(printed));

        auto window = openFrame();
        QVERIFY(window);
        // Leaving the shell is in the capture too.
        QVERIFY(shown.endsWith("Maintenance shell closed.\n"));
        QVERIFY(window->openFile(dat));
        QString onScreen = screen(*window);
        if (!onScreen.endsWith('\n')) onScreen += '\n';
        QCOMPARE(onScreen, shown);
        QCOMPARE(window->windowTitle(), QString("cli.dat - TPX Remote Diagnostic Tool"));
    }

    // The window keeps up with text at 115200 baud: a long call trace arrives in about its
    // line time, and the window's event loop is never held up for long meanwhile.
    void keepsUpWith115200Baud() {
        startSim();
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;
        configureAndConnect(frame);

        const int records = 2500;
        QElapsedTimer clock;
        qint64 last = 0, worstGap = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            worstGap = std::max(worstGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        auto cpuMs = [] {
            rusage u{};
            ::getrusage(RUSAGE_SELF, &u);
            return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
        };
        const int paintsBefore = frame.view()->paints();
        const double cpuBefore = cpuMs();
        clock.start();
        tick.start(10);
        typeLine(frame, QString("trace %1").arg(records));
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).contains("End of trace."), 60000);
        const qint64 took = clock.elapsed();
        tick.stop();
        const std::size_t bytes = 52 * records + 60;
        const double lineTimeMs = bytes * 10 * 1000.0 / 115200;
        const int paints = frame.view()->paints() - paintsBefore;
        const double cpu = cpuMs() - cpuBefore;
        qInfo("115200 baud: %zu bytes in %lld ms (line time %.0f ms); longest event-loop gap %lld ms; "
              "%d paints; %.0f ms CPU (%.0f %%)",
              bytes, took, lineTimeMs, worstGap, paints, cpu, 100.0 * cpu / took);
        QVERIFY(took < lineTimeMs + 2000);
        QVERIFY(worstGap < 250);
        // More than 32000 pixels of lines went by: saved automatically and started afresh.
        QVERIFY(!QDir(start()).entryList({"T*.dat"}).isEmpty());
        QVERIFY(frame.shell().console().screen().lineCount() * frame.view()->lineHeight() <= 32000);

        // Leaving with the link open closes it; only the capture not yet saved is asked about.
        shown_.clear();
        frame.close();
        QCOMPARE(shown_, (QStringList{"TPX Remote Diagnostic Tool: Save the capture?",
                                      "Serial Port Disconnected: Serial port connection disconnected..."}));
        QVERIFY(!frame.shell().serialLink().connected());
    }

    // The switch dies in the middle of a call trace: the link closes, a box says why, and
    // everything captured so far stays on the screen.
    void aLostLineClosesTheLinkAndKeepsTheCapture() {
        startSim();
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;
        configureAndConnect(frame);
        typeLine(frame, "trace 3000");
        QTRY_VERIFY_WITH_TIMEOUT(frame.shell().console().screen().lineCount() > 200, 5000);

        shown_.clear();
        QElapsedTimer sinceKill;
        qint64 boxMs = -1;
        QString text;
        MessageBox::setAnswerer(nullptr);
        uitest::whenModal("messageBox", [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            boxMs = sinceKill.elapsed();
            text = box->windowTitle() + ": " + box->text();
            QCOMPARE(box->icon(), QMessageBox::Critical);
            uitest::screenshot(box, "tpxdiag-line-lost");
            box->button(QMessageBox::No)->click();  // not connecting again
        });
        sinceKill.start();
        sim_->kill();
        QTRY_VERIFY_WITH_TIMEOUT(boxMs >= 0, 5000);
        recordBoxes();
        qInfo("TpxDiag: %lld ms from the kill to the message", boxMs);
        QVERIFY2(boxMs < 2000, qPrintable(QString::number(boxMs)));
        // The pseudo-terminal's master reports the far end's close as a broken pipe or an I/O
        // error; a technician reads what that means.
        QCOMPARE(text, QString("Serial Port Connection Error: The serial line to the switch was lost (COM2: the far "
                               "end closed the line).\n\nThe capture so far is kept.\n\nConnect again once the device "
                               "is back? (The capture goes on after a marked gap.)"));
        const int lines = frame.shell().console().screen().lineCount();
        QVERIFY(lines > 200);
        QVERIFY(frame.shell().console().capture().find("Call trace, 3000 records") != std::string::npos);
        QVERIFY(frame.action(kCmdSerialConnect)->isEnabled());
        QVERIFY(!frame.action(kCmdSerialDisconnect)->isEnabled());
        QVERIFY(!frame.shell().linkState().serialConnected);
        // The input line goes nowhere now, and nothing warns about a missing answer.
        typeLine(frame, "sys");
        QTest::qWait(4000);
        QVERIFY(shown_.isEmpty());
        QCOMPARE(frame.shell().console().screen().lineCount(), lines);
        // The status bar keeps saying why the link is down, after the box and the wait.
        const QString lost("Disconnected: the line was lost (COM2: the far end closed the line)");
        QCOMPARE(frame.statusText(), lost);
        QVERIFY(frame.findChild<QLabel*>("statusPane")->isVisible());
        frame.view()->flush();
        uitest::screenshot(&frame, "tpxdiag-line-lost-frame");
        // A menu's status tip passes over it and leaves it.
        frame.statusBar()->showMessage("Open an existing capture");
        frame.statusBar()->clearMessage();
        QCOMPARE(frame.statusText(), lost);
        // Beside it, one key connects again once the device is back: until then it waits,
        // and the capture goes on after the marked gap.
        auto* offer = frame.findChild<QPushButton*>("lineOffer");
        QVERIFY(offer->isVisible());
        QCOMPARE(offer->text(), QString("Connect Again (F5)"));
        QTest::keyClick(&frame, Qt::Key_F5);
        QCOMPARE(offer->text(), QString("Stop Waiting (F5)"));
        QCOMPARE(frame.statusText(), QString("Waiting for COM2 to come back (the far end closed the line)"));
        frame.view()->flush();
        uitest::screenshot(&frame, "tpxdiag-line-waiting");
        QTest::qWait(1200);  // tried twice meanwhile, quietly
        QVERIFY(shown_.isEmpty());
        answerPassword();
        startSim();
        QTRY_VERIFY_WITH_TIMEOUT(frame.shell().linkState().serialConnected, 3000);
        QVERIFY(!offer->isVisible());
        QCOMPARE(frame.statusText(), QString("Ready"));
        const std::string& capture = frame.shell().console().capture();
        QVERIFY(capture.find("Call trace, 3000 records") != std::string::npos);
        QVERIFY(capture.find("\r\n--- line back at ") != std::string::npos);
        QVERIFY(shown_.isEmpty());
        // Leaving asks before the capture goes; Cancel keeps the window.
        answers_ = {MessageBox::Cancel};
        frame.close();
        QVERIFY(frame.isVisible());
        QCOMPARE(shown_, QStringList{"TPX Remote Diagnostic Tool: Save the capture?"});
    }

    // In a start directory that cannot be written the automatic save fails: the capture is
    // kept whole, the user is told once and may save it elsewhere.
    void aFailedAutomaticSaveKeepsTheCapture() {
        const QString ro = tmp_.path() + "/readonly";
        QVERIFY(QDir().mkpath(ro));
        QFile::remove(ro + "/CmdConf.txt");
        QVERIFY(QFile::copy(start() + "/CmdConf.txt", ro + "/CmdConf.txt"));
        QVERIFY(QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        struct Restore {
            QString dir;
            ~Restore() { QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); }
        } restore{ro};
        // Root writes into any folder: the start directory then goes away under the window.
        const bool root = ::geteuid() == 0;
        startSim();
        auto window = std::make_unique<CMainFrame>(ro.toStdString());
        QVERIFY(window->create());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        CMainFrame& frame = *window;
        if (root) QVERIFY(QDir().rename(ro, ro + "-gone"));
        configureAndConnect(frame);

        const QString elsewhere = tmp_.path() + "/kept.dat";
        QFile::remove(elsewhere);
        shown_.clear();
        uitest::whenModal("captureFileDialog", [elsewhere](QWidget* d) { uitest::chooseFile(d, elsewhere); });
        typeLine(frame, "trace 2500");
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).contains("End of trace."), 60000);
        const QStringList told = shown_.filter("Cannot save");
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].startsWith("TPX Remote Diagnostic Tool: Cannot save 'T"), qPrintable(told[0]));
        QVERIFY(told[0].contains(root ? "No such file or directory" : "Permission denied"));
        QVERIFY(told[0].endsWith("The capture is kept. Save it elsewhere now?"));
        // Nothing was cleared: the screen holds the whole trace, far above 32000 pixels.
        const std::string& capture = frame.shell().console().capture();
        QVERIFY(capture.find("Call trace, 2500 records") != std::string::npos);
        QVERIFY(frame.shell().console().screen().lineCount() > 2500);
        // Saved elsewhere when the user said so: the capture up to that moment.
        SysStatus error;
        auto saved = loadCaptureFile(elsewhere.toStdString(), &error);
        QVERIFY(saved);
        QVERIFY(saved->size() > 50000);
        QCOMPARE(capture.substr(0, saved->size()), *saved);
        if (root) QDir().rename(ro + "-gone", ro);
        answers_ = {MessageBox::Yes, MessageBox::No};  // disconnect; the capture goes
        frame.action(kCmdSerialDisconnect)->trigger();
        QVERIFY(!frame.shell().linkState().serialConnected);
    }

    // Disconnect and Exit ask before a capture that was not saved goes; Cancel keeps both
    // the link and the window.
    void disconnectAndExitAskToSaveTheCapture() {
        startSim();
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;
        configureAndConnect(frame);
        typeLine(frame, "sys");
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).contains("System status"), 3000);
        // Typed on the console, as on any terminal, a line goes to the switch through the
        // input box.
        QTest::mouseClick(frame.view()->viewport(), Qt::LeftButton);
        QTest::keyClicks(frame.view(), "sys");
        QCOMPARE(frame.findChild<QLineEdit*>("1022")->text(), QString("sys"));
        QVERIFY(frame.focusWidget() == frame.findChild<QLineEdit*>("1022"));
        QTest::keyClick(frame.view(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(screen(frame).count("System status"), 2, 3000);

        // The boxes as the user meets them: the confirmation (Yes), then the question,
        // answered Cancel: still connected.
        QString asked;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        MessageBox::setAnswerer(nullptr);
        uitest::whenModal("messageBox", [&](QWidget* confirmation) {
            qobject_cast<QMessageBox*>(confirmation)->button(QMessageBox::Yes)->click();
            uitest::whenModal("messageBox", [&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                asked = box->windowTitle() + ": " + box->text();
                icon = box->icon();
                QVERIFY(box->button(QMessageBox::Yes) && box->button(QMessageBox::No) && box->button(QMessageBox::Cancel));
                // A short question under a long title: the box is wide enough for the title,
                // which a window manager would otherwise cut.
                QFont bold = box->font();
                bold.setBold(true);
                QVERIFY(box->width() > QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 100);
                uitest::screenshot(box, "tpxdiag-save-question");
                box->button(QMessageBox::Cancel)->click();
            });
        });
        frame.action(kCmdSerialDisconnect)->trigger();
        recordBoxes();
        QCOMPARE(asked, QString("TPX Remote Diagnostic Tool: Save the capture?"));
        QCOMPARE(icon, QMessageBox::Question);
        QVERIFY(frame.shell().linkState().serialConnected);
        QVERIFY(screen(frame).contains("System status"));

        // Exit: Cancel keeps the window and the link.
        shown_.clear();
        answers_ = {MessageBox::Cancel};
        frame.close();
        QVERIFY(frame.isVisible());
        QVERIFY(frame.shell().linkState().serialConnected);
        QCOMPARE(shown_, QStringList{"TPX Remote Diagnostic Tool: Save the capture?"});

        // Yes saves it (Save As for a new capture), then the link closes.
        const QString dat = tmp_.path() + "/asked.dat";
        QFile::remove(dat);
        const std::string capture = frame.shell().console().capture();
        uitest::whenModal("captureFileDialog", [dat](QWidget* d) { uitest::chooseFile(d, dat); });
        answers_ = {MessageBox::Yes, MessageBox::Yes};
        frame.action(kCmdSerialDisconnect)->trigger();
        QVERIFY(!frame.shell().linkState().serialConnected);
        SysStatus error;
        auto saved = loadCaptureFile(dat.toStdString(), &error);
        QVERIFY(saved);
        QVERIFY(capture.size() <= saved->size() && saved->compare(0, capture.size(), capture) == 0);

        // Nothing left unsaved: leaving asks nothing.
        shown_.clear();
        frame.close();
        QVERIFY(!frame.isVisible());
        QVERIFY(shown_.isEmpty());
    }

    // The switch's text selected and copied: a line by triple-click and Ctrl+C, a drag over
    // two lines and Edit > Copy, a word by double-click and Ctrl+Shift+C; a word found with the
    // find bar; the text zoomed, kept in the profile.
    void selectCopyFindAndZoomTheConsole() {
        startSim();
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;
        configureAndConnect(frame);
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));  // the menu's keys work in the active window
        typeLine(frame, "sys");
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).contains("Alarms") && screen(frame).endsWith("maint> "), 3000);
        CTpxDiagView* view = frame.view();
        view->flush();
        QWidget* vp = view->viewport();
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();

        const int uptime = lineHolding(frame, "Uptime");
        QVERIFY(uptime > 0);
        QTest::mouseDClick(vp, Qt::LeftButton, {}, view->pointOf({uptime, 4}));
        QTest::mouseClick(vp, Qt::LeftButton, {}, view->pointOf({uptime, 4}));
        QCOMPARE(view->selectedText(), QString("  Uptime               12 days 04:31:07"));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QString("  Uptime               12 days 04:31:07"));

        // Dragged from the CPU load line's third column into the next line.
        QTest::mousePress(vp, Qt::LeftButton, {}, view->pointOf({uptime + 1, 2}));
        QTest::mouseMove(vp, view->pointOf({uptime + 2, 6}));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, view->pointOf({uptime + 2, 6}));
        QCOMPARE(view->selectedText(), QString("CPU load             7 %\n  Call"));
        QVERIFY(frame.findChild<QAction*>("editCopy")->isEnabled());
        frame.findChild<QAction*>("editCopy")->trigger();
        QCOMPARE(clipboard->text(), QString("CPU load             7 %\n  Call"));
        if (clipboard->supportsSelection()) QCOMPARE(clipboard->text(QClipboard::Selection), clipboard->text());

        // "System status          TPX560  V4.0Aa": a double-click in TPX560 takes the word.
        const int status = lineHolding(frame, "System status");
        QTest::mouseDClick(vp, Qt::LeftButton, {}, view->pointOf({status, 25}));
        QCOMPARE(view->selectedText(), QString("TPX560"));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(clipboard->text(), QString("TPX560"));
        view->flush();
        uitest::screenshot(&frame, "tpxdiag-selection");

        // Select All takes every line; Ctrl+C in the input box is the box's own.
        frame.findChild<QAction*>("editSelectAll")->trigger();
        QCOMPARE(view->selectedText(), screen(frame));
        auto* edit = frame.findChild<QLineEdit*>("1022");
        edit->setFocus();
        edit->setText("stn 201");
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QString("stn 201"));
        edit->clear();

        // Find: Ctrl+F, a word typed, Enter for the next place, Shift+F3 back; match case.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        QLineEdit* find = view->findEdit();
        QVERIFY(find->isVisible());
        QVERIFY(find->hasFocus());
        QTest::keyClicks(find, "service");
        const int stations = lineHolding(frame, "Stations in service");
        const int coLines = lineHolding(frame, "CO lines in service");
        QCOMPARE(view->selectedText(), QString("service"));
        QCOMPARE(view->selectionStart().line, stations);
        QTest::keyClick(find, Qt::Key_Return);
        QCOMPARE(view->selectionStart().line, coLines);
        QTest::keyClick(find, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(view->selectionStart().line, stations);
        QTest::keyClick(find, Qt::Key_F3);
        QTest::keyClick(find, Qt::Key_F3);  // no further place below: wraps to the first
        QCOMPARE(view->selectionStart().line, stations);
        QCOMPARE(view->findChild<QLabel*>("findStatus")->text(), QString("Wrapped to the top"));
        view->flush();
        uitest::screenshot(&frame, "tpxdiag-find-bar");
        view->findChild<QCheckBox*>("findMatchCase")->setChecked(true);
        find->setText("SERVICE");
        QVERIFY(!view->findNext());
        QCOMPARE(view->findChild<QLabel*>("findStatus")->text(), QString("Not found"));
        view->findChild<QCheckBox*>("findMatchCase")->setChecked(false);
        QVERIFY(view->findNext());
        QTest::keyClick(find, Qt::Key_Escape);
        QVERIFY(!view->findVisible());

        // Zoom: larger, smaller, normal; the profile keeps it for the next window. What is
        // saved automatically still counts lines of the stock font.
        const int normal = view->lineHeight();
        const int autoSaveLine = frame.shell().console().lineHeight();
        QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 2);
        QVERIFY(view->lineHeight() > normal);
        QCOMPARE(frame.shell().console().lineHeight(), autoSaveLine);
        QCOMPARE(QSettings("TPX PC Applications", "TpxDiag").value("Console/Zoom").toInt(), 2);
        {
            auto second = openFrame();
            QVERIFY(second);
            QCOMPARE(second->view()->zoom(), 2);
            QCOMPARE(second->view()->lineHeight(), view->lineHeight());
        }
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(view->lineHeight() < normal);
        QTest::keyClick(view, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 0);
        QCOMPARE(view->lineHeight(), normal);
        // Only fixed-pitch fonts are taken.
        QFont proportional("DejaVu Sans");
        if (!QFontInfo(proportional).fixedPitch()) QVERIFY(!view->setTextFont(proportional));
        const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (QFontInfo(fixed).fixedPitch()) QVERIFY(view->setTextFont(fixed));
    }

    // Scrolled back during a long call trace, the view stays where it is, the SCRL pane
    // lights and the hint shows; End follows the text again. The keys work from the input box.
    void readingBackWhileACallTracePours() {
        startSim();
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;
        configureAndConnect(frame);
        CTpxDiagView* view = frame.view();
        auto* scrl = frame.statusBar()->findChild<QWidget*>("indicatorSCRL");
        QVERIFY(scrl && !scrl->isEnabled());
        typeLine(frame, "trace 1200");
        QTRY_VERIFY_WITH_TIMEOUT(frame.shell().console().screen().lineCount() > 150, 5000);
        view->flush();

        auto* edit = frame.findChild<QLineEdit*>("1022");
        QTest::keyClick(edit, Qt::Key_PageUp, Qt::ShiftModifier);
        QTest::keyClick(edit, Qt::Key_PageUp, Qt::ShiftModifier);
        QVERIFY(!view->following());
        QVERIFY(scrl->isEnabled());
        const int top = view->topLine();
        const QString topText = lineText(frame, top);
        const int linesThen = frame.shell().console().screen().lineCount();
        QTRY_VERIFY_WITH_TIMEOUT(view->hintShown(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(frame.shell().console().screen().lineCount() > linesThen + 40, 3000);
        view->flush();
        QCOMPARE(view->topLine(), top);
        QCOMPARE(lineText(frame, view->topLine()), topText);
        uitest::screenshot(&frame, "tpxdiag-read-back");

        // End (here in the view) follows again, to the end of the trace.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_End);
        QVERIFY(view->following());
        QVERIFY(!view->hintShown());
        QVERIFY(!scrl->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).endsWith("End of trace.\n\nmaint> "), 15000);
        view->flush();
        const int lines = frame.shell().console().screen().lineCount() + 1;
        QCOMPARE(view->topLine(), std::max(0, lines - view->visibleLines()));

        // Scroll Lock holds and lets go; Ctrl+Home and Ctrl+End from the input box.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_ScrollLock);
        QVERIFY(!view->following());
        QTest::keyClick(edit, Qt::Key_ScrollLock);
        QVERIFY(view->following());
        QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(view->topLine(), 0);
        QVERIFY(!view->following());
        QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(view->following());
        QCOMPARE(view->topLine(), std::max(0, lines - view->visibleLines()));
        // A pour is drawn in frames, not chunk by chunk.
        QVERIFY(view->paints() < 400);

        // A drag held above the view's top edge scrolls it back and the selection goes along.
        QWidget* vp = view->viewport();
        const int from = view->topLine() + 3;
        QTest::mousePress(vp, Qt::LeftButton, {}, view->pointOf({from, 5}));
        QTest::mouseMove(vp, QPoint(40, -30));
        QTRY_VERIFY_WITH_TIMEOUT(view->topLine() < from - 3 - 2 * view->visibleLines(), 3000);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(40, -30));
        QCOMPARE(view->selectionEnd(), (ConsolePos{from, 5}));
        QVERIFY(view->selectionStart().line <= view->topLine());
        QVERIFY(!view->following());
        QCOMPARE(view->selectedText().count('\n'), from - view->selectionStart().line);
    }

    // An automatic save never moves the reader: while the view is held it waits, and once the
    // reader follows again the next text brings it, named in the status bar. A capture saved
    // by name is saved whole afterwards, the automatic save's text included.
    void anAutomaticSaveWaitsForTheReaderAndANamedCaptureStaysWhole() {
        const QDir start(this->start());
        for (const QString& f : start.entryList({"T*.dat"})) QFile::remove(start.filePath(f));
        startSim();
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;
        configureAndConnect(frame);
        const QString named = tmp_.path() + "/cap1.dat";
        QFile::remove(named);
        uitest::whenModal("captureFileDialog", [named](QWidget* d) { uitest::chooseFile(d, named); });
        frame.action(kCmdFileSaveAs)->trigger();
        QVERIFY(QFileInfo::exists(named));

        typeLine(frame, "trace 3000");
        QTRY_VERIFY_WITH_TIMEOUT(frame.shell().console().screen().lineCount() > 150, 5000);
        CTpxDiagView* view = frame.view();
        view->flush();
        auto* edit = frame.findChild<QLineEdit*>("1022");
        QTest::keyClick(edit, Qt::Key_PageUp, Qt::ShiftModifier);
        QVERIFY(!view->following());
        const int top = view->topLine();
        const QString topText = lineText(frame, top);
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).contains("End of trace."), 60000);
        view->flush();
        // Far beyond the automatic save's 32000 pixels, and the reader's place is kept.
        QVERIFY(frame.shell().console().screen().lineCount() * frame.shell().console().lineHeight() > 32000);
        QCOMPARE(view->topLine(), top);
        QCOMPARE(lineText(frame, top), topText);
        QVERIFY(frame.statusBar()->findChild<QWidget*>("indicatorSCRL")->isEnabled());
        QVERIFY(start.entryList({"T*.dat"}).isEmpty());
        uitest::screenshot(&frame, "tpxdiag-read-back-held");

        // Following again, the next text brings the automatic save, and the status bar says where.
        QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(view->following());
        typeLine(frame, "sys");
        QTRY_COMPARE_WITH_TIMEOUT(start.entryList({"T*.dat"}).size(), 1, 5000);
        const QString tFile = start.entryList({"T*.dat"}).first();
        QCOMPARE(frame.statusBar()->currentMessage(),
                 QString("The capture so far was saved automatically to '%1'.").arg(tFile));
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).contains("System status"), 3000);
        view->flush();
        uitest::screenshot(&frame, "tpxdiag-automatic-save");

        // Save: cap1.dat holds the whole session, the trace's start included.
        frame.action(kCmdFileSave)->trigger();
        SysStatus error;
        const auto saved = loadCaptureFile(named.toStdString(), &error);
        QVERIFY(saved);
        QVERIFY(saved->find("Call trace, 3000 records") != std::string::npos);
        QVERIFY(saved->find("End of trace.") != std::string::npos);
        QVERIFY(saved->find("System status") != std::string::npos);
        answers_ = {MessageBox::Yes, MessageBox::No};
        frame.action(kCmdSerialDisconnect)->trigger();
        for (const QString& f : start.entryList({"T*.dat"})) QFile::remove(start.filePath(f));
    }

    // With the password dialog dismissed, the password typed into the input box at the
    // switch's prompt is shown as dots, reaches the switch, and is kept in no history.
    void aPasswordTypedAtThePromptIsKeptNowhere() {
        QFile::remove(QString::fromStdString(CHistoryKeys::historyFile().string()));
        startSim();
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;
        uitest::whenModal("dialog135", [](QWidget* dlg) {
            dlg->findChild<QComboBox*>("1011")->setCurrentIndex(1);   // COM2
            dlg->findChild<QComboBox*>("1013")->setCurrentIndex(11);  // 115200
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        frame.action(kCmdSerialConfigure)->trigger();
        uitest::whenModal("dialog136", [](QWidget* dlg) { qobject_cast<QDialog*>(dlg)->reject(); });
        frame.action(kCmdSerialConnect)->trigger();
        QTRY_VERIFY2_WITH_TIMEOUT(screen(frame).endsWith("PASSWORD:"), qPrintable(screen(frame).right(200)), 3000);
        auto* edit = frame.findChild<QLineEdit*>("1022");
        QTRY_COMPARE_WITH_TIMEOUT(edit->echoMode(), QLineEdit::Password, 3000);
        typeLine(frame, "tpx");
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).endsWith("maint> "), 3000);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        typeLine(frame, "sys");
        QTRY_COMPARE_WITH_TIMEOUT(prompts(frame), 2, 3000);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Up);
        QCOMPARE(edit->text(), QString("sys"));
        QTest::keyClick(edit, Qt::Key_Up);
        QCOMPARE(edit->text(), QString("sys"));  // nothing older: the password is not there
        answers_ = {MessageBox::No};
        recordBoxes();
        frame.close();
        QFile history(QString::fromStdString(CHistoryKeys::historyFile().string()));
        QVERIFY(history.open(QIODevice::ReadOnly));
        QVERIFY(!history.readAll().contains("tpx"));
    }

    // Up and Down in the input box walk the lines sent, also those of the last run; Ctrl+R
    // lists the ones holding what is typed.
    void inputHistoryAcrossARestart() {
        QFile::remove(QString::fromStdString(CHistoryKeys::historyFile().string()));
        startSim();
        {
            auto window = openFrame();
            QVERIFY(window);
            configureAndConnect(*window);
            for (const char* line : {"sys", "ver", "alm"}) {
                const int before = prompts(*window);
                typeLine(*window, line);
                QTRY_VERIFY_WITH_TIMEOUT(prompts(*window) > before, 3000);
            }
        }
        auto window = openFrame();
        QVERIFY(window);
        auto* edit = window->findChild<QLineEdit*>("1022");
        edit->setFocus();
        QTest::keyClicks(edit, "st");
        QStringList walked;
        for (Qt::Key k : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}) {
            QTest::keyClick(edit, k);
            walked << edit->text();
        }
        QCOMPARE(walked.join('|'), QString("alm|ver|sys|sys|ver|alm|st"));

        edit->setText("S");
        QTest::keyClick(edit, Qt::Key_R, Qt::ControlModifier);
        QCompleter* search = window->findChild<QCompleter*>("historySearch");
        QVERIFY(search->popup()->isVisible());
        QCOMPARE(search->model()->rowCount(), 1);
        edit->clear();
        QTest::keyClick(edit, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(search->model()->rowCount(), 3);  // newest first
        QCOMPARE(search->model()->index(0, 0).data().toString(), QString("alm"));
        QTest::keyClick(search->popup(), Qt::Key_Down);
        QTest::keyClick(search->popup(), Qt::Key_Return);
        QCOMPARE(edit->text(), QString("ver"));
    }

    // A capture file cut short opens with what it holds and one warning; one cut inside its
    // length is no capture file.
    void aCaptureCutShortOpensWhatItHolds() {
        std::string text;
        for (int i = 0; i < 40; ++i) text += "  " + std::to_string(200 + i) + "   2/01   Digital keyset 7B    IDLE\r\n";
        const Bytes file = encodeCapture(text);
        QVERIFY(writeFileAtomically((start() + "/cut.dat").toStdString(),
                                    std::string(reinterpret_cast<const char*>(file.data()), file.size() - 25)).ok());
        QVERIFY(writeFileAtomically((start() + "/header.dat").toStdString(), std::string("\xff\x10", 2)).ok());
        auto window = openFrame();
        QVERIFY(window);
        shown_.clear();
        QVERIFY(window->openFile(start() + "/cut.dat"));
        QCOMPARE(shown_, QStringList{"TPX Remote Diagnostic Tool: 'cut.dat' ends before its capture does: 25 bytes are "
                                     "missing.\n\nWhat the file holds is shown."});
        QCOMPARE(QString::fromLatin1(window->shell().console().capture()),
                 QString::fromLatin1(text.substr(0, text.size() - 25)));
        QCOMPARE(window->windowTitle(), QString("cut.dat - TPX Remote Diagnostic Tool"));
        QVERIFY(screen(*window).startsWith("  200   2/01"));
        shown_.clear();
        QVERIFY(!window->openFile(start() + "/header.dat"));
        QCOMPARE(shown_, QStringList{"TPX Remote Diagnostic Tool: Cannot open 'header.dat'.\n\nUnexpected file format."});
        QCOMPARE(window->windowTitle(), QString("cut.dat - TPX Remote Diagnostic Tool"));
    }

    // New (Ctrl+N), Open and a recent file replace the capture: one that was not saved is
    // asked about first, and Cancel keeps it.
    void newAndOpenAskToSaveTheCapture() {
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;
        const QString dat = tmp_.path() + "/recent.dat";
        QVERIFY(saveCaptureFile(dat.toStdString(), "recent\r").ok());
        QVERIFY(frame.openFile(dat));  // into the recent list
        // Text that arrives after it is a capture not saved.
        const std::string text = "recent\rcaptured, not saved\r";
        frame.shell().console().append(asBytes(std::string_view(text).substr(7)));
        QCOMPARE(frame.shell().console().capture(), text);
        QVERIFY(frame.shell().console().unsaved());
        int fileDialogs = 0;
        for (const int id : {int(kCmdFileNew), int(kCmdClearNew), int(kCmdFileOpen), int(kCmdRecentFile1)}) {
            shown_.clear();
            answers_ = {MessageBox::Cancel};
            // A file dialog would be a fault: it is turned down, and counted.
            QTimer::singleShot(300, &frame, [&] {
                if (QWidget* d = QApplication::activeModalWidget(); d && d->objectName() == "captureFileDialog") {
                    ++fileDialogs;
                    QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
                }
            });
            frame.action(id)->trigger();
            QCOMPARE(shown_, QStringList{"TPX Remote Diagnostic Tool: Save the capture?"});
            QCOMPARE(frame.shell().console().capture(), text);
        }
        QCOMPARE(fileDialogs, 0);
        // No lets it go: the recent file takes its place.
        shown_.clear();
        answers_ = {MessageBox::No};
        frame.action(kCmdRecentFile1)->trigger();
        QCOMPARE(shown_, QStringList{"TPX Remote Diagnostic Tool: Save the capture?"});
        QCOMPARE(frame.shell().console().capture(), std::string("recent\r"));
        // An opened file is no unsaved capture: New asks nothing.
        shown_.clear();
        frame.action(kCmdFileNew)->trigger();
        QVERIFY(shown_.isEmpty());
        QVERIFY(frame.shell().console().capture().empty());
        // The toolbar's "C" asks as New does; Yes saves through Save As, then clears.
        frame.shell().console().append(asBytes(std::string_view("typed at the switch\r")));
        const QString kept = tmp_.path() + "/kept-by-c.dat";
        QFile::remove(kept);
        uitest::whenModal("captureFileDialog", [kept](QWidget* d) { uitest::chooseFile(d, kept); });
        shown_.clear();
        answers_ = {MessageBox::Yes};
        auto* c = frame.findChild<QToolBar*>("toolbar128")->widgetForAction(frame.action(kCmdClearNew));
        QTest::mouseClick(c, Qt::LeftButton);
        QCOMPARE(shown_, QStringList{"TPX Remote Diagnostic Tool: Save the capture?"});
        QVERIFY(frame.shell().console().capture().empty());
        SysStatus error;
        QCOMPARE(loadCaptureFile(kept.toStdString(), &error).value_or(""), std::string("typed at the switch\r"));
    }

    // Opening a capture by a name that stands for something else never holds the window: a
    // FIFO (whose open would wait for a writer), a device, a 2 GB sparse file. (Qt's file
    // dialog turns a FIFO or a device down itself; a recent file or a name given on the
    // command line comes straight here.) The box names the file and says why, and the
    // window's thread never stalls for more than 0.2 s.
    void openingAnOddPathNeverFreezesTheWindow_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("fifo") << "fifo" << "It is a named pipe (FIFO), not a regular file.";
        QTest::newRow("device") << "device" << "It is a device, not a regular file.";
        QTest::newRow("folder") << "folder" << "It is a folder, not a file.";
        // Its zeros read as an empty capture: it opens at once, nothing read beyond its header.
        QTest::newRow("2 GB sparse file") << "sparse" << "";
    }
    void openingAnOddPathNeverFreezesTheWindow() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;
        // A capture opened once is in the recent list; then its name comes to stand for
        // something else.
        const QString odd = tmp_.path() + "/recent-" + kind + ".dat";
        QFile::remove(odd);
        QVERIFY(saveCaptureFile(odd.toStdString(), "kept\r").ok());
        QVERIFY(frame.openFile(odd));
        frame.action(kCmdFileNew)->trigger();
        QVERIFY(QFile::remove(odd));
        if (kind == "fifo") QCOMPARE(::mkfifo(odd.toLocal8Bit().constData(), 0600), 0);
        if (kind == "device") QVERIFY(QFile::link("/dev/zero", odd));
        if (kind == "folder") QVERIFY(QDir().mkdir(odd));
        if (kind == "sparse") {
            QFile f(odd);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(qint64(2) << 30));
        }
        // Should the open wait on the FIFO, a writer comes after 3 s so that the test ends.
        std::atomic<bool> done{false};
        const QByteArray fifoPath = odd.toLocal8Bit();
        std::thread writer([&done, &fifoPath, fifo = kind == "fifo"] {
            for (int i = 0; i < 500 && !done && fifo; ++i) {
                QThread::msleep(10);
                // Opens only while a reader waits in its open.
                const int fd = i >= 300 ? ::open(fifoPath.constData(), O_WRONLY | O_NONBLOCK) : -1;
                if (fd >= 0) {
                    ::close(fd);
                    break;
                }
            }
        });
        // A heartbeat on the window's thread measures its longest stall.
        QElapsedTimer beat;
        qint64 longest = 0;
        QTimer heart;
        QObject::connect(&heart, &QTimer::timeout, [&] { longest = std::max(longest, beat.restart()); });
        QString text;
        MessageBox::setAnswerer(nullptr);
        uitest::whenModal("messageBox", [&](QWidget* w) {
            // The box came up after the open: the gap up to it counts too.
            longest = std::max(longest, beat.elapsed());
            heart.stop();
            auto* box = qobject_cast<QMessageBox*>(w);
            text = box->text();
            QCOMPARE(box->icon(), QMessageBox::Warning);
            uitest::screenshot(box, "tpxdiag-open-" + kind);
            box->button(QMessageBox::Ok)->click();
        });
        beat.start();
        heart.start(10);
        frame.action(kCmdRecentFile1)->trigger();
        longest = std::max(longest, beat.elapsed());
        heart.stop();
        done = true;
        writer.join();
        recordBoxes();
        qInfo("TpxDiag: opening a %s: the longest stall of the window's thread %lld ms", qPrintable(kind), longest);
        QVERIFY2(longest < 200, qPrintable(QString::number(longest)));
        if (reason.isEmpty()) {
            QVERIFY(text.isEmpty());
            QCOMPARE(frame.windowTitle(), QFileInfo(odd).fileName() + " - TPX Remote Diagnostic Tool");
        } else {
            QCOMPARE(text, QString("Cannot open '%1'.\n\n%2").arg(QFileInfo(odd).fileName(), reason));
            QCOMPARE(frame.windowTitle(), QString("TpxDiag - TPX Remote Diagnostic Tool"));
        }
        QVERIFY(kind == "folder" ? QDir().rmdir(odd) : QFile::remove(odd));
    }

    // Modem Configuration (144): no modem yet, one added through the settings dialog.
    void modemConfiguration() {
        {
            QSettings profile("TPX PC Applications", "TpxDiag");
            profile.remove("Modems");
            profile.remove("Modem");
        }
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;
        // Modem Connect without a configured modem only warns.
        frame.action(kCmdModemConnect)->trigger();
        QCOMPARE(shown_, QStringList{"Modem Connection Warning: Modem is not configured.\n\nPlease configure your "
                                     "modem before you try to make a modem connection."});
        shown_.clear();
        uitest::ModalScript script;
        script.on("dialog144", [&](QWidget* dlg) {
            QCOMPARE(dlg->windowTitle(), QString("Modem Configuration"));
            auto* combo = dlg->findChild<QComboBox*>("1036");
            QCOMPARE(combo->count(), 0);
            click(dlg, "1037");  // Configure with nothing listed
            QCOMPARE(shown_, QStringList{"Warning: No Modem Available..."});
            click(dlg, "add");
            click(dlg, "add");
            QCOMPARE(combo->count(), 2);
            QCOMPARE(combo->currentText(), QString("Office modem"));
            checkFits(dlg);
            uitest::screenshot(dlg, "tpxdiag-modem-configuration");
            click(dlg, "1");
        });
        int added = 0;
        script.on("modemSettings", [&](QWidget* dlg) {
            auto* init = dlg->findChild<QLineEdit*>("init");
            QCOMPARE(init->text(), QString(kDefaultModemInit));
            dlg->findChild<QComboBox*>("device")->setEditText(++added == 1 ? "/dev/ttyUSB7" : modemPath());
            dlg->findChild<QLineEdit*>("name")->setText(added == 1 ? "" : "Office modem");
            if (added == 2) {
                checkFits(dlg);
                uitest::screenshot(dlg, "tpxdiag-modem-settings");
            }
            click(dlg, "1");
        });
        // Two modems: the second one chosen; "Device" keeps its index.
        frame.action(kCmdModemConfigure)->trigger();
        QCOMPARE(script.seen(), (QStringList{"dialog144", "modemSettings", "modemSettings"}));
        IniProfile ini("TpxDiag");
        QCOMPARE(ini.readInt("Modem", "Device", -2), 1);
        const auto modem = ModemList::find(ini, 1);
        QVERIFY(modem);
        QCOMPARE(QString::fromStdString(modem->device), modemPath());
        QCOMPARE(QString::fromStdString(ModemList::find(ini, 0)->name), QString("Modem on /dev/ttyUSB7"));
    }

    // Modem Connect through the Phone Number dialog to tpxsim's shell behind its Hayes modem:
    // the status box, the wake-up, a command, a command refused on a modem, Modem Disconnect.
    void aModemCallToTheShell() {
        configureModem();
        QFile::remove(start() + "/PhoneNo.txt");
        startModemSim();
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;
        frame.move(30, 20);
        CStatusBox* box = frame.statusBox();

        uitest::ModalScript script;
        bool phoneChecked = false;
        script.on("dialog146", [&](QWidget* dlg) {
            QCOMPARE(dlg->windowTitle(), QString("Phone Number"));
            auto* list = dlg->findChild<QTreeWidget*>("list");
            QCOMPARE(list->headerItem()->text(0), QString("Name"));
            QCOMPARE(list->headerItem()->text(1), QString("Phone Number"));
            QCOMPARE(list->topLevelItemCount(), 0);
            click(dlg, "new");
            click(dlg, "new");
            QCOMPARE(list->topLevelItemCount(), 2);
            shown_.clear();
            click(dlg, "save");
            QCOMPARE(shown_, QStringList{"Phone Number Save: Phone number saved successfully..."});
            // The highlight moved by the keyboard is no selection; Space (or a click) is.
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Down);
            QVERIFY(list->currentItem());
            shown_.clear();
            click(dlg, "call");
            QCOMPARE(shown_, QStringList{"Input Warning: No selection was made..."});
            QTest::keyClick(list, Qt::Key_Space);
            answers_ = {MessageBox::Cancel};
            shown_.clear();
            click(dlg, "call");
            QCOMPARE(shown_, QStringList{"Call Information: Calling to 'Head Office' (0301234567)..."});
            QVERIFY(dlg->isVisible());
            clickRow(list, 1);
            clickRow(list, 0);
            checkFits(dlg);
            uitest::screenshot(dlg, "tpxdiag-phone-number");
            phoneChecked = true;
            click(dlg, "call");
        });
        int entries = 0;
        script.on("dialog147", [&](QWidget* dlg) {
            QCOMPARE(dlg->windowTitle(), QString("Edit Phone Number"));
            auto* name = dlg->findChild<QLineEdit*>("1056");
            auto* number = dlg->findChild<QLineEdit*>("1057");
            QCOMPARE(name->maxLength(), 40);
            if (++entries == 1) {
                // A bad number keeps the dialog open with its message.
                name->setText("  Head Office ");
                number->setText("0301x234z");
                click(dlg, "1");
                QCOMPARE(shown_.value(0), QString("Phone Number Input Error: x z  : Non-Dialable Character(s)"));
                QVERIFY(dlg->isVisible());
                shown_.clear();
                number->setText(" 0301234567");
                checkFits(dlg);
                uitest::screenshot(dlg, "tpxdiag-edit-phone-number");
            } else {
                name->setText("Depot");
                number->setText("9,0401 555");
            }
            click(dlg, "1");
        });
        answerPassword();
        QStringList seenWhileVisible;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!box->isVisible()) return;
            // The box sits inside the window at the console's corner, below the menu bar and the
            // toolbar (Modem Disconnect stays in reach).
            auto global = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
            const QRect boxRect(box->pos(), box->frameGeometry().size());
            if (box->pos() != frame.centralWidget()->mapToGlobal(QPoint(2, 2)) ||
                boxRect.intersects(global(frame.menuBar())) ||
                boxRect.intersects(global(frame.findChild<QToolBar*>("toolbar128"))) ||
                !frame.frameGeometry().contains(boxRect.topLeft()))
                seenWhileVisible << "misplaced";
            if (box->text() == "Dialing to destination..." && !seenWhileVisible.contains(box->text())) {
                frame.move(60, 40);  // it follows the window
                uitest::screenshot(box, "tpxdiag-status-box");
            }
            if (!seenWhileVisible.contains(box->text())) seenWhileVisible << box->text();
        });
        watch.start(5);
        frame.action(kCmdModemConnect)->trigger();
        QVERIFY(phoneChecked);
        // The dial runs on while the window stays usable; Modem Disconnect comes on once the
        // call is placed.
        QVERIFY(!frame.action(kCmdModemConnect)->isEnabled());
        QVERIFY(!frame.action(kCmdSerialConnect)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(frame.action(kCmdModemDisconnect)->isEnabled(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).endsWith("maint> "), 8000);
        watch.stop();
        QCOMPARE(box->shown(), (QStringList{"Preparing modem connection...", "Initializing modem line...",
                                           "Preparing a call to destination...", "Dialing to destination...",
                                           "Connected to destination...", "Opening modem line..."}));
        QVERIFY(seenWhileVisible.contains("Dialing to destination..."));
        QVERIFY(!seenWhileVisible.contains("misplaced"));
        QVERIFY(!box->isVisible());
        QVERIFY(shown_.contains("Modem Connected: Modem connection is established to (0301234567) ..."));
        QVERIFY(!frame.shell().session().wakeUpTimerRunning());
        QFile phoneNo(start() + "/PhoneNo.txt");
        QVERIFY(phoneNo.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLatin1(phoneNo.readAll()),
                 QString("\r\n\"PhoneNo.txt\"\r\n\r\nDo NOT edit this file.\r\n\r\n{\r\n[Head Office][0301234567];\r\n"
                         "[Depot][9,0401 555];\r\n}\r\n"));

        typeLine(frame, "sys");
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).contains("System status          TPX560"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).endsWith("maint> "), 3000);
        shown_.clear();
        frame.action(32801 + 14)->trigger();  // Modem Card Reset: rmg
        QCOMPARE(shown_, QStringList{"Warning: This command cannot be executed on modem connection..."});
        frame.view()->flush();
        uitest::screenshot(&frame, "tpxdiag-modem-session");

        shown_.clear();
        frame.action(kCmdModemDisconnect)->trigger();
        QCOMPARE(shown_, (QStringList{"Modem Disconnect Confirmation: Are you sure to disconnect modem connection ?",
                                      "TPX Remote Diagnostic Tool: Save the capture?",  // answered No
                                      "Modem Disconnected: Modem connection disconnected..."}));
        QVERIFY(frame.action(kCmdModemConnect)->isEnabled());
        QVERIFY(frame.action(kCmdSerialConnect)->isEnabled());
        QVERIFY(!frame.action(kCmdModemDisconnect)->isEnabled());
        QCOMPARE(screen(frame), QString());
    }

    // A busy line: "Destination busy...", then the failure and Modem Connect enabled again;
    // a call the far end drops: the line-dropped path.
    void modemCallsThatFail() {
        configureModem();
        QVERIFY(writeFileAtomically((start() + "/PhoneNo.txt").toStdString(),
                                    formatPhoneList({{"Head Office", "0301234567"}})));
        startModemSim({"--modem-fault", "busy"});
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;
        CStatusBox* box = frame.statusBox();
        uitest::ModalScript script;
        script.on("dialog146", [](QWidget* dlg) { click(dlg, "speedCall"); });
        script.on("dialog149", [&](QWidget* dlg) {
            QCOMPARE(dlg->windowTitle(), QString("Speed Call"));
            auto* number = dlg->findChild<QLineEdit*>("1060");
            QCOMPARE(number->maxLength(), 40);
            number->setText(" 0301234567 ");
            checkFits(dlg);
            uitest::screenshot(dlg, "tpxdiag-speed-call");
            click(dlg, "1");
        });
        bool busyShot = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!busyShot && box->isVisible() && box->text() == "Destination busy...") {
                busyShot = true;
                uitest::screenshot(box, "tpxdiag-status-busy");
            }
        });
        watch.start(5);
        shown_.clear();
        frame.action(kCmdModemConnect)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(frame.action(kCmdModemConnect)->isEnabled(), 8000);
        watch.stop();
        QVERIFY(busyShot);
        QCOMPARE(shown_, (QStringList{"Call Information: Calling to (0301234567)...",
                                      "Modem Connection Error: Failed to establish modem connection...",
                                      "Modem Disconnected: Modem connection disconnected..."}));
        QCOMPARE(box->shown().mid(3), (QStringList{"Dialing to destination...", "Destination busy...",
                                                  "Call disconnected..."}));
        QVERIFY(!box->isVisible());
        QVERIFY(!frame.shell().linkState().modemConnected);

        // The far end hangs up three seconds into the call.
        startModemSim({"--modem-fault", "drop:3"});
        shown_.clear();
        modemConnectAndLogIn(frame);
        QTRY_VERIFY_WITH_TIMEOUT(shown_.contains("Modem Disconnected: Modem connection disconnected..."), 6000);
        QVERIFY(frame.action(kCmdModemConnect)->isEnabled());
        QVERIFY(frame.action(kCmdSerialConnect)->isEnabled());
        QVERIFY(!frame.shell().session().modemConnected());
        QVERIFY(!shown_.contains("Modem Connection Error: Failed to establish modem connection..."));
    }
};

QTEST_MAIN(TestTpxDiag)
#include "test_tpxdiag.moc"
