// The SMTP pieces that need no server: the data block after DATA, reply
// parsing across reads, and the extensions of an EHLO reply.
#include "core/mail/smtp/SmtpProtocol.h"

#include <QtTest>

using namespace mailimpl;

// Each test calls the protocol helpers directly on byte arrays, so no socket or server is
// involved. Each _data slot supplies rows to the slot of the same name, which reads them with
// QFETCH or QTEST.
class tst_SmtpProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dataBlock_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("block");
        // An empty message still gets the terminator, and no blank line is put before it.
        QTest::newRow("empty") << QByteArray() << QByteArray(".\r\n");
        QTest::newRow("CR LF kept") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n.\r\n");
        QTest::newRow("last line ended") << QByteArray("a\r\nb") << QByteArray("a\r\nb\r\n.\r\n");
        // A bare LF, a bare CR and a CR LF each become one CR LF. So "c\r\r\n" gives c, then two
        // line ends, and the trailing d gets its own line end before ".\r\n".
        QTest::newRow("lone LF and CR")
            << QByteArray("a\nb\rc\r\r\nd") << QByteArray("a\r\nb\r\nc\r\n\r\nd\r\n.\r\n");
        // Every line that starts with a dot gets one more dot, so "..two" becomes "...two". The
        // lone final "." becomes "..", and then the terminator follows.
        QTest::newRow("dots at line starts")
            << QByteArray(".first\r\nmid.dle\r\n..two\r\n.")
            << QByteArray("..first\r\nmid.dle\r\n...two\r\n..\r\n.\r\n");
        // A bare-LF end-of-data inside the message must not end it.
        QTest::newRow("smuggled end of data")
            << QByteArray("x\r\n.\nMAIL FROM:<a@b>\r\n\n.\r\nRSET")
            << QByteArray("x\r\n..\r\nMAIL FROM:<a@b>\r\n\r\n..\r\nRSET\r\n.\r\n");
        // "\r\n", "\n" and "\r" are three separate line ends, so they give three CR LFs and no
        // text.
        QTest::newRow("blank lines") << QByteArray("\r\n\n\r") << QByteArray("\r\n\r\n\r\n.\r\n");
    }
    void dataBlock() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, block);
        // The buffer starts non-empty, so the comparison also checks that AppendDataBlock appends
        // to what is already there.
        QByteArray out("DATA\r\n");
        AppendDataBlock(out, message);
        QCOMPARE(out, "DATA\r\n" + block);
    }

    // Replies come whole however the bytes were split, several in one read.
    void repliesAcrossReads() {
        // The stream holds four replies: a single line, a three-line reply, a 354, and a 550 ended
        // by a bare LF. The bare LF shows that LF alone also ends a line.
        const QByteArray stream = "250 2.1.0 Ok\r\n250-first\r\n250-second\r\n250 last\r\n"
                                  "354 End data with <CR><LF>.<CR><LF>\r\n550 5.1.1 <x>: no\n";
        // A chunk of 1 splits every CR from its LF and every code from its text. The whole stream
        // in one Feed hands all four replies over at once.
        for (qsizetype chunk : {qsizetype(1), qsizetype(7), stream.size()}) {
            SmtpReplyReader reader;
            QList<SmtpReply> got;
            for (qsizetype i = 0; i < stream.size(); i += chunk) {
                reader.Feed(QByteArrayView(stream).sliced(i, std::min(chunk, stream.size() - i)));
                // One Feed can complete several replies, so Take is drained until it returns an
                // empty optional.
                while (auto r = reader.Take())
                    got.append(*r);
            }
            QCOMPARE(got.size(), 4);
            QCOMPARE(got[0].code, 250);
            // The lines of a multi-line reply are joined with "\n", without CR, and each keeps its
            // code and separator.
            QCOMPARE(got[1].text, QByteArray("250-first\n250-second\n250 last"));
            QCOMPARE(got[2].code, 354);
            QVERIFY(got[2].Positive());
            QCOMPARE(got[3].code, 550);
            QVERIFY(!got[3].Positive());
            // After the last line end nothing may stay buffered.
            QVERIFY(!reader.HasPending());
        }
    }

    // What a reply is: three digits, then a blank, a hyphen or the line's
    // end; a line or a whole reply past 64 KiB is refused, whether or not
    // its end has come.
    void replyForm_data() {
        QTest::addColumn<QByteArray>("stream");
        // Rows with a fault expect code 0 together with the fault.
        QTest::addColumn<int>("code"); // -1: no reply yet
        QTest::addColumn<bool>("fault");
        // The line is 4 + 65,536 bytes, which is already past 64 KiB before any line end.
        const QByteArray longLine = "250-" + QByteArray(64 * 1024, 'x');
        QTest::newRow("code alone") << QByteArray("250\r\n") << 250 << false;
        QTest::newRow("code and text") << QByteArray("354 go ahead\n") << 354 << false;
        QTest::newRow("four digits") << QByteArray("2500 ok\r\n") << 0 << true;
        QTest::newRow("digits then a letter") << QByteArray("250x\r\n") << 0 << true;
        QTest::newRow("not SMTP") << QByteArray("hello there\r\n") << 0 << true;
        QTest::newRow("two digits") << QByteArray("076 two digits\r\n") << 0 << true;
        QTest::newRow("no such class") << QByteArray("650 x\r\n") << 0 << true;
        // A line without a code inside a multi-line reply faults the reply; it is not skipped.
        QTest::newRow("not SMTP inside a reply")
            << QByteArray("250-a\r\nbanner\r\n250 b\r\n") << 0 << true;
        QTest::newRow("long line unended") << longLine << 0 << true;
        QTest::newRow("long line ended") << longLine + "\r\n250 ok\r\n" << 0 << true;
        // About 8,000 short continuation lines of 12 to 15 bytes each come to more than 100 KB. No
        // line is long and no final line comes, so only the total size can trigger the fault.
        QByteArray many;
        for (int i = 0; i < 8000; ++i)
            many += "250-line " + QByteArray::number(i) + "\r\n";
        QTest::newRow("reply past 64 KiB unended") << many << 0 << true;
        // 1,000 bytes with no line end stay under the limit, so there is neither a reply nor a
        // fault yet.
        QTest::newRow("short line unended") << QByteArray(1000, '2') << -1 << false;
    }
    void replyForm() {
        QFETCH(QByteArray, stream);
        QFETCH(int, code);
        QFETCH(bool, fault);
        // Feeding 1,000-byte chunks and stopping at the first reply checks that a too-long line
        // faults before its line end arrives.
        for (qsizetype chunk : {qsizetype(1000), stream.size()}) {
            SmtpReplyReader reader;
            std::optional<SmtpReply> r;
            for (qsizetype i = 0; i < stream.size() && !r; i += chunk) {
                reader.Feed(QByteArrayView(stream).sliced(i, std::min(chunk, stream.size() - i)));
                r = reader.Take();
            }
            QCOMPARE(r ? r->code : -1, code);
            QCOMPARE(r && !r->fault.isEmpty(), fault);
            // A broken stream stays broken.
            if (fault) {
                reader.Feed("250 ok\r\n");
                // Take is dereferenced here: after a fault, a valid reply still yields a reply,
                // and that reply carries the fault.
                QVERIFY(!reader.Take()->fault.isEmpty());
            }
        }
    }

    void extensions_data() {
        QTest::addColumn<QByteArray>("replies");
        QTest::addColumn<bool>("pipelining");
        QTest::addColumn<bool>("smtpUtf8");
        // "AUTH" when offered, then PLAIN and LOGIN among it, then "password" when a
        // mechanism that logs on with a password is among it
        QTest::addColumn<QString>("auth");
        // The order of the mechanisms in the reply does not matter, and SIZE is ignored.
        QTest::newRow("offered") << QByteArray("220 mx ESMTP\r\n250-mx\r\n250-PIPELINING\r\n"
                                               "250-SIZE 1000\r\n250-AUTH LOGIN PLAIN\r\n"
                                               "250 SMTPUTF8\r\n")
                                 << true << true << "AUTH PLAIN LOGIN password";
        QTest::newRow("none") << QByteArray("220 mx\r\n250-mx\r\n250 8BITMIME\r\n") << false
                              << false << "";
        // What the server offered before STARTTLS does not count after it.
        QTest::newRow("only before TLS")
            << QByteArray("220 mx\r\n250-mx\r\n250-PIPELINING\r\n250-AUTH LOGIN\r\n"
                          "250 STARTTLS\r\n220 2.0.0 Ready to start TLS\r\n250-mx\r\n"
                          "250 AUTH PLAIN\r\n235 2.7.0 Authentication successful\r\n")
            << false << false << "AUTH PLAIN password";
        // The first 250 line is read as the host name, so a keyword in that position is not an
        // extension.
        QTest::newRow("host name is no extension")
            << QByteArray("220 x\r\n250-PIPELINING\r\n250 HELP\r\n") << false << false << "";
        QTest::newRow("lower case")
            << QByteArray("220 x\r\n250-x\r\n250-auth login\r\n250 pipelining\r\n") << true << false
            << "AUTH LOGIN password";
        // "AUTH=LOGIN" counts as offering LOGIN. CRAM-MD5 adds no flag of its own.
        QTest::newRow("old AUTH= form")
            << QByteArray("220 x\r\n250-x\r\n250-AUTH=LOGIN\r\n250 AUTH CRAM-MD5\r\n") << false
            << false << "AUTH LOGIN password";
        // CRAM-MD5 alone still sets password. The double space is tolerated, and PLAINLY is not
        // AUTH.
        QTest::newRow("other mechanisms only")
            << QByteArray("220 x\r\n250-x\r\n250-AUTH CRAM-MD5  XOAUTH2\r\n250-PLAINLY\r\n"
                          "250 AUTH\r\n")
            << false << false << "AUTH password";
        // AUTH is offered, but neither mechanism counts as logging on with a password.
        QTest::newRow("tokens only")
            << QByteArray("220 x\r\n250-x\r\n250-AUTH XOAUTH2 OAUTHBEARER\r\n250 8BITMIME\r\n")
            << false << false << "AUTH";
    }
    void extensions() {
        QFETCH(QByteArray, replies);
        QFETCH(bool, pipelining);
        QFETCH(bool, smtpUtf8);
        QFETCH(QString, auth);
        const SmtpExtensions e = ParseExtensions(replies);
        QCOMPARE(e.pipelining, pipelining);
        QCOMPARE(e.smtpUtf8, smtpUtf8);
        QStringList got;
        // The flags are gathered in a fixed order, so one string column checks all four.
        if (e.auth)
            got << QStringLiteral("AUTH");
        if (e.authPlain)
            got << QStringLiteral("PLAIN");
        if (e.authLogin)
            got << QStringLiteral("LOGIN");
        if (e.authPassword)
            got << QStringLiteral("password");
        QCOMPARE(got.join(QLatin1Char(' ')), auth);
    }
};

QTEST_APPLESS_MAIN(tst_SmtpProtocol)
#include "tst_smtpprotocol.moc"
