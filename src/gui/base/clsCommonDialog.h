// Thin wrapper over the file and printer choosers: a caller creates an
// instance, sets the properties it needs, calls one Show operation and reads
// the results back from the properties.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

class QPrinter;

// Option bits of the file dialogs.
namespace OFN {
enum : int {
    OverwritePrompt = 0x2,
    HideReadOnly = 0x4,
    CreatePrompt = 0x2000,
    Explorer = 0x80000,
    NoDereferenceLinks = 0x100000,
    LongNames = 0x200000,
};
}
// Option bits of the print dialog.
namespace PD {
enum : int {
    NoSelection = 0x4,
    NoPageNums = 0x8,
    HidePrintToFile = 0x100000,
};
}

struct FileDialogRequest {
    bool save = false;
    QString title;
    QString initDir;
    QList<std::pair<QString, QString>> filters; // description, pattern
    int filterIndex = 0;                        // 1-based; 0 = first
    QString defaultExt;
    int flags = 0;
};

struct FileDialogResult {
    bool accepted = false;
    QString path;
};

struct PrintDialogRequest {
    int flags = 0;
    int fromPage = 0, toPage = 0, minPage = 0, maxPage = 0, copies = 0;
    QString currentPrinter;
};

struct PrintDialogResult {
    bool accepted = false;
    QString printerName;    // device name chosen
    QString outputFileName; // set when printing to a file
    int dialogCopies = 1;   // copies as the dialog returns them
    int driverCopies = 1;   // copies as the printer settings hold them
};

// Shows the platform's choosers. Tests install a scripted one.
class CommonDialogChooser {
public:
    virtual ~CommonDialogChooser() = default;
    virtual FileDialogResult ChooseFile(const FileDialogRequest& request) = 0;
    virtual PrintDialogResult ChoosePrinter(const PrintDialogRequest& request) = 0;
    // Device names of the installed printers, in order.
    virtual QStringList InstalledPrinters() = 0;
};

class QtCommonDialogChooser : public CommonDialogChooser {
public:
    FileDialogResult ChooseFile(const FileDialogRequest& request) override;
    PrintDialogResult ChoosePrinter(const PrintDialogRequest& request) override;
    QStringList InstalledPrinters() override;
};

std::unique_ptr<CommonDialogChooser> SetCommonDialogChooser(std::unique_ptr<CommonDialogChooser> c);
CommonDialogChooser& CurrentChooser();

// The printer that print jobs go to; the print dialog changes it.
QPrinter& CurrentPrinter();

// "A|b|C|d" becomes the NUL-separated form with a final extra NUL.
QString ConvertFilterToNulList(const QString& filter);
// "A|b|C|d" becomes (description, pattern) pairs.
QList<std::pair<QString, QString>> ParseFilter(const QString& filter);
// One pair as a Qt name filter: "Text (*.txt)"; "*.*" means every file here.
QString QtNameFilter(const std::pair<QString, QString>& entry);

class clsCommonDialog {
public:
    // Operations
    void ShowOpen() { ShowFileDialog(false); }
    void ShowSave() { ShowFileDialog(true); }
    void ShowPrinter();
    void ShowHelp();

    // Properties
    QString Filter;
    QString FileName;
    short FilterIndex = 0;
    bool CancelError = false;
    int Copies = 0;
    QString DefaultExt;
    QString DialogTitle;
    int flags = 0;
    int FromPage = 0;
    int hdc = 0;
    int HelpCommand = 0;
    QString HelpContext;
    QString HelpFile;
    QString HelpKey;
    QString InitDir;
    int Max = 0;
    int MaxFileSize = 0;
    int Min = 0;
    QPointer<QObject> Object;
    short PrinterDefault = 0;
    int ToPage = 0;
    QString FileTitle;

    short Action() const { return action_; }
    int APIReturn() const { return apiReturn_; }
    int ExtendedError() const { return extendedError_; }

private:
    void ShowFileDialog(bool save);

    short action_ = 0;
    int apiReturn_ = 0;
    int extendedError_ = 0;
};
