// SMTP submission.
#pragma once

#include "core/mail/Backend.h"
#include "core/mail/Profiles.h"

#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>

namespace mailimpl {

// `password` is used when the transport names a user.
std::unique_ptr<Transport> MakeSmtpTransport(const TransportConfig& cfg,
                                             std::unique_ptr<PasswordSource> password);
// Tests only: `observer` is called with the bytes of each write an SMTP
// transport makes in a mail session, before they go out (not with the
// logon); none (the default) when it is empty. Set it while no transport
// is sending.
void SetSmtpWriteObserver(std::function<void(QByteArrayView)> observer);
// The certificates (DER, the server's own first) the SMTP server presents,
// fetched on a connection that checks nothing and sends no password; empty
// when none could be had. Only for showing the user a refused certificate.
QByteArrayList SmtpPeerCertificates(const TransportConfig& cfg);

} // namespace mailimpl
