/*
 * Turns a message into the dot-stuffed CR LF text that follows DATA, and reads the server's bytes
 * into whole replies. SmtpReplyReader keeps one growing buffer. pos_ marks the first line not yet
 * taken and scanned_ marks how far a line end was already searched for, so a reply fed a byte at a
 * time is never rescanned. Take hands out at most one reply per call, and Compact trims the bytes
 * already used. ParseExtensions and LastRefusal instead walk a recorded transcript of replies line
 * by line.
 */
#include "core/mail/smtp/SmtpProtocol.h"

#include <algorithm>
#include <cstring>

namespace mailimpl {

void AppendDataBlock(QByteArray& out, QByteArrayView message) {
    // The reserve is only a size hint: roughly one extra byte in 16 for added dots and CRs, plus
    // the end line.
    out.reserve(out.size() + message.size() + message.size() / 16 + 8);
    const char* p = message.data();
    const char* const end = p + message.size();
    // Example: "a\n.b\r" becomes "a\r\n..b\r\n.\r\n". An empty message gives only ".\r\n", and a
    // final line ending adds no empty line.
    while (p < end) {
        if (*p == '.')
            out.append('.');
        const char* q = p;
        while (q < end && *q != '\r' && *q != '\n')
            ++q;
        out.append(p, q - p);
        out.append("\r\n", 2);
        if (q < end)
            q += (*q == '\r' && q + 1 < end && q[1] == '\n') ? 2 : 1;
        p = q;
    }
    out.append(".\r\n", 3);
}

namespace {

// Calls f(line) for each line of `text` without its line ending.
template <class F> void ForEachLine(QByteArrayView text, F f) {
    // A last line with no LF is still passed to f, and text that ends in LF yields no empty final
    // line.
    for (qsizetype pos = 0; pos < text.size();) {
        qsizetype eol = text.indexOf('\n', pos);
        if (eol < 0)
            eol = text.size();
        QByteArrayView line = text.sliced(pos, eol - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        f(line);
        pos = eol + 1;
    }
}

// The reply code of a line: three digits, the first 2 to 5, then a blank,
// a hyphen or the line's end ("2500" is no 250); 0 otherwise.
int CodeOf(QByteArrayView line) {
    // Examples: "250-SIZE" gives 250, "2500" and "199" give 0, and "2a0" fails in the digit loop.
    if (line.size() < 3 || line[0] < '2' || line[0] > '5')
        return 0;
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-')
        return 0;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

bool ContinuesReply(QByteArrayView line) {
    return line.size() > 3 && line[3] == '-';
}

} // namespace

// The reason is kept, so every later Take returns the same fault until Clear. Buffered bytes and
// any partial reply are dropped.
SmtpReply SmtpReplyReader::Fault(const QString& why) {
    fault_ = why;
    buffer_.clear();
    pos_ = scanned_ = 0;
    partial_ = {};
    SmtpReply r;
    r.fault = why;
    return r;
}

std::optional<SmtpReply> SmtpReplyReader::Take() {
    if (!fault_.isEmpty())
        return Fault(fault_);
    for (;;) {
        // The search starts at scanned_, not pos_, skipping bytes already known to hold no line
        // end.
        const qsizetype eol = buffer_.indexOf('\n', scanned_);
        if (eol < 0) {
            // This limit applies to an unfinished line. With kMaxSmtpReply at 64 * 1024 the text
            // says 64 KiB.
            if (buffer_.size() - pos_ > kMaxSmtpReply)
                return Fault(QStringLiteral("the server sent a reply line longer than %1 KiB")
                                 .arg(kMaxSmtpReply / 1024));
            scanned_ = buffer_.size();
            break;
        }
        QByteArrayView line = QByteArrayView(buffer_).sliced(pos_, eol - pos_);
        if (line.endsWith('\r'))
            line.chop(1);
        pos_ = scanned_ = eol + 1;
        const int code = CodeOf(line);
        if (code == 0)
            return Fault(QStringLiteral("the server sent a reply that is not SMTP"));
        // Only the first line's code is kept; the codes of later lines are not compared with it.
        const bool first = partial_.text.isEmpty() && partial_.code == 0;
        // The 1 counts the "\n" that joins this line to the ones before.
        if (partial_.text.size() + line.size() + 1 > kMaxSmtpReply)
            return Fault(QStringLiteral("the server sent a reply longer than %1 KiB")
                             .arg(kMaxSmtpReply / 1024));
        if (first)
            partial_.code = code;
        else
            partial_.text.append('\n');
        partial_.text.append(line.data(), line.size());
        if (!ContinuesReply(line)) {
            SmtpReply reply = std::move(partial_);
            partial_ = {};
            Compact();
            return reply;
        }
    }
    Compact();
    return std::nullopt;
}

void SmtpReplyReader::Compact() {
    // Once everything is taken, the buffer is emptied. Otherwise bytes are moved only when more
    // than 4096 of them are used and they are over half the buffer; for example, 6000 used of
    // 10000 are removed and scanned_ shifts down by 6000.
    if (pos_ == buffer_.size()) {
        buffer_.resize(0); // keeps the capacity for the next replies
        pos_ = scanned_ = 0;
    } else if (pos_ > 4096 && pos_ > buffer_.size() / 2) {
        buffer_.remove(0, pos_);
        scanned_ -= pos_;
        pos_ = 0;
    }
}

SmtpExtensions ParseExtensions(QByteArrayView replies) {
    SmtpExtensions ext;
    bool continuation = false; // the line is not the first of its reply
    ForEachLine(replies, [&](QByteArrayView line) {
        const int code = CodeOf(line);
        if (code == 220) // the greeting, or the server starting TLS: what came before is void
            ext = {};
        if (code == 250 && continuation && line.size() > 4) {
            QByteArrayView keyword = line.sliced(4).trimmed();
            QByteArrayView params;
            // "AUTH=" is the form some old servers use for AUTH.
            const qsizetype blank = keyword.indexOf(' ');
            const qsizetype equals = keyword.indexOf('=');
            // Whichever of blank or "=" comes first splits the keyword from its parameters:
            // "AUTH=PLAIN LOGIN" gives "AUTH" and "PLAIN LOGIN".
            const qsizetype end = equals >= 0 && (blank < 0 || equals < blank) ? equals : blank;
            if (end >= 0) {
                params = keyword.sliced(end + 1);
                keyword.truncate(end);
            }
            if (keyword.compare("PIPELINING", Qt::CaseInsensitive) == 0) {
                ext.pipelining = true;
            } else if (keyword.compare("SMTPUTF8", Qt::CaseInsensitive) == 0) {
                ext.smtpUtf8 = true;
            } else if (keyword.compare("AUTH", Qt::CaseInsensitive) == 0) {
                // Repeated blanks leave empty mechanisms, which are skipped. Any named mechanism,
                // including one that needs no password, sets auth.
                while (!params.isEmpty()) {
                    qsizetype next = params.indexOf(' ');
                    if (next < 0)
                        next = params.size();
                    const QByteArrayView mechanism = params.first(next);
                    // std::min keeps the slice within bounds after the last mechanism.
                    params = params.sliced(std::min(next + 1, params.size()));
                    if (mechanism.isEmpty())
                        continue;
                    ext.auth = true;
                    if (mechanism.compare("PLAIN", Qt::CaseInsensitive) == 0)
                        ext.authPlain = true;
                    else if (mechanism.compare("LOGIN", Qt::CaseInsensitive) == 0)
                        ext.authLogin = true;
                    // The mechanisms the library speaks that take a password.
                    for (const char* m : {"PLAIN", "LOGIN", "CRAM-MD5", "DIGEST-MD5", "NTLM"})
                        if (mechanism.compare(m, Qt::CaseInsensitive) == 0)
                            ext.authPassword = true;
                }
            }
        }
        continuation = ContinuesReply(line);
    });
    return ext;
}

QString LastRefusal(QByteArrayView replies) {
    QString refusal;
    ForEachLine(replies, [&](QByteArrayView line) {
        const QByteArrayView l = line.trimmed();
        // Lines are trimmed before the check, and a bare "550" is skipped as too short. From "250
        // OK\n550 5.7.1 denied\n" the result is "550 5.7.1 denied".
        if (l.size() > 3 && (l[0] == '4' || l[0] == '5') && CodeOf(l) != 0)
            refusal = QString::fromUtf8(l);
    });
    return refusal;
}

} // namespace mailimpl
