// vCard 2.1, 3.0 and 4.0 address books.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class AddressEntry;
class MailAddressList;
struct AddressBookConfig;

namespace mailimpl {

struct VCardContact {
    QString uid;
    QString name;
    QStringList emails; // preferred first
    bool isGroup = false;
    QStringList members; // "urn:uuid:...", "mailto:...", or a bare uid
};

// Parses every card of a file's bytes; broken cards are skipped.
std::vector<VCardContact> ParseVCards(const QByteArray& bytes);
// The address entries (people and groups) of one address book's bytes.
std::vector<std::shared_ptr<::AddressEntry>> AddressEntriesFromVCards(const QByteArray& bytes);
// The profile's address books, each read when its entries are first asked for.
std::vector<std::shared_ptr<::MailAddressList>>
LoadAddressBooks(const std::vector<AddressBookConfig>& books);

} // namespace mailimpl
