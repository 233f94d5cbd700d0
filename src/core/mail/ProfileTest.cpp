/*
 * Tests a mail profile: its sender address, each incoming store and the outgoing transport, adding
 * one ProfileCheck per check to a ProfileTestReport. TestMailProfile runs these checks in that
 * order and stops between them once the watch reports a cancel. For each server logon,
 * TestPassword supplies the password (typed, then stored, then asked), reports the logon's steps
 * and sets the server's deadline. ProfileTestRun runs the test on a detached thread that shares a
 * State with the caller. That State is the watch: progress and report sit under a mutex, the
 * cancel and done flags are atomics, and callers poll Done, Progress and Report.
 */
#include "core/mail/ProfileTest.h"

#include "core/base/UserInteraction.h"
#include "core/base/WindowThread.h"
#include "core/mail/Backend.h"
#include "core/mail/Credentials.h"
#include "core/mail/MailError.h"
#include "core/mail/Mime.h"
#include "core/mail/Profiles.h"
#include "core/mail/imap/ImapStore.h"
#include "core/mail/maildir/Maildir.h"
#include "core/mail/smtp/SmtpTransport.h"

#include "core/base/Locking.h"

#include <QFileInfo>
#include <QObject>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// The password of one account for the test: the one typed in the editor,
// else the stored one, else the user's answer. A refusal ends the test of
// that server instead of asking again. It also shows the logon's steps and
// gives the server its deadline, which starts again once a password was
// typed.
class TestPassword : public mailimpl::PasswordSource {
public:
    // The deadline starts counting when the object is made, so the server's time runs from before
    // the logon starts.
    TestPassword(const QString& typed, const QString& keyringKey, const QString& prompt,
                 const QString& where, ProfileTestWatch* watch)
        : typed_(typed), key_(keyringKey), prompt_(prompt), where_(where), watch_(watch),
          deadline_(kProfileTestDeadlineMs) {}
    // The keyring is read at most once; `read_` stops a second read even when the first found
    // nothing.
    bool Known() override {
        if (!typed_.isEmpty())
            return true;
        if (!read_) {
            // The keyring is read on the window's thread, which also keeps
            // the passwords of this run.
            const auto read = [this] { stored_ = KeyringRead(key_); };
            if (watch_)
                watch_->OnWindowThread(read);
            else
                read();
            read_ = true;
        }
        return stored_.has_value();
    }
    // A refused password ends the test with LogonFailed, quoting the server's reply if it gave
    // one. A typed password comes before a stored one; with neither, the user is asked.
    QString Password(bool refused, const QString& reply) override {
        if (refused)
            throw MailError(
                MailErr::LogonFailed,
                reply.isEmpty()
                    ? QObject::tr("the server refused the password")
                    : QObject::tr("the server refused the password: \"%1\"").arg(reply));
        if (Known())
            return typed_.isEmpty() ? *stored_ : typed_;
        std::optional<QString> asked;
        const auto ask = [&] { asked = Interaction().AskPassword(prompt_); };
        if (watch_)
            watch_->OnWindowThread(ask);
        else
            ask();
        // A prompt that returns no value counts as a cancel and ends this server's test with
        // UserCancel.
        if (!asked)
            throw MailError(MailErr::UserCancel, QObject::tr("no password was given"));
        // Time the user spent typing is not charged to the server: it gets the full deadline again
        // from here.
        deadline_.setRemainingTime(kProfileTestDeadlineMs);
        return *asked;
    }
    // Nothing happens when the server accepts the password.
    void Accepted() override {}
    void Step(mailimpl::LogonStep step) override {
        if (!watch_)
            return;
        switch (step) {
        case mailimpl::LogonStep::Connecting:
            watch_->Progress(QObject::tr("Connecting to %1...").arg(where_));
            break;
        case mailimpl::LogonStep::CheckingCertificate:
            watch_->Progress(QObject::tr("Checking the certificate..."));
            break;
        case mailimpl::LogonStep::LoggingOn:
            watch_->Progress(QObject::tr("Logging on..."));
            break;
        }
    }
    // Without a watch there is no limit. After a cancel the deadline is zero, so it has already
    // expired; otherwise the running deadline applies.
    QDeadlineTimer Deadline() const override {
        if (!watch_)
            return QDeadlineTimer(QDeadlineTimer::Forever);
        if (watch_->Cancelled())
            return QDeadlineTimer(0);
        return deadline_;
    }
    // True when the server kept the test waiting past its deadline.
    bool Expired() const { return watch_ && deadline_.hasExpired(); }

private:
    QString typed_, key_, prompt_, where_;
    ProfileTestWatch* watch_;
    QDeadlineTimer deadline_;
    // Empty both before the keyring is read and when it holds nothing for `key_`.
    std::optional<QString> stored_;
    bool read_ = false;
};

// Trims the text and adds a full stop unless it is empty or already ends with one, e.g. " timed
// out " becomes "timed out.".
QString Sentence(QString text) {
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

// An explicit port wins. Otherwise STARTTLS (any case) gives 143, and every other security value,
// None included, gives 993.
int StorePort(const StoreConfig& s) {
    if (s.port > 0)
        return s.port;
    return s.security.compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0 ? 143 : 993;
}

// An explicit port wins. Otherwise SMTPS gives 465, and any other security gives 587.
int TransportPort(const TransportConfig& t) {
    if (t.port > 0)
        return t.port;
    return t.security.compare(QLatin1String("SMTPS"), Qt::CaseInsensitive) == 0 ? 465 : 587;
}

// What went wrong, in words that say what to look at: a server that kept
// the test waiting past its deadline is named as such.
QString Why(const MailError& e, const TestPassword& password, const QString& where,
            const QString& protocol) {
    QString text = Sentence(e.description);
    // A network error whose text has one of these phrases is read as a server speaking another
    // protocol. This is checked before the deadline, so such an error is not reported as a
    // timeout.
    const bool otherProtocol =
        e.number == MailErr::NetworkError &&
        (text.contains(QLatin1String("could not be understood")) ||
         text.contains(QLatin1String("not SMTP")) || text.contains(QLatin1String("handshake")));
    if (otherProtocol)
        return text + QLatin1Char(' ') +
               QObject::tr("The server at %1 does not seem to speak %2 with this security: "
                           "check the port and the security.")
                   .arg(where, protocol);
    // A passed deadline replaces the error's own text entirely.
    if (password.Expired())
        return QObject::tr("the server %1 did not answer within %2 seconds. Check the server "
                           "name, the port and the security: a server of another kind, or one "
                           "that expects TLS at once, may say nothing at all.")
            .arg(where)
            .arg(kProfileTestDeadlineMs / 1000);
    return text;
}

// A failed check; where the server's certificate was refused, with that
// certificate and whether trusting it would help.
ProfileCheck Failed(const QString& text, const MailError& e, const QString& host) {
    // The certificate is attached only when the chain yields one. If trusting it would not help,
    // the check says so in a line of its own.
    ProfileCheck check(false, DescriptionWithCertificate(text, e.peerCertificates));
    if (!e.peerCertificates.isEmpty()) {
        check.certificate = ServerCertificate::FromChain(e.peerCertificates);
        if (check.certificate) {
            check.trustable = check.certificate->Trustable(host);
            if (!check.trustable)
                check.text += QStringLiteral("\r\n") +
                              QObject::tr("Trusting this certificate would not help: it is "
                                          "expired, not valid yet, or not made for %1.")
                                  .arg(host);
        }
    }
    return check;
}

// Any type other than IMAP is tested as a Maildir folder. A folder that does not exist yet still
// passes, since the text says it is created at the first logon.
ProfileCheck TestStore(const Profile& p, size_t index, const ProfileTestPasswords& pw,
                       ProfileTestWatch* watch) {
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
    // Only the first store can use the password typed in the editor; later ones use the keyring or
    // a prompt. Keyring accounts count from 1.
    TestPassword password(
        index == 0 ? pw.store : QString(),
        CredentialKey(p.name, StoreAccount(qsizetype(index) + 1)),
        QObject::tr("Password for the incoming mail server %1, user %2").arg(s.host, s.user), where,
        watch);
    try {
        // Making the store without an error counts as a successful logon; it is closed at once.
        std::shared_ptr<mailimpl::StoreBackend> store = mailimpl::MakeImapStore(s, password);
        store->Close();
    } catch (const MailError& e) {
        ProfileCheck check = Failed(
            QObject::tr("Incoming mail: logging on to the IMAP server %1 as \"%2\" failed: %3")
                .arg(where, s.user, Why(e, password, where, QStringLiteral("IMAP"))),
            e, s.host);
        // The store's index goes with the check so Trustable can name the servers that showed a
        // certificate.
        check.server.store = int(index);
        return check;
    }
    return {true, QObject::tr("Incoming mail: logged on to the IMAP server %1 as \"%2\".")
                      .arg(where, s.user)};
}

ProfileCheck TestTransport(const Profile& p, const ProfileTestPasswords& pw,
                           ProfileTestWatch* watch) {
    const TransportConfig& t = p.transport;
    if (t.type.compare(QLatin1String("SMTP"), Qt::CaseInsensitive) == 0) {
        const QString where = QStringLiteral("%1:%2").arg(t.host).arg(TransportPort(t));
        // The transport takes ownership of the password source. `password` stays usable only while
        // `transport` lives, which is why only the inner catch reads its expiry.
        auto owned = std::make_unique<TestPassword>(
            pw.transport, CredentialKey(p.name, TransportAccount()),
            QObject::tr("Password for the outgoing mail server %1, user %2").arg(t.host, t.user),
            where, watch);
        const TestPassword& password = *owned;
        try {
            auto transport = mailimpl::MakeSmtpTransport(t, std::move(owned));
            try {
                transport->Connect();
                transport->Close();
            } catch (const MailError& e) {
                ProfileCheck check = Failed(
                    QObject::tr("Outgoing mail: the session with the SMTP server %1 failed: %2")
                        .arg(where, Why(e, password, where, QStringLiteral("SMTP"))),
                    e, t.host);
                // -1 marks the outgoing server where a store index would go.
                check.server.store = -1;
                return check;
            }
        } catch (const MailError& e) {
            // Here the transport could not even be made, so no certificate or expiry is looked at.
            return {false,
                    QObject::tr("Outgoing mail: the session with the SMTP server %1 failed: %2")
                        .arg(where, Sentence(e.description))};
        }
        // Any security but None counts as TLS, so the success text says the certificate was
        // trusted.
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
        // A command with a slash is taken as a path as it stands; any other is searched for on
        // PATH. An empty result fails the check.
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

// True for a report with no checks.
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

// Gathers certificates that could be trusted, one entry per fingerprint, with the server of each
// check that showed it. For example, store 0 and the transport (-1) with the same certificate give
// one entry with both servers.
std::vector<ProfileTestReport::Untrusted> ProfileTestReport::Trustable() const {
    std::vector<Untrusted> out;
    for (const ProfileCheck& c : checks) {
        if (!c.certificate || !c.trustable)
            continue;
        auto same = std::find_if(out.begin(), out.end(), [&](const Untrusted& u) {
            return u.certificate.fingerprint == c.certificate->fingerprint;
        });
        if (same == out.end())
            out.push_back({*c.certificate, {c.server}});
        else
            same->servers.push_back(c.server);
    }
    return out;
}

ProfileTestReport TestMailProfile(const Profile& p, const ProfileTestPasswords& passwords,
                                  ProfileTestWatch* watch) {
    ProfileTestReport report;
    // The sender check uses the trimmed address. An address that ParseMailbox refuses fails this
    // check but does not stop the rest.
    if (p.senderAddress.trimmed().isEmpty()) {
        report.checks.push_back(
            {false, QObject::tr("Sender: no e-mail address is set, so messages cannot be sent.")});
    } else {
        try {
            mailimpl::ParseMailbox(p.senderAddress.trimmed(), QStringLiteral("sender address"));
            report.checks.push_back(
                {true, QObject::tr("Sender: %1.").arg(p.senderAddress.trimmed())});
        } catch (const MailError& e) {
            report.checks.push_back(
                {false, QObject::tr("Sender: %1").arg(Sentence(e.description))});
        }
    }
    // Having no store fails this check, but the transport is still tested.
    if (p.stores.empty())
        report.checks.push_back({false, QObject::tr("Incoming mail: no message store is set up.")});
    // A cancel is checked before each server, so a cancelled run returns a report with fewer
    // checks.
    for (size_t i = 0; i < p.stores.size() && !(watch && watch->Cancelled()); ++i)
        report.checks.push_back(TestStore(p, i, passwords, watch));
    if (!(watch && watch->Cancelled()))
        report.checks.push_back(TestTransport(p, passwords, watch));
    return report;
}

// ---- a run on a thread of its own ----

struct ProfileTestRun::State : ProfileTestWatch {
    Profile profile;
    ProfileTestPasswords passwords;
    // `cancelled` and `done` are read without the mutex; only `progress` and `report` need it.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    mutable Mutex mutex;
    QString progress GUARDED_BY(mutex);
    ProfileTestReport report GUARDED_BY(mutex);

    // Each step replaces the text before it; only the latest is kept.
    void Progress(const QString& text) override {
        MutexLock lock(mutex);
        progress = text;
    }
    bool Cancelled() override { return cancelled; }
    // Nothing of it runs after a Cancel (no prompt shows then).
    void OnWindowThread(const std::function<void()>& work) override {
        if (cancelled)
            return;
        ::OnWindowThread([&] {
            if (!cancelled)
                work();
        });
    }
};

ProfileTestRun::ProfileTestRun(const Profile& profile, const ProfileTestPasswords& passwords)
    : state_(std::make_shared<State>()) {
    // The profile and passwords are copied into the state before the thread starts, so the
    // caller's objects may go away.
    state_->profile = profile;
    state_->passwords = passwords;
    // The thread shares the state, so a run that was cancelled and left
    // behind ends on its own.
    std::thread([state = state_] {
        ProfileTestReport report;
        try {
            report = TestMailProfile(state->profile, state->passwords, state.get());
        } catch (const std::exception& e) {
            report.checks.push_back({false, QString::fromUtf8(e.what())});
        }
        {
            MutexLock lock(state->mutex);
            // The report is stored before `done` is set, so a caller that sees Done true gets the
            // whole report.
            state->report = std::move(report);
        }
        state->done = true;
    }).detach();
}

// Only asks the thread to stop; it does not wait, and the thread finishes on the shared state.
ProfileTestRun::~ProfileTestRun() {
    Cancel();
}

QString ProfileTestRun::Progress() const {
    MutexLock lock(state_->mutex);
    return state_->progress;
}

bool ProfileTestRun::Done() const {
    return state_->done;
}

void ProfileTestRun::Cancel() {
    state_->cancelled = true;
}

// Returns a copy. Until the run is done this is the empty default report.
ProfileTestReport ProfileTestRun::Report() const {
    MutexLock lock(state_->mutex);
    return state_->report;
}
