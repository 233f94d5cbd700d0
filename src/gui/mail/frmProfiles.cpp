#include "gui/mail/frmProfiles.h"

#include "core/base/MessageBox.h"
#include "core/mail/Credentials.h"
#include "core/mail/Profiles.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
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
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!cboProfiles->currentText().isEmpty())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(cmdNew, &QPushButton::clicked, this, [this] {
        frmProfileEditor ed(QString(), this);
        if (ed.exec() == QDialog::Accepted)
            Fill(ed.SavedName());
    });
    connect(cmdEdit, &QPushButton::clicked, this, [this] {
        if (cboProfiles->currentText().isEmpty())
            return;
        frmProfileEditor ed(cboProfiles->currentText(), this);
        if (ed.exec() == QDialog::Accepted)
            Fill(ed.SavedName());
    });
    Fill(DefaultProfileName());
}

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

// ---- editor ----

frmProfileEditor::frmProfileEditor(const QString& profileName, QWidget* parent)
    : QDialog(parent), original_(profileName) {
    setWindowTitle(tr("Mail Profile"));
    auto* v = new QVBoxLayout(this);
    auto line = [this] { return new QLineEdit(this); };
    auto* who = new QFormLayout;
    who->addRow(tr("Profile name:"), txtName = line());
    who->addRow(tr("Your name:"), txtSenderName = line());
    who->addRow(tr("Your e-mail address:"), txtSenderAddress = line());
    v->addLayout(who);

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

    Profile& p = loaded_;
    if (!profileName.isEmpty() && ReadProfile(profileName, &p)) {
        txtName->setText(p.name);
        txtSenderName->setText(p.senderName);
        txtSenderAddress->setText(p.senderAddress);
        if (!p.stores.empty()) {
            const StoreConfig& s = p.stores.front();
            cboStoreType->setCurrentText(s.type);
            txtStorePath->setText(s.path);
            txtStoreHost->setText(s.host);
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
    const QString name = txtName->text().trimmed();
    if (name.isEmpty() || name.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        ShowMessageBox(tr("Please enter a profile name without \"/\" or \"\\\"."),
                       MsgStyle::Exclamation);
        return false;
    }
    if (name != original_ && ProfileNames().contains(name)) {
        ShowMessageBox(tr("A profile named \"%1\" already exists.").arg(name),
                       MsgStyle::Exclamation);
        return false;
    }
    Profile p = loaded_;
    p.name = name;
    p.senderName = txtSenderName->text().trimmed();
    p.senderAddress = txtSenderAddress->text().trimmed();
    StoreConfig s;
    s.type = cboStoreType->currentText();
    s.name =
        s.type == QLatin1String("IMAP") ? txtStoreHost->text().trimmed() : QStringLiteral("Mail");
    s.path = txtStorePath->text().trimmed();
    s.host = txtStoreHost->text().trimmed();
    s.port = txtStorePort->text().toInt();
    s.security = cboStoreSecurity->currentText();
    s.user = txtStoreUser->text().trimmed();
    s.trustedCertificate = txtStoreCert->text().trimmed();
    if (p.stores.empty())
        p.stores.push_back(s);
    else
        p.stores.front() = s; // the editor shows the first store only
    p.transport.type = cboTransport->currentText();
    p.transport.host = txtSmtpHost->text().trimmed();
    p.transport.port = txtSmtpPort->text().toInt();
    p.transport.security = cboTransportSecurity->currentText();
    p.transport.user = txtSmtpUser->text().trimmed();
    p.transport.trustedCertificate = txtSmtpCert->text().trimmed();
    p.transport.command = txtSendmail->text().trimmed();
    p.addressBooks.clear();
    for (const QString& l :
         txtAddressBooks->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString path = l.trimmed();
        if (path.isEmpty())
            continue;
        QString bookName; // a book that stays keeps its name
        for (const AddressBookConfig& b : loaded_.addressBooks)
            if (b.path == path)
                bookName = b.name;
        p.addressBooks.push_back({bookName, path});
    }
    if (!original_.isEmpty() && original_ != name) {
        RemoveProfile(original_);
        MoveProfileCredentials(original_, name, qsizetype(loaded_.stores.size()));
    }
    WriteProfile(p);
    if (DefaultProfileName().isEmpty())
        SetDefaultProfileName(name);
    // Passwords go to the keyring only; without one they are asked at logon.
    bool keyringMissing = false;
    if (!txtStorePassword->text().isEmpty())
        keyringMissing |=
            !KeyringWrite(CredentialKey(name, StoreAccount(1)), txtStorePassword->text());
    if (!txtSmtpPassword->text().isEmpty())
        keyringMissing |=
            !KeyringWrite(CredentialKey(name, TransportAccount()), txtSmtpPassword->text());
    txtStorePassword->clear();
    txtSmtpPassword->clear();
    if (keyringMissing)
        ShowMessageBox(tr("No desktop keyring is available, so the password was not saved. "
                          "Rostrel will ask for it when it logs on."),
                       MsgStyle::Information);
    saved_ = name;
    return true;
}

bool EditMailProfile(QWidget* parent, const QString& profileName) {
    frmProfileEditor ed(profileName, parent);
    return ed.exec() == QDialog::Accepted;
}

// ---- recipient chooser ----

namespace {

QString EntryText(const AddressEntryPtr& e) {
    return e->DisplayType() == 1 ? e->Name() + QObject::tr(" (list)")
                                 : QStringLiteral("%1 <%2>").arg(e->Name(), e->Address());
}

} // namespace

frmAddressBook::frmAddressBook(const QString& title, const QString& toLabel,
                               const std::vector<AddressListPtr>& books, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    auto* grid = new QGridLayout(this);
    auto* findLabel = new QLabel(tr("Type &name or select from list:"), this);
    txtFind = new QLineEdit(this);
    findLabel->setBuddy(txtFind);
    grid->addWidget(findLabel, 0, 0);
    grid->addWidget(txtFind, 1, 0);
    lstEntries = new QListWidget(this);
    lstEntries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->addWidget(lstEntries, 2, 0);
    for (const auto& b : books)
        for (const auto& e : *b->AddressEntries()) {
            entries_.push_back(e);
            lstEntries->addItem(EntryText(e));
        }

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
    connect(lstEntries, &QListWidget::itemDoubleClicked, this, &frmAddressBook::AddSelectedToWell);
    connect(txtFind, &QLineEdit::textChanged, this, &frmAddressBook::ApplyFind);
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
        if (watched == lstTo && (key == Qt::Key_Delete || key == Qt::Key_Backspace)) {
            RemoveSelectedFromWell();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmAddressBook::AddSelectedToWell() {
    for (int i = 0; i < lstEntries->count(); ++i) {
        const QListWidgetItem* item = lstEntries->item(i);
        if (!item->isSelected() || item->isHidden())
            continue;
        const AddressEntryPtr& e = entries_[size_t(i)];
        if (std::find(well_.begin(), well_.end(), e) != well_.end())
            continue; // already a recipient
        well_.push_back(e);
        lstTo->addItem(EntryText(e));
    }
}

void frmAddressBook::RemoveSelectedFromWell() {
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
    if (first && !t.isEmpty()) {
        first->setSelected(true);
        lstEntries->setCurrentItem(first);
    }
}

std::vector<AddressEntryPtr> frmAddressBook::Chosen() const {
    return well_;
}
