#include "gui/list/Printing.h"

#include "core/base/AppState.h"
#include "core/base/EventPump.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/StatusText.h"
#include "core/list/AddressCount.h"
#include "core/list/AddressList.h"
#include "gui/base/CommandTable.h"
#include "gui/base/MainWorkspace.h"
#include "gui/base/clsCommonDialog.h"
#include "gui/compose/MessageEditor.h"
#include "gui/list/LinePrinter.h"

#include <QObject>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <optional>

namespace {

// Left margin of every address line, and top margin of the message text.
constexpr double kPrintMarginTwips = 1080;

// The print dialog offers the printer and the number of copies only.
constexpr int kPrintDialogFlags = PD::HidePrintToFile | PD::NoPageNums | PD::NoSelection;

// Shows the print dialog and gives the number of copies; 0 when cancelled.
int AskForCopies() {
    clsCommonDialog dialog;
    dialog.flags = kPrintDialogFlags;
    dialog.ShowPrinter();
    DoEventsNow();
    return dialog.Copies;
}

void ReportPrintFailure(const QString& firstLine) {
    ShowMessageBox(firstLine + QStringLiteral("\r\n\r\n") +
                       QObject::tr("Incorrect printer configuration."),
                   MsgStyle::Critical);
}

// Runs one print command: the busy guard, the print dialog once `ready`
// allows it, one job per copy, and the failure message.
template <typename Ready, typename PrintCopy>
void RunPrintCommand(Ready ready, const QString& printingStatus, const QString& failureLine,
                     PrintCopy printCopy) {
    if (OperationBusy())
        return;
    OperationScope printing(OperationScope::Cancel::None, OperationScope::Pointer::Later);
    try {
        if (ready()) {
            const int copies = AskForCopies();
            if (copies > 0) {
                printing.ShowWaitPointer();
                printing.PumpNow();
                SetStatusText(printingStatus);
                std::unique_ptr<LinePrinter> printer = CreateLinePrinter();
                for (int copy = 0; copy < copies; ++copy)
                    printCopy(*printer);
            }
        }
    } catch (const PrinterError&) {
        printing.RestorePointer();
        ReportPrintFailure(failureLine);
    }
    printing.RestorePointer();
    printing.PumpNow();
    ShowAddressCount();
}

} // namespace

void PrintAddressList() {
    RunPrintCommand(
        [] {
            SetStatusText(QObject::tr("Select printer options."));
            return AddressList().Count() > 0;
        },
        QObject::tr("Printing email list..."), QObject::tr("Email list could not be printed."),
        [](LinePrinter& printer) {
            // Indexed, and checked on every pass: events run between lines.
            for (qsizetype i = 0; i < AddressList().Count(); ++i) {
                printer.SetCurrentX(kPrintMarginTwips);
                // A page line ends long before an overlong entry does.
                printer.PrintLine(AddressList().ShownText(i));
                DoEvents();
            }
            printer.EndDoc();
        });
}

void PrintMessageText(MainWorkspace* form) {
    RunPrintCommand(
        [form] {
            if (MessageBodyEmpty(form))
                return false;
            SetStatusText(QObject::tr("Select printer options."));
            return true;
        },
        QObject::tr("Printing..."), QObject::tr("Message text could not be printed."),
        [form](LinePrinter& printer) {
            printer.SetCurrentY(kPrintMarginTwips);
            // The message is read again for every copy.
            const QStringList lines = MessageBodyLines(form);
            if (lines.isEmpty())
                return;
            printer.PrintLine(MessageSubject(form));
            printer.PrintLine(QString());
            for (const QString& line : lines)
                printer.PrintLine(line);
            DoEvents();
            printer.EndDoc();
        });
}

void RegisterPrintCommands(CommandTable& table, MainWorkspace* form) {
    const QStringList file = {QStringLiteral("mnuFile")};
    table.Add({.name = QStringLiteral("mnuPrint"),
               .caption = QObject::tr("&Print..."),
               .shortcut = QKeySequence(QStringLiteral("Ctrl+P")),
               .toolbarSlot = 4,
               .handler = [] { PrintAddressList(); },
               .enabled = []() -> std::optional<bool> { return AddressCount() >= 1; },
               .ruledBy = file});
    table.Add({.name = QStringLiteral("mnuPrintMessage"),
               .caption = QObject::tr("Print Message Text..."),
               .handler = [form] { PrintMessageText(form); },
               .enabled = [form]() -> std::optional<bool> {
                   return !form->BodyBox()->document()->isEmpty();
               },
               .ruledBy = file});
}
