// The Attachments dialog: shows and edits the list of files that every sent
// message carries (MessageAttachments). It is created once and afterwards
// only hidden.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class ExtentListView;
class QLabel;
class QPushButton;

class frmAttachments : public QDialog {
    Q_OBJECT
public:
    explicit frmAttachments(QWidget* parent = nullptr);

    // The attached files' full paths, in the order they were added.
    QStringList Files() const;

    // Button handlers.
    void AddFile();
    void RemoveSelectedFiles();
    void RemoveAllFiles();

    QLabel* lblAttach = nullptr;
    ExtentListView* lstAttachments = nullptr;
    QPushButton* cmdAddFile = nullptr;
    QPushButton* cmdDeleteFile = nullptr;
    QPushButton* cmdRemoveAll = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Folder and file name of the last chosen file, for the next chooser.
    QString lastFolder_;
    QString lastFile_;
};

// The one dialog, created (hidden) on first use.
frmAttachments& Attachments();
// The attached files, in list order.
QStringList AttachmentFiles();

// Insert > File Attachment: shows the dialog modally, then the address count.
void ShowAttachmentsCommand();
