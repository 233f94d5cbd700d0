/*
 * Reads and writes mail profiles in one INI file through QSettings: one top-level group per
 * profile, plus a top-level DefaultProfile key. Every function opens its own QSettings on that
 * file, so no state is kept between calls, and the writers sync so that the next open sees their
 * changes. EnsureProfilesFile is meant to run first; it creates the Local profile and makes it the
 * default. The path helpers derive a profile's Outbox, Failed and send log folders from the
 * profile alone.
 */
#include "core/mail/Profiles.h"

#include "core/mail/Mail.h"
#include "core/mail/maildir/Maildir.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>

namespace {

// The name of the profile created on first start, which is also made the default.
const QString kLocal = QStringLiteral("Local");

QString ConfigDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Rostrel");
}

QString DataDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Rostrel");
}

QSettings OpenFile() {
    return QSettings(ProfilesFilePath(), QSettings::IniFormat);
}

} // namespace

QString ProfilesFilePath() {
    return ConfigDir() + QStringLiteral("/Profiles.ini");
}

void EnsureProfilesFile() {
    if (QFileInfo::exists(ProfilesFilePath()))
        return;
    // A newcomer's first start: one local Maildir store, no transport.
    const QString home = QDir::homePath() + QStringLiteral("/Maildir");
    // An existing ~/Maildir is reused; otherwise the store goes under the data folder. The
    // subfolders use the Maildir++ leading dot, which OutboxPathFor, FailedPathFor and
    // SendLogPathFor rely on.
    const QString root = QFileInfo(home).isDir() ? home : DataDir() + QStringLiteral("/Mail");
    MakeMaildir(root);
    MakeMaildir(root + QStringLiteral("/.Outbox"));
    MakeMaildir(root + QStringLiteral("/.Sent Items"));
    Profile p;
    p.name = kLocal;
    StoreConfig s;
    s.type = QStringLiteral("Maildir");
    s.name = QStringLiteral("Local Mail");
    s.path = root;
    p.stores.push_back(s);
    // Creates the config folder before the first write to the file.
    QDir().mkpath(ConfigDir());
    WriteProfile(p);
    SetDefaultProfileName(kLocal);
}

// Only groups are listed, so the top-level DefaultProfile key never appears as a profile name.
QStringList ProfileNames() {
    QSettings ini = OpenFile();
    return ini.childGroups();
}

bool ReadProfile(const QString& name, Profile* out) {
    QSettings ini = OpenFile();
    // An empty or unknown name returns false and leaves *out untouched.
    if (name.isEmpty() || !ini.childGroups().contains(name))
        return false;
    Profile p;
    p.name = name;
    ini.beginGroup(name);
    p.senderName = ini.value(QStringLiteral("SenderName")).toString();
    p.senderAddress = ini.value(QStringLiteral("SenderAddress")).toString();
    p.outbox = ini.value(QStringLiteral("Outbox")).toString();
    p.skipRefused = ini.value(QStringLiteral("SkipRefused"), false).toBool();
    p.listUnsubscribe = ini.value(QStringLiteral("ListUnsubscribe"), false).toBool();
    // A negative stored limit reads as 0, which means no limit; for example, -5 gives 0.
    p.maxPerMinute = std::max(0, ini.value(QStringLiteral("MaxPerMinute"), 0).toInt());
    p.maxPerHour = std::max(0, ini.value(QStringLiteral("MaxPerHour"), 0).toInt());
    // The value is clamped to 1..16: a missing value or 0 gives 1, and 40 gives 16.
    p.connections = std::clamp(ini.value(QStringLiteral("Connections"), 1).toInt(), 1, 16);
    // Only a stored 1 counts as set. WriteProfile writes 1 when the option is set and omits the
    // key otherwise.
    p.keepRemovedOut = ini.value(QStringLiteral("KeepRemovedOut"), 0).toInt() == 1;
    const int ns = ini.beginReadArray(QStringLiteral("Stores"));
    for (int i = 0; i < ns; ++i) {
        ini.setArrayIndex(i);
        StoreConfig s;
        // A store with no Type reads as Maildir, and one with no Security reads as IMAPS.
        s.type = ini.value(QStringLiteral("Type"), QStringLiteral("Maildir")).toString();
        s.name = ini.value(QStringLiteral("Name")).toString();
        s.path = ini.value(QStringLiteral("Path")).toString();
        s.host = ini.value(QStringLiteral("Host")).toString();
        s.port = ini.value(QStringLiteral("Port"), 0).toInt();
        s.security = ini.value(QStringLiteral("Security"), QStringLiteral("IMAPS")).toString();
        s.user = ini.value(QStringLiteral("User")).toString();
        s.trustedCertificate = ini.value(QStringLiteral("TrustedCertificate")).toString();
        p.stores.push_back(s);
    }
    ini.endArray();
    ini.beginGroup(QStringLiteral("Transport"));
    TransportConfig& t = p.transport;
    // A missing Type, Security or Command keeps the TransportConfig default already in
    // p.transport.
    t.type = ini.value(QStringLiteral("Type"), t.type).toString();
    t.host = ini.value(QStringLiteral("Host")).toString();
    t.port = ini.value(QStringLiteral("Port"), 0).toInt();
    t.security = ini.value(QStringLiteral("Security"), t.security).toString();
    t.user = ini.value(QStringLiteral("User")).toString();
    t.trustedCertificate = ini.value(QStringLiteral("TrustedCertificate")).toString();
    t.command = ini.value(QStringLiteral("Command"), t.command).toString();
    ini.endGroup();
    const int nb = ini.beginReadArray(QStringLiteral("AddressBooks"));
    for (int i = 0; i < nb; ++i) {
        ini.setArrayIndex(i);
        p.addressBooks.push_back({ini.value(QStringLiteral("Name")).toString(),
                                  ini.value(QStringLiteral("Path")).toString()});
    }
    ini.endArray();
    ini.endGroup();
    *out = p;
    return true;
}

void WriteProfile(const Profile& p) {
    QSettings ini = OpenFile();
    // Dropping the whole group first keeps stale keys from surviving. Examples are the Host of a
    // store that is now a Maildir, or array entries beyond the new count.
    ini.remove(p.name);
    ini.beginGroup(p.name);
    ini.setValue(QStringLiteral("SenderName"), p.senderName);
    ini.setValue(QStringLiteral("SenderAddress"), p.senderAddress);
    if (!p.outbox.isEmpty())
        ini.setValue(QStringLiteral("Outbox"), p.outbox);
    ini.setValue(QStringLiteral("SkipRefused"), p.skipRefused);
    ini.setValue(QStringLiteral("ListUnsubscribe"), p.listUnsubscribe);
    ini.setValue(QStringLiteral("MaxPerMinute"), p.maxPerMinute);
    ini.setValue(QStringLiteral("MaxPerHour"), p.maxPerHour);
    ini.setValue(QStringLiteral("Connections"), p.connections);
    if (p.keepRemovedOut)
        ini.setValue(QStringLiteral("KeepRemovedOut"), 1);
    ini.beginWriteArray(QStringLiteral("Stores"), int(p.stores.size()));
    for (int i = 0; i < int(p.stores.size()); ++i) {
        const StoreConfig& s = p.stores[size_t(i)];
        ini.setArrayIndex(i);
        ini.setValue(QStringLiteral("Type"), s.type);
        ini.setValue(QStringLiteral("Name"), s.name);
        // Only the fields of the store's own type are written. After a round trip, a Maildir store
        // has empty host fields, and an IMAP store has an empty path.
        if (s.type == QLatin1String("IMAP")) {
            ini.setValue(QStringLiteral("Host"), s.host);
            ini.setValue(QStringLiteral("Port"), s.port);
            ini.setValue(QStringLiteral("Security"), s.security);
            ini.setValue(QStringLiteral("User"), s.user);
            ini.setValue(QStringLiteral("TrustedCertificate"), s.trustedCertificate);
        } else {
            ini.setValue(QStringLiteral("Path"), s.path);
        }
    }
    ini.endArray();
    ini.beginGroup(QStringLiteral("Transport"));
    const TransportConfig& t = p.transport;
    ini.setValue(QStringLiteral("Type"), t.type);
    // For a "None" transport, only Type is written.
    if (t.type == QLatin1String("SMTP")) {
        ini.setValue(QStringLiteral("Host"), t.host);
        ini.setValue(QStringLiteral("Port"), t.port);
        ini.setValue(QStringLiteral("Security"), t.security);
        ini.setValue(QStringLiteral("User"), t.user);
        ini.setValue(QStringLiteral("TrustedCertificate"), t.trustedCertificate);
    } else if (t.type == QLatin1String("Sendmail")) {
        ini.setValue(QStringLiteral("Command"), t.command);
    }
    ini.endGroup();
    ini.beginWriteArray(QStringLiteral("AddressBooks"), int(p.addressBooks.size()));
    for (int i = 0; i < int(p.addressBooks.size()); ++i) {
        ini.setArrayIndex(i);
        ini.setValue(QStringLiteral("Name"), p.addressBooks[size_t(i)].name);
        ini.setValue(QStringLiteral("Path"), p.addressBooks[size_t(i)].path);
    }
    ini.endArray();
    ini.endGroup();
    ini.sync();
}

void RemoveProfile(const QString& name) {
    QSettings ini = OpenFile();
    // If the default named this profile, it is cleared too, so DefaultProfileName then returns an
    // empty string.
    ini.remove(name);
    if (ini.value(QStringLiteral("DefaultProfile")).toString() == name)
        ini.remove(QStringLiteral("DefaultProfile"));
    ini.sync();
}

QString DefaultProfileName() {
    QSettings ini = OpenFile();
    return ini.value(QStringLiteral("DefaultProfile")).toString();
}

void SetDefaultProfileName(const QString& name) {
    QSettings ini = OpenFile();
    ini.setValue(QStringLiteral("DefaultProfile"), name);
    ini.sync();
}

QString OutboxPathFor(const Profile& p) {
    if (!p.outbox.isEmpty())
        return p.outbox;
    // A local store keeps its Outbox as a subfolder; otherwise the queue is a
    // Maildir of its own in the data folder.
    if (!p.stores.empty() && p.stores.front().type != QLatin1String("IMAP"))
        return p.stores.front().path + QStringLiteral("/.Outbox");
    // Slashes are replaced so that a name like "Work/Old" becomes one folder, "Outbox/Work_Old",
    // not nested ones.
    QString safe = p.name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    return DataDir() + QStringLiteral("/Outbox/") + safe;
}

QString FailedPathFor(const QString& outboxPath) {
    const QFileInfo outbox(outboxPath);
    // A dotted Outbox gets a sibling folder: ".../Maildir/.Outbox" gives ".../Maildir/.Failed".
    // Any other Outbox gets a child folder: ".../Outbox/Work" gives ".../Outbox/Work/Failed".
    if (outbox.fileName().startsWith(QLatin1Char('.')))
        return outbox.path() + QStringLiteral("/.Failed");
    return outboxPath + QStringLiteral("/Failed");
}

QString SendLogPathFor(const QString& outboxPath) {
    const QFileInfo outbox(outboxPath);
    // This follows the same rule as FailedPathFor: ".../.Outbox" gives ".../.SendLog", and
    // ".../Outbox/Work" gives ".../Outbox/Work/SendLog".
    if (outbox.fileName().startsWith(QLatin1Char('.')))
        return outbox.path() + QStringLiteral("/.SendLog");
    return outboxPath + QStringLiteral("/SendLog");
}

bool KeepRemovedOut() {
    const MailSessionPtr& session = MailSession();
    // The logged-on session's profile wins over the default one. If the profile named cannot be
    // read, the result is false.
    const QString name =
        session && session->LoggedOn() ? session->ProfileName() : DefaultProfileName();
    Profile p;
    return ReadProfile(name, &p) && p.keepRemovedOut;
}
