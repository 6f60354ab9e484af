/*
 * Tests DeleteTargetRows on a list window over a five-row SQLite table shown newest first.
 * WindowFixture builds the table and a checkable SqlListModel. Its remove callback stands in for
 * the real delete: it records each target's label, deletes every row except C3, and reports
 * progress per row. The tests check which rows are targeted: ticked rows take precedence over the
 * current row. They also check that ticks come back only on rows that survive, that the reload
 * callback sees the reloaded model, and that the failure report is shown. Declining the question,
 * or having no target at all, must not call remove.
 */
#include "TestSupport.h"
#include "lists/SqlListModel.h"
#include "lists/ui/DeleteTargetRows.h"
#include "lists/ui/ListView.h"
#include "lists/ui/ListWindow.h"
#include "store/ShareDM.h"
#include "widgets/ProgressWindow.h"

#include <QLabel>
#include <QtTest>

using namespace qelvo;

namespace {

// A list window over table t (rows 1-5, codes C1-C5), newest first as the screens list.
struct WindowFixture
{
    test::DataFolderFixture f;
    ListWindow window;
    QStringList removedLabels;
    int removeCalls = 0;

    // Rows are inserted before the model is created, so the model's first query already sees all
    // five.
    WindowFixture()
    {
        f.dm().writeOrThrow(QStringLiteral("create table t(id integer primary key, code text)"));
        for (int id = 1; id <= 5; ++id)
            f.dm().writeOrThrow(QStringLiteral("insert into t values(?,?)"), {id, QStringLiteral("C%1").arg(id)});
        auto *model = new SqlListModel(f.dm().ShareConn());
        model->setQuery(QStringLiteral("id,code"), QStringLiteral("t"), QString(), {}, QStringLiteral("id desc"));
        model->setColumns({TextColumn(QStringLiteral("code"), QStringLiteral("编号"), 80)});
        model->setKeyField(QStringLiteral("id"));
        model->setCheckable(true);
        window.setListModel(model);
        window.listView()->applyColumnLayout();
        // reload runs the query so the model holds its rows before any test ticks or selects one.
        window.reload();
    }

    // Deletes every row but the one coded "C3", which reports a failure.
    QString remove(const QList<DeleteTarget> &rows, const BatchProgress &progress)
    {
        // Counted so tests can tell that a declined or target-less run never reached the callback.
        ++removeCalls;
        QString report;
        // Walks from the last target to the first. With C5, C3 and C2 ticked, removedLabels
        // therefore reads C2, C3, C5.
        for (int i = int(rows.size()) - 1; i >= 0; --i) {
            removedLabels << rows.at(i).label;
            const bool ok = rows.at(i).label != QLatin1String("C3");
            if (ok)
                f.dm().writeOrThrow(QStringLiteral("delete from t where id=?"), {rows.at(i).key});
            else
                report += DeleteFailedLine(rows.at(i).label);
            // Each call reports the target's index and whether its delete went; C3 always reports
            // false.
            progress(i, ok);
        }
        return report;
    }

    void run(const std::function<void()> &afterReload = {})
    {
        DeleteTargetRows(
            &window, QStringLiteral("code"),
            [this](const QList<DeleteTarget> &rows, const BatchProgress &progress) { return remove(rows, progress); },
            afterReload);
    }

    QStringList codes() const
    {
        QStringList all;
        for (int row = 0; row < window.listModel()->rowCount(); ++row)
            all << window.listModel()->value(row, QStringLiteral("code")).toString();
        return all;
    }
};

} // namespace

class tst_DeleteTargetRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkedRowsThatStayKeepTheirTicks();
    void selectedRowThatStaysIsNotTicked();
    void noAnswerOrNoTargetDeletesNothing();
};

void tst_DeleteTargetRows::checkedRowsThatStayKeepTheirTicks()
{
    WindowFixture fx;
    SqlListModel *model = fx.window.listModel();
    // Row 0 is C5 and row 4 is C1 because the query orders by id descending.
    QCOMPARE(fx.codes(), (QStringList{"C5", "C4", "C3", "C2", "C1"}));
    model->setChecked(0, true); // C5
    model->setChecked(2, true); // C3
    model->setChecked(3, true); // C2
    // A current row on C1 while ticks exist: C1 survives, so ticks outrank the selection.
    fx.window.listView()->setCurrentIndex(model->index(4, 0));

    QString report;
    test::CaptureFailureReport(&report);
    test::MessageBoxAnswerer answers(QMessageBox::Yes);
    int rowsWhenReloaded = -1;
    fx.run([&] { rowsWhenReloaded = model->rowCount(); });

    QCOMPARE(answers.texts, QStringList{"是否确定删除？"});
    QCOMPARE(fx.removedLabels, (QStringList{"C2", "C3", "C5"}));
    QCOMPARE(fx.codes(), (QStringList{"C4", "C3", "C1"}));
    // The callback runs after the reload, when only C4, C3 and C1 remain.
    QCOMPARE(rowsWhenReloaded, 3);
    // Only the row that stayed is ticked again; the first row is selected.
    QCOMPARE(model->checkedCount(), 1);
    QVERIFY(model->isChecked(1));
    QCOMPARE(fx.window.listView()->currentRowNumber(), 1);
    QCOMPARE(fx.window.totalLabel()->text(), QStringLiteral("总记录：3"));
    // QTRY_ is used because the failure report is compared only after polling, not at once.
    QTRY_COMPARE(report, QStringLiteral("C3：删除失败！\n"));
    QVERIFY(!ProgressWindow::shared()->isRunning());
}

void tst_DeleteTargetRows::selectedRowThatStaysIsNotTicked()
{
    WindowFixture fx;
    SqlListModel *model = fx.window.listModel();
    fx.window.listView()->setCurrentIndex(model->index(2, 0)); // C3, nothing ticked

    QString report;
    test::CaptureFailureReport(&report);
    test::MessageBoxAnswerer answers(QMessageBox::Yes);
    fx.run();

    // With nothing ticked the current row is the only target.
    QCOMPARE(fx.removedLabels, QStringList{"C3"});
    // C3's delete fails, so all five rows stay and C3 gets no tick it never had.
    QCOMPARE(fx.codes(), (QStringList{"C5", "C4", "C3", "C2", "C1"}));
    QCOMPARE(model->checkedCount(), 0);
    QTRY_COMPARE(report, QStringLiteral("C3：删除失败！\n"));

    // A delete that went shows no failure list.
    fx.window.listView()->setCurrentIndex(model->index(0, 0)); // C5
    fx.run();
    QCOMPARE(fx.codes(), (QStringList{"C4", "C3", "C2", "C1"}));
    QCOMPARE(answers.texts, (QStringList{"是否确定删除？", "是否确定删除？"}));
}

void tst_DeleteTargetRows::noAnswerOrNoTargetDeletesNothing()
{
    WindowFixture fx;
    SqlListModel *model = fx.window.listModel();
    // Ticks row 1 (C4), so the declined run below has a target and still asks.
    model->setChecked(1, true);
    {
        test::MessageBoxAnswerer answers(QMessageBox::No);
        fx.run();
        QCOMPARE(answers.texts, QStringList{"是否确定删除？"});
    }
    QCOMPARE(fx.removeCalls, 0);
    // The tick survives a declined question.
    QCOMPARE(model->checkedCount(), 1);

    // No tick and no current row: not even the question.
    model->setChecked(1, false);
    fx.window.listView()->setCurrentIndex(QModelIndex());
    // Clearing both the current index and the selection leaves no target at all.
    fx.window.listView()->selectionModel()->clearSelection();
    test::MessageBoxAnswerer answers(QMessageBox::Yes);
    fx.run();
    QCOMPARE(answers.texts, QStringList());
    QCOMPARE(fx.removeCalls, 0);
    QCOMPARE(fx.codes().size(), 5);
}

QTEST_MAIN(tst_DeleteTargetRows)
#include "tst_DeleteTargetRows.moc"
