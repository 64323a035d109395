// TpxDiag's main window as a service technician drives it, against tpxsim's maintenance
// shell on a real pseudo-terminal, started in a temporary start directory.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <sys/resource.h>

#include <memory>

#include "common/files.h"
#include "common/profile.h"
#include "platform/ui/messagebox.h"
#include "tpxdiag/capture/capturefile.h"
#include "tpxdiag/ui/diagview.h"
#include "tpxdiag/ui/mainframe.h"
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
    // Configures COM2 at 115200 through dialog 135 and connects; the switch asks for its
    // password.
    void configureAndConnect(CMainFrame& frame) {
        uitest::whenModal("dialog135", [](QWidget* dlg) {
            dlg->findChild<QComboBox*>("1011")->setCurrentIndex(1);   // COM2
            dlg->findChild<QComboBox*>("1013")->setCurrentIndex(11);  // 115200
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        frame.action(kCmdSerialConfigure)->trigger();
        shown_.clear();
        frame.action(kCmdSerialConnect)->trigger();
        QCOMPARE(shown_.value(0), QString("Serial Port Connected: Serial port connection is established..."));
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).endsWith("PASSWORD:"), 3000);
    }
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
    // Types the path into the file dialog's name field (selecting it would race with the
    // dialog's own loading of its folder) and accepts.
    static void chooseFile(QFileDialog* fd, const QString& path) {
        QVERIFY(fd);
        auto* name = fd->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        name->setText(path);
        QMetaObject::invokeMethod(fd, "accept");
    }
    void login(CMainFrame& frame) {
        typeLine(frame, "tpx");
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).endsWith("maint> "), 3000);
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        qputenv("XDG_CONFIG_HOME", (tmp_.path() + "/config").toUtf8());
        qputenv("TPX_COM2", (tmp_.path() + "/com2").toUtf8());
        QVERIFY(QDir().mkpath(start()));
        QVERIFY(QFile::copy(QString(TPX_SOURCE_DATA_DIR) + "/tpxdiag/CmdConf.txt", start() + "/CmdConf.txt"));
        QDir::setCurrent(start());
        MessageBox::setAnswerer([this](const MessageBox::Shown& s) {
            shown_ << s.title + ": " + s.text;
            return s.buttons == MessageBox::YesNo ? MessageBox::Yes : MessageBox::Ok;
        });
    }
    void init() { shown_.clear(); }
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
        QStringList menus;
        for (QAction* a : frame.menuBar()->actions()) menus << a->text();
        QCOMPARE(menus.join('|'), QString("&File|&Connection|Co&mmands|&View|&Help"));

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
        QCOMPARE(frame.findChild<QComboBox*>("1024")->count(), 18);
        QCOMPARE(frame.findChild<QComboBox*>("1024")->currentIndex(), -1);
        QCOMPARE(frame.dockWidgetArea(frame.commandBar()), Qt::RightDockWidgetArea);
        QCOMPARE(frame.dockWidgetArea(frame.inputBoxBar()), Qt::BottomDockWidgetArea);
        QCOMPARE(frame.commandBar()->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
        QCOMPARE(frame.inputBoxBar()->allowedAreas(), Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
        QSettings profile("TPX PC Applications", "TpxDiag");
        QCOMPARE(profile.value("FunctionBar/B10").toInt(), 9);

        // No link: connect and configure; the modem's commands wait for the modem link.
        QVERIFY(frame.action(kCmdSerialConnect)->isEnabled());
        QVERIFY(!frame.action(kCmdSerialDisconnect)->isEnabled());
        QVERIFY(!frame.action(kCmdModemConnect)->isEnabled());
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
            dlg->findChild<QComboBox*>("1011")->setCurrentIndex(1);
            dlg->findChild<QComboBox*>("1013")->setCurrentIndex(11);
            dlg->findChild<QCheckBox*>("1019")->setChecked(true);
            uitest::screenshot(dlg, "tpxdiag-serial-configuration");
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        frame.action(kCmdSerialConfigure)->trigger();
        // The settings are in the profile, where the command line finds them too.
        IniProfile ini("TpxDiag");
        QCOMPARE(ini.readInt("SerialPort", "CommPort", -1), 1);
        QCOMPARE(ini.readInt("SerialPort", "BaudRate", -1), 115200);
        QCOMPARE(ini.readInt("SerialPort", "Flow", -1), 4);

        frame.action(kCmdSerialConnect)->trigger();
        QCOMPARE(shown_.value(0), QString("Serial Port Connected: Serial port connection is established..."));
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).endsWith("PASSWORD:"), 3000);
        QVERIFY(!frame.action(kCmdSerialConfigure)->isEnabled());
        QVERIFY(frame.action(kCmdSerialDisconnect)->isEnabled());

        // A typed line (the password), a command-bar button, a typed command, a menu command.
        login(frame);
        QVERIFY(frame.findChild<QLineEdit*>("1022")->text().isEmpty());
        frame.findChild<QPushButton*>("1000")->click();  // System Status
        QTRY_VERIFY2_WITH_TIMEOUT(screen(frame).contains("sys\nSystem status          TPX560  V4.0Aa\n"),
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
            chooseFile(fd, dat);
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
            chooseFile(qobject_cast<QFileDialog*>(dlg), dat);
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

        // A command while the file is shown starts a fresh capture.
        frame.findChild<QPushButton*>("1001")->click();  // Software Version
        QTRY_VERIFY_WITH_TIMEOUT(screen(frame).startsWith("ver\nSoftware versions"), 3000);
        QCOMPARE(frame.shell().console().viewMode(), ViewMode::Live);

        shown_.clear();
        frame.action(kCmdSerialDisconnect)->trigger();
        QCOMPARE(shown_, (QStringList{"Serial Port Disconnect Confirmation: Are you sure to disconnect serial port "
                                      "connection ?",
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

    // The window keeps up with text at 115200 baud: a long call trace arrives in about its
    // line time, and the window's event loop is never held up for long meanwhile.
    void keepsUpWith115200Baud() {
        startSim();
        auto window = openFrame();
        QVERIFY(window);
        CMainFrame& frame = *window;
        configureAndConnect(frame);
        login(frame);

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

        // Leaving with the link open closes it without a question.
        shown_.clear();
        frame.close();
        QCOMPARE(shown_, QStringList{"Serial Port Disconnected: Serial port connection disconnected..."});
        QVERIFY(!frame.shell().serialLink().connected());
    }
};

QTEST_MAIN(TestTpxDiag)
#include "test_tpxdiag.moc"
