/*
 * Runs SqlListModel against a SQLite file in a temporary folder. initTestCase builds two large
 * tables once: a million-row table indexed on code, and a 20,000-row table with a left-joined
 * category table. init rebuilds a six-row items table before each test. smallModel puts a
 * checkable model on items, ordered by code and keyed by itemid. The tests check several things:
 * pages are read lazily around the rows asked for; header sorts and ranking tables give the same
 * order as a sort done in C++; check commands, batch refreshes, kept rows and background counts
 * keep counts and rows in step; and failed reads leave an empty list.
 */
#include "lists/SqlListModel.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace qelvo;

namespace {

// Rows in the big table, with ids 1 to kBigRows, so row r of an id-ascending list has id r + 1.
constexpr int kBigRows = 1000000;
// Qt's model checker walks every index after each change: it watches the small and the
// 20,000-row lists, not the timed ones of a million rows.
constexpr auto kReportToTest = QAbstractItemModelTester::FailureReportingMode::QtTest;
// Rows in the mid table, each built from the formulas below.
constexpr int kMidRows = 20000;

// Pads the id to seven digits, as printf('B%07d') does in the generator: id 42 gives B0000042.
QString bigCode(int id)
{
    return QStringLiteral("B%1").arg(id, 7, 10, QLatin1Char('0'));
}

// Same formulas as the table generator below.
QString midName(int id)
{
    // id%4 picks the stem and id%50 the suffix: id 6 gives gamma6, as the generator's case on x%4
    // does.
    static const char *stems[] = {"alpha", "Beta", "gamma", "DELTA"};
    return QString::fromLatin1(stems[id % 4]) + QString::number(id % 50);
}
int midQty(int id)
{
    // The generator stores this as text. The expected order here compares it as a number.
    return id % 97;
}
// Joined category of a mid row; id%5 == 4 has none (null sorts first).
QString midType(int id)
{
    // id 7 gives id%5 = 2, South. For id 9, id%5 is 4 and midtype has no such tid, so the left
    // join yields null.
    static const char *names[] = {"North", "east", "South", "west"};
    return id % 5 == 4 ? QString() : QString::fromLatin1(names[id % 5]);
}

} // namespace

class tst_SqlListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void millionRowsOpenWithOnePage();
    void millionRowsSortedByUnindexedColumn();
    void indexOrderWithPartialSortReadsScreensAndRanksLate();
    void exactSortLetsTheIndexDeliverTheOrder_data();
    void exactSortLetsTheIndexDeliverTheOrder();
    void everyRowMatchesTheOrderOnAllFetchPaths_data();
    void everyRowMatchesTheOrderOnAllFetchPaths();
    void headerClicksFlipOneFlag_data();
    void headerClicksFlipOneFlag();
    void checkCommandsKeepCounts();
    void checkAllOnMillionRowsRunsNoQuery();
    void checksSurviveSortAndABatchRefresh();
    void reloadClearsEveryCheck_data();
    void reloadClearsEveryCheck();
    void failedReloadLeavesNoRows();
    void checkedRowsComeInListOrder();
    void largeRangeCheck();
    void rowBackgrounds();
    void hiddenValuesAndColumnOrder();
    void bindValuesCarryQuotesAndPercent_data();
    void bindValuesCarryQuotesAndPercent();
    void refreshReportsSqlErrors();
    void refreshFollowsInsertsAndDeletes();
    void keptRowStaysWhenItLeavesTheCondition();
    void countInBackgroundShowsTheFirstPageAtOnce();
    void countInBackgroundFailureKeepsTheFirstPage();

private:
    // The connection that initTestCase registered under m_conn.
    QSqlDatabase db() const { return QSqlDatabase::database(m_conn); }
    // Fails the current test with the SQL error and the statement. QVERIFY2 returns only from this
    // helper, so the caller carries on after a failure.
    void exec(const QString &sql);
    QList<ListColumn> smallColumns() const;
    SqlListModel *smallModel();
    // Reads every row through value, which fetches each page of the list.
    QStringList columnValues(SqlListModel &m, const QString &field);
    // The million rows with a header click on their code (indexed).
    bool sortByCode(SqlListModel &m, bool exact, const QString &baseOrder);

    // Holds the database file; QTemporaryDir removes the folder when it is destroyed.
    QTemporaryDir m_dir;
    QString m_conn = QStringLiteral("tst_SqlListModel");
    // The model made by smallModel. The checker watching it is always reset before the model is,
    // since it holds a pointer to the model.
    std::unique_ptr<SqlListModel> m_model;
    // Checks the model's signals and indexes after each change.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void tst_SqlListModel::exec(const QString &sql)
{
    QSqlQuery q(db());
    // The error text and the statement appear in the failure message.
    QVERIFY2(q.exec(sql), qPrintable(q.lastError().text() + QStringLiteral(" / ") + sql));
}

void tst_SqlListModel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A QSQLITE connection under m_conn; every model gets it through db().
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_conn);
    d.setDatabaseName(m_dir.filePath(QStringLiteral("list.db")));
    QVERIFY(d.open());
    // In WAL mode, readers on other connections are not blocked by this connection's writes.
    exec(QStringLiteral("pragma journal_mode=wal"));
    exec(QStringLiteral("pragma synchronous=normal"));

    QElapsedTimer t;
    t.start();
    exec(QStringLiteral("create table big(id integer primary key, code text, name text, amount text, qty real)"));
    // A recursive CTE counts x from 1 to kBigRows and inserts one row per x. code is B plus seven
    // digits; the name stem is chosen by x%3 and followed by x; amount is text with two decimals;
    // qty is x%97.
    exec(QStringLiteral("with recursive c(x) as (select 1 union all select x+1 from c where x<%1) "
                        "insert into big select x, printf('B%07d',x), "
                        "case x%3 when 0 then 'alpha'||x when 1 then 'Beta'||x else 'gamma'||x end, "
                        "printf('%d.%02d', (x*7919)%100000, x%100), x%97 from c")
             .arg(kBigRows));
    // code is the only indexed column apart from the integer key. amount has no index, so ordering
    // by it cannot use one.
    exec(QStringLiteral("create index big_code on big(code)"));

    exec(QStringLiteral("create table midtype(tid integer primary key, tname text)"));
    // tid 0 to 3 hold the names that midType expects. Ids with id%5 = 4 find no category.
    exec(QStringLiteral("insert into midtype values(0,'North'),(1,'east'),(2,'South'),(3,'west')"));
    exec(QStringLiteral("create table mid(id integer primary key, name text, qty text)"));
    // name and qty follow midName and midQty. qty is stored as text.
    exec(QStringLiteral(
             "with recursive c(x) as (select 1 union all select x+1 from c where x<%1) "
             "insert into mid select x, "
             "case x%4 when 0 then 'alpha' when 1 then 'Beta' when 2 then 'gamma' else 'DELTA' end || (x%50), "
             "cast(x%97 as text) from c")
             .arg(kMidRows));
    qInfo("generated %d + %d rows in %lld ms", kBigRows, kMidRows, t.elapsed());
}

void tst_SqlListModel::cleanupTestCase()
{
    // The checker goes before the model it watches. The connection is then closed and removed,
    // after the last model holding a copy of it is gone.
    m_tester.reset();
    m_model.reset();
    QSqlDatabase::database(m_conn).close();
    QSqlDatabase::removeDatabase(m_conn);
}

void tst_SqlListModel::init()
{
    // Each test starts without the shared model and with the six known item rows.
    m_tester.reset();
    m_model.reset();
    exec(QStringLiteral("drop table if exists items"));
    exec(
        QStringLiteral("create table items(itemid integer primary key, code text, name text, amount text, note text)"));
    // Every value is bound as text. The integer primary key converts "1" and the others to
    // integers; amount stays text, so a numeric sort must convert it.
    const QList<QStringList> rows = {
        {"1", "K1", "b", "10", "plain"},    {"2", "K2", "A2", "9", "O'Neil"},  {"3", "K3", "a", "100", "100%"},
        {"4", "K4", "B", "2.5", "50% off"}, {"5", "K5", "c", "-1", "it's 5%"}, {"6", "K6", "C3", "9.5", "x_y"},
    };
    QSqlQuery q(db());
    q.prepare(QStringLiteral("insert into items values(?,?,?,?,?)"));
    for (const QStringList &r : rows) {
        for (const QString &v : r)
            q.addBindValue(v);
        QVERIFY(q.exec());
    }
}

QList<ListColumn> tst_SqlListModel::smallColumns() const
{
    // The untitled entry with width 0 and false is the hidden key column. The model moves it
    // behind the shown columns, as hiddenValuesAndColumnOrder checks.
    return {
        {QStringLiteral("code"), QStringLiteral("编号"), 80, ListColumn::Left, true, {}},
        {QStringLiteral("itemid"), QString(), 0, ListColumn::Left, false, {}},
        {QStringLiteral("name"), QStringLiteral("名称"), 120, ListColumn::Left, true, {}},
        {QStringLiteral("amount"), QStringLiteral("金额"), 80, ListColumn::Right, true, {}},
    };
}

SqlListModel *tst_SqlListModel::smallModel()
{
    m_tester.reset();
    // The old checker was reset first. The new one watches from the start, including the first
    // refresh.
    m_model = std::make_unique<SqlListModel>(db());
    m_tester = std::make_unique<QAbstractItemModelTester>(m_model.get(), kReportToTest);
    // The two empty arguments are left unset; code asc is the base order.
    m_model->setQuery(QStringLiteral("*"), QStringLiteral("items"), {}, {}, QStringLiteral("code asc"));
    m_model->setColumns(smallColumns());
    m_model->setKeyField(QStringLiteral("itemid"));
    m_model->setCheckable(true);
    // A failed refresh is only warned about; each test then sees it through its own checks.
    if (!m_model->refresh())
        qWarning("%s", qPrintable(m_model->lastError()));
    return m_model.get();
}

bool tst_SqlListModel::sortByCode(SqlListModel &m, bool exact, const QString &baseOrder)
{
    // Builds the big list with the given base order, a shown code column whose exactSort follows
    // exact, and a hidden id key.
    m.setQuery(QStringLiteral("id,code"), QStringLiteral("big"), {}, {}, baseOrder);
    ListColumn code{QStringLiteral("code"), QStringLiteral("编号"), 90, ListColumn::Left, true, {}};
    code.exactSort = exact;
    m.setColumns({code, {QStringLiteral("id"), QString(), 0, ListColumn::Left, false, {}}});
    m.setKeyField(QStringLiteral("id"));
    if (!m.refresh())
        return false;
    // The header click runs after the refresh, on column 0, the code.
    m.toggleSort(0);
    return true;
}

QStringList tst_SqlListModel::columnValues(SqlListModel &m, const QString &field)
{
    QStringList out;
    // rowCount is the total, so the loop reads the whole list.
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.value(r, field).toString();
    return out;
}

void tst_SqlListModel::millionRowsOpenWithOnePage()
{
    // Both directions of the key order, each in a fresh model.
    for (const QString &order : {QStringLiteral("id asc"), QStringLiteral("id desc")}) {
        SqlListModel m(db());
        m.setQuery(QStringLiteral("id,code,name,amount"), QStringLiteral("big"), {}, {}, order);
        m.setColumns({{QStringLiteral("code"), QStringLiteral("编号"), 90, ListColumn::Left, true, {}},
                      {QStringLiteral("amount"), QStringLiteral("金额"), 90, ListColumn::Right, true, {}},
                      {QStringLiteral("id"), QString(), 0, ListColumn::Left, false, {}}});
        m.setKeyField(QStringLiteral("id"));
        m.setCheckable(true);

        QElapsedTimer t;
        t.start();
        // The refresh counts the rows and reads only the first screen.
        QVERIFY2(m.refresh(), qPrintable(m.lastError()));
        const qint64 openMs = t.elapsed();
        QCOMPARE(m.rowCount(), kBigRows);
        QCOMPARE(m.cachedRowCount(), SqlListModel::kDefaultScreenRows); // only the first screen was read

        // The last row holds id 1 when descending and kBigRows when ascending.
        const int lastId = order.endsWith(QLatin1String("desc")) ? 1 : kBigRows;
        // The last row is read from the end of the list as a page of its own, not by walking from
        // the start.
        const QString lastCode = m.data(m.index(kBigRows - 1, 0)).toString();
        const qint64 lastMs = t.elapsed();
        QCOMPARE(lastCode, bigCode(lastId));
        QCOMPARE(m.keyAt(kBigRows - 1).toInt(), lastId);
        // Two pages: the first screen and the page at the end.
        QCOMPARE(m.cachedPageCount(), 2);

        // Row 500000 holds id 500001 ascending, and kBigRows - 500000 = 500000 descending.
        const int midId = order.endsWith(QLatin1String("desc")) ? kBigRows - 500000 : 500001;
        QCOMPARE(m.value(500000, QStringLiteral("code")).toString(), bigCode(midId));
        // Row kBigRows - 2 lies in the end page already read, so only the middle page adds to the
        // count.
        QCOMPARE(m.value(kBigRows - 2, QStringLiteral("id")).toInt(),
                 order.endsWith(QLatin1String("desc")) ? 2 : kBigRows - 1);
        const qint64 midMs = t.elapsed() - lastMs;
        QCOMPARE(m.cachedPageCount(), 3);
        QVERIFY(!m.usesOrderSnapshot()); // an index order needs no ranking table
        qInfo("order %s: open %lld ms, open + last row %lld ms, middle row %lld ms", qPrintable(order), openMs, lastMs,
              midMs);
        // A loose bound on opening plus the jump to the last row.
        QVERIFY2(lastMs < 5000, "far slower than expected");
    }
}

void tst_SqlListModel::exactSortLetsTheIndexDeliverTheOrder_data()
{
    QTest::addColumn<bool>("exact");
    QTest::newRow("exact: the code index") << true;
    QTest::newRow("without case: a ranking") << false;
}

// The codes sort alike with or without case; only the column's own collation lets the index
// on it serve a jump into the middle of a million rows.
void tst_SqlListModel::exactSortLetsTheIndexDeliverTheOrder()
{
    QFETCH(bool, exact);
    SqlListModel m(db());
    QVERIFY(sortByCode(m, exact, QStringLiteral("id asc")));
    // The direction the click gave is read from the model, and the expected code follows from it.
    const bool descending = m.sortOrder() == Qt::DescendingOrder;
    QElapsedTimer t;
    t.start();
    const QString middle = m.value(kBigRows / 2, QStringLiteral("code")).toString();
    const qint64 ms = t.elapsed();
    // Row 500000 holds B0500001 ascending and B0500000 descending.
    QCOMPARE(middle, bigCode(descending ? kBigRows / 2 : kBigRows / 2 + 1));
    // Only the exact sort is served by the code index. The case-insensitive sort of the same codes
    // ranks every key.
    QCOMPARE(m.usesOrderSnapshot(), !exact);
    qInfo("%s: middle row %lld ms", exact ? "exact" : "without case", ms);
}

void tst_SqlListModel::millionRowsSortedByUnindexedColumn()
{
    SqlListModel m(db());
    m.setQuery(QStringLiteral("id,code,name,amount"), QStringLiteral("big"), {}, {}, QStringLiteral("id asc"));
    m.setColumns({{QStringLiteral("code"), QStringLiteral("编号"), 90, ListColumn::Left, true, {}},
                  {QStringLiteral("amount"), QStringLiteral("金额"), 90, ListColumn::Right, true, {}},
                  {QStringLiteral("id"), QString(), 0, ListColumn::Left, false, {}}});
    m.setKeyField(QStringLiteral("id"));
    QVERIFY(m.refresh());

    QElapsedTimer t;
    t.start();
    m.toggleSort(1); // numbers, descending on the first click
    QCOMPARE(m.sortOrder(), Qt::DescendingOrder);
    // The first and last rows come from the two ends of the order, which needs no ranking table,
    // as checked just after.
    const double first = m.value(0, QStringLiteral("amount")).toDouble();
    const qint64 firstMs = t.elapsed();
    const double last = m.value(kBigRows - 1, QStringLiteral("amount")).toDouble();
    const qint64 lastMs = t.elapsed() - firstMs;
    QVERIFY(!m.usesOrderSnapshot());

    // SQLite's own max and min of the same cast give the values expected at both ends.
    QSqlQuery q(db());
    QVERIFY(q.exec(QStringLiteral("select max(cast(amount as real)), min(cast(amount as real)) from big")));
    QVERIFY(q.next());
    QCOMPARE(first, q.value(0).toDouble());
    QCOMPARE(last, q.value(1).toDouble());

    t.restart();
    // A row in the middle of an unindexed order is read only after every key has been ranked.
    const double middle = m.value(kBigRows / 2, QStringLiteral("amount")).toDouble();
    const qint64 rankMs = t.elapsed();
    QVERIFY(m.usesOrderSnapshot());
    t.restart();
    // Three pages further on, the same rank table serves the read.
    const double next = m.value(kBigRows / 2 + 3 * SqlListModel::kPageSize, QStringLiteral("amount")).toDouble();
    const qint64 afterRankMs = t.elapsed();
    // The order is descending, so values never rise from first through middle and next to last.
    QVERIFY(first >= middle && middle >= next && next >= last);
    // The middle value must have exactly half the rows (by rank) before it.
    QVERIFY(q.exec(QStringLiteral("select count(*) from big where cast(amount as real) > %1").arg(middle, 0, 'f', 2)));
    QVERIFY(q.next());
    QVERIFY(q.value(0).toInt() <= kBigRows / 2);
    QVERIFY(q.exec(QStringLiteral("select count(*) from big where cast(amount as real) >= %1").arg(middle, 0, 'f', 2)));
    QVERIFY(q.next());
    QVERIFY(q.value(0).toInt() > kBigRows / 2);
    qInfo("sorted by amount: first row %lld ms, last row %lld ms, first middle page (ranking) %lld ms, "
          "next middle page %lld ms",
          firstMs, lastMs, rankMs, afterRankMs);
}

// Codes ascending, equal codes newest first: the code index gives the order but for the
// rows of one code, which a partial sort puts in order.
void tst_SqlListModel::indexOrderWithPartialSortReadsScreensAndRanksLate()
{
    SqlListModel m(db());
    QVERIFY(sortByCode(m, true, QStringLiteral("id desc")));
    // One click on the code column gives ascending codes; the base order id desc comes after it.
    QCOMPARE(m.sortOrder(), Qt::AscendingOrder);

    // The ends: a screen of rows each, the rest of a page when it is reached.
    QCOMPARE(m.value(0, QStringLiteral("code")).toString(), bigCode(1));
    // Only the first screen is cached after reading row 0.
    QCOMPARE(m.cachedRowCount(), SqlListModel::kDefaultScreenRows);
    QCOMPARE(m.value(kBigRows - 1, QStringLiteral("code")).toString(), bigCode(kBigRows));
    // The last row adds a second screen, read from the end.
    QCOMPARE(m.cachedRowCount(), 2 * SqlListModel::kDefaultScreenRows);
    // The query count before reading rows that lie within those two screens.
    const int queries = m.queryCount();
    QCOMPARE(m.value(SqlListModel::kDefaultScreenRows - 1, QStringLiteral("id")).toInt(),
             SqlListModel::kDefaultScreenRows);
    QCOMPARE(m.value(kBigRows - SqlListModel::kDefaultScreenRows, QStringLiteral("id")).toInt(),
             kBigRows - SqlListModel::kDefaultScreenRows + 1);
    QCOMPARE(m.queryCount(), queries); // both screens were read already
    // Row kDefaultScreenRows is just past the first screen, and the row checked after it is just
    // before the last screen. Each costs one query, two in all.
    QCOMPARE(m.value(SqlListModel::kDefaultScreenRows, QStringLiteral("id")).toInt(),
             SqlListModel::kDefaultScreenRows + 1);
    QCOMPARE(m.value(kBigRows - SqlListModel::kDefaultScreenRows - 1, QStringLiteral("id")).toInt(),
             kBigRows - SqlListModel::kDefaultScreenRows);
    QCOMPARE(m.queryCount(), queries + 2);

    // The first page far from both ends is read where it is; ranking every key waits for the next.
    QCOMPARE(m.value(kBigRows / 2, QStringLiteral("code")).toString(), bigCode(kBigRows / 2 + 1));
    QVERIFY(!m.usesOrderSnapshot());
    // A second page far from both ends makes the model rank every key.
    QCOMPARE(m.value(kBigRows / 4, QStringLiteral("code")).toString(), bigCode(kBigRows / 4 + 1));
    QVERIFY(m.usesOrderSnapshot());
    // After ranking, the row next to the first far one still holds the next code.
    QCOMPARE(m.value(kBigRows / 2 + 1, QStringLiteral("code")).toString(), bigCode(kBigRows / 2 + 2));
}

void tst_SqlListModel::everyRowMatchesTheOrderOnAllFetchPaths_data()
{
    QTest::addColumn<int>("column"); // 0 name (text), 1 qty (number), 2 joined alias (text)
    // One click or two on the same column give its two directions.
    QTest::addColumn<int>("clicks");
    QTest::newRow("qty descending") << 1 << 1;
    QTest::newRow("qty ascending") << 1 << 2;
    QTest::newRow("name ascending") << 0 << 1;
    QTest::newRow("name descending") << 0 << 2;
    QTest::newRow("alias of a joined table ascending") << 2 << 1;
    QTest::newRow("alias of a joined table descending") << 2 << 2;
}

void tst_SqlListModel::everyRowMatchesTheOrderOnAllFetchPaths()
{
    QFETCH(int, column);
    QFETCH(int, clicks);
    SqlListModel m(db());
    QAbstractItemModelTester tester(&m, kReportToTest);
    // qty is text in mid. typename is an alias from the left join, null for ids with id%5 = 4.
    m.setQuery(QStringLiteral("m.id,m.name,m.qty,t.tname as typename"),
               QStringLiteral("mid m left join midtype t on t.tid=m.id%5"), {}, {}, QStringLiteral("m.id asc"));
    m.setColumns({{QStringLiteral("name"), QStringLiteral("名称"), 90, ListColumn::Left, true, {}},
                  {QStringLiteral("qty"), QStringLiteral("数量"), 90, ListColumn::Right, true, {}},
                  {QStringLiteral("typename"), QStringLiteral("类别"), 90, ListColumn::Left, true, {}},
                  {QStringLiteral("id"), QString(), 0, ListColumn::Left, false, {}}});
    m.setKeyField(QStringLiteral("id"));
    QVERIFY(m.refresh());
    // Each further click on the same column flips the direction.
    for (int i = 0; i < clicks; ++i)
        m.toggleSort(column);

    // The expected order, built without SQL: the sort key, then the base order (id asc).
    const bool desc = m.sortOrder() == Qt::DescendingOrder;
    QList<int> ids;
    for (int id = 1; id <= kMidRows; ++id)
        ids << id;
    // qty compares as a number and name without case. typename compares without case, with null
    // before any name. Descending negates the comparison; ties always fall back to id ascending.
    std::sort(ids.begin(), ids.end(), [&](int a, int b) {
        int c = 0;
        if (column == 1)
            c = midQty(a) < midQty(b) ? -1 : midQty(a) > midQty(b) ? 1 : 0;
        else if (column == 0)
            c = QString::compare(midName(a), midName(b), Qt::CaseInsensitive);
        else if (midType(a).isNull() || midType(b).isNull())
            c = int(midType(b).isNull()) - int(midType(a).isNull());
        else
            c = QString::compare(midType(a), midType(b), Qt::CaseInsensitive);
        if (desc)
            c = -c;
        if (c == 0) // ties keep the base order
            c = a < b ? -1 : 1;
        return c < 0;
    });

    // Read from both ends towards the middle, then the middle, so that the forward,
    // backward and ranked paths are all used.
    QList<int> order;
    // Pairs row r with row kMidRows - 1 - r for the first four pages at each end.
    for (int r = 0; r < 4 * SqlListModel::kPageSize; ++r)
        order << r << kMidRows - 1 - r;
    // Then the middle rows, in order.
    for (int r = 4 * SqlListModel::kPageSize; r < kMidRows - 4 * SqlListModel::kPageSize; ++r)
        order << r;
    for (int r : std::as_const(order)) {
        const int got = m.keyAt(r).toInt();
        // Reports the first row whose key differs, with both ids.
        if (got != ids[r])
            QFAIL(qPrintable(QStringLiteral("row %1: id %2, expected %3").arg(r).arg(got).arg(ids[r])));
    }
    // Reading the middle must have used a ranking table.
    QVERIFY(m.usesOrderSnapshot());
    // After 20,000 reads the cache still holds at most kMaxCachedPages pages, so older pages are
    // dropped.
    QVERIFY(m.cachedPageCount() <= SqlListModel::kMaxCachedPages);
}

void tst_SqlListModel::headerClicksFlipOneFlag_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<bool>("amountFirst");
    QTest::addColumn<QStringList>("codes");
    // amounts: K1 10, K2 9, K3 100, K4 2.5, K5 -1, K6 9.5; names: K1 b, K2 A2, K3 a, K4 B, K5 c, K6 C3
    QTest::newRow("number column, first click: descending as numbers")
        << QList<int>{2} << false << QStringList{"K3", "K1", "K6", "K2", "K4", "K5"};
    QTest::newRow("number column, second click: ascending")
        << QList<int>{2, 2} << false << QStringList{"K5", "K4", "K2", "K6", "K1", "K3"};
    QTest::newRow("number column, third click: descending again")
        << QList<int>{2, 2, 2} << false << QStringList{"K3", "K1", "K6", "K2", "K4", "K5"};
    // name is column 1, compared without case: a, A2, b, B, c, C3. K1 (b) precedes K4 (B) through
    // the base order code asc.
    QTest::newRow("text column, first click: ascending, case-insensitive")
        << QList<int>{1} << false << QStringList{"K3", "K2", "K1", "K4", "K5", "K6"};
    // b and B tie: the base order (code asc) decides between them in both directions.
    QTest::newRow("text column, second click: descending")
        << QList<int>{1, 1} << false << QStringList{"K6", "K5", "K1", "K4", "K2", "K3"};
    // The direction flag belongs to the model, not the column. After one click on amount, a click
    // on name flips it to descending instead of starting ascending.
    QTest::newRow("flag is shared: number click, then text click descends")
        << QList<int>{2, 1} << false << QStringList{"K6", "K5", "K1", "K4", "K2", "K3"};
    // With amount moved to column 0, one click sorts it ascending as text: -1, 10, 100, 2.5, 9,
    // 9.5.
    QTest::newRow("right-aligned first column still compares as text")
        << QList<int>{0} << true << QStringList{"K5", "K1", "K3", "K4", "K2", "K6"};
}

void tst_SqlListModel::headerClicksFlipOneFlag()
{
    QFETCH(QList<int>, clicks);
    QFETCH(bool, amountFirst);
    QFETCH(QStringList, codes);
    SqlListModel *m = smallModel();
    // Reorders the columns and refreshes before any click.
    if (amountFirst) {
        m->setColumns({{QStringLiteral("amount"), QStringLiteral("金额"), 80, ListColumn::Right, true, {}},
                       {QStringLiteral("code"), QStringLiteral("编号"), 80, ListColumn::Left, true, {}},
                       {QStringLiteral("itemid"), QString(), 0, ListColumn::Left, false, {}}});
        QVERIFY(m->refresh());
    }
    for (int c : clicks)
        m->toggleSort(c);
    QCOMPARE(m->sortColumn(), clicks.last());
    QCOMPARE(columnValues(*m, QStringLiteral("code")), codes);
    // sortFlag is true after an odd number of clicks in all, whichever columns were clicked.
    QCOMPARE(m->sortFlag(), clicks.size() % 2 == 1);

    // A refresh keeps the order.
    QVERIFY(m->refresh());
    QCOMPARE(columnValues(*m, QStringLiteral("code")), codes);
}

void tst_SqlListModel::checkCommandsKeepCounts()
{
    SqlListModel *m = smallModel();
    // checkedCountChanged is expected only when the count actually changes.
    QSignalSpy counts(m, &SqlListModel::checkedCountChanged);
    QCOMPARE(m->checkedCount(), 0);

    m->setChecked(1, true);
    m->setChecked(4, true);
    m->setChecked(4, true); // no change
    QCOMPARE(m->checkedCount(), 2);
    // Two signals: checking row 4 a second time emitted none.
    QCOMPARE(counts.size(), 2);
    QCOMPARE(m->data(m->index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(m->data(m->index(1, 2), Qt::CheckStateRole), QVariant()); // only the first column has a box

    m->invertAll(); // rows - count
    QCOMPARE(m->checkedCount(), 4);
    // Inversion toggles every row: 1 and 4 go off, and 0, 2, 3 and 5 come on.
    QCOMPARE(m->checkedRows(), (QList<int>{0, 2, 3, 5}));
    QVERIFY(!m->isChecked(1) && !m->isChecked(4) && m->isChecked(0));

    // setChecked works on top of an inversion, changing the count by one each way.
    m->setChecked(0, false);
    QCOMPARE(m->checkedCount(), 3);
    m->setChecked(1, true);
    QCOMPARE(m->checkedCount(), 4);
    QCOMPARE(m->checkedRows(), (QList<int>{1, 2, 3, 5}));

    m->invertAll();
    QCOMPARE(m->checkedCount(), 2);
    // Inverting again gives the rows outside {1, 2, 3, 5}: 0 and 4.
    QCOMPARE(m->checkedRows(), (QList<int>{0, 4}));

    m->checkAll();
    QCOMPARE(m->checkedCount(), 6);
    QCOMPARE(m->checkedRows().size(), 6);
    m->clearAll();
    QCOMPARE(m->checkedCount(), 0);
    QVERIFY(m->checkedRows().isEmpty());
    QVERIFY(m->checkedKeys().isEmpty());
    // The last signal carries the count 0.
    QCOMPARE(counts.last().first().toInt(), 0);

    // setData with the check role is what a plain delegate uses.
    QVERIFY(m->setData(m->index(2, 0), Qt::Checked, Qt::CheckStateRole));
    // Row 2 in code order is K3, and checkedKeys returns key values, here itemid 3.
    QCOMPARE(m->checkedKeys(), (QVariantList{3}));
    // Only column 0 takes a check, so setData elsewhere returns false and changes nothing.
    QVERIFY(!m->setData(m->index(2, 1), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(m->checkedCount(), 1);
}

void tst_SqlListModel::checkAllOnMillionRowsRunsNoQuery()
{
    SqlListModel m(db());
    m.setQuery(QStringLiteral("id,code"), QStringLiteral("big"), {}, {}, QStringLiteral("id asc"));
    m.setColumns({{QStringLiteral("code"), QStringLiteral("编号"), 90, ListColumn::Left, true, {}},
                  {QStringLiteral("id"), QString(), 0, ListColumn::Left, false, {}}});
    m.setKeyField(QStringLiteral("id"));
    m.setCheckable(true);
    QVERIFY(m.refresh());
    // The query and page counts before the commands; none of the commands below may read rows.
    const int queries = m.queryCount();
    const int pages = m.cachedPageCount();

    QElapsedTimer t;
    t.start();
    m.checkAll();
    QCOMPARE(m.checkedCount(), kBigRows);
    m.setChecked(10, false);
    m.invertAll();
    // Everything except row 10, then inverted, leaves only row 10 checked.
    QCOMPARE(m.checkedCount(), 1);
    QVERIFY(m.isChecked(10));
    m.invertAll();
    QCOMPARE(m.checkedCount(), kBigRows - 1);
    m.clearAll();
    QCOMPARE(m.checkedCount(), 0);
    // Inverting from nothing checks all the million rows.
    m.invertAll();
    QCOMPARE(m.checkedCount(), kBigRows);
    qInfo("check commands on %d rows: %lld ms", kBigRows, t.elapsed());
    QCOMPARE(m.queryCount(), queries); // nothing was read for them
    QCOMPARE(m.cachedPageCount(), pages);
    QVERIFY(m.isChecked(kBigRows - 1));
}

void tst_SqlListModel::checksSurviveSortAndABatchRefresh()
{
    SqlListModel *m = smallModel();
    // K2 (itemid 2) and K5 (itemid 5)
    m->setChecked(1, true);
    m->setChecked(4, true);
    m->toggleSort(2); // amount descending: K3 K1 K6 K2 K4 K5
    QCOMPARE(m->value(3, QStringLiteral("code")).toString(), QStringLiteral("K2"));
    // K2 and K5 moved to rows 3 and 5 and are still checked: checks follow keys, not row numbers.
    QVERIFY(m->isChecked(3));
    QVERIFY(m->isChecked(5));
    QCOMPARE(m->checkedRows(), (QList<int>{3, 5}));
    QCOMPARE(m->checkedKeys(), (QVariantList{2, 5}));
    m->invalidateCache(); // a row changed in place
    QCOMPARE(m->checkedRows(), (QList<int>{3, 5}));

    // After a batch: the rows it left checked stay checked (those still listed), no others.
    const QVariantList before = m->checkedKeys();
    // refreshChecking reloads, then checks again those of the given keys that are still listed.
    QVERIFY(m->refreshChecking(before));
    QCOMPARE(m->checkedRows(), (QList<int>{3, 5}));
    QCOMPARE(m->checkedCount(), 2);
    // Deleting K5 leaves only one of the two keys to check again.
    exec(QStringLiteral("delete from items where itemid=5"));
    QSignalSpy counts(m, &SqlListModel::checkedCountChanged);
    QVERIFY(m->refreshChecking(before));
    QCOMPARE(m->rowCount(), 5);
    QCOMPARE(m->checkedCount(), 1);
    // The whole reload emits one count signal.
    QCOMPARE(counts.size(), 1);
    QCOMPARE(m->checkedKeys(), (QVariantList{2}));

    // From "all but one": a row new to the list comes in unchecked.
    m->checkAll();
    m->setChecked(0, false); // K3
    const QVariantList all = m->checkedKeys();
    // With five rows in amount order (K3 K1 K6 K2 K4), everything except K3 gives keys 1, 6, 2 and
    // 4 in list order.
    QCOMPARE(all, (QVariantList{1, 6, 2, 4}));
    exec(QStringLiteral("delete from items where itemid=1"));
    exec(QStringLiteral("insert into items values(7,'K7','new','1','')"));
    // K1 is gone and K7 is new. Only 6, 2 and 4 are checked again, and K7 stays unchecked although
    // the state came from checkAll.
    QVERIFY(m->refreshChecking(all));
    QCOMPARE(m->rowCount(), 5);
    QCOMPARE(m->checkedCount(), 3);
    QCOMPARE(m->checkedKeys(), (QVariantList{6, 2, 4})); // amount descending: K3 K6 K2 K4 K7
    QVERIFY(!m->isKeyChecked(7));
    QVERIFY(!m->isKeyChecked(3));
}

void tst_SqlListModel::reloadClearsEveryCheck_data()
{
    QTest::addColumn<QString>("checks");
    QTest::addColumn<QString>("reload");
    // Each way of checking meets each way of reloading: twelve rows.
    for (const char *checks : {"rows", "all", "all but one", "inverted rows"}) {
        for (const char *reload : {"refresh", "new condition", "counted in the background"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(checks), QLatin1String(reload))))
                << QString::fromLatin1(checks) << QString::fromLatin1(reload);
    }
}

// A reload shows the rows as they now are, none of them checked: a batch command after it
// must not act on rows the operator never saw checked, and rows saved meanwhile come in
// unchecked even after "全选".
void tst_SqlListModel::reloadClearsEveryCheck()
{
    QFETCH(QString, checks);
    QFETCH(QString, reload);
    SqlListModel *m = smallModel();
    // The background count mode must clear the checks as a plain refresh does.
    if (reload == QLatin1String("counted in the background"))
        m->setCountInBackground(true);
    if (checks == QLatin1String("rows")) {
        m->setChecked(1, true);
        m->setChecked(4, true);
    } else if (checks == QLatin1String("all")) {
        m->checkAll();
    } else if (checks == QLatin1String("all but one")) {
        m->checkAll();
        m->setChecked(2, false);
    } else {
        m->setChecked(0, true);
        m->invertAll();
    }
    QVERIFY(m->checkedCount() > 0);
    QSignalSpy counts(m, &SqlListModel::checkedCountChanged);

    // A row saved after the checks, with code K0, which sorts first.
    exec(QStringLiteral("insert into items values(7,'K0','new','1','')"));
    if (reload == QLatin1String("new condition"))
        m->setCondition(QStringLiteral(" and itemid<>?"), {3});
    QVERIFY2(m->refresh(), qPrintable(m->lastError()));
    QCOMPARE(m->rowCount(), reload == QLatin1String("new condition") ? 6 : 7);
    QCOMPARE(m->checkedCount(), 0);
    QVERIFY(m->checkedRows().isEmpty());
    QVERIFY(m->checkedKeys().isEmpty());
    QVERIFY(!m->isKeyChecked(7));
    for (int row = 0; row < m->rowCount(); ++row) {
        QVERIFY(!m->isChecked(row));
        QCOMPARE(m->data(m->index(row, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    }
    // At least one count signal, and the last one carries 0.
    QVERIFY(!counts.isEmpty());
    QCOMPARE(counts.last().first().toInt(), 0);

    // Checking again starts from nothing.
    m->setChecked(0, true);
    QCOMPARE(m->checkedCount(), 1);
    // Row 0 is K0, the new row with key 7.
    QCOMPARE(m->checkedKeys(), (QVariantList{7}));
}

// A read that fails leaves an empty list, not the rows of the last good read (which would
// stand for the new condition) nor blank rows that cannot be read.
void tst_SqlListModel::failedReloadLeavesNoRows()
{
    // Both count modes must leave the list empty on failure.
    for (bool background : {false, true}) {
        SqlListModel *m = smallModel();
        m->setCountInBackground(background);
        QCOMPARE(m->rowCount(), 6);
        // Everything is checked beforehand, so the clearing can be seen.
        m->checkAll();
        QSignalSpy totals(m, &SqlListModel::totalChanged);
        // A column that does not exist makes every read under this condition fail.
        m->setCondition(QStringLiteral(" and nosuchcolumn=?"), {1});
        QVERIFY(!m->refresh());
        QVERIFY(m->lastError().contains(QLatin1String("nosuchcolumn")));
        QCOMPARE(m->rowCount(), 0);
        QCOMPARE(m->checkedCount(), 0);
        QVERIFY(m->checkedRows().isEmpty());
        // Exactly one totalChanged, carrying 0.
        QCOMPARE(totals.size(), 1);
        QCOMPARE(totals.first().first().toInt(), 0);

        // The next good read shows its rows again.
        m->setCondition(QStringLiteral(" and itemid<=?"), {2});
        QVERIFY(m->refresh());
        // itemid <= 2 lists K1 and K2.
        QCOMPARE(columnValues(*m, QStringLiteral("code")), (QStringList{"K1", "K2"}));
    }
}

void tst_SqlListModel::checkedRowsComeInListOrder()
{
    SqlListModel *m = smallModel();
    m->setChecked(0, true); // K1 b
    m->setChecked(2, true); // K3 a
    m->setChecked(5, true); // K6 C3
    m->toggleSort(1); // name ascending: a A2 b B c C3
    // Name ascending puts K3 (a) at row 0, K1 (b) at row 2 and K6 (C3) at row 5. Keys come out in
    // list order: 3, 1, 6.
    QCOMPARE(m->checkedKeys(), (QVariantList{3, 1, 6}));
    QCOMPARE(m->checkedRows(), (QList<int>{0, 2, 5}));
    m->toggleSort(1); // descending
    QCOMPARE(m->checkedKeys(), (QVariantList{6, 1, 3}));
}

void tst_SqlListModel::largeRangeCheck()
{
    SqlListModel m(db());
    QAbstractItemModelTester tester(&m, kReportToTest);
    m.setQuery(QStringLiteral("id,name,qty"), QStringLiteral("mid"), {}, {}, QStringLiteral("id asc"));
    m.setColumns({{QStringLiteral("name"), QStringLiteral("名称"), 90, ListColumn::Left, true, {}},
                  {QStringLiteral("id"), QString(), 0, ListColumn::Left, false, {}}});
    m.setKeyField(QStringLiteral("id"));
    m.setCheckable(true);
    QVERIFY(m.refresh());
    // Rows 100 to 15099 inclusive: 15000 rows.
    m.setCheckedRange(100, 15099, true);
    QCOMPARE(m.checkedCount(), 15000);
    const QList<int> rows = m.checkedRows();
    QCOMPARE(rows.size(), 15000);
    QCOMPARE(rows.first(), 100);
    QCOMPARE(rows.last(), 15099);
    QVERIFY(!m.isChecked(99) && m.isChecked(100) && m.isChecked(15099) && !m.isChecked(15100));
    // Listing 15000 checked rows keeps within the page cache limit.
    QVERIFY(m.cachedPageCount() <= SqlListModel::kMaxCachedPages);

    // Many checks, then rows removed by a batch: ids 101..15100 were checked, 10001.. go.
    exec(QStringLiteral("create temp table midcopy as select * from mid"));
    m.setQuery(QStringLiteral("id,name,qty"), QStringLiteral("temp.midcopy"), {}, {}, QStringLiteral("id asc"));
    QVERIFY(m.refresh());
    m.setCheckedRange(100, 15099, true);
    const QVariantList checked = m.checkedKeys();
    exec(QStringLiteral("delete from temp.midcopy where id>10000"));
    QVERIFY(m.refreshChecking(checked));
    // Checked ids 101 to 15100 with every id above 10000 removed leaves 101 to 10000: 9900 keys.
    QCOMPARE(m.checkedCount(), 9900);
    QCOMPARE(m.checkedKeys().first().toInt(), 101);
    exec(QStringLiteral("drop table temp.midcopy"));
    m.setQuery(QStringLiteral("id,name,qty"), QStringLiteral("mid"), {}, {}, QStringLiteral("id asc"));
    // Setting a new source and refreshing clears every check.
    QVERIFY(m.refresh());
    QCOMPARE(m.checkedCount(), 0);

    m.setCheckedRange(0, kMidRows - 1, false); // the whole list: no loop needed
    QCOMPARE(m.checkedCount(), 0);
    // The range is cut to the list, so -5 to kMidRows + 5 checks all 20,000 rows.
    m.setCheckedRange(-5, kMidRows + 5, true);
    QCOMPARE(m.checkedCount(), kMidRows);

    // Ranges of a sorted list, before and after the order was ranked.
    auto expectRows = [&](int first, int last) {
        QList<int> want;
        for (int r = first; r <= last; ++r)
            want << r;
        QCOMPARE(m.checkedRows(), want);
        for (int r : {first, last})
            QVERIFY(m.isKeyChecked(m.keyAt(r)));
    };
    m.clearAll();
    // Name ascending; this range is checked before any ranking.
    m.toggleSort(0);
    m.setCheckedRange(10, 2009, true);
    expectRows(10, 2009);
    m.clearAll();
    // Reading the middle row makes the model rank the order first.
    m.value(kMidRows / 2, QStringLiteral("id"));
    QVERIFY(m.usesOrderSnapshot());
    m.setCheckedRange(3000, 12999, true);
    expectRows(3000, 12999);
}

void tst_SqlListModel::rowBackgrounds()
{
    SqlListModel *m = smallModel();
    // The totals row is the one whose code is K5, row 4.
    m->setTotalsRowPredicate(
        [m](int row) { return m->value(row, QStringLiteral("code")).toString() == QLatin1String("K5"); });
    auto bg = [m](int row, int column = 0) { return m->data(m->index(row, column), Qt::BackgroundRole); };
    // Even rows have no background; odd rows get kOddRowColor in every column.
    QCOMPARE(bg(0), QVariant());
    QCOMPARE(bg(1).value<QColor>(), SqlListModel::kOddRowColor);
    QCOMPARE(bg(2), QVariant());
    QCOMPARE(bg(3, 2).value<QColor>(), SqlListModel::kOddRowColor);
    // Row 4 is even, but as a totals row it gets kTotalsRowColor.
    QCOMPARE(bg(4).value<QColor>(), SqlListModel::kTotalsRowColor);
    m->setChecked(3, true);
    m->setChecked(2, true);
    QCOMPARE(bg(3).value<QColor>(), SqlListModel::kCheckedRowColor); // checked wins over odd
    QCOMPARE(bg(2, 3).value<QColor>(), SqlListModel::kCheckedRowColor);
    m->checkAll();
    // A check also beats the totals color.
    QCOMPARE(bg(4).value<QColor>(), SqlListModel::kCheckedRowColor);
    QCOMPARE(SqlListModel::kOddRowColor, QColor(0xFF, 0xFF, 0xE1));
    QCOMPARE(SqlListModel::kCheckedRowColor, QColor(Qt::cyan));
}

void tst_SqlListModel::hiddenValuesAndColumnOrder()
{
    SqlListModel *m = smallModel();
    // The hidden key moves behind the shown columns.
    QCOMPARE(m->columnCount(), 4);
    QCOMPARE(m->columns().at(0).field, QStringLiteral("code"));
    QCOMPARE(m->columns().at(1).field, QStringLiteral("name"));
    QCOMPARE(m->columns().at(2).field, QStringLiteral("amount"));
    QCOMPARE(m->columns().at(3).field, QStringLiteral("itemid"));
    // columnOf matches fields without case.
    QCOMPARE(m->columnOf(QStringLiteral("ITEMID")), 3);
    QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("名称"));
    // The column's left or right alignment is combined with vertical centering.
    QCOMPARE(m->data(m->index(0, 2), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    QCOMPARE(m->data(m->index(0, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));

    // The hidden column still holds data: row 1 is K2, itemid 2.
    QCOMPARE(m->data(m->index(1, 3)).toString(), QStringLiteral("2"));
    QCOMPARE(m->keyAt(1).toInt(), 2);
    // Any field of the select is readable, shown or not, also with a table prefix.
    QCOMPARE(m->value(1, QStringLiteral("note")).toString(), QStringLiteral("O'Neil"));
    QCOMPARE(m->value(1, QStringLiteral("a.note")).toString(), QStringLiteral("O'Neil"));
    // An unknown field and a row past the end both give an invalid QVariant.
    QCOMPARE(m->value(1, QStringLiteral("nosuchfield")), QVariant());
    QCOMPARE(m->value(99, QStringLiteral("note")), QVariant());
    QVERIFY(!m->data(m->index(0, 0)).toString().isEmpty());
    // The key set by setKeyField is appended to the base order with its direction.
    QCOMPARE(m->selectStatement(), QStringLiteral("select * from items where 1=1 order by code asc,itemid asc"));
}

void tst_SqlListModel::bindValuesCarryQuotesAndPercent_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QVariantList>("binds");
    QTest::addColumn<QStringList>("codes");
    // The value is bound, so its quote needs no escaping.
    QTest::newRow("quote") << QStringLiteral(" and note=?") << QVariantList{QStringLiteral("O'Neil")}
                           << QStringList{"K2"};
    QTest::newRow("quote inside like") << QStringLiteral(" and note like ?") << QVariantList{QStringLiteral("%'s%")}
                                       << QStringList{"K5"};
    // In SQL this is escape '\'. The bind %\%% matches notes that contain a literal percent: 100%,
    // 50% off and it's 5%.
    QTest::newRow("literal percent") << QStringLiteral(" and note like ? escape '\\'")
                                     << QVariantList{QStringLiteral("%\\%%")} << QStringList{"K3", "K4", "K5"};
    QTest::newRow("percent taken literally by =")
        << QStringLiteral(" and note=?") << QVariantList{QStringLiteral("100%")} << QStringList{"K3"};
    // The placeholders take the binds in order.
    QTest::newRow("two placeholders") << QStringLiteral(" and (note like ? or name=?)")
                                      << QVariantList{QStringLiteral("%off"), QStringLiteral("c")}
                                      << QStringList{"K4", "K5"};
    // Bound, the value compares as plain text, and no note has it.
    QTest::newRow("no row") << QStringLiteral(" and note=?") << QVariantList{QStringLiteral("' or 1=1 --")}
                            << QStringList{};
}

void tst_SqlListModel::bindValuesCarryQuotesAndPercent()
{
    QFETCH(QString, condition);
    QFETCH(QVariantList, binds);
    QFETCH(QStringList, codes);
    SqlListModel *m = smallModel();
    // A check before the condition changes; the refresh clears it.
    m->setChecked(0, true);
    m->setCondition(condition, binds);
    QVERIFY2(m->refresh(), qPrintable(m->lastError()));
    QCOMPARE(m->rowCount(), codes.size());
    QCOMPARE(columnValues(*m, QStringLiteral("code")), codes);
    // Pruning checks and walking checked rows use the same binds.
    m->checkAll();
    QCOMPARE(m->checkedRows().size(), codes.size());
    // The sort is applied, then the refresh must run the same condition with the same binds again.
    m->toggleSort(2);
    QVERIFY(m->refresh());
    QCOMPARE(m->rowCount(), codes.size());
}

void tst_SqlListModel::refreshReportsSqlErrors()
{
    SqlListModel m(db());
    QAbstractItemModelTester tester(&m, kReportToTest);
    // Only fields and source are given.
    m.setQuery(QStringLiteral("*"), QStringLiteral("no_such_table"));
    m.setColumns(smallColumns());
    QVERIFY(!m.refresh());
    QVERIFY(m.lastError().contains(QLatin1String("no_such_table")));
    QCOMPARE(m.rowCount(), 0);

    // Counting works but the order is wrong: the first page cannot be read.
    SqlListModel bad(db());
    QAbstractItemModelTester badTester(&bad, kReportToTest);
    bad.setQuery(QStringLiteral("*"), QStringLiteral("items"), {}, {}, QStringLiteral("nosuchcolumn asc"));
    bad.setColumns(smallColumns());
    QSignalSpy failed(&bad, &SqlListModel::queryFailed);
    QVERIFY(!bad.refresh());
    QVERIFY(bad.lastError().contains(QLatin1String("nosuchcolumn")));
    // queryFailed may arrive later, so the spy is polled.
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(bad.data(bad.index(0, 0)), QVariant()); // a failed page is not re-read for every cell
    QCoreApplication::processEvents();
    // Even after events are processed, the signal has still come only once.
    QCOMPARE(failed.size(), 1);

    // With open set to false, an unregistered connection name gives an invalid connection, and
    // refresh must fail.
    SqlListModel closed(QSqlDatabase::database(QStringLiteral("not_a_connection"), false));
    QAbstractItemModelTester closedTester(&closed, kReportToTest);
    QVERIFY(!closed.refresh());
}

void tst_SqlListModel::refreshFollowsInsertsAndDeletes()
{
    SqlListModel *m = smallModel();
    QSignalSpy inserted(m, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(m, &QAbstractItemModel::rowsRemoved);
    QSignalSpy totals(m, &SqlListModel::totalChanged);
    QCOMPARE(m->value(5, QStringLiteral("code")).toString(), QStringLiteral("K6"));
    // Rows read while the count changes (the model checker reads the row before the new
    // ones) must not leave the new rows unreadable afterwards.
    connect(m, &QAbstractItemModel::rowsAboutToBeInserted, m,
            [m](const QModelIndex &, int first, int) { m->data(m->index(first - 1, 0)); });
    exec(QStringLiteral("insert into items values(7,'K0','new','1','')"));
    QVERIFY(m->refresh());
    QCOMPARE(m->rowCount(), 7);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(totals.last().first().toInt(), 7);
    QCOMPARE(m->value(0, QStringLiteral("code")).toString(), QStringLiteral("K0")); // no stale page
    QCOMPARE(columnValues(*m, QStringLiteral("code")), (QStringList{"K0", "K1", "K2", "K3", "K4", "K5", "K6"}));
    exec(QStringLiteral("delete from items where itemid in (1,2,3)"));
    QVERIFY(m->refresh());
    QCOMPARE(m->rowCount(), 4);
    // The three deleted rows are removed in one signal.
    QCOMPARE(removed.size(), 1);
    QCOMPARE(columnValues(*m, QStringLiteral("code")), (QStringList{"K0", "K4", "K5", "K6"}));

    // invalidateCache re-reads a changed row without counting again.
    exec(QStringLiteral("update items set name='changed' where itemid=4"));
    // The cached page still holds the old name, B, until invalidateCache.
    QCOMPARE(m->value(1, QStringLiteral("name")).toString(), QStringLiteral("B"));
    m->invalidateCache();
    QCOMPARE(m->value(1, QStringLiteral("name")).toString(), QStringLiteral("changed"));
}

// A row changed so that it no longer meets the condition keeps its place with its new values
// until the next reload: no row count that disagrees with the rows, no blank row.
void tst_SqlListModel::keptRowStaysWhenItLeavesTheCondition()
{
    SqlListModel *m = smallModel();
    m->setCondition(QStringLiteral(" and note<>?"), {QStringLiteral("gone")});
    QVERIFY(m->refresh());
    QCOMPARE(m->rowCount(), 6);
    m->setChecked(1, true); // K2
    m->setChecked(3, true); // K4
    // K2 now fails note<>'gone'.
    exec(QStringLiteral("update items set note='gone', name='moved' where itemid=2"));
    QSignalSpy totals(m, &SqlListModel::totalChanged);
    // keepRow takes the key and re-reads that row in place.
    QVERIFY(m->keepRow(2));
    QCOMPARE(m->rowCount(), 6);
    // The count stays 6, so no totalChanged is emitted.
    QVERIFY(totals.isEmpty());
    QCOMPARE(columnValues(*m, QStringLiteral("code")), (QStringList{"K1", "K2", "K3", "K4", "K5", "K6"}));
    QCOMPARE(m->value(1, QStringLiteral("name")).toString(), QStringLiteral("moved"));
    QCOMPARE(m->rowOfKey(2), 1);
    QCOMPARE(m->checkedKeys(), (QVariantList{2, 4}));

    // Sorted, walked and checked like any other row.
    m->toggleSort(1); // name ascending: a A2 B c C3 moved
    // Its new name, moved, sorts last.
    QCOMPARE(m->rowOfKey(2), 5);
    QCOMPARE(m->value(5, QStringLiteral("code")).toString(), QStringLiteral("K2"));
    // K4 (B) is at row 2 and K2 at row 5; both are still checked.
    QCOMPARE(m->checkedRows(), (QList<int>{2, 5}));
    m->checkAll();
    QCOMPARE(m->checkedRows().size(), 6);

    // A second kept row; then a reload lists by the condition alone.
    exec(QStringLiteral("update items set note='gone' where itemid=5"));
    QVERIFY(m->keepRow(5));
    QCOMPARE(m->rowCount(), 6);
    QVERIFY(m->refresh());
    // The refresh lists by the condition alone, so K2 and K5 leave.
    QCOMPARE(m->rowCount(), 4);
    QCOMPARE(m->rowOfKey(2), -1);
    QCOMPARE(m->rowOfKey(5), -1);
}

void tst_SqlListModel::countInBackgroundShowsTheFirstPageAtOnce()
{
    SqlListModel m(db());
    QAbstractItemModelTester tester(&m, kReportToTest);
    m.setQuery(QStringLiteral("id,name,qty"), QStringLiteral("mid"), {}, {}, QStringLiteral("id asc"));
    m.setColumns({{QStringLiteral("name"), QStringLiteral("名称"), 90, ListColumn::Left, true, {}},
                  {QStringLiteral("qty"), QStringLiteral("数量"), 90, ListColumn::Right, true, {}},
                  {QStringLiteral("id"), QString(), 0, ListColumn::Left, false, {}}});
    m.setKeyField(QStringLiteral("id"));
    m.setCountInBackground(true);
    QSignalSpy finished(&m, &SqlListModel::countFinished);

    // A refresh replaced before its count arrives: only the last one's count is taken.
    m.setCondition(QStringLiteral(" and id<=?"), {5000});
    QVERIFY(m.refresh());
    QVERIFY(m.isCounting());
    m.setCondition(QStringLiteral(" and id>?"), {300});
    QVERIFY(m.refresh());
    QVERIFY(m.isCounting());
    // Until the count arrives, rowCount is the first screen.
    QCOMPARE(m.rowCount(), SqlListModel::kDefaultScreenRows);
    QCOMPARE(m.cachedRowCount(), SqlListModel::kDefaultScreenRows);
    // id > 300 starts at 301.
    QCOMPARE(m.value(0, QStringLiteral("id")).toInt(), 301);
    // Sorting before the count arrives keeps it.
    m.toggleSort(1); // qty, largest first
    // qty is x%97, so its largest value is 96.
    QCOMPARE(m.value(0, QStringLiteral("qty")).toInt(), 96);

    QVERIFY(finished.wait());
    QTest::qWait(100); // the replaced count, if it comes later, changes nothing
    QCOMPARE(finished.size(), 1);
    // kMidRows - 300 = 19700 rows pass id > 300.
    QCOMPARE(finished.first().first().toInt(), kMidRows - 300);
    QVERIFY(!m.isCounting());
    QCOMPARE(m.rowCount(), kMidRows - 300);
    // The last row is read with the real total (backwards from the end).
    QCOMPARE(m.value(m.rowCount() - 1, QStringLiteral("qty")).toInt(), 0);
    // The last rows have qty 0, with ties by id ascending. The highest multiple of 97 up to 20000
    // is 97 * 206 = 19982.
    QCOMPARE(m.value(m.rowCount() - 1, QStringLiteral("id")).toInt(), 97 * (kMidRows / 97));

    // A list within one page is complete at once.
    m.setCondition(QStringLiteral(" and id<=?"), {10});
    QVERIFY(m.refresh());
    QVERIFY(!m.isCounting());
    QCOMPARE(m.rowCount(), 10);
}

void tst_SqlListModel::countInBackgroundFailureKeepsTheFirstPage()
{
    // The worker has a connection of its own: a temporary table of this one is not there.
    exec(QStringLiteral("create temp table if not exists tempmid as select * from mid"));
    SqlListModel m(db());
    QAbstractItemModelTester tester(&m, kReportToTest);
    m.setQuery(QStringLiteral("id,name"), QStringLiteral("tempmid"), {}, {}, QStringLiteral("id asc"));
    m.setColumns({{QStringLiteral("name"), QStringLiteral("名称"), 90, ListColumn::Left, true, {}},
                  {QStringLiteral("id"), QString(), 0, ListColumn::Left, false, {}}});
    m.setKeyField(QStringLiteral("id"));
    m.setCountInBackground(true);
    QSignalSpy finished(&m, &SqlListModel::countFinished);
    QSignalSpy failed(&m, &SqlListModel::queryFailed);
    QVERIFY(m.refresh());
    // countFinished still fires after the worker fails.
    QVERIFY(finished.wait());
    QCOMPARE(failed.size(), 1);
    QVERIFY(m.lastError().contains(QLatin1String("tempmid")));
    QVERIFY(!m.isCounting());
    // The list keeps the first screen read by this connection, where the temporary table exists.
    QCOMPARE(m.rowCount(), SqlListModel::kDefaultScreenRows);
    QCOMPARE(m.value(SqlListModel::kDefaultScreenRows - 1, QStringLiteral("id")).toInt(),
             SqlListModel::kDefaultScreenRows);
    exec(QStringLiteral("drop table temp.tempmid"));
}

// Provides the QCoreApplication that the signal waits and event processing above need.
QTEST_GUILESS_MAIN(tst_SqlListModel)
#include "tst_SqlListModel.moc"
