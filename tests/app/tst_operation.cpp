// The operation scope: the busy mark counts nested operations, the wait
// pointer comes and goes with it, and each kind of operation honours only
// its own cancel request.
#include "TestSupport.h"
#include "core/base/AppState.h"
#include "core/base/Operation.h"

#include <QApplication>
#include <QtTest>

#include <atomic>
#include <new>

class tst_Operation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { env_ = std::make_unique<TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    void busyMarkAndPointer() {
        QVERIFY(!OperationBusy());
        {
            OperationScope outer(OperationScope::Cancel::None, OperationScope::Pointer::Later);
            QVERIFY(OperationBusy());
            QVERIFY(!QApplication::overrideCursor());
            {
                OperationScope inner;
                QVERIFY(QApplication::overrideCursor());
                inner.RestorePointer();
                QVERIFY(!QApplication::overrideCursor());
                inner.ShowWaitPointer();
                inner.ShowWaitPointer(); // once only
            }
            // The inner one ended: the outer one still holds the mark.
            QVERIFY(OperationBusy());
            QVERIFY(!QApplication::overrideCursor());
        }
        QVERIFY(!OperationBusy());
    }

    void cancelRequests_data() {
        QTest::addColumn<int>("cancel");
        QTest::addColumn<bool>("button");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("cancelled");
        using C = OperationScope::Cancel;
        QTest::newRow("none ignores both") << int(C::None) << true << true << false;
        QTest::newRow("button stops on Cancel") << int(C::Button) << true << false << true;
        QTest::newRow("button ignores Esc") << int(C::Button) << false << true << false;
        QTest::newRow("key stops on Esc") << int(C::Key) << false << true << true;
        QTest::newRow("key ignores Cancel") << int(C::Key) << true << false << false;
    }
    void cancelRequests() {
        QFETCH(int, cancel);
        QFETCH(bool, button);
        QFETCH(bool, key);
        QFETCH(bool, cancelled);
        // An Esc from before the operation does not stop it.
        App().CancelRequested = true;
        OperationScope op(OperationScope::Cancel(cancel), OperationScope::Pointer::Later);
        QCOMPARE(App().CancelRequested,
                 OperationScope::Cancel(cancel) != OperationScope::Cancel::Key);
        App().DialogCancelled = button;
        App().CancelRequested = key;
        QCOMPARE(op.Cancelled(), cancelled);
    }

    // Work run aside leaves the window's thread to its events: the work
    // here waits for an event that only the window's event loop delivers.
    void runAsideKeepsTheEventLoopRunning() {
        OperationScope op;
        std::atomic<bool> delivered{false};
        std::atomic<bool> waitedInVain{false};
        Qt::HANDLE workThread = nullptr;
        int ticks = 0;
        QTimer::singleShot(0, [&] { delivered = true; });
        op.RunAside(
            [&] {
                workThread = QThread::currentThreadId();
                QDeadlineTimer deadline(30000);
                while (!delivered && !deadline.hasExpired())
                    QThread::msleep(1);
                waitedInVain = !delivered;
            },
            [&] { ++ticks; });
        QVERIFY(!waitedInVain);
        QVERIFY(workThread != QThread::currentThreadId());
        QVERIFY(ticks >= 1); // at least the last one, after the work
        QVERIFY(OperationBusy());
    }

    void runAsideHandsBackWhatTheWorkThrew() {
        OperationScope op;
        bool caught = false;
        try {
            op.RunAside([] { throw std::bad_alloc(); });
        } catch (const std::bad_alloc&) {
            caught = true;
        }
        QVERIFY(caught);
    }

private:
    std::unique_ptr<TestEnvironment> env_;
};

QTEST_MAIN(tst_Operation)
#include "tst_operation.moc"
