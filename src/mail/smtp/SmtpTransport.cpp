// SMTP submission with libcurl: one easy handle per session, so the
// connection is reused for a whole run; STARTTLS or SMTPS with certificate
// and host name checks; AUTH when the profile names a user.
#include <curl/curl.h>

#include "mail/Backend.h"

#include <QFileInfo>
#include <mutex>

namespace mailimpl {
namespace {

// Holds the message bytes and how many of them ReadBody has already given to curl. It lives on
// Deliver's stack and is valid for one transfer only.
struct Upload {
    const QByteArray* data;
    qsizetype pos = 0;
};

// Curl's read callback copies at most size*n bytes from pos onward, and returning 0 ends the body.
// With the 16384-byte upload buffer, a 40000-byte message is sent in pieces of 16384, 16384 and
// 7232 bytes, then 0.
size_t ReadBody(char* buf, size_t size, size_t n, void* p) {
    auto* u = static_cast<Upload*>(p);
    const size_t left = size_t(u->data->size() - u->pos);
    const size_t take = std::min(left, size * n);
    memcpy(buf, u->data->constData() + u->pos, take);
    u->pos += qsizetype(take);
    return take;
}

// Keeps the server's replies of one transfer for error texts and checks;
// they are split into lines only when looked at.
int Debug(CURL*, curl_infotype type, char* data, size_t size, void* p) {
    // Only incoming header data, which for SMTP is the server's reply lines, is kept. The callback
    // must return 0.
    if (type == CURLINFO_HEADER_IN)
        static_cast<QByteArray*>(p)->append(data, qsizetype(size));
    return 0;
}

// Calls `f` with each non-blank reply line, trimmed, until it returns true.
template <class F> bool AnyLine(const QByteArray& replies, F f) {
    // A last line without '\n' is still visited because end falls back to the size. Each line is
    // trimmed before `f` sees it, which also drops a trailing '\r'.
    for (qsizetype pos = 0; pos < replies.size();) {
        qsizetype end = replies.indexOf('\n', pos);
        if (end < 0)
            end = replies.size();
        const QByteArrayView line = QByteArrayView(replies).sliced(pos, end - pos).trimmed();
        if (!line.isEmpty() && f(line))
            return true;
        pos = end + 1;
    }
    return false;
}

class SmtpTransport : public Transport {
public:
    SmtpTransport(const TransportConfig& cfg, const QString& password)
        : cfg_(cfg), password_(password) {
        // curl_global_init runs once per process, before the first handle is made.
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        const bool smtps = cfg.security.compare(QLatin1String("SMTPS"), Qt::CaseInsensitive) == 0;
        plain_ = cfg.security.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0;
        if (cfg.host.isEmpty())
            throw MailError(MailErr::LogonFailed,
                            QStringLiteral("The SMTP transport names no server."));
        // A user name with no encryption is refused here, before any connection, so the password
        // is never sent in clear.
        if (plain_ && !cfg.user.isEmpty())
            throw MailError(
                MailErr::LogonFailed,
                QStringLiteral("The SMTP transport would send the password for %1 without "
                               "encryption; choose STARTTLS or SMTPS.")
                    .arg(cfg.user));
        // Port 0 picks 465 for SMTPS and 587 otherwise.
        const int port = cfg.port > 0 ? cfg.port : (smtps ? 465 : 587);
        QString host = cfg.host;
        if (host.contains(QLatin1Char(':')))
            host = QLatin1Char('[') + host + QLatin1Char(']');
        url_ = QStringLiteral("%1://%2:%3")
                   .arg(smtps ? QStringLiteral("smtps") : QStringLiteral("smtp"), host)
                   .arg(port)
                   .toUtf8();
    }
    ~SmtpTransport() override { Close(); }

    void Close() override {
        if (curl_) {
            curl_easy_cleanup(curl_);
            curl_ = nullptr;
        }
    }

    void Deliver(const QString& from, const QStringList& to, const QByteArray& data) override {
        CheckEnvelopeAddress(QStringLiteral("sender address"), from);
        if (from.isEmpty())
            throw MailError(MailErr::InvalidParameter,
                            QStringLiteral("The profile has no sender address to send from."));
        for (const QString& a : to)
            CheckEnvelopeAddress(QStringLiteral("recipient address"), a);
        // One handle serves every message of a session, and curl reuses its connection. Close
        // drops the handle after a failure, so the next Deliver connects again.
        if (!curl_)
            Open();
        const QByteArray mailFrom = '<' + from.toUtf8() + '>';
        curl_slist* rcpts = nullptr;
        for (const QString& a : to)
            rcpts = curl_slist_append(rcpts, QByteArray('<' + a.toUtf8() + '>').constData());
        Upload up{&data};
        replies_.resize(0); // keeps the capacity for the next transfer
        curl_easy_setopt(curl_, CURLOPT_MAIL_FROM, mailFrom.constData());
        curl_easy_setopt(curl_, CURLOPT_MAIL_RCPT, rcpts);
        // &up points into this stack frame and is used only during curl_easy_perform below.
        curl_easy_setopt(curl_, CURLOPT_READDATA, &up);
        curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));
        // Clearing the buffer keeps Describe from reporting error text left over from an earlier
        // transfer.
        errbuf_[0] = 0;
        const CURLcode rc = curl_easy_perform(curl_);
        curl_slist_free_all(rcpts);
        curl_easy_setopt(curl_, CURLOPT_MAIL_RCPT, nullptr);
        long code = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
        // A transfer that opened a new connection invalidates any earlier login. A 235 reply
        // (authentication succeeded) during this transfer sets the flag again. On a reused
        // connection no AUTH is sent, so the flag carries over.
        long connects = 0;
        curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &connects);
        if (connects > 0)
            authenticated_ = false;
        if (AnyLine(replies_, [](QByteArrayView l) { return l.startsWith("235"); }))
            authenticated_ = true;
        // A curl error or any reply code of 400 or more is reported as a NetworkError.
        if (rc != CURLE_OK || code >= 400) {
            // The connection may be half-way through a transaction: start afresh next time.
            Close();
            throw MailError(MailErr::NetworkError, Describe(rc, code, to));
        }
        // A configured user without a 235 reply since the connection opened fails the send, even
        // though the transfer itself succeeded.
        if (!cfg_.user.isEmpty() && !authenticated_) {
            Close();
            throw MailError(
                MailErr::LogonFailed,
                QStringLiteral("The SMTP server %1 did not authenticate the user %2 "
                               "(it offered no AUTH or refused it); the message may not "
                               "have been accepted as intended.")
                    .arg(cfg_.host, cfg_.user));
        }
    }

private:
    void Open() {
        curl_ = curl_easy_init();
        if (!curl_)
            throw MailError(MailErr::CallFailed,
                            QStringLiteral("The SMTP library could not start."));
        curl_easy_setopt(curl_, CURLOPT_URL, url_.constData());
        curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl_, CURLOPT_READFUNCTION, ReadBody);
        // The smallest upload buffer: curl allocates it and a scratch buffer
        // twice its size for every message; at the default 64 KiB, freeing
        // them returned memory to the system after every message.
        curl_easy_setopt(curl_, CURLOPT_UPLOAD_BUFFERSIZE, 16384L);
        curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errbuf_);
        curl_easy_setopt(curl_, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, 30L);
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        // A server that stops answering ends the transfer instead of hanging it.
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, 60L);
        curl_easy_setopt(curl_, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, Debug);
        curl_easy_setopt(curl_, CURLOPT_DEBUGDATA, &replies_);
        // The server certificate and host name are always checked, whether TLS is implicit or
        // started by STARTTLS.
        curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!plain_)
            curl_easy_setopt(curl_, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        if (!cfg_.trustedCertificate.isEmpty()) {
            // The file is checked here so the user sees a message naming it instead of a TLS
            // failure later.
            if (!QFileInfo(cfg_.trustedCertificate).isReadable())
                throw MailError(MailErr::LogonFailed,
                                QStringLiteral("The trusted certificate file %1 cannot be read.")
                                    .arg(cfg_.trustedCertificate));
            caFile_ = QFile::encodeName(cfg_.trustedCertificate);
            curl_easy_setopt(curl_, CURLOPT_CAINFO, caFile_.constData());
            // The system certificate directory is searched as well as the named file.
            curl_easy_setopt(curl_, CURLOPT_CAPATH, "/etc/ssl/certs");
        }
        if (!cfg_.user.isEmpty()) {
            user_ = cfg_.user.toUtf8();
            pass_ = password_.toUtf8();
            curl_easy_setopt(curl_, CURLOPT_USERNAME, user_.constData());
            curl_easy_setopt(curl_, CURLOPT_PASSWORD, pass_.constData());
        }
        // A fresh handle has not logged in yet.
        authenticated_ = false;
    }

    // The last 4xx or 5xx reply line is the one reported, because the lambda keeps overwriting
    // `reply` and never stops the scan. A result looks like: Sending to a@b through host failed:
    // the server replied "550 User unknown" (detail). Curl's detail is added only when rc shows a
    // curl error, and the error buffer is preferred over curl_easy_strerror.
    QString Describe(CURLcode rc, long code, const QStringList& to) const {
        QString reply;
        AnyLine(replies_, [&](QByteArrayView l) {
            if (l.size() > 3 && (l[0] == '4' || l[0] == '5'))
                reply = QString::fromUtf8(l);
            return false;
        });
        QString text = QStringLiteral("Sending to %1 through %2 failed")
                           .arg(to.join(QStringLiteral(", ")), cfg_.host);
        if (!reply.isEmpty())
            text += QStringLiteral(": the server replied \"%1\"").arg(reply);
        else if (code > 0)
            text += QStringLiteral(": the server replied %1").arg(code);
        const QString detail = QString::fromUtf8(errbuf_[0] ? errbuf_ : curl_easy_strerror(rc));
        if (rc != CURLE_OK)
            text += QStringLiteral(" (%1)").arg(detail);
        return text + QLatin1Char('.');
    }

    TransportConfig cfg_;
    QString password_;
    // Byte copies of the URL, credentials and certificate path that are handed to curl.
    QByteArray url_, user_, pass_, caFile_;
    bool plain_ = false;
    bool authenticated_ = false;
    // Null until the first Deliver and after each Close.
    CURL* curl_ = nullptr;
    char errbuf_[CURL_ERROR_SIZE] = {};
    // The reply lines of the current transfer, filled by Debug and reset at the start of each
    // Deliver.
    QByteArray replies_;
};

} // namespace

// The constructor already throws MailError for a missing server or a password without encryption.
// No connection is made until the first Deliver.
std::unique_ptr<Transport> MakeSmtpTransport(const TransportConfig& cfg, const QString& password) {
    return std::make_unique<SmtpTransport>(cfg, password);
}

} // namespace mailimpl
