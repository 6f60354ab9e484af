#include "PgTestServer.h"
#include "TestSupport.h"
#include "app/DataFolder.h"
#include "schema/Schema.h"
#include "store/DatabaseConfig.h"
#include "store/DbError.h"
#include "store/IniFile.h"

#include <QtTest>

#include <QSqlError>
#include <QSqlQuery>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace qelvo;

// Starts the real program on a data folder and checks what a user would see from outside.
class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dataFolderChoice_data();
    void dataFolderChoice();
    void firstStartCreatesDataFileAndSecondStartEndsSilently();
    void unusableDataFileOrFolderEndsWithMessageAndError();
    void lockFileThatCannotBeWrittenIsReported();
    void readOnlyDataIsRefusedAtStart_data();
    void readOnlyDataIsRefusedAtStart();
    void filesInTheDataFolderAreTheUsersAlone_data();
    void filesInTheDataFolderAreTheUsersAlone();
    void startOnAServer_data();
    void startOnAServer();

private:
    static QProcessEnvironment offscreen()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }
    // The program with the usual desktop umask, whatever the test runner's is.
    static void startWithUmask022(QProcess &p, const QString &folder)
    {
        p.setProcessEnvironment(offscreen());
        p.setChildProcessModifier([] { umask(022); });
        p.start(QELVO_EXECUTABLE, {"--data-dir", folder});
    }
    // Permission bits of group and others.
    static int othersBits(const QString &path)
    {
        struct stat st
        {
        };
        if (stat(QFile::encodeName(path).constData(), &st) != 0)
            return -1;
        return int(st.st_mode & 077);
    }
};

void TestStartup::dataFolderChoice_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("qelvoHome");
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("expected");
    QTest::newRow("option wins") << QStringList{"prog", "--data-dir", "/tmp/a"} << "/tmp/b"
                                 << "/x"
                                 << "/tmp/a";
    QTest::newRow("option with =") << QStringList{"prog", "--data-dir=/tmp/c/"} << ""
                                   << ""
                                   << "/tmp/c";
    QTest::newRow("environment") << QStringList{"prog"} << "/tmp/b"
                                 << "/x"
                                 << "/tmp/b";
    QTest::newRow("xdg data home") << QStringList{"prog"} << ""
                                   << "/x/data"
                                   << "/x/data/qelvo-receipts";
}

void TestStartup::dataFolderChoice()
{
    QFETCH(QStringList, args);
    QFETCH(QString, qelvoHome);
    QFETCH(QString, xdg);
    QFETCH(QString, expected);
    QProcessEnvironment env;
    if (!qelvoHome.isEmpty())
        env.insert("QELVO_HOME", qelvoHome);
    if (!xdg.isEmpty())
        env.insert("XDG_DATA_HOME", xdg);
    QCOMPARE(ResolveDataFolder(args, env), expected);
}

void TestStartup::firstStartCreatesDataFileAndSecondStartEndsSilently()
{
    QTemporaryDir root;
    const QString folder = root.path() + "/data";
    QProcess first;
    first.setProcessEnvironment(offscreen());
    first.start(QELVO_EXECUTABLE, {"--data-dir", folder});
    QVERIFY(first.waitForStarted());
    // The login dialog waits; by then the folder and the data file exist.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + "/qelvodata24.0.db"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + "/qelvo-receipts.lock"), 20000);
    QCOMPARE(QFile(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
    QVERIFY(QFile::exists(folder + "/自述文件.txt"));
    QCOMPARE(first.state(), QProcess::Running);

    QProcess second;
    second.setProcessEnvironment(offscreen());
    second.start(QELVO_EXECUTABLE, {"--data-dir", folder});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    // The mark a restore leaves before its restart: the next start waits for the old process
    // to let go of the lock, and the mark is reset.
    IniFile(folder + "/config.ini").writeInt("Other", "MoreSoft", 1);
    QProcess third;
    third.setProcessEnvironment(offscreen());
    third.start(QELVO_EXECUTABLE, {"--data-dir", folder});
    QVERIFY(third.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(IniFile(folder + "/config.ini").readInt("Other", "MoreSoft", -1), 0, 20000);
    QVERIFY(!third.waitForFinished(1000)); // still waiting
    first.kill(); // the old process ends
    first.waitForFinished();
    QVERIFY(!third.waitForFinished(3000)); // it took over and runs

    // It holds the lock: a further start ends silently.
    QProcess fourth;
    fourth.setProcessEnvironment(offscreen());
    fourth.start(QELVO_EXECUTABLE, {"--data-dir", folder});
    QVERIFY(fourth.waitForFinished(20000));
    QCOMPARE(fourth.exitCode(), 0);
    QCOMPARE(third.state(), QProcess::Running);

    // While the old process does not let go, the restarted one gives up after a few seconds
    // and ends as a second start does.
    IniFile(folder + "/config.ini").writeInt("Other", "MoreSoft", 1);
    QProcess fifth;
    fifth.setProcessEnvironment(offscreen());
    fifth.start(QELVO_EXECUTABLE, {"--data-dir", folder});
    QVERIFY(fifth.waitForFinished(30000));
    QCOMPARE(fifth.exitCode(), 0);
    QCOMPARE(third.state(), QProcess::Running);

    third.kill();
    third.waitForFinished();
}

void TestStartup::unusableDataFileOrFolderEndsWithMessageAndError()
{
    QTemporaryDir root;
    // A data file that is not a database.
    const QString folder = root.path() + "/bad";
    QVERIFY(QDir().mkpath(folder));
    {
        QFile f(folder + "/qelvodata24.0.db");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a database");
    }
    QProcess p;
    startWithUmask022(p, folder);
    QVERIFY(p.waitForStarted());
    // The cause is logged before the message box, which waits for the user; the process must
    // not have replaced the file.
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(folder + "/ErrorLog").entryList(QDir::Files).isEmpty(), 10000);
    QFile f(folder + "/qelvodata24.0.db");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("not a database"));
    p.kill();
    p.waitForFinished();
    // The cause went to the day's error log, readable by the user alone.
    const QFileInfoList logs = QDir(folder + "/ErrorLog").entryInfoList(QDir::Files);
    QCOMPARE(logs.size(), 1);
    QCOMPARE(othersBits(logs.first().filePath()), 0);

    // A folder that cannot be created.
    QFile blocker(root.path() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    QVERIFY(!PrepareDataFolder(root.path() + "/file/sub", &error));
    QVERIFY(error.contains(root.path() + "/file/sub"));
}

void TestStartup::lockFileThatCannotBeWrittenIsReported()
{
    QTemporaryDir root;
    const QString folder = root.path() + "/data";
    QProcess p;
    p.setProcessEnvironment(offscreen());
    // A full disk: files can be created but not a byte written into them.
    p.setChildProcessModifier([] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
    });
    p.start(QELVO_EXECUTABLE, {"--data-dir", folder});
    QVERIFY(p.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("无法写入锁文件"), 20000);
    QVERIFY2(err.contains(QFile::encodeName(folder + "/qelvo-receipts.lock")), err.constData());
    // Not the silent end of a second start: the message box waits for the user.
    QVERIFY(!p.waitForFinished(1000));
    QVERIFY(!QFile::exists(folder + "/qelvodata24.0.db"));
    p.kill();
    p.waitForFinished();
}

void TestStartup::readOnlyDataIsRefusedAtStart_data()
{
    QTest::addColumn<QString>("readOnly"); // relative to the data folder
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("message");
    QTest::newRow("data file") << "qelvodata24.0.db" << 0400 << "数据文件只读";
    QTest::newRow("data file of everyone") << "qelvodata24.0.db" << 0444 << "数据文件只读";
    QTest::newRow("folder") << "" << 0500 << "数据目录只读";
}

void TestStartup::readOnlyDataIsRefusedAtStart()
{
    QFETCH(QString, readOnly);
    QFETCH(int, mode);
    QFETCH(QString, message);
    QTemporaryDir root;
    const QString folder = root.path() + "/data";
    QVERIFY(QDir().mkpath(folder));
    const QString dataFile = folder + "/qelvodata24.0.db";
    Schema::createDataFile(dataFile);
    const QByteArray before = [&] {
        QFile f(dataFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QString target = readOnly.isEmpty() ? folder : folder + "/" + readOnly;
    QVERIFY(chmod(QFile::encodeName(target).constData(), mode_t(mode)) == 0);

    QProcess p;
    startWithUmask022(p, folder);
    QVERIFY(p.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains(message.toUtf8()), 20000);
    QVERIFY2(err.contains(QFile::encodeName(target)), err.constData());
    // The message box waits; nothing was written meanwhile.
    QVERIFY(!p.waitForFinished(1000));
    p.kill();
    p.waitForFinished();
    chmod(QFile::encodeName(target).constData(), readOnly.isEmpty() ? 0700 : 0600);
    QFile f(dataFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll() == before);
    QVERIFY(!QFile::exists(dataFile + "-wal"));
}

void TestStartup::filesInTheDataFolderAreTheUsersAlone_data()
{
    QTest::addColumn<bool>("existingDataFile");
    QTest::newRow("new data file") << false;
    QTest::newRow("data file left readable by others") << true;
}

void TestStartup::filesInTheDataFolderAreTheUsersAlone()
{
    QFETCH(bool, existingDataFile);
    QTemporaryDir root;
    // A folder made earlier, open to everyone on the machine.
    const QString folder = root.path() + "/data";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    const QString dataFile = folder + "/qelvodata24.0.db";
    if (existingDataFile) {
        Schema::createDataFile(dataFile);
        QVERIFY(chmod(QFile::encodeName(dataFile).constData(), 0644) == 0);
    }

    QProcess p;
    startWithUmask022(p, folder);
    QVERIFY(p.waitForStarted());
    // By the time the login dialog waits, the data file is open in WAL mode.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dataFile + "-shm") && QFile::exists(dataFile + "-wal"), 20000);
    for (const char *name :
         {"qelvodata24.0.db", "qelvodata24.0.db-wal", "qelvodata24.0.db-shm", "qelvo-receipts.lock", "自述文件.txt"}) {
        QVERIFY2(othersBits(folder + "/" + QString::fromUtf8(name)) == 0, name);
    }
    p.kill();
    p.waitForFinished();
}

namespace {

// The names of the tables of the current schema in a test database, with the rows of one of them.
QStringList ServerTables(const QString &database, const QString &extra = {})
{
    const QString name = QStringLiteral("look_") + database;
    QStringList out;
    {
        QSqlDatabase db = OpenServerConnection(test::PgTestServer::shared().config(database), name);
        QSqlQuery q(db);
        q.exec("select table_name from information_schema.tables where table_schema=current_schema() "
               "order by table_name");
        while (q.next())
            out << q.value(0).toString();
        if (!extra.isEmpty() && q.exec(extra)) {
            while (q.next())
                out << q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

} // namespace

void TestStartup::startOnAServer_data()
{
    QTest::addColumn<bool>("foreign");
    QTest::newRow("empty database gets our tables") << false;
    QTest::newRow("foreign database is refused") << true;
}

void TestStartup::startOnAServer()
{
    QFETCH(bool, foreign);
    test::PgTestServer &server = test::PgTestServer::shared();
    const QString database = server.createDatabase();
    if (foreign) {
        const QString name = "foreign_" + database;
        {
            QSqlDatabase db = OpenServerConnection(server.config(database), name);
            QSqlQuery q(db);
            QVERIFY(q.exec("create table guests(id integer primary key, name text)"));
            QVERIFY(q.exec("insert into guests values(1,'Li')"));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    QTemporaryDir root;
    const QString folder = root.path() + "/data";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(WriteDatabaseConfig(server.config(database), folder + "/config.ini"));

    QProcess p;
    startWithUmask022(p, folder);
    QVERIFY(p.waitForStarted());
    if (foreign) {
        // The reason is logged before the box that waits for the user; the database is as it was.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(folder + "/ErrorLog").entryList(QDir::Files).isEmpty(), 20000);
        QCOMPARE(ServerTables(database, "select name from guests"), (QStringList{"guests", "Li"}));
        QTRY_VERIFY(test::ErrorLogText(folder).contains("服务器上的数据库不是本程序的数据"));
    } else {
        // The login waits on the new schema.
        QTRY_VERIFY_WITH_TIMEOUT(ServerTables(database).contains("xt_schemaversion"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + "/qelvo-receipts.lock"), 20000);
        QVERIFY(!p.waitForFinished(1000));
        QCOMPARE(ServerTables(database, "select count(*) from xt_schemaversion").last(), QString("1"));
    }
    QCOMPARE(p.state(), QProcess::Running);
    // No local data file is made beside a server.
    QVERIFY(!QFile::exists(folder + "/qelvodata24.0.db"));
    p.kill();
    p.waitForFinished();
    server.dropDatabase(database);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_Startup.moc"
