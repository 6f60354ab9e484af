/*
 * Runs the receipt summary window. It holds the shared filter panel with a summary-type radio
 * group added, a table tab, a chart tab and a status line. search() and the first showEvent store
 * a condition and a type. runSummary() loads that type's grid columns and then computes the rows
 * on a worker that opens the shared connection by name. showSummary() then loads the result into
 * the model, the column widths and the chart. A run counter lets only the latest run reach the
 * screen, and m_running ties the busy hint to a run still out, so the destructor can take the hint
 * down.
 */
#include "reports/ui/SummaryWindow.h"

#include "lists/BackgroundRead.h"
#include "lists/ui/ExportListToSpreadsheet.h"
#include "lists/ui/ListView.h"
#include "lists/ui/ListWindow.h"
#include "reports/SummaryChart.h"
#include "reports/SummaryModel.h"
#include "reports/ui/GridColumnDialog.h"
#include "reports/ui/SummaryChartView.h"
#include "reports/ui/SummaryFilterPanel.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/BusyHint.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace qelvo {

SummaryWindow::SummaryWindow(TShareDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("单据汇总"));
    setMinimumSize(ListWindow::kMinimumWidth, ListWindow::kMinimumHeight);

    m_toolBar = new QToolBar(this);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_detailAction = m_toolBar->addAction(QStringLiteral("明细"));
    m_exportAction = m_toolBar->addAction(QStringLiteral("导出"));
    m_exitAction = m_toolBar->addAction(QStringLiteral("退出"));
    connect(m_exportAction, &QAction::triggered, this, &SummaryWindow::exportGrid);
    connect(m_exitAction, &QAction::triggered, this, &SummaryWindow::closeWindow);

    m_panel = new SummaryFilterPanel(dm, this);
    auto *typeBox = new QGroupBox(QStringLiteral("汇总类型"), m_panel);
    auto *typeGrid = new QGridLayout(typeBox);
    typeGrid->setContentsMargins(6, 2, 6, 2);
    typeGrid->setVerticalSpacing(0);
    m_types = new QButtonGroup(this);
    const QStringList captions = SummaryTypeCaptions();
    // The radios fill one column top to bottom before starting the next, so they always occupy two
    // columns. With 7 captions perColumn is 4, and index 5 lands at row 1, column 1.
    const int perColumn = (int(captions.size()) + 1) / 2;
    for (int i = 0; i < captions.size(); ++i) {
        auto *radio = new QRadioButton(captions.at(i), typeBox);
        m_types->addButton(radio, i);
        typeGrid->addWidget(radio, i % perColumn, i / perColumn);
    }
    m_types->button(0)->setChecked(true);
    // The group box spans rows 0–5 and columns 4–5 of the panel's grid, the part the panel leaves
    // free.
    m_panel->grid()->addWidget(typeBox, 0, 4, 6, 2);
    connect(m_panel, &SummaryFilterPanel::searchRequested, this, &SummaryWindow::search);

    m_model = new SummaryModel(this);
    m_view = new ListView(this);
    m_view->setModel(m_model);
    m_view->setToolTip(QStringLiteral("单击右键操作"));
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The header's own sort indicator is hidden because sorting is done by the model's toggleSort
    // on each header click. The first row is selected again after each re-sort.
    m_view->horizontalHeader()->setSortIndicatorShown(false);
    connect(m_view->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        m_model->toggleSort(section);
        m_view->selectFirstRow();
    });
    connect(m_view, &ListView::refreshRequested, this, &SummaryWindow::runSummary);
    connect(m_view, &ListView::statusChanged, this, &SummaryWindow::updateStatus);

    m_menu = new QMenu(this);
    m_refreshAction = m_menu->addAction(QStringLiteral("刷新"));
    m_columnsAction = m_menu->addAction(QStringLiteral("表格列配置"));
    connect(m_refreshAction, &QAction::triggered, this, &SummaryWindow::runSummary);
    connect(m_columnsAction, &QAction::triggered, this, &SummaryWindow::configureColumns);
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_menu->popup(m_view->viewport()->mapToGlobal(pos)); });

    m_tabs = new QTabWidget(this);
    m_tabs->addTab(m_view, QStringLiteral("表格"));
    m_chart = new SummaryChartView(this);
    m_tabs->addTab(m_chart, QStringLiteral("图表"));

    m_statusBar = new QStatusBar(this);
    m_statusBar->setSizeGripEnabled(false);
    m_totalLabel = new QLabel(this);
    m_currentLabel = new QLabel(this);
    m_totalLabel->setMinimumWidth(150);
    m_statusBar->addWidget(m_totalLabel);
    m_statusBar->addWidget(m_currentLabel);
    m_failedLabel = new QLabel(this);
    m_statusBar->addWidget(m_failedLabel);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_toolBar);
    m_layout->addWidget(m_panel);
    m_layout->addWidget(m_tabs, 1);
    m_layout->addWidget(m_statusBar);

    // A condition from the defaults exists before the window is first shown. showEvent replaces it
    // with the panel's own filter.
    m_condition = SummaryFilter::withDefaults().condition(m_dm.backend());
    updateStatus();
}

SummaryWindow::~SummaryWindow()
{
    // Closed while a summary is still out: its result is dropped, the hint must go too.
    if (m_running)
        HideBusyHint();
}

void SummaryWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first showing starts a summary. Later shows, such as a restored sub-window, keep
    // what is already on screen.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_condition = m_panel->filter().condition(m_dm.backend());
    // The first run always totals by date, whatever radio is checked at that moment.
    m_type = SummaryType::Date;
    runSummary();
}

void SummaryWindow::search()
{
    m_condition = m_panel->filter().condition(m_dm.backend());
    // checkedId() is -1 when no radio is checked. qBound clamps it to 0..kSummaryTypeCount-1, so
    // -1 becomes type 0 and an out-of-range id never reaches SummaryType.
    m_type = SummaryType(qBound(0, m_types->checkedId(), kSummaryTypeCount - 1));
    runSummary();
}

void SummaryWindow::runSummary()
{
    QList<GridColumnDef> columns;
    // The column layout is read on the UI thread before anything starts. If that fails, the error
    // is shown and no run begins, so no hint is raised and the previous result stays.
    if (!RunOrShowDbError(this, [&] { columns = LoadGridColumns(m_dm, SummaryGridName(m_type)); }))
        return;
    // Over millions of lines a summary takes seconds: it runs on a worker's connection while
    // the window stays responsive; only the latest run is shown.
    const int run = ++m_runs;
    // The type and condition are copied into the worker's lambda, so a later search that changes
    // the members cannot affect a run already out.
    const SummaryType type = m_type;
    const SqlCondition condition = m_condition;
    // The hint goes up for each run. showSummary takes it down, or the destructor does if the
    // window closes first.
    ShowBusyHint();
    m_running = true;
    // The worker receives only the connection's name, not the connection object, and does its own
    // reading with it.
    ReadInBackground<SummaryTable>(
        m_dm.ShareConn().connectionName(), this,
        [type, condition, columns](QSqlDatabase &db) { return RunSummaryRows(db, type, condition, columns); },
        [this, run](const SummaryTable &table) {
            // A result that arrives after a newer run has started is dropped. For example, with
            // runs 3 and 4 out, run 3's table arrives while m_runs is 4 and is ignored.
            if (run == m_runs)
                showSummary(table);
        });
}

void SummaryWindow::showSummary(const SummaryTable &table)
{
    // A statement that fails keeps the rows read so far, without a message box: the error goes
    // to the error log and the status line says the grid is incomplete.
    if (table.failed)
        LogError(QStringLiteral("SQL"), table.error);
    // A partial table still replaces the model. updateStatus below reads its failed flag to show
    // the warning.
    m_model->setTable(table);
    // The widths come with each column of the result, so a changed column layout shows on the next
    // run.
    for (int c = 0; c < table.columns.size(); ++c)
        m_view->setColumnWidth(c, table.columns.at(c).width);
    m_view->selectFirstRow();
    // Only the latest run reaches this point, so m_type is the type this table was computed for.
    m_chart->setData(ChartDataOf(table, m_type));
    HideBusyHint();
    m_running = false;
    updateStatus();
    Q_EMIT summaryShown();
}

void SummaryWindow::configureColumns()
{
    // The payment-method summary keeps its columns.
    if (m_type == SummaryType::SkfsName)
        return;
    // The summary is run again only when the dialog reports a change, so the grid is rebuilt with
    // the new layout.
    if (OpenGridColumnDialog(m_dm, SummaryGridName(m_type), QStringLiteral("单据汇总"), this))
        runSummary();
}

void SummaryWindow::exportGrid()
{
    // ListView is a QTableView, as the static_cast requires. The grid is exported as the view
    // shows it.
    ExportListToSpreadsheet(static_cast<QTableView *>(m_view), this);
}

void SummaryWindow::closeWindow()
{
    // Inside an MDI area the sub-window frame is closed, so the frame goes together with this
    // widget.
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
        frame->close();
    else
        close();
}

void SummaryWindow::keyPressEvent(QKeyEvent *event)
{
    // Only a plain Escape closes the window. Escape with modifiers goes on to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeWindow();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SummaryWindow::updateStatus()
{
    // Also run on the view's statusChanged, so both counts follow the current row and the model's
    // size.
    m_totalLabel->setText(QStringLiteral("总记录：") + QString::number(m_model->rowCount()));
    m_currentLabel->setText(QStringLiteral("当前行：") + QString::number(m_view->currentRowNumber()));
    // The flag is read from the table held by the model, so the warning stays until a later run
    // replaces that table.
    const bool failed = m_model->table().failed;
    m_failedLabel->setText(failed ? QStringLiteral("汇总失败，结果不完整！") : QString());
    m_failedLabel->setVisible(failed);
}

} // namespace qelvo
