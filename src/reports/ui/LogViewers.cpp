/*
 * Two viewers of the xt_log table. SysLogWindow starts with a statement that matches nothing and
 * then applies today's log through applyCondition. The search bar's period list and keyword search
 * build new conditions with SysLogCondition. Administrators can delete checked rows, and the list
 * can be exported. BillLogDialog reads one bill's entries once, oldest first, and offers an export
 * of that list.
 */
#include "reports/ui/LogViewers.h"

#include "lists/SqlListModel.h"
#include "lists/ui/DeleteTargetRows.h"
#include "lists/ui/ExportListToSpreadsheet.h"
#include "lists/ui/ListView.h"
#include "operators/ui/RequireAdministrator.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/FailureListDialog.h"
#include "widgets/Messages.h"
#include "widgets/PeriodSearchBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelvo {

SysLogWindow::SysLogWindow(TShareDM1 &dm, QWidget *parent)
    : ListWindow(parent)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("系统日志"));
    auto *model = new SqlListModel(dm.ShareConn(), this);
    // " and 1=0" keeps the model empty until applyCondition, at the end of the constructor, sets
    // the real filter.
    model->setQuery(QStringLiteral("*"), QStringLiteral("xt_log"), QStringLiteral(" and 1=0"), {},
                    QStringLiteral("logid desc"));
    model->setColumns({TextColumn(QStringLiteral("opname"), QStringLiteral("操作员"), 90),
                       TextColumn(QStringLiteral("opdate"), QStringLiteral("操作时间"), 150),
                       TextColumn(QStringLiteral("billcode"), QStringLiteral("单据编号"), 130),
                       TextColumn(QStringLiteral("opcontent"), QStringLiteral("事件"), 360),
                       HiddenColumn(QStringLiteral("logid")), HiddenColumn(QStringLiteral("billcode"))});
    model->setKeyField(QStringLiteral("logid"));
    // Check boxes pick the rows to delete; export also takes only the checked rows when some are
    // checked.
    model->setCheckable(true);
    setListModel(model);
    listView()->applyColumnLayout();

    m_bar = new PeriodSearchBar(LogPeriodCaptions(), this);
    // The bar is inserted above the list only when the window's layout is a QVBoxLayout.
    if (auto *box = qobject_cast<QVBoxLayout *>(layout()))
        box->insertWidget(0, m_bar);
    connect(m_bar, &PeriodSearchBar::periodActivated, this,
            [this](int index) { applyCondition(SysLogCondition(m_dm.backend(), LogPeriod(index), {})); });
    connect(m_bar, &PeriodSearchBar::searchRequested, this, &SysLogWindow::search);

    m_deleteAction = new QAction(QStringLiteral("删除"), this);
    connect(m_deleteAction, &QAction::triggered, this, &SysLogWindow::deleteRows);
    m_exportAction = new QAction(QStringLiteral("导出Excel"), this);
    connect(m_exportAction, &QAction::triggered, this, [this] { ExportListToSpreadsheet(listView(), this); });
    contextMenu()->addAction(m_deleteAction);
    contextMenu()->addAction(m_exportAction);

    applyCondition(SysLogCondition(m_dm.backend(), LogPeriod::Today, {}));
}

void SysLogWindow::applyCondition(const SqlCondition &condition)
{
    applyFilter(condition.text, condition.binds);
}

void SysLogWindow::search()
{
    // The combo index is cast to LogPeriod, so the box's order must match LogPeriodCaptions and
    // the enum.
    applyCondition(
        SysLogCondition(m_dm.backend(), LogPeriod(m_bar->periodBox()->currentIndex()), m_bar->keywordEdit()->text()));
}

void SysLogWindow::deleteRows()
{
    // Non-administrators get the refusal and nothing is deleted.
    if (!RequireAdministrator(this))
        return;
    // Each target's key and label become a LogRef, and DeleteLogRows deletes them while reporting
    // progress.
    DeleteTargetRows(this, QStringLiteral("billcode"),
                     [this](const QList<DeleteTarget> &rows, const BatchProgress &progress) {
                         QList<LogRef> refs;
                         for (const DeleteTarget &r : rows)
                             refs << LogRef{r.key, r.label};
                         return DeleteLogRows(m_dm, refs, progress);
                     });
}

BillLogDialog::BillLogDialog(TShareDM1 &dm, qint64 billid, int logflag, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("操作日志"));
    resize(640, 400);
    const SqlCondition c = BillLogCondition(billid, logflag);
    m_model = new SqlListModel(dm.ShareConn(), this);
    // The bill's condition is joined with a leading " and ", as in SysLogWindow.
    m_model->setQuery(QStringLiteral("*"), QStringLiteral("xt_log"), QStringLiteral(" and ") + c.text, c.binds,
                      QStringLiteral("logid asc"));
    m_model->setColumns({TextColumn(QStringLiteral("opname"), QStringLiteral("操作员"), 90),
                         TextColumn(QStringLiteral("opdate"), QStringLiteral("操作时间"), 150),
                         TextColumn(QStringLiteral("opcontent"), QStringLiteral("操作事件"), 340)});
    m_model->setKeyField(QStringLiteral("logid"));
    m_view = new ListView(this);
    m_view->setModel(m_model);
    m_view->applyColumnLayout();
    // Read once at construction; on failure the error is shown and the dialog opens with an empty
    // list.
    if (!m_model->refresh())
        ShowListReadError(m_model->lastError(), this);
    m_view->selectFirstRow();

    m_export = new QPushButton(QStringLiteral("导出"), this);
    auto *exit = new QPushButton(QStringLiteral("退出"), this);
    for (QPushButton *b : {m_export, exit})
        b->setAutoDefault(false);
    connect(m_export, &QPushButton::clicked, this, [this] { ExportListToSpreadsheet(m_view, this); });
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_export);
    buttons->addStretch();
    buttons->addWidget(exit);
    auto *layout = new QVBoxLayout(this);
    // The buttons sit above the list.
    layout->addLayout(buttons);
    layout->addWidget(m_view, 1);
}

void ShowBillLog(TShareDM1 &dm, qint64 billid, int logflag, QWidget *parent)
{
    // Modal; returns once the dialog is closed.
    BillLogDialog dialog(dm, billid, logflag, parent);
    dialog.exec();
}

} // namespace qelvo
