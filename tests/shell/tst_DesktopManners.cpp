/*
 * Checks two desktop behaviours of the shell: the main window's geometry is saved and restored per
 * operator name, and file dialogs start in a known folder. The geometry test logs in through a
 * data-folder fixture and sizes a MainWindow. It stores the geometry either through the confirmed
 * exit or by an explicit save, then restores it after changing the name held by CurrentOperator().
 * The start-folder test points HOME and XDG_CONFIG_HOME at a temporary directory, asks
 * FileDialogStartPath for a path, and puts both variables back before comparing.
 */
#include "TestSupport.h"

#include "operators/CurrentOperator.h"
#include "shell/WindowGeometry.h"
#include "shell/ui/MainWindow.h"
#include "store/IniFile.h"
#include "widgets/FileDialogStart.h"
#include "widgets/Messages.h"

#include <QtTest>

using namespace qelvo;

class TestDesktopManners : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void geometryPerOperator();
    void fileDialogsStartInDocuments_data();
    void fileDialogsStartInDocuments();
};

void TestDesktopManners::geometryPerOperator()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    {
        MainWindow w(f.dm());
        QVERIFY(!w.restoreOperatorGeometry()); // nothing saved yet: the caller maximises
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The window manager may apply the new geometry later, so the size is awaited with QTRY;
        // 900x640 is the size restored at the end.
        w.setGeometry(40, 50, 900, 640);
        QTRY_COMPARE(w.size(), QSize(900, 640));
        // Leaving the program keeps it for this operator.
        test::MessageBoxAnswerer answers(QMessageBox::Yes);
        QSignalSpy finished(&w, &MainWindow::exitFinished);
        w.close();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    }
    QVERIFY(!LoadWindowGeometry("admin").isEmpty());
    // The key never holds the name itself: any name makes a valid INI key.
    QVERIFY(!IniFile(ConfigIniPath())
                 .readString("MainWindow", "Geometry_" + QString::fromLatin1(QByteArray("admin").toHex()))
                 .isEmpty());

    // Non-Latin letters, '=' and brackets are all characters INI syntax cannot take raw in a key,
    // so this name exercises the hex key.
    CurrentOperator().name = "收款员=[1]";
    {
        MainWindow w(f.dm());
        QVERIFY(!w.restoreOperatorGeometry()); // another operator: not admin's window
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setGeometry(10, 20, 1000, 700);
        QTRY_COMPARE(w.size(), QSize(1000, 700));
        // Saved directly, without the exit path, so no message box has to be answered.
        w.saveOperatorGeometry();
    }
    CurrentOperator().name = "admin";
    MainWindow w(f.dm());
    // Back as admin, the restore must give admin's 900x640 and not the 1000x700 saved last, which
    // shows each operator has a separate entry.
    QVERIFY(w.restoreOperatorGeometry());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.size(), QSize(900, 640));
    CurrentOperator().name = "收款员=[1]";
    // Restoring on a window already shown resizes it in place, which is why the size is awaited.
    QVERIFY(w.restoreOperatorGeometry());
    QTRY_COMPARE(w.size(), QSize(1000, 700));
}

void TestDesktopManners::fileDialogsStartInDocuments_data()
{
    QTest::addColumn<bool>("documentsExists");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("expected"); // "~" is the home folder
    QTest::newRow("nothing proposed") << true << ""
                                      << "~/Documents";
    QTest::newRow("a file name proposed") << true << "导出数据.csv"
                                          << "~/Documents/导出数据.csv";
    QTest::newRow("an absolute path stays") << true << "/srv/backup/a.zip"
                                            << "/srv/backup/a.zip";
    QTest::newRow("no Documents folder: home") << false << ""
                                               << "~";
    QTest::newRow("no Documents folder, a name") << false << "样式.qrt"
                                                 << "~/样式.qrt";
}

void TestDesktopManners::fileDialogsStartInDocuments()
{
    QFETCH(bool, documentsExists);
    QFETCH(QString, dir);
    QFETCH(QString, expected);
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Both variables are redirected so neither the real home nor a real configuration folder can
    // change the result.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    if (documentsExists)
        QVERIFY(QDir().mkpath(home.path() + "/Documents"));
    // Only the result is kept here; the environment is restored before QCOMPARE, which returns
    // early on failure.
    const QString start = FileDialogStartPath(dir);
    qputenv("HOME", oldHome);
    if (oldConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
    // Every "~" becomes the temporary home, so "~/Documents/导出数据.csv" becomes
    // "<tmp>/Documents/导出数据.csv".
    QCOMPARE(start, expected.replace(QLatin1Char('~'), home.path()));
}

QTEST_MAIN(TestDesktopManners)
#include "tst_DesktopManners.moc"
