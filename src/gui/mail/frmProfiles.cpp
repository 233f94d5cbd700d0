/*
 * Builds the mail profile dialogs: a chooser that lists saved profiles and opens the editor, a
 * tabbed editor that loads a profile into its fields, checks, tests and writes it back, a Test
 * dialog that polls a ProfileTestRun and can trust a server certificate, and the recipient
 * chooser. The editor keeps the profile it loaded in loaded_ and builds the saved profile on top
 * of it, so settings it does not show survive a save. Passwords go only to the keyring. A settable
 * folder chooser replaces the system folder dialog when set.
 */
#include "gui/mail/frmProfiles.h"

#include "core/base/EventPump.h"
#include "core/base/FileParts.h"
#include "core/base/Operation.h"
#include "core/base/MessageBox.h"
#include "core/mail/Credentials.h"
#include "core/mail/MailError.h"
#include "core/mail/Mime.h"
#include "core/mail/Certificates.h"
#include "core/mail/ProfileTest.h"
#include "core/mail/Profiles.h"
#include "gui/base/clsCommonDialog.h"
#include "gui/help/ContextHelp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

frmProfiles::frmProfiles(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Choose Profile"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(tr("Profile Name:"), this));
    cboProfiles = new QComboBox(this);
    v->addWidget(cboProfiles);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* cmdNew = buttons->addButton(tr("&New..."), QDialogButtonBox::ActionRole);
    auto* cmdEdit = buttons->addButton(tr("&Edit..."), QDialogButtonBox::ActionRole);
    v->addWidget(buttons);
    // OK does nothing while no profile name is chosen, so an accepted dialog always has a name.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!cboProfiles->currentText().isEmpty())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // New and Edit both refill the list after a save and select the saved name, which after a
    // rename is the new one.
    connect(cmdNew, &QPushButton::clicked, this, [this] {
        frmProfileEditor ed(QString(), this);
        if (ed.exec() == QDialog::Accepted)
            Fill(ed.SavedName());
    });
    connect(cmdEdit, &QPushButton::clicked, this, [this] {
        // Edit needs a chosen name, because an empty name opens the editor on a new profile.
        if (cboProfiles->currentText().isEmpty())
            return;
        frmProfileEditor ed(cboProfiles->currentText(), this);
        if (ed.exec() == QDialog::Accepted)
            Fill(ed.SavedName());
    });
    // Starts on the default profile when it is among the names.
    Fill(DefaultProfileName());
}

void frmProfiles::Fill(const QString& select) {
    // After the refill, a name that is not found leaves the first profile current.
    cboProfiles->clear();
    cboProfiles->addItems(ProfileNames());
    const int i = cboProfiles->findText(select);
    if (i >= 0)
        cboProfiles->setCurrentIndex(i);
}

QString frmProfiles::ChosenProfile() const {
    return cboProfiles->currentText();
}

// ---- editor ----

namespace {

// Empty until SetFolderChooser sets it; ChooseFolder then uses it instead of the system dialog.
FolderChooserFn& FolderChooser() {
    static FolderChooserFn chooser;
    return chooser;
}

QString ChooseFolder(QWidget* parent, const QString& title, const QString& start) {
    if (FolderChooser())
        return FolderChooser()(parent, title, start);
    return QFileDialog::getExistingDirectory(parent, title, start);
}

// A file chosen through the common dialog, or empty on Cancel.
QString ChooseFile(const QString& title, const QString& filter, const QString& current) {
    // A current file, if any, splits into the starting folder and the file name.
    clsCommonDialog dialog;
    if (!current.isEmpty()) {
        dialog.FileName = GetFilePart(current);
        dialog.InitDir = GetFolderPart(current);
    }
    dialog.Filter = filter;
    dialog.DialogTitle = title;
    dialog.flags = OFN::LongNames | OFN::Explorer | OFN::HideReadOnly;
    dialog.ShowOpen();
    // Only an APIReturn of 1 counts as a choice; anything else gives an empty name, which every
    // caller here treats as Cancel.
    return dialog.APIReturn() == 1 ? dialog.FileName : QString();
}

void SelectData(QComboBox* box, const QString& data) {
    // MatchFixedString compares whole values without regard to case, so a stored "imap" still
    // selects IMAP; an unknown value leaves the box as it was.
    const int i = box->findData(data, Qt::UserRole, Qt::MatchFixedString);
    if (i >= 0)
        box->setCurrentIndex(i);
}

QString PortText(int port) {
    // Zero, the stored standard port, shows as an empty box so the "standard" placeholder appears.
    return port > 0 ? QString::number(port) : QString();
}

// A text box with a Browse button after it.
QWidget* WithBrowse(QWidget* parent, QLineEdit* box, QPushButton* button) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(box, 1);
    h->addWidget(button);
    // Keeps Enter in the dialog from pressing Browse instead of OK.
    button->setAutoDefault(false);
    return row;
}

} // namespace

void SetFolderChooser(FolderChooserFn chooser) {
    FolderChooser() = std::move(chooser);
}

frmProfileEditor::frmProfileEditor(const QString& profileName, QWidget* parent)
    : QDialog(parent), original_(profileName) {
    setWindowTitle(tr("Mail Profile"));
    InstallContextHelp(this, 40, HelpShow::Window);
    auto* v = new QVBoxLayout(this);
    // Every text box shares the same minimum width.
    auto line = [this] {
        auto* box = new QLineEdit(this);
        box->setMinimumWidth(300);
        return box;
    };
    auto browse = [this] { return new QPushButton(tr("&Browse..."), this); };
    auto* nameForm = new QFormLayout;
    nameForm->addRow(tr("Profile &name:"), txtName = line());
    v->addLayout(nameForm);

    tabPages = new QTabWidget(this);
    v->addWidget(tabPages);

    // Identity
    auto* identity = new QWidget(this);
    auto* idForm = new QFormLayout(identity);
    idForm->addRow(tr("Your name:"), txtSenderName = line());
    idForm->addRow(tr("Your e-mail address:"), txtSenderAddress = line());
    idForm->addRow(new QLabel(tr("Messages are sent from this name and address."), identity));
    tabPages->addTab(identity, tr("Identity"));

    // Whether a keyring is running decides the note under both password boxes.
    const bool keyring = KeyringAvailable();
    const QString passwordNote =
        keyring ? tr("The password is kept in the desktop keyring.")
                : tr("No desktop keyring is running, so the password is not stored:\n"
                     "Rostrel asks for it once each time it runs\n"
                     "and keeps it in memory only.");

    // Incoming mail
    auto* incoming = new QWidget(this);
    auto* inV = new QVBoxLayout(incoming);
    auto* inKind = new QFormLayout;
    cboStoreType = new QComboBox(this);
    // Item data holds the stored kind, which ShowKinds, FromFields and CheckFields read instead of
    // the caption; the items follow the order of stkStore's pages, Maildir first.
    cboStoreType->addItem(tr("Maildir folder on this computer"), QStringLiteral("Maildir"));
    cboStoreType->addItem(tr("IMAP server"), QStringLiteral("IMAP"));
    inKind->addRow(tr("Messages are kept in:"), cboStoreType);
    inV->addLayout(inKind);
    stkStore = new QStackedWidget(this);
    auto* maildirPage = new QWidget(this);
    auto* mdForm = new QFormLayout(maildirPage);
    mdForm->setContentsMargins(0, 0, 0, 0);
    txtStorePath = line();
    cmdBrowseStorePath = browse();
    mdForm->addRow(tr("Maildir folder:"),
                   WithBrowse(maildirPage, txtStorePath, cmdBrowseStorePath));
    stkStore->addWidget(maildirPage);
    auto* imapPage = new QWidget(this);
    auto* imForm = new QFormLayout(imapPage);
    imForm->setContentsMargins(0, 0, 0, 0);
    imForm->addRow(tr("IMAP server:"), txtStoreHost = line());
    imForm->addRow(tr("Port:"), txtStorePort = line());
    txtStorePort->setPlaceholderText(tr("standard"));
    cboStoreSecurity = new QComboBox(this);
    cboStoreSecurity->addItem(tr("SSL/TLS (IMAPS)"), QStringLiteral("IMAPS"));
    cboStoreSecurity->addItem(tr("STARTTLS"), QStringLiteral("STARTTLS"));
    imForm->addRow(tr("Security:"), cboStoreSecurity);
    imForm->addRow(tr("User name:"), txtStoreUser = line());
    imForm->addRow(tr("Password:"), txtStorePassword = line());
    // The note keeps its own lines: a wrapping label in these stacked
    // pages would be given the height of one line.
    lblStorePasswordNote = new QLabel(passwordNote, imapPage);
    imForm->addRow(QString(), lblStorePasswordNote);
    txtStoreCert = line();
    txtStoreCert->setPlaceholderText(tr("only for a server with its own certificate"));
    cmdBrowseStoreCert = browse();
    imForm->addRow(tr("Trusted certificate:"),
                   WithBrowse(imapPage, txtStoreCert, cmdBrowseStoreCert));
    stkStore->addWidget(imapPage);
    inV->addWidget(stkStore);
    inV->addStretch(1);
    tabPages->addTab(incoming, tr("Incoming Mail"));

    // Sending
    auto* sending = new QWidget(this);
    auto* outV = new QVBoxLayout(sending);
    auto* outKind = new QFormLayout;
    cboTransport = new QComboBox(this);
    // The three transports match the three pages of stkTransport in order, which ShowKinds relies
    // on.
    cboTransport->addItem(tr("SMTP server"), QStringLiteral("SMTP"));
    cboTransport->addItem(tr("Local sendmail command"), QStringLiteral("Sendmail"));
    cboTransport->addItem(tr("None"), QStringLiteral("None"));
    outKind->addRow(tr("Messages are sent through:"), cboTransport);
    outV->addLayout(outKind);
    stkTransport = new QStackedWidget(this);
    auto* smtpPage = new QWidget(this);
    auto* smForm = new QFormLayout(smtpPage);
    smForm->setContentsMargins(0, 0, 0, 0);
    smForm->addRow(tr("SMTP server:"), txtSmtpHost = line());
    smForm->addRow(tr("Port:"), txtSmtpPort = line());
    txtSmtpPort->setPlaceholderText(tr("standard"));
    cboTransportSecurity = new QComboBox(this);
    cboTransportSecurity->addItem(tr("STARTTLS"), QStringLiteral("STARTTLS"));
    cboTransportSecurity->addItem(tr("SSL/TLS (SMTPS)"), QStringLiteral("SMTPS"));
    cboTransportSecurity->addItem(tr("None (no encryption, no password)"), QStringLiteral("None"));
    smForm->addRow(tr("Security:"), cboTransportSecurity);
    smForm->addRow(tr("User name:"), txtSmtpUser = line());
    smForm->addRow(tr("Password:"), txtSmtpPassword = line());
    lblSmtpPasswordNote = new QLabel(passwordNote, smtpPage);
    smForm->addRow(QString(), lblSmtpPasswordNote);
    txtSmtpCert = line();
    txtSmtpCert->setPlaceholderText(tr("only for a server with its own certificate"));
    cmdBrowseSmtpCert = browse();
    smForm->addRow(tr("Trusted certificate:"),
                   WithBrowse(smtpPage, txtSmtpCert, cmdBrowseSmtpCert));
    stkTransport->addWidget(smtpPage);
    auto* sendmailPage = new QWidget(this);
    auto* seForm = new QFormLayout(sendmailPage);
    seForm->setContentsMargins(0, 0, 0, 0);
    txtSendmail = line();
    cmdBrowseSendmail = browse();
    seForm->addRow(tr("Sendmail command:"),
                   WithBrowse(sendmailPage, txtSendmail, cmdBrowseSendmail));
    stkTransport->addWidget(sendmailPage);
    auto* nonePage = new QWidget(this);
    auto* noneV = new QVBoxLayout(nonePage);
    noneV->setContentsMargins(0, 0, 0, 0);
    auto* noneNote = new QLabel(tr("Without an outgoing mail server no message can be sent with "
                                   "this profile."),
                                nonePage);
    noneNote->setWordWrap(true);
    noneV->addWidget(noneNote);
    noneV->addStretch(1);
    stkTransport->addWidget(nonePage);
    outV->addWidget(stkTransport);
    // How a message goes to a whole list.
    auto* listBox = new QGroupBox(tr("Sending to a list"), sending);
    auto* listForm = new QFormLayout(listBox);
    chkSkipRefused = new QCheckBox(
        tr("S&kip an address the server refuses for good, and go on"), listBox);
    chkListUnsubscribe = new QCheckBox(
        tr("Offer &unsubscribe (a List-Unsubscribe header that asks for removal by mail)"),
        listBox);
    // With a zero text the box starts at 0 and shows that text for it; without one the minimum is
    // 1. So a rate of 0 means no limit, and connections run from 1 to 16.
    const auto spin = [listBox](int max, const QString& zero) {
        auto* b = new QSpinBox(listBox);
        b->setRange(zero.isEmpty() ? 1 : 0, max);
        b->setSpecialValueText(zero);
        return b;
    };
    spnPerMinute = spin(100000, tr("no limit"));
    spnPerHour = spin(1000000, tr("no limit"));
    spnConnections = spin(16, QString());
    listForm->addRow(chkSkipRefused);
    listForm->addRow(chkListUnsubscribe);
    listForm->addRow(tr("At most messages a &minute:"), spnPerMinute);
    listForm->addRow(tr("At most messages an &hour:"), spnPerHour);
    listForm->addRow(tr("&Connections at once:"), spnConnections);
    spnConnections->setToolTip(tr("Many providers allow only one or a few connections at once."));
    outV->addWidget(listBox);
    outV->addStretch(1);
    tabPages->addTab(sending, tr("Sending"));

    // Address books
    auto* books = new QWidget(this);
    auto* bookGrid = new QGridLayout(books);
    bookGrid->addWidget(new QLabel(tr("vCard files or folders of vCard files:"), books), 0, 0, 1,
                        2);
    lstAddressBooks = new QListWidget(books);
    // The list spans rows 1 to 4 beside the three buttons; row 4 stretches so the buttons stay at
    // the top.
    bookGrid->addWidget(lstAddressBooks, 1, 0, 4, 1);
    cmdAddBookFile = new QPushButton(tr("Add &File..."), books);
    cmdAddBookFolder = new QPushButton(tr("Add F&older..."), books);
    cmdRemoveBook = new QPushButton(tr("&Remove"), books);
    for (QPushButton* b : {cmdAddBookFile, cmdAddBookFolder, cmdRemoveBook})
        b->setAutoDefault(false);
    bookGrid->addWidget(cmdAddBookFile, 1, 1);
    bookGrid->addWidget(cmdAddBookFolder, 2, 1);
    bookGrid->addWidget(cmdRemoveBook, 3, 1);
    bookGrid->setRowStretch(4, 1);
    tabPages->addTab(books, tr("Address Books"));

    // Lists
    auto* lists = new QWidget(this);
    auto* listsV = new QVBoxLayout(lists);
    chkKeepRemovedOut = new QCheckBox(tr("Keep removed addresses out of the list"), lists);
    chkKeepRemovedOut->setObjectName(QStringLiteral("chkKeepRemovedOut"));
    listsV->addWidget(chkKeepRemovedOut);
    auto* keepNote = new QLabel(
        tr("Addresses that remove requests or bounced messages take off a list are kept in a "
           "file beside it (the list's name with \".suppressed\" added). Importing or pasting "
           "them again asks first."),
        lists);
    keepNote->setWordWrap(true);
    listsV->addWidget(keepNote);
    listsV->addStretch(1);
    tabPages->addTab(lists, tr("Lists"));

    // Both password boxes hide what is typed.
    for (QLineEdit* pw : {txtStorePassword, txtSmtpPassword})
        pw->setEchoMode(QLineEdit::Password);

    auto* bottom = new QHBoxLayout;
    cmdTest = new QPushButton(tr("&Test"), this);
    cmdTest->setAutoDefault(false);
    cmdTest->setToolTip(tr("Logs on to the servers without sending a message"));
    bottom->addWidget(cmdTest);
    bottom->addStretch(1);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bottom->addWidget(buttons);
    v->addLayout(bottom);

    // OK closes the editor only after Save succeeded; a refused field keeps it open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (Save())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(cmdTest, &QPushButton::clicked, this, &frmProfileEditor::TestProfile);
    // Changing either kind switches the page shown under it.
    connect(cboStoreType, &QComboBox::currentIndexChanged, this, &frmProfileEditor::ShowKinds);
    connect(cboTransport, &QComboBox::currentIndexChanged, this, &frmProfileEditor::ShowKinds);
    connect(cmdBrowseStorePath, &QPushButton::clicked, this, [this] {
        const QString dir = ChooseFolder(this, tr("Maildir Folder"), txtStorePath->text());
        if (!dir.isEmpty())
            txtStorePath->setText(dir);
    });
    // The filter is in the common dialog's form, caption and pattern pairs separated by "|".
    const QString certFilter = tr("Certificates (*.pem;*.crt)|*.pem;*.crt|All Files(*.*)|*.*");
    connect(cmdBrowseStoreCert, &QPushButton::clicked, this, [this, certFilter] {
        const QString f = ChooseFile(tr("Trusted Certificate"), certFilter, txtStoreCert->text());
        if (!f.isEmpty())
            txtStoreCert->setText(f);
    });
    connect(cmdBrowseSmtpCert, &QPushButton::clicked, this, [this, certFilter] {
        const QString f = ChooseFile(tr("Trusted Certificate"), certFilter, txtSmtpCert->text());
        if (!f.isEmpty())
            txtSmtpCert->setText(f);
    });
    connect(cmdBrowseSendmail, &QPushButton::clicked, this, [this] {
        const QString f =
            ChooseFile(tr("Sendmail Command"), tr("All Files(*.*)|*.*"), txtSendmail->text());
        if (!f.isEmpty())
            txtSendmail->setText(f);
    });
    connect(cmdAddBookFile, &QPushButton::clicked, this, [this] {
        const QString f = ChooseFile(tr("Add Address Book"),
                                     tr("vCard (*.vcf)|*.vcf|All Files(*.*)|*.*"), QString());
        // A path already in the list is not added twice.
        if (!f.isEmpty() && lstAddressBooks->findItems(f, Qt::MatchExactly).isEmpty())
            lstAddressBooks->addItem(f);
    });
    connect(cmdAddBookFolder, &QPushButton::clicked, this, [this] {
        const QString d = ChooseFolder(this, tr("Add Address Book Folder"), QString());
        if (!d.isEmpty() && lstAddressBooks->findItems(d, Qt::MatchExactly).isEmpty())
            lstAddressBooks->addItem(d);
    });
    connect(cmdRemoveBook, &QPushButton::clicked, this, [this] {
        for (QListWidgetItem* item : lstAddressBooks->selectedItems())
            delete item;
    });

    // loaded_ keeps everything read, including what the editor does not show, for FromFields to
    // start from.
    Profile& p = loaded_;
    if (!profileName.isEmpty() && ReadProfile(profileName, &p)) {
        txtName->setText(p.name);
        txtSenderName->setText(p.senderName);
        txtSenderAddress->setText(p.senderAddress);
        chkKeepRemovedOut->setChecked(p.keepRemovedOut);
        // Only the first store is shown; a profile without stores leaves the incoming fields at
        // their defaults.
        if (!p.stores.empty()) {
            const StoreConfig& s = p.stores.front();
            SelectData(cboStoreType, s.type);
            txtStorePath->setText(s.path);
            txtStoreHost->setText(s.host);
            txtStorePort->setText(PortText(s.port));
            SelectData(cboStoreSecurity, s.security);
            txtStoreUser->setText(s.user);
            txtStoreCert->setText(s.trustedCertificate);
        }
        SelectData(cboTransport, p.transport.type);
        txtSmtpHost->setText(p.transport.host);
        txtSmtpPort->setText(PortText(p.transport.port));
        SelectData(cboTransportSecurity, p.transport.security);
        txtSmtpUser->setText(p.transport.user);
        txtSmtpCert->setText(p.transport.trustedCertificate);
        txtSendmail->setText(p.transport.command);
        chkSkipRefused->setChecked(p.skipRefused);
        chkListUnsubscribe->setChecked(p.listUnsubscribe);
        spnPerMinute->setValue(p.maxPerMinute);
        spnPerHour->setValue(p.maxPerHour);
        spnConnections->setValue(p.connections);
        for (const auto& b : p.addressBooks)
            lstAddressBooks->addItem(b.path);
        // An empty box keeps a stored password; say so where there is one.
        if (KeyringRead(CredentialKey(p.name, StoreAccount(1))))
            txtStorePassword->setPlaceholderText(tr("unchanged"));
        if (KeyringRead(CredentialKey(p.name, TransportAccount())))
            txtSmtpPassword->setPlaceholderText(tr("unchanged"));
    } else {
        // A new or unreadable profile starts with the sendmail path filled in and one connection.
        txtSendmail->setText(QStringLiteral("/usr/sbin/sendmail"));
        spnConnections->setValue(1);
    }
    // Needed because setting a box to the index it already had sends no change signal.
    ShowKinds();
    adjustSize();
}

// Only the fields of the chosen kinds are shown.
void frmProfileEditor::ShowKinds() {
    // A true comparison gives page 1, the IMAP page; any other kind shows the Maildir page.
    stkStore->setCurrentIndex(cboStoreType->currentData().toString() == QLatin1String("IMAP"));
    const QString t = cboTransport->currentData().toString();
    // Any transport other than SMTP or Sendmail shows the None page.
    stkTransport->setCurrentIndex(t == QLatin1String("SMTP")       ? 0
                                  : t == QLatin1String("Sendmail") ? 1
                                                                   : 2);
}

Profile frmProfileEditor::FromFields() const {
    // Starting from loaded_ keeps what the editor does not show, such as further stores; text
    // fields are stored trimmed.
    Profile p = loaded_;
    p.name = txtName->text().trimmed();
    p.senderName = txtSenderName->text().trimmed();
    p.senderAddress = txtSenderAddress->text().trimmed();
    p.keepRemovedOut = chkKeepRemovedOut->isChecked();
    // The first store is edited in place so its other settings stay.
    StoreConfig s = p.stores.empty() ? StoreConfig{} : p.stores.front();
    s.type = cboStoreType->currentData().toString();
    const bool imap = s.type == QLatin1String("IMAP");
    // An IMAP store is named after its host. A Maildir store keeps its name unless it has none,
    // there was no store, or the kind changed, in which case it becomes "Mail".
    if (imap)
        s.name = txtStoreHost->text().trimmed();
    else if (s.name.isEmpty() || p.stores.empty() || p.stores.front().type != s.type)
        s.name = QStringLiteral("Mail");
    // Fields of the kind not chosen are cleared, and a Maildir store gets IMAPS as its security.
    s.path = imap ? QString() : txtStorePath->text().trimmed();
    s.host = imap ? txtStoreHost->text().trimmed() : QString();
    // toInt gives 0 for an empty box, stored as the standard port; CheckFields has already refused
    // text that is not a port.
    s.port = imap ? txtStorePort->text().trimmed().toInt() : 0;
    s.security = imap ? cboStoreSecurity->currentData().toString() : QStringLiteral("IMAPS");
    s.user = imap ? txtStoreUser->text().trimmed() : QString();
    s.trustedCertificate = imap ? txtStoreCert->text().trimmed() : QString();
    if (p.stores.empty())
        p.stores.push_back(s);
    else
        p.stores.front() = s; // the editor shows the first store only
    TransportConfig& t = p.transport;
    // The transport is rebuilt from nothing, so a switch from SMTP to sendmail drops the old host,
    // user and certificate.
    t = TransportConfig{};
    t.type = cboTransport->currentData().toString();
    if (t.type == QLatin1String("SMTP")) {
        t.host = txtSmtpHost->text().trimmed();
        t.port = txtSmtpPort->text().trimmed().toInt();
        t.security = cboTransportSecurity->currentData().toString();
        t.user = txtSmtpUser->text().trimmed();
        t.trustedCertificate = txtSmtpCert->text().trimmed();
    } else if (t.type == QLatin1String("Sendmail")) {
        t.command = txtSendmail->text().trimmed();
    }
    p.skipRefused = chkSkipRefused->isChecked();
    p.listUnsubscribe = chkListUnsubscribe->isChecked();
    p.maxPerMinute = spnPerMinute->value();
    p.maxPerHour = spnPerHour->value();
    p.connections = spnConnections->value();
    p.addressBooks.clear();
    for (int i = 0; i < lstAddressBooks->count(); ++i) {
        const QString path = lstAddressBooks->item(i)->text().trimmed();
        if (path.isEmpty())
            continue;
        QString bookName; // a book that stays keeps its name
        // A new path gets an empty name, and blank rows are skipped.
        for (const AddressBookConfig& b : loaded_.addressBooks)
            if (b.path == path)
                bookName = b.name;
        p.addressBooks.push_back({bookName, path});
    }
    return p;
}

bool frmProfileEditor::CheckFields() {
    // refuse shows the tab holding the box, explains, and selects the box's text so it can be
    // retyped; it always returns false.
    auto refuse = [this](QWidget* page, QLineEdit* box, const QString& text) {
        tabPages->setCurrentWidget(page);
        ShowMessageBox(text, MsgStyle::Exclamation);
        box->setFocus();
        box->selectAll();
        return false;
    };
    const QString address = txtSenderAddress->text().trimmed();
    // An empty sender address is allowed; a typed one must parse as a mailbox, and the parser's
    // description becomes the message.
    if (!address.isEmpty()) {
        try {
            mailimpl::ParseMailbox(address, QStringLiteral("sender address"));
        } catch (const MailError& e) {
            return refuse(tabPages->widget(0), txtSenderAddress, e.description);
        }
    }
    // Empty means the standard port; anything else must be a whole number from 1 to 65535, so "0"
    // or "70000" is refused.
    auto portOk = [](const QString& text) {
        bool ok = false;
        const int port = text.trimmed().toInt(&ok);
        return text.trimmed().isEmpty() || (ok && port >= 1 && port <= 65535);
    };
    const QString portText =
        tr("The port must be a number from 1 to 65535, or empty for the standard port.");
    // Checks run in tab order and stop at the first failure.
    const bool imap = cboStoreType->currentData().toString() == QLatin1String("IMAP");
    if (imap && txtStoreHost->text().trimmed().isEmpty())
        return refuse(tabPages->widget(1), txtStoreHost,
                      tr("Please enter the name of the IMAP server."));
    if (imap && !portOk(txtStorePort->text()))
        return refuse(tabPages->widget(1), txtStorePort, portText);
    if (!imap && txtStorePath->text().trimmed().isEmpty())
        return refuse(tabPages->widget(1), txtStorePath,
                      tr("Please choose the Maildir folder that holds the messages."));
    const QString transport = cboTransport->currentData().toString();
    if (transport == QLatin1String("SMTP") && txtSmtpHost->text().trimmed().isEmpty())
        return refuse(tabPages->widget(2), txtSmtpHost,
                      tr("Please enter the name of the SMTP server."));
    if (transport == QLatin1String("SMTP") && !portOk(txtSmtpPort->text()))
        return refuse(tabPages->widget(2), txtSmtpPort, portText);
    // An SMTP user name with no encryption is refused even when no password is typed.
    if (transport == QLatin1String("SMTP") &&
        cboTransportSecurity->currentData().toString() == QLatin1String("None") &&
        !txtSmtpUser->text().trimmed().isEmpty())
        return refuse(tabPages->widget(2), txtSmtpUser,
                      tr("A password is never sent without encryption: choose STARTTLS or "
                         "SSL/TLS as the security, or leave the user name empty."));
    if (transport == QLatin1String("Sendmail") && txtSendmail->text().trimmed().isEmpty())
        return refuse(tabPages->widget(2), txtSendmail, tr("Please enter the sendmail command."));
    return true;
}

void frmProfileEditor::TestProfile() {
    // Fields are checked as for Save, but nothing is written.
    if (!CheckFields())
        return;
    Profile p = FromFields();
    // A profile whose name box is empty is tested under the name the editor opened with.
    if (p.name.isEmpty())
        p.name = original_;
    // An OperationScope is held for the whole Test.
    OperationScope operation(OperationScope::Cancel::None, OperationScope::Pointer::Later);
    // The typed passwords go to the test as they are, so empty boxes pass empty text.
    frmProfileTest test(p, {txtStorePassword->text(), txtSmtpPassword->text()}, this);
    test.exec();
    // Certificates the user trusted there are named in the fields.
    const Profile& tested = test.Tested();
    // Copying the trusted paths back lets a later Save keep certificates trusted during the Test.
    if (!tested.stores.empty() && tested.stores.front().type == QLatin1String("IMAP"))
        txtStoreCert->setText(tested.stores.front().trustedCertificate);
    if (tested.transport.type == QLatin1String("SMTP"))
        txtSmtpCert->setText(tested.transport.trustedCertificate);
}

// ---- the Test ----

frmProfileTest::frmProfileTest(const Profile& profile, const ProfileTestPasswords& passwords,
                               QWidget* parent)
    : QDialog(parent), profile_(profile), passwords_(passwords) {
    setWindowTitle(tr("Test Mail Profile"));
    auto* v = new QVBoxLayout(this);
    lblStep = new QLabel(this);
    lblStep->setWordWrap(true);
    v->addWidget(lblStep);
    txtReport = new QPlainTextEdit(this);
    txtReport->setReadOnly(true);
    txtReport->setMinimumSize(560, 220);
    txtReport->hide();
    v->addWidget(txtReport, 1);
    lblTrust = new QLabel(this);
    lblTrust->setWordWrap(true);
    lblTrust->hide();
    v->addWidget(lblTrust);
    auto* buttons = new QDialogButtonBox(this);
    cmdTrust = buttons->addButton(tr("&Trust this certificate"), QDialogButtonBox::ActionRole);
    cmdTrust->setAutoDefault(false);
    cmdTrust->hide();
    // The one close button reads Cancel while a run goes on and Close after it.
    cmdClose = buttons->addButton(QDialogButtonBox::Cancel);
    v->addWidget(buttons);
    connect(cmdTrust, &QPushButton::clicked, this, &frmProfileTest::Trust);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
    // Look polls the run every 50 ms.
    timer_ = new QTimer(this);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, &frmProfileTest::Look);
    setMinimumWidth(420);
    // The Test starts as soon as the dialog is built, before exec shows it.
    Start();
}

// A run still going is cancelled: the dialog closes at once and the run
// ends on its own within its deadline.
frmProfileTest::~frmProfileTest() = default;

void frmProfileTest::Start() {
    // Clearing the last report leaves Trust nothing to offer while a run goes on.
    report_ = {};
    txtReport->hide();
    lblTrust->hide();
    cmdTrust->hide();
    cmdClose->setText(tr("Cancel"));
    lblStep->setText(tr("Testing the mail profile..."));
    // Making a new run replaces and destroys any earlier one.
    run_ = std::make_unique<ProfileTestRun>(profile_, passwords_);
    timer_->start();
    adjustSize();
}

void frmProfileTest::Look() {
    // After Finish, a late timer tick finds no run and does nothing.
    if (!run_)
        return;
    // Done is checked before Progress, so once the run is done the result replaces the last step
    // text.
    if (run_->Done()) {
        Finish();
        return;
    }
    const QString step = run_->Progress();
    // Only a new, non-empty step text changes the label.
    if (!step.isEmpty() && step != lblStep->text())
        lblStep->setText(step);
}

void frmProfileTest::Finish() {
    timer_->stop();
    // The report is taken before the run is destroyed.
    report_ = run_->Report();
    run_.reset();
    lblStep->setText(report_.AllOk() ? tr("The mail profile works.")
                                     : tr("Some parts of the mail profile do not work:"));
    // CRLF line ends become single newlines for the text box.
    txtReport->setPlainText(report_.Text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    txtReport->show();
    cmdClose->setText(tr("Close"));
    const std::vector<ProfileTestReport::Untrusted> untrusted = report_.Trustable();
    // Only the first certificate that could be trusted is offered; after trusting it, the rerun
    // may offer the next one.
    if (!untrusted.empty()) {
        const ProfileTestReport::Untrusted& u = untrusted.front();
        bool incoming = false, outgoing = false;
        for (const ProfileServer& server : u.servers)
            (server.store < 0 ? outgoing : incoming) = true;
        // Both kinds give the combined wording; with only outgoing servers the last wording
        // applies.
        const QString servers = incoming && outgoing
                                    ? tr("the incoming and the outgoing mail server")
                                : incoming ? tr("the incoming mail server")
                                           : tr("the outgoing mail server");
        lblTrust->setText(tr("The certificate with the SHA-256 fingerprint %1 is not trusted. "
                             "Trust it for %2 only when the fingerprint is the one the server's "
                             "owner gives you.")
                              .arg(u.certificate.fingerprint, servers));
        lblTrust->show();
        cmdTrust->show();
    }
    // The dialog resizes to fit the report and the trust note.
    adjustSize();
}

void frmProfileTest::Trust() {
    const std::vector<ProfileTestReport::Untrusted> untrusted = report_.Trustable();
    // Nothing is done when the last report offers no certificate.
    if (untrusted.empty())
        return;
    QString error;
    // An empty result means trusting failed, with the reason in error.
    if (TrustCertificate(profile_, untrusted.front().certificate, untrusted.front().servers, &error)
            .isEmpty()) {
        ShowMessageBox(error, MsgStyle::Exclamation);
        return;
    }
    Start(); // the Test again, with the certificate trusted
}

bool frmProfileEditor::Save() {
    const QString name = txtName->text().trimmed();
    // Refused: an empty name, "General" in any case, or a name with either slash.
    if (name.isEmpty() || name.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        ShowMessageBox(tr("Please enter a profile name without \"/\" or \"\\\"."),
                       MsgStyle::Exclamation);
        return false;
    }
    // Keeping the opened name is allowed and another existing name is not; the comparison is
    // case-sensitive.
    if (name != original_ && ProfileNames().contains(name)) {
        ShowMessageBox(tr("A profile named \"%1\" already exists.").arg(name),
                       MsgStyle::Exclamation);
        return false;
    }
    if (!CheckFields())
        return false;
    // The profile is built only after every check has passed.
    const Profile p = FromFields();
    // A rename removes the old profile and moves its credentials, for as many stores as were
    // loaded, to the new name before the write.
    if (!original_.isEmpty() && original_ != name) {
        RemoveProfile(original_);
        MoveProfileCredentials(original_, name, qsizetype(loaded_.stores.size()));
    }
    WriteProfile(p);
    // The first saved profile becomes the default when none is set.
    if (DefaultProfileName().isEmpty())
        SetDefaultProfileName(name);
    // Passwords go to the keyring only; without one they are kept in memory
    // for this run.
    bool keyringMissing = false;
    // An empty box keeps the stored password; only typed ones are written.
    if (!txtStorePassword->text().isEmpty())
        keyringMissing |=
            !KeyringWrite(CredentialKey(name, StoreAccount(1)), txtStorePassword->text());
    if (!txtSmtpPassword->text().isEmpty())
        keyringMissing |=
            !KeyringWrite(CredentialKey(name, TransportAccount()), txtSmtpPassword->text());
    // The boxes are emptied after the save, whatever the keyring did.
    txtStorePassword->clear();
    txtSmtpPassword->clear();
    if (keyringMissing)
        ShowMessageBox(tr("No desktop keyring is available, so the password was not stored. "
                          "Rostrel keeps it in memory until it ends and asks for it again "
                          "the next time it runs."),
                       MsgStyle::Information);
    // saved_ is what SavedName gives the chooser and EditMailProfile.
    saved_ = name;
    return true;
}

// Returns the saved name, or an empty one when the editor is cancelled.
QString EditMailProfile(QWidget* parent, const QString& profileName) {
    frmProfileEditor ed(profileName, parent);
    return ed.exec() == QDialog::Accepted ? ed.SavedName() : QString();
}

// ---- recipient chooser ----

namespace {

QString EntryText(const AddressEntryPtr& e) {
    // An entry with DisplayType 1 shows as its name with " (list)", any other as name and address
    // in angle brackets.
    return e->DisplayType() == 1 ? e->Name() + QObject::tr(" (list)")
                                 : QStringLiteral("%1 <%2>").arg(e->Name(), e->Address());
}

} // namespace

frmAddressBook::frmAddressBook(const QString& title, const QString& toLabel,
                               const std::vector<AddressListPtr>& books, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    // Column 0 holds the find box and entries, column 1 the To button, column 2 the recipients.
    auto* grid = new QGridLayout(this);
    auto* findLabel = new QLabel(tr("Type &name or select from list:"), this);
    txtFind = new QLineEdit(this);
    findLabel->setBuddy(txtFind);
    grid->addWidget(findLabel, 0, 0);
    grid->addWidget(txtFind, 1, 0);
    lstEntries = new QListWidget(this);
    lstEntries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->addWidget(lstEntries, 2, 0);
    // entries_ and the rows of lstEntries are filled together, so row i is entry i; filtering
    // hides rows but never removes them.
    for (const auto& b : books)
        for (const auto& e : *b->AddressEntries()) {
            entries_.push_back(e);
            lstEntries->addItem(EntryText(e));
        }

    // The ampersand marks a mnemonic in the button text; the accessible name leaves it out.
    QString well = toLabel;
    well.remove(QLatin1Char('&'));
    grid->addWidget(new QLabel(tr("Message recipients:"), this), 1, 2, Qt::AlignBottom);
    cmdTo = new QPushButton(toLabel + QStringLiteral(" ->"), this);
    cmdTo->setAutoDefault(false);
    grid->addWidget(cmdTo, 2, 1, Qt::AlignTop);
    lstTo = new QListWidget(this);
    lstTo->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstTo->setAccessibleName(well);
    grid->addWidget(lstTo, 2, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(buttons, 3, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(cmdTo, &QPushButton::clicked, this, &frmAddressBook::AddSelectedToWell);
    // A double-click adds entries the same way as the To button.
    connect(lstEntries, &QListWidget::itemDoubleClicked, this, &frmAddressBook::AddSelectedToWell);
    connect(txtFind, &QLineEdit::textChanged, this, &frmAddressBook::ApplyFind);
    // The filter handles keys in the find box and in both lists.
    txtFind->installEventFilter(this);
    lstEntries->installEventFilter(this);
    lstTo->installEventFilter(this);
    resize(640, 400);
}

bool frmAddressBook::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter in the list or the find box takes the selection, rather
        // than closing the dialog through its default button.
        if ((watched == lstEntries || watched == txtFind) &&
            (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            AddSelectedToWell();
            return true;
        }
        // Delete or Backspace in the recipients list removes the selected ones.
        if (watched == lstTo && (key == Qt::Key_Delete || key == Qt::Key_Backspace)) {
            RemoveSelectedFromWell();
            return true;
        }
    }
    // Other events go on as usual.
    return QDialog::eventFilter(watched, event);
}

// Takes selected, visible entries into the recipients, keeping lstTo and well_ in the same order.
void frmAddressBook::AddSelectedToWell() {
    for (int i = 0; i < lstEntries->count(); ++i) {
        const QListWidgetItem* item = lstEntries->item(i);
        // Rows hidden by the find text are skipped.
        if (!item->isSelected() || item->isHidden())
            continue;
        const AddressEntryPtr& e = entries_[size_t(i)];
        // Compared as AddressEntryPtr values, so each entry is added at most once.
        if (std::find(well_.begin(), well_.end(), e) != well_.end())
            continue; // already a recipient
        well_.push_back(e);
        lstTo->addItem(EntryText(e));
    }
}

void frmAddressBook::RemoveSelectedFromWell() {
    // Walks backwards so that erasing index i leaves the lower indexes of lstTo and well_ in step.
    for (int i = lstTo->count() - 1; i >= 0; --i)
        if (lstTo->item(i)->isSelected()) {
            delete lstTo->takeItem(i);
            well_.erase(well_.begin() + i);
        }
}

// Shows only the entries whose name or address contains the text, and
// selects the first of them so that "To" takes it at once.
void frmAddressBook::ApplyFind(const QString& text) {
    const QString t = text.trimmed();
    lstEntries->clearSelection();
    QListWidgetItem* first = nullptr;
    for (int i = 0; i < lstEntries->count(); ++i) {
        const AddressEntryPtr& e = entries_[size_t(i)];
        const bool match = t.isEmpty() || e->Name().contains(t, Qt::CaseInsensitive) ||
                           e->Address().contains(t, Qt::CaseInsensitive);
        lstEntries->item(i)->setHidden(!match);
        if (match && !first)
            first = lstEntries->item(i);
    }
    // An empty find text shows every row and selects none.
    if (first && !t.isEmpty()) {
        first->setSelected(true);
        lstEntries->setCurrentItem(first);
    }
}

std::vector<AddressEntryPtr> frmAddressBook::Chosen() const {
    // The recipients in the order they were added.
    return well_;
}
