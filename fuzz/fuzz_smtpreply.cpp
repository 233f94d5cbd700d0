// Arbitrary bytes as what an SMTP server sends: its replies read whole and in
// pieces, the extensions of its EHLO reply and the refusal shown in errors;
// and as a message text going after DATA.
#include "core/mail/smtp/SmtpProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// The replies taken; a fault is the last (the reader stays faulted and
// gives it again on every Take).
std::vector<mailimpl::SmtpReply> TakeAll(mailimpl::SmtpReplyReader& reader, bool& faulted) {
    std::vector<mailimpl::SmtpReply> out;
    while (!faulted) {
        std::optional<mailimpl::SmtpReply> r = reader.Take();
        if (!r)
            break;
        faulted = !r->fault.isEmpty();
        out.push_back(std::move(*r));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the size of the pieces the bytes arrive in.
    const qsizetype piece = data[0] % 17 + 1;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

    mailimpl::SmtpReplyReader whole;
    whole.Feed(bytes);
    bool wholeFaulted = false;
    const std::vector<mailimpl::SmtpReply> all = TakeAll(whole, wholeFaulted);

    // However the bytes are split, the same replies come out, in order.
    mailimpl::SmtpReplyReader split;
    std::vector<mailimpl::SmtpReply> pieces;
    bool splitFaulted = false;
    for (qsizetype at = 0; at < bytes.size() && !splitFaulted; at += piece) {
        split.Feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
        for (auto& r : TakeAll(split, splitFaulted))
            pieces.push_back(std::move(r));
    }
    if (pieces.size() != all.size())
        std::abort();
    for (size_t i = 0; i < all.size(); ++i) {
        if (pieces[i].code != all[i].code || pieces[i].text != all[i].text)
            std::abort();
        if (all[i].code != 0 && (all[i].code < 200 || all[i].code > 599))
            std::abort();
    }
    if (whole.HasPending() != split.HasPending())
        std::abort();

    (void)mailimpl::ParseExtensions(bytes);
    if (mailimpl::LastRefusal(bytes).contains(QLatin1Char('\n')))
        std::abort();

    // As a message: every line ends in CR LF, and only the last line of the
    // block is a lone dot.
    QByteArray block;
    mailimpl::AppendDataBlock(block, bytes);
    if (!block.endsWith(".\r\n"))
        std::abort();
    const qsizetype end = block.size() - 3;
    if (end > 0 && block.indexOf("\r\n.\r\n") != end - 2)
        std::abort();
    for (qsizetype i = 0; i < block.size(); ++i) {
        if (block[i] == '\r' && (i + 1 == block.size() || block[i + 1] != '\n'))
            std::abort();
        if (block[i] == '\n' && (i == 0 || block[i - 1] != '\r'))
            std::abort();
    }
    return 0;
}
