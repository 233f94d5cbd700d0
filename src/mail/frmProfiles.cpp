/*
 * Three modal dialogs are built in code. The profile chooser lists ProfileNames and starts on the
 * default profile. The profile editor loads one profile into its fields and writes it back on OK.
 * The recipient chooser flattens the entries of several address lists into one list that allows
 * multiple selection. The chooser opens the editor for New and Edit and then rebuilds its list
 * with the name the editor saved, so a new or renamed profile ends up selected. Each dialog has a
 * free function that runs it modally and reports Cancel as nullopt or false.
 */
#include "mail/frmProfiles.h"

#include "app/AppState.h"
#include "app/MessageBox.h"
#include "app/frmMain.h"
#include "mail/Credentials.h"
#include "mail/Profiles.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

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
    // OK is ignored while the combo box shows no name, for example before any profile exists, so
    // an accepted dialog always has a name for ChosenProfile to return.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!cboProfiles->currentText().isEmpty())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(cmdNew, &QPushButton::clicked, this, [this] {
        // An empty name makes the editor start blank, apart from the sendmail command. After a
        // save, Fill selects the new profile.
        frmProfileEditor ed(QString(), this);
        if (ed.exec() == QDialog::Accepted)
            Fill(ed.SavedName());
    });
    connect(cmdEdit, &QPushButton::clicked, this, [this] {
        // Edit does nothing when no profile is selected.
        if (cboProfiles->currentText().isEmpty())
            return;
        frmProfileEditor ed(cboProfiles->currentText(), this);
        if (ed.exec() == QDialog::Accepted)
            Fill(ed.SavedName());
    });
    // If the default name is empty or not among the profiles, findText fails and the combo box
    // stays on its first item.
    Fill(DefaultProfileName());
}

// Rebuilds the list from ProfileNames. After clear and addItems, QComboBox selects the first item,
// or none when the list is empty. `select` replaces that choice only when it is found.
void frmProfiles::Fill(const QString& select) {
    cboProfiles->clear();
    cboProfiles->addItems(ProfileNames());
    const int i = cboProfiles->findText(select);
    if (i >= 0)
        cboProfiles->setCurrentIndex(i);
}

QString frmProfiles::ChosenProfile() const {
    return cboProfiles->currentText();
}

// Returns nullopt when the dialog is cancelled or closed. Otherwise it returns the name shown in
// the combo box.
std::optional<QString> ShowProfileChooser() {
    frmProfiles dlg(App().MainForm);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.ChosenProfile();
}

// ---- editor ----

frmProfileEditor::frmProfileEditor(const QString& profileName, QWidget* parent)
    : QDialog(parent), original_(profileName) {
    setWindowTitle(tr("Mail Profile"));
    auto* v = new QVBoxLayout(this);
    // Each field is a QLineEdit owned by the dialog. The lambda only shortens the rows below.
    auto line = [this] { return new QLineEdit(this); };
    auto* who = new QFormLayout;
    who->addRow(tr("Profile name:"), txtName = line());
    who->addRow(tr("Your name:"), txtSenderName = line());
    who->addRow(tr("Your e-mail address:"), txtSenderAddress = line());
    v->addLayout(who);

    // Only one store is edited. The constructor shows the profile's first store, and Save writes
    // exactly one.
    auto* store = new QGroupBox(tr("Messages"), this);
    auto* sf = new QFormLayout(store);
    cboStoreType = new QComboBox(this);
    cboStoreType->addItems({QStringLiteral("Maildir"), QStringLiteral("IMAP")});
    sf->addRow(tr("Store:"), cboStoreType);
    sf->addRow(tr("Maildir folder:"), txtStorePath = line());
    sf->addRow(tr("IMAP server:"), txtStoreHost = line());
    sf->addRow(tr("Port:"), txtStorePort = line());
    cboStoreSecurity = new QComboBox(this);
    cboStoreSecurity->addItems({QStringLiteral("IMAPS"), QStringLiteral("STARTTLS")});
    sf->addRow(tr("Security:"), cboStoreSecurity);
    sf->addRow(tr("User name:"), txtStoreUser = line());
    sf->addRow(tr("Password:"), txtStorePassword = line());
    sf->addRow(tr("Trusted certificate file:"), txtStoreCert = line());
    v->addWidget(store);

    auto* out = new QGroupBox(tr("Sending"), this);
    auto* of = new QFormLayout(out);
    cboTransport = new QComboBox(this);
    cboTransport->addItems(
        {QStringLiteral("None"), QStringLiteral("SMTP"), QStringLiteral("Sendmail")});
    of->addRow(tr("Transport:"), cboTransport);
    of->addRow(tr("SMTP server:"), txtSmtpHost = line());
    of->addRow(tr("Port:"), txtSmtpPort = line());
    cboTransportSecurity = new QComboBox(this);
    cboTransportSecurity->addItems(
        {QStringLiteral("STARTTLS"), QStringLiteral("SMTPS"), QStringLiteral("None")});
    of->addRow(tr("Security:"), cboTransportSecurity);
    of->addRow(tr("User name:"), txtSmtpUser = line());
    of->addRow(tr("Password:"), txtSmtpPassword = line());
    of->addRow(tr("Trusted certificate file:"), txtSmtpCert = line());
    of->addRow(tr("Sendmail command:"), txtSendmail = line());
    v->addWidget(out);

    v->addWidget(new QLabel(tr("Address books (vCard files or folders, one a line):"), this));
    txtAddressBooks = new QPlainTextEdit(this);
    v->addWidget(txtAddressBooks);
    // The password fields are never filled from the profile. An empty field on OK leaves the
    // stored password untouched, which the "unchanged" placeholder tells the user.
    txtStorePassword->setEchoMode(QLineEdit::Password);
    txtSmtpPassword->setEchoMode(QLineEdit::Password);
    txtStorePassword->setPlaceholderText(tr("unchanged"));
    txtSmtpPassword->setPlaceholderText(tr("unchanged"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (Save())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    Profile p;
    // When the name is empty or ReadProfile fails, the fields stay empty and only the sendmail
    // command gets a default.
    if (!profileName.isEmpty() && ReadProfile(profileName, &p)) {
        txtName->setText(p.name);
        txtSenderName->setText(p.senderName);
        txtSenderAddress->setText(p.senderAddress);
        if (!p.stores.empty()) {
            const StoreConfig& s = p.stores.front();
            // On these non-editable combo boxes, setCurrentText with a value that is not in the
            // list keeps the current item. An unknown type therefore shows as Maildir.
            cboStoreType->setCurrentText(s.type);
            txtStorePath->setText(s.path);
            txtStoreHost->setText(s.host);
            // Port 0 is shown as an empty field, and Save turns empty text back into 0, so an
            // unset port stays unset.
            txtStorePort->setText(s.port ? QString::number(s.port) : QString());
            cboStoreSecurity->setCurrentText(s.security);
            txtStoreUser->setText(s.user);
            txtStoreCert->setText(s.trustedCertificate);
        }
        cboTransport->setCurrentText(p.transport.type);
        txtSmtpHost->setText(p.transport.host);
        txtSmtpPort->setText(p.transport.port ? QString::number(p.transport.port) : QString());
        cboTransportSecurity->setCurrentText(p.transport.security);
        txtSmtpUser->setText(p.transport.user);
        txtSmtpCert->setText(p.transport.trustedCertificate);
        txtSendmail->setText(p.transport.command);
        QStringList books;
        for (const auto& b : p.addressBooks)
            books << b.path;
        txtAddressBooks->setPlainText(books.join(QLatin1Char('\n')));
    } else {
        txtSendmail->setText(QStringLiteral("/usr/sbin/sendmail"));
    }
}

bool frmProfileEditor::Save() {
    // The name is trimmed and must be non-empty, must differ from "General" in any case, and must
    // contain no slash or backslash. " Work " is saved as "Work", and "general" is refused.
    const QString name = txtName->text().trimmed();
    if (name.isEmpty() || name.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        ShowMessageBox(tr("Please enter a profile name without \"/\" or \"\\\"."),
                       MsgStyle::Exclamation);
        return false;
    }
    // A name already taken by another profile is refused, while saving under the unchanged name is
    // allowed. QStringList::contains compares case-sensitively here.
    if (name != original_ && ProfileNames().contains(name)) {
        ShowMessageBox(tr("A profile named \"%1\" already exists.").arg(name),
                       MsgStyle::Exclamation);
        return false;
    }
    Profile p;
    p.name = name;
    p.senderName = txtSenderName->text().trimmed();
    p.senderAddress = txtSenderAddress->text().trimmed();
    StoreConfig s;
    s.type = cboStoreType->currentText();
    // An IMAP store takes its host as its name; any other store type is named "Mail".
    s.name =
        s.type == QLatin1String("IMAP") ? txtStoreHost->text().trimmed() : QStringLiteral("Mail");
    s.path = txtStorePath->text().trimmed();
    s.host = txtStoreHost->text().trimmed();
    // toInt yields 0 for empty or non-numeric text. The SMTP transport reads port 0 as "use 465 or
    // 587".
    s.port = txtStorePort->text().toInt();
    s.security = cboStoreSecurity->currentText();
    s.user = txtStoreUser->text().trimmed();
    s.trustedCertificate = txtStoreCert->text().trimmed();
    p.stores.push_back(s);
    p.transport.type = cboTransport->currentText();
    p.transport.host = txtSmtpHost->text().trimmed();
    p.transport.port = txtSmtpPort->text().toInt();
    p.transport.security = cboTransportSecurity->currentText();
    p.transport.user = txtSmtpUser->text().trimmed();
    p.transport.trustedCertificate = txtSmtpCert->text().trimmed();
    p.transport.command = txtSendmail->text().trimmed();
    // Each non-blank line becomes one address book, trimmed and with an empty name. "a.vcf\n\n b/
    // " gives two books.
    for (const QString& l :
         txtAddressBooks->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!l.trimmed().isEmpty())
            p.addressBooks.push_back({QString(), l.trimmed()});
    // A rename removes the old profile before the new one is written. A new profile has an empty
    // original_, so nothing is removed.
    if (!original_.isEmpty() && original_ != name)
        RemoveProfile(original_);
    WriteProfile(p);
    // The first profile ever saved becomes the default.
    if (DefaultProfileName().isEmpty())
        SetDefaultProfileName(name);
    // Passwords go to the keyring only; without one they are asked at logon.
    bool keyringMissing = false;
    // Keyring writes use the saved name, so after a rename a password is stored only if it was
    // typed again. keyringMissing collects a failure from either write.
    if (!txtStorePassword->text().isEmpty())
        keyringMissing |=
            !KeyringWrite(CredentialKey(name, QStringLiteral("store1")), txtStorePassword->text());
    if (!txtSmtpPassword->text().isEmpty())
        keyringMissing |= !KeyringWrite(CredentialKey(name, QStringLiteral("transport")),
                                        txtSmtpPassword->text());
    // The typed passwords are cleared from the widgets once they have been handed to the keyring.
    txtStorePassword->clear();
    txtSmtpPassword->clear();
    if (keyringMissing)
        ShowMessageBox(tr("No desktop keyring is available, so the password was not saved. "
                          "Rostrel will ask for it when it logs on."),
                       MsgStyle::Information);
    // SavedName returns this name, and the chooser uses it to select the profile after New or
    // Edit.
    saved_ = name;
    return true;
}

// Returns true only when Save succeeded and the dialog was accepted.
bool EditMailProfile(QWidget* parent, const QString& profileName) {
    frmProfileEditor ed(profileName, parent);
    return ed.exec() == QDialog::Accepted;
}

// ---- recipient chooser ----

frmAddressBook::frmAddressBook(const QString& title, const QString& toLabel,
                               const std::vector<AddressListPtr>& books, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    auto* v = new QVBoxLayout(this);
    // The '&' shortcut markers are stripped from the label text before it is shown.
    QString label = toLabel;
    label.remove(QLatin1Char('&'));
    v->addWidget(new QLabel(label, this));
    lstEntries = new QListWidget(this);
    lstEntries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v->addWidget(lstEntries);
    // entries_ and the list rows grow together, so row i always shows entries_[i]; Chosen depends
    // on that. Entries whose DisplayType is 1 are shown as "Name (list)", and all others as "Name
    // <address>".
    for (const auto& b : books) {
        for (const auto& e : *b->AddressEntries()) {
            entries_.push_back(e);
            lstEntries->addItem(e->DisplayType() == 1
                                    ? e->Name() + tr(" (list)")
                                    : QStringLiteral("%1 <%2>").arg(e->Name(), e->Address()));
        }
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Returns the selected entries in list order, not in the order they were clicked.
std::vector<AddressEntryPtr> frmAddressBook::Chosen() const {
    std::vector<AddressEntryPtr> out;
    for (int i = 0; i < lstEntries->count(); ++i)
        if (lstEntries->item(i)->isSelected())
            out.push_back(entries_[size_t(i)]);
    return out;
}

// Returns nullopt on Cancel. OK with nothing selected returns an empty vector, which is different
// from Cancel.
std::optional<std::vector<AddressEntryPtr>>
ShowRecipientChooser(const QString& title, const QString& toLabel,
                     const std::vector<AddressListPtr>& books) {
    frmAddressBook dlg(title, toLabel, books, App().MainForm);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.Chosen();
}
