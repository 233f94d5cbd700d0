/*
 * Pairs subject and body templates with shared merge data and fills both for a recipient. The row
 * comes from the recipient's address, or from one row that a copy made by WithFixedRow or
 * WithFixedRecipient uses for every address. The flag in Filled tells whether a row was found; a
 * missing row reaches the templates as -1.
 */
#include "core/merge/MergeMessage.h"

// *data_ is read after data is moved into it, so this relies on data_ being initialized before
// subject_ and body_.
MergeMessage::MergeMessage(const QString& subject, const QString& body,
                           std::shared_ptr<const MergeData> data)
    : data_(std::move(data)), subject_(subject, *data_), body_(body, *data_) {}

MergeMessage::Filled MergeMessage::ForRow(qsizetype row, const QString& address) const {
    using Values = MergeTemplate::Values;
    return {subject_.Fill(*data_, row, address, Values::OneLine),
            body_.Fill(*data_, row, address, Values::AsTheyAre, kBodyRoom), row >= 0};
}

MergeMessage::Filled MergeMessage::For(const QString& address) const {
    // The fixed address stands in for the recipient's unless it is empty, as it is after
    // WithFixedRow with no such row.
    if (fixed_)
        return ForRow(fixedRow_, fixedAddress_.isEmpty() ? address : fixedAddress_);
    return ForRow(data_->RowOf(address), address);
}

bool MergeMessage::HasRow(const QString& address) const {
    return fixed_ ? fixedRow_ >= 0 : data_->RowOf(address) >= 0;
}

std::shared_ptr<const MergeMessage> MergeMessage::WithFixedRow(qsizetype row) const {
    auto fixed = std::make_shared<MergeMessage>(*this);
    fixed->fixed_ = true;
    // A row past the table becomes -1, so HasRow answers false and no address is taken.
    fixed->fixedRow_ = row < data_->RowCount() ? row : -1;
    if (fixed->fixedRow_ >= 0)
        fixed->fixedAddress_ = data_->Value(fixed->fixedRow_, data_->AddressColumn()).trimmed();
    return fixed;
}

std::shared_ptr<const MergeMessage> MergeMessage::WithFixedRecipient(const QString& address) const {
    auto fixed = std::make_shared<MergeMessage>(*this);
    fixed->fixed_ = true;
    // The row may be -1; the address is kept anyway.
    fixed->fixedRow_ = data_->RowOf(address);
    fixed->fixedAddress_ = address;
    return fixed;
}

std::shared_ptr<const MergeMessage> PrepareMerge(const QString& subject, const QString& body,
                                                 const QString& dataPath) {
    // ReadFile may raise MergeError, in which case no message is made.
    return std::make_shared<MergeMessage>(subject, body, MergeData::ReadFile(dataPath));
}
