/*
 * Tests moving a SQLite data file into an empty PostgreSQL database on a shared test server
 * through MigrateToServer, and the maintenance menu command that runs it. initTestCase fills one
 * data file once, with amounts, nulls, empty texts, wide text and key counters. Each test reads
 * that file or a copy of it, and gets its own database from newDatabase. cleanup closes the shared
 * "server" connection and then drops every database the test made. File and server are compared
 * row by row through Rows, and SHA-256 checksums prove the file is never written.
 */
#include "PgTestServer.h"
#include "TestSupport.h"
#include "maintenance/ServerMigration.h"
#include "maintenance/ui/MaintenanceCommands.h"
#include "operators/CurrentOperator.h"
#include "operators/ui/RequireAdministrator.h"
#include "schema/Schema.h"
#include "store/DataSource.h"
#include "store/DbError.h"
#include "store/ShareDM.h"
#include "store/ui/ConnectionSettingsDialog.h"
#include "widgets/ProgressWindow.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using namespace qelvo;

namespace {

// Returns the SHA-256 of the whole file, or an empty array when it cannot be opened. A
// before/after comparison of a readable file therefore catches any byte written in between.
QByteArray Checksum(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

// Runs statements on a plain connection to a data file, outside the program's helpers.
void ChangeFile(const QString &path, const QStringList &statements)
{
    {
        // A fixed connection name; the inner scope destroys db and q before removeDatabase runs,
        // so Qt does not find the connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "change");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString &sql : statements)
            QVERIFY2(q.exec(sql), qPrintable(sql + ": " + q.lastError().text()));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("change");
}

// Every value as text that tells 0.3 from 0.1+0.2 and null from empty.
QString Shown(const QVariant &v)
{
    // Checked before the type, because a null double would otherwise print as 0 and match a stored
    // zero.
    if (v.isNull())
        return "null";
    // Seventeen significant digits keep every double apart. For example, 0.1+0.2 prints as
    // 0.30000000000000004 and 0.3 prints as 0.29999999999999999.
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 17);
    // Integers, text and dates compare by their text form. A double with no fraction goes through
    // the branch above, so 1.0 prints as "1".
    return v.toString();
}

// Returns one string per row, with the columns joined by '|'. A failed query gives a single
// "failed: ..." entry rather than an empty list, so a comparison shows the driver's error.
QStringList Rows(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        return {"failed: " + q.lastError().text()};
    QStringList out;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << Shown(q.value(i));
        out << values.join('|');
    }
    return out;
}

// Looks only at the menu's own actions and needs an exact text match. It returns nullptr when
// nothing matches, so callers QVERIFY the result.
QAction *FindAction(const QMenu &menu, const QString &text)
{
    for (QAction *a : menu.actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace

// Moving a data file to an empty server database: every row, key and counter arrives as the
// file holds it, or nothing does; the file itself is only read.
class TestServerMigration : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void copiesEveryRowKeyAndAmount();
    void serverModuleContinuesTheFilesKeys();
    void readsWhatTheOpenDeskWroteLast();
    void refusesADatabaseThatHoldsTables_data();
    void refusesADatabaseThatHoldsTables();
    void failureLeavesTheDatabaseEmpty_data();
    void failureLeavesTheDatabaseEmpty();
    void cancelLeavesTheDatabaseEmpty();
    void writesTheDeskSettingsOnlyWhenAsked_data();
    void writesTheDeskSettingsOnlyWhenAsked();
    void screenMovesTheDeskToTheServer();
    void screenRefusesADeskOnAServerAndOperators();

private:
    // A new empty database on the test server, dropped after the test.
    QString newDatabase();
    // Settings for database on the shared test server, in the form MigrateToServer and
    // connectServer take.
    DatabaseConfig config(const QString &database) const { return test::PgTestServer::shared().config(database); }
    // A connection to database under name "server" for the test to look at.
    QSqlDatabase look(const QString &database);
    // The sorted table names in the connection's current schema only, read through look, so system
    // catalogs never appear.
    QStringList serverTables(const QString &database);

    // Holds the filled data file and every copy and settings file the tests make.
    QTemporaryDir m_dir;
    // Written only by initTestCase. Tests that need changed data copy it first, and several tests
    // check by checksum that it stays unchanged.
    QString m_file;
    // Every database made by newDatabase during the current test or data row; cleanup drops them
    // all and then empties the list.
    QStringList m_databases;
};

// Runs once before all tests, in one transaction. Receipt keys are 1, 2 and 7 and line keys are 1,
// 2, 3 and 5, leaving gaps. The counters are set above those keys, one seed unit is deleted and
// the user name is changed.
void TestServerMigration::initTestCase()
{
    m_file = m_dir.filePath("data.db");
    Schema::createDataFile(m_file);
    TShareDM1 dm("fill");
    dm.connectDatabase(m_file);
    Transaction tx(dm);
    // A null of string type, for columns that must arrive as null rather than as empty text.
    const QVariant none(QMetaType::fromType<QString>());
    const QString sale
        = "insert into ss_sale(saleid,billtype,billdate,billcode,companyname,linkman,phone,remark,amt,"
          "otheramt,yjamt,discamt,totalamt,factamt,cnamt,printqty)values(?,0,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    // Receipt 1 pairs a large amount with binary fractions, and its total is the double computed
    // from 123456.78 + 0.1 + 0.2.
    dm.writeOrThrow(sale,
                    {1, "2026-12-01", "SK-20261201-0001", "张三旅行社", "张三", "13800000000", "含早餐，“双人间”",
                     123456.78, 0.1, 0.2, 0.0, 123456.78 + 0.1 + 0.2, 123456.78, "壹拾贰万叁仟肆佰伍拾陆元柒角捌分",
                     2});
    // Receipt 2 has nulls in linkman, phone and remark, and a typed null double in discamt. Its
    // amt is 0.1+0.2, which differs from 0.3 in the last bits; its totalamt is 1.0.
    dm.writeOrThrow(sale,
                    {2, "2026-12-02", "SK-20261202-0001", "Hotel Guest", none, none, none, 0.1 + 0.2, 0.7, 0.0,
                     QVariant(QMetaType::fromType<double>()), 1.0, 1.0, "壹元整", 0});
    // Receipt 7 has empty texts where receipt 2 has nulls, so the server must keep the two apart.
    dm.writeOrThrow(sale,
                    {7, "2026-12-03", "SK-20261203-0001", "李四", "", "", "", 99.99, 0.0, 0.0, 0.01, 99.98, 99.98,
                     "玖拾玖元玖角捌分", 1});
    const QString line = "insert into ss_saledetail(saledetailid,saleid,tablecode,indate,outdate,qty,unit_name,price,"
                         "amt,totalamt,factamt,remark)values(?,?,?,?,?,?,?,?,?,?,?,?)";
    dm.writeOrThrow(line,
                    {1, 1, "8101", "2026-12-01 14:00:00", "2026-12-03 12:00:00", 1.5, "天", 82304.52, 123456.78,
                     123456.78, 123456.78, "豪华套房"});
    dm.writeOrThrow(line, {2, 1, "8102", "2026-12-01 14:00:00", none, 1.0, "天", 0.1, 0.1, 0.1, 0.1, none});
    dm.writeOrThrow(line, {3, 2, "301", none, none, 3.0, "小时", 0.1, 0.1 + 0.2, 0.1 + 0.2, 0.3, ""});
    dm.writeOrThrow(
        line,
        {5, 7, "302", "2026-12-03 08:00:00", "2026-12-03 18:00:00", 1.0, "天", 99.99, 99.99, 99.98, 99.98, "迟退"});
    dm.writeOrThrow("insert into aa_company(companyid,tablecode,name,namecode,companytypeid,linkman,phone,remark)"
                    "values(?,?,?,?,?,?,?,?)",
                    {3, "KH00003", "张三旅行社", "zslxs", 0, "张三", none, none});
    // Full-width letters in the company name check that wide characters survive the copy.
    dm.writeOrThrow("insert into aa_company(companyid,tablecode,name,namecode,companytypeid)values(9,'KH00009',"
                    "'Ｆｕｌｌ宽度客户','fkdkh',0)");
    // Counters beyond the largest key, as after deleted rows.
    dm.writeOrThrow("insert into xt_tablekey(tablename,maxkey)values('ss_sale',1000),('ss_saledetail',50),"
                    "('aa_company',20)");
    // Two serial rows share one bill configuration, so that table's key spans both columns.
    dm.writeOrThrow("insert into xt_billmax(billconfigid,codeprefix,maxserial)values(4,'SK-20261201-',1),"
                    "(4,'SK-20261203-',9)");
    // logflag is stored as empty text in an integer column; on the server it must arrive as null
    // while billid stays 1.
    dm.writeOrThrow("insert into xt_log(logid,opname,opdate,opcontent,billcode,billid,logflag)values(1,'admin',"
                    "'2026-12-01 14:05:00','【新增】单据','SK-20261201-0001',1,'')");
    // A seed row the operator deleted must not come back on the server.
    dm.writeOrThrow("delete from aa_unit where name='小时'");
    dm.writeOrThrow("update xt_userinfo set username='测试宾馆'");
    tx.commit();
}

// Runs after every test function and data row. The "server" connection is closed first because
// PostgreSQL refuses to drop a database that still has a session.
void TestServerMigration::cleanup()
{
    QSqlDatabase::database("server", false).close();
    QSqlDatabase::removeDatabase("server");
    for (const QString &db : std::as_const(m_databases))
        test::PgTestServer::shared().dropDatabase(db);
    m_databases.clear();
}

QString TestServerMigration::newDatabase()
{
    // The name is recorded before it is returned, so cleanup drops the database even when a later
    // check fails.
    m_databases << test::PgTestServer::shared().createDatabase();
    return m_databases.last();
}

// Keeps at most one viewing connection under the name "server". It reuses that connection when it
// is open on the same database; otherwise it closes and removes the connection and reopens it. A
// QSqlDatabase taken from an earlier call goes stale once look is asked for another database.
QSqlDatabase TestServerMigration::look(const QString &database)
{
    if (QSqlDatabase::contains("server")) {
        QSqlDatabase existing = QSqlDatabase::database("server", false);
        if (existing.databaseName() == database && existing.isOpen())
            return existing;
        existing.close();
        // Drops this copy of the handle before removeDatabase, which would otherwise find the
        // connection still in use.
        existing = QSqlDatabase();
        QSqlDatabase::removeDatabase("server");
    }
    return OpenServerConnection(config(database), "server");
}

QStringList TestServerMigration::serverTables(const QString &database)
{
    return Rows(look(database),
                "select table_name from information_schema.tables where table_schema=current_schema()"
                " order by table_name");
}

void TestServerMigration::copiesEveryRowKeyAndAmount()
{
    // Taken before the move so the test can prove the migration only read the file.
    const QByteArray before = Checksum(m_file);
    const QString database = newDatabase();
    QList<MigrationProgressInfo> progress;
    const MigrationReport report
        = MigrateToServer(m_file, config(database), [&](const MigrationProgressInfo &p) { progress << p; });
    QVERIFY2(report.ok, qPrintable(report.text()));
    QCOMPARE(Checksum(m_file), before);

    // Every table counted on both sides, the receipts' amounts summed on both.
    QVERIFY(report.counts.size() >= 20);
    for (const MigrationTableCount &c : report.counts)
        QCOMPARE(c.serverRows, c.fileRows);
    QStringList summed;
    for (const MigrationAmountSum &s : report.sums) {
        summed << s.table + '.' + s.column;
        // The tolerance is half a cent, so summing in another order on the server cannot fail the
        // check.
        QVERIFY(qAbs(s.fileSum - s.serverSum) < 0.005);
    }
    // The report must sum at least these columns, not merely agree on the columns it chose.
    for (const char *column : {"ss_sale.amt", "ss_sale.factamt", "ss_saledetail.qty", "ss_saledetail.price"})
        QVERIFY2(summed.contains(column), column);
    QVERIFY(report.text().startsWith("迁移成功！"));

    // Progress names each table and ends with all its rows.
    const auto last = std::find_if(progress.crbegin(), progress.crend(),
                                   [](const MigrationProgressInfo &p) { return p.table == "ss_saledetail"; });
    QVERIFY(last != progress.crend());
    QCOMPARE(last->rowsCopied, qint64(4));
    QCOMPARE(last->rowsInTable, qint64(4));
    // tableCount in progress must equal the number of tables the report counted.
    QCOMPARE(qsizetype(last->tableCount), report.counts.size());

    // Row by row, the same values: cents and binary fractions kept, Chinese text, nulls and
    // empty texts apart, the file's counters and not the seed rows.
    QSqlDatabase file = QSqlDatabase::addDatabase("QSQLITE", "file");
    file.setDatabaseName(m_file);
    // Opened read-only, so this comparison cannot change the file whose checksum was checked
    // above.
    file.setConnectOptions("QSQLITE_OPEN_READONLY");
    QVERIFY(file.open());
    const QStringList selects = {
        "select * from ss_sale order by saleid",
        "select * from ss_saledetail order by saledetailid",
        "select * from aa_company order by companyid",
        "select * from aa_unit order by unitid",
        "select * from aa_staff order by staffid",
        "select tablename,maxkey from xt_tablekey order by tablename",
        "select * from xt_billmax order by billconfigid,codeprefix",
        "select * from xt_accountset order by accountsetid",
        "select * from g_config order by recid",
        "select * from xt_userinfo",
    };
    for (const QString &sql : selects) {
        const QStringList fromFile = Rows(file, sql);
        // Each select must return rows in the file, so a table left empty on both sides cannot
        // pass.
        QVERIFY2(!fromFile.isEmpty(), qPrintable(sql));
        QCOMPARE(Rows(look(database), sql), fromFile);
    }
    // The handle is released before removeDatabase for the same reason as in ChangeFile.
    file.close();
    file = QSqlDatabase();
    QSqlDatabase::removeDatabase("file");
    // totalamt 1.0 comes back as "1", through Shown's double branch.
    QCOMPARE(Rows(look(database), "select totalamt from ss_sale where saleid=2"), QStringList{"1"});
    // The stored 0.1+0.2 must survive as 0.30000000000000004, not as 0.3.
    QCOMPARE(Rows(look(database), "select amt from ss_sale where saleid=2"),
             QStringList{QString::number(0.1 + 0.2, 'g', 17)});
    // An integer column the file left as empty text holds no number on the server.
    QCOMPARE(Rows(look(database), "select logflag,billid from xt_log"), QStringList{"null|1"});
}

void TestServerMigration::serverModuleContinuesTheFilesKeys()
{
    const QString database = newDatabase();
    // On a worker, as the screen runs it: the connections are the worker's own.
    MigrationReport report;
    // Migrates on a std::thread and joins at once. The migration must open its own connections
    // there rather than use connections of the test thread.
    std::thread worker([&] { report = MigrateToServer(m_file, config(database)); });
    worker.join();
    QVERIFY2(report.ok, qPrintable(report.text()));

    TShareDM1 dm("served");
    dm.connectServer(config(database));
    QCOMPARE(dm.scalarOrThrow("select count(*) from ss_sale").toInt(), 3);
    // The lowercase bill code still finds receipt 7, so text lookups on the server ignore letter
    // case.
    QCOMPARE(dm.scalarOrThrow("select companyname from ss_sale where billcode=?", {"sk-20261203-0001"}).toString(),
             QString("李四"));
    QCOMPARE(dm.scalarOrThrow("select sum(amt) from ss_saledetail where saleid=1").toDouble(), 123456.78 + 0.1);
    Transaction tx(dm);
    // Counters continue from the file's values, 1000 and 20, not from the largest keys, 7 and 9.
    QCOMPARE(dm.NextTableKey("ss_sale"), qint64(1001));
    QCOMPARE(dm.NextTableKey("aa_company"), qint64(21));
    tx.commit();
}

void TestServerMigration::readsWhatTheOpenDeskWroteLast()
{
    const QString path = m_dir.filePath("open.db");
    // A copy, so the desk's write does not reach the shared file.
    QVERIFY(QFile::copy(m_file, path));
    TShareDM1 desk("desk");
    desk.connectDatabase(path);
    // Still in the file's write-ahead log while the desk keeps the file open.
    desk.writeOrThrow("insert into ss_sale(saleid,billcode,amt)values(8,'SK-20261204-0001',0.07)");
    const QString database = newDatabase();
    const MigrationReport report = MigrateToServer(path, config(database));
    QVERIFY2(report.ok, qPrintable(report.text()));
    // 0.07 is stored as the nearest double, which prints as 0.070000000000000007.
    QCOMPARE(Rows(look(database), "select billcode,amt from ss_sale where saleid=8"),
             QStringList{"SK-20261204-0001|0.070000000000000007"});
}

void TestServerMigration::refusesADatabaseThatHoldsTables_data()
{
    // Each row's setup runs before the move. The word "schema" is a marker for this program's
    // server schema, not SQL.
    QTest::addColumn<QStringList>("setup");
    QTest::newRow("someone else's table")
        << QStringList{"create table notes(x integer)", "insert into notes values(7)"};
    // The program's own schema with one receipt is refused as well; a non-empty target is never
    // merged into.
    QTest::newRow("this program's schema")
        << QStringList{"schema", "insert into ss_sale(saleid,billcode)values(1,'A1')"};
}

void TestServerMigration::refusesADatabaseThatHoldsTables()
{
    QFETCH(QStringList, setup);
    const QString database = newDatabase();
    {
        QSqlDatabase db = look(database);
        QSqlQuery q(db);
        for (const QString &sql : setup) {
            if (sql == "schema")
                Schema::createServerSchema(db);
            else
                QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
        }
    }
    const QStringList tables = serverTables(database);
    // Picks a query that reads the row this data row inserted, so the test can prove the row
    // survives the refusal.
    const QString probe = tables.contains("notes") ? "select x from notes" : "select billcode from ss_sale";
    const QStringList rows = Rows(look(database), probe);
    const QByteArray before = Checksum(m_file);

    const MigrationReport report = MigrateToServer(m_file, config(database));
    QVERIFY(!report.ok);
    QVERIFY2(report.error.contains("已有数据表"), qPrintable(report.error));
    QVERIFY(report.text().startsWith("迁移失败！"));
    // The refusal leaves the tables, the probed rows and the file as they were.
    QCOMPARE(serverTables(database), tables);
    QCOMPARE(Rows(look(database), probe), rows);
    QCOMPARE(Checksum(m_file), before);
}

void TestServerMigration::failureLeavesTheDatabaseEmpty_data()
{
    // Each row gives statements that corrupt a copy of the file, the table the report must blame,
    // and the texts its error must name.
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("named");
    // A comma decimal with a currency sign cannot become a number on the server.
    QTest::newRow("text in an amount") << QStringList{"update ss_saledetail set amt='12,5元' where saledetailid=3"}
                                       << "ss_saledetail" << QStringList{"saledetailid=3", "amt", "12,5元"};
    QTest::newRow("text in a whole number") << QStringList{"update xt_log set billid='第1张' where logid=1"} << "xt_log"
                                            << QStringList{"logid=1", "billid"};
    QTest::newRow("fraction in a whole number")
        << QStringList{"update sm_smsconfig set sendtype=1.5"} << "sm_smsconfig" << QStringList{"sendtype", "1.5"};
    QTest::newRow("column the server lacks")
        << QStringList{"alter table aa_company add column wechat text", "update aa_company set wechat='zs'"}
        << "aa_company" << QStringList{"wechat"};
    QTest::newRow("table the server lacks")
        << QStringList{"create table aa_extra(extraid integer primary key)"} << "aa_extra" << QStringList{"aa_extra"};
}

void TestServerMigration::failureLeavesTheDatabaseEmpty()
{
    QFETCH(QStringList, change);
    QFETCH(QString, table);
    QFETCH(QStringList, named);
    // A separate copy per data row, with the tag's spaces turned into underscores in the file
    // name.
    const QString path = m_dir.filePath(QString("changed-%1.db").arg(QTest::currentDataTag()).replace(' ', '_'));
    QVERIFY(QFile::copy(m_file, path));
    ChangeFile(path, change);
    const QByteArray before = Checksum(path);
    const QString database = newDatabase();

    const MigrationReport report = MigrateToServer(path, config(database));
    QVERIFY(!report.ok);
    QCOMPARE(report.failedTable, table);
    for (const QString &part : named)
        QVERIFY2(report.error.contains(part), qPrintable(report.error));
    QVERIFY(report.text().contains("服务器上的数据库没有改动"));
    // After a failure the database holds no tables at all, even those created before the failing
    // table.
    QCOMPARE(serverTables(database), QStringList());
    // The citext extension is not left installed either, so the database is as empty as
    // newDatabase made it.
    QCOMPARE(Rows(look(database), "select count(*) from pg_extension where extname='citext'"), QStringList{"0"});
    QCOMPARE(Checksum(path), before);
}

void TestServerMigration::cancelLeavesTheDatabaseEmpty()
{
    const QString database = newDatabase();
    std::atomic<bool> cancel = false;
    // Cancels by setting the flag from the progress callback once ss_saledetail has copied rows.
    // MigrateToServer reads the flag through the pointer in the last argument.
    const MigrationReport report = MigrateToServer(
        m_file, config(database),
        [&](const MigrationProgressInfo &p) {
            if (p.table == "ss_saledetail" && p.rowsCopied > 0)
                cancel = true;
        },
        &cancel);
    QVERIFY(!report.ok);
    QVERIFY(report.cancelled);
    // The database must hold no tables, even those already copied before the cancel.
    QCOMPARE(serverTables(database), QStringList());
}

void TestServerMigration::writesTheDeskSettingsOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("switchDesk");
    QTest::newRow("asked") << true;
    QTest::newRow("not asked") << false;
}

void TestServerMigration::writesTheDeskSettingsOnlyWhenAsked()
{
    QFETCH(bool, switchDesk);
    // A separate settings file per data row, so the two rows do not read each other's result.
    const QString ini = m_dir.filePath(QString("config-%1.ini").arg(switchDesk));
    DatabaseConfig local;
    // Starts from default local settings, so onServer is false before the move.
    QVERIFY(WriteDatabaseConfig(local, ini));
    const QString database = newDatabase();
    DatabaseConfig server = config(database);
    // A password that is not the server's default, so the test can prove the written settings
    // carry it over.
    server.password = "geheim";

    // Passes no progress callback and no cancel flag, with the switch choice and the settings file
    // in the last two arguments.
    const MigrationReport report = MigrateToServer(m_file, server, {}, nullptr, switchDesk, ini);
    QVERIFY2(report.ok, qPrintable(report.text()));
    QCOMPARE(report.settingsWritten, switchDesk);
    const DatabaseConfig after = ReadDatabaseConfig(ini);
    QCOMPARE(after.onServer(), switchDesk);
    if (switchDesk) {
        QCOMPARE(after.database, database);
        QCOMPARE(after.host, server.host);
        QCOMPARE(after.port, server.port);
        QCOMPARE(after.user, server.user);
        QCOMPARE(after.password, QString("geheim"));
    }

    // A failed move leaves the settings as they were, even when asked.
    const MigrationReport again = MigrateToServer(m_file, server, {}, nullptr, true, ini);
    QVERIFY(!again.ok);
    QCOMPARE(ReadDatabaseConfig(ini).onServer(), switchDesk);
}

void TestServerMigration::screenMovesTheDeskToTheServer()
{
    // Gives the command a data folder with its own settings, which ReadDatabaseConfig reads at the
    // end.
    test::DataFolderFixture folder(false);
    folder.loginAdministrator();
    const QString path = folder.folder() + "/desk.db";
    QVERIFY(QFile::copy(m_file, path));
    TShareDM1 desk("screen_desk");
    desk.connectDatabase(path);
    QWidget window;
    QMenu system;
    InstallMaintenance(&window, &system, desk);
    QAction *command = FindAction(system, "迁移到服务器");
    QVERIFY(command);

    const QString database = newDatabase();
    const DatabaseConfig server = config(database);
    bool backendHidden = false;
    // Fills in and accepts only the connection dialog with the test server's settings; any other
    // modal window returns false.
    test::WhenModalShown([&](QWidget *w) {
        auto *dialog = qobject_cast<ConnectionSettingsDialog *>(w);
        if (!dialog)
            return false;
        // The screen must not offer a backend choice, since its only target is a server.
        backendHidden = !dialog->findChild<QComboBox *>("backend")->isVisibleTo(dialog);
        dialog->findChild<QLineEdit *>("host")->setText(server.host);
        dialog->findChild<QSpinBox *>("port")->setValue(server.port);
        dialog->findChild<QLineEdit *>("database")->setText(server.database);
        dialog->findChild<QLineEdit *>("user")->setText(server.user);
        dialog->findChild<QLineEdit *>("password")->setText(server.password);
        dialog->findChild<QPushButton *>("ok")->click();
        return true;
    });
    // What the progress window says while the copy runs: it is up and keeps being painted.
    QStringList shown;
    // Polls every 2 ms. It fires only while trigger runs an event loop, so any text collected
    // means the window was shown during the copy.
    QTimer watch;
    watch.setInterval(2);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (ProgressWindow::shared()->isVisible())
            shown << ProgressWindow::shared()->text();
    });
    watch.start();
    // Answers Yes to every message box and keeps their texts, in order.
    test::MessageBoxAnswerer answers(QMessageBox::Yes);
    command->trigger();
    watch.stop();

    QVERIFY(backendHidden);
    QCOMPARE(answers.texts.size(), 2);
    // The first box is the confirmation and must name the target database; the second is the
    // result.
    QVERIFY2(answers.texts[0].contains(database), qPrintable(answers.texts[0]));
    QVERIFY2(answers.texts[1].startsWith("迁移成功！"), qPrintable(answers.texts[1]));
    QVERIFY(answers.texts[1].contains("本机已改用数据库服务器，请重新启动程序！"));
    QVERIFY(
        std::any_of(shown.cbegin(), shown.cend(), [](const QString &t) { return t.startsWith("正在迁移数据（表 "); }));
    // The window is hidden again once the command returns.
    QVERIFY(!ProgressWindow::shared()->isVisible());
    // The next start connects to the server; this run keeps its file, which is left as it was.
    const DatabaseConfig next = ReadDatabaseConfig();
    QVERIFY(next.onServer());
    QCOMPARE(next.database, database);
    // The desk keeps its SQLite connection for the rest of this run.
    QCOMPARE(desk.backend(), Backend::Sqlite);
    // The server's bill codes equal those of the desk's file, in key order.
    QCOMPARE(Rows(look(database), "select billcode from ss_sale order by saleid"),
             Rows(desk.ShareConn(), "select billcode from ss_sale order by saleid"));
}

void TestServerMigration::screenRefusesADeskOnAServerAndOperators()
{
    test::DataFolderFixture folder(false);
    const QString database = newDatabase();
    {
        // Creates this program's schema, so the desk below can connect as a server desk.
        QSqlDatabase db = look(database);
        Schema::createServerSchema(db);
    }
    TShareDM1 desk("screen_server_desk");
    desk.connectServer(config(database));
    QWidget window;
    QMenu system;
    InstallMaintenance(&window, &system, desk);
    QAction *command = FindAction(system, "迁移到服务器");
    QVERIFY(command);
    int dialogs = 0;
    test::WhenModalShown(
        [&](QWidget *w) {
            // Counts and rejects any connection dialog; the test expects none to appear.
            if (auto *dialog = qobject_cast<ConnectionSettingsDialog *>(w)) {
                ++dialogs;
                dialog->reject();
            }
            return false;
        },
        500);
    test::MessageBoxAnswerer answers;

    // A non-administrator operator type, so the command must stop at the rights check with the
    // no-right message.
    CurrentOperator().type = "收款人";
    command->trigger();
    QCOMPARE(answers.texts, QStringList{QString::fromUtf8(kNoRightMessage)});

    // As administrator the command passes the rights check, then stops because the desk already
    // uses a server.
    folder.loginAdministrator();
    answers.texts.clear();
    command->trigger();
    QCOMPARE(answers.texts, QStringList{"本机已在使用数据库服务器，无需迁移！"});
    QCOMPARE(dialogs, 0);
    // Neither refusal writes settings that switch to a server.
    QVERIFY(!ReadDatabaseConfig().onServer());
}

QTEST_MAIN(TestServerMigration)
#include "tst_ServerMigration.moc"
