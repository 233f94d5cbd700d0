// The list file: line ends, normal form, encodings, duplicates, progress,
// the written format, and saving that never destroys the old file.
#include "TestSupport.h"
#include "core/list/AddressList.h"
#include "core/list/AddressValidation.h"
#include "core/list/ListFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Entries = std::vector<QString>;

Entries Strings(const QStringList& list) {
    return Entries(list.begin(), list.end());
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Loading line by line as the rules say: split, test, normalise, insert,
// drop when the neighbour below is exactly equal.
Entries RefLoad(const QByteArray& data, bool filter, QList<qsizetype>* progress) {
    QList<QByteArray> lines;
    QByteArray line;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            lines.append(line);
            line.clear();
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    if (!lines.isEmpty() && lines[0].startsWith("\xEF\xBB\xBF"))
        lines[0].remove(0, 3);

    Entries list;
    qsizetype count = 0;
    for (const QByteArray& bytes : lines) {
        const QString text = DecodeListLine(bytes);
        if (!IsValidAddress(text))
            continue;
        const QString entry = NormalizeAddress(text);
        const auto place = std::lower_bound(list.begin(), list.end(), entry, AddressLess{});
        const auto row = place - list.begin();
        list.insert(place, entry);
        if (filter && row + 1 < qsizetype(list.size()) && list[size_t(row + 1)] == entry) {
            list.erase(list.begin() + row);
            continue;
        }
        if (++count % 10 == 0)
            progress->append(count);
    }
    return list;
}

Entries Numbered(int count) {
    Entries out;
    for (int i = 0; i < count; ++i)
        out.push_back(u"user%1@example.com"_qs.arg(i, 4, 10, QChar(u'0')));
    return out;
}

} // namespace

class TestListFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { env_ = std::make_unique<TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    void parse_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("CR LF") << QByteArray("b@x.de\r\na@x.de\r\n") << true
                               << QStringList{"a@x.de", "b@x.de"};
        QTest::newRow("lone LF ends a line")
            << QByteArray("b@x.de\na@x.de\n") << true << QStringList{"a@x.de", "b@x.de"};
        QTest::newRow("lone CR keeps next char")
            << QByteArray("b@x.de\ra@x.de") << true << QStringList{"a@x.de", "b@x.de"};
        QTest::newRow("CR CR LF is an empty line")
            << QByteArray("b@x.de\r\r\na@x.de") << true << QStringList{"a@x.de", "b@x.de"};
        QTest::newRow("LF CR is two line ends")
            << QByteArray("b@x.de\n\ra@x.de\n") << true << QStringList{"a@x.de", "b@x.de"};
        QTest::newRow("trim and lower")
            << QByteArray("  John@Example.COM \t\r\n") << true << QStringList{"john@example.com"};
        QTest::newRow("invalid lines skipped")
            << QByteArray("\r\nname@localhost\r\nfirst.last\r\n   \r\n@.\r\n") << true
            << QStringList{"@."};
        QTest::newRow("empty list file") << QByteArray("\r\n") << true << QStringList{};
        QTest::newRow("empty file") << QByteArray() << false << QStringList{};
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "a@b.c\r\n")
                                         << true << QStringList{"a@b.c"};
        QTest::newRow("utf-8") << QByteArray("J\xC3\x9CRGEN@B\xC3\x84R.DE\r\n") << true
                               << QStringList{u"j\u00fcrgen@b\u00e4r.de"_qs};
        QTest::newRow("windows-1252 line")
            << QByteArray("J\xDCrgen@x.de\r\n\x80"
                          "a@x.de\r\nutf\xC3\xA9@x.de")
            << true
            << QStringList{u"j\u00fcrgen@x.de"_qs, u"utf\u00e9@x.de"_qs, u"\u20aca@x.de"_qs};
        QTest::newRow("five times, filter on")
            << QByteArray("a@b.c\r\n").repeated(5) << true << QStringList{"a@b.c"};
        QTest::newRow("five times, filter off")
            << QByteArray("a@b.c\r\n").repeated(5) << false << QStringList(5, u"a@b.c"_qs);
        QTest::newRow("case variants, filter on")
            << QByteArray("A@B.C\r\na@b.c\r\n a@B.c\r\n") << true << QStringList{"a@b.c"};
    }
    void parse() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(ParseListBytes(bytes, filter, {}).entries.ToStrings(), Strings(expected));
        const QString path = env_->TempPath(u"list.txt"_qs);
        QVERIFY(WriteBytes(path, bytes));
        const ListReadResult read = ReadListFile(path, filter, {});
        QCOMPARE(read.status, ListReadResult::Ok);
        QCOMPARE(read.entries.ToStrings(), Strings(expected));
    }

    void decodeLine_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("a@b.c") << u"a@b.c"_qs;
        QTest::newRow("utf-8 2 and 4 bytes")
            << QByteArray("\xC3\xA9\xF0\x90\x90\x80") << QString::fromUcs4(U"\u00e9\U00010400");
        QTest::newRow("1252 specials")
            << QByteArray("\x80\x81\x8A\x9F\xA0\xFF") << u"\u20ac\u0081\u0160\u0178\u00a0\u00ff"_qs;
        QTest::newRow("overlong is 1252") << QByteArray("\xC0\xAF") << u"\u00c0\u00af"_qs;
        QTest::newRow("surrogate is 1252")
            << QByteArray("\xED\xA0\x80") << u"\u00ed\u00a0\u20ac"_qs;
        QTest::newRow("mark inside a line kept")
            << QByteArray("\xEF\xBB\xBF\ta") << u"\ufeff\ta"_qs;
        QTest::newRow("truncated is 1252") << QByteArray("a\xC3") << u"a\u00c3"_qs;
    }
    void decodeLine() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(DecodeListLine(bytes), text);
    }

    // The count the status text shows counts added addresses only.
    void progress_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("filter");
        QTest::addColumn<QList<qsizetype>>("calls");
        QByteArray distinct25;
        for (int i = 0; i < 25; ++i)
            distinct25 += "u" + QByteArray::number(i) + "@x.de\r\n";
        QTest::newRow("25, filter off") << distinct25 << false << QList<qsizetype>{10, 20};
        QTest::newRow("25, filter on") << distinct25 << true << QList<qsizetype>{10, 20};
        QTest::newRow("25 twice, filter on")
            << distinct25 + distinct25 << true << QList<qsizetype>{10, 20};
        QTest::newRow("same five times")
            << QByteArray("a@b.c\r\n").repeated(5) << true << QList<qsizetype>{};
        QTest::newRow("invalid not counted")
            << QByteArray("a@b.c\r\nnot valid\r\n").repeated(12) << false << QList<qsizetype>{10};
    }
    void progress() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, filter);
        QFETCH(QList<qsizetype>, calls);
        QList<qsizetype> seen;
        ParseListBytes(bytes, filter, [&](qsizetype n) { seen.append(n); });
        QCOMPARE(seen, calls);
    }

    void parseMatchesLineByLine() {
        const QList<QByteArray> pieces = {
            "a",    "A",    "b",        "@",        ".",        " ", "\t", "\r",           "\n",
            "\r\n", "\xE9", "\xC3\xA9", "\xC3\x89", "\xC5\xBF", "s", "S",  "\xEF\xBB\xBF", "\x80"};
        QRandomGenerator rng(21);
        for (int round = 0; round < 1500; ++round) {
            QByteArray data;
            const int n = rng.bounded(120);
            for (int i = 0; i < n; ++i)
                data += pieces[rng.bounded(int(pieces.size()))];
            const bool filter = round % 2 == 0;
            QList<qsizetype> expectedProgress;
            const Entries expected = RefLoad(data, filter, &expectedProgress);
            QList<qsizetype> seen;
            const ListReadResult read =
                ParseListBytes(data, filter, [&](qsizetype c) { seen.append(c); });
            if (read.entries.ToStrings() != expected)
                QFAIL(qPrintable("input: " + data.toPercentEncoding()));
            QCOMPARE(seen, expectedProgress);
        }
    }

    // Lines and CR LF pairs cut by the reader's 1 MiB blocks.
    void largeFileAcrossBlocks() {
        QByteArray data;
        int i = 0;
        while (data.size() < (3 << 20)) {
            data += "Line" + QByteArray::number(i) + "@Example.com" + (i % 3 ? "\r\n" : "\r");
            ++i;
        }
        const qsizetype block = 1 << 20;
        data.replace(block - 1, 2, "\r\n"); // a CR LF pair split by a block end
        data.replace(2 * block - 3, 4, "\r\r\n\n");
        const QString path = env_->TempPath(u"big.txt"_qs);
        QVERIFY(WriteBytes(path, data));
        for (const bool filter : {false, true}) {
            QList<qsizetype> fromFile;
            QList<qsizetype> fromMemory;
            const ListReadResult read =
                ReadListFile(path, filter, [&](qsizetype c) { fromFile.append(c); });
            const ListReadResult parsed =
                ParseListBytes(data, filter, [&](qsizetype c) { fromMemory.append(c); });
            QCOMPARE(read.status, ListReadResult::Ok);
            QVERIFY(read.entries.Count() > 100000);
            QVERIFY(read.entries == parsed.entries);
            QCOMPARE(fromFile, fromMemory);
        }
    }

    void readErrors() {
        const ListReadResult missing = ReadListFile(env_->TempPath(u"gone.txt"_qs), true, {});
        QCOMPARE(missing.status, ListReadResult::NotFound);
        QCOMPARE(missing.errorNumber, ENOENT);
        QVERIFY(missing.entries.IsEmpty());

        const QString folder = env_->TempPath(u"folder"_qs);
        QVERIFY(QDir().mkpath(folder));
        const ListReadResult dir = ReadListFile(folder, true, {});
        QCOMPARE(dir.status, ListReadResult::OpenFailed);
        QVERIFY(dir.errorNumber != 0);
        QVERIFY(!dir.errorDescription.isEmpty());
    }

    void format_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("100") << 100;
        QTest::newRow("200") << 200;
        QTest::newRow("201") << 201;
    }
    void format() {
        QFETCH(int, count);
        const Entries entries = Numbered(count);
        QByteArray expected;
        for (const QString& e : entries)
            expected += e.toUtf8() + "\r\n";
        if (count == 0)
            expected = "\r\n";
        QCOMPARE(FormatListFile(EntryStore(entries)), expected);

        const QString path = env_->TempPath(u"saved.txt"_qs);
        const ListWriteResult written = WriteListFile(path, EntryStore(entries));
        QVERIFY(written.ok);
        QCOMPARE(ReadAll(path), expected);
        QCOMPARE(ReadListFile(path, true, {}).entries.ToStrings(), entries);
    }

    void formatUtf8() {
        const Entries entries{u"j\u00fcrgen@x.de"_qs, u"a@b.c"_qs,
                              QString::fromUcs4(U"\U00010428@x.de")};
        QCOMPARE(FormatListFile(EntryStore(entries)),
                 QByteArray("j\xC3\xBCrgen@x.de\r\na@b.c\r\n\xF0\x90\x90\xA8@x.de\r\n"));
    }

    // A write that fails part way leaves the old file as it was.
    void failedSaveKeepsOldFile() {
        const QString path = env_->TempPath(u"keep.txt"_qs);
        QVERIFY(WriteBytes(path, "old@list.com\r\n"));
        struct rlimit old {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const ListWriteResult written = WriteListFile(path, EntryStore(Numbered(100)));
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(!written.ok);
        QCOMPARE(written.errorNumber, EFBIG);
        QVERIFY2(written.errorDescription.contains(path), qPrintable(written.errorDescription));
        QCOMPARE(ReadAll(path), QByteArray("old@list.com\r\n"));
        QCOMPARE(QDir(env_->TempPath(QString())).entryList(QDir::Files), QStringList{"keep.txt"});
    }

    void saveIntoReadOnlyFolder() {
        if (geteuid() == 0)
            QSKIP("root may write into any folder");
        const QString folder = env_->TempPath(u"ro"_qs);
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + u"/list.txt"_qs;
        QVERIFY(WriteBytes(path, "old@list.com\r\n"));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        const ListWriteResult written = WriteListFile(path, EntryStore(Numbered(3)));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!written.ok);
        QVERIFY(written.errorNumber != 0);
        QVERIFY(written.errorDescription.contains(path));
        QCOMPARE(ReadAll(path), QByteArray("old@list.com\r\n"));
    }

    void saveIntoMissingFolder() {
        const QString path = env_->TempPath(u"no/such/folder/list.txt"_qs);
        const ListWriteResult written = WriteListFile(path, EntryStore(Numbered(3)));
        QVERIFY(!written.ok);
        QVERIFY(written.errorNumber != 0);
        QVERIFY2(written.errorDescription.contains(path), qPrintable(written.errorDescription));
    }

private:
    std::unique_ptr<TestEnvironment> env_;
};

QTEST_MAIN(TestListFile)
#include "tst_listfile.moc"
