/*
 * Drives the sending dialog's progress report. Start sets one bar step per message, shows the
 * first step and forgets any earlier pace. Show and Sent advance the bar and rewrite the "n of
 * total" text, while Pause replaces that text as long as the sending limit holds the run. The pace
 * is measured from the first number shown, and once ten seconds have passed the estimated time
 * left is appended to the text.
 */
#include "core/send/SendProgress.h"

#include "core/base/EventPump.h"
#include "core/base/UserInteraction.h"

#include <QLocale>
#include <QObject>

namespace {

// The time left shows once the run has gone on this long: before that the
// pace says little.
constexpr qint64 kTimeLeftAfterMs = 10'000;

} // namespace

void SendProgress::Start(qsizetype count) {
    total_ = count;
    firstNumber_ = -1;
    report_.SetBarSteps(count);
    report_.StepBar();
    report_.SetText(QObject::tr("Sending message to each address..."));
    DoEvents();
}

QString SendProgress::TimeLeftText(qint64 seconds) {
    // Under a minute the seconds round up to a multiple of five, with 5 as the least: 12 gives (12
    // + 4) / 5 * 5 = 15, and 0 gives 5.
    if (seconds < 60)
        return QObject::tr("about %L1 seconds left")
            .arg(std::max<qint64>(5, (seconds + 4) / 5 * 5));
    // Minutes round to the nearest one, so 89 seconds gives 119 / 60 = 1 and "about 1 minute
    // left".
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes == 1)
        return QObject::tr("about 1 minute left");
    if (minutes < 120)
        return QObject::tr("about %L1 minutes left").arg(minutes);
    // From 120 minutes on, hours round to the nearest one: 150 minutes gives 180 / 60 = 3.
    return QObject::tr("about %L1 hours left").arg((minutes + 30) / 60);
}

void SendProgress::Show(qsizetype steps, qsizetype number) {
    for (qsizetype i = 0; i < steps; ++i)
        report_.StepBar();
    QString text = QObject::tr("Sending message to each address (") + QString::number(number) +
                   QObject::tr(" of ") + QString::number(total_) + QLatin1Char(')');
    // The first call only fixes the starting point, so no time left shows on it.
    if (firstNumber_ < 0) {
        firstNumber_ = number;
        clock_.start();
    } else if (const qint64 ms = clock_.elapsed();
               ms >= kTimeLeftAfterMs && number > firstNumber_ && total_ >= number) {
        // Requiring number > firstNumber_ keeps the division away from zero. Example: 20 s after
        // number 11, at number 51 of 100, each entry took 500 ms, and 49 entries left give 24 s,
        // shown as "about 25 seconds left".
        const double perEntryMs = double(ms) / double(number - firstNumber_);
        const auto left = qint64(perEntryMs * double(total_ - number) / 1000.0);
        text += QStringLiteral(", ") + TimeLeftText(left);
    }
    report_.SetText(text);
}

void SendProgress::Sent(qsizetype number) {
    Show(1, number);
    DoEvents();
}

bool SendProgress::Cancelled() {
    return report_.CancelRequested();
}

void SendProgress::Pause(const QDateTime& until) {
    report_.SetText(QObject::tr("Pausing for the sending limit until %1")
                        .arg(QLocale().toString(until.time(), QLocale::LongFormat)));
}
