/*
 * Menu commands for a message's merge data. Choosing a file reads it, then stores its path and row
 * count in the shared MergeChoice that MessageMergeData() returns. ShowMergeDataOf ties the header
 * label to that choice's changed signal, so every change redraws it. Before a send,
 * PrepareMergeForSend builds the merged message from the draft's data path. ChooseMergeData
 * refuses to start while an operation is busy, and it asks first about a data file already chosen.
 */
#include "gui/merge/MergeCommands.h"

#include "core/base/FileParts.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/StatusText.h"
#include "core/compose/MessageDraft.h"
#include "core/list/AddressCount.h"
#include "core/merge/MergeChoice.h"
#include "core/mail/MailError.h"
#include "core/merge/MergeMessage.h"
#include "core/send/ListSendRun.h"
#include "gui/base/CommandTable.h"
#include "gui/base/MainWorkspace.h"
#include "gui/base/clsCommonDialog.h"
#include "gui/merge/frmPreview.h"

#include <QLabel>
#include <QObject>

namespace {

// Pairs of description and pattern split by "|": CSV, text, then all files.
const QString kDataFileFilter =
    QStringLiteral("Data Files (*.csv)|*.csv|Text (*.txt)|*.txt|All Files(*.*)|*.*");

// Reads a data file aside, so that the window answers; null (the user
// told) when it cannot be used.
std::shared_ptr<const MergeData> ReadData(const QString& path) {
    // Stays null when ReadFile throws a MergeError; the message box is shown outside the scope,
    // after the wait pointer ends.
    std::shared_ptr<const MergeData> data;
    try {
        // No Cancel is offered while reading; the pointer shows the wait shape.
        OperationScope reading(OperationScope::Cancel::None, OperationScope::Pointer::Wait);
        reading.RunAside([&] { data = MergeData::ReadFile(path); });
    } catch (const MergeError& e) {
        ShowMessageBox(e.Text(), MsgStyle::Exclamation);
    }
    return data;
}

// False when the user chose to keep the file as it is (Cancel).
bool OfferRemoval(MainWorkspace* form) {
    const MergeChoice& choice = MessageMergeData();
    const int answer = ShowMessageBox(
        QObject::tr("The merge fields of this message are filled in from the data file %1. "
                    "Do you want to remove it?\r\n\r\nChoose No to choose another data file.")
            .arg(choice.Path()),
        MsgStyle::YesNoCancel | MsgStyle::Question);
    // Yes clears the choice and returns false, so the caller stops; only No lets it go on to pick
    // another file, and Cancel also returns false.
    if (answer == MsgResult::Yes) {
        MessageMergeData().Clear();
        form->LayoutPass();
        SetStatusText(QObject::tr("The message is no longer merged with a data file."));
        return false;
    }
    return answer == MsgResult::No;
}

QString RowsText(qsizetype rows) {
    // %L uses the locale's digit grouping, so 1200 may show as "1,200 rows"; exactly 1 takes the
    // singular.
    return rows == 1 ? QObject::tr("1 row") : QObject::tr("%L1 rows").arg(rows);
}

} // namespace

void ChooseMergeData(MainWorkspace* form) {
    if (OperationBusy())
        return;
    // The removal offer comes only when a path is already stored.
    if (!MessageMergeData().Path().isEmpty() && !OfferRemoval(form))
        return;
    clsCommonDialog dialog;
    dialog.CancelError = true;
    dialog.Filter = kDataFileFilter;
    dialog.DefaultExt = QStringLiteral("*.csv");
    dialog.DialogTitle = QObject::tr("Merge Data");
    dialog.flags = OFN::HideReadOnly | OFN::Explorer | OFN::LongNames;
    dialog.ShowOpen();
    // An empty name (no file chosen) ends the command with nothing changed.
    if (dialog.FileName.isEmpty())
        return;
    const std::shared_ptr<const MergeData> data = ReadData(dialog.FileName);
    if (!data)
        return;
    // The path and row count are stored before the layout pass, so the header shows the new file.
    MessageMergeData().Set(dialog.FileName, data->RowCount());
    form->LayoutPass();
    // For example, 3 duplicate rows give the plural sentence with "3", followed by the note that
    // only the first row of each address is used.
    if (data->DuplicateRows() > 0)
        ShowMessageBox(
            (data->DuplicateRows() == 1
                 ? QObject::tr("1 row of the data file names an address that an earlier row "
                               "names already")
                 : QObject::tr("%L1 rows of the data file name an address that an earlier row "
                               "names already")
                       .arg(data->DuplicateRows())) +
                QObject::tr("; only the first row of each address is used."),
            MsgStyle::Information);
    SetStatusText(QObject::tr("The merge fields are filled in from %1 (%2).")
                      .arg(GetFilePart(dialog.FileName), RowsText(data->RowCount())));
}

void ShowMergeDataOf(MainWorkspace* form) {
    // The label is found by object name; without it nothing is connected or shown.
    auto* label = form->HeaderStrip()->findChild<QLabel*>(QStringLiteral("lblMergeData"));
    if (!label)
        return;
    const auto show = [form, label] {
        const MergeChoice& choice = MessageMergeData();
        if (choice.Path().isEmpty()) {
            label->hide();
        } else {
            const QString name = GetFilePart(choice.Path());
            // A negative row count is shown as a file that cannot be read.
            const QString text =
                choice.Rows() < 0 ? QObject::tr("Data: %1 (cannot be read)").arg(name)
                                  : QObject::tr("Data: %1, %2").arg(name, RowsText(choice.Rows()));
            // The main window's layout shortens the shown text to fit.
            label->setProperty("fullText", text);
            label->setText(text);
            label->setToolTip(choice.Path());
            label->show();
        }
        form->LayoutPass();
    };
    // With the label as the connection's context, Qt drops the connection when the label is
    // destroyed; the call after it shows the current choice at once.
    QObject::connect(&MessageMergeData(), &MergeChoice::changed, label, show);
    show();
}

std::shared_ptr<const MergeMessage> PrepareMergeForSend(const MessageDraft& draft, bool& ok) {
    ok = true;
    // No data path means nothing to merge: null with ok still true, so callers tell this apart
    // from failure only through ok.
    if (draft.mergeDataPath.isEmpty())
        return nullptr;
    try {
        OperationScope reading(OperationScope::Cancel::None, OperationScope::Pointer::Wait);
        // A MailError gives ok false, a message box and null.
        return RunMerge(reading, draft, SendListOptions{});
    } catch (const MailError& e) {
        ok = false;
        ShowMessageBox(e.description, MsgStyle::Exclamation);
    }
    return nullptr;
}

void RegisterMergeCommands(CommandTable& table, MainWorkspace* form) {
    table.Add({.name = QStringLiteral("mnuInsertMergeData"),
               .caption = QObject::tr("&Merge Data..."),
               .description = QObject::tr("Fills the message's merge fields in for each "
                                          "recipient from a data file (CSV)."),
               .handler = [form] { ChooseMergeData(form); }});
    table.Add({.name = QStringLiteral("mnuPreview"),
               .caption = QObject::tr("&Preview Message..."),
               .description = QObject::tr("Shows the message as one recipient gets it."),
               .handler = [form] {
                   // After the preview the address count is shown again.
                   ShowPreview(form);
                   ShowAddressCount();
               }});
}
