/*
 * Tests ListView and ListWindow over SqlListModel on a local SQLite database. initTestCase fills a
 * million-row table once for the scrolling test. Before each test, init rebuilds a 40-row rooms
 * table and a new window, and cleanup deletes the window. Most tests install a model from
 * newModel, show and reload the window, then drive the view with real mouse and key events at
 * points found by checkBoxPoint and textPoint. They then check checked rows, selection and the
 * window's status labels. Model rows are 0-based, while currentRowNumber and the labels count from
 * 1.
 */
#include "TestSupport.h"

#include "lists/SqlListModel.h"
#include "lists/ui/ListView.h"
#include "lists/ui/ListWindow.h"
#include "store/ProgramFolder.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace qelvo;

class tst_ListView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void viewSetup();
    void checkBoxClickChecksAllSelectedRows();
    void checkBoxClickOutsideSelectionTouchesOneRow();
    void clickOnTextSelectsWithoutChecking();
    void doubleClickOnCheckBoxIsNoOpen();
    void spaceKey_data();
    void spaceKey();
    void headerClickSortsAndFlips();
    void f5Refreshes();
    void statusTexts();
    void statusWithoutCheckBoxes();
    void listReadFailureIsShownAndLogged();
    void contextMenuCommands();
    void escClosesTheWindow();
    void escClosesTheSubWindowFrame();
    void minimumSize();
    void batchTargets();
    void millionRowsScrollToEnd();

private:
    QSqlDatabase db() const { return QSqlDatabase::database(m_conn); }
    void exec(const QString &sql);
    SqlListModel *newModel(bool checkable = true);
    QPoint checkBoxPoint(ListView *view, int row) const;
    QPoint textPoint(ListView *view, int row) const;
    void selectRows(ListView *view, int first, int last, int current);

    // Holds view.db for the whole run, so both tables outlive every test function.
    QTemporaryDir m_dir;
    QString m_conn = QStringLiteral("tst_ListView");
    ListWindow *m_window = nullptr;
    // The rooms row count that status and refresh checks compare against.
    static constexpr int kRows = 40;
};

void tst_ListView::exec(const QString &sql)
{
    QSqlQuery q(db());
    QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
}

// Each row is written once here: x runs from 1 to 1000000, code is printf('B%07d',x) and amount is
// x*7919 mod 100000 with x mod 100 as cents. For example, x=1 gives "B0000001" and "7919.01", and
// x=13 gives "2947.13".
void tst_ListView::initTestCase()
{
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_conn);
    d.setDatabaseName(m_dir.filePath(QStringLiteral("view.db")));
    QVERIFY(d.open());
    exec(QStringLiteral("pragma journal_mode=wal"));
    exec(QStringLiteral("pragma synchronous=normal"));
    exec(QStringLiteral("create table big(id integer primary key, code text, amount text)"));
    exec(QStringLiteral("with recursive c(x) as (select 1 union all select x+1 from c where x<1000000) "
                        "insert into big select x, printf('B%07d',x), printf('%d.%02d',(x*7919)%100000,x%100) from c"));
}

void tst_ListView::cleanupTestCase()
{
    QSqlDatabase::database(m_conn).close();
    QSqlDatabase::removeDatabase(m_conn);
}

void tst_ListView::init()
{
    // Dropping and recreating the table undoes the previous test's inserts and deletes, so each
    // test sees exactly kRows rows.
    exec(QStringLiteral("drop table if exists rooms"));
    exec(QStringLiteral("create table rooms(goodsid integer primary key, tablecode text, name text, price text)"));
    // One transaction commits all 40 inserts at once.
    QVERIFY(db().transaction());
    QSqlQuery q(db());
    q.prepare(QStringLiteral("insert into rooms values(?,?,?,?)"));
    for (int i = 1; i <= kRows; ++i) {
        q.addBindValue(i);
        // Codes run from R001 to R040; odd names are lower case ("room1") and even ones
        // capitalised ("Room2"). The price is (i*37) mod 101, so i=1 gives 37 and i=3 gives 10.
        q.addBindValue(QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')));
        q.addBindValue(i % 2 ? QStringLiteral("room%1").arg(i) : QStringLiteral("Room%1").arg(i));
        q.addBindValue(QString::number((i * 37) % 101));
        QVERIFY(q.exec());
    }
    QVERIFY(db().commit());
    m_window = new ListWindow;
    m_window->resize(900, 600);
}

void tst_ListView::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

SqlListModel *tst_ListView::newModel(bool checkable)
{
    // The tester is parented to the model and fails the current test whenever a model signal
    // breaks the item model rules.
    auto *m = new SqlListModel(db());
    new QAbstractItemModelTester(m, QAbstractItemModelTester::FailureReportingMode::QtTest, m);
    m->setQuery(QStringLiteral("*"), QStringLiteral("rooms"), {}, {}, QStringLiteral("tablecode asc"));
    // Three shown columns, plus goodsid as the key, hidden with width 0. Sorting by tablecode puts
    // goodsid r+1 in row r.
    m->setColumns({{QStringLiteral("tablecode"), QStringLiteral("房号"), 90, ListColumn::Left, true, {}},
                   {QStringLiteral("name"), QStringLiteral("名称"), 150, ListColumn::Left, true, {}},
                   {QStringLiteral("price"), QStringLiteral("单价"), 70, ListColumn::Right, true, {}},
                   {QStringLiteral("goodsid"), QString(), 0, ListColumn::Left, false, {}}});
    m->setKeyField(QStringLiteral("goodsid"));
    m->setCheckable(checkable);
    return m;
}

// Scans the middle line of the cell from left to right for the first point on the check box, then
// steps 3 pixels inward so the click does not land on the box's edge. A null point means no box
// was found, which callers check with isNull.
QPoint tst_ListView::checkBoxPoint(ListView *view, int row) const
{
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    for (int x = cell.left(); x < cell.right(); ++x) {
        const QPoint p(x, cell.center().y());
        if (view->isOnCheckBox(p))
            return p + QPoint(3, 0);
    }
    return {};
}

QPoint tst_ListView::textPoint(ListView *view, int row) const
{
    // The name column is away from column 0's check box, so a click here never toggles a check.
    return view->visualRect(view->model()->index(row, 1)).center();
}

void tst_ListView::selectRows(ListView *view, int first, int last, int current)
{
    // The current index is moved with NoUpdate, so it leaves the selection alone and may lie
    // inside or outside the rows selected next.
    view->selectionModel()->setCurrentIndex(view->model()->index(current, 0), QItemSelectionModel::NoUpdate);
    // The range spans columns 0 to 3 and, with Rows, selects whole rows.
    const QItemSelection sel(view->model()->index(first, 0), view->model()->index(last, 3));
    view->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void tst_ListView::viewSetup()
{
    m_window->setListModel(newModel());
    m_window->show();
    m_window->reload();
    ListView *v = m_window->listView();
    QCOMPARE(v->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(v->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(v->columnWidth(0), 90);
    QCOMPARE(v->columnWidth(1), 150);
    QVERIFY(!v->isColumnHidden(2));
    QVERIFY(v->isColumnHidden(3)); // the key travels hidden after the shown columns
    QCOMPARE(v->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(v->palette().color(QPalette::Active, QPalette::Highlight), SqlListModel::kCheckedRowColor);
    // currentRowNumber counts from 1, so 1 is model row 0.
    QCOMPARE(v->currentRowNumber(), 1); // loading selects the first row

    // Widths the user set survive a refresh and a sort.
    v->setColumnWidth(1, 222);
    m_window->reload();
    v->listModel()->toggleSort(2);
    QCOMPARE(v->columnWidth(1), 222);
    QVERIFY(v->isColumnHidden(3));
}

void tst_ListView::checkBoxClickChecksAllSelectedRows()
{
    m_window->setListModel(newModel());
    m_window->show();
    m_window->reload();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    ListView *v = m_window->listView();
    SqlListModel *m = v->listModel();
    selectRows(v, 2, 5, 2);

    const QPoint box = checkBoxPoint(v, 3);
    QVERIFY(!box.isNull());
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, box);
    QCOMPARE(m->checkedRows(), (QList<int>{2, 3, 4, 5}));
    QCOMPARE(m->checkedCount(), 4);
    QCOMPARE(v->selectedRowRanges(), (QList<QPair<int, int>>{{2, 5}})); // selection kept

    // Row 4 was checked too, so clicking it unchecks all four.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, checkBoxPoint(v, 4));
    QCOMPARE(m->checkedCount(), 0);

    // A mixed selection takes the clicked row's new state.
    m->setChecked(2, true);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, checkBoxPoint(v, 5));
    QCOMPARE(m->checkedRows(), (QList<int>{2, 3, 4, 5}));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, checkBoxPoint(v, 2));
    QCOMPARE(m->checkedCount(), 0);
}

void tst_ListView::checkBoxClickOutsideSelectionTouchesOneRow()
{
    m_window->setListModel(newModel());
    m_window->show();
    m_window->reload();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    ListView *v = m_window->listView();
    selectRows(v, 2, 5, 2);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, checkBoxPoint(v, 8));
    // Row 8 lies outside the selection of rows 2 to 5, so only row 8 changes.
    QCOMPARE(v->listModel()->checkedRows(), (QList<int>{8}));

    // One selected row: only the clicked row changes, count +1 / -1.
    selectRows(v, 1, 1, 1);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, checkBoxPoint(v, 1));
    QCOMPARE(v->listModel()->checkedRows(), (QList<int>{1, 8}));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, checkBoxPoint(v, 1));
    QCOMPARE(v->listModel()->checkedRows(), (QList<int>{8}));
}

void tst_ListView::clickOnTextSelectsWithoutChecking()
{
    m_window->setListModel(newModel());
    m_window->show();
    m_window->reload();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    ListView *v = m_window->listView();
    QSignalSpy rows(v, &ListView::currentRowChanged);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, textPoint(v, 6));
    // The view reports model row 6 as 7, while the signal carries the 0-based 6.
    QCOMPARE(v->currentRowNumber(), 7);
    QCOMPARE(rows.last().first().toInt(), 6);
    QCOMPARE(v->listModel()->checkedCount(), 0);
    // Shift extends the selection from the current row 6 to row 9.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::ShiftModifier, textPoint(v, 9));
    QCOMPARE(v->selectedRowRanges(), (QList<QPair<int, int>>{{6, 9}}));
}

void tst_ListView::doubleClickOnCheckBoxIsNoOpen()
{
    m_window->setListModel(newModel());
    m_window->show();
    m_window->reload();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    ListView *v = m_window->listView();
    QSignalSpy opened(v, &QAbstractItemView::doubleClicked);
    // What a widget receives for a double click: press, release, press, double click,
    // release.
    auto doubleClick = [v](const QPoint &pos) {
        QTest::mousePress(v->viewport(), Qt::LeftButton, {}, pos);
        QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, pos);
        QTest::mousePress(v->viewport(), Qt::LeftButton, {}, pos);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, pos, v->viewport()->mapToGlobal(pos), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(v->viewport(), &dbl);
        QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, pos);
    };
    // Each press on the box toggles it, so a double click leaves row 3 unchecked.
    doubleClick(checkBoxPoint(v, 3)); // two toggles, no "open"
    QCOMPARE(opened.size(), 0);
    QVERIFY(!v->listModel()->isChecked(3));
    QCOMPARE(v->currentRowNumber(), 1); // and the selection did not move
    // A single click on the box checks row 3, and the double click on the text below opens row 3
    // without changing its check.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, checkBoxPoint(v, 3));
    QVERIFY(v->listModel()->isChecked(3));
    doubleClick(textPoint(v, 3));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().first().toModelIndex().row(), 3);
    QVERIFY(v->listModel()->isChecked(3));
}

void tst_ListView::spaceKey_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("current");
    QTest::addColumn<QList<int>>("preChecked");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("one row") << 4 << 4 << 4 << QList<int>{} << QList<int>{4};
    QTest::newRow("one checked row unchecks") << 4 << 4 << 4 << QList<int>{4, 9} << QList<int>{9};
    // Row 1 is checked and current row 2 is not, so Space checks row 2 and the rest of the
    // selection follows, giving 1, 2 and 3.
    QTest::newRow("several rows take the current row's new state")
        << 1 << 3 << 2 << QList<int>{1} << QList<int>{1, 2, 3};
    // The current row 2 is checked, so Space unchecks rows 1 to 3 and leaves row 7 outside the
    // selection alone.
    QTest::newRow("current row checked: all selected unchecked") << 1 << 3 << 2 << QList<int>{2, 3, 7} << QList<int>{7};
}

void tst_ListView::spaceKey()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, current);
    QFETCH(QList<int>, preChecked);
    QFETCH(QList<int>, expected);
    m_window->setListModel(newModel());
    m_window->show();
    m_window->reload();
    ListView *v = m_window->listView();
    for (int r : preChecked)
        v->listModel()->setChecked(r, true);
    selectRows(v, first, last, current);
    v->setFocus();
    QTest::keyClick(v, Qt::Key_Space);
    QCOMPARE(v->listModel()->checkedRows(), expected);
    QCOMPARE(v->listModel()->checkedCount(), expected.size());
    // The current row is 0-based in the data, so it reads back as current+1.
    QCOMPARE(v->currentRowNumber(), current + 1); // Space does not move or reselect
    QCOMPARE(v->selectedRowRanges(), (QList<QPair<int, int>>{{first, last}}));
}

void tst_ListView::headerClickSortsAndFlips()
{
    m_window->setListModel(newModel());
    m_window->show();
    m_window->reload();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    ListView *v = m_window->listView();
    SqlListModel *m = v->listModel();
    QHeaderView *h = v->horizontalHeader();
    auto clickHeader = [&](int section) {
        // Clicks the middle of the section in the header's viewport coordinates.
        const QPoint p(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
    };
    auto prices = [&] {
        QList<int> out;
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->value(r, QStringLiteral("price")).toInt();
        return out;
    };

    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, textPoint(v, 10));
    // The key identifies the clicked row after sorting moves it.
    const QVariant selected = m->keyAt(10);
    clickHeader(2); // price, right-aligned: numbers, descending first
    QCOMPARE(m->sortColumn(), 2);
    QCOMPARE(m->sortOrder(), Qt::DescendingOrder);
    QCOMPARE(h->sortIndicatorSection(), 2);
    QCOMPARE(h->sortIndicatorOrder(), Qt::DescendingOrder);
    QList<int> p = prices();
    QVERIFY(std::is_sorted(p.crbegin(), p.crend()));
    // The selected row stays selected, in its new place.
    QVERIFY(v->currentIndex().isValid());
    QCOMPARE(m->keyAt(v->currentIndex().row()), selected);
    QVERIFY(v->selectionModel()->isRowSelected(v->currentIndex().row(), {}));
    // The label shows the row's new place, its 0-based row plus one.
    QCOMPARE(m_window->currentLabel()->text(), QStringLiteral("当前行：%1").arg(m->rowOfKey(selected) + 1));

    clickHeader(2);
    QCOMPARE(m->sortOrder(), Qt::AscendingOrder);
    QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
    p = prices();
    QVERIFY(std::is_sorted(p.cbegin(), p.cend()));

    clickHeader(1); // the shared flag is on again: text ascending
    QCOMPARE(m->sortOrder(), Qt::AscendingOrder);
    // "room1" coming before "Room10" shows that names sort without regard to case; a binary order
    // would put every capitalised name first.
    QCOMPARE(m->value(0, QStringLiteral("name")).toString(), QStringLiteral("room1"));
    QCOMPARE(m->value(1, QStringLiteral("name")).toString(), QStringLiteral("Room10"));
}

void tst_ListView::f5Refreshes()
{
    m_window->setListModel(newModel());
    m_window->show();
    m_window->reload();
    ListView *v = m_window->listView();
    QSignalSpy requested(v, &ListView::refreshRequested);
    // A screen changes its condition when asked to refresh.
    connect(v, &ListView::refreshRequested, v,
            [v] { v->listModel()->setCondition(QStringLiteral(" and goodsid<=?"), {30}); });
    exec(QStringLiteral("insert into rooms values(41,'R000','new','5')"));
    selectRows(v, 5, 5, 5);
    v->setFocus();
    QTest::keyClick(v, Qt::Key_F5);
    QCOMPARE(requested.size(), 1);
    QCOMPARE(v->totalCount(), 30);
    // The refresh puts the current row back on the first row even though row 5 had been selected.
    QCOMPARE(v->currentRowNumber(), 1);
    QCOMPARE(m_window->totalLabel()->text(), QStringLiteral("总记录：30"));

    // Standalone, without the window's shortcut, the view refreshes itself.
    ListView alone;
    SqlListModel *m = newModel(false);
    m->setParent(&alone);
    alone.setModel(m);
    alone.show();
    QSignalSpy aloneRequested(&alone, &ListView::refreshRequested);
    alone.setFocus();
    QTest::keyClick(&alone, Qt::Key_F5);
    QCOMPARE(aloneRequested.size(), 1);
    // Without a condition the inserted row counts, and its code R000 sorts before R001, so it
    // comes first.
    QCOMPARE(alone.totalCount(), kRows + 1);
    QCOMPARE(m->value(0, QStringLiteral("name")).toString(), QStringLiteral("new"));
}

void tst_ListView::statusTexts()
{
    m_window->setListModel(newModel());
    m_window->show();
    // Before the first reload, nothing is read, so both labels show 0.
    QCOMPARE(m_window->totalLabel()->text(), QStringLiteral("总记录：0"));
    QCOMPARE(m_window->currentLabel()->text(), QStringLiteral("当前行：0"));
    m_window->reload();
    QCOMPARE(m_window->totalLabel()->text(), QStringLiteral("总记录：%1").arg(kRows));
    QCOMPARE(m_window->currentLabel()->text(), QStringLiteral("当前行：1"));
    QCOMPARE(m_window->checkedLabel()->text(), QStringLiteral("已勾选：0"));
    QVERIFY(m_window->checkedLabel()->isVisible());

    ListView *v = m_window->listView();
    v->setFocus();
    // Space checks the current row 0, the one loading selected.
    QTest::keyClick(v, Qt::Key_Space);
    QCOMPARE(m_window->checkedLabel()->text(), QStringLiteral("已勾选：1"));
    QTest::keyClick(v, Qt::Key_Down);
    QTest::keyClick(v, Qt::Key_Down);
    QCOMPARE(m_window->currentLabel()->text(), QStringLiteral("当前行：3"));
    QTest::keyClick(v, Qt::Key_End); // the last row, not the last column
    QCOMPARE(m_window->currentLabel()->text(), QStringLiteral("当前行：%1").arg(kRows));
    QTest::keyClick(v, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(m_window->currentLabel()->text(), QStringLiteral("当前行：1"));
    QCOMPARE(v->selectedRowRanges(), (QList<QPair<int, int>>{{0, kRows - 1}}));
    // End without Shift collapses the selection to the last row. Invert then flips every row's
    // check, so the one checked row leaves 39.
    QTest::keyClick(v, Qt::Key_End);

    m_window->invertAction()->trigger();
    QCOMPARE(m_window->checkedLabel()->text(), QStringLiteral("已勾选：%1").arg(kRows - 1));

    // Everything gone: current row and checked count read 0.
    exec(QStringLiteral("delete from rooms"));
    m_window->reload();
    QCOMPARE(m_window->totalLabel()->text(), QStringLiteral("总记录：0"));
    QCOMPARE(m_window->currentLabel()->text(), QStringLiteral("当前行：0"));
    QCOMPARE(m_window->checkedLabel()->text(), QStringLiteral("已勾选：0"));
}

void tst_ListView::statusWithoutCheckBoxes()
{
    m_window->setListModel(newModel(false));
    m_window->show();
    m_window->reload();
    QVERIFY(!m_window->checkedLabel()->isVisible());
    QVERIFY(!m_window->checkAllAction()->isVisible());
    QVERIFY(m_window->refreshAction()->isVisible());
    ListView *v = m_window->listView();
    // Masking the flags with ItemIsUserCheckable gives no flag, so the rows offer no check boxes.
    QCOMPARE(v->model()->flags(v->model()->index(0, 0)) & Qt::ItemIsUserCheckable, Qt::ItemFlags());
    v->setFocus();
    QTest::keyClick(v, Qt::Key_Space);
    QCOMPARE(v->listModel()->checkedCount(), 0);
    QCOMPARE(m_window->totalLabel()->text(), QStringLiteral("总记录：%1").arg(kRows));
}

void tst_ListView::contextMenuCommands()
{
    m_window->setListModel(newModel());
    // The window's own commands come first, so an action added by a screen follows them.
    QAction *own = m_window->contextMenu()->addAction(QStringLiteral("删除"));
    QStringList texts;
    for (QAction *a : m_window->contextMenu()->actions()) {
        if (!a->isSeparator())
            texts << a->text();
    }
    QCOMPARE(texts, (QStringList{"刷新", "全选", "全清", "反选", "删除"}));
    QCOMPARE(m_window->refreshAction()->shortcut(), QKeySequence(Qt::Key_F5));
    QVERIFY(own);

    m_window->show();
    m_window->reload();
    // Check all gives 40; unchecking row 0 leaves 39; inverting leaves only row 0.
    m_window->checkAllAction()->trigger();
    QCOMPARE(m_window->checkedLabel()->text(), QStringLiteral("已勾选：%1").arg(kRows));
    m_window->listModel()->setChecked(0, false);
    m_window->invertAction()->trigger();
    QCOMPARE(m_window->checkedLabel()->text(), QStringLiteral("已勾选：1"));
    m_window->clearAllAction()->trigger();
    QCOMPARE(m_window->checkedLabel()->text(), QStringLiteral("已勾选：0"));

    // Right-click opens the menu.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    ListView *v = m_window->listView();
    QContextMenuEvent ev(QContextMenuEvent::Mouse, textPoint(v, 2), v->viewport()->mapToGlobal(textPoint(v, 2)));
    QCoreApplication::sendEvent(v->viewport(), &ev);
    // QTRY_VERIFY keeps polling until the menu shows; it is hidden afterwards so that it does not
    // stay open into the next test.
    QTRY_VERIFY(m_window->contextMenu()->isVisible());
    m_window->contextMenu()->hide();
}

void tst_ListView::escClosesTheWindow()
{
    m_window->setListModel(newModel());
    m_window->show();
    m_window->reload();
    // The window must be active before focus and the key are given.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    m_window->listView()->setFocus();
    QTest::keyClick(m_window->listView(), Qt::Key_Escape);
    QVERIFY(!m_window->isVisible());
}

void tst_ListView::escClosesTheSubWindowFrame()
{
    QMdiArea area;
    m_window->setListModel(newModel());
    QMdiSubWindow *frame = area.addSubWindow(m_window);
    // cleanup's delete now sees a null pointer and leaves the frame's child alone.
    m_window = nullptr; // owned by the frame now
    // Closing now deletes the frame, which deleteLater does later, so the check below waits with
    // QTRY_VERIFY until the QPointer reads null.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QMdiSubWindow> alive(frame);
    area.show();
    frame->show();
    QVERIFY(QTest::qWaitForWindowActive(&area));
    auto *w = qobject_cast<ListWindow *>(frame->widget());
    QVERIFY(w);
    w->listView()->setFocus();
    QTest::keyClick(w->listView(), Qt::Key_Escape);
    QTRY_VERIFY(alive.isNull());
}

// A list that cannot be read shows the reader's text and leaves it in the error log.
void tst_ListView::listReadFailureIsShownAndLogged()
{
    QTemporaryDir folder;
    // The error log is written under the program folder, so pointing it at a temporary folder
    // keeps the log this test reads apart.
    SetProgramFolder(folder.path());
    m_window->setListModel(newModel());
    m_window->show();
    m_window->reload();
    QCOMPARE(m_window->listModel()->rowCount(), kRows);

    test::MessageBoxAnswerer boxes;
    // The filter names a missing column, so the read fails. The model's error text must reach both
    // the message box and the log line, and the total falls to 0.
    m_window->applyFilter(QStringLiteral("nosuchcolumn=?"), {1});
    const QString detail = m_window->listModel()->lastError();
    QVERIFY(detail.contains(QLatin1String("nosuchcolumn")));
    QCOMPARE(boxes.texts, QStringList{detail});
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("错误")});
    const QString log = test::ErrorLogText(folder.path());
    // The log line ends with the error code SQL and the message, separated by tabs and closed by
    // CRLF.
    QVERIFY2(log.endsWith(QStringLiteral("\t错误代码：SQL\t错误信息：") + detail + QStringLiteral("\r\n")),
             qPrintable(log));
    QCOMPARE(m_window->totalLabel()->text(), QStringLiteral("总记录：0"));
}

void tst_ListView::minimumSize()
{
    m_window->show();
    m_window->resize(300, 200);
    // A size smaller than the minimum is clamped, so the window keeps at least 835 by 500.
    QCOMPARE(m_window->minimumSize(), QSize(835, 500));
    QVERIFY(m_window->width() >= 835 && m_window->height() >= 500);
}

void tst_ListView::batchTargets()
{
    m_window->setListModel(newModel());
    m_window->show();
    m_window->reload();
    ListView *v = m_window->listView();
    SqlListModel *m = v->listModel();
    selectRows(v, 7, 7, 7);
    // With nothing checked, the target is the selected row.
    QCOMPARE(v->targetRows(), (QList<int>{7})); // nothing checked: the selected row
    m->setChecked(2, true);
    m->setChecked(5, true);
    m->setChecked(30, true);
    // Once any row is checked, only the checked rows are targets and the selection is ignored.
    QCOMPARE(v->targetRows(), (QList<int>{2, 5, 30})); // the checked rows only
    m->clearAll();
    v->selectionModel()->clearSelection();
    v->setCurrentIndex({});
    // With no check, no selection and no current row, there is nothing to act on.
    QVERIFY(v->targetRows().isEmpty());
}

void tst_ListView::millionRowsScrollToEnd()
{
    auto *m = new SqlListModel(db());
    // Sorting by id descending puts id 1, code B0000001, in the last row, 999999.
    m->setQuery(QStringLiteral("id,code,amount"), QStringLiteral("big"), {}, {}, QStringLiteral("id desc"));
    m->setColumns({{QStringLiteral("code"), QStringLiteral("编号"), 100, ListColumn::Left, true, {}},
                   {QStringLiteral("amount"), QStringLiteral("金额"), 90, ListColumn::Right, true, {}},
                   {QStringLiteral("id"), QString(), 0, ListColumn::Left, false, {}}});
    m->setKeyField(QStringLiteral("id"));
    m->setCheckable(true);
    m_window->setListModel(m);

    QElapsedTimer t;
    t.start();
    m_window->show();
    m_window->reload();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    const qint64 openMs = t.elapsed();
    ListView *v = m_window->listView();
    QCOMPARE(m_window->totalLabel()->text(), QStringLiteral("总记录：1000000"));

    t.restart();
    v->setFocus();
    QTest::keyClick(v, Qt::Key_End, Qt::ControlModifier);
    // Processing events and repainting makes the view fetch and draw the last rows inside the
    // timed span.
    QCoreApplication::processEvents();
    v->viewport()->repaint();
    const qint64 endMs = t.elapsed();
    QCOMPARE(v->currentRowNumber(), 1000000);
    QCOMPARE(m_window->currentLabel()->text(), QStringLiteral("当前行：1000000"));
    QCOMPARE(v->verticalScrollBar()->value(), v->verticalScrollBar()->maximum());
    const QModelIndex last = m->index(999999, 0);
    QVERIFY(v->viewport()->rect().intersects(v->visualRect(last)));
    QCOMPARE(m->data(last).toString(), QStringLiteral("B0000001"));
    // Only pages near the shown rows are read, not all million rows.
    QVERIFY(m->cachedPageCount() <= 3); // the first page, the last one, maybe the one before

    t.restart();
    // Space checks the last row; check all then reaches the full million. The three times are
    // printed, not asserted.
    QTest::keyClick(v, Qt::Key_Space);
    m_window->checkAllAction()->trigger();
    QCOMPARE(m_window->checkedLabel()->text(), QStringLiteral("已勾选：1000000"));
    const qint64 checkMs = t.elapsed();
    qInfo("list view over 1000000 rows: open %lld ms, to the last row %lld ms, check all %lld ms", openMs, endMs,
          checkMs);
}

// Creates the application object and runs each private slot as a test, calling init and cleanup
// around every one.
QTEST_MAIN(tst_ListView)
#include "tst_ListView.moc"
