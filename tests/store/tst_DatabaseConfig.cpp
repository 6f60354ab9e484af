/*
 * Tests how database settings are written to and read back from an ini file, and how a server
 * connection is opened from them. init gives each test a fresh temporary program folder and an
 * empty key file path, so no settings or keys carry over from one test to the next. The settings
 * tests use WriteDatabaseConfig and ReadDatabaseConfig, or write raw values with IniFile to check
 * how odd values are read. The connection tests use the shared PgTestServer, which supplies a
 * config for a named database and creates and drops databases.
 */
#include "PgTestServer.h"
#include "store/DatabaseConfig.h"
#include "store/DbError.h"
#include "store/IniFile.h"
#include "store/ProgramFolder.h"
#include "store/Secrets.h"

#include <QSqlQuery>
#include <QtTest>

using namespace qelvo;

class TestDatabaseConfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void settingsRoundTripWithSealedPassword();
    void unknownValuesReadAsDefaults_data();
    void unknownValuesReadAsDefaults();
    void passwordFromAnotherDeskIsLost();
    void opensTheServerItNames();
    void refusalCarriesTheServersReason_data();
    void refusalCarriesTheServersReason();

private:
    QString iniPath() const { return m_dir->filePath("config.ini"); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDatabaseConfig::init()
{
    // Assigning a new QTemporaryDir destroys the previous one, which by default removes its folder
    // and the ini and key files written there.
    m_dir = std::make_unique<QTemporaryDir>();
    SetProgramFolder(m_dir->path());
    // passwordFromAnotherDeskIsLost points Secrets at another key file, and this reset keeps that
    // change out of the following test.
    Secrets::SetKeyFilePath({});
}

void TestDatabaseConfig::settingsRoundTripWithSealedPassword()
{
    QCOMPARE(ReadDatabaseConfig(iniPath()).driver, Backend::Sqlite); // nothing written: the local file

    DatabaseConfig c;
    c.driver = Backend::Postgresql;
    c.host = "db.hotel.lan";
    c.port = 5433;
    c.database = "qelvo";
    c.user = "desk1";
    // The password mixes non-ASCII text with a semicolon and quotes, so the round trip covers
    // characters that ini quoting or text encoding could change.
    c.password = "前台 p@ss;'x";
    c.tlsMode = "require";
    QVERIFY(WriteDatabaseConfig(c, iniPath()));

    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The raw file text must not contain the plain password, so it is stored sealed; the whole
    // text is printed if this fails.
    QVERIFY2(!text.contains(c.password), qPrintable(text));
    QVERIFY(text.contains("Driver=postgresql"));

    const DatabaseConfig back = ReadDatabaseConfig(iniPath());
    QCOMPARE(back.driver, c.driver);
    QCOMPARE(back.host, c.host);
    QCOMPARE(back.port, c.port);
    QCOMPARE(back.database, c.database);
    QCOMPARE(back.user, c.user);
    QCOMPARE(back.password, c.password);
    QCOMPARE(back.tlsMode, c.tlsMode);
    // Reading with the same key that sealed the password must not flag it as lost.
    QVERIFY(!back.passwordLost);
}

void TestDatabaseConfig::unknownValuesReadAsDefaults_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("tls");
    QTest::addColumn<Backend>("expectedDriver");
    QTest::addColumn<QString>("expectedTls");
    // Driver names match regardless of case and the TLS mode is lowered; an unknown driver falls
    // back to Sqlite while a known TLS value is kept; an unknown or empty TLS value falls back to
    // "prefer".
    QTest::newRow("upper case") << "PostgreSQL"
                                << "REQUIRE" << Backend::Postgresql << "require";
    QTest::newRow("unknown driver") << "mysql"
                                    << "verify-full" << Backend::Sqlite << "verify-full";
    QTest::newRow("unknown tls") << "sqlite"
                                 << "sometimes" << Backend::Sqlite << "prefer";
    QTest::newRow("empty") << ""
                           << "" << Backend::Sqlite << "prefer";
}

void TestDatabaseConfig::unknownValuesReadAsDefaults()
{
    QFETCH(QString, driver);
    QFETCH(QString, tls);
    IniFile ini(iniPath());
    QVERIFY(ini.writeString("Database", "Driver", driver));
    QVERIFY(ini.writeString("Database", "TlsMode", tls));
    const DatabaseConfig c = ReadDatabaseConfig(iniPath());
    QTEST(c.driver, "expectedDriver");
    QTEST(c.tlsMode, "expectedTls");
    // No port is written, so the default of 5432 must be read back.
    QCOMPARE(c.port, 5432);
}

void TestDatabaseConfig::passwordFromAnotherDeskIsLost()
{
    DatabaseConfig c;
    c.password = "secret";
    QVERIFY(WriteDatabaseConfig(c, iniPath()));
    QTemporaryDir other;
    // The password was sealed with the first key; switching to a key file in another folder
    // simulates reading a copied ini file on a different desk.
    Secrets::SetKeyFilePath(other.filePath("other.key"));
    const DatabaseConfig copied = ReadDatabaseConfig(iniPath());
    QVERIFY(copied.passwordLost);
    // A password that cannot be unsealed comes back empty, together with the passwordLost flag.
    QVERIFY(copied.password.isEmpty());
}

void TestDatabaseConfig::opensTheServerItNames()
{
    test::PgTestServer &server = test::PgTestServer::shared();
    const QString name = server.createDatabase();
    {
        // The QSqlDatabase handle lives inside its own scope so it is destroyed before
        // removeDatabase; Qt warns and keeps the connection if a handle still exists.
        QSqlDatabase db = OpenServerConnection(server.config(name), "probe");
        QCOMPARE(BackendOf(db), Backend::Postgresql);
        QSqlQuery q(db);
        // current_database() shows that the database named in the config is the one the server
        // opened.
        QVERIFY(q.exec("select current_database()") && q.next());
        QCOMPARE(q.value(0).toString(), name);
        db.close();
    }
    QSqlDatabase::removeDatabase("probe");
    server.dropDatabase(name);
}

void TestDatabaseConfig::refusalCarriesTheServersReason_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("portOffset");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such database") << "nowhere" << 0 << "nowhere";
    // One port above the test server is expected to have nothing listening; the empty reason only
    // requires a non-empty message, since contains("") always holds.
    QTest::newRow("nothing listening") << "postgres" << 1 << "";
}

void TestDatabaseConfig::refusalCarriesTheServersReason()
{
    QFETCH(QString, database);
    QFETCH(int, portOffset);
    QFETCH(QString, reason);
    test::PgTestServer &server = test::PgTestServer::shared();
    DatabaseConfig c = server.config(database);
    c.port += portOffset;
    try {
        OpenServerConnection(c, "refused");
        // Only reached if OpenServerConnection returns instead of throwing a DbError.
        QFAIL("connected");
    } catch (const DbError &e) {
        QVERIFY(!e.message().isEmpty());
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
    }
    // Removes the "refused" connection name in case the failed attempt registered it, so the next
    // data row can use the name again.
    QSqlDatabase::removeDatabase("refused");
}

QTEST_GUILESS_MAIN(TestDatabaseConfig)
#include "tst_DatabaseConfig.moc"
