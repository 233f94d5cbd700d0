// The parts of SMTP that need no network: the message text as it goes after
// DATA, the server's replies, and what the server says it can do in its
// EHLO reply.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace mailimpl {

// Appends `message` to `out` as the text that follows DATA: every line ending
// (CR LF, a lone LF or a lone CR) becomes CR LF, a line that begins with a
// dot gets a second one, and the end-of-data line ".\r\n" closes it. So no
// line ending inside the message can end the data early, however the message
// was written.
void AppendDataBlock(QByteArray& out, QByteArrayView message);

// The most one reply may hold, one line or all of them (RFC 5321 allows
// 512 bytes a line): a server that sends more is not speaking SMTP.
constexpr qsizetype kMaxSmtpReply = 64 * 1024;

struct SmtpReply {
    int code = 0;    // the three digits; 0 when the reply was not well formed
    QByteArray text; // all lines, CR LF removed, joined by "\n"
    // Why the server's bytes are no reply (code 0); empty for a reply.
    QString fault;
    bool Positive() const { return code >= 200 && code < 400; }
};

// Collects the bytes the server sends and hands out its replies whole:
// a reply ends with the line whose code is followed by a blank (or nothing).
// A line that is not a reply line, or a line or reply past kMaxSmtpReply,
// gives a reply with its fault, and every later Take the same.
class SmtpReplyReader {
public:
    void Feed(QByteArrayView bytes) { buffer_.append(bytes.data(), bytes.size()); }
    std::optional<SmtpReply> Take();
    bool HasPending() const { return pos_ < buffer_.size() || !partial_.text.isEmpty(); }
    void Clear() {
        buffer_.clear();
        pos_ = scanned_ = 0;
        partial_ = {};
        fault_.clear();
    }

private:
    SmtpReply Fault(const QString& why);
    void Compact();

    QByteArray buffer_;
    qsizetype pos_ = 0;     // the start of the first line not taken
    qsizetype scanned_ = 0; // no line end between pos_ and here
    SmtpReply partial_;     // the lines of a reply that is not complete yet
    QString fault_;
};

// The service extensions named in the last EHLO reply among `replies` (the
// server's lines as they came, greeting and TLS start included).
struct SmtpExtensions {
    bool pipelining = false;
    bool smtpUtf8 = false;
    bool auth = false;      // AUTH with any mechanism
    bool authPlain = false; // ... among them PLAIN
    bool authLogin = false; // ... among them LOGIN
    // ... among them one that logs on with a password (not only tokens)
    bool authPassword = false;
};
SmtpExtensions ParseExtensions(QByteArrayView replies);

// One line of a server reply shown in an error text: the last line of a
// refusal (4xx or 5xx) among `replies`, empty when there is none.
QString LastRefusal(QByteArrayView replies);

} // namespace mailimpl
