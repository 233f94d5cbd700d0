// The text a person reads in an HTML body.
#pragma once

#include <QString>

namespace mailimpl {

// The plain text of an HTML body, every entity decoded.
QString HtmlToText(const QString& html);

} // namespace mailimpl
