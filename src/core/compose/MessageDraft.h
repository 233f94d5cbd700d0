// The message as Send Mail takes it: a value, read from the editor when the
// command starts, so that the send needs no window.
#pragma once

#include <QString>
#include <QStringList>

struct MessageDraft {
    QString subject;
    // The body with CR LF line ends.
    QString body;
    // Full paths of the attached files, in the order they were attached.
    QStringList attachments;
    // 0 low, 1 normal, 2 high.
    int importance = 1;
    // The data file whose rows fill the merge fields in, empty for none.
    QString mergeDataPath;
};

// The importance of sent messages, from the Urgency setting (normal when it
// is missing or no number).
int ImportanceSetting();
