/*
 * Tests DeleteRows on rows 1 to 4 of table t, where a trigger aborts deleting id 3. The plan from
 * BatchFixture deletes each row through remove and writes a log row through logRow or logBatch.
 * DeleteRows visits the rows from last to first, reports each index with its result to a callback,
 * and returns a report with one line per row it couldn't delete. In one transaction a failing
 * batch log keeps every row.
 */
#include "TestSupport.h"
#include "store/BatchDelete.h"
#include "store/DbError.h"
#include "store/ShareDM.h"

#include <QtTest>

using namespace qelvo;

namespace {

// Rows 1-4 in table t; deleting row 3 fails; log rows go to table logs.
struct BatchFixture
{
    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    // Each DeleteTarget pairs a key with the label used in report lines.
    QList<DeleteTarget> rows{{1, "A1"}, {2, "A2"}, {3, "A3"}, {4, "A4"}};

    BatchFixture()
    {
        dm.writeOrThrow(QStringLiteral("create table t(id integer primary key, code text)"));
        dm.writeOrThrow(QStringLiteral("create table logs(n integer, text text)"));
        for (const DeleteTarget &r : rows)
            dm.writeOrThrow(QStringLiteral("insert into t values(?,?)"), {r.key, r.label});
        // raise(abort) inside the trigger makes deleting id 3 fail.
        test::CreateTrigger(dm,
                            QStringLiteral("create trigger keep3 before delete on t when old.id=3"
                                           " begin select raise(abort,'locked'); end"));
    }

    DeletePlan plan(bool oneTransaction)
    {
        DeletePlan p;
        p.oneTransaction = oneTransaction;
        // Returns ExecDelete's result, which DeleteRows treats as the row's success.
        p.remove = [this](const DeleteTarget &r) {
            return dm.ExecDelete(QStringLiteral("t"), QStringLiteral("id=?"), {r.key});
        };
        p.logRow = [this](const DeleteTarget &r) {
            // n is the current row count, so logRows() returns entries in the order written.
            dm.writeOrThrow(QStringLiteral("insert into logs values((select count(*) from logs),?)"),
                            {QStringLiteral("row ") + r.label});
        };
        return p;
    }

    QString column(const QString &sql) { return test::TextColumn(dm, sql).join(QLatin1Char(',')); }
    QString keysLeft() { return column(QStringLiteral("select id as x from t order by id")); }
    QString logRows() { return column(QStringLiteral("select text as x from logs order by n")); }
};

} // namespace

class tst_BatchDelete : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachRowAloneKeepsTheFailedOneWithoutItsLogRow_data();
    void eachRowAloneKeepsTheFailedOneWithoutItsLogRow();
    void rowsAlreadyGoneAreReportedApart();
    void oneTransactionLogsTheBatchOnce();
    void oneTransactionKeepsEveryRowOnAnError();
};

void tst_BatchDelete::eachRowAloneKeepsTheFailedOneWithoutItsLogRow_data()
{
    QTest::addColumn<bool>("oneTransaction");
    QTest::newRow("a transaction per row") << false;
    QTest::newRow("one transaction") << true;
}

// Both ways: from the last row to the first, the failed row stays, the others go, and only
// the rows that went have a log row.
void tst_BatchDelete::eachRowAloneKeepsTheFailedOneWithoutItsLogRow()
{
    QFETCH(bool, oneTransaction);
    BatchFixture fx;
    QList<QPair<int, bool>> visited;
    const QString report = DeleteRows(fx.dm, fx.rows, fx.plan(oneTransaction),
                                      [&](int index, bool ok) { visited << qMakePair(index, ok); });

    // Indices run from 3 down to 0; index 2 (key 3) is the one that failed.
    QCOMPARE(visited, (QList<QPair<int, bool>>{{3, true}, {2, false}, {1, true}, {0, true}}));
    QCOMPARE(report, QStringLiteral("A3：删除失败！\r\n"));
    QCOMPARE(report, DeleteFailedLine(QStringLiteral("A3")));
    QCOMPARE(fx.keysLeft(), QStringLiteral("3"));
    // Log rows in deletion order, with none for A3.
    QCOMPARE(fx.logRows(), QStringLiteral("row A4,row A2,row A1"));
}

void tst_BatchDelete::rowsAlreadyGoneAreReportedApart()
{
    BatchFixture fx;
    DeletePlan plan = fx.plan(false);
    // Row 99 is not in t, so it is reported with goneLine.
    plan.exists = [&fx](const DeleteTarget &r) {
        return fx.dm.scalarOrThrow(QStringLiteral("select 1 from t where id=?"), {r.key}).isValid();
    };
    plan.goneLine = QStringLiteral("：已不存在！\r\n");
    QList<DeleteTarget> rows = fx.rows;
    // Visit order is A4, A3, A2, A99, A1, which the results list follows.
    rows.insert(1, DeleteTarget{99, "A99"});
    QList<bool> results;
    const QString report = DeleteRows(fx.dm, rows, plan, [&](int, bool ok) { results << ok; });

    QCOMPARE(report, QStringLiteral("A3：删除失败！\r\nA99：已不存在！\r\n"));
    QCOMPARE(results, (QList<bool>{true, false, true, false, true}));
    QCOMPARE(fx.keysLeft(), QStringLiteral("3"));
    QCOMPARE(fx.logRows(), QStringLiteral("row A4,row A2,row A1"));
}

void tst_BatchDelete::oneTransactionLogsTheBatchOnce()
{
    BatchFixture fx;
    DeletePlan plan = fx.plan(true);
    // logRow is cleared so that only logBatch writes.
    plan.logRow = {};
    plan.logBatch = [&fx](int deleted) {
        fx.dm.writeOrThrow(QStringLiteral("insert into logs values((select count(*) from logs),?)"),
                           {QStringLiteral("batch %1").arg(deleted)});
    };
    QCOMPARE(DeleteRows(fx.dm, fx.rows, plan), QStringLiteral("A3：删除失败！\r\n"));
    // The count passed is 3, the rows actually deleted, not the 4 asked for.
    QCOMPARE(fx.logRows(), QStringLiteral("batch 3"));

    // Nothing went: no batch row.
    QCOMPARE(DeleteRows(fx.dm, {{3, "A3"}}, plan), QStringLiteral("A3：删除失败！\r\n"));
    QCOMPARE(fx.logRows(), QStringLiteral("batch 3"));
}

void tst_BatchDelete::oneTransactionKeepsEveryRowOnAnError()
{
    BatchFixture fx;
    DeletePlan plan = fx.plan(true);
    // The batch log throws, so the whole transaction is undone.
    plan.logBatch = [](int) { throw DbError(QStringLiteral("log full")); };
    const QString report = DeleteRows(fx.dm, fx.rows, plan);

    // Every row is reported failed, not only A3.
    QCOMPARE(report, QStringLiteral("A1：删除失败！\r\nA2：删除失败！\r\nA3：删除失败！\r\nA4：删除失败！\r\n"));
    QCOMPARE(fx.keysLeft(), QStringLiteral("1,2,3,4"));
    QCOMPARE(fx.logRows(), QString());
}

QTEST_GUILESS_MAIN(tst_BatchDelete)
#include "tst_BatchDelete.moc"
