/*
 * Routes the Edit commands either to the address list, when the list itself has the focus, or to
 * whichever line or plain text box is focused, and carries out copying, removing and pasting of
 * list entries. Copy reads the selected rows in ascending order and turns the matching entries
 * into clipboard text. Removal turns the selection into per-row flags for the address list, or
 * deletes rows through the model for any other list. Paste parses the clipboard, sets suppressed
 * addresses apart and plans a sorted insert aside inside an OperationScope, then applies the plan
 * to the list in one call. Commands that change the list are refused while OperationBusy reports a
 * running operation.
 */
#include "gui/list/ClipboardCommands.h"

#include "core/base/AppState.h"
#include "core/base/EventPump.h"
#include "core/base/Operation.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/list/AddReport.h"
#include "core/list/AddressCount.h"
#include "core/list/AddressList.h"
#include "core/list/PasteText.h"
#include "core/list/Suppression.h"
#include "core/mail/Profiles.h"
#include "gui/base/DialogHelpers.h"
#include "gui/base/MainWorkspace.h"
#include "gui/list/ListDocument.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <algorithm>

namespace {

// Null when no workspace exists; AddressListIsActive is then false, which the commands check
// before they dereference the view.
ExtentListView* AddressView() {
    MainWorkspace* form = Workspace();
    return form ? form->AddressView() : nullptr;
}

// Selected rows in ascending order, gathered from the selection's ranges.
std::vector<qsizetype> SelectedRows(QAbstractItemView* list) {
    std::vector<qsizetype> rows;
    QItemSelectionModel* selection = list->selectionModel();
    // Without a selection model the result is empty.
    if (!selection)
        return rows;
    for (const QItemSelectionRange& range : selection->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    // Ranges come in selection order, not row order, and may share rows; sorting and then erasing
    // adjacent repeats leaves each row once, e.g. ranges 5–6 and 2–5 give 2, 5, 6.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// One flag per row of the list, set for the selected rows; returns how
// many are set.
qsizetype SelectedRowFlags(QAbstractItemView* list, qsizetype rowCount, std::vector<char>& flags) {
    // The flags are sized and zeroed before the model check, so on return they always hold
    // rowCount entries, even when nothing is selected.
    flags.assign(size_t(rowCount), 0);
    qsizetype count = 0;
    QItemSelectionModel* selection = list->selectionModel();
    if (!selection)
        return 0;
    for (const QItemSelectionRange& range : selection->selection()) {
        // Both ends are clamped to the list's rows, so a range reaching past the current row count
        // cannot index outside flags.
        const int top = std::max(0, range.top());
        const int bottom = std::min<qsizetype>(range.bottom(), rowCount - 1);
        for (int row = top; row <= bottom; ++row) {
            // A row is counted only the first time it is flagged, so overlapping ranges 0–3 and
            // 2–5 give 6, not 8.
            count += flags[size_t(row)] == 0;
            flags[size_t(row)] = 1;
        }
    }
    return count;
}

bool HasSelection(QAbstractItemView* list) {
    return list->selectionModel() && list->selectionModel()->hasSelection();
}

// Hands an edit command to the focused text box, if a text box has the focus.
template <typename LineAction, typename TextAction>
void ForFocusedTextBox(LineAction onLine, TextAction onText) {
    // Any other focused widget, or none, leaves the command without effect.
    QWidget* focused = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focused))
        onLine(line);
    else if (auto* text = qobject_cast<QPlainTextEdit*>(focused))
        onText(text);
}

} // namespace

bool AddressListIsActive() {
    ExtentListView* view = AddressView();
    // Compares the focus widget with the view itself, so while a text box has the focus the Edit
    // commands go to that text box instead.
    return view && QApplication::focusWidget() == view;
}

void CopySelectedAddresses() {
    ExtentListView* view = AddressView();
    if (!view)
        return;
    SetStatusText(QObject::tr("Copying selected addresses..."));
    // The rows come sorted, so the clipboard keeps list order whatever order the user selected
    // them in.
    QApplication::clipboard()->setText(
        FormatClipboardText(AddressList().EntriesAt(SelectedRows(view))));
}

void RemoveSelectedItems(QAbstractItemView* list) {
    AppState& app = App();
    // While another operation runs nothing is removed; the scope below lasts to the end of the
    // function and covers both the address list path and the model path.
    if (OperationBusy())
        return;
    OperationScope removing(OperationScope::Cancel::None, OperationScope::Pointer::Later);
    QAbstractItemModel* model = list->model();
    // A view without a model counts as having no rows.
    const qsizetype n = model ? model->rowCount() : 0;
    if (list == AddressView()) {
        std::vector<char> flags;
        const qsizetype s = SelectedRowFlags(list, n, flags);
        if (s == 0)
            return;
        // When every row is selected the list is cleared in one call instead of being walked flag
        // by flag; e.g. 4 selected out of 4 rows clears.
        if (s == n) {
            AddressList().Clear();
        } else {
            SetStatusText(QObject::tr("Removing selected addresses..."));
            AddressList().RemoveFlagged(flags);
        }
        // Marks the list as changed, so a later New or Open offers to save first.
        app.ListChanged = true;
        ShowAddressCount();
        return;
    }
    std::vector<qsizetype> rows = SelectedRows(list);
    const qsizetype s = static_cast<qsizetype>(rows.size());
    if (s > 0) {
        // Removing from the highest row down keeps the lower row numbers valid; removing row 2
        // first would move row 5 up to 4 and the wrong row would go.
        if (s == n) {
            model->removeRows(0, static_cast<int>(n));
        } else {
            // Other lists are short: remove from the last entry up.
            for (auto it = rows.rbegin(); it != rows.rend(); ++it)
                model->removeRow(static_cast<int>(*it));
        }
    }
}

AddReport PasteAddresses() {
    AddReport report;
    const QString text = QApplication::clipboard()->text();
    // An empty clipboard or a running operation returns the default report without touching the
    // list or the status bar.
    if (text.isEmpty() || OperationBusy())
        return report;
    OperationScope pasting(OperationScope::Cancel::None, OperationScope::Pointer::Later);
    MainWorkspace* form = Workspace();
    SetStatusText(QObject::tr("Pasting addresses..."));
    // The list stays covered from here until the insert is done.
    if (form)
        form->ShowListCover(true);
    // The pasted text is split, sorted and placed aside; the list changes
    // here, in one step.
    const bool filterDuplicates = AppSettings().FilterDuplicates();
    const EntryStore& store = AddressList().Store();
    // Addresses once removed from this list stay out unless the user says
    // otherwise.
    SuppressionList* suppression = KeepRemovedOut() ? &ListSuppression() : nullptr;
    // pasted collects what goes in; suppressed holds the addresses found in the suppression list
    // until the user decides about them.
    EntryStore pasted, suppressed;
    pasting.RunAside([&] {
        EntryStore all = PastedAddressStore(text, &report.notAddresses);
        if (suppression)
            suppression->Load(); // read once per list
        if (suppression && suppression->Count() > 0)
            suppression->Partition(all, pasted, suppressed);
        else
            pasted = std::move(all);
    });
    if (suppressed.Count() > 0) {
        qsizetype distinct = 0;
        pasting.RunAside([&] {
            // Repeats among the suppressed addresses count once, so three pasted lines holding two
            // addresses, one of them twice, give 2.
            QSet<QByteArrayView> seen;
            for (qsizetype i = 0; i < suppressed.Count(); ++i)
                seen.insert(suppressed.Utf8At(i));
            distinct = seen.size();
        });
        // The pointer is restored before the question so the user answers it without the
        // operation's pointer.
        pasting.RestorePointer();
        // Yes appends every suppressed occurrence, repeats included; the sorted insert below
        // decides whether repeats are kept.
        if (AskToAddSuppressed(distinct))
            for (qsizetype i = 0; i < suppressed.Count(); ++i)
                pasted.Append(suppressed.Utf8At(i));
        else
            report.removedBefore = distinct; // as the question counted them
    }
    // Taken after the suppressed answer, so duplicates is everything offered but not added; e.g.
    // 10 offered and 7 added give 3 duplicates.
    const qsizetype offered = pasted.Count();
    InsertPlan plan;
    // The plan is built against the store as it was read before the aside work, and nothing
    // changes the list until InsertPlanned applies it.
    pasting.RunAside([&] { plan = PlanSortedInsert(store, std::move(pasted), filterDuplicates); });
    report.added = AddressList().InsertPlanned(std::move(plan));
    report.duplicates = offered - report.added;
    if (form)
        form->ShowListCover(false);
    ShowAddReport(report);
    // Set even when nothing was added.
    App().ListChanged = true;
    return report;
}

bool PasteStartsNewList() {
    MainWorkspace* form = Workspace();
    if (!form || !form->ListCovered() || App().ListHasFile || App().ListChanged ||
        AddressCount() > 0 || OperationBusy())
        return false;
    // The message text takes what is pasted into it, whatever it is.
    if (QApplication::focusWidget() == form->BodyBox())
        return false;
    const QString text = QApplication::clipboard()->text();
    // A single line, or text without an address, returns false, and PasteCommand then pastes into
    // the focused text box.
    if (!HoldsSeveralLinesWithAddress(text))
        return false;
    // ListChanged is false here, so the save offer inside NewListCommand passes without asking and
    // the list gets uncovered.
    NewListCommand();
    if (form->ListCovered())
        return false; // the new list was not made
    PasteAddresses();
    // Focus moves to the list, so the following Edit commands act on the pasted addresses.
    form->AddressView()->setFocus();
    return true;
}

void CopyCommand() {
    // Cleared first, so a report left on the status bar by an earlier paste does not stay after a
    // copy.
    SetStatusText(QString());
    if (AddressListIsActive()) {
        if (HasSelection(AddressView()))
            CopySelectedAddresses();
        // Focus returns to the list whether or not anything was copied.
        AddressView()->setFocus();
    } else {
        ForFocusedTextBox([](QLineEdit* w) { w->copy(); }, [](QPlainTextEdit* w) { w->copy(); });
    }
    ShowAddressCount();
}

void CutCommand() {
    if (AddressListIsActive()) {
        // A running operation leaves both the list and the clipboard as they are.
        if (OperationBusy())
            return;
        ExtentListView* view = AddressView();
        if (HasSelection(view)) {
            SetStatusText(QObject::tr("Cutting selected addresses..."));
            // The copy comes before the removal, which would otherwise leave no selected rows to
            // read.
            CopySelectedAddresses();
            RemoveSelectedItems(view);
        }
        view->setFocus();
    } else {
        ForFocusedTextBox([](QLineEdit* w) { w->cut(); }, [](QPlainTextEdit* w) { w->cut(); });
    }
    ShowAddressCount();
}

void PasteCommand() {
    if (AddressListIsActive()) {
        if (OperationBusy())
            return;
        AddressView()->setFocus();
        if (!QApplication::clipboard()->text().isEmpty()) {
            SetStatusText(QString());
            PasteAddresses();
            return; // the paste's report stays on the status bar
        }
    } else if (PasteStartsNewList()) {
        return;
    } else {
        ForFocusedTextBox([](QLineEdit* w) { w->paste(); }, [](QPlainTextEdit* w) { w->paste(); });
    }
    ShowAddressCount();
}

void DeleteCommand() {
    if (AddressListIsActive()) {
        // The busy check happens inside RemoveSelectedItems.
        RemoveSelectedItems(AddressView());
        AddressView()->setFocus();
    } else {
        // The plain text box removes its selection through a copy of its cursor, which edits the
        // same document.
        ForFocusedTextBox([](QLineEdit* w) { w->del(); },
                          [](QPlainTextEdit* w) { w->textCursor().removeSelectedText(); });
    }
    ShowAddressCount();
}

void SelectAllCommand() {
    if (AddressListIsActive()) {
        SetStatusText(QString());
        ExtentListView* view = AddressView();
        // The view takes the focus before selecting, so the following Edit commands still find the
        // list active.
        view->setFocus();
        view->selectAll();
    } else {
        ForFocusedTextBox([](QLineEdit* w) { w->selectAll(); },
                          [](QPlainTextEdit* w) { w->selectAll(); });
    }
    ShowAddressCount();
}

// Unlike DeleteCommand, does nothing when the list is not focused and leaves the focus where it
// is.
void DeleteAddressCommand() {
    if (AddressListIsActive())
        RemoveSelectedItems(AddressView());
}
