// Helpers of the mail tests: Maildir messages, profiles, the test servers.
#pragma once

#include "mail/Credentials.h"
#include "mail/Mail.h"
#include "mail/Profiles.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTextStream>

inline void WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// Puts a message file into a Maildir folder; sub is "new" or "cur".
inline QString PutMessage(const QString& maildir, const QString& fileName, const QByteArray& bytes,
                          const char* sub = "cur") {
    MakeMaildir(maildir);
    const QString p = maildir + QLatin1Char('/') + QLatin1String(sub) + QLatin1Char('/') + fileName;
    WriteFileBytes(p, bytes);
    return p;
}

inline QByteArray SimpleMessage(const QByteArray& from, const QByteArray& to,
                                const QByteArray& subject, const QByteArray& body = "Hello.\n",
                                const QByteArray& extra = {}) {
    return "From: " + from + "\nTo: " + to + "\nSubject: " + subject +
           "\nDate: Mon, 1 Jan 2024 10:00:00 +0000\nMessage-ID: <" +
           QByteArray::number(qHash(subject)) + "@test>\n" + extra + "\n" + body;
}

// Key=value lines of the server fixture's servers.env.
inline QHash<QString, QString> ServerEnv() {
    QHash<QString, QString> env;
    QFile f(qEnvironmentVariable("MAIL_SERVER_DIR") + QStringLiteral("/servers.env"));
    if (f.open(QIODevice::ReadOnly)) {
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QString l = in.readLine();
            const qsizetype eq = l.indexOf(QLatin1Char('='));
            if (eq > 0)
                env.insert(l.left(eq), l.mid(eq + 1));
        }
    }
    return env;
}

// A profile with one Maildir store at `maildir` and no transport.
inline Profile LocalProfile(const QString& name, const QString& maildir) {
    Profile p;
    p.name = name;
    p.senderName = QStringLiteral("List Owner");
    p.senderAddress = QStringLiteral("owner@example.org");
    StoreConfig s;
    s.type = QStringLiteral("Maildir");
    s.name = QStringLiteral("Mail");
    s.path = maildir;
    p.stores.push_back(s);
    MakeMaildir(maildir);
    return p;
}

// Answers password prompts from a fixed value and counts them.
struct PasswordScript {
    int asked = 0;
    std::optional<QString> answer;
    void Install() {
        SetKeyringEnabled(false);
        SetPasswordPrompter([this](const QString&) {
            ++asked;
            return answer;
        });
    }
};
