/*
 * Shows the draft's subject and body as one chosen list address would get them. ShowPreview
 * prepares the draft's merge data and stops if that fails. It then gathers the recipient choices,
 * builds the summary of addresses without a row, and runs frmPreview modally. The dialog redraws
 * its subject, body and row note through ShowFor each time the drop-down's text changes, starting
 * with the first offered address.
 */
#include "gui/merge/frmPreview.h"

#include "core/base/MessageBox.h"
#include "core/merge/MergeMessage.h"
#include "gui/base/MainWorkspace.h"
#include "gui/compose/MessageEditor.h"
#include "gui/merge/MergeCommands.h"
#include "gui/merge/RecipientChooser.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

frmPreview::frmPreview(QWidget* owner, const QString& subject, const QString& body,
                       std::shared_ptr<const MergeMessage> merge, const QStringList& addresses,
                       const QString& missingText)
    : QDialog(owner), subject_(subject), body_(body), merge_(std::move(merge)) {
    setObjectName(QStringLiteral("frmPreview"));
    setWindowTitle(tr("Preview Message"));
    // The chooser is filled before the currentTextChanged connection below exists, so filling it
    // reaches no ShowFor while lblRow and the text boxes are still null; the explicit call at the
    // end shows the first choice.
    cboRecipient = new QComboBox(this);
    SetUpRecipientChooser(cboRecipient, addresses, 0);
    cboRecipient->setObjectName(QStringLiteral("cboRecipient"));
    lblRow = new QLabel(this);
    lblRow->setObjectName(QStringLiteral("lblRow"));
    txtSubject = new QLineEdit(this);
    txtSubject->setObjectName(QStringLiteral("txtSubject"));
    txtSubject->setReadOnly(true);
    txtBody = new QPlainTextEdit(this);
    txtBody->setObjectName(QStringLiteral("txtBody"));
    txtBody->setReadOnly(true);
    lblMissing = new QLabel(missingText, this);
    lblMissing->setObjectName(QStringLiteral("lblMissing"));
    lblMissing->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(this);
    cmdClose = buttons->addButton(tr("Close"), QDialogButtonBox::RejectRole);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(tr("&Recipient:"), cboRecipient);
    form->addRow(QString(), lblRow);
    form->addRow(tr("Subject:"), txtSubject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(txtBody, 1);
    layout->addWidget(lblMissing);
    layout->addWidget(buttons);
    resize(560, 440);

    connect(cboRecipient, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { ShowFor(text.trimmed()); });
    ShowFor(cboRecipient->currentText().trimmed());
}

void frmPreview::ShowFor(const QString& address) {
    // Without a data file the draft's own text is shown for any address; with one, the merged text
    // for that address is shown, and a note appears only when the address has no row.
    QString subject = subject_, body = body_;
    QString note;
    if (!merge_) {
        note = tr("The message is not merged with a data file: every recipient gets it as it is.");
    } else {
        const MergeMessage::Filled filled = merge_->For(address);
        subject = filled.subject;
        body = filled.body;
        note = NoRowNote(merge_.get(), address);
    }
    lblRow->setText(note);
    lblRow->setVisible(!note.isEmpty());
    txtSubject->setText(subject);
    // Only a copy of the body is changed: its CR LF breaks become LF for the plain-text box, and
    // body_ keeps its CR LF.
    txtBody->setPlainText(QString(body).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void ShowPreview(MainWorkspace* form) {
    const MessageDraft draft = CurrentMessageDraft(form);
    bool ok = true;
    const std::shared_ptr<const MergeMessage> merge = PrepareMergeForSend(draft, ok);
    // PrepareMergeForSend has already told the user what went wrong, so the preview just does not
    // open.
    if (!ok)
        return;
    const RecipientChoices choices = ListRecipientChoices(merge.get());
    QString missingText;
    if (merge && choices.withoutRow > 0) {
        missingText = QObject::tr("%L1 of the list's %L2 addresses have no row in the data file "
                                  "and get the fallbacks: %3")
                          .arg(choices.withoutRow)
                          .arg(choices.sendable)
                          .arg(choices.someWithoutRow.join(QStringLiteral(", ")));
        // Names only the few kept addresses, then counts the rest: 8 without a row and 5 named
        // give the five names and " and 3 more."; with 4 without a row, all are named and a full
        // stop ends the text.
        if (const qsizetype more = choices.withoutRow - choices.someWithoutRow.size(); more > 0)
            missingText += QObject::tr(" and %L1 more.").arg(more);
        else
            missingText += QLatin1Char('.');
    } else if (merge) {
        // With a data file and no address missing, this line is shown; without a data file,
        // missingText stays empty.
        missingText = QObject::tr("Every address of the list has a row in the data file.");
    }
    frmPreview dialog(DialogOwner(), draft.subject, draft.body, merge, choices.offered,
                      missingText);
    dialog.exec();
}
