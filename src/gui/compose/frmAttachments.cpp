/*
 * The Attachments dialog: one lazily created instance, held in a QPointer, whose list view shows
 * the shared MessageAttachments model directly. Add, Remove and Remove All change that model at
 * once, so OK and Cancel only close the dialog. The layout is given in twips constants and
 * converted to pixels. AddFile remembers the folder and file last chosen for the next chooser, and
 * rows are removed through the button or the Delete key.
 */
#include "gui/compose/frmAttachments.h"

#include "core/base/AppState.h"
#include "core/base/EventPump.h"
#include "core/base/MessageBox.h"
#include "core/compose/AttachedFiles.h"
#include "core/list/AddressCount.h"
#include "gui/base/DialogHelpers.h"
#include "gui/base/FitTexts.h"
#include "gui/base/MainWorkspace.h"
#include "gui/base/clsCommonDialog.h"
#include "gui/compose/MessageEditor.h"
#include "gui/help/ContextHelp.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <vector>

namespace {

// Layout of the dialog's inner area, in twips.
constexpr int kClientWidth = 5100;
constexpr int kMargin = 120;
constexpr int kListTop = 360;
constexpr int kListWidth = 3540;
constexpr int kListHeight = 2424;
// Worked out: the buttons start at 120+3540+150 = 3810 twips and are 5100-120-3810 = 1170 wide.
constexpr int kButtonLeft = kMargin + kListWidth + 150;
constexpr int kButtonWidth = kClientWidth - kMargin - kButtonLeft;
constexpr int kButtonHeight = 375;
// The etched line sits at 360+2424+90 = 2874, the bottom buttons at 2979, and the inner height
// comes to 2979+375+120 = 3474.
constexpr int kLineTop = kListTop + kListHeight + 90;
constexpr int kBottomButtonTop = kLineTop + 105;
constexpr int kClientHeight = kBottomButtonTop + kButtonHeight + kMargin;

// QPointer resets itself if the dialog is deleted, and Attachments() then builds a new one.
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
    InstallContextHelp(this, 20, HelpShow::Popup);
    setModal(true);
    setFixedSize(TwipsToPixelsX(kClientWidth), TwipsToPixelsY(kClientHeight));

    lblAttach = new QLabel(tr("Attach these files to each message:"), this);
    lblAttach->setObjectName(QStringLiteral("lblAttach"));
    lblAttach->setGeometry(TwipsRect(kMargin, kMargin, kClientWidth - 2 * kMargin, 225));

    lstAttachments = new ExtentListView(this);
    lstAttachments->setObjectName(QStringLiteral("lstAttachments"));
    // The view shares the model that sending and the draft watcher read, so each edit here is seen
    // there at once.
    lstAttachments->setModel(&MessageAttachments());
    lstAttachments->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstAttachments->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstAttachments->setGeometry(TwipsRect(kMargin, kListTop, kListWidth, kListHeight));
    // The filter lets the Delete key in the list remove the selected rows.
    lstAttachments->installEventFilter(this);
    connect(lstAttachments, &QAbstractItemView::clicked, this,
            [this] { FitListScrollWidth(lstAttachments); });

    auto makeButton = [this](const QString& caption, const char* name, int left, int top,
                             int width) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QLatin1String(name));
        // No button becomes the default on focus, so Enter always means OK, the only default.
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
    // OK sits left of Cancel at 3810-1170-120 = 2520 twips.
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

    // Runs after the fixed geometry is set, so it can adjust the controls to their translated
    // texts before the dialog is centred.
    GrowToFitTexts(this);
    CenterForm(this);
}

QStringList frmAttachments::Files() const {
    return MessageAttachments().Files();
}

void frmAttachments::AddFile() {
    clsCommonDialog dialog;
    dialog.CancelError = true;
    dialog.Filter = kTextFileFilter;
    dialog.DefaultExt = QStringLiteral("*.txt");
    // The chooser opens at the last chosen folder and file; both are empty on first use.
    dialog.FileName = lastFile_;
    dialog.InitDir = lastFolder_;
    dialog.DialogTitle = tr("Locate Attachment File");
    dialog.flags = kOpenTextFileFlags;
    dialog.ShowOpen();
    // A zero APIReturn leaves the list and the remembered folder and file unchanged.
    if (dialog.APIReturn() == 0)
        return;

    lastFolder_ = GetFolderPart(dialog.FileName);
    lastFile_ = dialog.FileTitle;
    const QString path = lastFolder_ + lastFile_;
    if (!path.isEmpty()) {
        // The duplicate check compares the built path as given, and a repeated file leaves the
        // list and its scroll width as they were.
        if (MessageAttachments().Contains(path)) {
            ShowMessageBox(tr("This file has already been attached."), MsgStyle::Information);
            return;
        }
        MessageAttachments().Append(path);
    }
    // Refits the list's horizontal scroll extent after a path has been added.
    FitListScrollWidth(lstAttachments);
}

void frmAttachments::RemoveSelectedFiles() {
    // The selected rows are gathered in selection order, which need not be sorted, and all are
    // passed to RemoveRows together.
    std::vector<int> rows;
    for (const QModelIndex& index : lstAttachments->selectionModel()->selectedRows())
        rows.push_back(index.row());
    MessageAttachments().RemoveRows(std::move(rows));
}

void frmAttachments::RemoveAllFiles() {
    MessageAttachments().Clear();
}

bool frmAttachments::eventFilter(QObject* watched, QEvent* event) {
    // Only the release of Delete in the list is consumed; every other event goes on to QDialog.
    if (watched == lstAttachments && event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        RemoveSelectedFiles();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

frmAttachments& Attachments() {
    QPointer<frmAttachments>& instance = Instance();
    // The dialog is created on first use with DialogOwner() as its parent, and the same instance
    // is reused afterwards.
    if (!instance)
        instance = new frmAttachments(DialogOwner());
    return *instance;
}

QStringList AttachmentFiles() {
    return MessageAttachments().Files();
}

void ShowAttachmentsCommand() {
    // exec blocks until the dialog closes; the address count is refreshed whichever button was
    // used.
    Attachments().exec();
    ShowAddressCount();
}
