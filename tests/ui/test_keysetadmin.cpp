// TpxAdmin's Keyset Admin and help dialogs as a user drives them, against tpxsim on a real
// pseudo-terminal: hot keys and buttons reach the switch, the display and lamps follow it,
// the command list walks to programs; the help is searched, edited and saved.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QScreen>
#include <QTreeWidget>
#include <memory>

#include "common/files.h"
#include "platform/ui/messagebox.h"
#include "tpxadmin/ui/helpdialog.h"
#include "tpxadmin/ui/keysetadmindialog.h"
#include "tpxadmin/ui/mainframe.h"
#include "ui/adminuitest.h"
#include "ui/uitest.h"

using namespace tpx;
using namespace tpx::admin;

class TestKeysetAdmin : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    std::unique_ptr<uitest::SimProcess> sim_;
    QStringList shown_;
    QString home() const { return tmp_.path() + "/home"; }
    QString keyLog() const { return tmp_.path() + "/keys.log"; }
    // The key codes tpxsim received in administration, as "253 56 ...".
    QString keys() const { return uitest::loggedKeys(keyLog()); }
    // Waits until the key log ends with `tail`.
    bool keysEndWith(const QString& tail, int ms = 4000) {
        for (int i = 0; i < ms / 20 && !keys().endsWith(tail); ++i) QTest::qWait(20);
        return keys().endsWith(tail);
    }
    void startSim(const QStringList& args) {
        sim_.reset();
        QFile::remove(keyLog());
        sim_ = std::make_unique<uitest::SimProcess>(
            tmp_.path() + "/com1", QStringList{"--baud", "38400", "--password", "", "--key-log", keyLog()} + args);
        QVERIFY(sim_->ok());
        shown_.clear();
    }
    // Port Open, Keyset adm (login answered): the replica, in programming.
    CKeysetAdminDialog* openKeyset(CMainFrame& frame) {
        frame.action(kCmdPort)->trigger();
        uitest::whenModal("passwordDialog", [](QWidget* dlg) { dlg->findChild<QAbstractButton*>("1")->click(); });
        frame.action(kCmdKeysetAdm)->trigger();
        CKeysetAdminDialog* dlg = frame.keysetAdminDialog();
        if (!dlg || !QTest::qWaitForWindowExposed(dlg)) return nullptr;
        return keysEndWith("56") ? dlg : nullptr;
    }
    static QString display(CKeysetAdminDialog* dlg) {
        return dlg->findChild<QPlainTextEdit*>("1415")->toPlainText();
    }
    static bool lit(CKeysetAdminDialog* dlg, int n) { return dlg->button(flexButton(n))->isChecked(); }
    // A key as the user presses it: to the control holding the focus.
    static void press(CKeysetAdminDialog* dlg, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = dlg->focusWidget() ? dlg->focusWidget() : dlg;
        QTest::keyClick(target, key, mods);
    }
    // Selects `text` in the command list and presses Enter there.
    static void run(CKeysetAdminDialog* dlg, const QString& text) {
        QTreeWidget* list = dlg->commandList();
        auto found = list->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        QVERIFY2(!found.isEmpty(), qPrintable(text));
        list->setCurrentItem(found.first());
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        QVERIFY(uitest::setUpAdminTest(tmp_.path(), &shown_));
    }
    void cleanup() { sim_.reset(); }

    void replicaDrivesAClassicSwitch() {
        startSim({});  // TPX560
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        CKeysetAdminDialog* dlg = openKeyset(frame);
        QVERIFY(dlg);
        QCOMPARE(dlg->objectName(), QString("dialog168"));
        QCOMPARE(dlg->windowTitle(), QString("Keyset Admin"));
        // Within the screen (the offscreen one is 800 x 800): what does not fit scrolls, and
        // the dialog shrinks to what 1600 x 1000 at a scale factor of 2 leaves (800 x 500, less
        // a window manager's frame).
        const QRect avail = dlg->screen()->availableGeometry();
        const QSize small(780, 450);
        QVERIFY2(avail.contains(dlg->frameGeometry()) && dlg->minimumSize().boundedTo(small) == dlg->minimumSize() &&
                     dlg->minimumSizeHint().boundedTo(small) == dlg->minimumSizeHint(),
                 qPrintable(QString("%1 x %2 (at least %3 x %4) on %5 x %6")
                                .arg(dlg->frameGeometry().width())
                                .arg(dlg->frameGeometry().height())
                                .arg(dlg->minimumSizeHint().width())
                                .arg(dlg->minimumSizeHint().height())
                                .arg(avail.width())
                                .arg(avail.height())));
        QVERIFY(!frame.action(kCmdKeysetAdm)->isEnabled());
        for (int id = 1366; id <= 1414; ++id) QVERIFY2(dlg->button(id), qPrintable(QString::number(id)));
        QVERIFY(dlg->button(flexButton(7))->isCheckable());
        QCOMPARE(dlg->button(flexButton(7))->text(), QString("Flex 7"));
        QCOMPARE(dlg->button(kButtonTransPgm)->text(), QString("Trns/PGM"));
        QCOMPARE(dlg->button(kDialHash)->text(), QString("#"));
        QVERIFY(dlg->findChild<QPlainTextEdit*>("1431")->toPlainText().startsWith("F1-F12: Flex 1-Flex 12\n"));
        QTreeWidget* list = dlg->commandList();
        QCOMPARE(list->topLevelItem(0)->text(0), QString("Command"));
        QVERIFY(list->topLevelItem(0)->isExpanded());
        QVERIFY(!list->currentItem());
        QTRY_VERIFY_WITH_TIMEOUT(display(dlg).startsWith("PGM MODE"), 3000);
        QVERIFY(list->hasFocus());

        // A program from the list: TRANS/PGM, its code; the display and lamps follow.
        run(dlg, "Day/Night Mode");
        QVERIFY2(keysEndWith("56 1 3"), qPrintable(keys()));
        QTRY_VERIFY_WITH_TIMEOUT(display(dlg).startsWith("DAY/NIGHT MODE"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(lit(dlg, 1), 3000);  // Day is in force
        // F2 presses Flex 2 (Night): its lamp lights, Day's goes out.
        press(dlg, Qt::Key_F2);
        QVERIFY(keysEndWith("56 1 3 14"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dlg->button(flexButton(2))));
        QTRY_VERIFY_WITH_TIMEOUT(lit(dlg, 2) && !lit(dlg, 1), 3000);
        // A click on the lit button leaves it lit.
        QTest::mouseClick(dlg->button(flexButton(2)), Qt::LeftButton);
        QVERIFY(keysEndWith("14 14"));
        QVERIFY(lit(dlg, 2));
        QTest::qWait(300);
        QVERIFY(lit(dlg, 2));
        uitest::screenshot(dlg, "keyset-admin");
        // Enter on a button is Hold/Save.
        press(dlg, Qt::Key_Return);
        QVERIFY(keysEndWith("14 14 41 41"));

        // Ctrl+1 Ctrl+5 is Flex 15, which the program has not: the error tone, message 21.
        const QString tone = QString::fromStdString(frame.shell().messages().text[21]).trimmed();
        press(dlg, Qt::Key_1, Qt::ControlModifier);
        press(dlg, Qt::Key_5, Qt::ControlModifier);
        QVERIFY(keysEndWith("41 41 27"));
        QTRY_VERIFY_WITH_TIMEOUT(shown_.contains(tone), 3000);
        // Ctrl+3 Ctrl+0: no such button, message 40; nothing goes out.
        press(dlg, Qt::Key_3, Qt::ControlModifier);
        press(dlg, Qt::Key_0, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(shown_.contains(QString::fromStdString(frame.shell().messages().text[40]).trimmed()), 2000);
        // Digits, # and the letter keys; Backspace is TRANS/PGM.
        press(dlg, Qt::Key_4);
        press(dlg, Qt::Key_NumberSign, Qt::ShiftModifier);
        press(dlg, Qt::Key_S);
        press(dlg, Qt::Key_PageDown);
        press(dlg, Qt::Key_Backspace);
        QVERIFY2(keysEndWith("27 4 12 48 53 56"), qPrintable(keys()));
        QTRY_VERIFY_WITH_TIMEOUT(display(dlg).startsWith("PGM MODE"), 3000);

        // Esc: the replica closes, the switch returns to idle.
        press(dlg, Qt::Key_Escape);
        QVERIFY(keysEndWith("51"));
        QTRY_VERIFY_WITH_TIMEOUT(!frame.keysetAdminDialog(), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(frame.statusText(), QString("Ready"), 3000);
        QVERIFY(frame.action(kCmdKeysetAdm)->isEnabled());
    }

    void replicaWalksTheLyraMenus() {
        startSim({"--model", "4"});  // TPX-LYRA
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        CKeysetAdminDialog* dlg = openKeyset(frame);
        QVERIFY(dlg);
        QTRY_VERIFY_WITH_TIMEOUT(display(dlg).startsWith("PGM MODE"), 3000);
        // From the top: Station, Buttons, Flex Buttons.
        run(dlg, "Flex Buttons");
        QVERIFY2(keysEndWith("56 14 16 13"), qPrintable(keys()));
        QTRY_VERIFY_WITH_TIMEOUT(display(dlg).startsWith("FLEX BUTTONS"), 3000);
        // Its neighbour: one REDIAL up, then its key.
        run(dlg, "DSS Console");
        QVERIFY2(keysEndWith("13 43 14"), qPrintable(keys()));
        QTRY_VERIFY_WITH_TIMEOUT(display(dlg).startsWith("DSS CONSOLE"), 3000);
        // Home steps up by hand; a double-click on a leaf runs it.
        press(dlg, Qt::Key_Home);
        QVERIFY(keysEndWith("14 43"));
        QTRY_VERIFY_WITH_TIMEOUT(display(dlg).startsWith("BUTTONS"), 3000);
        auto found = dlg->commandList()->findItems("Day/Night Mode", Qt::MatchExactly | Qt::MatchRecursive);
        QVERIFY(!found.isEmpty());
        QTreeWidgetItem* item = found.first();
        item->parent()->setExpanded(true);
        dlg->commandList()->scrollToItem(item);
        dlg->commandList()->setCurrentItem(item);
        QTest::qWait(50);  // the list lays out the opened group
        const QRect r = dlg->commandList()->visualItemRect(item);
        QVERIFY(r.isValid());
        QTest::mouseClick(dlg->commandList()->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(dlg->commandList()->viewport(), Qt::LeftButton, {}, r.center());
        QVERIFY2(keysEndWith("43 56 13 15"), qPrintable(keys()));
        QTRY_VERIFY_WITH_TIMEOUT(display(dlg).startsWith("DAY/NIGHT MODE"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(lit(dlg, 1), 3000);
        uitest::screenshot(dlg, "keyset-admin-lyra");
        dlg->close();
        QVERIFY(keysEndWith("51"));
    }

    void helpIsSearchedEditedAndSaved() {
        startSim({});
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        const QString file = home() + "/Help/tpxadm.hlp";
        const std::string before = *readFile(file.toStdString());

        frame.action(kCmdHelpContents)->trigger();
        CHelpDialog* help = frame.helpDialog();
        QVERIFY(help);
        QVERIFY(QTest::qWaitForWindowExposed(help));
        QCOMPARE(help->windowTitle(), QString("Help on Remote Admin Programming"));
        QVERIFY(!frame.action(kCmdHelpContents)->isEnabled());
        auto* combo = help->findChild<QComboBox*>("1314");
        auto* list = help->findChild<QListWidget*>("1317");
        auto* contents = help->findChild<QPlainTextEdit*>("1315");
        auto* save = help->findChild<QAbstractButton*>("1316");
        QVERIFY(combo && list && contents && save);
        QCOMPARE(list->count(), static_cast<int>(parseHelpFile(before).size()));
        QCOMPARE(combo->count(), list->count());
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(combo->currentText(), list->item(0)->text());
        QVERIFY(save->hasFocus());

        // Typing: a subject's beginning, then a key word.
        combo->lineEdit()->setFocus();
        combo->lineEdit()->clear();
        QTest::keyClicks(combo->lineEdit(), "program 4");
        QVERIFY(list->currentItem()->text().startsWith("Program 45: Software Version"));
        QVERIFY(contents->toPlainText().contains("VERSION 4.0Aa"));
        combo->lineEdit()->clear();
        QTest::keyClicks(combo->lineEdit(), "CLOC");
        QVERIFY(list->currentItem()->text().startsWith("Program 10: System Time"));
        QCOMPARE(combo->currentText(), QString("CLOC"));
        QTest::keyClick(combo->lineEdit(), Qt::Key_K);  // the whole word finds nothing new
        QVERIFY(list->currentItem()->text().startsWith("Program 10: System Time"));

        // An edit stays when another subject is shown, and Save writes the file.
        contents->setFocus();
        contents->moveCursor(QTextCursor::End);
        QTest::keyClicks(contents, "Site note: the clock is set from the switch room.");
        const int timeRow = list->currentRow();
        list->setCurrentRow(timeRow + 1);
        QVERIFY(!contents->toPlainText().contains("Site note"));
        list->setCurrentRow(timeRow);
        QVERIFY(contents->toPlainText().contains("Site note"));
        uitest::screenshot(help, "help-dialog");
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(shown_.contains(QString::fromStdString(frame.shell().messages().text[32]).trimmed()));
        const std::string after = *readFile(file.toStdString());
        const std::string note = "Site note: the clock is set from the switch room.";
        QVERIFY(after.find("00.\r\n" + note + "_\\}\r\n\f\r\n") != std::string::npos);
        QCOMPARE(after.size(), before.size() + note.size());
        QCOMPARE(combo->currentText(), list->item(timeRow)->text());

        // Ctrl+Tab goes between the help and the working dialog.
        CKeysetAdminDialog* dlg = openKeyset(frame);
        QVERIFY(dlg);
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        press(dlg, Qt::Key_Tab, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(help->isActiveWindow(), 2000);
        QTest::keyClick(help->focusWidget() ? help->focusWidget() : help, Qt::Key_Tab, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->isActiveWindow(), 2000);
        dlg->close();
        QVERIFY(keysEndWith("51"));

        // Closing drops unsaved edits; the command is there again.
        contents->setPlainText("dropped");
        help->close();
        QTRY_VERIFY_WITH_TIMEOUT(!frame.helpDialog(), 2000);
        QVERIFY(frame.action(kCmdHelpContents)->isEnabled());
        QCOMPARE(*readFile(file.toStdString()), after);
    }
};

QTEST_MAIN(TestKeysetAdmin)
#include "test_keysetadmin.moc"
