// The guard of the test programs: an exception that escapes a test function
// (a MailError when a test server refuses a logon, say) fails that one
// function, and the functions after it still run.
#include "TestSupport.h"
#include "core/mail/MailError.h"

#include <QProcess>
#include <QtTest>

// Run in a child process by the test below.
class ThrowingTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { env_ = std::make_unique<TestEnvironment>(); }
    void cleanup() { env_.reset(); }
    void before() {}
    void throws() {
        throw MailError(MailErr::LogonFailed, QStringLiteral("Temporary authentication failure"));
    }
    void after() {}

private:
    std::unique_ptr<TestEnvironment> env_;
};

class tst_TestGuard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exceptionFailsOneFunction() {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ROSTREL_THROWING_TESTS"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(120000));
        const QByteArray out = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, out.constData());
        QVERIFY2(child.exitCode() != 0, out.constData());
        QVERIFY2(out.contains("PASS   : ThrowingTests::before()"), out.constData());
        QVERIFY2(out.contains("FAIL!  : ThrowingTests::throws() Caught unhandled exception"),
                 out.constData());
        QVERIFY2(out.contains("ThrowingTests::throws() threw: Temporary authentication failure"),
                 out.constData());
        QVERIFY2(out.contains("PASS   : ThrowingTests::after()"), out.constData());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("ROSTREL_THROWING_TESTS")) {
        ThrowingTests tests;
        return RunTestsGuarded(&tests, 1, argv);
    }
    tst_TestGuard tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_testguard.moc"
