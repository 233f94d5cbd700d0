/*
 * Runs Process Remove Requests. The menu command checks that a list is loaded and shows
 * frmRemoves. It then takes addresses off the list either from a chosen text file or from the
 * inbox's remove messages and, if asked, its lasting bounces. Both branches read aside inside an
 * OperationScope that Esc can cancel and pass the gathered requests to ProcessRemoveRequests with
 * a RemoveRequestRun set up alike. They hold any exception as a Failure until the cancel flag and
 * the pointer are reset, and only then show it.
 */
#include "gui/removes/RemoveCommands.h"

#include "core/base/AppState.h"
#include "core/base/EventPump.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/StatusText.h"
#include "core/import/Importers.h"
#include "core/list/AddressList.h"
#include "core/list/Suppression.h"
#include "core/mail/Logon.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Profiles.h"
#include "core/removes/BounceRules.h"
#include "core/removes/RemoveRequests.h"
#include "gui/base/CommandTable.h"
#include "gui/base/MainWorkspace.h"
#include "gui/base/clsCommonDialog.h"
#include "gui/compose/MessageEditor.h"
#include "gui/list/ListDocument.h"
#include "gui/removes/RemoveDialogs.h"

#include <QCheckBox>
#include <QObject>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

namespace {

// The number and text of a failure, kept so the error box can be shown after the run's cleanup
// rather than from inside the catch.
struct Failure {
    long long number = 0;
    QString description;
};

// The number and description of what a run raised.
Failure FailureOf(const std::exception_ptr& error) {
    // Rethrowing sorts the error by type. A MailError keeps its own number and text, running out
    // of memory maps to ENOMEM with the C library's text, and any other exception gets
    // MailErr::CallFailed.
    try {
        std::rethrow_exception(error);
    } catch (const MailError& e) {
        return {e.number, e.description};
    } catch (const std::bad_alloc&) {
        return {ENOMEM, QString::fromLocal8Bit(std::strerror(ENOMEM))};
    } catch (const std::exception& e) {
        return {MailErr::CallFailed, QString::fromLocal8Bit(e.what())};
    } catch (...) {
        return {MailErr::CallFailed, QObject::tr("Unknown error")};
    }
}

void ShowFailure(const QString& whatFailed, const QString& location, const Failure& failure) {
    ShowMessageBox(UnexpectedErrorText(whatFailed, location, failure.number, failure.description,
                                       SupportLine::AddressAlone),
                   MsgStyle::Critical);
}

// Where the runs tell what they took off: into the list's suppression file
// when the profile keeps removed addresses out, else nowhere.
std::function<void(const std::vector<QString>&)> SuppressionRecorder() {
    // An empty function means the runs record nothing. Otherwise each batch of removed entries is
    // added to the suppression file, and a failing add shows its error text and returns without
    // throwing.
    if (!KeepRemovedOut())
        return {};
    return [](const std::vector<QString>& entries) {
        const QString error = ListSuppression().Add(entries);
        if (!error.isEmpty())
            ShowMessageBox(error, MsgStyle::Exclamation);
    };
}

} // namespace

void ProcessRemovesCommand() {
    // With no list loaded there is nothing to compare against: the user is offered to open one,
    // and the command returns whatever the answer, without showing frmRemoves.
    if (AddressList().Count() == 0) {
        const QString crlf = QStringLiteral("\r\n");
        const QString text = QObject::tr("A mailing list needs to be loaded before") + crlf +
                             QObject::tr("remove requests can be processed.") + crlf + crlf +
                             QObject::tr("Would you like to open a mailing list now?");
        if (ShowMessageBox(text, MsgStyle::YesNoCancel | MsgStyle::Question) == MsgResult::Yes)
            OpenCommand();
        return;
    }
    frmRemoves dialog(DialogOwner());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The removed count comes from the list's size before and after the run, replacing what the
    // branch reported: 500 before and 487 after give 13.
    const qsizetype before = AddressList().Count();
    RemoveRunResult result =
        dialog.FromInbox()
            ? CompareRemoveMessages(dialog.chkUnreadOnly->isChecked(), dialog.chkBounces->isChecked())
            : CompareRemoveList();
    result.removed = before - AddressList().Count();
    SetStatusText(RemoveSummaryText(result));
    // The list is marked changed only when at least one address went.
    if (result.removed > 0)
        App().ListChanged = true;
}

RemoveRunResult CompareRemoveList() {
    SetStatusText(QString());
    // An empty list ends the run with an empty result before any file is asked for.
    if (AddressList().Count() == 0) {
        ShowMessageBox(QObject::tr("Main email list must first be opened."), MsgStyle::Information);
        return {};
    }
    clsCommonDialog dialog;
    dialog.Filter = kTextFileFilter;
    dialog.DefaultExt = QStringLiteral("*.txt");
    dialog.flags = kOpenTextFileFlags;
    dialog.DialogTitle = QObject::tr("Open Addresses to Remove");
    dialog.ShowOpen();
    // Pending events run once the file dialog has closed; the run then ends with an empty result
    // when APIReturn is 0 or another operation is busy.
    DoEventsNow();
    if (dialog.APIReturn() == 0 || OperationBusy())
        return {};

    // Esc or Ctrl+Break in the main window stops the reading and the
    // processing before the next piece or request.
    OperationScope scope(OperationScope::Cancel::Key);
    SetStatusText(QObject::tr("Deleting remove requests..."));
    RemoveFileRead file;
    RemoveRunResult result;
    std::optional<Failure> pending;
    try {
        std::atomic<bool> stop{false};
        // The first function reads the file aside. The second turns a pending cancel request into
        // `stop`, the flag the reader is given.
        scope.RunAside(
            [&] { file = ReadRemoveFile(dialog.FileName, &stop, &AddressList().Store()); },
            [&] {
                if (App().CancelRequested)
                    stop = true;
            });
        // This return skips the common cleanup below, so it restores the pointer and clears the
        // cancel flag itself.
        if (file.status == RemoveFileRead::OpenFailed) {
            scope.RestorePointer();
            ShowMessageBox(QObject::tr("File not found at that location."), MsgStyle::Exclamation);
            App().CancelRequested = false;
            return {};
        }
        // A read error is kept but does not end the run: the requests read before it are still
        // processed, and the error is shown afterwards.
        if (file.errorNumber != 0)
            pending = Failure{file.errorNumber, file.errorDescription};
        RemoveRequestRun run;
        run.list = &AddressList();
        run.scope = &scope;
        run.chooseSimilar = ChooseSimilarAddresses;
        run.removed = SuppressionRecorder();
        // When a cancel has already stopped the reading, the cancel flag is still set; turning
        // stopOnCancel off keeps it from also ending the processing of what was read.
        run.stopOnCancel = !file.stopped;
        // The index built during the reading, over the list's store, moves into the run.
        run.index = std::move(file.index);
        run.progressText = [](qsizetype line) {
            return QObject::tr("Processing remove requests (") + QString::number(line) +
                   QStringLiteral(")");
        };
        result = ProcessRemoveRequests(std::move(file.requests), run);
    } catch (...) {
        pending = FailureOf(std::current_exception());
    }
    // The cancel flag and the pointer are reset after success and failure alike, and before any
    // error box is shown.
    App().CancelRequested = false;
    scope.RestorePointer();
    if (pending)
        ShowFailure(QObject::tr("An error occurred while processing your remove list."),
                    QStringLiteral("CompareRemoveList"), *pending);
    return result;
}

RemoveRunResult CompareRemoveMessages(bool unreadOnly, bool bounces) {
    SetStatusText(QObject::tr("Processing remove requests..."));
    {
        // The wait cursor covers only the session check. It is restored before
        // CreateSessionAndLogon, and a failed logon ends the run with an empty result.
        WaitCursor wait;
        if (!MailSession()) {
            wait.Restore();
            if (!CreateSessionAndLogon())
                return {};
        }
    }
    OperationScope scope(OperationScope::Cancel::Key);
    RemoveRunResult result;
    std::optional<Failure> pending;
    QString bounceSummary;
    try {
        FolderImport how;
        how.source = FolderImport::Source::Senders;
        how.unreadOnly = unreadOnly;
        how.subject = QStringLiteral("remove");
        how.subjectWord = QStringLiteral("unsubscribe");
        auto progressText = [](qint64 number, qint64 total) {
            return QObject::tr("Processing remove requests (") + QString::number(number) +
                   QObject::tr(" of ") + QString::number(total) + QStringLiteral(")");
        };
        // The senders of the requests, read aside; Esc stops the reading
        // before the next message.
        AsideCollection senders = CollectAside(
            scope,
            [&](ImportProgress& progress, std::vector<QString>& found) {
                ImportFolderAddresses(MailSession()->Inbox(), how, progress, found);
            },
            [&](const ImportProgress& p) {
                // No progress text until counting has begun and at least one message is done;
                // after that it reads "n of total".
                if (!p.counting || p.number == 0)
                    return QString();
                return progressText(p.number.load(), p.total.load());
            });
        // Then the recipients that bounced for good, from the delivery
        // status reports of the same inbox.
        AsideCollection bounced;
        std::vector<FailedDelivery> failures;
        // Bounce reports are read only when asked for, and only when the sender pass neither
        // stopped nor failed.
        if (bounces && !senders.stopped && !senders.error) {
            FolderImport reports;
            reports.source = FolderImport::Source::Bounces;
            reports.unreadOnly = unreadOnly;
            reports.failures = &failures;
            bounced = CollectAside(
                scope,
                [&](ImportProgress& progress, std::vector<QString>& found) {
                    ImportFolderAddresses(MailSession()->Inbox(), reports, progress, found);
                },
                [&](const ImportProgress& p) {
                    if (!p.counting || p.number == 0)
                        return QString();
                    return QObject::tr("Reading bounced messages (") +
                           QString::number(p.number.load()) + QObject::tr(" of ") +
                           QString::number(p.total.load()) + QStringLiteral(")");
                });
        }
        // Only the addresses the rules take off now go on; the rest are told.
        if (!failures.empty()) {
            // The failures gathered by the bounce pass are judged against the outbox's send logs
            // and the bounce history. Only `removeNow` replaces the bounced addresses, and the
            // summary, with any history error after it, is shown after cleanup.
            const QString logDir = SendLogPathFor(MailSession()->OutboxPath());
            const QString historyPath = BounceHistoryPath();
            QString historyError;
            BounceVerdicts verdicts;
            scope.RunAside([&] {
                verdicts = JudgeBouncesFromFiles(failures, logDir, historyPath, historyError);
            });
            bounced.found = std::move(verdicts.removeNow);
            bounceSummary = BounceSummaryText(verdicts);
            if (!historyError.isEmpty())
                bounceSummary += QStringLiteral("\n\n") + historyError;
        }
        // The requests read before a stop or a failure are processed; after
        // that, Esc ends the processing before the next request.
        const auto requestCount = qsizetype(senders.found.size());
        const auto bouncedCount = qsizetype(bounced.found.size());
        std::vector<QString> requests = std::move(senders.found);
        requests.insert(requests.end(), std::make_move_iterator(bounced.found.begin()),
                        std::make_move_iterator(bounced.found.end()));
        RemoveRequestRun run;
        run.list = &AddressList();
        run.scope = &scope;
        run.chooseSimilar = ChooseSimilarAddresses;
        run.removed = SuppressionRecorder();
        // The sender part of the progress counts against the inbox total of the sender pass, not
        // against the number of requests found.
        const qint64 total = senders.total;
        run.progressText = [&](qsizetype number) {
            if (number <= requestCount)
                return progressText(number, total);
            return QObject::tr("Processing bounced addresses (") +
                   QString::number(number - requestCount) + QObject::tr(" of ") +
                   QString::number(bouncedCount) + QStringLiteral(")");
        };
        // As in the file branch, a cancel that stopped either reading leaves the processing to run
        // through everything read.
        run.stopOnCancel = !senders.stopped && !bounced.stopped;
        result = ProcessRemoveRequests(RemoveRequests(requests), run);
        // Reading errors are raised only after the processing, so the addresses read before a
        // failure are still removed. When both passes failed, the sender error is the one
        // reported.
        if (senders.error)
            std::rethrow_exception(senders.error);
        if (bounced.error)
            std::rethrow_exception(bounced.error);
    } catch (...) {
        pending = FailureOf(std::current_exception());
    }
    App().CancelRequested = false;
    scope.RestorePointer();
    // The bounce summary is shown before any error box.
    if (!bounceSummary.isEmpty())
        ShowMessageBox(bounceSummary.trimmed(), MsgStyle::Information);
    if (pending)
        ShowFailure(QObject::tr("An error occurred while accessing your mail messages."),
                    QStringLiteral("CompareRemoveMessages"), *pending);
    return result;
}

void RegisterRemoveCommands(CommandTable& table) {
    table.Add({.name = QStringLiteral("mnuProcessRemoves"),
               .caption = QObject::tr("Process &Remove Requests"),
               .helpTopic = 6,
               .handler = [] { ProcessRemovesCommand(); }});
}
