/*
 * Tests TShareDM1's table helpers on a fresh data folder for each test: DataFolderFixture supplies
 * the data module, and scalarOrThrow reads results back directly. Keys come from a counter row per
 * table in xt_tablekey, which InsertWithNewKey and NextTableKey advance inside the caller's
 * transaction, so a failed insert or a rolled-back Transaction leaves the counter as it was.
 * ExecUpdate and ExecDelete return false and set lastError, while OpenSelect throws DbError, and
 * OpenSelect's result is read through ShareQuery1. Other tests check that quoted and bound text is
 * stored exactly as typed and that WriteOpLog joins the caller's transaction.
 */
#include "TestSupport.h"

#include "store/OpLog.h"
#include "store/ShareDM.h"

#include <QtTest>

using namespace qelvo;

class TestShareDM : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keysStartAtOneAndCountPerTable();
    void failedInsertLeavesCounterUnchanged();
    void nextTableKeyRollsBackWithCaller();
    void helpersReportFailureWithoutThrowing();
    void quotedAndBoundTextIsStoredAsTyped_data();
    void quotedAndBoundTextIsStoredAsTyped();
    void deleteWithoutConditionEmptiesTable();
    void openSelectWithNoMatchIsEmpty();
    void opLogJoinsCallerTransaction();
};

void TestShareDM::keysStartAtOneAndCountPerTable()
{
    // Category tables start empty, without a counter row (units and remarks come seeded).
    test::DataFolderFixture f;
    auto &dm = f.dm();
    // The key column is listed last with only two values given, so the new key fills the last
    // place. The first key is 1, and the counter row is created holding 1.
    QCOMPARE(dm.InsertWithNewKey("aa_goodstype", "name,namecode,goodstypeid", "'间','j'"), 1);
    QCOMPARE(f.scalarOrThrow("select maxkey from xt_tablekey where tablename='aa_goodstype'").toInt(), 1);
    QCOMPARE(dm.InsertWithNewKey("aa_goodstype", "name,namecode,goodstypeid", "'天','t'"), 2);
    // Another table has a counter of its own.
    QCOMPARE(dm.InsertWithNewKey("aa_companytype", "name,namecode,companytypeid", "'x','x'"), 1);
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_goodstype").toInt(), 2);
    QCOMPARE(f.scalarOrThrow("select name from aa_goodstype where goodstypeid=2").toString(), QString("天"));
}

void TestShareDM::failedInsertLeavesCounterUnchanged()
{
    test::DataFolderFixture f;
    auto &dm = f.dm();
    QCOMPARE(dm.InsertWithNewKey("aa_goodstype", "name,namecode,goodstypeid", "'间','j'"), 1);
    // Wrong number of values: nothing written, counter untouched.
    QCOMPARE(dm.InsertWithNewKey("aa_goodstype", "name,namecode,goodstypeid", "'only one'"), 0);
    QCOMPARE(f.scalarOrThrow("select maxkey from xt_tablekey where tablename='aa_goodstype'").toInt(), 1);
    QCOMPARE(dm.InsertWithNewKey("aa_goodstype", "name,namecode,goodstypeid", "'天','t'"), 2);
    // No transaction may stay open after the failed insert.
    QVERIFY(!dm.inTransaction());
}

void TestShareDM::nextTableKeyRollsBackWithCaller()
{
    test::DataFolderFixture f;
    auto &dm = f.dm();
    {
        Transaction tx(dm);
        // NextTableKey writes the counter in the caller's transaction, so two calls give 1 and 2,
        // and leaving the block without a commit undoes both.
        QCOMPARE(dm.NextTableKey("ss_sale"), 1);
        QCOMPARE(dm.NextTableKey("ss_sale"), 2);
        // no commit: rolled back
    }
    // Not even a counter row remains, so the query has no row and the value is invalid.
    QVERIFY(!f.scalarOrThrow("select maxkey from xt_tablekey where tablename='ss_sale'").isValid());
    {
        Transaction tx(dm);
        // Because the earlier increments were undone, numbering starts again at 1.
        QCOMPARE(dm.NextTableKey("ss_sale"), 1);
        tx.commit();
    }
    QCOMPARE(f.scalarOrThrow("select maxkey from xt_tablekey where tablename='ss_sale'").toInt(), 1);
}

void TestShareDM::helpersReportFailureWithoutThrowing()
{
    test::DataFolderFixture f;
    auto &dm = f.dm();
    QVERIFY(!dm.ExecUpdate("no_such_table", "a=1", "1=1"));
    // An empty condition still runs the delete; here it fails only because the table does not
    // exist.
    QVERIFY(!dm.ExecDelete("no_such_table", ""));
    QVERIFY(!dm.lastError().isEmpty());
    // Unlike the two helpers above, OpenSelect throws on failure.
    QVERIFY_THROWS_EXCEPTION(DbError, dm.OpenSelect("no_such_table", "*", "1", ""));
    QVERIFY(!dm.inTransaction());
    // An update inside an outer transaction fails alone; the outer work survives.
    {
        Transaction tx(dm);
        QVERIFY(dm.InsertWithNewKey("aa_goodstype", "name,namecode,goodstypeid", "'a','a'") > 0);
        QVERIFY(!dm.ExecUpdate("aa_goodstype", "nosuchcolumn=1", "1=1"));
        tx.commit();
    }
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_goodstype").toInt(), 1);
}

void TestShareDM::quotedAndBoundTextIsStoredAsTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quote") << "O'Brien";
    QTest::newRow("double quote") << "say \"hi\"";
    QTest::newRow("percent underscore") << "50%_off";
    // This text would end the statement if it were pasted in unquoted; it must come back
    // unchanged, and aa_unit must still exist.
    QTest::newRow("semicolon") << "a'; drop table aa_unit; --";
}

void TestShareDM::quotedAndBoundTextIsStoredAsTyped()
{
    QFETCH(QString, text);
    test::DataFolderFixture f;
    auto &dm = f.dm();
    // The first row is written as a literal escaped by QuoteSql inside single quotes, and the
    // second through a bind value.
    const qint64 k1 = dm.InsertWithNewKey("aa_unit", "name,namecode,unitid", "'" + TShareDM1::QuoteSql(text) + "','q'");
    QVERIFY(k1 > 0);
    const qint64 k2 = dm.InsertWithNewKey("aa_unit", "name,namecode,unitid", "?,'b'", {text});
    QVERIFY(k2 > 0);
    // The condition is appended with a leading "and". Ordering by unitid returns k1 then k2, which
    // shows that both ways stored identical text.
    QVERIFY(dm.OpenSelect("aa_unit", "unitid", "unitid asc", " and name=?", {text}));
    QList<qint64> found;
    while (dm.ShareQuery1().next())
        found << dm.ShareQuery1().value(0).toLongLong();
    QCOMPARE(found, (QList<qint64>{k1, k2}));
    // A like search finds the text only as typed, not as a pattern.
    QVERIFY(dm.OpenSelect("aa_unit", "count(*)", "1", " and substr(name,1,length(cast(? as text)))=?", {text, text}));
    QVERIFY(dm.ShareQuery1().next());
    QCOMPARE(dm.ShareQuery1().value(0).toInt(), 2);
}

void TestShareDM::deleteWithoutConditionEmptiesTable()
{
    test::DataFolderFixture f;
    auto &dm = f.dm();
    dm.InsertWithNewKey("aa_unit", "name,namecode,unitid", "'a','a'");
    dm.InsertWithNewKey("aa_unit", "name,namecode,unitid", "'b','b'");
    // An empty condition deletes every row, both the two just inserted and any seeded units.
    QVERIFY(dm.ExecDelete("aa_unit", ""));
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_unit").toInt(), 0);
}

void TestShareDM::openSelectWithNoMatchIsEmpty()
{
    test::DataFolderFixture f;
    // The condition begins with " and" because it is appended to the helper's own where clause; a
    // query with no match still succeeds and returns an empty result.
    QVERIFY(f.dm().OpenSelect("aa_staff", "*", "name asc", " and name='nobody'"));
    QVERIFY(!f.dm().ShareQuery1().next());
}

void TestShareDM::opLogJoinsCallerTransaction()
{
    test::DataFolderFixture f;
    // An operator is logged in so that the log entry could take that name; the check below shows
    // it uses the name passed instead.
    f.loginAdministrator();
    auto &dm = f.dm();
    {
        Transaction tx(dm);
        WriteOpLog(dm, "前台", "【新增】单据", "SK-1", 7, 1);
        // rolled back with the caller
    }
    QCOMPARE(f.scalarOrThrow("select count(*) from xt_log").toInt(), 0);
    {
        Transaction tx(dm);
        // In the name given, not the logged-in operator's.
        WriteOpLog(dm, "前台", "【新增】单据", "SK-1", 7, 1);
        tx.commit();
    }
    QCOMPARE(f.scalarOrThrow(
                  "select opname||'|'||opcontent||'|'||billcode||'|'||billid||'|'||logflag||'|'||logid from xt_log")
                 .toString(),
             QString("前台|【新增】单据|SK-1|7|1|1"));
    const QString opdate = f.scalarOrThrow("select opdate from xt_log").toString();
    // opdate is stored as text in exactly this format.
    QVERIFY(QDateTime::fromString(opdate, "yyyy-MM-dd HH:mm:ss").isValid());
}

QTEST_GUILESS_MAIN(TestShareDM)
#include "tst_ShareDM.moc"
