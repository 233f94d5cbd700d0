// The list file: line ends, normal form, encodings, duplicates, progress,
// the written format, and saving that never destroys the old file.
#include "TestSupport.h"
#include "core/list/AddressList.h"
#include "core/list/AddressValidation.h"
#include "core/list/ListFile.h"
#include "core/list/SortedRuns.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <QStringEncoder>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Entries = std::vector<QString>;

// Copies a QStringList into the std::vector form named Entries, so that both sides of each
// comparison below have that type.
Entries Strings(const QStringList& list) {
    return Entries(list.begin(), list.end());
}

// On a failed open this returns a marker text instead of an empty array, so a missing file can
// never match an expected empty content.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// True only when the open succeeds and every byte is written; a short write counts as failure.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Loading line by line as the rules say: split, test, normalise, insert,
// drop when the neighbour below is exactly equal.
Entries RefLoad(const QByteArray& data, bool filter, QList<qsizetype>* progress) {
    // CR and LF each end a line, and a CR directly followed by LF counts as one line end. For
    // example, "b\r\r\na" gives the lines "b", "" and "a": the first CR ends "b", and the CR LF
    // pair ends an empty line.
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
    // Text after the last line end forms a final line. A file that ends in a line end adds no
    // empty line after it.
    if (!line.isEmpty())
        lines.append(line);
    // The byte order mark is stripped only from the start of the first line. A mark inside a later
    // line stays part of that line, as the decodeLine row "mark inside a line kept" expects.
    if (!lines.isEmpty() && lines[0].startsWith("\xEF\xBB\xBF"))
        lines[0].remove(0, 3);

    Entries list;
    // Counts kept entries, not lines read, so invalid lines and dropped duplicates never advance
    // it.
    qsizetype count = 0;
    for (const QByteArray& bytes : lines) {
        const QString text = DecodeListLine(bytes);
        if (!IsValidAddress(text))
            continue;
        const QString entry = NormalizeAddress(text);
        // lower_bound gives the first position not less than the entry, so a new entry goes before
        // every entry that AddressLess ranks equal to it. Among equal entries, a later line
        // therefore ends up earlier in the list.
        const auto place = std::lower_bound(list.begin(), list.end(), entry, AddressLess{});
        const auto row = place - list.begin();
        list.insert(place, entry);
        // Only the immediate neighbour below is checked, and only for exact string equality. An
        // entry that is equal under AddressLess but spelled differently sits in that place and
        // keeps the new entry.
        if (filter && row + 1 < qsizetype(list.size()) && list[size_t(row + 1)] == entry) {
            list.erase(list.begin() + row);
            continue;
        }
        // Reports after each tenth kept entry, with the running count. For example, 25 kept
        // entries give the calls 10 and 20.
        if (++count % 10 == 0)
            progress->append(count);
    }
    return list;
}

// The number is zero-padded to four digits, so string order matches numeric order (user0009 before
// user0010). The list is therefore already sorted and free of repeats.
Entries Numbered(int count) {
    Entries out;
    for (int i = 0; i < count; ++i)
        out.push_back(u"user%1@example.com"_qs.arg(i, 4, 10, QChar(u'0')));
    return out;
}

// WriteBom puts the byte order mark for the chosen byte order first, which is the mark the UTF-16
// rows are named after.
QByteArray Utf16(const QString& text, QStringConverter::Encoding encoding) {
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

// Writes `head`, then a hole of `hole` bytes, then `tail`; false when the
// file system cannot hold a file that large.
bool WriteSparse(const QString& path, const QByteArray& head, qint64 hole, const QByteArray& tail) {
    // O_TRUNC replaces whatever an earlier test step left at the path.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // ftruncate extends the file to head plus hole without writing the gap, which leaves a hole
    // that reads as zero bytes. pwrite then places tail just past it. The chain stops at the first
    // failing call, and close runs either way.
    bool ok = ::write(fd, head.constData(), size_t(head.size())) == head.size() &&
              ::ftruncate(fd, off_t(head.size() + hole)) == 0 &&
              ::pwrite(fd, tail.constData(), size_t(tail.size()), off_t(head.size() + hole)) ==
                  tail.size();
    ::close(fd);
    return ok;
}

// Runs `body` in a forked child, which an alarm ends should it hang, and
// gives its exit code, or minus the signal that ended it.
int InChild(const std::function<int()>& body) {
    // The child works on a copy of the test process, so resource limits it sets and signals that
    // kill it stay in the child.
    const pid_t pid = ::fork();
    // In the child, alarm sends SIGALRM after 60 seconds, whose default action ends a hung child.
    // _exit skips the exit handlers inherited from the parent.
    if (pid == 0) {
        ::alarm(60);
        ::_exit(body());
    }
    int status = 0;
    // Retries while the wait is interrupted by a signal.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A normal exit gives its code, and a signal gives its negated number. For example, a child
    // killed by SIGXFSZ yields -SIGXFSZ, and one ended by the alarm yields -SIGALRM.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The address space the process uses now, in bytes.
rlim_t AddressSpaceInUse() {
    // The first field of statm is the total program size in pages, and multiplying by the page
    // size gives bytes. When statm is unreadable this returns 0, so callers' limits shrink to just
    // their added margin.
    QFile statm(u"/proc/self/statm"_qs);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return rlim_t(statm.readAll().split(' ').value(0).toULongLong()) *
           rlim_t(::sysconf(_SC_PAGESIZE));
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name.
class TestListFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test gets a fresh TestEnvironment, so the files made under TempPath do not carry over
    // between tests.
    void init() { env_ = std::make_unique<TestEnvironment>(); }
    void cleanup() {
        // Puts the run size back to 0, the value the "one run" rows use, so a small run size set
        // by one test does not reach the next.
        SortedRunBuilder::SetRunBytes(0);
        env_.reset();
    }

    // Each expected list is in sorted order whatever the order of the input lines.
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
        // LF then CR are two separate line ends, giving one empty line.
        QTest::newRow("LF CR is two line ends")
            << QByteArray("b@x.de\n\ra@x.de\n") << true << QStringList{"a@x.de", "b@x.de"};
        QTest::newRow("trim and lower")
            << QByteArray("  John@Example.COM \t\r\n") << true << QStringList{"john@example.com"};
        // Of these lines only "@." is accepted, while "name@localhost" and "first.last" are
        // skipped like the blank lines.
        QTest::newRow("invalid lines skipped")
            << QByteArray("\r\nname@localhost\r\nfirst.last\r\n   \r\n@.\r\n") << true
            << QStringList{"@."};
        // A file holding only a line end and a wholly empty file both load to an empty list.
        QTest::newRow("empty list file") << QByteArray("\r\n") << true << QStringList{};
        QTest::newRow("empty file") << QByteArray() << false << QStringList{};
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "a@b.c\r\n")
                                         << true << QStringList{"a@b.c"};
        // fromUcs4 is needed because one character lies outside the Basic Multilingual Plane and
        // takes a surrogate pair in UTF-16. The "no address" line is skipped.
        const QString utf16Text = QString::fromUcs4(U"B@x.de\r\nJ\u00dcrgen@B\u00e4r.de\r\n"
                                                    U"\U00010428@x.de\r\nno address\r\n");
        const QStringList utf16Entries{u"b@x.de"_qs, u"j\u00fcrgen@b\u00e4r.de"_qs,
                                       QString::fromUcs4(U"\U00010428@x.de")};
        // The little-endian row runs with the filter on and the big-endian row with it off, so
        // each setting meets UTF-16 once.
        QTest::newRow("utf-16 LE with byte order mark")
            << Utf16(utf16Text, QStringConverter::Utf16LE) << true << utf16Entries;
        QTest::newRow("utf-16 BE with byte order mark")
            << Utf16(utf16Text, QStringConverter::Utf16BE) << false << utf16Entries;
        QTest::newRow("utf-8") << QByteArray("J\xC3\x9CRGEN@B\xC3\x84R.DE\r\n") << true
                               << QStringList{u"j\u00fcrgen@b\u00e4r.de"_qs};
        // Each line is decoded on its own, so one file can mix UTF-8 lines with windows-1252
        // lines.
        QTest::newRow("windows-1252 line")
            << QByteArray("J\xDCrgen@x.de\r\n\x80"
                          "a@x.de\r\nutf\xC3\xA9@x.de")
            << true
            << QStringList{u"j\u00fcrgen@x.de"_qs, u"utf\u00e9@x.de"_qs, u"\u20aca@x.de"_qs};
        QTest::newRow("five times, filter on")
            << QByteArray("a@b.c\r\n").repeated(5) << true << QStringList{"a@b.c"};
        // With the filter off, all five copies stay.
        QTest::newRow("five times, filter off")
            << QByteArray("a@b.c\r\n").repeated(5) << false << QStringList(5, u"a@b.c"_qs);
        // The case variants and the leading space normalise to one entry, and the filter then
        // drops the exact repeats.
        QTest::newRow("case variants, filter on")
            << QByteArray("A@B.C\r\na@b.c\r\n a@B.c\r\n") << true << QStringList{"a@b.c"};
    }
    // The in-memory parser and the file reader must give the same result for the same bytes; {}
    // passes no progress callback.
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

    // Valid UTF-8 decodes as UTF-8. An overlong form, an encoded surrogate or a cut-off sequence
    // makes the whole line decode as windows-1252 instead, as the expected texts show.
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
        // DecodeListLine keeps a byte order mark; only the loader strips one, and only at the
        // start of the file.
        QTest::newRow("mark inside a line kept")
            << QByteArray("\xEF\xBB\xBF\ta") << u"\ufeff\ta"_qs;
        // The ASCII 'a' stays as it is in the windows-1252 fallback.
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
        // Five identical lines with the filter on keep one entry, so no report is made.
        QTest::newRow("same five times")
            << QByteArray("a@b.c\r\n").repeated(5) << true << QList<qsizetype>{};
        // With the filter off, twelve valid lines give one report at 10; the twelve invalid lines
        // add nothing.
        QTest::newRow("invalid not counted")
            << QByteArray("a@b.c\r\nnot valid\r\n").repeated(12) << false << QList<qsizetype>{10};
    }
    void progress() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, filter);
        QFETCH(QList<qsizetype>, calls);
        QList<qsizetype> seen;
        // The callback records each count it is given, in order.
        ParseListBytes(bytes, filter, [&](qsizetype n) { seen.append(n); });
        QCOMPARE(seen, calls);
    }

    // Runs of a few bytes make the loader merge many sorted runs, with
    // duplicates and equal entries spread across them.
    void parseMatchesLineByLine_data() {
        QTest::addColumn<int>("runBytes");
        QTest::newRow("one run") << 0;
        // Runs of 24 bytes hold only a line or two each, so almost every line starts a new run.
        QTest::newRow("many runs") << 24;
    }
    void parseMatchesLineByLine() {
        QFETCH(int, runBytes);
        SortedRunBuilder::SetRunBytes(size_t(runBytes));
        // Random joins of these fragments produce every kind of line end, byte order marks in
        // mid-file, broken UTF-8 sequences and many invalid lines.
        const QList<QByteArray> pieces = {
            "a",    "A",    "b",        "@",        ".",        " ", "\t", "\r",           "\n",
            "\r\n", "\xE9", "\xC3\xA9", "\xC3\x89", "\xC5\xBF", "s", "S",  "\xEF\xBB\xBF", "\x80"};
        // Whole lines that compare equal without being equal (U+017F folds
        // to "s"), so that the order of equal entries and the filter show.
        const QList<QByteArray> lines = {"s@x.y\r\n",        "S@x.y\r\n",  "\xC5\xBF@x.y\r\n",
                                         "ss@x.y\r\n",       "s\xC5\xBF@x.y\n", "t@x.y\r\n",
                                         "\xC5\xBFs@x.y\r\n", "S@X.Y \r\n"};
        // A fixed seed makes a failing input repeat on every run.
        QRandomGenerator rng(21);
        for (int round = 0; round < 3000; ++round) {
            QByteArray data;
            // The first 1500 rounds join fragments, and the rest join whole lines, which give many
            // valid entries that are equal or that compare equal.
            const bool wholeLines = round >= 1500;
            const int n = rng.bounded(wholeLines ? 40 : 120);
            for (int i = 0; i < n; ++i)
                data += wholeLines ? lines[rng.bounded(int(lines.size()))]
                                   : pieces[rng.bounded(int(pieces.size()))];
            // The filter alternates with the round, so both kinds of input meet both settings.
            const bool filter = round % 2 == 0;
            QList<qsizetype> expectedProgress;
            const Entries expected = RefLoad(data, filter, &expectedProgress);
            QList<qsizetype> seen;
            const ListReadResult read =
                ParseListBytes(data, filter, [&](qsizetype c) { seen.append(c); });
            // The input is printed percent-encoded, so control bytes and non-ASCII bytes in it can
            // be copied into a new test row.
            if (read.entries.ToStrings() != expected)
                QFAIL(qPrintable("input: " + data.toPercentEncoding()));
            // Progress must match exactly: one call per tenth kept entry, with the same counts as
            // the line-by-line loader.
            QCOMPARE(seen, expectedProgress);
        }
    }

    // Enough lines that the sort spreads them by their first 16 bytes:
    // entries alike in those bytes and unlike after, shorter ones, case
    // variants, repeats, and non-ASCII before and after byte 16 (the long s
    // and the Kelvin sign compare equal to ASCII letters).
    void keyedSortMatchesLineByLine_data() {
        QTest::addColumn<bool>("filter");
        QTest::addColumn<int>("runBytes");
        QTest::newRow("filter off, one run") << false << 0;
        QTest::newRow("filter on, one run") << true << 0;
        QTest::newRow("filter off, many runs") << false << 4096;
        QTest::newRow("filter on, many runs") << true << 4096;
    }
    // Each local part joins zero to five pieces, so it ranges from empty to well past 16 bytes.
    // Three domains make repeats likely.
    void keyedSortMatchesLineByLine() {
        QFETCH(bool, filter);
        QFETCH(int, runBytes);
        SortedRunBuilder::SetRunBytes(size_t(runBytes));
        const QList<QByteArray> pieces = {"a", "B", "c", "aaaaaaaa", "abcdefghijklmnop", ".",
                                          "_", "9", "\xC5\xBF", "s", "\xE2\x84\xAA", "k",
                                          "\xC3\xA9"};
        QRandomGenerator rng(5);
        QByteArray data;
        for (int i = 0; i < 6000; ++i) {
            QByteArray local;
            const int n = rng.bounded(6);
            for (int p = 0; p < n; ++p)
                local += pieces[rng.bounded(int(pieces.size()))];
            data += local + "@x" + QByteArray::number(rng.bounded(3)) + ".y\r\n";
        }
        QList<qsizetype> progress;
        // The progress list is filled only because RefLoad needs one; it is not compared here.
        const Entries expected = RefLoad(data, filter, &progress);
        const ListReadResult read = ParseListBytes(data, filter, {});
        QCOMPARE(read.entries.ToStrings(), expected);
    }

    // A large list is merged in two halves at once, from many runs: the
    // result is the one a single run gives, also for entries that compare
    // equal without being equal and for repeats spread over both halves.
    void mergeInHalvesMatchesOneRun_data() {
        QTest::addColumn<bool>("filter");
        QTest::newRow("filter off") << false;
        QTest::newRow("filter on") << true;
    }
    // 300000 lines draw on 100000 names with four suffixes, so most names recur with exact repeats
    // and with variants that compare equal, spread through the whole input.
    void mergeInHalvesMatchesOneRun() {
        QFETCH(bool, filter);
        const QList<QByteArray> variants = {"s", "S", "\xC5\xBF", "t"};
        QRandomGenerator rng(7);
        QByteArray data;
        for (int i = 0; i < 300000; ++i) {
            const int name = rng.bounded(100000);
            data += "u" + QByteArray::number(name) + variants[rng.bounded(4)] + "@x.y\r\n";
        }
        // A 1 GiB run holds the whole input of a few megabytes, so this parse uses one run and
        // serves as the reference.
        SortedRunBuilder::SetRunBytes(size_t(1) << 30);
        const ListReadResult oneRun = ParseListBytes(data, filter, {});
        // Guards that the input really gives a large list.
        QVERIFY(oneRun.entries.Count() > 100000);
        // Small runs each in a mapping of their own, and runs large enough
        // to share huge pages (given back piecemeal as the merge passes).
        for (const size_t runBytes : {size_t(16) << 10, size_t(1) << 20}) {
            SortedRunBuilder::SetRunBytes(runBytes);
            const ListReadResult halves = ParseListBytes(data, filter, {});
            QCOMPARE(halves.status, ListReadResult::Ok);
            QCOMPARE(halves.entries.Count(), oneRun.entries.Count());
            // The lists are compared whole, so equal entries must also come out in the same order
            // as with one run.
            QVERIFY(halves.entries == oneRun.entries);
        }
    }

    // Lines and CR LF pairs cut by the reader's 1 MiB blocks.
    void largeFileAcrossBlocks() {
        QByteArray data;
        int i = 0;
        // Every third line, starting with the first, ends in a lone CR; the others end in CR LF.
        while (data.size() < (3 << 20)) {
            data += "Line" + QByteArray::number(i) + "@Example.com" + (i % 3 ? "\r\n" : "\r");
            ++i;
        }
        const qsizetype block = 1 << 20;
        // Overwrites two bytes so that the CR is the last byte of the first MiB and its LF is the
        // first byte of the second.
        data.replace(block - 1, 2, "\r\n"); // a CR LF pair split by a block end
        // From 2 MiB minus 3 this gives CR, CR LF, then an LF at exactly 2 MiB, so a line end
        // begins the third block.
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
            // With the filter off, progress must be identical from file and from memory. With it
            // on, only the properties checked below must hold.
            if (!filter) {
                QCOMPARE(fromFile, fromMemory);
                continue;
            }
            // A list this large is merged in two halves at once: the count
            // of kept entries comes every few thousand, rising, up to the end.
            for (const QList<qsizetype>& seen : {fromFile, fromMemory}) {
                QVERIFY(!seen.isEmpty());
                QVERIFY(std::is_sorted(seen.begin(), seen.end()));
                QVERIFY(seen.back() <= read.entries.Count());
                // The last report is within ten of the final count. For example, 123456 kept
                // entries allow a last report of 123450.
                QVERIFY(seen.back() > read.entries.Count() - 10);
                QVERIFY(std::all_of(seen.begin(), seen.end(), [](qsizetype c) { return c % 10 == 0; }));
            }
        }
    }

    // A missing file gives NotFound with ENOENT. A folder gives OpenFailed with a non-zero error
    // number and a description.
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

    // Only regular files are read: a FIFO would block the window in open()
    // and /dev/zero would fill the memory. Run in a child, which ends if it
    // hangs.
    void notRegularFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
    }
    // The child caps its address space at current use plus 1 GiB, so reading /dev/zero would fail
    // with ENOMEM rather than fill the machine. The child passes only on OpenFailed with some
    // other error number. A FIFO with no writer would block in open until the alarm, giving
    // -SIGALRM, which fails the comparison.
    void notRegularFiles() {
        QFETCH(QString, kind);
        const QString path = env_->TempPath(u"list.txt"_qs);
        if (kind == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(u"/dev/zero"_qs, path));
        const int code = InChild([&] {
            struct rlimit as {};
            as.rlim_cur = as.rlim_max = AddressSpaceInUse() + (rlim_t(1) << 30);
            ::setrlimit(RLIMIT_AS, &as);
            const ListReadResult read = ReadListFile(path, false, {});
            // Exit code 0 only for a refusal whose error is not ENOMEM.
            return read.status == ListReadResult::OpenFailed && read.errorNumber != ENOMEM ? 0 : 1;
        });
        QCOMPARE(code, 0);
    }

    // A sparse file is read without its holes: a terabyte holding a few
    // addresses loads them at once; an address that would span the hole
    // cannot be held and fails the load as out of memory.
    void sparseFiles_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<bool>("loads");
        QByteArray addresses;
        for (int i = 0; i < 5000; ++i)
            addresses += "User" + QByteArray::number(i) + "@Example.com\r\n";
        // No tail follows, so the file ends inside the 1 TiB hole, and the entries must equal
        // those parsed from the head alone.
        QTest::newRow("addresses, then the hole") << addresses << QByteArray() << true;
        // The head ends in "a@b" and the tail begins ".c", so one line spans the whole terabyte.
        // The load must fail with nothing kept.
        QTest::newRow("hole inside an address")
            << addresses + "a@b" << QByteArray(".c\r\n") << false;
    }
    void sparseFiles() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        QFETCH(bool, loads);
        const QString path = env_->TempPath(u"sparse.txt"_qs);
        // Skips where the file system cannot hold a file of 1 TiB.
        if (!WriteSparse(path, head, qint64(1) << 40, tail))
            QSKIP("no room for a sparse file of a terabyte here");
        const ListReadResult read = ReadListFile(path, false, {});
        if (loads) {
            QCOMPARE(read.status, ListReadResult::Ok);
            QVERIFY(read.entries == ParseListBytes(head, false, {}).entries);
        } else {
            QCOMPARE(read.status, ListReadResult::OpenFailed);
            QCOMPARE(read.errorNumber, ENOMEM);
            QVERIFY(read.entries.IsEmpty());
        }
    }

    // Lines longer than the reader holds in memory are read again from the
    // file at their end; the result is the same as reading the bytes at once.
    void longLines_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("hole");
        QTest::addColumn<QByteArray>("tail");
        // 5 MiB.
        const qsizetype big = 5 << 20; // longer than the reader holds
        QTest::newRow("long address") << " Q" + QByteArray(big, 'Z') + "@X.COM \r\nb@c.d\r\n"
                                      << qint64(0) << QByteArray();
        QTest::newRow("long line without an address")
            << "a@b.c\r\n" + QByteArray(big, 'z') + "\r\nd@e.f" << qint64(0) << QByteArray();
        QTest::newRow("long last line, no line end")
            << "a@b.c\n" + QByteArray(big, 'w') + "@x.y" << qint64(0) << QByteArray();
        QTest::newRow("long non-ascii address") << "\xC3\x89" + QByteArray(big, 'e') + "@x.de\r\n"
                                                << qint64(0) << QByteArray();
        // The CR at the end of one 1 MiB block, its LF at the start of the next.
        QTest::newRow("CR LF across blocks")
            << "@." + QByteArray((6 << 20) - 3, 'x') + "\r\nc@d.e\r\n"
            << qint64(0) << QByteArray();
        // "x@", then 6 MiB of zero bytes, then ".y" make one line of over 6 MiB inside the file.
        QTest::newRow("hole inside a line")
            << QByteArray("a@b.c\r\nx@") << qint64(6 << 20) << QByteArray(".y\r\nz@w.v\r\n");
    }
    void longLines() {
        QFETCH(QByteArray, head);
        QFETCH(qint64, hole);
        QFETCH(QByteArray, tail);
        const QString path = env_->TempPath(u"long.txt"_qs);
        QVERIFY(WriteSparse(path, head, hole, tail));
        for (const bool filter : {false, true}) {
            const ListReadResult read = ReadListFile(path, filter, {});
            // The reference parses the whole file read into memory at once, holes included.
            const ListReadResult parsed = ParseListBytes(ReadAll(path), filter, {});
            QCOMPARE(read.status, ListReadResult::Ok);
            QCOMPARE(read.entries.Count(), parsed.entries.Count());
            QVERIFY(read.entries == parsed.entries);
        }
    }

    // The list shows the start of an overlong entry only; the entry stays
    // whole in the list and in its file.
    void longEntryShownShort() {
        // An entry of over 3 MiB whose last character, after the cut, is non-ASCII.
        const QString entry = u"a@b.c"_qs + QString(3 << 20, u'x') + u"\u00e9"_qs;
        const Entries entries{entry, u"short@x.de"_qs};
        AddressList().ReplaceAll(EntryStore(entries));
        const QString shown = AddressList().data(AddressList().index(0)).toString();
        // The shown text is at most kMaxShownBytes long plus one character for the ellipsis.
        QVERIFY(shown.size() <= AddressListModel::kMaxShownBytes + 1);
        QVERIFY(shown.endsWith(QChar(0x2026)));
        // Without the ellipsis, the shown text must be a start of the entry, so the cut drops
        // characters without changing any.
        QVERIFY(entry.startsWith(shown.chopped(1)));
        QCOMPARE(AddressList().data(AddressList().index(1)).toString(), u"short@x.de"_qs);
        // At and the saved file keep the full entry; only the display is shortened.
        QCOMPARE(AddressList().At(0), entry);
        const QString path = env_->TempPath(u"long.txt"_qs);
        QVERIFY(WriteListFile(path, AddressList().Store()).ok);
        QCOMPARE(ReadListFile(path, false, {}).entries.ToStrings(), entries);
    }

    // Running out of memory while reading ends the read as a failed open,
    // whichever allocation fails, and the process goes on: a real limit on
    // the address space in a child, with lines that need more than it.
    void outOfMemory_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("ascii line") << QByteArray("a@b.c\r\nd@") << QByteArray(".e\r\n");
        QTest::newRow("non-ascii line") << QByteArray("a@b.c\r\n\xC3\xA9@") << QByteArray(".e\r\n");
    }
    void outOfMemory() {
#if defined(__SANITIZE_ADDRESS__)
        // Under AddressSanitizer the test is skipped, because its allocator ends the process
        // instead of failing an allocation.
        QSKIP("the sanitizer's allocator ends the process instead of failing an allocation");
#endif
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        const QString path = env_->TempPath(u"big.txt"_qs);
        // The 300 MiB hole makes one line of over 300 MiB, which must need more than the 400 MiB
        // the child allows for the read to fail.
        QVERIFY(WriteSparse(path, head, 300 << 20, tail));
        const QString small = env_->WriteFile(u"small.txt"_qs, "a@b.c\r\n");
        const int code = InChild([&] {
            SetListReadMemoryLimit(uint64_t(1) << 62); // only the real limit counts
            struct rlimit as {};
            // The address-space cap applies only to the child; the parent keeps its own limits.
            as.rlim_cur = as.rlim_max = AddressSpaceInUse() + (rlim_t(400) << 20);
            ::setrlimit(RLIMIT_AS, &as);
            const ListReadResult read = ReadListFile(path, false, {});
            if (read.status != ListReadResult::OpenFailed || read.errorNumber != ENOMEM ||
                !read.entries.IsEmpty())
                return 1;
            // Exit code 1 means the large read did not fail cleanly. Exit code 2 means a later
            // small read no longer works, so the process did not go on after the failure.
            return ReadListFile(small, false, {}).entries.Count() == 1 ? 0 : 2;
        });
        QCOMPARE(code, 0);
    }

    void format_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("100") << 100;
        QTest::newRow("200") << 200;
        QTest::newRow("201") << 201;
    }
    // Each entry is written as UTF-8 followed by CR LF. An empty list is written as a single CR
    // LF, which the "empty list file" row of parse reads back as no entries.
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
        // Reading back with the filter on returns the list unchanged, since Numbered gives sorted,
        // distinct entries.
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
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the
        // test process.
        auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // Lowers the soft limit to 64 bytes, far below 100 entries of about twenty bytes each.
        small.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const ListWriteResult written = WriteListFile(path, EntryStore(Numbered(100)));
        // The limit and handler are restored before any check, because a failed check returns at
        // once and would leave the process unable to write files over 64 bytes.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(!written.ok);
        QCOMPARE(written.errorNumber, EFBIG);
        QVERIFY2(written.errorDescription.contains(path), qPrintable(written.errorDescription));
        QCOMPARE(ReadAll(path), QByteArray("old@list.com\r\n"));
        // The hidden files are listed too, to show that no temporary file was left behind.
        QCOMPARE(QDir(env_->TempPath(QString())).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"keep.txt"});
    }

    // A save killed before its rename leaves its hidden temporary file; the
    // next save of the list removes it, and nothing else: not the files of
    // other lists, not names that only look alike, not the file of a save
    // that is still running.
    void leftoverOfKilledSaveRemoved() {
        const QString path = env_->WriteFile(u"list.txt"_qs, "old@list.com\r\n");
        const int code = InChild([&] {
            // Here SIGXFSZ keeps its default action, so the write past 64 bytes kills the child
            // before the save can clean up.
            std::signal(SIGXFSZ, SIG_DFL);
            struct rlimit small {};
            getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = 64;
            setrlimit(RLIMIT_FSIZE, &small);
            WriteListFile(path, EntryStore(Numbered(100)));
            return 0;
        });
        QCOMPARE(code, -SIGXFSZ);
        QDir dir(env_->TempPath(QString()));
        const QStringList left = dir.entryList({u".list.txt.*"_qs}, QDir::Files | QDir::Hidden);
        QCOMPARE(left.size(), 1);
        // The leftover holds exactly the 64 bytes the limit allowed.
        QCOMPARE(QFileInfo(dir.filePath(left[0])).size(), 64);
        QCOMPARE(ReadAll(path), QByteArray("old@list.com\r\n"));

        // Each name differs from a save leftover of this list in one way: a suffix shorter or
        // longer than six characters, another list's name, no leading dot, a hyphen in the suffix,
        // or a different ending altogether.
        const QStringList others{
            u".list.txt.rostrel-save-abc12"_qs,   u".list.txt.rostrel-save-abc1234"_qs,
            u".other.txt.rostrel-save-abc123"_qs, u"list.txt.abc123"_qs,
            u".list.txt.rostrel-save-ab-123"_qs,  u".list.txt.swp"_qs};
        for (const QString& name : others)
            env_->WriteFile(name, "keep");
        const QString running = env_->WriteFile(u".list.txt.rostrel-save-Held00"_qs, "running");
        const int held = ::open(QFile::encodeName(running).constData(), O_RDONLY);
        QVERIFY(held >= 0);
        // The exclusive lock stands for a save still running, and the next save must leave that
        // file alone. close releases the lock after the save.
        QCOMPARE(::flock(held, LOCK_EX), 0);
        const ListWriteResult written = WriteListFile(path, EntryStore(Numbered(3)));
        ::close(held);
        QVERIFY(written.ok);
        QCOMPARE(ReadAll(path), FormatListFile(EntryStore(Numbered(3))));
        QStringList expected = others;
        expected << u"list.txt"_qs << u".list.txt.rostrel-save-Held00"_qs;
        expected.sort();
        // The killed save's leftover is gone, while the held file and all the look-alikes remain.
        QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }

    void saveIntoReadOnlyFolder() {
        // The root user ignores folder permissions, so the write would succeed and the test would
        // mean nothing.
        if (geteuid() == 0)
            QSKIP("root may write into any folder");
        const QString folder = env_->TempPath(u"ro"_qs);
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + u"/list.txt"_qs;
        QVERIFY(WriteBytes(path, "old@list.com\r\n"));
        // With read and execute only, no new file can be created in the folder, though the old
        // list stays readable.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        const ListWriteResult written = WriteListFile(path, EntryStore(Numbered(3)));
        // Write permission is restored before the checks, for the same early-return reason as with
        // the size limit.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!written.ok);
        QVERIFY(written.errorNumber != 0);
        QVERIFY(written.errorDescription.contains(path));
        QCOMPARE(ReadAll(path), QByteArray("old@list.com\r\n"));
    }

    void saveIntoMissingFolder() {
        // None of the folders on the path exist.
        const QString path = env_->TempPath(u"no/such/folder/list.txt"_qs);
        const ListWriteResult written = WriteListFile(path, EntryStore(Numbered(3)));
        QVERIFY(!written.ok);
        QVERIFY(written.errorNumber != 0);
        QVERIFY2(written.errorDescription.contains(path), qPrintable(written.errorDescription));
    }

private:
    // Created in init and destroyed in cleanup, so each test has its own temporary files.
    std::unique_ptr<TestEnvironment> env_;
};

// QTEST_MAIN supplies main. The moc include is needed because a Q_OBJECT class is defined in this
// .cpp file.
QTEST_MAIN(TestListFile)
#include "tst_listfile.moc"
