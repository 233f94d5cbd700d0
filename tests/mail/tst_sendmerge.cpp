// Personal messages against the real SMTP server: each recipient's message
// merged from the data file on the send run's own threads, the addresses
// without a row counted, the test send with a chosen row, a run with a
// data file resumed (and a changed data file making a new run), and a
// message with an unknown column never sent.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/base/MessageBox.h"
#include "core/base/UserInteraction.h"
#include "core/list/AddressList.h"
#include "core/mail/Mail.h"
#include "core/mail/Profiles.h"
#include "core/merge/MergeChoice.h"
#include "core/send/SendListMail.h"
#include "gui/app/frmMain.h"
#include "gui/mail/frmSendTest.h"
#include "gui/mail/SendCommand.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {

const QByteArray kData = "email;first_name;city\r\n"
                         "anna@example.com;Anna;\"Oslo; Norway\"\r\n"
                         "BO@Example.com;Bo;\"Line\r\nBcc: evil@example.net\"\r\n"
                         "cy@example.com;;Rome\r\n";

} // namespace

class tst_SendMerge : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnvironment> env;
    frmMain* form = nullptr;
    QHash<QString, QString> srv;
    PasswordScript passwords;
    StoredMessages stored;

    void LogOn() {
        LogOnWithProfile(SmtpTestProfile(srv, env->TempPath(QStringLiteral("md")),
                                         QStringLiteral("STARTTLS"),
                                         srv.value(QStringLiteral("SMTP_PORT")).toInt()));
    }
    MessageDraft Draft(const QString& dataPath) {
        MessageDraft d;
        d.subject = QStringLiteral("News for {{first_name|you}} in {{city|town}}");
        d.body = QStringLiteral("Dear {{first_name|member}},\r\nmail to {{email}}.\r\n");
        d.mergeDataPath = dataPath;
        return d;
    }
    // Each message the server took since the last call, by its recipient.
    QHash<QString, QByteArray> NewMessages() {
        QHash<QString, QByteArray> out;
        for (const StoredMessage& m : stored.TakeNew())
            out.insert(m.rcpts.value(0), m.data);
        return out;
    }
    static QByteArray Headers(const QByteArray& message) {
        return message.left(message.indexOf("\r\n\r\n"));
    }

private Q_SLOTS:
    void initTestCase() {
        srv = ServerEnv();
        QVERIFY2(!srv.isEmpty(), "the mail server fixture did not run");
    }
    void init() {
        env = std::make_unique<TestEnvironment>();
        passwords.Install(srv.value(QStringLiteral("SMTP_PASSWORD")));
        form = env->OpenMainWindow(false);
        stored.From(srv.value(QStringLiteral("SMTP_OUT")));
    }
    void cleanup() {
        MessageMergeData().Clear();
        PasswordScript::Uninstall();
        MailSession().reset();
        env.reset();
    }

    // Every recipient gets its own values (found whatever the letter case),
    // the one without a row and the blank value get the fallbacks, a value's
    // line break stays out of the headers, and the summary counts the
    // address without a row.
    void mergedMessagesSent() {
        LogOn();
        const QString data = env->WriteFile(QStringLiteral("people.csv"), kData);
        for (const char* a :
             {"anna@example.com", "bo@example.com", "Cy@example.com", "dan@example.com"})
            AddressList().Insert(QString::fromLatin1(a));
        TextProgress progress;
        const SendListResult r = SendListMail(Draft(data), AddressList(), progress);
        QCOMPARE(r.statusText,
                 QStringLiteral("Sending finished: 4 sent, 1 with the fallbacks (no row in the "
                                "data file)."));
        const QHash<QString, QByteArray> got = NewMessages();
        QCOMPARE(got.size(), 4);
        const auto check = [&](const QString& to, const QByteArray& subject,
                               const QByteArray& body) {
            const QByteArray m = got.value(to);
            QVERIFY2(Headers(m).contains("\r\nSubject: " + subject + "\r\n"), m.constData());
            QVERIFY2(m.contains(body), m.constData());
            QVERIFY2(m.contains("mail to " + to.toUtf8() + "."), m.constData());
        };
        check(QStringLiteral("anna@example.com"), "News for Anna in Oslo; Norway",
              "Dear Anna,\r\n");
        check(QStringLiteral("bo@example.com"), "News for Bo in Line  Bcc: evil@example.net",
              "Dear Bo,\r\n");
        check(QStringLiteral("Cy@example.com"), "News for you in Rome", "Dear member,\r\n");
        check(QStringLiteral("dan@example.com"), "News for you in town", "Dear member,\r\n");
        for (const QByteArray& m : got)
            QVERIFY(!Headers(m).contains("\r\nBcc:"));
    }

    // The test to oneself carries the first row's values and address.
    void testSendUsesFirstRow() {
        LogOn();
        const QString data = env->WriteFile(QStringLiteral("people.csv"), kData);
        TextProgress progress;
        const SendListResult r =
            SendTestMessage(Draft(data), QStringLiteral("me@example.com"), progress);
        QCOMPARE(r.sent, 1);
        const QHash<QString, QByteArray> got = NewMessages();
        const QByteArray m = got.value(QStringLiteral("me@example.com"));
        QVERIFY2(m.contains("Dear Anna,\r\nmail to anna@example.com."), m.constData());
        QCOMPARE(r.statusText, QStringLiteral("Test message sent to me@example.com."));
    }

    // File > Send a Test to Myself... with a data file offers the list's
    // addresses, the first with a row chosen; the message that arrives
    // carries the chosen address's row and address, or the fallbacks for
    // an address without one. Without a data file there is nothing to
    // choose and the message goes as written.
    void testSendWithChosenRow_data() {
        QTest::addColumn<bool>("merged");
        QTest::addColumn<QString>("pick"); // empty: the one chosen at first
        QTest::addColumn<QString>("note");
        QTest::addColumn<QByteArray>("subject");
        QTest::addColumn<QByteArray>("body");
        const QString none =
            QStringLiteral("This address has no row in the data file: the fallbacks are used.");
        QTest::newRow("first with a row")
            << true << QString() << QString() << QByteArray("News for Anna in Oslo; Norway")
            << QByteArray("Dear Anna,\r\nmail to anna@example.com.");
        QTest::newRow("picked") << true << QStringLiteral("bo@example.com") << QString()
                                << QByteArray("News for Bo in Line  Bcc: evil@example.net")
                                << QByteArray("Dear Bo,\r\nmail to bo@example.com.");
        QTest::newRow("picked, no row") << true << QStringLiteral("al@example.com") << none
                                        << QByteArray("News for you in town")
                                        << QByteArray("Dear member,\r\nmail to al@example.com.");
        QTest::newRow("no data file")
            << false << QString() << QString()
            << QByteArray("News for {{first_name|you}} in {{city|town}}")
            << QByteArray("Dear {{first_name|member}},\r\nmail to {{email}}.");
    }
    void testSendWithChosenRow() {
        QFETCH(bool, merged);
        QFETCH(QString, pick);
        QFETCH(QString, note);
        QFETCH(QByteArray, subject);
        QFETCH(QByteArray, body);
        LogOn();
        if (merged)
            MessageMergeData().Set(env->WriteFile(QStringLiteral("people.csv"), kData), 3);
        for (const char* a : {"al@example.com", "bo@example.com", "anna@example.com"})
            AddressList().Insert(QString::fromLatin1(a));
        const MessageDraft draft = Draft(QString());
        form->SubjectBox()->setText(draft.subject);
        form->BodyBox()->setPlainText(QString(draft.body).remove(QLatin1Char('\r')));
        // What the dialog showed, checked once it is closed.
        bool seen = false, hasChoice = false;
        QStringList offered;
        QString chosen, shownNote;
        WhenDialogShows<frmSendTest>(this, [&](frmSendTest* d) {
            seen = true;
            d->cboTexts->setEditText(QStringLiteral("me@example.com"));
            hasChoice = d->cboChoice != nullptr;
            if (hasChoice) {
                for (int i = 0; i < d->cboChoice->count(); ++i)
                    offered << d->cboChoice->itemText(i);
                chosen = d->cboChoice->currentText();
                if (!pick.isEmpty())
                    d->cboChoice->setCurrentText(pick);
                shownNote = d->lblChoiceNote->text();
            }
            d->cmdDefault->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuSendTest")));
        QVERIFY(seen);
        QCOMPARE(hasChoice, merged);
        if (merged) {
            QCOMPARE(offered,
                     (QStringList{"al@example.com", "anna@example.com", "bo@example.com"}));
            QCOMPARE(chosen, QStringLiteral("anna@example.com"));
            QCOMPARE(shownNote, note);
        }
        const QHash<QString, QByteArray> got = NewMessages();
        QCOMPARE(got.size(), 1);
        const QByteArray m = got.value(QStringLiteral("me@example.com"));
        QVERIFY2(Headers(m).contains("\r\nSubject: " + subject + "\r\n"), m.constData());
        QVERIFY2(m.contains(body), m.constData());
    }

    // A cancelled run with a data file is offered again and ends with the
    // merged messages to the rest; after the data file changed, the same
    // message is a new run and nothing is asked.
    void resumedWithDataFile() {
        LogOn();
        const QString data = env->WriteFile(QStringLiteral("people.csv"), kData);
        const QStringList list{"anna@example.com", "bo@example.com", "cy@example.com",
                               "dan@example.com"};
        for (const QString& a : list)
            AddressList().Insert(a);
        const QString listPath =
            env->WriteFile(QStringLiteral("list.txt"), list.join(QLatin1Char('\n')).toUtf8());
        class CancelAfter : public TextProgress {
        public:
            bool CancelRequested() override {
                return texts.size() && texts.last().endsWith("(2 of 4)");
            }
        } first;
        SendListOptions options;
        options.listPath = listPath;
        SendListMail(Draft(data), AddressList(), first, options);
        QCOMPARE(NewMessages().size(), 2);

        env->boxes->answers.enqueue(MsgResult::Yes);
        QVERIFY(OfferResume(Draft(data), AddressList(), &options));
        QCOMPARE(env->boxes->shown.value(0).text,
                 QStringLiteral("The last send to this list did not finish: 2 of 4 sent. Send to "
                                "the remaining 2?"));
        QVERIFY(options.resume);
        TextProgress second;
        SendListMail(Draft(data), AddressList(), second, options);
        const QHash<QString, QByteArray> rest = NewMessages();
        QCOMPARE(
            QSet<QString>(rest.keyBegin(), rest.keyEnd()),
            (QSet<QString>{QStringLiteral("cy@example.com"), QStringLiteral("dan@example.com")}));
        QVERIFY(rest.value(QStringLiteral("cy@example.com")).contains("Dear member,"));

        // The complete run is asked about again; with other data it is not.
        env->boxes->shown.clear();
        env->boxes->answers.enqueue(MsgResult::No);
        QVERIFY(!OfferResume(Draft(data), AddressList(), &options));
        QCOMPARE(env->boxes->shown.size(), 1);
        env->WriteFile(QStringLiteral("people.csv"), kData + "dan@example.com;Dan;Bern\r\n");
        env->boxes->shown.clear();
        QVERIFY(OfferResume(Draft(data), AddressList(), &options));
        QVERIFY(env->boxes->shown.isEmpty());
        QVERIFY(!options.resume);
    }

    // Send Mail with a field the data file lacks says so and sends nothing.
    void unknownColumnNeverSent() {
        LogOn();
        const QString data = env->WriteFile(QStringLiteral("people.csv"), kData);
        AddressList().Insert(QStringLiteral("anna@example.com"));
        form->SubjectBox()->setText(QStringLiteral("Hello"));
        form->BodyBox()->setPlainText(QStringLiteral("Dear {{frist_name}},"));
        MessageMergeData().Set(data, 3);
        SendListMail();
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown[0].text,
                 QStringLiteral("The message names the column 'frist_name', which the data file "
                                "does not have."));
        QVERIFY(NewMessages().isEmpty());
    }
};

ROSTREL_TEST_MAIN(tst_SendMerge)
#include "tst_sendmerge.moc"
