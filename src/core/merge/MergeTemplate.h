// A subject or a body with merge fields: "{{column}}" stands for the
// recipient's value in that column of the data file, "{{column|fallback}}"
// for the fallback where the recipient has no row or the value is blank,
// and "{{email}}" for the recipient's address. Column names ignore letter
// case and the blanks around them. The text is split into pieces once;
// filling it in for a recipient only joins them.
#pragma once

#include "core/merge/MergeData.h"

#include <QString>
#include <vector>

class MergeTemplate {
public:
    // Raises MergeError for a "{{" without a closing "}}", a "{{}}" and a
    // column the data file does not have.
    MergeTemplate(const QString& text, const MergeData& data);

    // How a value goes in: as it is (a body), or with every line break and
    // other control character made a space (a header).
    enum class Values { AsTheyAre, OneLine };
    // The text for the recipient at `address` whose row is `row` (-1: none),
    // with room for `room` more characters.
    QString Fill(const MergeData& data, qsizetype row, const QString& address, Values values,
                 qsizetype room = 0) const;

private:
    static constexpr qsizetype kText = -1;  // a piece of the text itself
    static constexpr qsizetype kEmail = -2; // the recipient's address
    struct Piece {
        QString text; // the text, or the fallback of a field
        qsizetype column = kText;
    };
    std::vector<Piece> pieces_;
    qsizetype textSize_ = 0;
};
