/*
 * Builds a fixed-size modal input dialog from twip coordinates: a wrapping prompt, an editable
 * drop-down seeded with history, and a default and a Cancel button under an etched line. With a
 * choice prompt, a second prompt, drop-down and note are added, and every row below them moves
 * down by 1470 twips. GrowToFitTexts runs last, once every control exists, so that all of them are
 * scaled together. On show, the dialog centres itself and puts focus in the text drop-down.
 */
#include "gui/base/SmallInputDialog.h"

#include "gui/base/DialogHelpers.h"
#include "gui/base/FitTexts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

SmallInputDialog::SmallInputDialog(QWidget* parent, const QString& objectName,
                                   const QString& caption, const QString& prompt,
                                   const QString& defaultButtonText, const QStringList& history,
                                   const QString& choicePrompt)
    : QDialog(parent) {
    // The second drop-down's rows push the line and the buttons down.
    const int extra = choicePrompt.isEmpty() ? 0 : 1470;
    setObjectName(objectName);
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    // The height is 1680 twips, or 3150 with the second drop-down. The size is fixed so that
    // GrowToFitTexts later sets a new fixed size rather than resizing.
    setFixedSize(TwipsToPixelsX(4695), TwipsToPixelsY(1680 + extra));

    lblPrompt = new QLabel(prompt, this);
    // Two lines of room: the prompt wraps where the font is wider than planned.
    lblPrompt->setWordWrap(true);
    lblPrompt->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    lblPrompt->setGeometry(TwipsRect(120, 45, 4400, 480));

    cboTexts = new QComboBox(this);
    cboTexts->setEditable(true);
    // Typed text is never added to the list, so HistoryItems returns the history as given unless
    // other code adds items.
    cboTexts->setInsertPolicy(QComboBox::NoInsert);
    cboTexts->addItems(history);
    // With no current item and an empty edit text, the box opens blank rather than showing the
    // first history entry.
    cboTexts->setCurrentIndex(-1);
    cboTexts->setEditText(QString());
    cboTexts->setGeometry(TwipsRect(120, 555, 4335, 330));

    if (!choicePrompt.isEmpty()) {
        lblChoice = new QLabel(choicePrompt, this);
        lblChoice->setWordWrap(true);
        lblChoice->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        lblChoice->setGeometry(TwipsRect(120, 930, 4400, 480));
        cboChoice = new QComboBox(this);
        cboChoice->setGeometry(TwipsRect(120, 1440, 4335, 330));
        lblChoiceNote = new QLabel(this);
        lblChoiceNote->setWordWrap(true);
        lblChoiceNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The note sits at 1830 to 2310 twips, inside the taller dialog's height of 3150.
        lblChoiceNote->setGeometry(TwipsRect(120, 1830, 4400, 480));
        // The choice prompt's access key moves focus to the second drop-down.
        lblChoice->setBuddy(cboChoice);
    }

    // With the second drop-down the line moves from 1020 to 2490 twips, below the note.
    DrawEtchedLine(this, 120, 1020 + extra, 4455, 1020 + extra);

    cmdDefault = new QPushButton(defaultButtonText, this);
    cmdDefault->setGeometry(TwipsRect(2085, 1125 + extra, 1125, 375));
    cmdDefault->setDefault(true);
    cmdDefault->setAutoDefault(true);

    cmdCancel = new QPushButton(tr("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(TwipsRect(3330, 1125 + extra, 1125, 375));
    // Cancel never becomes the default when focused, so Enter keeps pressing the default button.
    cmdCancel->setAutoDefault(false);
    GrowToFitTexts(this);
}

QString SmallInputDialog::Text() const {
    return cboTexts->currentText();
}

QStringList SmallInputDialog::HistoryItems() const {
    QStringList items;
    for (int i = 0; i < cboTexts->count(); ++i)
        items << cboTexts->itemText(i);
    return items;
}

void SmallInputDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centring happens after the base show, and focus goes to the text drop-down each time the
    // dialog appears.
    CenterForm(this);
    cboTexts->setFocus();
}
