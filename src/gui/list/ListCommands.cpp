/*
 * Registers the list's File and Edit commands in the command table along with their enabling
 * rules, and carries out duplicate removal. The rules classify the focused widget through
 * FocusedControl as a text box, the address list or something else; each enabled lambda combines
 * that with the address count whenever the table asks. Duplicate removal computes flags from the
 * store aside from the window, then removes the flagged entries from the list in one call.
 */
#include "gui/list/ListCommands.h"

#include "core/base/AppState.h"
#include "core/base/EventPump.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/StatusText.h"
#include "core/list/AddReport.h"
#include "core/list/AddressCount.h"
#include "core/list/AddressList.h"
#include "gui/base/CommandTable.h"
#include "gui/base/DialogHelpers.h"
#include "gui/base/MainWorkspace.h"
#include "gui/list/ClipboardCommands.h"
#include "gui/list/ListDocument.h"
#include "gui/list/RecentFiles.h"
#include "gui/list/frmAddAddress.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>

void RemoveDuplicates() {
    if (OperationBusy())
        return;
    OperationScope removing(OperationScope::Cancel::None, OperationScope::Pointer::Later);
    SetStatusText(QObject::tr("Removing duplicate addresses..."));
    removing.ShowWaitPointer();
    std::vector<char> remove;
    qsizetype flagged = 0;
    const EntryStore& store = AddressList().Store();
    // Only the flags come back from the aside work; the list itself changes afterwards, in
    // RemoveFlagged.
    removing.RunAside([&] { flagged = FlagAdjacentDuplicates(store, remove); });
    if (flagged > 0) {
        AddressList().RemoveFlagged(remove);
        App().ListChanged = true;
    }
    // The result text is shown even when nothing was flagged, with a count of 0.
    ShowWithAddressCount(RemovedDuplicatesText(flagged));
}

void RemoveDuplicatesCommand() {
    const qsizetype count = AddressList().Count();
    // A single address cannot have a duplicate, so counts 1 and 0 get their own messages and only
    // 2 or more runs the removal.
    if (count == 1) {
        ShowMessageBox(QObject::tr("There are no duplicate addresses."), MsgStyle::Information);
    } else if (count == 0) {
        ShowMessageBox(QObject::tr("There are no addresses loaded."), MsgStyle::Information);
    } else {
        SetStatusText(QString());
        RemoveDuplicates();
    }
}

namespace {

// The focused control as the Edit menu's rules see it: a text box (the
// subject, the body or the search box), the address list, or another one.
struct EditFocus {
    enum Kind { TextBox, List, Other } kind = Other;
    bool hasSelection = false;
    bool empty = true;
};

EditFocus FocusedControl(const MainWorkspace* form) {
    QWidget* focused = QApplication::focusWidget();
    // The line edit named txtAddressCover is left out of the text boxes, so with it focused the
    // checks go on to the list and other cases.
    if (auto* line = qobject_cast<QLineEdit*>(focused);
        line && line->objectName() != QLatin1String("txtAddressCover"))
        return {EditFocus::TextBox, line->hasSelectedText(), line->text().isEmpty()};
    if (auto* text = qobject_cast<QPlainTextEdit*>(focused))
        return {EditFocus::TextBox, text->textCursor().hasSelection(), text->document()->isEmpty()};
    // For the list, hasSelection stays false; only the address count decides whether it counts as
    // empty.
    if (focused && focused == form->AddressView())
        return {EditFocus::List, false, AddressCount() == 0};
    return {};
}

// Cut, Copy and Delete: a text box with selected text, or a list with entries.
EnableRule CutCopyDeleteRule(const MainWorkspace* form) {
    return [form]() -> std::optional<bool> {
        const EditFocus focus = FocusedControl(form);
        if (focus.kind == EditFocus::TextBox)
            return focus.hasSelection;
        // A focused list enables these with any entry at all, whether or not a row is selected.
        return focus.kind == EditFocus::List && AddressCount() >= 1;
    };
}

// The default of 1 means at least one entry; Remove Duplicate Addresses asks for 2.
EnableRule ListHasEntries(qsizetype atLeast = 1) {
    return [atLeast]() -> std::optional<bool> { return AddressCount() >= atLeast; };
}

} // namespace

void RegisterListCommands(CommandTable& table, MainWorkspace* form) {
    const QStringList edit = {QStringLiteral("mnuEdit")};
    table.Add({.name = QStringLiteral("mnuNew"),
               .caption = QObject::tr("&New Email List"),
               .toolbarSlot = 1,
               .handler = NewListCommand});
    table.Add({.name = QStringLiteral("mnuOpen"),
               .caption = QObject::tr("&Open"),
               .shortcut = QKeySequence(QStringLiteral("Ctrl+O")),
               .toolbarSlot = 2,
               .handler = OpenCommand});
    table.Add({.name = QStringLiteral("mnuSave"),
               .caption = QObject::tr("&Save"),
               .shortcut = QKeySequence(QStringLiteral("Ctrl+S")),
               .toolbarSlot = 3,
               .handler = [] { SaveCommand(); }});
    table.Add({.name = QStringLiteral("mnuSaveAs"),
               .caption = QObject::tr("Save &As..."),
               .handler = SaveAsCommand});
    // Four hidden recent-file rows with captions &1 to &4; each handler captures its own index i.
    for (int i = 0; i < 4; ++i)
        table.Add({.name = QStringLiteral("mnuLastFileUsed%1").arg(i),
                   .caption = QStringLiteral("&%1").arg(i + 1),
                   .handler = [i] { OpenRecentFile(i); },
                   .hidden = true});

    table.Add({.name = QStringLiteral("mnuCut"),
               .caption = QObject::tr("Cu&t"),
               .toolbarSlot = 5,
               .handler = CutCommand,
               .enabled = CutCopyDeleteRule(form),
               .ruledBy = edit,
               .duringOperation = true});
    table.Add({.name = QStringLiteral("mnuCopy"),
               .caption = QObject::tr("&Copy"),
               .toolbarSlot = 6,
               .handler = CopyCommand,
               .enabled = CutCopyDeleteRule(form),
               .ruledBy = edit,
               .duringOperation = true});
    // Cut, Copy and Paste work in the text boxes while an operation runs;
    // on the list they refuse to change it themselves. Paste: a text box
    // takes any text, the list only text that may hold an address.
    table.Add({.name = QStringLiteral("mnuPaste"),
               .caption = QObject::tr("&Paste"),
               .toolbarSlot = 7,
               .handler = PasteCommand,
               .enabled = [form]() -> std::optional<bool> {
                   const EditFocus focus = FocusedControl(form);
                   // With neither a text box nor the list focused, Paste is disabled.
                   if (focus.kind == EditFocus::Other)
                       return false;
                   const QString clip = QApplication::clipboard()->text();
                   if (focus.kind == EditFocus::TextBox)
                       return !clip.isEmpty();
                   // For the list, clipboard text must contain both '@' and '.'; a plain word
                   // leaves Paste disabled.
                   return clip.contains(QLatin1Char('@')) && clip.contains(QLatin1Char('.'));
               },
               .ruledBy = edit,
               .duringOperation = true});
    // Carries no duringOperation flag, unlike Cut, Copy and Paste.
    table.Add({.name = QStringLiteral("mnuDelete"),
               .caption = QObject::tr("&Delete"),
               .handler = DeleteCommand,
               .enabled = CutCopyDeleteRule(form),
               .ruledBy = edit});
    // Needs two entries, the same limit RemoveDuplicatesCommand checks before running.
    table.Add({.name = QStringLiteral("mnuRemoveDuplicates"),
               .caption = QObject::tr("&Remove Duplicate Addresses"),
               .handler = RemoveDuplicatesCommand,
               .enabled = ListHasEntries(2),
               .ruledBy = edit});
    table.Add({.name = QStringLiteral("mnuClear"),
               .caption = QObject::tr("Clea&r List"),
               .handler = ClearListCommand,
               .enabled = ListHasEntries(),
               .ruledBy = edit});
    // Select All: a text box with text, else a list with entries.
    table.Add({.name = QStringLiteral("mnuSelectAll"),
               .caption = QObject::tr("Select &All"),
               .handler = SelectAllCommand,
               .enabled = [form]() -> std::optional<bool> {
                   const EditFocus focus = FocusedControl(form);
                   if (focus.kind == EditFocus::TextBox)
                       return !focus.empty;
                   // Any focus other than a text box falls back to the entry count.
                   return AddressCount() >= 1;
               },
               .ruledBy = edit});

    table.Add({.name = QStringLiteral("mnuAddAddress"),
               .caption = QObject::tr("&Add Address..."),
               .helpTopic = 10,
               .toolbarSlot = 11,
               .handler = AddAddressCommand});
    // Ruled by the Tools menu rather than Edit, with the same at-least-one rule as Clear List.
    table.Add({.name = QStringLiteral("mnuDeleteAddress"),
               .caption = QObject::tr("&Delete Address"),
               .toolbarSlot = 10,
               .handler = DeleteAddressCommand,
               .enabled = ListHasEntries(),
               .ruledBy = {QStringLiteral("mnuTools")}});
}
