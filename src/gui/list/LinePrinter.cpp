/*
 * Keeps the page logic of the line printer in the base class and puts the device work in two back
 * ends: one draws on a QPrinter through a QPainter, the other records jobs, pages and lines for
 * tests. The base class holds the print position in twips and calls the back end to open a job on
 * first output, draw each line, eject pages and end the job. Each back end converts twips into its
 * own units. CreateLinePrinter uses an installed factory when one is set, otherwise a
 * QtLinePrinter on CurrentPrinter().
 */
#include "gui/list/LinePrinter.h"

#include "gui/base/clsCommonDialog.h"

#include <QFontMetricsF>
#include <QObject>
#include <QPrinter>

void LinePrinter::PrintLine(const QString& text) {
    BeginJob();
    const double lineHeight = LineHeightTwips();
    // A line that no longer fits goes on at the top of a new page; a line
    // that does not even fit on an empty page is printed there anyway.
    if (currentY_ > 0 && currentY_ + lineHeight > PageHeightTwips()) {
        EjectPage();
        currentY_ = 0;
    }
    DrawLine(currentX_, currentY_, text);
    // x goes back to 0 after each line, so a SetCurrentX applies to one line only.
    currentX_ = 0;
    currentY_ += lineHeight;
}

void LinePrinter::NewPage() {
    BeginJob();
    EjectPage();
    currentX_ = 0;
    currentY_ = 0;
}

void LinePrinter::EndDoc() {
    if (JobOpen())
        EndJob();
    currentX_ = 0;
    currentY_ = 0;
}

QtLinePrinter::QtLinePrinter(QPrinter& printer) : printer_(printer) {}

QtLinePrinter::~QtLinePrinter() {
    // A job broken off by an error is closed here; what was drawn so far
    // may still come out.
    if (painter_.isActive())
        painter_.end();
}

void QtLinePrinter::BeginJob() {
    if (painter_.isActive())
        return;
    printer_.setFullPage(false); // positions count from the printable area
    printer_.setCopyCount(1);
    if (!painter_.begin(&printer_))
        throw PrinterError(QObject::tr("The printer could not be opened."));
    // A resolution of 0 or less falls back to 72; at 600 dpi one twip is 600 / 1440, about 0.417
    // device units.
    const double resolution = printer_.resolution() > 0 ? printer_.resolution() : 72;
    unitsPerTwip_ = resolution / 1440.0;
    // Metrics are taken for the printer device, so ascent and line spacing are in its units, as
    // DrawLine and LineHeightTwips expect.
    const QFontMetricsF metrics(painter_.font(), &printer_);
    ascent_ = metrics.ascent();
    lineHeight_ = metrics.lineSpacing();
}

bool QtLinePrinter::JobOpen() const {
    return painter_.isActive();
}

double QtLinePrinter::PageHeightTwips() const {
    return printer_.height() / unitsPerTwip_;
}

double QtLinePrinter::LineHeightTwips() const {
    return lineHeight_ / unitsPerTwip_;
}

void QtLinePrinter::DrawLine(double xTwips, double yTwips, const QString& text) {
    if (text.isEmpty())
        return;
    // drawText places the baseline at y, so the ascent is added to put the top of the line at the
    // requested position.
    painter_.drawText(QPointF(xTwips * unitsPerTwip_, yTwips * unitsPerTwip_ + ascent_), text);
}

void QtLinePrinter::EjectPage() {
    if (!printer_.newPage())
        throw PrinterError(QObject::tr("The printer could not start a new page."));
}

void QtLinePrinter::EndJob() {
    if (!painter_.end())
        throw PrinterError(QObject::tr("The print job could not be finished."));
}

RecordingLinePrinter::RecordingLinePrinter(QList<PrintedJob>* jobs, double pageHeightTwips,
                                           double lineHeightTwips, int failAtLine)
    : jobs_(jobs), pageHeight_(pageHeightTwips), lineHeight_(lineHeightTwips),
      failAtLine_(failAtLine) {}

void RecordingLinePrinter::BeginJob() {
    if (open_)
        return;
    jobs_->append(PrintedJob{});
    open_ = true;
}

void RecordingLinePrinter::DrawLine(double xTwips, double yTwips, const QString& text) {
    // Counts over all jobs from 1, so a failAtLine of 0 never matches.
    if (++linesSeen_ == failAtLine_)
        throw PrinterError(QStringLiteral("simulated printer failure"));
    PrintedJob& job = jobs_->last();
    // pages starts at 1, so lines on the first page are recorded on page 0.
    job.lines.append({job.pages - 1, xTwips, yTwips, text});
}

void RecordingLinePrinter::EjectPage() {
    ++jobs_->last().pages;
}

void RecordingLinePrinter::EndJob() {
    jobs_->last().ended = true;
    open_ = false;
}

namespace {
std::function<std::unique_ptr<LinePrinter>()>& Factory() {
    // A function-local static, created on first use and shared by both functions below.
    static std::function<std::unique_ptr<LinePrinter>()> factory;
    return factory;
}
} // namespace

std::unique_ptr<LinePrinter> CreateLinePrinter() {
    if (Factory())
        return Factory()();
    return std::make_unique<QtLinePrinter>(CurrentPrinter());
}

void SetLinePrinterFactory(std::function<std::unique_ptr<LinePrinter>()> factory) {
    Factory() = std::move(factory);
}
