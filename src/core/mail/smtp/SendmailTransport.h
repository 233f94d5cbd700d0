// The local sendmail command as a transport.
#pragma once

#include "core/mail/Backend.h"
#include "core/mail/Profiles.h"

#include <memory>

namespace mailimpl {

std::unique_ptr<Transport> MakeSendmailTransport(const TransportConfig& cfg);

} // namespace mailimpl
