// Remove requests: the remove file's lines, the matching (exact matches
// taken off, similar entries offered in their order), the similar-address
// dialog's selection, Process Remove Requests through the main window with
// a remove file, and with the "remove" messages of a Maildir inbox (the
// files never touched, Esc between requests).
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/base/AppState.h"
#include "core/base/Operation.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/list/AddressList.h"
#include "core/mail/Mail.h"
#include "core/mail/Profiles.h"
#include "core/removes/RemoveRequests.h"
#include "gui/app/frmMain.h"
#include "gui/base/ExtentListView.h"
#include "gui/removes/RemoveDialogs.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <set>

namespace {

// One offer of similar entries as "requested: entry, entry".
QString Offer(const QString& requested, const std::vector<QString>& similar) {
    return requested + QStringLiteral(": ") +
           QStringList(similar.begin(), similar.end()).join(QStringLiteral(", "));
}

} // namespace

class tst_Removes : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnvironment> env;
    // Owns the dialog answers of one test function.
    std::unique_ptr<QObject> answering;
    QStringList offered;

    // Runs the command with frmRemoves answered: the file option or the
    // inbox one, unread only or not.
    void RunCommand(frmMain* form, bool inbox, bool unreadOnly = false) {
        WhenDialogShows<frmRemoves>(answering.get(), [=](frmRemoves* d) {
            (inbox ? d->optRemoveFromInbox : d->optRemoveFromList)->setChecked(true);
            d->chkUnreadOnly->setChecked(unreadOnly);
            d->cmdOK->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuProcessRemoves")));
    }

    // Answers every frmAdvRemoves from `answers` (rows to select, then OK;
    // no rows: Cancel), recording each offer in `offered`; `after` runs
    // once the dialog has closed.
    void AnswerSimilar(QList<QList<int>> answers, std::function<void()> after = {}) {
        WhenDialogShows<frmAdvRemoves>(answering.get(), [=, this](frmAdvRemoves* d) {
            QStringList shown;
            auto* model = d->lstSimilarAddresses->model();
            for (int r = 0; r < model->rowCount(); ++r)
                shown << model->index(r, 0).data().toString();
            offered << d->lblRemoveAddress->text() + QStringLiteral(": ") +
                           shown.join(QStringLiteral(", "));
            QList<QList<int>> rest = answers;
            const QList<int> rows = rest.isEmpty() ? QList<int>{} : rest.takeFirst();
            AnswerSimilar(rest, after);
            for (int r : rows)
                d->lstSimilarAddresses->selectionModel()->select(model->index(r, 0),
                                                                 QItemSelectionModel::Select);
            (rows.isEmpty() ? d->cmdCancel : d->cmdOK)->click();
            if (after)
                after();
        });
    }

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        answering = std::make_unique<QObject>();
        offered.clear();
    }
    void cleanup() {
        answering.reset();
        MailSession().reset();
        env.reset();
    }

    // Lines end at CR LF, a lone LF or a lone CR; each line is UTF-8 or
    // Windows-1252; blanks and tabs around a line are dropped, its case kept.
    void fileLines_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF, LF, CR, no final end")
            << QByteArray("a@x.org\r\nb@x.org\nc@x.org\rd@x.org")
            << QStringList{"a@x.org", "b@x.org", "c@x.org", "d@x.org"};
        QTest::newRow("empty lines kept, blanks and tabs around dropped")
            << QByteArray("\r\n A@X.org \r\n\t b@x.org\t\r\n\r\n")
            << QStringList{"", "A@X.org", "b@x.org", ""};
        QTest::newRow("UTF-8 with a byte order mark, a Windows-1252 line")
            << QByteArray("\xEF\xBB\xBFj\xC3\xBCrgen@x.de\r\nj\xFCrgen@x.de\r\n")
            << QStringList{QStringLiteral("j\u00fcrgen@x.de"), QStringLiteral("j\u00fcrgen@x.de")};
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFE"
                                              "a\0@\0x\0\r\0\n\0b\0",
                                              14)
                                << QStringList{"a@x", "b"};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        QTest::newRow("CR LF split by a piece's end is one line end")
            << QByteArray("a@x.org") + QByteArray((1 << 20) - 8, ' ') + "\r\nb@x.org"
            << QStringList{"a@x.org", "b@x.org"};
    }
    void fileLines() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        const auto got = SplitRemoveFile(bytes).ToStrings();
        QCOMPARE(QStringList(got.begin(), got.end()), lines);
        // Read from a file, a piece at a time, the same.
        const QString path = env->WriteFile(QStringLiteral("r.txt"), bytes);
        const auto read = ReadRemoveFile(path).requests.ToStrings();
        QCOMPARE(QStringList(read.begin(), read.end()), lines);
    }

    // A line longer than any address keeps only its start, for showing,
    // and matches nothing; the lines after it are read as usual.
    void tooLongLine() {
        FillList({"aaa@x.org", "b@x.org"});
        const QByteArray huge = QByteArray(RemoveRequests::kMaxRequestBytes + 10, 'a') + "@x.org";
        const QString path = env->WriteFile(QStringLiteral("long.txt"),
                                            huge + "\r\n" + huge + "\nb@x.org\n");
        RemoveFileRead file = ReadRemoveFile(path);
        QCOMPARE(file.requests.Count(), 3);
        QVERIFY(file.requests.IsTooLong(0) && file.requests.IsTooLong(1));
        QVERIFY(!file.requests.IsTooLong(2));
        QCOMPARE(file.requests.At(0).size(), RemoveRequests::kShownBytes);
        QCOMPARE(file.requests.Shown(0), QString(80, QLatin1Char('a')) + QChar(0x2026));
        OperationScope scope;
        RemoveRequestRun run;
        run.list = &AddressList();
        run.scope = &scope;
        run.chooseSimilar = [](const QString&, std::vector<QString>) {
            [] { QFAIL("nothing is similar to a line that long"); }();
            return std::vector<QString>();
        };
        const RemoveRunResult result = ProcessRemoveRequests(std::move(file.requests), run);
        QCOMPARE(result.removed, 1);
        QCOMPARE(result.unmatched, 2);
        QCOMPARE(ListEntries(), QStringList{"aaa@x.org"});
    }

    // The requests against a list: every exact match (case ignored) off,
    // else the similar entries offered in their order; the chosen lines
    // take off one entry each. `answers` holds, per offer, the entries
    // chosen joined by "|".
    void matching_data() {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("offers");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("unmatched");
        const QStringList list{"abob@x.org",      "ann@example.com", "ann@example.com",
                               "bob@example.com", "bobby@other.net", "jimbob@x.org"};
        QTest::newRow("a line equal to two entries")
            << list << QStringList{"ann@example.com"} << QStringList{} << QStringList{}
            << QStringList{"abob@x.org", "bob@example.com", "bobby@other.net", "jimbob@x.org"}
            << QStringList{};
        QTest::newRow("other case")
            << list << QStringList{"BOB@Example.COM"} << QStringList{} << QStringList{}
            << QStringList{"abob@x.org", "ann@example.com", "ann@example.com", "bobby@other.net",
                           "jimbob@x.org"}
            << QStringList{};
        // The Kelvin sign folds to "k": equal in fewer bytes.
        QTest::newRow("other case beyond ASCII")
            << QStringList{"kim@x.org", "zed@x.org"}
            << QStringList{QString::fromUtf16(u"\u212Aim@X.org")} << QStringList{} << QStringList{}
            << QStringList{"zed@x.org"} << QStringList{};
        QTest::newRow("blanks and tabs around: an exact match")
            << list << QStringList{" bob@example.com\t"} << QStringList{} << QStringList{}
            << QStringList{"abob@x.org", "ann@example.com", "ann@example.com", "bobby@other.net",
                           "jimbob@x.org"}
            << QStringList{};
        // Nothing before the first entry beginning with "bob" is offered.
        QTest::newRow("similar entries, one chosen")
            << list << QStringList{"bob@example.co"} << QStringList{"bobby@other.net"}
            << QStringList{"bob@example.co: bob@example.com, bobby@other.net, jimbob@x.org"}
            << QStringList{"abob@x.org", "ann@example.com", "ann@example.com", "bob@example.com",
                           "jimbob@x.org"}
            << QStringList{};
        QTest::newRow("a line beginning with @ offers every entry")
            << list << QStringList{"@nowhere.org"} << QStringList{""}
            << QStringList{"@nowhere.org: " + list.join(QStringLiteral(", "))} << list
            << QStringList{"@nowhere.org"};
        QTest::newRow("domain half: entries beginning with the domain")
            << QStringList{"x.org@odd.net", "zed@x.org"} << QStringList{"nobody@x.org"}
            << QStringList{"x.org@odd.net|zed@x.org"}
            << QStringList{"nobody@x.org: x.org@odd.net, zed@x.org"} << QStringList{}
            << QStringList{};
        // The same address twice: the second finds no exact match and is
        // offered the similar entries of the list as it now is; choosing a
        // repeated line takes off one entry per line.
        QTest::newRow("same request twice, repeats chosen")
            << QStringList{"ann@example.com", "ann@example.net", "ann@example.net", "joann@x.org"}
            << QStringList{"ann@example.com", "ann@Example.com"}
            << QStringList{"ann@example.net|ann@example.net"}
            << QStringList{"ann@Example.com: ann@example.net, ann@example.net, joann@x.org"}
            << QStringList{"joann@x.org"} << QStringList{};
        QTest::newRow("same request twice, nothing similar")
            << list << QStringList{"zz@nowhere.invalid", "ZZ@nowhere.invalid"} << QStringList{}
            << QStringList{} << list
            << QStringList{"zz@nowhere.invalid", "ZZ@nowhere.invalid"};
        QStringList eleven;
        for (int i = 0; i < 11; ++i)
            eleven << QStringLiteral("n%1@nowhere.invalid").arg(i);
        QTest::newRow("eleven match nothing: the first ten shown")
            << list << eleven << QStringList{} << QStringList{} << list << eleven;
        QTest::newRow("control and bidi characters shown escaped")
            << list << QStringList{QString::fromUtf16(u"x\u202E@y\u0007.org")} << QStringList{}
            << QStringList{} << list << QStringList{"x<U+202E>@y<U+0007>.org"};
        QTest::newRow("a line without @ and an empty line go on to the next")
            << list << QStringList{"bob", "", "jimbob@x.org"} << QStringList{} << QStringList{}
            << list.mid(0, 5) << QStringList{"bob"};
        QTest::newRow("no requests")
            << list << QStringList{} << QStringList{} << QStringList{} << list << QStringList{};
        QTest::newRow("empty list") << QStringList{} << QStringList{"a@b.c", "@b.c"}
                                    << QStringList{} << QStringList{} << QStringList{}
                                    << QStringList{"a@b.c", "@b.c"};
    }
    void matching() {
        QFETCH(QStringList, list);
        QFETCH(QStringList, requests);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, offers);
        QFETCH(QStringList, left);
        QFETCH(QStringList, unmatched);
        FillList(list);
        OperationScope scope;
        RemoveRequestRun run;
        run.list = &AddressList();
        run.scope = &scope;
        run.chooseSimilar = [&](const QString& requested, std::vector<QString> similar) {
            // The list already shows what earlier requests took off.
            for (const QString& s : similar)
                [&] { QVERIFY(ListEntries().contains(s)); }();
            const QString answer = answers.value(offered.size());
            offered << Offer(requested, similar);
            std::vector<QString> chosen;
            if (!answer.isEmpty())
                for (const QString& a : answer.split(QLatin1Char('|')))
                    chosen.push_back(a);
            return chosen;
        };
        const RemoveRunResult result = ProcessRemoveRequests(
            RemoveRequests(std::vector<QString>(requests.begin(), requests.end())), run);
        QCOMPARE(offered, offers);
        QCOMPARE(ListEntries(), left);
        QCOMPARE(result.removed, list.size() - left.size());
        // Every request that took off nothing counts; the first ten show.
        QCOMPARE(QStringList(result.unmatchedShown.begin(), result.unmatchedShown.end()),
                 unmatched.mid(0, 10));
        QCOMPARE(result.unmatched, unmatched.size());
    }

    // Many requests (looked up in blocks, on two threads, with an index made
    // ahead) against a list with entries that differ only in case, some in
    // the domain's: each request in any case, with blanks around or not,
    // takes off every entry equal to it; blank lines are skipped; absent
    // addresses with nothing similar only count as unmatched.
    void manyRequests() {
        constexpr int kEntries = 30000;
        std::vector<QString> entries;
        std::set<QString> requested;
        QByteArray file;
        QStringList absent;
        for (int i = 0; i < kEntries; ++i) {
            const QString address = QStringLiteral("user%1@host%2.example").arg(i).arg(i % 7);
            entries.push_back(address);
            if (i % 50 == 0)
                entries.push_back(QStringLiteral("User%1@HOST%2.Example").arg(i).arg(i % 7));
            if (i % 1000 == 0) {
                entries.push_back(QStringLiteral("dom%1@Case.Example").arg(i));
                entries.push_back(QStringLiteral("dom%1@case.example").arg(i));
                file += QStringLiteral("DOM%1@CASE.EXAMPLE\r\n").arg(i).toUtf8();
                requested.insert(QStringLiteral("dom%1@case.example").arg(i));
            }
            if (i % 3 == 1)
                continue;
            const QString request = i % 2 ? address.toUpper() : address;
            file += (i % 5 == 0 ? " \t" + request.toUtf8() + "\t " : request.toUtf8()) + "\r\n";
            requested.insert(address);
            if (i % 100 == 0)
                file += "\r\n";
            if (i % 997 == 0) {
                absent << QStringLiteral("zz%1@nowhere.invalid").arg(i);
                file += absent.back().toUtf8() + "\n";
            }
        }
        AddressList().Clear();
        AddressList().InsertMany(entries, false);
        QStringList left;
        for (const QString& e : ListEntries())
            if (!requested.count(e.toLower()))
                left << e;

        OperationScope scope;
        RemoveRequestRun run;
        run.list = &AddressList();
        run.scope = &scope;
        run.index = MakeRemoveIndex(AddressList().Store());
        run.chooseSimilar = [&](const QString& requested, std::vector<QString> similar) {
            offered << Offer(requested, similar);
            return std::vector<QString>();
        };
        const RemoveRunResult result = ProcessRemoveRequests(SplitRemoveFile(file), run);
        QCOMPARE(offered, QStringList());
        QCOMPARE(ListEntries(), left);
        QCOMPARE(result.removed, qsizetype(entries.size()) - left.size());
        QCOMPARE(result.unmatched, absent.size());
        QCOMPARE(QStringList(result.unmatchedShown.begin(), result.unmatchedShown.end()),
                 absent.mid(0, 10));
    }

    // The summary: the number removed as always; the requests that matched
    // nothing, counted and the first of them listed.
    void summaryText_data() {
        QTest::addColumn<qsizetype>("removed");
        QTest::addColumn<qsizetype>("unmatched");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("all matched") << qsizetype(1) << qsizetype(0) << QStringList{}
                                     << "1 addresses removed.";
        QTest::newRow("two matched nothing")
            << qsizetype(3) << qsizetype(2) << QStringList{"bob@x.org", "ann@y.net"}
            << "3 addresses removed; 2 requests matched nothing: bob@x.org, ann@y.net";
        QTest::newRow("one") << qsizetype(0) << qsizetype(1) << QStringList{"x"}
                             << "0 addresses removed; 1 request matched nothing: x";
        QTest::newRow("more than shown")
            << qsizetype(0) << qsizetype(12) << QStringList{"a", "b"}
            << QString::fromUtf16(u"0 addresses removed; 12 requests matched nothing: a, b, \u2026");
    }
    void summaryText() {
        RemoveRunResult result;
        QFETCH(qsizetype, removed);
        QFETCH(qsizetype, unmatched);
        QFETCH(QStringList, shown);
        result.removed = removed;
        result.unmatched = unmatched;
        result.unmatchedShown.assign(shown.begin(), shown.end());
        QTEST(RemoveSummaryText(result), "text");
    }

    // The dialog lists the entries unsorted, repeats kept; OK gives the
    // selected lines top to bottom whatever the order they were picked in.
    void similarDialogOrderAndSelection() {
        frmAdvRemoves dialog(nullptr);
        QCOMPARE(dialog.lstSimilarAddresses->selectionMode(), QAbstractItemView::ExtendedSelection);
        dialog.Fill(QStringLiteral("bob@x.org"), {"zed@x.org", "bob@y.org", "zed@x.org"});
        auto* model = dialog.lstSimilarAddresses->model();
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("zed@x.org"));
        QCOMPARE(dialog.lblRemoveAddress->text(), QStringLiteral("bob@x.org"));
        dialog.lstSimilarAddresses->selectionModel()->select(model->index(2, 0),
                                                             QItemSelectionModel::Select);
        dialog.lstSimilarAddresses->selectionModel()->select(model->index(0, 0),
                                                             QItemSelectionModel::Select);
        dialog.cmdOK->click();
        QCOMPARE(QStringList(dialog.Chosen().begin(), dialog.Chosen().end()),
                 (QStringList{"zed@x.org", "zed@x.org"}));
        QCOMPARE(model->rowCount(), 0);
    }

    // With no list: the question, and Yes runs Open (its dialog cancelled
    // here); no choice dialog follows.
    void emptyListAsksToOpen() {
        frmMain* form = env->OpenMainWindow(false);
        env->boxes->answers.enqueue(MsgResult::Yes);
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuProcessRemoves")));
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown.at(0).text,
                 QStringLiteral("A mailing list needs to be loaded before\r\nremove requests can "
                                "be processed.\r\n\r\nWould you like to open a mailing list now?"));
        QCOMPARE(env->boxes->shown.at(0).style, 35);
        QCOMPARE(env->chooser->fileRequests.size(), 1);
    }

    // The choice dialog: its option and check mark from the settings, the
    // unread box enabled only with the inbox option but stored either way;
    // Cancel does nothing.
    void choiceDialog() {
        frmMain* form = env->OpenMainWindow(false);
        FillList({"a@x.org"});
        AppSettings().SetText(Settings::Key::UnRead, QStringLiteral("Only"));
        AppSettings().SetText(Settings::Key::Remove, QStringLiteral("Inbox"));
        bool checked = false, enabledInbox = false, enabledList = true;
        WhenDialogShows<frmRemoves>(answering.get(), [&](frmRemoves* d) {
            checked = d->optRemoveFromInbox->isChecked() && d->chkUnreadOnly->isChecked();
            enabledInbox = d->chkUnreadOnly->isEnabled();
            d->optRemoveFromList->setChecked(true);
            enabledList = d->chkUnreadOnly->isEnabled();
            d->cmdCancel->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuProcessRemoves")));
        QVERIFY(checked);
        QVERIFY(enabledInbox);
        QVERIFY(!enabledList);
        QCOMPARE(AppSettings().Text(Settings::Key::Remove), QStringLiteral("Inbox"));
        QVERIFY(env->chooser->fileRequests.isEmpty());

        // The file option with the box checked (and disabled): both stored.
        RunCommand(form, false, true);
        QCOMPARE(AppSettings().Text(Settings::Key::Remove), QStringLiteral("List"));
        QCOMPARE(AppSettings().Text(Settings::Key::UnRead), QStringLiteral("Only"));
        QCOMPARE(env->chooser->fileRequests.size(), 1);
        QCOMPARE(env->chooser->fileRequests.at(0).title,
                 QStringLiteral("Open Addresses to Remove"));
        // Cancelled file dialog: nothing removed, the list unchanged.
        QCOMPARE(GetStatusText(), QStringLiteral("0 addresses removed."));
        QVERIFY(!App().ListChanged);
    }

    // The file branch through the menu: a remove file with LF line ends
    // takes off one address, and a similar offer answered; then a missing
    // file.
    void removeFileCommand() {
        frmMain* form = env->OpenMainWindow(false);
        FillList({"ann@example.com", "bob@example.com", "carl@example.com"});
        env->ChooseFile(env->WriteFile(QStringLiteral("removes.txt"),
                                       "Bob@Example.com\nnobody\ncarl@elsewhere.org\n"));
        AnswerSimilar({{}});
        RunCommand(form, false);
        QCOMPARE(offered, QStringList{"carl@elsewhere.org: carl@example.com"});
        QCOMPARE(ListEntries(), (QStringList{"ann@example.com", "carl@example.com"}));
        QCOMPARE(GetStatusText(), QStringLiteral("1 addresses removed; 2 requests matched "
                                                 "nothing: nobody, carl@elsewhere.org"));
        QVERIFY(App().ListChanged);
        QVERIFY(env->boxes->shown.isEmpty());

        App().ListChanged = false;
        env->ChooseFile(env->TempPath(QStringLiteral("missing.txt")));
        RunCommand(form, false);
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown.at(0).text, QStringLiteral("File not found at that location."));
        QCOMPARE(env->boxes->shown.at(0).style, 48);
        QCOMPARE(GetStatusText(), QStringLiteral("0 addresses removed."));
        QVERIFY(!App().ListChanged);
        QVERIFY(!OperationBusy());

        // A folder is no remove file either.
        env->ChooseFile(env->TempPath(QString()));
        RunCommand(form, false);
        QCOMPARE(env->boxes->shown.size(), 2);
        QCOMPARE(env->boxes->shown.at(1).text, QStringLiteral("File not found at that location."));
    }

    // Esc in the main window stops a remove file's run before the next
    // request; what was taken off stays off.
    void escStopsFileRun() {
        frmMain* form = env->OpenMainWindow(true);
        FillList({"ann@example.com", "bob@example.com", "carl@example.com"});
        env->ChooseFile(env->WriteFile(QStringLiteral("removes.txt"),
                                       "carl@example.com\nann@nowhere.org\nbob@example.com\n"));
        AnswerSimilar({{}}, [form] { QTest::keyClick(form->AddressView(), Qt::Key_Escape); });
        RunCommand(form, false);
        QCOMPARE(offered, QStringList{"ann@nowhere.org: ann@example.com"});
        QCOMPARE(ListEntries(), (QStringList{"ann@example.com", "bob@example.com"}));
        QCOMPARE(GetStatusText(),
                 QStringLiteral("1 addresses removed; 1 request matched nothing: ann@nowhere.org"));
        QVERIFY(!App().CancelRequested);
        QVERIFY(!OperationBusy());
    }

    // The inbox branch on a Maildir inbox: only subjects containing
    // "remove" (any case), senders only, unread only on request; the same
    // sender twice offers similar entries the second time; a message
    // without a sender is skipped; no file changes.
    void inboxCommand_data() {
        QTest::addColumn<bool>("unreadOnly");
        QTest::addColumn<QStringList>("offers");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("status");
        QTest::newRow("all") << false << QStringList{"ann@example.com: ann@example.com.au"}
                             << QStringList{"ann@example.com.au", "list@example.org",
                                            "zed@example.com"}
                             << "3 addresses removed; 2 requests matched nothing: "
                                "ann@example.com, eve@example.com";
        QTest::newRow("unread only") << true << QStringList{}
                                     << QStringList{"ann@example.com.au", "bob@example.net",
                                                    "list@example.org", "zed@example.com"}
                                     << "2 addresses removed; 1 request matched nothing: "
                                        "eve@example.com";
    }
    void inboxCommand() {
        QFETCH(bool, unreadOnly);
        const QString box = env->TempPath(QStringLiteral("Maildir"));
        PutMessage(box, QStringLiteral("1.M1P1.a"),
                   SimpleMessage("Ann <Ann@Example.com>", "list@example.org", "Please REMOVE me",
                                 "To: zed@example.com\n"),
                   "new");
        PutMessage(box, QStringLiteral("2.M1P1.a:2,S"),
                   SimpleMessage("bob@example.net", "list@example.org", "remove"));
        PutMessage(box, QStringLiteral("3.M1P1.a:2,"),
                   SimpleMessage("zed@example.com", "list@example.org", "Hello"));
        PutMessage(box, QStringLiteral("4.M1P1.a:2,S"),
                   SimpleMessage("ann@example.com", "list@example.org", "Re: removed?"));
        PutMessage(box, QStringLiteral("5.M1P1.a:2,"),
                   "To: list@example.org\nSubject: remove, no sender\n\nx\n");
        // "unsubscribe" as a word of its own, in any case, asks too; inside
        // a longer word it does not; a subject with both words counts once.
        PutMessage(box, QStringLiteral("6.M1P1.a"),
                   SimpleMessage("dora@example.com", "list@example.org", "Re: UNSUBSCRIBE"), "new");
        PutMessage(box, QStringLiteral("7.M1P1.a:2,S"),
                   SimpleMessage("zed@example.com", "list@example.org", "unsubscribed?"));
        PutMessage(box, QStringLiteral("8.M1P1.a:2,"),
                   SimpleMessage("eve@example.com", "list@example.org", "unsubscribe (remove)"));
        Profile p = LocalProfile(QStringLiteral("L"), box);
        WriteProfile(p);
        SetDefaultProfileName(p.name);
        const QStringList before = FileStates(box);

        // No session yet: the command logs on first.
        frmMain* form = env->OpenMainWindow(false);
        QVERIFY(!MailSession());
        FillList({"ann@example.com", "ann@example.com.au", "bob@example.net", "dora@example.com",
                  "list@example.org", "zed@example.com"});
        AnswerSimilar({{}});
        RunCommand(form, true, unreadOnly);
        QVERIFY(MailSession());
        QFETCH(QStringList, offers);
        QFETCH(QStringList, left);
        QCOMPARE(offered, offers);
        QCOMPARE(ListEntries(), left);
        QTEST(GetStatusText(), "status");
        QVERIFY(env->boxes->shown.isEmpty());
        QCOMPARE(FileStates(box), before);
        QCOMPARE(AppSettings().Text(Settings::Key::Remove), QStringLiteral("Inbox"));
    }

    // An inbox that cannot be read: the error box, nothing removed.
    void inboxFailure() {
        const QString box = env->TempPath(QStringLiteral("Maildir"));
        Profile p = LocalProfile(QStringLiteral("L"), box);
        WriteProfile(p);
        MailSession() = std::make_shared<Session>();
        MailSession()->Logon(p.name, false);
        QDir(box).removeRecursively();
        frmMain* form = env->OpenMainWindow(false);
        FillList({"a@x.org"});
        RunCommand(form, true);
        QCOMPARE(env->boxes->shown.size(), 1);
        const ShownBox shown = env->boxes->shown.at(0);
        QCOMPARE(shown.style, 16);
        QVERIFY2(shown.text.startsWith("An error occurred while accessing your mail messages.\r\n"
                                       "Please report the following information to\r\n"),
                 qPrintable(shown.text));
        QVERIFY(
            shown.text.contains("\r\n\r\nError Location: CompareRemoveMessages\r\nError Number: "));
        QCOMPARE(GetStatusText(), QStringLiteral("0 addresses removed."));
    }

    // Esc in the main window stops the inbox run before the next request;
    // the next run starts afresh.
    void escBetweenMessages() {
        const QString box = env->TempPath(QStringLiteral("Maildir"));
        for (const char* name : {"ann", "bob", "carl"})
            PutMessage(box, QStringLiteral("%1.M1P1.a:2,").arg(QLatin1String(name)),
                       SimpleMessage(QByteArray(name) + "@nowhere.org", "list@example.org",
                                     "remove " + QByteArray(name)));
        Profile p = LocalProfile(QStringLiteral("L"), box);
        WriteProfile(p);
        MailSession() = std::make_shared<Session>();
        MailSession()->Logon(p.name, false);
        frmMain* form = env->OpenMainWindow(true);
        FillList({"ann@example.com", "bob@example.com", "carl@example.com"});
        AnswerSimilar({{}}, [form] { QTest::keyClick(form->AddressView(), Qt::Key_Escape); });
        RunCommand(form, true);
        QCOMPARE(offered.size(), 1);
        QVERIFY(!App().CancelRequested);
        QCOMPARE(GetStatusText(),
                 QStringLiteral("0 addresses removed; 1 request matched nothing: ann@nowhere.org"));

        answering = std::make_unique<QObject>();
        offered.clear();
        AnswerSimilar({{}, {}, {0}});
        RunCommand(form, true);
        QCOMPARE(offered.size(), 3);
        QCOMPARE(AddressList().Count(), 2);
        QCOMPARE(GetStatusText(), QStringLiteral("1 addresses removed; 2 requests matched nothing: "
                                                 "ann@nowhere.org, bob@nowhere.org"));
    }
};

ROSTREL_TEST_MAIN(tst_Removes)
#include "tst_removes.moc"
