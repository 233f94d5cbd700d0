#include "core/mail/Logon.h"

#include "core/base/Constants.h"
#include "core/base/EventPump.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/base/UserInteraction.h"
#include "core/base/WindowThread.h"
#include "core/list/AddressCount.h"
#include "core/mail/Certificates.h"
#include "core/mail/Credentials.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Profiles.h"

#include <QObject>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace {

void ShowLogonError(const MailError& e) {
    const QString crlf = QStringLiteral("\r\n");
    const QString text = QObject::tr("An error occurred while trying to log on") + crlf +
                         QObject::tr("to a messaging session.  Please report the following") +
                         crlf + QObject::tr("information to ") + kSupportEmail +
                         QObject::tr(" for assistance:") + crlf + crlf +
                         QObject::tr("Error Location: ") + QStringLiteral("CreateSessionAndLogon") +
                         crlf + QObject::tr("Error Number: ") + QString::number(e.number) + crlf +
                         QObject::tr("Description: ") +
                         // A refused certificate that could not be offered for
                         // trust is shown all the same.
                         DescriptionWithCertificate(e.description, e.peerCertificates);
    ShowMessageBox(text, MsgStyle::Critical);
}

// The servers left out of a session that logged on (a password refused
// too often): the rest of the profile works, and says so.
void ShowLeftOut(const Session& session) {
    const QStringList leftOut = session.LeftOut();
    if (leftOut.isEmpty())
        return;
    const QString crlf = QStringLiteral("\r\n");
    ShowMessageBox(leftOut.join(crlf) + crlf + crlf +
                       QObject::tr("The rest of the mail profile \"%1\" can be used; Rostrel "
                                   "asks for the password again when that server is needed.")
                           .arg(session.ProfileName()),
                   MsgStyle::Exclamation);
}

// The server of the profile that an account names (StoreAccount(n) or
// TransportAccount()).
std::optional<ProfileServer> ServerOf(const Profile& p, const QString& account) {
    if (account == TransportAccount())
        return ProfileServer{-1};
    for (size_t i = 0; i < p.stores.size(); ++i)
        if (account == StoreAccount(qsizetype(i) + 1))
            return ProfileServer{int(i)};
    return std::nullopt;
}

// Runs the network part of a logon on a thread of its own, so that the
// window goes on answering; its questions (the profile chooser, password
// prompts) are asked on the window's thread meanwhile. A logon the user
// cancelled (Esc) ends as cancelled whatever it reached, and what it
// reached is undone.
void LogonAside(OperationScope& scope, Session& session, const std::function<void()>& logon) {
    std::exception_ptr failure;
    try {
        scope.RunAside([&] {
            AskingThroughWindow asking;
            logon();
        });
    } catch (...) {
        failure = std::current_exception();
    }
    if (scope.Cancelled()) {
        // The waits for the servers stay cancelled: the logoff is quick.
        scope.RunAside([&] { session.Logoff(); });
        throw MailError(MailErr::UserCancel,
                        QStringLiteral("The logon was cancelled by the user."));
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Runs a logon aside (see LogonAside). Where it fails because a server's
// certificate is not trusted, and trusting it would let the logon pass, the
// user is shown the certificate and may trust it; the logon then runs
// again. A certificate the user trusted in this logon is trusted for
// another server of the profile that presents it too, without asking again. A refusal ends the
// logon as cancelled. `logon` is given the profile to log on with again
// (empty the first time).
void LogonOfferingTrust(OperationScope& scope, Session& session,
                        const std::function<void(const QString&)>& logon) {
    QStringList trusted;
    QString again;
    for (int attempt = 0;; ++attempt) {
        try {
            LogonAside(scope, session, [&] { logon(again); });
            return;
        } catch (const MailError& e) {
            Profile p;
            if (e.peerCertificates.isEmpty() || attempt > 8 ||
                !ReadProfile(session.FoundProfileName(), &p))
                throw;
            const std::optional<ServerCertificate> certificate =
                ServerCertificate::FromChain(e.peerCertificates);
            const std::optional<ProfileServer> server = ServerOf(p, e.account);
            if (!certificate || !server || !certificate->Trustable(server->Host(p)))
                throw;
            if (!trusted.contains(certificate->fingerprint)) {
                const QString crlf = QStringLiteral("\r\n");
                const QString text =
                    DescriptionWithCertificate(e.description, e.peerCertificates) + crlf + crlf +
                    QObject::tr("Compare the fingerprint with the one the server's owner gives "
                                "you. Trust this certificate only when they are the same.");
                if (!Interaction().TrustCertificate(text))
                    throw MailError(MailErr::UserCancel,
                                    QObject::tr("The certificate was not trusted."));
                trusted << certificate->fingerprint;
            }
            QString error;
            if (TrustCertificate(p, *certificate, {*server}, &error).isEmpty())
                throw MailError(MailErr::DiskError, error);
            WriteProfile(p);
            again = p.name;
        }
    }
}

// True when the user still wants to start; on No the program ends.
bool AskStillStart() {
    const QString crlf = QStringLiteral("\r\n");
    const QString text = QObject::tr("Rostrel cannot send mail or access") + crlf +
                         QObject::tr("messages and address books unless you") + crlf +
                         QObject::tr("logon with a valid mail profile.") + crlf + crlf +
                         QObject::tr("Do you still want to start Rostrel?");
    return ShowMessageBox(text, MsgStyle::YesNo | MsgStyle::Question) == MsgResult::Yes;
}

// Messages a program that ended was delivering went to the Failed folder
// at logon: the user hears of them once.
void TellMovedToFailed(const Session& session) {
    const QString text = session.MovedToFailedText();
    if (!text.isEmpty())
        ShowMessageBox(text, MsgStyle::Exclamation);
}

} // namespace

bool CreateSessionAndLogon() {
    SetStatusText(QObject::tr("Logging on to mail session..."));
    // Esc ends the wait for a server; other commands wait meanwhile.
    OperationScope scope(OperationScope::Cancel::Key);
    // Held here too, so that it outlives the logon running aside.
    MailSessionPtr session = std::make_shared<Session>();
    MailSession() = session;
    auto succeed = [&] {
        scope.RestorePointer();
        ShowLeftOut(*session);
        ShowAddressCount();
        TellMovedToFailed(*session);
        return true;
    };
    auto fail = [&] {
        MailSession().reset();
        scope.RestorePointer();
        ShowAddressCount();
        return false;
    };
    auto cancelled = [&] {
        scope.RestorePointer();
        if (!AskStillStart()) {
            MailSession().reset();
            Interaction().EndProgram();
            return false;
        }
        return fail();
    };

    try {
        const bool prompt = AppSettings().Text(Settings::Key::Profile) == QLatin1String("Prompt");
        LogonOfferingTrust(scope, *session, [&](const QString& again) {
            if (!again.isEmpty())
                session->Logon(again, false); // the profile chosen stays
            else if (prompt)
                session->Logon();
            else
                session->Logon(QString(), false, false);
        });
        return succeed();
    } catch (const MailError& e) {
        if (e.number == MailErr::UserCancel)
            return cancelled();
        // A profile that was found and failed (a refused password, say) is
        // reported; only a logon that reached no profile falls back to the
        // default one, so the user never ends up logged on to another account.
        if (e.number != MailErr::LogonFailed || session->ProfileFound()) {
            scope.RestorePointer();
            ShowLogonError(e);
            return fail();
        }
    }

    // No running session: the profile file's default profile stands in for
    // the system's; without one the profile chooser asks.
    const QString name = DefaultProfileName();
    try {
        LogonOfferingTrust(scope, *session, [&](const QString& again) {
            if (!again.isEmpty())
                session->Logon(again, false);
            else if (name.isEmpty())
                session->Logon();
            else
                session->Logon(name, false);
        });
        return succeed();
    } catch (const MailError& e) {
        // The default profile's logon was cancelled (not the chooser).
        if (e.number == MailErr::UserCancel && (!name.isEmpty() || scope.Cancelled()))
            return cancelled();
        scope.RestorePointer();
        ShowLogonError(e);
        return fail();
    }
}

void LogoffMailSession() {
    SetStatusText(QObject::tr("Closing mail session..."));
    // Gone at once for everything else; the servers hear of it aside.
    const MailSessionPtr session = std::exchange(MailSession(), nullptr);
    if (!session || !session->LoggedOn())
        return;
    // A server slow to say goodbye keeps the window answering; Esc drops
    // the connections unsaid.
    OperationScope scope(OperationScope::Cancel::Key);
    try {
        scope.RunAside([&] { session->Logoff(); });
    } catch (...) {
    }
}

bool LogonWithProfile(const QString& name) {
    LogoffMailSession();
    SetStatusText(QObject::tr("Logging on to mail session..."));
    OperationScope scope(OperationScope::Cancel::Key);
    auto session = std::make_shared<Session>();
    try {
        LogonOfferingTrust(scope, *session, [&](const QString&) { session->Logon(name, false); });
    } catch (const MailError& e) {
        scope.RestorePointer();
        if (e.number != MailErr::UserCancel)
            ShowLogonError(e);
        ShowAddressCount();
        return false;
    }
    MailSession() = session;
    scope.RestorePointer();
    ShowLeftOut(*session);
    ShowAddressCount();
    TellMovedToFailed(*session);
    return true;
}
