/*
 * Runs Find, Find Next, Filter, Show Only and the incremental search box over the address list.
 * Find keeps one frmFind in gFindDialog between searches, and gFindStartIndex is where the next
 * search begins, so Find Next can continue with the same text; both are reset each time Find is
 * chosen. Filter and Show Only both go through RunListThinning, which removes the entries that
 * contain, or lack, the text and records it in that command's history. The search box selects the
 * first entry beginning with the typed text and remembers it in the app state's LastSearchMatch.
 */
#include "gui/list/SearchCommands.h"

#include "core/base/AppState.h"
#include "core/base/EventPump.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/StatusText.h"
#include "core/list/AddressCount.h"
#include "core/list/AddressList.h"
#include "core/list/History.h"
#include "core/list/ListSearch.h"
#include "gui/base/CommandTable.h"
#include "gui/base/DialogHelpers.h"
#include "gui/base/MainWorkspace.h"
#include "gui/list/ListDocument.h"
#include "gui/list/SearchDialogs.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>

namespace {

// Null when no Find dialog is loaded; being a QPointer, it also becomes null when the dialog is
// deleted.
QPointer<frmFind> gFindDialog;
// Set one past each match, so repeated Find Next moves down the list.
qsizetype gFindStartIndex = 0;

void EnableFindNext(bool enabled) {
    if (MainWorkspace* form = Workspace())
        form->Action(QStringLiteral("mnuFindNext"))->setEnabled(enabled);
}

void DestroyFindDialog() {
    if (gFindDialog)
        delete gFindDialog.data();
}

// Selects one entry alone and scrolls it to the top of the list.
void SelectOnly(qsizetype row) {
    MainWorkspace* form = Workspace();
    if (!form)
        return;
    ExtentListView* view = form->AddressView();
    const QModelIndex index = AddressList().index(static_cast<int>(row));
    view->clearSelection();
    view->scrollTo(index, QAbstractItemView::PositionAtTop);
    view->selectionModel()->select(index, QItemSelectionModel::Select);
    // NoUpdate moves the current index to the row without changing the selection just made.
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    view->viewport()->update();
}

// Shows the address count when the search box is clicked.
class SearchBoxClicks : public QObject {
public:
    using QObject::QObject;

protected:
    // The event is passed on, so the click still reaches the search box.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress)
            ShowAddressCount();
        return QObject::eventFilter(watched, event);
    }
};

void RunListThinning(const QString& text, bool keepMatching, const QString& status,
                     Settings::Family history, const QStringList& earlier) {
    if (OperationBusy())
        return;
    OperationScope thinning;
    SetStatusText(status);
    // The entries to remove are found aside; the list changes here, at once.
    std::vector<char> remove;
    const EntryStore& store = AddressList().Store();
    thinning.RunAside([&] { remove = ThinningFlags(store, text, keepMatching); });
    AddressList().RemoveFlagged(remove);
    // The history gets the text together with the entries read before the dialog ran, and
    // ListChanged marks the list as needing a save.
    RewriteHistory(history, text, earlier);
    ShowAddressCount();
    App().ListChanged = true;
}

} // namespace

frmFind* LoadedFindDialog() {
    return gFindDialog;
}

qsizetype FindStartIndex() {
    return gFindStartIndex;
}

void OfferToOpenList() {
    const QString text = QObject::tr("No email addresses are loaded.") +
                         QStringLiteral("\r\n\r\n") + QObject::tr("Would you like to open your ") +
                         QObject::tr("email list now?");
    if (ShowMessageBox(text, MsgStyle::YesNoCancel | MsgStyle::Question) == MsgResult::Yes)
        OpenCommand();
}

void frmFind::cmdFind_Click() {
    // An empty text disables Find Next and leaves the dialog open for another try.
    if (Text().isEmpty()) {
        ShowMessageBox(tr("No text was entered."), MsgStyle::Information);
        EnableFindNext(false);
        return;
    }
    // Hiding ends exec in FindCommand, and the property tells it to keep this dialog loaded for
    // Find Next.
    setProperty("searched", true);
    hide();
    FindAddress();
}

void FindAddress() {
    if (!gFindDialog)
        return;
    WaitCursor hourglass;
    const QString text = gFindDialog->Text();
    // A negative result means no entry from gFindStartIndex on contains the text.
    const qsizetype found = FindFirstContaining(text, gFindStartIndex);
    if (found >= 0) {
        SelectOnly(found);
        // E.g. a match at row 7 makes the next Find Next start at row 8.
        gFindStartIndex = found + 1;
        EnableFindNext(true);
    } else {
        // Restores the normal pointer before the message box is shown.
        hourglass.Restore();
        ShowMessageBox(QObject::tr("Search text not found."), MsgStyle::Information);
        EnableFindNext(false);
    }
    // The text goes into the Find history whether or not it was found.
    RewriteHistory(Settings::Family::FindHistory, text, gFindDialog->HistoryItems());
    ShowAddressCount();
}

void FindCommand() {
    SetStatusText(QString());
    if (AddressList().Count() == 0) {
        OfferToOpenList();
    } else {
        DestroyFindDialog();
        auto* dialog = new frmFind(DialogOwner());
        gFindDialog = dialog;
        // Each Find command starts with a new dialog and searches from the first row.
        gFindStartIndex = 0;
        dialog->exec();
        // Cancel and the close button throw the dialog away; after a search it
        // stays loaded (hidden) for Find Next.
        if (gFindDialog == dialog && !dialog->property("searched").toBool()) {
            EnableFindNext(false);
            DestroyFindDialog();
        }
    }
    ShowAddressCount();
}

void FindNextCommand() {
    if (!gFindDialog)
        return;
    SetStatusText(QString());
    FindAddress();
    ShowAddressCount();
}

void FilterCommand() {
    if (AddressList().Count() == 0) {
        OfferToOpenList();
        return;
    }
    frmFilter dialog(DialogOwner());
    dialog.exec();
    ShowAddressCount();
}

void ShowOnlyCommand() {
    if (AddressList().Count() == 0) {
        OfferToOpenList();
        ShowAddressCount();
        return;
    }
    frmSearch dialog(DialogOwner());
    dialog.exec();
    ShowAddressCount();
}

void FilterAddresses(const QString& text) {
    // Read before the thinning runs and passed on as the earlier history entries.
    const QStringList earlier = ReadHistory(Settings::Family::FilterHistory);
    RunListThinning(text, false, QObject::tr("Filtering email addresses..."),
                    Settings::Family::FilterHistory, earlier);
}

void ShowOnlyAddresses(const QString& text) {
    const QStringList earlier = ReadHistory(Settings::Family::SearchHistory);
    RunListThinning(text, true, QObject::tr("Searching email addresses..."),
                    Settings::Family::SearchHistory, earlier);
}

void SearchBoxChanged(const QString& text) {
    AppState& app = App();
    if (text.isEmpty()) {
        // Clearing the box forgets the last match, so the next typed text selects again even when
        // it matches the same row.
        app.LastSearchMatch = -1;
        return;
    }
    // -1 when no entry begins with the text.
    const qsizetype k = FirstWithPrefix(text);
    // The selection only changes when the match moves: if "ab" and then "abc" both first match row
    // 5, typing the "c" leaves the selection alone.
    if (k != app.LastSearchMatch) {
        MainWorkspace* form = Workspace();
        if (form) {
            form->AddressView()->clearSelection();
            if (k != -1)
                SelectOnly(k);
        }
    }
    // The viewport is repainted on every change of the text.
    if (MainWorkspace* form = Workspace())
        form->AddressView()->viewport()->update();
    app.LastSearchMatch = k;
}

void RegisterSearchCommands(CommandTable& table) {
    // Shared by Find, Filter and Show Only: enabled only while the list has at least one address.
    const EnableRule listHasEntries = []() -> std::optional<bool> { return AddressCount() >= 1; };
    const QString edit = QStringLiteral("mnuEdit");
    table.Add({.name = QStringLiteral("mnuFind"),
               .caption = QObject::tr("Find..."),
               .shortcut = QKeySequence(QStringLiteral("Ctrl+F")),
               .helpTopic = 14,
               .handler = FindCommand,
               .enabled = listHasEntries,
               .ruledBy = {edit}});
    // Find Next starts disabled; Find enables it and a search that runs out
    // disables it. An empty list disables it too.
    table.Add({.name = QStringLiteral("mnuFindNext"),
               .caption = QObject::tr("Find Next..."),
               .shortcut = QKeySequence(QStringLiteral("F3")),
               .handler = FindNextCommand,
               .enabled = []() -> std::optional<bool> {
                   // With entries it gives nullopt instead of true, which leaves the state set
                   // through EnableFindNext in place.
                   if (AddressCount() == 0)
                       return false;
                   return std::nullopt;
               },
               .ruledBy = {edit},
               .enabledAtStart = false});
    table.Add({.name = QStringLiteral("mnuFilter"),
               .caption = QObject::tr("&Filter..."),
               .helpTopic = 12,
               .toolbarSlot = 8,
               .handler = FilterCommand,
               .enabled = listHasEntries,
               .ruledBy = {QStringLiteral("mnuView"), edit}});
    table.Add({.name = QStringLiteral("mnuShowOnly"),
               .caption = QObject::tr("&Show Only..."),
               .helpTopic = 13,
               .toolbarSlot = 9,
               .handler = ShowOnlyCommand,
               .enabled = listHasEntries,
               .ruledBy = {QStringLiteral("mnuView"), edit}});
}

void ConnectSearchBox(MainWorkspace* form) {
    QObject::connect(form->SearchBox(), &QLineEdit::textChanged, form->Window(), SearchBoxChanged);
    // The filter object is parented to the search box, so Qt deletes it with the box.
    form->SearchBox()->installEventFilter(new SearchBoxClicks(form->SearchBox()));
}
