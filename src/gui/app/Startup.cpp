#include "gui/app/Startup.h"

#include "core/base/AppState.h"
#include "core/base/Constants.h"
#include "core/base/EventPump.h"
#include "core/base/MessageBox.h"
#include "core/mail/Logon.h"
#include "gui/app/frmMain.h"
#include "gui/base/QtMessageBox.h"
#include "gui/mail/DialogInteraction.h"

#include <QApplication>
#include <QIcon>
#include <exception>

void ShowStartupError() {
    const QString cr = QStringLiteral("\r");
    const QString text = QObject::tr("An unknown error has occurred, and") + cr + kAppName +
                         QObject::tr(" cannot start.") + cr + cr +
                         QObject::tr("Please contact %1 at").arg(kMakerName) + cr + kSupportEmail +
                         QObject::tr(" for assistance.");
    ShowMessageBox(text, MsgStyle::Exclamation, QObject::tr("Startup Error"));
}

int RunRostrel(QApplication& app) {
    QApplication::setApplicationName(kAppName);
    QApplication::setOrganizationName(kAppName);
    QApplication::setApplicationDisplayName(QString());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/rostrel.svg")));
    // The core shows its message boxes and asks its questions through the
    // program's windows.
    SetMessageBoxPresenter(std::make_unique<QtMessageBoxPresenter>());
    SetUserInteraction(std::make_unique<DialogInteraction>());

    WaitCursor hourglass;
    frmMain* window = nullptr;
    try {
        window = new frmMain;
        window->setAttribute(Qt::WA_DeleteOnClose);
        SetWorkspace(window);
        window->setEnabled(false);
        window->Load();
        if (window->StartMaximized())
            window->showMaximized();
        else
            window->show();
        DoEventsNow();
        // Logon reports its own problems; a refusal to start without a
        // session closes the window and leaves the event loop.
        CreateSessionAndLogon();
        window->setEnabled(true);
        App().StartupComplete = true;
        hourglass.Restore();
    } catch (const std::exception&) {
        hourglass.Restore();
        if (window) {
            window->hide();
            SetWorkspace(nullptr);
        }
        ShowStartupError();
        delete window;
        return 1;
    }
    return app.exec();
}
