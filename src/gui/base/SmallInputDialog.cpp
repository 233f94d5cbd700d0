#include "gui/base/SmallInputDialog.h"

#include "gui/base/DialogHelpers.h"
#include "gui/base/FitTexts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

SmallInputDialog::SmallInputDialog(QWidget* parent, const QString& objectName,
                                   const QString& caption, const QString& prompt,
                                   const QString& defaultButtonText, const QStringList& history)
    : QDialog(parent) {
    setObjectName(objectName);
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFixedSize(TwipsToPixelsX(4695), TwipsToPixelsY(1680));

    lblPrompt = new QLabel(prompt, this);
    // Two lines of room: the prompt wraps where the font is wider than planned.
    lblPrompt->setWordWrap(true);
    lblPrompt->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    lblPrompt->setGeometry(TwipsRect(120, 45, 4400, 480));

    cboTexts = new QComboBox(this);
    cboTexts->setEditable(true);
    cboTexts->setInsertPolicy(QComboBox::NoInsert);
    cboTexts->addItems(history);
    cboTexts->setCurrentIndex(-1);
    cboTexts->setEditText(QString());
    cboTexts->setGeometry(TwipsRect(120, 555, 4335, 330));

    DrawEtchedLine(this, 120, 1020, 4455, 1020);

    cmdDefault = new QPushButton(defaultButtonText, this);
    cmdDefault->setGeometry(TwipsRect(2085, 1125, 1125, 375));
    cmdDefault->setDefault(true);
    cmdDefault->setAutoDefault(true);

    cmdCancel = new QPushButton(tr("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(TwipsRect(3330, 1125, 1125, 375));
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
    CenterForm(this);
    cboTexts->setFocus();
}
