#pragma once

#include "reports/Summaries.h"

#include <QWidget>

class QAction;
class QButtonGroup;
class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QVBoxLayout;

namespace qelvo {

class ListView;
class SummaryChartView;
class SummaryFilterPanel;
class SummaryModel;
class TShareDM1;

// "单据汇总": the receipt lines of the chosen filters totalled by one of seven keys, with a
// totals row.
class SummaryWindow : public QWidget
{
    Q_OBJECT

public:
    explicit SummaryWindow(TShareDM1 &dm, QWidget *parent = nullptr);
    ~SummaryWindow() override;

    SummaryFilterPanel *filterPanel() const { return m_panel; }
    QButtonGroup *typeGroup() const { return m_types; }
    ListView *view() const { return m_view; }
    SummaryModel *model() const { return m_model; }
    QTabWidget *tabs() const { return m_tabs; }
    SummaryChartView *chartView() const { return m_chart; }
    QAction *refreshAction() const { return m_refreshAction; }
    QAction *columnsAction() const { return m_columnsAction; }
    QAction *exportAction() const { return m_exportAction; }
    QAction *exitAction() const { return m_exitAction; }
    QLabel *totalLabel() const { return m_totalLabel; }
    QLabel *currentLabel() const { return m_currentLabel; }
    QLabel *failedLabel() const { return m_failedLabel; }

    SummaryType summaryType() const { return m_type; }
    SqlCondition condition() const { return m_condition; }

public Q_SLOTS:
    // "查询": the condition from the filters, the type from the radio group.
    void search();
    // Runs the summary with the current condition and type ("刷新") on a worker thread;
    // summaryShown follows when its table is on the screen.
    void runSummary();
    void configureColumns();
    void exportGrid();
    void closeWindow();

Q_SIGNALS:
    // After every run, with the table shown.
    void summaryShown();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showSummary(const SummaryTable &table);
    void updateStatus();

    TShareDM1 &m_dm;
    SqlCondition m_condition;
    SummaryType m_type = SummaryType::Date;
    bool m_shownOnce = false;
    int m_runs = 0;
    bool m_running = false; // the wait hint is up for a run still out

    QVBoxLayout *m_layout = nullptr;
    SummaryFilterPanel *m_panel = nullptr;
    QButtonGroup *m_types = nullptr;
    QTabWidget *m_tabs = nullptr;
    ListView *m_view = nullptr;
    SummaryChartView *m_chart = nullptr;
    SummaryModel *m_model = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_refreshAction = nullptr;
    QAction *m_columnsAction = nullptr;
    QAction *m_exportAction = nullptr;
    QAction *m_detailAction = nullptr;
    QAction *m_exitAction = nullptr;
    QToolBar *m_toolBar = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QLabel *m_totalLabel = nullptr;
    QLabel *m_currentLabel = nullptr;
    QLabel *m_failedLabel = nullptr; // shown while the grid holds a summary that stopped early
};

} // namespace qelvo
