#include "gui/app/Startup.h"

#include "core/base/AppState.h"
#include "core/base/Constants.h"
#include "core/base/EventPump.h"
#include "core/base/MessageBox.h"
#include "core/base/SettingsStore.h"
#include "core/mail/Logon.h"
#include "gui/app/frmMain.h"
#include "gui/base/QtMessageBox.h"
#include "gui/list/ListDocument.h"
#include "gui/mail/DialogInteraction.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <exception>

void ShowStartupError(const QString& detail) {
    const QString cr = QStringLiteral("\r");
    QString text = QObject::tr("An unknown error has occurred, and") + cr + kAppName +
                   QObject::tr(" cannot start.") + cr + cr +
                   QObject::tr("Please contact %1 at").arg(kMakerName) + cr + kSupportEmail +
                   QObject::tr(" for assistance.");
    if (!detail.isEmpty())
        text += cr + cr + detail;
    ShowMessageBox(text, MsgStyle::Exclamation, QObject::tr("Startup Error"));
}

QIcon ProgramIcon() {
    // The resources live in a static library: register them before use.
    Q_INIT_RESOURCE(resources);
    return QIcon(QStringLiteral(":/rostrel.svg"));
}

QString ListFileArgument(const QStringList& arguments) {
    qsizetype first = 1;
    if (arguments.value(first) == QLatin1String("--"))
        ++first;
    const QString path = arguments.value(first);
    // The Open dialog gives a full path; the recent files and the settings
    // keep it that way.
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

bool StartRostrel(const QString& listPath) {
    WaitCursor hourglass;
    frmMain* window = nullptr;
    auto fail = [&](const QString& detail) {
        hourglass.Restore();
        if (window) {
            window->hide();
            SetWorkspace(nullptr);
        }
        ShowStartupError(detail);
        delete window;
        return false;
    };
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
        // A close asked for during start-up, now that it can run safely.
        if (window->CloseRequestedDuringStartup())
            QMetaObject::invokeMethod(
                window, [window] { window->close(); }, Qt::QueuedConnection);
        else if (!listPath.isEmpty())
            // Once the event loop runs and the window is drawn; a window
            // closed by then (logon refused) opens nothing.
            QMetaObject::invokeMethod(
                window, [listPath] { OpenListFile(listPath); }, Qt::QueuedConnection);
    } catch (const SettingFormatError& e) {
        // Name the file and the key, so that the user can mend the value.
        return fail(
            QObject::tr("Setting: %1, [%2] %3").arg(SettingsFilePath(), e.Section(), e.Key()));
    } catch (const std::exception&) {
        return fail(QString());
    }
    return true;
}

int RunRostrel(QApplication& app) {
    QApplication::setApplicationName(kAppName);
    QApplication::setOrganizationName(kAppName);
    QApplication::setApplicationDisplayName(QString());
    QApplication::setWindowIcon(ProgramIcon());
    // The core shows its message boxes and asks its questions through the
    // program's windows.
    SetMessageBoxPresenter(std::make_unique<QtMessageBoxPresenter>());
    SetUserInteraction(std::make_unique<DialogInteraction>());
    if (!StartRostrel(ListFileArgument(QCoreApplication::arguments())))
        return 1;
    return app.exec();
}
