#pragma once

#include "lists/ui/ListWindow.h"
#include "reports/BillQuery.h"

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTabWidget;

namespace qelvo {

class ListView;
class SqlListModel;
class TShareDM1;

// "单据查询": saved receipts by period and one search field (or the advanced conditions),
// the lines of the selected one, and the commands that print, modify, copy and delete
// them. Batch commands act on the checked rows, or the selected row when none is checked.
class BillQueryWindow : public ListWindow
{
    Q_OBJECT

public:
    // copyReceipt hands a receipt to the entry screen ("复制单据"): saleid, without lines.
    using CopyHandler = std::function<void(qint64 saleid, bool withoutLines)>;
    BillQueryWindow(TShareDM1 &dm, CopyHandler copyReceipt, QWidget *parent = nullptr);

    QComboBox *periodBox() const { return m_period; }
    QComboBox *fieldBox() const { return m_field; }
    QLineEdit *searchEdit() const { return m_text; }
    QPushButton *searchButton() const { return m_search; }
    QPushButton *advancedButton() const { return m_advanced; }
    QPushButton *printButton() const { return m_print; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *deleteButton() const { return m_delete; }
    QMenu *printMenu() const { return m_printMenu; }
    SqlListModel *lineModel() const { return m_lineModel; }
    QSplitter *splitter() const { return m_splitter; }
    QAction *modifyAction() const { return m_modifyAction; }
    QAction *logAction() const { return m_logAction; }
    QAction *exportAction() const { return m_exportAction; }
    QAction *columnsAction() const { return m_columnsAction; }

    SqlCondition filter() const { return m_filter; }
    // Sets the filter and reloads the list (newest receipt first).
    void applyFilter(const SqlCondition &filter);

    qint64 currentReceipt() const { return m_currentSaleid; }

public Q_SLOTS:
    void search();
    void openAdvancedQuery();
    // Prints the target rows through one style (RecID).
    void printWithStyle(qint64 styleId);
    void copyCurrent();
    void deleteReceipts();
    void modifyCurrent();
    void showCurrentLog();
    void configureColumns();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildColumns();
    void onCurrentRowChanged(int row);
    void syncCurrentReceipt();
    void loadLines();
    void onPeriodActivated(int index);
    void onFieldActivated(int index);
    void fillPrintMenu();
    // Throws DbError; receipts no longer stored are added to gone.
    void printReceipts(const QList<ReceiptRef> &refs, qint64 styleId, QString &gone);
    QList<ReceiptRef> targetReceipts(QList<int> *rows = nullptr) const;
    // False (after telling the operator and refreshing) when the receipt is gone.
    bool stillThere(qint64 saleid);

    TShareDM1 &m_dm;
    CopyHandler m_copyReceipt;
    SqlCondition m_filter;
    std::optional<AdvancedQuery> m_lastAdvanced; // what 高级查询 opens with while the screen is open
    qint64 m_currentSaleid = 0;
    int m_currentBillType = 0;
    bool m_shownOnce = false;

    QComboBox *m_period = nullptr;
    QComboBox *m_field = nullptr;
    QLineEdit *m_text = nullptr;
    QPushButton *m_search = nullptr;
    QPushButton *m_advanced = nullptr;
    QPushButton *m_other = nullptr;
    QPushButton *m_exit = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_delete = nullptr;
    QMenu *m_printMenu = nullptr;
    QSplitter *m_splitter = nullptr;
    QTabWidget *m_tabs = nullptr;
    ListView *m_lineView = nullptr;
    SqlListModel *m_lineModel = nullptr;
    QAction *m_modifyAction = nullptr;
    QAction *m_logAction = nullptr;
    QAction *m_blankAction = nullptr;
    QAction *m_exportAction = nullptr;
    QAction *m_columnsAction = nullptr;
};

} // namespace qelvo
