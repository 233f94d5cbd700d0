#include "gui/list/ListCommands.h"

#include "core/base/AppState.h"
#include "core/base/EventPump.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/StatusText.h"
#include "core/list/AddressCount.h"
#include "core/list/AddressList.h"
#include "gui/base/MainWorkspace.h"
#include "gui/list/ClipboardCommands.h"
#include "gui/list/ListDocument.h"
#include "gui/list/RecentFiles.h"
#include "gui/list/frmAddAddress.h"

void RemoveDuplicates() {
    if (OperationBusy())
        return;
    OperationScope removing(OperationScope::Cancel::None, OperationScope::Pointer::Later);
    SetStatusText(QObject::tr("Removing duplicate addresses..."));
    removing.ShowWaitPointer();
    if (AddressList().RemoveDuplicates() > 0)
        App().ListChanged = true;
    ShowAddressCount();
}

void RemoveDuplicatesCommand() {
    const qsizetype count = AddressList().Count();
    if (count == 1) {
        ShowMessageBox(QObject::tr("There are no duplicate addresses."), MsgStyle::Information);
    } else if (count == 0) {
        ShowMessageBox(QObject::tr("There are no addresses loaded."), MsgStyle::Information);
    } else {
        SetStatusText(QString());
        RemoveDuplicates();
    }
}

void ConnectListCommands(MainWorkspace* form) {
    form->ConnectCommand(QStringLiteral("mnuNew"), NewListCommand);
    form->ConnectCommand(QStringLiteral("mnuOpen"), OpenCommand);
    form->ConnectCommand(QStringLiteral("mnuSave"), [] { SaveCommand(); });
    form->ConnectCommand(QStringLiteral("mnuSaveAs"), SaveAsCommand);
    form->ConnectCommand(QStringLiteral("mnuClear"), ClearListCommand);
    for (int i = 0; i < 4; ++i)
        form->ConnectCommand(QStringLiteral("mnuLastFileUsed%1").arg(i), [i] { OpenRecentFile(i); });
    form->ConnectCommand(QStringLiteral("mnuCut"), CutCommand);
    form->ConnectCommand(QStringLiteral("mnuCopy"), CopyCommand);
    form->ConnectCommand(QStringLiteral("mnuPaste"), PasteCommand);
    form->ConnectCommand(QStringLiteral("mnuDelete"), DeleteCommand);
    form->ConnectCommand(QStringLiteral("mnuSelectAll"), SelectAllCommand);
    form->ConnectCommand(QStringLiteral("mnuRemoveDuplicates"), RemoveDuplicatesCommand);
    form->ConnectCommand(QStringLiteral("mnuAddAddress"), AddAddressCommand);
    form->ConnectCommand(QStringLiteral("mnuDeleteAddress"), DeleteAddressCommand);
    LoadRecentFiles();
}
