// The text of plain messages read without GMime.
#pragma once

#include <QByteArray>
#include <QString>

namespace mailimpl {

// ExtractText for the common plain forms without GMime; false (and `out`
// untouched) when the message needs GMime's full reading.
bool FastExtractText(const QByteArray& full, QString& out);

} // namespace mailimpl
