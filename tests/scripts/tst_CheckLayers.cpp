/*
 * Runs scripts/check-layers.py through python3 over small source trees written into a temporary
 * folder, each with its own README layer table, and compares every printed line and the exit code
 * with each case's expectation. runScript() passes --src and --readme and collects standard
 * output; a timeout or crash leaves the code at -1. The data rows each break one rule the script
 * reports, and repositoryKeepsItsLayers runs the script over the real tree.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// scripts/check-layers.py over small source trees with a layer table of their own, and over
// the repository's own src/ and README.
class TestCheckLayers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsEachBrokenRule_data();
    void findsEachBrokenRule();
    void repositoryKeepsItsLayers();
};

namespace {

// The layer table sits between the two marker comments, one indented line per layer from the
// bottom up; store and widgets share the bottom line and so form one layer.
const char *const kTable = "# Layout\n\n"
                           "<!-- layers: read by scripts/check-layers.py -->\n"
                           "    store  widgets   # the bottom\n"
                           "    operators\n"
                           "    printing\n"
                           "    receipts\n"
                           "    store/ui\n"
                           "    printing/ui\n"
                           "    app\n"
                           "<!-- end of layers -->\n";

struct Run
{
    // code stays -1 unless the script exits normally, and lines holds its standard output split on
    // newlines with empty pieces dropped.
    int code = -1;
    QStringList lines;
};

QString script()
{
    // Looks the script up relative to the test and makes the path absolute, so it still resolves
    // when the process runs in another folder; the result is empty when the script is not found.
    const QString found = QFINDTESTDATA("../../scripts/check-layers.py");
    return found.isEmpty() ? found : QFileInfo(found).absoluteFilePath();
}

Run runScript(const QString &src, const QString &readme, const QString &folder = {})
{
    QProcess p;
    // Relative src and readme paths resolve against folder, so the reported paths start with
    // "src/".
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("python3"), {script(), QStringLiteral("--src"), src, QStringLiteral("--readme"), readme});
    Run r;
    // Allows one minute; on timeout the process is killed and waited for, and the result keeps
    // code -1.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return r;
}

bool writeFile(const QString &path, const QByteArray &text)
{
    // Creates the parent folders first, and returns true only when the whole text was written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

using Files = QMap<QString, QByteArray>;

void TestCheckLayers::findsEachBrokenRule_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("expected"); // every line the script prints, in order

    QTest::newRow("downward includes pass") << Files{
        {"operators/Op.cpp", "#include \"operators/Op.h\"\n#include \"store/A.h\"\n"},
        {"receipts/R.cpp", "#include \"printing/P.h\"\n#include \"operators/Op.h\"\n#include \"store/A.h\"\n"},
        {"printing/ui/Pw.cpp", "#include \"widgets/W.h\"\n#include \"store/ui/S.h\"\n#include \"receipts/R.h\"\n"},
        {"app/main.cpp", "#include \"printing/ui/Pw.h\"\n"},
    } << QStringList{};
    // A moc_ file, a ui_ header, a header that is not under src, and an angle-bracket include all
    // produce no report, even where a real include would point upward.
    QTest::newRow("includes of no file of src are not arrows") << Files{
        {"store/A.cpp",
         "#include \"moc_A.cpp\"\n#include \"ui_A.h\"\n#include \"operators/Gone.h\"\n"
         "#include <operators/Op.h>\n"},
    } << QStringList{};
    QTest::newRow("upward") << Files{
        {"store/A.cpp", "#include \"store/A.h\"\n\n#include \"operators/Op.h\"\n"},
    } << QStringList{"src/store/A.cpp:3: store includes operators/Op.h: operators lies above store"};
    QTest::newRow("sideways on one layer") << Files{
        {"widgets/W.cpp", "#include \"store/A.h\"\n"},
    } << QStringList{"src/widgets/W.cpp:1: widgets includes store/A.h: store lies on the same layer as widgets"};
    // widgets is reported as a screen folder, so receipts may not include it even though widgets
    // lies lower.
    QTest::newRow("a lower screen folder from outside the screens") << Files{
        {"receipts/R.cpp", "#include \"widgets/W.h\"\n"},
    } << QStringList{"src/receipts/R.cpp:1: receipts includes widgets/W.h: a folder outside the screens includes "
                     "no screen folder"};
    // printing/report/ui is judged as printing's ui, and the file under printing/report counts as
    // printing.
    QTest::newRow("a ui folder further down belongs to the top folder's ui") << Files{
        {"printing/report/Engine.cpp", "#include \"printing/report/ui/Preview.h\"\n"},
        {"printing/report/ui/Preview.h", ""},
    } << QStringList{"src/printing/report/Engine.cpp:1: printing includes printing/report/ui/Preview.h: a folder "
                     "outside the screens includes no screen folder"};
    QTest::newRow("folder missing from the table") << Files{
        {"extra/E.cpp", "#include \"store/A.h\"\n"},
    } << QStringList{"src/extra/: not in the layer table of README"};
    // Only operators -> receipts points upward, so it gets its own line; the loop line lists the
    // folders sorted by name, and each arrow with its first file and line.
    QTest::newRow("loop") << Files{
        {"operators/Op.cpp", "#include \"receipts/R.h\"\n"},
        {"receipts/R.cpp", "#include \"printing/P.h\"\n"},
        {"printing/P.cpp", "#include \"operators/Op.h\"\n"},
    } << QStringList{"src/operators/Op.cpp:1: operators includes receipts/R.h: receipts lies above operators",
                     "loop between operators, printing, receipts: operators -> receipts (src/operators/Op.cpp:1), "
                     "receipts -> printing (src/receipts/R.cpp:1), printing -> operators (src/printing/P.cpp:1)"};
}

void TestCheckLayers::findsEachBrokenRule()
{
    QFETCH(Files, files);
    QFETCH(QStringList, expected);
    QVERIFY2(!script().isEmpty(), "scripts/check-layers.py not found");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = dir.filePath(QStringLiteral("src"));
    // Beside the case's files, one header in most folders of the table, including nothing.
    Files all{{"store/A.h", ""},    {"widgets/W.h", ""},  {"operators/Op.h", ""},  {"printing/P.h", ""},
              {"receipts/R.h", ""}, {"store/ui/S.h", ""}, {"printing/ui/Pw.h", ""}};
    // insert replaces a default header whenever a case gives a file at the same path.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        all.insert(it.key(), it.value());
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        QVERIFY(writeFile(src + QLatin1Char('/') + it.key(), it.value()));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("README")), kTable));

    const Run r = runScript(QStringLiteral("src"), QStringLiteral("README"), dir.path());
    QCOMPARE(r.lines, expected);
    // The exit code should be 0 when nothing is printed and 1 otherwise.
    QCOMPARE(r.code, expected.isEmpty() ? 0 : 1);
}

void TestCheckLayers::repositoryKeepsItsLayers()
{
    // Takes the repository top as the parent of the script's folder; the real README.md must leave
    // its src with nothing to report.
    const QString top = QFileInfo(script()).absoluteDir().filePath(QStringLiteral(".."));
    const Run r = runScript(top + QStringLiteral("/src"), top + QStringLiteral("/README.md"));
    QCOMPARE(r.lines, QStringList{});
    QCOMPARE(r.code, 0);
}

QTEST_GUILESS_MAIN(TestCheckLayers)
#include "tst_CheckLayers.moc"
