// SMTP submission. libcurl opens the connection (STARTTLS or SMTPS with
// certificate and host name checks, AUTH when the password is known) and
// keeps it for the whole session; the mail transactions on it are spoken
// here, so that a server that offers PIPELINING gets the envelope and DATA
// in one write and the message in another: two round trips per message.
// When the password is still to be asked for, the connection is opened
// without it (so the certificate is checked first) and the logon is spoken
// here on the same connection.
#include <curl/curl.h>

#include "core/mail/smtp/SmtpTransport.h"

#include "core/base/NetworkWait.h"
#include "core/mail/Backend.h"
#include "core/mail/Fingerprint.h"
#include "core/mail/MailError.h"
#include "core/mail/Mime.h"
#include "core/mail/Profiles.h"
#include "core/mail/smtp/SmtpProtocol.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <cctype>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace mailimpl {
namespace {

// How long Committing may take before the connection is looked at again.
constexpr std::chrono::milliseconds kHeldBack{10};
// How long Close waits for the server's goodbye after QUIT.
constexpr int kQuitTimeoutMs = 3000;

// Tests only (SetSmtpWriteObserver).
std::function<void(QByteArrayView)> writeObserver;

// What curl's debug callback feeds while it opens the connection: the
// server's replies (for the extensions it offers and for error texts), and
// the logon's steps as they show in what goes out.
struct OpeningWatch {
    QByteArray replies;
    PasswordSource* source = nullptr;
    bool smtps = false;
};

int Debug(CURL*, curl_infotype type, char* data, size_t size, void* p) {
    auto* watch = static_cast<OpeningWatch*>(p);
    const QByteArrayView bytes(data, qsizetype(size));
    // A server that goes on and on is kept to a few replies' worth (the
    // connection's deadline ends it).
    if (type == CURLINFO_HEADER_IN && watch->replies.size() < 4 * kMaxSmtpReply)
        watch->replies.append(bytes);
    if (!watch->source)
        return 0;
    // With SMTPS the TLS handshake follows the TCP connection; with
    // STARTTLS it follows that command.
    if ((type == CURLINFO_TEXT && watch->smtps && bytes.startsWith("Connected to")) ||
        (type == CURLINFO_HEADER_OUT && bytes.startsWith("STARTTLS")))
        watch->source->Step(LogonStep::CheckingCertificate);
    else if (type == CURLINFO_HEADER_OUT && bytes.startsWith("AUTH"))
        watch->source->Step(LogonStep::LoggingOn);
    return 0;
}

// The server's certificates (DER, its own first) that curl saw.
QByteArrayList PeerCertificates(CURL* curl) {
    QByteArrayList chain;
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CERTINFO, &info) != CURLE_OK || !info)
        return chain;
    for (int i = 0; i < info->num_of_certs; ++i)
        for (curl_slist* item = info->certinfo[i]; item; item = item->next) {
            const QByteArray line(item->data);
            if (!line.startsWith("Cert:"))
                continue;
            QByteArray pem = line.mid(5);
            pem.replace("-----BEGIN CERTIFICATE-----", "");
            pem.replace("-----END CERTIFICATE-----", "");
            const QByteArray der = QByteArray::fromBase64(pem.simplified().replace(' ', ""));
            if (!der.isEmpty())
                chain << der;
        }
    return chain;
}

// The sockets curl opens while it connects end at Cancel.
int WatchSocket(void* watch, curl_socket_t fd, curlsocktype) {
    static_cast<netwait::CancelWatch*>(watch)->Add(fd);
    return CURL_SOCKOPT_OK;
}
int UnwatchSocket(void* watch, curl_socket_t fd) {
    static_cast<netwait::CancelWatch*>(watch)->Remove(fd);
    return ::close(fd);
}

// How long curl may take to open a connection: to reach the server, and
// for each reply, and in all (greeting, EHLO, STARTTLS, AUTH).
void SetConnectLimits(CURL* curl, netwait::CancelWatch* watch) {
    const netwait::Limits limits = netwait::CurrentLimits();
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectMs));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     long(std::max(1, limits.replyMs / 1000)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(limits.connectMs) + 3L * limits.replyMs);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, WatchSocket);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, watch);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, UnwatchSocket);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, watch);
}

// What went wrong in a mail transaction: the server's refusal, after which
// the connection is still in order, or a broken connection.
struct TransactionFailure {
    QString detail;
    bool connectionUsable;
    int code = 0; // the refusal's reply code; 0 when the connection failed
};

bool IsAscii(QStringView s) {
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

class SmtpTransport : public Transport {
public:
    SmtpTransport(const TransportConfig& cfg, std::unique_ptr<PasswordSource> password)
        : cfg_(cfg), password_(std::move(password)) {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        const bool smtps = cfg.security.compare(QLatin1String("SMTPS"), Qt::CaseInsensitive) == 0;
        plain_ = cfg.security.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0;
        if (cfg.host.isEmpty())
            throw MailError(MailErr::LogonFailed,
                            QStringLiteral("The SMTP transport names no server."));
        if (plain_ && !cfg.user.isEmpty())
            throw MailError(
                MailErr::LogonFailed,
                QStringLiteral("The SMTP transport would send the password for %1 without "
                               "encryption; choose STARTTLS or SMTPS.")
                    .arg(cfg.user));
        const int port = cfg.port > 0 ? cfg.port : (smtps ? 465 : 587);
        opening_.source = password_.get();
        opening_.smtps = smtps;
        QString host = cfg.host;
        if (host.contains(QLatin1Char(':')))
            host = QLatin1Char('[') + host + QLatin1Char(']');
        url_ = QStringLiteral("%1://%2:%3")
                   .arg(smtps ? QStringLiteral("smtps") : QStringLiteral("smtp"), host)
                   .arg(port)
                   .toUtf8();
    }
    ~SmtpTransport() override { Close(); }

    // Ends the session. A connection that is idle between transactions says
    // QUIT and waits a moment for the server's goodbye (curl says nothing
    // when it cleans up a connection it only opened); any other is dropped,
    // so that no transaction it is in the middle of is taken as whole.
    void Close() override {
        if (curl_ && !inTransaction_ && Idle()) {
            closing_.setRemainingTime(kQuitTimeoutMs);
            try {
                Write("QUIT\r\n");
                ReadReply();
            } catch (const TransactionFailure&) {
                // The session ends all the same.
            }
            closing_ = QDeadlineTimer(QDeadlineTimer::Forever);
        }
        Cleanup();
    }

    void Connect() override {
        if (curl_ && !Idle())
            Abandon();
        if (!curl_)
            Open();
    }

    void Deliver(const QString& from, const QStringList& to, const QByteArray& data) override {
        CheckEnvelopeAddress(QStringLiteral("sender address"), from);
        if (from.isEmpty())
            throw MailError(MailErr::InvalidParameter,
                            QStringLiteral("The profile has no sender address to send from."));
        if (to.isEmpty())
            throw MailError(MailErr::InvalidParameter,
                            QStringLiteral("The message has no recipients."));
        for (const QString& a : to)
            CheckEnvelopeAddress(QStringLiteral("recipient address"), a);
        if (curl_ && !Idle())
            Abandon(); // the server closed the connection or said goodbye meanwhile
        if (!curl_)
            Open();
        block_.resize(0); // keeps the capacity for the next message
        AppendDataBlock(block_, data);
        bool dataOut = false;
        try {
            Transaction(from, to, &dataOut);
        } catch (const TransactionFailure& f) {
            if (!f.connectionUsable)
                Abandon();
            MailError e(MailErr::NetworkError,
                        QStringLiteral("Sending to %1 through %2 failed: %3.")
                            .arg(to.join(QStringLiteral(", ")), cfg_.host, f.detail));
            if (f.code >= 500)
                e.refusal = MailError::Refusal::ForGood;
            else if (f.code >= 400)
                e.refusal = MailError::Refusal::ForNow;
            // The data went out whole and no reply came: it may have arrived.
            e.inDoubt = dataOut && f.code == 0;
            throw e;
        }
    }

    // Sends the sink's messages on this connection. With PIPELINING the
    // data of one message and the envelope of the next go out in one write,
    // so each message costs one round trip. (In two writes, a server that
    // answers the data at once holds back its replies to the envelope until
    // its first reply is acknowledged: a delayed ACK per message.)
    void DeliverStream(StreamSink& sink) override {
        std::optional<StreamItem> cur = sink.Next(true);
        std::optional<StreamItem> next;
        bool envelopeSent = false; // cur's envelope is on the wire
        bool committed = false;    // cur's data went out whole
        const auto fail = [&](const StreamItem& item, const QString& detail, int code,
                              bool inDoubt) {
            MailError e(MailErr::NetworkError,
                        QStringLiteral("Sending to %1 through %2 failed: %3.")
                            .arg(item.to.join(QStringLiteral(", ")), cfg_.host, detail));
            if (code >= 500)
                e.refusal = MailError::Refusal::ForGood;
            else if (code >= 400)
                e.refusal = MailError::Refusal::ForNow;
            e.inDoubt = inDoubt;
            sink.Done(item, &e, inDoubt, {});
        };
        while (cur) {
            try {
                if (!envelopeSent) {
                    if (!Prepare(*cur, sink)) {
                        cur = sink.Next(true);
                        continue;
                    }
                    if (curl_ && !Idle())
                        Abandon();
                    if (!curl_) {
                        try {
                            Open();
                        } catch (const MailError& e) {
                            sink.Done(*cur, &e, false, {});
                            return;
                        }
                    }
                    SendEnvelope();
                    envelopeSent = true;
                }
                const std::optional<SmtpReply> refusal = ReadEnvelopeReplies(cur->to.size());
                if (refusal) {
                    fail(*cur, Refused(*refusal).detail, refusal->code, false);
                    envelopeSent = false;
                    cur = sink.Next(true);
                    continue;
                }
                const auto committing = std::chrono::steady_clock::now();
                if (!sink.Committing(*cur)) {
                    Abandon(); // the only way to end a transaction after DATA's 354
                    return;
                }
                // A server that closed the connection while the run held the
                // message back (its sending limit, its intent's flush) gets
                // no data: the message stays unsent rather than in doubt.
                // Right after the server's 354 there is no need to look.
                if (std::chrono::steady_clock::now() - committing > kHeldBack && !Idle())
                    throw Broken(WhyNotIdle());
                block_.resize(0);
                AppendDataBlock(block_, cur->data);
                const qsizetype dataEnd = block_.size();
                next.reset();
                bool nextPrepared = false;
                while (ext_.pipelining && !nextPrepared && (next = sink.Next(false)))
                    nextPrepared = Prepare(*next, sink);
                if (nextPrepared)
                    block_ += commands_; // MAIL, RCPT and DATA of the next message
                else
                    next.reset();
                qsizetype written = 0;
                try {
                    Write(block_, &written);
                } catch (const TransactionFailure&) {
                    committed = written >= dataEnd; // the data went out, the envelope did not
                    throw;
                }
                committed = true;
                const SmtpReply done = ReadReply();
                committed = false;
                inTransaction_ = bool(next);
                if (done.code / 100 != 2)
                    fail(*cur, Refused(done).detail, done.code, false);
                else
                    sink.Done(*cur, nullptr, false, done.text);
                if (next) {
                    cur = std::move(next);
                    next.reset();
                    envelopeSent = true;
                } else {
                    envelopeSent = false;
                    cur = sink.Next(true);
                }
            } catch (const TransactionFailure& f) {
                Abandon();
                fail(*cur, f.detail, 0, committed);
                if (next)
                    fail(*next, f.detail, 0, false);
                return;
            }
        }
    }

private:
    // ---- streamed transactions ----

    // Builds the envelope commands of an item into commands_; false (the
    // item reported as failed) when its addresses would change the commands
    // or cannot be sent.
    bool Prepare(const StreamItem& item, StreamSink& sink) {
        try {
            CheckEnvelopeAddress(QStringLiteral("sender address"), item.from);
            if (item.from.isEmpty())
                throw MailError(MailErr::InvalidParameter,
                                QStringLiteral("The profile has no sender address to send from."));
            if (item.to.isEmpty())
                throw MailError(MailErr::InvalidParameter,
                                QStringLiteral("The message has no recipients."));
            for (const QString& a : item.to)
                CheckEnvelopeAddress(QStringLiteral("recipient address"), a);
            BuildEnvelope(item.from, item.to);
            return true;
        } catch (const MailError& e) {
            sink.Done(item, &e, false, {});
            return false;
        }
    }

    // Writes MAIL, RCPT and DATA (commands_): at once with PIPELINING, else
    // the first command only (ReadEnvelopeReplies sends the others in turn).
    void SendEnvelope() {
        inTransaction_ = true;
        if (ext_.pipelining) {
            Write(commands_);
        } else {
            envelopeAt_ = commands_.indexOf('\n') + 1;
            Write(QByteArrayView(commands_).first(envelopeAt_));
        }
    }

    // The replies to the envelope; the refusal when one command was refused
    // (the transaction is then ended).
    std::optional<SmtpReply> ReadEnvelopeReplies(qsizetype recipients) {
        const qsizetype commandCount = recipients + 2;
        std::optional<SmtpReply> refusal;
        bool dataAccepted = false;
        for (qsizetype i = 0; i < commandCount; ++i) {
            const bool isData = i == commandCount - 1;
            SmtpReply r = ReadReply();
            CheckOrder(r, isData);
            const bool ok = isData ? r.code == 354 : r.Positive() && r.code < 300;
            if (ok && isData)
                dataAccepted = true;
            else if (!ok && !refusal)
                refusal = std::move(r);
            if (!ext_.pipelining) {
                if (refusal)
                    break;
                if (!isData) {
                    const qsizetype end = commands_.indexOf('\n', envelopeAt_) + 1;
                    Write(QByteArrayView(commands_).sliced(envelopeAt_, end - envelopeAt_));
                    envelopeAt_ = end;
                }
            }
        }
        if (refusal)
            EndRefusedTransaction(dataAccepted);
        return refusal;
    }

    void BuildEnvelope(const QString& from, const QStringList& to) {
        bool international = !IsAscii(from);
        for (const QString& a : to)
            international = international || !IsAscii(a);
        const bool smtpUtf8 = international && ext_.smtpUtf8;
        commands_.resize(0);
        commands_ += "MAIL FROM:<" + EnvelopeAddress(from, smtpUtf8) + '>';
        if (smtpUtf8)
            commands_ += " SMTPUTF8";
        commands_ += "\r\n";
        for (const QString& a : to)
            commands_ += "RCPT TO:<" + EnvelopeAddress(a, smtpUtf8) + ">\r\n";
        commands_ += "DATA\r\n";
    }

    // ---- one mail transaction ----

    // `dataOut` turns true once the message's data went out whole.
    void Transaction(const QString& from, const QStringList& to, bool* dataOut) {
        BuildEnvelope(from, to);
        inTransaction_ = true;

        SmtpReply refusal;
        bool dataAccepted = false;
        // DATA wants its go-ahead (354); every other command a completion (2xx).
        const auto note = [&](SmtpReply r, bool isData) {
            CheckOrder(r, isData);
            const bool ok = isData ? r.code == 354 : r.Positive() && r.code < 300;
            if (ok && isData)
                dataAccepted = true;
            else if (!ok && refusal.code == 0)
                refusal = std::move(r);
        };
        const qsizetype commandCount = to.size() + 2;
        if (ext_.pipelining) {
            // All replies are read, even after a refusal, so none is left behind.
            Write(commands_);
            for (qsizetype i = 0; i < commandCount; ++i)
                note(ReadReply(), i == commandCount - 1);
        } else {
            qsizetype begin = 0;
            for (qsizetype i = 0; i < commandCount && refusal.code == 0; ++i) {
                const qsizetype end = commands_.indexOf('\n', begin) + 1;
                Write(QByteArrayView(commands_).sliced(begin, end - begin));
                note(ReadReply(), i == commandCount - 1);
                begin = end;
            }
        }
        if (refusal.code != 0) {
            EndRefusedTransaction(dataAccepted);
            throw Refused(refusal);
        }
        Write(block_);
        *dataOut = true;
        SmtpReply done = ReadReply();
        inTransaction_ = false;
        if (done.code / 100 != 2)
            throw Refused(done);
    }

    // After a refused envelope the transaction is reset; when the server
    // took DATA all the same, the connection is dropped instead, as the only
    // way to end that message without sending it.
    void EndRefusedTransaction(bool dataAccepted) {
        if (dataAccepted) {
            Abandon();
            return;
        }
        try {
            Write("RSET\r\n");
            if (ReadReply().code == 250)
                inTransaction_ = false;
            else
                Abandon();
        } catch (const TransactionFailure&) {
            Abandon();
        }
    }

    // The address as it goes between the angle brackets. Without SMTPUTF8 an
    // international domain goes in its ASCII form; an international local
    // part cannot be sent that way at all.
    QByteArray EnvelopeAddress(const QString& address, bool smtpUtf8) const {
        if (smtpUtf8 || IsAscii(address))
            return address.toUtf8();
        const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
        const QString local = address.left(at < 0 ? address.size() : at);
        if (!IsAscii(local) || at < 0)
            throw MailError(MailErr::InvalidParameter,
                            QStringLiteral("The SMTP server %1 does not accept the international "
                                           "address %2 (it does not offer SMTPUTF8).")
                                .arg(cfg_.host, address));
        const QByteArray domain = QUrl::toAce(address.mid(at + 1));
        if (domain.isEmpty())
            throw MailError(
                MailErr::InvalidParameter,
                QStringLiteral("The address %1 has a domain that cannot be sent.").arg(address));
        return local.toUtf8() + '@' + domain;
    }

    static TransactionFailure Refused(const SmtpReply& r) {
        const qsizetype lastLine = r.text.lastIndexOf('\n');
        return {QStringLiteral("the server replied \"%1\"")
                    .arg(QString::fromUtf8(r.text.mid(lastLine + 1)).trimmed()),
                true, r.code};
    }

    static TransactionFailure Broken(const QString& detail) { return {detail, false}; }

    // DATA's go-ahead as the reply to MAIL or RCPT: the server's replies
    // do not answer the commands in the order they were sent.
    static void CheckOrder(const SmtpReply& r, bool isData) {
        if (r.code == 354 && !isData)
            throw Broken(QStringLiteral("the server's replies are out of order (it answered "
                                        "\"%1\" before DATA)")
                             .arg(QString::fromUtf8(r.text.left(200)).trimmed()));
    }

    // Why a connection that should be idle is not: the server closed it,
    // or it said something nobody asked for.
    QString WhyNotIdle() {
        if (!reader_.HasPending() && curl_ && socket_ >= 0) {
            char buf[4096];
            size_t n = 0;
            if (curl_easy_recv(curl_, buf, sizeof buf, &n) == CURLE_OK && n > 0)
                reader_.Feed(QByteArrayView(buf, qsizetype(n)));
        }
        if (reader_.HasPending())
            return QStringLiteral("the server sent a reply nobody asked for (its replies are "
                                  "out of order)");
        return QStringLiteral("the server closed the connection");
    }

    MailError NoPasswordLogon() const {
        return MailError(MailErr::LogonFailed,
                         QStringLiteral("The SMTP server %1 offers no way to log on with a "
                                        "password (only ways that take a token from another "
                                        "program, such as XOAUTH2); no message was sent.")
                             .arg(cfg_.host));
    }

    // ---- the connection ----

    // Opens the connection and logs on. A password not known yet is asked
    // for only once the server's certificate has been checked: the
    // connection is opened without it and the logon spoken on it here. A
    // refused password is asked for again.
    void Open() {
        loggingOn_ = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{loggingOn_};
        if (cfg_.user.isEmpty()) {
            Start(nullptr);
            return;
        }
        if (password_->Known()) {
            LogOnWithLibrary();
            return;
        }
        Start(nullptr);
        if (!ext_.auth) {
            Close();
            throw NotAuthenticated();
        }
        if (!ext_.authPassword) {
            Close();
            throw NoPasswordLogon();
        }
        if (!ext_.authPlain && !ext_.authLogin) {
            // A mechanism only the library speaks: it logs on, on a second
            // connection, with the password asked for now.
            Close();
            LogOnWithLibrary();
            return;
        }
        bool refused = false;
        for (;;) {
            QString password;
            try {
                password = password_->Password(refused, refusal_);
            } catch (...) {
                Close();
                throw;
            }
            // The server may have closed the connection while the user was
            // asked, or after refusing the last password: it is opened
            // again, also when that shows only as the password goes out.
            Auth outcome = Auth::Lost;
            QString lost;
            for (bool fresh = false; outcome == Auth::Lost;) {
                if (!Idle()) {
                    if (fresh)
                        throw MailError(
                            MailErr::NetworkError,
                            QStringLiteral("Logging on to the SMTP server %1 failed: %2.")
                                .arg(cfg_.host, lost));
                    Abandon();
                    Start(nullptr);
                    fresh = true;
                }
                outcome = Authenticate(password, &lost);
            }
            if (outcome == Auth::Accepted) {
                password_->Accepted();
                return;
            }
            refused = true;
        }
    }

    // Connections that curl logs on to, one for each password tried.
    void LogOnWithLibrary() {
        bool refused = false;
        for (;;) {
            const QString password = password_->Password(refused, refusal_);
            if (Start(&password)) {
                password_->Accepted();
                return;
            }
            refused = true;
        }
    }

    MailError NotAuthenticated() const {
        return MailError(MailErr::LogonFailed,
                         QStringLiteral("The SMTP server %1 did not authenticate the user %2 "
                                        "(it offered no AUTH or refused it); no message was sent.")
                             .arg(cfg_.host, cfg_.user));
    }

    enum class Auth { Accepted, Refused, Lost };

    // Logs on with AUTH PLAIN (RFC 4616, with the initial response) or else
    // AUTH LOGIN. Refused: the server's reply is in refusal_, and the
    // connection is still open unless the server closed it. Lost: the
    // connection failed (why in `lost`) and was dropped. Nothing of what is
    // sent here goes to the write observer.
    Auth Authenticate(const QString& password, QString* lost) {
        if (!ext_.authPlain && !ext_.authLogin) {
            Close();
            throw NotAuthenticated();
        }
        const QByteArray user = cfg_.user.toUtf8();
        const QByteArray secret = password.toUtf8();
        password_->Step(LogonStep::LoggingOn);
        SmtpReply r;
        try {
            if (ext_.authPlain) {
                Send("AUTH PLAIN " + ('\0' + user + '\0' + secret).toBase64() + "\r\n");
                r = ReadReply();
            } else {
                Send("AUTH LOGIN\r\n");
                r = ReadReply();
                if (r.code == 334) {
                    Send(user.toBase64() + "\r\n");
                    r = ReadReply();
                }
                if (r.code == 334) {
                    Send(secret.toBase64() + "\r\n");
                    r = ReadReply();
                }
            }
        } catch (const TransactionFailure& f) {
            Abandon();
            *lost = f.detail;
            return Auth::Lost;
        }
        if (r.code == 235)
            return Auth::Accepted;
        if (r.code >= 400) {
            const qsizetype lastLine = r.text.lastIndexOf('\n');
            refusal_ = QString::fromUtf8(r.text.mid(lastLine + 1)).trimmed();
            return Auth::Refused;
        }
        // A challenge neither mechanism expects, or no SMTP reply at all.
        Abandon();
        throw NotAuthenticated();
    }

    // One connection, logged on with `password` when it is given. False
    // when the server refused the password (its reply in refusal_).
    bool Start(const QString* password) {
        curl_ = curl_easy_init();
        if (!curl_)
            throw MailError(MailErr::CallFailed,
                            QStringLiteral("The SMTP library could not start."));
        curl_easy_setopt(curl_, CURLOPT_URL, url_.constData());
        curl_easy_setopt(curl_, CURLOPT_CONNECT_ONLY, 1L);
        curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errbuf_);
        curl_easy_setopt(curl_, CURLOPT_TCP_NODELAY, 1L);
        SetConnectLimits(curl_, &watch_);
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        // A logon's caller may want it sooner.
        const QDeadlineTimer deadline = password_ ? password_->Deadline() : QDeadlineTimer();
        if (!deadline.isForever()) {
            const long ms = long(std::max<qint64>(1, deadline.remainingTime()));
            const netwait::Limits limits = netwait::CurrentLimits();
            curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(ms, limits.connectMs));
            curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS,
                             std::min<long>(ms, limits.connectMs + 3L * limits.replyMs));
        }
        curl_easy_setopt(curl_, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, Debug);
        curl_easy_setopt(curl_, CURLOPT_DEBUGDATA, &opening_);
        curl_easy_setopt(curl_, CURLOPT_CERTINFO, 1L);
        curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!plain_)
            curl_easy_setopt(curl_, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        if (!cfg_.trustedCertificate.isEmpty()) {
            if (!QFileInfo(cfg_.trustedCertificate).isReadable()) {
                Cleanup();
                throw MailError(MailErr::LogonFailed,
                                QStringLiteral("The trusted certificate file %1 cannot be read.")
                                    .arg(cfg_.trustedCertificate));
            }
            caFile_ = QFile::encodeName(cfg_.trustedCertificate);
            curl_easy_setopt(curl_, CURLOPT_CAINFO, caFile_.constData());
            curl_easy_setopt(curl_, CURLOPT_CAPATH, "/etc/ssl/certs");
        }
        if (password) {
            user_ = cfg_.user.toUtf8();
            pass_ = password->toUtf8();
            curl_easy_setopt(curl_, CURLOPT_USERNAME, user_.constData());
            curl_easy_setopt(curl_, CURLOPT_PASSWORD, pass_.constData());
        }
        opening_.replies.clear();
        errbuf_[0] = 0;
        if (password_)
            password_->Step(LogonStep::Connecting);
        const CURLcode rc = curl_easy_perform(curl_);
        curl_easy_setopt(curl_, CURLOPT_VERBOSE, 0L);
        if (rc != CURLE_OK && netwait::WaitsCancelled()) {
            Abandon();
            throw MailError(MailErr::UserCancel,
                            QStringLiteral("Connecting to the SMTP server %1 was cancelled.")
                                .arg(cfg_.host));
        }
        curl_off_t socket = -1;
        if (rc == CURLE_OK && curl_easy_getinfo(curl_, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK)
            socket_ = int(socket);
        if (rc == CURLE_LOGIN_DENIED && password) {
            if (!ParseExtensions(opening_.replies).authPassword) {
                Abandon();
                throw NoPasswordLogon();
            }
            refusal_ = LastRefusal(opening_.replies);
            Abandon();
            return false;
        }
        if (rc != CURLE_OK || socket_ < 0) {
            const MailError e = ConnectFailure(rc);
            Abandon();
            throw e;
        }
        const bool authenticated =
            opening_.replies.startsWith("235") || opening_.replies.contains("\n235");
        if (password && !authenticated) {
            Abandon();
            throw NotAuthenticated();
        }
        // The transactions are batched here into as few writes as they can
        // be: none of them waits for an acknowledgement of the one before.
        const int on = 1;
        ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ext_ = ParseExtensions(opening_.replies);
        opening_.replies.clear();
        reader_.Clear();
        return true;
    }

    MailError ConnectFailure(CURLcode rc) const {
        const QString detail = QString::fromUtf8(errbuf_[0] ? errbuf_ : curl_easy_strerror(rc));
        if (rc == CURLE_PEER_FAILED_VERIFICATION) {
            // The library's note of the files it checked against tells the
            // user nothing.
            const QString why =
                QString(detail).remove(QRegularExpression(QStringLiteral("\\.?\\s*CAfile:.*$")));
            // The fingerprint lets the user compare the certificate with the
            // one the server's owner names before trusting it.
            QByteArrayList chain = PeerCertificates(curl_);
            if (chain.isEmpty())
                chain = SmtpPeerCertificates(cfg_);
            const QString fingerprint = chain.isEmpty()
                                            ? QString()
                                            : FingerprintText(QCryptographicHash::hash(
                                                  chain.first(), QCryptographicHash::Sha256));
            MailError e(
                MailErr::NoAccess,
                QStringLiteral("The certificate of the SMTP server %1 was refused (%2).%3 No "
                               "password was sent.")
                    .arg(cfg_.host, why,
                         fingerprint.isEmpty()
                             ? QString()
                             : QStringLiteral(" Its SHA-256 fingerprint is %1.").arg(fingerprint)));
            e.peerCertificates = chain;
            return e;
        }
        QString text = QStringLiteral("Connecting to the SMTP server %1 failed").arg(cfg_.host);
        const QString refusal = LastRefusal(opening_.replies);
        const QByteArray greeting = opening_.replies.left(opening_.replies.indexOf('\n')).trimmed();
        const bool smtpGreeting = greeting.size() >= 3 && std::isdigit(uchar(greeting[0])) &&
                                  std::isdigit(uchar(greeting[1])) &&
                                  std::isdigit(uchar(greeting[2]));
        if (!refusal.isEmpty())
            text += QStringLiteral(": the server replied \"%1\"").arg(refusal);
        else if (!greeting.isEmpty() && !smtpGreeting)
            text += QStringLiteral(": its greeting is not SMTP (\"%1\")")
                        .arg(QString::fromUtf8(greeting.left(80)));
        return MailError(MailErr::NetworkError, text + QStringLiteral(" (%1).").arg(detail));
    }

    // Drops the connection at once: nothing more is said on it, so a server
    // in the middle of a transaction never takes a partial message as whole.
    void Abandon() {
        if (curl_ && socket_ >= 0)
            ::shutdown(socket_, SHUT_RDWR);
        Cleanup();
    }

    // Frees the connection without a word (curl says nothing either).
    void Cleanup() {
        if (curl_) {
            curl_easy_cleanup(curl_);
            curl_ = nullptr;
        }
        socket_ = -1;
        inTransaction_ = false;
        reader_.Clear();
    }

    // True when the server has said nothing since its last reply and the
    // connection is still open: an idle server may close it or announce
    // that it will (421) at any time.
    bool Idle() const {
        if (!curl_ || socket_ < 0 || reader_.HasPending())
            return false;
        pollfd p{socket_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

    // Waits for the socket until `deadline` (or Close's), or throws why not.
    void Await(short events, const QDeadlineTimer& deadline, const QString& timedOut) {
        QDeadlineTimer until = !closing_.isForever() && closing_ < deadline ? closing_ : deadline;
        // While logging on, the caller's deadline holds too.
        if (loggingOn_ && password_ && !password_->Deadline().isForever() &&
            password_->Deadline() < until)
            until = password_->Deadline();
        switch (netwait::WaitFor(socket_, events, until)) {
        case netwait::Wait::Ready:
            return;
        case netwait::Wait::TimedOut:
            throw Broken(timedOut);
        case netwait::Wait::Cancelled:
            throw Broken(QStringLiteral("cancelled; the connection was closed"));
        case netwait::Wait::Failed:
            break;
        }
        throw Broken(QStringLiteral("the connection was lost"));
    }

    static QString Seconds(int ms) { return QString::number(std::max(1, ms / 1000)); }

    // Writes all of `bytes`; `written`, when given, counts what went out,
    // also when the write fails part way.
    void Write(QByteArrayView bytes, qsizetype* written = nullptr) {
        if (writeObserver)
            writeObserver(bytes);
        Send(bytes, written);
    }

    // Write without the observer (for the logon).
    // A write that flows gets more time as it goes (see ReplyDeadline).
    void Send(QByteArrayView bytes, qsizetype* written = nullptr) {
        netwait::ReplyDeadline deadline;
        while (!bytes.isEmpty()) {
            size_t sent = 0;
            const CURLcode rc = curl_easy_send(curl_, bytes.data(), size_t(bytes.size()), &sent);
            if (rc == CURLE_AGAIN) {
                Await(POLLOUT, deadline.Timer(),
                      QStringLiteral("the server took too little for %1 seconds")
                          .arg(Seconds(netwait::CurrentLimits().replyMs)));
                continue;
            }
            if (rc != CURLE_OK)
                throw Broken(QStringLiteral("the connection was lost (%1)")
                                 .arg(QString::fromUtf8(curl_easy_strerror(rc))));
            bytes = bytes.sliced(qsizetype(sent));
            deadline.Arrived(qint64(sent));
            if (written)
                *written += qsizetype(sent);
        }
    }

    // The next reply, whole within its deadline, however the server sends it.
    SmtpReply ReadReply() {
        // Without TLS nothing can wait in a library's buffer, so the first
        // read waits for the socket instead of trying in vain.
        bool tryFirst = !plain_;
        const int replyMs = netwait::CurrentLimits().replyMs;
        const QDeadlineTimer deadline(replyMs);
        for (;;) {
            if (std::optional<SmtpReply> r = reader_.Take()) {
                if (!r->fault.isEmpty())
                    throw Broken(r->fault);
                return std::move(*r);
            }
            if (!tryFirst)
                Await(POLLIN, deadline,
                      QStringLiteral("the server did not answer within %1 seconds")
                          .arg(Seconds(replyMs)));
            tryFirst = false;
            char buf[16384];
            size_t n = 0;
            const CURLcode rc = curl_easy_recv(curl_, buf, sizeof buf, &n);
            if (rc == CURLE_AGAIN)
                continue;
            if (rc != CURLE_OK)
                throw Broken(QStringLiteral("the connection was lost (%1)")
                                 .arg(QString::fromUtf8(curl_easy_strerror(rc))));
            if (n == 0)
                throw Broken(QStringLiteral("the server closed the connection"));
            reader_.Feed(QByteArrayView(buf, qsizetype(n)));
        }
    }

    TransportConfig cfg_;
    std::unique_ptr<PasswordSource> password_;
    QString refusal_;
    QByteArray url_, user_, pass_, caFile_;
    bool plain_ = false;
    CURL* curl_ = nullptr;
    int socket_ = -1;
    char errbuf_[CURL_ERROR_SIZE] = {};
    OpeningWatch opening_;
    bool loggingOn_ = false; // Open is at work: the caller's deadline bounds the waits
    SmtpExtensions ext_;
    SmtpReplyReader reader_;
    QByteArray commands_, block_; // the envelope and the data of a message
    qsizetype envelopeAt_ = 0;    // without PIPELINING: the next command to write
    bool inTransaction_ = false;  // commands of a mail transaction are on the wire
    QDeadlineTimer closing_{QDeadlineTimer::Forever}; // while Close waits for QUIT's reply
    // The connection's socket, shut down at Cancel until curl closes it
    // (curl keeps the pointer: it lives as long as the transport).
    netwait::CancelWatch watch_;
};

} // namespace

void SetSmtpWriteObserver(std::function<void(QByteArrayView)> observer) {
    writeObserver = std::move(observer);
}

QByteArrayList SmtpPeerCertificates(const TransportConfig& cfg) {
    const bool smtps = cfg.security.compare(QLatin1String("SMTPS"), Qt::CaseInsensitive) == 0;
    if (cfg.host.isEmpty() || cfg.security.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0)
        return {};
    const int port = cfg.port > 0 ? cfg.port : (smtps ? 465 : 587);
    QString host = cfg.host;
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const QByteArray url = QStringLiteral("%1://%2:%3")
                               .arg(smtps ? QStringLiteral("smtps") : QStringLiteral("smtp"), host)
                               .arg(port)
                               .toUtf8();
    CURL* curl = curl_easy_init();
    if (!curl)
        return {};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    netwait::CancelWatch watch;
    SetConnectLimits(curl, &watch);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    // Nothing but the certificates is taken from this connection.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_CERTINFO, 1L);
    QByteArrayList chain;
    if (curl_easy_perform(curl) == CURLE_OK)
        chain = PeerCertificates(curl);
    curl_easy_cleanup(curl);
    return chain;
}

std::unique_ptr<Transport> MakeSmtpTransport(const TransportConfig& cfg,
                                             std::unique_ptr<PasswordSource> password) {
    return std::make_unique<SmtpTransport>(cfg, std::move(password));
}

} // namespace mailimpl
