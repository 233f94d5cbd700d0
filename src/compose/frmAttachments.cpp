/*
 * Builds a fixed-size modal dialog that collects file paths in a QStringListModel shown by the
 * list view. Add runs an open-file dialog, remembers its folder and name for the next time, and
 * appends the path unless that exact path is already listed. Remove, the Delete key and Remove All
 * take rows out of the model. One dialog is kept in a QPointer: Attachments() creates it on demand
 * under the main form, and AttachmentFiles() reads its list without creating it.
 */
#include "compose/frmAttachments.h"

#include "app/AppState.h"
#include "app/DialogHelpers.h"
#include "app/EventPump.h"
#include "app/MessageBox.h"
#include "app/StatusBar.h"
#include "app/frmMain.h"
#include "compose/MessageEditor.h"
#include "list/clsCommonDialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <algorithm>

namespace {

// Layout of the dialog's inner area, in twips.
constexpr int kClientWidth = 5100;
constexpr int kMargin = 120;
constexpr int kListTop = 360;
constexpr int kListWidth = 3540;
constexpr int kListHeight = 2424;
// The button column starts 150 twips right of the list (120+3540+150 = 3810), so kButtonWidth
// comes to 5100-120-3810 = 1170.
constexpr int kButtonLeft = kMargin + kListWidth + 150;
constexpr int kButtonWidth = kClientWidth - kMargin - kButtonLeft;
constexpr int kButtonHeight = 375;
constexpr int kLineTop = kListTop + kListHeight + 90;
constexpr int kBottomButtonTop = kLineTop + 105;
// Heights stack downwards: the line sits at 360+2424+90 = 2874, the bottom buttons at 2979, and
// the total is 2979+375+120 = 3474 twips.
constexpr int kClientHeight = kBottomButtonTop + kButtonHeight + kMargin;


// QPointer goes null if the dialog is destroyed, so callers test it and never reach a deleted
// dialog.
QPointer<frmAttachments>& Instance() {
    static QPointer<frmAttachments> instance;
    return instance;
}

} // namespace

frmAttachments::frmAttachments(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmAttachments"));
    setWindowTitle(tr("Attachments"));
    setModal(true);
    setFixedSize(TwipsToPixelsX(kClientWidth), TwipsToPixelsY(kClientHeight));

    lblAttach = new QLabel(tr("Attach these files to each message:"), this);
    lblAttach->setObjectName(QStringLiteral("lblAttach"));
    lblAttach->setGeometry(TwipsRect(kMargin, kMargin, kClientWidth - 2 * kMargin, 225));

    files_ = new QStringListModel(this);
    lstAttachments = new ExtentListView(this);
    lstAttachments->setObjectName(QStringLiteral("lstAttachments"));
    lstAttachments->setModel(files_);
    lstAttachments->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstAttachments->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstAttachments->setGeometry(TwipsRect(kMargin, kListTop, kListWidth, kListHeight));
    // Lets eventFilter see key events of the list before the list handles them.
    lstAttachments->installEventFilter(this);
    connect(lstAttachments, &QAbstractItemView::clicked, this,
            [this] { FitListScrollWidth(lstAttachments); });

    auto makeButton = [this](const QString& caption, const char* name, int left, int top,
                             int width) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QLatin1String(name));
        // With autoDefault off, a focused button does not become the default, so Enter stays on
        // cmdOK.
        button->setAutoDefault(false);
        button->setGeometry(TwipsRect(left, top, width, kButtonHeight));
        return button;
    };
    cmdAddFile = makeButton(tr("<< Add"), "cmdAddFile", kButtonLeft, kListTop, kButtonWidth);
    cmdDeleteFile = makeButton(tr("Remove >>"), "cmdDeleteFile", kButtonLeft,
                               kListTop + kButtonHeight + 75, kButtonWidth);
    cmdRemoveAll = makeButton(tr("Remove All"), "cmdRemoveAll", kButtonLeft,
                              kListTop + 2 * (kButtonHeight + 75), kButtonWidth);
    DrawEtchedLine(this, kMargin, kLineTop, kClientWidth - kMargin, kLineTop);
    // OK sits one button width plus 120 twips left of Cancel: 3810-1170-120 = 2520.
    cmdOK = makeButton(tr("OK"), "cmdOK", kButtonLeft - kButtonWidth - 120, kBottomButtonTop,
                       kButtonWidth);
    cmdCancel = makeButton(tr("Cancel"), "cmdCancel", kButtonLeft, kBottomButtonTop, kButtonWidth);
    cmdOK->setDefault(true);

    connect(cmdAddFile, &QPushButton::clicked, this, &frmAttachments::AddFile);
    connect(cmdDeleteFile, &QPushButton::clicked, this, &frmAttachments::RemoveSelectedFiles);
    connect(cmdRemoveAll, &QPushButton::clicked, this, &frmAttachments::RemoveAllFiles);
    // Both buttons only hide the dialog; the list stays as it is.
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    CenterForm(this);
}

QStringList frmAttachments::Files() const {
    return files_->stringList();
}

void frmAttachments::AddFile() {
    clsCommonDialog dialog;
    dialog.CancelError = true;
    dialog.Filter = kTextFileFilter;
    dialog.DefaultExt = QStringLiteral("*.txt");
    dialog.FileName = lastFile_;
    dialog.InitDir = lastFolder_;
    dialog.DialogTitle = tr("Locate Attachment File");
    dialog.flags = kOpenTextFileFlags;
    dialog.ShowOpen();
    // When APIReturn gives zero, the list and the remembered folder and name stay unchanged.
    if (dialog.APIReturn() == 0)
        return;

    // Kept so the next Add opens in the same folder with the same name preselected.
    lastFolder_ = GetFolderPart(dialog.FileName);
    lastFile_ = dialog.FileTitle;
    const QString path = lastFolder_ + lastFile_;
    if (!path.isEmpty()) {
        // File names differ by letter case here: only the same path is the
        // same file.
        if (files_->stringList().contains(path)) {
            ShowMessageBox(tr("This file has already been attached."), MsgStyle::Information);
            return;
        }
        // Appends at the end in two steps: an empty row first, then its text.
        const int row = files_->rowCount();
        files_->insertRows(row, 1);
        files_->setData(files_->index(row), path);
    }
    FitListScrollWidth(lstAttachments);
}

void frmAttachments::RemoveSelectedFiles() {
    QModelIndexList selected = lstAttachments->selectionModel()->selectedRows();
    // Rows are removed highest first. With rows 1 and 3 selected, removing 1 first would move row
    // 3 to row 2, so the wrong row would go.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() > b.row(); });
    for (const QModelIndex& index : selected)
        files_->removeRows(index.row(), 1);
}

void frmAttachments::RemoveAllFiles() {
    files_->setStringList({});
}

bool frmAttachments::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lstAttachments && event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        RemoveSelectedFiles();
        // Returning true consumes the event, so the list view does not also handle the key.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

frmAttachments& Attachments() {
    QPointer<frmAttachments>& instance = Instance();
    // Created on first use, and again whenever an earlier dialog was destroyed.
    if (!instance)
        instance = new frmAttachments(App().MainForm);
    return *instance;
}

QStringList AttachmentFiles() {
    const QPointer<frmAttachments>& instance = Instance();
    // Gives an empty list when no dialog exists, without creating one.
    return instance ? instance->Files() : QStringList();
}

void ShowAttachmentsCommand() {
    Attachments().exec();
    ShowAddressCount();
}
