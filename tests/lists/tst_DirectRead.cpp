/*
 * Reads the same statements through ReadRowsDirectly and through QSqlQuery on a temporary SQLite
 * file, and requires identical results. initTestCase fills a table with edge values: doubled
 * quotes, empty and null texts, an empty blob, -0.0, 1e300, the largest 64-bit key and a column
 * name with a space. The data-driven test compares column names, row count, and each cell's
 * metatype, nullness and value. Other tests check that failures return Failed with the statement
 * text in brackets, and that a date bind or an invalid connection returns NotTaken without filling
 * rows.
 */
#include "lists/DirectRead.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using namespace qelvo;

// Rows read through SQLite itself must be the rows Qt's driver gives, value by value and type
// by type: the list formats, sorts and compares them without knowing how they were read.
class tst_DirectRead : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void sameRowsAsQtsDriver_data();
    void sameRowsAsQtsDriver();
    void errorsNameTheStatement();
    void otherBindsAndConnectionsAreLeftToQt();

private:
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
};

void tst_DirectRead::initTestCase()
{
    // A named connection, so cleanupTestCase can remove exactly this one.
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("direct"));
    m_db.setDatabaseName(m_dir.filePath(QStringLiteral("t.db")));
    QVERIFY(m_db.open());
    QSqlQuery q(m_db);
    QVERIFY(q.exec("create table t(id integer primary key, name text, amt numeric, price real, note varchar(20), "
                   "pic blob, \"odd name\" text)"));
    QVERIFY(q.exec("insert into t values(1,'豪华套房''A''',188.5,0.1,NULL,x'00ff10','x')"));
    QVERIFY(q.exec("insert into t values(2,'',200,1e300,'',NULL,NULL)"));
    QVERIFY(q.exec("insert into t values(3,NULL,NULL,-0.0,'50%_off',x'',NULL)"));
    // The largest signed 64-bit key checks that integers are not narrowed on either path.
    QVERIFY(q.exec("insert into t values(9223372036854775807,'max',12345678901234,3,'2026-12-13 08:00:00',NULL,'')"));
}

void tst_DirectRead::cleanupTestCase()
{
    m_db.close();
    // m_db is reset first because Qt warns when removing a connection still referenced by a
    // QSqlDatabase.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("direct"));
}

void tst_DirectRead::sameRowsAsQtsDriver_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("binds");
    QTest::newRow("every column") << "select * from t order by id" << QVariantList{};
    QTest::newRow("expressions and aliases")
        << "select id*2 as twice, name||'-' as n, amt/3, typeof(pic) from t" << QVariantList{};
    QTest::newRow("bound text with a quote")
        << "select id, name from t where name like ? escape '\\'" << QVariantList{QStringLiteral("%''A''%")};
    QTest::newRow("bound numbers and null")
        << "select id from t where id>? and (amt>? or amt is null) and coalesce(?,1)=1 and ?"
        << QVariantList{QVariant(qint64(0)), QVariant(100.25), QVariant(QMetaType::fromType<QString>()),
                        QVariant(true)};
    QTest::newRow("null and empty texts")
        << "select id, ? is null as a, ? is null as b, ? is null as c from t order by id"
        << QVariantList{QVariant(QString()), QVariant(QStringLiteral("")), QVariant()};
    QTest::newRow("no rows") << "select * from t where id<0" << QVariantList{};
}

void tst_DirectRead::sameRowsAsQtsDriver()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, binds);

    QVector<QVector<QVariant>> rows;
    QStringList names;
    QString error;
    // Every data row must be taken by the direct path; NotTaken here would compare nothing.
    QCOMPARE(ReadRowsDirectly(m_db, sql, binds, rows, &names, error), DirectRead::Read);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QSqlQuery q(m_db);
    QVERIFY(q.prepare(sql));
    for (const QVariant &v : binds)
        q.addBindValue(v);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    const QSqlRecord record = q.record();
    QCOMPARE(names.size(), record.count());
    for (int i = 0; i < record.count(); ++i)
        QCOMPARE(names.at(i), record.fieldName(i));
    int r = 0;
    while (q.next()) {
        // Checked before at() so an extra Qt row fails the test instead of reading past rows.
        QVERIFY(r < rows.size());
        for (int c = 0; c < record.count(); ++c) {
            const QVariant expected = q.value(c);
            const QVariant got = rows.at(r).at(c);
            const QByteArray where = QByteArray::number(r) + "," + QByteArray::number(c);
            // Metatype is compared before value, so a cell that compares equal but has another
            // type still fails.
            QVERIFY2(got.metaType() == expected.metaType(),
                     (where + " " + got.typeName() + " vs " + expected.typeName()).constData());
            QVERIFY2(got.isNull() == expected.isNull(), where.constData());
            QVERIFY2(got == expected,
                     (where + " " + got.toString().toUtf8() + " vs " + expected.toString().toUtf8()).constData());
        }
        ++r;
    }
    // The direct path must not return rows Qt's driver lacks.
    QCOMPARE(r, rows.size());
}

void tst_DirectRead::errorsNameTheStatement()
{
    QVector<QVector<QVariant>> rows;
    QString error;
    QCOMPARE(ReadRowsDirectly(m_db, "select nosuchcolumn from t", {}, rows, nullptr, error), DirectRead::Failed);
    QVERIFY2(error.contains("nosuchcolumn") && error.contains("[select nosuchcolumn from t]"), qPrintable(error));
    // A placeholder with no bind value must fail rather than read with a null.
    QCOMPARE(ReadRowsDirectly(m_db, "select id from t where id=?", {}, rows, nullptr, error), DirectRead::Failed);
    // A failure in the middle of the rows (a value that makes the expression fail late).
    error.clear();
    QCOMPARE(ReadRowsDirectly(m_db, "select id, json(name) from t order by id", {}, rows, nullptr, error),
             DirectRead::Failed);
    QVERIFY(!error.isEmpty());
}

void tst_DirectRead::otherBindsAndConnectionsAreLeftToQt()
{
    QVector<QVector<QVariant>> rows;
    QString error;
    QCOMPARE(ReadRowsDirectly(m_db, "select id from t where note<?", {QDate(2026, 12, 13)}, rows, nullptr, error),
             DirectRead::NotTaken);
    // A default-constructed QSqlDatabase has no driver, so the read is left to Qt.
    QCOMPARE(ReadRowsDirectly(QSqlDatabase(), "select 1", {}, rows, nullptr, error), DirectRead::NotTaken);
    QVERIFY(rows.isEmpty());
}

QTEST_GUILESS_MAIN(tst_DirectRead)
#include "tst_DirectRead.moc"
