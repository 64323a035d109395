// TpxAdmin's main frame as a user drives it, against tpxsim on a real pseudo-terminal.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QFile>
#include <QPushButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QSet>
#include <QSettings>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <signal.h>
#include <qpa/qwindowsysteminterface.h>

#include "common/files.h"
#include "platform/ui/messagebox.h"
#include "tpxadmin/programming/adminprinting.h"
#include "tpxadmin/ui/adminprintingdialog.h"
#include "tpxadmin/ui/commandtreedialog.h"
#include "tpxadmin/ui/gridctrl.h"
#include "tpxadmin/ui/keysetadmindialog.h"
#include "tpxadmin/ui/mainframe.h"
#include "tpxadmin/trace/boardtable.h"
#include "tpxadmin/ui/subfunctiondialog.h"
#include "tpxadmin/ui/terminalview.h"
#include "tpxadmin/ui/transferdialog.h"
#include "ui/adminuitest.h"
#include "ui/uitest.h"

using namespace tpx;
using namespace tpx::admin;

namespace {
// The first mnemonic letter that two of `texts` share ("&Data Bits", "Port &Devices"), or
// an empty text.
QString sharedMnemonic(const QStringList& texts) {
    // Holds the lowercased mnemonic letters of the texts already scanned. Each text adds at most
    // one letter, its first real mnemonic, so a repeat always means two different texts claim the
    // same letter.
    QSet<QChar> seen;
    for (const QString& t : texts) {
        // The bound stops one short of the end, so `t[i + 1]` is always valid and a trailing '&'
        // with nothing after it is ignored.
        for (qsizetype i = 0; i + 1 < t.size(); ++i) {
            if (t[i] != '&') continue;
            // "&&" is an escaped literal ampersand. Skipping both characters keeps the second '&'
            // from being read as the marker of a mnemonic, so "R&&D" adds no letter.
            if (t[i + 1] == '&') {
                ++i;
                continue;
            }
            // Lowercased because an Alt shortcut ignores case: "&Data" and "&data" claim the same
            // key.
            const QChar c = t[i + 1].toLower();
            // Worked case: "&Data Bits" adds 'd', then "Port &Devices" finds 'd' already seen and
            // returns it at once.
            if (seen.contains(c)) return c;
            seen.insert(c);
            // Only the first real mnemonic of a text counts. Any later '&' in the same text is not
            // looked at.
            break;
        }
    }
    // No repeat, including an empty list, gives an empty QString, which is what the callers
    // compare against.
    return {};
}
// Collects button texts, group box titles and label texts from all descendants of `w`, because
// findChildren searches recursively by default. Labels are included because a label's own mnemonic
// can clash with a button's in the same dialog.
QStringList controlTexts(QWidget* w) {
    QStringList texts;
    for (auto* b : w->findChildren<QAbstractButton*>()) texts << b->text();
    for (auto* g : w->findChildren<QGroupBox*>()) texts << g->title();
    for (auto* l : w->findChildren<QLabel*>()) texts << l->text();
    return texts;
}
// The simulated ISDN network (libcapi20 finds it through HOME/.capi20rc) and link type
// ISDN in the settings, until the test ends.
struct IsdnNetwork {
    // Captured when the struct is built, before useIsdnNetwork points HOME at the simulator's CAPI
    // directory, so the destructor can put the earlier value back for the tests that follow.
    QByteArray oldHome = qgetenv("HOME");
    // Path of the link settings file that useIsdnNetwork writes. The destructor deletes it, so the
    // next test starts again with a home that has no link settings.
    QString settings;
    ~IsdnNetwork() {
        qputenv("HOME", oldHome);
        QFile::remove(settings);
    }
};
}  // namespace

// Qt Test runs each private slot as one test case. init() starts a fresh tpxsim before each one
// and cleanup() kills it afterwards. Every case shares tmp_ and the TPX home inside it, so a case
// that changes files in the home restores or removes them before it ends.
class TestTpxAdmin : public QObject {
    Q_OBJECT

private:
    // One temporary directory for the whole run. It holds the TPX home, the pseudo-terminal path
    // com1, key logs, dumps and the CAPI home.
    QTemporaryDir tmp_;
    // The running simulator. Resetting it destroys the old process before a new one is made for
    // the same com1 path.
    std::unique_ptr<uitest::SimProcess> sim_;
    // Texts of the message boxes answered by the recorder that setUpAdminTest installs. startSim
    // clears it, and many cases read its first entry as "the box that was shown".
    QStringList shown_;
    QString home() const { return tmp_.path() + "/home"; }
    // File where tpxsim writes each key code it receives when it is started with --key-log.
    QString keyLog() const { return tmp_.path() + "/keys.log"; }
    // The key codes tpxsim received in administration, as "253 56 ...".
    QString keys() const { return uitest::loggedKeys(keyLog()); }
    // Port Open, Admin (login answered): the command tree of the switch, in programming.
    CCommandTreeDialog* openCommandTree(CMainFrame& frame) {
        // Admin needs an open link, so the port is opened first.
        frame.action(kCmdPort)->trigger();
        // whenModal is armed before the trigger because the password dialog runs modally inside
        // the Admin action and would otherwise block.
        uitest::whenModal("passwordDialog", [](QWidget* dlg) { dlg->findChild<QAbstractButton*>("1")->click(); });
        frame.action(kCmdAdmin)->trigger();
        CCommandTreeDialog* dlg = frame.commandTreeDialog();
        // A tree dialog that never appears, or never gets exposed, yields nullptr so the caller's
        // QVERIFY fails.
        if (!dlg || !QTest::qWaitForWindowExposed(dlg)) return nullptr;
        // Polls up to 150 × 20 ms = 3 s for key 56 at the end of the log. The check after the loop
        // decides the result, so a slow switch gives nullptr rather than a hang.
        for (int i = 0; i < 150 && !keys().endsWith("56"); ++i) QTest::qWait(20);  // TRANS/PGM
        return keys().endsWith("56") ? dlg : nullptr;
    }
    // Selects the program with `text` in the tree and presses OK.
    static void startProgram(CCommandTreeDialog* tree, const QString& text) {
        // An exact, recursive match reaches programs nested under their groups. If nothing
        // matches, QVERIFY2 returns from this function before OK is pressed.
        auto found = tree->treeWidget()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        QVERIFY2(!found.isEmpty(), qPrintable(text));
        tree->treeWidget()->setCurrentItem(found.first());
        // Pressing OK on a selected program starts it, just as the user's OK would.
        tree->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }
    // A missing file reads as an empty string, so callers can compare or search without checking
    // the optional first.
    std::string readHome(const QString& rel) {
        auto t = readFile((home() + "/" + rel).toStdString());
        return t ? *t : std::string();
    }
    // Restarts tpxsim on its ISDN side and appends any fault options to the ISDN arguments. HOME
    // then points at the directory where the simulator's .capi20rc lives, and the settings select
    // ISDN: the last field is 2 here, against 1 for the modem and 0 for the direct link in the
    // other cases.
    void useIsdnNetwork(IsdnNetwork& net, QStringList faults) {
        const QString capiHome = tmp_.path() + "/capihome";
        QDir().mkpath(capiHome);
        startSim(QStringList{"--isdn", "0", "--capi20rc", capiHome} + faults);
        qputenv("HOME", capiHome.toUtf8());
        net.settings = home() + "/DATA/cfgcomm.DAT";
        QVERIFY(writeFileAtomically(net.settings.toStdString(), "9600 0 8 1 0 1 2\r\nATZ\r\n+++\r\nath0").ok());
    }

private slots:
    // setUpAdminTest prepares the TPX home under tmp_ and routes the message boxes into shown_.
    // Every later case depends on both.
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        QVERIFY(uitest::setUpAdminTest(tmp_.path(), &shown_));
    }

    // Every test meets a switch of its own, just started.
    void init() { startSim({}); }
    // Killing the simulator after each case means the next case's frame never sees a switch left
    // in some mode.
    void cleanup() { sim_.reset(); }
    // The default arguments come first and the case's own arguments follow them. Cases that pass
    // their own --baud or --password rely on the later value being the one that counts.
    void startSim(const QStringList& args) {
        sim_.reset();
        // No password unless a test sets one: the login's empty password sends the default.
        sim_ = std::make_unique<uitest::SimProcess>(tmp_.path() + "/com1",
                                                    QStringList{"--baud", "38400", "--password", ""} + args);
        // ok() is false when tpxsim did not start, and the case then stops here.
        QVERIFY(sim_->ok());
        // Boxes recorded by an earlier case must not be mistaken for this case's boxes.
        shown_.clear();
    }

    void frameHasItsBarsAndCommands() {
        // Each case builds its own frame on the same home. The frame is destroyed when the case
        // returns, which closes any link it opened.
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QCOMPARE(frame.windowTitle(), QString("TpxAdmin"));
        // The terminal view is found by its object name, "2000".
        auto* view = frame.findChild<CTerminalView*>("2000");
        QVERIFY(view);
        // A fresh TPX home has no link settings: no port opens, and the window says what to do.
        const QString hint = "No link settings yet: CommPort > Settings, then Port Open";
        // QTRY_COMPARE polls because the hint can be set after show() returns.
        QTRY_COMPARE(frame.statusText(), hint);
        // The same hint also goes into the terminal, followed by a newline.
        QCOMPARE(view->toPlainText(), hint + "\n");
        QVERIFY(!frame.shell().link().linkUp());
        uitest::screenshot(&frame, "tpxadmin-first-start");

        auto* bar = frame.findChild<QToolBar*>("toolbar128");
        QVERIFY(bar);
        QStringList order;
        // Separators are recorded as "-", so the expected string checks the grouping of the
        // buttons as well as their order.
        for (QAction* a : bar->actions()) order << (a->isSeparator() ? "-" : a->objectName());
        QCOMPARE(order.join(' '), QString("32771 32772 - 32776 32777 - 32784 32787 32785 32786 32780 32781 - 57664 32829"));
        QCOMPARE(frame.action(kCmdUpload)->toolTip(), QString("Upload"));
        // Every menu item has a letter of its own (Alt+V then C clears the screen).
        for (QAction* m : frame.menuBar()->actions()) {
            QStringList texts;
            for (QAction* a : m->menu()->actions()) texts << a->text();
            QCOMPARE(sharedMnemonic(texts), QString());
        }
        // The menu text carries the mnemonic. The status tip below is a separate text with
        // different wording.
        QCOMPARE(frame.action(kCmdClearScreen)->text(), QString("&ClearScreen"));
        QCOMPARE(frame.action(kCmdUpload)->statusTip(), QString("UpLoad to TPX"));

        // No link: the port can open, settings can change, the switch commands wait.
        QVERIFY(frame.action(kCmdPort)->isEnabled());
        // The same action toggles: "&Port Open" while no link is up and "&Port Close" once one is.
        QCOMPARE(frame.action(kCmdPort)->text(), QString("&Port Open"));
        QVERIFY(frame.action(kCmdSettings)->isEnabled());
        // Flash Upload is available without a link, because it closes the link anyway before
        // starting its program.
        QVERIFY(frame.action(kCmdFlashUpload)->isEnabled());
        QVERIFY(!frame.action(kCmdDownload)->isEnabled());
        QVERIFY(!frame.action(kCmdCloseLog)->isEnabled());
        QCOMPARE(frame.action(kCmdLcrUpload)->text(), QString("LCR Table Upload"));  // partial.dat's label

        // The progress bar lives in the frame and stays hidden until showProgress(true).
        auto* progress = frame.findChild<QProgressBar*>("progress");
        QVERIFY(progress && !progress->isVisible());
        frame.showProgress(true);
        frame.setProgress(40);
        QVERIFY(progress->isVisible());
        // The bar's position and width are fixed: it starts 100 px from the left and is 200 px
        // wide.
        QCOMPARE(progress->geometry().left(), 100);
        QCOMPARE(progress->geometry().width(), 200);
        uitest::screenshot(&frame, "tpxadmin-main");
        frame.showProgress(false);
    }

    void portOpenTypedKeysReachTheSwitchAndItsAnswerShows() {
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        auto* view = frame.findChild<CTerminalView*>("2000");

        // Port Open opens the serial line even with no saved link settings. The device comes from
        // TPX_COM1, which points at this run's com1.
        frame.action(kCmdPort)->trigger();
        QVERIFY(frame.shell().link().serialOpen());
        QCOMPARE(frame.action(kCmdPort)->text(), QString("&Port Close"));
        // Settings stay locked while the port is open.
        QVERIFY(!frame.action(kCmdSettings)->isEnabled());

        // The view shows only what the switch echoes, so QTRY waits up to 3 s for the echo rather
        // than checking right after typing.
        QTest::keyClicks(view, "hello");
        QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().endsWith("hello"), 3000);
        QTest::keyClick(view, Qt::Key_Backspace);  // the switch erases, the view follows
        QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().endsWith("hell"), 3000);
        QTest::keyClick(view, Qt::Key_Return);
        // Return makes the switch answer with a new line and its password prompt.
        QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().endsWith("hell\nTPX560 ADMIN PASSWORD: "), 3000);
        uitest::screenshot(&frame, "tpxadmin-terminal");

        // A line triple-clicked and copied with Ctrl+Shift+C; Ctrl+C is the switch's key here.
        view->flush();
        QClipboard* clipboard = QApplication::clipboard();
        // Cleared first, so the compare afterwards proves the copy came from this triple click.
        clipboard->clear();
        // Row of the echoed line "hell" in the view's text, which pointOf needs.
        const int hell = int(view->toPlainText().split('\n').indexOf("hell"));
        QVERIFY(hell >= 0);
        // A double click followed by a single click at the same point acts as a triple click,
        // which selects the whole line. Column 1 is inside the word.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->pointOf({hell, 1}));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->pointOf({hell, 1}));
        QCOMPARE(view->selectedText(), QString("hell"));
        // Ctrl+Shift+C is the view's copy key.
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(clipboard->text(), QString("hell"));
        // Plain Ctrl+C goes to the switch as the byte the transcript shows as 03. The wait that
        // follows proves it was sent, and the clipboard check after it proves it copied nothing.
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(readFile((home() + "/trace.txt").toStdString())->find("(L) <- 03 \n") != std::string::npos,
                                 2000);
        QCOMPARE(clipboard->text(), QString("hell"));
        QStringList edit;
        // The Edit menu's items, with separators as "-", so the grouping is part of the expected
        // text.
        for (QAction* a : frame.findChild<QMenu*>("menuEdit")->actions()) edit << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(edit.join('|'), QString("&Copy|Select &All|-|&Find...|Find &Next|Find &Previous"));
        // Copy has exactly one shortcut, leaving Ctrl+C free for the switch.
        QCOMPARE(frame.findChild<QAction*>("editCopy")->shortcuts(), QList<QKeySequence>{QKeySequence("Ctrl+Shift+C")});

        // Clear Screen empties the view completely, not just the visible part.
        frame.action(kCmdClearScreen)->trigger();
        QCOMPARE(view->toPlainText(), QString());

        // Triggering the same action a second time closes the link.
        frame.action(kCmdPort)->trigger();
        QVERIFY(!frame.shell().link().linkUp());
        // The whole session, open through close, showed no message box.
        QVERIFY(shown_.isEmpty());

        // In the transcript in the home, "(L)" tags the line link, "<-" marks bytes sent and "->"
        // bytes received, and ":" marks connection events.
        auto trace = readFile((home() + "/trace.txt").toStdString());
        QVERIFY(trace);
        QVERIFY(trace->find("(L) : Connection Success.\n") != std::string::npos);
        QVERIFY(trace->find("(L) <- 68 \n") != std::string::npos);  // one typed key, one write
        QVERIFY(trace->find("(L) -> ") != std::string::npos);
        QVERIFY(trace->find("(L) : Connection closed.\n") != std::string::npos);
    }

    // Scrolled back while a busy switch's board trace pours in, the terminal holds the
    // lines in sight, also while its oldest text is trimmed away, and says there is more;
    // End follows again. Ctrl+F finds in it and sends nothing.
    void terminalHoldsWhileABoardTracePours() {
        // At 115200 baud, bursts of 2500 every 300 ms keep the terminal filling steadily for the
        // whole case.
        startSim({"--baud", "115200", "--board-trace", "--trace-interval", "300", "--trace-burst", "2500"});
        // A short scrollback from the profile (10,000 lines without it), so that trims come soon.
        struct Scrollback {
            // The value is written before the frame below is built and read back after it is
            // destroyed, because locals are destroyed in reverse order. The frame therefore sees
            // 200, and later cases see the default again.
            Scrollback() { QSettings("TPX PC Applications", "TpxAdmin").setValue("Terminal/ScrollbackLines", 200); }
            ~Scrollback() { QSettings("TPX PC Applications", "TpxAdmin").remove("Terminal/ScrollbackLines"); }
        } scrollback;
        CMainFrame frame(home().toStdString());
        // The terminal took its line limit from the profile.
        QCOMPARE(frame.shell().terminal().lineLimit(), std::size_t(200));
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        frame.action(kCmdPort)->trigger();
        auto* view = frame.findChild<CTerminalView*>("2000");
        // Read back from well below the part the next trim takes away.
        QTRY_VERIFY_WITH_TIMEOUT(frame.shell().terminal().endedLines() > 150, 8000);
        view->flush();
        auto* scrl = frame.statusBar()->findChild<QWidget*>("indicatorSCRL");
        // The SCRL indicator stays disabled while the view follows new text.
        QVERIFY(scrl && !scrl->isEnabled());

        // PageUp stops the following, and the indicator turns on.
        QTest::keyClick(view, Qt::Key_PageUp);
        QVERIFY(!view->following());
        QVERIFY(scrl->isEnabled());
        // Text of the top visible row. value() gives an empty string for an index past the end,
        // which the next check rejects.
        const QString topText = view->toPlainText().split('\n').value(view->topLine());
        QVERIFY(!topText.isEmpty());
        // The first 40 characters of the buffer change once its oldest text is trimmed away, and
        // that change is what the wait detects.
        const std::string oldest = frame.shell().terminal().text().substr(0, 40);
        QTRY_VERIFY_WITH_TIMEOUT(frame.shell().terminal().text().substr(0, 40) != oldest, 3000);
        view->flush();
        // After the trim the same text is still at the top: the view kept its place although rows
        // above it were removed.
        QCOMPARE(view->toPlainText().split('\n').value(view->topLine()), topText);
        // The hint tells the user there is newer text below.
        QVERIFY(view->hintShown());
        QVERIFY(frame.shell().terminal().endedLines() >= 200);  // the profile's lines are kept
        uitest::screenshot(&frame, "tpxadmin-read-back");

        // End returns to following, hides the hint and turns SCRL off again.
        QTest::keyClick(view, Qt::Key_End);
        QVERIFY(view->following());
        QVERIFY(!view->hintShown());
        QVERIFY(!scrl->isEnabled());
        view->flush();
        // The line count is the number of newlines plus one.
        const int lines = int(view->toPlainText().count('\n')) + 1;
        // While following, the top row shows the last page. For example, 230 lines with 40 visible
        // put row 190 at the top, and max() keeps 0 when all lines fit.
        QCOMPARE(view->topLine(), std::max(0, lines - view->visibleLines()));

        // Size of the transcript before the search, so only what is written afterwards is
        // inspected.
        const std::size_t sent = readFile((home() + "/trace.txt").toStdString())->size();
        // Ctrl+F opens the view's find bar and is not sent to the switch.
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(view->findVisible());
        QTest::keyClicks(view->findEdit(), "P:");
        // Typing into the find edit selects the first match at once.
        QVERIFY(view->selectedText() == "P:");
        QTest::keyClick(view->findEdit(), Qt::Key_Escape);
        QVERIFY(!view->findVisible());
        const auto trace = readFile((home() + "/trace.txt").toStdString());
        // No "(L) <- " entry after `sent` means no byte went to the switch while the find bar had
        // the keys.
        QVERIFY(trace->substr(sent).find("(L) <- ") == std::string::npos);  // nothing typed went out
        frame.action(kCmdPort)->trigger();
    }

    // A steady pour is drawn in slower frames; a key typed at the terminal brings the
    // quick frames back at once, so its echo is not held up, and the pour slows them again.
    void aPourIsDrawnInSlowerFramesUntilAKeyIsTyped() {
        startSim({"--baud", "115200", "--board-trace", "--trace-interval", "300", "--trace-burst", "2500"});
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        auto* view = frame.findChild<CTerminalView*>("2000");
        // Before any data arrives the view draws at its normal frame interval.
        QCOMPARE(view->frameMs(), ConsoleView::kFrameMs);
        frame.action(kCmdPort)->trigger();
        // A steady pour moves the view to the slower kPourFrameMs interval within 8 s.
        QTRY_COMPARE_WITH_TIMEOUT(view->frameMs(), ConsoleView::kPourFrameMs, 8000);
        const int paints = view->paints();
        QTest::qWait(1000);
        // Paints in one second may not exceed one per slow frame plus 2 for frames cut at either
        // end. A 100 ms interval, for example, would allow 12.
        QVERIFY2(view->paints() - paints <= 1000 / ConsoleView::kPourFrameMs + 2,
                 qPrintable(QString::number(view->paints() - paints)));
        // A typed key brings back the quick interval at once, so QCOMPARE is used without waiting.
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(view->frameMs(), ConsoleView::kFrameMs);
        // With the pour still running, the interval falls back to the slow one within 3 s.
        QTRY_COMPARE_WITH_TIMEOUT(view->frameMs(), ConsoleView::kPourFrameMs, 3000);
        frame.action(kCmdPort)->trigger();
    }

    void settingsDialogValidatesAndWritesTheFile() {
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // The check cannot fail the case from inside the handler, so the handler sets this flag
        // and the flag is checked after the modal dialog has closed.
        bool sawInvalid = false;
        uitest::whenModal("dialog130", [&](QWidget* dlg) {
            dlg->findChild<QRadioButton*>("baud3")->setChecked(true);     // 2400
            dlg->findChild<QRadioButton*>("parity2")->setChecked(true);   // Even
            dlg->findChild<QRadioButton*>("stopBits1")->setChecked(true); // 2
            dlg->findChild<QRadioButton*>("linkType1")->setChecked(true); // Modem
            auto* init = dlg->findChild<QComboBox*>("initCommand");
            QCOMPARE(init->count(), 3);  // the built-ins; "ATZ\r" shows as "ATZ"
            // Sixty characters are more than an init command may hold, so OK is refused with
            // message 36.
            init->setCurrentText(QString(60, 'A'));
            dlg->findChild<QLineEdit*>("deviceCom2")->setText("/dev/ttyUSB1");
            // No two buttons, group titles or labels in the settings dialog share an Alt letter.
            QCOMPARE(sharedMnemonic(controlTexts(dlg)), QString());
            // COM1 is set by TPX_COM1 for this run: the dialog shows that device, read-only.
            auto* com1 = dlg->findChild<QLineEdit*>("deviceCom1");
            QCOMPARE(com1->text(), tmp_.path() + "/com1");
            QVERIFY(com1->isReadOnly());
            // Button "1" is OK here; "2" is Cancel, as the second handler shows.
            auto* ok = dlg->findChild<QAbstractButton*>("1");
            ok->click();  // too long: message 36, the dialog stays
            // Refused means the dialog is still open and exactly one box was shown.
            sawInvalid = dlg->isVisible() && shown_.size() == 1;
            init->setCurrentText("ATQ0");
            uitest::screenshot(dlg, "tpxadmin-settings");
            // On failure the dialog's size is printed as width x height.
            QVERIFY2(uitest::fitsSmallScreen(dlg), qPrintable(QString("%1x%2").arg(dlg->width()).arg(dlg->height())));
            ok->click();
        });
        // The handler runs inside this trigger, while the dialog is modal.
        frame.action(kCmdSettings)->trigger();
        QVERIFY(sawInvalid);
        // takeFirst consumes the box, so shown_ is left empty for the checks that follow.
        QCOMPARE(shown_.takeFirst(), QString::fromStdString(frame.shell().messages().text[36]).trimmed());
        // The first field carries the 2400 baud and the second line the chosen ATQ0. The last two
        // lines keep their defaults.
        QCOMPARE(QString::fromStdString(readHome("DATA/cfgcomm.DAT")),
                 QString("2400 2 8 3 0 1 1\r\nATQ0\r\n+++\r\nath0"));
        // The device names go to ports.conf under the config directory, not to cfgcomm.DAT.
        auto ports = readFile((tmp_.path() + "/config/TPX PC Applications/ports.conf").toStdString());
        QVERIFY(ports && ports->find("COM2=/dev/ttyUSB1") != std::string::npos);
        // COM1 keeps the profile's own device. The TPX_COM1 override that the dialog showed is not
        // written into the file.
        QVERIFY(ports->find("COM1=/dev/ttyS0") != std::string::npos);  // the profile's own entry

        // Cancel changes nothing; the dialog shows the current values.
        uitest::whenModal("dialog130", [](QWidget* dlg) {
            QVERIFY(dlg->findChild<QRadioButton*>("baud3")->isChecked());
            // Four entries now: the three built-ins plus the ATQ0 saved a moment ago.
            QCOMPARE(dlg->findChild<QComboBox*>("initCommand")->count(), 4);
            // Cancel closes the dialog without writing anything.
            dlg->findChild<QAbstractButton*>("2")->click();
        });
        frame.action(kCmdSettings)->trigger();
        QCOMPARE(QString::fromStdString(readHome("DATA/cfgcomm.DAT")),
                 QString("2400 2 8 3 0 1 1\r\nATQ0\r\n+++\r\nath0"));
        // Deleted so later cases start with no saved link. With a saved direct link, the frame
        // opens the port when it starts.
        QFile::remove(home() + "/DATA/cfgcomm.DAT");
    }

    void aSitesMessageFileInAnEightBitCodePageShowsItsLetters() {
        // Message 36 of a site's message file, written in Windows-1252.
        const std::string shipped = readHome("DATA/ADM56.ERR");
        std::string edited;
        int line = 0;
        // Walks the file line by line, keeping each line's '\n'. A last line with no newline is
        // taken whole.
        for (std::size_t p = 0; p < shipped.size();) {
            const std::size_t end = shipped.find('\n', p);
            const std::string text = shipped.substr(p, end == std::string::npos ? std::string::npos : end + 1 - p);
            edited += ++line == 37 ? "Le r\xe9glage n\xe9" "cessite une v\xe9rification.\r\n" : text;
            p = end == std::string::npos ? shipped.size() : end + 1;
        }
        QVERIFY(writeFileAtomically((home() + "/DATA/ADM56.ERR").toStdString(), edited).ok());
        {
            CMainFrame frame(home().toStdString());
            frame.show();
            QVERIFY(QTest::qWaitForWindowExposed(&frame));
            uitest::whenModal("dialog130", [](QWidget* dlg) {
                // A command that is too long triggers message 36, the line replaced above.
                dlg->findChild<QComboBox*>("initCommand")->setCurrentText(QString(60, 'A'));
                dlg->findChild<QAbstractButton*>("1")->click();  // message 36
            });
            frame.action(kCmdSettings)->trigger();
        }
        // The shipped file is restored before the check, so later cases see the original messages.
        QVERIFY(writeFileAtomically((home() + "/DATA/ADM56.ERR").toStdString(), shipped).ok());
        // The box shows é: the file's 8-bit bytes were read in the code page, not as UTF-8.
        QCOMPARE(shown_.value(0), QString::fromUtf8("Le r\u00e9glage n\u00e9cessite une v\u00e9rification."));
    }

    void startUpOpensTheSavedDirectLinkAndLeavingSaysGoodbye() {
        // The last field, 0, selects the direct serial link, so the frame opens the port by itself
        // when it starts.
        QVERIFY(writeFileAtomically((home() + "/DATA/cfgcomm.DAT").toStdString(),
                                    "38400 0 8 1 0 1 0\r\nATZ\r\n+++\r\nath0").ok());
        {
            CMainFrame frame(home().toStdString());
            frame.show();
            // No Port Open is triggered: the port opens during start-up, within 2 s.
            QTRY_VERIFY_WITH_TIMEOUT(frame.shell().link().serialOpen(), 2000);
            auto* view = frame.findChild<CTerminalView*>("2000");
            // MON (key code 51, echoed as "3") and CR woke the console.
            QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().endsWith("3\nTPX560 ADMIN PASSWORD: "), 3000);
            // Closing the frame says goodbye to the switch and takes the link down before the
            // window is gone.
            frame.close();
            QVERIFY(!frame.shell().link().linkUp());
        }
        auto trace = readFile((home() + "/trace.txt").toStdString());
        QVERIFY(trace);
        // Counts the transcript entries that carry the MON key.
        std::size_t mons = 0;
        for (std::size_t p = trace->find("(L) <- 33 \n"); p != std::string::npos; p = trace->find("(L) <- 33 \n", p + 1))
            ++mons;
        // One MON sent when the port opened, plus 11 sent on leaving.
        QCOMPARE(mons, std::size_t(1 + 11));
        QFile::remove(home() + "/DATA/cfgcomm.DAT");
    }

    // The first login after the program opened its port: the wake-up CR of the opening left
    // the switch at its password prompt, and the login must not sit out a 5 s attempt for
    // it. While it waits the status bar says so, and keys typed meanwhile go nowhere: not
    // into the file dialog that follows (they once named the downloaded file).
    void theFirstLoginIsQuickAndKeysTypedDuringItAreDropped() {
        QVERIFY(writeFileAtomically((home() + "/DATA/cfgcomm.DAT").toStdString(),
                                    "38400 0 8 1 0 1 0\r\nATZ\r\n+++\r\nath0").ok());
        // Removes the settings file when the case returns, including on a failed QVERIFY.
        struct Remove {
            QString file;
            ~Remove() { QFile::remove(file); }
        } settings{home() + "/DATA/cfgcomm.DAT"};
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        auto* view = frame.findChild<CTerminalView*>("2000");
        // The wake-up on opening left the switch at its password prompt, and the login must cope
        // with that.
        QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().endsWith("ADMIN PASSWORD: "), 3000);

        // Once the status bar says the login waits, "1234" and Return come from the window system.
        QString statusWhileWaiting;
        // Started by the password handler, it fires every 2 ms. The first time the status bar says
        // the login waits, it stops and queues the keys.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &frame, [&] {
            if (!frame.statusText().startsWith("Logging in")) return;
            statusWhileWaiting = frame.statusText();
            watch.stop();
            uitest::screenshot(&frame, "tpxadmin-logging-in");
            for (Qt::Key k : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_Return}) {
                // For the digit keys, the Qt key code equals the character's Latin-1 code, so
                // char(k) gives "1".."4". Return gets a carriage return.
                const QString text = k == Qt::Key_Return ? QString("\r") : QString(QChar(char(k)));
                // Asynchronous delivery queues each press and release as if the window system had
                // sent it, so the keys meet whatever widget has focus when they are processed,
                // just as real typing would.
                for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease})
                    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                        frame.windowHandle(), t, k, Qt::NoModifier, text);
            }
        });
        QElapsedTimer login;
        // -1 marks that the file dialog never appeared, and the check below rejects it.
        qint64 loginMs = -1;
        QString nameShown = "(no dialog)";
        uitest::whenModal("passwordDialog", [&](QWidget* dlg) {
            // The watch starts just before OK, so it runs during the login's wait.
            watch.start(2);
            login.start();
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        uitest::whenModal("userFileDialog", [&](QWidget* dlg) {
            // Time from OK on the password to the file dialog, which the check below limits to
            // under a second.
            loginMs = login.elapsed();
            QTest::qWait(200);  // keys held back would arrive now
            nameShown = dlg->findChild<QLineEdit*>("fileNameEdit")->text();
            uitest::screenshot(dlg, "tpxadmin-file-after-login");
            // Queued, so the reject runs after this handler returns, from the dialog's own event
            // loop, which counts as cancelling the file choice.
            QMetaObject::invokeMethod(dlg, "reject", Qt::QueuedConnection);
        });
        // Download first logs in and then asks for the file, so both handlers run inside this
        // trigger.
        frame.action(kCmdDownload)->trigger();
        qInfo("TpxAdmin: the first login after the start took %lld ms", loginMs);
        QCOMPARE(statusWhileWaiting, QString("Logging in\u2026"));
        QVERIFY2(loginMs >= 0 && loginMs < 1000, qPrintable(QString::number(loginMs)));
        // Had the keys been held back, they would have replaced the default name and saved the
        // download as 1234.usr.
        QCOMPARE(nameShown, QString("*.usr"));  // the dialog's own default, nothing typed into it
        QVERIFY(!QFileInfo::exists(home() + "/user/1234.usr"));
        QVERIFY(shown_.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(frame.statusText(), QString("Ready"), 3000);
        // Nor did they reach the switch as terminal keys.
        QVERIFY(readHome("trace.txt").find("(L) <- 31 \n") == std::string::npos);
        frame.action(kCmdPort)->trigger();
    }

    void loginIdentifiesTheSwitchAndResetSendsTheResetText() {
        // A non-default switch, so each identified value below can only have come from the login.
        startSim({"--model", "2", "--version", "4.0Di", "--password", "1*0#", "--ext-memory", "--nation", "52FF"});
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.action(kCmdPort)->trigger();
        QVERIFY(frame.shell().link().serialOpen());

        uitest::whenModal("passwordDialog", [](QWidget* dlg) {
            auto* edit = dlg->findChild<QLineEdit*>("password");
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            // The password edit masks its text and takes up to 250 characters.
            QCOMPARE(edit->maxLength(), 250);
            edit->setText("1*0#");
            uitest::screenshot(dlg, "tpxadmin-password");
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        // Called directly, the login runs the password dialog inside itself and returns true once
        // the switch accepts the password.
        QVERIFY(frame.shell().startAdminSession());
        // After a login, the status bar shows the identified switch.
        QCOMPARE(frame.statusText(), QString("TPX560 Hotel"));
        const SessionValues& v = frame.shell().session();
        QCOMPARE(int(v.model), 18);
        QCOMPARE(QString::fromStdString(v.version), QString("4.0Di"));
        // The nation given to tpxsim as "52FF" arrives as the number 0x52FF.
        QCOMPARE(v.nation, std::uint16_t(0x52FF));
        QVERIFY(v.extensionMemory);
        QVERIFY(shown_.isEmpty());
        uitest::screenshot(&frame, "tpxadmin-identified");

        QVERIFY(frame.action(kCmdReset)->isEnabled());
        frame.action(kCmdReset)->trigger();
        // The question is recorded and answered Yes by the recorder, so the reset goes ahead.
        QCOMPARE(shown_.value(0), QString("Now, TPX system will be reset. Are you sure?"));
        auto trace = readFile((home() + "/trace.txt").toStdString());
        QVERIFY(trace);
        // The keyed password went, and the transcript shows only how many keys.
        QVERIFY(trace->find("(L) <- ** ** ** ** \n") != std::string::npos);
        QVERIFY(trace->find("01 0b 0a 0c") == std::string::npos);
        QVERIFY(trace->find("(L) <- fd \n") != std::string::npos);
        // The reset text goes out as a single write. The upload's restart later sends the same
        // bytes.
        QVERIFY(trace->find("(L) <- 0d 77 75 6d 62 61 74 0d 72 20 74 70 78 0d \n") != std::string::npos);
        frame.action(kCmdPort)->trigger();
    }

    void adminOpensTheCommandTreeAndStartsAProgram() {
        // The local path and the `keys` lambda below stand in for the members of the same names
        // within this case.
        const QString keyLog = tmp_.path() + "/keys.log";
        QFile::remove(keyLog);
        startSim({"--key-log", keyLog});  // TPX560, 4.1Aa, nation 82 (KOREA)
        auto keys = [&] {
            QFile f(keyLog);
            QStringList codes;
            // One code per line in the log, joined with spaces, so endsWith can check the last
            // keys sent.
            if (f.open(QIODevice::ReadOnly)) codes = QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
            return codes.join(' ');
        };
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.action(kCmdPort)->trigger();
        // Admin becomes available once the port is open.
        QVERIFY(frame.action(kCmdAdmin)->isEnabled());

        uitest::whenModal("passwordDialog", [](QWidget* dlg) { dlg->findChild<QAbstractButton*>("1")->click(); });
        frame.action(kCmdAdmin)->trigger();
        CCommandTreeDialog* dlg = frame.commandTreeDialog();
        QVERIFY(dlg);
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        QCOMPARE(dlg->objectName(), QString("dialog133"));
        QCOMPARE(dlg->windowTitle(), QString("COMMAND"));
        // Admin stays disabled while the tree is open, so a second tree cannot start.
        QVERIFY(!frame.action(kCmdAdmin)->isEnabled());

        // The tree of ADM56.cmd for this switch: groups under "Command", programs under them;
        // version 4.1Aa shows the newer Station Features, nation 82 the Korean program only.
        QTreeWidget* tree = dlg->treeWidget();
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* root = tree->topLevelItem(0);
        QCOMPARE(root->text(0), QString("Command"));
        QVERIFY(root->isExpanded());
        QStringList groups;
        for (int i = 0; i < root->childCount(); ++i) groups << root->child(i)->text(0);
        QCOMPARE(groups.join('|'), QString("System|Station|Trunk|Numbering|National|Reports"));
        QStringList national;
        // child(4) is the fifth group, National. For nation 82 it holds the Korean program only.
        for (int i = 0; i < root->child(4)->childCount(); ++i) national << root->child(4)->child(i)->text(0);
        QCOMPARE(national.join('|'), QString("Caller ID Format"));
        QCOMPARE(root->child(0)->child(0)->text(0), QString("System Time"));

        // Programming mode: TRANS/PGM went out and the switch's display came back.
        QTRY_VERIFY_WITH_TIMEOUT(keys().endsWith("56"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(frame.shell().keyset().display().line1()).trimmed(),
                                  QString("PGM MODE"), 3000);

        // Enter on a group opens it; OK on a program starts it: its dialog sends the code.
        tree->setCurrentItem(root->child(0));
        // Collapsed first, so that the group being open after Return proves that Return opened it.
        root->child(0)->setExpanded(false);
        // Return on a group expands it instead of starting anything.
        QTest::keyClick(tree, Qt::Key_Return);
        QVERIFY(root->child(0)->isExpanded());
        tree->setCurrentItem(root->child(0)->child(0));
        uitest::screenshot(dlg, "tpxadmin-command-tree");
        dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        // The program's code follows TRANS/PGM.
        QTRY_VERIFY_WITH_TIMEOUT(keys().endsWith("56 1 10"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(frame.shell().keyset().display().line1()).trimmed(),
                                  QString("SYSTEM TIME"), 3000);
        uitest::screenshot(&frame, "tpxadmin-command-tree-frame");
        // While the program runs the tree is busy: Cancel does nothing; Exit ends the program.
        QTRY_VERIFY_WITH_TIMEOUT(frame.subFunctionDialog(), 3000);
        // Rejecting the busy tree does nothing, and the dialog stays.
        dlg->reject();
        QVERIFY(frame.commandTreeDialog());
        // Button "2" is Exit, which sends TRANS/PGM again to leave the program.
        frame.subFunctionDialog()->findChild<QPushButton*>("2")->click();
        QTRY_VERIFY_WITH_TIMEOUT(keys().endsWith("1 10 56"), 3000);

        // A long program: two columns of twelve, Next for its second page.
        startProgram(dlg, "DSS Console Buttons");
        QTRY_VERIFY_WITH_TIMEOUT(frame.subFunctionDialog(), 3000);
        CSubFunctionDialog* sub = frame.subFunctionDialog();
        // Control 23 is the twenty-fourth control, and it sits right of x = 300, in the second
        // column of twelve.
        QVERIFY(sub->control(23) && sub->control(23)->geometry().left() > 300);
        // "1261" is the Next button; the same button becomes "&Prev" once it is clicked.
        auto* next = sub->findChild<QPushButton*>("1261");
        QVERIFY(next->isVisible());
        QVERIFY(!sub->findChild<QPushButton*>("1")->isVisible());  // kind D: no OK
        // "1256" shows the switch's display, which names the program.
        QTRY_VERIFY_WITH_TIMEOUT(sub->findChild<QPlainTextEdit*>("1256")->toPlainText().contains("DSS CONSOLE"), 3000);
        uitest::screenshot(sub, "tpxadmin-sub-function-two-columns");
        next->click();
        QCOMPARE(next->text(), QString("&Prev"));
        QStringList labels;
        for (QLabel* l : sub->findChildren<QLabel*>())
            if (l->isVisible()) labels << l->text();
        // Page one held 24 buttons, so the second page starts at Button 25 and shows 8 labels.
        QCOMPARE(labels.value(0), QString("Button 25"));
        QCOMPARE(labels.size(), 8);
        sub->findChild<QPushButton*>("2")->click();
        // Exit from this program ends with 53 and then TRANS/PGM.
        QTRY_VERIFY_WITH_TIMEOUT(keys().endsWith("53 56"), 3000);

        // Cancel closes the dialog; return to idle sends MON.
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(frame.commandTreeDialog() == nullptr, 3000);
        // Closing the tree returns the switch to idle with MON, key 51.
        QTRY_VERIFY_WITH_TIMEOUT(keys().endsWith("51"), 3000);
        QVERIFY(frame.action(kCmdAdmin)->isEnabled());
        QCOMPARE(frame.statusText(), QString("Ready"));
        frame.action(kCmdPort)->trigger();
    }

    void refusedLoginShowsMessage28() {
        startSim({"--password", "1234"});
        CMainFrame frame(home().toStdString());
        frame.show();
        frame.action(kCmdPort)->trigger();
        uitest::whenModal("passwordDialog", [](QWidget* dlg) {
            dlg->findChild<QLineEdit*>("password")->setText("9999");
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        QVERIFY(!frame.shell().startAdminSession());
        QCOMPARE(shown_.value(0), QString::fromStdString(frame.shell().messages().text[28]).trimmed());

        // The real box, as a user meets it: the message with its warning icon.
        MessageBox::setAnswerer(nullptr);
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        uitest::whenModal("messageBox", [&icon](QWidget* dlg) {
            auto* box = qobject_cast<QMessageBox*>(dlg);
            icon = box->icon();
            QVERIFY(uitest::fitsSmallScreen(box));
            uitest::screenshot(box, "tpxadmin-message-box");
            box->button(QMessageBox::Ok)->click();
        });
        uitest::whenModal("passwordDialog", [](QWidget* dlg) {
            dlg->findChild<QLineEdit*>("password")->setText("9999");
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        // The result is stored first and the recorder is put back before any check can leave the
        // function, so later cases still get their boxes answered.
        const bool loggedIn = frame.shell().startAdminSession();
        uitest::answerBoxes(&shown_);
        QVERIFY(!loggedIn);
        // A refused login shows a warning icon, not a critical one.
        QCOMPARE(icon, QMessageBox::Warning);
        frame.action(kCmdPort)->trigger();
    }

    void downloadAndUploadThroughDialog143() {
        // A basic part of 60000 makes the transfer last long enough to watch its progress and
        // cancel it.
        startSim({"--version", "5.3Aa", "--ext-memory", "--basic-size", "60000", "--seed", "4"});
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.action(kCmdPort)->trigger();
        QVERIFY(frame.action(kCmdDownload)->isEnabled());
        const QString usr = home() + "/user/ui-site.usr";

        auto answerLogin = [] {
            uitest::whenModal("passwordDialog", [](QWidget* dlg) { dlg->findChild<QAbstractButton*>("1")->click(); });
        };
        // Checks that the file dialog offers .usr files first, then chooses the site's file.
        auto answerFile = [usr] {
            uitest::whenModal("userFileDialog", [usr](QWidget* dlg) {
                auto* fd = qobject_cast<QFileDialog*>(dlg);
                QVERIFY(fd);
                QCOMPARE(fd->nameFilters().value(0), QString("User Files (*.usr)"));
                uitest::chooseFile(fd, usr);
            });
        };
        // Logs in, chooses the site's file and opens the transfer: its dialog.
        auto startTransfer = [&](int command) {
            answerLogin();
            answerFile();
            frame.action(command)->trigger();
            return frame.transferDialog();
        };
        CTransferDialog* dlg = startTransfer(kCmdDownload);
        QVERIFY(dlg);
        QCOMPARE(dlg->objectName(), QString("dialog143"));
        QVERIFY(!frame.action(kCmdUpload)->isEnabled());  // one working dialog at a time
        // "1262" is the basic part's progress. Once it passes 30, the fields describing the switch
        // are filled in.
        auto* basicBar = dlg->findChild<QProgressBar*>("1262");
        QTRY_VERIFY_WITH_TIMEOUT(basicBar->value() >= 30, 10000);
        QCOMPARE(dlg->windowTitle(), QString("DownLoad from TPX"));
        QCOMPARE(dlg->findChild<QLineEdit*>("1265")->text(), usr);
        QCOMPARE(dlg->findChild<QLineEdit*>("1266")->text(), QString("TPX560"));
        QCOMPARE(dlg->findChild<QLineEdit*>("1267")->text(), QString("5.3Aa"));
        QCOMPARE(dlg->findChild<QLineEdit*>("1268")->text(), QString("60000"));
        QCOMPARE(dlg->findChild<QLineEdit*>("1272")->text(), QString("S_ACK"));
        uitest::screenshot(dlg, "tpxadmin-download");
        // The dialog removes itself when the transfer ends; the wait allows up to 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(frame.transferDialog() == nullptr, 30000);
        QCOMPARE(shown_.value(0), QString("DownLoad Complete !!! (Retry:0)"));
        QTRY_COMPARE_WITH_TIMEOUT(frame.statusText(), QString("Ready"), 3000);
        // The file holds the 60000 bytes of --basic-size plus 140 bytes beyond them.
        QVERIFY(QFileInfo(usr).size() == 140 + 60000);
        QVERIFY(QFileInfo::exists(home() + "/user/ui-site.exp"));
        QVERIFY(frame.action(kCmdUpload)->isEnabled());

        shown_.clear();
        dlg = startTransfer(kCmdUpload);
        QVERIFY(dlg);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->findChild<QProgressBar*>("1262")->value() >= 30, 10000);
        QCOMPARE(dlg->windowTitle(), QString("Upload to TPX"));
        // In an upload the state field shows R_ACK, where a download shows S_ACK.
        QCOMPARE(dlg->findChild<QLineEdit*>("1272")->text(), QString("R_ACK"));
        uitest::screenshot(dlg, "tpxadmin-upload");
        QTRY_VERIFY_WITH_TIMEOUT(frame.transferDialog() == nullptr, 30000);
        // The restart question (answered Yes by the test's answerer).
        QCOMPARE(shown_.value(0), QString("UpLoad Complete!! (Retry:0)\r\nTPX should to be restarted for proper operation"));
        auto trace = readFile((home() + "/trace.txt").toStdString());
        // Yes to the restart question sends the same reset text as the Reset command.
        QVERIFY(trace && trace->find("(L) <- 0d 77 75 6d 62 61 74 0d 72 20 74 70 78 0d \n") != std::string::npos);

        // Cancel in the middle of a download leaves no file.
        shown_.clear();
        const QString other = home() + "/user/cancelled.usr";
        answerLogin();
        uitest::whenModal("userFileDialog", [other](QWidget* d) {
            uitest::chooseFile(d, other);
        });
        frame.action(kCmdDownload)->trigger();
        dlg = frame.transferDialog();
        QVERIFY(dlg);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->findChild<QProgressBar*>("1262")->value() >= 10, 10000);
        // Escape asks first; No goes on with the download.
        MessageBox::setAnswerer([this](const MessageBox::Shown& b) {
            shown_ << b.text;
            return MessageBox::No;
        });
        QTest::keyClick(dlg, Qt::Key_Escape);
        // answerBoxes puts the default recorder back, so the later Escape in the upload is
        // answered Yes.
        uitest::answerBoxes(&shown_);
        QCOMPARE(shown_, QStringList{"Cancel the download? What has arrived so far is deleted."});
        const int at = dlg->findChild<QProgressBar*>("1262")->value();
        // Progress rising past `at` shows that the download went on after No.
        QTRY_VERIFY_WITH_TIMEOUT(frame.transferDialog() && dlg->findChild<QProgressBar*>("1262")->value() > at, 10000);
        // Button "2" cancels without asking, unlike Escape.
        dlg->findChild<QAbstractButton*>("2")->click();  // the button cancels at once
        QTRY_VERIFY_WITH_TIMEOUT(frame.transferDialog() == nullptr, 10000);
        QVERIFY(!QFileInfo::exists(other));
        // The earlier download's file is left as it was.
        QVERIFY(QFileInfo::exists(usr));
        QTRY_COMPARE_WITH_TIMEOUT(frame.statusText(), QString("DownLoad cancelled: what had arrived was deleted"), 3000);

        // An upload cancelled says what it leaves in the switch.
        shown_.clear();
        dlg = startTransfer(kCmdUpload);
        QVERIFY(dlg);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->findChild<QProgressBar*>("1262")->value() >= 10, 10000);
        // With the default recorder, Escape's question is answered Yes and the upload stops.
        QTest::keyClick(dlg, Qt::Key_Escape);  // Yes
        QTRY_VERIFY_WITH_TIMEOUT(frame.transferDialog() == nullptr, 10000);
        QCOMPARE(shown_.value(0), QString("Cancel the upload? The switch's database may be left incomplete."));
        // The percentage between the fixed parts is not checked, since it depends on when Escape
        // arrived.
        QVERIFY2(shown_.value(1).startsWith("UpLoad cancelled. The upload stopped at ") &&
                     shown_.value(1).endsWith(" % of the basic part: the switch's database may be incomplete. Upload the "
                                              "file again before the switch is used."),
                 qPrintable(shown_.join(" | ")));
        frame.action(kCmdPort)->trigger();
    }

    void aCloseRequestDuringAWaitIsCarriedOutWhenTheCommandEnds() {
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.action(kCmdPort)->trigger();
        // The window system asks the frame to close while the login waits for the switch;
        // the file dialog that follows would have swallowed the request.
        uitest::whenModal("passwordDialog", [&frame](QWidget* dlg) {
            // 50 ms after OK, a close request is queued from the window system while the login is
            // still waiting for the switch.
            QTimer::singleShot(50, &frame, [&frame] {
                QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                    frame.windowHandle());
            });
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        // The empty handler leaves the dialog to close by itself, which counts as a cancelled
        // choice.
        uitest::whenModal("userFileDialog", [](QWidget*) {});  // cancelled
        frame.action(kCmdDownload)->trigger();
        // The frame closes once the Download command ends, within 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(!frame.isVisible(), 5000);
        QVERIFY(!frame.shell().link().linkUp());
        auto trace = readFile((home() + "/trace.txt").toStdString());
        QVERIFY(trace);
        // The eleven MON entries that the leaving sends, one per line.
        const std::string leaving = [] {
            std::string s;
            for (int i = 0; i < 11; ++i) s += "(L) <- 33 \n";
            return s;
        }();
        std::string sent;  // the sent lines without their time stamps
        // Copies each "(L) <- " entry up to and including its newline, dropping whatever precedes
        // it on the line, such as the time stamp.
        for (std::size_t p = trace->find("(L) <- "); p != std::string::npos; p = trace->find("(L) <- ", p + 1))
            sent += trace->substr(p, trace->find('\n', p) - p + 1);
        // The sent entries must end with the eleven MONs: the goodbye was the last thing written.
        QVERIFY(sent.size() >= leaving.size() && sent.compare(sent.size() - leaving.size(), leaving.size(), leaving) == 0);
    }

    void dialsOverIsdnAndClosesWithPortClose() {
        IsdnNetwork net;
        // The IsdnNetwork outlives the frame's block, so HOME and the settings file are restored
        // only after the frame has closed.
        useIsdnNetwork(net, {});
        {
            CMainFrame frame(home().toStdString());
            frame.show();
            QVERIFY(QTest::qWaitForWindowExposed(&frame));
            QTest::qWait(50);  // the first activation: an ISDN link opens nothing
            // With the ISDN link type, the serial Port Open is disabled and Dial Phone is the way
            // in.
            QVERIFY(!frame.action(kCmdPort)->isEnabled());
            QVERIFY(frame.action(kCmdDialPhone)->isEnabled());
            uitest::whenModal("dialog102", [](QWidget* dlg) {
                QCOMPARE(dlg->windowTitle(), QString("TPX Admin"));
                dlg->findChild<QLineEdit*>("number")->setText("0123");
                uitest::screenshot(dlg, "tpxadmin-dial");
                dlg->findChild<QAbstractButton*>("1")->click();
            });
            frame.action(kCmdDialPhone)->trigger();
            // The dial returns with the ISDN link running.
            QVERIFY(frame.shell().link().isdnRunning());
            // Once the call is up, the same action closes the ISDN link.
            QCOMPARE(frame.action(kCmdPort)->text(), QString("&Port Close"));
            auto* view = frame.findChild<CTerminalView*>("2000");
            QTest::keyClick(view, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().endsWith("TPX560 ADMIN PASSWORD: "), 5000);
            uitest::screenshot(&frame, "tpxadmin-isdn");
            frame.action(kCmdPort)->trigger();
            QVERIFY(!frame.shell().link().linkUp());
            QVERIFY(shown_.isEmpty());
        }
        auto trace = readFile((home() + "/trace.txt").toStdString());
        QVERIFY(trace);
        // "(R)" tags the ISDN link's transcript entries, just as "(L)" tags the line.
        QVERIFY(trace->find("(R) : Connection Success.\n") != std::string::npos);
        QVERIFY(trace->find("(R) <- 0d\n") != std::string::npos);  // a typed key: one byte
        QVERIFY(trace->find("(R) -> 0d 0a 54 50 58 ") != std::string::npos);
        // Closing the call writes a .prt report into the home with the call's total time.
        auto prt = readFile(home().toStdString() + "/ReZUVODUV.prt");
        QVERIFY(prt && prt->find("\n Total time during ZU VODUV is ") != std::string::npos);
    }

    // A switch that never negotiates keeps a dial waiting for half a minute: the dial's box
    // takes Escape while the rest of the window is deaf, and the call is hung up at once,
    // with no failure box.
    void aDialIsCancelledFromItsBox() {
        IsdnNetwork net;
        // With the no-nego fault the switch never negotiates, so the dial waits until it gives up.
        useIsdnNetwork(net, {"--isdn-fault", "no-nego"});
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // Started when Escape is pressed. If the dialing box never showed, the clock stays invalid
        // and the check below fails.
        QElapsedTimer clock;
        uitest::whenModal("dialog102", [](QWidget* dlg) {
            dlg->findChild<QLineEdit*>("number")->setText("0123");
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        uitest::whenModal("dialing", [&](QWidget* dlg) {
            QCOMPARE(frame.statusText(), QString("Calling 0123..."));
            QTest::qWait(500);  // well into the dial's waits
            uitest::screenshot(dlg, "tpxadmin-dialing");
            clock.start();
            QTest::keyClick(dlg, Qt::Key_Escape);
            // Escape at once changes the box's label to the hang-up.
            QCOMPARE(static_cast<QProgressDialog*>(dlg)->labelText(), QString("Hanging up..."));
        });
        // The trigger returns only after the dial has ended, so the clock measures Escape through
        // the hang-up.
        frame.action(kCmdDialPhone)->trigger();
        const qint64 ms = clock.elapsed();
        qInfo("Escape to the dial's end: %lld ms", ms);
        // Under 2 s from Escape to the end, against the half minute a dial can otherwise wait.
        QVERIFY2(clock.isValid() && ms < 2000, qPrintable(QString::number(ms)));
        QVERIFY(!frame.shell().link().linkUp());
        QVERIFY(shown_.isEmpty());
        // A cancelled call is reported in the status bar, not in a box.
        QCOMPARE(frame.statusText(), QString("The ISDN call to 0123 was cancelled"));
        QVERIFY(frame.action(kCmdDialPhone)->isEnabled());
    }

    void phoneBookEditsAndDialsThroughTheModem() {
        // tpxsim plays a modem on the line, with a ring delay of 200.
        startSim({"--modem", "--modem-ring", "200"});
        // The last field, 1, selects the modem link. The init command "ATZ\r" keeps its own CR
        // inside the line.
        QVERIFY(writeFileAtomically((home() + "/DATA/cfgcomm.DAT").toStdString(),
                                    "38400 0 8 1 0 1 1\r\nATZ\r\r\n+++\r\nath0").ok());
        {
            CMainFrame frame(home().toStdString());
            frame.show();
            QTRY_VERIFY_WITH_TIMEOUT(frame.shell().link().serialOpen(), 2000);
            auto* view = frame.findChild<CTerminalView*>("2000");
            QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().contains("OK"), 3000);  // the modem took ATZ
            QVERIFY(frame.action(kCmdPhoneBookDial)->isEnabled());

            // Insert two sites, update one, delete the other, then dial the first.
            uitest::whenModal("dialog144", [](QWidget* dlg) {
                auto* name = dlg->findChild<QComboBox*>("1277");
                auto* phone = dlg->findChild<QLineEdit*>("1274");
                auto* remark = dlg->findChild<QPlainTextEdit*>("1275");
                auto* list = dlg->findChild<QListWidget*>("1276");
                // Clicks a button of the phone book by object name.
                auto click = [&](const char* button) { dlg->findChild<QPushButton*>(button)->click(); };
                QTest::keyClicks(name->lineEdit(), "Head Office");
                QTest::keyClicks(phone, "0301234567");
                remark->setPlainText("TPX560, night line");
                click("insert");
                name->lineEdit()->clear();
                QTest::keyClicks(name->lineEdit(), "Depot");
                phone->clear();
                QTest::keyClicks(phone, "0401");
                click("insert");
                QCOMPARE(list->count(), 2);
                // The list is kept sorted, so Depot comes before Head Office.
                QCOMPARE(list->item(0)->text(), QString("Depot"));  // sorted
                phone->clear();
                QTest::keyClicks(phone, "0402");
                // Update changes the current entry, Depot, to the new number.
                click("update");
                uitest::screenshot(dlg, "tpxadmin-phone-book");
                // Delete removes Depot. The selection then moves to Head Office, whose number the
                // phone field shows.
                click("delete");  // answered Yes
                QCOMPARE(list->count(), 1);
                QCOMPARE(phone->text(), QString("0301234567"));
                // Button "1" dials the selected entry.
                click("1");
            });
            frame.action(kCmdPhoneBookDial)->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().contains("CONNECT 9600"), 3000);
            // The dialled number is remembered as the last number.
            QCOMPARE(QString::fromStdString(frame.shell().lastNumber()), QString("0301234567"));
            // The switch's console behind the modem answers a carriage return.
            QTest::keyClick(view, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().endsWith("TPX560 ADMIN PASSWORD: "), 3000);
            uitest::screenshot(&frame, "tpxadmin-modem-call");

            // Dial Phone offers the last number.
            QString offered;
            uitest::whenModal("dialog102", [&](QWidget* dlg) {
                offered = dlg->findChild<QLineEdit*>("number")->text();
                uitest::screenshot(dlg, "tpxadmin-dial-phone");
                // Button "2" cancels the dial box, so only its offered number is checked.
                dlg->findChild<QAbstractButton*>("2")->click();
            });
            frame.action(kCmdDialPhone)->trigger();
            QCOMPARE(offered, QString("0301234567"));
            // Closing the frame hangs up the modem and writes the phone book back to its file.
            frame.close();  // hangs up and writes the phone book back
        }
        auto trace = readFile((home() + "/trace.txt").toStdString());
        QVERIFY(trace->find("(L) <- 41 54 44 54 30 33 30 31 32 33 34 35 36 37 0d \n") != std::string::npos);
        QVERIFY(trace->find("(L) <- 2b 2b 2b \n") != std::string::npos);
        // The shipped comments stay; the site inserted (and not deleted) follows them.
        const std::string shipped = *readFile(std::filesystem::path(TPX_SOURCE_DATA_DIR) / "DATA" / "Phonebk.pbk");
        // The shipped file is kept as it was, followed by one record for Head Office. The deleted
        // Depot does not appear.
        QCOMPARE(readHome("DATA/Phonebk.pbk"),
                 shipped + "{_\\\"Head Office_\\\",_\\\"0301234567_\\\",_\\\"TPX560, night line_\\\"}\r\n");
        QFile::remove(home() + "/DATA/cfgcomm.DAT");
    }

    // Flash Upload closes the link and starts LocalLyra, found beside TpxAdmin.
    void flashUploadStartsLocalLyra() {
        // A canonical path, because a process's /proc exe link points at the resolved file.
        const QString program = QFileInfo(QString(TPX_BIN_DIR) + "/locallyra").canonicalFilePath();
        QVERIFY(QFileInfo(program).isExecutable());
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.action(kCmdPort)->trigger();
        QVERIFY(frame.shell().link().serialOpen());
        // Flash Upload closes the link before starting the program.
        frame.action(kCmdFlashUpload)->trigger();
        QVERIFY(!frame.shell().link().linkUp());
        QVERIFY(shown_.isEmpty());
        // The started program is the one whose environment names this test's TPX home.
        const QByteArray mark = "TPX_HOME=" + home().toUtf8();
        pid_t started = 0;
        // Scans /proc for up to 250 × 20 ms = 5 s, until a process is found that runs this program
        // with this case's home.
        for (int i = 0; i < 250 && !started; ++i) {
            for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
                // Processes whose exe link cannot be read give an empty target and are skipped.
                if (QFileInfo("/proc/" + pid + "/exe").symLinkTarget() != program) continue;
                QFile env("/proc/" + pid + "/environ");
                // The environment is a list of NUL-separated entries. Matching a whole entry keeps
                // another home with a longer path from counting.
                if (env.open(QIODevice::ReadOnly) && env.readAll().split('\0').contains(mark)) started = pid.toInt();
            }
            if (!started) QTest::qWait(20);
        }
        QVERIFY(started > 0);
        ::kill(started, SIGTERM);
    }

    void boardTraceSettingTurnsDecodingOnInTerminalAndLog() {
        startSim({"--board-trace", "--trace-interval", "40", "--basic-size", "3000"});
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // Board Trace needs a link, so it is disabled until the port opens.
        QVERIFY(!frame.action(kCmdBoardTrace)->isEnabled());  // no link yet
        frame.action(kCmdPort)->trigger();
        QVERIFY(frame.action(kCmdBoardTrace)->isEnabled());
        auto* view = frame.findChild<CTerminalView*>("2000");
        QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().count('\n') >= 5, 5000);
        // With decoding off, no described trace lines appear.
        QVERIFY(!view->toPlainText().contains(" < "));

        const QString log = tmp_.path() + "/board-trace.log";
        uitest::whenModal("openLogDialog", [log](QWidget* dlg) {
            uitest::chooseFile(dlg, log);
        });
        frame.action(kCmdOpenLog)->trigger();
        // The log the dialog chose is the one the shell writes.
        QCOMPARE(frame.shell().logPath().string(), log.toStdString());

        // A download fills the slot table from the switch's header; decoding stays off.
        uitest::whenModal("passwordDialog", [](QWidget* dlg) { dlg->findChild<QAbstractButton*>("1")->click(); });
        const QString usr = home() + "/user/traced.usr";
        uitest::whenModal("userFileDialog", [usr](QWidget* dlg) {
            uitest::chooseFile(dlg, usr);
        });
        frame.action(kCmdDownload)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(frame.transferDialog() == nullptr, 20000);
        QCOMPARE(shown_.value(0), QString("DownLoad Complete !!! (Retry:0)"));
        // A download fills the slot table but leaves decoding off.
        QVERIFY(!frame.shell().traceDecoding());

        // Cancel keeps nothing.
        uitest::whenModal("dialog146", [](QWidget* dlg) {
            auto* slotList = dlg->findChild<QListWidget*>("1294");
            slotList->setCurrentRow(1);
            // Row 6 of the type list is NONE, and choosing it relabels slot 1 inside the dialog
            // only.
            dlg->findChild<QListWidget*>("1295")->setCurrentRow(6);  // NONE
            QCOMPARE(slotList->item(1)->text(), QString("slot 1: NONE "));
            dlg->findChild<QAbstractButton*>("2")->click();
        });
        frame.action(kCmdBoardTrace)->trigger();
        QVERIFY(!frame.shell().traceDecoding());
        // Cancel left slot 1's type as the download set it.
        QCOMPARE(slotEntry(frame.shell().boardTable(), 1).type, std::uint8_t(3));

        // The slots as the download left them; a slot shows its type in list 1295; Change.
        uitest::whenModal("dialog146", [](QWidget* dlg) {
            QCOMPARE(dlg->windowTitle(), QString("Board Trace Setting"));
            auto* slotList = dlg->findChild<QListWidget*>("1294");
            auto* typeList = dlg->findChild<QListWidget*>("1295");
            // Eighteen slots, each with one of seven types.
            QCOMPARE(slotList->count(), 18);
            QCOMPARE(typeList->count(), 7);
            QCOMPARE(slotList->item(0)->text(), QString("slot 0:MPB   "));
            QCOMPARE(slotList->item(1)->text(), QString("slot 1:ETIB   1.0A"));
            QCOMPARE(slotList->item(17)->text(), QString("slot17:PRIB   1.6A"));
            // Moving into the type list with the keyboard chooses nothing for the MPB slot.
            slotList->setFocus();
            slotList->setCurrentRow(0);
            // Tabbing from the slot list into the type list moves focus without assigning a type.
            QTest::keyClick(slotList, Qt::Key_Tab);
            QTRY_VERIFY(typeList->hasFocus());
            QCOMPARE(slotList->item(0)->text(), QString("slot 0:MPB   "));
            slotList->setFocus();
            slotList->setCurrentRow(17);
            // Selecting slot 17 shows its current type in the type list while the slot's text
            // stays the same.
            QCOMPARE(typeList->currentItem()->text(), QString("COB  "));
            QCOMPARE(slotList->item(17)->text(), QString("slot17:PRIB   1.6A"));  // showing is not choosing
            uitest::screenshot(dlg, "tpxadmin-board-trace");
            // OK keeps the table and turns decoding on.
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        frame.action(kCmdBoardTrace)->trigger();
        QVERIFY(frame.shell().traceDecoding());

        // Trace lines now show with their descriptions, in the view and in the log.
        const int before = view->toPlainText().size();
        QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().mid(before).count(" < ") >= 12, 10000);
        uitest::screenshot(&frame, "tpxadmin-board-trace-terminal");
        const QString decoded = view->toPlainText().mid(before);
        // Closing the log ends its writing before the file is read.
        frame.action(kCmdCloseLog)->trigger();
        auto logged = readFile(log.toStdString());
        QVERIFY(logged);
        QVERIFY(QString::fromStdString(*logged).count(" < ") >= 12);
        // The next-to-last section is always a complete line, whether or not the text ends in a
        // newline. The log writes it with CRLF.
        const QString lastLine = decoded.section('\n', -2, -2);
        QVERIFY2(QString::fromStdString(*logged).contains(lastLine + "\r\n"), qPrintable(lastLine));
        frame.action(kCmdPort)->trigger();
    }

    void programThroughDialog141() {
        const QString dump = tmp_.path() + "/dump";
        QDir().mkpath(dump);
        QFile::remove(keyLog());
        // The simulator writes the values it stores into the dump directory.
        startSim({"--model", "4", "--key-log", keyLog(), "--dump", dump});  // TPX-LYRA
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        CCommandTreeDialog* tree = openCommandTree(frame);
        QVERIFY(tree);

        // A cancelled range: TRANS/PGM, no dialog 141.
        uitest::whenModal("dialog140", [](QWidget* dlg) {
            QCOMPARE(dlg->windowTitle(), QString("Range Selection"));
            QTRY_VERIFY_WITH_TIMEOUT(dlg->findChild<QPlainTextEdit*>("1319")->toPlainText().contains("ENTER RANGE"), 3000);
            dlg->findChild<QAbstractButton*>("2")->click();
        });
        startProgram(tree, "Station Name");
        // Cancelling the range leaves the program again with TRANS/PGM, and no dialog 141 opens.
        QTRY_VERIFY_WITH_TIMEOUT(keys().endsWith("56 14 13 56"), 3000);
        QVERIFY(!frame.subFunctionDialog());

        // Station Profile of station 105: a name, a number and a radio button, then Save.
        uitest::whenModal("dialog162", [](QWidget* dlg) {
            QTRY_VERIFY_WITH_TIMEOUT(dlg->findChild<QPlainTextEdit*>("1321")->toPlainText().contains("ENTER STA NUM"), 3000);
            // The station number is asked for before the program's dialog opens.
            dlg->findChild<QLineEdit*>("1320")->setText("105");
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        startProgram(tree, "Station Profile");
        QTRY_VERIFY_WITH_TIMEOUT(frame.subFunctionDialog(), 5000);
        CSubFunctionDialog* dlg = frame.subFunctionDialog();
        QCOMPARE(dlg->objectName(), QString("dialog141"));
        QCOMPARE(dlg->windowTitle(), QString("Station Profile"));
        // Active, so that moving the focus from the name edit to the next field really sends the
        // name.
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        auto* save = dlg->findChild<QPushButton*>("1");
        QCOMPARE(save->text(), QString("&Save"));
        // This program fits on one page, so Next stays hidden.
        QVERIFY(!dlg->findChild<QPushButton*>("1261")->isVisible());
        auto* name = dlg->findChild<QLineEdit*>("1000");
        auto* cos = dlg->findChild<QLineEdit*>("1001");
        auto* normal = dlg->findChild<QRadioButton*>("1002");
        auto* distinct = dlg->findChild<QRadioButton*>("1003");
        QVERIFY(name && cos && normal && distinct);
        QCOMPARE(normal->text(), QString("Normal Ring"));
        QCOMPARE(name->geometry().right() + 1, 290);  // the run-time positions
        // The fourth row, at 22 px per row from 70, starts at 70 + 66 = 136.
        QCOMPARE(distinct->geometry().top(), 70 + 3 * 22);
        // The radio buttons follow the switch's lamp, so Normal Ring starts checked.
        QTRY_VERIFY_WITH_TIMEOUT(normal->isChecked(), 3000);  // the switch's lamp
        // The edits take what their fields take: a name of 12 characters with a character
        // code each, one digit.
        QCOMPARE(name->maxLength(), 12);
        QCOMPARE(cos->maxLength(), 1);
        name->setFocus();
        // Characters with no code are dropped, so "Ca#r|o!l" becomes "Carol".
        QTest::keyClicks(name, "Ca#r|o!l");
        QCOMPARE(name->text(), QString("Carol"));
        cos->setFocus();  // leaving the name sends it
        QTest::keyClicks(cos, "x34");
        // Digits only and one at most: "x" is dropped and "4" is refused by the length.
        QCOMPARE(cos->text(), QString("3"));
        // Clicked at x = 8, on the radio button's circle rather than its text.
        QTest::mouseClick(distinct, Qt::LeftButton, {}, QPoint(8, distinct->height() / 2));  // on its circle
        QTRY_VERIFY2_WITH_TIMEOUT(keys().endsWith("43 16"), qPrintable(keys()), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(distinct->isChecked() && !normal->isChecked(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->findChild<QPlainTextEdit*>("1256")->toPlainText().contains("DISTINCT RING"), 3000);
        uitest::screenshot(dlg, "tpxadmin-sub-function");
        shown_.clear();
        // Save asks message 25. Yes sends the final keys, and the dialog stays open.
        QTest::mouseClick(save, Qt::LeftButton);  // message 25, answered Yes
        QTRY_VERIFY_WITH_TIMEOUT(keys().endsWith("41 41"), 5000);
        QCOMPARE(shown_.value(0), QString::fromStdString(frame.shell().messages().text[25]).trimmed());
        // Station, Station Profile, 105; the name (key 1 and character codes), REDIAL and
        // key 2 with 3, REDIAL and key 4, HOLD.
        QVERIFY2(keys().endsWith("56 14 17 1 10 5 13 2 3 2 1 7 2 6 3 5 3 43 14 3 43 16 41 41"), qPrintable(keys()));
        // Waits until the simulator has dumped what it stored.
        QTRY_VERIFY_WITH_TIMEOUT(QFile(dump + "/programs.txt").size() > 0, 3000);
        const std::string stored = readFile((dump + "/programs.txt").toStdString()).value_or("");
        // One line per field of station 105, with the name stored in capitals.
        QCOMPARE(QString::fromStdString(stored),
                 QString("STATION PROFILE|105|DAY COS=3\n"
                         "STATION PROFILE|105|DISTINCT RING=1\n"
                         "STATION PROFILE|105|NAME=CAROL\n"
                         "STATION PROFILE|105|NORMAL RING=0\n"));
        QVERIFY(frame.subFunctionDialog());  // Save keeps it open

        // The popup menu's keys, then Exit: TRANS/PGM; the tree takes over again.
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5), dlg->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(dlg, &menuKey);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->popupMenu()->isVisible(), 2000);
        // The DND entry sends its key, 49, to the switch.
        dlg->popupMenu()->findChild<QAction*>("DND")->trigger();
        dlg->popupMenu()->hide();
        QTRY_VERIFY_WITH_TIMEOUT(keys().endsWith("41 41 49"), 3000);
        // While the program runs, the tree is either busy or has its OK disabled.
        QVERIFY(!tree->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled() ||
                tree->controller().state() == CommandTree::State::Busy);
        dlg->findChild<QPushButton*>("2")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!frame.subFunctionDialog(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(keys().endsWith("49 56"), 3000);
        QCOMPARE(tree->controller().state(), CommandTree::State::Idle);
        tree->reject();
        // Closing the tree sends TRANS/PGM and then MON.
        QTRY_VERIFY_WITH_TIMEOUT(keys().endsWith("56 51"), 3000);
        frame.action(kCmdPort)->trigger();
    }

    void printingShowsItsPrintoutAndCancelStopsIt() {
        QFile::remove(keyLog());
        startSim({"--key-log", keyLog()});  // TPX560 4.1Aa: Cancel asks first
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        CCommandTreeDialog* tree = openCommandTree(frame);
        QVERIFY(tree);
        uitest::whenModal("dialog140", [](QWidget* dlg) {
            QTRY_VERIFY_WITH_TIMEOUT(dlg->findChild<QPlainTextEdit*>("1319")->toPlainText().contains("ENTER RANGE"), 3000);
            dlg->findChild<QLineEdit*>("1253")->setText("100");
            // A value out of range is refused with the integer-range message.
            dlg->findChild<QLineEdit*>("1254")->setText("12x");
            dlg->findChild<QAbstractButton*>("1")->click();
            QVERIFY(dlg->isVisible());
            dlg->findChild<QLineEdit*>("1254")->setText("199");
            uitest::screenshot(dlg, "tpxadmin-range-selection");
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        shown_.clear();
        startProgram(tree, "Print Station Data");
        // The refusal was recorded with the integer-range message.
        QCOMPARE(shown_.value(0), QString("Please enter an integer between 0 and 9999."));
        QTRY_VERIFY_WITH_TIMEOUT(frame.subFunctionDialog(), 5000);
        CSubFunctionDialog* dlg = frame.subFunctionDialog();
        // This program's OK reads "OK", where Station Profile's read "&Save".
        QCOMPARE(dlg->findChild<QPushButton*>("1")->text(), QString("OK"));
        auto* names = dlg->findChild<QRadioButton*>("1000");
        QTest::mouseClick(names, Qt::LeftButton, {}, QPoint(8, names->height() / 2));
        // Choosing the names option sends 13 to the switch.
        QTRY_VERIFY_WITH_TIMEOUT(keys().endsWith("13"), 3000);
        QTest::mouseClick(dlg->findChild<QPushButton*>("1"), Qt::LeftButton);  // attribute P: the printout
        QTRY_VERIFY_WITH_TIMEOUT(frame.adminPrintingDialog(), 5000);
        CAdminPrintingDialog* print = frame.adminPrintingDialog();
        QCOMPARE(print->objectName(), QString("dialog163"));
        QCOMPARE(print->windowTitle(), QString("Admin Printing..."));
        // The printing dialog replaces the program's dialog.
        QVERIFY(!frame.subFunctionDialog());
        auto* printout = print->findChild<QPlainTextEdit*>("1325");
        QTRY_VERIFY_WITH_TIMEOUT(printout->toPlainText().contains("STA 104"), 5000);
        QVERIFY(printout->toPlainText().startsWith("STATION NAME AND CLASS LIST\nSTA 100"));
        uitest::screenshot(print, "tpxadmin-admin-printing");
        shown_.clear();
        // Cancel asks the question, the recorder answers Yes, and the print stops.
        print->findChild<QPushButton*>("2")->click();  // the question, answered Yes
        QCOMPARE(shown_.value(0), QString(AdminPrinting::kCancelQuestion));
        // Stopping the print ends with TRANS/PGM after the keys it sent.
        QTRY_VERIFY_WITH_TIMEOUT(keys().endsWith("41 41 242 242 56"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!frame.adminPrintingDialog(), 3000);
        // The switch's display confirms that the print stopped.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(frame.shell().keyset().display().line2()).trimmed(),
                                  QString("PRINT STOPPED"), 3000);
        QVERIFY(!frame.shell().printing());
        tree->reject();
        QTRY_VERIFY_WITH_TIMEOUT(frame.commandTreeDialog() == nullptr, 3000);
        frame.action(kCmdPort)->trigger();
    }

    // The switch dies under each kind of working dialog: the dialog ends as its Cancel
    // would, one box says why, and the menus and the status bar show the link closed.
    void aLostLineEndsTheWorkingDialogAndSaysSo_data() {
        QTest::addColumn<QString>("work");
        // One row for each kind of working dialog, named as `work`.
        for (const char* w : {"program", "table", "keyset", "printing", "download"}) QTest::newRow(w) << w;
    }
    void aLostLineEndsTheWorkingDialogAndSaysSo() {
        QFETCH(QString, work);
        const QString usr = home() + "/user/lost.usr";
        // Removes files left by an earlier row, so the checks at the end see only this row's
        // results.
        QFile::remove(usr);
        QFile::remove(keyLog());
        // Only the download row needs a basic part large enough to still be transferring when the
        // switch dies.
        startSim(QStringList{"--key-log", keyLog()} + (work == "download" ? QStringList{"--basic-size", "60000"} : QStringList{}));
        CMainFrame frame(home().toStdString());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        auto answerLogin = [] {
            uitest::whenModal("passwordDialog", [](QWidget* d) { d->findChild<QAbstractButton*>("1")->click(); });
        };
        QWidget* dialog = nullptr;
        if (work == "program" || work == "printing") {
            CCommandTreeDialog* tree = openCommandTree(frame);
            QVERIFY(tree);
            const bool program = work == "program";
            // The program works on stations 1–2 and the print on 100–199.
            uitest::whenModal("dialog140", [program](QWidget* d) {
                QTRY_VERIFY_WITH_TIMEOUT(d->findChild<QPlainTextEdit*>("1319")->toPlainText().contains("ENTER RANGE"), 3000);
                d->findChild<QLineEdit*>("1253")->setText(program ? "1" : "100");
                d->findChild<QLineEdit*>("1254")->setText(program ? "2" : "199");
                d->findChild<QAbstractButton*>("1")->click();
            });
            startProgram(tree, program ? "Station Name" : "Print Station Data");
            QTRY_VERIFY_WITH_TIMEOUT(frame.subFunctionDialog(), 5000);
            dialog = frame.subFunctionDialog();
            if (!program) {
                auto* names = dialog->findChild<QRadioButton*>("1000");
                QTest::mouseClick(names, Qt::LeftButton, {}, QPoint(8, names->height() / 2));
                QTRY_VERIFY_WITH_TIMEOUT(keys().endsWith("13"), 3000);
                QTest::mouseClick(dialog->findChild<QPushButton*>("1"), Qt::LeftButton);
                QTRY_VERIFY_WITH_TIMEOUT(frame.adminPrintingDialog(), 5000);
                dialog = frame.adminPrintingDialog();
                // The print is under way before the kill.
                QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<QPlainTextEdit*>("1325")->toPlainText().contains("STA 1"), 5000);
            }
        } else if (work == "table" || work == "keyset") {
            frame.action(kCmdPort)->trigger();
            answerLogin();
            // Speed Dial opens the table dialog, and Keyset Admin opens the keyset dialog.
            frame.action(work == "table" ? kCmdSysSpeed : kCmdKeysetAdm)->trigger();
            dialog = work == "table" ? static_cast<QWidget*>(frame.tableDialog()) : frame.keysetAdminDialog();
        } else {
            frame.action(kCmdPort)->trigger();
            answerLogin();
            uitest::whenModal("userFileDialog", [usr](QWidget* d) { uitest::chooseFile(d, usr); });
            frame.action(kCmdDownload)->trigger();
            dialog = frame.transferDialog();
            QVERIFY(dialog);
            QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<QProgressBar*>("1262")->value() >= 10, 10000);
        }
        QVERIFY(dialog && dialog->isVisible());
        QTest::qWait(300);  // the dialog at work
        // Cleared, so only boxes shown after the kill are counted.
        shown_.clear();

        // The box as the user meets it (the first case), else recorded.
        const QString lostPrefix = "The line to the switch was lost (";
        // A lost-line message is the fixed prefix, a reason, and ")." at the end.
        auto isLost = [lostPrefix](const QString& t) { return t.startsWith(lostPrefix) && t.endsWith(")."); };
        QElapsedTimer sinceKill;
        qint64 boxMs = -1;
        // Only the program row meets the real box. The others are recorded by the answerer.
        const bool realBox = work == "program";
        if (realBox) {
            MessageBox::setAnswerer(nullptr);
            uitest::whenModal("messageBox", [&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                // Time from the kill to the box appearing.
                boxMs = sinceKill.elapsed();
                shown_ << box->text();
                QCOMPARE(box->icon(), QMessageBox::Critical);
                // The work ended first.
                QVERIFY(!frame.subFunctionDialog() && (!frame.commandTreeDialog() || !frame.commandTreeDialog()->isVisible()));
                uitest::screenshot(box, "tpxadmin-line-lost");
                uitest::screenshot(&frame, "tpxadmin-line-lost-frame");
                box->button(QMessageBox::Ok)->click();
            });
        }
        // Started just before the kill, so the time measured includes the kill itself.
        sinceKill.start();
        sim_->kill();
        // Waits up to 5 s for the lost-line message to be the last box shown.
        QTRY_VERIFY2_WITH_TIMEOUT(!shown_.isEmpty() && isLost(shown_.last()), qPrintable(shown_.join('|')), 5000);
        // For recorded boxes the time is read here, so it includes the poll's delay.
        if (!realBox) boxMs = sinceKill.elapsed();
        // Puts the recorder back, which matters after the real-box row.
        uitest::answerBoxes(&shown_);
        qInfo("%s: %lld ms from the kill to the message", qPrintable(work), boxMs);
        QVERIFY2(boxMs >= 0 && boxMs < 2000, qPrintable(QString::number(boxMs)));
        QTest::qWait(300);
        // The extra 300 ms gives any second box time to appear; only one was shown.
        QCOMPARE(shown_.size(), 1);  // said once, and nothing else
        // The reason is the text between the prefix and the closing ")."; chopped(2) removes those
        // two characters.
        const QString why = shown_[0].mid(lostPrefix.size()).chopped(2);
        if (work == "table") {
            // The grid is the user's: the dialog stays, offline, with the link already closed,
            // and its own box was the one; closing it afterwards asks and tells nothing more.
            QVERIFY(frame.tableDialog() && frame.tableDialog()->isVisible());
            QCOMPARE(frame.tableDialog()->windowTitle(), QString("Speed Dial Program (Not Connected)"));
            QVERIFY(!frame.shell().link().linkUp());
            QCOMPARE(frame.statusText(), "Line lost: " + why);
            // A number typed offline is asked about before Escape lets it go: No keeps the
            // dialog and the number, Yes closes it.
            auto* grid = frame.tableDialog()->findChild<CGridCtrl*>("1302");
            // Cell (0, 3) gets four typed digits. The check allows the cell to hold earlier text
            // before them.
            grid->setCurrentCell(0, 3);
            QTest::keyClicks(grid, "0312");
            const QString typed = grid->item(0, 3)->text();
            QVERIFY2(typed.endsWith("0312"), qPrintable(typed));
            QStringList asked;
            QList<MessageBox::Button> replies{MessageBox::No, MessageBox::Yes};
            MessageBox::setAnswerer([&](const MessageBox::Shown& b) {
                asked << b.text;
                // The first two yes/no questions are answered No and then Yes. Any other box gets
                // Ok.
                return b.buttons == MessageBox::YesNo && b.icon == MessageBox::Question && !replies.isEmpty()
                           ? replies.takeFirst()
                           : MessageBox::Ok;
            });
            QTest::keyClick(grid, Qt::Key_Escape);
            // Escape asked once, and No kept the dialog open.
            QCOMPARE(asked, QStringList{"Discard changes?"});
            QTest::qWait(1200);  // a close would have come by now
            QVERIFY(frame.tableDialog() && frame.tableDialog()->isVisible());
            QCOMPARE(grid->item(0, 3)->text(), typed);
            // Button "2" asks the same question again, and Yes closes the dialog.
            frame.tableDialog()->findChild<QAbstractButton*>("2")->click();
            QTRY_VERIFY_WITH_TIMEOUT(!frame.tableDialog(), 3000);
            QCOMPARE(asked, (QStringList{"Discard changes?", "Discard changes?"}));
            uitest::answerBoxes(&shown_);
            QTest::qWait(100);
            // Still only the lost-line box: closing the dialog showed no further message.
            QCOMPARE(shown_.size(), 1);
        }
        // Every working dialog is gone in every row, the table's included.
        QTRY_VERIFY_WITH_TIMEOUT(!frame.subFunctionDialog() && !frame.commandTreeDialog() && !frame.tableDialog() &&
                                     !frame.keysetAdminDialog() && !frame.adminPrintingDialog() && !frame.transferDialog(),
                                 3000);
        QVERIFY(!frame.shell().dialogOpen());
        QVERIFY(!frame.shell().link().linkUp());
        QCOMPARE(frame.action(kCmdPort)->text(), QString("&Port Open"));
        QVERIFY(frame.action(kCmdPort)->isEnabled());
        QVERIFY(!frame.action(kCmdAdmin)->isEnabled());
        QVERIFY(!frame.action(kCmdDownload)->isEnabled());
        // The table row already checked this status text while its dialog was still open.
        if (work != "table") QCOMPARE(frame.statusText(), "Line lost: " + why);
        QVERIFY(!frame.findChild<QProgressBar*>("progress")->isVisible());  // it would cover the words
        if (work == "download") {
            // The interrupted download leaves neither its file nor any other file named lost*,
            // hidden files included.
            QVERIFY(!QFileInfo::exists(usr));
            QCOMPARE(QDir(home() + "/user").entryList({"lost*"}, QDir::Files | QDir::Hidden), QStringList());
        }
    }

    void aboutBox() {
        CMainFrame frame(home().toStdString());
        frame.show();
        QString version;
        uitest::whenModal("dialog100", [&](QWidget* dlg) {
            // The version label's text is read while the dialog is open and compared after it
            // closes.
            version = dlg->findChild<QLabel*>("version")->text();
            uitest::screenshot(dlg, "tpxadmin-about");
            dlg->findChild<QAbstractButton*>("1")->click();
        });
        frame.action(kCmdAbout)->trigger();
        QCOMPARE(version, QString("QVMTR- A.0Cb"));
    }
};

// QTEST_MAIN creates the application and runs the private slots in order, each one between init()
// and cleanup(). The .moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestTpxAdmin)
#include "test_tpxadmin.moc"
