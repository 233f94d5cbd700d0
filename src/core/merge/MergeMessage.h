// A message merged with a data file: its subject and body as templates,
// checked against the data once, filled in for each recipient from any
// thread.
#pragma once

#include "core/merge/MergeData.h"
#include "core/merge/MergeTemplate.h"

#include <QString>
#include <memory>

class MergeMessage {
public:
    // The room a filled body keeps for a message's ending, so that adding it
    // copies nothing.
    static constexpr qsizetype kBodyRoom = 8;

    // Raises MergeError when the subject or the body names a field the data
    // does not have, or leaves one open.
    MergeMessage(const QString& subject, const QString& body,
                 std::shared_ptr<const MergeData> data);

    struct Filled {
        QString subject; // on one line: a value's line breaks are spaces
        QString body;    // values as they are, with room for kBodyRoom more
        bool hasRow = false;
    };
    // The message as the recipient at `address` gets it: the values of its
    // row, or the fallbacks when it has none.
    Filled For(const QString& address) const;
    // The message with the values of row `row` (-1 for none) and `address`
    // as the address.
    Filled ForRow(qsizetype row, const QString& address) const;
    // The same message filled in with row `row` for every recipient, its
    // address included (a test sent to oneself shows what that row's
    // recipient gets).
    std::shared_ptr<const MergeMessage> WithFixedRow(qsizetype row) const;
    // The same message filled in for every recipient as the recipient at
    // `address` gets it: its row (the fallbacks without one) and its address.
    std::shared_ptr<const MergeMessage> WithFixedRecipient(const QString& address) const;

    // True when the recipient at `address` gets a row's values.
    bool HasRow(const QString& address) const;
    const MergeData& Data() const { return *data_; }

private:
    std::shared_ptr<const MergeData> data_;
    MergeTemplate subject_, body_;
    // A fixed recipient: its row (-1 for none) and the address that stands
    // for `{{email}}` (empty: each recipient's own).
    qsizetype fixedRow_ = -1;
    QString fixedAddress_;
    bool fixed_ = false;
};

// Reads the data file and checks the message against it; raises MergeError.
std::shared_ptr<const MergeMessage> PrepareMerge(const QString& subject, const QString& body,
                                                 const QString& dataPath);
