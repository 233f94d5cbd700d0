// The files attached to the message: full paths, in the order they were
// attached. The message owns the list for the whole run; the Attachments
// dialog shows and edits it.
#pragma once

#include <QStringList>
#include <QStringListModel>
#include <vector>

class AttachedFiles : public QStringListModel {
    Q_OBJECT
public:
    explicit AttachedFiles(QObject* parent = nullptr);

    QStringList Files() const { return stringList(); }
    // True when the path is attached already (letter case ignored).
    bool Contains(const QString& path) const;
    // Attaches a file after the others.
    void Append(const QString& path);
    // Takes the files at the given rows off the list.
    void RemoveRows(std::vector<int> rows);
    void Clear();
};

// The attachments of the program's one message.
AttachedFiles& MessageAttachments();
