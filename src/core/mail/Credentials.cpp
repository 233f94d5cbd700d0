#include "core/mail/Credentials.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QStringList>

namespace {

bool keyringEnabled = true;
const QString kService = QStringLiteral("Rostrel");

template <class Job> bool RunJob(Job& job) {
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return job.error() == QKeychain::NoError;
}

} // namespace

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
}

std::optional<QString> KeyringRead(const QString& key) {
    if (!keyringEnabled)
        return std::nullopt;
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(key);
    if (!RunJob(job))
        return std::nullopt;
    return job.textData();
}

bool KeyringWrite(const QString& key, const QString& password) {
    if (!keyringEnabled)
        return false;
    QKeychain::WritePasswordJob job(kService);
    job.setKey(key);
    job.setTextData(password);
    return RunJob(job);
}

void KeyringDelete(const QString& key) {
    if (!keyringEnabled)
        return;
    QKeychain::DeletePasswordJob job(kService);
    job.setKey(key);
    RunJob(job);
}

void MoveProfileCredentials(const QString& from, const QString& to, qsizetype storeCount) {
    if (!keyringEnabled || from == to)
        return;
    QStringList accounts{TransportAccount()};
    for (qsizetype i = 1; i <= storeCount; ++i)
        accounts << StoreAccount(i);
    for (const QString& account : accounts) {
        const std::optional<QString> password = KeyringRead(CredentialKey(from, account));
        if (password && KeyringWrite(CredentialKey(to, account), *password))
            KeyringDelete(CredentialKey(from, account));
    }
}
