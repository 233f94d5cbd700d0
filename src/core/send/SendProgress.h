// A send's progress as the sending dialog shows it: one step of the bar per
// message, the running number out of the total, and after a while the time
// left.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

class ProgressReport;

class SendProgress {
public:
    explicit SendProgress(ProgressReport& report) : report_(report) {}
    void Start(qsizetype count);
    // After each message: one step further and the running number. Pending
    // events run (a loop that sends one message at a time).
    void Sent(qsizetype number);
    // The same without running events: a run whose window thread is in its
    // own event loop shows a batch of messages at once.
    void Show(qsizetype steps, qsizetype number);
    bool Cancelled();
    // The run waits for the profile's sending limit.
    void Pause(const QDateTime& until);

    // "about 3 minutes left" for a number of seconds.
    static QString TimeLeftText(qint64 seconds);

private:
    ProgressReport& report_;
    qsizetype total_ = 0;
    // The first number shown and when: the pace is measured from there, so
    // that a resumed run's jump past the addresses done does not count.
    QElapsedTimer clock_;
    qsizetype firstNumber_ = -1;
};
