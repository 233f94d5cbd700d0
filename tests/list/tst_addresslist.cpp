// The address list model: validity and normal form, the list's order, and
// the bulk operations against the entry-by-entry rules on random input.
#include "TestSupport.h"
#include "core/list/AddressList.h"
#include "core/list/AddressValidation.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <map>

namespace {

using Entries = std::vector<QString>;

// Pieces that make equal-but-not-identical strings likely: case pairs in
// ASCII, Latin-1, Greek (with the final sigma), the long s and Kelvin sign
// that fold into ASCII, and a case pair outside the BMP.
const QStringList kPieces = {u"a"_qs,
                             u"A"_qs,
                             u"b"_qs,
                             u"B"_qs,
                             u"s"_qs,
                             u"S"_qs,
                             u"k"_qs,
                             u"@"_qs,
                             u"."_qs,
                             u" "_qs,
                             u"\t"_qs,
                             u"\u00e9"_qs,
                             u"\u00c9"_qs,
                             u"\u017f"_qs,
                             u"\u212a"_qs,
                             u"\u03c3"_qs,
                             u"\u03a3"_qs,
                             u"\u03c2"_qs,
                             QString::fromUcs4(U"\U00010400"),
                             QString::fromUcs4(U"\U00010428")};

// Builds a random string from 0 to maxPieces pieces, each drawn uniformly from kPieces, after an
// optional fixed prefix. A piece can be two UTF-16 units, so the length in units can exceed the
// piece count.
QString RandomString(QRandomGenerator& rng, int maxPieces) {
    QString s;
    // Long shared prefixes reach past the sort key's first 18 units.
    if (rng.bounded(4) == 0)
        s = rng.bounded(2) ? u"abcdefghij.klmnopqrst@"_qs : u"ABCDEFGHIJ.KLMNOPQRST@"_qs;
    // bounded(maxPieces + 1) yields 0..maxPieces inclusive, so empty strings and prefix-only
    // strings occur.
    const int n = rng.bounded(maxPieces + 1);
    for (int i = 0; i < n; ++i)
        s += kPieces[rng.bounded(int(kPieces.size()))];
    return s;
}

Entries RandomStrings(QRandomGenerator& rng, int count, int maxPieces) {
    Entries out;
    for (int i = 0; i < count; ++i)
        out.push_back(RandomString(rng, maxPieces));
    return out;
}

// Reduces a three-way compare result to -1, 0 or 1, so functions that return different magnitudes
// can be matched. For example, Sign(-7) is 0 - 1 = -1.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// The single-entry rules, literally.
qsizetype RefInsert(Entries& list, const QString& entry) {
    const auto place = std::lower_bound(list.begin(), list.end(), entry, AddressLess{});
    const qsizetype row = place - list.begin();
    list.insert(place, entry);
    return row;
}

// Inserts entries one at a time. With filter on, a just-inserted entry is taken out again when the
// entry right after it is the identical string. Only kept entries count, and progress gets every
// tenth count.
qsizetype RefInsertMany(Entries& list, const Entries& entries, bool filter,
                        QList<qsizetype>* progress) {
    qsizetype count = 0;
    for (const QString& e : entries) {
        const qsizetype row = RefInsert(list, e);
        if (filter && row + 1 < qsizetype(list.size()) && list[size_t(row + 1)] == e) {
            list.erase(list.begin() + row);
            continue;
        }
        // With 25 kept entries, progress receives 10 and 20 and nothing for the last five.
        if (++count % 10 == 0 && progress)
            progress->append(count);
    }
    return count;
}

// Rows may repeat and come in any order, and each must lie in 0..size-1. Marking them in a flag
// vector counts a repeated row once, and erasing from the back keeps the indices of rows still to
// be erased valid.
void RefRemoveRows(Entries& list, const std::vector<qsizetype>& rows) {
    std::vector<bool> selected(list.size(), false);
    for (qsizetype r : rows)
        selected[size_t(r)] = true;
    // Selecting every row takes the clear path, which leaves the same empty list as erasing row by
    // row.
    if (std::count(selected.begin(), selected.end(), true) == qsizetype(list.size())) {
        list.clear();
        return;
    }
    for (size_t i = list.size(); i-- > 0;) {
        if (selected[i])
            list.erase(list.begin() + qsizetype(i));
    }
}

qsizetype RefRemoveDuplicates(Entries& list) {
    const size_t before = list.size();
    QString previous;
    for (size_t i = list.size(); i-- > 0;) {
        const QString key = NormalizeAddress(list[i]);
        if (key != previous)
            previous = key;
        else
            list.erase(list.begin() + qsizetype(i));
    }
    return qsizetype(before - list.size());
}

// The reference sorted list. Equal entries end up with later ones first, because each insert goes
// before its equals.
Entries SortedByInsert(const Entries& entries) {
    Entries list;
    for (const QString& e : entries)
        RefInsert(list, e);
    return list;
}

} // namespace

// Each test slot runs with a fresh TestEnvironment made by init and dropped by cleanup.
class TestAddressList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { env_ = std::make_unique<TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    // The rows show that an '@' and a '.' anywhere, in either order, make an address valid.
    // Padding blanks do not count against it, while empty and blank-only text are invalid.
    void isValidAddress_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << u"john@example.com"_qs << true;
        QTest::newRow("at then dot only") << u"@."_qs << true;
        QTest::newRow("dot before at") << u"first.last@localhost"_qs << true;
        QTest::newRow("no dot") << u"name@localhost"_qs << false;
        QTest::newRow("no at") << u"first.last"_qs << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("spaces only") << u"    "_qs << false;
        QTest::newRow("padded") << u"  A@B.C\t"_qs << true;
    }
    void isValidAddress() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(IsValidAddress(text), valid);
    }

    // The normal form trims spaces and tabs at the ends and lowercases letters, non-ASCII ones
    // included. Inner blanks and other control characters are kept.
    void normalizeAddress_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normal");
        QTest::newRow("unchanged") << u"a@b.c"_qs << u"a@b.c"_qs;
        QTest::newRow("case and spaces") << u"  John@Example.COM  "_qs << u"john@example.com"_qs;
        QTest::newRow("tabs trimmed") << u"\t a@b.c \t"_qs << u"a@b.c"_qs;
        QTest::newRow("inner blanks kept") << u" a b@c.d\te "_qs << u"a b@c.d\te"_qs;
        QTest::newRow("non-ascii") << u" J\u00dcRGEN@\u00c9.DE"_qs << u"j\u00fcrgen@\u00e9.de"_qs;
        QTest::newRow("other controls kept") << u"\na@b.c\r"_qs << u"\na@b.c\r"_qs;
    }
    void normalizeAddress() {
        QFETCH(QString, text);
        QFETCH(QString, normal);
        QCOMPARE(NormalizeAddress(text), normal);
    }

    // The fast path must order exactly like Qt's case-insensitive compare.
    void compareMatchesQt() {
        // A fixed seed makes any failing pair reproducible.
        QRandomGenerator rng(7);
        for (int i = 0; i < 200000; ++i) {
            const QString a = RandomString(rng, 12);
            QString b = (i % 3 == 0) ? a : RandomString(rng, 12);
            // Every third pair makes b a copy of a with one unit replaced by the first unit of a
            // random piece. For the two non-BMP pieces that unit is a lone high surrogate, so
            // unpaired surrogates are compared as well.
            if (i % 3 == 0 && !b.isEmpty())
                b[rng.bounded(int(b.size()))] = kPieces[rng.bounded(int(kPieces.size()))][0];
            const int expected = Sign(a.compare(b, Qt::CaseInsensitive));
            if (Sign(CompareAddresses(a, b)) != expected)
                QFAIL(qPrintable(u"'%1' vs '%2'"_qs.arg(a, b)));
            // The equality test on the UTF-8 forms agrees (the Kelvin sign
            // equals "k" in fewer bytes).
            if (SameAddress(a.toUtf8(), b.toUtf8()) != (expected == 0))
                QFAIL(qPrintable(u"same: '%1' vs '%2'"_qs.arg(a, b)));
        }
        // Two fixed cases: strings differing only in case compare equal, and a proper prefix sorts
        // before the longer string.
        QCOMPARE(Sign(CompareAddresses(u"abcdefgh@x.com"_qs, u"ABCDEFGH@X.COM"_qs)), 0);
        QCOMPARE(Sign(CompareAddresses(u"a@b.c"_qs, u"a@b.cd"_qs)), -1);
    }

    void insertGoesBeforeEqual() {
        AddressListModel model;
        QCOMPARE(model.Insert(u"b@x.com"_qs), 0);
        QCOMPARE(model.Insert(u"a@x.com"_qs), 0);
        QCOMPARE(model.Insert(u"B@X.COM"_qs), 1);
        QCOMPARE(model.Store().ToStrings(), (Entries{u"a@x.com"_qs, u"B@X.COM"_qs, u"b@x.com"_qs}));
    }

    // The four round types alternate: round % 4 of 0 is filtered and normalized, 1 is normalized
    // only, 2 is filtered only, and 3 is neither. The model must match the reference in list, kept
    // count and every progress call.
    void insertManyMatchesOneByOne() {
        QRandomGenerator rng(11);
        for (int round = 0; round < 600; ++round) {
            const bool filter = round % 2 == 0;
            const bool normalized = round % 4 < 2;
            Entries existing = RandomStrings(rng, rng.bounded(40), 4);
            Entries added = RandomStrings(rng, rng.bounded(60), 4);
            // Normalizing folds case and padding together, so added entries collide exactly more
            // often and the filter has something to drop.
            if (normalized) {
                for (QString& e : added)
                    e = NormalizeAddress(e);
            }
            Entries expected = SortedByInsert(existing);
            QList<qsizetype> expectedProgress;
            const qsizetype expectedCount =
                RefInsertMany(expected, added, filter, &expectedProgress);

            AddressListModel model;
            model.ReplaceAll(EntryStore(SortedByInsert(existing)));
            QList<qsizetype> progress;
            const qsizetype count =
                model.InsertMany(added, filter, [&](qsizetype n) { progress.append(n); });
            QCOMPARE(model.Store().ToStrings(), expected);
            QCOMPARE(count, expectedCount);
            QCOMPARE(progress, expectedProgress);
        }
    }

    // Large inserts take the sort's two-thread path; the one-by-one rules
    // give the same list as: per group of equal entries, an added entry is
    // dropped (filter on) when the group's current head is exactly it, and
    // the kept ones go before the group's older entries, latest first.
    void largeInsertMatchesTheRules_data() {
        QTest::addColumn<bool>("filter");
        QTest::newRow("filter off") << false;
        QTest::newRow("filter on") << true;
    }
    void largeInsertMatchesTheRules() {
        QFETCH(bool, filter);
        QRandomGenerator rng(13);
        const Entries existing = SortedByInsert(RandomStrings(rng, 300, 2));
        const Entries added = RandomStrings(rng, 150000, 3);

        // The map compares keys with AddressLess, so all equal entries share one slot. Its value
        // is that group's current head.
        std::map<QString, QString, AddressLess> head;
        for (auto it = existing.rbegin(); it != existing.rend(); ++it)
            head[*it] = *it; // the first of each group wins
        Entries kept;
        for (const QString& e : added) {
            auto h = head.find(e);
            // A kept entry becomes the new head, because one-by-one it would be inserted before
            // the whole group.
            if (filter && h != head.end() && h->second == e)
                continue;
            if (h == head.end())
                head.emplace(e, e);
            else
                h->second = e;
            kept.push_back(e);
        }
        // stable_sort keeps this order within each group. Kept entries x1 then x2 come out as x2,
        // x1, followed by the group's existing entries.
        Entries expected(kept.rbegin(), kept.rend());
        expected.insert(expected.end(), existing.begin(), existing.end());
        std::stable_sort(expected.begin(), expected.end(), AddressLess{});

        AddressListModel model;
        model.ReplaceAll(EntryStore(existing));
        QCOMPARE(model.InsertMany(added, filter, nullptr), qsizetype(kept.size()));
        QVERIFY(model.Store().ToStrings() == expected);
    }

    // Growing from heap memory into a mapping of its own, and remapping that
    // (in place or moved), keeps every byte; copies and moves keep them too.
    void rawBufferKeepsContentsAcrossGrowth() {
        // The buffer grows in four steps totalling 10,901,000 elements. Each element is its index
        // times a constant in wrapping uint32 arithmetic, so any element that moves or is lost
        // fails the later check.
        RawBuffer<uint32_t> a;
        uint32_t next = 0;
        for (size_t step : {size_t(1000), size_t(900000), size_t(3000000), size_t(7000000)}) {
            for (size_t i = 0; i < step; ++i)
                a.push_back(next++ * 2654435761u);
            RawBuffer<uint32_t> blocker; // takes the addresses after a, so it must move
            blocker.resize(step);
            // The blocker is written and then destroyed at the end of each step, so the addresses
            // it used are touched between growths.
            std::memset(blocker.data(), 0xAB, step * sizeof(uint32_t));
        }
        // The moved-to buffer is checked against the original, which tests copy construction and
        // move construction together.
        RawBuffer<uint32_t> copy(a);
        RawBuffer<uint32_t> moved(std::move(copy));
        QCOMPARE(moved.size(), size_t(next));
        for (uint32_t i = 0; i < next; ++i)
            if (a[i] != i * 2654435761u || moved[i] != a[i])
                QFAIL(qPrintable(QStringLiteral("byte lost at %1").arg(i)));
    }

    void removeRowsMatchesOneByOne() {
        QRandomGenerator rng(12);
        for (int round = 0; round < 400; ++round) {
            const Entries list = SortedByInsert(RandomStrings(rng, rng.bounded(50), 3));
            std::vector<qsizetype> rows;
            // An empty list takes no picks, so no row can index into it. Otherwise up to twice the
            // size in picks are made, with repeats and in any order.
            const int picks = list.empty() ? 0 : rng.bounded(int(list.size()) * 2);
            for (int i = 0; i < picks; ++i)
                rows.push_back(rng.bounded(int(list.size())));
            if (round % 10 == 0) { // Select All
                rows.clear();
                for (qsizetype r = qsizetype(list.size()); r-- > 0;)
                    rows.push_back(r);
            }
            Entries expected = list;
            RefRemoveRows(expected, rows);

            AddressListModel model;
            model.ReplaceAll(EntryStore(list));
            model.RemoveRows(rows);
            QCOMPARE(model.Store().ToStrings(), expected);
        }
    }

    // Besides matching the reference list and count, the model must emit exactly one modelReset
    // when anything is removed and none otherwise.
    void removeDuplicatesMatchesOneByOne() {
        QRandomGenerator rng(13);
        for (int round = 0; round < 600; ++round) {
            const Entries list = SortedByInsert(RandomStrings(rng, rng.bounded(60), 3));
            Entries expected = list;
            const qsizetype expectedRemoved = RefRemoveDuplicates(expected);

            AddressListModel model;
            model.ReplaceAll(EntryStore(list));
            QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
            QCOMPARE(model.RemoveDuplicates(), expectedRemoved);
            QCOMPARE(model.Store().ToStrings(), expected);
            QCOMPARE(resets.count(), expectedRemoved > 0 ? 1 : 0);
        }
    }

    void removeDuplicates_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two equal") << QStringList{"a@b.c", "a@b.c"} << QStringList{"a@b.c"};
        QTest::newRow("none") << QStringList{"a@b.c", "b@b.c"} << QStringList{"a@b.c", "b@b.c"};
        QTest::newRow("case: lower one stays")
            << QStringList{"A@B.C", "a@b.c"} << QStringList{"a@b.c"};
        QTest::newRow("three in a row")
            << QStringList{"x@y.z", "x@y.z", "X@Y.Z"} << QStringList{"X@Y.Z"};
        QTest::newRow("leading space apart")
            << QStringList{" a@b.c", "a@a.a", "a@b.c"} << QStringList{" a@b.c", "a@a.a", "a@b.c"};
    }
    // The checks hold only if all three AddressList() calls reach the same list. The expected
    // count is the drop in size.
    void removeDuplicates() {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, expected);
        AddressList().ReplaceAll(EntryStore(Entries(entries.begin(), entries.end())));
        QCOMPARE(AddressList().RemoveDuplicates(), entries.size() - expected.size());
        QCOMPARE(AddressList().Store().ToStrings(), Entries(expected.begin(), expected.end()));
    }

    // The tester follows the model's signals through a mixed sequence of changes and fails the
    // test on any inconsistency it reports.
    void modelTester() {
        AddressListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QRandomGenerator rng(14);
        model.InsertMany(RandomStrings(rng, 50, 3), true);
        model.Insert(u"m@n.o"_qs);
        model.RemoveAt(0);
        // Row 3 is listed twice; RemoveRows accepts repeated rows.
        model.RemoveRows({1, 3, 5, 3});
        model.RemoveDuplicates();
        model.InsertMany(RandomStrings(rng, 30, 3), false);
        QCOMPARE(model.rowCount(), int(model.Count()));
        QCOMPARE(model.data(model.index(0)).toString(), model.At(0));
        model.Clear();
        QCOMPARE(model.rowCount(), 0);
    }

private:
    // Recreated before each test slot.
    std::unique_ptr<TestEnvironment> env_;
};

QTEST_MAIN(TestAddressList)
#include "tst_addresslist.moc"
