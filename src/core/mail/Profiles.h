// Mail profiles: the sender, message stores, outgoing transport and address
// books of one mail setup. They live in Profiles.ini in the program's config
// folder, with a DefaultProfile entry. Passwords are never stored here.
#pragma once

#include <QString>
#include <vector>

struct StoreConfig {
    QString type; // "Maildir" or "IMAP"
    QString name;
    QString path;     // Maildir
    QString host;     // IMAP
    int port = 0;     // 0: the security's standard port
    QString security; // "IMAPS" or "STARTTLS"
    QString user;
    QString trustedCertificate; // PEM file trusted in addition to the system's
};

struct TransportConfig {
    QString type = QStringLiteral("None"); // "None", "SMTP" or "Sendmail"
    QString host;
    int port = 0;
    QString security = QStringLiteral("STARTTLS"); // "STARTTLS", "SMTPS" or "None"
    QString user;
    QString trustedCertificate;
    QString command = QStringLiteral("/usr/sbin/sendmail");
};

struct AddressBookConfig {
    QString name;
    QString path; // a .vcf file or a folder of them
};

struct Profile {
    QString name;
    QString senderName;
    QString senderAddress;
    std::vector<StoreConfig> stores;
    TransportConfig transport;
    std::vector<AddressBookConfig> addressBooks;
    QString outbox; // Maildir folder of the queue; empty: chosen from the stores
    // Sending to a list:
    bool skipRefused = false;     // a recipient refused for good is skipped, not the end
    bool listUnsubscribe = false; // List-Unsubscribe: <mailto:sender?subject=remove>
    int maxPerMinute = 0;         // 0: no limit
    int maxPerHour = 0;           // 0: no limit
    int connections = 1;          // connections at once to the outgoing server
    // Addresses that remove requests or bounces take off a list are kept in
    // its suppression file, and imports and pastes leave them out.
    bool keepRemovedOut = false;
};

QString ProfilesFilePath();
// Creates the file with the "Local" profile as default when there is none.
void EnsureProfilesFile();
QStringList ProfileNames();
bool ReadProfile(const QString& name, Profile* out);
void WriteProfile(const Profile& p);
void RemoveProfile(const QString& name);
QString DefaultProfileName();
void SetDefaultProfileName(const QString& name);
// The Outbox folder a profile queues into.
QString OutboxPathFor(const Profile& p);
// The folder "Failed" that takes the messages the Outbox could not deliver
// for good: beside the Outbox when that is a Maildir++ folder (".Outbox"),
// else inside it.
QString FailedPathFor(const QString& outboxPath);
// The folder of the send logs, beside the Outbox like "Failed" (a folder
// without cur/ and new/, so no mail program takes it for a mail folder).
QString SendLogPathFor(const QString& outboxPath);
// Whether the profile in use (the session's, else the default one) keeps
// removed addresses out of the list.
bool KeepRemovedOut();
