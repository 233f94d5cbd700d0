/*
 * Adds typed addresses to the list one at a time from a small modal dialog. AddTypedAddress
 * checks, normalises and inserts one address, showing its messages, and returns the outcome.
 * frmAddAddress::AddAddress tallies the outcomes in its report and shows it after each try.
 * AddAddressCommand opens the dialog prefilled with the search box text, then shows the final
 * report or the address count.
 */
#include "gui/list/frmAddAddress.h"

#include "core/base/AppState.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/list/AddressCount.h"
#include "core/list/AddressList.h"
#include "core/list/AddressValidation.h"
#include "gui/base/DialogHelpers.h"
#include "gui/base/FitTexts.h"
#include "gui/base/MainWorkspace.h"
#include "gui/list/ListDocument.h"
#include "gui/help/ContextHelp.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {
// Binary search: the list is sorted without regard to case.
bool ListHoldsIgnoringCase(const QString& address) {
    const AddressListModel& list = AddressList();
    // E.g. for a list a@x, b@x, d@x, looking up c@x gives place 2, where d@x differs, so the
    // result is false; a place past the end is false too.
    const qsizetype place = list.LowerBound(address);
    return place < list.Count() && CompareAddresses(list.At(place), address) == 0;
}

} // namespace

AddAddressOutcome AddTypedAddress(const QString& typed) {
    // Empty input returns with no message, and AddAddress does not count it as a try.
    if (typed.isEmpty())
        return AddAddressOutcome::Empty;
    if (!IsValidAddress(typed)) {
        ShowMessageBox(QObject::tr("Not a valid email address."), MsgStyle::Information);
        return AddAddressOutcome::Invalid;
    }
    // Duplicates are checked on the normalised form, so two typings that normalise alike count as
    // the same address.
    const QString address = NormalizeAddress(typed);
    // Checked only when the duplicate filter setting is on; otherwise the same address is inserted
    // again.
    if (AppSettings().FilterDuplicates() && ListHoldsIgnoringCase(address)) {
        ShowMessageBox(QObject::tr("This address already exists in your email list."),
                       MsgStyle::Information);
        return AddAddressOutcome::Duplicate;
    }
    AddressList().Insert(address);
    App().ListChanged = true;
    // The new entry must be seen, also in a list still under its cover.
    if (MainWorkspace* form = Workspace())
        form->ShowListCover(false);
    ShowAddressCount();
    return AddAddressOutcome::Added;
}

frmAddAddress::frmAddAddress(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAddAddress"));
    setWindowTitle(tr("Add Email Address"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    // Sizes are given in twips and converted to pixels, like the control geometries below.
    setFixedSize(TwipsToPixelsX(4695), TwipsToPixelsY(1680));

    Label2 = new QLabel(tr("Enter the email address."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(TwipsRect(120, 105, 4335, 240));
    InstallControlHelp(Label2, 10, HelpShow::Popup);
    InstallContextHelp(this, 10, HelpShow::Window);

    txtAddress = new QLineEdit(this);
    txtAddress->setObjectName(QStringLiteral("txtAddress"));
    txtAddress->setGeometry(TwipsRect(120, 360, 4335, 315));
    // Watched by eventFilter so its text is selected whenever it takes the focus.
    txtAddress->installEventFilter(this);

    DrawEtchedLine(this, 120, 840, 4455, 840);

    cmdAdd = new QPushButton(tr("&Add"), this);
    cmdAdd->setObjectName(QStringLiteral("cmdAdd"));
    cmdAdd->setGeometry(TwipsRect(2085, 975, 1125, 360));
    // As the default button, it runs AddAddress when Enter is pressed in the text box.
    cmdAdd->setDefault(true);
    cmdAdd->setAutoDefault(true);

    cmdCancel = new QPushButton(tr("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(TwipsRect(3330, 975, 1125, 360));
    cmdCancel->setAutoDefault(false);

    connect(cmdAdd, &QPushButton::clicked, this, &frmAddAddress::AddAddress);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    GrowToFitTexts(this);
}

void frmAddAddress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CenterForm(this);
    // The focus goes to the text box on each show, which through the event filter also selects any
    // prefilled text.
    txtAddress->setFocus();
}

bool frmAddAddress::eventFilter(QObject* watched, QEvent* event) {
    // The whole text is selected whenever the box receives the focus.
    if (watched == txtAddress && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, txtAddress, [box = txtAddress] { box->selectAll(); });
    return QDialog::eventFilter(watched, event);
}

void frmAddAddress::AddAddress() {
    if (OperationBusy())
        return;
    const AddAddressOutcome outcome = AddTypedAddress(txtAddress->text());
    // Stays true once any non-empty text was tried, so later empty clicks still show the report.
    tried_ = tried_ || outcome != AddAddressOutcome::Empty;
    // Each comparison adds 0 or 1: added, invalid, added gives added 2 and notAddresses 1.
    report_.added += outcome == AddAddressOutcome::Added;
    report_.notAddresses += outcome == AddAddressOutcome::Invalid;
    report_.duplicates += outcome == AddAddressOutcome::Duplicate;
    if (tried_)
        ShowAddReport(report_, AddedPieces::Entries);
    txtAddress->setFocus();
    // After an added or refused address the text is selected, so the next typing replaces it.
    if (outcome != AddAddressOutcome::Empty)
        txtAddress->selectAll();
}

void AddAddressCommand() {
    MainWorkspace* form = Workspace();
    SetStatusText(QObject::tr("Enter new email address."));
    frmAddAddress dialog(DialogOwner());
    // The search box text is the starting value, and the focus filter selects it when the dialog
    // shows.
    if (form)
        dialog.txtAddress->setText(form->SearchBox()->text());
    dialog.exec();
    // Shows the final tally when anything was tried, otherwise the address count.
    if (dialog.Tried())
        ShowAddReport(dialog.Report(), AddedPieces::Entries);
    else
        ShowAddressCount();
}
