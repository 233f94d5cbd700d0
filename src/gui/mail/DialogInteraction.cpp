/*
 * Answers the core's questions with modal dialogs. Each chooser returns nothing when its dialog is
 * not accepted, and the certificate box returns true only for its Trust button. Every dialog is
 * parented to DialogOwner() except the password prompt, which has no parent.
 */
#include "gui/mail/DialogInteraction.h"

#include "gui/base/MainWorkspace.h"
#include "gui/mail/frmProfiles.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QObject>

std::optional<QString> DialogInteraction::ChooseProfile() {
    frmProfiles dlg(DialogOwner());
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.ChosenProfile();
}

std::optional<QString> DialogInteraction::AskPassword(const QString& prompt) {
    bool ok = false;
    // ok stays false when the prompt is cancelled, so an empty typed password still comes back as
    // a value while Cancel gives nothing.
    const QString pw = QInputDialog::getText(nullptr, QObject::tr("Mail Password"), prompt,
                                             QLineEdit::Password, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return pw;
}

std::optional<std::vector<AddressEntryPtr>>
DialogInteraction::ChooseRecipients(const QString& title, const QString& toLabel,
                                    const std::vector<AddressListPtr>& books) {
    frmAddressBook dlg(title, toLabel, books, DialogOwner());
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.Chosen();
}

bool DialogInteraction::TrustCertificate(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QObject::tr("Server Certificate"), text,
                    QMessageBox::NoButton, DialogOwner());
    QPushButton* trust =
        box.addButton(QObject::tr("&Trust this certificate"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // Cancel, Escape or closing the box all leave clickedButton other than trust, so only the
    // Trust button answers yes.
    return box.clickedButton() == trust;
}

void DialogInteraction::EndProgram() {
    // With no owner window only the event loop is left.
    if (QWidget* window = DialogOwner())
        window->close();
    QuitEventLoop();
}
