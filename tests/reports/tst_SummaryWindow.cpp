/*
 * Drives SummaryWindow end to end over a fresh data folder holding a few receipts, checking the
 * grid and its totals row, the filter panel, sorting, failure reporting, column settings, export
 * and the chart page. Each test builds a Fixture and constructs the window over its store. It
 * waits through shown() for every summary, because summaries run on a worker thread and arrive
 * later as summaryShown. Most expected numbers are sums of the lines fill() inserts, so changing
 * that data means reworking them. The model is read through text(), columnOf() and column(), and
 * isTotalsRow() finds the totals row.
 */
#include "TestSupport.h"

#include "lists/SqlListModel.h"
#include "lists/ui/ExportListToSpreadsheet.h"
#include "lists/ui/ListView.h"
#include "operators/CurrentOperator.h"
#include "printing/report/ReportExport.h"
#include "reports/SummaryModel.h"
#include "reports/ui/GridColumnDialog.h"
#include "reports/ui/SummaryChartView.h"
#include "reports/ui/SummaryFilterPanel.h"
#include "reports/ui/SummaryWindow.h"
#include "store/ShareDM.h"
#include "widgets/BusyHint.h"

#include <QAbstractButton>
#include <QBarSeries>
#include <QBarSet>
#include <QButtonGroup>
#include <QChart>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPieSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

using namespace qelvo;

namespace {

// Gives the date offset days from today as yyyy-MM-dd, the format fill() writes into billdate;
// day(0) is today.
QString day(int offset)
{
    return QDate::currentDate().addDays(offset).toString("yyyy-MM-dd");
}

// Adds one catalogue room, 101, and three receipts whose lines give factamt 350 on the first of
// the month, 90 today and 500 two months back. Room 102 is sold but absent from aa_goods.
void fill(TShareDM1 &dm)
{
    // This month's receipts (the first of the month is always in it) and one two months back.
    const QString first = QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1).toString("yyyy-MM-dd");
    const QString old = QDate::currentDate().addMonths(-2).toString("yyyy-MM-dd");
    dm.writeOrThrow("insert into aa_goods(goodsid,tablecode,name,unit_name)values(1,'101','A','晚')");
    // The doubled quote is SQL escaping, so receipt 2's stored customer holds a real quote and a
    // percent sign, which the customer filter test expects to match literally.
    dm.writeOrThrow("insert into ss_sale(saleid,billcode,billdate,companyname,skfsname)values"
                    "(1,'SK1',?,'甲','现金'),(2,'SK2',?,'乙''s 50%','微信'),(3,'SK3',?,'丙','现金')",
                    {first, day(0), old});
    dm.writeOrThrow("insert into ss_saledetail(saledetailid,saleid,tablecode,qty,amt,factamt)values"
                    "(11,1,'101',2,200,200),(12,1,'102',1,150,150),(21,2,'101',1,100,90),(31,3,'101',5,500,500)");
}

// Collects the texts of column c in every row, the totals row included, so expected lists end with
// the totals row's text.
QStringList column(const SummaryModel *m, int c)
{
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->text(r, c);
    return out;
}

// Returns the index of the column with this field, or -1 when the model has none; hiding a column
// shifts the later ones, so tests look columns up by field rather than by position.
int columnOf(const SummaryModel *m, const QString &field)
{
    for (int c = 0; c < m->columns().size(); ++c)
        if (m->columns().at(c).field == field)
            return c;
    return -1;
}

// Runs action and waits until the summary it starts is on the screen (summaries run on a
// worker thread).
bool shown(SummaryWindow &w, const std::function<void()> &action)
{
    // The spy exists before action runs, so a summary shown synchronously inside action is still
    // counted; only otherwise does it wait, for up to ten seconds.
    QSignalSpy spy(&w, &SummaryWindow::summaryShown);
    action();
    return spy.count() > 0 || spy.wait(10000);
}

// Gives each test its own data folder, logged in as administrator (which columnConfigurationGate
// relies on) and filled by fill().
struct Fixture
{
    test::DataFolderFixture f;
    Fixture()
    {
        f.loginAdministrator();
        fill(f.dm());
    }
};

} // namespace

class tst_SummaryWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensWithThisMonthByDate();
    void filtersAndTypeByKeyboard();
    void refreshAndSortMoveTotalsRow();
    void failedSummarySaysSoInStatus();
    void columnConfigurationGate();
    void exportHasTotalsRow();
    void escapeCloses();
    void onlyTheLatestRunIsShown();
    void closedWhileRunningLeavesNoHint();
    void chartValuesEqualGrid_data();
    void chartValuesEqualGrid();
    void chartKeepsTwentyCustomers();
    void chartPageExports();
};

void tst_SummaryWindow::opensWithThisMonthByDate()
{
    Fixture fx;
    SummaryWindow w(fx.f.dm());
    QVERIFY(shown(w, [&] { w.show(); }));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.minimumSize(), QSize(835, 500));
    const SummaryModel *m = w.model();
    const QString first = QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1).toString("yyyy-MM-dd");
    // The first column should hold the first of the month, then today unless today is the first
    // (both receipts then share one date row), then the totals row's "-". Receipt 3, two months
    // back, stays outside the default range.
    QStringList expected{first};
    if (day(0) != first)
        expected << day(0);
    expected << "-";
    QCOMPARE(column(m, 0), expected);
    QVERIFY(m->isTotalsRow(m->rowCount() - 1));
    // This month's factamt is 350 from receipt 1 plus 90 from receipt 2, giving 440.
    QCOMPARE(m->text(m->rowCount() - 1, columnOf(m, "by_factamt")), QString("440"));
    QCOMPARE(w.totalLabel()->text(), "总记录：" + QString::number(m->rowCount()));
    QCOMPARE(w.currentLabel()->text(), QString("当前行：1"));
    QCOMPARE(w.view()->toolTip(), QString("单击右键操作"));
}

void tst_SummaryWindow::filtersAndTypeByKeyboard()
{
    Fixture fx;
    SummaryWindow w(fx.f.dm());
    QVERIFY(shown(w, [&] { w.show(); }));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    SummaryFilterPanel *p = w.filterPanel();

    // "全清", then only the customer filter with a quote and a percent sign, by room.
    QTest::keyClick(p->clearAllButton(), Qt::Key_Space);
    QVERIFY(!p->dateCheck(ReceiptDateRows::BillDate)->isChecked());
    QTest::keyClick(p->textCheck(SummaryFilter::CompanyName), Qt::Key_Space);
    // Only receipt 2's customer contains this text, so its single line, on room 101 with factamt
    // 90, is the whole summary.
    test::TypeText(p->textEdit(SummaryFilter::CompanyName), "'s 50%");
    QTest::keyClick(w.typeGroup()->button(int(SummaryType::Room)), Qt::Key_Space);
    // Searching is what starts the new summary, so the wait wraps the search click and not the
    // type button.
    QVERIFY(shown(w, [&] { QTest::keyClick(p->searchButton(), Qt::Key_Space); }));
    QCOMPARE(w.summaryType(), SummaryType::Room);
    QCOMPARE(column(w.model(), 0), (QStringList{"101", "-"}));
    QCOMPARE(w.model()->text(0, columnOf(w.model(), "by_factamt")), QString("90"));

    // Every line of every month by room: the room outside the catalogue comes first.
    QTest::keyClick(p->clearAllButton(), Qt::Key_Space);
    QVERIFY(shown(w, [&] { QTest::keyClick(p->searchButton(), Qt::Key_Space); }));
    // With no date filter all three receipts count: room 102 (qty 1) comes before catalogue room
    // 101 (qty 2+1+5 = 8), and the totals row adds them up to 9.
    QCOMPARE(column(w.model(), 0), (QStringList{"102", "101", "-"}));
    QCOMPARE(column(w.model(), columnOf(w.model(), "by_qty")), (QStringList{"1", "8", "9"}));
    // Column 1 comes from the catalogue: it is empty for 102, which aa_goods lacks, and holds
    // goods 1's unit_name for 101.
    QCOMPARE(column(w.model(), 1), (QStringList{"", "晚", "-"}));
    QCOMPARE(w.totalLabel()->text(), QString("总记录：3"));

    // "全选" ticks every filter; the empty texts are left out, the dates stay.
    QTest::keyClick(p->checkAllButton(), Qt::Key_Space);
    QVERIFY(p->textCheck(SummaryFilter::Room)->isChecked());
    QTest::keyClick(w.typeGroup()->button(int(SummaryType::SkfsName)), Qt::Key_Space);
    // The customer text is cleared, so that only the date filters can narrow this run.
    p->textEdit(SummaryFilter::CompanyName)->clear();
    QVERIFY(shown(w, [&] { QTest::keyClick(p->searchButton(), Qt::Key_Space); }));
    // Check-in and check-out dates are ticked now, and no line has them: no rows, no totals.
    QCOMPARE(w.model()->rowCount(), 0);
    QCOMPARE(w.totalLabel()->text(), QString("总记录：0"));
    QCOMPARE(w.currentLabel()->text(), QString("当前行：0"));
}

void tst_SummaryWindow::refreshAndSortMoveTotalsRow()
{
    Fixture fx;
    SummaryWindow w(fx.f.dm());
    QVERIFY(shown(w, [&] { w.show(); }));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(w.typeGroup()->button(int(SummaryType::SkfsName)), Qt::Key_Space);
    QVERIFY(shown(w, [&] { QTest::keyClick(w.filterPanel()->searchButton(), Qt::Key_Space); }));
    // The payment-method summary of this month has 现金 from receipt 1, 微信 from receipt 2, and the
    // totals row.
    QCOMPARE(column(w.model(), 0).size(), 3);

    // Adds a receipt dated today with a new payment method and factamt 1000; the window shows it
    // only after refresh runs the summary again.
    fx.f.dm().writeOrThrow("insert into ss_sale(saleid,billcode,billdate,skfsname)values(4,'SK4',?,'刷卡')", {day(0)});
    fx.f.dm().writeOrThrow("insert into ss_saledetail(saledetailid,saleid,qty,amt,factamt)values(41,4,1,1000,1000)");
    QVERIFY(shown(w, [&] { w.refreshAction()->trigger(); }));
    QCOMPARE(column(w.model(), 0).size(), 4);
    // The totals row is now at index 3, holding 350 + 90 + 1000 = 1440.
    QCOMPARE(w.model()->text(3, columnOf(w.model(), "by_factamt")), QString("1440"));

    // A number column sorts descending first; the totals row is a row like the others.
    const int fact = columnOf(w.model(), "by_factamt");
    // Clicking five pixels inside the header section of the factamt column sorts by that column.
    QTest::mouseClick(w.view()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(w.view()->horizontalHeader()->sectionViewportPosition(fact) + 5, 5));
    // Descending order puts the totals row first because 1440 is the largest value, and it keeps
    // the totals background wherever it lands.
    QCOMPARE(column(w.model(), fact), (QStringList{"1440", "1000", "350", "90"}));
    QVERIFY(w.model()->isTotalsRow(0));
    QCOMPARE(w.model()->data(w.model()->index(0, 0), Qt::BackgroundRole).value<QColor>(),
             QColor(SqlListModel::kTotalsRowColor));
    QTest::mouseClick(w.view()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(w.view()->horizontalHeader()->sectionViewportPosition(fact) + 5, 5));
    // A second click reverses to ascending order, moving the totals row to the end.
    QCOMPARE(column(w.model(), fact), (QStringList{"90", "350", "1000", "1440"}));
}

// A summary whose statement fails shows what it read, without a message box, and says in the
// status line that it is incomplete; the next complete run takes that back.
void tst_SummaryWindow::failedSummarySaysSoInStatus()
{
    Fixture fx;
    SummaryWindow w(fx.f.dm());
    QVERIFY(shown(w, [&] { w.show(); }));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.model()->rowCount() > 0);
    QVERIFY(w.failedLabel()->isHidden());

    // Renaming the detail table makes the summary statement fail while the sale table remains.
    fx.f.dm().writeOrThrow("alter table ss_saledetail rename to ss_saledetail_away");
    // Collects any message box instead of blocking on it, so the empty list checked below shows
    // the failure raised none.
    test::MessageBoxAnswerer boxes;
    QVERIFY(shown(w, [&] { w.refreshAction()->trigger(); }));
    QVERIFY(w.model()->table().failed);
    QCOMPARE(w.failedLabel()->text(), QString("汇总失败，结果不完整！"));
    QVERIFY(w.failedLabel()->isVisible());
    QCOMPARE(w.totalLabel()->text(), QString("总记录：0"));
    QVERIFY(boxes.texts.isEmpty());
    // The failure is written to the data folder's error log with the SQL error code and the name
    // of the missing table.
    const QString log = test::ErrorLogText(fx.f.folder());
    QVERIFY2(log.contains("错误代码：SQL") && log.contains("ss_saledetail"), qPrintable(log));

    // Restoring the table and refreshing should clear the failed flag, hide the label and empty
    // its text.
    fx.f.dm().writeOrThrow("alter table ss_saledetail_away rename to ss_saledetail");
    QVERIFY(shown(w, [&] { w.refreshAction()->trigger(); }));
    QVERIFY(!w.model()->table().failed);
    QVERIFY(w.model()->rowCount() > 0);
    QVERIFY(w.failedLabel()->isHidden());
    QVERIFY(w.failedLabel()->text().isEmpty());
}

void tst_SummaryWindow::columnConfigurationGate()
{
    Fixture fx;
    SummaryWindow w(fx.f.dm());
    QVERIFY(shown(w, [&] { w.show(); }));
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Administrators hide a column; the summary comes back without it.
    const int before = w.model()->columnCount();
    bool seen = false;
    // The handler runs for each modal shown; returning false leaves any modal other than
    // GridColumnDialog alone, and seen proves the dialog appeared.
    test::WhenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<GridColumnDialog *>(modal);
        if (!dialog)
            return false;
        seen = true;
        // Sets column 2 of the row labelled 押金 to -1 and saves. The assertions below expect the
        // by_yjamt column to be gone from the summary that follows.
        dialog->setCell(dialog->rowOf("押金"), 2, "-1");
        dialog->saveButton()->click();
        return true;
    });
    QVERIFY(shown(w, [&] { w.columnsAction()->trigger(); }));
    QVERIFY(seen);
    QCOMPARE(w.model()->columnCount(), before - 1);
    QCOMPARE(columnOf(w.model(), "by_yjamt"), -1);

    // Others are refused; the payment-method summary keeps its columns for everyone.
    CurrentOperator().type = "收款人";
    {
        // With the current operator's type no longer administrator, triggering the column action
        // is refused with a message box whose whole text is checked.
        test::MessageBoxAnswerer answers;
        w.columnsAction()->trigger();
        QCOMPARE(
            answers.texts,
            QStringList{
                "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请在基础数据->员工目录->员工资料中增加管理员权限！"});
    }
    // On the payment-method summary, the same action raises no refusal box.
    QTest::keyClick(w.typeGroup()->button(int(SummaryType::SkfsName)), Qt::Key_Space);
    QVERIFY(shown(w, [&] { QTest::keyClick(w.filterPanel()->searchButton(), Qt::Key_Space); }));
    {
        test::MessageBoxAnswerer answers;
        w.columnsAction()->trigger();
        QVERIFY(answers.texts.isEmpty());
    }
}

void tst_SummaryWindow::exportHasTotalsRow()
{
    Fixture fx;
    SummaryWindow w(fx.f.dm());
    QVERIFY(shown(w, [&] { w.show(); }));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The export writes CSV only, into a temporary folder that is removed together with dir.
    QTemporaryDir dir;
    ExportOptions options;
    options.writeXlsx = false;
    options.csvFolder = dir.path();
    // No desktop program opens the file here: the copy is declined.
    test::FileNameAnswerer names({QString()});
    // Catches any message box the export raises, so the test never blocks.
    test::MessageBoxAnswerer answers;
    const ExportResult r = ExportListToSpreadsheet(static_cast<QTableView *>(w.view()), options, &w);
    QCOMPARE(r.kind, ExportResult::Kind::Csv);
    QFile file(r.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Lines are CRLF-separated, and SkipEmptyParts drops the empty piece after the final line
    // break.
    const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
    // Expects one header line plus one line per model row, the totals row included.
    QCOMPARE(lines.size(), w.model()->rowCount() + 1);
    QVERIFY(lines.first().startsWith("开单日期,数量,房费,"));
    // The totals line has "-" in the date column, qty 2+1+1 = 4, and 450 in the third column, the
    // amt sum 200+150+100, not the factamt total of 440.
    QVERIFY2(lines.last().startsWith("\"-\",\"4\",\"450\","), qPrintable(lines.last()));
}

void tst_SummaryWindow::escapeCloses()
{
    Fixture fx;
    SummaryWindow w(fx.f.dm());
    QVERIFY(shown(w, [&] { w.show(); }));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Escape pressed on the grid itself hides the window.
    QTest::keyClick(w.view(), Qt::Key_Escape);
    QVERIFY(!w.isVisible());
}

void tst_SummaryWindow::onlyTheLatestRunIsShown()
{
    // A second "查询" before the first summary arrives: the first one's rows never show.
    Fixture fx;
    SummaryWindow w(fx.f.dm());
    QVERIFY(shown(w, [&] { w.show(); }));
    // The spy starts after the first summary, so it counts only what the two searches below
    // produce.
    QSignalSpy spy(&w, &SummaryWindow::summaryShown);
    QTest::keyClick(w.typeGroup()->button(int(SummaryType::Room)), Qt::Key_Space);
    QTest::keyClick(w.filterPanel()->searchButton(), Qt::Key_Space);
    QTest::keyClick(w.typeGroup()->button(int(SummaryType::SkfsName)), Qt::Key_Space);
    QTest::keyClick(w.filterPanel()->searchButton(), Qt::Key_Space);
    // Waits for one summaryShown, then 300 ms more to see that the superseded run never emits a
    // second one.
    QTRY_COMPARE(spy.count(), 1);
    QTest::qWait(300);
    QCOMPARE(spy.count(), 1);
    // The shown columns and rows should match a direct RunSummary of the second type over the same
    // condition, plus one row for totals.
    QCOMPARE(w.model()->columns().first().field,
             RunSummary(fx.f.dm(), SummaryType::SkfsName, w.condition()).columns.first().field);
    QCOMPARE(w.model()->rowCount(), RunSummary(fx.f.dm(), SummaryType::SkfsName, w.condition()).rows.size() + 1);
}

void tst_SummaryWindow::closedWhileRunningLeavesNoHint()
{
    Fixture fx;
    auto *w = new SummaryWindow(fx.f.dm());
    w->show(); // starts the first summary
    // The busy hint is up while the first summary runs.
    QVERIFY(BusyHint::instance()->isVisible());
    // Deleting the window mid-run should take the hint down at once.
    delete w;
    QVERIFY(!BusyHint::instance()->isVisible());
    // The worker finishes with nobody to take its rows.
    QTest::qWait(300);
    QVERIFY(!BusyHint::instance()->isVisible());
}

namespace {

// label -> value of the chart's one series.
QList<QPair<QString, double>> chartPoints(QChart *chart)
{
    // Returns an empty list unless the chart has exactly one series, so a chart with none or
    // several series never matches a nonempty grid.
    QList<QPair<QString, double>> out;
    const auto series = chart->series();
    if (series.size() != 1)
        return out;
    if (auto *pie = qobject_cast<QPieSeries *>(series.first())) {
        for (QPieSlice *s : pie->slices())
            out << qMakePair(s->label().section("：", 0, 0), s->value());
    } else if (auto *bars = qobject_cast<QBarSeries *>(series.first())) {
        // Bar values come from the first bar set and their labels from the categories property of
        // the first horizontal axis, matched by index; a missing label becomes an empty string.
        QBarSet *set = bars->barSets().value(0);
        const auto *axis = chart->axes(Qt::Horizontal).value(0);
        const QStringList labels = axis ? axis->property("categories").toStringList() : QStringList();
        for (int i = 0; set && i < set->count(); ++i)
            out << qMakePair(labels.value(i), set->at(i));
    }
    return out;
}

} // namespace

void tst_SummaryWindow::chartValuesEqualGrid_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("pie");
    // Adds one row per summary type, named by its caption; only the payment-method type expects a
    // pie, and the others expect bars.
    for (int t = 0; t < kSummaryTypeCount; ++t)
        QTest::newRow(qPrintable(SummaryTypeCaptions().at(t))) << t << (t == int(SummaryType::SkfsName));
}

void tst_SummaryWindow::chartValuesEqualGrid()
{
    QFETCH(int, type);
    QFETCH(bool, pie);
    Fixture fx;
    SummaryWindow w(fx.f.dm());
    QVERIFY(shown(w, [&] { w.show(); }));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Clearing every filter takes all months into each type's summary.
    QTest::keyClick(w.filterPanel()->clearAllButton(), Qt::Key_Space);
    QTest::keyClick(w.typeGroup()->button(type), Qt::Key_Space);
    QVERIFY(shown(w, [&] { QTest::keyClick(w.filterPanel()->searchButton(), Qt::Key_Space); }));
    w.tabs()->setCurrentWidget(w.chartView());

    QChart *chart = w.chartView()->chart();
    QCOMPARE(bool(qobject_cast<QPieSeries *>(chart->series().value(0))), pie);
    const SummaryModel *m = w.model();
    const int fact = columnOf(m, "by_factamt");
    QList<QPair<QString, double>> grid;
    // Builds the grid points in row order, skipping the totals row and showing an empty
    // first-column text as "(空)". The chart must list the same labels, values and order.
    for (int r = 0; r < m->rowCount(); ++r) {
        if (!m->isTotalsRow(r))
            grid << qMakePair(m->text(r, 0).isEmpty() ? QString("(空)") : m->text(r, 0), m->text(r, fact).toDouble());
    }
    QCOMPARE(chartPoints(chart), grid);
    // Keeps the test from passing with both sides empty.
    QVERIFY(!grid.isEmpty());
}

void tst_SummaryWindow::chartKeepsTwentyCustomers()
{
    Fixture fx;
    // Adds 25 customers dated today, 客户00 to 客户24, zero-padded to two digits, with factamt 1000 +
    // i, so 客户24 has the largest amount.
    for (int i = 0; i < 25; ++i) {
        fx.f.dm().writeOrThrow("insert into ss_sale(saleid,billcode,billdate,companyname)values(?,?,?,?)",
                               {100 + i, QString("C%1").arg(i), day(0), QString("客户%1").arg(i, 2, 10, QChar('0'))});
        fx.f.dm().writeOrThrow("insert into ss_saledetail(saledetailid,saleid,factamt)values(?,?,?)",
                               {1000 + i, 100 + i, 1000 + i});
    }
    SummaryWindow w(fx.f.dm());
    QVERIFY(shown(w, [&] { w.show(); }));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(w.typeGroup()->button(int(SummaryType::Customer)), Qt::Key_Space);
    QVERIFY(shown(w, [&] { QTest::keyClick(w.filterPanel()->searchButton(), Qt::Key_Space); }));
    const auto points = chartPoints(w.chartView()->chart());
    // Expects twenty customers by descending factamt plus one point for the rest, 21 in all,
    // running from 客户24 at 1024 down to 客户05 at 1005 in position 19.
    QCOMPARE(points.size(), 21);
    QCOMPARE(points.first(), qMakePair(QString("客户24"), 1024.0));
    QCOMPARE(points.at(19), qMakePair(QString("客户05"), 1005.0));
    // The rest together: customers 00-04 and the two of the fixture this month.
    QCOMPARE(points.last().first, QString("其它"));
    // 1000+1001+1002+1003+1004 = 5010, and adding this month's fixture customers at 350 and 90
    // gives 5450.
    QCOMPARE(points.last().second, 1000.0 + 1001 + 1002 + 1003 + 1004 + 350 + 90);
    double sum = 0;
    for (const auto &p : points)
        sum += p.second;
    const SummaryModel *m = w.model();
    // The points together should equal the grid's factamt total, so no amount is dropped or
    // counted twice.
    QCOMPARE(sum, m->text(m->rowCount() - 1, columnOf(m, "by_factamt")).toDouble());
}

void tst_SummaryWindow::chartPageExports()
{
    Fixture fx;
    SummaryWindow w(fx.f.dm());
    QVERIFY(shown(w, [&] { w.show(); }));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The chart page yields a one-page report document, which both exporters take.
    const report::ReportDocument doc = w.chartView()->document();
    QCOMPARE(doc.pageCount(), 1);
    QTemporaryDir dir;
    QString error;
    QVERIFY2(report::ExportPdf(doc, dir.filePath("chart.pdf"), {}, &error), qPrintable(error));
    // The PDF must be larger than 1000 bytes to count as having content.
    QVERIFY(QFileInfo(dir.filePath("chart.pdf")).size() > 1000);
    const QStringList png = report::ExportImages(doc, dir.filePath("chart.png"), 0, {}, &error);
    QCOMPARE(png.size(), 1);
    const QImage image(png.first());
    // Export yields exactly one PNG, and it is wider than it is tall.
    QVERIFY(image.width() > image.height());
    // Something besides white was drawn.
    const QImage small = image.scaled(40, 30);
    bool inked = false;
    for (int y = 0; y < small.height() && !inked; ++y)
        for (int x = 0; x < small.width() && !inked; ++x)
            inked = small.pixelColor(x, y).lightness() < 200;
    QVERIFY(inked);
}

QTEST_MAIN(tst_SummaryWindow)
#include "tst_SummaryWindow.moc"
