// Dialogs 147 "Speed Dial Program" and 156 "Station Name Program" as a user drives them from
// the main frame, against tpxsim on a real pseudo-terminal: the table comes in, a row is
// edited by keys, Update TPX stores that row alone, Write File writes the table.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <memory>

#include "common/files.h"
#include "platform/ui/messagebox.h"
#include "tpxadmin/ui/gridctrl.h"
#include "tpxadmin/ui/mainframe.h"
#include "tpxadmin/ui/tabledialog.h"
#include "ui/adminuitest.h"
#include "ui/uitest.h"

using namespace tpx;
using namespace tpx::admin;

// Drives the Speed Dial and Station Name dialogs from a real main frame while tpxsim plays the
// switch on a pseudo-terminal. init() removes the simulator's store log, starts a fresh simulator
// and clears shown_, so each test sees only its own messages and stores. A test opens its dialog
// through Port Open and the command, waits for message 42 to appear in shown_, edits cells with
// key events, presses Update TPX and reads back the f6 or f4 lines the simulator logged, then
// writes a file and closes. closeDialog triggers the Port command again, so the next test starts
// with the port as open() found it.
class TestTableDialogs : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    std::unique_ptr<uitest::SimProcess> sim_;
    QStringList shown_;
    QString home() const { return tmp_.path() + "/home"; }
    QString storeLog() const { return tmp_.path() + "/store.log"; }
    // Missing log: value_or gives an empty text, whose single empty line matches no non-empty
    // prefix, so the result is an empty list.
    QStringList stores(const QString& prefix) const {
        QStringList lines;
        auto text = readFile(storeLog().toStdString());
        for (const QString& l : QString::fromStdString(text.value_or("")).split('\n'))
            if (l.startsWith(prefix)) lines << l;
        return lines;
    }
    // Trimmed so it compares equal to the message text as it was shown and recorded in shown_.
    QString message(CMainFrame& frame, int n) {
        return QString::fromStdString(frame.shell().messages().text[n]).trimmed();
    }
    // Port Open, then the command with the login's password dialog answered.
    CTableDialog* open(CMainFrame& frame, int command) {
        // The table commands are enabled only after Port Open; if the command stays disabled this
        // returns null and the caller's QVERIFY fails.
        frame.action(kCmdPort)->trigger();
        if (!frame.action(command)->isEnabled()) return nullptr;
        // The handler is registered before the trigger because the password dialog is modal and
        // the trigger does not return until it closes.
        uitest::whenModal("passwordDialog", [](QWidget* dlg) { dlg->findChild<QAbstractButton*>("1")->click(); });
        frame.action(command)->trigger();
        return frame.tableDialog();
    }
    // Write File (1304) or Read File (1303) with `path` typed into its file dialog.
    void fileButton(CTableDialog* dlg, const char* button, const QString& path) {
        // Only button "1304" (Write File) expects a save dialog; any other button name is checked
        // as an open dialog.
        const auto mode = QString(button) == "1304" ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen;
        uitest::whenModal("tableFileDialog", [path, mode](QWidget* d) {
            auto* fd = qobject_cast<QFileDialog*>(d);
            QVERIFY(fd);
            QCOMPARE(fd->acceptMode(), mode);
            uitest::chooseFile(fd, path);
        });
        dlg->findChild<QAbstractButton*>(button)->click();
    }
    void writeFileAs(CTableDialog* dlg, const QString& path) { fileButton(dlg, "1304", path); }
    void readFileFrom(CTableDialog* dlg, const QString& path) { fileButton(dlg, "1303", path); }
    void closeDialog(CMainFrame& frame, CTableDialog* dlg) {
        dlg->findChild<QAbstractButton*>("2")->click();
        // Waits for the frame to drop its dialog, then for the status text to return to Ready,
        // before checking that the command can run again.
        QTRY_VERIFY_WITH_TIMEOUT(frame.tableDialog() == nullptr, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(frame.statusText(), QString("Ready"), 3000);
        QVERIFY(frame.action(kCmdSysSpeed)->isEnabled());
        frame.action(kCmdPort)->trigger();
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        QVERIFY(uitest::setUpAdminTest(tmp_.path(), &shown_));
    }
    void init() {
        QFile::remove(storeLog());
        sim_ = std::make_unique<uitest::SimProcess>(
            tmp_.path() + "/com1",
            QStringList{"--baud", "115200", "--password", "", "--seed", "5", "--store-log", storeLog()});
        QVERIFY(sim_->ok());
        shown_.clear();
    }
    void cleanup() { sim_.reset(); }

    void speedDialThroughDialog147() {
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        CTableDialog* dlg = open(frame, kCmdSysSpeed);
        QVERIFY(dlg);
        QCOMPARE(dlg->objectName(), QString("dialog147"));
        QCOMPARE(dlg->windowTitle(), QString("Speed Dial Program"));
        QVERIFY(!frame.action(kCmdStaName)->isEnabled());  // one working dialog at a time
        auto* grid = dlg->findChild<CGridCtrl*>("1302");
        QVERIFY(grid);
        QCOMPARE(grid->rowCount(), 800);
        QStringList headers;
        for (int c = 0; c < grid->columnCount(); ++c) headers << grid->horizontalHeaderItem(c)->text();
        QCOMPARE(headers.join('|'), QString("Bin no|CO/COG|No|Phone Number|Name"));
        // 816 is in twips (1440 per inch), so at 96 dpi the column is 816*96/1440 = 54 pixels
        // after integer division.
        QCOMPARE(grid->columnWidth(1), 816 * grid->logicalDpiX() / 1440);
        QCOMPARE(grid->font().pointSize(), 9);

        auto* progress = frame.findChild<QProgressBar*>("progress");
        QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() && progress->value() > 20, 10000);
        QVERIFY(frame.statusText().startsWith("Wait bin"));
        uitest::screenshot(&frame, "tpxadmin-speed-dial-loading");
        QTRY_VERIFY_WITH_TIMEOUT(shown_.contains(message(frame, 42)), 20000);
        QCOMPARE(frame.statusText(), QString("Ready"));
        QVERIFY(!progress->isVisible());
        // Row r holds bin 200 + r, so the 800 rows run from 200 to 999.
        QCOMPARE(grid->textMatrix(0, 0), QString("200"));
        int filled = 0, empty = -1;
        // Counts rows whose CO/COG cell is not "None" and keeps the first row that is, as the
        // place for the new entry.
        for (int r = 0; r < 800; ++r) {
            if (grid->textMatrix(r, 1) != "None") ++filled;
            else if (empty < 0) empty = r;
        }
        QVERIFY(filled > 100 && empty >= 0);

        // The first empty bin by keys: Space makes it CO, then its line, number and name.
        grid->setFocus();
        grid->setCurrentCell(empty, 1);
        QTest::keyClick(grid, Qt::Key_Space);
        grid->setCurrentCell(empty, 2);
        // Three keys typed; the third is refused because the column holds two characters.
        QTest::keyClicks(grid, "712");  // the column holds two characters
        grid->setCurrentCell(empty, 3);
        QTest::keyClicks(grid, "5550100");
        grid->setCurrentCell(empty, 4);
        QTest::keyClicks(grid, "pizza");
        QCOMPARE(grid->textMatrix(empty, 1), QString("CO"));
        QCOMPARE(grid->textMatrix(empty, 2), QString("71"));
        QCOMPARE(grid->textMatrix(empty, 4), QString("PIZZA"));
        // Backspace removes the last A and typing A puts it back, so the name reads PIZZA again.
        QTest::keyClick(grid, Qt::Key_Backspace);
        QTest::keyClick(grid, Qt::Key_A);
        QCOMPARE(grid->textMatrix(empty, 4), QString("PIZZA"));
        grid->scrollToItem(grid->item(empty, 1));
        uitest::screenshot(dlg, "tpxadmin-speed-dial");

        // For example, empty row 5 gives bin 205, which the store line carries as the bytes 00 and
        // cd.
        const int bin = 200 + empty;
        dlg->findChild<QAbstractButton*>("1305")->click();
        QTRY_VERIFY_WITH_TIMEOUT(shown_.contains(message(frame, 43)), 10000);
        const QStringList f6 = stores("f6");
        QCOMPARE(f6.size(), 1);
        // The f6 line must begin with the bin's high and low byte as two-digit hex, followed by
        // the fixed bytes this test expects.
        QVERIFY(f6[0].startsWith(QString("f6 %1 %2 46 20 35 35 35")
                                      .arg(bin >> 8, 2, 16, QChar('0'))
                                      .arg(bin & 255, 2, 16, QChar('0'))));

        // A path longer than the title shows.
        QVERIFY(QDir().mkpath(home() + "/user/sites of the northern region"));
        const QString spd = home() + "/user/sites of the northern region/ui.spd";
        // Longer than 45 characters, so the title must cut the path to "..." plus its last 45
        // characters.
        QVERIFY(spd.size() > 45);
        writeFileAs(dlg, spd);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(spd), 5000);
        const std::string text = readFile(spd.toStdString()).value_or("");
        QVERIFY(text.find(std::to_string(bin) + " CO 71 5550100 PIZZA\r\n") != std::string::npos);
        // The written file still contains the last bin, 999.
        QVERIFY(text.rfind("999 ", text.size() - 1) != std::string::npos);
        QCOMPARE(dlg->windowTitle(), QString("Speed Dial Program Write File: ...") + spd.right(45));
        // After Write File, the current row is back at the top.
        QCOMPARE(grid->currentRow(), 0);

        // Read File checks the whole file first: a line with a control character in it is
        // shown escaped in a message box and no cell changes, not even those of the good
        // lines before it.
        QString hostile = QString::fromStdString(text);
        // The good copy of the edited row is turned into None, so any cell applied before the bad
        // line is reached would show up at row `empty`.
        hostile.replace(QString("%1 CO 71 5550100 PIZZA").arg(bin), QString("%1 None").arg(bin));
        // An escape sequence and a bell on the last line make the whole file fail its check.
        hostile += QString("%1 CO 1 555 \x1b[2J\a\r\n").arg(bin + 1);
        const QString bad = home() + "/user/hostile.spd";
        QVERIFY(writeFileAtomically(bad.toStdString(), hostile.toStdString()).ok());
        shown_.clear();
        readFileFrom(dlg, bad);
        QTRY_COMPARE_WITH_TIMEOUT(shown_.size(), 1, 5000);
        // The bad line is the last one and ends with \r\n, so its line number equals the count of
        // newlines; the control characters come back escaped as \x1b and \x07.
        QCOMPARE(shown_[0], QString("line %1: the character \"\\x1b\" is not one the table holds: \"%2 CO 1 555 "
                                    "\\x1b[2J\\x07\"")
                                .arg(hostile.count('\n'))
                                .arg(bin + 1));
        // Row `empty` still shows CO and PIZZA, so none of the good lines before the bad one was
        // applied.
        QCOMPARE(grid->textMatrix(empty, 1), QString("CO"));
        QCOMPARE(grid->textMatrix(empty, 4), QString("PIZZA"));
        // The Read File title shows the whole path when it fits in 45 characters, and "..." plus
        // the last 45 otherwise.
        QCOMPARE(dlg->windowTitle(), QString("Speed Dial Program Read File: ") + (bad.size() > 45 ? "..." + bad.right(45) : bad));

        // PageDown moves the current cell to the new top row and keeps it in column 1.
        QTest::keyClick(grid, Qt::Key_PageDown);
        QVERIFY(grid->currentRow() > 0);
        QCOMPARE(grid->currentRow(), grid->topRow());
        QCOMPARE(grid->currentColumn(), 1);
        closeDialog(frame, dlg);
    }

    void stationNamesThroughDialog156() {
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        CTableDialog* dlg = open(frame, kCmdStaName);
        QVERIFY(dlg);
        QCOMPARE(dlg->objectName(), QString("dialog156"));
        auto* grid = dlg->findChild<CGridCtrl*>("1310");
        QVERIFY(grid);
        // 48 rows of 8 columns hold the station pairs side by side; row 0 starts at station 100.
        QCOMPARE(grid->rowCount(), 48);
        QCOMPARE(grid->columnCount(), 8);
        QTRY_VERIFY_WITH_TIMEOUT(shown_.contains(message(frame, 42)), 10000);
        QCOMPARE(grid->textMatrix(0, 0), QString("100"));
        QVERIFY(!grid->textMatrix(0, 2).isEmpty());  // the 49th station heads the second pair

        grid->setFocus();
        grid->setCurrentCell(1, 1);
        // Delete clears the name; the typed lower case is stored in upper case, and the cell takes
        // at most seven characters.
        QTest::keyClick(grid, Qt::Key_Delete);
        QTest::keyClicks(grid, "new one");  // seven characters
        QTest::keyClick(grid, Qt::Key_X);   // an eighth is not taken
        QCOMPARE(grid->textMatrix(1, 1), QString("NEW ONE"));
        grid->setCurrentCell(1, 0);
        // Digits typed into the number column are ignored, so row 1 still reads 101.
        QTest::keyClick(grid, Qt::Key_9);  // the numbers are the switch's
        QCOMPARE(grid->textMatrix(1, 0), QString("101"));
        uitest::screenshot(dlg, "tpxadmin-station-names");

        dlg->findChild<QAbstractButton*>("1305")->click();
        QTRY_VERIFY_WITH_TIMEOUT(shown_.contains(message(frame, 43)), 10000);
        // Update TPX stores only the edited row, as exactly one f4 line with these bytes.
        QCOMPARE(stores("f4"), QStringList{"f4 00 65 4e 45 57 20 4f 4e 45 00 -> 06 "});

        const QString snm = home() + "/user/ui.snm";
        writeFileAs(dlg, snm);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(snm), 5000);
        const std::string text = readFile(snm.toStdString()).value_or("");
        // The written file starts with station 100 and holds the new name as a line of its own.
        QVERIFY(text.rfind("100 ", 0) == 0);
        QVERIFY(text.find("\r\n101 NEW ONE\r\n") != std::string::npos);
        uitest::screenshot(&frame, "tpxadmin-station-names-frame");
        closeDialog(frame, dlg);
    }
};

QTEST_MAIN(TestTableDialogs)
#include "test_tabledialogs.moc"
