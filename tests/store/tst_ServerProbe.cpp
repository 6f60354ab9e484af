/*
 * Qt tests, run against a shared PostgreSQL test server, for the trial connection (ProbeServer and
 * ProbeReport) and the start-up connect (Schema::ConnectConfigured). Each server test creates a
 * database of its own and drops it at the end. execOn and rowsOn set up and read those databases
 * over connections of their own, so the checks do not go through the code under test. unreachable
 * builds settings aimed at a local port with nothing listening, for the failure cases.
 */
#include "PgTestServer.h"
#include "schema/ConnectConfigured.h"
#include "schema/Schema.h"
#include "store/DbError.h"
#include "store/ServerProbe.h"
#include "store/ShareDM.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace qelvo;

// Lets ServerProbe::State be used as a QTest data column.
Q_DECLARE_METATYPE(ServerProbe::State)

namespace {

// Runs statements on a test database through a connection of its own.
void execOn(const QString &database, const QStringList &statements)
{
    // Named after the database so setup connections of different tests do not clash; the inner
    // block ends the handle before the connection is removed.
    const QString name = QStringLiteral("setup_") + database;
    {
        QSqlDatabase db = OpenServerConnection(test::PgTestServer::shared().config(database), name);
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            // The first failing statement stops the setup with a DbError carrying the SQL.
            if (!q.exec(sql))
                throw DbError(q.lastError(), sql);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QStringList rowsOn(const QString &database, const QString &sql)
{
    const QString name = QStringLiteral("read_") + database;
    QStringList out;
    {
        QSqlDatabase db = OpenServerConnection(test::PgTestServer::shared().config(database), name);
        QSqlQuery q(db);
        if (!q.exec(sql))
            out << q.lastError().text();
        while (q.next())
            out << q.value(0).toString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// A port on 127.0.0.1 where nothing listens.
int closedPort()
{
    // Binds a free port, takes its number, and the server closes it when the function returns.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

DatabaseConfig unreachable()
{
    DatabaseConfig c;
    c.driver = Backend::Postgresql;
    c.host = QStringLiteral("127.0.0.1");
    c.port = closedPort();
    c.database = QStringLiteral("receipts");
    c.user = QStringLiteral("postgres");
    c.tlsMode = QStringLiteral("disable");
    return c;
}

} // namespace

// The trial connection of the connection settings and the start-up connect on a real server:
// what each kind of database is taken for, and that only an empty one gets our schema.
class TestServerProbe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void probeTellsWhatTheDatabaseHolds_data();
    void probeTellsWhatTheDatabaseHolds();
    void probeOfAClosedPortFailsFast();
    void startCreatesTheSchemaOnAnEmptyDatabaseOnce();
    void twoDesksStartingOnAnEmptyDatabaseCreateItOnce();
    void startRefusesAForeignDatabaseAndLeavesItAlone();
    void startOnAServerOutOfReachFailsWithTheReason();
    void startOnTheLocalFileCreatesItWhenMissing();
};

void TestServerProbe::probeTellsWhatTheDatabaseHolds_data()
{
    QTest::addColumn<QString>("setup"); // empty, ours, foreign, or a user that does not exist
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<ServerProbe::State>("state");
    QTest::addColumn<QString>("report");

    QTest::newRow("empty database") << "empty" << true << ServerProbe::State::Empty << "连接成功\n数据库是空的";
    QTest::newRow("our schema") << "ours" << true << ServerProbe::State::Ours << "连接成功\n数据库中是本程序的数据";
    QTest::newRow("a table of something else")
        << "foreign" << true << ServerProbe::State::Foreign << "服务器上的数据库不是本程序的数据";
    // A single table named like one of ours is not enough: the database still counts as foreign.
    QTest::newRow("only one of our tables")
        << "partial" << true << ServerProbe::State::Foreign << "服务器上的数据库不是本程序的数据";
    // The test server trusts every local login, so a wrong password cannot be tried; an unknown
    // user is refused all the same.
    QTest::newRow("unknown user") << "user" << false << ServerProbe::State::Empty << "连接失败：";
    // For unreachable rows the state column is not compared.
    QTest::newRow("no such database") << "nodb" << false << ServerProbe::State::Empty << "连接失败：";
}

void TestServerProbe::probeTellsWhatTheDatabaseHolds()
{
    QFETCH(QString, setup);
    QFETCH(bool, reachable);
    QFETCH(ServerProbe::State, state);
    QFETCH(QString, report);

    test::PgTestServer &server = test::PgTestServer::shared();
    const QString database = server.createDatabase();
    DatabaseConfig config = server.config(database);
    if (setup == "ours") {
        // Our schema is built over a separate connection, which is closed and released before it
        // is removed.
        QSqlDatabase db = OpenServerConnection(config, "ours");
        Schema::createServerSchema(db);
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("ours");
    } else if (setup == "foreign") {
        execOn(database, {"create table guests(id integer primary key, name text)"});
    } else if (setup == "partial") {
        execOn(database, {"create table ss_sale(saleid integer primary key)"});
    } else if (setup == "user") {
        config.user = "nobody_here";
    } else if (setup == "nodb") {
        config.database = database + "_missing";
    }

    const ServerProbe probe = ProbeServer(config);
    QCOMPARE(probe.reachable, reachable);
    if (reachable) {
        QCOMPARE(probe.state, state);
        QVERIFY(probe.error.isEmpty());
    } else {
        // The server's own reason reaches the operator.
        QVERIFY2(probe.error.contains(setup == "user" ? "nobody_here" : database + "_missing"),
                 qPrintable(probe.error));
        QVERIFY(ProbeReport(probe).endsWith(probe.error));
    }
    QVERIFY2(ProbeReport(probe).startsWith(reachable ? "连接成功" : "连接失败："), qPrintable(ProbeReport(probe)));
    QVERIFY2(ProbeReport(probe).contains(report), qPrintable(ProbeReport(probe)));
    // The probe leaves no connection behind.
    for (const QString &name : QSqlDatabase::connectionNames())
        QVERIFY2(!name.startsWith("probe_"), qPrintable(name));
    // Looking changed nothing.
    if (setup == "empty")
        QCOMPARE(rowsOn(database, "select count(*) from information_schema.tables where table_schema=current_schema()"),
                 QStringList{"0"});
    server.dropDatabase(database);
}

void TestServerProbe::probeOfAClosedPortFailsFast()
{
    QElapsedTimer timer;
    timer.start();
    const ServerProbe probe = ProbeServer(unreachable());
    // A refused port must fail well within six seconds, not wait out a long timeout.
    QVERIFY(timer.elapsed() < 6000);
    QVERIFY(!probe.reachable);
    QVERIFY(!probe.error.isEmpty());
    // On failure the report is exactly the failure prefix followed by the error text.
    QCOMPARE(ProbeReport(probe), "连接失败：" + probe.error);
}

void TestServerProbe::startCreatesTheSchemaOnAnEmptyDatabaseOnce()
{
    test::PgTestServer &server = test::PgTestServer::shared();
    const QString database = server.createDatabase();
    const DataSource source = DataSource::Server(server.config(database));
    {
        // The block ends the first TShareDM1 before the second one connects to the same database.
        TShareDM1 dm("first");
        // On an empty database the first connect builds the schema with its seed rows and reports
        // Created.
        QCOMPARE(Schema::ConnectConfigured(dm, source), Schema::ConnectOutcome::Created);
        QVERIFY(dm.isOpen());
        QCOMPARE(dm.backend(), Backend::Postgresql);
        // The seed rows came with the tables.
        QCOMPARE(dm.scalarOrThrow("select name from aa_staff where name='admin'").toString(), QString("admin"));
        dm.writeOrThrow("insert into aa_unit(unitid,name)values(901,'kept')");
    }
    TShareDM1 dm("second");
    // The second connect finds our schema, reports Connected, keeps the row written earlier and
    // still has one schema version row.
    QCOMPARE(Schema::ConnectConfigured(dm, source), Schema::ConnectOutcome::Connected);
    QCOMPARE(dm.scalarOrThrow("select name from aa_unit where unitid=901").toString(), QString("kept"));
    QCOMPARE(dm.scalarOrThrow("select count(*) from xt_schemaversion").toInt(), 1);
    dm.close();
    server.dropDatabase(database);
}

void TestServerProbe::twoDesksStartingOnAnEmptyDatabaseCreateItOnce()
{
    test::PgTestServer &server = test::PgTestServer::shared();
    const QString database = server.createDatabase();
    const DataSource source = DataSource::Server(server.config(database));
    // Counted from two threads at once, hence atomics; the failure list is guarded by the mutex
    // instead.
    std::atomic<int> created{0};
    std::atomic<int> connected{0};
    QStringList failures;
    QMutex lock;
    auto desk = [&](const QString &name) {
        try {
            TShareDM1 dm(name);
            const Schema::ConnectOutcome outcome = Schema::ConnectConfigured(dm, source);
            (outcome == Schema::ConnectOutcome::Created ? created : connected)++;
        } catch (const DbError &e) {
            QMutexLocker locker(&lock);
            failures << e.message();
        }
    };
    std::thread a(desk, QStringLiteral("deskA"));
    std::thread b(desk, QStringLiteral("deskB"));
    a.join();
    b.join();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    // Two desks starting at once on an empty database: exactly one builds the schema and the other
    // just connects, leaving one version row.
    QCOMPARE(created.load(), 1);
    QCOMPARE(connected.load(), 1);
    QCOMPARE(rowsOn(database, "select count(*) from xt_schemaversion"), QStringList{"1"});
    server.dropDatabase(database);
}

void TestServerProbe::startRefusesAForeignDatabaseAndLeavesItAlone()
{
    test::PgTestServer &server = test::PgTestServer::shared();
    const QString database = server.createDatabase();
    execOn(database, {"create table guests(id integer primary key, name text)", "insert into guests values(1,'Li')"});
    TShareDM1 dm("foreign");
    try {
        Schema::ConnectConfigured(dm, DataSource::Server(server.config(database)));
        QFAIL("a foreign database was taken");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains("服务器上的数据库不是本程序的数据"), qPrintable(e.message()));
    }
    // After the refusal the connection is closed, and the foreign table and its row are as they
    // were.
    QVERIFY(!dm.isOpen());
    QCOMPARE(rowsOn(database, "select table_name from information_schema.tables where table_schema=current_schema()"),
             QStringList{"guests"});
    QCOMPARE(rowsOn(database, "select name from guests"), QStringList{"Li"});
    server.dropDatabase(database);
}

void TestServerProbe::startOnAServerOutOfReachFailsWithTheReason()
{
    TShareDM1 dm("away");
    const DataSource source = DataSource::Server(unreachable());
    QElapsedTimer timer;
    timer.start();
    try {
        Schema::ConnectConfigured(dm, source);
        QFAIL("connected to a closed port");
    } catch (const DbError &e) {
        // The message starts with a fixed prefix followed by the source's own description.
        QVERIFY2(e.message().startsWith("无法连接数据库服务器：" + source.describe()), qPrintable(e.message()));
    }
    QVERIFY(timer.elapsed() < 6000);
    QVERIFY(!dm.isOpen());

    // Settings without a database name are refused before any connection.
    DatabaseConfig noDatabase = test::PgTestServer::shared().config("postgres");
    noDatabase.database.clear();
    QVERIFY_THROWS_EXCEPTION(DbError, Schema::ConnectConfigured(dm, DataSource::Server(noDatabase)));
}

void TestServerProbe::startOnTheLocalFileCreatesItWhenMissing()
{
    QTemporaryDir dir;
    const DataSource source = DataSource::LocalFile(dir.filePath("data.db"));
    TShareDM1 dm("local");
    // A missing local file is created and reported as Created on the SQLite backend.
    QCOMPARE(Schema::ConnectConfigured(dm, source), Schema::ConnectOutcome::Created);
    QCOMPARE(dm.backend(), Backend::Sqlite);
    dm.writeOrThrow("insert into aa_unit(unitid,name)values(901,'kept')");
    // Calling again on the same object with the same file reports Connected and keeps the row
    // inserted in between.
    QCOMPARE(Schema::ConnectConfigured(dm, source), Schema::ConnectOutcome::Connected);
    QCOMPARE(dm.scalarOrThrow("select name from aa_unit where unitid=901").toString(), QString("kept"));
}

QTEST_GUILESS_MAIN(TestServerProbe)
#include "tst_ServerProbe.moc"
