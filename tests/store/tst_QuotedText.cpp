/*
 * Data-driven Qt tests for the quote scanner and the quoted-literal reader. The first pair of
 * slots turns every step of QuoteScanner into text through the steps helper and compares that list
 * with the expected one. The second pair checks the end offset that ReadQuotedLiteral returns and
 * the value it writes out, or leaves alone on failure.
 */
#include "store/QuotedText.h"

#include <QtTest>

using namespace qelvo;

class TestQuotedText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scannerStepsOverQuotedParts_data();
    void scannerStepsOverQuotedParts();
    void literalsTakeDoubledQuotesAsOne_data();
    void literalsTakeDoubledQuotesAsOne();
};

namespace {

// The steps as text: a character as it is, a closed part as <inner>, an unclosed one as <inner…
QStringList steps(const QString &text, qsizetype from)
{
    // Runs the scanner from the given offset until next() reports no more steps, taking ch() for
    // plain characters and inner()/closed() for quoted parts.
    QStringList out;
    QuoteScanner scan(text, from);
    while (scan.next()) {
        if (!scan.quoted()) {
            out << QString(scan.ch());
            continue;
        }
        // A quoted part that claims to end beyond the text adds an extra marker entry, so such a
        // scanner fails the comparison instead of passing by chance.
        if (scan.end() > text.size())
            out << QStringLiteral("(past the end)");
        out << QLatin1Char('<') + scan.inner().toString() + (scan.closed() ? QStringLiteral(">") : QStringLiteral("…"));
    }
    return out;
}

} // namespace

void TestQuotedText::scannerStepsOverQuotedParts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no quotes") << QStringLiteral("a,b") << 0 << QStringList{"a", ",", "b"};
    QTest::newRow("empty text") << QString() << 0 << QStringList{};
    QTest::newRow("single quotes") << QStringLiteral("x'a;b'y") << 0 << QStringList{"x", "<a;b>", "y"};
    QTest::newRow("double quotes") << QStringLiteral("x\"a,b\"y") << 0 << QStringList{"x", "<a,b>", "y"};
    QTest::newRow("the other kind inside") << QStringLiteral("'a\"b'\"c'd\"") << 0 << QStringList{"<a\"b>", "<c'd>"};
    // The scanner does not fold a doubled quote: 'it''s' comes out as two closed parts back to
    // back, and folding is left to ReadQuotedLiteral.
    QTest::newRow("doubled quote: two parts back to back")
        << QStringLiteral("'it''s',") << 0 << QStringList{"<it>", "<s>", ","};
    QTest::newRow("empty part") << QStringLiteral("a''b") << 0 << QStringList{"a", "<>", "b"};
    // An unclosed quote takes in everything to the end of the text, including the comma and the
    // bracket, and is shown with the trailing ellipsis.
    QTest::newRow("unterminated quote runs to the end") << QStringLiteral("a'b,c]") << 0 << QStringList{"a", "<b,c]…"};
    QTest::newRow("a lone quote at the end") << QStringLiteral("ab\"") << 0 << QStringList{"a", "b", "<…"};
    QTest::newRow("brackets inside quotes are text")
        << QStringLiteral("[a['x]']]") << 0 << QStringList{"[", "a", "[", "<x]>", "]", "]"};
    // Offset 3 is just past the closing quote of 'p', so only the comma and q remain.
    QTest::newRow("starting inside the text") << QStringLiteral("'p',q") << 3 << QStringList{",", "q"};
    // An offset beyond the text gives no steps rather than an error.
    QTest::newRow("starting past the end") << QStringLiteral("ab") << 5 << QStringList{};
    QTest::newRow("other characters") << QStringLiteral("金'额'") << 0 << QStringList{"金", "<额>"};
}

void TestQuotedText::scannerStepsOverQuotedParts()
{
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(QStringList, expected);
    QCOMPARE(steps(text, from), expected);
}

void TestQuotedText::literalsTakeDoubledQuotesAsOne_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("open");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("value");

    QTest::newRow("plain") << QStringLiteral("'abc'+1") << 0 << 5 << QStringLiteral("abc");
    // Example: in 'a''b' + x the doubled quote at offsets 2 and 3 becomes one quote and the
    // closing quote sits at 5, so the returned end is 6, one past it.
    QTest::newRow("doubled single quote") << QStringLiteral("'a''b' + x") << 0 << 6 << QStringLiteral("a'b");
    QTest::newRow("doubled double quote") << QStringLiteral("x \"c\"\"d\"") << 2 << 8 << QStringLiteral("c\"d");
    QTest::newRow("only a doubled quote") << QStringLiteral("''''") << 0 << 4 << QStringLiteral("'");
    QTest::newRow("empty") << QStringLiteral("''") << 0 << 2 << QString();
    // A double quote right after the closing single quote is a different kind, so the literal ends
    // at 3 with value x.
    QTest::newRow("the other kind is not a doubling") << QStringLiteral("'x'\"y\"") << 0 << 3 << QStringLiteral("x");
    QTest::newRow("unterminated") << QStringLiteral("'abc") << 0 << -1 << QString();
    // A doubling followed by no closing quote still counts as unterminated and returns -1.
    QTest::newRow("doubled, then unterminated") << QStringLiteral("'a''b") << 0 << -1 << QString();
}

void TestQuotedText::literalsTakeDoubledQuotesAsOne()
{
    QFETCH(QString, text);
    QFETCH(int, open);
    QFETCH(int, end);
    QFETCH(QString, value);
    // Preset so the test can prove that an unterminated literal (end -1) does not write to the
    // output string.
    QString got = QStringLiteral("untouched");
    QCOMPARE(ReadQuotedLiteral(text, open, &got), qsizetype(end));
    QCOMPARE(got, end < 0 ? QStringLiteral("untouched") : value);
}

// Runs without any application object, since nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestQuotedText)
#include "tst_QuotedText.moc"
