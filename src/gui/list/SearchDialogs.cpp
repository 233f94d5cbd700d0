/*
 * Builds the Find, Filter and Show Only dialogs on SmallInputDialog, each with its own prompt,
 * default button, help topic and history family, and hands the entered text to the matching
 * command. Filter and Show Only hide themselves, thin the list while still inside exec and then
 * accept. Find only hides, and FindCommand then decides whether the dialog stays loaded.
 */
#include "gui/list/SearchDialogs.h"

#include "core/base/MessageBox.h"
#include "core/list/History.h"
#include "gui/list/SearchCommands.h"
#include "gui/help/ContextHelp.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

frmFind::frmFind(QWidget* parent)
    : SmallInputDialog(parent, QStringLiteral("frmFind"), tr("Find"),
                       tr("Find the first address that contains the following text:"), tr("Find"),
                       ReadHistory(Settings::Family::FindHistory)) {
    lblPrompt->setObjectName(QStringLiteral("Label2"));
    cboTexts->setObjectName(QStringLiteral("cboFinds"));
    cmdDefault->setObjectName(QStringLiteral("cmdFind"));
    connect(cmdDefault, &QPushButton::clicked, this, &frmFind::cmdFind_Click);
    // Topic 14 is also the help topic of the Find command row in RegisterSearchCommands.
    InstallContextHelp(this, 14, HelpShow::Popup);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

frmFilter::frmFilter(QWidget* parent)
    : SmallInputDialog(parent, QStringLiteral("frmFilter"), tr("Filter"),
                       tr("Remove all addresses that contain the following text:"),
                       tr("Apply Filter"), ReadHistory(Settings::Family::FilterHistory)) {
    lblPrompt->setObjectName(QStringLiteral("Label1"));
    cboTexts->setObjectName(QStringLiteral("cboFilters"));
    cmdDefault->setObjectName(QStringLiteral("cmdApplyFilter"));
    connect(cmdDefault, &QPushButton::clicked, this, &frmFilter::cmdApplyFilter_Click);
    // Topic 12 matches the Filter command row's help topic.
    InstallContextHelp(this, 12, HelpShow::Popup);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmFilter::cmdApplyFilter_Click() {
    const QString text = Text();
    // An empty text leaves the dialog open for another try.
    if (text.isEmpty()) {
        ShowMessageBox(tr("No filter was entered."), MsgStyle::Information);
        return;
    }
    // Hidden before the thinning runs, so the list is changed with the dialog off screen.
    hide();
    FilterAddresses(text);
    accept();
}

frmSearch::frmSearch(QWidget* parent)
    : SmallInputDialog(parent, QStringLiteral("frmSearch"), tr("Show Only"),
                       tr("Show only addresses that contain the following text:"), tr("Search"),
                       ReadHistory(Settings::Family::SearchHistory)) {
    lblPrompt->setObjectName(QStringLiteral("Label2"));
    cboTexts->setObjectName(QStringLiteral("cboSearches"));
    cmdDefault->setObjectName(QStringLiteral("cmdSearch"));
    connect(cmdDefault, &QPushButton::clicked, this, &frmSearch::cmdSearch_Click);
    InstallContextHelp(this, 13, HelpShow::Popup);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmSearch::cmdSearch_Click() {
    const QString text = Text();
    // Same as Filter: an empty text keeps the dialog open, and a non-empty one removes the entries
    // that lack it.
    if (text.isEmpty()) {
        ShowMessageBox(tr("No search criteria was entered."), MsgStyle::Information);
        return;
    }
    hide();
    ShowOnlyAddresses(text);
    accept();
}
