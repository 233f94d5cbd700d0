// The local sendmail command: the message on standard input, the sender and
// each recipient as single arguments after "--", never through a shell.
#include "core/mail/smtp/SendmailTransport.h"

#include "core/mail/Backend.h"
#include "core/mail/MailError.h"
#include "core/mail/Mime.h"
#include "core/mail/Profiles.h"

#include <QProcess>

namespace mailimpl {
namespace {

// Hands each message to a local sendmail process and maps its exit status to a MailError whose
// refusal says whether a retry can help.
class SendmailTransport : public Transport {
public:
    explicit SendmailTransport(const TransportConfig& cfg) : command_(cfg.command) {
        // An empty configured command falls back to the usual system path, so the transport always
        // has a program to start.
        if (command_.isEmpty())
            command_ = QStringLiteral("/usr/sbin/sendmail");
    }

    void Deliver(const QString& from, const QStringList& to, const QByteArray& data) override {
        CheckHeaderValue(QStringLiteral("sender address"), from);
        for (const QString& a : to)
            CheckHeaderValue(QStringLiteral("recipient address"), a);
        // With "-oi", a line holding only a dot does not end sendmail's input, so the message text
        // needs no dot-stuffing.
        QStringList args{QStringLiteral("-oi")};
        if (!from.isEmpty()) {
            // A leading hyphen would be read as an option, so such a sender is refused.
            if (from.startsWith(QLatin1Char('-')))
                throw MailError(
                    MailErr::InvalidParameter,
                    QStringLiteral("The sender address \"%1\" begins with \"-\" and was refused.")
                        .arg(from));
            args << QStringLiteral("-f") << from;
        }
        // Addresses after "--" are not read as options, so recipients need no check for a leading
        // hyphen.
        args << QStringLiteral("--") << to;
        // sendmail reads LF line ends
        QByteArray lf = data;
        // Only CR LF pairs are changed; a lone CR passes through as it is.
        lf.replace("\r\n", "\n");
        QProcess p;
        p.start(command_, args);
        if (!p.waitForStarted(30000))
            throw MailError(MailErr::NetworkError,
                            QStringLiteral("The command %1 could not be started: %2")
                                .arg(command_, p.errorString()));
        p.write(lf);
        // Closing stdin gives sendmail its end of input; without it sendmail would keep waiting
        // for more and only the 120-second limit would end the wait.
        p.closeWriteChannel();
        if (!p.waitForFinished(120000)) {
            p.kill();
            // After the kill, the short wait collects the stopped process before the error is
            // thrown.
            p.waitForFinished(5000);
            throw MailError(MailErr::NetworkError,
                            QStringLiteral("The command %1 did not finish.").arg(command_));
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
            MailError e(MailErr::NetworkError,
                        QStringLiteral("%1 refused the message to %2 (exit code %3)%4")
                            .arg(command_, to.join(QStringLiteral(", ")))
                            .arg(p.exitCode())
                            .arg(err.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + err));
            // sysexits: a bad message, an unknown user or host fails for good
            // (64 to 68); anything else (75 is "try again later") for now.
            const bool forGood =
                p.exitStatus() == QProcess::NormalExit && p.exitCode() >= 64 && p.exitCode() <= 68;
            // A crash counts as ForNow whatever its code. Exit 67 gives ForGood; 75 or 1 gives
            // ForNow.
            e.refusal = forGood ? MailError::Refusal::ForGood : MailError::Refusal::ForNow;
            throw e;
        }
    }

private:
    QString command_;
};

} // namespace

std::unique_ptr<Transport> MakeSendmailTransport(const TransportConfig& cfg) {
    return std::make_unique<SendmailTransport>(cfg);
}

} // namespace mailimpl
