/*
 * Lists the messages in sm_sms newest first, with the text of the current row in a read-only pane
 * below. Every reload goes through applyCondition, which builds the SQL from SmsListCondition
 * using the current operator, a period (today, this month, all), an optional keyword and today's
 * date. applyCondition then refreshes the model, selects the first row and updates the content
 * pane. Resend passes the smsids of the target rows to RequeueFailedSms. Delete requires an
 * administrator and runs through DeleteTargetRows with DeleteSmsRows.
 */
#include "sms/ui/SmsListWindow.h"

#include "lists/SqlListModel.h"
#include "lists/ui/DeleteTargetRows.h"
#include "lists/ui/ExportListToSpreadsheet.h"
#include "lists/ui/ListView.h"
#include "operators/CurrentOperator.h"
#include "operators/ui/RequireAdministrator.h"
#include "sms/SmsList.h"
#include "sms/SmsQueue.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/BusyHint.h"
#include "widgets/FailureListDialog.h"
#include "widgets/Messages.h"
#include "widgets/PeriodSearchBar.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qelvo {

SmsListWindow::SmsListWindow(TShareDM1 &dm, QWidget *parent)
    : ListWindow(parent)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("短信查询"));
    auto *model = new SqlListModel(dm.ShareConn(), this);
    // The initial condition " and 1=0" makes the model empty until the constructor's final
    // applyCondition installs the real filter.
    model->setQuery(SmsListFields(), QStringLiteral("sm_sms a"), QStringLiteral(" and 1=0"), {},
                    QStringLiteral("a.smsid desc"));
    // smsid is hidden because it only serves as the key, and content is hidden because the pane
    // below shows it.
    model->setColumns({TextColumn(QStringLiteral("by_billstate"), QStringLiteral("短信状态"), 90),
                       TextColumn(QStringLiteral("createdate"), QStringLiteral("生成时间"), 140),
                       TextColumn(QStringLiteral("opname"), QStringLiteral("发送人"), 80),
                       TextColumn(QStringLiteral("senddate"), QStringLiteral("发送时间"), 140),
                       TextColumn(QStringLiteral("linkman"), QStringLiteral("接收人"), 90),
                       TextColumn(QStringLiteral("mobile"), QStringLiteral("接收号码"), 110),
                       TextColumn(QStringLiteral("billcode"), QStringLiteral("单据编号"), 130),
                       TextColumn(QStringLiteral("by_failreason"), QStringLiteral("失败原因"), 300),
                       HiddenColumn(QStringLiteral("smsid")), HiddenColumn(QStringLiteral("content"))});
    // keyAt in resendRows returns this field, which is why it yields smsids.
    model->setKeyField(QStringLiteral("smsid"));
    // Check boxes let targetRows cover several rows at once for resend and delete.
    model->setCheckable(true);
    setListModel(model);
    listView()->applyColumnLayout();

    // The label order is the index cast to SmsPeriod in the handlers below. Reordering the labels
    // changes which period each one selects.
    m_bar = new PeriodSearchBar({QStringLiteral("今日短信"), QStringLiteral("本月短信"), QStringLiteral("全部短信")},
                                this);
    m_resend = m_bar->addButton(QStringLiteral("重新发送"));
    m_delete = m_bar->addButton(QStringLiteral("删除"));
    QPushButton *exit = m_bar->addButton(QStringLiteral("退出"));

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(listView());
    auto *tabs = new QTabWidget(splitter);
    m_content = new QPlainTextEdit(tabs);
    m_content->setReadOnly(true);
    tabs->addTab(m_content, QStringLiteral("短信内容"));
    splitter->addWidget(tabs);
    // Gives the list four parts of the height and the content pane one.
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 1);
    auto *central = new QWidget(this);
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->addWidget(m_bar);
    centralLayout->addWidget(splitter, 1);
    setCentralWidget(central);

    // Choosing a period ignores the keyword box (an empty keyword is passed). Only search uses the
    // keyword.
    connect(m_bar, &PeriodSearchBar::periodActivated, this, [this](int index) {
        applyCondition(SmsListCondition(m_dm.backend(), CurrentOperator().name, SmsPeriod(index), QString(),
                                        QDate::currentDate()));
    });
    connect(m_bar, &PeriodSearchBar::searchRequested, this, &SmsListWindow::search);
    connect(m_resend, &QPushButton::clicked, this, &SmsListWindow::resendRows);
    connect(m_delete, &QPushButton::clicked, this, &SmsListWindow::deleteRows);
    connect(exit, &QPushButton::clicked, this, &ListWindow::closeWindow);
    connect(listView(), &ListView::currentRowChanged, this, &SmsListWindow::showContent);

    auto *exportAction = new QAction(QStringLiteral("导出Excel"), this);
    connect(exportAction, &QAction::triggered, this, [this] {
        // Exporting also requires an administrator.
        if (RequireAdministrator(this))
            ExportListToSpreadsheet(listView(), this);
    });
    contextMenu()->addAction(exportAction);

    // The window opens on today's messages.
    applyCondition(
        SmsListCondition(m_dm.backend(), CurrentOperator().name, SmsPeriod::Today, QString(), QDate::currentDate()));
}

void SmsListWindow::applyCondition(const SqlCondition &condition)
{
    ShowBusyHint();
    // SqlCondition text carries no leading conjunction, so " and " joins it to the model's base
    // query.
    listModel()->setCondition(QStringLiteral(" and ") + condition.text, condition.binds);
    // A failed read is reported, but the steps below still run so the selection, pane and status
    // match whatever the model now holds.
    if (!listModel()->refresh())
        ShowListReadError(listModel()->lastError(), this);
    listView()->selectFirstRow();
    // currentRowNumber() - 1 gives the model row. A negative result clears the pane.
    showContent(listView()->currentRowNumber() - 1);
    updateStatus();
    HideBusyHint();
}

void SmsListWindow::showContent(int row)
{
    // A negative row clears the pane instead of reading from the model.
    m_content->setPlainText(row >= 0 ? listModel()->value(row, QStringLiteral("content")).toString() : QString());
}

void SmsListWindow::search()
{
    QLineEdit *keyword = m_bar->keywordEdit();
    // Unlike a period click, this uses the period currently in the box together with the typed
    // keyword.
    applyCondition(SmsListCondition(m_dm.backend(), CurrentOperator().name,
                                    SmsPeriod(m_bar->periodBox()->currentIndex()), keyword->text(),
                                    QDate::currentDate()));
    // Focus returns to the keyword with the cursor at the end, ready for the next search.
    keyword->setFocus();
    keyword->end(false);
}

void SmsListWindow::resendRows()
{
    QList<qint64> smsids;
    for (int row : listView()->targetRows())
        smsids << listModel()->keyAt(row).toLongLong();
    // With no target rows there is nothing to requeue, and no message is shown.
    if (smsids.isEmpty())
        return;
    int requeued = 0;
    // A database error has already been shown when this returns false.
    if (!RunOrShowDbError(this, [&] { requeued = RequeueFailedSms(m_dm, smsids); }))
        return;
    // Zero means none of the chosen messages was in the failed state, so nothing changed and no
    // refresh is needed.
    if (requeued == 0) {
        ShowInfo(QStringLiteral("只有发送失败的短信才能重新发送！"), this);
        return;
    }
    // The refresh shows the new state of the requeued rows.
    if (!listModel()->refresh())
        ShowListReadError(listModel()->lastError(), this);
    showContent(listView()->currentRowNumber() - 1);
    updateStatus();
    ShowInfo(QStringLiteral("加入发送队列成功！"), this);
}

void SmsListWindow::deleteRows()
{
    // Deletion requires an administrator.
    if (!RequireAdministrator(this))
        return;
    DeleteTargetRows(
        this, QStringLiteral("billcode"),
        [this](const QList<DeleteTarget> &rows, const BatchProgress &progress) {
            return DeleteSmsRows(m_dm, rows, progress);
        },
        [this] { showContent(listView()->currentRowNumber() - 1); });
}

} // namespace qelvo
