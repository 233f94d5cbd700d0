// The Attachments dialog: the list of files that every sent message
// carries. It is created once and afterwards only hidden, so its list lives
// until the program ends.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class ExtentListView;
class QLabel;
class QPushButton;
class QStringListModel;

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
    QStringListModel* files_ = nullptr;
    // Folder and file name of the last chosen file, for the next chooser.
    QString lastFolder_;
    QString lastFile_;
};

// The one dialog, created (hidden) on first use.
frmAttachments& Attachments();
// The attached files, in list order; empty when the dialog was never used.
QStringList AttachmentFiles();

// Insert > File Attachment: shows the dialog modally, then the address count.
void ShowAttachmentsCommand();
