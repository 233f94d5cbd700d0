// Passwords of mail accounts: kept in the desktop keyring; without one they
// are asked for at logon and kept in memory only.
#pragma once

#include <QString>
#include <optional>

// The keyring's entry name for an account of a profile.
QString CredentialKey(const QString& profile, const QString& account);
// The accounts of a profile that have passwords: its stores by number (from
// 1) and its transport.
QString StoreAccount(qsizetype number);
QString TransportAccount();
// The password kept for this run, else the keyring's, or nothing (no entry,
// or no keyring service answered).
std::optional<QString> KeyringRead(const QString& key);
// Stores a password in the keyring; false when no keyring service answered:
// then it is kept in memory for this run only.
bool KeyringWrite(const QString& key, const QString& password);
// True when a keyring service answers (asked once per run).
bool KeyringAvailable();
// Keeps a password that a server took in memory for the rest of the run,
// so that a later logon does not ask again.
void RememberForRun(const QString& key, const QString& password);
// Forgets a password kept in memory (the server refused it).
void ForgetForRun(const QString& key);
// Forgets the passwords kept in memory (tests, between cases).
void ForgetRunPasswords();
void KeyringDelete(const QString& key);
// Moves a renamed profile's stored passwords (its stores and its transport)
// to the entries of the new name.
void MoveProfileCredentials(const QString& from, const QString& to, qsizetype storeCount);
// Turns the keyring off (tests, or a desktop without one).
void SetKeyringEnabled(bool on);
