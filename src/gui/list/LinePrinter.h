// The line printer that printing talks to: a print position in twips from
// the top left corner of the printable area, one text line at a time,
// automatic continuation on a new page, and ending the document (which sends
// the job). A job starts with the first output after the previous end.
#pragma once

#include <QList>
#include <QPainter>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

class QPrinter;

// Raised when the printer cannot be opened or written to.
class PrinterError : public std::runtime_error {
public:
    explicit PrinterError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

class LinePrinter {
public:
    virtual ~LinePrinter() = default;

    double CurrentX() const { return currentX_; }
    double CurrentY() const { return currentY_; }
    void SetCurrentX(double twips) { currentX_ = twips; }
    void SetCurrentY(double twips) { currentY_ = twips; }

    // Prints the text at the current position (going on at the top of a
    // new page when the line does not fit below it), then moves to the
    // start of the next line.
    void PrintLine(const QString& text);
    // Ends the page; the position goes back to the top left corner.
    void NewPage();
    // Ends the document and sends the job; nothing happens without output.
    void EndDoc();

protected:
    // Opens a job when none is open.
    virtual void BeginJob() = 0;
    virtual bool JobOpen() const = 0;
    virtual double PageHeightTwips() const = 0;
    virtual double LineHeightTwips() const = 0;
    virtual void DrawLine(double xTwips, double yTwips, const QString& text) = 0;
    virtual void EjectPage() = 0;
    virtual void EndJob() = 0;

private:
    double currentX_ = 0;
    double currentY_ = 0;
};

// Prints on a QPrinter through a QPainter in the painter's default font.
// Each job asks the printer for one copy: copies are separate jobs.
class QtLinePrinter : public LinePrinter {
public:
    explicit QtLinePrinter(QPrinter& printer);
    ~QtLinePrinter() override;

protected:
    void BeginJob() override;
    bool JobOpen() const override;
    double PageHeightTwips() const override;
    double LineHeightTwips() const override;
    void DrawLine(double xTwips, double yTwips, const QString& text) override;
    void EjectPage() override;
    void EndJob() override;

private:
    QPrinter& printer_;
    QPainter painter_;
    double unitsPerTwip_ = 1;
    double ascent_ = 0;
    double lineHeight_ = 0; // device units
};

// One line as a recording printer saw it.
struct PrintedLine {
    int page = 0; // 0-based within its job
    double x = 0; // twips
    double y = 0; // twips
    QString text;
};

struct PrintedJob {
    QList<PrintedLine> lines;
    int pages = 1;
    bool ended = false;
};

// Records jobs, pages and lines instead of printing (for tests). It can be
// told to fail at a given line, counting from 1 over all its jobs.
class RecordingLinePrinter : public LinePrinter {
public:
    explicit RecordingLinePrinter(QList<PrintedJob>* jobs, double pageHeightTwips = 15120,
                                  double lineHeightTwips = 240, int failAtLine = 0);

protected:
    void BeginJob() override;
    bool JobOpen() const override { return open_; }
    double PageHeightTwips() const override { return pageHeight_; }
    double LineHeightTwips() const override { return lineHeight_; }
    void DrawLine(double xTwips, double yTwips, const QString& text) override;
    void EjectPage() override;
    void EndJob() override;

private:
    QList<PrintedJob>* jobs_;
    double pageHeight_;
    double lineHeight_;
    int failAtLine_;
    int linesSeen_ = 0;
    bool open_ = false;
};

// The line printer for the current printer. Tests install a factory that
// makes recording printers; passing null restores the real one.
std::unique_ptr<LinePrinter> CreateLinePrinter();
void SetLinePrinterFactory(std::function<std::unique_ptr<LinePrinter>()> factory);
