// Bounces: the reading of delivery status reports (which recipients failed
// for good, hostile reports), and Process Remove Requests taking bounced
// recipients off the list from a Maildir inbox, with the similar-address
// dialog, the messages never touched.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/base/AppState.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/list/AddressList.h"
#include "core/mail/DeliveryStatus.h"
#include "core/mail/Mail.h"
#include "core/mail/Profiles.h"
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
    if (!original.isEmpty())
        b += "Original-Recipient: " + original + "\r\n";
    return b + "Action: " + action + "\r\nStatus: " + status + "\r\n\r\n";
}

// A whole report around the field blocks of its status part.
QByteArray Report(const QByteArray& blocks, const QByteArray& reportType = "delivery-status",
                  const QByteArray& partHeaders = "Content-Type: message/delivery-status\r\n") {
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

QStringList Failed(const QByteArray& message) {
    const auto found = mailimpl::FailedRecipients(message);
    return QStringList(found.begin(), found.end());
}

} // namespace

class tst_Bounces : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<QObject> answering;

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        answering = std::make_unique<QObject>();
    }
    void cleanup() {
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
        QTest::newRow("delayed, delivered, relayed, expanded: nobody")
            << Report(Block("delayed", "4.4.7", "rfc822; ann@example.com") +
                      Block("delivered", "2.0.0", "rfc822; bob@example.com") +
                      Block("relayed", "2.0.0", "rfc822; carl@example.com") +
                      Block("expanded", "2.0.0", "rfc822; dora@example.com"))
            << QStringList{};
        QTest::newRow("failed with a 4.x.x status: nobody")
            << Report(Block("failed", "4.2.2", "rfc822; ann@example.com")) << QStringList{};
        QTest::newRow("original recipient before the final one")
            << Report(Block("failed", "5.1.1", "rfc822; ann.real@example.net",
                            "rfc822;ann@example.com"))
            << ann;
        QTest::newRow("several blocks, each address once")
            << Report(Block("failed", "5.1.1", "rfc822; ann@example.com") +
                      Block("Failed", "5.2.1", "RFC822; ANN@example.com") +
                      Block("delayed", "4.4.1", "rfc822; carl@example.com") +
                      Block("failed", "5.0.0 (permanent)", "rfc822; <bob@example.com>"))
            << QStringList{"ann@example.com", "bob@example.com"};
        QTest::newRow("folded recipient field")
            << Report("Final-Recipient: rfc822;\r\n ann@example.com\r\nAction: failed\r\n"
                      "Status: 5.1.1\r\n\r\n")
            << ann;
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
        QTest::newRow("several at-signs")
            << Report(Block("failed", "5.1.1", "rfc822; ann@bob@example.com")) << QStringList{};
        QTest::newRow("a group") << Report(Block("failed", "5.1.1",
                                                 "rfc822; all: ann@example.com, bob@example.com;"))
                                 << QStringList{};
        QTest::newRow("a display name")
            << Report(Block("failed", "5.1.1", "rfc822; Ann <ann@example.com>")) << QStringList{};
        QTest::newRow("a second recipient behind a lone CR")
            << Report(Block("failed", "5.1.1",
                            "rfc822; ann@example.com\rFinal-Recipient: rfc822; bob@example.com"))
            << QStringList{};
        QTest::newRow("two final recipients in one block")
            << Report("Final-Recipient: rfc822; ann@example.com\r\nFinal-Recipient: rfc822; "
                      "bob@example.com\r\nAction: failed\r\nStatus: 5.1.1\r\n\r\n")
            << QStringList{};
        QTest::newRow("no address type, another type")
            << Report(Block("failed", "5.1.1", "ann@example.com") +
                      Block("failed", "5.1.1", "x400; ann@example.com"))
            << QStringList{};
        QTest::newRow("a read receipt is no bounce")
            << Report(Block("failed", "5.1.1", "rfc822; ann@example.com"),
                      "disposition-notification")
            << QStringList{};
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
        QTest::newRow("folded, quoted, any case")
            << QByteArray("From: a@b.c\r\nCONTENT-TYPE: Multipart/Report;\r\n\tboundary=x;\r\n "
                          "report-type=\"Delivery-Status\"\r\n\r\n")
            << true;
        QTest::newRow("another report")
            << QByteArray(
                   "Content-Type: multipart/report; report-type=disposition-notification\r\n\r\n")
            << false;
        QTest::newRow("a plain message") << QByteArray("Content-Type: text/plain\r\n\r\n") << false;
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

    // Huge and mangled reports: no crash, every address once, the number of
    // blocks read bounded.
    void hostileReports() {
        QByteArray many;
        for (int i = 0; i < 30000; ++i)
            many += Block("failed", "5.1.1", "rfc822; u" + QByteArray::number(i) + "@example.com");
        const QStringList found = Failed(Report(many));
        QCOMPARE(found.size(), mailimpl::kMaxRecipientBlocks);
        QCOMPARE(QSet<QString>(found.begin(), found.end()).size(), found.size());

        const QByteArray seed = Report(Block("failed", "5.1.1", "rfc822; ann@example.com") +
                                       Block("failed", "5.1.1", "rfc822; bob@example.com"));
        QRandomGenerator random(20);
        for (int round = 0; round < 3000; ++round) {
            QByteArray m = seed;
            const int edits = 1 + int(random.bounded(8));
            for (int e = 0; e < edits; ++e) {
                const int at = int(random.bounded(m.size()));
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
            QVERIFY(got.size() <= 4);
            for (const QString& a : got)
                QVERIFY2(a.count(QLatin1Char('@')) == 1 && !a.contains(QLatin1Char(',')),
                         qPrintable(a));
        }
    }

    // Process Remove Requests with the bounce box on a Maildir inbox: the
    // failed recipients of the reports leave the list, a delayed report
    // does nothing, a bounced address without an exact match offers the
    // similar entries; with the box off (the default) reports do nothing.
    // No message file changes.
    void bounceCommand_data() {
        QTest::addColumn<bool>("bounces");
        QTest::addColumn<QStringList>("offers");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("status");
        QTest::newRow("bounces") << true << QStringList{"dora@example.org: dora@example.org.uk"}
                                 << QStringList{"bob@example.net", "dora@example.org.uk",
                                                "zed@example.com"}
                                 << "2 addresses removed; 1 request matched nothing: "
                                    "dora@example.org";
        QTest::newRow("remove messages only")
            << false << QStringList{}
            << QStringList{"ann@example.com", "bob@example.net", "dora@example.org.uk",
                           "zed@example.com"}
            << "1 addresses removed.";
    }
    void bounceCommand() {
        QFETCH(bool, bounces);
        const QString box = env->TempPath(QStringLiteral("Maildir"));
        PutMessage(box, QStringLiteral("1.M1P1.a"),
                   Report(Block("failed", "5.1.1", "rfc822; Ann@example.com")), "new");
        PutMessage(box, QStringLiteral("2.M1P1.a:2,S"),
                   Report(Block("delayed", "4.4.7", "rfc822; bob@example.net")));
        PutMessage(box, QStringLiteral("3.M1P1.a:2,S"),
                   SimpleMessage("carl@example.com", "list@example.org", "remove"));
        PutMessage(box, QStringLiteral("4.M1P1.a:2,"),
                   Report(Block("failed", "5.1.2", "rfc822; dora@example.org")));
        PutMessage(box, QStringLiteral("5.M1P1.a:2,"),
                   SimpleMessage("zed@example.com", "list@example.org", "Hello"));
        Profile p = LocalProfile(QStringLiteral("L"), box);
        WriteProfile(p);
        SetDefaultProfileName(p.name);
        const QStringList before = FileStates(box);

        frmMain* form = env->OpenMainWindow(false);
        FillList({"ann@example.com", "bob@example.net", "carl@example.com", "dora@example.org.uk",
                  "zed@example.com"});
        QStringList offered;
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
        QTEST(GetStatusText(), "status");
        QVERIFY(env->boxes->shown.isEmpty());
        QCOMPARE(FileStates(box), before);
        QCOMPARE(AppSettings().Text(Settings::Key::Bounces),
                 bounces ? QStringLiteral("1") : QStringLiteral("0"));
    }
};

ROSTREL_TEST_MAIN(tst_Bounces)
#include "tst_bounces.moc"
