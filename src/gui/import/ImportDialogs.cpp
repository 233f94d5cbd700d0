/*
 * Builds the three import dialogs and the filter-adding box with Qt layouts. Each is modal,
 * centred, has no minimise or maximise button, and has a minimum size given in twips. The command
 * creates a dialog with empty lists, fills it through AddFolder or AddBook, and then calls exec.
 * OK takes the single selected item, refuses an empty choice with a message, hides, stores the
 * remembered options, and accepts with the choice kept in chosen_, which the accessors return.
 * frmAddImportFilter writes each new filter straight into its owning frmEmailParse list.
 */
#include "gui/import/ImportDialogs.h"

#include "core/base/AppState.h"
#include "core/base/MessageBox.h"
#include "core/base/Settings.h"
#include "gui/base/DialogHelpers.h"
#include "gui/base/FitTexts.h"
#include "gui/help/ContextHelp.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

void MakeFixedModal(QDialog* d, const QString& name, const QString& caption) {
    d->setObjectName(name);
    d->setWindowTitle(caption);
    d->setModal(true);
    // CustomizeWindowHint with only the title and close hints leaves out the minimise and maximise
    // buttons.
    d->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint);
}

// One folder at a time; a horizontal scroll bar appears when a path is wider than the list.
QListWidget* FolderList(QWidget* parent) {
    auto* l = new QListWidget(parent);
    l->setObjectName(QStringLiteral("lstFolders"));
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return l;
}

QString SelectedText(const QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    // Empty when nothing is current or the current item is deselected; each OK handler treats
    // empty as no choice.
    return item && item->isSelected() ? item->text() : QString();
}

QHBoxLayout* ButtonRow(QPushButton* ok, QPushButton* cancel) {
    auto* row = new QHBoxLayout;
    // The leading stretch pushes OK and Cancel to the right edge.
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

QFrame* Separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}


// A push button with the object name tests and help find it by.
QPushButton* NamedButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

// ---- frmGetAddresses ----

frmGetAddresses::frmGetAddresses(QWidget* parent) : QDialog(parent) {
    MakeFixedModal(this, QStringLiteral("frmGetAddresses"),
                   tr("Import from Messages or Contacts"));
    InstallContextHelp(this, 8, HelpShow::Popup);
    lblAddressImporter = new QLabel(tr("Choose one of your available Mail folders."), this);
    lstFolders = FolderList(this);
    fraOptions = new QGroupBox(tr("Import Options"), this);
    chkImportCCandBCC = new QCheckBox(tr("Also look in the CC and BCC address fields."), fraOptions);
    chkImportCCandBCC->setObjectName(QStringLiteral("chkImportCCandBCC"));
    chkUnreadOnly = new QCheckBox(tr("Search unread messages only."), fraOptions);
    chkUnreadOnly->setObjectName(QStringLiteral("chkUnreadOnly"));
    auto* options = new QVBoxLayout(fraOptions);
    options->addWidget(chkImportCCandBCC);
    options->addWidget(chkUnreadOnly);
    cmdOK = NamedButton(tr("OK"), QStringLiteral("cmdOK"), this);
    cmdOK->setDefault(true);
    cmdCancel = NamedButton(tr("Cancel"), QStringLiteral("cmdCancel"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblAddressImporter);
    layout->addWidget(lstFolders, 1);
    layout->addWidget(fraOptions);
    layout->addWidget(Separator(this));
    layout->addLayout(ButtonRow(cmdOK, cmdCancel));
    // At least 5400 by 4800 twips, converted to pixels for each axis.
    FixSizeAtLeast(this, QSize(TwipsToPixelsX(5400), TwipsToPixelsY(4800)));
    connect(cmdOK, &QPushButton::clicked, this, &frmGetAddresses::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double-click goes through the same checks as OK.
    connect(lstFolders, &QListWidget::itemDoubleClicked, this, [this] { cmdOK_Click(); });
    // Runs in the constructor, before the command adds folders; calling it later would empty the
    // folder list again.
    Form_Load();
}

void frmGetAddresses::Form_Load() {
    App().CancelRequested = false;
    CenterForm(this);
    lstFolders->clear();
    // Only the stored text "CcBcc" checks the box; any other value, including none, leaves it
    // clear.
    chkImportCCandBCC->setChecked(AppSettings().Text(Settings::Key::Type) ==
                                  QLatin1String("CcBcc"));
    chkUnreadOnly->setChecked(AppSettings().Text(Settings::Key::UnRead) == QLatin1String("Only"));
}

void frmGetAddresses::AddFolder(const QString& path) {
    lstFolders->addItem(path);
}

void frmGetAddresses::cmdOK_Click() {
    const QString path = SelectedText(lstFolders);
    if (path.isEmpty()) {
        ShowMessageBox(tr("No mail folder was selected."), MsgStyle::Information);
        return;
    }
    hide();
    // Options are stored only once a folder was chosen; Cancel leaves the stored ones as they
    // were.
    AppSettings().SetText(Settings::Key::Type, chkImportCCandBCC->isChecked()
                                                   ? QStringLiteral("CcBcc")
                                                   : QStringLiteral("To"));
    AppSettings().SetText(Settings::Key::UnRead, chkUnreadOnly->isChecked()
                                                     ? QStringLiteral("Only")
                                                     : QStringLiteral("All"));
    chosen_ = path;
    accept();
}

// ---- frmEmailParse ----

frmEmailParse::frmEmailParse(QWidget* parent) : QDialog(parent) {
    MakeFixedModal(this, QStringLiteral("frmEmailParse"), tr("Import from Message Text"));
    InstallContextHelp(this, 8, HelpShow::Popup);
    lblAddressImporter = new QLabel(tr("Choose one of your available Mail folders."), this);
    lstFolders = FolderList(this);
    lblFilters = new QLabel(tr("Addresses containing these words will not be imported:"), this);
    lstImportFilters = new QListWidget(this);
    lstImportFilters->setObjectName(QStringLiteral("lstImportFilters"));
    lstImportFilters->setSelectionMode(QAbstractItemView::SingleSelection);
    cmdAddFilter = NamedButton(tr("<< Add"), QStringLiteral("cmdAddFilter"), this);
    cmdRemoveFilter = NamedButton(tr("Remove >>"), QStringLiteral("cmdRemoveFilter"), this);
    chkUnreadOnly = new QCheckBox(tr("Search unread messages only."), this);
    chkUnreadOnly->setObjectName(QStringLiteral("chkUnreadOnly"));
    cmdOK = NamedButton(tr("OK"), QStringLiteral("cmdOK"), this);
    cmdOK->setDefault(true);
    cmdCancel = NamedButton(tr("Cancel"), QStringLiteral("cmdCancel"), this);

    auto* filterButtons = new QVBoxLayout;
    filterButtons->addStretch();
    filterButtons->addWidget(cmdAddFilter);
    filterButtons->addWidget(cmdRemoveFilter);
    filterButtons->addStretch();
    auto* filterColumn = new QVBoxLayout;
    filterColumn->addWidget(lblFilters);
    filterColumn->addWidget(lstImportFilters, 1);
    auto* folderColumn = new QVBoxLayout;
    folderColumn->addWidget(lblAddressImporter);
    folderColumn->addWidget(lstFolders, 1);
    auto* top = new QHBoxLayout;
    // The folder column takes three parts of the width and the filter column two, with the Add and
    // Remove buttons between them.
    top->addLayout(folderColumn, 3);
    top->addLayout(filterButtons);
    top->addLayout(filterColumn, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(chkUnreadOnly);
    layout->addWidget(Separator(this));
    layout->addLayout(ButtonRow(cmdOK, cmdCancel));
    FixSizeAtLeast(this, QSize(TwipsToPixelsX(8400), TwipsToPixelsY(4800)));
    connect(cmdOK, &QPushButton::clicked, this, &frmEmailParse::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdAddFilter, &QPushButton::clicked, this, &frmEmailParse::cmdAddFilter_Click);
    connect(cmdRemoveFilter, &QPushButton::clicked, this, &frmEmailParse::cmdRemoveFilter_Click);
    connect(lstFolders, &QListWidget::itemDoubleClicked, this, [this] { cmdOK_Click(); });
    Form_Load();
}

void frmEmailParse::Form_Load() {
    App().CancelRequested = false;
    CenterForm(this);
    lstFolders->clear();
    lstImportFilters->clear();
    const Settings& s = AppSettings();
    // Reading stops at the first empty entry, so a filter stored after a gap is never listed.
    for (int i = Settings::FirstIndex(Settings::Family::ImportFilter);
         i <= Settings::LastIndex(Settings::Family::ImportFilter); ++i) {
        const QString f = s.Entry(Settings::Family::ImportFilter, i);
        if (f.isEmpty())
            break;
        lstImportFilters->addItem(f);
    }
    chkUnreadOnly->setChecked(s.Text(Settings::Key::UnRead) == QLatin1String("Only"));
}

void frmEmailParse::AddFolder(const QString& path) {
    lstFolders->addItem(path);
}

QStringList frmEmailParse::Filters() const {
    QStringList out;
    for (int i = 0; i < lstImportFilters->count(); ++i)
        out << lstImportFilters->item(i)->text();
    return out;
}

void frmEmailParse::cmdOK_Click() {
    const QString path = SelectedText(lstFolders);
    if (path.isEmpty()) {
        ShowMessageBox(tr("No mail folder was selected."), MsgStyle::Information);
        return;
    }
    hide();
    // The stored filters are exactly the first ten listed ones; an empty
    // entry ends them when they are read again.
    const QStringList filters = Filters();
    const int first = Settings::FirstIndex(Settings::Family::ImportFilter);
    const int last = Settings::LastIndex(Settings::Family::ImportFilter);
    // Every slot is written: with 3 filters, the first three slots get them and each later slot is
    // emptied; filters past the last slot are not stored.
    for (int i = first; i <= last; ++i) {
        const int at = i - first;
        AppSettings().SetEntry(Settings::Family::ImportFilter, i,
                               at < filters.size() ? filters[at] : QString());
    }
    // UnRead is stored as "Only" or "All"; this is the same key frmGetAddresses reads and writes.
    AppSettings().SetText(Settings::Key::UnRead, chkUnreadOnly->isChecked()
                                                     ? QStringLiteral("Only")
                                                     : QStringLiteral("All"));
    chosen_ = path;
    accept();
}

void frmEmailParse::cmdAddFilter_Click() {
    // The add box stays open over this dialog and adds through AddImportFilter, so the list grows
    // while it is open.
    frmAddImportFilter dialog(this);
    dialog.exec();
}

void frmEmailParse::cmdRemoveFilter_Click() {
    QListWidgetItem* item = lstImportFilters->currentItem();
    // Only a current item that is still selected is removed; takeItem gives the item back to the
    // caller, so it is deleted here.
    if (item && item->isSelected())
        delete lstImportFilters->takeItem(lstImportFilters->row(item));
}

void frmEmailParse::AddImportFilter(const QString& text) {
    if (text.isEmpty())
        return;
    for (int i = 0; i < lstImportFilters->count(); ++i)
        if (lstImportFilters->item(i)->text().compare(text, Qt::CaseInsensitive) == 0) {
            ShowMessageBox(tr("This filter already exists in your filter list."),
                           MsgStyle::Information);
            return;
        }
    lstImportFilters->addItem(text);
}

// ---- frmAddImportFilter ----

frmAddImportFilter::frmAddImportFilter(frmEmailParse* owner) : QDialog(owner), owner_(owner) {
    MakeFixedModal(this, QStringLiteral("frmAddImportFilter"), tr("Add Address Filter"));
    lblPrompt = new QLabel(tr("Enter the word, phrase, or address filter."), this);
    txtAddress = new QLineEdit(this);
    txtAddress->setObjectName(QStringLiteral("txtAddress"));
    // Lets eventFilter select the whole text whenever the box gains focus.
    txtAddress->installEventFilter(this);
    cmdAdd = NamedButton(tr("&Add"), QStringLiteral("cmdAdd"), this);
    cmdAdd->setDefault(true);
    cmdCancel = NamedButton(tr("Cancel"), QStringLiteral("cmdCancel"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblPrompt);
    layout->addWidget(txtAddress);
    layout->addWidget(Separator(this));
    layout->addLayout(ButtonRow(cmdAdd, cmdCancel));
    FixSizeAtLeast(this, QSize(TwipsToPixelsX(4695), TwipsToPixelsY(1680)));
    connect(cmdAdd, &QPushButton::clicked, this, &frmAddImportFilter::cmdAdd_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    CenterForm(this);
}

void frmAddImportFilter::cmdAdd_Click() {
    const QString text = txtAddress->text();
    // Empty text does nothing here, not even a message.
    if (text.isEmpty())
        return;
    owner_->AddImportFilter(text);
    // After each add the box keeps focus with its text selected, so the next filter can be typed
    // over it; only Cancel or closing ends the dialog.
    txtAddress->setFocus();
    txtAddress->selectAll();
}

bool frmAddImportFilter::eventFilter(QObject* watched, QEvent* event) {
    // Whenever the text box gets the focus, its whole text is selected.
    if (watched == txtAddress && event->type() == QEvent::FocusIn)
        txtAddress->selectAll();
    // The focus event is passed on, not consumed.
    return QDialog::eventFilter(watched, event);
}

// ---- frmAddressBooks ----

frmAddressBooks::frmAddressBooks(QWidget* parent) : QDialog(parent) {
    MakeFixedModal(this, QStringLiteral("frmAddressBooks"), tr("Select An Address Book"));
    InstallContextHelp(this, 8, HelpShow::Popup);
    lblPrompt = new QLabel(tr("Which Address Book would you like to import from?"), this);
    lstAddressBooks = new QListWidget(this);
    lstAddressBooks->setObjectName(QStringLiteral("lstAddressBooks"));
    lstAddressBooks->setSelectionMode(QAbstractItemView::SingleSelection);
    cmdOK = NamedButton(tr("OK"), QStringLiteral("cmdOK"), this);
    cmdOK->setDefault(true);
    cmdCancel = NamedButton(tr("Cancel"), QStringLiteral("cmdCancel"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblPrompt);
    layout->addWidget(lstAddressBooks, 1);
    layout->addWidget(Separator(this));
    layout->addLayout(ButtonRow(cmdOK, cmdCancel));
    FixSizeAtLeast(this, QSize(TwipsToPixelsX(4695), TwipsToPixelsY(3600)));
    connect(cmdOK, &QPushButton::clicked, this, &frmAddressBooks::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lstAddressBooks, &QListWidget::itemDoubleClicked, this, [this] { cmdOK_Click(); });
    // This dialog has no Form_Load, so its constructor clears the cancel flag itself.
    App().CancelRequested = false;
    CenterForm(this);
}

void frmAddressBooks::AddBook(const QString& name) {
    lstAddressBooks->addItem(name);
}

void frmAddressBooks::cmdOK_Click() {
    const QString name = SelectedText(lstAddressBooks);
    if (name.isEmpty()) {
        ShowMessageBox(tr("No address book was selected."), MsgStyle::Information);
        return;
    }
    // Unlike the folder dialogs, OK here stores no settings.
    hide();
    chosen_ = name;
    accept();
}
