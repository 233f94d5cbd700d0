// Merge data and merge fields: the CSV reader on the files people export
// (quotes, line breaks in fields, byte order marks, semicolons, the old
// Windows code page, the same address twice), the address column, the
// fields with their fallbacks and errors, and values kept out of the
// headers.
#include "TestSupport.h"

#include "core/mail/Mime.h"
#include "core/merge/MergeMessage.h"

#include <QtTest>

namespace {

// Every table in these tests goes through this helper, so each file is read under the name
// "people.csv"; unusable_files relies on that name appearing in every error text.
std::shared_ptr<const MergeData> Data(const QByteArray& bytes) {
    return MergeData::FromBytes(bytes, QStringLiteral("people.csv"));
}

} // namespace

// Each test builds its data in memory from bytes and checks what the reader, the address lookup
// and MergeMessage give back, or the MergeError text they throw.
class tst_MergeData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What a file gives: its columns, its rows, and one value of a row
    // found by its address.
    void reads_data() {
        // One row of the table: a file, the columns it should yield, its row count, an address to
        // look up with the column and value expected in that row, and how many rows repeat an
        // earlier address.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<qsizetype>("rows");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<qsizetype>("duplicates");
        const QStringList emailName{QStringLiteral("email"), QStringLiteral("name")};
        QTest::newRow("plain") << QByteArray("email,name\r\na@x.org,Anna\r\nb@x.org,Bo\r\n")
                               << emailName << qsizetype(2) << "b@x.org"
                               << "name"
                               << "Bo" << qsizetype(0);
        QTest::newRow("quoted comma and quote")
            << QByteArray("email,name\na@x.org,\"Smith, \"\"Ann\"\"\"\n") << emailName
            << qsizetype(1) << "a@x.org"
            << "name"
            << "Smith, \"Ann\"" << qsizetype(0);
        QTest::newRow("line breaks in a field")
            << QByteArray("email,name\r\na@x.org,\"one\r\ntwo\nthree\"\r\nb@x.org,Bo") << emailName
            << qsizetype(2) << "a@x.org"
            << "name"
            << "one\r\ntwo\nthree" << qsizetype(0);
        QTest::newRow("utf-8 bom")
            << QByteArray("\xEF\xBB\xBF"
                          "email,name\na@x.org,J\xC3\xBCrgen\n")
            << emailName << qsizetype(1) << "a@x.org"
            << "name" << QStringLiteral("J\u00fcrgen") << qsizetype(0);
        // Bytes that are not valid UTF-8 are expected to be read in the Windows code page, with a
        // semicolon as the separator.
        QTest::newRow("windows-1252")
            << QByteArray("email;name\r\na@x.org;J\xFCrgen \x80\r\n") << emailName << qsizetype(1)
            << "a@x.org"
            << "name" << QStringLiteral("J\u00fcrgen \u20ac") << qsizetype(0);
        // The header names keep their case and spaces, but ColumnNamed("city") still finds "City";
        // the comma in "Paris, France" stays in the value because the separator here is a
        // semicolon.
        QTest::newRow("semicolons, commas in values")
            << QByteArray("Email;First Name;City\na@x.org;Anna;Paris, France\n")
            << QStringList{"Email", "First Name", "City"} << qsizetype(1) << "a@x.org"
            << "city"
            << "Paris, France" << qsizetype(0);
        QTest::newRow("duplicates: the first row wins, case and blanks ignored")
            << QByteArray("email,name\na@x.org,First\n A@X.ORG ,Second\nb@x.org,Bo\na@x.org,Third\n")
            << emailName << qsizetype(4) << "a@X.org"
            << "name"
            << "First" << qsizetype(2);
        // No header is called email, so the column is picked by its values: every non-blank value
        // of "contact" is an address, and Bo's empty cell does not rule it out.
        QTest::newRow("address column found by its values")
            << QByteArray("name,contact,n\nAnna,a@x.org,1\nBo,,2\nCy,c@x.org,3\n")
            << QStringList{"name", "contact", "n"} << qsizetype(3) << "c@x.org"
            << "name"
            << "Cy" << qsizetype(0);
        // Blank lines, including a lone "\r\n", give no rows; the short record still counts as a
        // row, and the field past "town" does not add a column.
        QTest::newRow("short and long records, blank lines")
            << QByteArray("email,name,town\n\na@x.org\n\r\nb@x.org,Bo,Oslo,extra\n")
            << QStringList{"email", "name", "town"} << qsizetype(2) << "b@x.org"
            << "town"
            << "Oslo" << qsizetype(0);
        // Letter case is ignored beyond ASCII, so the stored address is found from a lookup
        // written with different case in its non-ASCII letter.
        QTest::newRow("non-ascii address, letter case")
            << QByteArray("email,name\n\xC3\x9C"
                          "ber@x.org,U\n")
            << emailName << qsizetype(1) << QStringLiteral("\u00fcBER@x.org") << "name"
            << "U" << qsizetype(0);
        // An unclosed quote is not an error: the field takes everything to the end of the bytes,
        // line break included.
        QTest::newRow("unclosed quote runs to the end")
            << QByteArray("email,name\na@x.org,\"open\nstill") << emailName << qsizetype(1)
            << "a@x.org"
            << "name"
            << "open\nstill" << qsizetype(0);
    }
    void reads() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, columns);
        QFETCH(qsizetype, rows);
        QFETCH(QString, address);
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(qsizetype, duplicates);
        const auto data = Data(file);
        QCOMPARE(data->Table().Columns(), columns);
        QCOMPARE(data->RowCount(), rows);
        // RowOf is expected to return -1 for an unknown address, as the last check shows, so this
        // row index must be non-negative before Value is called.
        const qsizetype row = data->RowOf(address);
        QVERIFY(row >= 0);
        QCOMPARE(data->Value(row, data->ColumnNamed(column)), value);
        QCOMPARE(data->DuplicateRows(), duplicates);
        QCOMPARE(data->RowOf(QStringLiteral("nobody@x.org")), qsizetype(-1));
    }

    void unusable_files_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("says");
        QTest::newRow("empty") << QByteArray() << "is empty";
        // A header that holds only separators names no column and is reported like an empty file.
        QTest::newRow("blank header") << QByteArray("\n\n,,\n") << "is empty";
        QTest::newRow("no address column")
            << QByteArray("name,town\nAnna,Oslo\n") << "no column of e-mail addresses";
        // A single value that is not an address is enough to rule a column out, unlike the blank
        // cell in the reads table.
        QTest::newRow("a column with one non-address")
            << QByteArray("name,contact\nAnna,a@x.org\nBo,by phone\n")
            << "no column of e-mail addresses";
    }
    void unusable_files() {
        QFETCH(QByteArray, file);
        QFETCH(QString, says);
        // Data's result is dropped on purpose: only whether it throws matters, and QFAIL marks a
        // file that was accepted.
        try {
            Data(file);
            QFAIL("no error");
        } catch (const MergeError& e) {
            QVERIFY2(e.Text().contains(says), qPrintable(e.Text()));
            QVERIFY(e.Text().contains(QStringLiteral("people.csv")));
        }
    }

    void missing_file() {
        // A path that cannot be opened is expected to throw MergeError from ReadFile rather than
        // return empty data.
        QVERIFY_THROWS_EXCEPTION(MergeError, MergeData::ReadFile(QStringLiteral("/nonexistent/x.csv")));
    }

    // Subject and body filled in for a recipient with a row, one without,
    // and one whose value is blank.
    void fills_fields_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("body");
        QTest::newRow("value") << "Dear {{first_name}}," << "a@x.org" << "Dear Anna,";
        QTest::newRow("case and blanks in the name")
            << "Dear {{ First_Name }}," << "A@x.org" << "Dear Anna,";
        QTest::newRow("fallback unused") << "Dear {{first_name|member}}," << "a@x.org"
                                         << "Dear Anna,";
        QTest::newRow("no row: fallback") << "Dear {{first_name|member}}," << "z@x.org"
                                          << "Dear member,";
        QTest::newRow("no row, no fallback") << "Dear {{first_name}}," << "z@x.org" << "Dear ,";
        // Row b holds only spaces for first_name, which counts as blank and takes the fallback;
        // the spaces around the bar are ignored.
        QTest::newRow("blank value: fallback") << "Dear {{first_name | member}}," << "b@x.org"
                                               << "Dear member,";
        // email is filled from the recipient's own address even when that address has no row, and
        // it overrides the fallback.
        QTest::newRow("email always there") << "To {{email}} ({{EMAIL|x}})" << "z@x.org"
                                            << "To z@x.org (z@x.org)";
        // The note value is inserted as it stands: its line breaks stay, and the "{{first_name}}"
        // inside it is not filled a second time.
        QTest::newRow("values as they are in the body")
            << "{{note}}" << "a@x.org"
            << "line one\r\nSubject: forged\r\n{{first_name}}";
        QTest::newRow("single braces stay") << "{a} }} {first_name}" << "a@x.org"
                                            << "{a} }} {first_name}";
    }
    void fills_fields() {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(QString, body);
        const auto data = Data(QByteArray("email,first_name,note\n"
                                          "a@x.org,Anna,\"line one\r\nSubject: forged\r\n"
                                          "{{first_name}}\"\n"
                                          "b@x.org,  ,\n"));
        const MergeMessage m(QStringLiteral("Hi"), text, data);
        const MergeMessage::Filled filled = m.For(address);
        QCOMPARE(filled.body, body);
        // The Filled result reports whether a row was used, and it must agree with HasRow for the
        // same address.
        QCOMPARE(filled.hasRow, m.HasRow(address));
    }

    void reports_field_errors_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown column")
            << "Hello" << "Dear {{frist_name}},"
            << "The message names the column 'frist_name', which the data file does not have.";
        QTest::newRow("unknown column in the subject, with fallback")
            << "Hi {{nick|you}}" << "Body"
            << "The message names the column 'nick', which the data file does not have.";
        // The quoted snippet shows the line break of the body turned into two spaces: "\r" and
        // "\n" each become one space.
        QTest::newRow("unclosed")
            << "Hello" << "Dear {{first_name,\r\nwelcome"
            << "The message has a '{{' without a closing '}}': '{{first_name,  welcome'.";
        QTest::newRow("unclosed after a closed one")
            << "Hi {{first_name}} {{" << "Body"
            << "The message has a '{{' without a closing '}}': '{{'.";
        // A field whose name is blank before the bar names no column, even though it has a
        // fallback.
        QTest::newRow("empty name") << "Hello" << "Dear {{ |x}},"
                                    << "The message has '{{ |x}}', which names no column.";
    }
    void reports_field_errors() {
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QString, error);
        const auto data = Data(QByteArray("email,first_name\na@x.org,Anna\n"));
        try {
            // Field names are checked against the data's columns when the message is built, so the
            // error is thrown by the constructor, not by For.
            MergeMessage m(subject, body, data);
            QFAIL("no error");
        } catch (const MergeError& e) {
            QCOMPARE(e.Text(), error);
        }
    }

    // A value with line breaks (and a header it tries to add) stays on the
    // subject's line, encoded as any subject; the recipient is the one the
    // run gave.
    void header_safety() {
        // The value holds "\r\n", a lone "\r", and "\n" followed by a vertical tab; each of these
        // characters becomes one space on the subject line, which gives the doubled spaces
        // expected below.
        const auto data = Data(QByteArray("email,name\n"
                                          "a@x.org,\"Anna\r\nBcc: evil@y.org\rX: 1\n\x0b\"\n"));
        const MergeMessage m(QStringLiteral("For {{name}}"), QStringLiteral("Hi {{name}}"), data);
        const MergeMessage::Filled f = m.For(QStringLiteral("a@x.org"));
        QCOMPARE(f.subject, QStringLiteral("For Anna  Bcc: evil@y.org X: 1  "));
        mailimpl::CheckHeaderValue(QStringLiteral("subject"), f.subject);
        mailimpl::OutgoingMessage o;
        o.fromAddress = QStringLiteral("me@x.org");
        o.to.push_back({QString(), QStringLiteral("a@x.org")});
        o.subject = f.subject;
        o.text = f.body;
        const QByteArray built = mailimpl::BuildMessage(o);
        // The headers end at the first blank line; any header line the value tried to add would
        // begin after a "\r\n" within them.
        const qsizetype headerEnd = built.indexOf("\r\n\r\n");
        const QByteArray headers = built.left(headerEnd);
        QVERIFY2(!headers.contains("\r\nBcc:") && !headers.contains("\r\nX: 1"), headers.constData());
        // The envelope carries only the To address, so the "Bcc:" text in the value adds no
        // recipient.
        QCOMPARE(mailimpl::EnvelopeOf(built).to, QStringList{QStringLiteral("a@x.org")});
    }

    // A test sent to oneself carries the first row's values and address.
    void fixed_row() {
        const auto data = Data(QByteArray("email,name\n a@x.org ,Anna\nb@x.org,Bo\n"));
        const MergeMessage m(QStringLiteral("{{name}}"), QStringLiteral("{{email}}"), data);
        // The copy is bound to row 0, so filling it for an address with no row still uses Anna's
        // values, and email gives the row's address with its blanks trimmed rather than the
        // recipient's.
        const auto test = m.WithFixedRow(0);
        const MergeMessage::Filled f = test->For(QStringLiteral("me@y.org"));
        QCOMPARE(f.subject, QStringLiteral("Anna"));
        QCOMPARE(f.body, QStringLiteral("a@x.org"));
    }
};

ROSTREL_TEST_MAIN(tst_MergeData)
#include "tst_mergedata.moc"
