// IMAP stores through libetpan. The connection's TLS is done here with
// GnuTLS under a stream driver of our own, so the server's certificate chain
// (system trust store plus the profile's trusted certificate file) and host
// name are checked before any command, let alone a password, is sent.
// Folders are read-only: mailboxes are opened with EXAMINE and bodies fetched
// with BODY.PEEK, so reading never sets \Seen.
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <libetpan/libetpan.h>

#include "core/mail/imap/ImapStore.h"

#include "core/base/NetworkWait.h"
#include "core/base/SafeText.h"
#include "core/mail/Backend.h"
#include "core/mail/Fingerprint.h"
#include "core/mail/MailError.h"
#include "core/mail/Profiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mailimpl {

// Decodes a mailbox name from IMAP's modified UTF-7. Bytes other than '&' are taken as Latin-1.
// "&-" stands for a literal '&'. Any other "&…-" run is base64 of big-endian UTF-16, with ',' in
// place of '/'. Example: "&AOk-" gives base64 "AOk", which decodes to the bytes 0x00 0xE9, which
// is "é".
QString DecodeMailboxName(const QByteArray& raw) {
    QString out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '&') {
            out += QChar::fromLatin1(c);
            continue;
        }
        // The shift sequence ends at the next '-'; the base64 alphabet holds no '-', so this finds
        // its end.
        const qsizetype end = raw.indexOf('-', i + 1);
        // An unterminated '&' cannot be decoded, so the rest of the name is kept as it stands and
        // decoding stops.
        if (end < 0) {
            out += QString::fromLatin1(raw.mid(i));
            break;
        }
        if (end == i + 1) {
            out += QLatin1Char('&');
        } else {
            QByteArray b64 = raw.mid(i + 1, end - i - 1);
            // Modified UTF-7 writes '/' as ','; it is put back so the standard base64 decoder
            // accepts the text.
            b64.replace(',', '/');
            const QByteArray utf16 = QByteArray::fromBase64(b64);
            // Each pair of bytes becomes one UTF-16 code unit, high byte first. A surrogate pair
            // arrives as two units, which QString joins into one character. A trailing odd byte is
            // dropped.
            for (qsizetype k = 0; k + 1 < utf16.size(); k += 2)
                out += QChar(char16_t((uchar(utf16[k]) << 8) | uchar(utf16[k + 1])));
        }
        // Skips to the closing '-'; the loop's ++i then moves past it.
        i = end;
    }
    return out;
}

namespace {

// ---- the transport under libetpan: a socket, TLS once started ----

// Why the link failed a read or a write on its own account.
enum class LinkFault { None, TimedOut, Cancelled, TooLarge };

// The earlier of a wait's own deadline and that of the logon's caller.
QDeadlineTimer Within(const QDeadlineTimer& own, const PasswordSource* source) {
    // A caller whose deadline is forever never shortens the wait's own deadline.
    if (source) {
        const QDeadlineTimer theirs = source->Deadline();
        if (!theirs.isForever() && theirs < own)
            return theirs;
    }
    return own;
}

// The socket is non-blocking: every wait goes through netwait::WaitFor,
// against the deadline of the answer being read, and ends at Cancel.
struct Link {
    // -1 when no socket is open, including after LinkClose.
    int fd = -1;
    // The logon's caller while logging on (its deadline bounds the waits).
    PasswordSource* source = nullptr;
    // Both TLS objects belong to the link and are freed in its destructor, even when the handshake
    // or the check failed.
    gnutls_certificate_credentials_t cred = nullptr;
    gnutls_session_t tls = nullptr;
    // Set only after the handshake and the certificate check succeed. Until then reads and writes
    // go straight to the socket, which carries the greeting and the STARTTLS exchange.
    bool established = false;
    // The answer to the command in progress: its deadline and its size.
    netwait::ReplyDeadline deadline;
    qint64 answerBytes = 0, answerLines = 0;
    // At least 1, so a command that brings no messages still gets the plain limits.
    qint64 share = 1; // the answer's bounds are this many times the limits
    // Once set, every read, write and wait fails at once, until the next Begin. Fail reads it to
    // say why libetpan saw a stream error.
    LinkFault fault = LinkFault::None;

    // A new command: its answer is measured afresh. An answer that brings
    // `messages` whole messages may hold that many times the limits.
    void Begin(qint64 messages = 1) {
        // Each command gets a fresh reply deadline and empty counters, so a long session is
        // bounded per answer, not as a whole.
        deadline = netwait::ReplyDeadline();
        answerBytes = answerLines = 0;
        // Example: a fetch of 3 messages sets share to 3, so the answer may reach three times the
        // byte and line limits. A value of 0 is raised to 1.
        share = std::max<qint64>(messages, 1);
        fault = LinkFault::None;
    }

    // Waits for the socket; false (the fault noted) at the deadline or Cancel.
    bool Wait(short events) {
        // A noted fault ends the command, so no further wait is started on a link already judged
        // cancelled or late.
        if (fault != LinkFault::None)
            return false;
        // The reply deadline is shortened to the caller's deadline while logging on; after logon
        // the source is null and only the reply deadline applies.
        switch (netwait::WaitFor(fd, events, Within(deadline.Timer(), source))) {
        case netwait::Wait::Ready:
            return true;
        case netwait::Wait::TimedOut:
            fault = LinkFault::TimedOut;
            return false;
        case netwait::Wait::Cancelled:
            fault = LinkFault::Cancelled;
            return false;
        case netwait::Wait::Failed:
            // A failed wait notes no fault; the caller returns -1 and libetpan reports a plain
            // stream error.
            break;
        }
        return false;
    }

    // Counts what arrived; false (the fault noted) once the answer is past
    // its bounds.
    bool Count(const void* buf, ssize_t n) {
        // Only bytes actually received are counted; the deadline is told of each arrival.
        deadline.Arrived(n);
        answerBytes += n;
        answerLines += std::count(static_cast<const char*>(buf), static_cast<const char*>(buf) + n,
                                  '\n');
        // The limits are read on every call, so a change takes effect in the middle of an answer.
        const netwait::Limits limits = netwait::CurrentLimits();
        // Example: with share 2, the answer may hold up to twice the configured bytes and twice
        // the configured lines. Either one past its bound ends it.
        if (answerBytes <= limits.answerBytes * share && answerLines <= limits.answerLines * share)
            return true;
        fault = LinkFault::TooLarge;
        return false;
    }

    // The socket is closed here only if LinkClose has not already done so and set it to -1.
    ~Link() {
        if (tls)
            gnutls_deinit(tls);
        if (cred)
            gnutls_certificate_free_credentials(cred);
        if (fd >= 0)
            ::close(fd);
    }
};

Link* LinkOf(mailstream_low* s) {
    // The pointer stored by mailstream_low_new in Open.
    return static_cast<Link*>(s->data);
}

// Reads up to n bytes for libetpan. It waits on the non-blocking socket whenever nothing is ready.
// It returns the byte count, 0 at end of stream, or -1 on error, at a fault, or when the answer
// passes its bounds.
ssize_t LinkRead(mailstream_low* s, void* buf, size_t n) {
    Link* l = LinkOf(s);
    for (;;) {
        if (l->fault != LinkFault::None)
            return -1;
        ssize_t r;
        // After StartTls the bytes come decrypted from GnuTLS; before it, raw from the socket.
        if (l->established) {
            r = gnutls_record_recv(l->tls, buf, n);
            // GnuTLS has no whole record yet; wait for more data and try again.
            if (r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED) {
                if (!l->Wait(POLLIN))
                    return -1;
                continue;
            }
            // A peer that closes without a TLS close_notify is treated as an ordinary end of
            // stream.
            if (r == GNUTLS_E_PREMATURE_TERMINATION)
                return 0;
            if (r < 0)
                return -1;
        } else {
            r = ::recv(l->fd, buf, n, 0);
            // A read interrupted by a signal is simply repeated, without waiting.
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!l->Wait(POLLIN))
                    return -1;
                continue;
            }
            if (r < 0)
                return -1;
        }
        // Only data received counts toward the answer's bounds. An empty read (end of stream) is
        // passed through.
        if (r > 0 && !l->Count(buf, r))
            return -1;
        return r;
    }
}

// Writes for libetpan. It waits for room in the socket's buffer whenever a write would block, and
// returns the bytes written or -1. Writes do not count toward the answer's bounds.
ssize_t LinkWrite(mailstream_low* s, const void* buf, size_t n) {
    Link* l = LinkOf(s);
    for (;;) {
        if (l->fault != LinkFault::None)
            return -1;
        const ssize_t r = l->established ? gnutls_record_send(l->tls, buf, n)
                                         : ::send(l->fd, buf, n, MSG_NOSIGNAL);
        const bool again = l->established
                               ? (r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED)
                               : (r < 0 && (errno == EINTR || errno == EAGAIN ||
                                            errno == EWOULDBLOCK));
        if (again) {
            if (!l->Wait(POLLOUT))
                return -1;
            continue;
        }
        return r < 0 ? -1 : r;
    }
}

// Called when libetpan closes the stream. The Link itself lives on until LinkFree.
int LinkClose(mailstream_low* s) {
    Link* l = LinkOf(s);
    // A link cut at Cancel or at its deadline says nothing more.
    if (l->established && l->fault == LinkFault::None)
        gnutls_bye(l->tls, GNUTLS_SHUT_WR);
    // Later reads and writes would fall to the raw socket path, where the -1 descriptor makes them
    // fail.
    l->established = false;
    if (l->fd >= 0)
        ::close(l->fd);
    // Marks the descriptor as closed so the destructor does not close it a second time.
    l->fd = -1;
    return 0;
}

int LinkFd(mailstream_low* s) {
    return LinkOf(s)->fd;
}

// Deletes the Link, which frees its TLS session and credentials, then releases the mailstream_low
// structure itself.
void LinkFree(mailstream_low* s) {
    delete LinkOf(s);
    s->data = nullptr;
    free(s);
}

// Cancel is handled by netwait::WaitFor inside each wait, so libetpan's own cancel hooks are left
// empty.
void LinkCancel(mailstream_low*) {}
struct mailstream_cancel* LinkGetCancel(mailstream_low*) {
    return nullptr;
}
// No certificate chain is handed to libetpan; StartTls has already checked it.
carray* LinkCertificates(mailstream_low*) {
    return nullptr;
}
// Used for the last three driver slots, the IDLE hooks; each reports failure.
int LinkNoIdle(mailstream_low*) {
    return -1;
}

// The order of the entries must match the fields of libetpan's mailstream_low_driver.
mailstream_low_driver linkDriver = {LinkRead,   LinkWrite,  LinkClose,     LinkFd,
                                    LinkFree,   LinkCancel, LinkGetCancel, LinkCertificates,
                                    LinkNoIdle, LinkNoIdle, LinkNoIdle};

// True for a numeric IPv4 or IPv6 address. Server Name Indication carries only host names, so such
// hosts get no SNI.
bool IsIpLiteral(const QString& host) {
    in6_addr a6;
    in_addr a4;
    const QByteArray h = host.toUtf8();
    return inet_pton(AF_INET, h.constData(), &a4) == 1 ||
           inet_pton(AF_INET6, h.constData(), &a6) == 1;
}

// "host:port", used in every error message about this server.
QString WhereOf(const StoreConfig& cfg, int port) {
    return QStringLiteral("%1:%2").arg(cfg.host).arg(port);
}

// Starts TLS on the link and verifies the server's certificate and name.
void StartTls(Link* l, const StoreConfig& cfg, int port) {
    // The connection check starts here, so the caller is told about it before any failure below.
    const QString where = WhereOf(cfg, port);
    if (l->source)
        l->source->Step(LogonStep::CheckingCertificate);
    if (gnutls_certificate_allocate_credentials(&l->cred) < 0)
        throw MailError(MailErr::CallFailed, QStringLiteral("TLS could not be set up."));
    // The system store and the profile's file are both loaded. A chain is accepted if either of
    // them vouches for it.
    const int sys = gnutls_certificate_set_x509_system_trust(l->cred);
    int own = 0;
    if (!cfg.trustedCertificate.isEmpty()) {
        own = gnutls_certificate_set_x509_trust_file(
            l->cred, QFile::encodeName(cfg.trustedCertificate).constData(), GNUTLS_X509_FMT_PEM);
        // 0 means the file was read but held no PEM certificate; a negative value is a GnuTLS
        // error, added to the message.
        if (own <= 0)
            throw MailError(MailErr::DiskError,
                            QStringLiteral("The trusted certificate file %1 of the IMAP store %2 "
                                           "could not be read or holds no PEM certificate%3.")
                                .arg(cfg.trustedCertificate, where,
                                     own < 0 ? QStringLiteral(" (%1)").arg(
                                                   QString::fromUtf8(gnutls_strerror(own)))
                                             : QString()));
    }
    // With no trust anchors at all, every chain would fail; this refuses early with a clearer
    // reason.
    if (sys <= 0 && own <= 0)
        throw MailError(MailErr::NoAccess,
                        QStringLiteral("No trusted certificates are available to check the IMAP "
                                       "server %1: the system trust store could not be read and "
                                       "the profile names no trusted certificate file.")
                            .arg(where));
    // Default priorities leave the choice of protocol versions and ciphers to the GnuTLS
    // configuration.
    gnutls_init(&l->tls, GNUTLS_CLIENT);
    gnutls_set_default_priority(l->tls);
    const QByteArray host = cfg.host.toUtf8();
    if (!IsIpLiteral(cfg.host))
        gnutls_server_name_set(l->tls, GNUTLS_NAME_DNS, host.constData(), size_t(host.size()));
    gnutls_credentials_set(l->tls, GNUTLS_CRD_CERTIFICATE, l->cred);
    // The descriptor is stored as the transport pointer; the push function below reads it back as
    // an integer.
    gnutls_transport_set_int(l->tls, l->fd);
    // A peer that is gone (or a socket shut down at Cancel) must not raise
    // SIGPIPE.
    gnutls_transport_set_push_function(
        l->tls, [](gnutls_transport_ptr_t fd, const void* data, size_t size) -> ssize_t {
            // The lambda captures nothing, so it converts to the plain function pointer GnuTLS
            // expects.
            return ::send(int(reinterpret_cast<intptr_t>(fd)), data, size, MSG_NOSIGNAL);
        });
    // The socket does not block: the handshake waits here, for as long as
    // reaching the server may take, and ends at Cancel.
    const QDeadlineTimer deadline =
        Within(QDeadlineTimer(netwait::CurrentLimits().connectMs), l->source);
    int r;
    for (;;) {
        r = gnutls_handshake(l->tls);
        // Stops at success or at a fatal error; a fatal error is reported after the loop.
        if (r >= 0 || gnutls_error_is_fatal(r))
            break;
        // Other non-fatal results, such as a warning alert, are retried at once without waiting.
        if (r != GNUTLS_E_AGAIN && r != GNUTLS_E_INTERRUPTED)
            continue;
        // GnuTLS reports whether it stopped while writing (1) or reading (0), which tells which
        // readiness to wait for.
        const short events = gnutls_record_get_direction(l->tls) ? POLLOUT : POLLIN;
        const netwait::Wait w = netwait::WaitFor(l->fd, events, deadline);
        if (w == netwait::Wait::Cancelled)
            throw MailError(MailErr::UserCancel,
                            QStringLiteral("The connection to the IMAP server %1 was cancelled.")
                                .arg(where));
        if (w == netwait::Wait::TimedOut)
            throw MailError(MailErr::NetworkError,
                            QStringLiteral("The IMAP server %1 did not complete the TLS handshake "
                                           "within %2 seconds.")
                                .arg(where)
                                .arg(netwait::CurrentLimits().connectMs / 1000));
    }
    if (r < 0)
        throw MailError(MailErr::NetworkError,
                        QStringLiteral("The TLS handshake with the IMAP server %1 failed: %2")
                            .arg(where, QString::fromUtf8(gnutls_strerror(r))));
    // Checks the chain against the loaded trust anchors and the host name, in one call.
    unsigned status = 0;
    r = gnutls_certificate_verify_peers3(l->tls, host.constData(), &status);
    if (r < 0)
        throw MailError(MailErr::NoAccess,
                        QStringLiteral("The certificate of the IMAP server %1 could not be "
                                       "checked: %2")
                            .arg(where, QString::fromUtf8(gnutls_strerror(r))));
    // The status is a bit set; every cause found becomes one clause of the message. Example: an
    // expired certificate for the wrong host gives two clauses joined by "; ".
    if (status != 0) {
        QStringList why;
        if (status & GNUTLS_CERT_UNEXPECTED_OWNER)
            why << QStringLiteral("it was not issued for the host name \"%1\"").arg(cfg.host);
        if (status & (GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA))
            why << QStringLiteral("it is not signed by a trusted authority (for a server with a "
                                  "self-signed certificate, name that certificate as the "
                                  "store's trusted certificate file)");
        if (status & GNUTLS_CERT_EXPIRED)
            why << QStringLiteral("it has expired");
        if (status & GNUTLS_CERT_NOT_ACTIVATED)
            why << QStringLiteral("it is not valid yet");
        if (status & GNUTLS_CERT_REVOKED)
            why << QStringLiteral("it has been revoked");
        gnutls_datum_t text{};
        QString detail;
        // The GnuTLS text goes into the message in parentheses; the buffer it allocates is freed
        // at once.
        if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) >= 0) {
            detail = QString::fromUtf8(reinterpret_cast<const char*>(text.data), int(text.size));
            gnutls_free(text.data);
        }
        // A status with none of the bits above set still gets a reason.
        if (why.isEmpty())
            why << QStringLiteral("it did not pass verification");
        // The fingerprint lets the user compare the certificate with the one
        // the server's owner names before trusting it.
        QString fingerprint;
        unsigned count = 0;
        const gnutls_datum_t* peers = gnutls_certificate_get_peers(l->tls, &count);
        // The chain is copied as the server sent it, in GnuTLS's raw form, and attached to the
        // error so the caller can show or keep it.
        QByteArrayList chain;
        for (unsigned i = 0; peers && i < count; ++i)
            chain << QByteArray(reinterpret_cast<const char*>(peers[i].data),
                                qsizetype(peers[i].size));
        if (peers && count > 0) {
            // A SHA-256 digest is 32 bytes. It is taken of peers[0], the server's own certificate,
            // which comes first in the chain.
            unsigned char digest[32];
            size_t size = sizeof digest;
            if (gnutls_fingerprint(GNUTLS_DIG_SHA256, &peers[0], digest, &size) == 0)
                fingerprint = QStringLiteral(" Its SHA-256 fingerprint is %1.")
                                  .arg(FingerprintText(QByteArray(
                                      reinterpret_cast<const char*>(digest), qsizetype(size))));
        }
        MailError refused(
            MailErr::NoAccess,
            QStringLiteral("The certificate of the IMAP server %1 was refused: %2. "
                           "(%3)%4 No password was sent.")
                .arg(where, why.join(QStringLiteral("; ")), detail.trimmed(), fingerprint));
        refused.peerCertificates = chain;
        throw refused;
    }
    // From here every read and write of the link goes through TLS.
    l->established = true;
}

// Resolves the host and tries each address in turn until one connects. Each attempt gets its own
// connectMs deadline, bounded by the caller's. Example: if the first of two addresses times out,
// ETIMEDOUT is recorded and the second is tried. Only the last failure's text is reported.
int ConnectTcp(const StoreConfig& cfg, int port, const PasswordSource* source) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int g = getaddrinfo(cfg.host.toUtf8().constData(), QByteArray::number(port).constData(),
                              &hints, &res);
    if (g != 0)
        throw MailError(MailErr::NetworkError,
                        QStringLiteral("The IMAP server name %1 could not be resolved: %2")
                            .arg(cfg.host, QString::fromUtf8(gai_strerror(g))));
    QString lastError;
    int fd = -1;
    for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
        // With a non-blocking socket, connect returns EINPROGRESS and the wait below bounds it.
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r < 0 && errno == EINPROGRESS) {
            // Waiting for writability is how a non-blocking connect reports that it has finished,
            // whether or not it succeeded.
            const netwait::Wait w = netwait::WaitFor(
                fd, POLLOUT, Within(QDeadlineTimer(netwait::CurrentLimits().connectMs), source));
            // Cancel ends all attempts at once, with the resolver's list freed.
            if (w == netwait::Wait::Cancelled) {
                ::close(fd);
                freeaddrinfo(res);
                throw MailError(MailErr::UserCancel,
                                QStringLiteral("The connection to the IMAP server %1 was "
                                               "cancelled.")
                                    .arg(WhereOf(cfg, port)));
            }
            // SO_ERROR holds the outcome of the finished connect; 0 means connected.
            int err = 0;
            socklen_t len = sizeof err;
            if (w == netwait::Wait::TimedOut)
                err = ETIMEDOUT;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
                err = errno;
            r = err ? -1 : 0;
            // Sets errno so the shared failure path below can report this attempt's error.
            errno = err;
        }
        if (r < 0) {
            lastError = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(res);
    if (fd < 0)
        throw MailError(MailErr::NetworkError,
                        QStringLiteral("The IMAP server %1 could not be reached: %2")
                            .arg(WhereOf(cfg, port), lastError));
    // IMAP sends short command lines and waits for each reply; disabling Nagle's delay keeps them
    // from being held back. A failure here is ignored.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// ---- the connection ----

class ImapConnection {
public:
    // Logs on in the constructor. An object that exists is connected and authenticated, and open_
    // is set only at the end.
    ImapConnection(const StoreConfig& cfg, PasswordSource& password) {
        const bool imaps = cfg.security.compare(QLatin1String("IMAPS"), Qt::CaseInsensitive) == 0;
        const bool starttls =
            cfg.security.compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0;
        // Any other value is refused, so a connection without TLS is never made.
        if (!imaps && !starttls)
            throw MailError(MailErr::InvalidParameter,
                            QStringLiteral("The IMAP store %1 names the security \"%2\"; IMAP is "
                                           "used only over TLS (\"IMAPS\" or \"STARTTLS\").")
                                .arg(cfg.host, cfg.security));
        // A port of 0 or less falls back to the standard port: 993 for IMAPS, 143 for STARTTLS.
        port_ = cfg.port > 0 ? cfg.port : (imaps ? 993 : 143);
        where_ = WhereOf(cfg, port_);
        // Refused before any connection is made.
        if (cfg.user.isEmpty())
            throw MailError(MailErr::LogonFailed,
                            QStringLiteral("The IMAP store %1 names no user.").arg(cfg.host));
        RefuseControlCharacters(cfg.user, QStringLiteral("user name"));
        try {
            LogOn(cfg, password, imaps);
            // After logon the caller's deadline no longer bounds replies; each command has its
            // own.
            link_->source = nullptr; // logged on: the session's own limits hold from here
        } catch (...) {
            // A constructor that throws gets no destructor call, so the half-made session is freed
            // here.
            Close();
            throw;
        }
        open_ = true;
    }

    ~ImapConnection() { Close(); }

    // Connects, checks the certificate and only then takes the password; a
    // refused password is asked for again on a new connection.
    void LogOn(const StoreConfig& cfg, PasswordSource& password, bool imaps) {
        bool refused = false;
        QString reply;
        for (;;) {
            if (Open(cfg, imaps, password))
                return; // the server greeted with PREAUTH: no password is needed
            // A password that was not yet known is typed by the user now, which can take long
            // enough for the server to drop the link.
            const bool asking = !password.Known();
            const QString pw = password.Password(refused, reply);
            RefuseControlCharacters(pw, QStringLiteral("password"));
            password.Step(LogonStep::LoggingOn);
            int r = Login(cfg.user, pw);
            // Retries once, on a fresh connection with the same password. This happens only after
            // such a wait, and only if the link itself noted no cancel, timeout or size fault.
            if (r == MAILIMAP_ERROR_STREAM && asking && link_ && link_->fault == LinkFault::None) {
                // The server stopped waiting while the user typed.
                Close();
                Open(cfg, imaps, password);
                r = Login(cfg.user, pw);
            }
            if (r == MAILIMAP_NO_ERROR) {
                password.Accepted();
                return;
            }
            // Only MAILIMAP_ERROR_LOGIN means the credentials were rejected; everything else ends
            // the logon.
            if (r != MAILIMAP_ERROR_LOGIN)
                Fail(MailErr::LogonFailed,
                     QStringLiteral("The IMAP server %1 refused the logon of user \"%2\"")
                         .arg(where_, cfg.user),
                     r);
            refused = true;
            // The response must be read before Close frees the session.
            reply = imap_->imap_response ? QString::fromUtf8(imap_->imap_response).trimmed()
                                         : QString();
            Close();
        }
    }

    // A user name or password goes into the LOGIN command as it is: a line
    // break in it would end that command and start another.
    void RefuseControlCharacters(const QString& value, const QString& what) const {
        // Example: "pass\r\nA2 DELETE INBOX" holds CR and LF, both below 0x20, and is refused
        // before it is sent.
        if (std::any_of(value.begin(), value.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
            throw MailError(MailErr::InvalidParameter,
                            QStringLiteral("The %1 for the IMAP server %2 holds a line break or "
                                           "another control character and was refused.")
                                .arg(what, where_));
    }

    // The connection up to the point where the server waits for a logon:
    // TCP, TLS with the certificate checked, the greeting, STARTTLS. True
    // when the server says the session is already authenticated.
    bool Open(const StoreConfig& cfg, bool imaps, PasswordSource& source) {
        // The link is owned by this unique_ptr until the driver takes it, so a failure in
        // ConnectTcp or StartTls frees it.
        auto link = std::make_unique<Link>();
        link->source = &source;
        source.Step(LogonStep::Connecting);
        // The caller's deadline and Cancel bound the connect; the Connecting step is reported
        // before it.
        link->fd = ConnectTcp(cfg, port_, &source);
        // With IMAPS, TLS and the certificate check come before libetpan reads the greeting.
        if (imaps)
            StartTls(link.get(), cfg, port_);
        mailstream_low* low = mailstream_low_new(link.get(), &linkDriver);
        if (!low)
            throw MailError(MailErr::CallFailed, QStringLiteral("Out of memory."));
        // From here the mailstream_low owns the link: LinkFree deletes it.
        link_ = link.release();
        // 8192 is the size of libetpan's stream buffer.
        mailstream* stream = mailstream_new(low, 8192);
        if (!stream) {
            mailstream_low_close(low);
            mailstream_low_free(low);
            throw MailError(MailErr::CallFailed, QStringLiteral("Out of memory."));
        }
        imap_ = mailimap_new(0, nullptr);
        if (!imap_) {
            mailstream_close(stream);
            throw MailError(MailErr::CallFailed, QStringLiteral("Out of memory."));
        }
        // From here on the session owns the stream and the link.
        Begin();
        // The greeting is an answer like any other: it gets its own deadline and bounds from
        // Begin.
        int r = mailimap_connect(imap_, stream);
        if (r != MAILIMAP_NO_ERROR_AUTHENTICATED && r != MAILIMAP_NO_ERROR_NON_AUTHENTICATED)
            Fail(MailErr::NetworkError,
                 QStringLiteral("The IMAP server %1 did not greet").arg(where_), r);
        // With STARTTLS the greeting arrives in the clear. TLS starts only after the server
        // agrees, and it starts on the same socket.
        if (!imaps) {
            Begin();
            r = mailimap_starttls(imap_);
            if (r != MAILIMAP_NO_ERROR)
                Fail(MailErr::NetworkError,
                     QStringLiteral("The IMAP server %1 refused STARTTLS").arg(where_), r);
            StartTls(link_, cfg, port_);
            // A PREAUTH greeting sent before TLS is not trusted: with STARTTLS a logon is always
            // required.
            return false;
        }
        return r == MAILIMAP_NO_ERROR_AUTHENTICATED;
    }

    // Returns libetpan's code and leaves it to LogOn to judge, since a refused password is not an
    // error there.
    int Login(const QString& user, const QString& password) {
        Begin();
        return mailimap_login(imap_, user.toUtf8().constData(), password.toUtf8().constData());
    }

    // Safe to call more than once: after the first call imap_ is null and it returns at once.
    void Close() {
        if (!imap_)
            return;
        if (open_) {
            Begin();
            // The session is known to be in good order, so it ends with LOGOUT. The stream goes
            // with the session in mailimap_free.
            mailimap_logout(imap_);
        } else if (imap_->imap_stream) {
            // A connection that failed half-way (a refused certificate, a
            // lost link) is closed without sending anything more.
            mailstream_close(imap_->imap_stream);
            imap_->imap_stream = nullptr;
        }
        mailimap_free(imap_);
        imap_ = nullptr;
        // The link was deleted by LinkFree when the stream was closed.
        link_ = nullptr; // went with the stream
        open_ = false;
    }

    const QString& Where() const { return where_; }

    // A command begins: its answer gets its own deadline and bounds.
    void Begin(qint64 messages = 1) {
        if (link_)
            link_->Begin(messages);
    }

    // Raises the error of a failed command with the server's reply.
    [[noreturn]] void Fail(long number, const QString& what, int r) {
        QString reply;
        if (imap_ && imap_->imap_response)
            reply = QString::fromUtf8(imap_->imap_response).trimmed();
        QString text;
        const LinkFault fault = link_ ? link_->fault : LinkFault::None;
        if (fault != LinkFault::None) {
            // The connection is in no state for another command.
            open_ = false;
            const netwait::Limits limits = netwait::CurrentLimits();
            switch (fault) {
            case LinkFault::Cancelled:
                throw MailError(MailErr::UserCancel,
                                what + QStringLiteral(": cancelled; the connection was closed."));
            case LinkFault::TimedOut:
                throw MailError(MailErr::NetworkError,
                                what + QStringLiteral(": the server did not answer within %1 "
                                                      "seconds; the connection was closed.")
                                           .arg(limits.replyMs / 1000));
            case LinkFault::TooLarge:
                throw MailError(MailErr::NetworkError,
                                what + QStringLiteral(": its answer passed %1 MiB or %2 lines, "
                                                      "far more than a mail server sends; the "
                                                      "connection was closed.")
                                           .arg((limits.answerBytes * link_->share) >> 20)
                                           .arg(limits.answerLines * link_->share));
            case LinkFault::None:
                break;
            }
        }
        // A lost connection is reported as a network error whatever number the caller gave.
        if (r == MAILIMAP_ERROR_STREAM || r == MAILIMAP_ERROR_CONNECTION_REFUSED) {
            text = what + QStringLiteral(": the connection was lost or timed out.");
            number = MailErr::NetworkError;
            open_ = false;
        } else if (r == MAILIMAP_ERROR_PARSE) {
            text = what + QStringLiteral(": its reply could not be understood.");
        } else if (!reply.isEmpty()) {
            text = what + QStringLiteral(": the server answered \"%1\".").arg(reply);
        } else {
            text = what + QStringLiteral(" (error %1).").arg(r);
        }
        throw MailError(number, text);
    }

    // Called first by every command, so a connection closed by a fault or by Close gives a clear
    // error.
    void Require() {
        if (!imap_ || !open_)
            throw MailError(MailErr::NetworkError,
                            QStringLiteral("The connection to the IMAP server %1 is closed; log "
                                           "on again.")
                                .arg(where_));
    }

    // raw is the name exactly as listed, still in modified UTF-7. It is the name sent back in
    // EXAMINE.
    struct MailboxInfo {
        QByteArray raw;
        // 0 when the server names no hierarchy delimiter; Root then does not split the name.
        char delimiter = 0;
        bool noSelect = false;
    };

    std::vector<MailboxInfo> ListMailboxes() {
        Require();
        clist* result = nullptr;
        Begin();
        // Reference "" with pattern "*" lists every mailbox at every level.
        const int r = mailimap_list(imap_, "", "*", &result);
        if (r != MAILIMAP_NO_ERROR)
            Fail(
                MailErr::CallFailed,
                QStringLiteral("The folders of the IMAP server %1 could not be listed").arg(where_),
                r);
        std::vector<MailboxInfo> out;
        for (clistiter* it = clist_begin(result); it; it = clist_next(it)) {
            auto* mb = static_cast<mailimap_mailbox_list*>(clist_content(it));
            MailboxInfo info;
            info.raw = QByteArray(mb->mb_name);
            info.delimiter = mb->mb_delimiter;
            // \Noselect may arrive as libetpan's single special flag or as an extension flag; both
            // forms are checked.
            if (mb->mb_flag && mb->mb_flag->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG &&
                mb->mb_flag->mbf_sflag == MAILIMAP_MBX_LIST_SFLAG_NOSELECT)
                info.noSelect = true;
            if (mb->mb_flag && mb->mb_flag->mbf_oflags)
                for (clistiter* f = clist_begin(mb->mb_flag->mbf_oflags); f; f = clist_next(f)) {
                    auto* of = static_cast<mailimap_mbx_list_oflag*>(clist_content(f));
                    // \NonExistent is treated like \Noselect: the name exists only as a level of
                    // the tree.
                    if (of->of_type == MAILIMAP_MBX_LIST_OFLAG_FLAG_EXT && of->of_flag_ext &&
                        (qstricmp(of->of_flag_ext, "NonExistent") == 0 ||
                         qstricmp(of->of_flag_ext, "Noselect") == 0))
                        info.noSelect = true;
                }
            out.push_back(std::move(info));
        }
        mailimap_list_result_free(result);
        return out;
    }

    // Opens a mailbox read-only unless it is already open; returns its
    // UIDVALIDITY.
    uint32_t Examine(const QByteArray& raw, const QString& shown) {
        Require();
        if (selected_ == raw && !raw.isEmpty())
            return uidValidity_;
        // Cleared first, so an EXAMINE that fails leaves no mailbox marked as open.
        selected_.clear();
        Begin();
        const int r = mailimap_examine(imap_, raw.constData());
        if (r != MAILIMAP_NO_ERROR)
            Fail(MailErr::NotFound,
                 QStringLiteral("The folder \"%1\" on the IMAP server %2 could not be opened")
                     .arg(shown, where_),
                 r);
        selected_ = raw;
        // 0 when libetpan holds no selection info.
        uidValidity_ = imap_->imap_selection_info ? imap_->imap_selection_info->sel_uidvalidity : 0;
        return uidValidity_;
    }

    // UID SEARCH; the UIDs found, ascending.
    std::vector<uint32_t> Search(mailimap_search_key* key, const char* charset,
                                 const QString& shown) {
        Require();
        clist* result = nullptr;
        Begin();
        const int r = mailimap_uid_search(imap_, charset, key, &result);
        mailimap_search_key_free(key);
        if (r != MAILIMAP_NO_ERROR)
            Fail(MailErr::CallFailed,
                 QStringLiteral("Searching the folder \"%1\" on the IMAP server %2 failed")
                     .arg(shown, where_),
                 r);
        std::vector<uint32_t> uids;
        for (clistiter* it = clist_begin(result); it; it = clist_next(it))
            uids.push_back(*static_cast<uint32_t*>(clist_content(it)));
        mailimap_search_result_free(result);
        // Sorted so callers can use binary search on the result.
        std::sort(uids.begin(), uids.end());
        return uids;
    }

    // hasFlags and hasBody tell "not sent" apart from "unset" or "empty".
    struct Fetched {
        bool seen = false;
        bool hasFlags = false;
        QByteArray body;
        bool hasBody = false;
    };

    // One UID FETCH for a set of messages: flags and one body section.
    std::map<uint32_t, Fetched> Fetch(const std::vector<uint32_t>& uids, bool headersOnly,
                                      const QString& shown) {
        Require();
        mailimap_set* set = mailimap_set_new_empty();
        for (size_t i = 0; i < uids.size();) {
            size_t j = i;
            while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1)
                ++j;
            mailimap_set_add_interval(set, uids[i], uids[j]);
            i = j + 1;
        }
        mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
        mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
        mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_flags());
        mailimap_section* section = nullptr;
        if (headersOnly) {
            // The names are duplicated because the list takes ownership; they are freed with the
            // fetch type.
            clist* names = clist_new();
            for (const char* h : {"From", "Sender", "Reply-To", "To", "Cc", "Bcc", "Subject",
                                  "Date", "Message-ID", "Content-Type"})
                clist_append(names, strdup(h));
            section = mailimap_section_new_header_fields(mailimap_header_list_new(names));
        } else {
            // A section with no part fetches the whole message.
            section = mailimap_section_new(nullptr);
        }
        // BODY.PEEK leaves the \Seen flag as it is.
        mailimap_fetch_type_new_fetch_att_list_add(
            type, mailimap_fetch_att_new_body_peek_section(section));
        clist* result = nullptr;
        // Each message may be large: the bounds are per message asked for.
        Begin(qint64(uids.size()));
        const int r = mailimap_uid_fetch(imap_, set, type, &result);
        // The type and set are freed right after the command, whether or not it succeeded.
        mailimap_fetch_type_free(type);
        mailimap_set_free(set);
        if (r != MAILIMAP_NO_ERROR)
            Fail(MailErr::CallFailed,
                 QStringLiteral("Reading messages of the folder \"%1\" on the IMAP server %2 "
                                "failed")
                     .arg(shown, where_),
                 r);
        std::map<uint32_t, Fetched> out;
        for (clistiter* it = clist_begin(result); it; it = clist_next(it)) {
            auto* att = static_cast<mailimap_msg_att*>(clist_content(it));
            uint32_t uid = 0;
            Fetched f;
            // Flags come as a dynamic item; the UID and the body section come as static items.
            for (clistiter* a = clist_begin(att->att_list); a; a = clist_next(a)) {
                auto* item = static_cast<mailimap_msg_att_item*>(clist_content(a));
                if (item->att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC) {
                    f.hasFlags = true;
                    mailimap_msg_att_dynamic* dyn = item->att_data.att_dyn;
                    if (dyn && dyn->att_list)
                        for (clistiter* fl = clist_begin(dyn->att_list); fl; fl = clist_next(fl)) {
                            auto* ff = static_cast<mailimap_flag_fetch*>(clist_content(fl));
                            if (ff->fl_type == MAILIMAP_FLAG_FETCH_OTHER && ff->fl_flag &&
                                ff->fl_flag->fl_type == MAILIMAP_FLAG_SEEN)
                                f.seen = true;
                        }
                } else if (item->att_type == MAILIMAP_MSG_ATT_ITEM_STATIC) {
                    mailimap_msg_att_static* st = item->att_data.att_static;
                    if (st->att_type == MAILIMAP_MSG_ATT_UID) {
                        uid = st->att_data.att_uid;
                    } else if (st->att_type == MAILIMAP_MSG_ATT_BODY_SECTION &&
                               st->att_data.att_body_section) {
                        const auto* b = st->att_data.att_body_section;
                        f.hasBody = true;
                        if (b->sec_body_part)
                            f.body = QByteArray(b->sec_body_part, qsizetype(b->sec_length));
                    }
                }
            }
            // A response without a UID cannot be matched to a message and is dropped.
            if (uid != 0) {
                Fetched& dst = out[uid];
                // A server may split one message's data over several responses.
                if (f.hasFlags) {
                    dst.hasFlags = true;
                    dst.seen = f.seen;
                }
                if (f.hasBody) {
                    dst.hasBody = true;
                    // The later data replaces the earlier; flags and body are merged
                    // independently.
                    dst.body = std::move(f.body);
                }
            }
        }
        mailimap_fetch_list_free(result);
        return out;
    }

private:
    int port_ = 0;
    QString where_;
    // Null when no connection is open; deleted by the stream, not by this class.
    Link* link_ = nullptr; // owned by the stream
    mailimap* imap_ = nullptr;
    bool open_ = false;
    // Raw name of the mailbox that EXAMINE last opened; empty when none is.
    QByteArray selected_;
    uint32_t uidValidity_ = 0;
};

// ---- folders ----

// How deep the folder tree goes: a name with more levels keeps the rest
// whole in its deepest folder.
constexpr qsizetype kMaxFolderDepth = 64;

// One level of the folder tree. The display name holds only this level, decoded and escaped.
struct Node {
    QString name;
    QByteArray raw; // the name the server lists; empty for a folder it does not list
    bool noSelect = false;
    bool isInbox = false;
    std::vector<std::shared_ptr<Node>> children;
};

// All folders of a store share one connection. Each one EXAMINEs its own mailbox before reading,
// since another folder may have opened a different one in between.
class ImapFolder : public FolderBackend {
public:
    ImapFolder(std::shared_ptr<ImapConnection> conn, std::shared_ptr<Node> node)
        : conn_(std::move(conn)), node_(std::move(node)) {}

    QString Name() const override { return node_->name; }

    // New wrappers on each call, over the same shared nodes and connection.
    std::vector<std::shared_ptr<FolderBackend>> Children() override {
        std::vector<std::shared_ptr<FolderBackend>> out;
        for (const auto& c : node_->children)
            out.push_back(std::make_shared<ImapFolder>(conn_, c));
        return out;
    }

    std::vector<std::shared_ptr<MessageData>> List(const FilterSpec& f) override {
        std::vector<std::shared_ptr<MessageData>> out;
        // A level the server does not list, or a \Noselect mailbox, holds no messages.
        if (node_->raw.isEmpty() || node_->noSelect)
            return out;
        // The UIDVALIDITY seen here is the one Reopen later compares against.
        uidValidity_ = conn_->Examine(node_->raw, node_->name);
        // A fresh key for each search, since Search frees the key it is given.
        const auto unseenKey = [] {
            return mailimap_search_key_new(
                MAILIMAP_SEARCH_KEY_UNSEEN, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        };
        mailimap_search_key* key = nullptr;
        const char* charset = nullptr;
        if (!f.subject.isEmpty()) {
            const QByteArray s = f.subject.toUtf8();
            // CHARSET UTF-8 is sent only when the subject has a non-ASCII byte.
            bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return uchar(c) < 0x80; });
            if (!ascii)
                charset = "UTF-8";
            mailimap_search_key* subject = mailimap_search_key_new_subject(strdup(s.constData()));
            if (f.unread) {
                // Keys in one multiple key are ANDed by IMAP: unread messages whose subject
                // matches.
                key = mailimap_search_key_new_multiple_empty();
                mailimap_search_key_multiple_add(key, unseenKey());
                mailimap_search_key_multiple_add(key, subject);
            } else {
                key = subject;
            }
        } else {
            key = f.unread ? unseenKey() : mailimap_search_key_new_all();
        }
        const std::vector<uint32_t> uids = conn_->Search(key, charset, node_->name);
        std::vector<uint32_t> unseen;
        // Without the unread filter, a second search marks which results are unread. Example:
        // results {3, 5, 8} with unseen {5} leave only 5 unread.
        if (!f.unread && !uids.empty())
            unseen = conn_->Search(unseenKey(), nullptr, node_->name);
        out.reserve(uids.size());
        for (uint32_t uid : uids) {
            auto m = std::make_shared<MessageData>();
            // The message id is the UID in decimal; the other methods parse it back.
            m->id = QByteArray::number(uid);
            m->unread = f.unread || std::binary_search(unseen.begin(), unseen.end(), uid);
            out.push_back(std::move(m));
        }
        return out;
    }

    // Fetches, in one command, the chosen header fields of the messages whose headers are not yet
    // loaded. The current \Seen flag replaces the unread state found by List.
    void LoadHeaders(std::span<const std::shared_ptr<MessageData>> batch) override {
        std::vector<uint32_t> uids;
        for (const auto& m : batch)
            if (!m->headersLoaded)
                uids.push_back(m->id.toUInt());
        if (uids.empty())
            return;
        // Sorted so Fetch can merge runs of consecutive UIDs.
        std::sort(uids.begin(), uids.end());
        Reopen();
        auto fetched = conn_->Fetch(uids, true, node_->name);
        for (const auto& m : batch) {
            if (m->headersLoaded)
                continue;
            auto it = fetched.find(m->id.toUInt());
            if (it != fetched.end()) {
                m->headers = it->second.body;
                if (it->second.hasFlags)
                    m->unread = !it->second.seen;
            }
            // A message removed on the server meanwhile reads as empty.
            m->headersLoaded = true;
        }
    }

    // Fetches, in one command, the whole of each message that has neither its full text nor its
    // text part loaded.
    void LoadBodies(std::span<const std::shared_ptr<MessageData>> batch) override {
        std::vector<uint32_t> uids;
        for (const auto& m : batch)
            if (!m->fullLoaded && !m->textLoaded)
                uids.push_back(m->id.toUInt());
        if (uids.empty())
            return;
        // Sorted so Fetch can merge runs of consecutive UIDs.
        std::sort(uids.begin(), uids.end());
        Reopen();
        auto fetched = conn_->Fetch(uids, false, node_->name);
        for (const auto& m : batch) {
            if (m->fullLoaded || m->textLoaded)
                continue;
            auto it = fetched.find(m->id.toUInt());
            // A message gone meanwhile is left to LoadFull, which says so.
            if (it != fetched.end() && it->second.hasBody) {
                m->full = std::move(it->second.body);
                m->fullLoaded = true;
            }
        }
    }

    // Fetches one whole message; the message itself is not changed.
    QByteArray LoadFull(const MessageData& m) override {
        Reopen();
        auto fetched = conn_->Fetch({m.id.toUInt()}, false, node_->name);
        auto it = fetched.find(m.id.toUInt());
        if (it == fetched.end() || !it->second.hasBody)
            throw MailError(MailErr::NotFound,
                            QStringLiteral("The message is no longer in the folder \"%1\" on the "
                                           "IMAP server %2.")
                                .arg(node_->name, conn_->Where()));
        return it->second.body;
    }

private:
    // Opens the folder again when another one was opened in between; UIDs
    // from before a change of UIDVALIDITY name other messages.
    void Reopen() {
        // Costs nothing when this folder is still open. It is needed before every fetch because
        // UIDs are valid only within the selected mailbox.
        const uint32_t v = conn_->Examine(node_->raw, node_->name);
        // 0 means no value was recorded, for example when Inbox() is read without List. Example:
        // List saw 7 and the server now reports 9, so the old UIDs are refused.
        if (uidValidity_ != 0 && v != uidValidity_)
            throw MailError(MailErr::CallFailed,
                            QStringLiteral("The folder \"%1\" on the IMAP server %2 was rebuilt "
                                           "by the server while it was read; read it again.")
                                .arg(node_->name, conn_->Where()));
    }

    std::shared_ptr<ImapConnection> conn_;
    std::shared_ptr<Node> node_;
    uint32_t uidValidity_ = 0;
};

class ImapStore : public StoreBackend {
public:
    // The connection, and with it the whole logon, is made here; its errors propagate to the
    // caller.
    ImapStore(const StoreConfig& cfg, PasswordSource& password)
        : name_(cfg.name.isEmpty() ? cfg.host : cfg.name),
          conn_(std::make_shared<ImapConnection>(cfg, password)) {}

    QString Name() const override { return name_; }

    // The folder tree from LIST: names split at the hierarchy delimiter,
    // INBOX shown as "Inbox" and first, the rest in name order. Each node
    // keeps its own part of the name only (a name 20,000 levels deep costs
    // its length, not the sum of its prefixes), and a name deeper than
    // kMaxFolderDepth levels keeps the rest whole in its deepest folder.
    std::shared_ptr<FolderBackend> Root() override {
        auto root = std::make_shared<Node>();
        root->name = name_;
        root->noSelect = true;
        // Maps a parent and a name part to the child node, so names with a common prefix share
        // nodes. Example: "A/B" and "A/C" both go under one node "A".
        QHash<std::pair<const Node*, QByteArray>, std::shared_ptr<Node>> byParent;
        for (const auto& mb : conn_->ListMailboxes()) {
            QList<QByteArray> parts =
                mb.delimiter ? mb.raw.split(mb.delimiter) : QList<QByteArray>{mb.raw};
            if (parts.size() > kMaxFolderDepth) {
                QByteArray rest = parts[kMaxFolderDepth - 1];
                for (qsizetype i = kMaxFolderDepth; i < parts.size(); ++i)
                    rest += mb.delimiter + parts[i];
                parts.resize(kMaxFolderDepth);
                parts.back() = std::move(rest);
            }
            Node* parent = root.get();
            for (qsizetype i = 0; i < parts.size(); ++i) {
                const bool isInbox =
                    i == 0 && parts[0].compare("INBOX", Qt::CaseInsensitive) == 0;
                // INBOX is matched without case only at the top level, and keyed in one spelling,
                // so "inbox" and "INBOX" give one node.
                std::shared_ptr<Node>& n =
                    byParent[{parent, isInbox ? QByteArray("INBOX") : parts[i]}];
                if (!n) {
                    n = std::make_shared<Node>();
                    n->name = isInbox ? QStringLiteral("Inbox")
                                      : EscapeUnsafeCharacters(DecodeMailboxName(parts[i]));
                    n->isInbox = isInbox;
                    // A level created only as a prefix stays unselectable unless the server lists
                    // it as well.
                    n->noSelect = true; // until the server lists it
                    parent->children.push_back(n);
                }
                if (i == parts.size() - 1) {
                    // The full raw name is kept for EXAMINE, not just this level's part.
                    n->raw = mb.raw;
                    n->noSelect = mb.noSelect;
                }
                parent = n.get();
            }
        }
        SortTree(*root);
        return std::make_shared<ImapFolder>(conn_, root);
    }

    // INBOX without a LIST round trip; the name is reserved by IMAP in every case.
    std::shared_ptr<FolderBackend> Inbox() override {
        auto n = std::make_shared<Node>();
        n->name = QStringLiteral("Inbox");
        n->raw = "INBOX";
        return std::make_shared<ImapFolder>(conn_, n);
    }

    // Closes the connection shared by every folder of this store; later reads from those folders
    // fail in Require.
    void Close() override { conn_->Close(); }

private:
    // Without recursion: the tree may be deep.
    static void SortTree(Node& root) {
        std::vector<Node*> todo{&root};
        while (!todo.empty()) {
            Node* n = todo.back();
            todo.pop_back();
            std::stable_sort(n->children.begin(), n->children.end(),
                             [](const auto& a, const auto& b) {
                                 if (a->isInbox != b->isInbox)
                                     return a->isInbox;
                                 return a->name.compare(b->name, Qt::CaseInsensitive) < 0;
                             });
            for (auto& c : n->children)
                todo.push_back(c.get());
        }
    }

    QString name_;
    std::shared_ptr<ImapConnection> conn_;
};

} // namespace

// Logs on before returning; a failed logon throws instead.
std::shared_ptr<StoreBackend> MakeImapStore(const StoreConfig& cfg, PasswordSource& password) {
    return std::make_shared<ImapStore>(cfg, password);
}

} // namespace mailimpl
