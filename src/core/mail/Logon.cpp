#include "core/mail/Logon.h"

#include "core/base/Constants.h"
#include "core/base/EventPump.h"
#include "core/base/MessageBox.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/base/UserInteraction.h"
#include "core/list/AddressCount.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Profiles.h"

#include <QObject>

namespace {

void ShowLogonError(const MailError& e) {
    const QString crlf = QStringLiteral("\r\n");
    const QString text = QObject::tr("An error occurred while trying to log on") + crlf +
                         QObject::tr("to a messaging session.  Please report the following") +
                         crlf + QObject::tr("information to ") + kSupportEmail +
                         QObject::tr(" for assistance:") + crlf + crlf +
                         QObject::tr("Error Location: ") + QStringLiteral("CreateSessionAndLogon") +
                         crlf + QObject::tr("Error Number: ") + QString::number(e.number) + crlf +
                         QObject::tr("Description: ") + e.description;
    ShowMessageBox(text, MsgStyle::Critical);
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
    WaitCursor wait;
    MailSessionPtr& session = MailSession();
    auto succeed = [&] {
        wait.Restore();
        ShowAddressCount();
        TellMovedToFailed(*session);
        return true;
    };
    auto fail = [&] {
        MailSession().reset();
        wait.Restore();
        ShowAddressCount();
        return false;
    };
    auto cancelled = [&] {
        wait.Restore();
        if (!AskStillStart()) {
            MailSession().reset();
            Interaction().EndProgram();
            return false;
        }
        return fail();
    };

    try {
        session = std::make_shared<Session>();
        if (AppSettings().Text(Settings::Key::Profile) == QLatin1String("Prompt"))
            session->Logon();
        else
            session->Logon(QString(), false, false);
        return succeed();
    } catch (const MailError& e) {
        if (e.number == MailErr::UserCancel)
            return cancelled();
        // A profile that was found and failed (a refused password, say) is
        // reported; only a logon that reached no profile falls back to the
        // default one, so the user never ends up logged on to another account.
        if (e.number != MailErr::LogonFailed || session->ProfileFound()) {
            wait.Restore();
            ShowLogonError(e);
            return fail();
        }
    }

    // No running session: the profile file's default profile stands in for
    // the system's; without one the profile chooser asks.
    const QString name = DefaultProfileName();
    try {
        if (name.isEmpty())
            session->Logon();
        else
            session->Logon(name, false);
        return succeed();
    } catch (const MailError& e) {
        if (e.number == MailErr::UserCancel && !name.isEmpty())
            return cancelled(); // the password prompt of the default profile was cancelled
        wait.Restore();
        ShowLogonError(e);
        return fail();
    }
}

void LogoffMailSession() {
    SetStatusText(QObject::tr("Closing mail session..."));
    WaitCursor wait;
    try {
        if (MailSession())
            MailSession()->Logoff();
    } catch (...) {
    }
    MailSession().reset();
}

bool LogonWithProfile(const QString& name) {
    LogoffMailSession();
    SetStatusText(QObject::tr("Logging on to mail session..."));
    WaitCursor wait;
    auto session = std::make_shared<Session>();
    try {
        session->Logon(name, false);
    } catch (const MailError& e) {
        wait.Restore();
        if (e.number != MailErr::UserCancel)
            ShowLogonError(e);
        ShowAddressCount();
        return false;
    }
    MailSession() = session;
    wait.Restore();
    ShowAddressCount();
    TellMovedToFailed(*session);
    return true;
}
