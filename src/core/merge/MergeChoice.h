// The data file the message is merged with: its path and, once read, its
// number of rows. The program has one, beside the message's attachments.
#pragma once

#include <QObject>
#include <QString>

class MergeChoice : public QObject {
    Q_OBJECT
public:
    explicit MergeChoice(QObject* parent = nullptr) : QObject(parent) {}

    // Empty when the message is not merged.
    QString Path() const { return path_; }
    // -1 when the file could not be read.
    qsizetype Rows() const { return rows_; }
    void Set(const QString& path, qsizetype rows);
    void Clear() { Set(QString(), -1); }

Q_SIGNALS:
    void changed();

private:
    QString path_;
    qsizetype rows_ = -1;
};

// The data file of the program's one message.
MergeChoice& MessageMergeData();
