/*
 * Builds the Send a Test dialog on SmallInputDialog: the first drop-down holds the test address,
 * and only with a merged message does the second drop-down pick the list recipient whose data
 * fills the test, with a note under it that follows the choice.
 */
#include "gui/mail/frmSendTest.h"

#include "core/merge/MergeMessage.h"
#include "gui/merge/RecipientChooser.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

frmSendTest::frmSendTest(QWidget* owner, const QStringList& addresses,
                         std::shared_ptr<const MergeMessage> merge)
    : SmallInputDialog(owner, QStringLiteral("frmSendTest"), tr("Send a Test to Myself"),
                       tr("Send one copy of this message, as each address of the list would "
                          "get it, to:"),
                       tr("Send"), addresses,
                       merge ? tr("Fill the merge fields in with the data of:") : QString()),
      merge_(std::move(merge)) {
    cmdDefault->setObjectName(QStringLiteral("cmdSend"));
    cboTexts->setObjectName(QStringLiteral("cboTestAddress"));
    // An empty address list leaves the edit text empty, since value(0) gives an empty string.
    cboTexts->setEditText(addresses.value(0));
    connect(cmdDefault, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Without a merge the choice widgets keep no names, signals or items.
    if (!merge_)
        return;
    cboChoice->setObjectName(QStringLiteral("cboMergeAs"));
    lblChoiceNote->setObjectName(QStringLiteral("lblMergeAsRow"));
    // Keeps the note current as the choice is typed or picked, trimmed first.
    connect(cboChoice, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        lblChoiceNote->setText(NoRowNote(merge_.get(), text.trimmed()));
    });
    const RecipientChoices choices = ListRecipientChoices(merge_.get());
    // A negative firstWithRow (no recipient has a row) becomes 0, so the first offered address is
    // chosen.
    SetUpRecipientChooser(cboChoice, choices.offered, std::max<qsizetype>(choices.firstWithRow, 0));
    lblChoiceNote->setText(NoRowNote(merge_.get(), cboChoice->currentText().trimmed()));
}
