/*
 * Checks that the schema created on a PostgreSQL server agrees with a new SQLite data file.
 * initTestCase builds both and registers them under the connection names "file" and "server", and
 * every later test reaches them through connection() and rows(). rows() flattens a result into one
 * string per row, with columns joined by '|' and NULL written as null, so results from both back
 * ends compare as plain string lists. The data-driven case runs the same writes and read on each
 * back end in turn. The last tests check that a failed schema creation is rolled back, that the
 * data module refuses a database without the schema, and that a worker connection copies its
 * source.
 */
#include "PgTestServer.h"
#include "schema/Schema.h"
#include "store/DataSource.h"
#include "store/DbError.h"
#include "store/ShareDM.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace qelvo;

// The schema on a server: the same tables and seed rows as a new data file, amounts that keep
// their cents, and names and codes that compare without letter case as on the file.
class TestServerSchema : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void seedRowsMatchANewDataFile();
    void sameAnswersOnBothBackEnds_data();
    void sameAnswersOnBothBackEnds();
    void failedCreationLeavesNothing();
    void dataModuleOpensOnlyADatabaseOfOurs();
    void workerReadFollowsTheConnection();

private:
    // Both connections are registered by name in initTestCase, so this only looks them up; any
    // back end other than Postgresql maps to the SQLite file.
    QSqlDatabase connection(Backend backend) const
    {
        return QSqlDatabase::database(backend == Backend::Postgresql ? "server" : "file");
    }
    // Runs one query and returns its rows as '|'-joined strings, binding the values in order to
    // the ? marks.
    QStringList rows(Backend backend, const QString &sql, const QVariantList &binds = {});

    // Holds the SQLite data file and keeps it for as long as the test object lives.
    QTemporaryDir m_dir;
    // Name of the server database created for this run; cleanupTestCase drops it again.
    QString m_database;
};

void TestServerSchema::initTestCase()
{
    const QString path = m_dir.filePath("data.db");
    // The file gets its schema before it is opened, so its seed rows are the reference the server
    // is compared with.
    Schema::createDataFile(path);
    QSqlDatabase file = QSqlDatabase::addDatabase("QSQLITE", "file");
    file.setDatabaseName(path);
    QVERIFY(file.open());

    test::PgTestServer &server = test::PgTestServer::shared();
    m_database = server.createDatabase();
    // OpenServerConnection registers the connection as "server", which is the name connection()
    // later looks up.
    QSqlDatabase db = OpenServerConnection(server.config(m_database), "server");
    Schema::createServerSchema(db);
}

void TestServerSchema::cleanupTestCase()
{
    for (const char *name : {"file", "server"}) {
        // database(name, false) looks the connection up without opening it, and it is closed
        // before removeDatabase so no open handle remains at removal.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    // Drops only the database this run created; the shared server itself stays up.
    test::PgTestServer::shared().dropDatabase(m_database);
}

QStringList TestServerSchema::rows(Backend backend, const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(connection(backend));
    // A failed prepare or exec comes back as a one-entry list holding the error text, so a
    // QCOMPARE against the expected rows fails and shows the reason.
    if (!q.prepare(sql))
        return {"prepare failed: " + q.lastError().text()};
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        return {"failed: " + q.lastError().text()};
    QStringList out;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << (q.value(i).isNull() ? QStringLiteral("null") : q.value(i).toString());
        out << values.join('|');
    }
    return out;
}

void TestServerSchema::seedRowsMatchANewDataFile()
{
    // The table list comes from the file alone, so every table the file has must also exist on the
    // server with the same rows.
    QStringList tables = rows(Backend::Sqlite, "select name from sqlite_master where type='table' order by name");
    // Requiring more than 15 tables keeps the test from passing on two nearly empty schemas.
    QVERIFY(tables.size() > 15);
    for (const QString &table : tables) {
        // Ordering by the first two columns gives both back ends the same row order; this requires
        // each table to have at least two columns.
        const QString sql = "select * from " + table + " order by 1,2";
        const QStringList onFile = rows(Backend::Sqlite, sql);
        QCOMPARE(rows(Backend::Postgresql, sql), onFile);
    }
    QCOMPARE(rows(Backend::Postgresql, "select version from xt_schemaversion"),
             rows(Backend::Sqlite, "pragma user_version"));
}

void TestServerSchema::sameAnswersOnBothBackEnds_data()
{
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QVariantList>("binds");
    QTest::addColumn<QStringList>("expected");

    // The second amount has twelve significant digits, so it only compares equal as text if both
    // back ends keep the exact cents.
    QTest::newRow("amounts keep their cents")
        << QStringList{"insert into ss_sale(saleid,amt,factamt)values(901,123456.78,9999999999.99)"}
        << "select amt,factamt from ss_sale where saleid=901" << QVariantList{}
        << QStringList{"123456.78|9999999999.99"};
    QTest::newRow("line quantities and prices")
        << QStringList{"insert into ss_saledetail(saledetailid,saleid,qty,price,amt)values(901,901,1.5,388.88,583.32)"}
        << "select qty,price,amt from ss_saledetail where saledetailid=901" << QVariantList{}
        << QStringList{"1.5|388.88|583.32"};
    // The stored code is 'Room-A' and the bound value is 'room-a', so the equality matches only if
    // the column compares without letter case.
    QTest::newRow("codes compare without case")
        << QStringList{"insert into aa_goods(goodsid,tablecode,name)values(901,'Room-A','Deluxe')"}
        << "select goodsid from aa_goods where tablecode=?" << QVariantList{"room-a"} << QStringList{"901"};
    QTest::newRow("names match like without case")
        << QStringList{"insert into aa_goods(goodsid,tablecode,name)values(902,'B2','Suite')"}
        << "select tablecode from aa_goods where name like ? order by tablecode" << QVariantList{"%SUITE%"}
        << QStringList{"B2"};
    // 'beta' is written first and in lower case, so the expected order Alpha, beta holds only if
    // sorting ignores case.
    QTest::newRow("names sort without case")
        << QStringList{"insert into aa_unit(unitid,name)values(901,'beta')",
                       "insert into aa_unit(unitid,name)values(902,'Alpha')"}
        << "select name from aa_unit where unitid>900 order by name" << QVariantList{} << QStringList{"Alpha", "beta"};
    // The read checks that the timestamp text comes back exactly as it was written on both back
    // ends.
    QTest::newRow("backup log keeps its own key name")
        << QStringList{"insert into xt_baklog(baklogid,accountname,bakdate,bakfile,operator)"
                       "values(1,'a','2026-12-14 10:00:00','b.zip','admin')"}
        << "select bakdate from xt_baklog" << QVariantList{} << QStringList{"2026-12-14 10:00:00"};
}

void TestServerSchema::sameAnswersOnBothBackEnds()
{
    QFETCH(QStringList, writes);
    QFETCH(QString, read);
    QFETCH(QVariantList, binds);
    QFETCH(QStringList, expected);
    // The writes run on the file first and then on the server. Both databases persist for the
    // whole run, so rows that write the same table use different keys, such as 901 and 902.
    for (Backend b : {Backend::Sqlite, Backend::Postgresql}) {
        QSqlQuery q(connection(b));
        for (const QString &sql : writes)
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
        QCOMPARE(rows(b, read, binds), expected);
    }
}

void TestServerSchema::failedCreationLeavesNothing()
{
    test::PgTestServer &server = test::PgTestServer::shared();
    // A separate database keeps the deliberate clash away from the database the other tests share.
    const QString name = server.createDatabase();
    {
        QSqlDatabase db = OpenServerConnection(server.config(name), "clash");
        QSqlQuery q(db);
        // A table already there under a name the schema needs, in another shape.
        QVERIFY(q.exec("create table sm_sms(x integer)"));
        // createServerSchema must throw DbError when it meets the clashing table.
        QVERIFY_THROWS_EXCEPTION(DbError, Schema::createServerSchema(db));
        // Counting the tables in the public schema shows whether any part of the schema survived
        // the failure.
        QVERIFY(q.exec("select count(*) from information_schema.tables where table_schema='public'"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1); // sm_sms alone: everything else was rolled back
        db.close();
    }
    // removeDatabase runs after the block, once the QSqlDatabase and QSqlQuery copies inside it
    // are gone.
    QSqlDatabase::removeDatabase("clash");
    server.dropDatabase(name);
}

void TestServerSchema::dataModuleOpensOnlyADatabaseOfOurs()
{
    test::PgTestServer &server = test::PgTestServer::shared();
    // A fresh database without the schema stands for a database that is not ours.
    const QString empty = server.createDatabase();
    TShareDM1 dm(QStringLiteral("module"));
    // After the refusal the module must not be left half open.
    QVERIFY_THROWS_EXCEPTION(DbError, dm.connectServer(server.config(empty)));
    QVERIFY(!dm.isOpen());

    dm.connectServer(server.config(m_database));
    QVERIFY(dm.isOpen());
    QCOMPARE(dm.backend(), Backend::Postgresql);
    // A write in a transaction of the module, then a savepoint that is rolled back.
    dm.beginTransaction();
    dm.writeOrThrow("insert into aa_unit(unitid,name)values(951,'晚')");
    dm.beginTransaction();
    dm.writeOrThrow("insert into aa_unit(unitid,name)values(952,'周')");
    dm.rollback();
    dm.commit();
    // The read goes through the test's own "server" connection, so it sees only the committed unit
    // 951.
    QCOMPARE(rows(Backend::Postgresql, "select name from aa_unit where unitid>950"), QStringList{"晚"});
    dm.close();
    // Once closed, the module reports the SQLite back end again.
    QCOMPARE(dm.backend(), Backend::Sqlite);
    server.dropDatabase(empty);
}

void TestServerSchema::workerReadFollowsTheConnection()
{
    for (Backend b : {Backend::Sqlite, Backend::Postgresql}) {
        // SourceOf reads back where a connection points, and the worker connection is opened from
        // that description alone.
        const DataSource source = SourceOf(connection(b));
        QCOMPARE(source.backend, b);
        {
            QSqlDatabase worker = OpenDataConnection(source, "worker", ConnectionUse::WorkerRead);
            QSqlQuery q(worker);
            QVERIFY2(q.exec("select count(*) from xt_accountset") && q.next(), qPrintable(q.lastError().text()));
            // More than ten seeded settings rows show that the worker reaches the same data and
            // not an empty database.
            QVERIFY(q.value(0).toInt() > 10);
            // A worker's read can never change the data.
            QVERIFY(!q.exec("update xt_accountset set cfgvalues='x'"));
            worker.close();
        }
        // Removed outside the block, after the worker handle and query have gone out of scope.
        QSqlDatabase::removeDatabase("worker");
    }
    // The server's login goes along, the TLS mode with it.
    DatabaseConfig wanted = test::PgTestServer::shared().config(m_database);
    wanted.tlsMode = "disable";
    {
        QSqlDatabase db = OpenServerConnection(wanted, "tls");
        // SourceOf must recover the host, port, user and TLS mode from the open connection alone.
        const DatabaseConfig read = SourceOf(db).server;
        QCOMPARE(read.host, wanted.host);
        QCOMPARE(read.port, wanted.port);
        QCOMPARE(read.user, wanted.user);
        QCOMPARE(read.tlsMode, QStringLiteral("disable"));
        db.close();
    }
    QSqlDatabase::removeDatabase("tls");
}

QTEST_GUILESS_MAIN(TestServerSchema)
#include "tst_ServerSchema.moc"
