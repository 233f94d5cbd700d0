// Feeds arbitrary bytes to the vCard address book parser, and walks what it
// gives as Import from Address Book does. Inputs that begin with "G" are
// read as a plan of groups instead: from it a book of up to 16,384 groups is
// written whose members form chains, shared lists and cycles of any depth,
// structures far larger than an input of a few kilobytes could spell out.
#include "core/import/Importers.h"
#include "core/mail/Mail.h"
#include "core/mail/vcard/VCard.h"

#include <cstddef>
#include <cstdint>

namespace {

// The plan: two bytes give the number of groups; then each pair of bytes
// (kind, target) adds a member to the groups in turn: kind's low bits choose
// the next group, a group picked by target, the group itself, a person or
// an address.
QByteArray BookFromPlan(const uint8_t* data, size_t size) {
    if (size < 3)
        return {};
    // Up to 256 groups, or with the high bit of the second byte up to
    // 16,384: deep enough for any recursion to run out of stack, and rare
    // enough that most runs stay quick.
    const size_t groups = data[1] & 0x80 ? 1 + (((size_t(data[1]) & 0x3F) << 8) | data[2])
                                         : 1 + size_t(data[2]);
    QByteArray book = "BEGIN:VCARD\r\nUID:p\r\nFN:P\r\nEMAIL:p@example.org\r\nEND:VCARD\r\n";
    std::vector<QByteArray> members(groups);
    size_t g = 0;
    for (size_t i = 3; i + 1 < size; i += 2, g = (g + 1) % groups) {
        const uint8_t kind = data[i], target = data[i + 1];
        switch (kind & 3) {
        case 0:
            members[g] += "MEMBER:urn:uuid:g" + QByteArray::number((g + 1) % groups) + "\r\n";
            break;
        case 1:
            members[g] += "MEMBER:g" + QByteArray::number((g + target) % groups) + "\r\n";
            break;
        case 2:
            members[g] += "MEMBER:urn:uuid:p\r\n";
            break;
        default:
            members[g] += "MEMBER:mailto:m" + QByteArray::number(target) + "@example.org\r\n";
        }
    }
    // Groups the plan gave nothing hold the next one: long chains.
    for (size_t k = 0; k < groups; ++k) {
        book += "BEGIN:VCARD\r\nKIND:group\r\nUID:urn:uuid:g" + QByteArray::number(k) + "\r\n";
        book += members[k].isEmpty() && k + 1 < groups
                    ? "MEMBER:urn:uuid:g" + QByteArray::number(k + 1) + "\r\n"
                    : members[k];
        book += "END:VCARD\r\n";
    }
    return book;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = size > 0 && data[0] == 'G'
                                 ? BookFromPlan(data, size)
                                 : QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    auto entries =
        std::make_shared<AddressEntryCollection>(mailimpl::AddressEntriesFromVCards(bytes));
    for (const auto& e : *entries) {
        if (e->DisplayType() == 1)
            (void)e->Members()->Count();
        (void)e->Address().size();
    }
    ImportProgress progress;
    std::vector<QString> found;
    try {
        ImportAddressEntries(entries, progress, found, 1000000);
    } catch (const MailError&) {
        // more addresses than the limit: a clear error, not a crash
    }
    return 0;
}
