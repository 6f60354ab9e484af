/*
 * Drives the line list window through Qt Test against a data folder seeded with three receipts and
 * four details, checking what the window reads, sums and shows. Each test builds a Fixture, which
 * logs in the administrator, inserts the rows and clears the split-payment settings. It then
 * constructs a LineListWindow on that data and waits until isReadingInBackground() turns false
 * before it reads the list model, totals and labels. Every receipt carries an amount of 999, so
 * any total taken from the receipt instead of its details would show up at once.
 */
#include "TestSupport.h"

#include "lists/SqlListModel.h"
#include "lists/ui/ExportListToSpreadsheet.h"
#include "lists/ui/ListView.h"
#include "operators/CurrentOperator.h"
#include "reports/ui/LineListWindow.h"
#include "reports/ui/SummaryFilterPanel.h"
#include "store/Settings.h"
#include "store/ShareDM.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QtTest>

using namespace qelvo;

namespace {

// Builds the first day of the current month in the text form billdate holds; with the window's
// default filter only receipts 1 and 2, dated with it, are shown at first.
QString firstOfMonth()
{
    return QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1).toString("yyyy-MM-dd");
}

void fill(TShareDM1 &dm)
{
    // Two months back lies outside the current month, so receipt 3 (SK0) and its detail 31 appear
    // only once the filters are cleared.
    const QString old = QDate::currentDate().addMonths(-2).toString("yyyy-MM-dd");
    // Bill codes run against saleid (SK2 for 1, SK1 for 2), so the window's bill-code order
    // reverses the insert order. Receipt 2's customer holds a literal %, and receipt 1 pays with
    // two methods joined by a comma for the split columns.
    dm.writeOrThrow("insert into ss_sale(saleid,billcode,billdate,companyname,skfsname,amt)values"
                    "(1,'SK2',?,'甲','微信,现金',999),(2,'SK1',?,'乙 100%','现金',999),(3,'SK0',?,'丙','现金',999)",
                    {firstOfMonth(), firstOfMonth(), old});
    // Receipt 1 has rooms 102 then 101, receipt 2 one detail of qty 3 and amount 90, receipt 3 one
    // detail of amount 500. This month's details therefore total qty 6 and amount 440, and all
    // details together total 940.
    dm.writeOrThrow("insert into ss_saledetail(saledetailid,saleid,tablecode,qty,price,amt,factamt)values"
                    "(11,1,'102',2,100,200,200),(12,1,'101',1,150,150,150),(21,2,'103',3,30,90,90),"
                    "(31,3,'101',5,100,500,500)");
}

QStringList columnTexts(SqlListModel *m, const QString &field)
{
    QStringList out;
    // Display text of one field, row by row, in the model's current order; only the rows the model
    // holds so far are included.
    const int c = m->columnOf(field);
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, c).data().toString();
    return out;
}

QStringList captions(SqlListModel *m)
{
    QStringList out;
    // Only visible columns count: the 23 default captions plus any split columns.
    for (const ListColumn &c : m->columns())
        if (c.visible)
            out << c.caption;
    return out;
}

struct Fixture
{
    test::DataFolderFixture f;
    Fixture()
    {
        // Logs in as administrator; columnConfigurationGate changes the operator type afterwards
        // so that it is refused.
        f.loginAdministrator();
        fill(f.dm());
        // With the split word and count cleared no payment columns are added, so every test except
        // splitPaymentColumns sees exactly 23 captions; that test sets its own values before
        // building the window.
        Settings().splitword.clear();
        Settings().splitcnt = 0;
    }
};

} // namespace

class tst_LineListWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensWithThisMonthsLines();
    void splitPaymentColumns_data();
    void splitPaymentColumns();
    void filterSortAndRefresh();
    void firstScreenComesBeforeTheCount();
    void closingWhileReadingDropsTheResults();
    void exportCarriesTotalsRow();
    void columnConfigurationGate();
};

void tst_LineListWindow::opensWithThisMonthsLines()
{
    Fixture fx;
    LineListWindow w(fx.f.dm());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Counts, totals and labels are only complete once the background read ends, as
    // firstScreenComesBeforeTheCount shows.
    QTRY_VERIFY(!w.isReadingInBackground());
    QCOMPARE(w.minimumSize(), QSize(835, 500));
    SqlListModel *m = w.listModel();
    // By bill code, then room; each line repeats its receipt's fields.
    QCOMPARE(columnTexts(m, "billcode"), (QStringList{"SK1", "SK2", "SK2"}));
    QCOMPARE(columnTexts(m, "tablecode"), (QStringList{"103", "101", "102"}));
    QCOMPARE(columnTexts(m, "companyname"), (QStringList{"乙 100%", "甲", "甲"}));
    // Amounts of the line, not of the receipt.
    QCOMPARE(columnTexts(m, "amt"), (QStringList{"90", "150", "200"}));
    // The second row (index 1) takes the odd-row colour.
    QCOMPARE(m->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(SqlListModel::kOddRowColor));

    const QStringList totals = w.totals();
    // Unit price and text columns total as "-", while qty is 2+1+3 = 6 and amt 200+150+90 = 440
    // over this month's details.
    QCOMPARE(totals.at(m->columnOf("price")), QString("-"));
    QCOMPARE(totals.at(m->columnOf("qty")), QString("6"));
    QCOMPARE(totals.at(m->columnOf("amt")), QString("440"));
    QCOMPARE(totals.at(m->columnOf("billcode")), QString("-"));
    // The same sums also appear in a separate totals view, whose row 0 carries them per column.
    QVERIFY(w.totalsView()->isVisibleTo(&w));
    QCOMPARE(w.totalsView()->model()->index(0, m->columnOf("qty")).data().toString(), QString("6"));
    QCOMPARE(w.totalLabel()->text(), QString("总记录：4"));
    QCOMPARE(w.currentLabel()->text(), QString("当前行：1"));
    // With split columns off, the model has 23 visible columns.
    QCOMPARE(captions(m).size(), 23);
}

void tst_LineListWindow::splitPaymentColumns_data()
{
    // Each row gives the configured count and the number of 收款方式 columns expected; a count of 8
    // yields 5.
    QTest::addColumn<int>("splitcnt");
    QTest::addColumn<int>("columns");
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("8 gives 5") << 8 << 5;
}

void tst_LineListWindow::splitPaymentColumns()
{
    QFETCH(int, splitcnt);
    QFETCH(int, columns);
    Fixture fx;
    // Spaces around the comma in the word do not stop "微信,现金" from splitting.
    Settings().splitword = " , ";
    Settings().splitcnt = splitcnt;
    LineListWindow w(fx.f.dm());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(!w.isReadingInBackground());
    SqlListModel *m = w.listModel();
    const QStringList caps = captions(m);
    // Split columns are appended after the 23 fixed ones and named 收款方式1 up to 收款方式N.
    QCOMPARE(caps.size(), 23 + columns);
    QCOMPARE(caps.last(), "收款方式" + QString::number(columns));
    QCOMPARE(caps.at(23), QString("收款方式1"));
    // Row 1 is receipt SK2, paid "微信,现金".
    QCOMPARE(columnTexts(m, "split1"), (QStringList{"现金", "微信", "微信"}));
    // SK1 paid with one method, so its split2 is empty; no receipt has three methods, so split3 is
    // empty in every row.
    QCOMPARE(columnTexts(m, "split2"), (QStringList{"", "现金", "现金"}));
    QCOMPARE(columnTexts(m, "split3"), (QStringList{"", "", ""}));
    // totals() has one entry per column, and the split columns, being text, total as "-".
    QCOMPARE(w.totals().size(), 23 + columns);
    QCOMPARE(w.totals().last(), QString("-"));
}

void tst_LineListWindow::filterSortAndRefresh()
{
    Fixture fx;
    LineListWindow w(fx.f.dm());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    SummaryFilterPanel *p = w.filterPanel();
    // Clear all drops the default month range, so the search reads all four details, receipt 3
    // included: 200+150+90+500 = 940.
    QTest::keyClick(p->clearAllButton(), Qt::Key_Space);
    QTest::keyClick(p->searchButton(), Qt::Key_Space);
    QTRY_VERIFY(!w.isReadingInBackground());
    QCOMPARE(w.listModel()->rowCount(), 4);
    QCOMPARE(w.totals().at(w.listModel()->columnOf("amt")), QString("940"));

    // "%" is found as typed.
    QTest::keyClick(p->textCheck(SummaryFilter::CompanyName), Qt::Key_Space);
    test::TypeText(p->textEdit(SummaryFilter::CompanyName), "0%");
    // Return in the text edit runs the search; SK1's single detail leaves qty 3.
    QTest::keyClick(p->textEdit(SummaryFilter::CompanyName), Qt::Key_Return);
    QTRY_VERIFY(!w.isReadingInBackground());
    QCOMPARE(columnTexts(w.listModel(), "billcode"), QStringList{"SK1"});
    QCOMPARE(w.totals().at(w.listModel()->columnOf("qty")), QString("3"));

    p->textCheck(SummaryFilter::CompanyName)->setChecked(false);
    QTest::keyClick(p->searchButton(), Qt::Key_Space);
    // A header click on a number column sorts by value, largest first.
    const int amt = w.listModel()->columnOf("amt");
    QHeaderView *header = w.listView()->horizontalHeader();
    // The click is placed 5 pixels into the amt section so it lands inside that header section
    // rather than on its edge.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(amt) + 5, 5));
    QCOMPARE(columnTexts(w.listModel(), "amt"), (QStringList{"500", "200", "150", "90"}));

    // F5 reads the list and its totals again; a line whose receipt is missing is found in
    // the background and joins the list.
    fx.f.dm().writeOrThrow("insert into ss_saledetail(saledetailid,saleid,tablecode,qty,amt)values(41,99,'109',1,10)");
    // F5 is sent to the list view; the descending amt sort stays in place, so the new amount 10
    // lands last.
    QTest::keyClick(w.listView(), Qt::Key_F5);
    QTRY_VERIFY(!w.isReadingInBackground());
    // 950 is the earlier 940 plus the new detail's 10.
    QCOMPARE(w.totals().at(amt), QString("950"));
    QCOMPARE(columnTexts(w.listModel(), "amt"), (QStringList{"500", "200", "150", "90", "10"}));
    QCOMPARE(w.totalLabel()->text(), QString("总记录：6"));
    // Without a sort it comes first: its bill code is empty.
    w.listModel()->clearSort();
    QCOMPARE(columnTexts(w.listModel(), "tablecode").first(), QString("109"));
}

void tst_LineListWindow::firstScreenComesBeforeTheCount()
{
    Fixture fx;
    // 300 receipts of this month with two lines each (amount 1) besides the fixture's.
    fx.f.dm().writeOrThrow("with recursive n(i) as (select 100 union all select i+1 from n where i<399) "
                           "insert into ss_sale(saleid,billcode,billdate,amt) select i,'SK'||i,?,1 from n",
                           {firstOfMonth()});
    // Detail ids i*10+k run from 1000 to 3991, clear of the fixture's ids. Together with the
    // fixture's three details of this month that makes 603 rows.
    fx.f.dm().writeOrThrow("with recursive n(i) as (select 100 union all select i+1 from n where i<399) "
                           "insert into ss_saledetail(saledetailid,saleid,tablecode,qty,amt) "
                           "select i*10+k,i,'201',1,1 from n,(select 0 as k union all select 1) as two");
    LineListWindow w(fx.f.dm());
    SqlListModel *m = w.listModel();
    w.show();
    // Nothing has waited for the count or the totals: the first page is there, they are not.
    QVERIFY(w.isReadingInBackground());
    QVERIFY(m->isCounting());
    // The rows read fill the screen, and no more are known.
    const int shown = m->rowCount();
    QVERIFY(shown < 100);
    QVERIFY(w.listView()->indexAt(QPoint(5, w.listView()->viewport()->height() - 2)).isValid());
    // As text, SK1 sorts ahead of SK100 to SK399, so the fixture's receipt heads the first page.
    QCOMPARE(m->index(0, m->columnOf("billcode")).data().toString(), QString("SK1"));
    QCOMPARE(w.totalLabel()->text(), QString("总记录："));
    QVERIFY(w.totals().isEmpty());
    // Export stays off until the full read and its totals are in.
    QVERIFY(!w.exportAction()->isEnabled());
    // Keys work on the rows shown meanwhile.
    QTest::keyClick(w.listView(), Qt::Key_End, Qt::ControlModifier);
    // Ctrl+End reaches only the last row read so far, not the end of all 603.
    QCOMPARE(w.listView()->currentIndex().row(), shown - 1);

    QTRY_VERIFY(!w.isReadingInBackground());
    QCOMPARE(m->rowCount(), 603);
    QCOMPARE(w.totalLabel()->text(), QString("总记录：604"));
    // 1040 is the fixture's 440 plus 600 details of amount 1; SK399 sorts last as text.
    QCOMPARE(w.totals().at(m->columnOf("amt")), QString("1040"));
    QVERIFY(w.exportAction()->isEnabled());
    QCOMPARE(m->index(602, m->columnOf("billcode")).data().toString(), QString("SK399"));

    // Without a filter on the receipt the first page comes from the receipts; a line whose
    // receipt is missing is found in the background and then heads the list.
    fx.f.dm().writeOrThrow("insert into ss_saledetail(saledetailid,saleid,tablecode,qty,amt)values(41,99,'109',1,10)");
    QTest::keyClick(w.filterPanel()->clearAllButton(), Qt::Key_Space);
    QTest::keyClick(w.filterPanel()->searchButton(), Qt::Key_Space);
    QVERIFY(m->isCounting());
    QVERIFY(m->rowCount() < 100);
    QTRY_VERIFY(!w.isReadingInBackground());
    // The four fixture details, the detail without a receipt and the 600 new ones; their amounts
    // give 940 + 10 + 600 = 1550.
    QCOMPARE(m->rowCount(), 4 + 1 + 600);
    QCOMPARE(m->index(0, m->columnOf("tablecode")).data().toString(), QString("109"));
    // The missing receipt leaves the bill code empty, and that sorts ahead of SK0.
    QCOMPARE(m->index(0, m->columnOf("billcode")).data().toString(), QString());
    QCOMPARE(m->index(1, m->columnOf("billcode")).data().toString(), QString("SK0"));
    QCOMPARE(w.totals().at(m->columnOf("amt")), QString("1550"));
}

void tst_LineListWindow::closingWhileReadingDropsTheResults()
{
    Fixture fx;
    // 900 receipts dated years back, each with one detail; the default month filter hides them, so
    // only clearing it starts a long read.
    fx.f.dm().writeOrThrow("with recursive n(i) as (select 100 union all select i+1 from n where i<999) "
                           "insert into ss_sale(saleid,billcode,billdate) select i,'SK'||i,'2020-01-01' from n");
    fx.f.dm().writeOrThrow(
        "with recursive n(i) as (select 100 union all select i+1 from n where i<999) "
        "insert into ss_saledetail(saledetailid,saleid,tablecode,qty,amt) select i,i,'201',1,1 from n");
    for (int i = 0; i < 3; ++i) {
        auto *w = new LineListWindow(fx.f.dm());
        w->show();
        // Clearing the filters and searching starts the big read; the window is deleted while its
        // model is still counting, three times over.
        QTest::keyClick(w->filterPanel()->clearAllButton(), Qt::Key_Space);
        QTest::keyClick(w->filterPanel()->searchButton(), Qt::Key_Space);
        QVERIFY(w->listModel()->isCounting());
        delete w;
    }
    // The reads end on their own; their results find no window.
    QTest::qWait(300);
    LineListWindow w(fx.f.dm());
    w.show();
    QTRY_VERIFY(!w.isReadingInBackground());
    // A fresh window with the default filter sees only the fixture's three current details, so
    // nothing from the deleted windows reached it.
    QCOMPARE(w.listModel()->rowCount(), 3);
}

void tst_LineListWindow::exportCarriesTotalsRow()
{
    Fixture fx;
    LineListWindow w(fx.f.dm());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(!w.isReadingInBackground());
    QTemporaryDir dir;
    ExportOptions options;
    // CSV only, written into a temporary folder that is removed when dir goes out of scope.
    options.writeXlsx = false;
    options.csvFolder = dir.path();
    // No desktop program opens the file here: the copy is declined.
    test::FileNameAnswerer names({QString()});
    test::MessageBoxAnswerer answers;
    // The window's totals are passed in and become the last CSV row.
    const ExportResult r = ExportListToSpreadsheet(w.listModel(), w.listView(), w.totals(), options, &w);
    QCOMPARE(r.kind, ExportResult::Kind::Csv);
    QFile file(r.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Lines end in CR LF; empty parts, such as the one after the final break, are dropped.
    const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5); // header, three lines, totals
    QVERIFY(lines.at(0).startsWith("单据编号,开单日期,房号,"));
    QVERIFY(lines.at(1).startsWith("\"SK1\","));
    // In the totals row every field is quoted: qty sits in the sixth column (6), amt in the ninth
    // (440), and the others read "-".
    QVERIFY2(lines.at(4).startsWith("\"-\",\"-\",\"-\",\"-\",\"-\",\"6\",\"-\",\"-\",\"440\","),
             qPrintable(lines.at(4)));
}

void tst_LineListWindow::columnConfigurationGate()
{
    Fixture fx;
    LineListWindow w(fx.f.dm());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Only the type of the operator logged in by the fixture is changed. The columns action then
    // refuses with one message, which MessageBoxAnswerer records instead of waiting for a click.
    CurrentOperator().type = "收款人";
    test::MessageBoxAnswerer answers;
    w.columnsAction()->trigger();
    QCOMPARE(answers.texts,
             QStringList{
                 "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请在基础数据->员工目录->员工资料中增加管理员权限！"});
}

QTEST_MAIN(tst_LineListWindow)
#include "tst_LineListWindow.moc"
