// The profile editor's Test against the test suite's own Dovecot and SMTP
// servers: a good password, a refused one, a certificate that is not
// trusted (reported with its fingerprint), and the report the Test button
// shows. Nothing is sent and nothing is saved.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/mail/ProfileTest.h"
#include "core/mail/Profiles.h"
#include "gui/mail/frmProfiles.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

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
        if (!trustImap) {
            QVERIFY2(r.checks[1].text.contains(CertificateFingerprint()),
                     qPrintable(r.checks[1].text));
            QVERIFY(r.checks[1].text.contains(QStringLiteral("No password was sent")));
        }
        if (!trustSmtp) {
            QVERIFY2(r.checks[2].text.contains(CertificateFingerprint()),
                     qPrintable(r.checks[2].text));
            QVERIFY(r.checks[2].text.contains(QStringLiteral("No password was sent")));
        }
        QCOMPARE(r.AllOk(), imapOk && smtpOk);
        QCOMPARE(passwords.asked, 0);
        QCOMPARE(Delivered(), before);
    }

    // Without a typed or stored password the test asks once per server.
    void asksForMissingPasswords() {
        passwords.Install(QStringLiteral("s3cret"));
        const ProfileTestReport r = TestMailProfile(ServerProfile(true, true), {});
        QVERIFY2(r.AllOk(), qPrintable(r.Text()));
        QCOMPARE(passwords.asked, 2);
    }

    // The Test button tests what the fields say, without saving, and shows
    // one report: OK or Failed for each part.
    void testButton() {
        EnsureProfilesFile();
        const QByteArray before = TestEnvironment::ReadFile(ProfilesFilePath());
        WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
            e->txtSenderAddress->setText(QStringLiteral("owner@example.org"));
            e->cboTransport->setCurrentIndex(e->cboTransport->findData(QStringLiteral("SMTP")));
            e->txtSmtpHost->setText(QStringLiteral("localhost"));
            e->txtSmtpPort->setText(srv.value(QStringLiteral("SMTP_PORT")));
            e->txtSmtpUser->setText(srv.value(QStringLiteral("SMTP_USER")));
            e->txtSmtpPassword->setText(QStringLiteral("s3cret"));
            e->cmdTest->click();
            e->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
        QVERIFY(EditMailProfile(nullptr, QStringLiteral("Local")).isEmpty());
        QCOMPARE(env->boxes->shown.size(), 1);
        const ShownBox& box = env->boxes->shown[0];
        QCOMPARE(box.title, QStringLiteral("Test Mail Profile"));
        QCOMPARE(box.style, int(MsgStyle::Exclamation)); // the certificate is not trusted
        const QStringList lines = box.text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[2], QStringLiteral("OK: Sender: owner@example.org."));
        QVERIFY2(lines[3].startsWith(QStringLiteral("OK: Incoming mail: the Maildir folder")),
                 qPrintable(lines[3]));
        QVERIFY2(lines[4].startsWith(QStringLiteral("Failed: Outgoing mail:")) &&
                     lines[4].contains(CertificateFingerprint()),
                 qPrintable(lines[4]));
        QCOMPARE(TestEnvironment::ReadFile(ProfilesFilePath()), before);
    }
};

ROSTREL_TEST_MAIN(tst_ProfileTest)
#include "tst_profiletest.moc"
