// The profile chooser that a logon without a profile name shows, the profile
// editor (also reached from the settings dialog) and the recipient chooser.
#pragma once

#include "core/mail/Mail.h"
#include "core/mail/Profiles.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QListWidget;
class QPushButton;

class frmProfiles : public QDialog {
    Q_OBJECT
public:
    explicit frmProfiles(QWidget* parent = nullptr);
    QString ChosenProfile() const;
    QComboBox* cboProfiles;

private:
    void Fill(const QString& select);
};

class frmProfileEditor : public QDialog {
    Q_OBJECT
public:
    frmProfileEditor(const QString& profileName, QWidget* parent = nullptr);
    QString SavedName() const { return saved_; }

    QLineEdit *txtName, *txtSenderName, *txtSenderAddress;
    QComboBox *cboStoreType, *cboStoreSecurity;
    QLineEdit *txtStorePath, *txtStoreHost, *txtStorePort, *txtStoreUser, *txtStorePassword,
        *txtStoreCert;
    QComboBox *cboTransport, *cboTransportSecurity;
    QLineEdit *txtSmtpHost, *txtSmtpPort, *txtSmtpUser, *txtSmtpPassword, *txtSmtpCert,
        *txtSendmail;
    QPlainTextEdit* txtAddressBooks;

private:
    bool Save();
    QString original_, saved_;
    // The profile as read: what the editor does not show (more stores, the
    // Outbox folder, address book names) is saved back unchanged.
    Profile loaded_;
};

// Opens the editor for a profile (a new one when the name is empty); true
// when it was saved.
bool EditMailProfile(QWidget* parent, const QString& profileName);

// The recipient chooser: the address books' entries on the left, a find
// box above them, and the recipient well on the right that the "To" button
// (or a double-click, or Enter in the list) fills. Delete takes entries out
// of the well again.
class frmAddressBook : public QDialog {
    Q_OBJECT
public:
    frmAddressBook(const QString& title, const QString& toLabel,
                   const std::vector<AddressListPtr>& books, QWidget* parent = nullptr);
    // The entries in the well, in the order they were put there.
    std::vector<AddressEntryPtr> Chosen() const;

    QLineEdit* txtFind;
    QListWidget* lstEntries;
    QPushButton* cmdTo;
    QListWidget* lstTo;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddSelectedToWell();
    void RemoveSelectedFromWell();
    void ApplyFind(const QString& text);
    std::vector<AddressEntryPtr> entries_;
    std::vector<AddressEntryPtr> well_;
};
