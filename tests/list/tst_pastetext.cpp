// Pasted text split into address pieces, and the text Copy puts on the
// clipboard.
#include "TestSupport.h"
#include "core/list/AddressList.h"
#include "core/list/PasteText.h"

#include <QtTest>

// Checks the pure functions for pasted and clipboard text, and one paste into a standalone
// AddressListModel.
class TestPasteText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void split_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");
        // Lines break at CR LF, at a lone LF and at a lone CR. A trailing break yields a final
        // empty piece, and empty input yields one empty piece rather than none. In "a\r\r\nb" the
        // first CR ends "a" and the CR LF ends an empty line. Tabs and spaces stay inside a piece.
        QTest::newRow("CR LF") << u"a@b.c\r\nd@e.f"_qs << QStringList{"a@b.c", "d@e.f"};
        QTest::newRow("trailing CR LF gives empty piece")
            << u"a@b.c\r\n"_qs << QStringList{"a@b.c", ""};
        QTest::newRow("lone LF") << u"a@b.c\nd@e.f\n"_qs << QStringList{"a@b.c", "d@e.f", ""};
        QTest::newRow("lone CR keeps next char")
            << u"a@b.c\rd@e.f"_qs << QStringList{"a@b.c", "d@e.f"};
        QTest::newRow("CR CR LF") << u"a\r\r\nb"_qs << QStringList{"a", "", "b"};
        QTest::newRow("tabs stay") << u"\ta@b.c \t"_qs << QStringList{"\ta@b.c \t"};
        QTest::newRow("empty") << QString() << QStringList{""};
    }
    void split() {
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        QCOMPARE(SplitPastedText(text), std::vector<QString>(pieces.begin(), pieces.end()));
    }

    void pastedAddresses() {
        // Surrounding blanks are trimmed and the results lower-cased. "not valid", the empty line,
        // "name@host" and the final empty piece are dropped, leaving two addresses.
        QCOMPARE(PastedAddresses(u" A@B.C \r\nnot valid\r\n\r\nx@Y.z\nname@host\r\n"_qs),
                 (std::vector<QString>{u"a@b.c"_qs, u"x@y.z"_qs}));
    }

    // The store a paste builds holds the same entries as the string list.
    void pastedAddressStore_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << u" A@B.C \r\nnot valid\r\n\r\nx@Y.z\nname@host\r\n"_qs;
        QTest::newRow("non-ascii") << u"\tJ\u00dcRGEN@\u00c9.DE \r\n\u212a@x.de\rA@b.c"_qs;
        QTest::newRow("blank inside kept") << u" a b@c.d\te \n@."_qs;
        QTest::newRow("nothing valid") << u"\r\n\r\n"_qs;
    }
    void pastedAddressStore() {
        QFETCH(QString, text);
        // PastedAddressStore must agree with PastedAddresses on every row. This includes non-ASCII
        // letters, blanks inside a line, and input with no usable line.
        QCOMPARE(PastedAddressStore(text).ToStrings(), PastedAddresses(text));
    }

    // Paste through the model: a repeat inside the paste or of an entry
    // already in the list is added once with the filter on.
    void pasteIntoList_data() {
        QTest::addColumn<bool>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("filter on") << true << QStringList{"a@b.c", "old@x.de"};
        QTest::newRow("filter off")
            << false << QStringList{"a@b.c", "a@b.c", "old@x.de", "old@x.de"};
    }
    void pasteIntoList() {
        QFETCH(bool, filter);
        QFETCH(QStringList, expected);
        AddressListModel model;
        model.Insert(u"old@x.de"_qs);
        model.InsertMany(PastedAddresses(u"a@b.c\r\nA@B.C\r\nOLD@x.de\r\n"_qs), filter);
        QCOMPARE(model.Store().ToStrings(), std::vector<QString>(expected.begin(), expected.end()));
    }

    void clipboardText_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("one") << QStringList{"a@b.c"} << u"a@b.c"_qs;
        // Entries are joined with CR LF and have no trailing break. No entries give an empty
        // string, and one entry gives the entry alone.
        QTest::newRow("three") << QStringList{"a@b.c", "d@e.f", "g@h.i"}
                               << u"a@b.c\r\nd@e.f\r\ng@h.i"_qs;
    }
    void clipboardText() {
        QFETCH(QStringList, entries);
        QFETCH(QString, text);
        QCOMPARE(FormatClipboardText(std::vector<QString>(entries.begin(), entries.end())), text);
    }

    void copyThenPasteRestores() {
        const std::vector<QString> entries{u"a@b.c"_qs, u"d@e.f"_qs, u"g@h.i"_qs};
        // The entries are already lower-case valid addresses, so splitting the clipboard text
        // returns them unchanged.
        QCOMPARE(PastedAddresses(FormatClipboardText(entries)), entries);
    }
};

QTEST_MAIN(TestPasteText)
#include "tst_pastetext.moc"
