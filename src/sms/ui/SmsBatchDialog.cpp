/*
 * Shows the receipts chosen for a batch SMS, one row per receipt as SmsBatchRows builds it (send
 * count, customer, contact, phone, address and filled-in content), and queues all of them in one
 * step. m_rows and the grid hold the same rows in the same order, so a double-click removal takes
 * the row from both. Receipts that SmsBatchRows left out are counted in the status bar and
 * reported after a successful queue. Loading and queuing both run under a progress window that
 * steps once per receipt.
 */
#include "sms/ui/SmsBatchDialog.h"

#include "lists/ui/ExportListToSpreadsheet.h"
#include "store/ErrorLog.h"
#include "store/Settings.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/FailureListDialog.h"
#include "widgets/Messages.h"
#include "widgets/ProgressWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qelvo {

// dm is kept by reference for send, so the connection must outlive the dialog.
SmsBatchDialog::SmsBatchDialog(TShareDM1 &dm, const QList<qint64> &saleids, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("批量发送短信(严禁使用本软件发送非法短信)"));
    setMinimumSize(835, 500);

    m_grid = new QTableWidget(0, 6, this);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("已发送次数"), QStringLiteral("客户名称"),
                                       QStringLiteral("联系人"), QStringLiteral("联系电话"), QStringLiteral("地址"),
                                       QStringLiteral("短信内容")});
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setAlternatingRowColors(true);
    m_grid->setToolTip(QStringLiteral("双击删除"));
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->hide();

    m_send = new QPushButton(QStringLiteral("发送短信"), this);
    auto *exportButton = new QPushButton(QStringLiteral("导出"), this);
    auto *exit = new QPushButton(QStringLiteral("退出"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {m_send, exportButton, exit}) {
        // Without autoDefault, pressing Enter in the dialog does not trigger a focused button such
        // as Send.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    auto *status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    m_total = new QLabel(status);
    m_current = new QLabel(status);
    m_leftOutCount = new QLabel(status);
    status->addWidget(m_total);
    status->addWidget(m_current);
    status->addWidget(m_leftOutCount);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);
    layout->addWidget(status);

    connect(m_send, &QPushButton::clicked, this, &SmsBatchDialog::send);
    connect(exportButton, &QPushButton::clicked, this, [this] { ExportListToSpreadsheet(m_grid, this); });
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int row) { removeRow(row); });
    connect(m_grid, &QTableWidget::currentCellChanged, this, &SmsBatchDialog::updateStatus);

    {
        ProgressScope progress(int(saleids.size()));
        // If SmsBatchRows throws, the error is shown and m_rows keeps its empty initial value, so
        // the grid stays empty.
        RunOrShowDbError(this, [&] {
            m_rows = SmsBatchRows(
                dm, saleids, Settings().sms, [&] { progress.step(); }, &m_leftOut);
        });
    }
    fill();
}

void SmsBatchDialog::fill()
{
    m_grid->setRowCount(int(m_rows.size()));
    for (int i = 0; i < m_rows.size(); ++i) {
        const SmsBatchRow &r = m_rows.at(i);
        const QStringList cells = {QString::number(r.smsqty), r.companyname, r.linkman, r.phone, r.adr, r.content};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            if (c == 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_grid->setItem(i, c, item);
        }
    }
    if (!m_rows.isEmpty())
        m_grid->setCurrentCell(0, 0);
    updateStatus();
}

void SmsBatchDialog::updateStatus()
{
    m_total->setText(QStringLiteral("总记录：") + QString::number(m_rows.size()));
    // currentRow is -1 when no row is current, which shows as 0.
    m_current->setText(QStringLiteral("当前行：") + QString::number(m_grid->currentRow() + 1));
    m_leftOutCount->setText(m_leftOut.isEmpty() ? QString()
                                                : QStringLiteral("未列出的单据：") + QString::number(m_leftOut.size()));
    m_leftOutCount->setToolTip(m_leftOut.join(QLatin1Char('\n')));
}

void SmsBatchDialog::removeRow(int row)
{
    // Guards against an index that no longer matches m_rows.
    if (row < 0 || row >= m_rows.size())
        return;
    if (!AskYesNo(QStringLiteral("是否确定删除数据？"), this))
        return;
    // Removing the row from m_rows and from the grid together keeps index i of both on the same
    // receipt.
    m_rows.removeAt(row);
    m_grid->removeRow(row);
    updateStatus();
}

void SmsBatchDialog::send()
{
    if (m_rows.isEmpty())
        return;
    if (!AskYesNo(QStringLiteral("是否确定全部加入短信发送队列？"), this))
        return;
    bool ok = false;
    {
        ProgressScope progress(int(m_rows.size()));
        // A database error here is logged rather than shown, and ok decides which message follows.
        ok = RunOrLogDbError(QStringLiteral("SQL"), [&] { QueueSmsBatch(m_dm, m_rows, [&] { progress.step(); }); });
    }
    ShowInfo(ok ? QStringLiteral("加入发送队列成功！") : QStringLiteral("发送失败！"), this);
    // The left-out report appears only after a successful queue.
    if (ok)
        FailureListDialog::showReport(m_leftOut.join(QStringLiteral("\r\n")), this);
}

} // namespace qelvo
