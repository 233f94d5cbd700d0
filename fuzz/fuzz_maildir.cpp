// Arbitrary bytes as a message file in a Maildir folder: its header block is
// read (in chunks, up to the first empty line) and parsed through the
// folder, as a subject filter and the messages' headers do it.
#include "core/mail/Backend.h"
#include "core/mail/Mime.h"
#include "core/mail/maildir/MaildirStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The header block as the folder must read it: lines end at LF, and the
// block ends after the first empty line (nothing, or a CR alone, before the
// LF), whatever ended the lines before it; or it is the whole file.
QByteArray ExpectedHeaders(const QByteArray& file) {
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = file.indexOf('\n', start);
        if (lf < 0)
            return file;
        if (lf == start || (lf == start + 1 && file[start] == '\r'))
            return file.left(lf + 1);
        start = lf + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    static const QString path = [] {
        for (const char* sub : {"cur", "new", "tmp"})
            QDir().mkpath(dir.path() + QLatin1Char('/') + QLatin1String(sub));
        return dir.path();
    }();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString file = path + QStringLiteral("/cur/1700000000.M1P1.fuzz:2,S");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            std::abort();
    }
    auto folder = mailimpl::MakeMaildirFolder(QStringLiteral("Fuzz"), path);
    mailimpl::FilterSpec filter;
    filter.subject = QStringLiteral("x");
    (void)folder->List(filter);
    const auto listed = folder->List({});
    if (listed.size() != 1 || listed[0]->unread)
        std::abort();
    folder->LoadHeaders(listed);
    if (listed[0]->headers != ExpectedHeaders(bytes))
        std::abort();
    mailimpl::ParseHeaders(*listed[0]);
    return 0;
}
