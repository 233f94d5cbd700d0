// The importers on Maildir stores and vCard books: address extraction, the
// text a message reads as, the folder list and its lookup, senders and
// recipients with the unread filter (files never touched), distribution
// lists with a cycle, and the three commands through the main window.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/base/AppState.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/import/Importers.h"
#include "core/list/AddressList.h"
#include "core/mail/Backend.h"
#include "core/mail/FastText.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Mime.h"
#include "core/mail/Profiles.h"
#include "core/mail/maildir/Maildir.h"
#include "gui/app/frmMain.h"
#include "gui/base/ExtentListView.h"
#include "gui/import/ImportCommands.h"
#include "gui/import/ImportDialogs.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {

// Hands the filter words to ExtractAddresses through ImportFilters and returns the addresses in
// the order they were found. The data rows therefore compare ordered lists, and a repeated address
// would show up twice.
QStringList Extract(const QString& text, const QStringList& filters = {}) {
    std::vector<QString> found;
    ExtractAddresses(text, ImportFilters(filters), found);
    return QStringList(found.begin(), found.end());
}

const QByteArray kQuotedPrintable = "From: =?UTF-8?Q?J=C3=BCrgen?= <Juergen@Example.DE>\n"
                                    "To: Team: carl@example.com, dora@example.com;, "
                                    "eve@example.com\n"
                                    "Cc: \"Last, First\" <first.last@example.net>\n"
                                    "Subject: qp\n"
                                    "MIME-Version: 1.0\n"
                                    "Content-Type: text/plain; charset=utf-8\n"
                                    "Content-Transfer-Encoding: quoted-printable\n"
                                    "\n"
                                    "Caf=C3=A9 owner: long.name@exa=\n"
                                    "mple.org.\n";

// The body is built when the program runs, by base64-encoding Latin-1 bytes. Reading it therefore
// needs both the transfer decoding and the charset conversion. This message is stored only in the
// Lists folder.
const QByteArray kBase64 = "From: b64@example.com\n"
                           "Subject: b64\n"
                           "MIME-Version: 1.0\n"
                           "Content-Type: text/plain; charset=iso-8859-1\n"
                           "Content-Transfer-Encoding: base64\n"
                           "\n" +
                           QByteArray("Gr\xfc\xdf" "e, write to <hidden@example.com>\n").toBase64() +
                           "\n";

// Has only an HTML part. The style block, the tags and the ampersand forms must not reach the
// text, while decimal, hex and named entities and the non-breaking space are expected decoded.
const QByteArray kHtmlOnly = "From: html@example.com\n"
                             "Subject: html\n"
                             "MIME-Version: 1.0\n"
                             "Content-Type: text/html; charset=utf-8\n"
                             "\n"
                             "<html><head><style>p{color:red}</style></head><body>"
                             "<p>Write &lt;ann&#64;example.org&gt; &eacute;t&eacute; "
                             "&#x41;&hellip;</p><p>second&nbsp;line</p></body></html>\n";

// Nests a plain/HTML alternative inside a mixed message, followed by an inline plain part and a
// plain attachment. The messageText rows expect only the plain alternative and the inline footer,
// never the HTML alternative or the attachment.
const QByteArray kMixed = "From: mixed@example.com\n"
                          "Subject: mixed\n"
                          "MIME-Version: 1.0\n"
                          "Content-Type: multipart/mixed; boundary=\"m\"\n"
                          "\n"
                          "--m\n"
                          "Content-Type: multipart/alternative; boundary=\"a\"\n"
                          "\n"
                          "--a\n"
                          "Content-Type: text/plain\n"
                          "\n"
                          "plain one@example.com\n"
                          "--a\n"
                          "Content-Type: text/html\n"
                          "\n"
                          "<p>html two@example.com</p>\n"
                          "--a--\n"
                          "--m\n"
                          "Content-Type: text/plain\n"
                          "Content-Disposition: inline\n"
                          "\n"
                          "footer three@example.com\n"
                          "--m\n"
                          "Content-Type: text/plain\n"
                          "Content-Disposition: attachment; filename=x.txt\n"
                          "\n"
                          "attached four@example.com\n"
                          "--m--\n";

} // namespace

// init gives every test slot a fresh environment and store, so settings, list contents and files
// do not carry over between slots.
class tst_Import : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnvironment> env;
    // Root of the Maildir that MakeStore builds. LogonLocal reads it, and tests snapshot or delete
    // files under it.
    QString box;

    // A store "Mail": Inbox with three messages (one unread in new/, one
    // unread in cur/, one read), Lists > Archive, and an empty plain folder.
    void MakeStore() {
        box = env->TempPath(QStringLiteral("Maildir"));
        PutMessage(box, QStringLiteral("1.M1P1.a"),
                   SimpleMessage("Ann <Ann@Example.com>", "list@example.org, x@example.org",
                                 "one", "Body mentions <body@example.com>.\n",
                                 "Cc: cc@example.org\n"),
                   "new");
        // The info part ":2," has no S (Seen) flag, so this message in cur/ still counts as
        // unread.
        PutMessage(box, QStringLiteral("2.M1P1.a:2,"), kQuotedPrintable);
        PutMessage(box, QStringLiteral("3.M1P1.a:2,S"),
                   SimpleMessage("ann@example.com", "read@example.org", "three",
                                 "seen seen@example.com\n"));
        // Dot-named subfolders form the hierarchy, so ".Lists.Archive" below is listed as
        // Mail\Lists\Archive, under Lists.
        PutMessage(box + QStringLiteral("/.Lists"), QStringLiteral("4.M1P1.a:2,"), kBase64);
        PutMessage(box + QStringLiteral("/.Lists.Archive"), QStringLiteral("5.M1P1.a:2,S"),
                   kHtmlOnly);
        PutMessage(box + QStringLiteral("/.Lists.Archive"), QStringLiteral("6.M1P1.a:2,S"),
                   kMixed);
        // Holds no messages, yet folderList expects it listed as Mail\Empty.
        MakeMaildir(box + QStringLiteral("/Empty"));
    }
    // Replaces the shared session with a new one before logging on, so each call starts from the
    // profile just written rather than from an earlier logon.
    void Logon(Profile p) {
        WriteProfile(p);
        SetDefaultProfileName(p.name);
        MailSession() = std::make_shared<Session>();
        MailSession()->Logon(p.name, false);
    }
    void LogonLocal() { Logon(LocalProfile(QStringLiteral("L"), box)); }

    // ResolveFolderPath throws MailError for an unknown path, as folderList shows. A fresh
    // ImportProgress is used each time, so counters from earlier runs are not included.
    std::vector<QString> RunFolder(const QString& path, const FolderImport& how) {
        ImportProgress progress;
        std::vector<QString> found;
        ImportFolderAddresses(ResolveFolderPath(*MailSession(), path), how, progress, found);
        return found;
    }

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        MakeStore();
    }
    // The session is released before the environment that holds its profile and store files.
    void cleanup() {
        MailSession().reset();
        env.reset();
    }

    void extractAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<QStringList>("expected");
        const QStringList none;
        // Each bracket or quote kind, and a mailto: prefix, ends the address on both sides.
        QTest::newRow("brackets and quotes")
            << "<a@x.org> (b@x.org) [c@x.org] {d@x.org} \"e@x.org\" 'f@x.org' mailto:g@x.org"
            << none
            << QStringList{"a@x.org", "b@x.org", "c@x.org", "d@x.org", "e@x.org", "f@x.org",
                           "g@x.org"};
        QTest::newRow("final full stop, two full stops keep one")
            << "Mail ann@x.com. Or bob@x.com.." << none << QStringList{"ann@x.com", "bob@x.com."};
        QTest::newRow("space before the at-sign, the scan goes on")
            << "ann @x.com then c@d.e" << none << QStringList{"c@d.e"};
        // An address needs only text to the left of the at-sign; the empty right side is kept as
        // "name@".
        QTest::newRow("name, at-sign and a space") << "write name@ now" << none
                                                   << QStringList{"name@"};
        // A doubled at-sign yields nothing for that word, but the scan goes on to the next one.
        QTest::newRow("two at-signs in a row") << "a@@b.c and d@e.f" << none
                                               << QStringList{"d@e.f"};
        QTest::newRow("two at-signs apart") << "x a@b@c.d y" << none << QStringList{"a@b@c.d"};
        // Question marks, hyphens and underscores count as address characters on both sides of the
        // at-sign.
        QTest::newRow("question mark, hyphen, underscore stay")
            << "?x-y_z?@a-b.c_" << none << QStringList{"?x-y_z?@a-b.c_"};
        QTest::newRow("NUL after ends the address")
            << QString(QStringLiteral("ann@x.com") + QChar(0) + QStringLiteral("rest")) << none
            << QStringList{"ann@x.com"};
        QTest::newRow("NUL before never enters the list")
            << QString(QChar(0) + QStringLiteral("ann@x.com")) << none
            << QStringList{"ann@x.com"};
        // What enters the list is what the filters see.
        QTest::newRow("NUL inside cannot hide a filtered word")
            << QString(QStringLiteral(" exa") + QChar(0) + QStringLiteral("mple@x.org"))
            << QStringList{"example"} << QStringList{};
        // Addresses are lowered before they are stored, which is also why every later expected
        // list is in lower case.
        QTest::newRow("upper case is lowered") << "Ann@EXAMPLE.Com" << none
                                               << QStringList{"ann@example.com"};
        QTest::newRow("filter in any case")
            << "a@example.com b@other.org" << QStringList{"EXAMPLE"} << QStringList{"b@other.org"};
        QTest::newRow("a blank filter stops the test")
            << "a@example.com b@other.org" << QStringList{"other", "  ", "example"}
            << QStringList{"a@example.com"};
        // The filter is trimmed before matching, so " exam " still removes the address.
        QTest::newRow("filter with spaces around") << "a@example.com" << QStringList{" exam "}
                                                   << QStringList{};
        QTest::newRow("at-sign first, nothing left of it") << "@x.org a@b" << none
                                                           << QStringList{"a@b"};
        // The comma ends the leftward scan from the second at-sign, giving two addresses instead
        // of one joined word.
        QTest::newRow("leftward scan stops at the last end")
            << "a@b,c@d" << none << QStringList{"a@b", "c@d"};
        QTest::newRow("no text") << "" << none << QStringList{};
    }
    void extractAddresses() {
        QFETCH(QString, text);
        QFETCH(QStringList, filters);
        QFETCH(QStringList, expected);
        QCOMPARE(Extract(text, filters), expected);
    }

    // Texts longer than a 16-bit length are scanned to their end.
    void extractFromLongText() {
        // 100000 characters puts the address beyond any 16-bit index, so a scan limited to that
        // length would miss it.
        QString text(100000, QLatin1Char('x'));
        text += QStringLiteral(" last@example.com");
        QCOMPARE(Extract(text), QStringList{"last@example.com"});
        // 70000 at-signs with no other characters must give an empty list and still finish.
        QCOMPARE(Extract(QString(70000, QLatin1Char('@'))), QStringList{});
    }

    void messageText_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("contains");
        QTest::addColumn<QStringList>("lacks");
        // The soft line break is joined and no escape sequence such as "=C3" survives decoding.
        QTest::newRow("quoted-printable")
            << kQuotedPrintable << QStringList{QStringLiteral("Caf\u00e9 owner: long.name@example.org.")}
            << QStringList{"=C3"};
        QTest::newRow("base64, Latin-1")
            << kBase64 << QStringList{QStringLiteral("Gr\u00fc\u00dfe, write to <hidden@example.com>")}
            << QStringList{};
        QTest::newRow("HTML only, every entity")
            << kHtmlOnly
            << QStringList{QStringLiteral("Write <ann@example.org> \u00e9t\u00e9 A\u2026"),
                           "second line"}
            << QStringList{"color", "&", "<p>"};
        // From the alternative only the plain part is read. The inline text part is added, and the
        // attachment is left out.
        QTest::newRow("every inline text part, the plain alternative")
            << kMixed << QStringList{"plain one@example.com", "footer three@example.com"}
            << QStringList{"two@example.com", "four@example.com"};
        // Every "\n" becomes "\r\n", including those inside the headers and boundaries, and the
        // expectations stay the same.
        QByteArray crlf = kMixed;
        crlf.replace("\n", "\r\n");
        QTest::newRow("CR LF line ends")
            << crlf << QStringList{"plain one@example.com", "footer three@example.com"}
            << QStringList{"two@example.com", "four@example.com"};
        // There is no MIME-Version header here, yet the quoted-printable and the declared charset
        // are still applied. The expected text gives the converted characters.
        QTest::newRow("another charset")
            << QByteArray("Content-Type: text/plain; charset=windows-1252\n"
                          "Content-Transfer-Encoding: quoted-printable\n\n"
                          "=80 5 =93quoted=94 q@example.com\n")
            << QStringList{QStringLiteral("\u20ac 5 \u201cquoted\u201d q@example.com")}
            << QStringList{};
        // The first part has no Content-Type header and is read as text. The message/rfc822 part,
        // headers and body alike, is not read.
        QTest::newRow("forwarded message left out")
            << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\n\nmine@example.com\n"
                          "--b\nContent-Type: message/rfc822\n\nFrom: x@example.com\n\n"
                          "theirs@example.com\n--b--\n")
            << QStringList{"mine@example.com"} << QStringList{"theirs@example.com"};
    }
    void messageText() {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, contains);
        QFETCH(QStringList, lacks);
        // The contains and lacks checks apply to ExtractText whichever reading it takes.
        const QString text = mailimpl::ExtractText(message);
        // Where the fast reading takes a message, it reads what GMime reads.
        QString fast;
        // FastExtractText reports whether it took the message. Only when it did are both readings
        // compared, trimmed, so end-of-text whitespace may differ.
        if (mailimpl::FastExtractText(message, fast))
            QCOMPARE(fast.trimmed(), mailimpl::ExtractTextWithGMime(message).trimmed());
        for (const QString& c : contains)
            QVERIFY2(text.contains(c), qPrintable(text));
        for (const QString& l : lacks)
            QVERIFY2(!text.contains(l), qPrintable(text));
    }

    // Address fields and subjects: where the fast reading takes a value it
    // reads what GMime reads; what it leaves goes to GMime.
    void headerFields_data() {
        QTest::addColumn<QByteArray>("value");
        // True means the fast parser must accept the value; false means it must refuse it and
        // leave it to GMime.
        QTest::addColumn<bool>("fast");
        QTest::newRow("name and address") << QByteArray(" Dennis Carroll <d.c@gmail.com>") << true;
        QTest::newRow("bare address") << QByteArray(" emily.price@cobaltclinic.es ") << true;
        QTest::newRow("quoted name with comma")
            << QByteArray(" \"Gardner, Grace\" <gg@clinic.es>") << true;
        QTest::newRow("several") << QByteArray("a@x.org, B C <b@y.org>,\"D\" <d@z.org>") << true;
        QTest::newRow("angle only") << QByteArray(" <only@x.org>") << true;
        QTest::newRow("apostrophe and hyphen") << QByteArray(" Ann O'Neil-Smith <ann@x.org>") << true;
        // Encoded words, groups, comments, IDN domains, repeated blanks, tabs, dotted names and
        // non-ASCII bytes are each expected to be refused by the fast path.
        QTest::newRow("encoded name") << QByteArray(" =?UTF-8?Q?Ren=C3=A9?= <r@x.org>") << false;
        QTest::newRow("group") << QByteArray(" Team: a@x.org, b@x.org;") << false;
        QTest::newRow("undisclosed") << QByteArray(" undisclosed-recipients:;") << false;
        QTest::newRow("comment") << QByteArray(" a@x.org (Ann)") << false;
        QTest::newRow("IDN domain") << QByteArray(" a@xn--bcher-kva.example") << false;
        QTest::newRow("two blanks in name") << QByteArray(" Ann  Lee <a@x.org>") << false;
        QTest::newRow("tab in a name") << QByteArray(" Ann\tLee <a@x.org>") << false;
        QTest::newRow("folded list")
            << QByteArray(" j_w@stone.es,\t\"Gonzalez, Olivia\" <o_g@gmail.com>,  k@x.de") << true;
        QTest::newRow("dotted name") << QByteArray(" J. Smith <j@x.org>") << false;
        QTest::newRow("no at-sign") << QByteArray(" postmaster") << false;
        QTest::newRow("empty") << QByteArray(" ") << false;
        QTest::newRow("trailing comma") << QByteArray(" a@x.org,") << false;
        QTest::newRow("unclosed angle") << QByteArray(" Ann <a@x.org") << false;
        QTest::newRow("escaped quote") << QByteArray(" \"A \\\"B\\\"\" <a@x.org>") << false;
        QTest::newRow("Latin-1 byte") << QByteArray(" Ren\xe9 <r@x.org>") << false;
        // The explicit length keeps the bytes after the first NUL, which a plain C-string
        // constructor would drop.
        QTest::newRow("NUL after the address") << QByteArray(" b@x\0\0889", 9) << false;
    }
    void headerFields() {
        QFETCH(QByteArray, value);
        QFETCH(bool, fast);
        std::vector<mailimpl::ParsedAddress> quick;
        QCOMPARE(mailimpl::FastParseAddressList(value, quick), fast);
        const auto full = mailimpl::ParseAddressListWithGMime(value);
        if (fast) {
            // When accepted, each name and address must equal GMime's, pair by pair and in order.
            QCOMPARE(quick.size(), full.size());
            for (size_t i = 0; i < quick.size(); ++i) {
                QCOMPARE(quick[i].name, full[i].name);
                QCOMPARE(quick[i].address, full[i].address);
            }
        }
        const auto chosen = mailimpl::ParseAddressList(value);
        QCOMPARE(chosen.size(), full.size());
        // A plain subject reads as GMime reads it.
        QCOMPARE(mailimpl::DecodeHeaderText(value), mailimpl::DecodeHeaderTextWithGMime(value));
    }

    // The folder list: store name first, a folder before its subtree, an
    // empty folder listed; a store without a root ends the list; the same
    // store name twice resolves in the first store.
    void folderList() {
        // The stores in order are: Mail at box, a second Mail holding only .Lists, Gone at a path
        // that does not exist, and the second Mail again.
        Profile p = LocalProfile(QStringLiteral("L"), box);
        StoreConfig missing = p.stores.front();
        missing.name = QStringLiteral("Gone");
        missing.path = env->TempPath(QStringLiteral("no-such-store"));
        StoreConfig second = p.stores.front();
        second.name = QStringLiteral("Mail");
        second.path = env->TempPath(QStringLiteral("Second"));
        PutMessage(second.path + QStringLiteral("/.Lists"), QStringLiteral("9.M1P1.a"),
                   SimpleMessage("z@example.com", "y@example.com", "other store"));
        p.stores.push_back(second);
        p.stores.push_back(missing);
        p.stores.push_back(second);
        Logon(p);
        // The second store "Mail" has no inbox; the store after the one
        // without a root is not listed.
        QCOMPARE(LoadMailFolderPaths(*MailSession()),
                 (QStringList{"Mail\\Inbox", "Mail\\Lists", "Mail\\Lists\\Archive",
                              "Mail\\Outbox", "Mail\\Empty", "Mail\\Lists"}));
        auto archive = ResolveFolderPath(*MailSession(), QStringLiteral("Mail\\Lists\\Archive"));
        // Archive holds messages 5 and 6.
        QCOMPARE(archive->Messages()->Count(), 2);
        // "Mail\Lists" is resolved in the first store named Mail.
        auto lists = ResolveFolderPath(*MailSession(), QStringLiteral("Mail\\Lists"));
        // The subject "b64" belongs to message 4 in the first store, whereas the second store's
        // Lists holds "other store".
        QCOMPARE(lists->Messages()->GetFirst()->Subject(), QStringLiteral("b64"));
        QVERIFY_THROWS_EXCEPTION(MailError,
                                 ResolveFolderPath(*MailSession(), QStringLiteral("Mail\\Nope")));
        // A null root finds nothing instead of failing.
        QVERIFY(!FindFolderByPath(nullptr, QStringLiteral("Inbox")));
    }

    // Senders, recipients and message text, all or unread only; the files
    // are left exactly as they were.
    void importFromFolder_data() {
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("ccBcc");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<QStringList>("expected");
        const int people = int(FolderImport::Source::People);
        const int text = int(FolderImport::Source::Text);
        // These are the From addresses of the three Inbox messages in file order. The repeated ann
        // is kept here, because duplicates are only dropped when entries reach the list.
        QTest::newRow("senders") << people << false << false
                                 << QStringList{"ann@example.com", "juergen@example.de",
                                                "ann@example.com"};
        QTest::newRow("senders, unread only")
            << people << false << true << QStringList{"ann@example.com", "juergen@example.de"};
        // For each unread message the order is From, To, then Cc. The group in message 2 is
        // flattened into carl and dora, and the quoted name is removed from first.last.
        QTest::newRow("all recipients, unread only")
            << people << true << true
            << QStringList{"ann@example.com", "list@example.org", "x@example.org",
                           "cc@example.org", "juergen@example.de", "carl@example.com",
                           "dora@example.com", "eve@example.com", "first.last@example.net"};
        QTest::newRow("message text")
            << text << false << false
            << QStringList{"body@example.com", "long.name@example.org", "seen@example.com"};
        QTest::newRow("message text, unread only")
            << text << false << true << QStringList{"body@example.com", "long.name@example.org"};
    }
    void importFromFolder() {
        QFETCH(int, source);
        QFETCH(bool, ccBcc);
        QFETCH(bool, unread);
        QFETCH(QStringList, expected);
        LogonLocal();
        // Snapshot of the store's file states. The import must leave them identical, so reading
        // unread messages must not flag them or move them out of new/.
        const QStringList before = FileStates(box);
        FolderImport how;
        how.source = FolderImport::Source(source);
        how.ccBcc = ccBcc;
        how.unreadOnly = unread;
        const auto found = RunFolder(QStringLiteral("Mail\\Inbox"), how);
        QCOMPARE(QStringList(found.begin(), found.end()), expected);
        QCOMPARE(FileStates(box), before);
    }

    void stopBeforeTheNextMessage() {
        LogonLocal();
        ImportProgress progress;
        // The stop flag is set before the call, and the empty result shows it is checked before
        // the first message is read.
        progress.stop = true;
        std::vector<QString> found;
        ImportFolderAddresses(ResolveFolderPath(*MailSession(), QStringLiteral("Mail\\Inbox")),
                              FolderImport{}, progress, found);
        QVERIFY(found.empty());
    }

    // A cycle of distribution lists, shared collections included, is
    // walked once; other types, invalid addresses and other kinds are
    // skipped.
    void addressBookWithCycle() {
        // The two version 4.0 groups list each other as members. p2's EMAIL has no at-sign, and
        // Inner also names an address directly through a mailto: member.
        const QString vcf = env->WriteFile(
            QStringLiteral("book.vcf"),
            "BEGIN:VCARD\nVERSION:4.0\nUID:urn:uuid:p1\nFN:Ann\nEMAIL:Ann@Example.com\nEND:VCARD\n"
            "BEGIN:VCARD\nVERSION:4.0\nUID:urn:uuid:p2\nFN:Bad\nEMAIL:bad-at-example\nEND:VCARD\n"
            "BEGIN:VCARD\nVERSION:4.0\nUID:urn:uuid:g1\nKIND:group\nFN:Outer\n"
            "MEMBER:urn:uuid:g2\nMEMBER:urn:uuid:p1\nEND:VCARD\n"
            "BEGIN:VCARD\nVERSION:4.0\nUID:urn:uuid:g2\nKIND:group\nFN:Inner\n"
            "MEMBER:urn:uuid:g1\nMEMBER:mailto:inner@example.org\nEND:VCARD\n");
        Profile p = LocalProfile(QStringLiteral("L"), box);
        p.addressBooks.push_back({QStringLiteral("Friends"), vcf});
        Logon(p);
        ImportProgress progress;
        std::vector<QString> found;
        ImportAddressEntries(MailSession()->AddressLists(QStringLiteral("Friends"))->AddressEntries(),
                             progress, found);
        // Traced: p1 gives ann, and Bad is counted as not an address. Outer walks Inner, whose
        // Outer member is skipped, giving inner, and then p1 gives ann. Inner at top level walks
        // Outer, whose Inner is skipped, giving ann and then inner.
        QCOMPARE(QStringList(found.begin(), found.end()),
                 (QStringList{"ann@example.com", "inner@example.org", "ann@example.com",
                              "ann@example.com", "inner@example.org"}));
        QCOMPARE(progress.notAddresses.load(), 1); // Bad

        // A list whose members hold the list itself.
        struct Members : AddressEntryCollection {
            void Clear() { items_.clear(); }
        };
        auto members = std::make_shared<Members>();
        // An entry built from a name and a collection is a distribution list; this one contains
        // itself.
        auto self = std::make_shared<AddressEntry>(QStringLiteral("Self"), members);
        members->Append(std::make_shared<AddressEntry>(QStringLiteral("x"),
                                                       QStringLiteral("X@example.com")));
        members->Append(self);
        // The third argument gives a type other than an email one, so this entry is skipped.
        members->Append(std::make_shared<AddressEntry>(QStringLiteral("fax"),
                                                       QStringLiteral("f@example.com"),
                                                       QStringLiteral("FAX")));
        // The walk starts from a collection holding only self. The inner self is skipped, leaving
        // x lowered and no fax.
        auto top = std::make_shared<AddressEntryCollection>(std::vector<AddressEntryPtr>{self});
        found.clear();
        ImportAddressEntries(top, progress, found);
        members->Clear(); // the cycle would keep the entries alive
        QCOMPARE(QStringList(found.begin(), found.end()), QStringList{"x@example.com"});
    }

    // Import from Messages or Contacts through the menu: nothing chosen is
    // refused, then the folder's senders and recipients go into the list,
    // the options are stored, duplicates are filtered.
    void importFromFoldersCommand() {
        LogonLocal();
        // Dups is set and then loaded into the held values before the window opens, so this
        // command applies it.
        AppSettings().SetText(Settings::Key::Dups, QStringLiteral("1"));
        AppSettings().LoadHeldValues();
        frmMain* form = env->OpenMainWindow(false);
        QStringList listed;
        bool refused = false;
        // The handler runs when the dialog shows. It first presses OK with no folder chosen and
        // records whether the dialog stayed open with exactly one message box; only then does it
        // choose Inbox with Cc/Bcc on.
        WhenDialogShows<frmGetAddresses>(this, [&](frmGetAddresses* d) {
            for (int i = 0; i < d->lstFolders->count(); ++i)
                listed << d->lstFolders->item(i)->text();
            QVERIFY(!d->chkImportCCandBCC->isChecked());
            d->cmdOK->click();
            refused = d->isVisible() && env->boxes->shown.size() == 1;
            d->lstFolders->setCurrentRow(int(listed.indexOf("Mail\\Inbox")));
            d->chkImportCCandBCC->setChecked(true);
            d->cmdOK->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuImportFromFolders")));
        // The list holds Inbox, Lists, Archive, Outbox and Empty.
        QCOMPARE(listed.size(), 5); // with the Outbox
        QVERIFY(refused);
        QCOMPARE(env->boxes->shown.at(0).text, QStringLiteral("No mail folder was selected."));
        QCOMPARE(env->boxes->shown.at(0).style, 64);
        QCOMPARE(env->boxes->shown.size(), 1);
        // Traced: senders and recipients of all three messages make 11 addresses. ann appears
        // twice, so 10 enter the list, which matches the status line's 10 added and 1 duplicate.
        // The list is compared in alphabetical order.
        QCOMPARE(ListEntries(),
                 (QStringList{"ann@example.com", "carl@example.com", "cc@example.org",
                              "dora@example.com", "eve@example.com", "first.last@example.net",
                              "juergen@example.de", "list@example.org", "read@example.org",
                              "x@example.org"}));
        QVERIFY(App().ListChanged);
        // The first list of the window shows from under the cover.
        QVERIFY(!form->AddressView()->isHidden());
        // The checkbox is stored as CcBcc, and the unread setting left at its default is stored as
        // All.
        QCOMPARE(AppSettings().Text(Settings::Key::Type), QStringLiteral("CcBcc"));
        QCOMPARE(AppSettings().Text(Settings::Key::UnRead), QStringLiteral("All"));
        // What was left out: an address found twice.
        QCOMPARE(GetStatusText(), QStringLiteral("10 added; 1 duplicate. 10 Addresses"));

        // The same again adds nothing and leaves ListChanged alone.
        App().ListChanged = false;
        // The checkbox comes back checked from the stored option. Row 0 is Inbox, so all 11
        // addresses are already present and nothing changes.
        WhenDialogShows<frmGetAddresses>(this, [&](frmGetAddresses* d) {
            QVERIFY(d->chkImportCCandBCC->isChecked());
            d->lstFolders->setCurrentRow(0);
            d->cmdOK->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuImportFromFolders")));
        QCOMPARE(AddressList().Count(), 10);
        QVERIFY(!App().ListChanged);
    }

    // A folder that is gone when OK is pressed is reported in the command's
    // error box; Cancel stores nothing.
    void folderGoneAndCancel() {
        LogonLocal();
        frmMain* form = env->OpenMainWindow(false);
        WhenDialogShows<frmGetAddresses>(this, [&](frmGetAddresses* d) {
            // The folder is deleted inside the handler, after the dialog has listed it but before
            // OK reads it.
            QDir(box + QStringLiteral("/.Lists.Archive")).removeRecursively();
            for (int i = 0; i < d->lstFolders->count(); ++i)
                if (d->lstFolders->item(i)->text() == QLatin1String("Mail\\Lists\\Archive"))
                    d->lstFolders->setCurrentRow(i);
            d->cmdOK->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuImportFromFolders")));
        QCOMPARE(env->boxes->shown.size(), 1);
        const ShownBox shown = env->boxes->shown.at(0);
        QCOMPARE(shown.style, 16);
        QVERIFY2(shown.text.startsWith(
                     "An error occurred while trying to import addresses\r\nfrom your mail "
                     "folder.  Please report the following\r\ninformation to "),
                 qPrintable(shown.text));
        // The box names the command and the error number, while the list stays empty.
        QVERIFY(shown.text.contains("\r\n\r\nError Location: ImportFromFolders\r\nError Number: "));
        QCOMPARE(AddressList().Count(), 0);

        // The checkbox is then checked and the dialog cancelled, and the stored "To" must survive
        // unchanged.
        AppSettings().SetText(Settings::Key::Type, QStringLiteral("To"));
        WhenDialogShows<frmGetAddresses>(this, [&](frmGetAddresses* d) {
            d->chkImportCCandBCC->setChecked(true);
            d->lstFolders->setCurrentRow(0);
            d->cmdCancel->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuImportFromFolders")));
        QCOMPARE(AppSettings().Text(Settings::Key::Type), QStringLiteral("To"));
        QCOMPARE(AddressList().Count(), 0);
        QVERIFY(!App().ListChanged);
    }

    // Import from Message Text: filters added (a repeat in other case is
    // refused), applied, and the first ten stored; the next visit shows
    // them.
    void importFromMessageTextCommand() {
        LogonLocal();
        // One stored filter, which the first visit must show.
        AppSettings().SetEntry(Settings::Family::ImportFilter, 0, QStringLiteral("seen"));
        frmMain* form = env->OpenMainWindow(false);
        QStringList shownFilters;
        WhenDialogShows<frmEmailParse>(this, [&](frmEmailParse* d) {
            shownFilters = d->Filters();
            // The repeat differs only in case and is refused with the one message box. That leaves
            // 12 filters: seen, nomatch1 to nomatch10, and LONG.name.
            d->AddImportFilter(QStringLiteral("SEEN"));
            for (int i = 1; i <= 10; ++i)
                d->AddImportFilter(QStringLiteral("nomatch%1").arg(i));
            d->AddImportFilter(QStringLiteral("LONG.name"));
            d->lstFolders->setCurrentRow(0);
            d->cmdOK->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuImportFromMessageText")));
        QCOMPARE(shownFilters, QStringList{"seen"});
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown.at(0).text,
                 QStringLiteral("This filter already exists in your filter list."));
        // The twelfth filter applied although it is not stored.
        QCOMPARE(ListEntries(), QStringList{"body@example.com"});
        // Only the first ten are stored: seen followed by nomatch1 to nomatch9, so entry 9 is
        // nomatch9.
        QCOMPARE(AppSettings().Entry(Settings::Family::ImportFilter, 9),
                 QStringLiteral("nomatch9"));
        WhenDialogShows<frmEmailParse>(this, [&](frmEmailParse* d) {
            shownFilters = d->Filters();
            // Every filter is removed, so nothing is stored after OK. The third visit then shows
            // an empty list.
            while (d->lstImportFilters->count()) {
                d->lstImportFilters->setCurrentRow(0);
                d->cmdRemoveFilter->click();
            }
            // The HTML text is read on the import's own thread too.
            d->lstFolders->setCurrentRow(2);
            QCOMPARE(d->lstFolders->currentItem()->text(), QStringLiteral("Mail\\Lists\\Archive"));
            d->cmdOK->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuImportFromMessageText")));
        QCOMPARE(ListEntries(), (QStringList{"ann@example.org", "body@example.com",
                                             "one@example.com", "three@example.com"}));
        // These are the filters shown at the second visit, before removal: the ten stored, without
        // LONG.name.
        QCOMPARE(shownFilters.size(), 10);
        QVERIFY(!shownFilters.contains("LONG.name"));
        WhenDialogShows<frmEmailParse>(this, [&](frmEmailParse* d) {
            shownFilters = d->Filters();
            d->cmdCancel->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuImportFromMessageText")));
        QCOMPARE(shownFilters, QStringList{});
    }

    void importFromAddressBooksCommand() {
        // Version 3.0 cards without UIDs. The Bad card's EMAIL has no at-sign and is reported in
        // the status line instead of being added.
        const QString vcf =
            env->WriteFile(QStringLiteral("book.vcf"),
                           "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nEMAIL:Ann@Example.com\nEND:VCARD\n"
                           "BEGIN:VCARD\nVERSION:3.0\nFN:Bob\nEMAIL:bob@example.net\nEND:VCARD\n"
                           "BEGIN:VCARD\nVERSION:3.0\nFN:Bad\nEMAIL:bad-at-example\nEND:VCARD\n");
        Profile p = LocalProfile(QStringLiteral("L"), box);
        p.addressBooks.push_back({QStringLiteral("Friends"), vcf});
        Logon(p);
        frmMain* form = env->OpenMainWindow(false);
        QStringList books;
        WhenDialogShows<frmAddressBooks>(this, [&](frmAddressBooks* d) {
            for (int i = 0; i < d->lstAddressBooks->count(); ++i)
                books << d->lstAddressBooks->item(i)->text();
            // OK with nothing selected is refused with one box, and the dialog stays open for the
            // second OK.
            d->cmdOK->click();
            d->lstAddressBooks->setCurrentRow(0);
            d->cmdOK->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuImportFromAddressBooks")));
        QCOMPARE(books, QStringList{"Friends"});
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown.at(0).text, QStringLiteral("No address book was selected."));
        QCOMPARE(ListEntries(), (QStringList{"ann@example.com", "bob@example.net"}));
        QVERIFY(App().ListChanged);
        QCOMPARE(GetStatusText(),
                 QStringLiteral("2 added; 1 entry was not an address. 2 Addresses"));
    }
};

ROSTREL_TEST_MAIN(tst_Import)
#include "tst_import.moc"
