// The import dialogs: the folder choice of Import from Messages or Contacts
// (frmGetAddresses) and of Import from Message Text (frmEmailParse) with its
// filter list and frmAddImportFilter, and the address book choice
// (frmAddressBooks). OK checks the choice and stores the remembered
// settings; the command then runs the import.
#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class frmGetAddresses : public QDialog {
    Q_OBJECT
public:
    explicit frmGetAddresses(QWidget* parent);
    // Load: the folder list empty, the options as stored.
    void Form_Load();
    void AddFolder(const QString& path);
    // OK (and a double-click on a folder): refuses an empty choice, stores
    // Type and UnRead, and closes with the chosen path.
    void cmdOK_Click();
    QString ChosenPath() const { return chosen_; }

    QLabel* lblAddressImporter;
    QListWidget* lstFolders;
    QGroupBox* fraOptions;
    QCheckBox* chkImportCCandBCC;
    QCheckBox* chkUnreadOnly;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    QString chosen_;
};

class frmEmailParse : public QDialog {
    Q_OBJECT
public:
    explicit frmEmailParse(QWidget* parent);
    // Load: the folder list empty, the stored filters and UnRead.
    void Form_Load();
    void AddFolder(const QString& path);
    // OK: refuses an empty choice, stores the first ten filters and UnRead,
    // and closes with the chosen path.
    void cmdOK_Click();
    void cmdAddFilter_Click();
    void cmdRemoveFilter_Click();
    // Adds the text as a filter unless it is empty or listed (case ignored).
    void AddImportFilter(const QString& text);
    QString ChosenPath() const { return chosen_; }
    // Every listed filter, in list order (more than the ten stored ones).
    QStringList Filters() const;

    QLabel* lblAddressImporter;
    QListWidget* lstFolders;
    QLabel* lblFilters;
    QListWidget* lstImportFilters;
    QPushButton* cmdAddFilter;
    QPushButton* cmdRemoveFilter;
    QCheckBox* chkUnreadOnly;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    QString chosen_;
};

class frmAddImportFilter : public QDialog {
    Q_OBJECT
public:
    explicit frmAddImportFilter(frmEmailParse* owner);
    void cmdAdd_Click();

    QLabel* lblPrompt;
    QLineEdit* txtAddress;
    QPushButton* cmdAdd;
    QPushButton* cmdCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmEmailParse* owner_;
};

class frmAddressBooks : public QDialog {
    Q_OBJECT
public:
    explicit frmAddressBooks(QWidget* parent);
    void AddBook(const QString& name);
    // OK (and a double-click): refuses an empty choice and closes with it.
    void cmdOK_Click();
    QString ChosenBook() const { return chosen_; }

    QLabel* lblPrompt;
    QListWidget* lstAddressBooks;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    QString chosen_;
};
