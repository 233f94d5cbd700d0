/*
 * Keeps account passwords in the system keyring through QtKeychain, keyed "profile/account", with
 * a per-run map in memory. That map is checked first on read and holds passwords the keyring could
 * not take. Every keyring job runs to completion before returning.
 */
#include "core/mail/Credentials.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QHash>
#include <QStringList>

namespace {

bool keyringEnabled = true;
// -1 not asked yet, 0 no keyring service, 1 one answers.
int keyringAnswers = -1;
// Passwords kept for this run only: never written anywhere.
QHash<QString, QString>& RunPasswords() {
    static QHash<QString, QString> passwords;
    return passwords;
}
const QString kService = QStringLiteral("Rostrel");

// The job lives on the caller's stack, so auto-delete is off. The nested loop skips user input
// while waiting but still handles other events.
template <class Job> bool RunJob(Job& job) {
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return job.error() == QKeychain::NoError;
}

} // namespace

// Example: CredentialKey("Work", StoreAccount(2)) gives "Work/store2".
QString CredentialKey(const QString& profile, const QString& account) {
    return profile + QLatin1Char('/') + account;
}

QString StoreAccount(qsizetype number) {
    return QStringLiteral("store%1").arg(number);
}

QString TransportAccount() {
    return QStringLiteral("transport");
}

void SetKeyringEnabled(bool on) {
    keyringEnabled = on;
    // Resets the cached answer so the next KeyringAvailable probes again.
    keyringAnswers = -1;
}

void RememberForRun(const QString& key, const QString& password) {
    RunPasswords().insert(key, password);
}

void ForgetForRun(const QString& key) {
    RunPasswords().remove(key);
}

void ForgetRunPasswords() {
    RunPasswords().clear();
}

bool KeyringAvailable() {
    if (!keyringEnabled)
        return false;
    if (keyringAnswers < 0) {
        QKeychain::ReadPasswordJob job(kService);
        job.setKey(QStringLiteral("keyring-probe"));
        RunJob(job);
        // A missing entry still counts as a working service. The answer is cached until
        // SetKeyringEnabled.
        keyringAnswers =
            job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
    }
    return keyringAnswers == 1;
}

std::optional<QString> KeyringRead(const QString& key) {
    // A run password wins even when the keyring holds one. Any keyring error, including a missing
    // entry, gives nothing.
    if (const auto it = RunPasswords().constFind(key); it != RunPasswords().constEnd())
        return *it;
    if (!keyringEnabled)
        return std::nullopt;
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(key);
    if (!RunJob(job))
        return std::nullopt;
    return job.textData();
}

bool KeyringWrite(const QString& key, const QString& password) {
    // Removed first so an older run copy cannot hide a successful keyring write. When the keyring
    // is off or fails, the password is kept for the run and false is returned.
    RunPasswords().remove(key);
    if (keyringEnabled) {
        QKeychain::WritePasswordJob job(kService);
        job.setKey(key);
        job.setTextData(password);
        if (RunJob(job))
            return true;
    }
    RunPasswords().insert(key, password);
    return false;
}

void KeyringDelete(const QString& key) {
    RunPasswords().remove(key);
    if (!keyringEnabled)
        return;
    QKeychain::DeletePasswordJob job(kService);
    job.setKey(key);
    RunJob(job);
}

void MoveProfileCredentials(const QString& from, const QString& to, qsizetype storeCount) {
    if (from == to)
        return;
    QStringList accounts{TransportAccount()};
    // Store accounts are numbered from 1.
    for (qsizetype i = 1; i <= storeCount; ++i)
        accounts << StoreAccount(i);
    for (const QString& account : accounts) {
        const std::optional<QString> password = KeyringRead(CredentialKey(from, account));
        // The old key is deleted only when the keyring took the new one. After a failed write both
        // keys still answer.
        if (password && KeyringWrite(CredentialKey(to, account), *password))
            KeyringDelete(CredentialKey(from, account));
    }
}
