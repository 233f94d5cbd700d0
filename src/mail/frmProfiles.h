// The profile chooser that a logon without a profile name shows, the profile
// editor (also reached from the settings dialog) and the recipient chooser.
#pragma once

#include "mail/Mail.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QListWidget;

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
};

// Opens the editor for a profile (a new one when the name is empty); true
// when it was saved.
bool EditMailProfile(QWidget* parent, const QString& profileName);

class frmAddressBook : public QDialog {
    Q_OBJECT
public:
    frmAddressBook(const QString& title, const QString& toLabel,
                   const std::vector<AddressListPtr>& books, QWidget* parent = nullptr);
    std::vector<AddressEntryPtr> Chosen() const;
    QListWidget* lstEntries;

private:
    std::vector<AddressEntryPtr> entries_;
};
