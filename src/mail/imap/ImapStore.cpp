/*
 * Creating an IMAP store always fails: MakeImapStore throws a NoSupport MailError that names the
 * configured server.
 */
#include "mail/Backend.h"
namespace mailimpl {
std::shared_ptr<StoreBackend> MakeImapStore(const StoreConfig& cfg, const QString&) {
    throw MailError(MailErr::NoSupport,
                    QStringLiteral("IMAP store %1 is not available yet.").arg(cfg.host));
}
} // namespace mailimpl
