#include "sms/ui/SmsListWindow.h"

#include "lists/SqlListModel.h"
#include "operators/CurrentOperator.h"
#include "reports/ui/ExportListToSpreadsheet.h"
#include "sms/SmsList.h"
#include "store/ShareDM.h"
#include "widgets/BusyHint.h"
#include "widgets/FailureListDialog.h"
#include "widgets/ListView.h"
#include "widgets/Messages.h"
#include "widgets/ProgressWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qelvo {

namespace {

ListColumn column(const QString &field, const QString &caption, int width, bool visible = true)
{
    ListColumn c;
    c.field = field;
    c.caption = caption;
    c.width = visible ? width : 0;
    c.visible = visible;
    return c;
}

} // namespace

SmsListWindow::SmsListWindow(TShareDM1 &dm, QWidget *parent)
    : ListWindow(parent)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("短信查询"));
    auto *model = new SqlListModel(dm.ShareConn(), this);
    model->setQuery(SmsListFields(), QStringLiteral("sm_sms a"), QStringLiteral(" and 1=0"), {},
                    QStringLiteral("a.smsid desc"));
    model->setColumns({column(QStringLiteral("by_billstate"), QStringLiteral("短信状态"), 90),
                       column(QStringLiteral("createdate"), QStringLiteral("生成时间"), 140),
                       column(QStringLiteral("opname"), QStringLiteral("发送人"), 80),
                       column(QStringLiteral("senddate"), QStringLiteral("发送时间"), 140),
                       column(QStringLiteral("linkman"), QStringLiteral("接收人"), 90),
                       column(QStringLiteral("mobile"), QStringLiteral("接收号码"), 110),
                       column(QStringLiteral("billcode"), QStringLiteral("单据编号"), 130),
                       column(QStringLiteral("smsid"), QStringLiteral("smsid"), 0, false),
                       column(QStringLiteral("content"), QStringLiteral("content"), 0, false)});
    model->setKeyField(QStringLiteral("smsid"));
    model->setCheckable(true);
    setListModel(model);
    listView()->applyColumnLayout();

    m_period = new QComboBox(this);
    m_period->addItems({QStringLiteral("今日短信"), QStringLiteral("本月短信"), QStringLiteral("全部短信")});
    m_keyword = new QLineEdit(this);
    m_search = new QPushButton(QStringLiteral("查询"), this);
    m_delete = new QPushButton(QStringLiteral("删除"), this);
    auto *exit = new QPushButton(QStringLiteral("退出"), this);
    auto *top = new QWidget(this);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(6, 4, 6, 4);
    topLayout->addWidget(new QLabel(QStringLiteral("查询范围："), top));
    topLayout->addWidget(m_period);
    topLayout->addWidget(new QLabel(QStringLiteral("关键词："), top));
    topLayout->addWidget(m_keyword, 1);
    for (QPushButton *b : {m_search, m_delete, exit}) {
        b->setAutoDefault(false);
        topLayout->addWidget(b);
    }

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(listView());
    auto *tabs = new QTabWidget(splitter);
    m_content = new QPlainTextEdit(tabs);
    m_content->setReadOnly(true);
    tabs->addTab(m_content, QStringLiteral("短信内容"));
    splitter->addWidget(tabs);
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 1);
    auto *central = new QWidget(this);
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->addWidget(top);
    centralLayout->addWidget(splitter, 1);
    setCentralWidget(central);

    connect(m_period, &QComboBox::activated, this, [this](int index) {
        applyCondition(SmsListCondition(CurrentOperator().name, SmsPeriod(index), QString(), QDate::currentDate()));
    });
    connect(m_search, &QPushButton::clicked, this, &SmsListWindow::search);
    connect(m_keyword, &QLineEdit::returnPressed, this, &SmsListWindow::search);
    connect(m_delete, &QPushButton::clicked, this, &SmsListWindow::deleteRows);
    connect(exit, &QPushButton::clicked, this, &ListWindow::closeWindow);
    connect(listView(), &ListView::currentRowChanged, this, &SmsListWindow::showContent);

    auto *exportAction = new QAction(QStringLiteral("导出Excel"), this);
    connect(exportAction, &QAction::triggered, this, [this] {
        if (RequireAdministrator(this))
            ExportListToSpreadsheet(listView(), this);
    });
    contextMenu()->addAction(exportAction);

    applyCondition(SmsListCondition(CurrentOperator().name, SmsPeriod::Today, QString(), QDate::currentDate()));
}

void SmsListWindow::applyCondition(const SqlCondition &condition)
{
    ShowBusyHint();
    listModel()->setCondition(QStringLiteral(" and ") + condition.text, condition.binds);
    if (!listModel()->refresh())
        ShowError(listModel()->lastError(), this);
    listView()->selectFirstRow();
    showContent(listView()->currentRowNumber() - 1);
    updateStatus();
    HideBusyHint();
}

void SmsListWindow::showContent(int row)
{
    m_content->setPlainText(row >= 0 ? listModel()->value(row, QStringLiteral("content")).toString() : QString());
}

void SmsListWindow::search()
{
    applyCondition(SmsListCondition(CurrentOperator().name, SmsPeriod(m_period->currentIndex()), m_keyword->text(),
                                    QDate::currentDate()));
    m_keyword->setFocus();
    m_keyword->end(false);
}

void SmsListWindow::deleteRows()
{
    if (!RequireAdministrator(this))
        return;
    QList<QPair<qint64, QString>> rows;
    for (int row : listView()->targetRows())
        rows << qMakePair(listModel()->keyAt(row).toLongLong(),
                          listModel()->value(row, QStringLiteral("billcode")).toString());
    if (rows.isEmpty())
        return;
    if (!AskYesNo(QStringLiteral("是否确定删除？"), this))
        return;
    QString report;
    {
        ProgressScope progress(int(rows.size()));
        for (int i = int(rows.size()) - 1; i >= 0; --i) {
            if (!m_dm.ExecDelete(QStringLiteral("sm_sms"), QStringLiteral("smsid=?"), {rows.at(i).first}))
                report += rows.at(i).second + QStringLiteral("：删除失败！\r\n");
            progress.step();
        }
        if (!listModel()->refresh())
            ShowError(listModel()->lastError(), this);
        listView()->selectFirstRow();
        showContent(listView()->currentRowNumber() - 1);
        updateStatus();
    }
    FailureListDialog::showReport(report, this);
}

} // namespace qelvo
