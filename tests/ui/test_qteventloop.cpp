// The Qt event loop that the windowed programs run their engines on.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <thread>

#include "platform/ui/qteventloop.h"

using namespace tpx;

class TestQtEventLoop : public QObject {
    Q_OBJECT
private slots:
    void postFromAReaderThreadEndsANestedWait() {
        QtEventLoop loop;
        bool got = false;
        std::thread reader([&] { loop.post([&] { got = true; }); });
        QVERIFY(loop.waitUntil([&] { return got; }, 2000));
        reader.join();
    }

    // Keys the window system delivers while a wait runs are dropped: not taken during the
    // wait, and not replayed after it into whatever has the focus then. A box that the wait
    // itself brings up (a lost line's) takes keys as usual.
    void nestedWaitTakesTimersButDropsUserInput() {
        QtEventLoop loop;
        QLineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setFocus();
        int ticks = 0;
        loop.setTimer(5126, 50, [&] { ++ticks; });
        auto type = [](QWindow* w, Qt::Key key, const QString& text) {
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                w, QEvent::KeyPress, key, Qt::NoModifier, text);
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                w, QEvent::KeyRelease, key, Qt::NoModifier, text);
        };
        type(edit.windowHandle(), Qt::Key_A, "a");
        QElapsedTimer t;
        t.start();
        QVERIFY(loop.waitUntil([&] { return ticks >= 3; }, 2000));
        QVERIFY(t.elapsed() >= 140);
        QCOMPARE(edit.text(), QString());
        loop.killTimer(5126);
        QVERIFY(!loop.timerActive(5126));
        QTest::qWait(50);
        QCOMPARE(edit.text(), QString());
        // Typing after the wait reaches the field.
        type(edit.windowHandle(), Qt::Key_B, "b");
        QTRY_COMPARE(edit.text(), QString("b"));

        QString inBox;
        loop.postAfter(20, [&] {
            QDialog box;
            auto* field = new QLineEdit(&box);
            box.setModal(true);
            QTimer::singleShot(100, &box, [&] {
                field->setFocus();
                type(box.windowHandle(), Qt::Key_C, "c");
                QTimer::singleShot(100, &box, [&] {
                    inBox = field->text();
                    box.accept();
                });
            });
            box.exec();
        });
        loop.waitUntil([&] { return !inBox.isNull(); }, 3000);
        QCOMPARE(inBox, QString("c"));
    }

    void waitEndsAtItsDeadline() {
        QtEventLoop loop;
        QElapsedTimer t;
        t.start();
        QVERIFY(!loop.waitUntil([] { return false; }, 120));
        QVERIFY(t.elapsed() >= 110 && t.elapsed() < 1000);
        int fired = 0;
        loop.postAfter(30, [&] { ++fired; });
        loop.pause(100);
        QCOMPARE(fired, 1);
    }
};

QTEST_MAIN(TestQtEventLoop)
#include "test_qteventloop.moc"
