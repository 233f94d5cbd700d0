// The profile chooser that a logon without a profile name shows, the profile
// editor (also reached from the settings dialog) and the recipient chooser.
#pragma once

#include "core/mail/Mail.h"
#include "core/mail/ProfileTest.h"
#include "core/mail/Profiles.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QSpinBox;
class QDialogButtonBox;
class QLabel;
class QStackedWidget;
class QTabWidget;
class QLineEdit;
class QPlainTextEdit;
class QListWidget;
class QPushButton;
class QTimer;

class frmProfiles : public QDialog {
    Q_OBJECT
public:
    explicit frmProfiles(QWidget* parent = nullptr);
    QString ChosenProfile() const;
    QComboBox* cboProfiles;

private:
    void Fill(const QString& select);
};

// The profile editor: a page for each part of a mail setup (identity,
// incoming mail, sending, address books), showing only the fields of the
// kind chosen on each. Test logs on to the servers without saving.
class frmProfileEditor : public QDialog {
    Q_OBJECT
public:
    frmProfileEditor(const QString& profileName, QWidget* parent = nullptr);
    QString SavedName() const { return saved_; }
    // The profile as the fields describe it (not saved).
    Profile FromFields() const;
    // Checks the fields; tells the user and returns false when one is wrong.
    bool CheckFields();
    // Runs the test of the profile as the fields describe it and shows the
    // report.
    void TestProfile();

    QTabWidget* tabPages;
    QLineEdit *txtName, *txtSenderName, *txtSenderAddress;
    // Incoming mail: the kind ("Maildir" or "IMAP" as item data) and a page
    // of fields for each.
    QComboBox* cboStoreType;
    QStackedWidget* stkStore;
    QLineEdit* txtStorePath;
    QPushButton* cmdBrowseStorePath;
    QComboBox* cboStoreSecurity;
    QLineEdit *txtStoreHost, *txtStorePort, *txtStoreUser, *txtStorePassword, *txtStoreCert;
    QPushButton* cmdBrowseStoreCert;
    // Sending: "None", "SMTP" or "Sendmail" as item data.
    QComboBox* cboTransport;
    QStackedWidget* stkTransport;
    QComboBox* cboTransportSecurity;
    QLineEdit *txtSmtpHost, *txtSmtpPort, *txtSmtpUser, *txtSmtpPassword, *txtSmtpCert,
        *txtSendmail;
    QPushButton *cmdBrowseSmtpCert, *cmdBrowseSendmail;
    QLabel *lblStorePasswordNote, *lblSmtpPasswordNote;
    // Sending to a list.
    QCheckBox *chkSkipRefused, *chkListUnsubscribe;
    QSpinBox *spnPerMinute, *spnPerHour, *spnConnections;
    // Address books: vCard files or folders.
    QListWidget* lstAddressBooks;
    QPushButton *cmdAddBookFile, *cmdAddBookFolder, *cmdRemoveBook;
    // Lists: keep removed addresses out (off unless chosen).
    QCheckBox* chkKeepRemovedOut;
    QPushButton* cmdTest;
    QDialogButtonBox* buttons;

private:
    bool Save();
    void ShowKinds();
    QString original_, saved_;
    // The profile as read: what the editor does not show (more stores, the
    // Outbox folder, address book names) is saved back unchanged.
    Profile loaded_;
};

// The Test of a profile: its steps as they go, a Cancel that ends it at
// once, then the report; where a server's certificate is not trusted, its
// details and "Trust this certificate", which keeps the certificate in the
// profile's folder, names it for each server that presented it, and tests
// again.
class frmProfileTest : public QDialog {
    Q_OBJECT
public:
    frmProfileTest(const Profile& profile, const ProfileTestPasswords& passwords,
                   QWidget* parent = nullptr);
    ~frmProfileTest() override;
    // The profile as tested last: with the certificates the user trusted.
    const Profile& Tested() const { return profile_; }
    bool Running() const { return bool(run_); }
    const ProfileTestReport& Report() const { return report_; }

    QLabel* lblStep;
    QPlainTextEdit* txtReport;
    QLabel* lblTrust;
    QPushButton* cmdTrust;
    QPushButton* cmdClose; // "Cancel" while the test runs

private:
    void Start();
    void Look();
    void Finish();
    void Trust();
    Profile profile_;
    ProfileTestPasswords passwords_;
    std::unique_ptr<ProfileTestRun> run_;
    ProfileTestReport report_;
    QTimer* timer_;
};

// Opens the editor for a profile (a new one when the name is empty). The
// name it was saved under, or empty when it was cancelled.
QString EditMailProfile(QWidget* parent, const QString& profileName);

// The folder chooser of the editor's Browse buttons for folders (tests
// install a scripted one): the chosen folder, or empty on Cancel.
using FolderChooserFn =
    std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
void SetFolderChooser(FolderChooserFn chooser);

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
