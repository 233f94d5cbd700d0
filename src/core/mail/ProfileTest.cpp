#include "core/mail/ProfileTest.h"

#include "core/base/UserInteraction.h"
#include "core/mail/Backend.h"
#include "core/mail/Credentials.h"
#include "core/mail/MailError.h"
#include "core/mail/Mime.h"
#include "core/mail/Profiles.h"
#include "core/mail/imap/ImapStore.h"
#include "core/mail/maildir/Maildir.h"
#include "core/mail/smtp/SmtpTransport.h"

#include <QFileInfo>
#include <QObject>
#include <QStandardPaths>

namespace {

// The password of one account for the test: the one typed in the editor,
// else the stored one, else the user's answer. A refusal ends the test of
// that server instead of asking again.
class TestPassword : public mailimpl::PasswordSource {
public:
    TestPassword(const QString& typed, const QString& keyringKey, const QString& prompt)
        : typed_(typed), key_(keyringKey), prompt_(prompt) {}
    bool Known() override {
        if (!typed_.isEmpty())
            return true;
        if (!read_) {
            stored_ = KeyringRead(key_);
            read_ = true;
        }
        return stored_.has_value();
    }
    QString Password(bool refused, const QString& reply) override {
        if (refused)
            throw MailError(
                MailErr::LogonFailed,
                reply.isEmpty()
                    ? QObject::tr("the server refused the password")
                    : QObject::tr("the server refused the password: \"%1\"").arg(reply));
        if (Known())
            return typed_.isEmpty() ? *stored_ : typed_;
        std::optional<QString> asked = Interaction().AskPassword(prompt_);
        if (!asked)
            throw MailError(MailErr::UserCancel, QObject::tr("no password was given"));
        return *asked;
    }
    void Accepted() override {}

private:
    QString typed_, key_, prompt_;
    std::optional<QString> stored_;
    bool read_ = false;
};

QString Sentence(QString text) {
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

int StorePort(const StoreConfig& s) {
    if (s.port > 0)
        return s.port;
    return s.security.compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0 ? 143 : 993;
}

int TransportPort(const TransportConfig& t) {
    if (t.port > 0)
        return t.port;
    return t.security.compare(QLatin1String("SMTPS"), Qt::CaseInsensitive) == 0 ? 465 : 587;
}

ProfileCheck TestStore(const Profile& p, size_t index, const ProfileTestPasswords& pw) {
    const StoreConfig& s = p.stores[index];
    if (s.type.compare(QLatin1String("IMAP"), Qt::CaseInsensitive) != 0) {
        if (s.path.isEmpty())
            return {false, QObject::tr("Incoming mail: no Maildir folder is named.")};
        if (IsMaildir(s.path))
            return {true,
                    QObject::tr("Incoming mail: the Maildir folder %1 is there.").arg(s.path)};
        if (!QFileInfo::exists(s.path))
            return {true, QObject::tr("Incoming mail: the Maildir folder %1 does not exist yet; "
                                      "it is created at the first logon.")
                              .arg(s.path)};
        return {false,
                QObject::tr("Incoming mail: %1 is not a Maildir folder (it has no cur and new "
                            "folders).")
                    .arg(s.path)};
    }
    const QString where = QStringLiteral("%1:%2").arg(s.host).arg(StorePort(s));
    if (s.host.isEmpty())
        return {false, QObject::tr("Incoming mail: no IMAP server is named.")};
    TestPassword password(
        index == 0 ? pw.store : QString(),
        CredentialKey(p.name, StoreAccount(qsizetype(index) + 1)),
        QObject::tr("Password for the incoming mail server %1, user %2").arg(s.host, s.user));
    try {
        std::shared_ptr<mailimpl::StoreBackend> store = mailimpl::MakeImapStore(s, password);
        store->Close();
    } catch (const MailError& e) {
        return {false, QObject::tr("Incoming mail: logging on to the IMAP server %1 as \"%2\" "
                                   "failed: %3")
                           .arg(where, s.user, Sentence(e.description))};
    }
    return {true, QObject::tr("Incoming mail: logged on to the IMAP server %1 as \"%2\".")
                      .arg(where, s.user)};
}

ProfileCheck TestTransport(const Profile& p, const ProfileTestPasswords& pw) {
    const TransportConfig& t = p.transport;
    if (t.type.compare(QLatin1String("SMTP"), Qt::CaseInsensitive) == 0) {
        const QString where = QStringLiteral("%1:%2").arg(t.host).arg(TransportPort(t));
        try {
            auto transport = mailimpl::MakeSmtpTransport(
                t, std::make_unique<TestPassword>(
                       pw.transport, CredentialKey(p.name, TransportAccount()),
                       QObject::tr("Password for the outgoing mail server %1, user %2")
                           .arg(t.host, t.user)));
            transport->Connect();
            transport->Close();
        } catch (const MailError& e) {
            const QString text = QObject::tr("Outgoing mail: the session with the SMTP server %1 "
                                             "failed: %2")
                                     .arg(where, Sentence(e.description));
            return {false, text};
        }
        const bool tls = t.security.compare(QLatin1String("None"), Qt::CaseInsensitive) != 0;
        QString text = QObject::tr("Outgoing mail: the SMTP server %1 answered").arg(where);
        if (tls)
            text += QObject::tr(", its certificate was trusted");
        if (!t.user.isEmpty())
            text += QObject::tr(", and it took the password of \"%1\"").arg(t.user);
        return {true, text + QObject::tr("; no message was sent.")};
    }
    if (t.type.compare(QLatin1String("Sendmail"), Qt::CaseInsensitive) == 0) {
        const QString command =
            t.command.isEmpty() ? QStringLiteral("/usr/sbin/sendmail") : t.command;
        const QString found =
            command.contains(QLatin1Char('/')) ? command : QStandardPaths::findExecutable(command);
        const QFileInfo info(found);
        if (!found.isEmpty() && info.isFile() && info.isExecutable())
            return {true, QObject::tr("Outgoing mail: the command %1 is there.").arg(found)};
        return {false, QObject::tr("Outgoing mail: the command %1 was not found or cannot be run.")
                           .arg(command)};
    }
    return {false, QObject::tr("Outgoing mail: no outgoing mail server is set up, so messages "
                               "cannot be sent.")};
}

} // namespace

bool ProfileTestReport::AllOk() const {
    for (const ProfileCheck& c : checks)
        if (!c.ok)
            return false;
    return true;
}

QString ProfileTestReport::Text() const {
    QStringList lines;
    for (const ProfileCheck& c : checks)
        lines << (c.ok ? QObject::tr("OK: ") : QObject::tr("Failed: ")) + c.text;
    return lines.join(QStringLiteral("\r\n"));
}

ProfileTestReport TestMailProfile(const Profile& p, const ProfileTestPasswords& passwords) {
    ProfileTestReport report;
    if (p.senderAddress.trimmed().isEmpty()) {
        report.checks.push_back(
            {false, QObject::tr("Sender: no e-mail address is set, so messages cannot be sent.")});
    } else {
        try {
            mailimpl::ParseMailbox(p.senderAddress.trimmed());
            report.checks.push_back(
                {true, QObject::tr("Sender: %1.").arg(p.senderAddress.trimmed())});
        } catch (const MailError& e) {
            report.checks.push_back(
                {false, QObject::tr("Sender: %1").arg(Sentence(e.description))});
        }
    }
    if (p.stores.empty())
        report.checks.push_back({false, QObject::tr("Incoming mail: no message store is set up.")});
    for (size_t i = 0; i < p.stores.size(); ++i)
        report.checks.push_back(TestStore(p, i, passwords));
    report.checks.push_back(TestTransport(p, passwords));
    return report;
}
