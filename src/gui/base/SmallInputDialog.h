// The shape that the small input dialogs share: a fixed-size modal window
// with a prompt, an editable drop-down with remembered texts, a default and
// a Cancel button under an etched line, centred on the screen.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

class SmallInputDialog : public QDialog {
    Q_OBJECT
public:
    // `history` fills the drop-down's list; its text starts empty.
    SmallInputDialog(QWidget* parent, const QString& objectName, const QString& caption,
                     const QString& prompt, const QString& defaultButtonText,
                     const QStringList& history);

    QString Text() const;
    QStringList HistoryItems() const;

    QLabel* lblPrompt;
    QComboBox* cboTexts;
    QPushButton* cmdDefault;
    QPushButton* cmdCancel;

protected:
    void showEvent(QShowEvent* event) override;
};
