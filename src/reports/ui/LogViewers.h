#pragma once

#include "lists/ui/ListWindow.h"
#include "reports/BillQuery.h"

#include <QDialog>

class QPushButton;

namespace qelvo {

class ListView;
class PeriodSearchBar;
class SqlListModel;
class TShareDM1;

// "系统日志": the operation log by period and keyword; checked rows can be deleted.
class SysLogWindow : public ListWindow
{
    Q_OBJECT

public:
    explicit SysLogWindow(TShareDM1 &dm, QWidget *parent = nullptr);

    PeriodSearchBar *searchBar() const { return m_bar; }
    QAction *deleteAction() const { return m_deleteAction; }
    QAction *exportAction() const { return m_exportAction; }

    void applyCondition(const SqlCondition &condition);

public Q_SLOTS:
    void search();
    void deleteRows();

private:
    TShareDM1 &m_dm;
    PeriodSearchBar *m_bar = nullptr;
    QAction *m_deleteAction = nullptr;
    QAction *m_exportAction = nullptr;
};

// "操作日志": the history of one bill, oldest first.
class BillLogDialog : public QDialog
{
    Q_OBJECT

public:
    BillLogDialog(TShareDM1 &dm, qint64 billid, int logflag, QWidget *parent = nullptr);

    ListView *view() const { return m_view; }
    SqlListModel *model() const { return m_model; }
    QPushButton *exportButton() const { return m_export; }

private:
    ListView *m_view = nullptr;
    SqlListModel *m_model = nullptr;
    QPushButton *m_export = nullptr;
};

// Shows the history of one bill modally on the shared data module.
void ShowBillLog(TShareDM1 &dm, qint64 billid, int logflag, QWidget *parent = nullptr);

} // namespace qelvo
