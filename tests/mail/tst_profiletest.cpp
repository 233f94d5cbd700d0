// The profile editor's Test against the test suite's own Dovecot and SMTP
// servers: a good password, a refused one, a certificate that is not
// trusted (reported with its details, and trusted on the user's click for
// both servers at once), its steps as it goes, servers that say nothing or
// speak another protocol, Cancel, and the Test window. Nothing is sent.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/mail/Certificates.h"
#include "core/mail/ProfileTest.h"
#include "core/mail/Profiles.h"
#include "gui/mail/frmProfiles.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>
#include <atomic>

namespace {

// A loopback port whose server takes connections and never says a word.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 16) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    int port = 0;

private:
    int fd_ = -1;
};

// Records the steps a test shows; answers on the calling thread.
struct RecordingWatch : ProfileTestWatch {
    QStringList steps;
    std::atomic<bool> cancel{false};
    void Progress(const QString& text) override { steps << text; }
    bool Cancelled() override { return cancel; }
    void OnWindowThread(const std::function<void()>& work) override { work(); }
};

} // namespace

class tst_ProfileTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnvironment> env;
    QHash<QString, QString> srv;
    PasswordScript passwords;

    // The SHA-256 fingerprint of the servers' certificate, from its file.
    QString CertificateFingerprint() const {
        QByteArray pem = TestEnvironment::ReadFile(srv.value(QStringLiteral("CERT")));
        pem.replace("-----BEGIN CERTIFICATE-----", "").replace("-----END CERTIFICATE-----", "");
        const QByteArray der = QByteArray::fromBase64(pem.simplified().replace(' ', ""));
        return QString::fromLatin1(
            QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex(':').toUpper());
    }

    // A profile with the fixture's IMAP store (STARTTLS) and SMTP server
    // (STARTTLS, AUTH), trusting their certificate when asked to.
    Profile ServerProfile(bool trustImap, bool trustSmtp) {
        Profile p =
            SmtpTestProfile(srv, env->TempPath(QStringLiteral("md")), QStringLiteral("STARTTLS"),
                            srv.value(QStringLiteral("SMTP_PORT")).toInt(), trustSmtp);
        p.name = QStringLiteral("Servers");
        StoreConfig imap;
        imap.type = QStringLiteral("IMAP");
        imap.name = QStringLiteral("Server");
        imap.host = QStringLiteral("localhost");
        imap.port = srv.value(QStringLiteral("IMAP_PORT")).toInt();
        imap.security = QStringLiteral("STARTTLS");
        imap.user = srv.value(QStringLiteral("IMAP_USER"));
        if (trustImap)
            imap.trustedCertificate = srv.value(QStringLiteral("CERT"));
        p.stores = {imap};
        return p;
    }

    qsizetype Delivered() const {
        return QDir(srv.value(QStringLiteral("SMTP_OUT"))).entryList(QDir::Files).size();
    }

private Q_SLOTS:
    void initTestCase() {
        srv = ServerEnv();
        QVERIFY2(!srv.isEmpty(), "the mail server fixture did not run");
    }
    void init() {
        env = std::make_unique<TestEnvironment>();
        passwords.Install(std::nullopt); // a prompt counts as cancelled
    }
    void cleanup() {
        PasswordScript::Uninstall();
        env.reset();
    }

    // What each server's part of the test reports: a logon with the right
    // password, a refused password (not asked again), an untrusted
    // certificate with its fingerprint and no password sent. No message
    // reaches the SMTP server.
    void servers_data() {
        QTest::addColumn<bool>("trustImap");
        QTest::addColumn<bool>("trustSmtp");
        QTest::addColumn<QString>("imapPassword");
        QTest::addColumn<QString>("smtpPassword");
        QTest::addColumn<bool>("imapOk");
        QTest::addColumn<bool>("smtpOk");
        QTest::addColumn<QString>("imapSays");
        QTest::addColumn<QString>("smtpSays");
        const QString good = QStringLiteral("s3cret");
        QTest::newRow("good passwords") << true << true << good << good << true << true
                                        << "logged on to the IMAP server localhost:"
                                        << "took the password of \"tester\"";
        QTest::newRow("bad passwords") << true << true << "wrong"
                                       << "wrong" << false << false << "refused the password"
                                       << "refused the password";
        QTest::newRow("untrusted certificates")
            << false << false << good << good << false << false << "fingerprint"
            << "fingerprint";
    }
    void servers() {
        QFETCH(bool, trustImap);
        QFETCH(bool, trustSmtp);
        QFETCH(QString, imapPassword);
        QFETCH(QString, smtpPassword);
        QFETCH(bool, imapOk);
        QFETCH(bool, smtpOk);
        QFETCH(QString, imapSays);
        QFETCH(QString, smtpSays);
        const qsizetype before = Delivered();
        const ProfileTestReport r =
            TestMailProfile(ServerProfile(trustImap, trustSmtp), {imapPassword, smtpPassword});
        QCOMPARE(r.checks.size(), size_t(3));
        QVERIFY2(r.checks[0].ok, qPrintable(r.checks[0].text)); // the sender
        QVERIFY2(r.checks[1].ok == imapOk, qPrintable(r.checks[1].text));
        QVERIFY2(r.checks[2].ok == smtpOk, qPrintable(r.checks[2].text));
        QVERIFY2(r.checks[1].text.contains(imapSays), qPrintable(r.checks[1].text));
        QVERIFY2(r.checks[2].text.contains(smtpSays), qPrintable(r.checks[2].text));
        // A refused certificate is shown with its details and offered for
        // trust, as one certificate for both servers.
        for (const ProfileCheck* c : {&r.checks[1], &r.checks[2]}) {
            const bool trusted = c == &r.checks[1] ? trustImap : trustSmtp;
            QCOMPARE(c->certificate.has_value(), !trusted);
            if (trusted)
                continue;
            QCOMPARE(c->certificate->fingerprint, CertificateFingerprint());
            QVERIFY(c->trustable);
            for (const QString& part :
                 {QStringLiteral("No password was sent"),
                  QStringLiteral("SHA-256 fingerprint: ") + CertificateFingerprint(),
                  QStringLiteral("Issued by: CN=localhost (self-signed)"),
                  QStringLiteral("Valid from "),
                  QStringLiteral("Host names: localhost, 127.0.0.1")})
                QVERIFY2(c->text.contains(part), qPrintable(c->text));
        }
        QCOMPARE(r.Trustable().size(), size_t(trustImap && trustSmtp ? 0 : 1));
        QCOMPARE(r.AllOk(), imapOk && smtpOk);
        QCOMPARE(passwords.asked, 0);
        QCOMPARE(Delivered(), before);
    }

    // One click trusts the certificate both servers presented: it is kept
    // in the profile's folder, named for both, and the next Test passes.
    void trustCoversBothServers() {
        Profile p = ServerProfile(false, false);
        const QString good = QStringLiteral("s3cret");
        const ProfileTestReport before = TestMailProfile(p, {good, good});
        const auto untrusted = before.Trustable();
        QCOMPARE(untrusted.size(), size_t(1));
        QCOMPARE(untrusted[0].servers.size(), size_t(2));
        QString error;
        const QString path =
            TrustCertificate(p, untrusted[0].certificate, untrusted[0].servers, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        QVERIFY(path.startsWith(QFileInfo(ProfilesFilePath()).path() +
                                QStringLiteral("/Profiles/Servers/localhost-")));
        QCOMPARE(p.stores[0].trustedCertificate, path);
        QCOMPARE(p.transport.trustedCertificate, path);
        const ProfileTestReport after = TestMailProfile(p, {good, good});
        QVERIFY2(after.AllOk(), qPrintable(after.Text()));
    }

    // Each server's steps show as they begin.
    void stepsShow() {
        RecordingWatch watch;
        const QString good = QStringLiteral("s3cret");
        const ProfileTestReport r =
            TestMailProfile(ServerProfile(true, true), {good, good}, &watch);
        QVERIFY2(r.AllOk(), qPrintable(r.Text()));
        const QString connecting = QStringLiteral("Connecting to localhost:%1...");
        const QStringList server{QStringLiteral("Checking the certificate..."),
                                 QStringLiteral("Logging on...")};
        QCOMPARE(watch.steps,
                 QStringList{connecting.arg(srv.value(QStringLiteral("IMAP_PORT")))} + server +
                     QStringList{connecting.arg(srv.value(QStringLiteral("SMTP_PORT")))} + server);
    }

    // A server that says nothing, or speaks another protocol, fails within
    // the deadline with a text that says so.
    void wrongServers_data() {
        QTest::addColumn<bool>("smtp");
        QTest::addColumn<QString>("port"); // a key of the servers' env, or "silent"
        QTest::addColumn<QString>("says");
        QTest::newRow("silent IMAP") << false << "silent"
                                     << "did not answer within 10 seconds";
        QTest::newRow("silent SMTP") << true << "silent"
                                     << "did not answer within 10 seconds";
        QTest::newRow("IMAP at the SMTP port") << false << "SMTP_PORT"
                                               << "does not seem to speak IMAP";
        QTest::newRow("SMTP at the IMAP port") << true << "IMAP_PORT"
                                               << "does not seem to speak SMTP";
        QTest::newRow("STARTTLS at the IMAPS port") << false << "IMAPS_PORT"
                                                    << "did not answer within 10 seconds";
    }
    void wrongServers() {
        QFETCH(bool, smtp);
        QFETCH(QString, port);
        QFETCH(QString, says);
        SilentServer silent;
        const int number = port == QLatin1String("silent") ? silent.port : srv.value(port).toInt();
        Profile p = ServerProfile(true, true);
        if (smtp) {
            p.stores = LocalProfile(QString(), env->TempPath(QStringLiteral("md"))).stores;
            p.transport.port = number;
        } else {
            p.transport.type = QStringLiteral("None");
            p.stores[0].port = number;
        }
        QElapsedTimer clock;
        clock.start();
        ProfileTestRun run(p, {QStringLiteral("s3cret"), QStringLiteral("s3cret")});
        QTRY_VERIFY_WITH_TIMEOUT(run.Done(), 3 * kProfileTestDeadlineMs);
        QVERIFY(clock.elapsed() < 3 * kProfileTestDeadlineMs);
        const ProfileTestReport r = run.Report();
        QVERIFY2(r.Text().contains(says), qPrintable(r.Text()));
        QCOMPARE(passwords.asked, 0);
    }

    // Cancel ends the Test window at once, even while a server says nothing.
    void cancelEndsAtOnce() {
        SilentServer silent;
        Profile p = ServerProfile(true, true);
        p.stores[0].port = silent.port;
        frmProfileTest test(p, {QStringLiteral("s3cret"), QStringLiteral("s3cret")});
        test.show();
        QTRY_VERIFY(test.lblStep->text().startsWith(QStringLiteral("Connecting to localhost:")));
        QVERIFY(test.Running());
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, test.cmdClose, &QPushButton::click);
        QCOMPARE(test.exec(), int(QDialog::Rejected));
        QVERIFY2(clock.elapsed() < kProfileTestDeadlineMs / 2,
                 qPrintable(QString::number(clock.elapsed())));
    }

    // Without a typed or stored password the test asks once per server.
    void asksForMissingPasswords() {
        passwords.Install(QStringLiteral("s3cret"));
        const ProfileTestReport r = TestMailProfile(ServerProfile(true, true), {});
        QVERIFY2(r.AllOk(), qPrintable(r.Text()));
        QCOMPARE(passwords.asked, 2);
    }

    // The Test button tests what the fields say, without saving the
    // profile, and shows each part's outcome; a sender address that is
    // wrong is called a sender problem. Trusting the refused certificate
    // tests again, and the editor then names it.
    void testButton() {
        EnsureProfilesFile();
        const QByteArray before = TestEnvironment::ReadFile(ProfilesFilePath());
        QStringList reports;
        QString certificateField;
        WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
            e->txtSenderAddress->setText(QStringLiteral("owner@example.org"));
            e->cboTransport->setCurrentIndex(e->cboTransport->findData(QStringLiteral("SMTP")));
            e->txtSmtpHost->setText(QStringLiteral("localhost"));
            e->txtSmtpPort->setText(srv.value(QStringLiteral("SMTP_PORT")));
            e->txtSmtpUser->setText(srv.value(QStringLiteral("SMTP_USER")));
            e->txtSmtpPassword->setText(QStringLiteral("s3cret"));
            WhenDialogShows<frmProfileTest>(this, [&](frmProfileTest* t) {
                QTRY_VERIFY_WITH_TIMEOUT(!t->Running(), 3 * kProfileTestDeadlineMs);
                reports << t->txtReport->toPlainText();
                QVERIFY(t->cmdTrust->isVisible());
                QVERIFY(t->lblTrust->text().contains(CertificateFingerprint()));
                QVERIFY(t->lblTrust->text().contains(QStringLiteral("the outgoing mail server")));
                t->cmdTrust->click();
                QTRY_VERIFY_WITH_TIMEOUT(!t->Running(), 3 * kProfileTestDeadlineMs);
                reports << t->txtReport->toPlainText();
                QVERIFY(!t->cmdTrust->isVisible());
                t->cmdClose->click();
            });
            e->cmdTest->click();
            certificateField = e->txtSmtpCert->text();
            e->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
        QVERIFY(EditMailProfile(nullptr, QStringLiteral("Local")).isEmpty());
        QCOMPARE(reports.size(), 2);
        const QStringList first = reports[0].split(QLatin1Char('\n'));
        QCOMPARE(first[0], QStringLiteral("OK: Sender: owner@example.org."));
        QVERIFY2(first[1].startsWith(QStringLiteral("OK: Incoming mail: the Maildir folder")),
                 qPrintable(first[1]));
        QVERIFY2(first[2].startsWith(QStringLiteral("Failed: Outgoing mail:")),
                 qPrintable(reports[0]));
        QVERIFY(reports[0].contains(QStringLiteral("SHA-256 fingerprint: ") +
                                    CertificateFingerprint()));
        QVERIFY2(!reports[1].contains(QStringLiteral("Failed")), qPrintable(reports[1]));
        QVERIFY(certificateField.contains(QStringLiteral("/Profiles/Local/localhost-")));
        QVERIFY(QFileInfo::exists(certificateField));
        QCOMPARE(TestEnvironment::ReadFile(ProfilesFilePath()), before);
        QVERIFY(env->boxes->shown.isEmpty());
    }

    // A sender address that is not one is reported as the sender's.
    void senderProblem() {
        Profile p = LocalProfile(QStringLiteral("L"), env->TempPath(QStringLiteral("md")));
        p.senderAddress = QStringLiteral("ple.com");
        const ProfileTestReport r = TestMailProfile(p, {});
        QCOMPARE(r.checks[0].ok, false);
        QVERIFY2(r.checks[0].text.startsWith(
                     QStringLiteral("Sender: The sender address \"ple.com\" is not one valid")),
                 qPrintable(r.checks[0].text));
    }
};

ROSTREL_TEST_MAIN(tst_ProfileTest)
#include "tst_profiletest.moc"
