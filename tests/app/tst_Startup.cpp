#include "app/DataFolder.h"
#include "store/IniFile.h"

#include <QtTest>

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

private:
    static QProcessEnvironment offscreen()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }
};

void TestStartup::dataFolderChoice_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("qelvoHome");
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("expected");
    QTest::newRow("option wins") << QStringList{"prog", "--data-dir", "/tmp/a"} << "/tmp/b" << "/x" << "/tmp/a";
    QTest::newRow("option with =") << QStringList{"prog", "--data-dir=/tmp/c/"} << "" << "" << "/tmp/c";
    QTest::newRow("environment") << QStringList{"prog"} << "/tmp/b" << "/x" << "/tmp/b";
    QTest::newRow("xdg data home") << QStringList{"prog"} << "" << "/x/data" << "/x/data/qelvo-receipts";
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

    // The one-shot pass lets exactly one more start through and is reset.
    IniFile(folder + "/config.ini").writeInt("Other", "MoreSoft", 1);
    QProcess third;
    third.setProcessEnvironment(offscreen());
    third.start(QELVO_EXECUTABLE, {"--data-dir", folder});
    QVERIFY(third.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(IniFile(folder + "/config.ini").readInt("Other", "MoreSoft", -1), 0, 20000);
    QVERIFY(!third.waitForFinished(1500)); // still running: it passed the check
    third.kill();
    third.waitForFinished();

    first.kill();
    first.waitForFinished();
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
    p.setProcessEnvironment(offscreen());
    p.start(QELVO_EXECUTABLE, {"--data-dir", folder});
    QVERIFY(p.waitForStarted());
    // The message box waits for the user; the process must not have replaced the file.
    QTest::qWait(1500);
    QFile f(folder + "/qelvodata24.0.db");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("not a database"));
    p.kill();
    p.waitForFinished();

    // A folder that cannot be created.
    QFile blocker(root.path() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    QVERIFY(!PrepareDataFolder(root.path() + "/file/sub", &error));
    QVERIFY(error.contains(root.path() + "/file/sub"));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_Startup.moc"
