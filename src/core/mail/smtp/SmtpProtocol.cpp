#include "core/mail/smtp/SmtpProtocol.h"

#include <algorithm>
#include <cstring>

namespace mailimpl {

void AppendDataBlock(QByteArray& out, QByteArrayView message) {
    out.reserve(out.size() + message.size() + message.size() / 16 + 8);
    const char* p = message.data();
    const char* const end = p + message.size();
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

// The reply code of a line: three digits, the first 2 to 5; 0 otherwise.
int CodeOf(QByteArrayView line) {
    if (line.size() < 3 || line[0] < '2' || line[0] > '5')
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

std::optional<SmtpReply> SmtpReplyReader::Take() {
    SmtpReply reply;
    qsizetype pos = pos_;
    for (bool first = true;; first = false) {
        const qsizetype eol = buffer_.indexOf('\n', pos);
        if (eol < 0)
            return std::nullopt;
        QByteArrayView line = QByteArrayView(buffer_).sliced(pos, eol - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        pos = eol + 1;
        const int code = CodeOf(line);
        if (first)
            reply.code = code;
        else
            reply.text.append('\n');
        reply.text.append(line.data(), line.size());
        if (!ContinuesReply(line))
            break;
    }
    pos_ = pos;
    if (pos_ == buffer_.size()) {
        buffer_.resize(0); // keeps the capacity for the next replies
        pos_ = 0;
    } else if (pos_ > 4096 && pos_ > buffer_.size() / 2) {
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
    return reply;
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
                while (!params.isEmpty()) {
                    qsizetype next = params.indexOf(' ');
                    if (next < 0)
                        next = params.size();
                    const QByteArrayView mechanism = params.first(next);
                    params = params.sliced(std::min(next + 1, params.size()));
                    if (mechanism.isEmpty())
                        continue;
                    ext.auth = true;
                    if (mechanism.compare("PLAIN", Qt::CaseInsensitive) == 0)
                        ext.authPlain = true;
                    else if (mechanism.compare("LOGIN", Qt::CaseInsensitive) == 0)
                        ext.authLogin = true;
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
        if (l.size() > 3 && (l[0] == '4' || l[0] == '5') && CodeOf(l) != 0)
            refusal = QString::fromUtf8(l);
    });
    return refusal;
}

} // namespace mailimpl
