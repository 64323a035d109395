// RemoteLyra as a technician drives it, through the real libcapi20 to tpxsim's simulated
// ISDN network: User Information with its checks and Browse, Settings with the Warning rule,
// Test Method, a session cut off by the switch and a successful one.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <memory>

#include "common/files.h"
#include "remotelyra/ui/remotewizard.h"
#include "ui/uitest.h"
#include "ui/wizardtest.h"
#include "upgrade/ui/progressdialog.h"

using namespace tpx;
using namespace tpx::uitest;

namespace {

// tpxsim --isdn: the simulated network and the switch behind number 0123. Every instance of
// a test run listens on the port the first one got, so ~/.capi20rc stays the same.
class IsdnSim {
public:
    IsdnSim(const QString& capiHome, int port, const QStringList& args) {
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QString(TPX_BIN_DIR) + "/tpxsim", QStringList{"--isdn", QString::number(port), "--capi20rc",
                                                                  capiHome, "--upgrade", "TPX-12", "--seed", "3"} +
                                                          args);
        if (!proc_.waitForStarted(5000)) return;
        static const QRegularExpression listening("ISDN network on 127\\.0\\.0\\.1:(\\d+)");
        QByteArray out;
        for (int i = 0; i < 250 && !listening.match(out).hasMatch(); ++i) {
            proc_.waitForReadyRead(20);
            out += proc_.readAllStandardOutput();
        }
        const auto m = listening.match(out);
        if (m.hasMatch()) port_ = m.captured(1).toInt();
    }
    ~IsdnSim() {
        proc_.terminate();
        if (!proc_.waitForFinished(5000)) proc_.kill();
    }
    int port() const { return port_; }

private:
    QProcess proc_;
    int port_ = 0;
};

}  // namespace

class TestRemoteLyra : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    int port_ = 0;
    std::unique_ptr<IsdnSim> sim_;
    QString home() const { return tmp_.path() + "/home"; }
    QString capiHome() const { return tmp_.path() + "/capihome"; }
    QString img(const char* name) const { return tmp_.path() + "/img/" + name; }
    std::unique_ptr<remote::CRemoteWizard> wizard() {
        return std::make_unique<remote::CRemoteWizard>(home().toStdString(), tmp_.path().toStdString());
    }
    void startSim(const QStringList& args) {
        sim_.reset();
        sim_ = std::make_unique<IsdnSim>(capiHome(), port_, args);
        QVERIFY(sim_->port() > 0);
        port_ = sim_->port();
    }
    // Fills User Information for a good session.
    void fill(QWidget* d) {
        combo(d, 1000)->setCurrentIndex(0);
        edit(d, 1001)->setText("0123");
        edit(d, 1002)->setText(img("first.bin"));
        edit(d, 1003)->setText(img("second.bin"));
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        qputenv("TPX_HOME", home().toUtf8());
        qputenv("XDG_CONFIG_HOME", (tmp_.path() + "/config").toUtf8());
        // libcapi20 finds the simulated network through HOME/.capi20rc.
        QVERIFY(QDir().mkpath(capiHome()));
        qputenv("HOME", capiHome().toUtf8());
        QVERIFY(QDir().mkpath(home()));
        QVERIFY(makeImages(tmp_.path() + "/img"));
    }
    void cleanup() {
        sim_.reset();
        QFile::remove(home() + "/UserInfo.dat");
    }

    // The switch clears the call in the middle of the first file: its message, then the
    // progress dialog from the beginning; the next session upgrades the switch, and Yes on
    // the success dialog leads to User Information for another system.
    void upgradesAfterALostCall() {
        RecordedBoxes boxes("remotelyra");
        const QString dump = tmp_.path() + "/dump";
        QDir().mkpath(dump);
        startSim({"--isdn-rate", "0", "--upgrade-fault", "drop:40"});
        auto w = wizard();
        ModalScript script;
        int userInfo = 0, progress = 0;
        script.on("dialog129", [&](QWidget* d) {
            if (++userInfo == 2) {
                // Another system: the last inputs are offered again.
                QCOMPARE(edit(d, 1001)->text(), QString("0123"));
                QCOMPARE(edit(d, 1002)->text(), img("first.bin"));
                QVERIFY(click(d, 2));
                return;
            }
            fill(d);
            screenshot(d, "remotelyra-userinfo");
            QVERIFY(click(d, 1));
        });
        script.on("dialog133", [&](QWidget* d) {
            auto* dlg = static_cast<upgrade::CProgressDialog*>(d);
            ++progress;
            QCOMPARE(d->windowTitle(), QString(" Remote SW Upgrade Ver 1.2"));
            QCOMPARE(edit(d, 1001)->text(), QString("0123"));
            QTRY_VERIFY(dlg->monitor() && dlg->monitor()->isVisible());
            const QString left = notAtBeginning(d, img("first.bin"), true);
            QVERIFY2(left.isEmpty(), qPrintable(left));
            QCOMPARE(dlg->monitor()->windowTitle(), QString("  Monitor for Remote SW Upgrade"));
            if (progress == 1) {
                QVERIFY(click(d, 1012));
                return;
            }
            // A sound switch on a B-channel of 2 Mbit/s: a transfer to watch.
            startSim({"--isdn-rate", "2000000", "--dump", dump});
            QVERIFY(click(d, 1012));
            QVERIFY(dlg->running());
            // Closing the window asks whether to stop the session (No here).
            boxes.answers = {MessageBox::No};
            d->close();
            QVERIFY(d->isVisible());
            QVERIFY(dlg->running());
            // The monitor can be closed and brought back during the session, text and all.
            QVERIFY(click(dlg->monitor(), 2));
            QTRY_VERIFY(dlg->monitor() == nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(bar(d, 1262)->value() >= 30, 20000);
            QVERIFY(click(d, 1028));
            QVERIFY(dlg->monitor() && dlg->monitor()->text().contains("  Now, transmitting first ROM file .. \n"));
            QCOMPARE(edit(d, 1015)->text(), QString("TPX-12 V2.5"));
            QCOMPARE(edit(d, 1272)->text(), QString("TRANSMITTING"));
            QTRY_VERIFY_WITH_TIMEOUT(dlg->monitor()->text().contains("........"), 10000);
            screenshot(d, "remotelyra-progress");
            screenshot(dlg->monitor(), "remotelyra-monitor");
        });
        script.on("dialog137", [&](QWidget* d) {
            QCOMPARE(d->windowTitle(), QString(" Remote SW Upgrade"));
            screenshot(d, "remotelyra-success");
            QVERIFY(click(d, 1));  // Yes: another system
        });
        QCOMPARE(w->run(), 0);
        QCOMPARE(script.seen(), QStringList({"dialog129", "dialog133", "dialog133", "dialog137", "dialog129"}));
        QCOMPARE(boxes.shown().size(), 2);
        QCOMPARE(describe(boxes.shown()[0]),
                 describe({"RemoteLyra", "ERROR : Abnormal disconnection during data transmission !\n"
                                         "              Please try again in a few minutes\n\n" + state(true),
                           MessageBox::OkOnly, MessageBox::Critical}));
        QCOMPARE(describe(boxes.shown()[1]),
                 describe({"RemoteLyra", QString("Stop the upgrade that is running?"), MessageBox::YesNo, MessageBox::Question}));
        sim_.reset();  // the simulator writes its memory as it ends
        QVERIFY(sameImages(dump, tmp_.path() + "/img"));
        auto info = readFile((home() + "/UserInfo.dat").toStdString());
        QVERIFY(info);
        QCOMPARE(QString::fromStdString(*info), "0123\n" + img("first.bin") + "\n" + img("second.bin") + "\nTPX-12\n");
        QVERIFY(!QDir(tmp_.path() + "/Trace").entryList({"Remote*.prt"}).isEmpty());
    }

    // The network drops the data channel under the transfer and leaves the call up: the
    // lost-line message comes at once. Stop while the call waits for the switch's answer to
    // the service request (a switch that never gives the right one) ends the session within
    // a poll.
    void aLostDataChannelAndAStopDuringTheDialEndAtOnce() {
        RecordedBoxes boxes("remotelyra");
        auto w = wizard();
        ModalScript script;
        int progress = 0;
        QElapsedTimer clock;
        qint64 lostMs = -1, stopMs = -1;
        script.on("dialog129", [&](QWidget* d) {
            fill(d);
            QVERIFY(click(d, 1));
        });
        script.on("dialog133", [&](QWidget* d) {
            auto* dlg = static_cast<upgrade::CProgressDialog*>(d);
            switch (++progress) {
                case 1:
                    startSim({"--isdn-rate", "0", "--isdn-fault", "b3-clear:100"});
                    clock.start();
                    QVERIFY(click(d, 1012));
                    return;
                case 2:
                    lostMs = clock.elapsed();  // its message has been shown meanwhile
                    startSim({"--isdn-rate", "0", "--isdn-fault", "wrong-service"});
                    QVERIFY(click(d, 1012));
                    QTRY_VERIFY_WITH_TIMEOUT(edit(d, 1272)->text() == "SERVICE_REQ" ||
                                                 edit(d, 1272)->text() == "AWAITING_REPLY",
                                             5000);
                    QVERIFY(dlg->running());
                    clock.restart();
                    d->close();  // asks; Yes
                    return;
                default:
                    stopMs = clock.elapsed();
                    QVERIFY(click(d, 1020));  // Quit
            }
        });
        QCOMPARE(w->run(), 0);
        QCOMPARE(boxes.shown().size(), 3);
        QCOMPARE(boxes.shown()[0].text, "ERROR : Abnormal disconnection during data transmission !\n"
                                        "              Please try again in a few minutes\n\n" + state(true));
        QCOMPARE(boxes.shown()[2].text, "ERROR : Upgrade stopped by the user !\n\n" + state(false));
        qInfo("dropped data channel: the message after %lld ms from Start; Stop: %lld ms", lostMs, stopMs);
        QVERIFY2(lostMs >= 0 && lostMs < 3000, qPrintable(QString::number(lostMs)));
        QVERIFY2(stopMs >= 0 && stopMs < 2000, qPrintable(QString::number(stopMs)));
    }

    // Next checks the inputs in order and stays in the dialog; Browse fills a file field.
    void userInformationChecks() {
        RecordedBoxes boxes("remotelyra");
        // A file of two lines: the phone number and the first file; the rest stays empty.
        QVERIFY(writeFileAtomically((home() + "/UserInfo.dat").toStdString(), "0301\nold.bin\n").ok());
        auto w = wizard();
        ModalScript script;
        QStringList texts;
        script.on("browse", [&](QWidget* d) {
            screenshot(d, "remotelyra-browse");
            chooseFile(d, tmp_.path() + "/img/second.bin");
        });
        script.on("dialog129", [&](QWidget* d) {
            QCOMPARE(edit(d, 1001)->text(), QString("0301"));
            QCOMPARE(edit(d, 1002)->text(), QString("old.bin"));
            QCOMPARE(edit(d, 1003)->text(), QString(""));
            QCOMPARE(combo(d, 1000)->currentText(), QString(""));
            auto next = [&] {
                boxes.clear();
                QVERIFY(click(d, 1));
                QVERIFY(d->isVisible());
                QCOMPARE(boxes.shown().size(), 1);
                QCOMPARE(boxes.shown()[0].icon, MessageBox::Warning);
                texts << boxes.shown()[0].text;
            };
            next();
            combo(d, 1000)->setCurrentIndex(1);
            edit(d, 1001)->setText("030 1234");
            next();
            edit(d, 1001)->setText("0301234");
            edit(d, 1002)->setText(".BIN");
            edit(d, 1003)->setText(".BIN");
            next();
            edit(d, 1002)->setText(img("second.bin"));
            QVERIFY(click(d, 1005));  // Browse for the second file
            QCOMPARE(edit(d, 1003)->text(), img("second.bin"));
            next();
            QVERIFY(click(d, 2));
        });
        QCOMPARE(w->run(), 0);
        QCOMPARE(texts, QStringList({"System Name is not specified !", "Phone numbers should be digits !",
                                     "First binary file name is not specified !", "Binary file names are identical !"}));
        // Quit keeps the file as it was.
        auto info = readFile((home() + "/UserInfo.dat").toStdString());
        QVERIFY(info && *info == "0301\nold.bin\n");
    }

    // One changed retry count asks first (No keeps the edit); Set defaults after accepted
    // changes is stored at once; Test Method keeps its choice for the next session.
    void settingsWarnBeforeChangingDefaults() {
        auto w = wizard();
        ModalScript script;
        int settings = 0, warnings = 0;
        script.on("dialog150", [&](QWidget* d) {
            ++warnings;
            QCOMPARE(d->windowTitle(), QString(" Remote SW Upgrade"));
            if (warnings == 1) screenshot(d, "remotelyra-warning");
            QVERIFY(click(d, warnings == 1 ? 2 : 1));  // No, then Yes
        });
        script.on("dialog149", [&](QWidget* d) {
            ++settings;
            if (settings == 1) {
                QCOMPARE(d->windowTitle(), QString(" Remote SW Upgrade Settings"));
                QCOMPARE(combo(d, 1049)->currentText(), QString("10"));  // Line connection 10 s, 3 tries
                QCOMPARE(combo(d, 1055)->currentText(), QString("3"));
                QCOMPARE(combo(d, 1052)->count(), 60);
                QCOMPARE(combo(d, 1058)->count(), 11);
                QVERIFY(button(d, 1045)->isChecked());
                screenshot(d, "remotelyra-settings");
                combo(d, 1058)->setCurrentIndex(7);  // Data transfer: 7 tries
                button(d, 1046)->click();
                QVERIFY(click(d, 1));
                QCOMPARE(warnings, 1);
                QVERIFY(d->isVisible());  // No: still here, with the edit
                QCOMPARE(combo(d, 1058)->currentText(), QString("7"));
                QVERIFY(click(d, 1));     // Yes
                QVERIFY(!d->isVisible());
                return;
            }
            if (settings == 2) {
                QCOMPARE(combo(d, 1058)->currentText(), QString("7"));
                QVERIFY(button(d, 1046)->isChecked());
                QVERIFY(click(d, 3));  // Set defaults
                QCOMPARE(combo(d, 1058)->currentText(), QString("3"));
                QVERIFY(button(d, 1045)->isChecked());
                QVERIFY(click(d, 1));
                QVERIFY(!d->isVisible());
                return;
            }
            // Cancel keeps nothing of what was changed.
            combo(d, 1049)->setCurrentIndex(0);
            QVERIFY(click(d, 2));
        });
        script.on("dialog134", [&](QWidget* d) {
            QCOMPARE(d->windowTitle(), QString(" Test Method"));
            QVERIFY(button(d, 1016)->isChecked());
            screenshot(d, "remotelyra-testmethod");
            QVERIFY(click(d, 1026));
            QVERIFY(click(d, 1));
        });
        std::vector<upgrade::Phase> afterFirst;
        script.on("dialog129", [&](QWidget* d) {
            QVERIFY(click(d, 4));
            QCOMPARE(warnings, 2);
            afterFirst = w->settings().timing;
            QCOMPARE(w->settings().traceLevel, 0);
            QVERIFY(click(d, 4));
            QCOMPARE(warnings, 2);
            QVERIFY(click(d, 4));
            QVERIFY(click(d, 3));
            QVERIFY(click(d, 2));
        });
        QCOMPARE(w->run(), 0);
        QCOMPARE(afterFirst[3].retries, 7);
        QCOMPARE(w->settings().timing[3].retries, 3);
        QCOMPARE(w->settings().timing[0].wait, 10);
        QCOMPARE(w->settings().traceLevel, 2);
        QCOMPARE(w->settings().testMethod, 1);
    }
};

QTEST_MAIN(TestRemoteLyra)
#include "test_remotelyra.moc"
