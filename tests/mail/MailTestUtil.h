// Helpers of the mail tests: Maildir messages, profiles, the test servers.
#pragma once

#include "TestSupport.h"
#include "core/base/UserInteraction.h"
#include "core/list/AddressList.h"
#include "core/mail/Credentials.h"
#include "core/mail/Profiles.h"
#include "core/mail/maildir/Maildir.h"

#include <QDeadlineTimer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTest>
#include <QTextStream>
#include <QElapsedTimer>
#include <QTimer>
#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Every file under a folder with its size and change time: a message that
// was renamed (a flag added), moved or rewritten shows here.
inline QStringList FileStates(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        out << fi.filePath() + QLatin1Char(' ') + QString::number(fi.size()) + QLatin1Char(' ') +
                   QString::number(fi.lastModified().toMSecsSinceEpoch());
    }
    out.sort();
    return out;
}

// The address list's entries, and the list made of the given entries.
inline QStringList ListEntries() {
    const auto entries = AddressList().Store().ToStrings();
    return QStringList(entries.begin(), entries.end());
}

inline void FillList(const QStringList& entries) {
    AddressList().Clear();
    for (const QString& e : entries)
        AddressList().Insert(e);
}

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

// vCard address books of many groups. A chain: group i holds group i + 1
// and one address of its own.
inline QByteArray DeepGroupChain(int depth) {
    QByteArray out;
    for (int i = 0; i < depth; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nUID:urn:uuid:g" + n + "\r\nFN:G" + n +
               "\r\nMEMBER:mailto:a" + n + "@example.org\r\n";
        if (i + 1 < depth)
            out += "MEMBER:urn:uuid:g" + QByteArray::number(i + 1) + "\r\n";
        out += "END:VCARD\r\n";
    }
    return out;
}
// Levels of `width` groups, each holding every group of the next level;
// each group of the last level holds `width` addresses.
inline QByteArray GroupLevels(int levels, int width) {
    QByteArray out;
    for (int k = 0; k < levels; ++k) {
        for (int j = 0; j < width; ++j) {
            const QByteArray id = QByteArray::number(k) + "-" + QByteArray::number(j);
            out += "BEGIN:VCARD\nVERSION:4.0\nKIND:group\nUID:L" + id + "\nFN:L" + id + "\n";
            for (int m = 0; m < width; ++m)
                out += k + 1 < levels ? "MEMBER:L" + QByteArray::number(k + 1) + "-" +
                                            QByteArray::number(m) + "\n"
                                      : "MEMBER:mailto:m" + id + "-" + QByteArray::number(m) +
                                            "@example.org\n";
            out += "END:VCARD\n";
        }
    }
    return out;
}

// A message as the Outbox queues it: its envelope in lines of their own in
// front, then the message.
inline QByteArray QueuedFile(const QByteArray& to, const QByteArray& message,
                             const QByteArray& from = "owner@example.org") {
    return "X-Rostrel-Envelope-From: " + from + "\r\nX-Rostrel-Envelope-To: " + to +
           "\r\nX-Rostrel-Envelope-Size: " + QByteArray::number(message.size()) + "\r\n" + message;
}

// The names of the messages in a Maildir folder's new/ and cur/, sorted.
inline QStringList MaildirFiles(const QString& maildir) {
    QStringList all;
    for (const char* sub : {"new", "cur"})
        all += QDir(maildir + QLatin1Char('/') + QLatin1String(sub)).entryList(QDir::Files);
    all.sort();
    return all;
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

// Hands the Maildir files a test wrote under the server's mail home to the
// user Dovecot reads and writes them as; true when that worked.
inline bool GiveMailHomeToMailUser(const QHash<QString, QString>& srv) {
    return QProcess::execute(QStringLiteral("chown"),
                             {QStringLiteral("-R"),
                              srv.value(QStringLiteral("MAIL_UID")) + QLatin1Char(':') +
                                  srv.value(QStringLiteral("MAIL_GID")),
                              srv.value(QStringLiteral("MAILHOME"))}) == 0;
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

// Answers password prompts from a queue, then from a fixed value, and
// records them.
struct PasswordScript {
    int asked = 0;
    QStringList prompts;
    QList<std::optional<QString>> queue;
    std::optional<QString> answer;
    // Starts afresh (no prompt counted) answering with `password`.
    void Install(std::optional<QString> password = std::nullopt) {
        asked = 0;
        prompts.clear();
        queue.clear();
        answer = std::move(password);
        SetKeyringEnabled(false);
        SetPasswordPrompter([this](const QString& prompt) {
            ++asked;
            prompts << prompt;
            return queue.isEmpty() ? answer : queue.takeFirst();
        });
    }
    static void Uninstall() { SetPasswordPrompter(nullptr); }
};

// A profile with one Maildir store at `maildir` that sends through the test
// SMTP server on `port` as the fixture's user, trusting its certificate when
// asked to.
inline Profile SmtpTestProfile(const QHash<QString, QString>& srv, const QString& maildir,
                               const QString& security, int port, bool trust = true) {
    Profile p = LocalProfile(QStringLiteral("S"), maildir);
    p.transport.type = QStringLiteral("SMTP");
    p.transport.host = QStringLiteral("localhost");
    p.transport.port = port;
    p.transport.security = security;
    p.transport.user = srv.value(QStringLiteral("SMTP_USER"));
    if (trust)
        p.transport.trustedCertificate = srv.value(QStringLiteral("CERT"));
    return p;
}

// Writes the profile and logs a new session on to it, as choosing it does.
inline void LogOnWithProfile(const Profile& p) {
    WriteProfile(p);
    MailSession() = std::make_shared<Session>();
    MailSession()->Logon(p.name, false);
}

// A message the test SMTP server stored: NAME.eml, and NAME.env with the
// envelope sender and then one recipient a line.
struct StoredMessage {
    QByteArray data;
    QStringList rcpts;
};

// The messages a test SMTP server stores in its folder from a point on.
class StoredMessages {
public:
    // Those the folder gets from now on (the fixture's shared server).
    void From(const QString& dir) {
        dir_ = dir;
        seen_ = Names().size();
    }
    // Every one the folder gets (a server of the test's own).
    void All(const QString& dir) {
        dir_ = dir;
        seen_ = 0;
    }
    const QString& Dir() const { return dir_; }
    // Since From or All, in order.
    QList<StoredMessage> Messages() const {
        QList<StoredMessage> out;
        for (const QString& base : Names().mid(seen_)) {
            StoredMessage m;
            m.data = TestEnvironment::ReadFile(base + QStringLiteral(".eml"));
            m.rcpts = QString::fromUtf8(TestEnvironment::ReadFile(base + QStringLiteral(".env")))
                          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (!m.rcpts.isEmpty())
                m.rcpts.removeFirst(); // the envelope sender
            out.append(m);
        }
        return out;
    }
    QStringList Recipients() const {
        QStringList all;
        for (const StoredMessage& m : Messages())
            all += m.rcpts;
        return all;
    }
    // Those since the last call (or since From or All).
    QList<StoredMessage> TakeNew() {
        QList<StoredMessage> out = Messages();
        seen_ += out.size();
        return out;
    }

private:
    // Each stored message's path without its ending, in order.
    QStringList Names() const {
        QStringList out;
        for (const QString& name :
             QDir(dir_).entryList({QStringLiteral("*.env")}, QDir::Files, QDir::Name))
            out << dir_ + QLatin1Char('/') + name.chopped(4);
        return out;
    }
    QString dir_;
    qsizetype seen_ = 0;
};

// An IMAP store on a test server of its own on loopback `port` (IMAPS with
// the fixture's certificate, user "tester").
inline StoreConfig LoopbackImapStore(int port, const QString& certificate) {
    StoreConfig s;
    s.type = QStringLiteral("IMAP");
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.security = QStringLiteral("IMAPS");
    s.user = QStringLiteral("tester");
    s.trustedCertificate = certificate;
    return s;
}

// A profile with one Maildir store at `maildir` that sends through a test
// server of its own on loopback `port`, without TLS or logon.
inline Profile PlainSmtpProfile(const QString& maildir, int port) {
    Profile p = LocalProfile(QStringLiteral("S"), maildir);
    p.transport.type = QStringLiteral("SMTP");
    p.transport.host = QStringLiteral("127.0.0.1");
    p.transport.port = port;
    p.transport.security = QStringLiteral("None");
    return p;
}

// Watches the window's thread while it waits for work aside: a timer ticks
// every 20 ms; `Esc` after a second asks Cancel (with `press`, or through
// the cancel flag), noting when.
class WindowTicks {
public:
    explicit WindowTicks(std::function<void()> press = {}) {
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            longestGap = std::max(longestGap, sinceTick_.restart());
            ++ticks;
        });
        ticker_.setInterval(20);
        sinceTick_.start();
        ticker_.start();
        if (press)
            escTimer_.callOnTimeout([this, press] {
                sinceEsc.start();
                press();
            });
    }
    // Asks Cancel a second from now.
    void EscAfterASecond() {
        escTimer_.setSingleShot(true);
        escTimer_.start(1000);
    }
    void Stop() { ticker_.stop(); }
    // Enough ticks and no long gap: the window went on answering.
    bool Answered(qint64 maxGapMs) const { return ticks >= 10 && longestGap < maxGapMs; }
    QString Text() const {
        return QStringLiteral("%1 ticks, longest gap %2 ms").arg(ticks).arg(longestGap);
    }

    QElapsedTimer sinceEsc; // valid once Cancel was asked
    qint64 longestGap = 0;
    int ticks = 0;

private:
    QTimer ticker_, escTimer_;
    QElapsedTimer sinceTick_;
};

// The progress of a run without the dialog: its texts, and Cancel never.
class TextProgress : public ProgressReport {
public:
    void SetText(const QString& text) override { texts << text; }
    void BeginBar() override {}
    void SetBarSteps(qsizetype) override {}
    void StepBar() override {}
    bool CancelRequested() override { return false; }
    void Close() override {}
    QStringList texts;
};

// A loopback port that was free a moment ago, for a test's own server.
inline int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Rows of a data-driven test for the two kinds of SMTP server: one that
// takes a command at a time, and one that offers PIPELINING. The column
// "serverOptions" holds the options for OwnSmtpServer::Start.
inline void AddServerKindRows() {
    QTest::addColumn<QStringList>("serverOptions");
    QTest::newRow("one command at a time") << QStringList();
    QTest::newRow("pipelining") << QStringList{QStringLiteral("--pipelining")};
}

// A test's own SMTP server (STARTTLS, AUTH, the fixture's certificate) that
// the test starts and stops itself; `extra` are more options of
// tests/servers/smtp_server.py (--pipelining, --idle-timeout N).
class OwnSmtpServer {
public:
    ~OwnSmtpServer() { Stop(); }
    bool Start(int port, const QString& out, const QStringList& extra = {}) {
        const QHash<QString, QString> srv = ServerEnv();
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("/usr/bin/python3"),
                      QStringList{qEnvironmentVariable("ROSTREL_SOURCE_DIR") +
                                      QStringLiteral("/tests/servers/smtp_server.py"),
                                  QStringLiteral("--port"), QString::number(port),
                                  QStringLiteral("--cert"), srv.value(QStringLiteral("CERT")),
                                  QStringLiteral("--key"), srv.value(QStringLiteral("KEY")),
                                  QStringLiteral("--out"), out} +
                          extra);
        if (!process.waitForStarted())
            return false;
        const QDeadlineTimer deadline(60000);
        while (!said_.contains("ready\n") && !deadline.hasExpired() &&
               process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            said_ += process.readAll();
        }
        const qsizetype ready = said_.indexOf("ready\n");
        if (ready < 0)
            return false;
        said_.remove(0, ready + 6);
        return true;
    }
    // How often the server has said `line` since it was ready ("session
    // opened", "idle session closed"); reads only what has arrived, so wait
    // with QTRY_*.
    int Said(const QByteArray& line) {
        said_ += process.readAll();
        return int(said_.count(line + '\n'));
    }
    bool Stop() {
        if (process.state() == QProcess::NotRunning)
            return true;
        process.terminate();
        return process.waitForFinished(20000);
    }
    QProcess process;

private:
    QByteArray said_;
};

// A server of tests/servers/hostile_server.py that misbehaves in one way
// (`mode`), on a port the system chose; stopped when the object goes.
class HostileServer {
public:
    ~HostileServer() {
        process.kill();
        process.waitForFinished(20000);
    }
    // `protocol` is "imap" or "smtp"; the fixture's certificate serves TLS.
    bool Start(const QString& protocol, const QString& mode) {
        const QHash<QString, QString> srv = ServerEnv();
        process.start(QStringLiteral("/usr/bin/python3"),
                      QStringList{qEnvironmentVariable("ROSTREL_SOURCE_DIR") +
                                      QStringLiteral("/tests/servers/hostile_server.py"),
                                  protocol, mode, QStringLiteral("--cert"),
                                  srv.value(QStringLiteral("CERT")), QStringLiteral("--key"),
                                  srv.value(QStringLiteral("KEY")),
                                  QStringLiteral("--exit-with-stdin")});
        if (!process.waitForStarted())
            return false;
        const QDeadlineTimer deadline(60000);
        while (!said_.contains('\n') && !deadline.hasExpired() &&
               process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            said_ += process.readAllStandardOutput();
        }
        const qsizetype eol = said_.indexOf('\n');
        if (!said_.startsWith("listening ") || eol < 0)
            return false;
        port = said_.mid(10, eol - 10).toInt();
        said_.remove(0, eol + 1);
        return port > 0;
    }
    // How many messages the server took in full so far.
    int Stored() {
        said_ += process.readAllStandardOutput();
        return int(said_.count("message stored\n"));
    }
    QProcess process;
    int port = 0;

private:
    QByteArray said_;
};
