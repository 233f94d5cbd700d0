// Searches over the address list: substring tests that ignore case, the
// search box's prefix look-up, and Filter / Show Only, checked on fixed
// cases and against the plain definitions on random lists.
#include "TestSupport.h"
#include "core/list/AddressList.h"
#include "core/list/ListSearch.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

namespace {

using Entries = std::vector<QString>;

// Copies the list into a vector ordered by AddressLess, the order the shared list and the prefix
// look-up work in. stable_sort keeps entries that AddressLess treats as equal in their given
// order, so the reference functions and the list see the same sequence.
Entries Sorted(const QStringList& list) {
    Entries out(list.begin(), list.end());
    std::stable_sort(out.begin(), out.end(), AddressLess{});
    return out;
}

// Replaces the whole shared list with a store built from already sorted entries. Callers sort
// first, because the reference functions index the same vector and their positions must agree with
// the list's.
void SetList(const Entries& sorted) {
    AddressList().ReplaceAll(EntryStore(sorted));
}

// The plain definitions.
bool RefContains(const QString& entry, const QString& text) {
    // Both sides are upper-cased before the substring test, so mappings that change length apply:
    // "ß" becomes "SS" and is found in "STRASSE". Empty text is contained in every entry.
    return entry.toUpper().contains(text.toUpper());
}

// This is the linear reference for FindFirstContaining. It scans from max(0, from) to the end and
// returns the first matching index, or -1 if none matches. With from -5 and text "x.de" on the
// four-entry table list, the scan starts at 0 and returns 1. A from at or past the size returns -1
// without looking at any entry.
qsizetype RefFind(const Entries& list, const QString& text, qsizetype from) {
    for (qsizetype i = std::max<qsizetype>(0, from); i < qsizetype(list.size()); ++i) {
        if (RefContains(list[size_t(i)], text))
            return i;
    }
    return -1;
}

qsizetype RefPrefix(const Entries& list, const QString& prefix) {
    // lower_bound gives the first entry that AddressLess does not place before the prefix. That
    // entry counts only if it starts with the prefix, ignoring case; otherwise the result is -1,
    // even if a later entry matches.
    const auto place = std::lower_bound(list.begin(), list.end(), prefix, AddressLess{});
    if (place == list.end() || !place->startsWith(prefix, Qt::CaseInsensitive))
        return -1;
    return place - list.begin();
}

// This is the reference for KeepEntries. With keepMatching true it keeps the entries that contain
// the text (Show Only); with false it keeps the rest (Filter). It preserves their order.
Entries RefKeep(const Entries& list, const QString& text, bool keepMatching) {
    Entries out;
    for (const QString& e : list) {
        if (RefContains(e, text) == keepMatching)
            out.push_back(e);
    }
    return out;
}

// Letters whose upper case changes length or leaves ASCII (sharp s, long s,
// dotless i, Kelvin sign), Latin-1 and Greek pairs, one outside the BMP, and
// the separators of the store's image.
const QStringList kPieces = {
    u"a"_qs,      u"B"_qs,      u"i"_qs,      u"s"_qs,      u"S"_qs,
    u"k"_qs,      u"@"_qs,      u"."_qs,      u" "_qs,      u"gmail"_qs,
    u"GMail"_qs,  u"\u00df"_qs, u"\u017f"_qs, u"\u0131"_qs, u"\u212a"_qs,
    u"\u00e9"_qs, u"\u00c9"_qs, u"\u03c3"_qs, u"\u03a3"_qs, QString::fromUcs4(U"\U00010428")};

QString RandomText(QRandomGenerator& rng, int maxPieces) {
    QString s;
    // bounded(maxPieces + 1) yields 0 to maxPieces pieces, so the result can be empty; with
    // maxPieces 2 the text has zero, one or two pieces.
    const int n = rng.bounded(maxPieces + 1);
    for (int i = 0; i < n; ++i)
        s += kPieces[rng.bounded(int(kPieces.size()))];
    return s;
}

} // namespace

class TestListSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test function gets a new TestEnvironment, and cleanup destroys it, so no environment
    // outlives one test.
    void init() { env_ = std::make_unique<TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    void contains_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::newRow("case ignored") << u"ann@gmail.com"_qs << u"GMail"_qs << true;
        QTest::newRow("absent") << u"ann@gmx.de"_qs << u"gmail"_qs << false;
        QTest::newRow("empty text") << u"a@b.c"_qs << QString() << true;
        // The non-ASCII rows rely on full upper-casing: ß becomes SS, dotless ı becomes I, long ſ
        // becomes S and é becomes É. Each therefore matches its ASCII or capital counterpart.
        QTest::newRow("sharp s is SS") << u"strasse@x.de"_qs << u"\u00df"_qs << true;
        QTest::newRow("dotless i is I") << u"info@x.de"_qs << u"\u0131nfo"_qs << true;
        QTest::newRow("long s in entry") << u"\u017fam@x.de"_qs << u"sam"_qs << true;
        QTest::newRow("accents") << u"\u00e9lise@x.fr"_qs << u"\u00c9LISE"_qs << true;
    }
    void contains() {
        QFETCH(QString, entry);
        QFETCH(QString, text);
        QFETCH(bool, found);
        QCOMPARE(ContainsIgnoringCase(entry, text), found);
        // The same row is also run through the list search on a one-entry list, where a match can
        // only be at index 0.
        SetList({entry});
        QCOMPARE(FindFirstContaining(text, 0), found ? 0 : -1);
    }

    void find_data() {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("expected");
        const QStringList list{"a@gmail.com", "b@x.de", "c@gmail.com", "\u017f@gmail.com"};
        QTest::newRow("first") << list << u"GMAIL"_qs << qsizetype(0) << qsizetype(0);
        QTest::newRow("from skips") << list << u"gmail"_qs << qsizetype(1) << qsizetype(2);
        QTest::newRow("non-ascii entry") << list << u"s@"_qs << qsizetype(0) << qsizetype(3);
        QTest::newRow("past the end") << list << u"gmail"_qs << qsizetype(9) << qsizetype(-1);
        QTest::newRow("negative from") << list << u"x.de"_qs << qsizetype(-5) << qsizetype(1);
        // Here "c\r\nd" would span the end of one entry and the start of the next. Expecting -1
        // checks that a match never crosses entries.
        QTest::newRow("not across entries")
            << QStringList{"a@b.c", "d@e.f"} << u"c\r\nd"_qs << qsizetype(0) << qsizetype(-1);
        QTest::newRow("empty list") << QStringList{} << u"a"_qs << qsizetype(0) << qsizetype(-1);
    }
    void find() {
        QFETCH(QStringList, list);
        QFETCH(QString, text);
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, expected);
        const Entries sorted = Sorted(list);
        SetList(sorted);
        QCOMPARE(FindFirstContaining(text, from), expected);
        // The table value is also checked against RefFind, so an expected value that disagrees
        // with the plain definition fails too.
        QCOMPARE(RefFind(sorted, text, from), expected);
    }

    void prefix_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<qsizetype>("expected");
        QTest::newRow("first of several") << u"Jo"_qs << qsizetype(1);
        QTest::newRow("whole entry") << u"john@x.de"_qs << qsizetype(2);
        QTest::newRow("none") << u"k"_qs << qsizetype(-1);
        QTest::newRow("after the last") << u"zz"_qs << qsizetype(-1);
        // These rows assume the sorted order ann, joan, john, JOHN, éva. Matching ignores case, so
        // "Jo" lands on joan at 1, and "É" lands on éva at 4.
        QTest::newRow("non-ascii") << u"\u00c9"_qs << qsizetype(4);
    }
    void prefix() {
        QFETCH(QString, prefix);
        QFETCH(qsizetype, expected);
        SetList(Sorted({"ann@x.de", "joan@x.de", "john@x.de", "JOHN@x.de", "\u00e9va@x.fr"}));
        QCOMPARE(FirstWithPrefix(prefix), expected);
    }

    void keep_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("keepMatching");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("show only")
            << u"GMAIL"_qs << true << QStringList{"a@gmail.com", "c@gmail.com"};
        QTest::newRow("filter") << u"gmail"_qs << false
                                << QStringList{"b@x.de", "stra\u00dfe@x.de"};
        QTest::newRow("filter by SS")
            << u"ss"_qs << false << QStringList{"a@gmail.com", "b@x.de", "c@gmail.com"};
        QTest::newRow("show nothing") << u"zzz"_qs << true << QStringList{};
    }
    void keep() {
        QFETCH(QString, text);
        QFETCH(bool, keepMatching);
        QFETCH(QStringList, expected);
        const Entries list = Sorted({"a@gmail.com", "b@x.de", "c@gmail.com", "stra\u00dfe@x.de"});
        SetList(list);
        // The spy is created after SetList, so any reset that SetList causes is not counted. The
        // one expected reset must come from KeepEntries. KeepEntries returns the number of entries
        // removed.
        QSignalSpy resets(&AddressList(), &QAbstractItemModel::modelReset);
        QCOMPARE(KeepEntries(text, keepMatching), qsizetype(list.size()) - expected.size());
        QCOMPARE(AddressList().Store().ToStrings(), Entries(expected.begin(), expected.end()));
        QCOMPARE(resets.count(), 1);
    }

    // The fast paths against the plain definitions, on random lists long
    // enough to cross the search's blocks of entries.
    void matchesPlainDefinitions() {
        // A fixed seed makes a failing round repeat on every run.
        QRandomGenerator rng(31);
        for (int round = 0; round < 60; ++round) {
            // Every tenth round uses 9000 entries. The others use 0 to 79 entries, which includes
            // empty lists.
            const int count = round % 10 == 0 ? 9000 : rng.bounded(80);
            QStringList raw;
            for (int i = 0; i < count; ++i) // entries are never empty
                raw.append(kPieces[rng.bounded(int(kPieces.size()))] + RandomText(rng, 4));
            const Entries list = Sorted(raw);
            for (int t = 0; t < 20; ++t) {
                QString text = RandomText(rng, 2);
                // One text in three is cut from a real entry, so matches are common. mid with
                // length 0 gives an empty text. Upper-casing can lengthen the text, for example ß
                // to SS.
                if (t % 3 == 0 && !list.empty()) { // a piece of an entry, case changed
                    const QString& e = list[size_t(rng.bounded(int(list.size())))];
                    const int at = e.isEmpty() ? 0 : rng.bounded(int(e.size()));
                    text = e.mid(at, rng.bounded(4)).toUpper();
                }
                // The list is set again on each pass, because KeepEntries below replaces it with
                // the kept entries.
                SetList(list);
                // from ranges over 0 to the size inclusive, so a start with nothing left to search
                // is covered.
                const qsizetype from = rng.bounded(int(list.size()) + 1);
                QCOMPARE(FindFirstContaining(text, from), RefFind(list, text, from));
                QCOMPARE(FirstWithPrefix(text), RefPrefix(list, text));
                if (t % 4 == 0) {
                    const bool keepMatching = rng.bounded(2) == 0;
                    const Entries expected = RefKeep(list, text, keepMatching);
                    QCOMPARE(KeepEntries(text, keepMatching),
                             qsizetype(list.size() - expected.size()));
                    // QFAIL names the search text, so a mismatch on a long random list shows which
                    // text caused it.
                    if (AddressList().Store().ToStrings() != expected)
                        QFAIL(qPrintable(u"text '%1'"_qs.arg(text)));
                }
            }
        }
    }

private:
    std::unique_ptr<TestEnvironment> env_;
};

QTEST_MAIN(TestListSearch)
#include "tst_listsearch.moc"
