// Builds outgoing messages from arbitrary list entries, recipient names,
// sender names and subjects, the way Send Mail does, and checks that one
// entry is always exactly one recipient: every message that is built has
// one envelope recipient, its To header names that same one address and
// nothing else, and the Outbox keeps that envelope unchanged. The input is
// also read as an Outbox file.
#include "core/mail/Backend.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Mime.h"

#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// The same recipient: the local part as it is, the domain in its ASCII form
// and in any case (the header carries an international domain in ASCII).
bool SameMailbox(const QString& a, const QString& b) {
    const qsizetype i = a.lastIndexOf(QLatin1Char('@'));
    const qsizetype j = b.lastIndexOf(QLatin1Char('@'));
    if (i < 0 || j < 0 || a.left(i) != b.left(j))
        return false;
    const auto ace = [](const QString& domain) {
        if (domain.startsWith(QLatin1Char('[')))
            return domain.toLower();
        return QString::fromLatin1(QUrl::toAce(domain)).toLower();
    };
    return ace(a.mid(i + 1)) == ace(b.mid(j + 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The same bytes as an Outbox file, which any program may have written.
    (void)mailimpl::ReadQueuedFile(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

    FuzzedDataProvider in(data, size);
    const QString entry = QString::fromUtf8(in.ConsumeRandomLengthString(200));
    const QString name = QString::fromUtf8(in.ConsumeRandomLengthString(80));
    const QString senderName = QString::fromUtf8(in.ConsumeRandomLengthString(80));
    const QString subject = QString::fromUtf8(in.ConsumeRandomLengthString(200));
    const bool withName = in.ConsumeBool();

    mailimpl::SessionContext ctx;
    ctx.profile.senderName = senderName;
    ctx.profile.senderAddress = QStringLiteral("owner@example.org");
    Message m(&ctx);
    m.SetSubject(subject);
    m.SetText(QStringLiteral("Body\r\n\r\n"));
    auto r = m.Recipients()->Add();
    // As the list sends an entry: "SMTP:" in front unless it holds it.
    r->SetAddress(entry.contains(QStringLiteral("SMTP:")) ? entry
                                                          : QStringLiteral("SMTP:") + entry);
    if (withName)
        r->SetName(name);
    try {
        r->Resolve();
        m.Update();
    } catch (const MailError&) {
        return 0; // refused: nothing is sent or queued
    }

    const QStringList envelope = m.EnvelopeTo();
    Check(envelope.size() == 1);
    const QByteArray raw = m.Raw();
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    Check(headEnd > 0);
    mailimpl::MessageData d;
    d.headers = raw.left(headEnd + 2);
    mailimpl::ParseHeaders(d);
    Check(d.to.size() == 1 && d.cc.empty() && d.bcc.empty());
    Check(SameMailbox(d.to.front().address, envelope.front()));
    Check(d.from.size() == 1 && d.from.front().address == ctx.profile.senderAddress);
    // The address the list check lets through is the one that goes out.
    Check(mailimpl::ParseMailbox(envelope.front()) == envelope.front());

    // The Outbox keeps the envelope as it was and the message byte for byte.
    const auto queued = mailimpl::ReadQueuedFile(
        mailimpl::QueuedFileBytes(ctx.profile.senderAddress, envelope, raw));
    Check(queued && queued->to == envelope && queued->data == raw &&
          queued->from == ctx.profile.senderAddress);
    return 0;
}
