// The send log folder: logs of runs that ended for good go once they are
// old; a run that may still be resumed keeps its log whatever its age.
#include "TestSupport.h"

#include "core/send/IntentWriter.h"
#include "core/send/SendLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtTest>

class tst_SendLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pruneKeepsWhatMayBeResumed_data() {
        QTest::addColumn<QStringList>("ends"); // "end HOW" or "resume", in order
        QTest::addColumn<int>("ageDays");
        QTest::addColumn<bool>("kept");
        QTest::newRow("complete, old") << QStringList{"complete"} << 100 << false;
        QTest::newRow("superseded, old") << QStringList{"superseded"} << 100 << false;
        QTest::newRow("complete, recent") << QStringList{"complete"} << 30 << true;
        QTest::newRow("cancelled, old") << QStringList{"cancelled"} << 100 << true;
        QTest::newRow("error, old") << QStringList{"error"} << 100 << true;
        QTest::newRow("never ended, old") << QStringList{} << 400 << true;
        QTest::newRow("resumed after its end, old")
            << QStringList{"cancelled", "resume"} << 100 << true;
        QTest::newRow("resumed, then complete, old")
            << QStringList{"cancelled", "resume", "complete"} << 100 << false;
    }
    void pruneKeepsWhatMayBeResumed() {
        QFETCH(QStringList, ends);
        QFETCH(int, ageDays);
        QFETCH(bool, kept);
        TestEnvironment env;
        const QString dir = env.TempPath(QStringLiteral("SendLog"));
        QString path;
        {
            std::unique_ptr<SendLog> log =
                SendLog::Start(dir, env.TempPath(QStringLiteral("list.txt")), QStringLiteral("d"), 1);
            path = log->Path();
            log->Sending(1, QStringLiteral("a@example.com"));
            log->Outcome(QStringLiteral("failed"), 1, QStringLiteral("a@example.com"),
                         QStringLiteral("421 busy"));
            for (const QString& e : ends) {
                if (e == u"resume")
                    log = SendLog::Continue(path);
                else
                    log->End(e);
            }
        }
        // Someone else's file in the folder is never touched.
        const QString other = dir + QStringLiteral("/notes.txt");
        QVERIFY(env.WriteFile(QStringLiteral("SendLog/notes.txt"), "mine") == other);
        const QDateTime then = QDateTime::currentDateTimeUtc().addDays(-ageDays);
        for (const QString& f : {path, other}) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(then, QFileDevice::FileModificationTime));
        }
        PruneSendLogs(dir, QDateTime::currentDateTimeUtc().addDays(-kKeepFinishedSendLogsDays));
        QCOMPARE(QFile::exists(path), kept);
        QVERIFY(QFile::exists(other));
    }

    // Intents go to disk ahead of the messages, the records after them
    // without a flush. After the program ended, an intent alone means the
    // message never went; after the system went down, it may have gone.
    void intentsAfterProgramOrSystemEnd_data() {
        QTest::addColumn<bool>("sameBoot");
        QTest::newRow("the program ended") << true;
        QTest::newRow("the system went down") << false;
    }
    void intentsAfterProgramOrSystemEnd() {
        QFETCH(bool, sameBoot);
        if (CurrentBootId().isEmpty())
            QSKIP("this system does not tell its boot id");
        TestEnvironment env;
        const QString dir = env.TempPath(QStringLiteral("SendLog"));
        QString path;
        {
            std::unique_ptr<SendLog> log =
                SendLog::Start(dir, env.TempPath(QStringLiteral("list.txt")), QStringLiteral("d"), 4);
            path = log->Path();
            log->Intend({{1, QStringLiteral("a@x.org")}, {2, QStringLiteral("B@x.org")},
                         {3, QStringLiteral("c@x.org")}, {4, QStringLiteral("d@x.org")}});
            log->Sending(1, QStringLiteral("a@x.org"));
            log->Outcome(QStringLiteral("accepted"), 1, QStringLiteral("a@x.org"),
                         QStringLiteral("250 ok"));
            log->Sending(2, QStringLiteral("B@x.org"));
            log->Outcome(QStringLiteral("failed"), 4, QStringLiteral("d@x.org"),
                         QStringLiteral("not sent"));
        } // killed here: b went out without a reply, c was about to go
        const QString boot = sameBoot ? CurrentBootId() : QStringLiteral("another-boot");
        const std::optional<SendLogState> s = ReadSendLog(path, boot);
        QVERIFY(s);
        QVERIFY(s->Handled(QStringLiteral("a@x.org")));
        QCOMPARE(s->inDoubt.contains(QStringLiteral("b@x.org")), true);
        QCOMPARE(s->inDoubt.contains(QStringLiteral("c@x.org")), !sameBoot);
        QVERIFY(!s->Handled(QStringLiteral("d@x.org")));
        QVERIFY(!s->inDoubt.contains(QStringLiteral("a@x.org")));
    }

    // The intent writer: a message's intent is in the log when WaitFlushed
    // returns; no more than the allowed number are written ahead of the
    // settled messages, except the one a connection waits for; settling
    // lets the rest follow.
    void intentWriterWritesAheadWithinBounds() {
        TestEnvironment env;
        std::unique_ptr<SendLog> log = SendLog::Start(env.TempPath(QStringLiteral("SendLog")),
                                                      env.TempPath(QStringLiteral("list.txt")),
                                                      QStringLiteral("d"), 200);
        // The addresses of the intent records, in order.
        const auto intents = [&] {
            QFile f(log->Path());
            QStringList out;
            if (f.open(QIODevice::ReadOnly))
                for (const QByteArray& line : f.readAll().split('\n'))
                    if (const QList<QByteArray> fields = line.split('\t');
                        fields.value(1) == "intent")
                        out << QString::fromUtf8(fields.value(3));
            return out;
        };
        const auto address = [](int i) { return QStringLiteral("m%1@example.com").arg(i); };
        constexpr int kAhead = 10;
        IntentWriter writer(*log, kAhead);
        for (int seq = 1; seq <= 200; ++seq)
            writer.Add(seq, seq, address(seq));
        writer.Kick();
        writer.WaitFlushed(1);
        QCOMPARE(intents().value(0), address(1));
        QVERIFY(intents().size() <= kAhead);
        // A connection that needs a message far ahead gets it at once.
        writer.WaitFlushed(150);
        QCOMPARE(intents().size(), 150);
        for (int i = 0; i < 200; ++i)
            writer.Settled();
        writer.WaitFlushed(200);
        const QStringList all = intents();
        QCOMPARE(all.size(), 200);
        for (int i = 0; i < 200; ++i)
            QCOMPARE(all[i], address(i + 1));
    }

    // Starting a new run prunes the folder, and the run to resume is still
    // found among logs of other lists and messages.
    void newRunPrunesAndResumeStillFound() {
        TestEnvironment env;
        const QString dir = env.TempPath(QStringLiteral("SendLog"));
        const QString list = env.TempPath(QStringLiteral("list.txt"));
        QString unfinished, old;
        {
            std::unique_ptr<SendLog> log = SendLog::Start(dir, list, QStringLiteral("msg"), 2);
            unfinished = log->Path();
            log->Outcome(QStringLiteral("accepted"), 1, QStringLiteral("a@example.com"),
                         QStringLiteral("250 ok"));
            log->End(QStringLiteral("cancelled"));
        }
        {
            std::unique_ptr<SendLog> log = SendLog::Start(dir, list, QStringLiteral("other"), 2);
            old = log->Path();
            log->End(QStringLiteral("complete"));
        }
        QFile file(old);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-200),
                                 QFileDevice::FileModificationTime));
        file.close();
        // Another list's run, newer than the one to resume.
        SendLog::Start(dir, env.TempPath(QStringLiteral("other.txt")), QStringLiteral("msg"), 1)
            ->End(QStringLiteral("cancelled"));
        QVERIFY(!QFile::exists(old));
        const std::optional<SendLogState> found = FindUnfinishedRun(dir, list, QStringLiteral("msg"));
        QVERIFY(found);
        QCOMPARE(found->path, unfinished);
        QVERIFY(found->accepted.contains(QStringLiteral("a@example.com")));
        QVERIFY(!FindUnfinishedRun(dir, list, QStringLiteral("other")));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tst_SendLog tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return RunTestsGuarded(&tc, argc, argv);
}

#include "tst_sendlog.moc"
