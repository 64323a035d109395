// The Sub Function dialog on a real X server, driven by real input events (xdotool), with a
// window manager and without one (tests/ui/run_x11.sh): a value typed into a field is sent,
// the save question belongs to the dialog, and a correction typed after the question reaches
// the switch too. Nothing here activates a window by itself: the clicks do, as the user's do.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "common/files.h"
#include "platform/ui/messagebox.h"
#include "tpxadmin/ui/commandtreedialog.h"
#include "tpxadmin/ui/mainframe.h"
#include "tpxadmin/ui/subfunctiondialog.h"
#include "ui/adminuitest.h"
#include "ui/uitest.h"

using namespace tpx;
using namespace tpx::admin;

class TestFocus : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    std::unique_ptr<uitest::SimProcess> sim_;
    QStringList shown_;
    QString wm_ = qEnvironmentVariable("TPX_X11_WM", "none");
    QString home() const { return tmp_.path() + "/home"; }
    QString dump() const { return tmp_.path() + "/dump"; }
    QString keys() const { return uitest::loggedKeys(tmp_.path() + "/keys.log"); }
    // What the switch stored for `field` of the DSS console, as "BUTTON 3=111".
    QString stored(const QString& field) const {
        const auto text = readFile((dump() + "/programs.txt").toStdString());
        for (const QString& line : QString::fromStdString(text.value_or("")).split('\n'))
            if (line.startsWith("DSS CONSOLE|") && line.contains("|" + field + "=")) return line.section('|', 2);
        return {};
    }

    // Real input through the X server.
    static void xdotool(const QStringList& args) { QCOMPARE(QProcess::execute("xdotool", args), 0); }
    static void clickOn(QWidget* w) {
        const QPoint at = w->mapToGlobal(w->rect().center());
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        QTest::qWait(200);
    }
    static void type(const QString& text) {
        xdotool({"type", "--delay", "60", text});
        QTest::qWait(200);
    }
    static void key(const QString& name) {
        xdotool({"key", name});
        QTest::qWait(200);
    }
    // Tab leaves the field: the save question comes up (inside the dialog's own handling of
    // the focus change), belongs to the dialog, and gets Yes by a click on it.
    void tabAndAnswerYes(QWidget* dialog, const QString& picture) {
        bool answered = false;
        uitest::whenModal("messageBox", [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QCOMPARE(box->parentWidget(), dialog);
            QVERIFY(QTest::qWaitForWindowExposed(box));
            if (!picture.isEmpty()) uitest::screenshot(box, picture);
            clickOn(box->button(QMessageBox::Yes));
            answered = true;
        });
        key("Tab");
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 5000);
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        QVERIFY(uitest::setUpAdminTest(tmp_.path(), &shown_));
        QVERIFY(QDir().mkpath(dump()));
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    }
    void cleanup() { sim_.reset(); }

    void aCorrectionAfterTheSaveQuestionReachesTheSwitch() {
        sim_ = std::make_unique<uitest::SimProcess>(
            tmp_.path() + "/com1", QStringList{"--baud", "38400", "--password", "", "--key-log",
                                               tmp_.path() + "/keys.log", "--dump", dump()});
        QVERIFY(sim_->ok());
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.action(kCmdPort)->trigger();
        uitest::whenModal("passwordDialog", [](QWidget* d) { d->findChild<QAbstractButton*>("1")->click(); });
        frame.action(kCmdAdmin)->trigger();
        CCommandTreeDialog* tree = frame.commandTreeDialog();
        QVERIFY(tree && QTest::qWaitForWindowExposed(tree));
        QTRY_VERIFY_WITH_TIMEOUT(keys().endsWith("56"), 5000);
        auto found = tree->treeWidget()->findItems("DSS Console Buttons", Qt::MatchExactly | Qt::MatchRecursive);
        QVERIFY(!found.isEmpty());
        tree->treeWidget()->setCurrentItem(found.first());
        tree->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QTRY_VERIFY_WITH_TIMEOUT(frame.subFunctionDialog(), 5000);
        CSubFunctionDialog* dlg = frame.subFunctionDialog();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        QTRY_VERIFY_WITH_TIMEOUT(dlg->findChild<QPlainTextEdit*>("1256")->toPlainText().contains("DSS CONSOLE"), 5000);
        auto* button3 = qobject_cast<QLineEdit*>(dlg->control(2));
        QVERIFY(button3);
        // The boxes are real from here on.
        MessageBox::setAnswerer(nullptr);

        // The first click into the fresh dialog, a value, Tab: the question, Yes: stored.
        qInfo("window manager: %s", qPrintable(wm_));
        clickOn(button3);
        type("111");
        tabAndAnswerYes(dlg, "focus-save-question-" + wm_);
        QTRY_COMPARE_WITH_TIMEOUT(stored("BUTTON 3"), QString("BUTTON 3=111"), 10000);
        // The keyboard is back in the dialog, in the field the program named.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(dlg), 5000);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(button3));

        // The correction: the same field again, another value, Tab, Yes: stored as well.
        clickOn(button3);
        key("ctrl+a");
        type("112");
        QCOMPARE(button3->text(), QString("112"));
        tabAndAnswerYes(dlg, {});
        QTRY_COMPARE_WITH_TIMEOUT(stored("BUTTON 3"), QString("BUTTON 3=112"), 10000);
        uitest::screenshot(dlg, "focus-sub-function-" + wm_);

        uitest::answerBoxes(&shown_);
        dlg->findChild<QPushButton*>("2")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!frame.subFunctionDialog(), 5000);
        tree->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!frame.commandTreeDialog(), 5000);
        frame.action(kCmdPort)->trigger();
    }
};

QTEST_MAIN(TestFocus)
#include "test_focus.moc"
