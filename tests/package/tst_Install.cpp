/*
 * Installs the built program once with cmake --install into a temporary prefix, then checks the
 * installed tree. It runs the desktop and metainfo files through their validators, renders the
 * program icon, and checks how ShippedFolder finds the shipped print styles from a bin folder. It
 * also starts the installed program on an empty data folder. initTestCase must succeed first,
 * since the install tests read files under m_prefix; the external tools are run through run().
 */
#include "store/ShippedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace qelvo;

namespace {

// The build folder holding the program under test (it carries CMakeCache.txt).
QString buildFolder()
{
    // Starts at the executable's folder and climbs until CMakeCache.txt is found; if the root is
    // reached without one, cdUp fails and the root path is returned.
    QDir dir = QFileInfo(QStringLiteral(QELVO_EXECUTABLE)).absoluteDir();
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) { }
    return dir.absolutePath();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    // Creates missing parent folders first; true only when every byte was written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// code stays -1 when the process timed out or did not exit normally.
struct Run
{
    int code = -1;
    QString output;
};

// Runs a tool with stdout and stderr merged, so failure messages show both. After timeoutMs the
// process is killed and reaped and output names the program instead; a crash gives code -1 rather
// than an exit code.
Run run(const QString &program, const QStringList &args, int timeoutMs = 60000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.output = QStringLiteral("did not finish: ") + program;
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void shippedFolderLayouts_data();
    void shippedFolderLayouts();
    void buildFolderHoldsShippedFiles();
    void programIconRenders();
    void installLayoutAndDesktopFiles();
    void installedProgramStartsOnFreshDataFolder();

private:
    // Removed with its contents when the test object is destroyed, taking the installed tree with
    // it.
    QTemporaryDir m_root;
    QString m_prefix;
};

void TestInstall::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_prefix = m_root.path() + QStringLiteral("/usr");
    // Installs from the build folder found by buildFolder(); a non-zero exit fails with cmake's
    // output.
    const Run r = run(QStringLiteral("cmake"), {"--install", buildFolder(), "--prefix", m_prefix});
    QVERIFY2(r.code == 0, qPrintable(r.output));
}

// Each row puts Print_bak/Sample.qrt in one folder of a fresh usr tree and names what
// ShippedFolder must return for usr/bin. The program's share folder and the bin folder itself are
// found; no sample, or a sample under another program's share folder, gives an empty result.
void TestInstall::shippedFolderLayouts_data()
{
    QTest::addColumn<QString>("sampleAt"); // relative to the test root; empty: nowhere
    QTest::addColumn<QString>("expected"); // relative to the test root; empty: none
    QTest::newRow("installed") << "usr/share/qelvo-receipts"
                               << "usr/share/qelvo-receipts";
    QTest::newRow("build folder") << "usr/bin"
                                  << "usr/bin";
    QTest::newRow("neither: built-in copies") << ""
                                              << "";
    QTest::newRow("share of another program") << "usr/share/other"
                                              << "";
}

void TestInstall::shippedFolderLayouts()
{
    QFETCH(QString, sampleAt);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(root.path() + "/usr/bin"));
    if (!sampleAt.isEmpty())
        QVERIFY(writeFile(root.path() + "/" + sampleAt + "/Print_bak/Sample.qrt", "<report/>"));
    // An empty expected maps to a null QString, so those rows require an empty return.
    QCOMPARE(ShippedFolder(root.path() + "/usr/bin"), expected.isEmpty() ? QString() : root.path() + "/" + expected);
}

// Run from the build folder, the program finds the files the build copied beside it.
void TestInstall::buildFolderHoldsShippedFiles()
{
    const QString binDir = QFileInfo(QStringLiteral(QELVO_EXECUTABLE)).absolutePath();
    QCOMPARE(ShippedFolder(binDir), binDir);
    // Both print-style folders and the two text files must sit beside the executable after the
    // build.
    for (const char *name : {"Print_bak/Sample.qrt", "Print/ss_sale1.qrt", "自述文件.txt", "release-notes.txt"})
        QVERIFY2(QFileInfo::exists(binDir + "/" + QString::fromUtf8(name)), name);
}

void TestInstall::programIconRenders()
{
    const QIcon icon = ProgramIcon();
    QVERIFY(!icon.isNull());
    // Rendering at 64 x 64 forces the SVG to be drawn; a null or blank icon fails the pixel checks
    // below.
    const QImage image = icon.pixmap(64, 64).toImage();
    QCOMPARE(image.size(), QSize(64, 64));
    // The blue tile around the white slip: the SVG was really drawn, not an empty icon.
    QCOMPARE(image.pixelColor(8, 32).name(), QString("#1f6fb2"));
    QCOMPARE(image.pixelColor(30, 20).name(), QString("#ffffff"));
}

void TestInstall::installLayoutAndDesktopFiles()
{
    // Each path is relative to the install prefix, and the failure message is the missing path.
    for (const char *name :
         {"bin/qelvo-receipts", "share/qelvo-receipts/Print_bak/Sample.qrt", "share/qelvo-receipts/Print/ss_sale1.qrt",
          "share/qelvo-receipts/自述文件.txt", "share/qelvo-receipts/release-notes.txt",
          "share/applications/qelvo-receipts.desktop", "share/icons/hicolor/scalable/apps/qelvo-receipts.svg",
          "share/metainfo/com.qelvo.receipts.metainfo.xml", "share/doc/qelvo-receipts/copyright",
          "share/doc/qelvo-receipts/changelog.gz", "share/man/man1/qelvo-receipts.1.gz"})
        QVERIFY2(QFileInfo::exists(m_prefix + "/" + QString::fromUtf8(name)), name);
    QVERIFY(QFileInfo(m_prefix + "/bin/qelvo-receipts").isExecutable());

    const QString desktop = m_prefix + "/share/applications/qelvo-receipts.desktop";
    Run r = run(QStringLiteral("desktop-file-validate"), {desktop});
    // desktop-file-validate must exit 0 and print nothing, so any warning fails too.
    QVERIFY2(r.code == 0 && r.output.trimmed().isEmpty(), qPrintable(r.output));
    const QString entry = QString::fromUtf8(readFile(desktop));
    for (const char *line : {"Name=Qelvo Receipts", "Name[zh_CN]=Qelvo 收据打印", "Exec=qelvo-receipts",
                             "Icon=qelvo-receipts", "Categories=Office;"})
        QVERIFY2(entry.contains(QString::fromUtf8(line)), line);

    // --no-net keeps the check offline; only the exit code is tested, with the output shown on
    // failure.
    r = run(QStringLiteral("appstreamcli"),
            {"validate", "--no-net", "--pedantic", m_prefix + "/share/metainfo/com.qelvo.receipts.metainfo.xml"});
    QVERIFY2(r.code == 0, qPrintable(r.output));
    // The metainfo names the desktop file that is installed.
    QVERIFY(readFile(m_prefix + "/share/metainfo/com.qelvo.receipts.metainfo.xml")
                .contains("<launchable type=\"desktop-id\">qelvo-receipts.desktop</launchable>"));
}

// The installed program on a fresh data folder: it creates the data file and copies the
// print styles and the read-me from share/ (marked here, so the built-in copies cannot stand
// in), then waits at the login dialog; a data folder the user already has keeps its styles.
void TestInstall::installedProgramStartsOnFreshDataFolder()
{
    const QString share = m_prefix + "/share/qelvo-receipts";
    // Appended to the installed copies, so a data-folder file ending with it came from share/ and
    // not from the copies built into the program.
    const QByteArray marker = "<!-- installed copy -->\n";
    QVERIFY(writeFile(share + "/Print_bak/Sample.qrt", readFile(share + "/Print_bak/Sample.qrt") + marker));
    QVERIFY(writeFile(share + "/自述文件.txt", readFile(share + "/自述文件.txt") + marker));

    QTemporaryDir data;
    const QString own = data.path() + "/Print/ss_sale1.qrt";
    // A style already in the data folder, which the first start must leave as it is.
    QVERIFY(writeFile(own, "<report>the user's own style</report>"));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the GUI program run without a display; QELVO_HOME points it at
    // the temporary data folder.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QELVO_HOME", data.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(m_prefix + "/bin/qelvo-receipts", {});
    QVERIFY(program.waitForStarted());
    const QString dataFile = data.path() + "/qelvodata24.0.db";
    // Polls for up to 20 seconds for the data file and for a style the data folder did not hold
    // before, which together show the copy step has run.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dataFile) && QFileInfo::exists(data.path() + "/Print/ss_sale2.qrt"),
                             20000);
    // A short pause, so a program that quits right after setup is caught by the state check.
    QTest::qWait(500);
    QVERIFY2(program.state() == QProcess::Running, program.readAll().constData()); // at the login dialog
    QVERIFY(readFile(data.path() + "/Print_bak/Sample.qrt").endsWith(marker));
    QVERIFY(readFile(data.path() + "/自述文件.txt").endsWith(marker));
    QCOMPARE(readFile(own), QByteArray("<report>the user's own style</report>"));
    // Stopped by the test; it must end within 10 seconds.
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
}

QTEST_MAIN(TestInstall)
#include "tst_Install.moc"
