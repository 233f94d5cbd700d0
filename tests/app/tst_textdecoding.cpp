// Bytes of outside files as text: UTF-8 when well-formed, Windows-1252
// otherwise, with the byte order mark dropped or kept as asked.
#include "core/base/ShownText.h"
#include "core/base/TextDecoding.h"

#include <QtTest>

// Runs three data checks on the text helpers: a full byte sweep of the Windows-1252 table, the
// choice between UTF-8 and that code page, and the escaping and cutting of text for display.
class tst_TextDecoding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every byte of the code page's upper half, the unassigned five keeping
    // their code; below 0x80 and from 0xA0 on, the byte's own code.
    void windows1252() {
        // Entry k is the expected UTF-16 code for byte 0x80 + k, so byte 0x80 is checked against
        // high[0] and byte 0x9F against high[31].
        static const char16_t high[32] = {
            0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
            0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
        // Byte 0 is left out, so the array holds 255 bytes and byte b sits at index b - 1 of the
        // decoded text.
        QByteArray bytes;
        for (int b = 1; b < 256; ++b)
            bytes.append(char(b));
        const QString text = DecodeWindows1252(bytes);
        // Every expected code is a single UTF-16 unit, so one byte must give exactly one
        // character.
        QCOMPARE(text.size(), qsizetype(255));
        for (int b = 1; b < 256; ++b) {
            // For example, b = 0x85 takes high[5], while b = 0x41 and b = 0xFC expect their own
            // codes, 0x0041 and 0x00FC.
            const char16_t expected = (b >= 0x80 && b <= 0x9F) ? high[b - 0x80] : char16_t(b);
            QCOMPARE(text[b - 1].unicode(), expected);
        }
    }

    // The BOM choice travels as an int column and is turned back into LeadingBom in choice().
    void choice_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("bom");
        QTest::addColumn<QString>("text");
        const int keep = int(LeadingBom::Keep), drop = int(LeadingBom::Drop);
        QTest::newRow("ascii") << QByteArray("a@b.c") << keep << QString("a@b.c");
        QTest::newRow("utf-8") << QByteArray("j\xC3\xBCrgen") << keep
                               << QString::fromUtf16(u"j\u00FCrgen");
        // A lone 0xFC is not well-formed UTF-8, so the whole input is read as Windows-1252, where
        // that byte keeps its own code.
        QTest::newRow("latin byte")
            << QByteArray("j\xFCrgen") << keep << QString::fromUtf16(u"j\u00FCrgen");
        QTest::newRow("euro byte") << QByteArray("\x80") << keep << QString::fromUtf16(u"\u20AC");
        // An overlong form counts as malformed: both bytes fall back to single characters, 0xC0
        // giving U+00C0 and 0xAF giving U+00AF.
        QTest::newRow("overlong") << QByteArray("\xC0\xAF") << keep
                                  << QString::fromUtf16(u"\u00C0\u00AF");
        // The fallback covers the whole input, not just the bad bytes, so the trailing 0x80
        // becomes the table's first entry rather than a continuation byte.
        QTest::newRow("surrogate")
            << QByteArray("\xED\xA0\x80") << keep << QString::fromUtf16(u"\u00ED\u00A0\u20AC");
        // A sequence cut short at the end also forces the fallback; 0x82 maps through high[2].
        QTest::newRow("cut off") << QByteArray("a\xE2\x82") << keep
                                 << QString::fromUtf16(u"a\u00E2\u201A");
        // With Keep, the mark survives as a leading U+FEFF character.
        QTest::newRow("bom kept") << QByteArray("\xEF\xBB\xBFx") << keep
                                  << QChar(0xFEFF) + QString("x");
        QTest::newRow("bom dropped") << QByteArray("\xEF\xBB\xBFx") << drop << QString("x");
        // No bytes give an empty string in either BOM mode.
        QTest::newRow("empty") << QByteArray() << keep << QString();
        // Past the first eight bytes, which are checked as a whole.
        QTest::newRow("long ascii, then utf-8")
            << QByteArray("abcdefghij\xC3\xBC") << keep << QString::fromUtf16(u"abcdefghij\u00FC");
        // The stray byte lies past the first sixteen ASCII bytes and still switches the whole text
        // to Windows-1252.
        QTest::newRow("long ascii, then a latin byte")
            << QByteArray("abcdefghijklmnop\xFCq") << keep
            << QString::fromUtf16(u"abcdefghijklmnop\u00FCq");
        // Eight ASCII bytes fill the first block exactly, so the cut sequence starts at the ninth
        // byte.
        QTest::newRow("long ascii, cut off at the end")
            << QByteArray("abcdefgh\xE2\x82") << keep
            << QString::fromUtf16(u"abcdefgh\u00E2\u201A");
    }
    void choice() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, bom);
        QFETCH(QString, text);
        QCOMPARE(DecodeUtf8OrWindows1252(bytes, LeadingBom(bom)), text);
    }

    // Outside text as a window shows it: what would hide itself or turn
    // the text around is written out; a long text is cut.
    void escapedForDisplay_data() {
        // A maxChars of 0 leaves the text uncut, as every row with 0 shows.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain, accents kept") << QString::fromUtf16(u"j\u00FCrgen@x.de") << 0
                                             << QString::fromUtf16(u"j\u00FCrgen@x.de");
        QTest::newRow("line ends and tab") << QString("a\r\nb\tc") << 0
                                           << QString("a<U+000D><U+000A>b<U+0009>c");
        QTest::newRow("NUL, DEL, C1") << QString(QChar(0)) + QString::fromUtf16(u"\u007F\u0085")
                                      << 0 << QString("<U+0000><U+007F><U+0085>");
        QTest::newRow("bidi override and isolates")
            << QString::fromUtf16(u"evil\u202Etxt.exe\u2066x\u2069\u200F\u061C") << 0
            << QString("evil<U+202E>txt.exe<U+2066>x<U+2069><U+200F><U+061C>");
        QTest::newRow("line separator") << QString::fromUtf16(u"a\u2028b") << 0
                                        << QString("a<U+2028>b");
        // The first three characters are kept and an ellipsis is added after them.
        QTest::newRow("cut") << QString("abcdef") << 3 << QString::fromUtf16(u"abc\u2026");
        // A limit of 2 would end between the two halves of the surrogate pair, so the cut falls
        // before the pair and gives "a…".
        QTest::newRow("not cut inside a pair")
            << QString::fromUtf16(u"a\U0001F600b") << 2 << QString::fromUtf16(u"a\u2026");
        // A text exactly at the limit gets no ellipsis.
        QTest::newRow("exactly the length") << QString("abc") << 3 << QString("abc");
        // Each escape counts its eight shown characters: the first "<U+0001>" fits in 10, but a
        // second would reach 16, so the cut falls after it.
        QTest::newRow("written-out characters count as shown")
            << QString("\x01\x01") << 10 << QString::fromUtf16(u"<U+0001>\u2026");
    }
    void escapedForDisplay() {
        QFETCH(QString, text);
        QFETCH(int, maxChars);
        // QTEST compares the result with the "shown" column of the current row.
        QTEST(EscapedForDisplay(text, maxChars), "shown");
    }
};

QTEST_GUILESS_MAIN(tst_TextDecoding)
#include "tst_textdecoding.moc"
