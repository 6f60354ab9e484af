/*
 * Tests the daily error log. ErrorLogLine formats one entry, and AppendErrorLog appends text to
 * today's UTF-16LE file under ErrorLog in the program folder. LogError writes nothing when given
 * the kAlreadyLogged marker. init points the program folder at a fresh temporary dir, so every
 * test starts with no log, and readUtf16 decodes today's file back to text.
 */
#include "store/ErrorLog.h"
#include "store/ProgramFolder.h"

#include <QtTest>
#include <thread>
#include <vector>

using namespace qelvo;

class TestErrorLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void lineFormat();
    void firstEntryCreatesFileWithOneBom();
    void alreadyLoggedSignalIsNotLoggedAgain();
    void concurrentAppendsNeverInterleave();

private:
    QString todaysFile() const
    {
        // The file name is today's date in yyyy-MM-dd form, so a test that crosses midnight would
        // read a different file.
        return ProgramPath("ErrorLog/" + QDate::currentDate().toString("yyyy-MM-dd") + ".txt");
    }
    QString readUtf16(QByteArray *raw = nullptr) const
    {
        QFile f(todaysFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        if (raw)
            *raw = bytes;
        // Skips the two BOM bytes and turns the remaining byte count into 16-bit code units; an
        // odd trailing byte is dropped.
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestErrorLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    SetProgramFolder(m_dir->path());
}

void TestErrorLog::lineFormat()
{
    const QString line = ErrorLogLine("E_10000", "连接失败");
    const QRegularExpression re(
        "^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\]\t错误代码：E_10000\t错误信息：连接失败\r\n$");
    QVERIFY2(re.match(line).hasMatch(), qPrintable(line));
}

void TestErrorLog::firstEntryCreatesFileWithOneBom()
{
    // The fresh program folder has no ErrorLog directory yet, so the first append has to create
    // both the directory and the file.
    QVERIFY(!QDir(ProgramPath("ErrorLog")).exists());
    AppendErrorLog("first\r\n");
    AppendErrorLog(ErrorLogLine("10001", "second"));
    QByteArray raw;
    const QString text = readUtf16(&raw);
    QVERIFY(raw.startsWith("\xFF\xFE"));
    // A second append to the existing file must not write the BOM again.
    QCOMPARE(raw.count("\xFF\xFE"), 1);
    QVERIFY(text.startsWith("first\r\n["));
    QVERIFY(text.endsWith("\t错误信息：second\r\n"));
    // UTF-16LE: the 'f' of "first" is followed by a zero byte.
    QCOMPARE(raw.mid(2, 2), QByteArray("f\0", 2));
}

void TestErrorLog::alreadyLoggedSignalIsNotLoggedAgain()
{
    LogError("90002", kAlreadyLogged);
    // Passing the marker as the message writes nothing at all, not even an empty file.
    QVERIFY(!QFile::exists(todaysFile()));
    LogError("90002", "real");
    QVERIFY(readUtf16().contains("real"));
    // AlreadyLoggedError carries the same marker text in what().
    QCOMPARE(QString::fromStdString(AlreadyLoggedError().what()), QString(kAlreadyLogged));
}

void TestErrorLog::concurrentAppendsNeverInterleave()
{
    constexpr int threads = 8;
    constexpr int perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // 8 threads each append 200 lines of 300 copies of their own letter, 1600 lines in all.
        workers.emplace_back([t] {
            const QString body = QString("thread%1:").arg(t) + QString(300, QChar('a' + t)) + "\r\n";
            for (int i = 0; i < perThread; ++i)
                AppendErrorLog(body);
        });
    }
    for (auto &w : workers)
        w.join();
    QByteArray raw;
    const QString text = readUtf16(&raw);
    // Exactly one BOM, even though several threads may write the first entry at the same moment.
    QCOMPARE(raw.count("\xFF\xFE"), 1);
    const QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), threads * perThread);
    for (const QString &line : lines) {
        // "thread" is six characters long, so index 6 holds the single digit 0 to 7; a line with
        // text from two writers fails the comparison below.
        const int t = line.mid(6, 1).toInt();
        QCOMPARE(line, QString("thread%1:").arg(t) + QString(300, QChar('a' + t)));
    }
}

QTEST_GUILESS_MAIN(TestErrorLog)
#include "tst_ErrorLog.moc"
