/*
 * Shows receipt lines under a filter panel, with a totals row pinned below the list. Each load
 * rebuilds the columns from the grid configuration and the split settings, sets the SQL statement
 * from the current condition and reads the first page. A worker then looks for lines without a
 * receipt and sums the totals, and its answer can switch the statement's source and reread the
 * list. A generation counter discards results of superseded reads. The export action stays
 * disabled while the worker or the background row count runs. The totals view follows the list's
 * column widths, scroll position and row-header width so its cells stay aligned.
 */
#include "reports/ui/LineListWindow.h"

#include "lists/BackgroundRead.h"
#include "lists/SqlListModel.h"
#include "lists/ui/ExportListToSpreadsheet.h"
#include "lists/ui/ListView.h"
#include "reports/ui/GridColumnDialog.h"
#include "reports/ui/SummaryFilterPanel.h"
#include "store/Settings.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/BusyHint.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace qelvo {

LineListWindow::LineListWindow(TShareDM1 &dm, QWidget *parent)
    : ListWindow(parent)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("单据明细"));

    // The line id is the key because it is unique per row, whereas saleid repeats across a
    // receipt's lines.
    auto *model = new SqlListModel(dm.ShareConn(), this);
    model->setKeyField(QStringLiteral("saledetailid"));
    // While the count runs, rowCount is provisional; updateTotalLabel shows no number until
    // countFinished.
    model->setCountInBackground(true);
    setListModel(model);
    listView()->setToolTip(QStringLiteral("单击右键操作"));

    m_toolBar = new QToolBar(this);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_detailAction = m_toolBar->addAction(QStringLiteral("明细"));
    m_exportAction = m_toolBar->addAction(QStringLiteral("导出"));
    m_exitAction = m_toolBar->addAction(QStringLiteral("退出"));
    connect(m_exportAction, &QAction::triggered, this, &LineListWindow::exportList);
    connect(m_exitAction, &QAction::triggered, this, &ListWindow::closeWindow);

    m_panel = new SummaryFilterPanel(dm, this);
    connect(m_panel, &SummaryFilterPanel::searchRequested, this, &LineListWindow::search);

    // The totals row sits under the list and scrolls with it; its widths follow the list's.
    m_totalsModel = new QStandardItemModel(this);
    m_totalsView = new QTableView(this);
    m_totalsView->setModel(m_totalsModel);
    m_totalsView->horizontalHeader()->hide();
    m_totalsView->verticalHeader()->setFixedWidth(listView()->verticalHeader()->sizeHint().width());
    m_totalsView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_totalsView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_totalsView->setFocusPolicy(Qt::NoFocus);
    m_totalsView->setSelectionMode(QAbstractItemView::NoSelection);
    m_totalsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One list row high plus both frames, so exactly the totals row fits.
    m_totalsView->setFixedHeight(listView()->verticalHeader()->defaultSectionSize() + 2 * m_totalsView->frameWidth());
    // Mirrors width changes of any list column; showTotals copies all the widths again after each
    // rebuild.
    connect(listView()->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) { m_totalsView->setColumnWidth(section, size); });
    // One-way link: the totals view has no scroll bar of its own, so the list's position drives
    // it.
    connect(listView()->horizontalScrollBar(), &QScrollBar::valueChanged, m_totalsView->horizontalScrollBar(),
            &QScrollBar::setValue);
    // Keeps the totals' row header as wide as the list's so column 0 starts at the same x,
    // including when wider row numbers widen the list's header.
    connect(listView()->verticalHeader(), &QHeaderView::geometriesChanged, this,
            [this] { m_totalsView->verticalHeader()->setFixedWidth(listView()->verticalHeader()->width()); });

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_panel);
    layout->addWidget(listView(), 1);
    layout->addWidget(m_totalsView);
    setCentralWidget(central);

    m_columnsAction = contextMenu()->addAction(QStringLiteral("表格列配置"));
    connect(m_columnsAction, &QAction::triggered, this, &LineListWindow::configureColumns);
    // F5 and "刷新" ask before the list is read again: the statement follows what the last
    // look found, and the totals are read again.
    connect(listView(), &ListView::refreshRequested, this, [this] {
        setListQuery();
        readInBackground();
    });
    connect(listView(), &ListView::statusChanged, this, &LineListWindow::updateTotalLabel);
    // Export becomes available when the count ends, provided the worker has also finished.
    connect(model, &SqlListModel::countFinished, this, &LineListWindow::updateExportAction);

    // A default condition until the window is shown; showEvent replaces it with the panel's filter
    // before the first load.
    m_condition = SummaryFilter::withDefaults().condition(m_dm.backend());
}

void LineListWindow::showEvent(QShowEvent *event)
{
    ListWindow::showEvent(event);
    // Later show events keep the current list instead of reading it again.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_condition = m_panel->filter().condition(m_dm.backend());
    load();
}

void LineListWindow::search()
{
    m_condition = m_panel->filter().condition(m_dm.backend());
    load();
}

void LineListWindow::buildColumns()
{
    // Split settings are read on every load, so changed settings take effect on the next load.
    m_split = SplitColumns::fromSettings(m_dm.backend(), Settings().splitword, Settings().splitcnt);
    m_columns = LoadGridColumns(m_dm, QString::fromUtf8(kGridLineListing));
    QList<ListColumn> columns;
    for (const GridColumnDef &c : std::as_const(m_columns)) {
        ListColumn col;
        col.field = c.field;
        col.caption = c.caption;
        col.width = c.width;
        col.align = c.alignRight ? ListColumn::Right : ListColumn::Left;
        col.sortExpr = LineListing::qualified(c.field);
        columns << col;
    }
    // Split columns follow the grid columns, numbered from 1; for example, a split count of 3 adds
    // three 80-pixel columns, fieldName(1) to fieldName(3).
    for (int i = 1; i <= m_split.count; ++i) {
        ListColumn col;
        col.field = SplitColumns::fieldName(i);
        col.caption = SplitColumns::caption(i);
        col.width = 80;
        columns << col;
    }
    // Row keys behind the shown cells: the line (unique, for paging) and its receipt.
    ListColumn key;
    key.field = QStringLiteral("saledetailid");
    key.sortExpr = QStringLiteral("a.saledetailid");
    key.visible = false;
    columns << key;
    // The same object is reused, so saleid keeps visible set to false.
    key.field = QStringLiteral("saleid");
    key.sortExpr = QStringLiteral("a.saleid");
    columns << key;
    listModel()->setColumns(columns);
    listView()->applyColumnLayout();
}

bool LineListWindow::isReadingInBackground() const
{
    return m_reading || listModel()->isCounting();
}

void LineListWindow::load()
{
    ShowBusyHint();
    // A failed column build shows its error, but loading continues with the previous columns.
    RunOrShowDbError(this, [&] { buildColumns(); });
    setListQuery();
    // An error while reading leaves the list as far as it got, without a message.
    listModel()->refresh();
    readInBackground();
    listView()->selectFirstRow();
    HideBusyHint();
}

void LineListWindow::setListQuery()
{
    QString condition;
    // The condition is joined with a leading " and "; an empty condition adds nothing.
    if (!m_condition.text.isEmpty())
        condition = QStringLiteral(" and ") + m_condition.text;
    // Lines come from the receipts unless the condition could list lines without a receipt and the
    // last look found some; LineListing decides which conditions can.
    const bool fromReceipts = LineListing::mayListLinesWithoutReceipt(m_condition) && !m_linesWithoutReceipt;
    listModel()->setQuery(LineListing::fields(m_split),
                          fromReceipts ? LineListing::sourceFromReceipts() : LineListing::source(), condition,
                          m_condition.binds, LineListing::baseOrder());
}

// Totals and the look for lines without a receipt each walk every line of the condition
// (seconds over millions of lines): the window stays usable meanwhile.
void LineListWindow::readInBackground()
{
    struct Result
    {
        QStringList totals;
        bool linesWithoutReceipt = false;
        bool failed = false;
    };
    // Each call bumps the generation; only the callback of the latest call updates m_reading, the
    // source flag and the totals.
    const int generation = ++m_readGeneration;
    m_reading = true;
    // Stale sums are dropped and the totals row hidden at once, so a new list never shows the old
    // totals.
    m_totals.clear();
    showTotals();
    // The worker gets copies because it runs on another thread while a later load may replace
    // these members.
    const QList<GridColumnDef> columns = m_columns;
    const int splitCount = m_split.count;
    const SqlCondition condition = m_condition;
    ReadInBackground<Result>(
        listModel()->database().connectionName(), this,
        [columns, splitCount, condition](QSqlDatabase &db) {
            Result r;
            // Errors are logged, not shown. Either step failing leaves the totals empty, so no
            // totals row appears, and the source flag stays as it was.
            r.failed = !RunOrLogDbError(QStringLiteral("SQL"), [&] {
                r.linesWithoutReceipt = LineListing::hasLinesWithoutReceipt(db, condition);
                r.totals = LineListing::totals(db, columns, splitCount, condition);
            });
            return r;
        },
        [this, generation](const Result &r) {
            if (generation != m_readGeneration)
                return;
            m_reading = false;
            // Rereads only when the answer changed and the condition can include such lines; for
            // example, a first look that finds orphan lines sets the flag, switches the source and
            // reloads the list.
            if (!r.failed && r.linesWithoutReceipt != m_linesWithoutReceipt) {
                m_linesWithoutReceipt = r.linesWithoutReceipt;
                if (LineListing::mayListLinesWithoutReceipt(m_condition)) {
                    setListQuery();
                    listModel()->refresh();
                    listView()->selectFirstRow();
                }
            }
            // A list with no rows gets no totals row, even when the SQL returned sums.
            m_totals = listModel()->rowCount() > 0 ? r.totals : QStringList();
            showTotals();
        });
    // Disables export now, since m_reading was just set.
    updateExportAction();
}

void LineListWindow::showTotals()
{
    updateExportAction();
    m_totalsModel->clear();
    m_totalsView->setVisible(!m_totals.isEmpty());
    if (m_totals.isEmpty())
        return;
    QList<QStandardItem *> items;
    // One cell per shown column, grid columns then split columns; the hidden key columns get none,
    // and value(c) gives an empty text past the end of m_totals.
    const int shown = int(m_columns.size()) + m_split.count;
    for (int c = 0; c < shown; ++c) {
        auto *item = new QStandardItem(m_totals.value(c));
        item->setBackground(SqlListModel::kTotalsRowColor);
        if (c < m_columns.size() && m_columns.at(c).alignRight)
            item->setTextAlignment(Qt::AlignVCenter | Qt::AlignRight);
        items << item;
    }
    m_totalsModel->appendRow(items);
    // An empty header label, so the totals row shows no row number.
    m_totalsModel->setVerticalHeaderLabels({QString()});
    for (int c = 0; c < shown; ++c)
        m_totalsView->setColumnWidth(c, listView()->columnWidth(c));
    m_totalsView->horizontalScrollBar()->setValue(listView()->horizontalScrollBar()->value());
    updateTotalLabel();
}

void LineListWindow::updateTotalLabel()
{
    // The totals row counts as a row of the list; no number while the rows are counted.
    const int rows = listModel()->rowCount();
    totalLabel()->setText(QStringLiteral("总记录：")
                          + (listModel()->isCounting() ? QString() : QString::number(rows > 0 ? rows + 1 : 0)));
}

void LineListWindow::updateExportAction()
{
    // An export needs the whole count and the totals row.
    m_exportAction->setEnabled(!isReadingInBackground());
}

void LineListWindow::configureColumns()
{
    // Reloads only when the dialog reports a saved or restored change.
    if (OpenGridColumnDialog(m_dm, QString::fromUtf8(kGridLineListing), QStringLiteral("单据明细"), this))
        load();
}

void LineListWindow::exportList()
{
    // Checked here as well because exportList is a public slot that can be called while the action
    // is disabled.
    if (isReadingInBackground())
        return;
    // The current totals are handed to the export together with the model and view.
    ExportListToSpreadsheet(listModel(), listView(), m_totals, ExportOptions(), this);
}

} // namespace qelvo
