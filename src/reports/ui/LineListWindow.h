#pragma once

#include "lists/ui/ListWindow.h"
#include "reports/Summaries.h"

class QStandardItemModel;
class QTableView;
class QToolBar;

namespace qelvo {

class SummaryFilterPanel;
class TShareDM1;

// "单据明细": every receipt line of the chosen filters with its receipt, the payment text
// split into numbered columns when the settings ask for it, and a totals row summed by SQL
// under the lazily read list.
class LineListWindow : public ListWindow
{
    Q_OBJECT

public:
    explicit LineListWindow(TShareDM1 &dm, QWidget *parent = nullptr);

    SummaryFilterPanel *filterPanel() const { return m_panel; }
    QTableView *totalsView() const { return m_totalsView; }
    QAction *columnsAction() const { return m_columnsAction; }
    QAction *exportAction() const { return m_exportAction; }
    QAction *exitAction() const { return m_exitAction; }

    SqlCondition condition() const { return m_condition; }
    // The totals row as shown (one text per shown column, split columns included); empty
    // when the list has no rows.
    QStringList totals() const { return m_totals; }
    int splitCount() const { return m_split.count; }
    // The first page shows at once; the count, the totals row and the look for lines whose
    // receipt is missing run on a worker thread. True until all of them have arrived.
    bool isReadingInBackground() const;

public Q_SLOTS:
    void search();
    void load();
    void configureColumns();
    void exportList();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildColumns();
    void setListQuery();
    void readInBackground();
    void showTotals();
    void updateTotalLabel();
    void updateExportAction();

    TShareDM1 &m_dm;
    SqlCondition m_condition;
    SplitColumns m_split;
    QList<GridColumnDef> m_columns;
    QStringList m_totals;
    bool m_shownOnce = false;
    // Whether the last look found lines without a receipt; until one does, the list is read
    // from the receipts.
    bool m_linesWithoutReceipt = false;
    int m_readGeneration = 0;
    bool m_reading = false;

    SummaryFilterPanel *m_panel = nullptr;
    QToolBar *m_toolBar = nullptr;
    QTableView *m_totalsView = nullptr;
    QStandardItemModel *m_totalsModel = nullptr;
    QAction *m_columnsAction = nullptr;
    QAction *m_exportAction = nullptr;
    QAction *m_detailAction = nullptr;
    QAction *m_exitAction = nullptr;
};

} // namespace qelvo
