// Import benchmark: one import per process, through the importers' own
// code, from a Maildir folder or an IMAP store, into the address list with
// the duplicate filter on. bench/import_bench.sh times it against mblaze
// and grep on the same folder.
//
//   rostrel_importbench people|text maildir DIR
//   rostrel_importbench people|text imap HOST PORT USER CERT_FILE FOLDER
//     (the password comes from ROSTREL_BENCH_PASSWORD)
//
// Prints the number of messages, of addresses found and of list entries.
#include "BenchInteraction.h"
#include "core/base/UserInteraction.h"
#include "core/import/Importers.h"
#include "core/list/AddressList.h"
#include "core/mail/Credentials.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Profiles.h"
#include "core/mail/maildir/MaildirStore.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: rostrel_importbench people|text maildir DIR\n"
                         "       rostrel_importbench people|text imap HOST PORT USER CERT FOLDER\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return Usage();
    FolderImport how;
    how.source = args[1] == QLatin1String("text") ? FolderImport::Source::Text
                                                   : FolderImport::Source::People;
    how.ccBcc = true;
    try {
        FolderPtr folder;
        QTemporaryDir config;
        if (args[2] == QLatin1String("maildir")) {
            folder = std::make_shared<Folder>(
                mailimpl::MakeMaildirFolder(QStringLiteral("Inbox"), args[3]), nullptr);
        } else if (args[2] == QLatin1String("imap") && args.size() >= 8) {
            // A profile of its own in a fresh config folder, the keyring left out.
            qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
            SetKeyringEnabled(false);
            SetUserInteraction(std::make_unique<BenchInteraction>());
            Profile p;
            p.name = QStringLiteral("Bench");
            StoreConfig s;
            s.type = QStringLiteral("IMAP");
            s.name = QStringLiteral("Remote");
            s.host = args[3];
            s.port = args[4].toInt();
            s.security = QStringLiteral("IMAPS");
            s.user = args[5];
            s.trustedCertificate = args[6];
            p.stores.push_back(s);
            WriteProfile(p);
            MailSession() = std::make_shared<Session>();
            MailSession()->Logon(p.name, false);
            folder = ResolveFolderPath(*MailSession(), QStringLiteral("Remote\\") + args[7]);
        } else {
            return Usage();
        }
        ImportProgress progress;
        std::vector<QString> found;
        ImportFolderAddresses(folder, how, progress, found);
        const qsizetype addresses = qsizetype(found.size());
        AddressList().InsertMany(std::move(found), true);
        std::printf("messages=%lld addresses=%lld entries=%lld\n",
                    static_cast<long long>(progress.total.load()),
                    static_cast<long long>(addresses),
                    static_cast<long long>(AddressList().Count()));
        if (MailSession())
            MailSession()->Logoff();
    } catch (const MailError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.description));
        return 1;
    }
    return 0;
}
