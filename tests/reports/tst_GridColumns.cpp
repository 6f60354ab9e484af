/*
 * Tests grid column configuration kept in the g_config table: loading the visible columns of one
 * grid, validating edited rows, saving them in one transaction, restoring defaults, and the
 * editing dialog. Each test builds its own DataFolderFixture, changes g_config rows with plain SQL
 * through dm(), calls the function under test and checks the result by reading the table back. The
 * validation cases work only on in-memory rows from entryRows and never touch the store. Dialog
 * tests drive GridColumnDialog through setCell and button clicks, with MessageBoxAnswerer
 * recording message boxes and WhenModalShown acting on the modal dialog that OpenGridColumnDialog
 * runs.
 */
#include "TestSupport.h"

#include "operators/CurrentOperator.h"
#include "operators/ui/RequireAdministrator.h"
#include "reports/GridColumns.h"
#include "reports/ui/GridColumnDialog.h"
#include "reports/ui/GridListColumns.h"
#include "store/ShareDM.h"

#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

using namespace qelvo;

namespace {

// kEntry is the grid with the strict rules (fixed orders for "序" and "编号", no order below 1);
// kQuery is used to show the looser rules every other grid gets.
const QString kEntry = QStringLiteral("单据录入明细");
const QString kQuery = QStringLiteral("单据查询主表");

// Reduces column definitions to their field names in order, so a whole layout compares as one
// string list.
QStringList fieldsOf(const QList<GridColumnDef> &columns)
{
    QStringList f;
    for (const GridColumnDef &c : columns)
        f << c.field;
    return f;
}

// Editor rows in the shape of the shipped entry grid: "序" 0, "编号" 1, then the others.
QList<GridColumnEdit> entryRows()
{
    // Row indices 0 to 3 here are the "row" values used by validation_data, so row 0 is "序", row 1
    // is "编号", row 2 "房号" and row 3 "备注".
    return {{QStringLiteral("序"), QStringLiteral("序"), QStringLiteral("30"), QStringLiteral("0")},
            {QStringLiteral("编号"), QStringLiteral("编号"), QStringLiteral("40"), QStringLiteral("1")},
            {QStringLiteral("房号"), QStringLiteral("房号"), QStringLiteral("80"), QStringLiteral("2")},
            {QStringLiteral("备注"), QStringLiteral("备注"), QStringLiteral("160"), QStringLiteral("3")}};
}

QList<GridColumnEdit> editsFromDb(TShareDM1 &dm, const QString &grid)
{
    return LoadGridColumnEdits(dm, grid);
}

} // namespace

// QTest runs each private slot as a test; validation_data supplies the table rows that validation
// runs once each.
class tst_GridColumns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readingRule();
    void readingRuleAsListColumns();
    void validation_data();
    void validation();
    void saveWritesEveryRowTogether();
    void saveRollsBackWhenOneRowFails();
    void invalidRowsWriteNothing();
    void restoreDefaults();
    void dialogShowsEveryRowAndRefusesBadInput();
    void dialogSaveClosesWithChange();
    void dialogRestoreThenExitReportsChange();
    void dialogNeedsAdministrator();
};

void tst_GridColumns::readingRule()
{
    // A fresh fixture per test, so table changes made by one test never reach another.
    test::DataFolderFixture f;
    // Shipped order: the row-number row is never a list column.
    QCOMPARE(
        fieldsOf(LoadGridColumns(f.dm(), kEntry)),
        QStringList({"saledetailid", "tablecode", "indate", "outdate", "qty", "unit_name", "price", "amt", "remark"}));

    // Hidden (width -1 and 0), moved, and two rows with the same order (recid decides).
    f.dm().writeOrThrow("update g_config set colwidth=-1 where gridname=? and colname='tablecode'", {kEntry});
    // Width 0 hides a column just as -1 does.
    f.dm().writeOrThrow("update g_config set colwidth=0 where gridname=? and colname='unit_name'", {kEntry});
    f.dm().writeOrThrow("update g_config set colno=5 where gridname=? and colname in ('outdate','remark')", {kEntry});
    f.dm().writeOrThrow("update g_config set colno=4 where gridname=? and colname='price'", {kEntry});
    // A row of another grid never leaks in.
    f.dm().writeOrThrow("update g_config set colno=-5 where gridname=? and colname='billcode'", {kQuery});
    const QList<GridColumnDef> cols = LoadGridColumns(f.dm(), kEntry);
    // tablecode and unit_name drop out as hidden, price moves up with order 4, and the two rows at
    // order 5 keep their recid order.
    QCOMPARE(fieldsOf(cols), QStringList({"saledetailid", "indate", "price", "outdate", "qty", "remark", "amt"}));

    // After the reordering, index 4 is qty; caption, width and right alignment all come from its
    // g_config row.
    const GridColumnDef &qty = cols[4];
    QCOMPARE(qty.caption, QStringLiteral("数量"));
    QCOMPARE(qty.width, 60);
    QVERIFY(qty.alignRight);
    QVERIFY(!cols[1].alignRight); // 入住时间

    // The row "colno" is skipped even when it is moved between the data columns.
    f.dm().writeOrThrow("update g_config set colno=3,colcaption='行' where gridname=? and colname='colno'", {kEntry});
    QVERIFY(!fieldsOf(LoadGridColumns(f.dm(), kEntry)).contains("colno"));
    // An unknown grid gives an empty list rather than an error.
    QVERIFY(LoadGridColumns(f.dm(), QStringLiteral("没有这个表格")).isEmpty());
}

void tst_GridColumns::readingRuleAsListColumns()
{
    test::DataFolderFixture f;
    // Changes the caption in the table so the test can see that LoadGridListColumns reads
    // colcaption, not the default.
    f.dm().writeOrThrow("update g_config set colcaption='金额' where gridname=? and colname='amt'", {kQuery});
    const QList<ListColumn> cols = LoadGridListColumns(f.dm(), kQuery);
    const auto amt = std::find_if(cols.begin(), cols.end(), [](const ListColumn &c) { return c.field == "amt"; });
    QVERIFY(amt != cols.end());
    QCOMPARE(amt->caption, QStringLiteral("金额"));
    // The list form maps alignment onto the ListColumn enum: amt is Right, billcode is Left.
    QCOMPARE(amt->align, ListColumn::Right);
    QCOMPARE(amt->width, 80);
    QCOMPARE(cols.first().field, QStringLiteral("billcode"));
    QCOMPARE(cols.first().align, ListColumn::Left);
}

void tst_GridColumns::validation_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("row");
    // Picks which text member of the chosen row the case overwrites.
    QTest::addColumn<int>("field"); // 1 caption, 2 width, 3 order
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    // An empty message means the rows pass; otherwise ValidateGridColumnEdits returns the text of
    // the first error.
    const QString ok;
    QTest::newRow("shipped rows pass") << kEntry << 2 << 1 << "房号" << ok;
    // A caption of only spaces counts as empty, and the message names the row by its default
    // caption.
    QTest::newRow("empty caption") << kEntry << 2 << 1 << "  "
                                   << "保存失败！列名(房号)不能为空！";
    QTest::newRow("width not a number") << kEntry << 3 << 2 << "8a"
                                        << "保存失败！列名(备注)的列宽必须为大于0的整数！";
    // -1 is accepted as a width for an ordinary row, since it means "hidden".
    QTest::newRow("width -1 hides") << kEntry << 3 << 2 << "-1" << ok;
    // In the entry grid "编号" may not be hidden, so 0 fails there.
    QTest::newRow("编号 cannot be hidden") << kEntry << 1 << 2 << "0"
                                           << "保存失败！列名(编号)的列宽必须为大于0的整数！";
    QTest::newRow("编号 may be hidden elsewhere") << kQuery << 1 << 2 << "-1" << ok;
    QTest::newRow("order not a number") << kQuery << 2 << 3 << "2.5"
                                        << "保存失败！列名(房号)的顺序必须为大于0的整数！";
    // Order 0 fails in the entry grid, yet the next two cases accept 0 and -3 in another grid.
    QTest::newRow("order 0 in entry grid") << kEntry << 2 << 3 << "0"
                                           << "保存失败！列名(房号)的顺序必须为大于0的整数！";
    QTest::newRow("order 0 in other grid") << kQuery << 2 << 3 << "0" << ok;
    QTest::newRow("negative order in other grid") << kQuery << 3 << 3 << "-3" << ok;
    // "序" must keep order 0 in every grid; both a larger and a smaller value fail.
    QTest::newRow("序 must be 0") << kQuery << 0 << 3 << "2"
                                  << "保存失败！列名(序)的顺序必须为“0”！";
    QTest::newRow("序 below 1 in entry grid") << kEntry << 0 << 3 << "-1"
                                              << "保存失败！列名(序)的顺序必须为“0”！";
    QTest::newRow("编号 must be 1") << kEntry << 1 << 3 << "2"
                                    << "保存失败！列名(编号)的顺序必须为“1”！";
    QTest::newRow("编号 moves freely elsewhere") << kQuery << 1 << 3 << "7" << ok;
}

void tst_GridColumns::validation()
{
    QFETCH(QString, grid);
    QFETCH(int, row);
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QList<GridColumnEdit> rows = entryRows();
    GridColumnEdit &r = rows[row];
    (field == 1 ? r.caption : field == 2 ? r.width : r.order) = text;
    QCOMPARE(ValidateGridColumnEdits(grid, rows), message);
}

void tst_GridColumns::saveWritesEveryRowTogether()
{
    test::DataFolderFixture f;
    QList<GridColumnEdit> rows = editsFromDb(f.dm(), kEntry);
    // The editor list holds all 10 rows, hidden ones and "序" too, unlike LoadGridColumns.
    QCOMPARE(rows.size(), 10); // hidden rows and "序" included
    QCOMPARE(rows.first().defaultCaption, QStringLiteral("序"));
    for (GridColumnEdit &r : rows) {
        if (r.defaultCaption == QStringLiteral("房号")) {
            r.caption = QStringLiteral("房间's号"); // quotes are stored as typed
            r.width = QStringLiteral("-1");
        } else if (r.defaultCaption == QStringLiteral("备注")) {
            r.order = QStringLiteral("2");
            // Spaces around the width are dropped; the stored colwidth reads back as the integer
            // 200.
            r.width = QStringLiteral(" 200 ");
        }
    }
    QString message;
    QVERIFY2(SaveGridColumnEdits(f.dm(), kEntry, rows, &message), qPrintable(message));
    QCOMPARE(f.scalarOrThrow("select colcaption from g_config where gridname=? and defaultcaption='房号'", {kEntry})
                 .toString(),
             QStringLiteral("房间's号"));
    QCOMPARE(
        f.scalarOrThrow("select colwidth from g_config where gridname=? and defaultcaption='备注'", {kEntry}).toInt(),
        200);
    const QList<GridColumnDef> cols = LoadGridColumns(f.dm(), kEntry);
    QVERIFY(!fieldsOf(cols).contains("tablecode"));
    // With order 2, remark now comes right after saledetailid.
    QCOMPARE(cols[1].field, QStringLiteral("remark"));
    // Other grids keep their rows.
    QCOMPARE(f.scalarOrThrow("select count(*) from g_config where colcaption<>defaultcaption").toInt(), 1);
}

void tst_GridColumns::saveRollsBackWhenOneRowFails()
{
    test::DataFolderFixture f;
    // The trigger aborts any update of the "单价" row, so one write fails partway through the save.
    test::CreateTrigger(f.dm(),
                        QStringLiteral("create trigger refuse before update on g_config when new.defaultcaption='单价' "
                                       "begin select raise(abort,'refused'); end"));
    QList<GridColumnEdit> rows = editsFromDb(f.dm(), kEntry);
    for (GridColumnEdit &r : rows)
        r.caption += QStringLiteral("X");
    QString message;
    QVERIFY(!SaveGridColumnEdits(f.dm(), kEntry, rows, &message));
    // A storage failure gives the bare failure text, not a message naming a column.
    QCOMPARE(message, QStringLiteral("保存失败！"));
    // Rows before the failing one were rolled back as well.
    QCOMPARE(f.scalarOrThrow("select count(*) from g_config where colcaption like '%X'").toInt(), 0);
    // The failed save must not leave a transaction open on the store.
    QVERIFY(!f.dm().inTransaction());
}

void tst_GridColumns::invalidRowsWriteNothing()
{
    test::DataFolderFixture f;
    QList<GridColumnEdit> rows = editsFromDb(f.dm(), kEntry);
    rows[2].caption = QStringLiteral("新房号");
    rows[5].order = QStringLiteral("x");
    // Validation checks rows in order and stops at the first bad one, so rows[5] is reported, and
    // rows[2]'s valid caption is not written.
    rows[7].caption.clear(); // later bad row: the first one is reported
    QString message;
    QVERIFY(!SaveGridColumnEdits(f.dm(), kEntry, rows, &message));
    QCOMPARE(message,
             QStringLiteral("保存失败！列名(") + rows[5].defaultCaption + QStringLiteral(")的顺序必须为大于0的整数！"));
    QCOMPARE(f.scalarOrThrow("select count(*) from g_config where colcaption='新房号'").toInt(), 0);
}

void tst_GridColumns::restoreDefaults()
{
    test::DataFolderFixture f;
    // Every row of every grid is changed, so the test can see exactly which rows the restore
    // touches.
    f.dm().writeOrThrow("update g_config set colcaption='A',colwidth=-1,colno=9");
    QVERIFY(RestoreGridColumnDefaults(f.dm(), kQuery));
    QCOMPARE(f.scalarOrThrow("select count(*) from g_config where gridname=? and (colcaption<>defaultcaption or "
                             "colwidth<>defaultwidth or colno<>defaultcolno)",
                             {kQuery})
                 .toInt(),
             0);
    // Only the named grid is restored.
    QCOMPARE(f.scalarOrThrow("select count(*) from g_config where gridname<>? and colcaption<>'A'", {kQuery}).toInt(),
             0);
    // Once restored, billcode is again the first visible column.
    QCOMPARE(LoadGridColumns(f.dm(), kQuery).first().field, QStringLiteral("billcode"));
}

void tst_GridColumns::dialogShowsEveryRowAndRefusesBadInput()
{
    test::DataFolderFixture f;
    // Hiding remark before the dialog opens shows that a hidden row still appears, with its -1
    // width.
    f.dm().writeOrThrow("update g_config set colwidth=-1 where gridname=? and colname='remark'", {kEntry});
    GridColumnDialog dialog(f.dm(), kEntry, QStringLiteral("单据录入"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("单据录入表格列配置(如不显示某些字段可将宽度设置为-1)"));
    QStandardItemModel *m = dialog.model();
    QCOMPARE(m->rowCount(), 10); // the hidden row stays in the editor
    QStringList headers;
    for (int c = 0; c < m->columnCount(); ++c)
        headers << m->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, QStringList({"默认列名", "自定义列名", "自定义列宽", "自定义顺序"}));
    QCOMPARE(dialog.view()->columnWidth(0), 65);
    QCOMPARE(dialog.view()->columnWidth(1), 100);
    // Column 0 shows the default caption and is read-only; the custom columns can be edited.
    QVERIFY(!(m->index(0, 0).flags() & Qt::ItemIsEditable));
    QVERIFY(m->index(0, 1).flags() & Qt::ItemIsEditable);
    // rowOf finds a row by its default caption.
    const int remark = dialog.rowOf(QStringLiteral("备注"));
    QCOMPARE(m->index(remark, 2).data().toString(), QStringLiteral("-1"));

    dialog.show();
    // The caption change is valid but the "编号" order is not, so the save is refused as a whole:
    // the dialog stays open, changed() stays false, and "房间" is never written.
    dialog.setCell(dialog.rowOf(QStringLiteral("房号")), 1, QStringLiteral("房间"));
    dialog.setCell(dialog.rowOf(QStringLiteral("编号")), 3, QStringLiteral("3"));
    // The answerer is created before the click so the modal warning is captured; QTRY_COMPARE
    // waits for it.
    test::MessageBoxAnswerer answerer;
    dialog.saveButton()->click();
    QTRY_COMPARE(answerer.texts, QStringList({"保存失败！列名(编号)的顺序必须为“1”！"}));
    QCOMPARE(answerer.titles, QStringList({"提示"}));
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.changed());
    QCOMPARE(f.scalarOrThrow("select count(*) from g_config where colcaption='房间'").toInt(), 0);
}

void tst_GridColumns::dialogSaveClosesWithChange()
{
    test::DataFolderFixture f;
    GridColumnDialog dialog(f.dm(), kQuery, kQuery);
    dialog.show();
    // The "房费" row is the amt field, so width -1 removes amt from the loaded columns.
    dialog.setCell(dialog.rowOf(QStringLiteral("房费")), 2, QStringLiteral("-1"));
    dialog.saveButton()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.changed());
    QVERIFY(!fieldsOf(LoadGridColumns(f.dm(), kQuery)).contains("amt"));
}

void tst_GridColumns::dialogRestoreThenExitReportsChange()
{
    test::DataFolderFixture f;
    // OpenGridColumnDialog needs an administrator, as dialogNeedsAdministrator shows.
    f.loginAdministrator();
    // A custom caption and order give the restore something to undo.
    f.dm().writeOrThrow("update g_config set colcaption='乙',colno=50 where gridname=? and defaultcaption='房号'",
                        {kEntry});
    test::MessageBoxAnswerer answerer;
    QString captionAfterRestore;
    test::WhenModalShown([&](QWidget *w) {
        auto *dialog = qobject_cast<GridColumnDialog *>(w);
        // Only the dialog is handled here; the cast leaves other modal widgets to the answerer.
        if (!dialog)
            return false;
        dialog->restoreButton()->click(); // shows "恢复成功！" (answered) and stays open
        const int row = dialog->rowOf(QStringLiteral("房号"));
        captionAfterRestore = dialog->model()->index(row, 1).data().toString() + QLatin1Char('/')
            + dialog->model()->index(row, 3).data().toString();
        dialog->exitButton()->click();
        return true;
    });
    // Restoring writes to the store, so the dialog reports a change even though it was left with
    // the exit button.
    QVERIFY(OpenGridColumnDialog(f.dm(), kEntry, QStringLiteral("单据录入"), nullptr));
    QCOMPARE(answerer.texts, QStringList({"恢复成功！"}));
    // The restore reloads the editor model, so the row shows its default caption and order 2.
    QCOMPARE(captionAfterRestore, QStringLiteral("房号/2"));
    QCOMPARE(f.scalarOrThrow("select colcaption from g_config where gridname=? and defaultcaption='房号'", {kEntry})
                 .toString(),
             QStringLiteral("房号"));

    // Leaving without saving or restoring reports no change.
    test::WhenModalShown([](QWidget *w) {
        auto *dialog = qobject_cast<GridColumnDialog *>(w);
        if (!dialog)
            return false;
        dialog->setCell(0, 1, QStringLiteral("丙"));
        dialog->exitButton()->click();
        return true;
    });
    // An unsaved cell edit is dropped on exit, so nothing is reported and "丙" is never stored.
    QVERIFY(!OpenGridColumnDialog(f.dm(), kEntry, QStringLiteral("单据录入"), nullptr));
    QCOMPARE(f.scalarOrThrow("select count(*) from g_config where colcaption='丙'").toInt(), 0);
}

void tst_GridColumns::dialogNeedsAdministrator()
{
    test::DataFolderFixture f;
    // Replaces the current operator with one that the administrator check refuses.
    CurrentOperator() = OperatorInfo{QStringLiteral("zhang"), QStringLiteral("收款人"), 0, true, true};
    test::MessageBoxAnswerer answerer;
    bool opened = false;
    // The 300 argument limits how long the hook waits for a modal widget.
    test::WhenModalShown(
        [&](QWidget *w) {
            if (auto *d = qobject_cast<GridColumnDialog *>(w)) {
                opened = true;
                d->reject();
            }
            return true;
        },
        300);
    QVERIFY(!OpenGridColumnDialog(f.dm(), kEntry, QStringLiteral("单据录入"), nullptr));
    // The refusal is shown as a message box with kNoRightMessage and the dialog is never opened.
    QCOMPARE(answerer.texts, QStringList({QString::fromUtf8(kNoRightMessage)}));
    // Waiting longer than the hook's 300 window makes sure a late dialog would have set opened.
    QTest::qWait(350);
    QVERIFY(!opened);
}

QTEST_MAIN(tst_GridColumns)
#include "tst_GridColumns.moc"
