/*
 * Exercises compacting, repairing and clearing the local SQLite data file through Qt Test. Helpers
 * in the anonymous namespace read the file's bytes in SQLite's on-disk format: big-endian
 * integers, varints and a walk of a table b-tree from its root to its leaf pages and their row
 * keys. With these, tests can spoil chosen pages and know which keys those pages held. Repair
 * cases snapshot tables through a separate read-only connection before and after. They turn the
 * report's unreadable lines into open key ranges, and a Watchdog ends the process if a repair
 * hangs. Compact cases also cover leftovers of an interrupted run and an SMS sender using its own
 * connection.
 */
#include "../sms/FakeGateway.h"
#include "MaintenanceTestHelpers.h"
#include "TestSupport.h"

#include "maintenance/DataFileTools.h"
#include "sms/SmsSender.h"
#include "store/OpLog.h"
#include "store/ProgramFolder.h"
#include "store/Secrets.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSqlRecord>

#include <QtTest>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace qelvo;
using namespace qelvo::test;

namespace {

// Written into every marked receipt's remark; a leaf page whose bytes contain it is taken to be an
// ss_sale page.
const QByteArray kMarker = "页损坏测试标记页损坏测试标记页损坏测试标记";

// The SHA-256 of the whole file, or an empty array when the file cannot be opened.
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Reads size bytes from offset at as a big-endian unsigned number: bytes 01 02 with size 2 give
// 0x0102 = 258.
quint32 be(const QByteArray &b, qint64 at, int size)
{
    quint32 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | quint8(b.at(at + i));
    return v;
}

// Decodes a SQLite varint at at and advances at past it. Each of the first eight bytes adds 7 bits
// while its high bit is set, and a ninth byte adds a full 8 bits. For example 81 00 gives (1 << 7)
// | 0 = 128.
qint64 varint(const QByteArray &b, qint64 &at)
{
    qint64 v = 0;
    for (int i = 0; i < 8; ++i) {
        const quint8 c = quint8(b.at(at++));
        v = (v << 7) | (c & 0x7f);
        if (!(c & 0x80))
            return v;
    }
    return (v << 8) | quint8(b.at(at++));
}

// A leaf page of a table's b-tree and the keys on it.
struct Leaf
{
    // 1-based page number within the file.
    qint64 page = 0;
    // Row keys (rowids) of the cells on this page, in cell order.
    QList<qint64> keys;
};

// The leaves of the table b-tree rooted at page, in key order, read from the file's bytes.
void collectLeaves(const QByteArray &file, int pageSize, qint64 page, QList<Leaf> &out)
{
    // Page numbers are 1-based, so page n starts at (n - 1) * pageSize; page 1 also carries the
    // 100-byte file header before its page header.
    const qint64 base = (page - 1) * pageSize;
    const qint64 header = base + (page == 1 ? 100 : 0);
    // The cell count sits at offset 3 of the page header as a 2-byte big-endian value.
    const int cells = int(be(file, header + 3, 2));
    // 0x05 is an interior table page: each cell begins with a 4-byte child page number, found via
    // the cell pointer array at offset 12. The right-most child sits at offset 8 and is visited
    // last, so leaves come out in key order.
    if (file.at(header) == 0x05) {
        for (int i = 0; i < cells; ++i)
            collectLeaves(file, pageSize, be(file, base + be(file, header + 12 + 2 * i, 2), 4), out);
        collectLeaves(file, pageSize, be(file, header + 8, 4), out);
    } else if (file.at(header) == 0x0D) {
        Leaf leaf;
        leaf.page = page;
        for (int i = 0; i < cells; ++i) {
            qint64 at = base + be(file, header + 8 + 2 * i, 2);
            varint(file, at); // payload size
            leaf.keys << varint(file, at);
        }
        out << leaf;
    }
}

// Every row of a table as key -> its values in one text.
QMap<qint64, QString> tableRows(const QString &dataFile, const QString &table)
{
    QMap<qint64, QString> rows;
    // A named connection of its own, so reading does not disturb the fixture's connection.
    const QString name = QStringLiteral("rows_probe");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dataFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            // rowid is selected first, so column 0 is the key and the remaining columns are joined
            // with '|' as the row's text.
            if (q.exec(QStringLiteral("select rowid,* from ") + table)) {
                while (q.next()) {
                    QStringList values;
                    for (int i = 1; i < q.record().count(); ++i)
                        values << q.value(i).toString();
                    rows.insert(q.value(0).toLongLong(), values.join(QLatin1Char('|')));
                }
            }
        }
        // The QSqlDatabase handle goes out of scope before removeDatabase, which Qt needs to drop
        // the connection without a still-in-use warning. If opening or querying fails, the map
        // comes back empty.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// A key range reported as unreadable, both ends excluded.
struct LostRange
{
    // Both ends default to the extremes, so a range with no number from the report covers every
    // key.
    qint64 after = std::numeric_limits<qint64>::min();
    qint64 before = std::numeric_limits<qint64>::max();
    // Both ends are excluded: a range after 10 and before 14 contains 11, 12 and 13 only.
    bool contains(qint64 key) const { return key > after && key < before; }
};

QList<LostRange> lostRanges(const QStringList &unreadable, const QString &table)
{
    QList<LostRange> ranges;
    // Only lines for this table count; the rest of each line after the prefix is matched against
    // three patterns.
    const QString prefix = QStringLiteral("表 ") + table + QStringLiteral("：");
    static const QRegularExpression between(QStringLiteral("^行号 (\\d+) 与行号 (\\d+) 之间的数据无法读取$"));
    static const QRegularExpression after(QStringLiteral("^行号 (\\d+) 之后的数据无法读取$"));
    static const QRegularExpression before(QStringLiteral("^行号 (\\d+) 之前的数据无法读取$"));
    for (const QString &line : unreadable) {
        if (!line.startsWith(prefix))
            continue;
        const QString rest = line.mid(prefix.size());
        LostRange r;
        // The two-number pattern sets both ends, the other two patterns set only after or only
        // before, and the bare whole-table text keeps both defaults.
        if (const auto m = between.match(rest); m.hasMatch()) {
            r.after = m.captured(1).toLongLong();
            r.before = m.captured(2).toLongLong();
        } else if (const auto m = after.match(rest); m.hasMatch()) {
            r.after = m.captured(1).toLongLong();
        } else if (const auto m = before.match(rest); m.hasMatch()) {
            r.before = m.captured(1).toLongLong();
        } else if (rest != QStringLiteral("数据无法读取")) {
            // A line of unknown form is reported and left out of the ranges rather than failing
            // here.
            qWarning() << "unexpected report line" << line;
            continue;
        }
        ranges << r;
    }
    return ranges;
}

// Ends the test run when a repair does not end.
class Watchdog
{
public:
    // The thread waits on the condition variable for up to seconds; if m_finished is still false
    // then, qFatal ends the whole run.
    explicit Watchdog(int seconds)
        : m_thread([this, seconds] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; }))
                qFatal("the repair did not end within %d s", seconds);
        })
    { }
    // Sets the flag under the lock before notifying, so a waiter checking the predicate cannot
    // miss it, then joins the thread.
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    // Declared last, so the mutex, condition variable and flag are constructed before the thread
    // that uses them starts.
    std::thread m_thread;
};

} // namespace

class TestDataFileTools : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void compactShrinksAndKeepsEveryRow();
    void compactOfADamagedFileChangesNothing();
    void repairSoundFile();
    void repairRebuildsADamagedPage();
    void repairKeepsEveryReadableRow_data();
    void repairKeepsEveryReadableRow();
    void compactWhileTheSmsSenderRuns();
    void leftoversOfAKilledCompactGo();
    void clearData();
    void clearDataIsAllOrNothing();

private:
    void addMarkedReceipts(int count);
    // Receipts with lines, as a working file has them.
    void addReceiptsWithLines(int receipts, int linesEach);
    // Spoils one leaf page of ss_sale in the middle of the file.
    void damageReceiptPage();
    // Created per case in init and reset in cleanup.
    std::unique_ptr<DataFolderFixture> m_fx;
};

void TestDataFileTools::initTestCase()
{
    if (test::TestsRunOnServer())
        QSKIP("local data file only; the server's maintenance is tested in tst_ServerMaintenance");
}

void TestDataFileTools::init()
{
    m_fx = std::make_unique<DataFolderFixture>();
    m_fx->loginAdministrator();
}

void TestDataFileTools::cleanup()
{
    m_fx.reset();
}

void TestDataFileTools::addMarkedReceipts(int count)
{
    TShareDM1 &dm = m_fx->dm();
    // All inserts go through one committed transaction. Row i gets saleid i, bill code M followed
    // by i, and the marker followed by i as its remark.
    Transaction t(dm);
    for (int i = 1; i <= count; ++i)
        dm.writeOrThrow(QStringLiteral("insert into ss_sale(saleid,billcode,remark) values(?,?,?)"),
                        {i, QStringLiteral("M%1").arg(i), QString::fromUtf8(kMarker) + QString::number(i)});
    t.commit();
}

void TestDataFileTools::addReceiptsWithLines(int receipts, int linesEach)
{
    TShareDM1 &dm = m_fx->dm();
    Transaction t(dm);
    qint64 line = 0;
    for (int i = 1; i <= receipts; ++i) {
        // Bill codes are zero-padded to six digits (SJ000001), and every line amount is 100, so a
        // receipt totals 100 times its line count.
        dm.writeOrThrow(QStringLiteral("insert into ss_sale(saleid,billdate,billcode,companyname,remark,totalamt)"
                                       "values(?,'2026-12-01',?,?,?,?)"),
                        {i, QStringLiteral("SJ%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("客户%1").arg(i),
                         QStringLiteral("备注%1").arg(i), 100.0 * linesEach});
        for (int j = 1; j <= linesEach; ++j)
            dm.writeOrThrow(QStringLiteral("insert into ss_saledetail(saledetailid,saleid,tablecode,indate,outdate,qty,"
                                           "unit_name,price,amt,totalamt,remark)values(?,?,?,'2026-12-01 12:00',"
                                           "'2026-12-02 12:00',1,'间',100,100,100,?)"),
                            {++line, i, QStringLiteral("%1").arg(800 + j), QStringLiteral("第%1行").arg(line)});
    }
    t.commit();
}

void TestDataFileTools::damageReceiptPage()
{
    const QString path = m_fx->dataFile();
    // Read before closing, because the page scan below needs the page size.
    const int pageSize = m_fx->scalarOrThrow(QStringLiteral("pragma page_size")).toInt();
    m_fx->dm().close(); // the last connection folds the WAL into the file
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")) || QFileInfo(path + QStringLiteral("-wal")).size() == 0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    QList<qint64> leaves;
    // Here page is a 0-based page index whose bytes start at page * pageSize. Starting at 1 skips
    // the first page, and the loop stops where a whole page no longer fits.
    for (qint64 page = 1; (page + 1) * pageSize <= bytes.size(); ++page) {
        const QByteArray content = bytes.mid(page * pageSize, pageSize);
        if (content.at(0) == 0x0D && content.contains(kMarker))
            leaves << page;
    }
    // More than four marked leaves are required, so the middle one chosen below has sound
    // neighbours on both sides.
    QVERIFY(leaves.size() > 4);
    const qint64 victim = leaves.at(leaves.size() / 2);
    // Byte 0, the page type 0x0D, is left intact; everything after it becomes 0xA5.
    for (int i = 1; i < pageSize; ++i)
        bytes[victim * pageSize + i] = char(0xA5);
    f.seek(0);
    f.write(bytes);
    f.close();
    // Reopens the spoilt file for the checks that follow.
    m_fx->dm().connectDatabase(path);
}

void TestDataFileTools::compactShrinksAndKeepsEveryRow()
{
    addMarkedReceipts(3000);
    // Deleting 2000 of 3000 rows leaves free pages for the compact to reclaim.
    m_fx->dm().writeOrThrow(QStringLiteral("delete from ss_sale where saleid>1000"));
    // A stale temp.db from an interrupted run must not stop the compact and must be gone
    // afterwards.
    QFile(ProgramPath(QStringLiteral("temp.db"))).open(QIODevice::WriteOnly); // left by an interrupted run
    // Reconnecting folds the WAL into the file, so the size measured next is the file's real size.
    m_fx->dm().close();
    m_fx->dm().connectDatabase(m_fx->dataFile());
    const qint64 before = QFileInfo(m_fx->dataFile()).size();

    QCOMPARE(CompactDataFile(m_fx->dm()), QStringLiteral("压缩成功！"));
    QVERIFY(m_fx->dm().isOpen());
    // The file must shrink below two thirds of its earlier size; the message shows both sizes.
    QVERIFY2(QFileInfo(m_fx->dataFile()).size() < before * 2 / 3,
             qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(QFileInfo(m_fx->dataFile()).size())));
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 1000);
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    QVERIFY(!QFileInfo::exists(ProgramPath(QStringLiteral("temp.db"))));
    QVERIFY(!QFileInfo::exists(ProgramPath(QStringLiteral("bak"))));
}

void TestDataFileTools::compactOfADamagedFileChangesNothing()
{
    addMarkedReceipts(3000);
    damageReceiptPage();
    m_fx->dm().close();
    // Hashed while closed, so the comparison after the failed compact sees the file's full bytes.
    const QByteArray before = fileHash(m_fx->dataFile());
    m_fx->dm().connectDatabase(m_fx->dataFile());
    QCOMPARE(CompactDataFile(m_fx->dm()), QStringLiteral("压缩失败！"));
    QVERIFY(m_fx->dm().isOpen());
    m_fx->dm().close();
    // A failed compact leaves the data file byte for byte as it was, and no temp.db behind.
    QCOMPARE(fileHash(m_fx->dataFile()), before);
    QVERIFY(!QFileInfo::exists(ProgramPath(QStringLiteral("temp.db"))));
    m_fx->dm().connectDatabase(m_fx->dataFile());
}

void TestDataFileTools::repairSoundFile()
{
    addMarkedReceipts(200);
    const RepairReport report = RepairDataFile(m_fx->dm());
    QVERIFY(report.ok);
    // A sound file is reported as not damaged, with the plain success text and no list of losses.
    QVERIFY(!report.damaged);
    QCOMPARE(report.text, QStringLiteral("修复成功！"));
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 200);
}

void TestDataFileTools::repairRebuildsADamagedPage()
{
    addMarkedReceipts(3000);
    const int staff = m_fx->scalarOrThrow(QStringLiteral("select count(*) from aa_staff")).toInt();
    damageReceiptPage();
    // The spoilt page must actually fail the integrity check before the repair runs.
    QVERIFY(m_fx->scalarOrThrow(QStringLiteral("pragma integrity_check")).toString() != QStringLiteral("ok"));

    const RepairReport report = RepairDataFile(m_fx->dm());
    QVERIFY2(report.ok, qPrintable(report.text));
    QVERIFY(report.damaged);
    QVERIFY(report.text.startsWith(QStringLiteral("修复成功！")));
    // The damaged original is kept as a copy, and the report text names that copy's path.
    QVERIFY(QFileInfo::exists(report.damagedCopy));
    QVERIFY(report.text.contains(report.damagedCopy));
    QCOMPARE(report.unreadable.size(), 1);
    QVERIFY2(report.unreadable.first().startsWith(QStringLiteral("表 ss_sale：行号 ")),
             qPrintable(report.unreadable.first()));

    QVERIFY(m_fx->dm().isOpen());
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    const int left = m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt();
    // About one page of rows is lost, and the highest saleid survives, so rows beyond the spoilt
    // page are kept.
    QVERIFY2(left > 2900 && left < 3000, qPrintable(QString::number(left))); // only the spoilt page is lost
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select max(saleid) from ss_sale")).toInt(), 3000);
    // Staff rows, in another table, come through the repair unchanged.
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from aa_staff")).toInt(), staff);
    // The indexes came back too.
    QVERIFY(m_fx->scalarOrThrow(QStringLiteral("select count(*) from sqlite_master where type='index'")).toInt() > 0);
}

void TestDataFileTools::repairKeepsEveryReadableRow_data()
{
    QTest::addColumn<QString>("table");
    // For example, 50 starts the damaged run at the middle leaf.
    QTest::addColumn<int>("firstLeaf"); // of the damaged run, as a share of the leaves in percent
    QTest::addColumn<int>("pages");
    QTest::newRow("one line page") << QStringLiteral("ss_saledetail") << 50 << 1;
    QTest::newRow("five adjacent line pages") << QStringLiteral("ss_saledetail") << 30 << 5;
    QTest::newRow("first line pages") << QStringLiteral("ss_saledetail") << 0 << 2;
    // 100 percent would run past the end; the index is clamped to the last three leaves.
    QTest::newRow("last line pages") << QStringLiteral("ss_saledetail") << 100 << 3;
    QTest::newRow("one receipt page") << QStringLiteral("ss_sale") << 40 << 1;
}

// Spoils pages of a table's b-tree as a failing disk does (every 13th byte from offset 200
// flipped), then checks that the repair ends, keeps every row of the sound pages unchanged and
// names as lost the stretches between kept rows where every missing row lies.
void TestDataFileTools::repairKeepsEveryReadableRow()
{
    QFETCH(QString, table);
    QFETCH(int, firstLeaf);
    QFETCH(int, pages);
    addReceiptsWithLines(2500, 4);
    // Snapshots of both tables before any damage, compared row by row after the repair.
    const QMap<qint64, QString> lines = tableRows(m_fx->dataFile(), QStringLiteral("ss_saledetail"));
    const QMap<qint64, QString> sales = tableRows(m_fx->dataFile(), QStringLiteral("ss_sale"));
    QCOMPARE(lines.size(), 10000);
    const QString path = m_fx->dataFile();
    const int pageSize = m_fx->scalarOrThrow(QStringLiteral("pragma page_size")).toInt();
    // The table's root page, read from sqlite_master, is where collectLeaves starts.
    const qint64 root
        = m_fx->scalarOrThrow(QStringLiteral("select rootpage from sqlite_master where name=?"), {table}).toLongLong();
    // Closing first means the bytes read next include everything the WAL held.
    m_fx->dm().close();

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    QList<Leaf> leaves;
    // Leaves and their keys are read before any byte is flipped, so spoilt holds the real keys of
    // the damaged pages.
    collectLeaves(bytes, pageSize, root, leaves);
    QVERIFY(leaves.size() > 20);
    // first = min(n - pages, n * percent / 100); with n = 120 leaves, 100 percent and 3 pages it
    // gives 117, spoiling leaves 117 to 119.
    const int first = std::min<int>(leaves.size() - pages, leaves.size() * firstLeaf / 100);
    QSet<qint64> spoilt; // keys on the damaged pages
    for (int i = first; i < first + pages; ++i) {
        // Bytes below offset 200, which include the page header and cell pointers, are left as
        // they are; from 200 on every 13th byte is inverted.
        for (qint64 at = 200; at < pageSize; at += 13)
            bytes[(leaves[i].page - 1) * pageSize + at] = char(bytes[(leaves[i].page - 1) * pageSize + at] ^ 0xFF);
        for (qint64 key : std::as_const(leaves[i].keys))
            spoilt.insert(key);
    }
    f.seek(0);
    f.write(bytes);
    f.close();
    m_fx->dm().connectDatabase(path);

    RepairReport report;
    {
        // The watchdog's scope covers only the repair, and its destructor stops the timer once the
        // repair returns.
        Watchdog watchdog(120);
        report = RepairDataFile(m_fx->dm());
    }
    QVERIFY2(report.ok, qPrintable(report.text));
    QVERIFY(report.damaged);
    QVERIFY(m_fx->dm().isOpen());
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));

    const QMap<qint64, QString> before = table == QLatin1String("ss_sale") ? sales : lines;
    const QMap<qint64, QString> after = tableRows(path, table);
    const QList<LostRange> ranges = lostRanges(report.unreadable, table);
    QVERIFY2(!ranges.isEmpty(), qPrintable(report.text));
    int missing = 0;
    // Each row whose key was not on a spoilt page must come back with identical values.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (spoilt.contains(it.key()))
            continue;
        QVERIFY2(after.value(it.key()) == it.value(),
                 qPrintable(QStringLiteral("row %1 of a sound page").arg(it.key())));
    }
    // Each row that is gone must lie inside some reported range, so nothing is lost without being
    // reported.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (after.contains(it.key()))
            continue;
        ++missing;
        const bool reported
            = std::any_of(ranges.cbegin(), ranges.cend(), [&](const LostRange &r) { return r.contains(it.key()); });
        QVERIFY2(reported, qPrintable(QStringLiteral("row %1 lost without a word").arg(it.key())));
    }
    QVERIFY(missing > 0);
    // No more rows may be lost than the spoilt pages held.
    QVERIFY(missing <= spoilt.size());
    // Each stretch reported lies between two kept rows (or an end) and holds none; a damaged page
    // gives a few stretches at most (a spoilt cell may still read as a row of its own).
    QVERIFY2(ranges.size() <= 3 * pages, qPrintable(report.unreadable.join(QLatin1Char('\n'))));
    for (const LostRange &r : ranges) {
        QVERIFY(r.after == std::numeric_limits<qint64>::min() || after.contains(r.after));
        QVERIFY(r.before == std::numeric_limits<qint64>::max() || after.contains(r.before));
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            QVERIFY(!r.contains(it.key()));
    }
    // Keys handed out later lie past every row kept, spoilt ones included.
    {
        Transaction t(m_fx->dm());
        // Within a transaction, the table's next key must lie past the highest key kept.
        const qint64 next = m_fx->dm().NextTableKey(table);
        QVERIFY(next > after.lastKey());
    }
    // The other table is whole.
    if (table == QLatin1String("ss_sale"))
        QCOMPARE(tableRows(path, QStringLiteral("ss_saledetail")), lines);
    else
        QCOMPARE(tableRows(path, QStringLiteral("ss_sale")), sales);
}

// The sender keeps its own connection; a compact puts a new file under the data file's name.
// A message in flight when the compact starts is recorded in the file that stays, and one
// queued afterwards is sent and recorded there too.
void TestDataFileTools::compactWhileTheSmsSenderRuns()
{
    const QByteArray send = "/send/gsend.aspx?";
    test::FakeGateway gateway;
    // The fee query's reply; send requests get their own reply, held back for 1500 ms.
    gateway.setReply("/send/getfee.aspx?", "id=88&x=&errid=0");
    gateway.setReply(send, test::FakeGateway::Reply{"num=1&success=x&faile=&err=&errid=0", 1500});
    SmsSender sender;
    // The sender is given wall-clock seconds as its uptime.
    sender.setUptime([] { return QDateTime::currentSecsSinceEpoch(); });
    SmsEngineConfig config;
    config.smsOn = true;
    config.smWebType = 1;
    config.account = QStringLiteral("acct");
    config.sealedPassword = Secrets::Seal(QStringLiteral("secret"));
    config.baseUrl1 = config.baseUrl2 = gateway.baseUrl();
    config.connectTimeoutMs = 3000;
    config.readTimeoutMs = 3000;
    sender.configure(config);

    TShareDM1 &dm = m_fx->dm();
    // Queues an unsent message: billstate 0 and sendtimes 0.
    const auto queue = [&dm](qint64 smsid, const QString &mobile) {
        dm.writeOrThrow(
            QStringLiteral("insert into sm_sms(smsid,opname,createdate,billstate,sendtimes,billtype,content,"
                           "mobile,linkman,billcode,referbilltype,referbillid)"
                           "values(?,'admin','2026-12-01 08:00:00',0,0,0,'通知',?,'','SJ1',5,0)"),
            {smsid, mobile});
    };
    // Reads a message's state as billstate/sendtimes, so a message sent once reads 1/1.
    const auto state = [this](qint64 smsid) {
        return m_fx
            ->scalarOrThrow(QStringLiteral("select billstate||'/'||sendtimes from sm_sms where smsid=?"), {smsid})
            .toString();
    };
    // Counts only the gateway requests to the send path.
    const auto sends = [&gateway, &send] {
        int n = 0;
        for (const auto &r : gateway.requests())
            n += r.path == send ? 1 : 0;
        return n;
    };
    queue(1, QStringLiteral("13800000001"));
    sender.start(DataSource::LocalFile(m_fx->dataFile()));
    // Waits for the first send request; because the gateway holds its answer, the compact below
    // starts while that message is in flight.
    QTRY_COMPARE_WITH_TIMEOUT(sends(), 1, 10000); // the gateway holds its answer for 1.5 s

    QCOMPARE(CompactDataFile(dm), QStringLiteral("压缩成功！"));
    // The in-flight message ends as sent once in the file that replaced the old one.
    QCOMPARE(state(1), QStringLiteral("1/1"));
    queue(2, QStringLiteral("13800000002"));
    QTRY_COMPARE_WITH_TIMEOUT(state(2), QStringLiteral("1/1"), 15000);
    sender.stop();
    // Two send requests in all: the compact made the sender repeat nothing.
    QCOMPARE(sends(), 2); // nothing went twice
    QCOMPARE(state(1), QStringLiteral("1/1"));
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
}

void TestDataFileTools::leftoversOfAKilledCompactGo()
{
    addMarkedReceipts(50);
    // A half-written copy, its journal and a bak leftover, each holding junk.
    const QStringList leftovers{QStringLiteral("temp.db"), QStringLiteral("temp.db-journal"), QStringLiteral("bak")};
    for (const QString &name : leftovers) {
        QFile f(ProgramPath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("half written");
    }
    RemoveCompactLeftovers(m_fx->dataFile());
    for (const QString &name : leftovers)
        QVERIFY2(!QFileInfo::exists(ProgramPath(name)), qPrintable(name));
    // Removing the leftovers does not touch the data file's rows.
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 50);

    // A journal left beside a half-written copy is not rolled into the next compact's copy.
    QFile journal(ProgramPath(QStringLiteral("temp.db-journal")));
    QVERIFY(journal.open(QIODevice::WriteOnly));
    // A 4096-byte junk journal beside where the next copy is written.
    journal.write(QByteArray(4096, 'j'));
    journal.close();
    QCOMPARE(CompactDataFile(m_fx->dm()), QStringLiteral("压缩成功！"));
    QVERIFY(!QFileInfo::exists(journal.fileName()));
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 50);
}

void TestDataFileTools::clearData()
{
    TShareDM1 &dm = m_fx->dm();
    AddReceipts(dm, 4);
    dm.writeOrThrow(QStringLiteral("insert into aa_unit(unitid,name) values(7,'间')"));
    {
        Transaction t(dm);
        WriteOpLog(dm, QStringLiteral("admin"), QStringLiteral("保存单据"), QStringLiteral("R1"), 1, 0);
        // Advances the ss_sale key counter, so the clear must bring it back to 1.
        dm.NextTableKey(QStringLiteral("ss_sale"));
        t.commit();
    }
    dm.writeOrThrow(QStringLiteral("update g_config set colwidth=999"));
    // The staff counter is read now, because the clear must leave it as it is.
    const qint64 staffKey
        = m_fx->scalarOrThrow(QStringLiteral("select maxkey from xt_tablekey where tablename='aa_staff'")).toLongLong();

    QVERIFY(ClearData(dm));
    // Every cleared table is empty except xt_log, which keeps the clear's own entry.
    for (const QString &table : ClearedTables()) {
        if (table != QLatin1String("xt_log"))
            QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ") + table).toInt(), 0);
    }
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select logid,opcontent from xt_log"));
    QVERIFY(q.next());
    // The single log row has id 1 and the clear's own text, so the log's key count starts over
    // too.
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toString(), QStringLiteral("清空数据"));
    QVERIFY(!q.next());
    q.finish();
    // Column widths changed before the clear are back at their defaults.
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from g_config where colwidth<>defaultwidth")).toInt(),
             0);
    QCOMPARE(
        m_fx->scalarOrThrow(QStringLiteral("select maxkey from xt_tablekey where tablename='aa_staff'")).toLongLong(),
        staffKey);
    Transaction t(dm);
    // The first key handed out for ss_sale after the clear is 1.
    QCOMPARE(dm.NextTableKey(QStringLiteral("ss_sale")), 1);
}

void TestDataFileTools::clearDataIsAllOrNothing()
{
    AddReceipts(m_fx->dm(), 4);
    // Dropping sm_sms makes the clear's statement for that table fail partway through.
    m_fx->dm().writeOrThrow(QStringLiteral("drop table sm_sms")); // the statement for it fails
    QVERIFY(!ClearData(m_fx->dm()));
    // The 4 receipts are still there, so the statements run before the failure were undone too.
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 4);
}

QTEST_GUILESS_MAIN(TestDataFileTools)
#include "tst_DataFileTools.moc"
