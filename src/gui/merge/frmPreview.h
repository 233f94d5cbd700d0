// View > Preview Message: the subject and body as one recipient of the list
// gets them, merged with the data file, and which of the list's addresses
// have no row in it.
#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

class MainWorkspace;
class MergeMessage;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class frmPreview : public QDialog {
    Q_OBJECT
public:
    // `addresses`: the list's sendable addresses to choose from; `merge`
    // null for a message without a data file.
    frmPreview(QWidget* owner, const QString& subject, const QString& body,
               std::shared_ptr<const MergeMessage> merge, const QStringList& addresses,
               const QString& missingText);

    QComboBox* cboRecipient = nullptr;
    QLabel* lblRow = nullptr;
    QLineEdit* txtSubject = nullptr;
    QPlainTextEdit* txtBody = nullptr;
    QLabel* lblMissing = nullptr;
    QPushButton* cmdClose = nullptr;

    // Shows the message as `address` gets it.
    void ShowFor(const QString& address);

private:
    QString subject_, body_;
    std::shared_ptr<const MergeMessage> merge_;
};

// Opens the preview of the form's message for the list's addresses.
void ShowPreview(MainWorkspace* form);
