/*
 * Checks that each SqlDialect builder gives the same value on an in-memory SQLite database and on
 * a fresh PostgreSQL database, both registered by name in initTestCase. evaluate() wraps a built
 * expression in a select over a one-row derived table whose single column v holds the last bind as
 * text. The data-driven case pairs a Builder, which makes the SQL text for one back end, with its
 * binds and an expected value, and the type of that value chooses how the result is compared. Two
 * more tests check where orderTerm puts nulls and that noLimit keeps every row of an ordered
 * subquery.
 */
#include "PgTestServer.h"
#include "store/SqlCondition.h"
#include "store/SqlLike.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace qelvo;

// Every builder must give the same value on the local file and on the server.
class TestSqlDialect : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void sameValueOnBothBackEnds_data();
    void sameValueOnBothBackEnds();
    void nullsSortFirstAscendingOnBoth();
    void noLimitKeepsEveryRow();

private:
    QVariant evaluate(Backend backend, const QString &expression, const QVariantList &binds);
    QStringList column(Backend backend, const QString &sql);
    QSqlDatabase connection(Backend backend) const { return QSqlDatabase::database(name(backend)); }
    // The SQLite connection is named "file" even though it lives in memory.
    static QString name(Backend backend) { return backend == Backend::Postgresql ? "server" : "file"; }
    QString m_database;
};

void TestSqlDialect::initTestCase()
{
    QSqlDatabase file = QSqlDatabase::addDatabase("QSQLITE", name(Backend::Sqlite));
    file.setDatabaseName(":memory:");
    QVERIFY(file.open());
    test::PgTestServer &server = test::PgTestServer::shared();
    m_database = server.createDatabase();
    // The returned handle is dropped; the connection stays registered under "server".
    OpenServerConnection(server.config(m_database), name(Backend::Postgresql));
}

void TestSqlDialect::cleanupTestCase()
{
    for (Backend b : {Backend::Sqlite, Backend::Postgresql}) {
        connection(b).close();
        QSqlDatabase::removeDatabase(name(b));
    }
    test::PgTestServer::shared().dropDatabase(m_database);
}

QVariant TestSqlDialect::evaluate(Backend backend, const QString &expression, const QVariantList &binds)
{
    // The value under test is the column v of a one-row table, so an expression may name it twice.
    QSqlQuery q(connection(backend));
    // This subquery comes after the expression in the text, so its placeholder takes the last
    // bind.
    const QString sql = "select " + expression + " from (select cast(? as text) as v) as t";
    if (!q.prepare(sql))
        return QStringLiteral("prepare failed: ") + q.lastError().text() + " [" + sql + "]";
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return QStringLiteral("failed: ") + q.lastError().text() + " [" + sql + "]";
    return q.value(0);
}

QStringList TestSqlDialect::column(Backend backend, const QString &sql)
{
    QSqlQuery q(connection(backend));
    QStringList values;
    if (!q.exec(sql))
        return {"failed: " + q.lastError().text()};
    while (q.next())
        values << (q.value(0).isNull() ? QStringLiteral("null") : q.value(0).toString());
    return values;
}

using Builder = std::function<QString(Backend)>;
// Registering the std::function alias lets QTest store builders in a data column.
Q_DECLARE_METATYPE(Builder)

void TestSqlDialect::sameValueOnBothBackEnds_data()
{
    QTest::addColumn<Builder>("builder");
    QTest::addColumn<QVariantList>("binds"); // in the order of the "?" in the text; v's last
    QTest::addColumn<QVariant>("expected");

    const auto text = [](const QString &s) { return QVariant(s); };
    // A null QVariant of type QString, so the bind is a typed SQL NULL and the expected value
    // isNull().
    const QVariant null = QVariant(QMetaType::fromType<QString>());
    const Builder like = [](Backend d) { return SqlDialect::caseBlindLike(d, "v", "cast(? as text)"); };
    QTest::newRow("like ignores case") << like << QVariantList{"room%", "Room A"} << QVariant(true);
    // LikeContains turns the text into a contains pattern with its % and _ taken literally: "50%
    // off" holds the literal 50%, while "500 off" does not.
    QTest::newRow("like finds % as typed") << like << QVariantList{LikeContains("50%"), "50% off"} << QVariant(true);
    QTest::newRow("like % is not a wildcard")
        << like << QVariantList{LikeContains("50%"), "500 off"} << QVariant(false);
    QTest::newRow("like _ is not a wildcard") << like << QVariantList{LikeContains("A_B"), "AXB"} << QVariant(false);

    const auto tail = [](int n) { return Builder([n](Backend d) { return SqlDialect::tail(d, "v", n); }); };
    // tail keeps the last n characters; a text shorter than n comes back whole, and null stays
    // null.
    QTest::newRow("tail") << tail(4) << QVariantList{"SK-20250105-0008"} << text("0008");
    QTest::newRow("tail of a shorter text") << tail(4) << QVariantList{"AB"} << text("AB");
    QTest::newRow("tail of null") << tail(4) << QVariantList{null} << null;

    // splitPart counts parts from 1 and splits at '/'. A part past the end, an empty part between
    // two slashes and a null input all give the empty string, never null.
    const auto part = [](int n) { return Builder([n](Backend d) { return SqlDialect::splitPart(d, "v", "'/'", n); }); };
    QTest::newRow("first part") << part(1) << QVariantList{"现金/微信"} << text("现金");
    QTest::newRow("second part") << part(2) << QVariantList{"现金/微信"} << text("微信");
    QTest::newRow("missing part") << part(3) << QVariantList{"现金/微信"} << text("");
    QTest::newRow("empty part") << part(2) << QVariantList{"a//b"} << text("");
    QTest::newRow("part after an empty one") << part(3) << QVariantList{"a//b"} << text("b");
    QTest::newRow("part of null") << part(1) << QVariantList{null} << text("");

    const auto digits = Builder([](Backend d) { return SqlDialect::digitsOnly(d, "v"); });
    QTest::newRow("digits") << digits << QVariantList{"0123"} << QVariant(true);
    QTest::newRow("digits and a letter") << digits << QVariantList{"12a"} << QVariant(false);
    QTest::newRow("full-width digits") << digits << QVariantList{"１２"} << QVariant(false);
    // The rule is that no character other than 0-9 may appear, so an empty text passes and
    // full-width digits fail.
    QTest::newRow("empty counts as digits") << digits << QVariantList{""} << QVariant(true);

    const auto number = Builder([](Backend d) { return SqlDialect::leadingNumber(d, "v"); });
    // leadingNumber reads a number at the start after blanks, with sign, point and exponent, so
    // "12间" gives 12.0. Text with no number gives 0, and null stays null.
    QTest::newRow("number") << number << QVariantList{"12.5"} << QVariant(12.5);
    QTest::newRow("number with a unit") << number << QVariantList{"12间"} << QVariant(12.0);
    QTest::newRow("number after blanks") << number << QVariantList{"  -3"} << QVariant(-3.0);
    QTest::newRow("exponent") << number << QVariantList{"1e3"} << QVariant(1000.0);
    QTest::newRow("point and digits") << number << QVariantList{".5x"} << QVariant(0.5);
    QTest::newRow("no number") << number << QVariantList{"abc"} << QVariant(0.0);
    QTest::newRow("sign alone") << number << QVariantList{"-abc"} << QVariant(0.0);
    QTest::newRow("number of null") << number << QVariantList{null} << null;
}

void TestSqlDialect::sameValueOnBothBackEnds()
{
    QFETCH(Builder, builder);
    QFETCH(QVariantList, binds);
    QFETCH(QVariant, expected);
    for (Backend b : {Backend::Sqlite, Backend::Postgresql}) {
        const QVariant got = evaluate(b, builder(b), binds);
        const QString where = name(b) + ": " + got.toString();
        // The type of the expected value chooses the check: null must stay null, a bool compares
        // truth, a double compares numerically, and anything else compares as text.
        if (expected.isNull()) {
            QVERIFY2(got.isNull(), qPrintable(where));
        } else if (expected.typeId() == QMetaType::Bool) {
            // An error string would read as true through toBool, so it is ruled out first.
            QVERIFY2(!got.toString().startsWith("failed") && got.toBool() == expected.toBool(), qPrintable(where));
        } else if (expected.typeId() == QMetaType::Double) {
            QVERIFY2(!got.isNull() && got.toDouble() == expected.toDouble(), qPrintable(where));
        } else {
            QVERIFY2(!got.isNull() && got.toString() == expected.toString(), qPrintable(where));
        }
    }
}

void TestSqlDialect::nullsSortFirstAscendingOnBoth()
{
    for (Backend b : {Backend::Sqlite, Backend::Postgresql}) {
        const Backend d = b;
        const QString values = "select column1 from (values (2),(null),(1)) as t order by ";
        // Both back ends must put null first when ascending and last when descending.
        QCOMPARE(column(b, values + SqlDialect::orderTerm(d, "column1", false)), QStringList({"null", "1", "2"}));
        QCOMPARE(column(b, values + SqlDialect::orderTerm(d, "column1", true)), QStringList({"2", "1", "null"}));
    }
}

void TestSqlDialect::noLimitKeepsEveryRow()
{
    for (Backend b : {Backend::Sqlite, Backend::Postgresql}) {
        const Backend d = b;
        // noLimit follows the inner order by, and all three rows must still reach the outer
        // select.
        const QString sql = "select v from (select column1 as v from (values (2),(3),(1)) as t order by column1 "
            + SqlDialect::noLimit(d) + ") as s";
        QCOMPARE(column(b, sql).size(), 3);
    }
}

QTEST_GUILESS_MAIN(TestSqlDialect)
#include "tst_SqlDialect.moc"
