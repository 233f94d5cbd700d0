// Bounces: the reading of delivery status reports (which recipients failed
// for good, hostile reports), the rules that decide which of them leave the
// list (checked against the send logs, failures counted across runs), and
// Process Remove Requests taking bounced recipients off the list from a
// Maildir inbox, with the similar-address dialog, the messages never
// touched.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/base/AppState.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/list/AddressList.h"
#include "core/mail/DeliveryStatus.h"
#include "core/mail/Mail.h"
#include "core/mail/Profiles.h"
#include "core/removes/BounceRules.h"
#include "core/send/SendLog.h"
#include "gui/app/frmMain.h"
#include "gui/base/ExtentListView.h"
#include "gui/removes/RemoveDialogs.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// One per-recipient block of a report.
QByteArray Block(const QByteArray& action, const QByteArray& status, const QByteArray& final,
                 const QByteArray& original = {}) {
    QByteArray b = "Final-Recipient: " + final + "\r\n";
    // An empty `original` leaves the Original-Recipient field out; only the rows that test it pass
    // one.
    if (!original.isEmpty())
        b += "Original-Recipient: " + original + "\r\n";
    // The empty line closes the group, so Block results can be joined to make a report with
    // several recipient groups.
    return b + "Action: " + action + "\r\nStatus: " + status + "\r\n\r\n";
}

// A whole report around the field blocks of its status part.
QByteArray Report(const QByteArray& blocks, const QByteArray& reportType = "delivery-status",
                  const QByteArray& partHeaders = "Content-Type: message/delivery-status\r\n") {
    // Wraps `blocks` in a multipart/report with boundary B0: a text part, then the status part,
    // then a text/rfc822-headers part. The status part holds `partHeaders`, the per-message
    // Reporting-MTA group and then the blocks. The rows pass `reportType` and `partHeaders` to
    // build a read receipt or a base64 status part from the same frame.
    return "From: MAILER-DAEMON@mx.example.net\r\n"
           "To: list@example.org\r\n"
           "Subject: Undelivered Mail Returned to Sender\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/report; report-type=" +
           reportType +
           ";\r\n\tboundary=\"B0\"\r\n\r\n"
           "--B0\r\nContent-Type: text/plain\r\n\r\nYour message could not be delivered.\r\n\r\n"
           "--B0\r\n" +
           partHeaders +
           "\r\n"
           "Reporting-MTA: dns; mx.example.net\r\n\r\n" +
           blocks +
           "--B0\r\nContent-Type: text/rfc822-headers\r\n\r\nFrom: list@example.org\r\n"
           "Subject: News\r\n\r\n--B0--\r\n";
}

// Reduces FailedDeliveries to the addresses in the order it returns them, so the reader rows check
// order as well as content.
QStringList Failed(const QByteArray& message) {
    QStringList out;
    for (const FailedDelivery& f : mailimpl::FailedDeliveries(message))
        out << f.address;
    return out;
}

// Day, hour and minute of one fixed month in UTC; Utc(2, 8, 30) is day 2 at 08:30 UTC.
QDateTime Utc(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), QTimeZone::utc());
}

} // namespace

// Qt Test runs init before and cleanup after every test function and every data row, so each one
// starts from a new TestEnvironment.
class tst_Bounces : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnvironment> env;
    // The context object handed to WhenDialogShows; it is rebuilt for each test function together
    // with the environment.
    std::unique_ptr<QObject> answering;

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        answering = std::make_unique<QObject>();
    }
    void cleanup() {
        // Resetting the global MailSession keeps a session that one test logged on from reaching
        // the next one.
        answering.reset();
        MailSession().reset();
        env.reset();
    }

    // Which recipients a report names as failed for good.
    void reader_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("failed");
        const QStringList ann{"ann@example.com"};
        QTest::newRow("failed, 5.1.1, case folded")
            << Report(Block("failed", "5.1.1", "rfc822; Ann@Example.COM")) << ann;
        // Only the action "failed" counts; delayed, delivered, relayed and expanded groups yield
        // nobody.
        QTest::newRow("delayed, delivered, relayed, expanded: nobody")
            << Report(Block("delayed", "4.4.7", "rfc822; ann@example.com") +
                      Block("delivered", "2.0.0", "rfc822; bob@example.com") +
                      Block("relayed", "2.0.0", "rfc822; carl@example.com") +
                      Block("expanded", "2.0.0", "rfc822; dora@example.com"))
            << QStringList{};
        // A failed action with a 4.x.x status is still not taken as a failure for good.
        QTest::newRow("failed with a 4.x.x status: nobody")
            << Report(Block("failed", "4.2.2", "rfc822; ann@example.com")) << QStringList{};
        QTest::newRow("original recipient before the final one")
            << Report(Block("failed", "5.1.1", "rfc822; ann.real@example.net",
                            "rfc822;ann@example.com"))
            << ann;
        // Ann appears twice, with a different case in the action, the type and the address, but is
        // listed once. A comment after the status and angle brackets around bob are accepted. The
        // order is that of first appearance.
        QTest::newRow("several blocks, each address once")
            << Report(Block("failed", "5.1.1", "rfc822; ann@example.com") +
                      Block("Failed", "5.2.1", "RFC822; ANN@example.com") +
                      Block("delayed", "4.4.1", "rfc822; carl@example.com") +
                      Block("failed", "5.0.0 (permanent)", "rfc822; <bob@example.com>"))
            << QStringList{"ann@example.com", "bob@example.com"};
        // The recipient value continues on a folded line and must be unfolded to be read.
        QTest::newRow("folded recipient field")
            << Report("Final-Recipient: rfc822;\r\n ann@example.com\r\nAction: failed\r\n"
                      "Status: 5.1.1\r\n\r\n")
            << ann;
        // The report is built without blocks, and its Reporting-MTA group is swapped for the
        // base64 of a whole status body with bare LF line ends. Ann is only found if the part is
        // decoded before its groups are read.
        QTest::newRow("base64 status part")
            << Report({}, "delivery-status",
                      "Content-Type: message/delivery-status\r\n"
                      "Content-Transfer-Encoding: base64\r\n")
                   .replace("Reporting-MTA: dns; mx.example.net\r\n\r\n",
                            QByteArray("Reporting-MTA: dns; mx\n\nFinal-Recipient: rfc822; "
                                       "ann@example.com\nAction: failed\nStatus: 5.1.1\n")
                                    .toBase64() +
                                "\r\n")
            << ann;
        // Hostile recipients: never more than one address, never a list.
        QTest::newRow("a list of addresses")
            << Report(Block("failed", "5.1.1", "rfc822; ann@example.com, bob@example.com"))
            << QStringList{};
        // Each of these rows holds a failed 5.1.1 group whose recipient is not a single plain
        // address, and each must yield nobody.
        QTest::newRow("several at-signs")
            << Report(Block("failed", "5.1.1", "rfc822; ann@bob@example.com")) << QStringList{};
        QTest::newRow("a group") << Report(Block("failed", "5.1.1",
                                                 "rfc822; all: ann@example.com, bob@example.com;"))
                                 << QStringList{};
        QTest::newRow("a display name")
            << Report(Block("failed", "5.1.1", "rfc822; Ann <ann@example.com>")) << QStringList{};
        // A lone CR must not act as a line end; the whole value is refused rather than yielding
        // bob.
        QTest::newRow("a second recipient behind a lone CR")
            << Report(Block("failed", "5.1.1",
                            "rfc822; ann@example.com\rFinal-Recipient: rfc822; bob@example.com"))
            << QStringList{};
        // A group with two Final-Recipient fields yields neither address.
        QTest::newRow("two final recipients in one block")
            << Report("Final-Recipient: rfc822; ann@example.com\r\nFinal-Recipient: rfc822; "
                      "bob@example.com\r\nAction: failed\r\nStatus: 5.1.1\r\n\r\n")
            << QStringList{};
        // A recipient without an address type, and one typed x400, are both ignored.
        QTest::newRow("no address type, another type")
            << Report(Block("failed", "5.1.1", "ann@example.com") +
                      Block("failed", "5.1.1", "x400; ann@example.com"))
            << QStringList{};
        // The same failed group under report-type disposition-notification is not read.
        QTest::newRow("a read receipt is no bounce")
            << Report(Block("failed", "5.1.1", "rfc822; ann@example.com"),
                      "disposition-notification")
            << QStringList{};
        // Status fields in the body of a plain text message are not read as a report.
        QTest::newRow("the fields in a plain message")
            << QByteArray("From: x@example.net\r\nContent-Type: text/plain\r\n\r\n" +
                          Block("failed", "5.1.1", "rfc822; ann@example.com"))
            << QStringList{};
    }
    void reader() {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, failed);
        QCOMPARE(Failed(message), failed);
    }

    // The header block decides whether a message is read whole.
    void reportHeader_data() {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("report");
        // The field name is upper case, the media type and report type are in mixed case, the
        // value is folded with a tab and then a space, and report-type is quoted and comes after
        // the boundary; all of that must still be recognised.
        QTest::newRow("folded, quoted, any case")
            << QByteArray("From: a@b.c\r\nCONTENT-TYPE: Multipart/Report;\r\n\tboundary=x;\r\n "
                          "report-type=\"Delivery-Status\"\r\n\r\n")
            << true;
        QTest::newRow("another report")
            << QByteArray(
                   "Content-Type: multipart/report; report-type=disposition-notification\r\n\r\n")
            << false;
        QTest::newRow("a plain message") << QByteArray("Content-Type: text/plain\r\n\r\n") << false;
        // A Content-Type line that comes after the empty line is body, so only the header block
        // decides.
        QTest::newRow("only in the body")
            << QByteArray("Subject: x\r\n\r\nContent-Type: multipart/report; "
                          "report-type=delivery-status\r\n")
            << false;
    }
    void reportHeader() {
        QFETCH(QByteArray, headers);
        QFETCH(bool, report);
        QCOMPARE(mailimpl::IsDeliveryReportHeader(headers), report);
    }

    // Each failed recipient comes with its status code and the date of its
    // last attempt, else the report's date.
    void reportDetails() {
        // The Date field is put in front of the report's own headers. Ann's group has no
        // Last-Attempt-Date, so her date falls back to 10:00 +0100, which is Utc(3, 9). Bob's
        // Last-Attempt-Date is folded across two lines.
        const QByteArray message =
            "Date: Tue, 3 Mar 2026 10:00:00 +0100\r\n" +
            Report(
                Block("failed", "5.2.2 (mailbox full)", "rfc822; ann@example.com") +
                "Final-Recipient: rfc822; bob@example.com\r\nAction: failed\r\n"
                "Status: 5.7.1\r\nLast-Attempt-Date: Mon, 2 Mar 2026\r\n 08:30:00 +0000\r\n\r\n");
        const std::vector<FailedDelivery> found = mailimpl::FailedDeliveries(message);
        QCOMPARE(found.size(), size_t(2));
        // The comment after "5.2.2" is dropped from the status.
        QCOMPARE(found[0].status, QStringLiteral("5.2.2"));
        QCOMPARE(found[0].date, Utc(3, 9));
        QCOMPARE(found[1].status, QStringLiteral("5.7.1"));
        QCOMPARE(found[1].date, Utc(2, 8, 30));
        // With neither a Date header nor a Last-Attempt-Date, the date stays invalid.
        QVERIFY(!mailimpl::FailedDeliveries(Report(Block("failed", "5.1.1", "rfc822; a@b.cd")))
                     .front()
                     .date.isValid());
    }

    // The rules, with the history saved and read back between runs: ann is
    // mailed by three runs a day apart (or by none), and a report with
    // `status` follows each of the first `runs` of them.
    void rules_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QString>("mailed"); // yes, no, later (only after the reports), one run
        QTest::addColumn<QString>("outcome");
        // With `mailed` "no" the index is empty, so any status and any number of runs end as never
        // mailed.
        QTest::newRow("not sent, 5.1.1") << "5.1.1" << 1 << "no"
                                         << "never mailed";
        QTest::newRow("not sent, 5.2.2 in 3 runs") << "5.2.2" << 3 << "no"
                                                   << "never mailed";
        // The report is dated day 1 at 08:00, before the first mailing at 09:00 that day, so ann
        // counts as never mailed.
        QTest::newRow("sent only after the report") << "5.1.1" << 1 << "later"
                                                    << "never mailed";
        // 5.1.1 and 5.2.1 remove ann after a single report.
        QTest::newRow("5.1.1") << "5.1.1" << 1 << "yes"
                               << "removed";
        QTest::newRow("5.2.1") << "5.2.1" << 1 << "yes"
                               << "removed";
        // 5.2.2 is held back and counted one run at a time until the third run removes ann.
        QTest::newRow("5.2.2 in 1 run") << "5.2.2" << 1 << "yes"
                                        << "kept 1";
        QTest::newRow("5.2.2 in 2 runs") << "5.2.2" << 2 << "yes"
                                         << "kept 2";
        QTest::newRow("5.2.2 in 3 runs") << "5.2.2" << 3 << "yes"
                                         << "removed";
        // All three reports fall on day 1, after that day's mailing, so they count as a single
        // run.
        QTest::newRow("5.2.2 three times for one run") << "5.2.2" << 3 << "one run"
                                                       << "kept 1";
        QTest::newRow("5.7.1 in 1 run") << "5.7.1" << 1 << "yes"
                                        << "kept 1";
        QTest::newRow("5.7.1 in 2 runs") << "5.7.1" << 2 << "yes"
                                         << "kept 2";
        QTest::newRow("5.7.1 in 3 runs") << "5.7.1" << 3 << "yes"
                                         << "removed";
        QTest::newRow("5.4.4 in 2 runs") << "5.4.4" << 2 << "yes"
                                         << "kept 2";
        // A 4.x.x status gives no verdict and leaves no history.
        QTest::newRow("4.2.2 in 3 runs") << "4.2.2" << 3 << "yes"
                                         << "nothing";
    }
    void rules() {
        QFETCH(QString, status);
        QFETCH(int, runs);
        QFETCH(QString, mailed);
        QFETCH(QString, outcome);
        const QString ann = QStringLiteral("ann@example.com");
        // Unless `mailed` is "no", ann gets three mailings, each on its own day at 09:00, with run
        // ids built from the day.
        MailingIndex index;
        if (mailed != QLatin1String("no"))
            for (int day = 1; day <= 3; ++day)
                index[ann].push_back(
                    {QStringLiteral("2026030%1-090000-000-a").arg(day), Utc(day, 9)});
        const QString historyPath = env->TempPath(QStringLiteral("data/BounceHistory.txt"));
        BounceVerdicts v;
        // Each run reads the history from the file, judges, and writes it back, so counts across
        // runs pass through the file and not through memory.
        for (int r = 1; r <= runs; ++r) {
            const int day = mailed == QLatin1String("one run") ? 1 : r;
            // Otherwise the report comes just after that day's mailing: run 2 gives day 2 at
            // 09:20. In "one run" run 3 gives day 1 at 09:30, still before day 2's mailing.
            const QDateTime date =
                mailed == QLatin1String("later") ? Utc(1, 8) : Utc(day, 9, 10 * r);
            // The current time passed in is noon of the report's day.
            v = JudgeBounces({{ann, status, date}}, index, ReadBounceHistory(historyPath),
                             Utc(day, 12));
            // An empty string from WriteBounceHistory means the write worked.
            QCOMPARE(WriteBounceHistory(historyPath, v.history), QString());
        }
        // Maps the last run's verdict to a word. The checks go in order and the first match wins;
        // "kept" also requires the held-back entry to carry the row's status.
        QString got = QStringLiteral("nothing");
        if (v.removeNow == std::vector<QString>{ann})
            got = QStringLiteral("removed");
        else if (v.neverMailed == std::vector<QString>{ann})
            got = QStringLiteral("never mailed");
        else if (v.heldBack.size() == 1 && v.heldBack[0].status == status)
            got = QStringLiteral("kept %1").arg(v.heldBack[0].runs);
        QCOMPARE(got, outcome);
        // Exactly one verdict across the three lists, or none for "nothing".
        QCOMPARE(v.removeNow.size() + v.neverMailed.size() + v.heldBack.size(),
                 size_t(outcome != QLatin1String("nothing")));
        // What the history keeps: the runs of a held back address only.
        const BounceHistory history = ReadBounceHistory(historyPath);
        // The file keeps runs only for a held-back address; removing ann or finding her never
        // mailed leaves no entry.
        QCOMPARE(history.value(ann).size(),
                 outcome.startsWith(QLatin1String("kept")) ? v.heldBack[0].runs : 0);
        // The history file may be read and written only by its owner.
        QCOMPARE(QFileInfo(historyPath).permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }

    // The index holds the addresses a log says were mailed (accepted,
    // queued, in doubt), with their run and time; refused and failed ones,
    // and a test send's, are left out.
    void mailingIndex() {
        const QString dir = env->TempPath(QStringLiteral("SendLog"));
        QString runId;
        {
            // The log is opened in its own scope, so it is destroyed before its file and the
            // directory are read.
            std::unique_ptr<SendLog> log = SendLog::Start(
                dir, env->TempPath(QStringLiteral("list.txt")), QStringLiteral("d"), 5);
            // Logs the send of recipient `n` and then its outcome, as a real run would.
            const auto outcome = [&](const char* kind, int n, const char* address) {
                log->Sending(n, QString::fromLatin1(address));
                log->Outcome(QString::fromLatin1(kind), n, QString::fromLatin1(address),
                             QStringLiteral("reply"));
            };
            outcome("accepted", 1, "Ann@x.org");
            outcome("refused", 2, "bob@x.org");
            outcome("failed", 3, "carl@x.org");
            outcome("queued", 4, "erin@x.org");
            // Dora is sent to but gets no outcome before the run is cancelled, which leaves her in
            // doubt and therefore in the index.
            log->Sending(5, QStringLiteral("dora@x.org"));
            log->End(QStringLiteral("cancelled"));
            runId = ReadSendLog(log->Path())->runId;
        }
        // A hand-written log whose purpose is test; fred is accepted there but must not appear in
        // the index.
        WriteFileBytes(dir + QStringLiteral("/20260101-000000-000-t.log"),
                       "rostrel-send-log 1\nrun\tt\npurpose\ttest\nlist\t\ndigest\td\n"
                       "total\t1\n2026-01-01T00:00:00.000Z\tsending\t1\tfred@x.org\n"
                       "2026-01-01T00:00:01.000Z\taccepted\t1\tfred@x.org\t250\n");
        const MailingIndex index =
            ReadMailingIndex(dir, {"ann@x.org", "bob@x.org", "carl@x.org", "dora@x.org",
                                   "erin@x.org", "fred@x.org"});
        QStringList keys = index.keys();
        keys.sort();
        // Refused bob and failed carl are out, and so is fred from the test send.
        QCOMPARE(keys, (QStringList{"ann@x.org", "dora@x.org", "erin@x.org"}));
        // Each remaining address has one mailing, and it belongs to the real run.
        for (const auto& mailings : index) {
            QCOMPARE(mailings.size(), size_t(1));
            QCOMPARE(mailings[0].runId, runId);
            QVERIFY(mailings[0].time.isValid());
        }
    }

    // Huge and mangled reports: no crash, every address once, the number of
    // blocks read bounded.
    void hostileReports() {
        QByteArray many;
        // Builds 30000 distinct failed groups; the reader must stop at kMaxRecipientBlocks, and
        // the set check below shows that none of the returned addresses repeat.
        for (int i = 0; i < 30000; ++i)
            many += Block("failed", "5.1.1", "rfc822; u" + QByteArray::number(i) + "@example.com");
        const QStringList found = Failed(Report(many));
        QCOMPARE(found.size(), mailimpl::kMaxRecipientBlocks);
        QCOMPARE(QSet<QString>(found.begin(), found.end()).size(), found.size());

        const QByteArray seed = Report(Block("failed", "5.1.1", "rfc822; ann@example.com") +
                                       Block("failed", "5.1.1", "rfc822; bob@example.com"));
        // A fixed seed makes the 3000 mangled reports the same on every run.
        QRandomGenerator random(20);
        for (int round = 0; round < 3000; ++round) {
            QByteArray m = seed;
            const int edits = 1 + int(random.bounded(8));
            for (int e = 0; e < edits; ++e) {
                const int at = int(random.bounded(m.size()));
                // Each edit overwrites one byte, removes up to 19 bytes, or inserts a copy of up
                // to 40 bytes from elsewhere, and copies can duplicate whole recipient groups.
                switch (random.bounded(3)) {
                case 0:
                    m[at] = char(random.bounded(256));
                    break;
                case 1:
                    m.remove(at, int(random.bounded(20)));
                    break;
                default:
                    m.insert(at, m.mid(int(random.bounded(m.size())), 40));
                    break;
                }
            }
            const QStringList got = Failed(m);
            // However the two groups are mangled or copied, at most four addresses come back, each
            // with one at-sign and no comma.
            QVERIFY(got.size() <= 4);
            for (const QString& a : got)
                QVERIFY2(a.count(QLatin1Char('@')) == 1 && !a.contains(QLatin1Char(',')),
                         qPrintable(a));
        }
    }

    // Process Remove Requests with the bounce box on a Maildir inbox and a
    // send log that mailed ann, dora@example.org and zed: the address
    // failures leave the list, a full mailbox and a forged report (mallory
    // was never mailed) are told in a box and stay, a delayed report does
    // nothing, a bounced address without an exact match offers the similar
    // entries; with the box off (the default) reports do nothing. No message
    // file changes.
    void bounceCommand_data() {
        QTest::addColumn<bool>("bounces");
        QTest::addColumn<QStringList>("offers");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("told");
        // The box is on: ann (5.1.1) and carl (his remove request) leave the list. Dora's report
        // has no exact list entry, so the similar-address dialog shows her .uk entry and is
        // cancelled. Zed's full mailbox is held back and mallory was never mailed, so both are
        // told in one message box.
        QTest::newRow("bounces") << true << QStringList{"dora@example.org: dora@example.org.uk"}
                                 << QStringList{"bob@example.net", "dora@example.org.uk",
                                                "mallory@example.com", "zed@example.com"}
                                 << QStringList{
                                        "zed@example.com: mailbox full (5.2.2), failed "
                                        "in 1 of 3 sends",
                                        "(the reports may be forged):\nmallory@example.com"};
        // With the box off only carl's remove request acts, and no message box appears.
        QTest::newRow("remove messages only")
            << false << QStringList{}
            << QStringList{"ann@example.com", "bob@example.net", "dora@example.org.uk",
                           "mallory@example.com", "zed@example.com"}
            << QStringList{};
    }
    void bounceCommand() {
        QFETCH(bool, bounces);
        const QString box = env->TempPath(QStringLiteral("Maildir"));
        // The only file in new/; the others sit in cur/ with flags in their names, and none of
        // them may change.
        PutMessage(box, QStringLiteral("1.M1P1.a"),
                   Report(Block("failed", "5.1.1", "rfc822; Ann@example.com")), "new");
        PutMessage(box, QStringLiteral("2.M1P1.a:2,S"),
                   Report(Block("delayed", "4.4.7", "rfc822; bob@example.net")));
        // A plain request from carl; it removes him in both rows.
        PutMessage(box, QStringLiteral("3.M1P1.a:2,S"),
                   SimpleMessage("carl@example.com", "list@example.org", "remove"));
        PutMessage(box, QStringLiteral("4.M1P1.a:2,"),
                   Report(Block("failed", "5.1.2", "rfc822; dora@example.org")));
        // An ordinary message from zed that is no request and no report.
        PutMessage(box, QStringLiteral("5.M1P1.a:2,"),
                   SimpleMessage("zed@example.com", "list@example.org", "Hello"));
        // One report with two groups: zed's 5.2.2 is held back, and mallory's 5.1.1 is reported as
        // possibly forged because the log never mailed her.
        PutMessage(box, QStringLiteral("6.M1P1.a:2,"),
                   Report(Block("failed", "5.2.2", "rfc822; zed@example.com") +
                          Block("failed", "5.1.1", "rfc822; mallory@example.com")));
        Profile p = LocalProfile(QStringLiteral("L"), box);
        {
            // The log is placed where the profile's outbox keeps its send logs; it records three
            // accepted sends, which makes up the "1 of 3 sends" in zed's line.
            std::unique_ptr<SendLog> log =
                SendLog::Start(SendLogPathFor(OutboxPathFor(p)),
                               env->TempPath(QStringLiteral("list.txt")), QStringLiteral("d"), 3);
            int n = 0;
            for (const char* address : {"ann@example.com", "dora@example.org", "zed@example.com"})
                log->Outcome(QStringLiteral("accepted"), ++n, QString::fromLatin1(address),
                             QStringLiteral("250 OK"));
            log->End(QStringLiteral("complete"));
        }
        WriteProfile(p);
        SetDefaultProfileName(p.name);
        // The state of every message file before the command, compared at the end.
        const QStringList before = FileStates(box);

        frmMain* form = env->OpenMainWindow(false);
        // The list is filled after the window opens.
        FillList({"ann@example.com", "bob@example.net", "carl@example.com", "dora@example.org.uk",
                  "mallory@example.com", "zed@example.com"});
        QStringList offered;
        // Records the address the similar-address dialog asks about together with the entries it
        // offers, then cancels, so that dora's entry stays.
        WhenDialogShows<frmAdvRemoves>(answering.get(), [&](frmAdvRemoves* d) {
            QStringList shown;
            auto* model = d->lstSimilarAddresses->model();
            for (int r = 0; r < model->rowCount(); ++r)
                shown << model->index(r, 0).data().toString();
            offered << d->lblRemoveAddress->text() + QStringLiteral(": ") +
                           shown.join(QStringLiteral(", "));
            d->cmdCancel->click();
        });
        bool offDefault = true, enabledWithList = true;
        // Checks that the bounce box starts unchecked and is disabled while "remove from list" is
        // chosen. It then chooses the inbox, sets the box to the row's value and confirms; the
        // enabled state is read between the two radio choices.
        WhenDialogShows<frmRemoves>(answering.get(), [&](frmRemoves* d) {
            offDefault = !d->chkBounces->isChecked();
            d->optRemoveFromList->setChecked(true);
            enabledWithList = d->chkBounces->isEnabled();
            d->optRemoveFromInbox->setChecked(true);
            d->chkBounces->setChecked(bounces);
            d->cmdOK->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuProcessRemoves")));
        QVERIFY(offDefault);
        QVERIFY(!enabledWithList);
        QFETCH(QStringList, offers);
        QFETCH(QStringList, left);
        QCOMPARE(offered, offers);
        QCOMPARE(ListEntries(), left);
        // The count covers both sources: 6 - 4 = 2 removed with the box on, 6 - 5 = 1 with it off.
        QCOMPARE(GetStatusText(), QStringLiteral("%1 addresses removed.").arg(6 - left.size()));
        QFETCH(QStringList, told);
        QCOMPARE(env->boxes->shown.size(), told.isEmpty() ? 0 : 1);
        for (const QString& line : told)
            QVERIFY2(env->boxes->shown[0].text.contains(line),
                     qPrintable(env->boxes->shown[0].text));
        // No message file was renamed, moved or rewritten, not even the one in new/.
        QCOMPARE(FileStates(box), before);
        // The bounce box choice is saved in the settings as "1" or "0".
        QCOMPARE(AppSettings().Text(Settings::Key::Bounces),
                 bounces ? QStringLiteral("1") : QStringLiteral("0"));
    }
};

ROSTREL_TEST_MAIN(tst_Bounces)
#include "tst_bounces.moc"
