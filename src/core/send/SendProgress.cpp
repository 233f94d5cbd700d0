#include "core/send/SendProgress.h"

#include "core/base/EventPump.h"
#include "core/base/UserInteraction.h"

#include <QLocale>
#include <QObject>

void SendProgress::Start(qsizetype count) {
    report_.SetBarSteps(count);
    report_.StepBar();
    report_.SetText(QObject::tr("Sending message to each address..."));
    DoEvents();
}

void SendProgress::Show(qsizetype steps, qsizetype number) {
    for (qsizetype i = 0; i < steps; ++i)
        report_.StepBar();
    report_.SetText(QObject::tr("Sending message to each address (") + QString::number(number) +
                    QLatin1Char(')'));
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
