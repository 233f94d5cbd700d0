/*
 * Builds the two fixed-size modal dialogs of remove processing, laid out in twips that are turned
 * into pixels. frmRemoves loads its choices from the settings and enables the unread and bounce
 * boxes only for the inbox branch; OK writes the choices back. frmAdvRemoves shows one requested
 * address that had no exact match beside its similar entries. ChooseSimilarAddresses returns the
 * entries the user selects, in list order, or none on Cancel.
 */
#include "gui/removes/RemoveDialogs.h"

#include "core/base/Settings.h"
#include "gui/base/DialogHelpers.h"
#include "gui/base/FitTexts.h"
#include "gui/base/ExtentListView.h"
#include "gui/base/MainWorkspace.h"
#include "gui/help/ContextHelp.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QAbstractListModel>
#include <algorithm>
#include <climits>

namespace {

// Sizes are given in twips and fixed: the window gets a title bar and close button but cannot be
// resized.
void MakeFixedModal(QDialog* d, const QString& name, const QString& caption, int widthTwips,
                    int heightTwips) {
    d->setObjectName(name);
    d->setWindowTitle(caption);
    d->setModal(true);
    d->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    d->setFixedSize(TwipsToPixelsX(widthTwips), TwipsToPixelsY(heightTwips));
}

// Names a new widget, places it and hands it back, so creating, naming and placing each control
// fits in one expression.
template <class W> W* Named(W* widget, const char* name, const QRect& geometry) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

} // namespace

// ---- frmRemoves ----

frmRemoves::frmRemoves(QWidget* parent) : QDialog(parent) {
    MakeFixedModal(this, QStringLiteral("frmRemoves"), tr("Process Remove Requests"), 6600, 3000);
    InstallContextHelp(this, HelpContextID, HelpShow::Popup);
    lblPrompt = Named(new QLabel(tr("How you would like to process your remove requests?"), this),
                      "lblPrompt", TwipsRect(120, 120, 6360, 255));
    fraOptions = Named(new QGroupBox(this), "fraOptions", TwipsRect(120, 420, 6360, 1860));
    optRemoveFromList = Named(
        new QRadioButton(tr("Compare current list with addresses from a text file."), fraOptions),
        "optRemoveFromList", TwipsRect(180, 180, 6060, 300));
    optRemoveFromInbox =
        Named(new QRadioButton(tr("Compare current list with \"Remove\" messages in my inbox."),
                               fraOptions),
              "optRemoveFromInbox", TwipsRect(180, 540, 6060, 300));
    chkUnreadOnly = Named(new QCheckBox(tr("Search unread messages only."), fraOptions),
                          "chkUnreadOnly", TwipsRect(480, 900, 5760, 300));
    chkBounces = Named(new QCheckBox(tr("Also remove addresses that bounced."), fraOptions),
                       "chkBounces", TwipsRect(480, 1260, 5760, 300));
    cmdOK = Named(new QPushButton(tr("OK"), this), "cmdOK", TwipsRect(4080, 2490, 1125, 375));
    cmdOK->setDefault(true);
    cmdCancel =
        Named(new QPushButton(tr("Cancel"), this), "cmdCancel", TwipsRect(5355, 2490, 1125, 375));
    connect(cmdOK, &QPushButton::clicked, this, &frmRemoves::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(optRemoveFromInbox, &QRadioButton::toggled, this, [this] { UpdateUnreadBox(); });
    // The centering in Form_Load comes after GrowToFitTexts, so it works on the size that call
    // leaves.
    GrowToFitTexts(this);
    Form_Load();
}

void frmRemoves::Form_Load() {
    CenterForm(this);
    // Any stored value other than exactly "List", including none, selects the inbox; unread-only
    // likewise needs exactly "Only".
    const bool list = AppSettings().Text(Settings::Key::Remove) == QLatin1String("List");
    optRemoveFromList->setChecked(list);
    optRemoveFromInbox->setChecked(!list);
    chkUnreadOnly->setChecked(AppSettings().Text(Settings::Key::UnRead) == QLatin1String("Only"));
    chkBounces->setChecked(AppSettings().Flag(Settings::Key::Bounces));
    // When the list option is loaded, the inbox button never changes state, so `toggled` does not
    // fire; this call is what disables the two boxes then.
    UpdateUnreadBox();
}

void frmRemoves::UpdateUnreadBox() {
    chkUnreadOnly->setEnabled(optRemoveFromInbox->isChecked());
    chkBounces->setEnabled(optRemoveFromInbox->isChecked());
}

// Anything but the list option counts as the inbox branch.
bool frmRemoves::FromInbox() const {
    return !optRemoveFromList->isChecked();
}

// All three choices are saved in the forms Form_Load reads back: UnRead as "Only" or "All",
// Bounces as a flag, Remove as "Inbox" or "List".
void frmRemoves::cmdOK_Click() {
    AppSettings().SetText(Settings::Key::UnRead, chkUnreadOnly->isChecked()
                                                     ? QStringLiteral("Only")
                                                     : QStringLiteral("All"));
    AppSettings().SetFlag(Settings::Key::Bounces, chkBounces->isChecked());
    AppSettings().SetText(Settings::Key::Remove,
                          FromInbox() ? QStringLiteral("Inbox") : QStringLiteral("List"));
    hide();
    accept();
}

// ---- frmAdvRemoves ----

// The offered lines, held as given: a request such as "name@" can offer
// every entry of a large list, and copying them into a string list would
// hold up the window.
class frmAdvRemoves::SimilarModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // The new lines are swapped in inside a model reset, so attached views drop their old rows
    // first; the old vector is destroyed with `lines`.
    void Set(std::vector<QString> lines) {
        beginResetModel();
        std::swap(lines_, lines);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // The model is a flat list: only the invisible root has rows. The count is capped at
        // INT_MAX because Qt row numbers are int, so lines past that are not shown.
        return parent.isValid() ? 0 : int(std::min<size_t>(lines_.size(), INT_MAX));
    }
    // Rows out of range and roles other than display and edit give an empty QVariant.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || size_t(index.row()) >= lines_.size() ||
            (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return lines_[size_t(index.row())];
    }

private:
    std::vector<QString> lines_;
};

frmAdvRemoves::frmAdvRemoves(QWidget* parent) : QDialog(parent) {
    MakeFixedModal(this, QStringLiteral("frmAdvRemoves"), tr("Remove Matching Addresses"), 6000,
                   4035);
    InstallContextHelp(this, HelpContextID, HelpShow::Popup);
    lblNotFound = Named(new QLabel(tr("An exact match for this address was not found:"), this),
                        "lblNotFound", TwipsRect(120, 120, 5760, 255));
    lblRemoveAddress = Named(new QLabel(this), "lblRemoveAddress", TwipsRect(120, 400, 5760, 315));
    lblRemoveAddress->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblRemoveAddress->setTextFormat(Qt::PlainText);
    lblSelect =
        Named(new QLabel(tr("Select a similar address(es) to remove from the list below."), this),
              "lblSelect", TwipsRect(120, 840, 5760, 255));
    lstSimilarAddresses =
        Named(new ExtentListView(this), "lstSimilarAddresses", TwipsRect(120, 1120, 5760, 2160));
    // Extended selection lets several similar entries be chosen at once with Shift and Ctrl.
    lstSimilarAddresses->setSelectionMode(QAbstractItemView::ExtendedSelection);
    similar_ = new SimilarModel(this);
    lstSimilarAddresses->setModel(similar_);
    DrawEtchedLine(this, 120, 3400, 5880, 3400);
    cmdOK = Named(new QPushButton(tr("OK"), this), "cmdOK", TwipsRect(3480, 3540, 1125, 375));
    cmdOK->setDefault(true);
    cmdCancel =
        Named(new QPushButton(tr("Cancel"), this), "cmdCancel", TwipsRect(4755, 3540, 1125, 375));
    connect(cmdOK, &QPushButton::clicked, this, &frmAdvRemoves::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    GrowToFitTexts(this);
    CenterForm(this);
}

void frmAdvRemoves::Fill(const QString& requested, std::vector<QString> similar) {
    lblRemoveAddress->setText(requested);
    // The scroll width is fitted only after the model holds the new lines.
    similar_->Set(std::move(similar));
    FitListScrollWidth(lstSimilarAddresses);
}

void frmAdvRemoves::cmdOK_Click() {
    // Selected rows come back in the order they were selected. Sorting them by row keeps the
    // result in list order, so picking row 7 and then row 2 returns row 2's text first.
    QModelIndexList rows = lstSimilarAddresses->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    chosen_.clear();
    chosen_.reserve(size_t(rows.size()));
    for (const QModelIndex& row : rows)
        chosen_.push_back(row.data().toString());
    // Emptying the model once the choice is copied out frees what can be a very large set of
    // lines.
    similar_->Set({});
    hide();
    accept();
}

std::vector<QString> ChooseSimilarAddresses(const QString& requested,
                                            std::vector<QString> similar) {
    frmAdvRemoves dialog(DialogOwner());
    dialog.Fill(requested, std::move(similar));
    // Cancel or closing the window returns an empty choice for this request.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.Chosen();
}
