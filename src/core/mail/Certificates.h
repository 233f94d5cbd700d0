// A server certificate that was not trusted, as the user is shown it, and
// trusting it for a profile: the certificate goes into a file in the
// profile's folder that the profile names as its servers' trusted
// certificate file. Nothing here trusts anything on its own: callers do so
// only on the user's word.
#pragma once

#include "core/mail/Profiles.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct ServerCertificate {
    QByteArray der;
    QString fingerprint; // SHA-256, colon-separated hex pairs
    QString subject, issuer;
    QDateTime validFrom, validUntil;
    QStringList hostNames; // DNS names and IP addresses, else the common name

    // The certificate in a DER chain (its first), or nothing when it cannot
    // be read.
    static std::optional<ServerCertificate> FromChain(const QByteArrayList& chain);
    // Fingerprint, issuer, validity and host names, one a line (CR LF).
    QString Details() const;
    // True when trusting it would let a connection to `host` pass: it is
    // valid now and names the host. An expired certificate or one made for
    // another name is never offered for trust.
    bool Trustable(const QString& host) const;
};

// The error's description and, where a server's certificate was refused,
// that certificate's details below it (its fingerprint shown once).
QString DescriptionWithCertificate(const QString& description, const QByteArrayList& chain);

// The server of a profile whose certificate was refused: a store (index from
// 0) or the transport (-1).
struct ProfileServer {
    int store = -1;
    QString Host(const Profile& p) const;
};

// The file a profile's trusted certificate is kept in: in the profile's
// folder beside the profiles file, named after the host and the start of
// the fingerprint (two servers on one host may present two certificates).
QString TrustedCertificateFile(const QString& profileName, const QString& host,
                               const QString& fingerprint);

// Writes the certificate (PEM) to the profile's trusted certificate file
// for `host` and names that file in each of `servers` of `p` (not saved).
// The file's path, or empty with `error` set.
QString TrustCertificate(Profile& p, const ServerCertificate& certificate,
                         const std::vector<ProfileServer>& servers, QString* error);
