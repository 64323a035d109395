// LocalLyra as a technician drives it, against tpxsim's maintenance port on a real
// pseudo-terminal: User Information, the progress dialog with its monitor, a failed session
// and a successful one, and the Port Info taken from TpxAdmin's link settings.
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <memory>
#include <sys/stat.h>

#include "common/files.h"
#include "locallyra/ui/localwizard.h"
#include "ui/uitest.h"
#include "ui/wizardtest.h"
#include "upgrade/ui/progressdialog.h"

using namespace tpx;
using namespace tpx::uitest;

class TestLocalLyra : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    std::unique_ptr<SimProcess> sim_;
    QString home() const { return tmp_.path() + "/home"; }
    QString com1() const { return tmp_.path() + "/com1"; }
    QString img(const char* name) const { return tmp_.path() + "/img/" + name; }
    std::unique_ptr<local::CLocalWizard> wizard() {
        return std::make_unique<local::CLocalWizard>(home().toStdString(), tmp_.path().toStdString());
    }
    void startSim(const QStringList& args) {
        sim_.reset();
        sim_ = std::make_unique<SimProcess>(com1(), QStringList{"--upgrade", "TPX-12", "--seed", "3"} + args);
        QVERIFY(sim_->ok());
    }
    void setCfgComm(const QByteArray& text) {
        QDir().mkpath(home() + "/DATA");
        QFile::remove(home() + "/DATA/cfgcomm.DAT");
        if (!text.isEmpty()) QVERIFY(writeFileAtomically((home() + "/DATA/cfgcomm.DAT").toStdString(), text.toStdString()).ok());
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        qputenv("TPX_HOME", home().toUtf8());
        qputenv("XDG_CONFIG_HOME", (tmp_.path() + "/config").toUtf8());
        qputenv("TPX_COM1", com1().toUtf8());  // COM1 of the port map is the simulator
        QVERIFY(QDir().mkpath(home()));
        QVERIFY(makeImages(tmp_.path() + "/img"));
    }
    void cleanup() {
        sim_.reset();
        QFile::remove(home() + "/LocalUserInfo.dat");
        setCfgComm({});
    }

    // The whole road: a session the switch refuses, back to a reset progress dialog, a
    // second session that upgrades the switch, the success dialog that ends the program.
    void upgradesAfterAFailedSession() {
        RecordedBoxes boxes("locallyra");
        startSim({"--baud", "0", "--upgrade-fault", "boot-mismatch"});
        const QString dump = tmp_.path() + "/dump";
        QDir().mkpath(dump);
        auto w = wizard();
        ModalScript script;
        script.on("dialog129", [&](QWidget* d) {
            QCOMPARE(d->windowTitle(), QString(" User Information"));
            // The first opening without a user information file or link settings.
            QCOMPARE(combo(d, 1000)->currentText(), QString("TPX-12"));
            QCOMPARE(edit(d, 1002)->text(), QString(".BIN"));
            QCOMPARE(edit(d, 1003)->text(), QString(".BIN"));
            QCOMPARE(combo(d, 1001)->currentText(), QString("COM1"));
            QCOMPARE(combo(d, 1006)->currentText(), QString("9600"));
            QCOMPARE(combo(d, 1010)->currentText(), QString("None"));
            edit(d, 1002)->setText(img("first.bin"));
            edit(d, 1003)->setText(img("second.bin"));
            screenshot(d, "locallyra-userinfo");
            QVERIFY(click(d, 1));
        });
        int openings = 0;
        script.on("dialog133", [&](QWidget* d) {
            auto* dlg = static_cast<upgrade::CProgressDialog*>(d);
            ++openings;
            QCOMPARE(d->windowTitle(), QString(" Local SW Upgrade Ver 1.1"));
            // Every opening shows a session about to begin, and the monitor with its banner.
            QCOMPARE(edit(d, 1001)->text(), QString("COM1"));
            QTRY_VERIFY(dlg->monitor() && dlg->monitor()->isVisible());
            const QString left = notAtBeginning(d, img("first.bin"), false);
            QVERIFY2(left.isEmpty(), qPrintable(left));
            QCOMPARE(dlg->monitor()->windowTitle(), QString("  Monitor for Local SW Upgrade"));
            if (openings == 2) startSim({"--baud", "2000000", "--dump", dump});  // the switch, sound again

            QVERIFY(click(d, 1012));
            QVERIFY(dlg->running());
            QVERIFY(!button(d, 1012)->isEnabled() && !button(d, 1018)->isEnabled() && !button(d, 1020)->isEnabled());
            // Back does nothing while the session runs.
            button(d, 1018)->setEnabled(true);
            QVERIFY(click(d, 1018));
            button(d, 1018)->setEnabled(false);
            QVERIFY(d->isVisible());
            // The refused session ends by itself, soon.
            if (openings == 1) return;

            // Closing the window and Escape ask whether to stop the session (No here).
            boxes.answers = {MessageBox::No, MessageBox::No};
            d->close();
            QTest::keyClick(d, Qt::Key_Escape);
            QVERIFY(d->isVisible());
            QVERIFY(dlg->running());
            QCOMPARE(boxes.shown().size(), 3);  // the first session's result, the two questions
            QCOMPARE(boxes.shown()[1].text, QString("Stop the upgrade that is running?"));
            QCOMPARE(boxes.shown()[2].text, QString("Stop the upgrade that is running?"));

            // Past the 15 s pause before the version request: the transfer is under way.
            QTRY_VERIFY_WITH_TIMEOUT(bar(d, 1262)->value() >= 40, 40000);
            QCOMPARE(edit(d, 1015)->text(), QString("TPX-12 V2.5"));
            QVERIFY(edit(d, 1269)->text().toInt() >= 507904 * 40 / 100);
            QCOMPARE(edit(d, 1272)->text(), QString("TRANSMITTING"));
            QVERIFY(dlg->monitor()->text().contains("  Now, transmitting first ROM file .. \n........"));
            screenshot(d, "locallyra-progress");
            screenshot(dlg->monitor(), "locallyra-monitor");
            // The second file follows the first, under its own name.
            QTRY_VERIFY_WITH_TIMEOUT(bar(d, 1010)->value() >= 20, 20000);
            QCOMPARE(edit(d, 1265)->text(), img("second.bin"));
            QCOMPARE(bar(d, 1262)->value(), 100);
        });
        script.on("dialog137", [&](QWidget* d) {
            QCOMPARE(d->windowTitle(), QString(" Local SW Upgrade"));
            screenshot(d, "locallyra-success");
            QVERIFY(click(d, 1));
        });
        QCOMPARE(w->run(), 0);
        QCOMPARE(script.seen(), QStringList({"dialog129", "dialog133", "dialog133", "dialog137"}));
        QCOMPARE(boxes.shown().size(), 3);
        QCOMPARE(describe(boxes.shown()[0]),
                 describe({"LocalLyra", "ERROR : Checksum does not match !\n\n" + state(false), MessageBox::OkOnly,
                           MessageBox::Critical}));
        sim_.reset();  // the simulator writes its memory as it ends
        QVERIFY(sameImages(dump, tmp_.path() + "/img"));
        auto info = readFile((home() + "/LocalUserInfo.dat").toStdString());
        QVERIFY(info);
        QCOMPARE(QString::fromStdString(*info), img("first.bin") + "\n" + img("second.bin") + "\nTPX-12\n");
        const QStringList traces = QDir(tmp_.path() + "/Trace").entryList({"Local*.prt"});
        QVERIFY(!traces.isEmpty());
    }

    // The switch goes away in the middle of the transfer (killed by its pid), or the user
    // stops the session: either ends it within two seconds with its result, and the wizard
    // is ready for another try.
    void aDeadPortOrAStopEndsTheSessionAtOnce_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("kill") << "kill";
        QTest::newRow("stop") << "stop";
        QTest::newRow("kill under the stop question") << "asked";
    }
    void aDeadPortOrAStopEndsTheSessionAtOnce() {
        QFETCH(QString, how);
        startSim({"--baud", "115200"});
        auto w = wizard();
        ModalScript script;
        script.on("dialog129", [&](QWidget* d) {
            edit(d, 1002)->setText(img("first.bin"));
            edit(d, 1003)->setText(img("second.bin"));
            QVERIFY(click(d, 1));
        });
        QElapsedTimer since;
        qint64 ms = -1;
        QString result, question;
        int openings = 0;
        script.on("dialog133", [&](QWidget* d) {
            auto* dlg = static_cast<upgrade::CProgressDialog*>(d);
            if (++openings == 2) {
                // Reset and ready: Start again, or Quit.
                QVERIFY(!dlg->running());
                QVERIFY(button(d, 1012)->isEnabled());
                QVERIFY(click(d, 1020));
                return;
            }
            auto* stop = d->findChild<QPushButton*>("stop");
            QVERIFY(stop && !stop->isEnabled());
            QVERIFY(click(d, 1012));
            QVERIFY(stop->isEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(bar(d, 1262)->value() >= 3, 40000);
            QCOMPARE(edit(d, 1272)->text(), QString("TRANSMITTING"));
            if (how == "kill") {
                since.start();
                sim_->kill();
            } else {
                stop->click();  // the question comes first
            }
        });
        script.on("messageBox", [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box->button(QMessageBox::Yes)) {
                question = box->text();
                if (how == "asked") {
                    // The session ends while the question is up: the question goes by itself.
                    QPointer<QMessageBox> asked = box;
                    since.start();
                    sim_->kill();
                    QTRY_VERIFY_WITH_TIMEOUT(!asked || !asked->isVisible(), 3000);
                    return;
                }
                uitest::screenshot(box, "locallyra-stop-question");
                since.start();
                box->button(QMessageBox::Yes)->click();
                return;
            }
            ms = since.elapsed();
            result = box->text();
            QCOMPARE(box->icon(), QMessageBox::Critical);
            // The session's last lines can still be read beside the box.
            auto* progress = qobject_cast<upgrade::CProgressDialog*>(box->parentWidget());
            QVERIFY(progress && progress->monitor() && progress->monitor()->isVisible());
            QVERIFY(progress->monitor()->text().contains(how == "stop" ? "Stopped by the user" : "COM port lost"));
            screenshot(box, how == "stop" ? "locallyra-stopped" : how == "kill" ? "locallyra-line-lost" : "locallyra-line-lost-under-question");
            box->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(w->run(), 0);
        QCOMPARE(script.seen(), how == "kill"
                                    ? QStringList({"dialog129", "dialog133", "messageBox", "dialog133"})
                                    : QStringList({"dialog129", "dialog133", "messageBox", "messageBox", "dialog133"}));
        qInfo("LocalLyra (%s): %lld ms from the %s to the result", qPrintable(how), ms, qPrintable(how));
        QVERIFY2(ms >= 0 && ms < 2000, qPrintable(QString::number(ms)));
        if (how != "stop") {
            // A dead line is named as one, and the switch holds part of the new software.
            QCOMPARE(result, "ERROR : Too many communication errors !\n\nThe line to the switch was lost (the far end "
                             "closed the line).\n\n" + state(true));
        } else {
            QCOMPARE(question, QString("Stop the upgrade that is running?"));
            QCOMPARE(result, "ERROR : Upgrade stopped by the user !\n\n" + state(true));
        }
    }

    // An image that is no file of the system's size ends the session at once, and the box
    // names the file and why: a FIFO (whose open would block for good), a folder, a short
    // file.
    void aWrongImageIsRefusedAtOnceAndNamed_data() {
        QTest::addColumn<int>("file");  // 1 or 2
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("fifo as file 1") << 1 << "fifo"
                                        << "ERROR : Cannot open binary file !\n\nFile 1 (%1) cannot be read: it is a "
                                           "named pipe (FIFO), not a regular file.\n\n" + state(false);
        QTest::newRow("folder as file 2") << 2 << "folder"
                                          << "ERROR : Cannot open binary file !\n\nFile 2 (%1) cannot be read: it "
                                             "is a folder, not a file.\n\n" + state(false);
        QTest::newRow("short file 2") << 2 << "short"
                                      << "ERROR : Binary file size does not match !\n\nFile 2 (%1) holds 100 bytes; "
                                         "an image of this system holds 524288.\n\n" + state(false);
    }
    void aWrongImageIsRefusedAtOnceAndNamed() {
        QFETCH(int, file);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        RecordedBoxes boxes("locallyra");
        startSim({"--baud", "115200"});
        const QString odd = tmp_.path() + "/img/odd-" + kind;
        QFile::remove(odd);
        QDir(odd).removeRecursively();
        if (kind == "fifo") QCOMPARE(::mkfifo(odd.toLocal8Bit().constData(), 0600), 0);
        if (kind == "folder") QVERIFY(QDir().mkpath(odd));
        if (kind == "short") QVERIFY(writeFileAtomically(odd.toStdString(), std::string(100, 'x')).ok());
        auto w = wizard();
        ModalScript script;
        script.on("dialog129", [&](QWidget* d) {
            edit(d, 1002)->setText(file == 1 ? odd : img("first.bin"));
            edit(d, 1003)->setText(file == 2 ? odd : img("second.bin"));
            QVERIFY(click(d, 1));
        });
        QElapsedTimer since;
        int openings = 0;
        script.on("dialog133", [&](QWidget* d) {
            if (++openings == 1) {
                since.start();
                QVERIFY(click(d, 1012));
                return;
            }
            QVERIFY(click(d, 1020));
        });
        QCOMPARE(w->run(), 0);
        const qint64 ms = since.elapsed();
        QCOMPARE(boxes.shown().size(), 1);
        QCOMPARE(boxes.shown()[0].text, text.arg(odd));
        QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
        QFile::remove(odd);
        QDir(odd).removeRecursively();
    }

    // Port Info on the first opening comes from TpxAdmin's link settings file.
    void portInfoFollowsTheLinkSettings_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("shown");  // COM port, baud rate, parity, data bits, stop bits
        QTest::newRow("no file") << QByteArray() << QStringList{"COM1", "9600", "None", "8", "1"};
        QTest::newRow("all set") << QByteArray("19200 1 7 3 0 3 0\r\nATZ\r\n+++\r\nath0")
                                 << QStringList{"COM3", "19200", "Odd", "7", "2"};
        QTest::newRow("not in the lists") << QByteArray("4800 2 8 1 0 5 0\r\nATZ\r\n+++\r\nath0")
                                          << QStringList{"COM1", "9600", "Even", "8", "1"};
        QTest::newRow("ISDN settings") << QByteArray("38400 0 8 1 0 4 2\r\nATZ\r\n+++\r\nath0")
                                       << QStringList{"COM4", "38400", "None", "8", "1"};
        QTest::newRow("broken file") << QByteArray("300 2 7 3") << QStringList{"COM1", "9600", "None", "8", "1"};
    }
    void portInfoFollowsTheLinkSettings() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, shown);
        setCfgComm(file);
        auto w = wizard();
        ModalScript script;
        QStringList got;
        script.on("dialog129", [&](QWidget* d) {
            for (int id : {1001, 1006, 1007, 1008, 1009}) got << combo(d, id)->currentText();
            QVERIFY(click(d, 2));
        });
        QCOMPARE(w->run(), 0);
        QCOMPARE(got, shown);
    }

    // Later openings show the choices of the last Next, not the file; Settings and Test
    // Method have LocalLyra's rows and ids.
    void laterOpeningsKeepTheLastChoices() {
        RecordedBoxes boxes("locallyra");
        setCfgComm("19200 1 7 3 0 3 0\r\nATZ\r\n+++\r\nath0");
        auto w = wizard();
        ModalScript script;
        int openings = 0;
        script.on("dialog149", [&](QWidget* d) {
            QCOMPARE(d->windowTitle(), QString(" Local SW Upgrade Settings"));
            QCOMPARE(combo(d, 1051)->currentText(), QString("10"));  // Version: 10 s, 3 tries
            QCOMPARE(combo(d, 1057)->currentText(), QString("3"));
            QCOMPARE(combo(d, 1058)->currentText(), QString("5"));  // Data transfer: 5 retransmissions
            QVERIFY(!combo(d, 1053));
            screenshot(d, "locallyra-settings");
            QVERIFY(click(d, 2));
        });
        script.on("dialog134", [&](QWidget* d) {
            QCOMPARE(button(d, 1002)->text(), QString("Restart &Frist"));
            QVERIFY(button(d, 1018)->isChecked());
            screenshot(d, "locallyra-testmethod");
            QVERIFY(click(d, 1003));
            QVERIFY(click(d, 1));
        });
        script.on("dialog129", [&](QWidget* d) {
            ++openings;
            if (openings == 1) {
                QCOMPARE(combo(d, 1001)->currentText(), QString("COM3"));
                QVERIFY(click(d, 1024));
                QVERIFY(click(d, 1019));
                QCOMPARE(w->settings().testMethod, 2);
                combo(d, 1001)->setCurrentIndex(1);
                combo(d, 1009)->setCurrentIndex(0);
                edit(d, 1002)->setText(img("first.bin"));
                edit(d, 1003)->setText(img("second.bin"));
                QVERIFY(click(d, 1));
                return;
            }
            QCOMPARE(combo(d, 1001)->currentText(), QString("COM2"));
            QCOMPARE(combo(d, 1006)->currentText(), QString("19200"));
            QCOMPARE(combo(d, 1009)->currentText(), QString("1"));
            QVERIFY(click(d, 2));
        });
        script.on("dialog133", [&](QWidget* d) {
            QCOMPARE(edit(d, 1001)->text(), QString("COM2"));
            auto* monitor = static_cast<upgrade::CProgressDialog*>(d)->monitor();
            QTRY_VERIFY(monitor && monitor->isVisible());
            QVERIFY(click(d, 1018));  // Back closes the monitor too
            QTRY_VERIFY(static_cast<upgrade::CProgressDialog*>(d)->monitor() == nullptr);
        });
        QCOMPARE(w->run(), 0);
        QCOMPARE(script.seen(), QStringList({"dialog129", "dialog149", "dialog134", "dialog133", "dialog129"}));
        QVERIFY(boxes.shown().isEmpty());
        const local::PortChoice c = w->portChoice();
        QCOMPARE(c.port, 1);
        QCOMPARE(c.stopBits, 0);
    }
};

QTEST_MAIN(TestLocalLyra)
#include "test_locallyra.moc"
