/*
 * Builds the fixed-size, modal About dialog with the icon, title, description and licence texts
 * placed at fixed TwipsRect positions and one OK button that accepts it. AboutCommand clears the
 * status text, runs the dialog on the stack until it closes and then calls ShowAddressCount. F1 in
 * the dialog opens help topic 2 in the help window, which HelpWindowFor places under this modal
 * dialog while it is open.
 */
#include "gui/help/frmAbout.h"

#include "core/base/AppState.h"
#include "core/base/Constants.h"
#include "core/base/StatusText.h"
#include "core/list/AddressCount.h"
#include "gui/base/DialogHelpers.h"
#include "gui/base/FitTexts.h"
#include "gui/base/MainWorkspace.h"
#include "gui/help/ContextHelp.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

frmAbout::frmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(tr("About ") + kAppTitle);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFixedSize(TwipsToPixelsX(5520), TwipsToPixelsY(2820));

    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    // The application's window icon is used when one is set; otherwise the icon comes from the
    // :/rostrel.svg resource.
    const QIcon icon = QApplication::windowIcon().isNull()
                           ? QIcon(QStringLiteral(":/rostrel.svg"))
                           : QApplication::windowIcon();
    picIcon->setPixmap(icon.pixmap(32, 32));
    picIcon->setGeometry(TwipsRect(240, 240, 600, 600));

    lblApp = new QLabel(kAppTitle, this);
    lblApp->setObjectName(QStringLiteral("lblApp"));
    QFont bold = lblApp->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    lblApp->setFont(bold);
    lblApp->setGeometry(TwipsRect(1080, 210, 4200, 420));

    lblDescription = new QLabel(tr("E-mail address manager and responsible mailer"), this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setWordWrap(true);
    lblDescription->setGeometry(TwipsRect(1080, 660, 4200, 480));

    lblLicence = new QLabel(kLicenceText, this);
    lblLicence->setObjectName(QStringLiteral("lblLicence"));
    lblLicence->setWordWrap(true);
    lblLicence->setGeometry(TwipsRect(1080, 1170, 4200, 720));

    DrawEtchedLine(this, 120, 2040, 5400, 2040);

    cmdQuit = new QPushButton(tr("&OK"), this);
    cmdQuit->setObjectName(QStringLiteral("cmdQuit"));
    cmdQuit->setGeometry(TwipsRect(4200, 2220, 1125, 375));
    // Being the default button, Enter accepts the dialog.
    cmdQuit->setDefault(true);
    connect(cmdQuit, &QPushButton::clicked, this, &QDialog::accept);

    InstallContextHelp(this, 2, HelpShow::Window);
    // Runs after every label has its text and font, so the sizes it works from are final.
    GrowToFitTexts(this);
}

void frmAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Called after the base handler, on each showing, so the dialog is centred at its final size.
    CenterForm(this);
}

void AboutCommand() {
    SetStatusText(QString());
    // A stack object: exec() blocks until the dialog closes, and the dialog is destroyed when the
    // command returns.
    frmAbout about(DialogOwner());
    about.exec();
    ShowAddressCount();
}
