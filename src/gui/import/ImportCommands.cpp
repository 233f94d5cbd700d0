/*
 * The three import menu commands. Each one checks that no other operation is running and that a
 * mail session exists, then opens an Esc-cancellable OperationScope. It fills a choice dialog and,
 * on OK, runs the import through RunImport, which hands whatever was collected to
 * AddImportedAddresses. WithErrorBox wraps the dialog and the import, turning a MailError or
 * std::exception into the critical error box; a user cancel ends quietly. The optional AddReport
 * written inside that wrapper decides the closing status text.
 */
#include "gui/import/ImportCommands.h"

#include "core/base/AppState.h"
#include "core/base/Constants.h"
#include "core/base/EventPump.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/import/Importers.h"
#include "core/list/AddReport.h"
#include "core/list/AddressCount.h"
#include "core/list/AddressList.h"
#include "core/list/Suppression.h"
#include "core/mail/Logon.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Profiles.h"
#include "gui/base/CommandTable.h"
#include "gui/base/DialogHelpers.h"
#include "gui/base/MainWorkspace.h"
#include "gui/import/ImportDialogs.h"

#include <QCheckBox>
#include <QObject>
#include <QSet>
#include <exception>
#include <optional>

namespace {

// The import commands' error box: what failed, where, the error's number
// and description.
void ShowImportError(const QString& fromWhat, const QString& location, long long number,
                     const QString& description) {
    const QString crlf = QStringLiteral("\r\n");
    const QString text =
        QObject::tr("An error occurred while trying to import addresses") + crlf + fromWhat +
        QObject::tr("  Please report the following") + crlf + QObject::tr("information to ") +
        kSupportEmail + crlf + crlf + QObject::tr("Error Location: ") + location + crlf +
        QObject::tr("Error Number: ") + QString::number(number) + crlf +
        QObject::tr("Description: ") + description;
    ShowMessageBox(text, MsgStyle::Critical);
}

// fromWhat ends the box's first sentence; location names the command, such as "ImportFromFolders".
struct ErrorBox {
    QString fromWhat;
    QString location;
};

// Runs `body`, reporting what it raises in the command's error box.
template <class Body> void WithErrorBox(const ErrorBox& box, OperationScope* scope, Body body) {
    try {
        body();
    } catch (const MailError& e) {
        // No box for a user cancel; the caller still restores the pointer after WithErrorBox
        // returns.
        if (e.number == MailErr::UserCancel)
            return; // Esc: the user knows
        // The wait pointer is lifted before the modal box so it does not stay up over it.
        if (scope)
            scope->RestorePointer();
        ShowImportError(box.fromWhat, box.location, e.number, e.description);
    } catch (const std::exception& e) {
        if (scope)
            scope->RestorePointer();
        // Any other exception is reported under MailErr::CallFailed, with what() read in the local
        // 8-bit encoding.
        ShowImportError(box.fromWhat, box.location, MailErr::CallFailed,
                        QString::fromLocal8Bit(e.what()));
    }
}

// Runs an import on a thread of its own while the window goes on (see
// CollectAside). What it collected goes into the list also when it was
// stopped or failed; its error is raised afterwards.
void RunImport(OperationScope& scope,
               const std::function<void(ImportProgress&, std::vector<QString>&)>& work,
               const std::function<QString(const ImportProgress&)>& progressText,
               std::optional<AddReport>& report) {
    AsideCollection run = CollectAside(scope, work, progressText);
    // Adding comes before the rethrow, so a stopped or failed import keeps what it found, and
    // report is already set when the error box follows.
    report = AddImportedAddresses(std::move(run.found), &scope);
    // The count of non-addresses comes from the collection; AddImportedAddresses does not produce
    // it.
    report->notAddresses = run.notAddresses;
    if (run.error)
        std::rethrow_exception(run.error);
}

// The status text an import ends with: what it added and left out, once
// it got that far, else the address count.
void ShowImportEnd(const std::optional<AddReport>& report) {
    // report is set only once RunImport reached the adding step; a cancelled dialog or an earlier
    // error leaves it empty, so the plain count shows.
    if (report)
        ShowAddReport(*report, AddedPieces::Entries);
    else
        ShowAddressCount();
}

// Steps 2 to 4 of the two folder importers: the folder list, the dialog,
// and the import of the chosen folder.
template <class Dialog>
void ImportFromFolder(const ErrorBox& box, FolderImport::Source source) {
    // A command started while another operation runs is ignored.
    if (OperationBusy())
        return;
    SetStatusText(QObject::tr("Loading available mail folders..."));
    {
        WaitCursor wait;
        if (!MailSession()) {
            // The wait cursor is lifted before logon, which may ask the user something.
            wait.Restore();
            if (!CreateSessionAndLogon()) {
                // A refused or failed logon just ends with the address count.
                ShowAddressCount();
                return;
            }
        }
    }
    OperationScope scope(OperationScope::Cancel::Key);
    std::optional<AddReport> report;
    WithErrorBox(box, &scope, [&] {
        // The folder list may come from a slow server: read aside, so that
        // the window answers and Esc ends the wait.
        QStringList paths;
        scope.RunAside([&] { paths = LoadMailFolderPaths(*MailSession()); });
        Dialog dialog(DialogOwner());
        for (const QString& p : paths)
            dialog.AddFolder(p);
        SetStatusText(QString());
        // The pointer is lifted before the modal dialog and shown again only after OK.
        scope.RestorePointer();
        if (dialog.exec() != QDialog::Accepted)
            return;
        FolderImport how;
        how.source = source;
        how.unreadOnly = dialog.chkUnreadOnly->isChecked();
        // Only frmGetAddresses has the CC/BCC box; frmEmailParse supplies word filters instead.
        if constexpr (std::is_same_v<Dialog, frmGetAddresses>)
            how.ccBcc = dialog.chkImportCCandBCC->isChecked();
        else
            how.filters = ImportFilters(dialog.Filters());
        const QString path = dialog.ChosenPath();
        // Cleared after the dialog so that no earlier cancel request stops this import at once.
        App().CancelRequested = false;
        SetStatusText(QObject::tr("Importing email addresses..."));
        scope.ShowWaitPointer();
        const bool textImport = source == FolderImport::Source::Text;
        RunImport(
            scope,
            [&](ImportProgress& progress, std::vector<QString>& found) {
                // The chosen path is resolved against the session inside the work, not before
                // RunImport starts.
                ImportFolderAddresses(ResolveFolderPath(*MailSession(), path), how, progress,
                                      found);
            },
            [textImport](const ImportProgress& p) {
                // Empty until counting starts and a message is reached; number 12 of total 300
                // reads "Searching message 12 of 300", with "..." only for the text import.
                if (!p.counting || p.number == 0)
                    return QString();
                return QObject::tr("Searching message ") + QString::number(p.number.load()) +
                       QObject::tr(" of ") + QString::number(p.total.load()) +
                       (textImport ? QStringLiteral("...") : QString());
            },
            report);
    });
    scope.RestorePointer();
    ShowImportEnd(report);
}

} // namespace

AddReport AddImportedAddresses(std::vector<QString> addresses, OperationScope* scope) {
    AddReport report;
    // An empty batch returns a zeroed report without loading the suppression list or touching the
    // view.
    if (addresses.empty())
        return report;
    if (KeepRemovedOut()) {
        // Addresses once removed from this list stay out unless the user
        // says otherwise.
        std::vector<QString> suppressed;
        auto partition = [&] {
            ListSuppression().Load(); // read once per list
            ListSuppression().Partition(addresses, suppressed);
        };
        // With a scope, loading and partitioning run aside so the window keeps answering.
        if (scope)
            scope->RunAside(partition);
        else
            partition();
        if (!suppressed.empty()) {
            // The question counts distinct addresses: suppressed {a, a, b} asks about 2 and, if
            // refused, reports removedBefore as 2.
            const QSet<QString> distinct(suppressed.begin(), suppressed.end());
            if (scope)
                scope->RestorePointer();
            const bool addAnyway = AskToAddSuppressed(distinct.size());
            if (scope)
                scope->ShowWaitPointer();
            if (addAnyway)
                addresses.insert(addresses.end(), std::make_move_iterator(suppressed.begin()),
                                 std::make_move_iterator(suppressed.end()));
            else
                report.removedBefore = distinct.size(); // as the question counted them
        }
    }
    AddressListModel& list = AddressList();
    const qsizetype before = list.Count();
    const qsizetype offered = qsizetype(addresses.size());
    list.InsertMany(addresses, AppSettings().FilterDuplicates());
    // added is measured as list growth, so every offered address that did not end up in the list
    // counts as a duplicate: 10 offered and 7 added report 3 duplicates.
    const qsizetype added = list.Count() - before;
    report.added = added;
    report.duplicates = offered - added;
    // When nothing was added, ListChanged and the view are left untouched.
    if (added > 0) {
        if (MainWorkspace* w = Workspace()) {
            // A first list (nothing loaded yet) shows from under its cover.
            w->ShowListCover(false);
            FitListScrollWidth(w->AddressView());
        }
        App().ListChanged = true;
    }
    return report;
}

void ImportFromFolders() {
    // Both folder commands share ImportFromFolder; Source picks the people fields or the message
    // text.
    ImportFromFolder<frmGetAddresses>(
        {QObject::tr("from your mail folder."), QStringLiteral("ImportFromFolders")},
        FolderImport::Source::People);
}

void ImportFromMessageText() {
    ImportFromFolder<frmEmailParse>(
        {QObject::tr("from your mail messages."), QStringLiteral("ImportFromMessageText")},
        FolderImport::Source::Text);
}

void ImportFromAddressBooks() {
    if (OperationBusy())
        return;
    // Unlike the folder commands, the session check runs without a wait cursor.
    if (!MailSession() && !CreateSessionAndLogon()) {
        ShowAddressCount();
        return;
    }
    const ErrorBox box{QObject::tr("from your address book."),
                       QStringLiteral("ImportFromAddressBooks")};
    OperationScope scope(OperationScope::Cancel::Key);
    std::optional<AddReport> report;
    WithErrorBox(box, &scope, [&] {
        SetStatusText(QObject::tr("Loading available address books..."));
        frmAddressBooks dialog(DialogOwner());
        const auto books = MailSession()->AddressLists();
        // Book names are read on the window's thread, with DoEvents between books to keep the
        // window answering.
        for (const auto& book : *books) {
            DoEvents();
            dialog.AddBook(book->Name());
        }
        SetStatusText(QObject::tr("Select an address book"));
        scope.RestorePointer();
        if (dialog.exec() != QDialog::Accepted)
            return;
        const QString name = dialog.ChosenBook();
        App().CancelRequested = false;
        SetStatusText(QObject::tr("Importing email addresses..."));
        scope.ShowWaitPointer();
        RunImport(
            scope,
            [&](ImportProgress& progress, std::vector<QString>& found) {
                // The chosen book is looked up again by name inside the work.
                ImportAddressEntries(MailSession()->AddressLists(name)->AddressEntries(),
                                     progress, found);
            },
            {}, report);
    });
    scope.RestorePointer();
    ShowImportEnd(report);
}

void RegisterImportCommands(CommandTable& table) {
    // All three rows share help topic 8, the topic the import dialogs install.
    table.Add({.name = QStringLiteral("mnuImportFromAddressBooks"),
               .caption = QObject::tr("from &Address Book..."),
               .helpTopic = 8,
               .handler = [] { ImportFromAddressBooks(); }});
    table.Add({.name = QStringLiteral("mnuImportFromFolders"),
               .caption = QObject::tr("from &Messages or Contacts..."),
               .helpTopic = 8,
               .handler = [] { ImportFromFolders(); }});
    table.Add({.name = QStringLiteral("mnuImportFromMessageText"),
               .caption = QObject::tr("from &Text in Messages..."),
               .helpTopic = 8,
               .handler = [] { ImportFromMessageText(); }});
}
