// The shape that the small input dialogs share: a fixed-size modal window
// with a prompt, an editable drop-down with remembered texts, a default and
// a Cancel button under an etched line, centred on the screen. Some have a
// second drop-down under the first, with its own prompt and a note.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

class SmallInputDialog : public QDialog {
    Q_OBJECT
public:
    // `history` fills the drop-down's list; its text starts empty. With
    // `choicePrompt` the dialog has the second drop-down (empty) as well.
    SmallInputDialog(QWidget* parent, const QString& objectName, const QString& caption,
                     const QString& prompt, const QString& defaultButtonText,
                     const QStringList& history, const QString& choicePrompt = QString());

    QString Text() const;
    QStringList HistoryItems() const;

    QLabel* lblPrompt;
    QComboBox* cboTexts;
    QPushButton* cmdDefault;
    QPushButton* cmdCancel;
    // The second drop-down, its prompt and the note under it (null without).
    QLabel* lblChoice = nullptr;
    QComboBox* cboChoice = nullptr;
    QLabel* lblChoiceNote = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
