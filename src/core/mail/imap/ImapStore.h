// IMAP stores, read-only.
#pragma once

#include "core/mail/Backend.h"
#include "core/mail/Profiles.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace mailimpl {

// An IMAP mailbox name as the server sends it, in modified UTF-7.
QString DecodeMailboxName(const QByteArray& raw);
// Connects and logs on; the password is asked after the certificate check.
std::shared_ptr<StoreBackend> MakeImapStore(const StoreConfig& cfg, PasswordSource& password);

} // namespace mailimpl
