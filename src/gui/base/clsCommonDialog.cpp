/*
 * Runs file and printer dialogs for clsCommonDialog through a replaceable chooser; the default
 * chooser uses Qt's QFileDialog and QPrintDialog. The Show methods copy the object's fields into a
 * request and call the current chooser. Only on acceptance do they write the results back and set
 * apiReturn_ to 1. Pipe-separated description|pattern filters are parsed into pairs and rewritten
 * as Qt name filters. One shared high-resolution QPrinter, created on first use, carries the
 * chosen printer or PDF file between print dialogs.
 */
#include "gui/base/clsCommonDialog.h"

#include "core/base/AppState.h"
#include "gui/base/DialogHelpers.h"
#include "gui/base/MainWorkspace.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>

namespace {
std::unique_ptr<CommonDialogChooser>& Chooser() {
    // The default Qt chooser is created on first use; tests can swap it through
    // SetCommonDialogChooser.
    static std::unique_ptr<CommonDialogChooser> chooser = std::make_unique<QtCommonDialogChooser>();
    return chooser;
}

// The print dialog, which can leave out its page range. With CUPS, Qt shows
// the range ("Pages from ... to") even when the option is off, to filter
// pages on the print server; it sets its controls up as the dialog is shown,
// so the range is hidden after that, before the dialog reaches the screen.
class PrintDialog : public QPrintDialog {
public:
    PrintDialog(QPrinter* printer, bool offerPageRange)
        : QPrintDialog(printer, nullptr), offerPageRange_(offerPageRange) {}

protected:
    void showEvent(QShowEvent* event) override {
        QPrintDialog::showEvent(event);
        if (offerPageRange_)
            return;
        // The range controls are found by their object names inside Qt's dialog; when a name is
        // not found, nothing happens.
        if (auto* range = findChild<QWidget*>(QStringLiteral("gbPrintRange")))
            range->hide();
        if (auto* all = findChild<QRadioButton*>(QStringLiteral("printAll")))
            all->setChecked(true);
    }

private:
    bool offerPageRange_;
};
} // namespace

std::unique_ptr<CommonDialogChooser>
SetCommonDialogChooser(std::unique_ptr<CommonDialogChooser> c) {
    std::unique_ptr<CommonDialogChooser> previous = std::move(Chooser());
    // Passing null restores a fresh Qt chooser, so a chooser always exists. The previous one is
    // returned so a caller can put it back.
    Chooser() = c ? std::move(c) : std::make_unique<QtCommonDialogChooser>();
    return previous;
}

CommonDialogChooser& CurrentChooser() {
    return *Chooser();
}

QPrinter& CurrentPrinter() {
    static auto* printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

QString ConvertFilterToNulList(const QString& filter) {
    QString converted = filter;
    // Every "|" becomes a NUL and one more NUL ends the list: "Text|*.txt" gives "Text", NUL,
    // "*.txt", NUL.
    converted.replace(QLatin1Char('|'), QChar(0));
    converted.append(QChar(0));
    return converted;
}

QList<std::pair<QString, QString>> ParseFilter(const QString& filter) {
    QList<std::pair<QString, QString>> pairs;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        pairs.append({parts[i], parts[i + 1]});
    // A trailing piece with no partner is used as both description and pattern: "Text|*.txt|*.log"
    // gives a third pair of "*.log" and "*.log". An empty trailing piece, as from a final "|", is
    // dropped.
    if (parts.size() % 2 == 1 && !parts.last().isEmpty())
        pairs.append({parts.last(), parts.last()});
    return pairs;
}

QString QtNameFilter(const std::pair<QString, QString>& entry) {
    QString description = entry.first.trimmed();
    // Drop a pattern list already written into the description.
    if (description.endsWith(QLatin1Char(')'))) {
        // The description must have text before the parenthesis. A description made only of
        // "(...)" is kept as it is.
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (open > 0)
            description = description.left(open).trimmed();
    }
    QStringList patterns = entry.second.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
        pattern = pattern.trimmed();
        if (pattern == QLatin1String("*.*"))
            pattern = QStringLiteral("*"); // file names here need no dot
    }
    // "Text files (*.txt)" with "*.txt;*.*" becomes "Text files (*.txt *)".
    return description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

FileDialogResult QtCommonDialogChooser::ChooseFile(const FileDialogRequest& request) {
    QFileDialog dialog(DialogOwner(), request.title, request.initDir);
    QStringList nameFilters;
    for (const auto& entry : request.filters)
        nameFilters << QtNameFilter(entry);
    dialog.setNameFilters(nameFilters);
    // FilterIndex counts from 1; 0 or an index past the list leaves Qt's first filter selected.
    if (request.filterIndex >= 1 && request.filterIndex <= nameFilters.size())
        dialog.selectNameFilter(nameFilters[request.filterIndex - 1]);
    QString suffix = request.defaultExt;
    // A default extension given as "*.txt" or ".txt" becomes "txt", which is the form
    // setDefaultSuffix takes.
    suffix.remove(QLatin1Char('*'));
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    QFileDialog::Options options;
    if (request.flags & OFN::NoDereferenceLinks)
        options |= QFileDialog::DontResolveSymlinks;
    if (request.save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!(request.flags & OFN::OverwritePrompt))
            options |= QFileDialog::DontConfirmOverwrite;
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // With the create prompt, a name that does not exist may be typed; the loop below then
        // asks whether to create it.
        dialog.setFileMode((request.flags & OFN::CreatePrompt) ? QFileDialog::AnyFile
                                                               : QFileDialog::ExistingFile);
    }
    dialog.setOptions(options);
    while (dialog.exec() == QDialog::Accepted) {
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty())
            break;
        const QString path = chosen.first();
        // Opening a name that does not exist: offer to create it.
        if (!request.save && (request.flags & OFN::CreatePrompt) && !QFileInfo::exists(path)) {
            const auto answer = QMessageBox::question(
                &dialog, request.title,
                QObject::tr("%1\nThis file does not exist.\nDo you want to create the file?")
                    .arg(QFileInfo(path).fileName()));
            // Declining reopens the file dialog instead of returning, so the user can pick another
            // name.
            if (answer != QMessageBox::Yes)
                continue;
        }
        return {true, path};
    }
    // An empty result means cancelled: accepted false and no path.
    return {};
}

PrintDialogResult QtCommonDialogChooser::ChoosePrinter(const PrintDialogRequest& request) {
    // The dialog works on a local printer seeded from the request. Only the chosen name, output
    // file and copy count are reported back.
    QPrinter printer(QPrinter::HighResolution);
    if (!request.currentPrinter.isEmpty())
        printer.setPrinterName(request.currentPrinter);
    if (request.copies > 0)
        printer.setCopyCount(request.copies);
    PrintDialog dialog(&printer, !(request.flags & PD::NoPageNums));
    QAbstractPrintDialog::PrintDialogOptions options = dialog.options();
    if (request.flags & PD::NoSelection)
        options &= ~QAbstractPrintDialog::PrintSelection;
    if (request.flags & PD::NoPageNums)
        options &= ~QAbstractPrintDialog::PrintPageRange;
    // Printing to a PDF file stays offered: on a desktop without a printer
    // it is the only way to print.
    dialog.setOptions(options);
    if (request.minPage > 0 || request.maxPage > 0)
        dialog.setMinMax(request.minPage, request.maxPage);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    PrintDialogResult result;
    result.accepted = true;
    result.printerName = printer.printerName();
    result.outputFileName = printer.outputFileName();
    result.dialogCopies = printer.copyCount();
    // Both copy fields come from the same copyCount here.
    result.driverCopies = printer.copyCount();
    return result;
}

QStringList QtCommonDialogChooser::InstalledPrinters() {
    return QPrinterInfo::availablePrinterNames();
}

void clsCommonDialog::ShowFileDialog(bool save) {
    apiReturn_ = 0;
    // Both results are cleared first, so a cancelled dialog reports 0.
    extendedError_ = 0;
    FileDialogRequest request;
    request.save = save;
    request.title = DialogTitle;
    request.initDir = InitDir;
    request.filters = ParseFilter(Filter);
    request.filterIndex = FilterIndex;
    request.defaultExt = DefaultExt;
    request.flags = flags;
    const FileDialogResult result = CurrentChooser().ChooseFile(request);
    if (!result.accepted || result.path.isEmpty())
        return; // cancelled: FileName and FileTitle keep their values
    apiReturn_ = 1;
    FileName = result.path;
    // FileTitle is derived from the chosen path by GetFilePart.
    FileTitle = GetFilePart(result.path);
}

void clsCommonDialog::ShowPrinter() {
    action_ = 5;
    apiReturn_ = 0;
    extendedError_ = 0;
    QPrinter& current = CurrentPrinter();
    PrintDialogRequest request;
    request.flags = flags;
    request.fromPage = FromPage;
    request.toPage = ToPage;
    request.minPage = Min;
    request.maxPage = Max;
    request.copies = Copies;
    request.currentPrinter = current.printerName();
    const PrintDialogResult result = CurrentChooser().ChoosePrinter(request);
    if (!result.accepted)
        return; // Copies keeps its value
    apiReturn_ = 1;
    if (!result.outputFileName.isEmpty()) {
        // A chosen output file switches the shared printer to PDF output into that file.
        current.setOutputFormat(QPrinter::PdfFormat);
        current.setOutputFileName(result.outputFileName);
    } else if (CurrentChooser().InstalledPrinters().contains(result.printerName)) {
        current.setOutputFileName(QString());
        current.setPrinterName(result.printerName);
    }
    // A dialog count of 1 defers to the driver's count; any other count is taken from the dialog.
    Copies = result.dialogCopies == 1 ? result.driverCopies : result.dialogCopies;
}

void clsCommonDialog::ShowHelp() {
    // Help topics are shown by the program's help window; nothing calls this.
    action_ = 6;
    // Clears both results, so callers see the same state a cancelled dialog leaves.
    apiReturn_ = 0;
    extendedError_ = 0;
}
