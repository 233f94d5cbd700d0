// A send's progress as the sending dialog shows it: one step of the bar per
// message, and the running number in the text.
#pragma once

#include <QDateTime>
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

private:
    ProgressReport& report_;
};
