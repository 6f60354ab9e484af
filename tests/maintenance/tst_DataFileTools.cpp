#include "MaintenanceTestHelpers.h"
#include "TestSupport.h"

#include "maintenance/DataFileTools.h"
#include "store/OpLog.h"
#include "store/ProgramFolder.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace qelvo;
using namespace qelvo::test;

namespace {

const QByteArray kMarker = "页损坏测试标记页损坏测试标记页损坏测试标记";

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class TestDataFileTools : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void compactShrinksAndKeepsEveryRow();
    void compactOfADamagedFileChangesNothing();
    void repairSoundFile();
    void repairRebuildsADamagedPage();
    void clearData();
    void clearDataIsAllOrNothing();

private:
    void addMarkedReceipts(int count);
    // Spoils one leaf page of ss_sale in the middle of the file.
    void damageReceiptPage();
    std::unique_ptr<DataFolderFixture> m_fx;
};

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
    Transaction t(dm);
    for (int i = 1; i <= count; ++i)
        dm.writeOrThrow(QStringLiteral("insert into ss_sale(saleid,billcode,remark) values(?,?,?)"),
                        {i, QStringLiteral("M%1").arg(i), QString::fromUtf8(kMarker) + QString::number(i)});
    t.commit();
}

void TestDataFileTools::damageReceiptPage()
{
    const QString path = m_fx->dataFile();
    const int pageSize = m_fx->scalarOrThrow(QStringLiteral("pragma page_size")).toInt();
    m_fx->dm().close(); // the last connection folds the WAL into the file
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")) || QFileInfo(path + QStringLiteral("-wal")).size() == 0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    QList<qint64> leaves;
    for (qint64 page = 1; (page + 1) * pageSize <= bytes.size(); ++page) {
        const QByteArray content = bytes.mid(page * pageSize, pageSize);
        if (content.at(0) == 0x0D && content.contains(kMarker))
            leaves << page;
    }
    QVERIFY(leaves.size() > 4);
    const qint64 victim = leaves.at(leaves.size() / 2);
    for (int i = 1; i < pageSize; ++i)
        bytes[victim * pageSize + i] = char(0xA5);
    f.seek(0);
    f.write(bytes);
    f.close();
    m_fx->dm().connectDatabase(path);
}

void TestDataFileTools::compactShrinksAndKeepsEveryRow()
{
    addMarkedReceipts(3000);
    m_fx->dm().writeOrThrow(QStringLiteral("delete from ss_sale where saleid>1000"));
    QFile(ProgramPath(QStringLiteral("temp.db"))).open(QIODevice::WriteOnly); // left by an interrupted run
    m_fx->dm().close();
    m_fx->dm().connectDatabase(m_fx->dataFile());
    const qint64 before = QFileInfo(m_fx->dataFile()).size();

    QCOMPARE(CompactDataFile(m_fx->dm()), QStringLiteral("压缩成功！"));
    QVERIFY(m_fx->dm().isOpen());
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
    const QByteArray before = fileHash(m_fx->dataFile());
    m_fx->dm().connectDatabase(m_fx->dataFile());
    QCOMPARE(CompactDataFile(m_fx->dm()), QStringLiteral("压缩失败！"));
    QVERIFY(m_fx->dm().isOpen());
    m_fx->dm().close();
    QCOMPARE(fileHash(m_fx->dataFile()), before);
    QVERIFY(!QFileInfo::exists(ProgramPath(QStringLiteral("temp.db"))));
    m_fx->dm().connectDatabase(m_fx->dataFile());
}

void TestDataFileTools::repairSoundFile()
{
    addMarkedReceipts(200);
    const RepairReport report = RepairDataFile(m_fx->dm());
    QVERIFY(report.ok);
    QVERIFY(!report.damaged);
    QCOMPARE(report.text, QStringLiteral("修复成功！"));
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 200);
}

void TestDataFileTools::repairRebuildsADamagedPage()
{
    addMarkedReceipts(3000);
    const int staff = m_fx->scalarOrThrow(QStringLiteral("select count(*) from aa_staff")).toInt();
    damageReceiptPage();
    QVERIFY(m_fx->scalarOrThrow(QStringLiteral("pragma integrity_check")).toString() != QStringLiteral("ok"));

    const RepairReport report = RepairDataFile(m_fx->dm());
    QVERIFY2(report.ok, qPrintable(report.text));
    QVERIFY(report.damaged);
    QVERIFY(report.text.startsWith(QStringLiteral("修复成功！")));
    QVERIFY(QFileInfo::exists(report.damagedCopy));
    QVERIFY(report.text.contains(report.damagedCopy));
    QCOMPARE(report.unreadable.size(), 1);
    QVERIFY2(report.unreadable.first().startsWith(QStringLiteral("表 ss_sale：行号 ")), qPrintable(report.unreadable.first()));

    QVERIFY(m_fx->dm().isOpen());
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    const int left = m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt();
    QVERIFY2(left > 2900 && left < 3000, qPrintable(QString::number(left))); // only the spoilt page is lost
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select max(saleid) from ss_sale")).toInt(), 3000);
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from aa_staff")).toInt(), staff);
    // The indexes came back too.
    QVERIFY(m_fx->scalarOrThrow(QStringLiteral("select count(*) from sqlite_master where type='index'")).toInt() > 0);
}

void TestDataFileTools::clearData()
{
    TShareDM1 &dm = m_fx->dm();
    AddReceipts(dm, 4);
    dm.writeOrThrow(QStringLiteral("insert into aa_unit(unitid,name) values(7,'间')"));
    {
        Transaction t(dm);
        WriteOpLog(dm, QStringLiteral("保存单据"), QStringLiteral("R1"), 1, 0);
        dm.NextTableKey(QStringLiteral("ss_sale"));
        t.commit();
    }
    dm.writeOrThrow(QStringLiteral("update g_config set colwidth=999"));
    const qint64 staffKey = m_fx->scalarOrThrow(QStringLiteral("select maxkey from xt_tablekey where tablename='aa_staff'")).toLongLong();

    QVERIFY(ClearData(dm));
    for (const QString &table : ClearedTables()) {
        if (table != QLatin1String("xt_log"))
            QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ") + table).toInt(), 0);
    }
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select logid,opcontent from xt_log"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toString(), QStringLiteral("清空数据"));
    QVERIFY(!q.next());
    q.finish();
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from g_config where colwidth<>defaultwidth")).toInt(), 0);
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select maxkey from xt_tablekey where tablename='aa_staff'")).toLongLong(), staffKey);
    Transaction t(dm);
    QCOMPARE(dm.NextTableKey(QStringLiteral("ss_sale")), 1);
}

void TestDataFileTools::clearDataIsAllOrNothing()
{
    AddReceipts(m_fx->dm(), 4);
    m_fx->dm().writeOrThrow(QStringLiteral("drop table sm_sms")); // the statement for it fails
    QVERIFY(!ClearData(m_fx->dm()));
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 4);
}

QTEST_GUILESS_MAIN(TestDataFileTools)
#include "tst_DataFileTools.moc"
