/*
 * Turns a server's DER certificate into the fields the user is shown, formats them, checks whether
 * it would pass for a host, and saves one as a PEM file that a profile names. FromChain parses
 * only the chain's first certificate with GnuTLS and fills the fingerprint, names, dates and host
 * names. Details and DescriptionWithCertificate format those fields, and Trustable parses the kept
 * DER bytes again. TrustCertificate gets its path from TrustedCertificateFile, writes the file,
 * then points the chosen servers at it.
 */
#include "core/mail/Certificates.h"

#include "core/mail/Fingerprint.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QSaveFile>
#include <arpa/inet.h>

namespace {

// A distinguished name of the certificate in its one-line form.
QString DistinguishedName(gnutls_x509_crt_t crt, bool issuer) {
    // GnuTLS allocates dn.data, and it is freed once copied. On failure the empty text comes back,
    // which Details shows as "(not given)".
    gnutls_datum_t dn{};
    const int r =
        issuer ? gnutls_x509_crt_get_issuer_dn3(crt, &dn, 0) : gnutls_x509_crt_get_dn3(crt, &dn, 0);
    if (r < 0)
        return QString();
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(dn.data), qsizetype(dn.size));
    gnutls_free(dn.data);
    return text;
}

QStringList HostNames(gnutls_x509_crt_t crt) {
    QStringList names;
    // Walks the subject alternative names by index until GnuTLS reports that no more exist. size
    // is reset before each call because the call overwrites it with the entry's length.
    for (unsigned i = 0;; ++i) {
        char buf[1024];
        size_t size = sizeof buf;
        const int type = gnutls_x509_crt_get_subject_alt_name(crt, i, buf, &size, nullptr);
        if (type == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE)
            break;
        if (type == GNUTLS_SAN_DNSNAME) {
            names << QString::fromUtf8(buf, qsizetype(size));
        } else if (type == GNUTLS_SAN_IPADDRESS && (size == 4 || size == 16)) {
            char text[INET6_ADDRSTRLEN] = {};
            if (inet_ntop(size == 4 ? AF_INET : AF_INET6, buf, text, sizeof text))
                names << QString::fromLatin1(text);
        }
        // Other errors end the walk. A name longer than the buffer is skipped, and the walk goes
        // on with the next index.
        if (type < 0 && type != GNUTLS_E_SHORT_MEMORY_BUFFER)
            break;
    }
    // The first common name is used only when no DNS or IP entry was found.
    if (names.isEmpty()) {
        char cn[1024];
        size_t size = sizeof cn;
        if (gnutls_x509_crt_get_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, 0, cn, &size) == 0)
            names << QString::fromUtf8(cn, qsizetype(size));
    }
    return names;
}

QString Readable(const QString& text) {
    return text.isEmpty() ? QObject::tr("(not given)") : text;
}

} // namespace

std::optional<ServerCertificate> ServerCertificate::FromChain(const QByteArrayList& chain) {
    if (chain.isEmpty() || chain.first().isEmpty())
        return std::nullopt;
    gnutls_x509_crt_t crt = nullptr;
    if (gnutls_x509_crt_init(&crt) < 0)
        return std::nullopt;
    ServerCertificate c;
    c.der = chain.first();
    const gnutls_datum_t datum{reinterpret_cast<unsigned char*>(c.der.data()),
                               unsigned(c.der.size())};
    if (gnutls_x509_crt_import(crt, &datum, GNUTLS_X509_FMT_DER) < 0) {
        gnutls_x509_crt_deinit(crt);
        return std::nullopt;
    }
    // Hashes the whole DER encoding.
    c.fingerprint =
        mailimpl::FingerprintText(QCryptographicHash::hash(c.der, QCryptographicHash::Sha256));
    c.subject = DistinguishedName(crt, false);
    c.issuer = DistinguishedName(crt, true);
    const time_t from = gnutls_x509_crt_get_activation_time(crt);
    const time_t until = gnutls_x509_crt_get_expiration_time(crt);
    // GnuTLS returns -1 on failure. The date then stays invalid, which Details prints as "?" and
    // Trustable refuses.
    if (from != time_t(-1))
        c.validFrom = QDateTime::fromSecsSinceEpoch(qint64(from));
    if (until != time_t(-1))
        c.validUntil = QDateTime::fromSecsSinceEpoch(qint64(until));
    c.hostNames = HostNames(crt);
    gnutls_x509_crt_deinit(crt);
    return c;
}

QString ServerCertificate::Details() const {
    const QString crlf = QStringLiteral("\r\n");
    const auto date = [](const QDateTime& t) {
        return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QObject::tr("?");
    };
    // Judged only by the issuer text equalling the subject text; an empty issuer never counts.
    const bool selfSigned = !issuer.isEmpty() && issuer == subject;
    return QObject::tr("SHA-256 fingerprint: %1").arg(fingerprint) + crlf +
           QObject::tr("Issued by: %1").arg(Readable(issuer)) +
           (selfSigned ? QObject::tr(" (self-signed)") : QString()) + crlf +
           QObject::tr("Valid from %1 to %2").arg(date(validFrom), date(validUntil)) + crlf +
           QObject::tr("Host names: %1").arg(Readable(hostNames.join(QStringLiteral(", "))));
}

bool ServerCertificate::Trustable(const QString& host) const {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // QDateTime compares instants, so the UTC now is compared correctly with the dates read in
    // local time.
    if (!validFrom.isValid() || !validUntil.isValid() || now < validFrom || now > validUntil)
        return false;
    gnutls_x509_crt_t crt = nullptr;
    if (gnutls_x509_crt_init(&crt) < 0)
        return false;
    const gnutls_datum_t datum{reinterpret_cast<unsigned char*>(const_cast<char*>(der.data())),
                               unsigned(der.size())};
    bool fits = false;
    if (gnutls_x509_crt_import(crt, &datum, GNUTLS_X509_FMT_DER) >= 0)
        fits = gnutls_x509_crt_check_hostname2(crt, host.toUtf8().constData(), 0) != 0;
    gnutls_x509_crt_deinit(crt);
    return fits;
}

QString DescriptionWithCertificate(const QString& description, const QByteArrayList& chain) {
    const std::optional<ServerCertificate> c = ServerCertificate::FromChain(chain);
    if (!c)
        return description;
    QString text = description;
    // Drops the description's own fingerprint sentence, when worded exactly so, because Details
    // repeats the fingerprint.
    text.remove(QStringLiteral(" Its SHA-256 fingerprint is %1.").arg(c->fingerprint));
    return text + QStringLiteral("\r\n") + c->Details();
}

QString ProfileServer::Host(const Profile& p) const {
    // A negative index means the transport; an out-of-range store index gives the empty host.
    if (store < 0)
        return p.transport.host;
    return size_t(store) < p.stores.size() ? p.stores[size_t(store)].host : QString();
}

QString TrustedCertificateFile(const QString& profileName, const QString& host,
                               const QString& fingerprint) {
    // Replaces slashes, backslashes and control characters with '_', and a whole name of "." or
    // "..", so each name stays one folder or file inside Profiles.
    const auto safe = [](QString name) {
        for (QChar& c : name)
            if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
                c = QLatin1Char('_');
        return name == QLatin1String(".") || name == QLatin1String("..") ? QStringLiteral("_")
                                                                         : name;
    };
    // Example: profile "Work", host "MX1", fingerprint "0A:1B:2C:3D:4E:5F:60:71:…" gives
    // ".../Profiles/Work/mx1-0a1b2c3d4e5f6071.pem": 16 hex digits, the first 8 bytes.
    return QFileInfo(ProfilesFilePath()).path() + QStringLiteral("/Profiles/") + safe(profileName) +
           QLatin1Char('/') + safe(host.toLower()) + QLatin1Char('-') +
           QString(fingerprint).remove(QLatin1Char(':')).left(16).toLower() +
           QStringLiteral(".pem");
}

QString TrustCertificate(Profile& p, const ServerCertificate& certificate,
                         const std::vector<ProfileServer>& servers, QString* error) {
    if (servers.empty()) {
        *error = QObject::tr("No server of the profile presented this certificate.");
        return QString();
    }
    // The first server's host names the file, and every server listed gets that same path.
    const QString path =
        TrustedCertificateFile(p.name, servers.front().Host(p), certificate.fingerprint);
    QByteArray pem = "-----BEGIN CERTIFICATE-----\n";
    const QByteArray b64 = certificate.der.toBase64();
    // Wraps base64 at 64 characters a line. A 1300-byte DER gives 1736 characters, so 27 full
    // lines and one of 8.
    for (qsizetype i = 0; i < b64.size(); i += 64)
        pem += b64.mid(i, 64) + '\n';
    pem += "-----END CERTIFICATE-----\n";
    // QSaveFile writes to a temporary file and renames it on commit, so a failed save leaves any
    // earlier file whole.
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size() || !file.commit()) {
        *error = QObject::tr("The certificate could not be saved in %1: %2")
                     .arg(path, file.errorString());
        return QString();
    }
    // Changes only the in-memory profile; out-of-range store indices are skipped.
    for (const ProfileServer& s : servers) {
        if (s.store < 0)
            p.transport.trustedCertificate = path;
        else if (size_t(s.store) < p.stores.size())
            p.stores[size_t(s.store)].trustedCertificate = path;
    }
    return path;
}
